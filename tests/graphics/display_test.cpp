// Displays and display modes: the engine's table holds what SDL reports for
// every display, and refuses indexes outside it.
#include "graphics_fixture.h"

#include "win/wingdi.h"
#include "win/winuser.h"

#include <SDL.h>

namespace {

using DisplayTest = GraphicsTest;

// The depth comes from bytes per pixel, capped at 32: 2 bytes gives 16, 3 gives 24, and 4 or more
// gives 32.
int BitsOf(Uint32 format) {
    const int bytes = SDL_BYTESPERPIXEL(format);
    return bytes >= 4 ? 32 : bytes * 8;
}

// Two modes match only when width, height, depth and refresh rate are all equal.
bool SameMode(const DISPLAYMODEDATA &a, const DISPLAYMODEDATA &b) {
    return a.Width == b.Width && a.Height == b.Height && a.ColorBitDepth == b.ColorBitDepth &&
           a.RefreshRate == b.RefreshRate;
}

TEST_F(DisplayTest, TableHoldsEveryDisplayAndModeThatSDLReports) {
    // Built afresh, as on first use.
    Graphics_ReleaseDisplayInfo();
    const int displays = SDL_GetNumVideoDisplays();
    ASSERT_GE(displays, 1);
    // The count must equal SDL's, and DisplayInfo is then indexed by SDL's display index.
    ASSERT_EQ(GetDisplayNum(), displays);
    for (int d = 0; d < displays; d++) {
        const DISPLAYINFO &info = GRAPHICS.DisplayInfo[d];
        SDL_Rect bounds;
        ASSERT_EQ(SDL_GetDisplayBounds(d, &bounds), 0);
        // RECT right and bottom are exclusive. For example, bounds x 1920 and w 1280 must give
        // right 3200.
        EXPECT_EQ(info.Rect.left, bounds.x);
        EXPECT_EQ(info.Rect.top, bounds.y);
        EXPECT_EQ(info.Rect.right, bounds.x + bounds.w);
        EXPECT_EQ(info.Rect.bottom, bounds.y + bounds.h);
        SDL_DisplayMode desktop;
        ASSERT_EQ(SDL_GetDesktopDisplayMode(d, &desktop), 0);
        EXPECT_EQ(info.Width, desktop.w) << "display " << d;
        EXPECT_EQ(info.Height, desktop.h);
        EXPECT_EQ(info.ColorBitDepth, BitsOf(desktop.format));
        // Display d is named with the number d + 1, so display 0 must be \\.\DISPLAY1.
        const std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, (char16_t)(u'1' + d));
        EXPECT_TRUE(std::u16string((const char16_t *)info.DeviceName) == name) << "display " << d;

        // SDL's modes of 16 bits or more; a driver that cannot switch modes
        // (offscreen) lists a placeholder of size 0, and the display then
        // offers its desktop mode alone.
        std::vector<DISPLAYMODEDATA> want;
        // This records whether SDL reported any real mode, even one under 16 bits. Only when none
        // is reported is the desktop mode used alone.
        bool listed = false;
        for (int m = 0; m < SDL_GetNumDisplayModes(d); m++) {
            SDL_DisplayMode mode;
            ASSERT_EQ(SDL_GetDisplayMode(d, m, &mode), 0);
            // Placeholders with no size or no known pixel size are skipped and do not count as
            // listed.
            if (mode.w <= 0 || mode.h <= 0 || SDL_BYTESPERPIXEL(mode.format) == 0) continue;
            listed = true;
            // Modes under 16 bits count as listed but are left out of the table.
            if (BitsOf(mode.format) < 16) continue;
            // A refresh rate that SDL leaves as 0 is expected as 60.
            want.push_back({mode.w, mode.h, BitsOf(mode.format), mode.refresh_rate ? mode.refresh_rate : 60});
        }
        if (!listed)
            want.push_back({desktop.w, desktop.h, BitsOf(desktop.format),
                            desktop.refresh_rate ? desktop.refresh_rate : 60});
        // The engine must keep SDL's order, so mode m is compared with want[m].
        ASSERT_EQ(GetDisplayModeCount(d), (int)want.size()) << "display " << d;
        for (int m = 0; m < (int)want.size(); m++) {
            const DISPLAYMODEDATA got = GetDisplayModeInfo(m, d);
            EXPECT_TRUE(SameMode(got, want[m]))
                << "mode " << m << ": " << got.Width << "x" << got.Height << " " << got.ColorBitDepth
                << " bits " << got.RefreshRate << " Hz";
            EXPECT_GE(got.ColorBitDepth, 16);
        }
    }
    // The log must show the setup start, the display count, display 0's name and the setup end.
    const std::string log = LogText();
    EXPECT_NE(log.find("ディスプレイ情報のセットアップ開始"), std::string::npos);
    EXPECT_NE(log.find("モニターの数：" + std::to_string(displays)), std::string::npos);
    EXPECT_NE(log.find("No.0  モニター名：\\\\.\\DISPLAY1"), std::string::npos);
    EXPECT_NE(log.find("ディスプレイ情報のセットアップ完了"), std::string::npos);
}

