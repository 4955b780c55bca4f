// Where the next draws land on Direct3D 11: the screen depth buffer, the
// depth-stencil target that fits the draw target, the further render targets
// of slots 1 to 7, and the texture filter of all samplers.
#include <cstring>

#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_target.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"
#include "graphics/graphics_hardware.h"

D3D11_SCREEN_DEPTH_BUFFER D3D11_SCREEN_DEPTH;
D3D11_DEPTH_FORMAT_TABLE D3D11_DEPTH_FORMATS = {
    {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM},
    {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM}};

namespace {

void D3D11_ReleaseScreenDepthObjects(void) {
    D3D11_SCREEN_DEPTH_BUFFER &d = D3D11_SCREEN_DEPTH;
    // The cache must not keep a view that is about to go away.
    if (d.View && D3D11_STATE.DepthStencilView == d.View)
        Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
    if (d.View) D3D11DepthStencilView_Release(d.View);
    if (d.Texture) D3D11Texture2D_Release(d.Texture);
    d.View = nullptr;
    d.Texture = nullptr;
}

// The first piece's texture of a live, loaded graph that can be drawn into.
D3D11_GRAPH_TEXTURE *D3D11_DrawableTexture(GRAPH_HANDLE_DATA *graph) {
    if (!graph || !graph->OrigImage || !graph->OrigImage->FormatDesc.DrawValidFlag ||
        graph->DrawTileNum < 1 || !graph->DrawTile[0].Tile)
        return nullptr;
    D3D11_GRAPH_TEXTURE *r = graph->DrawTile[0].Tile->Texture.D3D11;
    return r && r->Texture && r->RTV[0] ? r : nullptr;
}

// A further render target takes the pixels the draw target takes, at the same
// texture coordinates. So its pixel (0, 0) must lie where the draw target's
// does, and a part of a larger graph must cover the whole draw area: else the
// draws would land on pixels of the graphs that share its texture.
bool D3D11_LinesUpWithDrawTarget(const GRAPH_HANDLE_DATA *graph) {
    int x = 0, y = 0;
    const GRAPH_HANDLE_DATA *target = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 1);
    if (target && target->DrawTileNum > 0) {
        x = target->DrawTile[0].TextureX;
        y = target->DrawTile[0].TextureY;
    }
    if (graph->DrawTile[0].TextureX != x || graph->DrawTile[0].TextureY != y) return false;
    const bool part = graph->OrigX != 0 || graph->OrigY != 0 || graph->Width < graph->OrigImage->Width ||
                      graph->Height < graph->OrigImage->Height;
    return !part || (graph->Width >= GRAPHICS.DrawSizeX && graph->Height >= GRAPHICS.DrawSizeY);
}

bool D3D11_CanBeDepthBuffer(DXGI_FORMAT format) {
    UINT support = 0;
    return D3D11Device_CheckFormatSupport(format, &support) == S_OK &&
           (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
}

} // namespace

void Graphics_D3D11_SetupDepthFormats(void) {
    D3D11_DEPTH_FORMAT_TABLE &t = D3D11_DEPTH_FORMATS;
    t.Texture[0] = t.View[0] = DXGI_FORMAT_D16_UNORM;
    // A deeper size takes its own format when the device has it, else the
    // one of the size below.
    const DXGI_FORMAT deeper[3][2] = {{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM},
                                      {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT},
                                      {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT}};
    for (int code = 1; code < 3; code++) {
        const bool held = D3D11_CanBeDepthBuffer(deeper[code][1]);
        t.Texture[code] = held ? deeper[code][0] : t.Texture[code - 1];
        t.View[code] = held ? deeper[code][1] : t.View[code - 1];
    }
    for (int code = 0; code < 3; code++)
        Log_PrintfUTF16(u"%dbit Zバッファフォーマットは %s です", 16 + code * 8,
                        Graphics_D3D11_GetDXGIFormatName(t.View[code]));
}

