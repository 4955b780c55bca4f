// Triangles: textured affinely from a source image, or in one flat colour.
// Set-up in 14.18 fixed point (sorted vertices, texture gradients, one or two
// segments per edge), then one span per row, clipped to the draw area. The
// quadrilateral mapper draws its two triangles through the same code. The
// arithmetic is 64-bit (128-bit for the products of two differences), so that
// corners may lie far outside the destination; the rows outside the draw area
// are passed over in one step each, so a draw costs the rows it draws.
#include <algorithm>
#include <cmath>

#include "core/clib.h"
#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

namespace {

constexpr int64_t kFixOne = 262144; // 1.0 in 14.18
// Texture gradients are held within 32 bits (14.18: 8192 texels a pixel).
constexpr int64_t kGradLimit = INT32_MAX;
// The texture reference is kept within this many pixels of the draw area:
// the gradients are rounded to whole 14.18 units, whose error grows with the
// distance from the reference. Vertices as far off the area's corner as the
// destination's own coordinates can reach keep their own pixel.
constexpr int64_t kRefReach = 8192;

using Wide = __int128;

struct Segment {
    int64_t StartX, StartY, Step, Rows;
};

struct Edge {
    Segment Seg[2];
    int Count; // 1 or 2
};

struct TriSetup {
    Edge Left, Right;
    int64_t RefX, RefY, RefU, RefV; // reference pixel: whole pixels, 14.18 texture coordinate
    int64_t DuDx, DuDy, DvDx, DvDy; // 14.18 per pixel
    RECT Area;
};

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Moves the texture reference of t from a pixel far outside the area to the
// nearest pixel within kRefReach of it, with the coordinate the exact
// gradients (14.18 per pixel) give there.
void Tri_NearReference(TriSetup *t, double dudx, double dudy, double dvdx, double dvdy) {
    const RECT &a = t->Area;
    const int64_t x = Clamp64(t->RefX, (int64_t)a.left - kRefReach, (int64_t)a.right + kRefReach);
    const int64_t y = Clamp64(t->RefY, (int64_t)a.top - kRefReach, (int64_t)a.bottom + kRefReach);
    if (x == t->RefX && y == t->RefY) return;
    const double mx = (double)(x - t->RefX), my = (double)(y - t->RefY);
    const int64_t reach = MEMIMG_FAR_LIMIT << 20;
    t->RefU = MemImg_Trunc64((double)t->RefU + std::floor(mx * dudx + my * dudy + 0.5), reach);
    t->RefV = MemImg_Trunc64((double)t->RefV + std::floor(mx * dvdx + my * dvdy + 0.5), reach);
    t->RefX = x;
    t->RefY = y;
}

// Row count and step of a segment; false when it has no rows.
bool Tri_Segment(Segment *s, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    s->StartX = x0;
    s->StartY = y0;
    s->Rows = (y1 - y0) / kFixOne;
    if (s->Rows == 0) return false;
    s->Step = (x1 - x0) / s->Rows;
    return true;
}

// Sorts, solves the gradients and builds the edges. False: nothing to draw.
bool Tri_Setup(TriSetup *t, const MEMIMG_TRIANGLE_VERTEX v[3]) {
    int64_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; i++) {
        X[i] = v[i].X * kFixOne + kFixOne / 2;
        Y[i] = v[i].Y * kFixOne + kFixOne / 2;
        U[i] = v[i].U * kFixOne;
        V[i] = v[i].V * kFixOne;
    }
    int xo[3] = {0, 1, 2}, yo[3] = {0, 1, 2};
    for (int i = 0; i < 2; i++)
        for (int j = i + 1; j < 3; j++) {
            if (X[xo[i]] > X[xo[j]]) std::swap(xo[i], xo[j]);
            if (Y[yo[i]] > Y[yo[j]]) std::swap(yo[i], yo[j]);
        }
    const int a = xo[0], b = xo[1], c = xo[2];
    const Wide dxR = v[c].X - v[a].X, dyR = v[c].Y - v[a].Y, duR = (int64_t)v[c].U - v[a].U,
               dvR = (int64_t)v[c].V - v[a].V;
    const Wide dxM = v[b].X - v[a].X, dyM = v[b].Y - v[a].Y, duM = (int64_t)v[b].U - v[a].U,
               dvM = (int64_t)v[b].V - v[a].V;
    const Wide cross = dxR * dyM - dxM * dyR;
    if (cross == 0) return false;
    const double gux = (double)(duR * dyM - duM * dyR) * 262144.0 / (double)cross,
                 guy = (double)(duM * dxR - duR * dxM) * 262144.0 / (double)cross,
                 gvx = (double)(dvR * dyM - dvM * dyR) * 262144.0 / (double)cross,
                 gvy = (double)(dvM * dxR - dvR * dxM) * 262144.0 / (double)cross;
    t->DuDx = MemImg_Trunc64(gux, kGradLimit);
    t->DuDy = MemImg_Trunc64(guy, kGradLimit);
    t->DvDx = MemImg_Trunc64(gvx, kGradLimit);
    t->DvDy = MemImg_Trunc64(gvy, kGradLimit);
    t->RefX = X[a] / kFixOne;
    t->RefY = Y[a] / kFixOne;
    t->RefU = U[a];
    t->RefV = V[a];
    Tri_NearReference(t, gux, guy, gvx, gvy);

