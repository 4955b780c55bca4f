/*
 * Keeps the screen settings, the display list and the draw-screen choice in the shared GRAPHICS
 * record. Start-up sets the API kind and HardwareInUse to 0 and starts fonts and masks; shut-down
 * stops them and frees the display list. A screen-mode request is only stored before start-up and
 * otherwise goes through Graphics_Screen_ChangeMode, which writes each value not given as -1 and
 * repositions the main window. The display list is built on the first query from the Windows
 * display enumeration and answers mode counts and mode records by index. Flip, restore and
 * position calls return fixed values, and the soft-image pair only toggles a flag.
 */
#include "graphics/graphics.h"

#include "core/window.h"
#include "filter/mask.h"
#include "font/font.h"
#include "win/winuser.h"

#include <cstdlib>
#include <cstring>

GRAPHICS_SYSTEM GRAPHICS;
int GraphicsApiKind = 0;

namespace {
// Set by SoftImage_Initialize and cleared by SoftImage_Terminate; each returns -1 when the flag
// already holds the value it would set, so the two calls must alternate.
int g_softImageInitialized = 0;

// Frees each display's mode array, then the display array, and zeroes the count so the next query
// builds the list again; with a count of 0 only the array pointer, which may be null, is freed.
void ReleaseDisplayInfo() {
    for (int i = 0; i < GRAPHICS.DisplayNum; i++)
        std::free(GRAPHICS.DisplayInfo[i].ModeData);
    std::free(GRAPHICS.DisplayInfo);
    GRAPHICS.DisplayInfo = nullptr;
    GRAPHICS.DisplayNum = 0;
}
} // namespace

int Graphics_Initialize(void) {
    // No device path exists yet: the front end starts on the software kind
    // and draws nothing.
    GraphicsApiKind = 0;
    GRAPHICS.HardwareInUse = 0;
    GRAPHICS.Initialized = 1;
    Font_Initialize();
    Mask_Initialize();
    return 0;
}

int Graphics_Terminate(void) {
    Font_Terminate();
    Mask_Terminate();
    // Dropping the display list here means a later mode query enumerates the displays afresh.
    ReleaseDisplayInfo();
    GRAPHICS.Initialized = 0;
    return 0;
}

// Depth 0 means 16. With ScreenDoubled the size is forced to 320x240 and the given size is not
// checked; otherwise a side below 1 returns -1. Only depths 8, 16 and 32 pass, so 24 returns -1.
int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    if (colorBits == 0) colorBits = 16;
    if (GRAPHICS.ScreenDoubled) {
        width = 320;
        height = 240;
    } else if (width < 1 || height < 1) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    // Before start-up the values are only stored, for both the screen and the window sizes, and
    // the refresh rate is kept without any check.
    if (!GRAPHICS.Initialized) {
        GRAPHICS.ScreenWidth = width;
        GRAPHICS.ScreenHeight = height;
        GRAPHICS.WindowScreenWidth = width;
        GRAPHICS.WindowScreenHeight = height;
        GRAPHICS.ScreenRefreshRate = refreshRate;
        GRAPHICS.ScreenColorBits = colorBits;
        return 0;
    }
    // The fourth argument is ignored by Graphics_Screen_ChangeMode, so 0 is passed there.
    return Graphics_Screen_ChangeMode(width, height, colorBits, 0, refreshRate);
}

int GetScreenColorBits(void) {
    // An unset depth of 0 reads as 16 here, while GetScreenSizeAndBits reports the raw 0.
    return GRAPHICS.ScreenColorBits ? GRAPHICS.ScreenColorBits : 16;
}

// Each null output is skipped, and the values come back exactly as stored, with no defaults.
int GetScreenSizeAndBits(int *width, int *height, int *colorBits) {
    if (width) *width = GRAPHICS.ScreenWidth;
    if (height) *height = GRAPHICS.ScreenHeight;
    if (colorBits) *colorBits = GRAPHICS.ScreenColorBits;
    return 0;
}

int Graphics_GetMainScreenSize(int *width, int *height) {
    // Each side left at 0 falls back on its own: width 800 with height 0 gives 800x480.
    if (width) *width = GRAPHICS.WindowScreenWidth ? GRAPHICS.WindowScreenWidth : 640;
    if (height) *height = GRAPHICS.WindowScreenHeight ? GRAPHICS.WindowScreenHeight : 480;
    return 0;
}

int Graphics_IsFullScreen(void) {
    // Window mode 0 means full screen; any other value counts as windowed.
    return WINDOW.WindowMode == 0;
}

// An argument of -1 keeps its current value, and the screen and window sizes are always set
// together. ScreenModeChanging is 1 only while the values are written and the window is
// repositioned, which happens only when a main window exists.
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int, int refreshRate) {
    GRAPHICS.ScreenModeChanging = 1;
    if (width != -1) GRAPHICS.ScreenWidth = GRAPHICS.WindowScreenWidth = width;
    if (height != -1) GRAPHICS.ScreenHeight = GRAPHICS.WindowScreenHeight = height;
    if (colorBits != -1) GRAPHICS.ScreenColorBits = colorBits;
    if (refreshRate != -1) GRAPHICS.ScreenRefreshRate = refreshRate;
    if (WINDOW.MainWindow) Window_UpdatePlacement();
    GRAPHICS.ScreenModeChanging = 0;
    return 0;
}

