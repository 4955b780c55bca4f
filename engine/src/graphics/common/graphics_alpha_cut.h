// A batch of 2D texel copies cut to its texture's alpha map: blocks that are
// all transparent left out where blending keeps the target, and blocks that
// are all opaque moved to runs of their own (drawn without blending, or
// through a simpler shader). Both device back ends cut the same way; each
// decides from its own blend, depth, shader and target state whether leaving
// out or drawing apart changes no pixel, and draws the runs itself.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/common/graphics_alpha_map.h"

// Pending 2D vertices: each a position (x, y floats first) and a texture
// coordinate (u, v floats at UVOffset), six to a quad.
struct GRAPHICS_TEXEL_QUADS {
    const uint8_t *Vertices;
    int Count, Stride, UVOffset;
    float Width, Height; // the texture's, in texels
    // What puts a vertex position on the grid of pixel edges: 0 where pixel
    // centres lie at +0.5, 0.5 where they lie on whole coordinates.
    float PositionShift;
};

// The vertices to draw, in runs drawn as set up or (Solid) as the caller
// draws opaque texels, in the batch's order.
struct GRAPHICS_CUT_RUN {
    int First, Count;
    bool Solid;
};
struct GRAPHICS_CUT_BATCH {
    std::vector<uint8_t> Vertices;
    std::vector<GRAPHICS_CUT_RUN> Runs;
};

// Whether every triangle of the quads puts the texture on the target as it
// is, moved by whole texels: each pixel centre then falls on a texel centre,
// so any filter, and any rasteriser's rounding of a sample position, reads
// that one texel.
bool Graphics_CopiesTexels(const GRAPHICS_TEXEL_QUADS &q);
// Cuts the quads: skipClear leaves transparent blocks out, solidParts puts
// all-opaque blocks in Solid runs (the parts of one quad may go in either
// order, as they do not overlap). False when the batch is not made of whole
// rectangles copied texel for texel from inside the texture, or when nothing
// would change.
bool Graphics_CutTexelQuads(const GRAPHICS_TEXEL_QUADS &q, const GRAPHICS_ALPHA_MAP_ENTRY &map,
                            bool skipClear, bool solidParts, GRAPHICS_CUT_BATCH *cut);