    const int T = yo[0], M = yo[1], B = yo[2];
    t->Left.Count = t->Right.Count = 1;
    bool ok;
    if (Y[T] == Y[M]) {
        int lt = X[T] > X[M] ? M : T, rt = lt == M ? T : M;
        ok = Tri_Segment(&t->Left.Seg[0], X[lt], Y[lt], X[B], Y[B]) &&
             Tri_Segment(&t->Right.Seg[0], X[rt], Y[rt], X[B], Y[B]);
    } else if (Y[M] == Y[B]) {
        int lb = X[M] > X[B] ? B : M, rb = lb == B ? M : B;
        ok = Tri_Segment(&t->Left.Seg[0], X[T], Y[T], X[lb], Y[lb]) &&
             Tri_Segment(&t->Right.Seg[0], X[T], Y[T], X[rb], Y[rb]);
    } else {
        double sM = (double)(X[M] - X[T]) / ((double)(Y[M] - Y[T]) / 262144.0);
        double sB = (double)(X[B] - X[T]) / ((double)(Y[B] - Y[T]) / 262144.0);
        if (sB > sM) {
            t->Left.Count = 2;
            ok = Tri_Segment(&t->Left.Seg[0], X[T], Y[T], X[M], Y[M]) &&
                 Tri_Segment(&t->Left.Seg[1], X[M], Y[M], X[B], Y[B]) &&
                 Tri_Segment(&t->Right.Seg[0], X[T], Y[T], X[B], Y[B]);
        } else {
            // The lower right segment starts one unit right of the middle vertex.
            t->Right.Count = 2;
            ok = Tri_Segment(&t->Right.Seg[0], X[T], Y[T], X[M], Y[M]) &&
                 Tri_Segment(&t->Right.Seg[1], X[M] + 1, Y[M], X[B], Y[B]) &&
                 Tri_Segment(&t->Left.Seg[0], X[T], Y[T], X[B], Y[B]);
        }
    }
    return ok;
}

