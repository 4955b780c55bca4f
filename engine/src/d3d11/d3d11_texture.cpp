// Graph textures: one R8G8B8A8 texture per tile, filled from base images
// through the CPU converter, and the clear and fill of draw targets.
#include "d3d11/d3d11_texture.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "image/baseimage.h"

namespace {

// Texels are stored as bytes red, green, blue, alpha.
const COLORDATA &D3D11_TextureColorData(void) {
    static COLORDATA data;
    static bool made = false;
    if (!made) {
        CreateColorData(&data, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        made = true;
    }
    return data;
}

D3D11_GRAPH_TEXTURE *D3D11_Tile(GRAPH_ORIG_TILE &tile) {
    return tile.Texture.D3D11;
}

} // namespace

int Graphics_D3D11_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *, int colorKind, int *colorConvert,
                                           int alphaKind, int *alphaConvert) {
    // Every graph texture is R8G8B8A8 here: compressed pictures (kinds 1 to
    // 5) are expanded on the CPU first.
    if (colorConvert) *colorConvert = colorKind >= 1 && colorKind <= 5;
    if (alphaConvert) *alphaConvert = alphaKind >= 1 && alphaKind <= 5;
    return 0;
}

int Graphics_D3D11_GraphTexture_Release(GRAPH_ORIG_IMAGE *image) {
    if (!image || !image->Tiles) return 0;
    for (int t = 0; t < image->TileNum; t++) {
        D3D11_GRAPH_TEXTURE *r = D3D11_Tile(image->Tiles[t]);
        if (!r) continue;
        // A texture still bound as the draw texture or a shader input is let go first.
        if (D3D11_DRAWSET.Texture == r->Texture) Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
        if (D3D11_DRAWSET.BlendTexture == r->Texture)
            Graphics_D3D11_DrawSetting_SetBlendTexture(nullptr, nullptr, 0, 0);
        for (int i = 0; i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; i++)
            if (r->SRV && D3D11_STATE.PSResources[i] == r->SRV) {
                ID3D11ShaderResourceView *none = nullptr;
                Graphics_D3D11_DeviceState_SetPSShaderResources(i, 1, &none);
            }
        for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++)
            if (r->RTV && D3D11_STATE.RenderTarget[i].RTV == r->RTV)
                Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, i);
        if (r->RTV) D3D11RenderTargetView_Release(r->RTV);
        if (r->SRV) D3D11ShaderResourceView_Release(r->SRV);
        if (r->Texture) D3D11Texture2D_Release(r->Texture);
        std::memset(r, 0, sizeof *r);
    }
    return 0;
}

