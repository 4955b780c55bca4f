// Common vertex and index buffers: primitives that do not go through the
// vertex batch (caller vertex lists, circles, vertex grids) are drawn from
// two buffers that grow to the largest request.
#include <algorithm>
#include <cstring>
#include <climits>
#include <utility>
#include <vector>

#include "core/circle_walk.h"
#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

// Both buffers start null with capacity 0. Capacities are in bytes and only ever grow, so one
// buffer serves every later request up to the largest size seen.
struct D3D11_COMMON_BUFFERS {
    ID3D11Buffer *Vertex;
    int VertexCapacity;
    ID3D11Buffer *Index;
    int IndexCapacity;
};
D3D11_COMMON_BUFFERS COMMON;

// Returns 0 at once when the buffer exists and already holds `size` bytes. Otherwise the old
// buffer is released and a larger one is made. For example, size 100 rounds up to 112 and gains
// 16384 of room, giving 16496 bytes, so small later growth does not remake the buffer each time.
int D3D11_GrowBuffer(ID3D11Buffer **buffer, int *capacity, int size, UINT bind, bool vertex) {
    if (*buffer && *capacity >= size) return 0;
    if (*buffer) {
        // The device-state cache stops naming the buffer before it is released. The vertex side
        // goes through the setter; the index side only clears the cached field.
        if (vertex && D3D11_STATE.VertexBuffer == *buffer)
            Graphics_D3D11_DeviceState_SetVertexBuffer(nullptr, 0);
        if (!vertex && D3D11_STATE.IndexBuffer == *buffer) D3D11_STATE.IndexBuffer = nullptr;
        D3D11Buffer_Release(*buffer);
        *buffer = nullptr;
        *capacity = 0;
    }
    const int grown = (size + 15) / 16 * 16 + 16384;
    D3D11_BUFFER_DESC d = {(UINT)grown, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    // On failure there is no buffer and capacity is 0, so the next call tries to create it again.
    // The log reports the grown size, not the requested one.
    if (D3D11Device_CreateBuffer(&d, nullptr, buffer) != S_OK) {
        *buffer = nullptr;
        Log_PrintfUTF16(vertex ? u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )"
                               : u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )",
                        grown);
        return -1;
    }
    *capacity = grown;
    return 0;
}

// Uploads `count` vertices of the type's stride to the start of the common vertex buffer, then
// sets topology and layout. With `standard`, it also sets the standard vertex shader; 3D goes
// through its own set-up, which can fail after the upload. The caller applies pending state and
// draws.
int D3D11_Prepare(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void *vertices, int count,
                  bool standard) {
    const int bytes = count * D3D11_VertexStride[type];
    if (D3D11_GrowBuffer(&COMMON.Vertex, &COMMON.VertexCapacity, bytes, D3D11_BIND_VERTEX_BUFFER, true) < 0)
        return -1;
    // Only the first `bytes` bytes are overwritten; whatever lies past them stays from earlier
    // draws and is never read by a draw of `count` vertices.
    D3D11_BOX box = {0, 0, 0, (UINT)bytes, 1, 1};
    D3D11DeviceContext_UpdateSubresource(COMMON.Vertex, 0, &box, vertices, 0, 0);
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
    Graphics_D3D11_DeviceState_SetInputLayout(D3D11_SHADERS.Layout[type]);
    if (standard) {
        if (type == D3D11_VERTEX3D) {
            if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) return -1;
        } else {
            Graphics_D3D11_DeviceState_SetVertexShader(D3D11_SHADERS.VS[type], 1);
        }
    }
    Graphics_D3D11_DeviceState_SetVertexBuffer(COMMON.Vertex, (UINT)D3D11_VertexStride[type]);
    return 0;
}

// Untextured vertex of the line and point lists of circles.
struct D3D11_NOTEX_VERTEX {
    // Four floats (16 bytes) then the colour, giving the 20 bytes the assert checks.
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(D3D11_NOTEX_VERTEX) == 20, "VERTEX_NOTEX_2D");

// Sends the pending line or point vertices of a circle.
void D3D11_FlushCircle(std::vector<D3D11_NOTEX_VERTEX> &pending, D3D11_PRIMITIVE_TOPOLOGY topology) {
    // An empty list draws nothing. Otherwise the vertices are drawn with the standard shaders and
    // the list is emptied for reuse.
    if (pending.empty()) return;
    Graphics_D3D11_DrawCommonVertexBuffer(D3D11_VERTEX_NOTEX_2D, topology, pending.data(),
                                          (int)pending.size(), 1);
    pending.clear();
}

