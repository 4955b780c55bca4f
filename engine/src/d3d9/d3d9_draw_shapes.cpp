// Untextured primitives on Direct3D 9: boxes through the vertex batch,
// circles as lines or points drawn straight from a work buffer (after the
// batch is emptied, so the order of drawing holds), and the caller-built
// vertex lists of the graph filters. Positions are whole numbers without a
// half-pixel offset: pixel centres lie on them, and a triangle covers the
// centres on its left and top edges but not on its right and bottom ones.
// Caller-built vertex lists come with Direct3D 11's centres and are moved.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/circle_walk.h"
#include "core/matrix.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_quad.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "graphics/common/graphics_line_bands.h"
#include "graphics/graphics.h"
#include "model/model.h"

namespace {

struct NOTEX_VERTEX {
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(NOTEX_VERTEX) == 20, "VERTEX_NOTEX_2D is 20 bytes");

constexpr int kLineBufferVertices = 2000;

// Texture none, the state for an untextured draw and the vertex colour.
uint32_t BeginShape(int color) {
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_SetTexture(nullptr);
    Graphics_D3D9_ApplyDrawSettingIfNeeded(D3D9_DRAWFLAG_DIFFUSE);
    return Graphics_D3D9_PrimitiveColor((unsigned)color);
}

void SetFVF(DWORD fvf) {
    if (D3D9STATE.FVF != fvf || D3D9STATE.VertexDeclaration) Graphics_D3D9_DeviceState_SetFVF(fvf);
}

// Appends the quad [l, r) x [t, b) to the batch, written in the batch order.
void PutBox(NOTEX_VERTEX *v, float l, float t, float r, float b, uint32_t color) {
    const float xs[6] = {l, r, l, r, l, r}, ys[6] = {t, t, b, b, b, t};
    const float z = GRAPHICS.DrawZ;
    for (int i = 0; i < 6; i++) {
        v[i].x = xs[i], v[i].y = ys[i], v[i].z = z, v[i].rhw = 1.0f;
        v[i].color = color;
    }
}

// The line or point list of a circle, drawn whenever its buffer is full.
struct LINE_BUFFER {
    NOTEX_VERTEX *v;
    int n;
    D3DPRIMITIVETYPE type;
    uint32_t color;
    float z;
    void Flush() {
        if (n > 0)
            Direct3DDevice9_DrawPrimitiveUP(type, (UINT)Graphics_D3D9_PrimitiveCount(type, n), v,
                                            sizeof(NOTEX_VERTEX));
        n = 0;
    }
    void Put(float x, float y) {
        v[n++] = {x, y, z, 1.0f, color};
        if (n >= kLineBufferVertices) Flush();
    }
};

LINE_BUFFER StartLines(D3DPRIMITIVETYPE type, uint32_t color) {
    return {static_cast<NOTEX_VERTEX *>(GRAPHICS.WorkBuffer[0]), 0, type, color, GRAPHICS.DrawZ};
}

// The span [x0, x1] of a row, cut to the draw area's columns.
void PutSpan(LINE_BUFFER &lines, int64_t x0, int64_t x1, int row, float startOffset, float endOffset) {
    const RECT &a = GRAPHICS.DrawArea;
    x0 = std::max(x0, (int64_t)a.left);
    x1 = std::min(x1, (int64_t)a.right - 1);
    if (x0 > x1) return;
    lines.Put((float)x0 + startOffset, (float)row);
    lines.Put((float)(x1 + 1) + endOffset, (float)row);
}

// The points [x0, x1] of a row, cut to the draw area's columns.
void PutPoints(LINE_BUFFER &lines, int64_t x0, int64_t x1, int row) {
    const RECT &a = GRAPHICS.DrawArea;
    x0 = std::max(x0, (int64_t)a.left);
    x1 = std::min(x1, (int64_t)a.right - 1);
    for (int64_t x = x0; x <= x1; x++)
        lines.Put((float)x, (float)row);
}

} // namespace

int Graphics_D3D9_DrawFillBox(int x1, int y1, int x2, int y2, int color) {
    if (!Direct3DDevice9_IsValid()) return -1;
    RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectByRect(&r, &GRAPHICS.DrawArea);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    const uint32_t c = BeginShape(color);
    PutBox(reinterpret_cast<NOTEX_VERTEX *>(Graphics_D3D9_VertexBatch_Reserve(6)), (float)r.left,
           (float)r.top, (float)r.right, (float)r.bottom, c);
    return 0;
}

int Graphics_D3D9_DrawLineBox(int x1, int y1, int x2, int y2, int color) {
    if (!Direct3DDevice9_IsValid()) return -1;
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    const uint32_t c = BeginShape(color);
    // Four quads that cover each outline pixel once, so a translucent
    // outline has one strength all round.
    NOTEX_VERTEX *v = reinterpret_cast<NOTEX_VERTEX *>(Graphics_D3D9_VertexBatch_Reserve(24));
    PutBox(v, (float)l, (float)t, (float)r, (float)t + 1, c);
    PutBox(v + 6, (float)r - 1, (float)t + 1, (float)r, (float)b, c);
    PutBox(v + 12, (float)l, (float)t + 1, (float)l + 1, (float)b, c);
    PutBox(v + 18, (float)l + 1, (float)b - 1, (float)r - 1, (float)b, c);
    return 0;
}

