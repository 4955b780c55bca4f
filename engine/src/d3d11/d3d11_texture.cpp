// Graph textures: one texture per tile in the format the device set-up chose
// for the graph's colour format, filled from base images (converted on the
// CPU, or DXT blocks as they are), and the clear and fill of draw targets.
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_entry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_target.h"
#include "derav/image.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "image/baseimage.h"

namespace {

D3D11_GRAPH_TEXTURE *D3D11_Tile(GRAPH_ORIG_TILE &tile) {
    return tile.Texture.D3D11;
}

// Bytes of one 4 x 4 block of a DXT picture, 0 for a plain picture.
int D3D11_DXTBlockBytes(const BASEIMAGE &image) {
    const int kind = image.ColorData.Kind;
    if (kind < 1 || kind > 5) return 0;
    return kind == 1 ? 8 : 16;
}

// Bytes of mip level 0 of a picture and of a further level of the given size.
size_t D3D11_LevelBytes(const BASEIMAGE &image, int level, int w, int h) {
    if (const int block = D3D11_DXTBlockBytes(image)) return (size_t)((w + 3) / 4) * ((h + 3) / 4) * block;
    if (level == 0) return (size_t)image.Pitch * (size_t)image.Height;
    return (size_t)image.ColorData.PixelByte * w * h;
}

// Bytes from one cube face of a picture to the next: every mip level of a
// face is stored before the next face begins.
size_t D3D11_FaceBytes(const BASEIMAGE &image) {
    size_t bytes = 0;
    int w = image.Width, h = image.Height;
    const int levels = image.MipMapCount > 1 ? image.MipMapCount : 1;
    for (int level = 0; level < levels; level++) {
        bytes += D3D11_LevelBytes(image, level, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes;
}

// The work area of transfers made on the main thread, kept between them so
// that loading many pictures does not allocate for each.
std::vector<uint8_t> D3D11_TRANSFER_BUFFER;

// Null when the memory cannot be had.
uint8_t *D3D11_TransferBuffer(std::vector<uint8_t> &own, size_t bytes, int fromLoadingThread) {
    std::vector<uint8_t> &buffer = fromLoadingThread ? own : D3D11_TRANSFER_BUFFER;
    if (buffer.size() < bytes) {
        try {
            buffer.resize(bytes);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return buffer.data();
}

const char16_t D3D11_TRANSFER_MEMORY_MESSAGE[] = u"テクスチャへの転送用メモリの確保に失敗しました\n";

// Blocks of 4 x 4 texels cannot cover a tile of another size: such a tile
// holds the pictures expanded, in the format of 32-bit pictures with alpha.
// A graph whose whole picture the processor replaces again and again (a
// movie's, BackendOption1) and that is never drawn into keeps its texels
// blue first, as the processor's 32-bit pictures are: each picture then goes
// up without a change of byte order. The same pixels, as every reader of the
// texture goes by its format.
bool D3D11_TakesPicturesBlueFirst(const GRAPH_ORIG_IMAGE *image, DXGI_FORMAT format) {
    return image->FormatDesc.BackendOption1 && !image->FormatDesc.DrawValidFlag &&
           !image->FormatDesc.CubeMapFlag && format == DXGI_FORMAT_R8G8B8A8_UNORM &&
           D3D11_FORMATS.BlueFirstTexture;
}

DXGI_FORMAT D3D11_TileFormat(DXGI_FORMAT format, const GRAPH_ORIG_TILE &tile) {
    if (Graphics_D3D11_GetBlockBytes(format) && (tile.TextureWidth % 4 || tile.TextureHeight % 4))
        return Graphics_D3D11_GetTextureFormat(9);
    return format;
}

// The views a drawable tile is drawn into (one per cube face, on the
// multisample texture when there is one) and its own depth buffer when it
// needs one; all start cleared.
int D3D11_CreateTileTargets(const GRAPH_ORIG_IMAGE *image, const GRAPH_ORIG_TILE &tile,
                            D3D11_GRAPH_TEXTURE *r, DXGI_SAMPLE_DESC samples, int fromLoadingThread) {
    const bool cube = image->FormatDesc.CubeMapFlag != 0;
    const int faces = cube ? 6 : 1;
    ID3D11Texture2D *target = D3D11_TileTarget(r);
    for (int face = 0; face < faces; face++) {
        if (r->RTV[face]) continue;
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        view.Format = r->Format;
        if (cube) {
            view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            view.Texture2DArray.MipSlice = 0;
            view.Texture2DArray.FirstArraySlice = (UINT)face;
            view.Texture2DArray.ArraySize = 1;
        } else if (r->MSTexture) {
            view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
        } else {
            view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = 0;
        }
        if (D3D11Device_CreateRenderTargetView_ASync(target, &view, &r->RTV[face], fromLoadingThread) !=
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
    // A depth buffer must have its target's sample count: a graph whose count
    // differs from the back buffer's cannot borrow the screen's.
    const UINT screenSamples =
        D3D11_MAIN_SWAP_CHAIN.Desc.SampleDesc.Count > 0 ? D3D11_MAIN_SWAP_CHAIN.Desc.SampleDesc.Count : 1;
    const bool own = image->ZBufferFlag || (screenSamples == 1 && samples.Count > 1) ||
                     (screenSamples > 1 && samples.Count == 1);
    if (own) {
        const int code = image->ZBufferBitDepthIndex >= 0 && image->ZBufferBitDepthIndex <= 2
                             ? image->ZBufferBitDepthIndex
                             : 0;
        D3D11_TEXTURE2D_DESC depth = {(UINT)tile.TextureWidth,
                                      (UINT)tile.TextureHeight,
                                      1,
                                      1,
                                      D3D11_DEPTH_FORMATS.Texture[code],
                                      samples,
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
        if (samples.Count > 1) {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        } else {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = 0;
        }
        if (D3D11Device_CreateDepthStencilView_ASync(r->DepthTexture, &view, &r->DSV, fromLoadingThread) !=
            S_OK) {
            r->DSV = nullptr;
            Log_WriteUTF16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// Every view of a drawable tile starts cleared; a multisampled tile's
// sampled texture too, through its resolve.
void D3D11_ClearTileTargets(D3D11_GRAPH_TEXTURE *r, int faces, int fromLoadingThread) {
    const FLOAT zero[4] = {0, 0, 0, 0};
    for (ID3D11RenderTargetView *view : r->RTV)
        if (view) D3D11DeviceContext_ClearRenderTargetView_ASync(view, zero, fromLoadingThread);
    if (r->DSV)
        D3D11DeviceContext_ClearDepthStencilView_ASync(r->DSV, D3D11_CLEAR_DEPTH, 1.0f, 0, fromLoadingThread);
    if (r->MSTexture && !fromLoadingThread)
        for (int face = 0; face < faces; face++)
            Graphics_D3D11_GraphTexture_Resolve(r, (UINT)face, r->Format);
}

// A multisampled tile is drawn into, and resolved from, its multisample
// texture: pixels written straight into the sampled texture must be drawn
// into the samples too, or the next resolve brings back what was there.
void D3D11_CopyIntoSamples(const D3D11_GRAPH_TEXTURE &r, const D3D11_BOX &box) {
    if (!r.MSTexture || !r.RTV[0] || !r.SRV) return;
    const RECT rect = {(LONG)box.left, (LONG)box.top, (LONG)box.right, (LONG)box.bottom};
    Graphics_D3D11_StretchRect(r.Texture, r.SRV, &rect, r.MSTexture, r.RTV[0], &rect, 0, 0, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
}

int D3D11_CopyIntoSamples_Main(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    D3D11_CopyIntoSamples(*(const D3D11_GRAPH_TEXTURE *)request->Arg[0], *(const D3D11_BOX *)request->Arg[1]);
    return 0;
}

// The same from a loading thread, whose draws the main thread makes.
void D3D11_CopyIntoSamples_ASync(const D3D11_GRAPH_TEXTURE &r, const D3D11_BOX &box, int fromLoadingThread) {
    if (!r.MSTexture) return;
    if (!fromLoadingThread) return D3D11_CopyIntoSamples(r, box);
    ASyncLoad_CallMainThreadWith(D3D11_CopyIntoSamples_Main, {(uintptr_t)&r, (uintptr_t)&box});
}

} // namespace

void Graphics_D3D11_Texture_ReleaseCommonBuffer(void) {
    std::vector<uint8_t>().swap(D3D11_TRANSFER_BUFFER);
}

int Graphics_D3D11_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                           int alphaKind, int *alphaConvert) {
    // DXT1, DXT3 and DXT5 pictures go up as they are into textures of their
    // block format; every other compressed picture is expanded on the CPU.
    auto needs = [image](int kind) -> int {
        if (kind < 1 || kind > 5) return 0;
        const DXGI_FORMAT blocks = Graphics_D3D11_GetDXTFormat(kind);
        if (blocks == DXGI_FORMAT_UNKNOWN || !image || !image->FormatDesc.TextureFlag) return 1;
        if (Graphics_D3D11_GetTextureFormat(image->ColorFormat) != blocks) return 1;
        for (int t = 0; image->Tiles && t < image->TileNum; t++) {
            const D3D11_GRAPH_TEXTURE *r = D3D11_Tile(image->Tiles[t]);
            if (r && r->Texture && r->Format != blocks) return 1;
        }
        return 0;
    };
    if (colorConvert) *colorConvert = needs(colorKind);
    // An alpha picture is always read on the CPU, where it is joined to the
    // colour: it goes over expanded.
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
        if (r->MSTexture) D3D11Texture2D_Release(r->MSTexture);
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
    if (!image->FormatDesc.TextureFlag) return 0;
    DXGI_FORMAT format = Graphics_D3D11_GetTextureFormat(image->ColorFormat);
    if (format == DXGI_FORMAT_UNKNOWN)
        return Log_WriteUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    if (D3D11_TakesPicturesBlueFirst(image, format)) format = DXGI_FORMAT_B8G8R8A8_UNORM;
    const bool cube = image->FormatDesc.CubeMapFlag != 0;
    const bool drawable = image->FormatDesc.DrawValidFlag != 0;
    const int faces = cube ? 6 : 1;
    const UINT mips = image->MipMapCount > 1 ? (UINT)image->MipMapCount : 1u;
    // Only a drawable graph is drawn into through samples of its own; the
    // device may offer fewer than asked. A cube map, or a device below
    // feature level 10.0, has one.
    DXGI_SAMPLE_DESC samples = {image->FormatDesc.MSSamples > 1 ? (UINT)image->FormatDesc.MSSamples : 1u,
                                image->FormatDesc.MSQuality};
    if (samples.Count > 1 && (cube || !drawable || D3D11_FeatureLevel < D3D_FEATURE_LEVEL_10_0))
        samples = {1, 0};
    if (samples.Count > 1 && D3D11Device_CheckMultiSampleQuality_ASync(
                                 format, &samples.Count, &samples.Quality, 0, fromLoadingThread) < 0)
        samples = {1, 0};
    if (samples.Count <= 1) samples = {1, 0};
    for (int t = 0; t < image->TileNum; t++) {
        GRAPH_ORIG_TILE &tile = image->Tiles[t];
        D3D11_GRAPH_TEXTURE *r = D3D11_Tile(tile);
        // Graphs that share one original image ask for it once each: a tile
        // that has its texture keeps it (and its pixels) rather than losing
        // the only references to it.
        if (r->Texture) continue;
        std::memset(r, 0, sizeof *r);
        r->Format = D3D11_TileFormat(format, tile);
        D3D11_TEXTURE2D_DESC desc = {(UINT)tile.TextureWidth,
                                     (UINT)tile.TextureHeight,
                                     mips,
                                     (UINT)faces,
                                     r->Format,
                                     {1, 0},
                                     D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE,
                                     0,
                                     cube ? (UINT)D3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
        if (drawable) desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
        if (samples.Count > 1) {
            D3D11_TEXTURE2D_DESC ms = desc;
            ms.MipLevels = 1;
            ms.SampleDesc = samples;
            if (D3D11Device_CreateTexture2D_ASync(&ms, nullptr, &r->MSTexture, fromLoadingThread) != S_OK) {
                r->MSTexture = nullptr;
                Log_WriteUTF16(u"マルチサンプルテクスチャの作成に失敗しました\n");
                Graphics_D3D11_GraphTexture_Release(image);
                return -1;
            }
        }
        if (D3D11Device_CreateTexture2D_ASync(&desc, nullptr, &r->Texture, fromLoadingThread) != S_OK) {
            r->Texture = nullptr;
            Log_WriteUTF16(u"テクスチャの作成に失敗しました\n");
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
        }
        if (drawable && D3D11_CreateTileTargets(image, tile, r, samples, fromLoadingThread) < 0) {
            Graphics_D3D11_GraphTexture_Release(image);
            return -1;
        }
        // A cube map samples its first level only; any other graph every level.
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = r->Format;
        if (cube) {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            view.TextureCube.MostDetailedMip = 0;
            view.TextureCube.MipLevels = 1;
        } else {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            view.Texture2D.MostDetailedMip = 0;
            view.Texture2D.MipLevels = mips;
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
        if (drawable) D3D11_ClearTileTargets(r, faces, fromLoadingThread);
    }
    return 0;
}

void Graphics_D3D11_GraphTexture_Resolve(D3D11_GRAPH_TEXTURE *r, UINT subresource, DXGI_FORMAT format) {
    if (!D3D11.Device || !r || !r->MSTexture || !r->Texture) return;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(r->Texture, &desc);
    // The multisample texture has one level; its picture lands on level 0
    // of the face.
    D3D11DeviceContext_ResolveSubresource(r->Texture, subresource * desc.MipLevels, r->MSTexture, 0, format);
}

void Graphics_D3D11_GraphTexture_ResolveGraph(const GRAPH_HANDLE_DATA *graph, int surface) {
    if (!graph || !graph->OrigImage || !graph->OrigImage->Tiles || surface < 0) return;
    const GRAPH_ORIG_IMAGE *orig = graph->OrigImage;
    bool flushed = false;
    for (int t = 0; t < orig->TileNum; t++) {
        D3D11_GRAPH_TEXTURE *r = orig->Tiles[t].Texture.D3D11;
        if (!r || !r->MSTexture) continue;
        if (!flushed) Graphics_Hardware_FlushVertexBatch(0);
        flushed = true;
        Graphics_D3D11_GraphTexture_Resolve(r, (UINT)surface, r->Format);
    }
}

namespace {

const char16_t D3D11_DXT_PLACEMENT_MESSAGE[] =
    u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// A DXT picture into a texture of its own block format. The whole picture
// onto the whole texture goes up with every level both have; a part goes up
// as whole blocks, so it must start on a block edge in the picture and in the
// texture and end on one or at the texture's edge (one-level textures only).
// Anything else cannot be placed: the texture keeps its old content.
int D3D11_UploadDXTPicture(const GRAPH_ORIG_TILE &tile, const D3D11_GRAPH_TEXTURE &r,
                           const D3D11_TEXTURE2D_DESC &desc, const RECT &part, int x0, int y0, int x1, int y1,
                           const BASEIMAGE &color, int faces, int fromLoadingThread) {
    const int tw = (int)desc.Width, th = (int)desc.Height;
    const int left = x0 - tile.X, top = y0 - tile.Y, right = x1 - tile.X, bottom = y1 - tile.Y;
    const bool whole = left == 0 && top == 0 && right == tw && bottom == th && part.left == 0 &&
                       part.top == 0 && color.Width == tw && color.Height == th;
    const bool blocks = desc.MipLevels == 1 && part.left % 4 == 0 && part.top % 4 == 0 && left % 4 == 0 &&
                        top % 4 == 0 && ((right - left) % 4 == 0 || right == tw) &&
                        ((bottom - top) % 4 == 0 || bottom == th);
    if (!whole && !blocks) {
        Log_WriteUTF16(D3D11_DXT_PLACEMENT_MESSAGE);
        return 0;
    }
    const int block = Graphics_D3D11_GetBlockBytes(r.Format);
    const size_t faceBytes = D3D11_FaceBytes(color);
    if (!whole) {
        const size_t pitch = (size_t)((color.Width + 3) / 4) * block;
        const D3D11_BOX box = {(UINT)left, (UINT)top, 0, (UINT)right, (UINT)bottom, 1};
        for (int face = 0; face < faces; face++) {
            const uint8_t *data = (const uint8_t *)color.GraphData + (size_t)face * faceBytes +
                                  (size_t)(part.top / 4) * pitch + (size_t)(part.left / 4) * block;
            D3D11DeviceContext_UpdateSubresource_ASync(r.Texture, (UINT)face, &box, data, (UINT)pitch, 0,
                                                       fromLoadingThread);
        }
        return 0;
    }
    const int pictureLevels = color.MipMapCount > 1 ? color.MipMapCount : 1;
    const int levels = std::min((int)desc.MipLevels, pictureLevels);
    for (int face = 0; face < faces; face++) {
        const uint8_t *data = (const uint8_t *)color.GraphData + (size_t)face * faceBytes;
        int w = tw, h = th;
        for (int level = 0; level < levels; level++) {
            const D3D11_BOX box = {0, 0, 0, (UINT)w, (UINT)h, 1};
            D3D11DeviceContext_UpdateSubresource_ASync(r.Texture, (UINT)(face * desc.MipLevels + level), &box,
                                                       data, (UINT)(((w + 3) / 4) * block), 0,
                                                       fromLoadingThread);
            data += D3D11_LevelBytes(color, level, w, h);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    return 0;
}

// Whether the part of the picture covers the whole texture of a tile with
// the whole picture.
bool D3D11_WholeTexture(const GRAPH_ORIG_TILE &tile, const D3D11_TEXTURE2D_DESC &desc, const RECT &part,
                        int x0, int y0, int x1, int y1, const BASEIMAGE &color) {
    return x0 == tile.X && y0 == tile.Y && x1 - tile.X == (int)desc.Width &&
           y1 - tile.Y == (int)desc.Height && part.left == 0 && part.top == 0 &&
           color.Width == (int)desc.Width && color.Height == (int)desc.Height;
}

// Every level of every face from the picture's own levels, each converted
// into the texture's layout. -1 when the work memory cannot be had.
int D3D11_UploadOwnLevels(const D3D11_GRAPH_TEXTURE &r, const D3D11_TEXTURE2D_DESC &desc,
                          const COLORDATA *texels, const BASEIMAGE &color, const BASEIMAGE *alpha, int faces,
                          int transFlag, uint32_t transColor, int redToAlphaFlag, std::vector<uint8_t> &own,
                          int fromLoadingThread) {
    const int bpp = texels->PixelByte;
    const int mips = (int)desc.MipLevels;
    uint8_t *buffer = D3D11_TransferBuffer(own, (size_t)desc.Width * desc.Height * bpp, fromLoadingThread);
    if (!buffer) return Log_WriteUTF16(D3D11_TRANSFER_MEMORY_MESSAGE);
    const size_t colorFace = D3D11_FaceBytes(color), alphaFace = alpha ? D3D11_FaceBytes(*alpha) : 0;
    for (int face = 0; face < faces; face++) {
        const uint8_t *c = (const uint8_t *)color.GraphData + (size_t)face * colorFace;
        const uint8_t *a = alpha ? (const uint8_t *)alpha->GraphData + (size_t)face * alphaFace : nullptr;
        int w = (int)desc.Width, h = (int)desc.Height;
        for (int level = 0; level < mips; level++) {
            // Level 0 keeps the picture's pitch; further levels are packed.
            const int colorPitch = level == 0 ? color.Pitch : w * color.ColorData.PixelByte;
            const int alphaPitch = !alpha ? 0 : level == 0 ? alpha->Pitch : w * alpha->ColorData.PixelByte;
            const RECT all = {0, 0, w, h};
            ConvertPixelFormatBlt(buffer, w * bpp, texels, c, colorPitch, &color.ColorData, a, alphaPitch,
                                  alpha ? &alpha->ColorData : nullptr, 0, 0, &all, 0, transFlag, transColor,
                                  0, 0, redToAlphaFlag, 0, 0);
            const D3D11_BOX box = {0, 0, 0, (UINT)w, (UINT)h, 1};
            D3D11DeviceContext_UpdateSubresource_ASync(r.Texture, (UINT)(face * mips + level), &box, buffer,
                                                       (UINT)(w * bpp), 0, fromLoadingThread);
            c += D3D11_LevelBytes(color, level, w, h);
            if (a) a += D3D11_LevelBytes(*alpha, level, w, h);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    return 0;
}

} // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                             const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                             int redToAlphaFlag, int transFlag, int relativeToOrigFlag,
                                             int fromLoadingThread) {
    if (!D3D11.Device) return -1;
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, fromLoadingThread);
    if (!g || !g->OrigImage || !g->OrigImage->Tiles || !colorImage || !srcRect) return -1;
    GRAPH_ORIG_IMAGE *orig = g->OrigImage;
    Graphics_Hardware_FlushVertexBatch(fromLoadingThread);
    // The rectangle lands at (destX, destY) of the graph, that is at the
    // graph's own offset in the original image; each tile takes its part.
    const int ox = relativeToOrigFlag ? destX : g->OrigX + destX,
              oy = relativeToOrigFlag ? destY : g->OrigY + destY;
    const int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    if (w <= 0 || h <= 0) return 0;
    const int faces = orig->FormatDesc.CubeMapFlag ? 6 : 1;
    if (faces == 6 && (colorImage->GraphDataCount != 6 || (alphaImage && alphaImage->GraphDataCount != 6)))
        return -1;
    const int colorKind = colorImage->ColorData.Kind;
    // Compressed pictures that stay compressed are the DXT kinds only.
    if (colorKind != 0 && Graphics_D3D11_GetDXTFormat(colorKind) == DXGI_FORMAT_UNKNOWN) return -1;
    if (alphaImage && alphaImage->ColorData.Kind != 0) return -1;
    const size_t colorFaceBytes = D3D11_FaceBytes(*colorImage),
                 alphaFaceBytes = alphaImage ? D3D11_FaceBytes(*alphaImage) : 0;
    std::vector<uint8_t> own;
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
        D3D11_TEXTURE2D_DESC desc = {};
        D3D11Texture2D_GetDesc(r->Texture, &desc);
        if (colorKind != 0) {
            if (Graphics_D3D11_GetDXTFormat(colorKind) != r->Format) return -1;
            D3D11_UploadDXTPicture(tile, *r, desc, part, x0, y0, x1, y1, *colorImage, faces,
                                   fromLoadingThread);
            continue;
        }
        const COLORDATA *texels = Graphics_D3D11_GetDXGIFormatColorData(r->Format);
        if (!texels) return Log_WriteUTF16(D3D11_DXT_PLACEMENT_MESSAGE);
        const int pw = x1 - x0, ph = y1 - y0, bpp = texels->PixelByte;
        const int mips = desc.MipLevels > 1 ? (int)desc.MipLevels : 1;
        // A picture that brings its own levels for the whole texture keeps
        // them: each is converted and goes up to its level.
        if (mips > 1 && D3D11_WholeTexture(tile, desc, part, x0, y0, x1, y1, *colorImage) &&
            colorImage->MipMapCount >= mips && (!alphaImage || alphaImage->MipMapCount >= mips)) {
            if (D3D11_UploadOwnLevels(*r, desc, texels, *colorImage, alphaImage, faces, transFlag,
                                      orig->TransColor, redToAlphaFlag, own, fromLoadingThread) != 0)
                return -1;
            D3D11_CopyIntoSamples_ASync(*r, {0, 0, 0, desc.Width, desc.Height, 1}, fromLoadingThread);
            continue;
        }
        // Further levels are halved from the first in a work area of powers
        // of two; formats the halving cannot average get their first level only.
        const bool halve = mips > 1 && texels->ChannelNum == 0 && (bpp == 2 || bpp == 4);
        int p = 1, q = 1;
        while (halve && p < pw)
            p *= 2;
        while (halve && q < ph)
            q *= 2;
        const int pitch = (halve ? p : pw) * bpp;
        const D3D11_BOX box = {(UINT)(x0 - tile.X), (UINT)(y0 - tile.Y), 0,
                               (UINT)(x1 - tile.X), (UINT)(y1 - tile.Y), 1};
        // A whole picture already in the texels' layout goes up from where
        // it is (a movie's, every picture): the conversion would only copy it.
        const COLORDATA &from = colorImage->ColorData;
        const bool wholePicture =
            part.left == 0 && part.top == 0 && pw == colorImage->Width && ph == colorImage->Height;
        if (wholePicture && !halve && faces == 1 && !alphaImage && !transFlag && !redToAlphaFlag &&
            from.ChannelNum == 0 && texels->ChannelNum == 0 && !from.FloatTypeFlag &&
            !texels->FloatTypeFlag && from.PixelByte == bpp && from.ColorBitDepth == texels->ColorBitDepth &&
            from.RedMask == texels->RedMask && from.GreenMask == texels->GreenMask &&
            from.BlueMask == texels->BlueMask && from.AlphaMask == texels->AlphaMask && bpp >= 2) {
            D3D11DeviceContext_UpdateSubresource_ASync(r->Texture, 0, &box, colorImage->GraphData,
                                                       (UINT)colorImage->Pitch, 0, fromLoadingThread);
            D3D11_CopyIntoSamples_ASync(*r, box, fromLoadingThread);
            continue;
        }
        const size_t bytes = halve ? (size_t)2 * p * q * bpp : (size_t)pitch * ph;
        uint8_t *buffer = D3D11_TransferBuffer(own, bytes, fromLoadingThread);
        if (!buffer) return Log_WriteUTF16(D3D11_TRANSFER_MEMORY_MESSAGE);
        // A cube map's faces follow one another in the picture, each texture
        // slice taking its own subresources.
        for (int face = 0; face < faces; face++) {
            const uint8_t *color = (const uint8_t *)colorImage->GraphData + (size_t)face * colorFaceBytes;
            const uint8_t *alpha =
                alphaImage ? (const uint8_t *)alphaImage->GraphData + (size_t)face * alphaFaceBytes : nullptr;
            ConvertPixelFormatBlt(buffer, pitch, texels, color, colorImage->Pitch, &colorImage->ColorData,
                                  alpha, alphaImage ? alphaImage->Pitch : 0,
                                  alphaImage ? &alphaImage->ColorData : nullptr, 0, 0, &part, 0, transFlag,
                                  orig->TransColor, 0, 0, redToAlphaFlag, 0, 0);
            const UINT first = (UINT)(face * mips);
            D3D11DeviceContext_UpdateSubresource_ASync(r->Texture, first, &box, buffer, (UINT)pitch, 0,
                                                       fromLoadingThread);
            D3D11_CopyIntoSamples_ASync(*r, box, fromLoadingThread);
            if (!halve) continue;
            uint8_t *from = buffer, *to = buffer + (size_t)p * q * bpp;
            int lw = pw, lh = ph;
            for (int level = 1; level < mips; level++) {
                // Odd sizes are halved as the next even one: the texel past
                // the edge repeats the last.
                if ((lw & 1) && lw > 1) {
                    for (int y = 0; y < lh; y++)
                        std::memcpy(from + (size_t)y * pitch + (size_t)lw * bpp,
                                    from + (size_t)y * pitch + (size_t)(lw - 1) * bpp, bpp);
                    lw++;
                }
                if ((lh & 1) && lh > 1) {
                    std::memcpy(from + (size_t)lh * pitch, from + (size_t)(lh - 1) * pitch, (size_t)lw * bpp);
                    lh++;
                }
                GraphHalfScaleBlt(texels, to, pitch, from, pitch, 0, 0, 0, 0, lw, lh);
                lw = lw > 1 ? lw / 2 : 1;
                lh = lh > 1 ? lh / 2 : 1;
                std::swap(from, to);
                UINT left = box.left >> level, top = box.top >> level;
                UINT right = std::max(box.right >> level, left + 1),
                     bottom = std::max(box.bottom >> level, top + 1);
                const UINT levelW = std::max(1u, desc.Width >> level),
                           levelH = std::max(1u, desc.Height >> level);
                right = std::min(right, levelW);
                bottom = std::min(bottom, levelH);
                if (left >= right || top >= bottom) break;
                const D3D11_BOX levelBox = {left, top, 0, right, bottom, 1};
                D3D11DeviceContext_UpdateSubresource_ASync(r->Texture, first + (UINT)level, &levelBox, from,
                                                           (UINT)pitch, 0, fromLoadingThread);
            }
        }
    }
    return 0;
}

int Graphics_D3D11_FillGraph(int graph, int red, int green, int blue, int alpha) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || !g->OrigImage) return -1;
    if (!g->OrigImage->FormatDesc.DrawValidFlag) return 2;
    Graphics_Hardware_FlushVertexBatch(0);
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
            Graphics_D3D11_GraphTexture_Resolve(r, 0, r->Format);
            continue;
        }
        // The colour in the texture's own layout.
        uint8_t texel[16];
        const int bytes = Graphics_D3D11_PackColor(r->Format, red, green, blue, alpha, texel);
        if (bytes == 0) continue;
        try {
            rows.resize((size_t)piece.Width * piece.Height * bytes);
        } catch (const std::bad_alloc &) {
            return Log_WriteUTF16(D3D11_TRANSFER_MEMORY_MESSAGE);
        }
        for (size_t k = 0; k < rows.size(); k += (size_t)bytes)
            std::memcpy(&rows[k], texel, (size_t)bytes);
        D3D11_BOX box = {(UINT)piece.TextureX,
                         (UINT)piece.TextureY,
                         0,
                         (UINT)(piece.TextureX + piece.Width),
                         (UINT)(piece.TextureY + piece.Height),
                         1};
        D3D11DeviceContext_UpdateSubresource(r->Texture, 0, &box, rows.data(), (UINT)(piece.Width * bytes),
                                             0);
        D3D11_CopyIntoSamples(*r, box);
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

ID3D11ShaderResourceView *Graphics_D3D11_RGBToMaxBrightnessView(void) {
    D3D11_VOLUME_TEXTURE &v = D3D11_RGB_TO_MAX_BRIGHTNESS;
    if (!v.SRV && !v.Failed && D3D11.Device && Graphics_D3D11_CreateRGBToMaxBrightnessVolumeTexture() != 0)
        v.Failed = 1;
    return v.SRV;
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