uint32_t D3D11_ShapeColor(unsigned color) {
    // Each channel of the batch's draw colour is scaled by the shape colour, and the draw colour's
    // alpha is kept. For example, with draw colour 0xFF808080, BGRA order and pure red: bits 16–23
    // give 0x80·255/255 = 0x80, and the others give 0, so the result is 0xFF800000.
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(color, &r, &g, &b);
    uint32_t d = D3D11_BATCH.DrawColor;
    uint32_t hi = D3D11_ColorOrderBGRA ? (uint32_t)r : (uint32_t)b,
             lo = D3D11_ColorOrderBGRA ? (uint32_t)b : (uint32_t)r;
    return (d & 0xFF000000u) | (((d >> 16) & 0xFF) * hi / 255) << 16 |
           (((d >> 8) & 0xFF) * (uint32_t)g / 255) << 8 | ((d & 0xFF) * lo / 255);
}

// The untextured set-up shared by the shape draws.
void D3D11_BeginShape(void) {
    // Queued batch vertices are drawn first with their own texture, before the texture is cleared
    // for the shape.
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    Graphics_D3D11_DrawSetting_Apply(0x20);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
}

} // namespace

// Returns 0 when the vertex buffer holds at least `size` bytes after the call, and -1 when it
// could not be made.
int Graphics_D3D11_CommonVertexBuffer_Setup(int size) {
    return D3D11_GrowBuffer(&COMMON.Vertex, &COMMON.VertexCapacity, size, D3D11_BIND_VERTEX_BUFFER, true);
}

// Null before any set-up, after a failed grow, or after terminate.
ID3D11Buffer *Graphics_D3D11_CommonVertexBuffer_Get(void) {
    return COMMON.Vertex;
}

int Graphics_D3D11_CommonIndexBuffer_Setup(int size) {
    return D3D11_GrowBuffer(&COMMON.Index, &COMMON.IndexCapacity, size, D3D11_BIND_INDEX_BUFFER, false);
}

// Cached pointers are cleared first and the index format returns to 16-bit. Zeroing the record
// makes the next grow create fresh buffers.
int Graphics_D3D11_CommonBuffers_Terminate(void) {
    if (COMMON.Vertex && D3D11_STATE.VertexBuffer == COMMON.Vertex) D3D11_STATE.VertexBuffer = nullptr;
    if (COMMON.Index && D3D11_STATE.IndexBuffer == COMMON.Index) {
        D3D11_STATE.IndexBuffer = nullptr;
        D3D11_STATE.IndexFormat = DXGI_FORMAT_R16_UINT;
    }
    if (COMMON.Vertex) D3D11Buffer_Release(COMMON.Vertex);
    if (COMMON.Index) D3D11Buffer_Release(COMMON.Index);
    std::memset(&COMMON, 0, sizeof COMMON);
    return 0;
}

int Graphics_D3D11_DrawCommonVertexBuffer(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void *vertices,
                                          int count, int standard) {
    // Fails without a device or with no vertices. Non-zero `standard` selects the standard vertex
    // shader.
    if (!D3D11.Device || count <= 0) return -1;
    if (D3D11_Prepare(type, topology, vertices, count, standard != 0) < 0) return -1;
    Graphics_D3D11_DeviceState_ApplyPending();
    D3D11DeviceContext_Draw((UINT)count, 0);
    return 0;
}

int Graphics_D3D11_DrawCommonIndexedVertexBuffer(int type, D3D11_PRIMITIVE_TOPOLOGY topology,
                                                 const void *vertices, int count, const void *indices,
                                                 int indexCount, DXGI_FORMAT format, int standard) {
    if (!D3D11.Device || count <= 0) return -1;
    // Any other format gives 0 bytes per index, so no indices are uploaded.
    const int indexBytes = format == DXGI_FORMAT_R16_UINT ? 2 : format == DXGI_FORMAT_R32_UINT ? 4 : 0;
    if (D3D11_GrowBuffer(&COMMON.Index, &COMMON.IndexCapacity, indexCount * indexBytes,
                         D3D11_BIND_INDEX_BUFFER, false) < 0)
        return -1;
    D3D11_BOX box = {0, 0, 0, (UINT)(indexCount * indexBytes), 1, 1};
    if (indexBytes) D3D11DeviceContext_UpdateSubresource(COMMON.Index, 0, &box, indices, 0, 0);
    // Indices are uploaded before the vertices. A failing vertex set-up returns -1 after the index
    // upload has already happened.
    if (D3D11_Prepare(type, topology, vertices, count, standard != 0) < 0) return -1;
    Graphics_D3D11_DeviceState_SetIndexBuffer(COMMON.Index, format);
    Graphics_D3D11_DeviceState_ApplyPending();
    D3D11DeviceContext_DrawIndexed((UINT)indexCount, 0, 0);
    return 0;
}

