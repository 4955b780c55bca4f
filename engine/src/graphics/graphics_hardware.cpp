// The one place where the drawing paths are told apart by GraphicsApiKind.
// Without a device every dispatcher does nothing and answers 0, except the
// few whose callers need to know that no device exists.
#include "graphics/graphics_hardware.h"

#include "window/window.h"
#include "d3d11/d3d11_entry.h"
#include "d3d9/d3d9_entry.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"
#include "win/winuser.h"

namespace {
// The values GraphicsApiKind takes for each back end; Graphics_Hardware_Initialize sets 0 when
// neither back end starts, and every dispatcher below then finds both tests false.
constexpr int kD3D9 = 1;
constexpr int kD3D11 = 2;
// Reads the global on every call rather than caching it, so the assignments in
// Graphics_Hardware_Initialize take effect for the very next dispatch.
inline bool IsD3D11() {
    return GraphicsApiKind == kD3D11;
}
inline bool IsD3D9() {
    return GraphicsApiKind == kD3D9;
}
} // namespace

// Tries Direct3D 11 first, then Direct3D 9, and answers 0 as soon as one starts. If both fail, or
// NotUseHardware skips them, it falls back to the device-less path. The result is then that path's
// 0 or -1. A caller cannot tell from the 0 which back end won; it has to read GraphicsApiKind or
// HardwareInUse.
int Graphics_Hardware_Initialize(void) {
    if (!GRAPHICS.NotUseHardware) {
        // The kind is set before each attempt: the back end's start-up reads it.
        GraphicsApiKind = kD3D11;
        // A failed attempt leaves the kind pointing at Direct3D 11 only until the next line
        // overwrites it, so nothing dispatches to a back end that did not start.
        if (Graphics_D3D11_Initialize() == 0) return 0;
        GraphicsApiKind = kD3D9;
        if (Graphics_D3D9_Initialize() == 0) return 0;
    }
    // From here IsD3D11 and IsD3D9 are both false, so each dispatcher gives its no-device answer.
    // Graphics_Hardware_Terminate also relies on kind 0 to release the DirectDraw object created
    // below.
    GraphicsApiKind = 0;
    GRAPHICS.HardwareInUse = 0;
    return Graphics_Hardware_StartTimingWithoutDevice();
}
// Without a device, a DirectDraw object is still created so that refresh timing and vertical-sync
// waits work. In full-screen mode the display mode is set as well. If that fails, the object just
// created is released, so a -1 never leaves it behind.
int Graphics_Hardware_StartTimingWithoutDevice(void) {
    if (Graphics_DirectDraw_Create() != 0) return -1;
    if (!Window_GetWindowModeFlag() && Graphics_Screen_SetDisplayMode() != 0) {
        Graphics_DirectDraw_Release();
        return -1;
    }
    // The measurement's own result is not checked; once the object exists and any display mode is
    // set, the call answers 0.
    Graphics_DirectDraw_MeasureRefreshPeriod();
    return 0;
}
// Undoes Graphics_Hardware_StartTimingWithoutDevice and passes on the release's result.
int Graphics_Hardware_EndTimingWithoutDevice(void) {
    return Graphics_DirectDraw_Release();
}
// Needs the DirectDraw object from Graphics_Hardware_StartTimingWithoutDevice, so it only makes
// sense on the device-less path.
int Graphics_Hardware_WaitVSyncWithoutDevice(void) {
    return Graphics_DirectDraw_WaitVSync();
}

