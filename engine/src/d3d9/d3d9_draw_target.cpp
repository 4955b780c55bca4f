// Where Direct3D 9 draws land and how they are read back: the draw screen
// and the further render targets, the depth-stencil surface that fits them,
// the viewport and projection of the draw area, the blend graph, clearing,
// and reading the draw screen through a render target and a pool surface.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "d3d9/d3d9.h"
#include "core/matrix.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_common_objects.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_mask.h"
#include "d3d9/d3d9_screen.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shadowmap.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "image/baseimage.h"
#include "window/window.h"
#include "win/winuser.h"

namespace {

// The render target a lock copies a texture's rectangle into, kept for the
// next lock of the same size and format: making one of a few megabytes
// (fresh memory the driver clears) costs more than the copy. The largest
// recently used is kept, so that small reads between large ones do not
// push it out, up to kKeptLockTexels.
struct D3D9_LOCK_TARGET {
    IDirect3DSurface9 *Surface;
    int Width, Height;
    D3DFORMAT Format;
};
D3D9_LOCK_TARGET LOCK_TARGET;
constexpr int64_t kKeptLockTexels = (int64_t)4 << 20;

D3D9_GRAPH_TEXTURE *FirstRecord(const GRAPH_HANDLE_DATA *graph) {
    if (!graph || !graph->OrigImage || !graph->OrigImage->Tiles || graph->DrawTileNum < 1 ||
        !graph->DrawTile[0].Tile)
        return nullptr;
    return static_cast<D3D9_GRAPH_TEXTURE *>(graph->DrawTile[0].Tile->Texture.D3D9);
}

// The surface a graph is drawn into: its multisample surface, else its face.
IDirect3DSurface9 *DrawSurface(const GRAPH_HANDLE_DATA *graph, int face) {
    D3D9_GRAPH_TEXTURE *r = FirstRecord(graph);
    if (!r || face < 0 || face > 5) return nullptr;
    return r->MultiSampleSurface ? r->MultiSampleSurface : r->Surface[face];
}

void ResolveGraph(const GRAPH_HANDLE_DATA *graph, int face) {
    if (D3D9_GRAPH_TEXTURE *r = FirstRecord(graph)) Graphics_D3D9_ResolveMultiSampleToTexture(r, face);
}

// A texture recorded for drawing must not stay bound while its graph becomes a target.
void DropDrawTexture(void) {
    if (D3D9DRAW.Texture || D3D9DRAW.ForceFlag) {
        Graphics_D3D9_DrawSetting_SetTexture(nullptr);
        D3D9DRAW.SettingsChanged = 1;
    }
}

void SurfaceSize(IDirect3DSurface9 *surface, int *w, int *h) {
    D3DSURFACE_DESC d = {};
    if (surface) surface->GetDesc(&d);
    *w = (int)d.Width;
    *h = (int)d.Height;
}

// Where drawing lands: at the draw target's place in its surface, but from
// (0, 0) of the mask screen while that stands for the draw target (the mask's
// begin and end move the area between the two places).
void DrawingOrigin(int *x, int *y) {
    Graphics_D3D9_DrawTargetOrigin(x, y);
    if (MASK_D3D9.ScreenSurface && D3D9STATE.RenderTarget[0] == MASK_D3D9.ScreenSurface) *x = *y = 0;
}

} // namespace

void Graphics_D3D9_DrawTargetOrigin(int *x, int *y) {
    *x = *y = 0;
    const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 1);
    if (graph && graph->OrigImage && graph->OrigImage->FormatDesc.TextureFlag && graph->DrawTileNum > 0) {
        *x = graph->DrawTile[0].TextureX;
        *y = graph->DrawTile[0].TextureY;
    }
}

