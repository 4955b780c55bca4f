// Circles by the midpoint rule, row by row over the draw area as the walk in
// core/circle_walk.h gives them: the filled form one span per row, the
// outline each of its pixels once, so that nothing translucent is blended
// twice.
#include <algorithm>

#include "core/circle_walk.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

namespace {

struct CircleDraw {
    uint8_t *First;
    ptrdiff_t Pitch;
    int L, T, R, B;
};

// Columns from to to (inclusive) of row y, cut to the draw area's columns.
template <class F, int RULE>
void CircleRun(const CircleDraw &c, const SoftSolid &s, int y, int64_t from, int64_t to) {
    from = std::max(from, (int64_t)c.L);
    to = std::min(to, (int64_t)c.R - 1);
    if (from > to) return;
    Soft_SolidRun<F, RULE>(c.First + (ptrdiff_t)y * c.Pitch + (ptrdiff_t)from * F::kBytes,
                           (int)(to - from + 1), F::kBytes, s);
}

} // namespace

int MemImg_DrawCircle(MEMIMG *dest, int cx, int cy, int radius, uint32_t color, int fillFlag) {
    if (!Soft_ImageUsable(dest)) return 0;
    MEMIMG_BASE *base = dest->Base;
    if (base->PaletteFlag || base->AlphaFlag) return 0;
    if (radius < 0) return 0;
    RECT a = Soft_ClipArea(dest);
    if (a.left >= a.right || a.top >= a.bottom) return 0;
    SoftSolid solid;
    if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_SHIFT)) return 0;
    const CircleDraw c = {dest->UseImage, base->Pitch, a.left, a.top, a.right, a.bottom};
    base->RunTableValidFlag = 0;
    Soft_DispatchSolid(solid, [&](auto f, auto rule) {
        using F = decltype(f);
        constexpr int R = decltype(rule)::value;
        CircleWalk_ForEachRun(cx, cy, radius, c.T, c.B, fillFlag != 0, [&](int y, int64_t from, int64_t to) {
            CircleRun<F, R>(c, solid, y, from, to);
        });
    });
    return 0;
}