// Answers 0 with no device, so a caller testing validity sees the device-less state as not valid.
int Graphics_Hardware_IsDeviceValid(void) {
    if (IsD3D9()) return Direct3DDevice9_IsValid();
    return IsD3D11() ? D3D11Device_IsValid() : 0;
}
// The back ends' results are dropped, so this always answers 0. Only the back end matching the
// kind runs, because the kind holds a single value.
int Graphics_Hardware_InitializeDeviceState(void) {
    if (IsD3D11()) Graphics_D3D11_DeviceState_Initialize();
    if (IsD3D9()) Graphics_D3D9_DeviceState_Initialize();
    return 0;
}
// Any negative result from a back end becomes -1; zero or positive results become 0. For example,
// -5 turns into -1 and 3 into 0.
int Graphics_Hardware_SetupDeviceState(void) {
    if (IsD3D11()) return Graphics_D3D11_DeviceState_Setup() < 0 ? -1 : 0;
    if (IsD3D9()) return Graphics_D3D9_DeviceState_Setup() < 0 ? -1 : 0;
    return 0;
}
int Graphics_Hardware_DeviceState_RefreshAll(void) {
    if (IsD3D9()) return Graphics_D3D9_DeviceState_RefreshAll();
    return IsD3D11() ? Graphics_D3D11_DeviceState_RefreshAll() : 0;
}
// Answers -2 without a device, unlike the dispatchers that answer 0. This is one of the cases
// where a caller needs to know that no device exists.
int Graphics_Hardware_ReleaseResources(void) {
    if (IsD3D11()) return Graphics_D3D11_ReleaseResources();
    if (IsD3D9()) return Graphics_D3D9_ReleaseResources();
    return -2;
}
// A Direct3D 11 device has nothing to check or restore here, so it answers 0. Without any device
// the answer is -2, as in Graphics_Hardware_ReleaseResources.
int Graphics_Hardware_CheckAndRestoreDevice(void) {
    if (IsD3D11()) return 0;
    if (IsD3D9()) return Graphics_D3D9_CheckAndRestoreDevice();
    return -2;
}
int Graphics_Hardware_SetDialogBoxMode(int flag) {
    // Only a Direct3D 9 device has a dialog-box mode.
    return IsD3D9() ? Graphics_D3D9_SetDialogBoxMode(flag) : 0;
}
// Only the Direct3D 9 back end keeps system-memory textures and surfaces. Textures are released
// before surfaces, and the answer is always 0, whatever the back end's calls return.
int Graphics_Hardware_ReleaseUnusedSysMemBuffers(void) {
    if (!IsD3D9()) return 0;
    Graphics_D3D9_ReleaseUnusedSysMemTextures();
    Graphics_D3D9_ReleaseUnusedSysMemSurfaces();
    return 0;
}
// A no-op answering 0 on Direct3D 11 and without a device.
int Graphics_Hardware_ReleaseSysMemPools(void) {
    return IsD3D9() ? Graphics_D3D9_ReleaseSysMemPools() : 0;
}
// The result is the back end's own termination result. On the device-less path the DirectDraw
// release result is dropped, so that path answers 0.
int Graphics_Hardware_Terminate(void) {
    int result = 0;
    if (IsD3D11())
        result = Graphics_D3D11_Terminate();
    else if (IsD3D9())
        result = Graphics_D3D9_Terminate();
    else if (GraphicsApiKind == 0)
        Graphics_DirectDraw_Release();
    // Runs on every path, after the back end has shut down, including the device-less one and a
    // kind matching none of the tests.
    Graphics_ReleaseDisplayInfo();
    return result;
}
int Graphics_Hardware_ScreenFlip(void) {
    if (IsD3D9()) return Graphics_D3D9_ScreenFlip();
    return IsD3D11() ? Graphics_D3D11_ScreenFlip() : 0;
}
// All five arguments go through unchanged to either back end; without a device nothing changes and
// the answer is 0.
int Graphics_Hardware_ChangeScreenMode(int change, int width, int height, int colorBits, int refreshRate) {
    if (IsD3D9()) return Graphics_D3D9_ChangeScreenMode(change, width, height, colorBits, refreshRate);
    return IsD3D11() ? Graphics_D3D11_ChangeScreenMode(change, width, height, colorBits, refreshRate) : 0;
}

