// The graphics front end: its global record, start-up and end, the screen
// mode, the draw settings, the camera, the flip and the displays. Every
// device operation goes through graphics_hardware.h; graphs are in graph.h.
#pragma once

#include <cstdint>

#include "derav/core.h"
#include "derav/graphics.h"
#include "graphics/graph.h"
#include "graphics/graphics_handles.h"
#include "graphics/graphics_hardware.h"
#include "image/memimg.h"
#include "win/windef.h"

constexpr int GRAPHICS_MAX_RENDER_TARGETS = 8;
constexpr int GRAPHICS_MAX_SAMPLERS = 16;
constexpr int GRAPHICS_MAX_SHADOWMAP_SLOTS = 3;
constexpr int GRAPHICS_WORK_BUFFER_NUM = 3;
// Draw screen values.
constexpr int DR_SCREEN_BACK = -2;
constexpr int DR_SCREEN_WORK = -3;
constexpr int DR_SCREEN_FRONT = -4;
constexpr int DR_SCREEN_TEMPFRONT = -5;
// The window timer that refreshes the front screen.
constexpr unsigned GRAPHICS_FRONT_SCREEN_TIMER_ID = 32767;
constexpr unsigned GRAPHICS_FRONT_SCREEN_TIMER_PERIOD = 32;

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

struct GRAPHICS_MATERIAL {
    COLOR_F Diffuse, Ambient, Specular, Emissive;
    float Power;
};

struct GRAPHICS_SYSTEM {
    // ---- Start-up and shut-down ----
    int Initialized;
    int HardwareInUse;
    int NotUseHardware;
    int NotWaitVSync;
    MEMIMG MainScreenImage;
    MEMIMG SubScreenImage;
    MEMIMG TextWorkImage;
    MEMIMG TextWorkAlphaImage;
    MEMIMG *SoftDrawTarget;
    void *WorkBuffer[GRAPHICS_WORK_BUFFER_NUM];
    unsigned WorkBufferSize[GRAPHICS_WORK_BUFFER_NUM];
    int GDIDrawFlag;     // drawing into the window through GDI (menus) is in use
    void *PrimitiveWork; // the colour-scaled vertex copy of DrawPrimitive2D
    unsigned PrimitiveWorkSize;

    // ---- Device capabilities, filled by the back end's start-up ----
    int MaxTextureSize;            // 0 before a device exists
    int TexturePow2;               // textures must have power-of-two sides
    int TextureNonPow2Conditional; // non-power-of-two sizes allowed with limits
    int TextureSquareOnly;
    int Support4BitPalette;
    int RenderTargetNum; // simultaneous render targets
    int ValidBlendOp;    // blend operations (subtraction) are supported
    int NoHalfPixelOffset;
    int UseShaders; // the engine's shaders are available on the device

    // ---- Screen mode ----
    int ScreenWidth, ScreenHeight;
    int WindowScreenWidth, WindowScreenHeight;
    int ScreenColorBits;
    int ScreenRefreshRate;
    int ScreenDoubled;
    int FullScreenResolutionMode; // 0 desktop mode, 2 a listed mode (1 is never set)
    int DisplayModeWidth, DisplayModeHeight, DisplayModeColorBits, DisplayModeRefreshRate;
    RECT ScaleRect;
    POINT DisplayOrigin;
    int ScreenModeChanging;
    int DrawScreenLocked;
    int ScreenFlipping; // 1 while a flip runs
    int (*RestoreCallback)(void);
    int ClearFramesLeft;
    // The program's own callbacks around a re-creation of the device, with
    // the values handed to them; the pending flag is set while the program
    // was told of the loss and not yet of the restore.
    void (*DeviceLostCallback)(void *data);
    void *DeviceLostCallbackData;
    void (*DeviceRestoreCallback)(void *data);
    void *DeviceRestoreCallbackData;
    int DeviceRestorePending;
    // The window the flip shows the picture in instead of the main one.
    HWND FlipTargetWindow;

    // ---- Displays ----
    int DisplayNum;
    DISPLAYINFO *DisplayInfo;
    int DisplayModeChanged;

    // ---- Draw settings ----
    int EnableZBufferFlag2D, WriteZBufferFlag2D;
    int ZBufferCmpType2D;
    int ZBias2D;
    int EnableZBufferFlag3D, WriteZBufferFlag3D;
    int ZBufferCmpType3D;
    int ZBias3D;
    int NotDrawFlag;
    int FillMode;
    int CullMode;
    int TexAddressU[GRAPHICS_MAX_SAMPLERS];
    int TexAddressV[GRAPHICS_MAX_SAMPLERS];
    int TexAddressW[GRAPHICS_MAX_SAMPLERS];
    int FogEnable;
    int FogMode;
    uint32_t FogColor;
    float FogStart, FogEnd;
    float DrawZ;
    int DrawMode;
    int MaxAnisotropy;
    int DrawTargetHasAlpha;
    int BlendMode;
    int BlendParam;
    int BlendGraph;
    int BlendGraphType;
    int BlendGraphBorderParam, BlendGraphBorderRange;
    int AlphaTestMode;
    int AlphaTestParam;
    int NotUseSpecular;
    uint32_t DrawBright; // 0x00RRGGBB
    int TargetScreen[GRAPHICS_MAX_RENDER_TARGETS];
    int TargetScreenSurface[GRAPHICS_MAX_RENDER_TARGETS];
    int DrawAreaRequest[4];
    RECT DrawArea;
    float DrawAreaF[4]; // left, top, right, bottom
    int DrawSizeX, DrawSizeY;
    int DrawSettingChanged;
    MEMIMG *SoftBlendImage;
    uint32_t BackgroundColor; // 0x00RRGGBB of ClearDrawScreen
    uint32_t TransColor;      // 0x00RRGGBB for graph creation and loading
    int ZBufferGraph;         // -2 for the default depth buffer