// Returns 0 (not -1) without a device. Each pair of rows becomes one triangle strip, and strips
// are joined by repeated indices.
int Graphics_D3D11_DrawVertexGrid2D(const VERTEX2D *vertices, int columns, int rows) {
    if (!D3D11.Device) return 0;
    if (columns < 2 || rows < 2) return -1;
    // 16-bit indices reach 65,536 vertices; a larger grid would wrap onto wrong ones.
    if ((int64_t)columns * rows > 65536) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // The whole strip list at once: its length follows the grid, not a fixed array.
    std::vector<uint16_t> indices;
    // The reservation covers the worst case per row pair: 2·columns indices plus two repeats.
    indices.reserve((size_t)(rows - 1) * (2 * (size_t)columns + 2));
    for (int r = 0; r + 1 < rows; r++) {
        if (!indices.empty()) indices.push_back((uint16_t)((r + 1) * columns)); // join of two strips
        for (int c = 0; c < columns; c++) {
            indices.push_back((uint16_t)((r + 1) * columns + c));
            indices.push_back((uint16_t)(r * columns + c));
        }
        // The row's last index is repeated, and the next row's first index is pushed twice, which
        // makes zero-area triangles between strips. For example, 3×3 gives
        // 3,0,4,1,5,2,2,6,6,3,7,4,8,5: 14 indices.
        if (r + 2 < rows) indices.push_back(indices.back());
    }
    return Graphics_D3D11_DrawCommonIndexedVertexBuffer(
        D3D11_VERTEX_2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices, columns * rows, indices.data(),
        (int)indices.size(), DXGI_FORMAT_R16_UINT, 1);
}

