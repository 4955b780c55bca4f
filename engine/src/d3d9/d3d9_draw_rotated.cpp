// Rotated graphs on Direct3D 9. The centre offset is chosen by the parity of
// the graph's size so that graphs at whole-pixel positions land on the pixel
// grid, and quads whose edges come out axis-parallel after a turn by about a
// right angle move by half a pixel for the same reason.
#include <algorithm>
#include <cmath>

#include "core/clib.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_quad.h"
#include "graphics/common/graphics_far_quad.h"
#include "graphics/graphics.h"

namespace {

// Both constants are radians: four degrees and a right angle, the unit NearAxis counts in.
constexpr double kFourDegrees = 0.06981317007977318;
constexpr double kRightAngle = 1.5707963267948966;

// Within 4 degrees of 0, 90, 180, 270 or 360 degrees, or outside -4 to 364.
bool NearAxis(double a) {
    // Angles are not reduced to one turn: anything below -4 or above 364 degrees returns true at
    // once, and the loop checks 0 to 4 right angles.
    if (a < -kFourDegrees || a > 4 * kRightAngle + kFourDegrees) return true;
    for (int i = 0; i <= 4; i++)
        if (a > i * kRightAngle - kFourDegrees && a < i * kRightAngle + kFourDegrees) return true;
    return false;
}

// Taking fabs of the part past trunc also serves negatives: -2.9995 leaves 0.9995, which passes.
bool NearWhole(float v) {
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
}

// The pivot (hw, hh) of graph space lands on (cx, cy); symmetric allows reflecting the bottom
// corners instead of turning them, and offGrid and nearAxis choose the snapping.
struct PLACEMENT {
    float cx, cy, hw, hh, sx, sy, sin, cos;
    bool symmetric, offGrid, nearAxis;
};

// E.g. W 4, H 2, scale 1, angle 0, centre (10, 5): vertex (0, 0) becomes (-2, -1) and lands at (8,
// 4); the blend coordinates start at 0.
D3D9_CORNER Turn(const PLACEMENT &p, const float *vertex) {
    const float X = (vertex[0] - p.hw) * p.sx, Y = (vertex[1] - p.hh) * p.sy;
    return {X * p.cos - Y * p.sin + p.cx, X * p.sin + Y * p.cos + p.cy, vertex[2], vertex[3], 0, 0};
}

void Shift(D3D9_CORNER c[4], float dx, float dy) {
    for (int k = 0; k < 4; k++)
        c[k].x += dx, c[k].y += dy;
}

// Vertex 0 against vertices 2 and 1 of the written order (BL and TR).
bool AxisParallelX(const D3D9_CORNER c[4]) {
    // With a tolerance of 0.01, equal x of vertices 0 and 2, or of 0 and 1, means that edge stands
    // vertical.
    return std::fabs(c[0].x - c[2].x) < 0.01f || std::fabs(c[0].x - c[1].x) < 0.01f;
}
bool AxisParallelY(const D3D9_CORNER c[4]) {
    return std::fabs(c[0].y - c[1].y) < 0.01f || std::fabs(c[0].y - c[2].y) < 0.01f;
}

} // namespace

namespace {

// A quad too far away for the rasteriser's precision is cut to the draw area
// first (graphics_far_quad.h).
void PutQuadNear(const D3D9_CORNER c[4]) {
    bool far = false;
    for (int k = 0; k < 4; k++)
        far = far || Graphics_IsFarCorner(c[k].x, c[k].y);
    if (!far) {
        D3D9_PutQuad(c);
        return;
    }
    GRAPHICS_FAR_POINT points[4];
    for (int k = 0; k < 4; k++)
        points[k] = {{c[k].x, c[k].y, c[k].u, c[k].v, c[k].bu, c[k].bv}};
    auto corner = [](const GRAPHICS_FAR_POINT &p) {
        return D3D9_CORNER{(float)p.A[0], (float)p.A[1], (float)p.A[2],
                           (float)p.A[3], (float)p.A[4], (float)p.A[5]};
    };
    Graphics_CutFarQuad(
        points, GRAPHICS.DrawArea,
        [&](const GRAPHICS_FAR_POINT &p, const GRAPHICS_FAR_POINT &q, const GRAPHICS_FAR_POINT &r) {
            // Each cut piece is a triangle, sent as a quad whose last two corners coincide.
            const D3D9_CORNER t[4] = {corner(p), corner(q), corner(r), corner(r)};
            D3D9_PutQuad(t);
        });
}

} // namespace

