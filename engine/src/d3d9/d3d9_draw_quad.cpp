// Graphs onto four corners on Direct3D 9. A parallelogram within a pixel is
// one quad of the batch; any other quadrilateral is an 8 x 8 grid, so that the
// texture bends evenly across a trapezoid instead of breaking at the quad's
// diagonal. The float corners are used as given: callers apply any offset.
#include <cmath>
#include <cstring>

#include "core/clib.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_quad.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "graphics/graphics.h"
#include "model/model.h"

namespace {

// Vertices per side of the grid used for quads that are not parallelograms: 8 x 8 = 64 vertices,
// so 7 x 7 cells.
constexpr int kGrid = 8;
// Index capacity per indexed draw call; the strip loop draws and starts over before the next row
// pair would pass it.
constexpr int kMaxIndices = 1000;

// Filled by Graphics_D3D9_DrawGraphTileToQuadF and drawn at once through
// Graphics_D3D9_DrawGridStrip, so its contents matter only within one call.
VERTEX2D g_grid[kGrid * kGrid];

} // namespace

// Each pair of rows becomes one strip that alternates lower-row and upper-row vertices. With 3
// columns and 2 rows the indices are 3,0,4,1,5,2, which gives 4 triangles.
int Graphics_D3D9_DrawGridStrip(const VERTEX2D *vertices, int columns, int rows) {
    if (!Direct3DDevice9_IsValid()) return 0;
    if (columns < 2 || rows < 2) return -1;
    // The draw below goes straight to the device, so queued batch vertices and deferred model
    // draws are drawn first to keep the draw order.
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    uint16_t index[kMaxIndices];
    int n = 0;
    auto draw = [&]() {
        // A strip of n indices holds n - 2 triangles; fewer than 3 indices hold none.
        if (n < 3) return;
        const DWORD fvf = D3D9_VERTEX_KINDS[1].FVF;
        // A bound vertex declaration overrides the FVF, so the FVF is set again whenever one is
        // cached.
        if (D3D9STATE.FVF != fvf || D3D9STATE.VertexDeclaration) Graphics_D3D9_DeviceState_SetFVF(fvf);
        Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, (UINT)(rows * columns), (UINT)(n - 2),
                                               index, D3DFMT_INDEX16, vertices, sizeof(VERTEX2D));
    };
    for (int r = 0; r + 1 < rows; r++) {
        // Room is needed for the row pair's 2 * columns indices and the 2 joining indices. The n >
        // 0 test keeps an empty buffer from drawing nothing and retrying.
        if (n > 0 && n + 2 * columns + 2 > kMaxIndices) {
            draw();
            n = 0;
        }
        // Each row adds an even count, and so do these two, so the triangle winding parity carries
        // on unchanged into the next strip.
        if (n > 0) {
            // Two repeated indices join the strips with degenerate triangles.
            index[n] = index[n - 1];
            index[n + 1] = (uint16_t)((r + 1) * columns);
            n += 2;
        }
        for (int c = 0; c < columns; c++) {
            index[n++] = (uint16_t)((r + 1) * columns + c);
            index[n++] = (uint16_t)(r * columns + c);
        }
    }
    draw();
    return 0;
}

