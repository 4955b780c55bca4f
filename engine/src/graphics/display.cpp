// Displays and display modes, from the platform's display enumeration.
#include "core/log.h"
#include "core/memory.h"
#include "graphics/graphics.h"
#include "win/winuser.h"

#include <cstring>

void Graphics_ReleaseDisplayInfo(void) {
    for (int i = 0; i < GRAPHICS.DisplayNum; i++)
        if (GRAPHICS.DisplayInfo[i].ModeData) DR_FREE(GRAPHICS.DisplayInfo[i].ModeData);
    if (GRAPHICS.DisplayInfo) DR_FREE(GRAPHICS.DisplayInfo);
    GRAPHICS.DisplayInfo = nullptr;
    GRAPHICS.DisplayNum = 0;
}

int Graphics_SetupDisplayInfo(void) {
    Graphics_ReleaseDisplayInfo();
    Log_WriteUTF16(u"ディスプレイ情報のセットアップ開始\n");
    Log_IncreaseIndent();
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    int count = 0;
    while (EnumDisplayDevicesW(nullptr, (DWORD)count, &device, 0))
        count++;
    Log_PrintfUTF16(u"モニターの数：%d  ディスプレイデバイスの数：%d\n", count, count);
    if (count == 0) {
        Log_DecreaseIndent();
        return -1;
    }
    GRAPHICS.DisplayInfo = (DISPLAYINFO *)DR_CALLOC(sizeof(DISPLAYINFO) * (size_t)count);
    if (!GRAPHICS.DisplayInfo) {
        Log_WriteUTF16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
        Log_DecreaseIndent();
        return -1;
    }
    GRAPHICS.DisplayNum = count;
    for (int i = 0; i < count; i++) {
        DISPLAYINFO &info = GRAPHICS.DisplayInfo[i];
        device.cb = sizeof(device);
        if (!EnumDisplayDevicesW(nullptr, (DWORD)i, &device, 0)) continue;
        std::memcpy(info.DeviceName, device.DeviceName, sizeof(info.DeviceName) - sizeof(WCHAR));
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        if (EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
            info.Width = (int)mode.dmPelsWidth;
            info.Height = (int)mode.dmPelsHeight;
            info.ColorBitDepth = (int)mode.dmBitsPerPel;
            info.RefreshRate = (int)mode.dmDisplayFrequency;
            info.Rect = RECT{mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + info.Width,
                             mode.dmPosition.y + info.Height};
        }
        Log_PrintfUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz\n", i, info.DeviceName, info.Width,
                        info.Height, info.ColorBitDepth, info.RefreshRate);
        int modes = 0;
        while (EnumDisplaySettingsW(device.DeviceName, (DWORD)modes, &mode))
            modes++;
        info.ModeData = (DISPLAYMODEDATA *)DR_CALLOC(sizeof(DISPLAYMODEDATA) * (size_t)(modes ? modes : 1));
        if (!info.ModeData) {
            info.ModeCount = 0;
            Log_DecreaseIndent();
            return -1;
        }
        // A second enumeration that finds more modes fills only the counted ones.
        for (int m = 0; m < modes; m++) {
            if (!EnumDisplaySettingsW(device.DeviceName, (DWORD)m, &mode) || mode.dmBitsPerPel < 16) continue;
            info.ModeData[info.ModeCount++] =
                DISPLAYMODEDATA{(int)mode.dmPelsWidth, (int)mode.dmPelsHeight, (int)mode.dmBitsPerPel,
                                (int)mode.dmDisplayFrequency};
        }
    }
    Log_DecreaseIndent();
    Log_WriteUTF16(u"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

int GetDisplayNum(void) {
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return -1;
    return GRAPHICS.DisplayNum;
}

int GetDisplayModeCount(int display) {
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return -1;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return -1;
    return GRAPHICS.DisplayInfo[display].ModeCount;
}

DISPLAYMODEDATA GetDisplayModeInfo(int mode, int display) {
    const DISPLAYMODEDATA none{-1, -1, -1, -1};
    if (!GRAPHICS.DisplayInfo && Graphics_SetupDisplayInfo() != 0) return none;
    if (display < 0 || display >= GRAPHICS.DisplayNum) return none;
    if (mode < 0 || mode >= GRAPHICS.DisplayInfo[display].ModeCount) return none;
    return GRAPHICS.DisplayInfo[display].ModeData[mode];
}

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
    if (ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
        mode.dmFields &= ~(DWORD)DM_DISPLAYFREQUENCY;
        GRAPHICS.ScreenRefreshRate = 0;
        if (ChangeDisplaySettingsW(&mode, 0) != DISP_CHANGE_SUCCESSFUL) {
            Log_WriteUTF16(u"画面モードの変更に失敗しました\n");
            Log_DecreaseIndent();
            return -1;
        }
    }
    GRAPHICS.DisplayModeChanged = 1;
    Log_WriteUTF16(u"成功しました\n");
    Log_DecreaseIndent();
    GRAPHICS.ClearFramesLeft = 10;
    return 0;
}