const void *Graphics_D3D9_PlaceOnDrawTarget(const void *vertices, UINT count, UINT stride) {
    int x, y;
    DrawingOrigin(&x, &y);
    if ((x == 0 && y == 0) || !vertices || count == 0 || stride < 8) return vertices;
    // The callers' vertices stay as they were written: a batch refills only
    // what changes, and a list may be drawn again.
    static std::vector<uint8_t> placed;
    placed.assign(static_cast<const uint8_t *>(vertices),
                  static_cast<const uint8_t *>(vertices) + (size_t)count * stride);
    for (UINT i = 0; i < count; i++) {
        float pos[2];
        uint8_t *v = placed.data() + (size_t)i * stride;
        std::memcpy(pos, v, 8);
        pos[0] += (float)x;
        pos[1] += (float)y;
        std::memcpy(v, pos, 8);
    }
    return placed.data();
}

IDirect3DSurface9 *Graphics_D3D9_ScreenSurface(void) {
    return D3D9SCREEN.SubBackBufferSurface ? D3D9SCREEN.SubBackBufferSurface : D3D9INFO.BackBufferSurface;
}

int Graphics_D3D9_ClearDrawScreen(const RECT *rect) {
    if (!D3D9DEV.Device) return -1;
    const int target = GRAPHICS.TargetScreen[0];
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 1);
    SHADOWMAP_HANDLE_DATA *map = graph ? nullptr : Graphics_D3D9_TargetShadowMap();
    IDirect3DSurface9 *surface = graph ? DrawSurface(graph, GRAPHICS.TargetScreenSurface[0])
                                 : map ? D3D9_ShadowMapRecord(map)->Surface
                                       : Graphics_D3D9_ScreenSurface();
    if (!surface) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    int w, h;
    SurfaceSize(surface, &w, &h);
    if (graph) w = graph->Width, h = graph->Height;
    // A clear reaches the real target, not the mask screen drawing goes into.
    const bool redirected = Mask_D3D9_IsRedirected() != 0;
    if (redirected) Direct3DDevice9_SetRenderTarget(0, surface);
    // A graph derived from a larger one owns only its own rectangle of the
    // shared surface: the viewport, which the clear keeps to, is that rectangle.
    int x, y;
    Graphics_D3D9_DrawTargetOrigin(&x, &y);
    D3DVIEWPORT9 whole = {(DWORD)x, (DWORD)y, (DWORD)w, (DWORD)h, 0.0f, 1.0f};
    Direct3DDevice9_SetViewport(&whole);
    const uint32_t c = GRAPHICS.BackgroundColor & 0xFFFFFF;
    D3DRECT area = {x, y, x + w, y + h};
    if (rect)
        area = {x + std::max<LONG>(rect->left, 0), y + std::max<LONG>(rect->top, 0),
                x + std::min<LONG>(rect->right, w), y + std::min<LONG>(rect->bottom, h)};
    if (area.x2 > area.x1 && area.y2 > area.y1) {
        Direct3DDevice9_Clear(1, &area, D3DCLEAR_TARGET, c, 1.0f, 0);
        if (D3D9COMMON.ZBuffer || map) Direct3DDevice9_Clear(1, &area, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    if (redirected) {
        Direct3DDevice9_SetRenderTarget(0, MASK_D3D9.ScreenSurface);
        Direct3DDevice9_SetScissorRect(&D3D9STATE.ScissorRect);
    }
    // The device keeps the cached viewport (the draw area) again.
    Direct3DDevice9_SetViewport(&D3D9STATE.Viewport);
    return 0;
}

int Graphics_D3D9_SetDrawScreen(int surface, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *prevGraph,
                                SHADOWMAP_HANDLE_DATA *shadowMap) {
    if (!D3D9DEV.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    DropDrawTexture();
    if (prevGraph) ResolveGraph(prevGraph, GRAPHICS.TargetScreenSurface[0]);
    if (shadowMap) {
        D3D9_SHADOWMAP_RECORD *r = D3D9_ShadowMapRecord(shadowMap);
        if (!r->Surface || !r->DepthSurface) return -1;
        // A map is not read while it is drawn into.
        for (int stage = 0; stage < D3D9_MAX_SAMPLERS; stage++)
            if (D3D9STATE.Stage[stage].Texture == (IDirect3DBaseTexture9 *)r->Texture) {
                Direct3DDevice9_SetTexture((DWORD)stage, nullptr);
                D3D9STATE.Stage[stage].Texture = nullptr;
            }
        Graphics_D3D9_DeviceState_SetRenderTarget(r->Surface, 0);
        return Direct3DDevice9_SetDepthStencilSurface(r->DepthSurface) == D3D_OK ? 0 : -1;
    }
    IDirect3DSurface9 *target = graph ? DrawSurface(graph, surface) : Graphics_D3D9_ScreenSurface();
    if (!target) return -1;
    if (graph && FirstRecord(graph)->Texture == (IDirect3DBaseTexture9 *)D3D9DRAW.BlendTexture)
        Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
    // While the mask is active drawing goes into the mask screen; the real
    // target is found again for the merge.
    if (Mask_D3D9_IsRedirected()) Graphics_D3D9_DeviceState_SetRenderTarget(MASK_D3D9.ScreenSurface, 0);
    return Graphics_SetupDepthStencilSurface();
}

int Graphics_D3D9_SetRenderTarget(int slot, int graph, int surface) {
    if (!GRAPHICS.UseShaders || !D3D9DEV.Device) return -1;
    if (slot < 1 || slot >= GRAPHICS.RenderTargetNum || slot > 7) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    DropDrawTexture();
    ResolveGraph(Graphics_GetGraphData(GRAPHICS.TargetScreen[slot], 1), GRAPHICS.TargetScreenSurface[slot]);
    if (GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0)) {
        if (!g->OrigImage || !g->OrigImage->FormatDesc.DrawValidFlag) return -1;
        IDirect3DSurface9 *target = DrawSurface(g, surface);
        if (!target) return -1;
        return Graphics_D3D9_DeviceState_SetRenderTarget(target, slot);
    }
    GRAPHICS.TargetScreen[slot] = 0;
    GRAPHICS.TargetScreenSurface[slot] = 0;
    return Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
}

int Graphics_D3D9_SetupDepthStencil(void) {
    if (!D3D9DEV.Device) return -1;
    const int target = GRAPHICS.TargetScreen[0];
    IDirect3DSurface9 *depth = nullptr;
    GRAPH_HANDLE_DATA *zGraph = Graphics_GetGraphData(GRAPHICS.ZBufferGraph, 1);
    D3D9_GRAPH_TEXTURE *zRecord = FirstRecord(zGraph);
    IDirect3DSurface9 *zGraphDepth = zRecord ? zRecord->DepthSurface : nullptr;
    const D3D9_COMMON_OBJECTS &common = D3D9COMMON;
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_D3D9_TargetShadowMap()) {
        depth = D3D9_ShadowMapRecord(map)->DepthSurface;
    } else if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 1)) {
        D3D9_GRAPH_TEXTURE *own = FirstRecord(graph);
        if (zGraphDepth && zGraph->Width >= graph->Width && zGraph->Height >= graph->Height)
            depth = zGraphDepth;
        else if (own && own->DepthSurface)
            depth = own->DepthSurface;
        else if (common.ZBuffer && common.ZBufferWidth >= graph->Width &&
                 common.ZBufferHeight >= graph->Height)
            depth = common.ZBuffer;
    } else if (zGraphDepth && zGraph->Width >= GRAPHICS.DrawSizeX && zGraph->Height >= GRAPHICS.DrawSizeY) {
        depth = zGraphDepth;
    } else {
        depth = common.ZBuffer;
    }
    return Direct3DDevice9_SetDepthStencilSurface(depth) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_CheckZBufferGraph(int graph) {
    if (graph == -1 || graph == 0) return 0;
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 1);
    if (!g) return 0;
    D3D9_GRAPH_TEXTURE *r = FirstRecord(g);
    return g->OrigImage->FormatDesc.DrawValidFlag && r && r->DepthSurface ? 0 : -1;
}

