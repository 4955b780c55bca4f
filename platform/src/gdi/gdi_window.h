// DIB blits to a window DC: the window's picture is its SDL window surface,
// written while the blit runs and shown when it ends.
#pragma once

#include <cstdint>

#include "win/wingdi.h"

struct SDL_Surface;
struct SDL_Window;

struct GdiWindowSurface {
    HWND Handle = nullptr;
    SDL_Window *Window = nullptr;
    SDL_Surface *Surface = nullptr;
};

// False when hdc is no window DC or the window has no surface to draw on (a
// window that a GPU swap chain presents to, say).
bool GdiWindow_Begin(HDC hdc, GdiWindowSurface *target);
// One 0xAARRGGBB pixel in client coordinates; outside the surface it is dropped.
void GdiWindow_PutPixel(GdiWindowSurface *target, int x, int y, uint32_t argb);
// A 32-bit BI_RGB DIB whose layout is the surface's own (blue, green, red, x):
// rows are copied as they are. False when this fast form does not apply and
// nothing was done.
bool GdiWindow_CopyRows32(GdiWindowSurface *target, int xDest, int yDest, int width, int height, int xSrc,
                          int ySrc, const BITMAPINFO *info, const void *bits);
// The same picture scaled (nearest pixel, as StretchDIBits maps it) into the
// rectangle of destWidth x destHeight at (xDest, yDest); false, with nothing
// drawn, for what only the general path handles (other layouts, mirroring).
bool GdiWindow_StretchRows32(GdiWindowSurface *target, int xDest, int yDest, int destWidth, int destHeight,
                             int xSrc, int ySrc, int srcWidth, int srcHeight, const BITMAPINFO *info,
                             const void *bits);
// Shows what was written. The surface keeps it, and shows it again when the
// window is to be repainted (Platform_SetWindowRepaint).
void GdiWindow_End(GdiWindowSurface *target);
