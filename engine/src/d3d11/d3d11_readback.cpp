// Reading the draw screen back: a staging copy of the target, mapped.
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

ID3D11Texture2D *g_lockStaging = nullptr;

// The texture behind a draw target: a graph's tile or the back buffer.
ID3D11Texture2D *D3D11_TargetTexture(GRAPH_HANDLE_DATA *graph, int tileIndex) {
    if (graph) {
        if (!graph->OrigImage || !graph->OrigImage->Tiles || tileIndex < 0 ||
            tileIndex >= graph->OrigImage->TileNum)
            return nullptr;
        D3D11_GRAPH_TEXTURE *r = graph->OrigImage->Tiles[tileIndex].Texture.D3D11;
        return r ? r->Texture : nullptr;
    }
    return Graphics_D3D11_ScreenTexture();
}

} // namespace

int Graphics_D3D11_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, int, GRAPH_HANDLE_DATA *graph,
                                        int, int, int OrigTileIndex) {
    if (!D3D11.Device || !rect || !image || g_lockStaging) return -1;
    ID3D11Texture2D *source = D3D11_TargetTexture(graph, OrigTileIndex);
    if (!source) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_TEXTURE2D_DESC d;
    D3D11Texture2D_GetDesc(source, &d);
    if (d.SampleDesc.Count > 1 || d.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return -1;
    // The caller checked the rectangle against the draw size; a back buffer
    // kept at another client size may be smaller than that.
    if (rect->left < 0 || rect->top < 0 || rect->right > (LONG)d.Width || rect->bottom > (LONG)d.Height ||
        rect->left >= rect->right || rect->top >= rect->bottom)
        return -1;
    d.MipLevels = 1;
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    if (D3D11Device_CreateTexture2D(&d, nullptr, &g_lockStaging) != S_OK) {
        g_lockStaging = nullptr;
        return -1;
    }
    D3D11DeviceContext_CopyResource(g_lockStaging, source);
    D3D11_MAPPED_SUBRESOURCE m = {};
    if (D3D11DeviceContext_Map(g_lockStaging, 0, D3D11_MAP_READ, 0, &m) != S_OK) {
        D3D11Texture2D_Release(g_lockStaging);
        g_lockStaging = nullptr;
        return -1;
    }
    std::memset(image, 0, sizeof *image);
    CreateColorData(&image->ColorData, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    image->Pitch = (int)m.RowPitch;
    image->GraphData = (uint8_t *)m.pData + (size_t)rect->top * m.RowPitch + (size_t)rect->left * 4;
    image->Width = rect->right - rect->left;
    image->Height = rect->bottom - rect->top;
    return 0;
}

int Graphics_D3D11_UnlockDrawScreenBuffer(void) {
    // Releasing the staging texture also ends its mapping.
    if (g_lockStaging) D3D11Texture2D_Release(g_lockStaging);
    g_lockStaging = nullptr;
    return 0;
}

int Graphics_D3D11_GetPixel(int x, int y) {
    RECT r = {x, y, x + 1, y + 1};
    BASEIMAGE image;
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0);
    if (Graphics_D3D11_LockDrawScreenBuffer(&r, &image, GRAPHICS.TargetScreen[0], graph, 0, 1, 0) != 0)
        return -1;
    const uint8_t *p = (const uint8_t *)image.GraphData;
    int value = (int)(0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    Graphics_D3D11_UnlockDrawScreenBuffer();
    return value;
}