// Walks the rows and calls span(y, x, n) for each span clipped to the area:
// n pixels from column x on row y.
template <class Span> void Tri_Walk(const TriSetup &t, Span &&span) {
    const RECT &a = t.Area;
    int li = 0, ri = 0;
    int64_t lx = t.Left.Seg[0].StartX, rx = t.Right.Seg[0].StartX;
    int64_t lcount = t.Left.Seg[0].Rows, rcount = t.Right.Seg[0].Rows;
    int64_t y = t.Left.Seg[0].StartY / kFixOne, x = lx / kFixOne, n = rx / kFixOne - x;
    for (;;) {
        if (y < a.top || y >= a.bottom) {
            // Rows above or below the area draw nothing: pass over all but
            // the last row of both edges' segments at once.
            int64_t k = std::min(lcount, rcount) - 1;
            if (y < a.top) k = std::min<int64_t>(k, a.top - y);
            if (k > 0) {
                lx += k * t.Left.Seg[li].Step;
                rx += k * t.Right.Seg[ri].Step;
                y += k;
                lcount -= k;
                rcount -= k;
                x = lx / kFixOne;
                n = rx / kFixOne - x;
            }
        }
        if (x < a.left) {
            n -= a.left - x;
            x = a.left;
        }
        n += 1;
        if (y >= a.top && y < a.bottom && x < a.right && n > 0)
            span((int)y, (int)x, (int)std::min<int64_t>(n, a.right - x));
        lx += t.Left.Seg[li].Step;
        rx += t.Right.Seg[ri].Step;
        x = lx / kFixOne;
        n = rx / kFixOne - x;
        y += 1;
        if (--lcount == 0) {
            if (li + 1 >= t.Left.Count) return;
            li++;
            lx = t.Left.Seg[li].StartX;
            x = lx / kFixOne;
            y = t.Left.Seg[li].StartY / kFixOne;
            lcount = t.Left.Seg[li].Rows;
            n = rx / kFixOne - x;
        }
        if (--rcount == 0) {
            if (ri + 1 >= t.Right.Count) return;
            ri++;
            rx = t.Right.Seg[ri].StartX;
            rcount = t.Right.Seg[ri].Rows;
            n = rx / kFixOne - x;
        }
    }
}

struct TexSpan {
    uint8_t *Dest;
    ptrdiff_t DestPitch;
    const uint8_t *Tex;
    ptrdiff_t TexPitch;
    const uint8_t *Blend;
    ptrdiff_t BlendPitch;
    int64_t LimitU, LimitV;
    SoftSource Source;
    const SoftRule *Rule;
};

// Draws the spans that walk(span) hands over: span(t, y, x, n) with the
// triangle t whose reference vertex and gradients give the texture
// coordinates.
template <class F, bool PAL, int RULE, bool BLEND, class Walk>
void Tri_Textured(const TexSpan &s, Walk &&walk) {
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    const SoftRule r = *s.Rule;
    const SoftSource source = s.Source;
    walk([&](const TriSetup &t, int y, int x, int n) {
        // Texture coordinates are worked out afresh for every row.
        int64_t u = t.RefU + (x - t.RefX) * t.DuDx + (y - t.RefY) * t.DuDy;
        int64_t v = t.RefV + (x - t.RefX) * t.DvDx + (y - t.RefY) * t.DvDy;
        uint8_t *dp = s.Dest + (ptrdiff_t)y * s.DestPitch + (ptrdiff_t)x * F::kBytes;
        for (int i = 0; i < n; i++, dp += F::kBytes, u += t.DuDx, v += t.DvDx) {
            if ((uint64_t)u >= (uint64_t)s.LimitU || (uint64_t)v >= (uint64_t)s.LimitV) continue;
            int tx = (int)(u >> 18), ty = (int)(v >> 18);
            SoftTexel tex;
            Soft_Decode<F, PAL>(s.Tex + (ptrdiff_t)ty * s.TexPitch + (ptrdiff_t)tx * source.Bytes, source,
                                &tex);
            int form = Soft_Form(tex, r);
            if (form == SOFT_SKIP) continue;
            int w = BLEND ? MemImg_BlendGraphBorderTable[s.Blend[(ptrdiff_t)ty * s.BlendPitch + tx]] : 0;
            Soft_Apply<F, RULE, BLEND>(dp, tex, w, form == SOFT_ALPHA, r);
        }
    });
}

// The texture spans of one draw: the rule and the pointers. False: the draw
// draws nothing.
bool Tri_PrepareTextured(TexSpan *s, SoftRule *rule, MEMIMG *dest, const MEMIMG *src, int transFlag,
                         const MEMIMG *blendImage) {
    const MEMIMG_BASE *sb = src->Base;
    if (src->Width < 1 || src->Height < 1) return false;
    if (blendImage && !Soft_BlendImageCovers(blendImage, src->Width, src->Height)) return false;
    if (!Soft_SetupRule(rule, SOFT_ROUTINE_TRIANGLE, src, blendImage != nullptr, transFlag)) return false;
    s->Dest = dest->UseImage;
    s->DestPitch = dest->Base->Pitch;
    s->Tex = src->UseImage;
    s->TexPitch = sb->Pitch;
    s->Blend = blendImage ? blendImage->UseImage : nullptr;
    s->BlendPitch = blendImage ? blendImage->Base->Pitch : 0;
    s->LimitU = (int64_t)src->Width << 18;
    s->LimitV = (int64_t)src->Height << 18;
    s->Source = Soft_SourceOf(src);
    s->Rule = rule;
    return true;
}

