// DIB blits to a window DC land on the window's SDL surface: the software
// screen reaches the window this way.
#include "user/sdl_window_map.h"
#include "user_fixture.h"

#include "win/wingdi.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

namespace {

// Reads the pixel at (x, y) from the window's SDL surface: the byte offset is y * pitch + x *
// BytesPerPixel, and SDL_GetRGB turns the raw value into 0xRRGGBB, so the result does not depend
// on the surface's channel order and any alpha or spare byte is dropped.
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

// A 32 x 24 window receives a 2 x 2 picture, first unscaled at (3, 4), then stretched, then partly
// off the client area.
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
    // A negative height makes the rows top-down, so pixels[0] and pixels[1] form the top row.
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(dc, 3, 4, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(SurfacePixel(sdl, 3, 4), 0xFF0000u);
    // (4, 5) is source (1, 1), the white pixel.
    EXPECT_EQ(SurfacePixel(sdl, 4, 5), 0xFFFFFFu);
    // Stretched to 4 x 4 at (10, 10): each source pixel covers 2 x 2.
    EXPECT_EQ(StretchDIBits(dc, 10, 10, 4, 4, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    // Each destination pixel maps to source ((x - 10) / 2, (y - 10) / 2): (11, 11) gives (0, 0)
    // red, (12, 13) gives (1, 1) white, and (10, 12) gives (0, 1) blue.
    EXPECT_EQ(SurfacePixel(sdl, 11, 11), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(sdl, 12, 13), 0xFFFFFFu);
    EXPECT_EQ(SurfacePixel(sdl, 10, 12), 0x0000FFu);
    // Parts outside the client area are dropped.
    EXPECT_EQ(StretchDIBits(dc, 30, 22, 8, 8, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    // The DC is released while its window still exists.
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

// With BI_BITFIELDS, the three masks that follow the header decide which bits of each 32-bit pixel
// are red, green and blue.
TEST_F(UserWindowTest, BitFieldDibsShowTheirMasksOnTheSurface) {
    HWND w =
        CreateWindowExW(0, ClassName, u"fields", WS_POPUP, 0, 0, 32, 24, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    SDL_Window *sdl = Platform_GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    // The last pixel has three distinct bytes, so any swap of red and blue changes it visibly.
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

namespace {

// Every pixel of the window's surface, as 0xRRGGBB.
std::vector<uint32_t> SurfacePixels(SDL_Window *window) {
    SDL_Surface *s = SDL_GetWindowSurface(window);
    std::vector<uint32_t> out;
    // Rows go in the outer loop, so pixel (x, y) is at index y * w + x; each pixel locks and
    // unlocks the surface once.
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            out.push_back(SurfacePixel(window, x, y));
    return out;
}

} // namespace

// The same picture is stretched in three encodings. The 24-bit one is the reference, and the two
// 32-bit ones must produce exactly the same surface.
TEST_F(UserWindowTest, StretchedPlainDibsLandAsTheGeneralPathPutsThem) {
    HWND w =
        CreateWindowExW(0, ClassName, u"stretch", WS_POPUP, 0, 0, 48, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    SDL_Window *sdl = Platform_GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    // A 13 x 9 picture in which every pixel differs, as 32-bit rows (the
    // plain layout, copied as it is) and as 24-bit rows (decoded pixel by
    // pixel), each top-down and bottom-up.
    const int pw = 13, ph = 9;
    std::vector<uint32_t> plain((size_t)pw * ph), flipped((size_t)pw * ph);
    // 24-bit rows are padded to a multiple of 4 bytes: 13 * 3 = 39 bytes, rounded up to 40.
    const int stride24 = (pw * 3 + 3) & ~3;
    std::vector<uint8_t> rgb((size_t)stride24 * ph);
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++) {
            // The channels stay below 256 (red up to 12 * 19 = 228, green up to 8 * 27 = 216, blue
            // up to 12 * 8 * 2 = 192), so no channel spills into its neighbour. The red and green
            // values alone already tell every (x, y) apart.
            const uint32_t c = (uint32_t)(x * 19) << 16 | (uint32_t)(y * 27) << 8 | (uint32_t)(x * y * 2);
            plain[(size_t)y * pw + x] = c | 0x5A000000u; // a spare byte that must not show
            // Row y is stored at ph - 1 - y, so read bottom-up (positive height) it gives the same
            // picture as plain read top-down.
            flipped[(size_t)(ph - 1 - y) * pw + x] = c;
            uint8_t *p = &rgb[(size_t)y * stride24 + x * 3];
            // A 24-bit DIB stores each pixel as blue, green, red.
            p[0] = (uint8_t)c, p[1] = (uint8_t)(c >> 8), p[2] = (uint8_t)(c >> 16);
        }
    BITMAPINFO top{}, bottom{}, wide{};
    for (BITMAPINFO *info : {&top, &bottom, &wide}) {
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = pw;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biBitCount = 32;
    }
    top.bmiHeader.biHeight = -ph;
    bottom.bmiHeader.biHeight = ph;
    wide.bmiHeader.biHeight = -ph;
    wide.bmiHeader.biBitCount = 24;
    // X, Y, W, H give the destination rectangle and SX, SY, SW, SH the source rectangle. The last
    // case asks for source columns and rows outside the 13 x 9 picture.
    const struct {
        const char *What;
        int X, Y, W, H, SX, SY, SW, SH;
    } cases[] = {
        {"whole, same size", 2, 3, 13, 9, 0, 0, 13, 9},
        {"doubled", 0, 0, 26, 18, 0, 0, 13, 9},
        {"shrunk unevenly", 5, 5, 7, 4, 0, 0, 13, 9},
        {"a part, tripled", 1, 1, 15, 12, 4, 2, 5, 4},
        {"past the surface's edges", -7, -5, 60, 50, 0, 0, 13, 9},
        {"a source reaching out", 3, 3, 20, 20, -3, -2, 20, 14},
    };
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    for (const auto &c : cases) {
        // The surface is filled with (1, 2, 3) before each draw, so pixels the blit leaves alone
        // match across encodings and nothing from the previous draw carries over. Every case
        // expects ph (9) scan lines back.
        auto draw = [&](const void *bits, const BITMAPINFO *info) {
            SDL_Surface *s = SDL_GetWindowSurface(sdl);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 1, 2, 3));
            EXPECT_EQ(StretchDIBits(dc, c.X, c.Y, c.W, c.H, c.SX, c.SY, c.SW, c.SH, bits, info,
                                    DIB_RGB_COLORS, SRCCOPY),
                      ph)
                << c.What;
            return SurfacePixels(sdl);
        };
        const std::vector<uint32_t> general = draw(rgb.data(), &wide);
        EXPECT_EQ(draw(plain.data(), &top), general) << c.What << ", top-down";
        EXPECT_EQ(draw(flipped.data(), &bottom), general) << c.What << ", bottom-up";
    }
    ReleaseDC(w, dc);
    DestroyWindow(w);
}
