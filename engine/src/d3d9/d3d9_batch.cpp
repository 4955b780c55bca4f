// The Direct3D 9 vertex batch and what the 2D draws share. The buffers are
// static: a draw writes six vertices and no device call happens until the
// batch must be drawn, so a frame of unchanged graphs costs one draw call.
#include "d3d9/d3d9_batch.h"

#include <cstddef>
#include <cstring>

#include "core/async_load.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_quad.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "model/model.h"
#include "system/system_startup.h"

D3D9_VERTEX_BATCH D3D9BATCH;

// Graphics_D3D9_TileTexture reads the record's first field.
static_assert(offsetof(D3D9_GRAPH_TEXTURE, Texture) == 0, "a tile record starts with its texture");

namespace {

constexpr int kBufferBytes = 65536;
// Kinds 0-2 have a buffer each; the two 3D kinds share the fourth.
uint8_t g_buffer[4][kBufferBytes];

void FillFixedFields() {
    for (int kind = 0; kind < 3; kind++) {
        const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[kind];
        for (int i = 0; i < k.Capacity; i++) {
            uint8_t *v = g_buffer[kind] + i * k.Stride;
            const float zrhw[2] = {0.0f, 1.0f};
            std::memcpy(v + 8, zrhw, 8);
            if (kind == 2) {
                const uint32_t specular = 0xFFFFFFFF;
                std::memcpy(v + 20, &specular, 4);
            }
        }
    }
}

// The buffers are usable before the device's state set-up has run.
struct StartFill {
    StartFill() {
        FillFixedFields();
        D3D9BATCH.PrimType = D3DPT_TRIANGLELIST;
        D3D9BATCH.VertexKind = 1;
        D3D9BATCH.DrawColor = 0xFFFFFFFF;
        D3D9BATCH.CircleStartOffset = D3D9BATCH.CircleEndOffset = -0.5f;
    }
} g_startFill;

int FlushMain(ASYNCLOAD_MAINTHREAD_REQUEST *) {
    return Graphics_D3D9_FlushVertexBatch(0);
}

int KindIndex() {
    const int kind = D3D9BATCH.VertexKind < 0 || D3D9BATCH.VertexKind > 2 ? 1 : D3D9BATCH.VertexKind;
    // There is no 3D kind with a blend texture.
    return D3D9BATCH.Is3D ? (kind == 2 ? 4 : 3 + kind) : kind;
}

} // namespace

uint8_t *Graphics_D3D9_VertexBatch_Buffer(int kindIndex) {
    if (kindIndex < 0 || kindIndex >= D3D9_VERTEX_KIND_COUNT) return nullptr;
    return g_buffer[kindIndex > 3 ? 3 : kindIndex];
}

void Graphics_D3D9_VertexBatch_Initialize(void) {
    FillFixedFields();
    D3D9BATCH.Is3D = 0;
    D3D9BATCH.Count = 0;
    D3D9BATCH.PrimType = D3DPT_TRIANGLELIST;
    D3D9BATCH.VertexKind = 1;
    D3D9BATCH.WritePos = 0;
    D3D9BATCH.DoNotDraw = 0;
    D3D9BATCH.DrawColor = 0xFFFFFFFF;
    D3D9BATCH.CircleStartOffset = D3D9BATCH.CircleEndOffset = -0.5f;
}

int Graphics_D3D9_PrimitiveCount(int primType, int n) {
    switch (primType) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n > 1 ? n - 2 : 0;
    default:
        return 0;
    }
}

int Graphics_D3D9_FlushVertexBatch(int asyncThread) {
    if (asyncThread) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = FlushMain;
        return ASyncLoad_CallMainThread(&request);
    }
    if (!Direct3DDevice9_IsValid()) return -1;
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    if (b.Count > 0 && !System_GetEndRequestFlag()) {
        Graphics_D3D9_BeginScene();
        const int count = Graphics_D3D9_PrimitiveCount(b.PrimType, b.Count);
        if (!b.DoNotDraw && count > 0) {
            const int index = KindIndex();
            const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[index];
            // Setting the FVF marks the draw settings as changed, so only a
            // different one is set.
            if (D3D9STATE.FVF != k.FVF || D3D9STATE.VertexDeclaration)
                Graphics_D3D9_DeviceState_SetFVF(k.FVF);
            Direct3DDevice9_DrawPrimitiveUP((D3DPRIMITIVETYPE)b.PrimType, (UINT)count,
                                            Graphics_D3D9_VertexBatch_Buffer(index), (UINT)k.Stride);
        }
    }
    b.Count = 0;
    b.WritePos = 0;
    return 0;
}

