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
#include "graphics/graphics.h"

namespace {

constexpr double kFourDegrees = 0.06981317007977318;
constexpr double kRightAngle = 1.5707963267948966;

// Within 4 degrees of 0, 90, 180, 270 or 360 degrees, or outside -4 to 364.
bool NearAxis(double a) {
    if (a < -kFourDegrees || a > 4 * kRightAngle + kFourDegrees) return true;
    for (int i = 0; i <= 4; i++)
        if (a > i * kRightAngle - kFourDegrees && a < i * kRightAngle + kFourDegrees) return true;
    return false;
}

bool NearWhole(float v) {
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
}

struct PLACEMENT {
    float cx, cy, hw, hh, sx, sy, sin, cos;
    bool symmetric, offGrid, nearAxis;
};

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
    return std::fabs(c[0].x - c[2].x) < 0.01f || std::fabs(c[0].x - c[1].x) < 0.01f;
}
bool AxisParallelY(const D3D9_CORNER c[4]) {
    return std::fabs(c[0].y - c[1].y) < 0.01f || std::fabs(c[0].y - c[2].y) < 0.01f;
}

} // namespace

namespace {

// A quad whose corners lie so far away that the rasteriser's single
// precision loses its edges (billions of pixels: a picture turned at a huge
// scale) is cut first, in double precision, to the draw area and a pixel
// around it: each of its two triangles becomes the polygon inside, drawn as
// a fan, its texture coordinates interpolated as the triangle maps them.
constexpr float kFarCorner = 16777216.0f;

void PutQuadNear(const D3D9_CORNER c[4]) {
    bool far = false;
    for (int k = 0; k < 4; k++)
        far = far || !(std::fabs(c[k].x) < kFarCorner && std::fabs(c[k].y) < kFarCorner);
    if (!far) {
        D3D9_PutQuad(c);
        return;
    }
    struct Point {
        double a[6]; // x, y, u, v, bu, bv
    };
    const RECT &r = GRAPHICS.DrawArea;
    const double bounds[4] = {r.left - 1.0, r.top - 1.0, r.right + 1.0, r.bottom + 1.0};
    const int triangles[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (const auto &tri : triangles) {
        Point poly[8], next[8];
        int n = 3;
        for (int i = 0; i < 3; i++) {
            const D3D9_CORNER &k = c[tri[i]];
            poly[i] = {{k.x, k.y, k.u, k.v, k.bu, k.bv}};
        }
        // Each edge of the bounds in turn: left, top, right, bottom.
        for (int e = 0; e < 4 && n > 0; e++) {
            const int axis = e % 2;
            auto inside = [&](const Point &p) {
                return e < 2 ? p.a[axis] >= bounds[e] : p.a[axis] <= bounds[e];
            };
            int m = 0;
            for (int i = 0; i < n; i++) {
                const Point &p = poly[i], &q = poly[(i + 1) % n];
                if (inside(p)) next[m++] = p;
                if (inside(p) != inside(q)) {
                    const double t = (bounds[e] - p.a[axis]) / (q.a[axis] - p.a[axis]);
                    Point cut;
                    for (int j = 0; j < 6; j++)
                        cut.a[j] = p.a[j] + (q.a[j] - p.a[j]) * t;
                    next[m++] = cut;
                }
            }
            n = m;
            std::copy(next, next + m, poly);
        }
        for (int i = 1; i + 1 < n; i++) {
            const Point *f[3] = {&poly[0], &poly[i], &poly[i + 1]};
            D3D9_CORNER q[4];
            for (int k = 0; k < 3; k++)
                q[k] = {(float)f[k]->a[0], (float)f[k]->a[1], (float)f[k]->a[2],
                        (float)f[k]->a[3], (float)f[k]->a[4], (float)f[k]->a[5]};
            q[3] = q[2];
            D3D9_PutQuad(q);
        }
    }
}

} // namespace

int Graphics_D3D9_DrawRotatedGraph(int x, int y, float fx, float fy, double scale, double angle,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                   int turnFlag, int intFlag) {
    if (!Direct3DDevice9_IsValid() || scale == 0.0) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    Graphics_D3D9_BeginScene();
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
    const bool careful = intFlag || GRAPHICS.DrawMode == 0;
    const bool whole = std::fabs(fx - (float)x) < 0.00001f && std::fabs(fy - (float)y) < 0.00001f;
    if (!careful) {
        p.cx = fx - 0.5f, p.cy = fy - 0.5f;
    } else if (!whole) {
        p.cx = (float)x, p.cy = (float)y;
        p.symmetric = false, p.offGrid = true;
    } else if (scale != 1.0 || (oddW && oddH)) {
        p.cx = (float)x - (oddW && oddH && scale == 1.0 ? 0.0f : 0.5f);
        p.cy = (float)y - (oddW && oddH && scale == 1.0 ? 0.0f : 0.5f);
    } else if (!oddW && !oddH) {
        p.cx = (float)x - 0.5f, p.cy = (float)y - 0.5f;
        p.symmetric = false;
    } else {
        p.cx = (float)x, p.cy = (float)y;
        if (!oddW) p.hw -= 0.5f;
        if (!oddH) p.hh -= 0.5f;
        p.symmetric = false;
    }
    if (intFlag == 1 && careful && whole && angle != 0.0 && (oddW || oddH)) p.nearAxis = NearAxis(angle);

    const bool blended = D3D9BATCH.VertexKind == 2 && blendGraph && blendGraph->DrawTileNum > 0;
    const bool shortcut = graph->DrawTileNum == 1 && p.symmetric;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &t = graph->DrawTile[i];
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
            for (int k = 0; k < 4; k++)
                D3D9_BlendCoords(graph, blendGraph, i, t.Vertex[k][0], t.Vertex[k][1], &c[k].bu, &c[k].bv);
        } else if (angle != 0.0 && shortcut) {
            if (p.nearAxis) {
                if (AxisParallelX(c)) Shift(c, -0.5f, 0.0f);
                if (AxisParallelY(c)) Shift(c, 0.0f, -0.5f);
            }
        } else if (angle != 0.0 && (p.offGrid || p.nearAxis)) {
            const bool wx = NearWhole(c[0].x), wy = NearWhole(c[0].y);
            const bool mayX = p.offGrid || oddW, mayY = p.offGrid || oddH;
            const bool snapX = mayX && wx && AxisParallelX(c), snapY = mayY && wy && AxisParallelY(c);
            Shift(c, snapX ? -0.5f : 0.0f, snapY ? -0.5f : 0.0f);
        }
        PutQuadNear(c);
    }
    return 0;
}