int Graphics_D3D9_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params) {
    if (!D3D9DEV.Device) return -1;
    D3D9_GRAPH_TEXTURE *r = FirstRecord(graph);
    if (graph && r && r->Texture && graph->OrigImage->FormatDesc.TextureFlag) {
        const GRAPH_ORIG_TILE *tile = graph->DrawTile[0].Tile;
        Graphics_D3D9_DrawSetting_SetBlendTexture((IDirect3DTexture9 *)r->Texture, tile->TextureWidth,
                                                  tile->TextureHeight);
        Graphics_D3D9_DrawSetting_SetBlendType(type, params);
        return 0;
    }
    GRAPHICS.BlendGraph = -1;
    if (D3D9DRAW.BlendTexture || D3D9DRAW.ForceFlag) {
        Graphics_Hardware_FlushVertexBatch(0);
        Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
        D3D9DRAW.RecipeDirty = 1;
    }
    return 0;
}

int Graphics_D3D9_ApplyDrawArea(void) {
    const RECT &a = GRAPHICS.DrawArea;
    if (!D3D9DEV.Device || a.right <= a.left || a.bottom <= a.top) return -1;
    // On a graph derived from a larger one the area lies at the graph's place
    // in the shared surface.
    int x, y;
    DrawingOrigin(&x, &y);
    const RECT placed = {a.left + x, a.top + y, a.right + x, a.bottom + y};
    Graphics_D3D9_DeviceState_SetViewportRect(placed.left, placed.top, placed.right, placed.bottom);
    Graphics_D3D9_DeviceState_SetScissorRect(&placed);
    Graphics_D3D9_ApplyProjectionMatrix();
    return 0;
}