int Graphics_D3D11_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph,
                                   int transFlag, int use3D, int, int tileIndex) {
    if (!D3D11.Device) return -1;
    if (!vertices || count <= 0) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    int flags = (transFlag ? 1 : 0) | (use3D ? 0x880 : 0);
    GRAPH_HANDLE_DATA *g = graph >= 0 ? Graphics_GetGraphData(graph, 0) : nullptr;
    // A negative graph, a graph without tiles or an out-of-range tile index draws untextured.
    // Otherwise the tile's texture is set, and the flags take the image's alpha-channel and
    // alpha-test settings.
    if (g && g->OrigImage && g->OrigImage->Tiles && tileIndex >= 0 && tileIndex < g->OrigImage->TileNum) {
        flags |= 0xD000;
        if (g->OrigImage->FormatDesc.AlphaChFlag) flags |= 0x10000;
        if (g->OrigImage->FormatDesc.AlphaTestFlag) flags |= 0x20000;
        D3D11_GRAPH_TEXTURE *r = g->OrigImage->Tiles[tileIndex].Texture.D3D11;
        Graphics_D3D11_DrawSetting_SetTexture(r->Texture, r->SRV);
    } else {
        flags |= 0x5000;
        Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    }
    Graphics_D3D11_DrawSetting_Apply(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    // The caller's colours are B, G, R, A in memory (COLOR_U8); a device that
    // reads R, G, B, A gets a copy with red and blue exchanged, never the
    // caller's array.
    std::vector<VERTEX2D> copy(vertices, vertices + count);
    if (!D3D11_ColorOrderBGRA)
        for (VERTEX2D &v : copy)
            std::swap(v.dif.r, v.dif.b);
    // Without a texture the untextured layout reads the same first 20 bytes.
    return Graphics_D3D11_DrawCommonVertexBuffer(D3D11_VERTEX_2D, (D3D11_PRIMITIVE_TOPOLOGY)primType,
                                                 copy.data(), count, 1);
}

int Graphics_D3D11_DrawCircle(int x, int y, int radius, unsigned color, int fillFlag) {
    if (!D3D11.Device) return -1;
    D3D11_BeginShape();
    const RECT area = GRAPHICS.DrawArea;
    const uint32_t c = D3D11_ShapeColor(color);
    std::vector<D3D11_NOTEX_VERTEX> pending;
    const float z = GRAPHICS.DrawZ;
    // Filling draws one line per row span; the outline draws one point per pixel.
    const D3D11_PRIMITIVE_TOPOLOGY topology =
        fillFlag ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
    auto put = [&](float px, float py) {
        pending.push_back({px, py, z, 1, c});
        // The check runs after each push, so a flush happens at exactly 2000 vertices. Lines push
        // two at a time, so a line's two ends are never split across draws.
        if (pending.size() > 1999) D3D11_FlushCircle(pending, topology);
    };
    // Columns x0 to x1 of a row, cut to the area: one line, or a point each.
    auto columns = [&](int py, int64_t x0, int64_t x1) {
        // Span ends are 64-bit because a very large radius can give columns far outside `int`
        // range.
        x0 = std::max(x0, (int64_t)area.left);
        x1 = std::min(x1, (int64_t)area.right - 1);
        if (x0 > x1) return;
        if (fillFlag) {
            put((float)x0 + 0.1f, (float)py + 0.2f);
            // The line's end lies one past x1, so pixel x1 is covered. For example, x0 = 10 and x1
            // = 12 give a line from 10.1 to 13.1, covering pixels 10 to 12.
            put((float)x1 + 1 + 0.1f, (float)py + 0.2f);
            return;
        }
        for (int64_t px = x0; px <= x1; px++)
            put((float)px + 0.1f, (float)py + 0.1f);
    };
    // The midpoint circle every path draws, row by row over the draw area:
    // every path lights the same pixels, each once, and a radius far past
    // the screen costs no more than the rows drawn.
    CircleWalk_ForEachRun(x, y, radius, std::max(0, (int)area.top), area.bottom, fillFlag != 0, columns);
    D3D11_FlushCircle(pending, topology);
    return 0;
}

int Graphics_D3D11_DrawCircleThickness(int x, int y, int radius, unsigned color, int thickness) {
    if (!D3D11.Device) return -1;
    // Thickness 1 or less returns -1 here.
    if (thickness <= 1) return -1;
    const RECT area = GRAPHICS.DrawArea;
    // A draw area ending at or above row 0 has no rows to draw.
    if (area.bottom <= 0) return 0;
    // The span table has its own room of ten bytes per row, cleared, so the
    // rows never run past a buffer sized for something else.
    if (Graphics_ReserveWorkBuffer(1, (unsigned)area.bottom * 10) != 0) return -1;
    int16_t *table = (int16_t *)GRAPHICS.WorkBuffer[1];
    // Each row holds five 16-bit values. Clearing makes rows the builder leaves alone read a flag
    // of 0, and they are skipped.
    std::memset(table, 0, (size_t)area.bottom * 10);
    Graphics_Circle_BuildThickSpanTable(x, y, radius, thickness, table);
    D3D11_BeginShape();
    const uint32_t c = D3D11_ShapeColor(color);
    const float z = GRAPHICS.DrawZ;
    std::vector<D3D11_NOTEX_VERTEX> pending;
    auto segment = [&](int py, int x0, int x1) {
        const int l = std::max(x0, (int)area.left), r = std::min(x1, (int)area.right - 1);
        if (l > r) return;
        pending.push_back({(float)l + 0.1f, (float)py + 0.1f, z, 1, c});
        pending.push_back({(float)r + 1 + 0.1f, (float)py + 0.1f, z, 1, c});
        if (pending.size() > 1999) D3D11_FlushCircle(pending, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    };
    for (int py = std::max(0, (int)area.top); py < area.bottom; py++) {
        const int16_t *row = table + (size_t)py * 5;
        // Bits 0–1 of the flag word mark a row with any span. Bits 2–3 both set, with row[2] <
        // row[3], mark a hole. For example, {5, 20, 8, 17, 15} gives segments 5–8 and 17–20.
        if (!(row[4] & 3)) continue;
        if ((row[4] & 12) == 12 && row[2] < row[3]) {
            segment(py, row[0], row[2]);
            segment(py, row[3], row[1]);
        } else {
            segment(py, row[0], row[1]);
        }
    }
    D3D11_FlushCircle(pending, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    return 0;
}
