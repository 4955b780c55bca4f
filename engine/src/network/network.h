// Network services that the engine core calls: the per-frame step, the
// socket-event message of the engine's windows and shut-down.
#pragma once

#include "win/winuser.h"

int Network_Terminate(void);
// DeleteLost 1 first deletes the connections that are finished.
int Network_ProcessMessages(int DeleteLost);
// 1 when the program has something of the network to act on now: whole
// blocks or bytes to read, a datagram, a new or a lost connection; 0 when
// it could only wait for the next notification.
int Network_HasNews(void);
// Message 0x505 of any engine window; the window procedure returns the result.
LRESULT Network_HandleSocketEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