void Graphics_D3D9_RefreshProjectionMatrix(int projectionChanged, int, int viewportChanged) {
    if (projectionChanged || viewportChanged) Graphics_D3D9_ApplyProjectionMatrix();
}

int Graphics_D3D9_ApplyProjectionMatrix(void) {
    if (!D3D9DEV.Device) return -1;
    // This device's pixel centres lie on whole screen coordinates: the
    // projected position moves half a pixel up and left, as the 2D draws'
    // vertices do, so that 3D draws cover the pixels whose centres the plain
    // projection puts inside, as on Direct3D 11. The move is made in screen
    // pixels, before the draw area's matrix takes them to clip space.
    MATRIX halfPixel;
    CreateIdentityMatrix(&halfPixel);
    halfPixel.m[3][0] = halfPixel.m[3][1] = -0.5f;
    MATRIX pv, pvh, m, t;
    MultiplyMatrix(&pv, &GRAPHICS.ProjectionMatrixF, &GRAPHICS.ViewportMatrixF);
    MultiplyMatrix(&pvh, &pv, &halfPixel);
    MultiplyMatrix(&m, &pvh, &GRAPHICS.DrawAreaViewportMatrixInverseF);
    Graphics_Hardware_FlushVertexBatch(0);
    Direct3DDevice9_SetTransform(D3DTS_PROJECTION, (const D3DMATRIX *)&m);
    TransposeMatrix(&t, &m);
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 0, 2, &t, 4, 1);
    return 0;
}

int Graphics_D3D9_SetWorldMatrix(const MATRIX *matrix) {
    if (!D3D9DEV.Device || !matrix) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Direct3DDevice9_SetTransform(D3DTS_WORLD, (const D3DMATRIX *)matrix);
    MATRIX t;
    TransposeMatrix(&t, matrix);
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 0, 94, &t, 4, 1);
    return 0;
}

