// Graph textures: one R8G8B8A8 texture per tile, filled from base images
// through the CPU converter, and the clear and fill of draw targets.
#include "d3d11/d3d11_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_target.h"
#include "derav/image.h"
#include "graphics/common/graphics_common.h"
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

// Bytes from one cube face of a plain picture to the next: every mip level
// of a face is stored before the next face begins.
size_t D3D11_FaceBytes(const BASEIMAGE &image) {
    size_t bytes = (size_t)image.Pitch * (size_t)image.Height;
    const int bpp = image.ColorData.PixelByte;
    int w = image.Width, h = image.Height;
    for (int level = 1; level < image.MipMapCount; level++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        bytes += (size_t)bpp * w * h;
    }
    return bytes;
}

// The views a drawable tile is drawn into (one per cube face) and, when the
// graph asks for a Z buffer, its own depth buffer; all start cleared.
int D3D11_CreateTileTargets(const GRAPH_ORIG_IMAGE *image, const GRAPH_ORIG_TILE &tile,
                            D3D11_GRAPH_TEXTURE *r, int fromLoadingThread) {
    const bool cube = image->FormatDesc.CubeMapFlag != 0;
    const int faces = cube ? 6 : 1;
    for (int face = 0; face < faces; face++) {
        if (r->RTV[face]) continue;
        D3D11_RENDER_TARGET_VIEW_DESC target = {};
        target.Format = r->Format;
        if (cube) {
            target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            target.Texture2DArray.MipSlice = 0;
            target.Texture2DArray.FirstArraySlice = (UINT)face;
            target.Texture2DArray.ArraySize = 1;
        } else {
            target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
            target.Texture2D.MipSlice = 0;
        }
        if (D3D11Device_CreateRenderTargetView_ASync(r->Texture, &target, &r->RTV[face], fromLoadingThread) !=
            S_OK) {
            r->RTV[face] = nullptr;
            Log_PrintfUTF16(
                u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                (int)r->Format, tile.TextureWidth, tile.TextureHeight);
            return -1;
        }
    }
    if (r->DSV) D3D11DepthStencilView_Release_ASync(r->DSV, fromLoadingThread);
    if (r->DepthTexture) D3D11Texture2D_Release_ASync(r->DepthTexture, fromLoadingThread);
    r->DSV = nullptr;
    r->DepthTexture = nullptr;
    // Multisampled graphs are refused above, so only the graph's own request
    // makes a depth buffer.
    if (image->ZBufferFlag) {
        const int code = image->ZBufferBitDepthIndex >= 0 && image->ZBufferBitDepthIndex <= 2
                             ? image->ZBufferBitDepthIndex
                             : 0;
        D3D11_TEXTURE2D_DESC depth = {(UINT)tile.TextureWidth,
                                      (UINT)tile.TextureHeight,
                                      1,
                                      1,
                                      D3D11_DEPTH_FORMATS.Texture[code],
                                      {1, 0},
                                      D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_DEPTH_STENCIL,
                                      0,
                                      0};
        if (D3D11Device_CreateTexture2D_ASync(&depth, nullptr, &r->DepthTexture, fromLoadingThread) != S_OK) {
            r->DepthTexture = nullptr;
            Log_WriteUTF16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = D3D11_DEPTH_FORMATS.View[code];
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = 0;
        if (D3D11Device_CreateDepthStencilView_ASync(r->DepthTexture, &view, &r->DSV, fromLoadingThread) !=
            S_OK) {
            r->DSV = nullptr;
            Log_WriteUTF16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    const FLOAT zero[4] = {0, 0, 0, 0};
    for (ID3D11RenderTargetView *view : r->RTV)
        if (view) D3D11DeviceContext_ClearRenderTargetView_ASync(view, zero, fromLoadingThread);
    if (r->DSV)
        D3D11DeviceContext_ClearDepthStencilView_ASync(r->DSV, D3D11_CLEAR_DEPTH, 1.0f, 0, fromLoadingThread);
    return 0;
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
        for (ID3D11RenderTargetView *view : r->RTV) {
            if (!view) continue;
            for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++)
                if (D3D11_STATE.RenderTarget[i].RTV == view)
                    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, i);
            D3D11RenderTargetView_Release(view);
        }
        if (r->SRV) D3D11ShaderResourceView_Release(r->SRV);
        if (r->Texture) D3D11Texture2D_Release(r->Texture);
        if (r->DSV && D3D11_STATE.DepthStencilView == r->DSV)
            Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
        if (r->DSV) D3D11DepthStencilView_Release(r->DSV);
        if (r->DepthTexture) D3D11Texture2D_Release(r->DepthTexture);
        std::memset(r, 0, sizeof *r);
    }
    return 0;
}

