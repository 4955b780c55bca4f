// What the engine knows of the alpha of the pictures it sent up itself: for
// each 8 x 8 block of a one-level 8-bit texture that is never drawn into,
// whether every texel there is transparent (alpha 0) or opaque (alpha 255).
// A 2D draw that copies such a texture texel for texel leaves transparent
// blocks out where blending would keep the target, and draws an all-opaque
// picture without blending where blending would give the texel itself: the
// same pixels for far less work on a software rasteriser.
#pragma once

#include <cstdint>
#include <vector>

#include "win/d3d11.h"

constexpr int D3D11_ALPHA_BLOCK = 8;

enum D3D11_ALPHA_BLOCK_KIND : uint8_t {
    D3D11_ALPHA_MIXED = 0, // or not known
    D3D11_ALPHA_CLEAR = 1, // every texel's alpha is 0
    D3D11_ALPHA_SOLID = 2, // every texel's alpha is 255
};

struct D3D11_ALPHA_MAP_ENTRY {
    int Width, Height;           // the texture's, in texels
    int BlocksWide, BlocksHigh;  // blocks, the last ones of a row or column cut short
    std::vector<uint8_t> Blocks; // D3D11_ALPHA_BLOCK_KIND, row by row
    uint8_t Kind(int bx, int by) const { return Blocks[(size_t)by * BlocksWide + bx]; }
};

// A texture made by the device wrapper: a record starts (or starts again,
// for an address that a released texture had) for the kinds of texture the
// map follows, from its initial pixels when it has them.
void D3D11_AlphaMap_Created(ID3D11Texture2D *texture, const D3D11_TEXTURE2D_DESC &desc,
                            const D3D11_SUBRESOURCE_DATA *initial);
// Pixels sent up into a followed texture: the blocks the box covers whole
// are measured, the blocks it touches in part become unknown.
void D3D11_AlphaMap_Written(ID3D11Resource *resource, UINT subresource, const D3D11_BOX *box,
                            const void *data, UINT rowPitch);
// The texture's pixels changed in a way the engine does not see (a copy,
// a mapping): nothing of it is known any more.
void D3D11_AlphaMap_Forget(ID3D11Resource *resource);
// The texture is gone.
void D3D11_AlphaMap_Released(ID3D11Resource *resource);
void D3D11_AlphaMap_Clear(void);
// The texture's record, or null when the engine knows nothing of it.
const D3D11_ALPHA_MAP_ENTRY *D3D11_AlphaMap_Find(ID3D11Texture2D *texture);
