// Reading the draw screen back: a staging copy of the target, mapped.
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "core/log.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "derav/image.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "image/baseimage.h"

namespace {

// The lock's staging texture, kept mapped while the lock lasts and kept
// after it for the next lock (up to kKeptStagingTexels); released with the
// device's objects.
ID3D11Texture2D *g_lockStaging = nullptr;
bool g_lockMapped = false;
constexpr uint64_t kKeptStagingTexels = (uint64_t)4 << 20;

// The texture behind a draw target: a graph's tile or the back buffer.
ID3D11Texture2D *D3D11_TargetTexture(GRAPH_HANDLE_DATA *graph, int tileIndex) {
    if (graph) {
        if (!graph->OrigImage || !graph->OrigImage->Tiles || tileIndex < 0 ||
            tileIndex >= graph->OrigImage->TileNum)
            return nullptr;
        D3D11_GRAPH_TEXTURE *r = graph->OrigImage->Tiles[tileIndex].Texture.D3D11;
        // A multisampled graph is read where it is drawn, so that a read
        // while it is still the draw target sees every draw.
        return r && r->Texture ? D3D11_TileTarget(r) : nullptr;
    }
    return Graphics_D3D11_ScreenTexture();
}

} // namespace

int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D *texture, const RECT *rect, BASEIMAGE *image,
                                      ID3D11Texture2D **staging) {
    if (!texture || !image || !staging) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_TEXTURE2D_DESC d;
    D3D11Texture2D_GetDesc(texture, &d);
    const COLORDATA *layout = Graphics_D3D11_GetDXGIFormatColorData(d.Format);
    if (!layout) return -1;
    const RECT whole = {0, 0, (LONG)d.Width, (LONG)d.Height};
    if (!rect) rect = &whole;
    // The caller checked the rectangle against the draw size; a back buffer
    // kept at another client size may be smaller than that.
    if (rect->left < 0 || rect->top < 0 || rect->right > (LONG)d.Width || rect->bottom > (LONG)d.Height ||
        rect->left >= rect->right || rect->top >= rect->bottom)
        return -1;
    // Multisampled pixels are read through a resolved copy.
    ID3D11Texture2D *resolved = nullptr;
    if (d.SampleDesc.Count > 1) {
        D3D11_TEXTURE2D_DESC r = d;
        r.SampleDesc = {1, 0};
        r.Usage = D3D11_USAGE_DEFAULT;
        r.BindFlags = 0;
        r.CPUAccessFlags = 0;
        r.MiscFlags = 0;
        if (D3D11Device_CreateTexture2D(&r, nullptr, &resolved) != S_OK) {
            Log_WriteUTF16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11DeviceContext_ResolveSubresource(resolved, 0, texture, 0, d.Format);
    }
    // The staging copy holds the rectangle at its corner: a few rows read
    // back each frame cost a few rows, not the whole screen. A staging
    // texture the caller kept from an earlier read is used again when it is
    // of the format and at least as large (a new one of a few megabytes is
    // fresh memory, touched page by page, which costs more than the read).
    // Subresource 0 is the first level of the first face.
    const UINT width = (UINT)(rect->right - rect->left), height = (UINT)(rect->bottom - rect->top);
    if (*staging) {
        D3D11_TEXTURE2D_DESC kept;
        D3D11Texture2D_GetDesc(*staging, &kept);
        if (kept.Format != d.Format || kept.Width < width || kept.Height < height) {
            D3D11Texture2D_Release(*staging);
            *staging = nullptr;
        }
    }
    D3D11_TEXTURE2D_DESC s = d;
    s.Width = width;
    s.Height = height;
    s.MipLevels = 1;
    s.ArraySize = 1;
    s.SampleDesc = {1, 0};
    s.Usage = D3D11_USAGE_STAGING;
    s.BindFlags = 0;
    s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    s.MiscFlags = 0;
    auto fail = [&](const char16_t *message) {
        if (*staging) D3D11Texture2D_Release(*staging);
        *staging = nullptr;
        if (resolved) D3D11Texture2D_Release(resolved);
        return Log_WriteUTF16(message);
    };
    if (!*staging && D3D11Device_CreateTexture2D(&s, nullptr, staging) != S_OK) {
        *staging = nullptr;
        return fail(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    }
    const D3D11_BOX box = {(UINT)rect->left, (UINT)rect->top, 0, (UINT)rect->right, (UINT)rect->bottom, 1};
    D3D11DeviceContext_CopySubresourceRegion(*staging, 0, 0, 0, 0, resolved ? resolved : texture, 0, &box);
    D3D11_MAPPED_SUBRESOURCE m = {};
    if (D3D11DeviceContext_Map(*staging, 0, D3D11_MAP_READ, 0, &m) != S_OK)
        return fail(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    if (resolved) D3D11Texture2D_Release(resolved);
    std::memset(image, 0, sizeof *image);
    image->ColorData = *layout;
    image->Pitch = (int)m.RowPitch;
    image->GraphData = m.pData;
    image->Width = (int)width;
    image->Height = (int)height;
    return 0;
}

int Graphics_D3D11_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, int, GRAPH_HANDLE_DATA *graph,
                                        int, int, int OrigTileIndex) {
    if (!D3D11.Device || !rect || !image || g_lockMapped) return -1;
    ID3D11Texture2D *source = D3D11_TargetTexture(graph, OrigTileIndex);
    // A graph derived from a larger one lies at its place in the shared texture.
    RECT placed = *rect;
    if (graph && graph->DrawTileNum > 0 && source &&
        graph->DrawTile[0].Tile == &graph->OrigImage->Tiles[OrigTileIndex]) {
        placed.left += graph->DrawTile[0].TextureX;
        placed.right += graph->DrawTile[0].TextureX;
        placed.top += graph->DrawTile[0].TextureY;
        placed.bottom += graph->DrawTile[0].TextureY;
    }
    if (!source || Graphics_D3D11_Texture_MapForRead(source, &placed, image, &g_lockStaging) != 0)
        return Log_WriteUTF16(u"描画対象バッファのロックに失敗しました\n");
    g_lockMapped = true;
    return 0;
}

int Graphics_D3D11_UnlockDrawScreenBuffer(void) {
    if (g_lockStaging && g_lockMapped) D3D11DeviceContext_Unmap(g_lockStaging, 0);
    g_lockMapped = false;
    // A read larger than any a frame makes does not hold its memory on.
    if (g_lockStaging) {
        D3D11_TEXTURE2D_DESC d;
        D3D11Texture2D_GetDesc(g_lockStaging, &d);
        if ((uint64_t)d.Width * d.Height > kKeptStagingTexels) {
            D3D11Texture2D_Release(g_lockStaging);
            g_lockStaging = nullptr;
        }
    }
    return 0;
}

void Graphics_D3D11_ReleaseLockStaging(void) {
    Graphics_D3D11_UnlockDrawScreenBuffer();
    if (g_lockStaging) D3D11Texture2D_Release(g_lockStaging);
    g_lockStaging = nullptr;
}

int Graphics_D3D11_GetPixel(int x, int y) {
    // Through the front end's lock, which hands out a graph of plain
    // channels in its channel layout whatever texture holds it.
    return Graphics_Screen_ReadDrawTargetPixel(x, y);
}

int Graphics_D3D11_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                         int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                         int destX, int destY) {
    if (!D3D11.Device || !destGraph || !destGraph->OrigImage || x2 <= x1 || y2 <= y1) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_GRAPH_TEXTURE *dest = nullptr;
    if (destGraph->OrigImage->FormatDesc.DrawValidFlag && destGraph->DrawTileNum > 0 &&
        destGraph->DrawTile[0].Tile)
        dest = destGraph->DrawTile[0].Tile->Texture.D3D11;
    // The source: the first piece of a source graph, else the screen.
    ID3D11Texture2D *source = nullptr;
    ID3D11ShaderResourceView *sourceView = nullptr;
    int sourceX = 0, sourceY = 0;
    if (srcGraph) {
        Graphics_D3D11_GraphTexture_ResolveGraph(srcGraph, srcSurface);
        if (srcGraph->DrawTileNum > 0 && srcGraph->DrawTile[0].Tile) {
            if (D3D11_GRAPH_TEXTURE *r = srcGraph->DrawTile[0].Tile->Texture.D3D11) {
                source = r->Texture;
                sourceView = r->SRV;
            }
            sourceX = srcGraph->DrawTile[0].TextureX;
            sourceY = srcGraph->DrawTile[0].TextureY;
        }
    } else {
        source = Graphics_D3D11_ScreenTexture();
        sourceView = D3D11_SUB_BACK.Texture ? D3D11_SUB_BACK.SRV : nullptr;
    }
    // A texture cannot be read by the draw that writes it: copies within one
    // texture go through the CPU, and so do rectangles that reach beyond the
    // first piece of a graph made of several.
    const bool insideSource = !srcGraph || (srcGraph->DrawTileNum > 0 && x2 <= srcGraph->DrawTile[0].Width &&
                                            y2 <= srcGraph->DrawTile[0].Height);
    const bool insideDest = destGraph->DrawTileNum > 0 && destX + (x2 - x1) <= destGraph->DrawTile[0].Width &&
                            destY + (y2 - y1) <= destGraph->DrawTile[0].Height;
    if (dest && dest->Texture && dest->RTV[0] && source && source != dest->Texture && insideSource &&
        insideDest) {
        ID3D11ShaderResourceView *ownView = nullptr;
        if (!sourceView) {
            if (D3D11Device_CreateShaderResourceView(source, nullptr, &ownView) != S_OK) return -1;
            sourceView = ownView;
        }
        const GRAPH_DRAW_TILE &tile = destGraph->DrawTile[0];
        const RECT from = {sourceX + x1, sourceY + y1, sourceX + x2, sourceY + y2};
        const RECT to = {tile.TextureX + destX, tile.TextureY + destY, tile.TextureX + destX + (x2 - x1),
                         tile.TextureY + destY + (y2 - y1)};
        const int result =
            Graphics_D3D11_StretchRect(source, sourceView, &from, D3D11_TileTarget(dest), dest->RTV[0], &to,
                                       0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (ownView) D3D11ShaderResourceView_Release(ownView);
        Graphics_D3D11_GraphTexture_Resolve(dest, 0, dest->Format);
        return result;
    }
    const RECT rect = {x1, y1, x2, y2};
    BASEIMAGE image;
    if (Graphics_Screen_LockDrawScreen(&rect, &image, srcGraph ? srcHandle : GRAPHICS.TargetScreen[0],
                                       srcGraph ? srcSurface : GRAPHICS.TargetScreenSurface[0], 1, 0) != 0)
        return -1;
    const RECT whole = {0, 0, image.Width, image.Height};
    const int result = Graphics_Image_BltBaseImageToGraph(&whole, destX, destY, destGraph->HandleInfo.Handle,
                                                          &image, nullptr, 0, 0, 0, nullptr);
    Graphics_Screen_UnlockDrawScreen();
    return result;
}