// Without a device it answers 0 and does not write through colorConvert or alphaConvert, so they
// keep whatever the caller put in them.
int Graphics_Hardware_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                              int alphaKind, int *alphaConvert) {
    if (IsD3D11())
        return Graphics_D3D11_CheckDXTNeedsConversion(image, colorKind, colorConvert, alphaKind,
                                                      alphaConvert);
    if (IsD3D9())
        return Graphics_D3D9_CheckDXTNeedsConversion(image, colorKind, colorConvert, alphaKind, alphaConvert);
    return 0;
}
// fromLoadingThread goes through unchanged, so each back end decides for itself how to handle a
// call from the loading thread.
int Graphics_Hardware_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int fromLoadingThread) {
    if (IsD3D9()) return Graphics_D3D9_GraphTexture_Create(image, fromLoadingThread);
    return IsD3D11() ? Graphics_D3D11_GraphTexture_Create(image, fromLoadingThread) : 0;
}
int Graphics_Hardware_GraphTexture_Release(GRAPH_ORIG_IMAGE *image) {
    if (IsD3D9()) return Graphics_D3D9_GraphTexture_Release(image);
    return IsD3D11() ? Graphics_D3D11_GraphTexture_Release(image) : 0;
}
int Graphics_Hardware_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                                const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                                int redToAlphaFlag, int transFlag, int tileModeFlag,
                                                int fromLoadingThread) {
    if (IsD3D11())
        return Graphics_D3D11_BltBmpOrBaseImageToGraph3(srcRect, destX, destY, graph, colorImage, alphaImage,
                                                        redToAlphaFlag, transFlag, tileModeFlag,
                                                        fromLoadingThread);
    if (IsD3D9())
        return Graphics_D3D9_BltBmpOrBaseImageToGraph3(srcRect, destX, destY, graph, colorImage, alphaImage,
                                                       redToAlphaFlag, transFlag, tileModeFlag,
                                                       fromLoadingThread);
    return 0;
}
// Only Direct3D 9 can lock a graph's picture. On Direct3D 11 and without a device the answer is
// -1, so callers see a failure rather than an empty success.
int Graphics_Hardware_LockGraphPicture(int graph, int width, int height, BASEIMAGE *image) {
    return IsD3D9() ? Graphics_D3D9_LockGraphPicture(graph, width, height, image) : -1;
}
// Mirrors Graphics_Hardware_LockGraphPicture: -1 unless the Direct3D 9 back end is active.
int Graphics_Hardware_UnlockGraphPicture(int graph, int written) {
    return IsD3D9() ? Graphics_D3D9_UnlockGraphPicture(graph, written) : -1;
}
int Graphics_Hardware_FillGraph(int graph, int red, int green, int blue, int alpha) {
    if (IsD3D9()) return Graphics_D3D9_FillGraph(graph, red, green, blue, alpha);
    return IsD3D11() ? Graphics_D3D11_FillGraph(graph, red, green, blue, alpha) : 0;
}
int Graphics_Hardware_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                            int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                            int destX, int destY) {
    if (IsD3D11())
        return Graphics_D3D11_CopyDrawScreenToGraph(destGraph, srcGraph, srcHandle, srcSurface, x1, y1, x2,
                                                    y2, destX, destY);
    if (IsD3D9())
        return Graphics_D3D9_CopyDrawScreenToGraph(destGraph, srcGraph, srcHandle, srcSurface, x1, y1, x2, y2,
                                                   destX, destY);
    return 0;
}
int Graphics_Hardware_GetPixel(int x, int y) {
    if (IsD3D9()) return Graphics_D3D9_GetPixel(x, y);
    return IsD3D11() ? Graphics_D3D11_GetPixel(x, y) : 0;
}
// Answers 0 whatever the kind, and does not touch the graph.
int Graphics_Hardware_CopyMovieFrameToGraph(GRAPH_HANDLE_DATA *) {
    return 0;
}
// The Direct3D 9 form takes no target argument; only Direct3D 11 receives it. The other arguments
// pass through the same way to both back ends.
int Graphics_Hardware_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, int target,
                                           GRAPH_HANDLE_DATA *graph, int surface, int ReadOnly,
                                           int OrigTileIndex) {
    if (IsD3D11())
        return Graphics_D3D11_LockDrawScreenBuffer(rect, image, target, graph, surface, ReadOnly,
                                                   OrigTileIndex);
    if (IsD3D9())
        return Graphics_D3D9_LockDrawScreenBuffer(rect, image, graph, surface, ReadOnly, OrigTileIndex);
    return 0;
}
int Graphics_Hardware_UnlockDrawScreenBuffer(void) {
    if (IsD3D9()) return Graphics_D3D9_UnlockDrawScreenBuffer();
    return IsD3D11() ? Graphics_D3D11_UnlockDrawScreenBuffer() : 0;
}
int Graphics_Hardware_ClearDrawScreen(const RECT *rect) {
    if (IsD3D9()) return Graphics_D3D9_ClearDrawScreen(rect);
    return IsD3D11() ? Graphics_D3D11_ClearDrawScreen(rect) : 0;
}
// The Direct3D 11 form takes an extra leading argument, given -1 here; the Direct3D 9 form takes
// only the thread flag.
int Graphics_Hardware_FlushVertexBatch(int fromLoadingThread) {
    if (IsD3D11()) return Graphics_D3D11_FlushVertexBatch(-1, fromLoadingThread);
    return IsD3D9() ? Graphics_D3D9_FlushVertexBatch(fromLoadingThread) : 0;
}