int Graphics_D3D9_RefreshDrawColor(void) {
    const uint32_t alpha = GRAPHICS.BlendMode != 0 ? (uint32_t)GRAPHICS.BlendParam & 0xFF : 255;
    D3D9BATCH.DrawColor = alpha << 24 | (GRAPHICS.DrawBright & 0xFFFFFF);
    return 0;
}

int Graphics_D3D9_StartFrontScreenRefreshTimer(int target) {
    return Graphics_D3D9_SetupFrontScreenRefreshTimer(target == DR_SCREEN_FRONT ? 1 : 0);
}

int Graphics_D3D9_RefreshDrawTargetAlphaFlag(void) {
    bool further = false;
    for (int i = 1; i < GRAPHICS_MAX_RENDER_TARGETS && i < 8; i++)
        if (GRAPHICS.TargetScreen[i] != 0 && GRAPHICS.TargetScreen[i] != -1) further = true;
    const int target = GRAPHICS.TargetScreen[0];
    int flag = 0;
    if (!further && target != DR_SCREEN_BACK && target != DR_SCREEN_WORK && target != DR_SCREEN_FRONT &&
        target != DR_SCREEN_TEMPFRONT) {
        const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 0);
        if (graph && graph->OrigImage && graph->OrigImage->FormatDesc.TextureFlag &&
            graph->OrigImage->FormatDesc.AlphaChFlag)
            flag = 1;
    }
    if (flag != GRAPHICS.DrawTargetHasAlpha) {
        GRAPHICS.DrawTargetHasAlpha = flag;
        D3D9DRAW.RecipeDirty = 1;
        D3D9DRAW.SettingsChanged = 1;
        GRAPHICS.DrawSettingChanged = 1;
    }
    return 0;
}

// ---- reading the draw screen ----

