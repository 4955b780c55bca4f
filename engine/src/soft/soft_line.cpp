// One-pixel lines and line lists: clipped in floating point, walked as an
// integer midpoint line that draws its first point and not its last.
#include <cmath>
#include <cstdlib>

#include "core/clib.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

namespace {

struct LineWalk {
    uint8_t *Pixel;
    int X, Y, StepX, StepY, AbsX, AbsY;
    ptrdiff_t ByteX, ByteY;
    RECT Area;
};

template <class F, int RULE> void Line_Walk(LineWalk w, const SoftSolid &s) {
    bool xMajor = w.AbsX >= w.AbsY;
    int count = xMajor ? w.AbsX : w.AbsY, major = count, minor = xMajor ? w.AbsY : w.AbsX;
    int err = major / 2;
    for (int i = 0; i < count; i++) {
        // The clip pulls the end point to just outside the area, but the walk
        // can reach the end point's row (or column) before its last pixel:
        // such pixels lie outside the area and are not drawn.
        if (w.X >= w.Area.left && w.X < w.Area.right && w.Y >= w.Area.top && w.Y < w.Area.bottom)
            Soft_SolidRun<F, RULE>(w.Pixel, 1, 0, s);
        err += minor;
        bool side = err >= major;
        if (side) err -= major;
        if (xMajor || side) {
            w.X += w.StepX;
            w.Pixel += w.ByteX;
        }
        if (!xMajor || side) {
            w.Y += w.StepY;
            w.Pixel += w.ByteY;
        }
    }
}

} // namespace

int MemImg_DrawLine(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color) {
    if (!Soft_ImageUsable(dest)) return 0;
    MEMIMG_BASE *base = dest->Base;
    if (base->PaletteFlag || base->AlphaFlag) return 0;
    RECT a = Soft_ClipArea(dest);
    const int L = a.left, T = a.top, R = a.right, B = a.bottom;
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
    int dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return 0;

    SoftSolid solid;
    if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_SHIFT)) return 0;
    base->RunTableValidFlag = 0;
    int bpp = MemImg_BytesPerPixel(base);
    LineWalk w;
    w.X = x1;
    w.Y = y1;
    w.StepX = dx < 0 ? -1 : 1;
    w.StepY = dy < 0 ? -1 : 1;
    w.AbsX = std::abs(dx);
    w.AbsY = std::abs(dy);
    w.ByteX = (ptrdiff_t)w.StepX * bpp;
    w.ByteY = (ptrdiff_t)w.StepY * base->Pitch;
    w.Pixel = dest->UseImage + (ptrdiff_t)x1 * bpp + (ptrdiff_t)y1 * base->Pitch;
    w.Area = a;
    Soft_DispatchSolid(solid,
                       [&](auto f, auto rule) { Line_Walk<decltype(f), decltype(rule)::value>(w, solid); });
    return 0;
}

int MemImg_DrawLineList(MEMIMG *dest, const MEMIMG_LINE *lines, int count) {
    for (int i = 0; i < count; i++)
        MemImg_DrawLine(dest, lines[i].X1, lines[i].Y1, lines[i].X2, lines[i].Y2, (uint32_t)lines[i].Color);
    return 0;
}