// One triangle as the device paths fill it: a pixel is drawn when its centre
// lies inside, or on a top or left edge, with positions in 1/256 pixel, so
// that triangles sharing an edge draw each pixel of it once; its texture
// coordinates are those of the pixel's centre.
struct CentreTri {
    struct Vertex {
        int64_t X, Y; // 1/256 pixel
        double U, V;  // texels
    };
    int64_t X[3], Y[3];
    double U[3], V[3];
    static CentreTri Of(const Vertex &a, const Vertex &b, const Vertex &c) {
        return {{a.X, b.X, c.X}, {a.Y, b.Y, c.Y}, {a.U, b.U, c.U}, {a.V, b.V, c.V}};
    }
};

template <class Span> void Tri_WalkCentres(const CentreTri &c, const RECT &area, Span &&span) {
    int64_t X[3] = {c.X[0], c.X[1], c.X[2]}, Y[3] = {c.Y[0], c.Y[1], c.Y[2]};
    double U[3] = {c.U[0], c.U[1], c.U[2]}, V[3] = {c.V[0], c.V[1], c.V[2]};
    const Wide area2 = (Wide)(X[1] - X[0]) * (Y[2] - Y[0]) - (Wide)(Y[1] - Y[0]) * (X[2] - X[0]);
    if (area2 == 0) return;
    if (area2 < 0) {
        std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
        std::swap(U[1], U[2]), std::swap(V[1], V[2]);
    }
    // Edge i runs from vertex i to vertex i + 1; the inside is on its right
    // on the screen (rows grow downward).
    int64_t ex[3], ey[3];
    bool topLeft[3];
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        ex[i] = X[j] - X[i], ey[i] = Y[j] - Y[i];
        topLeft[i] = ey[i] < 0 || (ey[i] == 0 && ex[i] > 0);
    }
    auto inside = [&](int64_t px, int64_t py) {
        for (int i = 0; i < 3; i++) {
            const Wide e = (Wide)ex[i] * (py - Y[i]) - (Wide)ey[i] * (px - X[i]);
            if (e < 0 || (e == 0 && !topLeft[i])) return false;
        }
        return true;
    };
    // Texture coordinates in 14.18 from the pixel (RefX, RefY) at the first
    // vertex's pixel, at pixel centres.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double dx1 = X[1] / 256.0 - x0, dy1 = Y[1] / 256.0 - y0, dx2 = X[2] / 256.0 - x0,
                 dy2 = Y[2] / 256.0 - y0, det = dx1 * dy2 - dx2 * dy1;
    const double dudx = ((U[1] - U[0]) * dy2 - (U[2] - U[0]) * dy1) / det,
                 dudy = ((U[2] - U[0]) * dx1 - (U[1] - U[0]) * dx2) / det,
                 dvdx = ((V[1] - V[0]) * dy2 - (V[2] - V[0]) * dy1) / det,
                 dvdy = ((V[2] - V[0]) * dx1 - (V[1] - V[0]) * dx2) / det;
    // The reference pixel is the first vertex's, or the nearest one within
    // kRefReach of the area for a vertex far outside it.
    TriSetup t;
    t.RefX =
        Clamp64((int64_t)std::floor(x0), (int64_t)area.left - kRefReach, (int64_t)area.right + kRefReach);
    t.RefY =
        Clamp64((int64_t)std::floor(y0), (int64_t)area.top - kRefReach, (int64_t)area.bottom + kRefReach);
    const double cx = (double)t.RefX + 0.5 - x0, cy = (double)t.RefY + 0.5 - y0;
    const int64_t reach = MEMIMG_FAR_LIMIT << 20;
    auto round = [](double v, int64_t limit) {
        return std::fabs(v) < (double)limit ? (int64_t)std::llround(v) : v > 0 ? limit : -limit;
    };
    t.RefU = round((U[0] + dudx * cx + dudy * cy) * kFixOne, reach);
    t.RefV = round((V[0] + dvdx * cx + dvdy * cy) * kFixOne, reach);
    t.DuDx = round(dudx * kFixOne, kGradLimit);
    t.DuDy = round(dudy * kFixOne, kGradLimit);
    t.DvDx = round(dvdx * kFixOne, kGradLimit);
    t.DvDy = round(dvdy * kFixOne, kGradLimit);

    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Held within the area: a cell far beyond it has bounds beyond int.
    const int left = (int)Clamp64(minX / 256 - 1, area.left, area.right);
    const int right = (int)Clamp64(maxX / 256 + 1, area.left, area.right);
    const int top = (int)Clamp64(minY / 256 - 1, area.top, area.bottom);
    const int bottom = (int)Clamp64(maxY / 256 + 1, area.top, area.bottom);
    for (int y = top; y < bottom; y++) {
        const int64_t py = (int64_t)y * 256 + 128;
        int x = left;
        while (x < right && !inside((int64_t)x * 256 + 128, py))
            x++;
        int end = x;
        while (end < right && inside((int64_t)end * 256 + 128, py))
            end++;
        if (end > x) span(t, y, x, end - x);
    }
}