int Graphics_D3D9_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, GRAPH_HANDLE_DATA *graph, int face,
                                       int readOnly, int tile) {
    D3D9_SCREEN &s = D3D9SCREEN;
    if (!D3D9DEV.Device || !rect || !image || s.LockedSurface) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return -1;
    IDirect3DSurface9 *source;
    D3DFORMAT format;
    RECT from = *rect;
    bool direct = false;
    if (graph) {
        if (!graph->OrigImage || !graph->OrigImage->Tiles || tile < 0 || tile >= graph->OrigImage->TileNum)
            return -1;
        auto *r = static_cast<D3D9_GRAPH_TEXTURE *>(graph->OrigImage->Tiles[tile].Texture.D3D9);
        if (!r || face < 0 || face > 5) return -1;
        source = r->MultiSampleSurface ? r->MultiSampleSurface : r->Surface[face];
        format = r->Texture ? r->Format : Graphics_D3D9_TileFormat(graph->OrigImage, tile);
        // What a writing lock puts there is not seen: the alpha map of the
        // texture (a managed one is locked where its pixels lie) is lost.
        if (!readOnly && r->Texture) Graphics_AlphaMap_Forget(r->Texture);
        // A graph derived from a larger one lies at its place in the shared texture.
        if (graph->DrawTileNum > 0 && graph->DrawTile[0].Tile == &graph->OrigImage->Tiles[tile]) {
            const int dx = graph->DrawTile[0].TextureX, dy = graph->DrawTile[0].TextureY;
            from = {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy};
        }
    } else {
        source = Graphics_D3D9_ScreenSurface();
        format = D3D9INFO.BackBufferFormat;
        direct = D3D9INFO.BackBufferLock != 0;
    }
    if (!source) return -1;
    const COLORDATA *layout = Graphics_D3D9_GetD3DFormatColorData(format);
    if (!layout) return -1;
    D3DSURFACE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    Direct3DSurface9_GetDesc(source, &desc);
    // A managed texture keeps its pixels in memory: they are locked where
    // they lie. A whole render target comes back without the copy into a
    // render target of the lock's own.
    if (desc.Pool == D3DPOOL_MANAGED) direct = true;
    const bool wholeTarget = (desc.Usage & D3DUSAGE_RENDERTARGET) &&
                             desc.MultiSampleType == D3DMULTISAMPLE_NONE && desc.Format == format &&
                             from.left == 0 && from.top == 0 && from.right == (LONG)desc.Width &&
                             from.bottom == (LONG)desc.Height;
    D3DLOCKED_RECT locked;
    const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
    int wholeIndex = -1;
    if (direct && Direct3DSurface9_LockRect(source, &locked, &from, flags) == D3D_OK) {
        s.LockedSurface = source;
        s.LockPoolIndex = -1;
    } else if (wholeTarget && (wholeIndex = Graphics_D3D9_SysMemSurface_Acquire(w, h, format, 0)) >= 0 &&
               Direct3DDevice9_GetRenderTargetData(source, D3D9SYSMEM.Surface[wholeIndex].Object) == D3D_OK &&
               Direct3DSurface9_LockRect(D3D9SYSMEM.Surface[wholeIndex].Object, &locked, nullptr, flags) ==
                   D3D_OK) {
        s.LockedSurface = D3D9SYSMEM.Surface[wholeIndex].Object;
        s.LockPoolIndex = wholeIndex;
    } else {
        if (wholeIndex >= 0) Graphics_D3D9_SysMemSurface_Return(wholeIndex, 0);
        D3D9_LOCK_TARGET &kept = LOCK_TARGET;
        IDirect3DSurface9 *target = nullptr;
        if (kept.Surface && kept.Width == w && kept.Height == h && kept.Format == format) {
            target = kept.Surface;
            target->AddRef();
        } else {
            if (FAILED(D3D9DEV.Device->CreateRenderTarget((UINT)w, (UINT)h, format, D3DMULTISAMPLE_NONE, 0,
                                                          FALSE, &target, nullptr)))
                return Log_WriteUTF16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            if ((int64_t)w * h <= kKeptLockTexels &&
                (!kept.Surface || (int64_t)w * h >= (int64_t)kept.Width * kept.Height)) {
                if (kept.Surface) kept.Surface->Release();
                kept = {target, w, h, format};
                target->AddRef();
            }
        }
        const int index = Graphics_D3D9_SysMemSurface_Acquire(w, h, format, 0);
        if (index < 0) {
            target->Release();
            return Log_WriteUTF16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        }
        IDirect3DSurface9 *pool = D3D9SYSMEM.Surface[index].Object;
        const RECT all = {0, 0, w, h};
        if (Direct3DDevice9_StretchRect(source, &from, target, &all, D3DTEXF_NONE) != D3D_OK ||
            Direct3DDevice9_GetRenderTargetData(target, pool) != D3D_OK ||
            Direct3DSurface9_LockRect(pool, &locked, nullptr, flags) != D3D_OK) {
            target->Release();
            Graphics_D3D9_SysMemSurface_Return(index, 0);
            return -1;
        }
        target->Release();
        s.LockedSurface = pool;
        s.LockPoolIndex = index;
    }
    Graphics_D3D9_LockedImage(image, *layout, w, h, locked);
    return 0;
}

int Graphics_D3D9_UnlockDrawScreenBuffer(void) {
    D3D9_SCREEN &s = D3D9SCREEN;
    if (!s.LockedSurface) return 0;
    Direct3DSurface9_UnlockRect(s.LockedSurface);
    if (s.LockPoolIndex >= 0) Graphics_D3D9_SysMemSurface_Return(s.LockPoolIndex, 0);
    s.LockedSurface = nullptr;
    s.LockPoolIndex = -1;
    return 0;
}

void Graphics_D3D9_ReleaseLockTarget(void) {
    if (LOCK_TARGET.Surface) LOCK_TARGET.Surface->Release();
    LOCK_TARGET = {};
}

