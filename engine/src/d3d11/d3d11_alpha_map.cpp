// The alpha map of the textures the engine fills itself (see the header).
#include "d3d11/d3d11_alpha_map.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

struct D3D11_ALPHA_MAP_STATE {
    std::mutex Lock;
    std::unordered_map<const void *, D3D11_ALPHA_MAP_ENTRY> Entries;
};
D3D11_ALPHA_MAP_STATE D3D11_ALPHA_MAP;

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

// Measures the blocks that the rectangle [x0, x1) x [y0, y1) covers whole
// from pixels whose first row starts at (x0, y0); the blocks it touches in
// part become unknown.
void D3D11_AlphaMap_Measure(D3D11_ALPHA_MAP_ENTRY &e, int x0, int y0, int x1, int y1, const uint8_t *pixels,
                            size_t rowPitch) {
    const int B = D3D11_ALPHA_BLOCK;
    for (int by = y0 / B; by * B < y1 && by < e.BlocksHigh; by++) {
        for (int bx = x0 / B; bx * B < x1 && bx < e.BlocksWide; bx++) {
            const int left = bx * B, top = by * B;
            const int right = std::min(left + B, e.Width), bottom = std::min(top + B, e.Height);
            uint8_t &kind = e.Blocks[(size_t)by * e.BlocksWide + bx];
            if (left < x0 || top < y0 || right > x1 || bottom > y1) {
                kind = D3D11_ALPHA_MIXED;
                continue;
            }
            bool clear = true, solid = true;
            for (int y = top; y < bottom && (clear || solid); y++) {
                const uint8_t *row = pixels + (size_t)(y - y0) * rowPitch + (size_t)(left - x0) * 4 + 3;
                for (int x = 0; x < right - left; x++) {
                    clear = clear && row[x * 4] == 0;
                    solid = solid && row[x * 4] == 255;
                }
            }
            kind = clear ? D3D11_ALPHA_CLEAR : solid ? D3D11_ALPHA_SOLID : D3D11_ALPHA_MIXED;
        }
    }
}

} // namespace

void D3D11_AlphaMap_Created(ID3D11Texture2D *texture, const D3D11_TEXTURE2D_DESC &desc,
                            const D3D11_SUBRESOURCE_DATA *initial) {
    if (!texture) return;
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    auto &entries = D3D11_ALPHA_MAP.Entries;
    if (!D3D11_AlphaMap_Follows(desc)) {
        entries.erase(texture);
        return;
    }
    D3D11_ALPHA_MAP_ENTRY &e = entries[texture];
    e.Width = (int)desc.Width;
    e.Height = (int)desc.Height;
    e.BlocksWide = (e.Width + D3D11_ALPHA_BLOCK - 1) / D3D11_ALPHA_BLOCK;
    e.BlocksHigh = (e.Height + D3D11_ALPHA_BLOCK - 1) / D3D11_ALPHA_BLOCK;
    e.Blocks.assign((size_t)e.BlocksWide * e.BlocksHigh, D3D11_ALPHA_MIXED);
    if (initial && initial->pSysMem)
        D3D11_AlphaMap_Measure(e, 0, 0, e.Width, e.Height, (const uint8_t *)initial->pSysMem,
                               initial->SysMemPitch);
}

void D3D11_AlphaMap_Written(ID3D11Resource *resource, UINT subresource, const D3D11_BOX *box,
                            const void *data, UINT rowPitch) {
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    auto it = D3D11_ALPHA_MAP.Entries.find(resource);
    if (it == D3D11_ALPHA_MAP.Entries.end()) return;
    D3D11_ALPHA_MAP_ENTRY &e = it->second;
    // An empty box writes nothing.
    if (box && (box->left >= box->right || box->top >= box->bottom || box->front >= box->back)) return;
    if (subresource != 0 || !data) {
        std::fill(e.Blocks.begin(), e.Blocks.end(), D3D11_ALPHA_MIXED);
        return;
    }
    int x0 = 0, y0 = 0, x1 = e.Width, y1 = e.Height;
    if (box) {
        x0 = (int)box->left, y0 = (int)box->top;
        x1 = std::min((int)box->right, e.Width), y1 = std::min((int)box->bottom, e.Height);
        if (x0 >= x1 || y0 >= y1) return;
    }
    D3D11_AlphaMap_Measure(e, x0, y0, x1, y1, (const uint8_t *)data, rowPitch);
}

void D3D11_AlphaMap_Forget(ID3D11Resource *resource) {
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    auto it = D3D11_ALPHA_MAP.Entries.find(resource);
    if (it != D3D11_ALPHA_MAP.Entries.end())
        std::fill(it->second.Blocks.begin(), it->second.Blocks.end(), D3D11_ALPHA_MIXED);
}

void D3D11_AlphaMap_Released(ID3D11Resource *resource) {
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    D3D11_ALPHA_MAP.Entries.erase(resource);
}

void D3D11_AlphaMap_Clear(void) {
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    D3D11_ALPHA_MAP.Entries.clear();
}

const D3D11_ALPHA_MAP_ENTRY *D3D11_AlphaMap_Find(ID3D11Texture2D *texture) {
    std::lock_guard<std::mutex> hold(D3D11_ALPHA_MAP.Lock);
    auto it = D3D11_ALPHA_MAP.Entries.find(texture);
    return it == D3D11_ALPHA_MAP.Entries.end() ? nullptr : &it->second;
}
