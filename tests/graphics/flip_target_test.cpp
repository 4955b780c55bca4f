// SetScreenFlipTargetWindow: the flip shows the screen in a window of the
// program's own, and again in the main window once the setting is cleared or
// the window is gone. The picture in the window is read on the software path
// (its window surface); the Direct3D 11 path reads its own swap chains in the
// Direct3D 11 tests.
#include "graphics_fixture.h"

#include "user/sdl_window_map.h"
#include "win/winuser.h"

#include <SDL.h>

#include <cstring>

namespace {

uint32_t SurfacePixel(HWND window, int x, int y) {
    SDL_Surface *s = SDL_GetWindowSurface(Platform_GetSDLWindow(window));
    if (!s) return 0xFFFFFFFF;
    SDL_LockSurface(s);
    uint32_t v;
    std::memcpy(&v, (uint8_t *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, 4);
    uint8_t r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    SDL_UnlockSurface(s);
    return (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

} // namespace

TEST_F(GraphicsTest, FlipShowsTheScreenInTheProgramsWindowUntilItIsGone) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DeRavFlipTargetTest";
    RegisterClassExW(&wc);
    HWND other = CreateWindowExW(0, wc.lpszClassName, u"target", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SetScreenFlipTargetWindow((HWND)(intptr_t)0x7777), -1) << "no window";

    ASSERT_EQ(SetScreenFlipTargetWindow(other), 0);
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    DrawFillBox(40, 30, 60, 50, GetColor(250, 5, 100));
    EXPECT_EQ(FlipScreen(), 0);
    const bool software = GraphicsApiKind == 0;
    if (software) {
        EXPECT_EQ(SurfacePixel(other, 45, 35), 0xFA0564u);
        EXPECT_EQ(SurfacePixel(other, 100, 100), 0x0A141Eu);
    }

    // Cleared: the next frame goes to the main window, the other keeps its last picture.
    ASSERT_EQ(SetScreenFlipTargetWindow(nullptr), 0);
    ClearDrawScreen(nullptr);
    EXPECT_EQ(FlipScreen(), 0);
    if (software) {
        EXPECT_EQ(SurfacePixel(other, 45, 35), 0xFA0564u);
    }

    // A window that is gone is no target any more; flips go on.
    ASSERT_EQ(SetScreenFlipTargetWindow(other), 0);
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(SetScreenFlipTargetWindow(other), -1);
    UnregisterClassW(wc.lpszClassName, nullptr);
}
