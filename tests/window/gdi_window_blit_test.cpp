// DIB blits to a window DC land on the window's SDL surface: the software
// screen reaches the window this way.
#include "user/sdl_window_map.h"
#include "user_fixture.h"

#include "win/wingdi.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace {

uint32_t SurfacePixel(SDL_Window *window, int x, int y) {
    SDL_Surface *s = SDL_GetWindowSurface(window);
    SDL_LockSurface(s);
    uint32_t v;
    std::memcpy(&v, (uint8_t *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, 4);
    uint8_t r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    SDL_UnlockSurface(s);
    return ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

} // namespace

TEST_F(UserWindowTest, DibBlitsToAWindowDcShowOnItsSurface) {
    HWND w =
        CreateWindowExW(0, ClassName, u"blit", WS_POPUP, 0, 0, 32, 24, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    SDL_Window *sdl = Platform_GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    // A 2 x 2 top-down 32-bit picture: red, green / blue, white.
    const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(dc, 3, 4, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(SurfacePixel(sdl, 3, 4), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(sdl, 4, 5), 0xFFFFFFu);
    // Stretched to 4 x 4 at (10, 10): each source pixel covers 2 x 2.
    EXPECT_EQ(StretchDIBits(dc, 10, 10, 4, 4, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(SurfacePixel(sdl, 11, 11), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(sdl, 12, 13), 0xFFFFFFu);
    EXPECT_EQ(SurfacePixel(sdl, 10, 12), 0x0000FFu);
    // Parts outside the client area are dropped.
    EXPECT_EQ(StretchDIBits(dc, 30, 22, 8, 8, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

TEST_F(UserWindowTest, BitFieldDibsShowTheirMasksOnTheSurface) {
    HWND w =
        CreateWindowExW(0, ClassName, u"fields", WS_POPUP, 0, 0, 32, 24, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    SDL_Window *sdl = Platform_GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = 2;
    info.header.biHeight = -2;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = BI_BITFIELDS;
    // The software screen's header: the plain layout spelt as bit fields,
    // then red and blue swapped, which must not be copied as it is.
    struct Row {
        DWORD r, g, b;
        uint32_t first, last;
    } rows[] = {{0xFF0000, 0xFF00, 0xFF, 0xFF0000, 0x123456}, {0xFF, 0xFF00, 0xFF0000, 0x0000FF, 0x563412}};
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    for (const Row &r : rows) {
        info.masks[0] = r.r, info.masks[1] = r.g, info.masks[2] = r.b;
        EXPECT_EQ(
            SetDIBitsToDevice(dc, 3, 4, 2, 2, 0, 0, 0, 2, pixels, (const BITMAPINFO *)&info, DIB_RGB_COLORS),
            2);
        EXPECT_EQ(SurfacePixel(sdl, 3, 4), r.first) << std::hex << r.r;
        EXPECT_EQ(SurfacePixel(sdl, 4, 4), 0x00FF00u) << std::hex << r.r;
        EXPECT_EQ(SurfacePixel(sdl, 4, 5), r.last) << std::hex << r.r;
    }
    ReleaseDC(w, dc);
    DestroyWindow(w);
}
