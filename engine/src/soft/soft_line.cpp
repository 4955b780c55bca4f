// One-pixel lines and line lists: clipped in floating point, walked as an
// integer midpoint line that draws its first point and not its last. The
// walk is shared with the device paths' lines (MemImg_SetupLineWalk).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/clib.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

namespace {

template <class F, int RULE>
void Line_Walk(const MEMIMG_LINE_WALK &walk, uint8_t *pixel, ptrdiff_t byteX, ptrdiff_t byteY, RECT area,
               const SoftSolid &s) {
    // The walk in plain locals, which stay in registers across the pixel
    // writes.
    int x = walk.X, y = walk.Y;
    int32_t error = walk.Error;
    const int32_t minor = walk.Minor, major = walk.Major;
    const bool xMajor = walk.XMajor != 0;
    for (int i = 0; i < walk.Count; i++) {
        // The clip pulls the end point to just outside the area, but the walk
        // can reach the end point's row (or column) before its last pixel:
        // such pixels lie outside the area and are not drawn.
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
            Soft_SolidRun<F, RULE>(pixel, 1, 0, s);
        const bool side = MemImg_LineWalkCrosses(&error, minor, major);
        if (xMajor || side) {
            x += walk.StepX;
            pixel += byteX;
        }
        if (!xMajor || side) {
            y += walk.StepY;
            pixel += byteY;
        }
    }
}

} // namespace

int MemImg_SetupLineWalk(const RECT *area, int x1, int y1, int x2, int y2, MEMIMG_LINE_WALK *walk) {
    const int L = area->left, T = area->top, R = area->right, B = area->bottom;
    if (L >= R || T >= B) return 0;
    if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L)
        return 0;

    double m = y1 == y2 ? 0.0 : ((double)x2 - x1) / ((double)y2 - y1);
    double l = x1 == x2 ? 0.0 : ((double)y2 - y1) / ((double)x2 - x1);
    double cx = x1 - y1 * m, cy = y1 - x1 * l;
    if (x1 < L) {
        x1 = L;
        y1 = CLib_dtoi(L * l + cy);
    } else if (x1 >= R) {
        x1 = R - 1;
        y1 = CLib_dtoi((R - 1) * l + cy);
    }
    if (x2 < L) {
        x2 = L - 1;
        y2 = CLib_dtoi((L - 1) * l + cy);
    } else if (x2 >= R) {
        x2 = R;
        y2 = CLib_dtoi(R * l + cy);
    }
    if (y1 < T) {
        y1 = T;
        x1 = CLib_dtoi(T * m + cx);
    } else if (y1 >= B) {
        y1 = B - 1;
        x1 = CLib_dtoi((B - 1) * m + cx);
    }
    if (y2 < T) {
        y2 = T - 1;
        x2 = CLib_dtoi((T - 1) * m + cx);
    } else if (y2 >= B) {
        y2 = B;
        x2 = CLib_dtoi(B * m + cx);
    }
    x1 = x1 < L ? L : x1 > R - 1 ? R - 1 : x1;
    x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
    y1 = y1 < T ? T : y1 > B - 1 ? B - 1 : y1;
    y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
    const int dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return 0;

    walk->X = x1;
    walk->Y = y1;
    walk->StepX = dx < 0 ? -1 : 1;
    walk->StepY = dy < 0 ? -1 : 1;
    walk->XMajor = std::abs(dx) >= std::abs(dy);
    walk->Major = walk->XMajor ? std::abs(dx) : std::abs(dy);
    walk->Minor = walk->XMajor ? std::abs(dy) : std::abs(dx);
    walk->Error = walk->Major / 2;
    walk->Count = walk->Major;
    return 1;
}

RECT MemImg_LineWalkBounds(const MEMIMG_LINE_WALK *walk) {
    // The walk moves one pixel along the main axis a step and crosses once
    // each time the running error passes the length, which it does at most
    // Minor times over the whole line: after n steps it has crossed
    // (Error + n * Minor) / Major times.
    const int64_t steps = walk->Count > 0 ? walk->Count - 1 : 0;
    const int64_t crossed = walk->Major > 0 ? (walk->Error + steps * walk->Minor) / walk->Major : 0;
    const int64_t dx = walk->XMajor ? steps : crossed, dy = walk->XMajor ? crossed : steps;
    const int lastX = (int)(walk->X + walk->StepX * dx), lastY = (int)(walk->Y + walk->StepY * dy);
    return RECT{std::min(walk->X, lastX), std::min(walk->Y, lastY), std::max(walk->X, lastX) + 1,
                std::max(walk->Y, lastY) + 1};
}

int MemImg_DrawLine(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color) {
    if (!Soft_ImageUsable(dest)) return 0;
    MEMIMG_BASE *base = dest->Base;
    if (base->PaletteFlag || base->AlphaFlag) return 0;
    const RECT area = Soft_ClipArea(dest);
    MEMIMG_LINE_WALK w;
    if (!MemImg_SetupLineWalk(&area, x1, y1, x2, y2, &w)) return 0;

    SoftSolid solid;
    if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_SHIFT)) return 0;
    base->RunTableValidFlag = 0;
    const int bpp = MemImg_BytesPerPixel(base);
    uint8_t *pixel = dest->UseImage + (ptrdiff_t)w.X * bpp + (ptrdiff_t)w.Y * base->Pitch;
    const ptrdiff_t byteX = (ptrdiff_t)w.StepX * bpp, byteY = (ptrdiff_t)w.StepY * base->Pitch;
    Soft_DispatchSolid(solid, [&](auto f, auto rule) {
        Line_Walk<decltype(f), decltype(rule)::value>(w, pixel, byteX, byteY, area, solid);
    });
    return 0;
}

int MemImg_DrawLineList(MEMIMG *dest, const MEMIMG_LINE *lines, int count) {
    for (int i = 0; i < count; i++)
        MemImg_DrawLine(dest, lines[i].X1, lines[i].Y1, lines[i].X2, lines[i].Y2, (uint32_t)lines[i].Color);
    return 0;
}
