// Draw settings: blend mode, bright colour, filters, fog, the blend graph, the
// draw area and the draw screen, with their defaults. Every setter returns at
// once when the value does not change.
#include "core/matrix.h"
#include "window/window.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "model/model.h"

#include <cstdarg>
#include <cstring>
#include <utility>

namespace {

// Limits an int to 0..255, e.g. 300 becomes 255 and -5 becomes 0; the colour and parameter setters
// store only clamped values.
inline int Clamp255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Draws what is queued, both the hardware vertex batch and deferred model draws, so that a change
// to fog or the 3D Z buffer does not reach draws queued before it.
void FlushAll() {
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
}

// Stores and forwards the packed bright colour. DrawSettingChanged is raised only when the colour
// moves to or from pure white: 0xFFFFFF to 0x808080 raises it, 0x808080 to 0x404040 does not. On
// hardware the diffuse colour is refreshed on every call.
void SetBrightPacked(uint32_t rgb) {
    const bool wasWhite = GRAPHICS.DrawBright == 0xFFFFFF;
    GRAPHICS.DrawBright = rgb;
    MemImg_SetDrawBright(rgb);
    if (wasWhite != (rgb == 0xFFFFFF)) GRAPHICS.DrawSettingChanged = 1;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_UpdateDiffuseColor();
}

} // namespace

// Returns the screen size for the back and front screens, then tries a graph handle, then a shadow
// map. Any other target, DR_SCREEN_WORK and DR_SCREEN_TEMPFRONT included, returns -1 and leaves
// both outputs untouched. The outputs must not be null.
int Graphics_GetDrawTargetSize(int target, int *width, int *height) {
    if (target == DR_SCREEN_BACK || target == DR_SCREEN_FRONT) {
        *width = GRAPHICS.ScreenWidth;
        *height = GRAPHICS.ScreenHeight;
        return 0;
    }
    // A graph that is still loading is not accepted here, because allowLoading is 0.
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 0)) {
        *width = graph->Width;
        *height = graph->Height;
        return 0;
    }
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(target, 0)) {
        *width = map->Width;
        *height = map->Height;
        return 0;
    }
    return -1;
}

// Waits for the window to be active before changing anything. A change to the parameter alone
// still goes to the software renderer and the hardware diffuse colour, but only a mode change
// raises DrawSettingChanged. Passing 300 while 255 is stored does not return early: it stores 255
// again.
int SetDrawBlendMode(int mode, int param) {
    // The comparison uses the parameter before clamping.
    if (mode == GRAPHICS.BlendMode && param == GRAPHICS.BlendParam) return 0;
    Window_WaitUntilActive();
    if (mode != GRAPHICS.BlendMode) {
        GRAPHICS.BlendMode = mode;
        GRAPHICS.DrawSettingChanged = 1;
    }
    GRAPHICS.BlendParam = Clamp255(param);
    MemImg_SetBlendMode(GRAPHICS.BlendMode, GRAPHICS.BlendParam);
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_UpdateDiffuseColor();
    return 0;
}

// Either output may be null and is then skipped.
int GetDrawBlendMode(int *mode, int *param) {
    if (mode) *mode = GRAPHICS.BlendMode;
    if (param) *param = GRAPHICS.BlendParam;
    return 0;
}

// The stored components are compared with the raw arguments. For example, red 300 never matches
// and is stored as 255, even when 255 is already held. Red 255, green 128 and blue 0 pack to
// 0xFF8000.
int SetDrawBright(int red, int green, int blue) {
    const uint32_t b = GRAPHICS.DrawBright;
    if ((int)((b >> 16) & 0xFF) == red && (int)((b >> 8) & 0xFF) == green && (int)(b & 0xFF) == blue)
        return 0;
    SetBrightPacked((uint32_t)(Clamp255(red) << 16 | Clamp255(green) << 8 | Clamp255(blue)));
    return 0;
}