bool Tri_CoordsInRange(const MEMIMG_TRIANGLE_VERTEX v[3]) {
    for (int i = 0; i < 3; i++)
        for (int64_t c : {v[i].X, v[i].Y})
            if (c < -MEMIMG_FAR_LIMIT || c > MEMIMG_FAR_LIMIT) return false;
    return true;
}

} // namespace

int MemImg_DrawTexturedTriangle(MEMIMG *dest, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX vertices[3],
                                int transFlag, const MEMIMG *blendImage, uint32_t color) {
    if (!Soft_ImageUsable(dest) || !vertices) return 0;
    MEMIMG_BASE *db = dest->Base;
    if (db->PaletteFlag || db->AlphaFlag || (db->Format != 0 && db->Format != 1)) return 0;
    if (src && (!Soft_ImageUsable(src) || src->Base->Format != db->Format)) return 0;
    if (!Tri_CoordsInRange(vertices)) return 0;
    TriSetup t;
    t.Area = Soft_ClipArea(dest);
    if (t.Area.left >= t.Area.right || t.Area.top >= t.Area.bottom) return 0;
    if (!Tri_Setup(&t, vertices)) return 0;
    const bool is16 = db->Format == 0;

    if (!src) {
        SoftSolid solid;
        if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_TABLE)) return 0;
        db->RunTableValidFlag = 0;
        Soft_DispatchSolid(solid, [&](auto f, auto rule) {
            using F = decltype(f);
            Tri_Walk(t, [&](int y, int x, int n) {
                Soft_SolidRun<F, decltype(rule)::value>(dest->UseImage + (ptrdiff_t)y * db->Pitch +
                                                            (ptrdiff_t)x * F::kBytes,
                                                        n, F::kBytes, solid);
            });
        });
        return 0;
    }

    SoftRule rule;
    TexSpan s;
    if (!Tri_PrepareTextured(&s, &rule, dest, src, transFlag, blendImage)) return 0;
    db->RunTableValidFlag = 0;
    Soft_Dispatch(
        is16, src->Base->PaletteFlag != 0, rule.Rule, rule.HasBlend, [&](auto f, auto pal, auto rl, auto b) {
            Tri_Textured<decltype(f), decltype(pal)::value, decltype(rl)::value, decltype(b)::value>(
                s, [&](auto &&span) { Tri_Walk(t, [&](int y, int x, int n) { span(t, y, x, n); }); });
        });
    return 0;
}

