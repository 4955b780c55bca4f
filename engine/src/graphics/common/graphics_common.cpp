/*
 * Small helpers shared by the device back ends: releasing a COM object, scaling a colour to full
 * brightness, and the timer that keeps the front screen refreshed.
 */
#include "graphics/common/graphics_common.h"

#include "window/window.h"
#include "graphics/graphics.h"

ULONG Direct3D9_ObjectRelease(void *object) {
    return static_cast<IUnknown *>(object)->Release();
}

void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, uint8_t *outRed, uint8_t *outGreen,
                                    uint8_t *outBlue) {
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    int largest = red > green ? red : green;
    if (blue > largest) largest = blue;
    if (largest == 0) {
        *outRed = *outGreen = *outBlue = 255;
        return;
    }
    *outRed = (uint8_t)(red * 255 / largest);
    *outGreen = (uint8_t)(green * 255 / largest);
    *outBlue = (uint8_t)(blue * 255 / largest);
}

void CALLBACK Graphics_FrontScreenRefreshTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (!WINDOW.MainWindow) return;
    // The timer is killed first and set again only after a refresh, so it stops for good once any
    // check below fails.
    KillTimer(WINDOW.MainWindow, GRAPHICS_FRONT_SCREEN_TIMER_ID);
    // Only while the program still draws to the front screen and is active.
    if (GRAPHICS.TargetScreen[0] != DR_SCREEN_FRONT || GRAPHICS.TargetScreenSurface[0] != 0) return;
    if (Window_GetActiveFlag() != 1) return;
    Graphics_Screen_RefreshFlip();
    SetTimer(WINDOW.MainWindow, GRAPHICS_FRONT_SCREEN_TIMER_ID, GRAPHICS_FRONT_SCREEN_TIMER_PERIOD,
             Graphics_FrontScreenRefreshTimerProc);
}
