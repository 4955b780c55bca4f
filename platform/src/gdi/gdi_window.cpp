#include "gdi/gdi_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "user/sdl_window_map.h"

bool GdiWindow_Begin(HDC hdc, GdiWindowSurface *target) {
    HWND hwnd = Platform_WindowOfDC(hdc);
    SDL_Window *window = hwnd ? Platform_GetSDLWindow(hwnd) : nullptr;
    if (!window) return false;
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface || SDL_LockSurface(surface) != 0) return false;
    target->Handle = hwnd;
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

namespace {

// True when the DIB is 32-bit in the plain layout (blue, green, red and a
// spare byte) and the surface holds pixels the same way, so rows can be
// copied as they are.
bool GdiWindow_PlainLayout32(const SDL_Surface *s, const BITMAPINFO *info) {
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
    return s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

// The DIB's row that is picture row y (0 at the top).
const uint32_t *GdiWindow_DibRow(const BITMAPINFO *info, const void *bits, int64_t y) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const int64_t rows = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    const int64_t row = h.biHeight < 0 ? y : rows - 1 - y;
    return (const uint32_t *)((const uint8_t *)bits + (size_t)row * (size_t)h.biWidth * 4);
}

} // namespace

bool GdiWindow_CopyRows32(GdiWindowSurface *target, int xDest, int yDest, int width, int height, int xSrc,
                          int ySrc, const BITMAPINFO *info, const void *bits) {
    SDL_Surface *s = target->Surface;
    if (!GdiWindow_PlainLayout32(s, info)) return false;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const int srcW = h.biWidth, srcH = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Clip against the source picture and the surface, in 64 bits.
    int64_t x0 = std::max<int64_t>({0, -(int64_t)xSrc, -(int64_t)xDest});
    int64_t x1 = std::min<int64_t>({(int64_t)width, (int64_t)srcW - xSrc, (int64_t)s->w - xDest});
    int64_t y0 = std::max<int64_t>({0, -(int64_t)ySrc, -(int64_t)yDest});
    int64_t y1 = std::min<int64_t>({(int64_t)height, (int64_t)srcH - ySrc, (int64_t)s->h - yDest});
    for (int64_t j = y0; j < y1; j++) {
        const uint32_t *from = GdiWindow_DibRow(info, bits, ySrc + j) + xSrc + x0;
        uint8_t *to = (uint8_t *)s->pixels + (size_t)(yDest + j) * s->pitch + (size_t)(xDest + x0) * 4;
        if (x1 > x0) SDL_memcpy(to, from, (size_t)(x1 - x0) * 4);
    }
    return true;
}

bool GdiWindow_StretchRows32(GdiWindowSurface *target, int xDest, int yDest, int destWidth, int destHeight,
                             int xSrc, int ySrc, int srcWidth, int srcHeight, const BITMAPINFO *info,
                             const void *bits) {
    SDL_Surface *s = target->Surface;
    // Mirrored blits take the general path.
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
        !GdiWindow_PlainLayout32(s, info))
        return false;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const int64_t srcW = h.biWidth, srcH = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    // The general path writes each pixel through the surface's own mapping,
    // which makes an ARGB surface opaque.
    const uint32_t opaque = s->format->format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0u;
    // The source column of every destination column that lands on the
    // surface, or -1 where it falls outside the picture.
    const int64_t i0 = std::max<int64_t>(0, -(int64_t)xDest);
    const int64_t i1 = std::min<int64_t>(destWidth, (int64_t)s->w - xDest);
    if (i1 <= i0) return true;
    std::vector<int64_t> columns((size_t)(i1 - i0));
    for (int64_t i = i0; i < i1; i++) {
        const int64_t sx = xSrc + i * srcWidth / destWidth;
        columns[(size_t)(i - i0)] = sx >= 0 && sx < srcW ? sx : -1;
    }
    const int64_t j0 = std::max<int64_t>(0, -(int64_t)yDest);
    const int64_t j1 = std::min<int64_t>(destHeight, (int64_t)s->h - yDest);
    for (int64_t j = j0; j < j1; j++) {
        const int64_t sy = ySrc + j * srcHeight / destHeight;
        if (sy < 0 || sy >= srcH) continue;
        const uint32_t *from = GdiWindow_DibRow(info, bits, sy);
        uint32_t *to = (uint32_t *)((uint8_t *)s->pixels + (size_t)(yDest + j) * s->pitch) + xDest + i0;
        for (size_t k = 0; k < columns.size(); k++)
            if (columns[k] >= 0) to[k] = (from[columns[k]] & 0xFFFFFFu) | opaque;
    }
    return true;
}

namespace {

// The window surface holds what was last shown: it goes to the window again.
// The window is found by its handle, since it may be gone.
void GdiWindow_ShowAgain(void *owner) {
    if (SDL_Window *window = Platform_GetSDLWindow(static_cast<HWND>(owner))) SDL_UpdateWindowSurface(window);
}

} // namespace

void GdiWindow_End(GdiWindowSurface *target) {
    SDL_UnlockSurface(target->Surface);
    SDL_UpdateWindowSurface(target->Window);
    Platform_SetWindowRepaint(target->Handle, &GdiWindow_ShowAgain, target->Handle);
}