int Graphics_D3D9_DrawRotatedGraph(int x, int y, float fx, float fy, double scale, double angle,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                   int turnFlag, int intFlag) {
    // A zero scale would collapse every quad, so it is refused.
    if (!Direct3DDevice9_IsValid() || scale == 0.0) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    Graphics_D3D9_BeginScene();
    // The texture is set before the settings are applied so the application sees it.
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile));
    Graphics_D3D9_ApplyDrawSettingIfNeeded(Graphics_D3D9_GraphDrawFlags(graph, transFlag));

    PLACEMENT p;
    p.sin = 0.0f, p.cos = 1.0f;
    if (angle != 0.0) CLib_sincosf((float)angle, &p.sin, &p.cos);
    p.sx = (float)scale * (turnFlag ? -1.0f : 1.0f);
    p.sy = (float)scale;
    const int W = graph->Width, H = graph->Height;
    const bool oddW = (W & 1) != 0, oddH = (H & 1) != 0;
    p.hw = (float)W / 2, p.hh = (float)H / 2;
    p.symmetric = true, p.offGrid = false, p.nearAxis = false;
    // Only intFlag or DrawMode 0 takes the pixel-exact placements; otherwise the float position
    // moves half a pixel.
    const bool careful = intFlag || GRAPHICS.DrawMode == 0;
    const bool whole = std::fabs(fx - (float)x) < 0.00001f && std::fabs(fy - (float)y) < 0.00001f;
    if (!careful) {
        p.cx = fx - 0.5f, p.cy = fy - 0.5f;
    } else if (!whole) {
        // fx 10.3 with x 10 gives centre 10, and the placement is marked offGrid for snapping.
        p.cx = (float)x, p.cy = (float)y;
        p.symmetric = false, p.offGrid = true;
    } else if (scale != 1.0 || (oddW && oddH)) {
        p.cx = (float)x - (oddW && oddH && scale == 1.0 ? 0.0f : 0.5f);
        p.cy = (float)y - (oddW && oddH && scale == 1.0 ? 0.0f : 0.5f);
    } else if (!oddW && !oddH) {
        // W 4 at x 10: centre 9.5, edges 7.5 and 11.5, pixels 8 to 11.
        p.cx = (float)x - 0.5f, p.cy = (float)y - 0.5f;
        p.symmetric = false;
    } else {
        // One size odd and one even: the even side's pivot moves instead. W 4, H 3 at (10, 10)
        // gives x edges 8.5 and 12.5 and y edges 8.5 and 11.5. The pivot is then off the middle,
        // so reflection is barred.
        p.cx = (float)x, p.cy = (float)y;
        if (!oddW) p.hw -= 0.5f;
        if (!oddH) p.hh -= 0.5f;
        p.symmetric = false;
    }
    if (intFlag == 1 && careful && whole && angle != 0.0 && (oddW || oddH)) p.nearAxis = NearAxis(angle);

    const bool blended = D3D9BATCH.VertexKind == 2 && blendGraph && blendGraph->DrawTileNum > 0;
    // A single tile's corners are the graph's, so reflecting through the centre maps vertex 0 to 3
    // and 1 to 2.
    const bool shortcut = graph->DrawTileNum == 1 && p.symmetric;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &t = graph->DrawTile[i];
        // Blended tiles re-apply the recipe only when a texture changed; plain tiles after the
        // first always do.
        if (blended) {
            Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(t.Tile));
            const GRAPH_DRAW_TILE &b = D3D9_BlendTileFor(graph, blendGraph, i);
            Graphics_D3D9_DrawSetting_SetBlendTexture(Graphics_D3D9_TileTexture(b.Tile), b.Tile->TextureWidth,
                                                      b.Tile->TextureHeight);
            if (D3D9DRAW.TextureChanged) Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
        } else if (i > 0) {
            Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(t.Tile));
            Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 1);
        }
        D3D9_CORNER c[4];
        c[0] = Turn(p, t.Vertex[0]);
        c[1] = Turn(p, t.Vertex[1]);
        if (shortcut) {
            // The bottom corners are the top ones reflected through the centre.
            c[3] = {2 * p.cx - c[0].x, 2 * p.cy - c[0].y, t.Vertex[3][2], t.Vertex[3][3], 0, 0};
            c[2] = {2 * p.cx - c[1].x, 2 * p.cy - c[1].y, t.Vertex[2][2], t.Vertex[2][3], 0, 0};
        } else {
            c[2] = Turn(p, t.Vertex[2]);
            c[3] = Turn(p, t.Vertex[3]);
        }
        if (blended) {
            // Blended quads are never snapped.
            for (int k = 0; k < 4; k++)
                D3D9_BlendCoords(graph, blendGraph, i, t.Vertex[k][0], t.Vertex[k][1], &c[k].bu, &c[k].bv);
        } else if (angle != 0.0 && shortcut) {
            // Here the snap needs no whole-number test.
            if (p.nearAxis) {
                if (AxisParallelX(c)) Shift(c, -0.5f, 0.0f);
                if (AxisParallelY(c)) Shift(c, 0.0f, -0.5f);
            }
        } else if (angle != 0.0 && (p.offGrid || p.nearAxis)) {
            // An axis snaps only if it is allowed (offGrid, or an odd size on it), corner 0 is
            // within 0.001 of a whole number on it, and an edge is parallel to it: x 12.0 with
            // vertical edges moves to 11.5.
            const bool wx = NearWhole(c[0].x), wy = NearWhole(c[0].y);
            const bool mayX = p.offGrid || oddW, mayY = p.offGrid || oddH;
            const bool snapX = mayX && wx && AxisParallelX(c), snapY = mayY && wy && AxisParallelY(c);
            Shift(c, snapX ? -0.5f : 0.0f, snapY ? -0.5f : 0.0f);
        }
        PutQuadNear(c);
    }
    return 0;
}
