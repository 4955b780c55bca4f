// What the engine knows of the alpha of the pictures it sent up itself: for
// each 8 x 8 block of a one-level 8-bit texture that is never drawn into,
// whether every texel there is transparent (alpha 0) or opaque (alpha 255).
// A 2D draw that copies such a texture texel for texel leaves transparent
// blocks out where blending would keep the target, and draws an all-opaque
// picture without blending where blending would give the texel itself: the
// same pixels for far less work on a software rasteriser. Both device back
// ends keep their followed textures here, each by its own texture address;
// which textures a back end follows is its own decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int GRAPHICS_ALPHA_BLOCK = 8;

enum GRAPHICS_ALPHA_BLOCK_KIND : uint8_t {
    GRAPHICS_ALPHA_MIXED = 0, // or not known
    GRAPHICS_ALPHA_CLEAR = 1, // every texel's alpha is 0
    GRAPHICS_ALPHA_SOLID = 2, // every texel's alpha is 255
};

struct GRAPHICS_ALPHA_MAP_ENTRY {
    int Width, Height;           // the texture's, in texels
    int BlocksWide, BlocksHigh;  // blocks, the last ones of a row or column cut short
    std::vector<uint8_t> Blocks; // GRAPHICS_ALPHA_BLOCK_KIND, row by row
    uint8_t Kind(int bx, int by) const { return Blocks[(size_t)by * BlocksWide + bx]; }
};

// A followed texture made (or made again at the address a released one
// had): every block unknown, then measured from its initial pixels when it
// has them (four bytes a texel, alpha the fourth).
void Graphics_AlphaMap_Start(const void *texture, int width, int height, const void *pixels, size_t rowPitch);
// Pixels sent up into [x0, x1) x [y0, y1) of a followed texture, their first
// row starting at (x0, y0): the blocks the rectangle covers whole are
// measured, the blocks it touches in part become unknown. Null pixels make
// every block unknown.
void Graphics_AlphaMap_Written(const void *texture, int x0, int y0, int x1, int y1, const void *pixels,
                               size_t rowPitch);
// Tells the map that every texel of the bytes [pixels, pixels + bytes) has
// alpha 255, as the code that made them knows (a picture converted from
// YUV), until told again (null ends it). Meanwhile a write on the telling
// thread whose pixels lie wholly inside those bytes marks the blocks it
// covers whole opaque without reading them: the answer the measure gives,
// without the pass over every texel at every picture. A write from any other
// pixels, and every write once the telling ends, is measured as ever.
void Graphics_AlphaMap_TellOpaque(const void *pixels, size_t bytes);
// The texture's pixels changed in a way the engine does not see (a copy,
// a mapping): nothing of it is known any more.
void Graphics_AlphaMap_Forget(const void *texture);
// The texture is gone, or no longer followed.
void Graphics_AlphaMap_Released(const void *texture);
void Graphics_AlphaMap_Clear(void);
// The texture's record, or null when the engine knows nothing of it.
const GRAPHICS_ALPHA_MAP_ENTRY *Graphics_AlphaMap_Find(const void *texture);
// Whether every texel of the texture is known to have alpha 255.
bool Graphics_AlphaMap_IsOpaque(const void *texture);
