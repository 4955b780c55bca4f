// Which Direct3D 11 textures the engine follows in the alpha map
// (graphics/common/graphics_alpha_map.h), and their writes in Direct3D 11's
// terms: the wrappers of d3d11_interface report here every texture they make
// and every write into one.
#pragma once

#include "graphics/common/graphics_alpha_map.h"
#include "win/d3d11.h"

// A texture made by the device wrapper: a record starts (or starts again,
// for an address that a released texture had) for the kinds of texture the
// map follows, from its initial pixels when it has them.
void D3D11_AlphaMap_Created(ID3D11Texture2D *texture, const D3D11_TEXTURE2D_DESC &desc,
                            const D3D11_SUBRESOURCE_DATA *initial);
// Pixels sent up into a followed texture: the blocks the box covers whole
// are measured, the blocks it touches in part become unknown.
void D3D11_AlphaMap_Written(ID3D11Resource *resource, UINT subresource, const D3D11_BOX *box,
                            const void *data, UINT rowPitch);
