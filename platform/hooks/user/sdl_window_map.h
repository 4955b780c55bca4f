// The link between the stand-in's windows and the SDL windows under them, so
// that other interfaces (swap chains, DIB blits) can reach the SDL window of an
// HWND. Tests and benchmarks use it too, to present to or inspect a window of
// their own: it is the stand-in's one deliberate hook for them
// (DeRav::derav_platform_hooks), so they need no other private header.
#pragma once

#include "win/windef.h"

struct SDL_Window;

void Platform_BindSDLWindow(HWND hwnd, SDL_Window *window);
void Platform_UnbindSDLWindow(HWND hwnd);
SDL_Window *Platform_GetSDLWindow(HWND hwnd);
// The window a DC from GetDC or BeginPaint draws into, or null when hdc is
// not such a DC (a memory DC, say).
HWND Platform_WindowOfDC(HDC hdc);
// Frees a display's DC from CreateDCW (DeleteDC hands such DCs here); FALSE
// for any other value.
BOOL Platform_DeleteDisplayDC(HDC hdc);

// Whoever shows pictures in a window (a swap chain, a Direct3D 9 device, a
// DIB blit onto the window's surface) keeps the last one and registers how to
// show it again, the last to show a picture in the window replacing the one
// before: the event pump and a message box's loop call it when the X server
// asks to repaint a window it uncovered and kept no picture of, as the
// platform's composited desktop keeps every window's. Setting a null repaint
// removes the owner's registration only; a window that is gone takes its
// registration with it.
typedef void (*PLATFORM_REPAINT)(void *owner);
void Platform_SetWindowRepaint(HWND hwnd, PLATFORM_REPAINT repaint, void *owner);
// False when nothing is registered for the window.
bool Platform_RepaintWindow(HWND hwnd);
