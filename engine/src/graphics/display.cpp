// Displays and display modes, from the platform's monitor and display-device
// enumeration, and the display-mode change of the software path's full screen.
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "graphics/graphics.h"
#include "win/wingdi.h"
#include "win/winuser.h"

#include <cstring>

namespace {

typedef BOOL (*ENUM_DISPLAY_DEVICES)(LPCWSTR, DWORD, DISPLAY_DEVICEW *, DWORD);

// Hands back the loaded entry when it is set, cast to the table's own signature through a plain
// pointer, so callers never test which of the two they got.
ENUM_DISPLAY_DEVICES EnumDevices() {
    // Loaded at start-up; the direct entry serves before that.
    return WinAPI.EnumDisplayDevicesWFunc ? reinterpret_cast<ENUM_DISPLAY_DEVICES>(
                                                reinterpret_cast<void *>(WinAPI.EnumDisplayDevicesWFunc))
                                          : EnumDisplayDevicesW;
}

// One walk record serves both passes of EnumDisplayMonitors: the counting pass leaves Count as the
// table size, and the storing pass restarts Count at 0 and uses it as each monitor's index.
struct MONITOR_WALK {
    int Count;  // monitors seen
    int Stored; // room in the table (0 while counting)
};

BOOL CALLBACK CountMonitor(HMONITOR, HDC, RECT *, LPARAM data) {
    ((MONITOR_WALK *)data)->Count++;
    return TRUE;
}

// Numbers monitors in the order the enumeration reports them; a monitor whose GetMonitorInfoW
// fails still takes its number but keeps the record's zeroed contents from the allocation.
BOOL CALLBACK StoreMonitor(HMONITOR monitor, HDC, RECT *, LPARAM data) {
    MONITOR_WALK *walk = (MONITOR_WALK *)data;
    const int number = walk->Count++;
    // Monitors that appeared after the count have no record.
    if (number >= walk->Stored) return TRUE;
    DISPLAYINFO &info = GRAPHICS.DisplayInfo[number];
    MONITORINFOEXW monitorInfo{};
    monitorInfo.cbSize = sizeof monitorInfo;
    if (!GetMonitorInfoW(monitor, (MONITORINFO *)&monitorInfo)) return TRUE;
    info.Rect = monitorInfo.rcMonitor;
    std::memcpy(info.DeviceName, monitorInfo.szDevice, sizeof monitorInfo.szDevice);
    // Ends the copied name in its last unit, so a name that fills szDevice still ends inside the
    // table's field.
    info.DeviceName[CCHDEVICENAME - 1] = 0;
    // When no device context can be made, size, depth and rate stay 0 from the zeroed table.
    if (HDC dc = CreateDCW(monitorInfo.szDevice, nullptr, nullptr, nullptr)) {
        info.Width = GetDeviceCaps(dc, HORZRES);
        info.Height = GetDeviceCaps(dc, VERTRES);
        // Bits per pixel times planes gives the full depth, e.g. 32 × 1 = 32.
        info.ColorBitDepth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
        info.RefreshRate = GetDeviceCaps(dc, VREFRESH);
        DeleteDC(dc);
    }
    Log_PrintfUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz\n", number, info.DeviceName, info.Width,
                    info.Height, info.ColorBitDepth, info.RefreshRate);
    return TRUE;
}

// Names match when their first units agree up to a shared terminator, or through all units when
// neither ends; a name that ends where the other goes on, as "DISPLAY1" against "DISPLAY10",
// differs at that unit.
bool SameName(const WCHAR *a, const WCHAR *b, int units) {
    for (int i = 0; i < units; i++) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Every failure after the setup's Log_IncreaseIndent returns through here, so the log's indent
// stays balanced.
int Fail() {
    Log_DecreaseIndent();
    return -1;
}

} // namespace

// Leaves the table null and the count 0, which is what sends the getters below back into setup.
void Graphics_ReleaseDisplayInfo(void) {
    for (int i = 0; i < GRAPHICS.DisplayNum; i++)
        if (GRAPHICS.DisplayInfo[i].ModeData) DR_FREE(GRAPHICS.DisplayInfo[i].ModeData);
    if (GRAPHICS.DisplayInfo) DR_FREE(GRAPHICS.DisplayInfo);
    GRAPHICS.DisplayInfo = nullptr;
    GRAPHICS.DisplayNum = 0;
}

