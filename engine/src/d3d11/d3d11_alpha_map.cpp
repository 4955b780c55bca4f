// The Direct3D 11 textures of the alpha map (see the header).
#include "d3d11/d3d11_alpha_map.h"

namespace {

// Textures whose every write goes through the engine's wrappers as pixels
// it can read: one level, one layer, one sample, 8 bits a channel with the
// alpha in the fourth byte, sampled and never a target.
bool D3D11_AlphaMap_Follows(const D3D11_TEXTURE2D_DESC &d) {
    const bool eightBit = d.Format == DXGI_FORMAT_R8G8B8A8_UNORM || d.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    const UINT writable = D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
    return eightBit && d.MipLevels == 1 && d.ArraySize == 1 && d.SampleDesc.Count == 1 &&
           (d.BindFlags & D3D11_BIND_SHADER_RESOURCE) && !(d.BindFlags & writable) &&
           (d.Usage == D3D11_USAGE_DEFAULT || d.Usage == D3D11_USAGE_IMMUTABLE) && d.Width > 0 &&
           d.Height > 0;
}

} // namespace

void D3D11_AlphaMap_Created(ID3D11Texture2D *texture, const D3D11_TEXTURE2D_DESC &desc,
                            const D3D11_SUBRESOURCE_DATA *initial) {
    if (!texture) return;
    if (!D3D11_AlphaMap_Follows(desc)) {
        Graphics_AlphaMap_Released(texture);
        return;
    }
    const bool pixels = initial && initial->pSysMem;
    Graphics_AlphaMap_Start(texture, (int)desc.Width, (int)desc.Height, pixels ? initial->pSysMem : nullptr,
                            pixels ? initial->SysMemPitch : 0);
}

void D3D11_AlphaMap_Written(ID3D11Resource *resource, UINT subresource, const D3D11_BOX *box,
                            const void *data, UINT rowPitch) {
    // An empty box writes nothing.
    if (box && (box->left >= box->right || box->top >= box->bottom || box->front >= box->back)) return;
    const GRAPHICS_ALPHA_MAP_ENTRY *e = Graphics_AlphaMap_Find(resource);
    if (!e) return;
    if (subresource != 0 || !data) {
        Graphics_AlphaMap_Forget(resource);
        return;
    }
    if (!box) {
        Graphics_AlphaMap_Written(resource, 0, 0, e->Width, e->Height, data, rowPitch);
        return;
    }
    Graphics_AlphaMap_Written(resource, (int)box->left, (int)box->top, (int)box->right, (int)box->bottom,
                              data, rowPitch);
}
