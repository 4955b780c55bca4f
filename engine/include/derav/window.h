// The engine's start, per-frame processing and end, and the main window. A
// null text is an empty one.
#pragma once

#include "derav/types.h"

// The main window's handle, as the Windows interfaces of the stand-in know it.
struct HWND__;
typedef HWND__ *HWND;

// Starts the engine; 0 when it runs afterwards (also when it already ran),
// -1 on failure. Settings made before it only store values that it reads.
int InitializeLibrary(void);
// Ends the engine; harmless before start-up.
int EndLibrary(void);
// Once a frame: pumps the window's messages and runs the engine's per-frame
// work. Waits while the window is inactive or minimised. Called again at once
// (within 50 us) with nothing for the program to act on (no message, no
// network data or news, no load pending), it first waits for the next
// message or socket notification, at most 1 ms, so that a loop of it and of
// queries does not spin. -1 once the program is to end (and on every later
// call), else 0.
int ProcessWindowMessages(void);

// 1 window mode, 0 full screen; before start-up it only records the request.
int ChangeWindowMode(int flag);
// The caption (at most 255 characters). Before start-up it also names the
// window class, by which a second running copy is refused.
int SetMainWindowText(const DR_WCHAR *text);
// Resource id of the window icon; 0 for the system's application icon.
int SetMainWindowIcon(int iconId);
// 1 shows the system cursor over the window, 0 hides it, -1 applies the
// setting again.
int SetCursorVisibility(int flag);
int SetMainWindowPosition(int x, int y);
HWND GetMainWindowHandle(void);

// Non-zero makes later loads queue their work and return the handle at once.
int SetAsyncLoadByDefault(int flag);
int GetAsyncLoadByDefault(void);