// Rebuilds the table in order: monitors counted, devices counted, table allocated, monitors
// stored, then modes filled per device matched by name; a failed mode allocation returns -1 with
// the table still set.
int Graphics_SetupDisplayInfo(void) {
    Graphics_ReleaseDisplayInfo();
    Log_WriteUTF16(u"ディスプレイ情報のセットアップ開始\n");
    Log_IncreaseIndent();

    MONITOR_WALK walk{0, 0};
    EnumDisplayMonitors(nullptr, nullptr, CountMonitor, (LPARAM)&walk);
    const ENUM_DISPLAY_DEVICES enumDevices = EnumDevices();
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    int deviceCount = 0;
    // The device count stops at the first index the enumeration refuses.
    while (enumDevices(nullptr, (DWORD)deviceCount, &device, 0))
        deviceCount++;
    Log_PrintfUTF16(u"モニターの数：%d  ディスプレイデバイスの数：%d\n", walk.Count, deviceCount);
    // Without a monitor there is nothing to choose from.
    if (walk.Count == 0) return Fail();

    GRAPHICS.DisplayInfo = (DISPLAYINFO *)DR_CALLOC(sizeof(DISPLAYINFO) * (size_t)walk.Count);
    if (!GRAPHICS.DisplayInfo) {
        Log_WriteUTF16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
        return Fail();
    }
    GRAPHICS.DisplayNum = walk.Count;
    // Count restarts at 0 to number monitors; Stored bounds what the second pass may write.
    walk = MONITOR_WALK{0, GRAPHICS.DisplayNum};
    EnumDisplayMonitors(nullptr, nullptr, StoreMonitor, (LPARAM)&walk);

    for (int d = 0; d < deviceCount; d++) {
        device.cb = sizeof device;
        // A device enumerated again that is refused now is skipped, not counted as a hole.
        if (!enumDevices(nullptr, (DWORD)d, &device, 0)) continue;
        DISPLAYINFO *info = nullptr;
        for (int m = 0; m < GRAPHICS.DisplayNum && !info; m++)
            if (SameName(GRAPHICS.DisplayInfo[m].DeviceName, device.DeviceName, CCHDEVICENAME))
                info = &GRAPHICS.DisplayInfo[m];
        // A device that drives no monitor has no modes to offer.
        if (!info || info->ModeData) continue;
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        int count = 0;
        for (DWORD i = 0; EnumDisplaySettingsW(device.DeviceName, i, &mode); i++)
            if (mode.dmBitsPerPel >= 16) count++;
        // At least one element is allocated, so a display with no usable mode still has a non-null
        // array and ModeCount 0.
        info->ModeData = (DISPLAYMODEDATA *)DR_CALLOC(sizeof(DISPLAYMODEDATA) * (size_t)(count ? count : 1));
        if (!info->ModeData) {
            info->ModeCount = 0;
            return Fail();
        }
        // A second enumeration that finds more modes fills only the counted ones.
        for (DWORD i = 0; info->ModeCount < count && EnumDisplaySettingsW(device.DeviceName, i, &mode); i++) {
            if (mode.dmBitsPerPel < 16) continue;
            info->ModeData[info->ModeCount++] =
                DISPLAYMODEDATA{(int)mode.dmPelsWidth, (int)mode.dmPelsHeight, (int)mode.dmBitsPerPel,
                                (int)mode.dmDisplayFrequency};
        }
    }
    Log_DecreaseIndent();
    Log_WriteUTF16(u"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

int GetDisplayNum(void) {
    // The table is built on first use; -1 reports a failed setup.
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return -1;
    return GRAPHICS.DisplayNum;
}

int GetDisplayModeCount(int display) {
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return -1;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return -1;
    return GRAPHICS.DisplayInfo[display].ModeCount;
}

DISPLAYMODEDATA GetDisplayModeInfo(int mode, int display) {
    // All fields -1 mark a display or mode number out of range.
    const DISPLAYMODEDATA none{-1, -1, -1, -1};
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return none;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return none;
    if (mode < 0 || mode >= GRAPHICS.DisplayInfo[display].ModeCount) return none;
    return GRAPHICS.DisplayInfo[display].ModeData[mode];
}

// Graphics_Screen_SelectFullScreenMode sets the DisplayMode fields used below, and only 16 or 32
// bits go on to the change.
int Graphics_Screen_SetDisplayMode(void) {
    Log_PrintfUTF16(u"画面モードの変更処理を開始します %u x %u  %u bit ", GRAPHICS.ScreenWidth,
                    GRAPHICS.ScreenHeight, GRAPHICS.ScreenColorBits);
    Log_IncreaseIndent();
    Graphics_Screen_SelectFullScreenMode();
    if (GRAPHICS.DisplayModeColorBits != 16 && GRAPHICS.DisplayModeColorBits != 32) {
        Log_DecreaseIndent();
        return -1;
    }
    Log_WriteUTF16(u"画面解像度を変更します... ");
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = (DWORD)GRAPHICS.ScreenColorBits;
    mode.dmPelsWidth = (DWORD)GRAPHICS.DisplayModeWidth;
    mode.dmPelsHeight = (DWORD)GRAPHICS.DisplayModeHeight;
    if (GRAPHICS.ScreenRefreshRate) {
        mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = (DWORD)GRAPHICS.ScreenRefreshRate;
    }
    // The first try asks for the refresh rate and a full-screen change; on refusal the rate is
    // dropped, ScreenRefreshRate cleared, and the change retried without flags.
    if (ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
        mode.dmFields &= ~(DWORD)DM_DISPLAYFREQUENCY;
        GRAPHICS.ScreenRefreshRate = 0;
        if (ChangeDisplaySettingsW(&mode, 0) != DISP_CHANGE_SUCCESSFUL) {
            Log_WriteUTF16(u"画面モードの変更に失敗しました\n");
            Log_DecreaseIndent();
            return -1;
        }
    }
    // Set only after a change succeeds.
    GRAPHICS.DisplayModeChanged = 1;
    Log_WriteUTF16(u"成功しました\n");
    Log_DecreaseIndent();
    GRAPHICS.ClearFramesLeft = 10;
    return 0;
}
