// Network services that the engine core calls. The least the core needs
// until the network subsystem arrives; the real one keeps these names.
#pragma once

#include "win/winuser.h"

int Network_Terminate(void);
int Network_ProcessMessages(int deleteClosed);
LRESULT Network_HandleSocketEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