int GetDrawBright(int *red, int *green, int *blue) {
    if (red) *red = (GRAPHICS.DrawBright >> 16) & 0xFF;
    if (green) *green = (GRAPHICS.DrawBright >> 8) & 0xFF;
    if (blue) *blue = GRAPHICS.DrawBright & 0xFF;
    return 0;
}

// Only the low 24 bits count: 0x12FFFFFF is treated as 0xFFFFFF and so matches a white bright.
int Graphics_SetDrawBrightPacked(int rgb) {
    uint32_t value = (uint32_t)rgb & 0xFFFFFF;
    if (value == GRAPHICS.DrawBright) return 0;
    SetBrightPacked(value);
    return 0;
}

// Unlike the blend parameter, any change here raises DrawSettingChanged, whether to the mode or to
// the parameter.
int SetAlphaTest(int mode, int param) {
    if (mode == GRAPHICS.AlphaTestMode && param == GRAPHICS.AlphaTestParam) return 0;
    Window_WaitUntilActive();
    GRAPHICS.AlphaTestMode = mode;
    GRAPHICS.AlphaTestParam = Clamp255(param);
    GRAPHICS.DrawSettingChanged = 1;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_UpdateDiffuseColor();
    return 0;
}

int SetDrawFilterMode(int mode) {
    // Only the three filters exist: another number would leave each device
    // with whichever filter it had before, and the placement rules reading
    // the mode with a meaning of their own.
    if (mode < 0 || mode > 2) return -1;
    if (mode == GRAPHICS.DrawMode) return 0;
    GRAPHICS.DrawMode = mode;
    GRAPHICS.DrawSettingChanged = 1;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetTextureFilterMode(mode);
    return 0;
}

// Queued draws are flushed before the flag flips, so they keep the fog state they were queued
// under.
int SetFogEnable(int flag) {
    if (flag == GRAPHICS.FogEnable) return 0;
    FlushAll();
    GRAPHICS.FogEnable = flag;
    GRAPHICS.DrawSettingChanged = 1;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetFogEnable(flag);
    return 0;
}

// Flushes the same way as fog. The flag is only stored here, with no hardware call in this
// function.
int SetZBufferEnable3D(int flag) {
    if (flag == GRAPHICS.EnableZBufferFlag3D) return 0;
    FlushAll();
    GRAPHICS.EnableZBufferFlag3D = flag;
    GRAPHICS.DrawSettingChanged = 1;
    return 0;
}

// Each component is masked rather than clamped, so 256 becomes 0 and -1 becomes 255. This setter
// has no unchanged-value check and forwards the colour to the image loader on every call.
int SetTransparentColor(int red, int green, int blue) {
    // An 8-bit screen has no transparent colour; the call still succeeds.
    if (GRAPHICS.ScreenColorBits == 8) return 0;
    GRAPHICS.TransColor = (uint32_t)((red & 255) << 16 | (green & 255) << 8 | (blue & 255));
    LoadBaseImage_SetTransparentColor(1, GRAPHICS.TransColor);
    return 0;
}

int GetTransparentColor(int *red, int *green, int *blue) {
    // An 8-bit screen returns -1 and writes no output.
    if (GRAPHICS.ScreenColorBits == 8) return -1;
    if (red) *red = (GRAPHICS.TransColor >> 16) & 0xFF;
    if (green) *green = (GRAPHICS.TransColor >> 8) & 0xFF;
    if (blue) *blue = GRAPHICS.TransColor & 0xFF;
    return 0;
}

