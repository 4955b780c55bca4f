// Quads whose corners lie so far away (billions of pixels: a picture turned
// at a huge scale) that a device's single-precision rasteriser loses their
// edges. Both device paths cut such a quad first, in double precision, to the
// draw area and a pixel around it: each of its two triangles becomes the
// polygon inside, drawn as a fan of triangles, its texture coordinates
// interpolated as the triangle maps them.
#pragma once

#include "win/windef.h"

// A corner: x, y, then up to four coordinates carried along (u, v, ...).
struct GRAPHICS_FAR_POINT {
    double A[6];
};

// Whether a corner lies beyond the single-precision rasteriser's reach.
bool Graphics_IsFarCorner(float x, float y);

// The quad's triangles (corners 0, 1, 2 and 3, 2, 1, as the devices' quads
// run) cut to the area widened by a pixel, handed to put as triangles of
// three corners each.
template <class Put> void Graphics_CutFarQuad(const GRAPHICS_FAR_POINT c[4], const RECT &area, Put put);

// ---- the cut, one bound at a time ----

// The polygon of n corners cut to one side of a bound (left, top, right or
// bottom); the corners left, at most n + 1.
int Graphics_CutPolygon(const GRAPHICS_FAR_POINT *in, int n, int edge, double bound, GRAPHICS_FAR_POINT *out);

template <class Put> void Graphics_CutFarQuad(const GRAPHICS_FAR_POINT c[4], const RECT &area, Put put) {
    const double bounds[4] = {area.left - 1.0, area.top - 1.0, area.right + 1.0, area.bottom + 1.0};
    const int triangles[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (const auto &tri : triangles) {
        GRAPHICS_FAR_POINT poly[8], next[8];
        int n = 3;
        for (int i = 0; i < 3; i++)
            poly[i] = c[tri[i]];
        for (int e = 0; e < 4 && n > 0; e++) {
            n = Graphics_CutPolygon(poly, n, e, bounds[e], next);
            for (int i = 0; i < n; i++)
                poly[i] = next[i];
        }
        for (int i = 1; i + 1 < n; i++)
            put(poly[0], poly[i], poly[i + 1]);
    }
}