int Graphics_Hardware_DrawGraph(int x, int y, float xf, float yf, GRAPH_HANDLE_DATA *graph,
                                GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag) {
    if (IsD3D11()) return Graphics_D3D11_DrawGraph(x, y, xf, yf, graph, blendGraph, transFlag, intFlag);
    return IsD3D9() ? Graphics_D3D9_DrawGraph(x, y, xf, yf, graph, blendGraph, transFlag, intFlag) : 0;
}
int Graphics_Hardware_DrawGraphToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f,
                                      float y2f, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                      int transFlag, int intFlag) {
    if (IsD3D11())
        return Graphics_D3D11_DrawGraphToRect(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph,
                                              transFlag, intFlag);
    if (IsD3D9())
        return Graphics_D3D9_DrawGraphToRect(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, transFlag,
                                             intFlag);
    return 0;
}
int Graphics_Hardware_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle,
                                       GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                       int turnFlag, int intFlag) {
    if (IsD3D11())
        return Graphics_D3D11_DrawRotatedGraph(x, y, xf, yf, scale, angle, graph, blendGraph, transFlag,
                                               turnFlag, intFlag);
    if (IsD3D9())
        return Graphics_D3D9_DrawRotatedGraph(x, y, xf, yf, scale, angle, graph, blendGraph, transFlag,
                                              turnFlag, intFlag);
    return 0;
}
int Graphics_Hardware_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                       int transFlag, int flag) {
    if (IsD3D11())
        return Graphics_D3D11_DrawGraphToQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag,
                                               flag);
    if (IsD3D9()) {
        // The back end takes the float corners as they stand, with pixel
        // centres on integers: a picture on the quad would sample its texels at
        // their edges, and from the middle on each pixel would show the texel
        // before its own. Corners half a pixel up and left put the samples on
        // texel centres, as the graph draws and the other paths do. With a
        // blend graph the corners are truncated to whole pixels, and that form
        // applies the half pixel itself.
        const float d = blendGraph ? 0.0f : 0.5f;
        // For example, without a blend graph a corner at (10, 10) reaches the back end as (9.5,
        // 9.5). With a blend graph it stays at (10, 10).
        return Graphics_D3D9_DrawGraphToQuadF(x1 - d, y1 - d, x2 - d, y2 - d, x3 - d, y3 - d, x4 - d, y4 - d,
                                              graph, blendGraph, transFlag, flag);
    }
    return 0;
}
int Graphics_Hardware_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                    GRAPH_HANDLE_DATA *blendGraph) {
    if (IsD3D11()) return Graphics_D3D11_DrawQuadGraph(param, graph, blendGraph);
    return IsD3D9() ? Graphics_D3D9_DrawQuadGraph(param, graph, blendGraph) : 0;
}
// Direct3D 11 takes the graph handle as it is. Direct3D 9 takes the record instead: a negative
// handle becomes null, meaning no picture. The flag is also reduced to 0 or 1, so a transFlag of 5
// arrives as 1.
int Graphics_Hardware_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph,
                                      int transFlag, int use3D, int reserved, int tileIndex) {
    if (IsD3D11())
        return Graphics_D3D11_DrawPrimitive2D(vertices, count, primType, graph, transFlag, use3D, reserved,
                                              tileIndex);
    if (IsD3D9())
        return Graphics_D3D9_DrawPrimitive2D(vertices, count, primType,
                                             graph >= 0 ? Graphics_GetGraphData(graph, 0) : nullptr,
                                             (unsigned)(transFlag ? 1 : 0), use3D, reserved, tileIndex);
    return 0;
}
// The Direct3D 9 box, line and band forms take the color as int, so the unsigned value is
// converted on that path only.
int Graphics_Hardware_DrawFillBox(int x1, int y1, int x2, int y2, unsigned color) {
    if (IsD3D11()) return Graphics_D3D11_DrawFillBox(x1, y1, x2, y2, color);
    return IsD3D9() ? Graphics_D3D9_DrawFillBox(x1, y1, x2, y2, (int)color) : 0;
}
int Graphics_Hardware_DrawLineBox(int x1, int y1, int x2, int y2, unsigned color) {
    if (IsD3D11()) return Graphics_D3D11_DrawLineBox(x1, y1, x2, y2, color);
    return IsD3D9() ? Graphics_D3D9_DrawLineBox(x1, y1, x2, y2, (int)color) : 0;
}
int Graphics_Hardware_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, unsigned color) {
    if (IsD3D11()) return Graphics_D3D11_DrawLineBands(bands, count, color);
    return IsD3D9() ? Graphics_D3D9_DrawLineBands(bands, count, (int)color) : 0;
}
// The Direct3D 9 path goes through G_D3D_DrawCircle, not a Graphics_D3D9_ function, with the color
// converted to int as in the box draws.
int Graphics_Hardware_DrawCircle(int x, int y, int radius, unsigned color, int fillFlag) {
    if (IsD3D11()) return Graphics_D3D11_DrawCircle(x, y, radius, color, fillFlag);
    return IsD3D9() ? G_D3D_DrawCircle(x, y, radius, (int)color, fillFlag) : 0;
}
// Direct3D 9 names this draw a thick circle; the arguments keep the same order on both back ends.
int Graphics_Hardware_DrawCircleThickness(int x, int y, int radius, unsigned color, int thickness) {
    if (IsD3D11()) return Graphics_D3D11_DrawCircleThickness(x, y, radius, color, thickness);
    return IsD3D9() ? Graphics_D3D9_DrawThickCircle(x, y, radius, (int)color, thickness) : 0;
}