// A graph handle above 0 must resolve to graph data, or -1 is returned with nothing changed. A
// handle of 0 or below turns the blend graph off: BlendGraph becomes -1 and the data stays null.
// Type 0 clamps params[0] but keeps it only in the local array. Type 1 also stores the border
// parameter and range. Any other type, or null params, passes zeros.
int SetBlendGraphParamBase(int graph, int type, int *params) {
    GRAPH_HANDLE_DATA *data = nullptr;
    if (graph > 0) {
        data = Graphics_GetGraphData(graph, 0);
        if (!data) return -1;
        GRAPHICS.BlendGraph = graph;
    } else {
        GRAPHICS.BlendGraph = -1;
    }
    Window_WaitUntilActive();
    int clamped[2] = {0, 0};
    if (data) {
        GRAPHICS.BlendGraphType = type;
        if (type == 0 && params) {
            clamped[0] = Clamp255(params[0]);
        } else if (type == 1 && params) {
            clamped[0] = GRAPHICS.BlendGraphBorderParam = Clamp255(params[0]);
            clamped[1] = GRAPHICS.BlendGraphBorderRange = Clamp255(params[1]);
            // On hardware, type 1 returns the back end's result at once. This skips the second
            // hardware call below and leaves SoftBlendImage unchanged.
            if (GRAPHICS.HardwareInUse) return Graphics_Hardware_SetBlendGraphParam(data, type, clamped);
            MemImg_SetBlendGraphBorderTable(clamped[0], clamped[1]);
        }
    }
    if (GRAPHICS.HardwareInUse) {
        Graphics_Hardware_SetBlendGraphParam(data, type, clamped);
    } else {
        // The software path points at the graph's own software image, or at nothing when the blend
        // graph is off.
        GRAPHICS.SoftBlendImage = data ? &data->SoftImage : nullptr;
    }
    return 0;
}

// Reads one extra int for type 0, two for type 1 and none otherwise. Callers must pass exactly
// that many arguments.
int SetBlendGraphParam(int graph, int type, ...) {
    int params[2] = {0, 0};
    va_list args;
    va_start(args, type);
    if (type == 0) {
        params[0] = va_arg(args, int);
    } else if (type == 1) {
        params[0] = va_arg(args, int);
        params[1] = va_arg(args, int);
    }
    va_end(args);
    return SetBlendGraphParamBase(graph, type, params);
}

// A wipe is type 1 with the border parameter and range as its two arguments.
int SetBlendGraphWipe(int graph, int borderParam, int borderRange) {
    return SetBlendGraphParam(graph, 1, borderParam, borderRange);
}

int SetDrawArea(int x1, int y1, int x2, int y2) {
    // A pending mask draw area is ended against the current area before the new one replaces it.
    if (MASK.PendingAreaFlag) {
        if (MASK.ActiveFlag) Mask_EndDrawArea(GRAPHICS.DrawArea);
        MASK.PendingAreaFlag = 0;
    }
    // The raw request is stored before any check, so it is kept even when the target size lookup
    // fails below.
    GRAPHICS.DrawAreaRequest[0] = x1;
    GRAPHICS.DrawAreaRequest[1] = y1;
    GRAPHICS.DrawAreaRequest[2] = x2;
    GRAPHICS.DrawAreaRequest[3] = y2;
    int width, height;
    // The size comes from the current draw screen, so on DR_SCREEN_WORK or DR_SCREEN_TEMPFRONT
    // this returns -1 with only the request updated.
    if (Graphics_GetDrawTargetSize(GRAPHICS.TargetScreen[0], &width, &height) != 0) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // Limits each edge to 0..size inclusive. On 640x480, the call (-10, 50, 700, 20) swaps y and
    // gives left 0, top 20, right 640, bottom 50.
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    RECT &a = GRAPHICS.DrawArea;
    a.left = clamp(x1, width);
    a.right = clamp(x2, width);
    a.top = clamp(y1, height);
    a.bottom = clamp(y2, height);
    GRAPHICS.DrawAreaF[0] = (float)a.left;
    GRAPHICS.DrawAreaF[1] = (float)a.top;
    GRAPHICS.DrawAreaF[2] = (float)a.right;
    GRAPHICS.DrawAreaF[3] = (float)a.bottom;
    MemImg_SetDrawArea(&a);
    // An empty area stops drawing and returns before the viewport matrices and the hardware area
    // are rebuilt, so they keep their previous values.
    if (a.left == a.right || a.top == a.bottom) {
        GRAPHICS.NotDrawFlag = 1;
        return 0;
    }
    GRAPHICS.NotDrawFlag = 0;
    const double w = a.right - a.left, h = a.bottom - a.top;
    // The viewport is centred on the area. The 640x30 area above gives centre (320, 35), width 640
    // and height 30.
    CreateViewportMatrixD(&GRAPHICS.DrawAreaViewportMatrix, a.left + w * 0.5, a.top + h * 0.5, w, h);
    CreateInverseMatrixD(&GRAPHICS.DrawAreaViewportMatrixInverse, &GRAPHICS.DrawAreaViewportMatrix);
    ConvertMatrixDToF(&GRAPHICS.DrawAreaViewportMatrixF, &GRAPHICS.DrawAreaViewportMatrix);
    ConvertMatrixDToF(&GRAPHICS.DrawAreaViewportMatrixInverseF, &GRAPHICS.DrawAreaViewportMatrixInverse);
    GRAPHICS.MatricesValid = 0;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_ApplyDrawArea(a.left, a.top, a.right, a.bottom);
    return 0;
}