int Graphics_D3D11_SetupDepthBuffer(void) {
    if (!D3D11.Device) return -1;
    D3D11_ReleaseScreenDepthObjects();
    D3D11_SCREEN_DEPTH_BUFFER &d = D3D11_SCREEN_DEPTH;
    Log_WriteUTF16(u"深度バッファを作成します.... ");
    d.Width = GRAPHICS.ScreenWidth;
    d.Height = GRAPHICS.ScreenHeight;
    // No setting asks for a deeper screen buffer: 16 bits, depth code 0.
    d.BitDepth = 16;
    const int code = 0;
    const UINT samples =
        D3D11_MAIN_SWAP_CHAIN.Desc.SampleDesc.Count > 0 ? D3D11_MAIN_SWAP_CHAIN.Desc.SampleDesc.Count : 1;
    const UINT quality = samples > 1 ? D3D11_MAIN_SWAP_CHAIN.Desc.SampleDesc.Quality : 0;
    D3D11_TEXTURE2D_DESC t = {(UINT)d.Width,
                              (UINT)d.Height,
                              1,
                              1,
                              D3D11_DEPTH_FORMATS.Texture[code],
                              {samples, quality},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_DEPTH_STENCIL,
                              0,
                              0};
    if (D3D11Device_CreateTexture2D(&t, nullptr, &d.Texture) != S_OK) {
        d.Texture = nullptr;
        Log_WriteUTF16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC v = {};
    v.Format = D3D11_DEPTH_FORMATS.View[code];
    v.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Device_CreateDepthStencilView(d.Texture, &v, &d.View) != S_OK) {
        d.View = nullptr;
        D3D11_ReleaseScreenDepthObjects();
        Log_WriteUTF16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    Graphics_D3D11_DeviceState_SetDepthStencil(d.Texture, d.View);
    D3D11DeviceContext_ClearDepthStencilView(d.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
    Log_WriteUTF16(u"成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseDepthBuffer(void) {
    D3D11_ReleaseScreenDepthObjects();
    std::memset(&D3D11_SCREEN_DEPTH, 0, sizeof D3D11_SCREEN_DEPTH);
    return 0;
}

int Graphics_D3D11_SetupDepthStencil(void) {
    if (!D3D11.Device) return -1;
    const D3D11_SCREEN_DEPTH_BUFFER &screen = D3D11_SCREEN_DEPTH;
    const int target = GRAPHICS.TargetScreen[0];
    ID3D11Texture2D *texture = nullptr;
    ID3D11DepthStencilView *view = nullptr;
    // The graph that lends its depth buffer to every draw target it covers.
    GRAPH_HANDLE_DATA *zGraph = Graphics_GetGraphData(GRAPHICS.ZBufferGraph, 1);
    const D3D11_GRAPH_TEXTURE *zDepth = zGraph ? D3D11_DrawableTexture(zGraph) : nullptr;
    if (zDepth && !zDepth->DSV) zDepth = nullptr;
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(target, 1)) {
        D3D11_SHADOWMAP_RECORD *r = D3D11_ShadowMapRecord(map);
        texture = r->DepthTexture;
        view = r->DSV;
    } else if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 1)) {
        const D3D11_GRAPH_TEXTURE *own = D3D11_DrawableTexture(graph);
        if (zDepth && zGraph->Width >= graph->Width && zGraph->Height >= graph->Height) {
            texture = zDepth->DepthTexture;
            view = zDepth->DSV;
        } else if (own && own->DSV) {
            texture = own->DepthTexture;
            view = own->DSV;
        } else if (screen.View && screen.Width >= graph->Width && screen.Height >= graph->Height) {
            texture = screen.Texture;
            view = screen.View;
        }
    } else if (zDepth && zGraph->Width >= GRAPHICS.DrawSizeX && zGraph->Height >= GRAPHICS.DrawSizeY) {
        texture = zDepth->DepthTexture;
        view = zDepth->DSV;
    } else {
        texture = screen.Texture;
        view = screen.View;
    }
    return Graphics_D3D11_DeviceState_SetDepthStencil(texture, view);
}

int Graphics_D3D11_ClearDepthStencil(void) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.DepthStencilView)
        D3D11DeviceContext_ClearDepthStencilView(D3D11_STATE.DepthStencilView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int Graphics_D3D11_SetRenderTarget(int index, int target, int surface) {
    if (!GRAPHICS.UseShaders || !D3D11.Device) return -1;
    if (index < 0 || index >= D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 0);
    // The slot's previous graph, when multisampled, shows what was drawn.
    if (index > 0 && GRAPHICS.TargetScreen[index] != target)
        Graphics_D3D11_GraphTexture_ResolveGraph(Graphics_GetGraphData(GRAPHICS.TargetScreen[index], 1),
                                                 GRAPHICS.TargetScreenSurface[index]);
    if (graph) {
        D3D11_GRAPH_TEXTURE *r = D3D11_DrawableTexture(graph);
        // A cube map has a view per face; any other graph only the first.
        if (!r || surface < 0 || surface >= 6 || !r->RTV[surface]) return -1;
        // A texture that is drawn into cannot be sampled by the same draw.
        if (D3D11_DRAWSET.BlendTexture == r->Texture)
            Graphics_D3D11_DrawSetting_SetBlendTexture(nullptr, nullptr, 0, 0);
        // Slot 0 is the draw target, which clears and reads follow.
        if (index == 0) {
            Graphics_D3D11_SetScreenTarget(D3D11_TileTarget(r), r->RTV[surface]);
            return 0;
        }
        if (!D3D11_LinesUpWithDrawTarget(graph)) return -1;
        return Graphics_D3D11_DeviceState_SetRenderTarget(D3D11_TileTarget(r), r->RTV[surface], index);
    }
    if (index == 0) return -1;
    GRAPHICS.TargetScreen[index] = 0;
    GRAPHICS.TargetScreenSurface[index] = 0;
    return Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, index);
}

int Graphics_D3D11_SetTextureFilterMode(int mode) {
    if (!D3D11.Device) return -1;
    return Graphics_D3D11_DeviceState_SetTextureFilterMode(mode);
}