// Direct3D 11 receives every argument. Direct3D 9 receives neither the target nor the previous
// shadow map. For the surface it reads GRAPHICS.TargetScreenSurface[0] instead of prevSurface, so
// it gets whatever that field holds at the moment of the call.
int Graphics_Hardware_SetDrawScreen(int target, int prevSurface, GRAPH_HANDLE_DATA *newGraph,
                                    GRAPH_HANDLE_DATA *prevGraph, SHADOWMAP_HANDLE_DATA *newShadowMap,
                                    SHADOWMAP_HANDLE_DATA *prevShadowMap) {
    if (IsD3D11())
        return Graphics_D3D11_SetDrawScreen(target, prevSurface, newGraph, prevGraph, newShadowMap,
                                            prevShadowMap);
    if (IsD3D9()) {
        (void)target;
        (void)prevShadowMap;
        return Graphics_D3D9_SetDrawScreen(GRAPHICS.TargetScreenSurface[0], newGraph, prevGraph,
                                           newShadowMap);
    }
    (void)prevSurface;
    return 0;
}
// On Direct3D 9 every slot but 0 goes to the back end's own render-target call. On Direct3D 11 all
// slots, 0 included, go through one call.
int Graphics_Hardware_SetRenderTarget(int index, int target, int surface) {
    if (IsD3D9()) {
        // Slot 0 is the draw screen, which the front end sets through SetDrawScreen.
        if (index == 0)
            return Graphics_D3D9_SetDrawScreen(surface, Graphics_GetGraphData(target, 1), nullptr, nullptr);
        return Graphics_D3D9_SetRenderTarget(index, target, surface);
    }
    return IsD3D11() ? Graphics_D3D11_SetRenderTarget(index, target, surface) : 0;
}
int Graphics_Hardware_SetupDepthStencil(void) {
    if (IsD3D9()) return Graphics_D3D9_SetupDepthStencil();
    return IsD3D11() ? Graphics_D3D11_SetupDepthStencil() : 0;
}
// Only Direct3D 9 has this check; elsewhere it answers 0.
int Graphics_Hardware_CheckZBufferGraph(int graph) {
    return IsD3D9() ? Graphics_D3D9_CheckZBufferGraph(graph) : 0;
}
int Graphics_Hardware_SetupSubBackBufferFullScreen(void) {
    if (IsD3D9()) return Graphics_D3D9_SetupSubBackBufferFullScreen();
    return IsD3D11() ? Graphics_D3D11_SetupSubBackBufferFullScreen() : 0;
}
// Without a device, the front screen is refreshed by a window timer instead. It is set only when
// the target is the front screen and a main window exists. SetTimer with an existing id replaces
// that timer, and its result is not checked.
int Graphics_Hardware_StartFrontScreenRefreshTimer(int target) {
    if (IsD3D11()) return Graphics_D3D11_StartFrontScreenRefreshTimer(target);
    if (IsD3D9()) return Graphics_D3D9_StartFrontScreenRefreshTimer(target);
    if (GraphicsApiKind == 0 && target == DR_SCREEN_FRONT && WINDOW.MainWindow)
        SetTimer(WINDOW.MainWindow, GRAPHICS_FRONT_SCREEN_TIMER_ID, GRAPHICS_FRONT_SCREEN_TIMER_PERIOD,
                 Graphics_FrontScreenRefreshTimerProc);
    return 0;
}
// Direct3D 9 calls this a refresh rather than an update; the answer is that back end's result.
int Graphics_Hardware_UpdateDrawTargetAlphaFlag(void) {
    if (IsD3D9()) return Graphics_D3D9_RefreshDrawTargetAlphaFlag();
    return IsD3D11() ? Graphics_D3D11_UpdateDrawTargetAlphaFlag() : 0;
}
// On Direct3D 9 the back end's result is dropped and the answer is always 0. On Direct3D 11 the
// four edges go through, and its result comes back.
int Graphics_Hardware_ApplyDrawArea(int left, int top, int right, int bottom) {
    if (IsD3D9()) {
        // The front end stored the area before it asks for it to be applied.
        (void)left, (void)top, (void)right, (void)bottom;
        Graphics_D3D9_ApplyDrawArea();
        return 0;
    }
    return IsD3D11() ? Graphics_D3D11_ApplyDrawArea(left, top, right, bottom) : 0;
}
int Graphics_Hardware_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params) {
    if (IsD3D9()) return Graphics_D3D9_SetBlendGraphParam(graph, type, params);
    return IsD3D11() ? Graphics_D3D11_SetBlendGraphParam(graph, type, params) : 0;
}
// On Direct3D 9 this is the back end's draw-color refresh; on Direct3D 11 its diffuse-color
// update.
int Graphics_Hardware_UpdateDiffuseColor(void) {
    if (IsD3D9()) return Graphics_D3D9_RefreshDrawColor();
    return IsD3D11() ? Graphics_D3D11_UpdateDiffuseColor() : 0;
}
int Graphics_Hardware_SetTextureFilterMode(int mode) {
    if (IsD3D9()) return Graphics_D3D9_SetTextureFilterMode(mode);
    return IsD3D11() ? Graphics_D3D11_SetTextureFilterMode(mode) : 0;
}
// The fog setters each forward one value to the active back end. On Direct3D 11
// Graphics_ApplyFogEnable is a separate step.
int Graphics_Hardware_SetFogEnable(int flag) {
    if (IsD3D9()) return Graphics_D3D9_SetFogEnable(flag);
    return IsD3D11() ? Graphics_D3D11_SetFogEnable(flag) : 0;
}
int Graphics_Hardware_SetFogMode(int mode) {
    if (IsD3D9()) return Graphics_D3D9_SetFogMode(mode);
    return IsD3D11() ? Graphics_D3D11_SetFogMode(mode) : 0;
}
int Graphics_Hardware_SetFogColor(unsigned color) {
    if (IsD3D9()) return Graphics_D3D9_SetFogColor(color);
    return IsD3D11() ? Graphics_D3D11_SetFogColor(color) : 0;
}
int Graphics_Hardware_SetFogStartEnd(float start, float end) {
    if (IsD3D9()) return Graphics_D3D9_SetFogStartEnd(start, end);
    return IsD3D11() ? Graphics_D3D11_SetFogStartEnd(start, end) : 0;
}
// Only Direct3D 11 has a separate step that applies the fog enable. Direct3D 9 and the device-less
// path answer 0.
int Graphics_ApplyFogEnable(void) {
    return IsD3D11() ? Graphics_D3D11_ApplyFogEnable() : 0;
}
int Graphics_Hardware_SetTextureTransform(int use, const MATRIX *matrix) {
    if (IsD3D9()) return Graphics_D3D9_SetTextureTransform(use, matrix);
    return IsD3D11() ? Graphics_D3D11_SetTextureTransform(use, matrix) : 0;
}
int Graphics_Hardware_ApplyProjectionMatrix(void) {
    if (IsD3D9()) return Graphics_D3D9_ApplyProjectionMatrix();
    return IsD3D11() ? Graphics_D3D11_ApplyProjectionMatrix() : 0;
}
int Graphics_Hardware_SetViewMatrix(const MATRIX *matrix) {
    if (IsD3D9()) return Graphics_D3D9_SetViewMatrix(matrix);
    return IsD3D11() ? Graphics_D3D11_SetViewMatrix(matrix) : 0;
}
int Graphics_Hardware_SetWorldMatrix(const MATRIX *matrix) {
    if (IsD3D9()) return Graphics_D3D9_SetWorldMatrix(matrix);
    return IsD3D11() ? Graphics_D3D11_SetWorldMatrix(matrix) : 0;
}
// Direct3D 9 has no separate device-state form, so it gets the same call as
// Graphics_Hardware_SetWorldMatrix. Only Direct3D 11 tells the two apart.
int Graphics_Hardware_DeviceState_SetWorldMatrix(const MATRIX *matrix) {
    if (IsD3D9()) return Graphics_D3D9_SetWorldMatrix(matrix);
    return IsD3D11() ? Graphics_D3D11_DeviceState_SetWorldMatrix(matrix) : 0;
}
int Graphics_Hardware_DeviceState_SetLighting(int flag) {
    if (IsD3D9()) return Graphics_D3D9_DeviceState_SetLighting(flag);
    return IsD3D11() ? Graphics_D3D11_DeviceState_SetLighting(flag) : 0;
}
int Graphics_Hardware_SetLightEnable(int index, int enable) {
    if (IsD3D9()) return Graphics_D3D9_SetLightEnable(index, enable);
    return IsD3D11() ? Graphics_D3D11_SetLightEnable(index, enable) : 0;
}
// Direct3D 9 takes the parameters through its SetLightParam call. Both back ends receive the
// LIGHT_PARAM record unchanged.
int Graphics_Hardware_SetLight(int index, const LIGHT_PARAM *light) {
    if (IsD3D9()) return Graphics_D3D9_SetLightParam(index, light);
    return IsD3D11() ? Graphics_D3D11_SetLight(index, light) : 0;
}
// Only Direct3D 11 keeps standard shader indices to refresh.
int Graphics_Hardware_RefreshStandardShaderIndex(void) {
    return IsD3D11() ? Graphics_D3D11_RefreshStandardShaderIndex() : 0;
}
// Compares the kind directly rather than through IsD3D9, to the same effect. It answers 0 when no
// device exists.
int GetShaderModelVersion(void) {
    if (GraphicsApiKind == kD3D9) return Graphics_D3D9_GetShaderModelVersion();
    return IsD3D11() ? Graphics_D3D11_GetShaderModelVersion() : 0;
}
// Creation takes the shader's handle number, while release takes its record. The code is handed
// over with freeCode, and the back end acts on that flag.
int Graphics_Hardware_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                    int fromLoadingThread) {
    if (IsD3D9())
        return Graphics_D3D9_Shader_Create(handle, isVertex, code, size, freeCode, fromLoadingThread);
    return IsD3D11() ? Graphics_D3D11_Shader_Create(handle, isVertex, code, size, freeCode, fromLoadingThread)
                     : 0;
}
int Graphics_Hardware_Shader_Release(SHADER_HANDLE_DATA *shader) {
    if (IsD3D9()) return Graphics_D3D9_Shader_Release(shader);
    return IsD3D11() ? Graphics_D3D11_Shader_Release(shader) : 0;
}
int Graphics_Hardware_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_ShaderConstantBuffer_Release(buffer);
    return IsD3D11() ? Graphics_D3D11_ShaderConstantBuffer_Release(buffer) : 0;
}
int Graphics_Hardware_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *shadowMap) {
    if (IsD3D9()) return Graphics_D3D9_ShadowMap_Release(shadowMap);
    return IsD3D11() ? Graphics_D3D11_ShadowMap_Release(shadowMap) : 0;
}
int Graphics_Hardware_ShadowMap_RefreshPixelShaderParam(void) {
    if (IsD3D9()) return Graphics_D3D9_ShadowMap_RefreshPixelShaderParam();
    return IsD3D11() ? Graphics_D3D11_ShadowMap_RefreshPixelShaderParam() : 0;
}
int Graphics_Hardware_ShadowMap_RefreshVertexShaderParam(void) {
    if (IsD3D9()) return Graphics_D3D9_ShadowMap_RefreshVertexShaderParam();
    return IsD3D11() ? Graphics_D3D11_ShadowMap_RefreshVertexShaderParam() : 0;
}
// Direct3D 9 has separate vertex and index writes. Direct3D 11 uses one buffer write for both,
// since vertex and index buffers share VERTEXBUFFER_HANDLE_DATA.
int Graphics_Hardware_VertexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                           int count) {
    if (IsD3D9()) return Graphics_D3D9_VertexBuffer_SetData(buffer, start, data, count);
    return IsD3D11() ? Graphics_D3D11_Buffer_SetData(buffer, start, data, count) : 0;
}
int Graphics_Hardware_IndexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                          int count) {
    if (IsD3D9()) return Graphics_D3D9_IndexBuffer_SetData(buffer, start, data, count);
    return IsD3D11() ? Graphics_D3D11_Buffer_SetData(buffer, start, data, count) : 0;
}
// One release serves vertex and index buffers on both back ends, as they share a record layout.
int Graphics_Hardware_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_Buffer_Release(buffer);
    return IsD3D11() ? Graphics_D3D11_Buffer_Release(buffer) : 0;
}
// Answers -1 without a device, so creation reports failure rather than a handle with no buffer
// behind it. Direct3D 11 gets 0 in the second argument here and 1 for an index buffer.
int Graphics_Hardware_VertexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_VertexBuffer_Create(buffer);
    return IsD3D11() ? Graphics_D3D11_Buffer_Create(buffer, 0, 0) : -1;
}
int Graphics_Hardware_IndexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_IndexBuffer_Create(buffer);
    return IsD3D11() ? Graphics_D3D11_Buffer_Create(buffer, 1, 0) : -1;
}
// Creating, updating and binding a constant buffer answer -1 without a device, and getting its
// memory answers null. Callers therefore see each of these fail rather than succeed.
int Graphics_Hardware_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size) {
    if (IsD3D9()) return Graphics_D3D9_ShaderConstantBuffer_Create(buffer, size);
    return IsD3D11() ? Graphics_D3D11_ShaderConstantBuffer_Create(buffer, size) : -1;
}
void *Graphics_Hardware_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_ShaderConstantBuffer_GetBuffer(buffer);
    return IsD3D11() ? Graphics_D3D11_ShaderConstantBuffer_GetBuffer(buffer) : nullptr;
}
int Graphics_Hardware_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    if (IsD3D9()) return Graphics_D3D9_ShaderConstantBuffer_Update(buffer);
    return IsD3D11() ? Graphics_D3D11_ShaderConstantBuffer_Update(buffer) : -1;
}
int Graphics_Hardware_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                               int slot) {
    if (IsD3D9()) return Graphics_D3D9_ShaderConstantBuffer_Set(buffer, shaderType, slot);
    return IsD3D11() ? Graphics_D3D11_ShaderConstantBuffer_Set(buffer, shaderType, slot) : -1;
}
// The vertex and index arrays, with their counts, go through unchanged; without a device nothing
// is drawn and the answer is 0.
int Graphics_Hardware_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum,
                                        const void *indices, int indexNum, int primType) {
    if (IsD3D9())
        return Graphics_D3D9_DrawUserPrimitive(vertexType, vertices, vertexNum, indices, indexNum, primType);
    return IsD3D11() ? Graphics_D3D11_DrawUserPrimitive(vertexType, vertices, vertexNum, indices, indexNum,
                                                        primType)
                     : 0;
}
int Graphics_Hardware_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                     VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start,
                                     int count) {
    if (IsD3D9()) return Graphics_D3D9_DrawUserBuffer(vertexBuffer, indexBuffer, primType, start, count);
    return IsD3D11() ? Graphics_D3D11_DrawUserBuffer(vertexBuffer, indexBuffer, primType, start, count) : 0;
}
int Graphics_Hardware_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph,
                                    int transFlag) {
    if (IsD3D9()) return Graphics_D3D9_DrawPolygon3D(vertices, vertexNum, graph, transFlag);
    return IsD3D11() ? Graphics_D3D11_DrawPolygon3D(vertices, vertexNum, graph, transFlag) : 0;
}
// Both back ends get 0 in the second argument. Without a device the answer is -1, as for the other
// creations.
int Graphics_Hardware_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *shadowMap) {
    if (IsD3D9()) return Graphics_D3D9_ShadowMap_Create(shadowMap, 0);
    return IsD3D11() ? Graphics_D3D11_ShadowMap_Create(shadowMap, 0) : -1;
}
int Graphics_Hardware_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *shadowMap) {
    if (IsD3D9()) return Graphics_D3D9_ShadowMap_Clear(shadowMap);
    return IsD3D11() ? Graphics_D3D11_ShadowMap_Clear(shadowMap) : 0;
}

// Stores the flag and nothing else. It does not go through Graphics_Hardware_SetDialogBoxMode, so
// setting it has no effect on a device.
int SetGDIDrawFlag(int flag) {
    // Only a Direct3D 9 device has a dialog-box mode to switch; none exists
    // here, so the flag is all there is to keep.
    GRAPHICS.GDIDrawFlag = flag;
    return 0;
}

// Answers the stored flag as set by SetGDIDrawFlag, without asking any device.
int GetGDIDrawFlag(void) {
    return GRAPHICS.GDIDrawFlag;
}

// Unlike the dispatchers above it does not check the kind; it always asks the Direct3D 9 back end,
// whichever back end is active.
void *Graphics_DirectDraw_GetObject(void) {
    return Graphics_D3D9_DirectDraw_GetObject();
}