int Graphics_D3D9_GetPixel(int x, int y) {
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    return Graphics_Screen_ReadDrawTargetPixel(x, y);
}

int Graphics_D3D9_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                        int srcHandle, int face, int x1, int y1, int x2, int y2, int destX,
                                        int destY) {
    if (!D3D9DEV.Device || !destGraph || !destGraph->OrigImage || x2 <= x1 || y2 <= y1) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    D3D9_GRAPH_TEXTURE *dest = FirstRecord(destGraph);
    if (destGraph->OrigImage->FormatDesc.DrawValidFlag && dest && dest->Surface[0]) {
        IDirect3DSurface9 *source;
        int sx = 0, sy = 0;
        if (srcGraph) {
            source = DrawSurface(srcGraph, face);
            sx = srcGraph->DrawTile[0].TextureX;
            sy = srcGraph->DrawTile[0].TextureY;
        } else {
            source = Graphics_D3D9_ScreenSurface();
        }
        const GRAPH_DRAW_TILE &tile = destGraph->DrawTile[0];
        if (!source || source == dest->Surface[0] || source == dest->MultiSampleSurface) goto through_memory;
        {
            const RECT from = {sx + x1, sy + y1, sx + x2, sy + y2};
            const RECT to = {tile.TextureX + destX, tile.TextureY + destY, tile.TextureX + destX + (x2 - x1),
                             tile.TextureY + destY + (y2 - y1)};
            IDirect3DSurface9 *target =
                dest->MultiSampleSurface ? dest->MultiSampleSurface : dest->Surface[0];
            if (Direct3DDevice9_StretchRect(source, &from, target, &to, D3DTEXF_NONE) != D3D_OK) return -1;
            Graphics_D3D9_ResolveMultiSampleToTexture(dest, 0);
            return 0;
        }
    }
through_memory:
    const RECT rect = {x1, y1, x2, y2};
    BASEIMAGE image;
    if (Graphics_Screen_LockDrawScreen(&rect, &image, srcGraph ? srcHandle : GRAPHICS.TargetScreen[0],
                                       srcGraph ? face : GRAPHICS.TargetScreenSurface[0], 1, 0) != 0)
        return -1;
    const RECT whole = {0, 0, image.Width, image.Height};
    const int result = Graphics_Image_BltBaseImageToGraph(&whole, destX, destY, destGraph->HandleInfo.Handle,
                                                          &image, nullptr, 0, 0, 0, nullptr);
    Graphics_Screen_UnlockDrawScreen();
    return result;
}

// ---- forwarders to the state cache ----

int Graphics_D3D9_SetTextureFilterMode(int mode) {
    return Graphics_D3D9_DeviceState_SetFilterMode(mode);
}
int Graphics_D3D9_SetViewMatrix(const MATRIX *matrix) {
    return Graphics_D3D9_DeviceState_SetViewMatrix(matrix);
}
int Graphics_D3D9_SetTextureTransform(int stage, const MATRIX *matrix, int flag) {
    return Graphics_D3D9_DeviceState_SetTextureTransform(flag, matrix, stage);
}
int Graphics_D3D9_SetFogEnable(int flag) {
    return Graphics_D3D9_DeviceState_SetFogEnable(flag);
}
int Graphics_D3D9_SetFogMode(int mode) {
    return Graphics_D3D9_DeviceState_SetFogVertexMode(mode);
}
int Graphics_D3D9_SetFogColor(unsigned color) {
    return Graphics_D3D9_DeviceState_SetFogColor(color);
}
int Graphics_D3D9_SetFogStartEnd(float start, float end) {
    return Graphics_D3D9_DeviceState_SetFogStartEnd(start, end);
}
int Graphics_D3D9_SetLightEnable(int index, int flag) {
    return Graphics_D3D9_DeviceState_SetLightEnable(index, flag);
}
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9 *light) {
    return Graphics_D3D9_DeviceState_SetLight(index, light);
}