int Graphics_Screen_RestoreMode(void) {
    return 0;
}

// Returns -1 and leaves all outputs unwritten.
int Graphics_Screen_ClientPosToScreenPos(int, int, int *, int *) {
    return -1;
}

int Graphics_Screen_RefreshFlip(void) {
    return 0;
}

int FlipScreen(void) {
    return 0;
}

int SetDrawScreen(int screen) {
    // Only the first target slot is set, and the screen value is stored without a check.
    GRAPHICS.TargetScreen[0] = screen;
    return 0;
}

int GetDrawScreen(void) {
    return GRAPHICS.TargetScreen[0];
}

int Graphics_RestoreAllGraphs(void) {
    return 0;
}

int SetGraphicsRestoreCallback(int (*callback)(void)) {
    // A null callback puts back Graphics_RestoreAllGraphs, which returns 0, so RestoreCallback is
    // never left null by this call.
    GRAPHICS.RestoreCallback = callback ? callback : Graphics_RestoreAllGraphs;
    return 0;
}

// The old list is freed first. Displays are counted by asking for index 0, 1, 2 and so on until
// the enumeration fails, then enumerated a second time to fill the array.
int Graphics_SetupDisplayInfo(void) {
    ReleaseDisplayInfo();
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    int count = 0;
    while (EnumDisplayDevicesW(nullptr, (DWORD)count, &device, 0))
        count++;
    // When no display is reported the call returns -1 and the list stays empty.
    if (count == 0) return -1;
    GRAPHICS.DisplayInfo = (DISPLAYINFO *)std::calloc((size_t)count, sizeof(DISPLAYINFO));
    if (!GRAPHICS.DisplayInfo) return -1;
    GRAPHICS.DisplayNum = count;
    for (int i = 0; i < count; i++) {
        DISPLAYINFO &info = GRAPHICS.DisplayInfo[i];
        EnumDisplayDevicesW(nullptr, (DWORD)i, &device, 0);
        std::memcpy(info.DeviceName, device.DeviceName, sizeof(device.DeviceName));
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        // A display whose current settings cannot be read keeps the zero size, depth, rate and
        // rect it got from calloc.
        if (EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
            info.Width = (int)mode.dmPelsWidth;
            info.Height = (int)mode.dmPelsHeight;
            info.ColorBitDepth = (int)mode.dmBitsPerPel;
            info.RefreshRate = (int)mode.dmDisplayFrequency;
            // The rect is in desktop coordinates: a position of (1920,0) at 1280x1024 gives
            // {1920,0,3200,1024}.
            info.Rect = RECT{mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + info.Width,
                             mode.dmPosition.y + info.Height};
        }
        int modes = 0;
        while (EnumDisplaySettingsW(device.DeviceName, (DWORD)modes, &mode))
            modes++;
        // At least one record is allocated, so a display that reports no modes still gets a
        // non-null array.
        info.ModeData = (DISPLAYMODEDATA *)std::calloc((size_t)(modes ? modes : 1), sizeof(DISPLAYMODEDATA));
        if (!info.ModeData) return -1;
        for (int m = 0; m < modes; m++) {
            // Modes below 16 bits per pixel are skipped, so ModeCount can be smaller than the
            // enumerated count and only the first ModeCount records are filled.
            if (!EnumDisplaySettingsW(device.DeviceName, (DWORD)m, &mode) || mode.dmBitsPerPel < 16) continue;
            info.ModeData[info.ModeCount++] =
                DISPLAYMODEDATA{(int)mode.dmPelsWidth, (int)mode.dmPelsHeight, (int)mode.dmBitsPerPel,
                                (int)mode.dmDisplayFrequency};
        }
    }
    return 0;
}

int GetDisplayModeCount(int display) {
    // Builds the display list on first use; returns -1 if building fails or the display index is
    // out of range.
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return -1;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return -1;
    return GRAPHICS.DisplayInfo[display].ModeCount;
}

DISPLAYMODEDATA GetDisplayModeInfo(int mode, int display) {
    // A record with every field at -1 marks a failed lookup: no list, a bad display index, or a
    // mode outside 0 to ModeCount-1.
    const DISPLAYMODEDATA none{-1, -1, -1, -1};
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return none;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return none;
    if (mode < 0 || mode >= GRAPHICS.DisplayInfo[display].ModeCount) return none;
    return GRAPHICS.DisplayInfo[display].ModeData[mode];
}

void Graphics_ReleaseDisplayInfo(void) {
    ReleaseDisplayInfo();
}

int SoftImage_Initialize(void) {
    if (g_softImageInitialized) return -1;
    g_softImageInitialized = 1;
    return 0;
}

int SoftImage_Terminate(void) {
    if (!g_softImageInitialized) return -1;
    g_softImageInitialized = 0;
    return 0;
}

int SoftImage_DeleteAll(void) {
    return 0;
}