    // Shader, shadow-map and user-shader selections.
    int ShaderTexture[16];
    int UserVertexShader, UserPixelShader;
    int ShadowMapSlot[GRAPHICS_MAX_SHADOWMAP_SLOTS];
    int ShadowMapSlotCount;
    int ShadowMapDrawFlag;
    int ShadowMapDrawHandle;
    int ShadowMapDrawSetup; // a shadow-map drawing is being begun

    // ---- Camera and matrices ----
    MATRIX_D WorldMatrix;
    MATRIX WorldMatrixF;
    MATRIX_D ViewMatrix;
    MATRIX ViewMatrixF;
    MATRIX_D ProjectionMatrix;
    MATRIX ProjectionMatrixF;
    MATRIX_D DrawAreaViewportMatrix;
    MATRIX DrawAreaViewportMatrixF;
    MATRIX_D DrawAreaViewportMatrixInverse;
    MATRIX DrawAreaViewportMatrixInverseF;
    MATRIX_D ViewportMatrix;
    MATRIX ViewportMatrixF;
    MATRIX_D WorldViewMatrix;
    MATRIX_D ViewProjectionViewportMatrix;
    MATRIX_D WorldToScreenMatrix;
    MATRIX WorldToScreenMatrixF;
    MATRIX_D ScreenToWorldMatrix;
    MATRIX ScreenToWorldMatrixF;
    int ScreenToWorldValid;
    MATRIX_D BillboardMatrix;
    MATRIX BillboardMatrixF;
    int MatricesValid;
    int ProjectionMode; // 0 perspective, 1 orthographic, 2 the user's matrix
    double ProjectionFov;
    double ProjectionSize;
    double ProjectionNear, ProjectionFar;
    double ProjectionDotAspect;
    MATRIX_D ProjectionMatrixUser;
    VECTOR_D CameraPosition, CameraTarget, CameraUp;
    MATRIX_D CameraViewMatrix;
    double CameraScreenCenterX, CameraScreenCenterY;
    float CameraScreenScale;
    VECTOR_D FrustumCorner[8];
    PLANE_D FrustumPlane[6];
    int ModelMatrixDoublePrecision;
    int TextureTransformEnable;
    MATRIX TextureTransformMatrix;
    int TextureTransformApplied;

    // ---- Material and lights ----
    GRAPHICS_MATERIAL Material;
    int MaterialChanged;
    LIGHT_SYSTEM Light;
    int EnabledLightCount; // lighting off: Light.LightingDisabled
    COLOR_F GlobalAmbient;

    // ---- Graph creation settings ----
    int CreateColorBitDepth; // 0 the screen's
    int CreateAlphaTestFlag; // 1 after the draw-settings reset
    int CreateAlphaChFlag;
    int CreateNotUseManagedTexture;
    int CreateNotUseZBuffer;
    int CreateDrawValidFlag;
    int CreateDrawValidAlphaFlag;
    int CreateMipMapCount;
    int CreateMaxTextureSize;
    int NotUseTransColor;
    int UseTransColorGraphCreateFlag; // transparent-edge bleed
    int LeftUpColorIsTransColorFlag;
    int NotGraphBaseDataBackupFlag;
    int WhiteTextureHandle;
};

extern GRAPHICS_SYSTEM GRAPHICS;
// 0 no device (software renderer), 1 Direct3D 9, 2 Direct3D 11.
extern int GraphicsApiKind;

// ---- Start-up and shut-down ----
int Graphics_Initialize(void);
int Graphics_Terminate(void);
int Graphics_ReserveWorkBuffer(unsigned index, unsigned size);
void Graphics_ReleaseWorkBuffers(void);
int Graphics_Software_CreateScreens(void);
int Graphics_Software_ReleaseScreens(void);

