/*
 * Tests corners for float reach and cuts a polygon to one side of a bound, the pass the quad cut
 * repeats for each of the area's four bounds.
 */
#include "graphics/common/graphics_far_quad.h"

#include <cmath>

namespace {
// 2^24: past it a float holds no fraction of a pixel.
constexpr float kFarCorner = 16777216.0f;
} // namespace

bool Graphics_IsFarCorner(float x, float y) {
    // The negated test also counts a NaN coordinate as far.
    return !(std::fabs(x) < kFarCorner && std::fabs(y) < kFarCorner);
}

int Graphics_CutPolygon(const GRAPHICS_FAR_POINT *in, int n, int edge, double bound,
                        GRAPHICS_FAR_POINT *out) {
    const int axis = edge % 2;
    auto inside = [&](const GRAPHICS_FAR_POINT &p) {
        return edge < 2 ? p.A[axis] >= bound : p.A[axis] <= bound;
    };
    int m = 0;
    for (int i = 0; i < n; i++) {
        const GRAPHICS_FAR_POINT &p = in[i], &q = in[(i + 1) % n];
        if (inside(p)) out[m++] = p;
        if (inside(p) != inside(q)) {
            // p and q lie on opposite sides, so the divisor is never zero; all six coordinates
            // move by the same t.
            const double t = (bound - p.A[axis]) / (q.A[axis] - p.A[axis]);
            GRAPHICS_FAR_POINT cut;
            for (int j = 0; j < 6; j++)
                cut.A[j] = p.A[j] + (q.A[j] - p.A[j]) * t;
            out[m++] = cut;
        }
    }
    return m;
}