int Graphics_D3D11_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int fromLoadingThread) {
    if (!D3D11.Device || !image || !image->Tiles) return -1;
    // Multisampled and mip-mapped graphs are not built on this path yet.
    if (image->FormatDesc.MSSamples > 1) return -1;
    const bool cube = image->FormatDesc.CubeMapFlag != 0;
    for (int t = 0; t < image->TileNum; t++) {
        GRAPH_ORIG_TILE &tile = image->Tiles[t];
        D3D11_GRAPH_TEXTURE *r = D3D11_Tile(tile);
        // Graphs that share one original image ask for it once each: a tile
        // that has its texture keeps it (and its pixels) rather than losing
        // the only references to it.
        if (r->Texture) continue;
        std::memset(r, 0, sizeof *r);
        r->Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        D3D11_TEXTURE2D_DESC desc = {(UINT)tile.TextureWidth,
                                     (UINT)tile.TextureHeight,
                                     1,
                                     cube ? 6u : 1u,
                                     r->Format,
                                     {1, 0},
                                     D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE,
                                     0,
                                     cube ? (UINT)D3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
        if (image->FormatDesc.DrawValidFlag) desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = r->Format;
        if (cube) {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            view.TextureCube.MostDetailedMip = 0;
            view.TextureCube.MipLevels = 1;
        } else {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            view.Texture2D.MostDetailedMip = 0;
            view.Texture2D.MipLevels = 1;
        }
        if (D3D11Device_CreateTexture2D_ASync(&desc, nullptr, &r->Texture, fromLoadingThread) != S_OK) {
            r->Texture = nullptr;
            Log_WriteUTF16(u"テクスチャの作成に失敗しました\n");
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
        }
        if (D3D11Device_CreateShaderResourceView_ASync(r->Texture, &view, &r->SRV, fromLoadingThread) !=
            S_OK) {
            r->SRV = nullptr;
            Log_PrintfUTF16(
                u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                (int)r->Format, tile.TextureWidth, tile.TextureHeight);
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
        }
        if (image->FormatDesc.DrawValidFlag &&
            D3D11_CreateTileTargets(image, tile, r, fromLoadingThread) < 0) {
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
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
    const int faces = orig->FormatDesc.CubeMapFlag ? 6 : 1;
    if (faces == 6 && (colorImage->GraphDataCount != 6 || (alphaImage && alphaImage->GraphDataCount != 6)))
        return -1;
    const size_t colorFaceBytes = D3D11_FaceBytes(*colorImage),
                 alphaFaceBytes = alphaImage ? D3D11_FaceBytes(*alphaImage) : 0;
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
        const D3D11_BOX box = {(UINT)(x0 - tile.X), (UINT)(y0 - tile.Y), 0,
                               (UINT)(x1 - tile.X), (UINT)(y1 - tile.Y), 1};
        // A cube map's faces follow one another in the picture, each texture
        // slice taking its own (subresource = face, the texture has one level).
        for (int face = 0; face < faces; face++) {
            const uint8_t *color = (const uint8_t *)colorImage->GraphData + (size_t)face * colorFaceBytes;
            const uint8_t *alpha =
                alphaImage ? (const uint8_t *)alphaImage->GraphData + (size_t)face * alphaFaceBytes : nullptr;
            ConvertPixelFormatBlt(buffer.data(), pw * 4, &texels, color, colorImage->Pitch,
                                  &colorImage->ColorData, alpha, alphaImage ? alphaImage->Pitch : 0,
                                  alphaImage ? &alphaImage->ColorData : nullptr, 0, 0, &part, 0, transFlag,
                                  orig->TransColor, 0, 0, redToAlphaFlag, 0, 0);
            D3D11DeviceContext_UpdateSubresource_ASync(r->Texture, (UINT)face, &box, buffer.data(),
                                                       (UINT)pw * 4, 0, fromLoadingThread);
        }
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
            piece.Height == piece.Tile->TextureHeight && r->RTV[0]) {
            const FLOAT c[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
            D3D11DeviceContext_ClearRenderTargetView(r->RTV[0], c);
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

// ---- colour-lookup volume texture ----

D3D11_VOLUME_TEXTURE D3D11_RGB_TO_MAX_BRIGHTNESS;

void Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture(void) {
    D3D11_VOLUME_TEXTURE &v = D3D11_RGB_TO_MAX_BRIGHTNESS;
    if (v.SRV) D3D11ShaderResourceView_Release(v.SRV);
    if (v.Texture) D3D11Texture3D_Release(v.Texture);
    v = {};
}

int Graphics_D3D11_CreateRGBToMaxBrightnessVolumeTexture(void) {
    D3D11_VOLUME_TEXTURE &v = D3D11_RGB_TO_MAX_BRIGHTNESS;
    Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture();
    const UINT n = D3D11_VOLUME_TEXTURE_SIZE;
    const D3D11_TEXTURE3D_DESC desc = {
        n, n, n, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (D3D11Device_CreateTexture3D_ASync(&desc, nullptr, &v.Texture, 0) != S_OK) {
        v.Texture = nullptr;
        Log_WriteUTF16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D.MostDetailedMip = 0;
    view.Texture3D.MipLevels = 1;
    if (D3D11Device_CreateShaderResourceView(v.Texture, &view, &v.SRV) != S_OK) {
        v.SRV = nullptr;
        Log_WriteUTF16(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソー"
                       u"スビューの作成に失敗しました");
        Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture();
        return -1;
    }
    const size_t rowPitch = (size_t)n * 4, depthPitch = rowPitch * n;
    uint8_t *texels = (uint8_t *)DR_ALLOC(depthPitch * n);
    if (!texels) {
        Log_WriteUTF16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture();
        return -1;
    }
    // A channel at full brightness depends only on itself and the largest
    // channel: the conversion is made once per such pair, not per texel.
    uint8_t scaled[D3D11_VOLUME_TEXTURE_SIZE][D3D11_VOLUME_TEXTURE_SIZE];
    for (UINT largest = 1; largest < n; largest++)
        for (UINT v = 0; v <= largest; v++) {
            uint8_t r, g, b;
            Graphics_RGBToMaxBrightnessRGB((int)v * 2, (int)largest * 2, 0, &r, &g, &b);
            scaled[largest][v] = r;
        }
    uint8_t *p = texels;
    for (UINT z = 0; z < n; z++)
        for (UINT y = 0; y < n; y++)
            for (UINT x = 0; x < n; x++, p += 4) {
                if (x < 8 && y < 8 && z < 8) {
                    p[0] = p[1] = p[2] = p[3] = 255;
                    continue;
                }
                const UINT largest = std::max(x, std::max(y, z));
                p[0] = scaled[largest][z], p[1] = scaled[largest][y], p[2] = scaled[largest][x], p[3] = 255;
            }
    const D3D11_BOX box = {0, 0, 0, n, n, n};
    D3D11DeviceContext_UpdateSubresource(v.Texture, 0, &box, texels, (UINT)rowPitch, (UINT)depthPitch);
    DR_FREE(texels);
    return 0;
}
