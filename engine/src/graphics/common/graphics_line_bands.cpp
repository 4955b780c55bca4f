// The bands of a device line. The walk lights, at step k along the main
// axis, the pixel j(k) steps across, the one nearest the exact line from the
// first pixel's centre towards the end point's; that pixel's centre lies
// D(k) / Major pixel across from the line, with D(k) = j(k) * Major -
// k * Minor, in (-Major / 2, Major / 2]. A band is the exact line moved across
// by the middle of its stretch's D values and widened to one pixel, so its
// room is half a pixel less half their spread.
#include "graphics/common/graphics_line_bands.h"

#include <algorithm>
#include <cstdint>

#include "soft/soft.h"

namespace {

// The nearest whole number to a / b, for b > 0.
int64_t RoundedDivide(int64_t a, int64_t b) {
    const int64_t twice = 2 * a + b, den = 2 * b;
    return twice >= 0 ? twice / den : -((-twice + den - 1) / den);
}

struct BAND_STRETCH {
    int First, Last;     // steps along the main axis
    int64_t LowD, HighD; // the stretch's least and greatest D
};

void PutBand(const MEMIMG_LINE_WALK &start, const BAND_STRETCH &s, GRAPHICS_LINE_BAND *band) {
    const bool xMajor = start.XMajor != 0;
    const int alongStart = xMajor ? start.X : start.Y, acrossStart = xMajor ? start.Y : start.X;
    const int alongStep = xMajor ? start.StepX : start.StepY, acrossStep = xMajor ? start.StepY : start.StepX;
    const int64_t major = start.Major, minor = start.Minor;
    // Twice the distance along from the first pixel's centre to the band's
    // pixel edges, and across, in 256ths of a pixel, its two sides there:
    // (Minor * t2 + LowD + HighD -+ Major) / (2 * Major) pixels.
    const int64_t ends[2] = {2 * (int64_t)s.First - 1, 2 * (int64_t)s.Last + 1};
    for (int e = 0; e < 2; e++) {
        const float along = (float)alongStart + 0.5f + (float)alongStep * (float)ends[e] * 0.5f;
        for (int side = 0; side < 2; side++) {
            const int64_t numerator = minor * ends[e] + s.LowD + s.HighD + (side == 0 ? -major : major);
            const float across = (float)acrossStart + 0.5f +
                                 (float)acrossStep * (float)RoundedDivide(numerator * 128, major) / 256.0f;
            const int corner = side * 2 + e;
            band->X[corner] = xMajor ? along : across;
            band->Y[corner] = xMajor ? across : along;
        }
    }
}

} // namespace

int Graphics_LineBands(const MEMIMG_LINE_WALK *walk, const RECT *area, GRAPHICS_LINE_BAND *bands) {
    const MEMIMG_LINE_WALK start = *walk;
    MEMIMG_LINE_WALK w = start;
    const int64_t major = w.Major, firstError = w.Error;
    int count = 0;
    bool open = false;
    BAND_STRETCH stretch = {};
    for (int k = 0; k < start.Count; k++) {
        const bool inside = w.X >= area->left && w.X < area->right && w.Y >= area->top && w.Y < area->bottom;
        const int64_t d = firstError - w.Error;
        // Room of at least 1/128 pixel: half a pixel less half the spread.
        if (open && (!inside || (std::max(stretch.HighD, d) - std::min(stretch.LowD, d)) * 64 > 63 * major)) {
            PutBand(start, stretch, &bands[count++]);
            open = false;
        }
        if (inside) {
            if (!open) {
                stretch = {k, k, d, d};
                open = true;
            } else {
                stretch.Last = k;
                stretch.LowD = std::min(stretch.LowD, d);
                stretch.HighD = std::max(stretch.HighD, d);
            }
        }
        MemImg_StepLineWalk(&w);
    }
    if (open) PutBand(start, stretch, &bands[count++]);
    return count;
}