// Callers in this file begin the scene and apply the draw setting first; this sets only the tile's
// texture and blend recipe.
int Graphics_D3D9_DrawGraphTileToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, const GRAPH_DRAW_TILE *tile, int singleQuad) {
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(tile->Tile));
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
    bool one = singleQuad != 0;
    if (!one) {
        // Corners are top-left, top-right, bottom-left, bottom-right. Equal top and bottom edges
        // and equal left and right edges, each within a pixel, make a parallelogram. Example:
        // (0,0),(100,0),(20,50),(80,50) has a top dx of 100 and a bottom dx of 60, so it takes the
        // grid.
        const bool topBottom = std::fabs((x2 - x1) - (x4 - x3)) < 1 && std::fabs((y2 - y1) - (y4 - y3)) < 1;
        const bool leftRight = std::fabs((x3 - x1) - (x4 - x2)) < 1 && std::fabs((y3 - y1) - (y4 - y2)) < 1;
        one = topBottom && leftRight;
    }
    const float(*v)[4] = tile->Vertex;
    if (one) {
        // A sixteenth of a texel inward, so the edges never sample the neighbour texel.
        const float du = 0.0625f / (float)tile->Tile->TextureWidth,
                    dv = 0.0625f / (float)tile->Tile->TextureHeight;
        // Corner 0 gives the left u and top v, corner 1 the right u, and corner 2 the bottom v.
        // For a texture 256 wide, du is 0.0625 / 256, about 0.00024.
        const float ul = v[0][2] + du, ur = v[1][2] - du, vt = v[0][3] + dv, vb = v[2][3] - dv;
        const D3D9_CORNER c[4] = {
            {x1, y1, ul, vt, 0, 0}, {x2, y2, ur, vt, 0, 0}, {x3, y3, ul, vb, 0, 0}, {x4, y4, ur, vb, 0, 0}};
        D3D9_PutQuad(c);
        return 0;
    }
    // A thousandth of a pixel inward, except at the texture's own edges.
    const float ua = v[0][2], va = v[0][3], ub = v[3][2], vb = v[3][3];
    // The tile's texture units per pixel, times a thousandth. For a tile 256 pixels wide spanning
    // u 0 to 1, ru is 0.001 / 256.
    const float ru = (ub - ua) / (v[3][0] - v[0][0]) * 0.001f, rv = (vb - va) / (v[3][1] - v[0][1]) * 0.001f;
    // Coordinates already at 0 or 1 are left alone, since no neighbouring texel lies beyond them.
    const float u0 = ua + (ua < 0.000001f ? 0.0f : ru), u1 = ub + (ub > 0.99999f ? 0.0f : -ru);
    const float v0 = va + (va < 0.000001f ? 0.0f : rv), v1 = vb + (vb > 0.99999f ? 0.0f : -rv);
    // Bilinear placement: row j takes its ends at t along the left edge (x1 to x3) and the right
    // edge (x2 to x4), and column i lies at s between them. j = 0 is the top edge and j = 7 the
    // bottom.
    for (int j = 0; j < kGrid; j++) {
        const float t = (float)j / (kGrid - 1);
        const float sx = x1 + t * (x3 - x1), sy = y1 + t * (y3 - y1);
        const float ex = x2 + t * (x4 - x2), ey = y2 + t * (y4 - y2);
        for (int i = 0; i < kGrid; i++) {
            const float s = (float)i / (kGrid - 1);
            VERTEX2D &g = g_grid[j * kGrid + i];
            g.pos = {sx + s * (ex - sx), sy + s * (ey - sy), GRAPHICS.DrawZ};
            g.rhw = 1.0f;
            // Copies the batch's 4-byte draw colour bit for bit into the diffuse field.
            std::memcpy(&g.dif, &D3D9BATCH.DrawColor, 4);
            // u depends only on s and v only on t, so the texture spreads evenly over the bent
            // grid.
            g.u = u0 + s * (u1 - u0);
            g.v = v0 + t * (v1 - v0);
        }
    }
    Graphics_D3D9_DrawGridStrip(g_grid, kGrid, kGrid);
    return 0;
}

int Graphics_D3D9_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                   float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                   int transFlag, int passed) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    // Blend-graph quads have only an integer path, so the corners are rounded to ints and handed
    // to Graphics_D3D9_DrawGraphToQuad.
    if (blendGraph)
        return Graphics_D3D9_DrawGraphToQuad(CLib_ftoi(x1), CLib_ftoi(y1), CLib_ftoi(x2), CLib_ftoi(y2),
                                             CLib_ftoi(x3), CLib_ftoi(y3), CLib_ftoi(x4), CLib_ftoi(y4),
                                             graph, blendGraph, transFlag, passed);
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile));
    Graphics_D3D9_ApplyDrawSettingIfNeeded(Graphics_D3D9_GraphDrawFlags(graph, transFlag));
    if (graph->DrawTileNum == 1)
        return Graphics_D3D9_DrawGraphTileToQuadF(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawTile[0], 0);
    const double W = graph->Width, H = graph->Height;
    // Several tiles: each tile corner goes into the quad bilinearly, by its fraction of the
    // graph's width and height.
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &t = graph->DrawTile[i];
        float p[4][2];
        for (int k = 0; k < 4; k++) {
            // Example: corner (128, 0) of a 256 x 256 graph gives fu 0.5 and fv 0, the midpoint of
            // the quad's top edge.
            const double fu = t.Vertex[k][0] / W, fv = t.Vertex[k][1] / H;
            const double lx = x1 + fv * ((double)x3 - x1), ly = y1 + fv * ((double)y3 - y1);
            const double rx = x2 + fv * ((double)x4 - x2), ry = y2 + fv * ((double)y4 - y2);
            p[k][0] = (float)(lx + fu * (rx - lx));
            p[k][1] = (float)(ly + fu * (ry - ly));
        }
        // singleQuad 0 lets each tile choose between one quad and the grid from its own corners.
        Graphics_D3D9_DrawGraphTileToQuadF(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0],
                                           p[3][1], &t, 0);
    }
    return 0;
}