uint8_t *Graphics_D3D9_VertexBatch_Reserve(int n) {
    MDL_FlushDeferredModelDraw();
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    const int kind = b.VertexKind < 0 || b.VertexKind > 2 ? 1 : b.VertexKind;
    const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[kind];
    if (b.Is3D || b.PrimType != D3DPT_TRIANGLELIST || b.Count + n >= k.Capacity) {
        if (b.Count > 0) Graphics_D3D9_FlushVertexBatch(0);
        b.Count = 0;
        b.WritePos = 0;
        b.Is3D = 0;
        b.PrimType = D3DPT_TRIANGLELIST;
    }
    uint8_t *at = g_buffer[kind] + b.WritePos * k.Stride;
    b.WritePos += n;
    b.Count += n;
    return at;
}

void Graphics_D3D9_VertexBatch_SetKind(int kind) {
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    if (kind == b.VertexKind) return;
    if (b.Count > 0) Graphics_D3D9_FlushVertexBatch(0);
    b.Count = 0;
    b.VertexKind = kind;
    b.WritePos = 0;
}

void Graphics_D3D9_ApplyDrawSettingIfNeeded(unsigned flags) {
    if (GRAPHICS.DrawSettingChanged || D3D9DRAW.SettingsChanged || flags != D3D9DRAW.LastDrawFlags)
        Graphics_D3D9_DrawSetting_Apply(flags);
    // The kind follows the textures the settings hold.
    Graphics_D3D9_VertexBatch_SetKind(D3D9DRAW.BlendTexture ? 2 : D3D9DRAW.Texture ? 1 : 0);
}

unsigned Graphics_D3D9_GraphDrawFlags(const GRAPH_HANDLE_DATA *graph, int transFlag) {
    unsigned flags = (unsigned)transFlag | D3D9_DRAWFLAG_TEXTURED;
    if (graph->OrigImage->FormatDesc.AlphaChFlag) flags |= D3D9_DRAWFLAG_GRAPH_ALPHACH;
    if (graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= D3D9_DRAWFLAG_GRAPH_ALPHATEST;
    return flags;
}

uint32_t Graphics_D3D9_PrimitiveColor(unsigned colorCode) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(colorCode, &r, &g, &b);
    const uint32_t d = D3D9BATCH.DrawColor;
    const uint32_t r2 = ((d >> 16) & 0xFF) * (uint32_t)r / 255, g2 = ((d >> 8) & 0xFF) * (uint32_t)g / 255,
                   b2 = (d & 0xFF) * (uint32_t)b / 255;
    return (d & 0xFF000000u) | r2 << 16 | g2 << 8 | b2;
}

void D3D9_PutQuad(const D3D9_CORNER c[4], bool colorOnAll) {
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    const int kind = D3D9BATCH.VertexKind < 0 || D3D9BATCH.VertexKind > 2 ? 1 : D3D9BATCH.VertexKind;
    const int stride = D3D9_VERTEX_KINDS[kind].Stride;
    uint8_t *v = Graphics_D3D9_VertexBatch_Reserve(6);
    const float z = GRAPHICS.DrawZ;
    for (int i = 0; i < 6; i++, v += stride) {
        const D3D9_CORNER &k = c[order[i]];
        const float pos[3] = {k.x, k.y, z};
        std::memcpy(v, pos, 12);
        if (colorOnAll || i == 0 || i == 3) std::memcpy(v + 16, &D3D9BATCH.DrawColor, 4);
        if (kind == 1) {
            const float uv[2] = {k.u, k.v};
            std::memcpy(v + 20, uv, 8);
        } else if (kind == 2) {
            const float uv[4] = {k.bu, k.bv, k.u, k.v};
            std::memcpy(v + 24, uv, 16);
        }
    }
}

const GRAPH_DRAW_TILE &D3D9_BlendTileFor(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend,
                                         int index) {
    return blend->DrawTileNum == graph->DrawTileNum ? blend->DrawTile[index] : blend->DrawTile[0];
}

void D3D9_BlendCoords(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend, int index, float gx,
                      float gy, float *bu, float *bv) {
    const GRAPH_DRAW_TILE &b = D3D9_BlendTileFor(graph, blend, index);
    *bu = (gx - b.Vertex[0][0] + (float)D3D9_BlendPosition[0]) * D3D9DRAW.InvBlendTextureWidth;
    *bv = (gy - b.Vertex[0][1] + (float)D3D9_BlendPosition[1]) * D3D9DRAW.InvBlendTextureHeight;
}
