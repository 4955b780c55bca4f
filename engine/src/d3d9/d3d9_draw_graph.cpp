// Graphs through the Direct3D 9 vertex batch: unscaled at a position, on a
// rectangle (scaled or mirrored) and as a free quad. Pixel centres lie on
// integer coordinates here, so graph positions move by -0.5; a graph that
// is not wholly inside the draw area is cut at its edges with its texture
// coordinates moved alike, so that what is left samples the same texels.
#include <algorithm>
#include <cstring>

#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw.h"
#include "d3d9/d3d9_quad.h"
#include "d3d9/d3d9_draw_setting.h"
#include "graphics/graphics.h"

namespace {

// Sets a graph tile's texture (and for blend-textured draws the paired blend
// tile's) and chooses the recipe again for it.
void UseTile(const GRAPH_DRAW_TILE &tile, const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend,
             int index) {
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(tile.Tile));
    if (D3D9BATCH.VertexKind == 2 && blend && blend->DrawTileNum > 0) {
        const GRAPH_DRAW_TILE &b = D3D9_BlendTileFor(graph, blend, index);
        Graphics_D3D9_DrawSetting_SetBlendTexture(Graphics_D3D9_TileTexture(b.Tile), b.Tile->TextureWidth,
                                                  b.Tile->TextureHeight);
        if (D3D9DRAW.TextureChanged) Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
    } else {
        Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
    }
}

// Moves each corner into the clip bounds; a texture coordinate moves by the
// same distance divided by its pixels per unit (negative when mirrored).
// Blend sizes of 0 leave the blend coordinates alone.
void Clip(D3D9_CORNER c[4], const float bounds[4], float texW, float texH, float blendW, float blendH) {
    const float ibw = blendW != 0 ? 1.0f / blendW : 0.0f, ibh = blendH != 0 ? 1.0f / blendH : 0.0f;
    for (int k = 0; k < 4; k++) {
        D3D9_CORNER &p = c[k];
        if (p.x < bounds[0]) {
            const float d = bounds[0] - p.x;
            p.u += d / texW, p.bu += d * ibw, p.x = bounds[0];
        } else if (p.x > bounds[2]) {
            const float d = p.x - bounds[2];
            p.u -= d / texW, p.bu -= d * ibw, p.x = bounds[2];
        }
        if (p.y < bounds[1]) {
            const float d = bounds[1] - p.y;
            p.v += d / texH, p.bv += d * ibh, p.y = bounds[1];
        } else if (p.y > bounds[3]) {
            const float d = p.y - bounds[3];
            p.v -= d / texH, p.bv -= d * ibh, p.y = bounds[3];
        }
    }
}

// Every tile of a graph, scaled by (sx, sy) about the graph's origin placed at (ox, oy).
void DrawTiles(GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blend, float ox, float oy, float sx, float sy,
               bool inside, float clipShift) {
    const RECT &a = GRAPHICS.DrawArea;
    const float bounds[4] = {(float)a.left + clipShift, (float)a.top + clipShift, (float)a.right + clipShift,
                             (float)a.bottom + clipShift};
    const bool blended = D3D9BATCH.VertexKind == 2 && blend && blend->DrawTileNum > 0;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &t = graph->DrawTile[i];
        if (blended || i > 0) UseTile(t, graph, blend, i);
        D3D9_CORNER c[4];
        for (int k = 0; k < 4; k++) {
            // TL and BL share the left edge, TL and TR the top.
            const float gx = t.Vertex[k & 1][0], gy = t.Vertex[k & 2][1];
            c[k].x = gx * sx + ox, c[k].y = gy * sy + oy;
            c[k].u = t.Vertex[k & 1][2], c[k].v = t.Vertex[k & 2][3];
            c[k].bu = c[k].bv = 0;
            if (blended) D3D9_BlendCoords(graph, blend, i, gx, gy, &c[k].bu, &c[k].bv);
        }
        if (!inside)
            Clip(c, bounds, (float)t.Tile->TextureWidth * sx, (float)t.Tile->TextureHeight * sy,
                 blended ? D3D9DRAW.BlendTextureWidth * sx : 0.0f,
                 blended ? D3D9DRAW.BlendTextureHeight * sy : 0.0f);
        D3D9_PutQuad(c);
    }
}