// A null rectangle returns -1.
int GetDrawArea(RECT *rect) {
    if (!rect) return -1;
    *rect = GRAPHICS.DrawArea;
    return 0;
}

int SetBackgroundColor(int red, int green, int blue) {
    // Only stored here; no renderer is told of the change.
    GRAPHICS.BackgroundColor = (uint32_t)(Clamp255(red) << 16 | Clamp255(green) << 8 | Clamp255(blue));
    return 0;
}

int SetDrawScreen(int target) {
    // Refused before graphics initialisation. While shadow map drawing is being set up, only a
    // shadow map is accepted. Otherwise a non-negative graph handle must have a drawable original
    // image, or the target must be one of the four screen constants.
    if (!GRAPHICS.Initialized) return -1;
    Window_WaitUntilActive();
    GRAPH_HANDLE_DATA *newGraph = nullptr;
    SHADOWMAP_HANDLE_DATA *newShadowMap = nullptr;
    if (GRAPHICS.ShadowMapDrawSetup) {
        newShadowMap = Graphics_GetShadowMapData(target, 0);
        if (!newShadowMap) return -1;
    } else if ((target & DR_HANDLE_TYPEBITS_MASK) == (DR_HANDLE_TYPE_GRAPH << DR_HANDLE_TYPE_SHIFT) &&
               target >= 0) {
        newGraph = Graphics_GetGraphData(target, 0);
        if (!newGraph || !newGraph->OrigImage || !newGraph->OrigImage->FormatDesc.DrawValidFlag) return -1;
        // A software image with alpha cannot be drawn into.
        if (!Graphics_IsTextureGraph(newGraph) && newGraph->OrigImage->FormatDesc.AlphaChFlag) return -1;
    } else if (target != DR_SCREEN_BACK && target != DR_SCREEN_WORK && target != DR_SCREEN_FRONT &&
               target != DR_SCREEN_TEMPFRONT) {
        return -1;
    }
    const int prevTarget = GRAPHICS.TargetScreen[0];
    const int prevSurface = GRAPHICS.TargetScreenSurface[0];
    // Leaving the front screen first flips it, setting up the full-screen sub back buffer on
    // hardware.
    if (prevTarget == DR_SCREEN_FRONT) {
        if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetupSubBackBufferFullScreen();
        Graphics_Screen_Flip();
    }
    const int prevWidth = GRAPHICS.DrawSizeX, prevHeight = GRAPHICS.DrawSizeY;
    // The mask's use request is saved and turned off during the switch, then restored at the end
    // only when a mask value buffer exists.
    const int maskUse = MASK.UseRequestFlag;
    Mask_SetUseFlag(0);
    if (!GRAPHICS.ShadowMapDrawSetup && MASK.CreatedFlag) {
        int w = 0, h = 0;
        // If the size lookup fails, w and h stay 0 and the mask screen is sized 0x0.
        Graphics_GetDrawTargetSize(target, &w, &h);
        Mask_CreateOrResizeScreen(1, w, h);
    }
    // The previous target is looked up with allowLoading set, so a graph still loading is found
    // too.
    GRAPH_HANDLE_DATA *prevGraph = Graphics_GetGraphData(prevTarget, 1);
    SHADOWMAP_HANDLE_DATA *prevShadowMap = Graphics_GetShadowMapData(prevTarget, 1);
    // What is pending was drawn for the target being left, and a back end may
    // place it by the draw target when it draws it.
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_FlushVertexBatch(0);
    GRAPHICS.TargetScreen[0] = target;
    GRAPHICS.TargetScreenSurface[0] = 0;
    // The work and temporary front screens keep the previous draw size.
    if (target != DR_SCREEN_WORK && target != DR_SCREEN_TEMPFRONT)
        GetGraphSize(target, &GRAPHICS.DrawSizeX, &GRAPHICS.DrawSizeY);
    Graphics_Hardware_UpdateDrawTargetAlphaFlag();
    if (GRAPHICS.HardwareInUse) {
        Graphics_Hardware_SetDrawScreen(target, prevSurface, newGraph, prevGraph, newShadowMap,
                                        prevShadowMap);
    } else {
        // An active mask takes priority over the graph's image, and the graph's image over the
        // main screen.
        GRAPHICS.SoftDrawTarget = MASK.ActiveFlag ? &MASK.WorkImage
                                  : newGraph      ? &newGraph->SoftImage
                                                  : &GRAPHICS.MainScreenImage;
    }
    // With an unchanged size, the current area is applied again for the new target, rebuilding its
    // matrices and hardware area. Otherwise it is reset to the whole target.
    if (!GRAPHICS.ShadowMapDrawSetup && prevWidth == GRAPHICS.DrawSizeX && prevHeight == GRAPHICS.DrawSizeY) {
        RECT keep = GRAPHICS.DrawArea;
        SetDrawArea(keep.left, keep.top, keep.right, keep.bottom);
    } else {
        SetDrawArea(0, 0, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY);
    }
    Graphics_Camera_ResetForTarget();
    if (MASK.ValueBuffer) Mask_SetUseFlag(maskUse);
    Graphics_Hardware_StartFrontScreenRefreshTimer(target);
    return 0;
}

