// The device paths' one-pixel line: the software line's walk (soft.h) cut
// into a few bands, each a parallelogram one pixel wide across the line's main
// axis whose triangles cover exactly the walked pixels of its stretch. Both
// devices draw the bands as two triangles each, in their vertex batch.
//
// A band runs straight along the walked line, moved across it so that its
// pixels' centres lie as far inside it as they can. A band ends on the pixel
// edges between two steps along the main axis, and its sides pass at least
// 1/128 pixel (measured across the main axis) from every pixel centre, 3/512
// once its corners are put on the devices' 1/256-pixel vertex grid: more
// than Direct3D 9's sub-pixel step of 1/256, so no centre lies where a
// device's rule for shared edges or that step would decide it. A stretch
// whose pixels a band along the line cannot hold with that room ends its
// band, and the next band starts at the following step; a line of at most
// 64 steps always fits one band.
#pragma once

#include "win/windef.h"

struct MEMIMG_LINE_WALK;

// Corners in the vertex lists' coordinates (pixel centres at +0.5): 0 and 2
// on the band's first pixel edge, 1 and 3 on its last, 0 and 1 on one side,
// 2 and 3 on the other; every coordinate a multiple of 1/256.
struct GRAPHICS_LINE_BAND {
    float X[4], Y[4];
};

// The bands of the walk over the pixels inside the area (right and bottom
// exclusive), at most one per walked pixel, written to bands; the count.
int Graphics_LineBands(const MEMIMG_LINE_WALK *walk, const RECT *area, GRAPHICS_LINE_BAND *bands);