int Graphics_D3D9_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, int color) {
    if (!Direct3DDevice9_IsValid()) return -1;
    const uint32_t keep = D3D9BATCH.DrawColor;
    D3D9BATCH.DrawColor = BeginShape(color);
    // Each band a quad, moved onto this path's pixel centres.
    for (int i = 0; i < count; i++) {
        const GRAPHICS_LINE_BAND &b = bands[i];
        D3D9_CORNER c[4] = {};
        for (int k = 0; k < 4; k++)
            c[k].x = b.X[k] - 0.5f, c[k].y = b.Y[k] - 0.5f;
        D3D9_PutQuad(c);
    }
    D3D9BATCH.DrawColor = keep;
    return 0;
}

int G_D3D_DrawCircle(int cx, int cy, int r, int color, int fillFlag) {
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    if (!Direct3DDevice9_IsValid()) return -1;
    if (Graphics_ReserveWorkBuffer(0, kLineBufferVertices * sizeof(NOTEX_VERTEX)) < 0) return -1;
    const uint32_t c = BeginShape(color);
    SetFVF(D3D9_VERTEX_KINDS[0].FVF);
    const RECT &a = GRAPHICS.DrawArea;
    LINE_BUFFER lines = StartLines(fillFlag ? D3DPT_LINELIST : D3DPT_POINTLIST, c);
    const float so = D3D9BATCH.CircleStartOffset, eo = D3D9BATCH.CircleEndOffset;
    // The midpoint circle every path draws, row by row over the draw area:
    // every path lights the same pixels, each once, and a radius far past the
    // screen costs no more than the rows drawn.
    CircleWalk_ForEachRun(cx, cy, r, std::max(0, (int)a.top), a.bottom, fillFlag != 0,
                          [&](int y, int64_t from, int64_t to) {
                              if (fillFlag)
                                  PutSpan(lines, from, to, y, so, eo);
                              else
                                  PutPoints(lines, from, to, y);
                          });
    lines.Flush();
    return 0;
}

int Graphics_D3D9_DrawThickCircle(int cx, int cy, int r, int color, int thickness) {
    if (thickness < 2) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    if (!Direct3DDevice9_IsValid()) return -1;
    if (Graphics_ReserveWorkBuffer(0, kLineBufferVertices * sizeof(NOTEX_VERTEX)) < 0) return -1;
    const uint32_t c = BeginShape(color);
    SetFVF(D3D9_VERTEX_KINDS[0].FVF);
    const RECT &a = GRAPHICS.DrawArea;
    const unsigned rows = a.bottom > 0 ? (unsigned)a.bottom : 1;
    if (Graphics_ReserveWorkBuffer(1, rows * 10) < 0) return -1;
    int16_t *table = static_cast<int16_t *>(GRAPHICS.WorkBuffer[1]);
    std::memset(table, 0, rows * 10);
    Graphics_Circle_BuildThickSpanTable(cx, cy, r, thickness, table);
    LINE_BUFFER lines = StartLines(D3DPT_LINELIST, c);
    for (int y = a.top; y < a.bottom; y++) {
        const int16_t *s = table + (size_t)y * 5;
        if (!s[4]) continue;
        if ((s[4] & 12) && s[2] < s[3]) {
            PutSpan(lines, s[0], s[2], y, 0.0f, 0.0f);
            PutSpan(lines, s[3], s[1], y, 0.0f, 0.0f);
        } else {
            PutSpan(lines, s[0], s[1], y, 0.0f, 0.0f);
        }
    }
    lines.Flush();
    return 0;
}

int Graphics_D3D9_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, GRAPH_HANDLE_DATA *graph,
                                  unsigned flags, int use3DSettings, int, int tileIndex) {
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    if (!Direct3DDevice9_IsValid()) return -1;
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
    if (use3DSettings) flags |= D3D9_DRAWFLAG_3D | D3D9_DRAWFLAG_FOG;
    const GRAPH_ORIG_IMAGE *image = graph ? graph->OrigImage : nullptr;
    if (image && image->Tiles && tileIndex >= 0 && tileIndex < image->TileNum) {
        flags |= 0xD078 | Graphics_D3D9_GraphDrawFlags(graph, 0);
        Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(&image->Tiles[tileIndex]));
    } else {
        flags |= 0x5078;
        Graphics_D3D9_DrawSetting_SetTexture(nullptr);
    }
    Graphics_D3D9_ApplyDrawSettingIfNeeded(flags);
    SetFVF(D3D9_VERTEX_KINDS[1].FVF);
    const int n = Graphics_D3D9_PrimitiveCount(primType, count);
    if (n <= 0) return 0;
    // The caller's pixel centres lie at +0.5, as on Direct3D 11; this
    // device's lie on whole numbers.
    static std::vector<VERTEX2D> moved;
    moved.assign(vertices, vertices + count);
    for (VERTEX2D &v : moved) {
        v.pos.x -= 0.5f;
        v.pos.y -= 0.5f;
    }
    Direct3DDevice9_DrawPrimitiveUP((D3DPRIMITIVETYPE)primType, (UINT)n, moved.data(), sizeof(VERTEX2D));
    return 0;
}