int Graphics_D3D9_DrawGraphToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int passed) {
    // An axis-aligned rectangle goes to the rectangle draw with intFlag 1. Without a blend graph
    // the float path is taken, so only blend-graph quads reach the code below.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_D3D9_DrawGraphToRect(x1, y1, x4, y4, (float)x1, (float)y1, (float)x4, (float)y4,
                                             graph, blendGraph, transFlag, 1);
    if (!blendGraph)
        return Graphics_D3D9_DrawGraphToQuadF((float)x1, (float)y1, (float)x2, (float)y2, (float)x3,
                                              (float)y3, (float)x4, (float)y4, graph, nullptr, transFlag,
                                              passed);
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!graph || graph->DrawTileNum < 1 || blendGraph->DrawTileNum < 1) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile));
    Graphics_D3D9_ApplyDrawSettingIfNeeded(Graphics_D3D9_GraphDrawFlags(graph, transFlag) |
                                           D3D9_DRAWFLAG_INTPOS);
    const float W = (float)graph->Width, H = (float)graph->Height;
    // Edge vectors per graph pixel: a is the top edge and c the bottom edge per unit of width, b
    // is the left edge and d the right edge per unit of height. Example: x1 0, x2 200 and W 100
    // give ax 2.
    const float ax = (x2 - x1) / W, ay = (y2 - y1) / W, bx = (x3 - x1) / H, by = (y3 - y1) / H;
    const float cx = (x4 - x3) / W, cy = (y4 - y3) / W, dx = (x4 - x2) / H, dy = (y4 - y2) / H;
    const bool blended = D3D9BATCH.VertexKind == 2;
    // Vertex kind 2 carries a second coordinate set for the blend texture; kind 1 is plain
    // VERTEX2D.
    const DWORD fvf = D3D9_VERTEX_KINDS[blended ? 2 : 1].FVF;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &t = graph->DrawTile[i];
        Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(t.Tile));
        if (blended) {
            const GRAPH_DRAW_TILE &b = D3D9_BlendTileFor(graph, blendGraph, i);
            Graphics_D3D9_DrawSetting_SetBlendTexture(Graphics_D3D9_TileTexture(b.Tile), b.Tile->TextureWidth,
                                                      b.Tile->TextureHeight);
        }
        Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
        // Each corner from the triangle it lies in: the top-left one from
        // corner 1, the bottom-right one from corner 4.
        struct {
            float x, y, z, rhw;
            uint32_t color, specular;
            float u0, v0, u1, v1;
        } q[4];
        for (int k = 0; k < 4; k++) {
            const float tx = t.Vertex[k][0], ty = t.Vertex[k][1];
            float px, py;
            // A flagged corner is placed from corner 1 along the top and left edges; others from
            // corner 4 by the negative offset (tx - W, ty - H). Tile corner (W, H) lands on (x4 -
            // 0.5, y4 - 0.5), the same -0.5 pixel-centre shift as the graph draws.
            if (t.VertexFlag[k]) {
                px = (float)x1 - 0.5f + tx * ax + ty * bx;
                py = (float)y1 - 0.5f + tx * ay + ty * by;
            } else {
                px = (float)x4 - 0.5f + (tx - W) * cx + (ty - H) * dx;
                py = (float)y4 - 0.5f + (tx - W) * cy + (ty - H) * dy;
            }
            q[k] = {px, py, GRAPHICS.DrawZ, 1.0f, D3D9BATCH.DrawColor, 0xFFFFFFFF, 0, 0, 0, 0};
            if (blended) {
                // The first coordinate set samples the blend texture and the second the graph's
                // own tile.
                D3D9_BlendCoords(graph, blendGraph, i, tx, ty, &q[k].u0, &q[k].v0);
                q[k].u1 = t.Vertex[k][2], q[k].v1 = t.Vertex[k][3];
            } else {
                q[k].u0 = t.Vertex[k][2], q[k].v0 = t.Vertex[k][3];
            }
        }
        if (D3D9STATE.FVF != fvf || D3D9STATE.VertexDeclaration) Graphics_D3D9_DeviceState_SetFVF(fvf);
        if (blended) {
            // 40 bytes is 4 floats, 2 colours and 4 floats. Strip order TL, TR, BL, BR makes the
            // quad's 2 triangles.
            Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 40);
        } else {
            // VERTEX2D has no specular: x, y, z, rhw, colour, u, v.
            float v2[4][7];
            for (int k = 0; k < 4; k++) {
                // The first 20 bytes hold position, rhw and colour; dropping the specular gives
                // the 28-byte VERTEX2D stride.
                std::memcpy(v2[k], &q[k], 20);
                v2[k][5] = q[k].u0, v2[k][6] = q[k].v0;
            }
            Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v2, 28);
        }
    }
    return 0;
}
