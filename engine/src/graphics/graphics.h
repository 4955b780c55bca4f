// The graphics front end as the engine core reaches it: start-up and end, the
// screen settings and queries, the displays, the draw screen, and the
// dispatchers that the window code calls. This is the least the core needs
// until the front end arrives (no device: the software kind, nothing drawn);
// the real front end keeps these names and fields.
#pragma once

#include "derav/graphics.h"
#include "win/windef.h"

struct DISPLAYINFO {
    RECT Rect;
    int Width;
    int Height;
    int ColorBitDepth;
    int RefreshRate;
    WCHAR DeviceName[128];
    int ModeCount;
    DISPLAYMODEDATA *ModeData;
};

struct GRAPHICS_SYSTEM {
    int Initialized;
    int HardwareInUse;
    int NotUseHardware;
    int NotWaitVSync;
    int ScreenWidth, ScreenHeight;
    int WindowScreenWidth, WindowScreenHeight;
    int ScreenColorBits;
    int ScreenRefreshRate;
    int ScreenDoubled;
    int ScreenModeChanging;
    int TargetScreen;
    int ScreenFlipping; // 1 while a flip runs
    int (*RestoreCallback)(void);
    int DisplayNum;
    DISPLAYINFO *DisplayInfo;
    // 0 no device (software renderer), 1 Direct3D 9, 2 Direct3D 11. Written
    // only by the start-up's API choice; the dispatchers read it.
    int GraphicsApiKind;
};

extern GRAPHICS_SYSTEM GRAPHICS;

int Graphics_Initialize(void);
int Graphics_Terminate(void);
int Graphics_GetMainScreenSize(int *width, int *height);
int Graphics_IsFullScreen(void);
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int force, int refreshRate);
int Graphics_Screen_RestoreMode(void);
int Graphics_Screen_ClientPosToScreenPos(int x, int y, int *screenX, int *screenY);
int Graphics_Screen_RefreshFlip(void);
int Graphics_RestoreAllGraphs(void);
int Graphics_SetupDisplayInfo(void);
int Graphics_Hardware_ReleaseUnusedSysMemBuffers(void);
int Graphics_Hardware_CheckAndRestoreDevice(void);
int Graphics_Hardware_ReleaseResources(void);
// The DirectDraw timing object of the Direct3D 9 back end, null when none
// exists; the window code asks it here rather than of the back end.
void *Graphics_DirectDraw_GetObject(void);

int SoftImage_Initialize(void);
int SoftImage_Terminate(void);
int SoftImage_DeleteAll(void);
