// Circles by the midpoint rule: the outline plots eight symmetric points per
// step (a point may be plotted twice); the filled form draws one span per row,
// remembering which rows are done so that no row is blended twice.
#include <algorithm>

#include "core/memory.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

namespace {

// Coordinates beyond this keep the midpoint arithmetic small and the loop short.
constexpr int kCircleLimit = 8191;

struct CircleDraw {
    uint8_t *First;
    ptrdiff_t Pitch;
    int L, T, R, B;
    uint8_t *Done; // filled form: one byte per row 0 to B - 1
};

template <class F, int RULE> struct CirclePlot {
    const CircleDraw &c;
    const SoftSolid &s;
    void Point(int x, int y) const {
        if (x >= c.L && x < c.R && y >= c.T && y < c.B)
            Soft_SolidRun<F, RULE>(c.First + (ptrdiff_t)y * c.Pitch + (ptrdiff_t)x * F::kBytes, 1, 0, s);
    }
    void Span(int y, int xa, int xb) const {
        if (y < c.T || y >= c.B || xb < c.L || xa >= c.R || c.Done[y]) return;
        c.Done[y] = 1;
        xa = std::max(xa, c.L);
        xb = std::min(xb, c.R - 1);
        if (xb >= xa)
            Soft_SolidRun<F, RULE>(c.First + (ptrdiff_t)y * c.Pitch + (ptrdiff_t)xa * F::kBytes, xb - xa + 1,
                                   F::kBytes, s);
    }
};

inline void Circle_Update(int &x, int &y, int &d) {
    if (d < 0) {
        d += 4 * x + 6;
    } else {
        d += 4 * (x - y) + 10;
        y -= 1;
    }
    x += 1;
}

template <class F, int RULE>
void Circle_Outline(const CircleDraw &c, const SoftSolid &s, int cx, int cy, int r) {
    CirclePlot<F, RULE> p{c, s};
    int x = 0, y = r, d = 3 - 2 * r;
    p.Point(cx - r, cy);
    p.Point(cx + r, cy);
    p.Point(cx, cy + r);
    p.Point(cx, cy - r);
    Circle_Update(x, y, d);
    if (y < 1) return;
    while (x <= y) {
        p.Point(cx - y, cy + x);
        p.Point(cx + y, cy + x);
        p.Point(cx - y, cy - x);
        p.Point(cx + y, cy - x);
        p.Point(cx - x, cy + y);
        p.Point(cx + x, cy + y);
        p.Point(cx - x, cy - y);
        p.Point(cx + x, cy - y);
        Circle_Update(x, y, d);
    }
}

template <class F, int RULE>
void Circle_Filled(const CircleDraw &c, const SoftSolid &s, int cx, int cy, int r) {
    CirclePlot<F, RULE> p{c, s};
    int x = 0, y = r, d = 3 - 2 * r;
    p.Span(cy, cx - r, cx + r);
    if (d >= 0) {
        p.Span(cy + r, cx, cx);
        p.Span(cy - r, cx, cx);
    }
    Circle_Update(x, y, d);
    if (y < 1) return;
    while (x <= y) {
        p.Span(cy + x, cx - y, cx + y);
        p.Span(cy - x, cx - y, cx + y);
        if (d >= 0) {
            p.Span(cy + y, cx - x, cx + x);
            p.Span(cy - y, cx - x, cx + x);
        }
        Circle_Update(x, y, d);
    }
}

} // namespace

int MemImg_DrawCircle(MEMIMG *dest, int cx, int cy, int radius, uint32_t color, int fillFlag) {
    if (!Soft_ImageUsable(dest)) return 0;
    MEMIMG_BASE *base = dest->Base;
    if (base->PaletteFlag || base->AlphaFlag) return 0;
    if (radius < 0 || radius > kCircleLimit || cx < -kCircleLimit || cx > kCircleLimit ||
        cy < -kCircleLimit || cy > kCircleLimit)
        return 0;
    RECT a = Soft_ClipArea(dest);
    if (a.left >= a.right || a.top >= a.bottom) return 0;
    SoftSolid solid;
    if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_SHIFT)) return 0;
    CircleDraw c = {dest->UseImage, base->Pitch, a.left, a.top, a.right, a.bottom, nullptr};
    if (fillFlag) {
        c.Done = (uint8_t *)Memory_AllocZeroed((size_t)a.bottom, "DrMemImgDrawFunction3", 1324);
        if (!c.Done) return 0;
    }
    base->RunTableValidFlag = 0;
    Soft_DispatchSolid(solid, [&](auto f, auto rule) {
        using F = decltype(f);
        constexpr int R = decltype(rule)::value;
        if (fillFlag)
            Circle_Filled<F, R>(c, solid, cx, cy, radius);
        else
            Circle_Outline<F, R>(c, solid, cx, cy, radius);
    });
    Memory_Free(c.Done);
    return 0;
}