// ---- Screen mode ----
int Graphics_GetMainScreenSize(int *width, int *height);
int Graphics_IsFullScreen(void);
int Graphics_Screen_SetSizeValues(int width, int height);
// 1 while a screen-mode change restarts the front end with its graphs kept.
int Graphics_KeepGraphsOnTerminate(void);
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int force, int refreshRate);
// The graphs' device objects across a device re-creation (graph_device.cpp):
// pixels of graphs without restore information are read back and kept, the
// textures released, made again once per original image, and the kept
// pixels written back into the graphs that still show them.
int Graphics_KeepGraphPixels(void);
int Graphics_PutBackGraphPixels(void);
void Graphics_DiscardKeptGraphPixels(void);
int Graphics_ReleaseAllGraphTextures(void);
int Graphics_CreateAllGraphTextures(void);
int Graphics_Screen_RestoreMode(void);
// The program's callbacks around a re-creation of the device: the first
// marks the loss told, the second runs only after it.
void Graphics_RunDeviceLostCallback(void);
void Graphics_RunDeviceRestoreCallback(void);
int Graphics_Screen_ResetMode(int change, int width, int height, int colorBits, int refreshRate);
int Graphics_Screen_SelectFullScreenMode(void);
int Graphics_Screen_UpdateScaleRect(void);
int Graphics_Screen_ClientPosToScreenPos(int x, int y, int *screenX, int *screenY);
int Graphics_Screen_LockDrawScreen(const RECT *rect, BASEIMAGE *image, int target, int surface, int ReadOnly,
                                   int OrigTileIndex);
int Graphics_Screen_UnlockDrawScreen(void);
// One pixel of the draw target as 0xFFRRGGBB, read through the lock as every
// path hands it out; -1 when it cannot be locked.
int Graphics_Screen_ReadDrawTargetPixel(int x, int y);
// A read lock of a graph of plain 8-bit channels (PlainChannelNum) whose path
// keeps it in a 32-bit layout: the locked picture becomes a copy in the
// graph's own channel layout, as a device with such textures hands it out,
// so that every reader converts the same bytes on every path. The copy lives
// until the unlock. -1 when it cannot be made.
int Graphics_Screen_ViewLockedGraph(const GRAPH_HANDLE_DATA *graph, BASEIMAGE *image);
int Graphics_SetupDepthStencilSurface(void);
int Graphics_GetNoHalfPixelOffsetFlag(void);

// ---- Flip ----
int Graphics_Screen_RefreshFlip(void);
int Graphics_Screen_Flip(void);
int Graphics_Screen_Present(void);
int Graphics_FlushPendingDraw(void);
// The DirectDraw timing object, null when none exists; the window code asks
// it here rather than of the back end.
void *Graphics_DirectDraw_GetObject(void);

// ---- Draw settings ----
int Graphics_InitializeDrawSettings(void);
int Graphics_SetDrawBrightPacked(int rgb);
int Graphics_ApplyFogEnable(void);
int Graphics_GetDrawTargetSize(int target, int *width, int *height);

// ---- Camera ----
int Graphics_Camera_SetWorldMatrixD(const MATRIX_D *matrix);
int Graphics_Camera_SetWorldMatrix(const MATRIX *matrix);
int Graphics_Camera_SetViewMatrixD(const MATRIX_D *matrix);
int Graphics_Camera_SetViewMatrix(const MATRIX *matrix);
int Graphics_Camera_SetProjectionMatrixD(const MATRIX_D *matrix);
int Graphics_Camera_SetViewportMatrixD(const MATRIX_D *matrix);
int Graphics_Camera_SetUserProjectionMatrixD(const MATRIX_D *matrix);
int Graphics_Camera_RefreshProjectionMatrix(void);
int Graphics_Camera_RefreshMatrices(void);
int Graphics_Camera_SetPositionTargetUp(VECTOR position, VECTOR target, VECTOR up);
int Graphics_Camera_SetPositionTargetUpD(VECTOR_D position, VECTOR_D target, VECTOR_D up);
int Graphics_Camera_SetScreenCenterD(double x, double y);
int Graphics_Camera_IsBoxOutsideFrustum(const VECTOR *corners);
int Graphics_Camera_ResetForTarget(void);
int Graphics_Camera_InitializeDefaults(void);
int Graphics_SetWorldMatrixDirect(const MATRIX *matrix);
int Graphics_SetTextureTransformDirect(int stage, const MATRIX *matrix, int use);

// ---- 2D drawing helpers ----
int Graphics_Software_DrawGraph(int x, int y, GRAPH_HANDLE_DATA *graph, int transFlag);
int Graphics_CheckBlendGraphSize(const GRAPH_HANDLE_DATA *graph);
int Graphics_Circle_BuildThickSpanTable(int x, int y, int radius, int thickness, int16_t *table);
int Graphics_SubBlendEmulation_Begin(const RECT *rect);
int Graphics_SubBlendEmulation_End(const RECT *rect);

// ---- Displays ----
int Graphics_SetupDisplayInfo(void);
void Graphics_ReleaseDisplayInfo(void);
int Graphics_Screen_SetDisplayMode(void);

int SetBlendGraphParamBase(int graph, int type, int *params);

// ---- SoftImage handles ----
// A CPU-side picture with a handle of its own (at most 8192).
struct SOFTIMAGE_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    BASEIMAGE Image;
};
int SoftImage_Initialize(void);
int SoftImage_Terminate(void);
int SoftImage_DeleteAll(void);
// Releases the handle's picture; the handle manager frees the handle.
int SoftImage_DeleteCallback(HANDLE_HEADER *header);
