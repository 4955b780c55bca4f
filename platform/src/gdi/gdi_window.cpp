#include "gdi/gdi_window.h"

#include <SDL.h>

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

void GdiWindow_End(GdiWindowSurface *target) {
    SDL_UnlockSurface(target->Surface);
    SDL_UpdateWindowSurface(target->Window);
}