int Graphics_D3D11_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int fromLoadingThread) {
    if (!D3D11.Device || !image || !image->Tiles) return -1;
    // Multisampled, cube and mip-mapped graphs are not built on this path yet.
    if (image->FormatDesc.CubeMapFlag || image->FormatDesc.MSSamples > 1) return -1;
    for (int t = 0; t < image->TileNum; t++) {
        GRAPH_ORIG_TILE &tile = image->Tiles[t];
        D3D11_GRAPH_TEXTURE *r = D3D11_Tile(tile);
        // Graphs that share one original image ask for it once each: a tile
        // that has its texture keeps it (and its pixels) rather than losing
        // the only references to it.
        if (r->Texture) continue;
        std::memset(r, 0, sizeof *r);
        r->Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        D3D11_TEXTURE2D_DESC desc = {
            (UINT)tile.TextureWidth, (UINT)tile.TextureHeight,   1, 1, r->Format, {1, 0},
            D3D11_USAGE_DEFAULT,     D3D11_BIND_SHADER_RESOURCE, 0, 0};
        if (image->FormatDesc.DrawValidFlag) desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
        if (D3D11Device_CreateTexture2D_ASync(&desc, nullptr, &r->Texture, fromLoadingThread) != S_OK ||
            D3D11Device_CreateShaderResourceView_ASync(r->Texture, nullptr, &r->SRV, fromLoadingThread) !=
                S_OK ||
            (image->FormatDesc.DrawValidFlag &&
             D3D11Device_CreateRenderTargetView_ASync(r->Texture, nullptr, &r->RTV, fromLoadingThread) !=
                 S_OK)) {
            Log_WriteUTF16(u"テクスチャの作成に失敗しました\n");
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
        }
        // A new texture starts transparent black, as a cleared graph would.
        if (r->RTV) {
            const FLOAT zero[4] = {0, 0, 0, 0};
            D3D11DeviceContext_ClearRenderTargetView_ASync(r->RTV, zero, fromLoadingThread);
        }
    }
    return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                             const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                             int redToAlphaFlag, int transFlag, int relativeToOrigFlag,
                                             int fromLoadingThread) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, fromLoadingThread);
    if (!g || !g->OrigImage || !g->OrigImage->Tiles || !colorImage || !srcRect) return -1;
    GRAPH_ORIG_IMAGE *orig = g->OrigImage;
    Graphics_Hardware_FlushVertexBatch(fromLoadingThread);
    const COLORDATA &texels = D3D11_TextureColorData();
    // The rectangle lands at (destX, destY) of the graph, that is at the
    // graph's own offset in the original image; each tile takes its part.
    const int ox = relativeToOrigFlag ? destX : g->OrigX + destX,
              oy = relativeToOrigFlag ? destY : g->OrigY + destY;
    const int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    if (w <= 0 || h <= 0) return 0;
    std::vector<uint8_t> buffer;
    for (int t = 0; t < orig->TileNum; t++) {
        GRAPH_ORIG_TILE &tile = orig->Tiles[t];
        D3D11_GRAPH_TEXTURE *r = D3D11_Tile(tile);
        if (!r->Texture) continue;
        // The part of the destination rectangle inside this tile's used area.
        int x0 = std::max(ox, tile.X), y0 = std::max(oy, tile.Y);
        int x1 = std::min(ox + w, tile.X + tile.UsedWidth), y1 = std::min(oy + h, tile.Y + tile.UsedHeight);
        if (x0 >= x1 || y0 >= y1) continue;
        RECT part = {srcRect->left + (x0 - ox), srcRect->top + (y0 - oy), srcRect->left + (x1 - ox),
                     srcRect->top + (y1 - oy)};
        const int pw = x1 - x0, ph = y1 - y0;
        buffer.assign((size_t)pw * ph * 4, 0);
        ConvertPixelFormatBlt(buffer.data(), pw * 4, &texels, colorImage->GraphData, colorImage->Pitch,
                              &colorImage->ColorData, alphaImage ? alphaImage->GraphData : nullptr,
                              alphaImage ? alphaImage->Pitch : 0,
                              alphaImage ? &alphaImage->ColorData : nullptr, 0, 0, &part, 0, transFlag,
                              orig->TransColor, 0, 0, redToAlphaFlag, 0, 0);
        D3D11_BOX box = {(UINT)(x0 - tile.X), (UINT)(y0 - tile.Y), 0,
                         (UINT)(x1 - tile.X), (UINT)(y1 - tile.Y), 1};
        D3D11DeviceContext_UpdateSubresource_ASync(r->Texture, 0, &box, buffer.data(), (UINT)pw * 4, 0,
                                                   fromLoadingThread);
    }
    return 0;
}

int Graphics_D3D11_FillGraph(int graph, int red, int green, int blue, int alpha) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || !g->OrigImage) return -1;
    if (!g->OrigImage->FormatDesc.DrawValidFlag) return 2;
    Graphics_Hardware_FlushVertexBatch(0);
    const uint8_t texel[4] = {(uint8_t)red, (uint8_t)green, (uint8_t)blue, (uint8_t)alpha};
    std::vector<uint8_t> rows;
    // Only this graph's rectangle of each shared texture: a derived graph
    // must not wipe its siblings or its parent.
    for (int i = 0; i < g->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &piece = g->DrawTile[i];
        D3D11_GRAPH_TEXTURE *r = piece.Tile ? D3D11_Tile(*piece.Tile) : nullptr;
        if (!r || !r->Texture || piece.Width <= 0 || piece.Height <= 0) continue;
        if (piece.TextureX == 0 && piece.TextureY == 0 && piece.Width == piece.Tile->TextureWidth &&
            piece.Height == piece.Tile->TextureHeight && r->RTV) {
            const FLOAT c[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
            D3D11DeviceContext_ClearRenderTargetView(r->RTV, c);
            continue;
        }
        rows.resize((size_t)piece.Width * piece.Height * 4);
        for (size_t k = 0; k < rows.size(); k += 4)
            std::memcpy(&rows[k], texel, 4);
        D3D11_BOX box = {(UINT)piece.TextureX,
                         (UINT)piece.TextureY,
                         0,
                         (UINT)(piece.TextureX + piece.Width),
                         (UINT)(piece.TextureY + piece.Height),
                         1};
        D3D11DeviceContext_UpdateSubresource(r->Texture, 0, &box, rows.data(), (UINT)piece.Width * 4, 0);
    }
    return 0;
}