// 1 inside, 0 partly inside, -1 wholly outside the draw area (64-bit: a
// graph placed near the end of int reaches past it).
int Placement(int64_t l, int64_t t, int64_t r, int64_t b) {
    const RECT &a = GRAPHICS.DrawArea;
    if (r <= a.left || b <= a.top || l >= a.right || t >= a.bottom) return -1;
    return l >= a.left && t >= a.top && r <= a.right && b <= a.bottom ? 1 : 0;
}

int BeginGraphDraw(GRAPH_HANDLE_DATA *graph, unsigned flags) {
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile));
    Graphics_D3D9_ApplyDrawSettingIfNeeded(flags);
    return 0;
}

} // namespace

int Graphics_D3D9_DrawGraph(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA *graph,
                            GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    unsigned flags = Graphics_D3D9_GraphDrawFlags(graph, transFlag);
    if (intFlag) flags |= D3D9_DRAWFLAG_INTPOS;
    BeginGraphDraw(graph, flags);
    const int place = Placement(x, y, (int64_t)x + graph->Width, (int64_t)y + graph->Height);
    if (place < 0) return 0;
    DrawTiles(graph, blendGraph, fx - 0.5f, fy - 0.5f, 1.0f, 1.0f, place > 0, 0.0f);
    return 0;
}

int Graphics_D3D9_DrawGraphToRect(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int intFlag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!graph || graph->DrawTileNum < 1 || x1 == x2 || y1 == y2) return -1;
    unsigned flags = Graphics_D3D9_GraphDrawFlags(graph, transFlag);
    if (intFlag && GRAPHICS.DrawMode != 1) flags |= D3D9_DRAWFLAG_INTPOS;
    BeginGraphDraw(graph, flags);
    const int place = Placement(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (place < 0) return 0;
    const float sx = (fx2 - fx1) / (float)graph->Width, sy = (fy2 - fy1) / (float)graph->Height;
    DrawTiles(graph, blendGraph, fx1 - 0.5f, fy1 - 0.5f, sx, sy, place > 0, -0.5f);
    return 0;
}

int Graphics_D3D9_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                GRAPH_HANDLE_DATA *blendGraph) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!param || !graph || graph->DrawTileNum != 1) return -1;
    BeginGraphDraw(graph, Graphics_D3D9_GraphDrawFlags(graph, param->Flags));
    const bool blended = D3D9BATCH.VertexKind == 2 && blendGraph && blendGraph->DrawTileNum > 0;
    if (blended) UseTile(graph->DrawTile[0], graph, blendGraph, 0);
    const GRAPH_DRAW_TILE &t = graph->DrawTile[0];
    D3D9_CORNER c[4];
    for (int k = 0; k < 4; k++) {
        c[k] = {param->Vertex[k][0], param->Vertex[k][1], param->Vertex[k][2], param->Vertex[k][3], 0, 0};
        if (blended) {
            // From the graph's own tile corner against the blend tile's same corner.
            const GRAPH_DRAW_TILE &b = blendGraph->DrawTile[0];
            c[k].bu = (t.Vertex[k][0] - b.Vertex[k][0] + (float)D3D9_BlendPosition[0]) *
                      D3D9DRAW.InvBlendTextureWidth;
            c[k].bv = (t.Vertex[k][1] - b.Vertex[k][1] + (float)D3D9_BlendPosition[1]) *
                      D3D9DRAW.InvBlendTextureHeight;
        }
    }
    D3D9_PutQuad(c);
    return 0;
}