int GetDrawScreen(void) {
    // Reports only render target 0.
    return GRAPHICS.TargetScreen[0];
}

int SetRenderTarget(int index, int target, int surface) {
    // A RenderTargetNum of 0 still allows index 0.
    int count = GRAPHICS.RenderTargetNum > 0 ? GRAPHICS.RenderTargetNum : 1;
    if (index < 0 || index >= count || index >= GRAPHICS_MAX_RENDER_TARGETS) return -1;
    // Index 0 with surface 0 goes through SetDrawScreen and all of its checks. Every other
    // combination needs hardware and is stored only after the back end accepts it.
    if (index == 0 && surface == 0) return SetDrawScreen(target);
    if (!GRAPHICS.HardwareInUse) return -1;
    if (Graphics_Hardware_SetRenderTarget(index, target, surface) != 0) return -1;
    GRAPHICS.TargetScreen[index] = target;
    GRAPHICS.TargetScreenSurface[index] = surface;
    Graphics_Hardware_UpdateDrawTargetAlphaFlag();
    return 0;
}

int Graphics_InitializeDrawSettings(void) {
    // Keep the request of the draw area across the reset.
    int request[4];
    std::memcpy(request, GRAPHICS.DrawAreaRequest, sizeof request);
    // Zeroes every GRAPHICS field from EnableZBufferFlag2D up to, but not including,
    // SoftBlendImage, by address. The member order in GRAPHICS decides what this reset covers.
    std::memset(&GRAPHICS.EnableZBufferFlag2D, 0,
                (size_t)((uint8_t *)&GRAPHICS.SoftBlendImage - (uint8_t *)&GRAPHICS.EnableZBufferFlag2D));
    std::memset(&GRAPHICS.ShaderTexture, 0, sizeof GRAPHICS.ShaderTexture);
    GRAPHICS.UserVertexShader = GRAPHICS.UserPixelShader = 0;
    std::memcpy(GRAPHICS.DrawAreaRequest, request, sizeof request);
    // SoftBlendImage sits just past the zeroed range, so it is cleared on its own.
    GRAPHICS.SoftBlendImage = nullptr;
    for (int i = 0; i < GRAPHICS_MAX_SAMPLERS; i++) {
        // Only zero addressing modes get the default, so nonzero ones survive the reset.
        if (GRAPHICS.TexAddressU[i] == 0) GRAPHICS.TexAddressU[i] = 3;
        if (GRAPHICS.TexAddressV[i] == 0) GRAPHICS.TexAddressV[i] = 3;
        if (GRAPHICS.TexAddressW[i] == 0) GRAPHICS.TexAddressW[i] = 3;
    }
    GRAPHICS.BlendGraph = -1;
    GRAPHICS.Light.ChangeFlag = 1;
    GRAPHICS.DrawSettingChanged = 1;
    GRAPHICS.DrawZ = 0.2f;
    GRAPHICS.ZBufferCmpType2D = GRAPHICS.ZBufferCmpType3D = 4;
    GRAPHICS.CreateAlphaTestFlag = 1;
    LoadBaseImage_SetTransparentColor(1, GRAPHICS.TransColor);
    GRAPHICS.DrawMode = 0;
    GRAPHICS.MaxAnisotropy = 1;
    GRAPHICS.FillMode = 3;
    GRAPHICS.BlendMode = 0;
    GRAPHICS.AlphaTestMode = -1;
    GRAPHICS.ZBufferGraph = -2;
    MemImg_SetBlendMode(0, 0);
    // The reset left every value at zero: bright and fog get their defaults
    // through the same path as a change.
    SetBrightPacked(0xFFFFFF);
    // Each fog default is applied only when it differs, flushing first as the fog setters do.
    if (GRAPHICS.FogMode != 3) {
        FlushAll();
        GRAPHICS.FogMode = 3;
        if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetFogMode(3);
    }
    if (GRAPHICS.FogColor != 0xFFFFFFFF) {
        FlushAll();
        GRAPHICS.FogColor = 0xFFFFFFFF;
        if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetFogColor(0xFFFFFFFF);
    }
    if (GRAPHICS.FogStart != 0.0f || GRAPHICS.FogEnd != 1500.0f) {
        FlushAll();
        GRAPHICS.FogStart = 0.0f;
        GRAPHICS.FogEnd = 1500.0f;
        if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetFogStartEnd(0.0f, 1500.0f);
    }
    GRAPHICS.CreateColorBitDepth = 0;
    MASK.UseRequestFlag = 1;
    MASK.ActiveFlag = 0;
    GRAPHICS.TargetScreen[0] = DR_SCREEN_BACK;
    GRAPHICS.TargetScreenSurface[0] = 0;
    GRAPHICS.DrawSizeX = GRAPHICS.ScreenWidth;
    GRAPHICS.DrawSizeY = GRAPHICS.ScreenHeight;
    // TargetScreen was just set to the back screen, so this switch to the front screen does not
    // flip.
    SetDrawScreen(DR_SCREEN_FRONT);
    // SetDrawScreen keeps the existing area when the size is unchanged, so the whole-screen area
    // is set explicitly afterwards.
    SetDrawArea(0, 0, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY);
    Graphics_Light_CreateDefault();
    Graphics_Camera_InitializeDefaults();
    GRAPHICS.Material =
        GRAPHICS_MATERIAL{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0}, {0, 0, 0, 0}, 20.0f};
    GRAPHICS.MaterialChanged = 1;
    GRAPHICS.CameraScreenScale = 1.0f;
    GRAPHICS.DrawSettingChanged = 1;
    return 0;
}