int MemImg_DrawImageQuadGrid(MEMIMG *dest, const MEMIMG *src, const float corners[8], int transFlag,
                             const MEMIMG *blendImage) {
    if (!Soft_ImageUsable(dest) || !Soft_ImageUsable(src) || !corners) return 0;
    MEMIMG_BASE *db = dest->Base;
    if (db->PaletteFlag || db->AlphaFlag || (db->Format != 0 && db->Format != 1)) return 0;
    if (src->Base->Format != db->Format) return 0;
    for (int i = 0; i < 8; i++)
        if (!(corners[i] >= -(float)MEMIMG_FAR_LIMIT && corners[i] <= (float)MEMIMG_FAR_LIMIT)) return 0;
    const RECT area = Soft_ClipArea(dest);
    if (area.left >= area.right || area.top >= area.bottom) return 0;
    SoftRule rule;
    TexSpan s;
    if (!Tri_PrepareTextured(&s, &rule, dest, src, transFlag, blendImage)) return 0;
    // The grid's vertices: row r runs from the left edge's point to the right
    // edge's at r / 7 of the way down, and column c divides it in sevenths.
    constexpr int N = 8;
    CentreTri::Vertex grid[N][N];
    const float *tl = corners, *tr = corners + 2, *bl = corners + 4, *br = corners + 6;
    for (int r = 0; r < N; r++) {
        const double t = (double)r / (N - 1);
        const double lx = tl[0] + (bl[0] - tl[0]) * t, ly = tl[1] + (bl[1] - tl[1]) * t;
        const double rx = tr[0] + (br[0] - tr[0]) * t, ry = tr[1] + (br[1] - tr[1]) * t;
        for (int c = 0; c < N; c++) {
            const double u = (double)c / (N - 1);
            grid[r][c] = {std::llround((lx + (rx - lx) * u) * 256), std::llround((ly + (ry - ly) * u) * 256),
                          u * src->Width, t * src->Height};
        }
    }
    db->RunTableValidFlag = 0;
    Soft_Dispatch(
        db->Format == 0, src->Base->PaletteFlag != 0, rule.Rule, rule.HasBlend,
        [&](auto f, auto pal, auto rl, auto b) {
            Tri_Textured<decltype(f), decltype(pal)::value, decltype(rl)::value, decltype(b)::value>(
                s, [&](auto &&span) {
                    // Each cell is split along its diagonal from
                    // top-left to bottom-right, as the devices'
                    // strips split it.
                    for (int r = 0; r + 1 < N; r++)
                        for (int c = 0; c + 1 < N; c++) {
                            Tri_WalkCentres(CentreTri::Of(grid[r + 1][c], grid[r][c], grid[r + 1][c + 1]),
                                            area, span);
                            Tri_WalkCentres(CentreTri::Of(grid[r][c], grid[r + 1][c + 1], grid[r][c + 1]),
                                            area, span);
                        }
                });
        });
    return 0;
}

int MemImg_DrawImageQuad(MEMIMG *dest, const MEMIMG *src, const int corners[8], int transFlag,
                         const MEMIMG *blendImage) {
    if (!corners) return 0;
    int64_t wide[8];
    for (int i = 0; i < 8; i++)
        wide[i] = corners[i];
    return MemImg_DrawImageQuad64(dest, src, wide, transFlag, blendImage);
}

int MemImg_DrawImageQuad64(MEMIMG *dest, const MEMIMG *src, const int64_t corners[8], int transFlag,
                           const MEMIMG *blendImage) {
    if (!Soft_ImageUsable(dest) || !Soft_ImageUsable(src) || !corners) return 0;
    int64_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < 4; i++) {
        minX = std::min(minX, corners[2 * i]);
        maxX = std::max(maxX, corners[2 * i]);
        minY = std::min(minY, corners[2 * i + 1]);
        maxY = std::max(maxY, corners[2 * i + 1]);
    }
    auto clampInt = [](int64_t v) { return (int)Clamp64(v, INT32_MIN, INT32_MAX); };
    RECT box = {clampInt(minX - 2), clampInt(minY - 2), clampInt(maxX + 4), clampInt(maxY + 4)};
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return 0;
    const int w = src->Width, h = src->Height;
    MEMIMG_TRIANGLE_VERTEX v[4] = {{corners[0], corners[1], 0, 0},
                                   {corners[2], corners[3], w, 0},
                                   {corners[4], corners[5], 0, h},
                                   {corners[6], corners[7], w, h}};
    MEMIMG_TRIANGLE_VERTEX first[3] = {v[0], v[1], v[2]}, second[3] = {v[1], v[2], v[3]};
    MemImg_DrawTexturedTriangle(dest, src, first, transFlag, blendImage, 0);
    MemImg_DrawTexturedTriangle(dest, src, second, transFlag, blendImage, 0);
    return 0;
}
