#include "gdi/gdi_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "user/sdl_window_map.h"

bool GdiWindow_Begin(HDC hdc, GdiWindowSurface *target) {
    HWND hwnd = Platform_WindowOfDC(hdc);
    SDL_Window *window = hwnd ? Platform_GetSDLWindow(hwnd) : nullptr;
    if (!window) return false;
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface || SDL_LockSurface(surface) != 0) return false;
    target->Window = window;
    target->Surface = surface;
    return true;
}

void GdiWindow_PutPixel(GdiWindowSurface *target, int x, int y, uint32_t argb) {
    SDL_Surface *s = target->Surface;
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return;
    uint32_t v = SDL_MapRGB(s->format, (uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb);
    uint8_t *p = (uint8_t *)s->pixels + (ptrdiff_t)y * s->pitch + (ptrdiff_t)x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 4:
        SDL_memcpy(p, &v, 4);
        break;
    case 3:
        p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16);
        break;
    case 2: {
        uint16_t w = (uint16_t)v;
        SDL_memcpy(p, &w, 2);
        break;
    }
    default:
        *p = (uint8_t)v;
        break;
    }
}

bool GdiWindow_CopyRows32(GdiWindowSurface *target, int xDest, int yDest, int width, int height, int xSrc,
                          int ySrc, const BITMAPINFO *info, const void *bits) {
    SDL_Surface *s = target->Surface;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biBitCount != 32 || h.biWidth <= 0 || h.biHeight == 0) return false;
    // Bit fields that name the plain layout (the software screen's own
    // header) are the same picture as BI_RGB.
    if (h.biCompression == BI_BITFIELDS) {
        uint32_t masks[3];
        std::memcpy(masks, (const uint8_t *)info + h.biSize, sizeof masks);
        if (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF) return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    if (s->format->format != SDL_PIXELFORMAT_RGB888 && s->format->format != SDL_PIXELFORMAT_ARGB8888)
        return false;
    const int srcW = h.biWidth, srcH = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool topDown = h.biHeight < 0;
    // Clip against the source picture and the surface, in 64 bits.
    int64_t x0 = std::max<int64_t>({0, -(int64_t)xSrc, -(int64_t)xDest});
    int64_t x1 = std::min<int64_t>({(int64_t)width, (int64_t)srcW - xSrc, (int64_t)s->w - xDest});
    int64_t y0 = std::max<int64_t>({0, -(int64_t)ySrc, -(int64_t)yDest});
    int64_t y1 = std::min<int64_t>({(int64_t)height, (int64_t)srcH - ySrc, (int64_t)s->h - yDest});
    const size_t pitch = (size_t)srcW * 4;
    for (int64_t j = y0; j < y1; j++) {
        int64_t sy = ySrc + j, row = topDown ? sy : srcH - 1 - sy;
        const uint8_t *from = (const uint8_t *)bits + (size_t)row * pitch + (size_t)(xSrc + x0) * 4;
        uint8_t *to = (uint8_t *)s->pixels + (size_t)(yDest + j) * s->pitch + (size_t)(xDest + x0) * 4;
        if (x1 > x0) SDL_memcpy(to, from, (size_t)(x1 - x0) * 4);
    }
    return true;
}

void GdiWindow_End(GdiWindowSurface *target) {
    SDL_UnlockSurface(target->Surface);
    SDL_UpdateWindowSurface(target->Window);
}