TEST_F(DisplayTest, IndexesOutsideTheTableGiveTheInvalidValues) {
    const int displays = GetDisplayNum();
    ASSERT_GE(displays, 1);
    // All four fields set to -1 is what an index outside the table must return.
    const DISPLAYMODEDATA none{-1, -1, -1, -1};
    const int modes = GetDisplayModeCount(0);
    // The cases are: both indexes far outside, display equal to the count, a negative display, a
    // negative mode, and mode equal to display 0's mode count.
    const struct { int Mode, Display; } outside[] = {{5, 9}, {0, displays}, {0, -1}, {-1, 0}, {modes, 0}};
    for (const auto &c : outside)
        EXPECT_TRUE(SameMode(GetDisplayModeInfo(c.Mode, c.Display), none)) << c.Mode << ", " << c.Display;
    EXPECT_EQ(GetDisplayModeCount(displays), -1);
    EXPECT_EQ(GetDisplayModeCount(-1), -1);
}

TEST_F(DisplayTest, MonitorStandInNamesAndMeasuresEachDisplay) {
    std::vector<HMONITOR> seen;
    // Each handle is appended to the vector passed through LPARAM; returning TRUE keeps the
    // enumeration going.
    auto collect = [](HMONITOR monitor, HDC, RECT *, LPARAM data) -> BOOL {
        ((std::vector<HMONITOR> *)data)->push_back(monitor);
        return TRUE;
    };
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, (LPARAM)&seen));
    ASSERT_EQ((int)seen.size(), SDL_GetNumVideoDisplays());
    // Because a handle is its display index + 1, display 0 answers as monitor 1.
    EXPECT_EQ(seen[0], (HMONITOR)1) << "a monitor is its display index + 1";

    MONITORINFOEXW info{};
    info.cbSize = 60; // neither record
    EXPECT_FALSE(GetMonitorInfoW(seen[0], (MONITORINFO *)&info));
    info.cbSize = sizeof info;
    // A handle of count + 1 is one past the last monitor, so the lookup fails.
    EXPECT_FALSE(GetMonitorInfoW((HMONITOR)(intptr_t)(seen.size() + 1), (MONITORINFO *)&info));
    ASSERT_TRUE(GetMonitorInfoW(seen[0], (MONITORINFO *)&info));
    EXPECT_EQ(info.dwFlags, (DWORD)MONITORINFOF_PRIMARY);

    // The DC is opened by the device name that GetMonitorInfoW filled in for display 0.
    HDC dc = CreateDCW(info.szDevice, nullptr, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    SDL_DisplayMode desktop;
    SDL_GetDesktopDisplayMode(0, &desktop);
    // HORZRES and VERTRES must report the desktop mode's size.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), desktop.w);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), desktop.h);
    EXPECT_TRUE(DeleteDC(dc));
    // A name with no matching display gives no DC, and so does a null name.
    EXPECT_EQ(CreateDCW(u"\\\\.\\DISPLAY99", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
    // The bare name DISPLAY is accepted and gives a DC.
    HDC main = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_NE(main, nullptr);
    EXPECT_TRUE(DeleteDC(main));
}

} // namespace
