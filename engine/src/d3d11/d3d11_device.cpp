// Direct3D 11 start-up, the main swap chain, the draw target and the flip.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "window/window.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_mask.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_target.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"
#include "model/model.h"
#include "graphics/graphics_hardware.h"

D3D11_SUB_BACK_BUFFER D3D11_SUB_BACK;

namespace {

struct D3D11_SCREEN_STATE {
    ID3D11Texture2D *Target; // the current draw target's texture and view
    ID3D11RenderTargetView *TargetRTV;
    int TargetWidth, TargetHeight;
};
D3D11_SCREEN_STATE SCREEN;

const char16_t *D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
        return u"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2:
        return u"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3:
        return u"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0:
        return u"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1:
        return u"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0:
        return u"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1:
        return u"D3D_FEATURE_LEVEL_11_1";
    default:
        return u"";
    }
}

// The front end's capability values as they were before the device, given
// back at shut-down so a later start on another path finds its own defaults.
struct D3D11_SAVED_CAPS {
    int Saved;
    int MaxTextureSize, RenderTargetNum, TexturePow2, TextureNonPow2Conditional, TextureSquareOnly,
        ValidBlendOp, NoHalfPixelOffset, UseShaders;
};
D3D11_SAVED_CAPS SAVED_CAPS;

// The capability values by feature level.
void D3D11_SetCapabilities(D3D_FEATURE_LEVEL level) {
    if (!SAVED_CAPS.Saved)
        SAVED_CAPS = {1,
                      GRAPHICS.MaxTextureSize,
                      GRAPHICS.RenderTargetNum,
                      GRAPHICS.TexturePow2,
                      GRAPHICS.TextureNonPow2Conditional,
                      GRAPHICS.TextureSquareOnly,
                      GRAPHICS.ValidBlendOp,
                      GRAPHICS.NoHalfPixelOffset,
                      GRAPHICS.UseShaders};
    int size, targets, bgra;
    if (level >= D3D_FEATURE_LEVEL_11_0)
        size = 16384, targets = 8, bgra = 1;
    else if (level >= D3D_FEATURE_LEVEL_10_0)
        size = 8192, targets = 8, bgra = 1;
    else if (level == D3D_FEATURE_LEVEL_9_3)
        size = 4096, targets = 4, bgra = 0;
    else
        size = 2048, targets = 1, bgra = 0;
    GRAPHICS.MaxTextureSize = size;
    GRAPHICS.RenderTargetNum = targets;
    if (level >= D3D_FEATURE_LEVEL_10_0) GRAPHICS.TexturePow2 = 0;
    GRAPHICS.TextureNonPow2Conditional = 1;
    GRAPHICS.TextureSquareOnly = 0;
    GRAPHICS.ValidBlendOp = 1;
    GRAPHICS.NoHalfPixelOffset = 1;
    D3D11_ColorOrderBGRA = bgra;
}

void D3D11_SetTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view) {
    SCREEN.Target = texture;
    SCREEN.TargetRTV = view;
    D3D11_TEXTURE2D_DESC d = {};
    if (texture) D3D11Texture2D_GetDesc(texture, &d);
    SCREEN.TargetWidth = (int)d.Width;
    SCREEN.TargetHeight = (int)d.Height;
    Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
}

// Where the draw target's pixel (0, 0) lies in its texture: a graph derived
// from a larger one is drawn into through the texture it shares.
void D3D11_DrawTargetOrigin(int *x, int *y) {
    *x = *y = 0;
    const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 1);
    if (graph && graph->DrawTileNum > 0) {
        *x = graph->DrawTile[0].TextureX;
        *y = graph->DrawTile[0].TextureY;
    }
}

// True when the draw target is a graph derived from a larger one, which owns
// only its own rectangle of the shared texture.
bool D3D11_DrawTargetIsPart(void) {
    const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 1);
    return graph && graph->OrigImage &&
           (graph->OrigX != 0 || graph->OrigY != 0 || graph->Width < graph->OrigImage->Width ||
            graph->Height < graph->OrigImage->Height);
}

} // namespace

void Graphics_D3D11_GetDrawTarget(ID3D11Texture2D **texture, ID3D11RenderTargetView **view) {
    *texture = SCREEN.Target;
    *view = SCREEN.TargetRTV;
}

// Render target 0 becomes the given texture (a back buffer, the sub back
// buffer or a graph's face), recorded as the current draw target.
void Graphics_D3D11_SetScreenTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view) {
    D3D11_SetTarget(texture, view);
}

// ---- sub back buffer ----

ID3D11Texture2D *Graphics_D3D11_ScreenTexture(void) {
    return D3D11_SUB_BACK.Texture ? D3D11_SUB_BACK.Texture : D3D11_MAIN_SWAP_CHAIN.BackBuffer;
}

int Graphics_D3D11_SetupSubBackBuffer(void) {
    D3D11_SUB_BACK_BUFFER &sub = D3D11_SUB_BACK;
    if (sub.Texture) return 0;
    if (!D3D11.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    const int w = GRAPHICS.ScreenWidth, h = GRAPHICS.ScreenHeight;
    const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11_TEXTURE2D_DESC d = {(UINT)w,
                              (UINT)h,
                              1,
                              1,
                              format,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                              0,
                              0};
    auto fail = [&](const char16_t *message) {
        Log_PrintfUTF16(message, (int)format, w, h);
        if (sub.SRV) D3D11ShaderResourceView_Release(sub.SRV);
        if (sub.RTV) D3D11RenderTargetView_Release(sub.RTV);
        if (sub.Texture) D3D11Texture2D_Release(sub.Texture);
        std::memset(&sub, 0, sizeof sub);
        return -1;
    };
    if (D3D11Device_CreateTexture2D(&d, nullptr, &sub.Texture) != S_OK) {
        sub.Texture = nullptr;
        return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    if (D3D11Device_CreateRenderTargetView(sub.Texture, nullptr, &sub.RTV) != S_OK) {
        sub.RTV = nullptr;
        return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  "
                    u"SizeY:%d \n");
    }
    if (D3D11Device_CreateShaderResourceView(sub.Texture, nullptr, &sub.SRV) != S_OK) {
        sub.SRV = nullptr;
        return fail(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  "
                    u"SizeY:%d \n");
    }
    sub.Width = w;
    sub.Height = h;
    // What was drawn so far moves into the sub back buffer.
    D3D11_SWAP_CHAIN_INFO &s = D3D11_MAIN_SWAP_CHAIN;
    if (s.BackBuffer && s.BackBufferRTV) {
        D3D11_TEXTURE2D_DESC b = {};
        D3D11Texture2D_GetDesc(s.BackBuffer, &b);
        const RECT part = {0, 0, std::min((LONG)b.Width, (LONG)w), std::min((LONG)b.Height, (LONG)h)};
        ID3D11ShaderResourceView *view = nullptr;
        if (D3D11Device_CreateShaderResourceView(s.BackBuffer, nullptr, &view) == S_OK) {
            Graphics_D3D11_StretchRect(s.BackBuffer, view, &part, sub.Texture, sub.RTV, &part, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
            D3D11ShaderResourceView_Release(view);
        }
        const FLOAT clear[4] = {0, 0, 0, 0};
        D3D11DeviceContext_ClearRenderTargetView(s.BackBufferRTV, clear);
    }
    // The screen is drawn into the sub back buffer from now on.
    if (SCREEN.Target == s.BackBuffer) {
        D3D11_STATE.ForceFlag = 1;
        D3D11_SetTarget(sub.Texture, sub.RTV);
        D3D11_STATE.ForceFlag = 0;
    }
    return 0;
}

int Graphics_D3D11_SetupSubBackBufferFullScreen(void) {
    if (!Window_GetWindowModeFlag()) Graphics_D3D11_SetupSubBackBuffer();
    return 0;
}

static void D3D11_ReleaseSubBackBuffer(void) {
    D3D11_SUB_BACK_BUFFER &sub = D3D11_SUB_BACK;
    if (sub.SRV) D3D11ShaderResourceView_Release(sub.SRV);
    if (sub.RTV) D3D11RenderTargetView_Release(sub.RTV);
    if (sub.Texture) D3D11Texture2D_Release(sub.Texture);
    std::memset(&sub, 0, sizeof sub);
}

// ---- start-up and shut-down ----

int Graphics_D3D11_Device_CreateObjects(void) {
    D3D11_ReleaseDeviceObjects();
    if (DXGIFactory_Create() < 0) return -1;
    Graphics_D3D11_SetupAdapterInfo();
    if (D3D11Device_Create() < 0) return -1;
    if (Graphics_D3D11_SwapChain_Create(Window_GetDisplayWindowHandle(), 1) < 0) return -1;
    D3D11_SWAP_CHAINS.Current = 0;
    D3D11_SetCapabilities(D3D11_FeatureLevel);
    D3D11_DrawSettingChanged = 1;
    if (D3D11_ADAPTERS.AdapterNum > 0)
        Log_PrintfUTF16(u"Graphics Device:%s", (const char16_t *)D3D11_ADAPTERS.Adapter[0].Desc.Description);
    Log_PrintfUTF16(u"画面のフォーマットは %s です", u"DXGI_FORMAT_R8G8B8A8_UNORM");
    Graphics_D3D11_SetupDepthFormats();
    if (Graphics_D3D11_SetupTextureFormatTable() < 0) return -1;
    Log_PrintfUTF16(u"使用する機能レベル:%s", D3D11_FeatureLevelName(D3D11_FeatureLevel));
    Log_PrintfUTF16(u"同時にレンダリングできるバッファの数:%d", GRAPHICS.RenderTargetNum);
    Log_PrintfUTF16(u"最大テクスチャサイズ　幅:%d 高さ:%d", GRAPHICS.MaxTextureSize, GRAPHICS.MaxTextureSize);
    return 0;
}

int Graphics_D3D11_ReleaseObjects(void) {
    if (D3D11.ImmediateContext) D3D11.ImmediateContext->ClearState();
    Graphics_D3D11_StretchRect_Terminate();
    Graphics_D3D11_DeviceState_Reset();
    Graphics_D3D11_DrawSetting_Reset();
    Graphics_D3D11_DeviceState_TerminatePipeline();
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    Graphics_D3D11_CommonBuffers_Terminate();
    if (D3D11_SHADERS.StandardVertexBuffer) D3D11Buffer_Release(D3D11_SHADERS.StandardVertexBuffer);
    D3D11_SHADERS.StandardVertexBuffer = nullptr;
    if (D3D11.Device) Graphics_D3D11_InputLayout_Base_Terminate();
    Graphics_D3D11_Shader_ReleaseStandard();
    Graphics_D3D11_ConstantBuffer_Terminate();
    Graphics_D3D11_ReleaseDepthBuffer();
    std::memset(&SCREEN, 0, sizeof SCREEN);
    D3D11_ReleaseSubBackBuffer();
    Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture();
    Graphics_D3D11_SwapChain_ReleaseAll();
    Graphics_D3D11_ReleaseLockStaging();
    D3D11_ReleaseDeviceObjects();
    DXGIFactory_Release();
    D3D11_UnloadDLL();
    DXGI_UnloadDLL();
    D3D11_OutputObjectCount();
    return 0;
}

int Graphics_D3D11_Device_Setup(void) {
    bool ok = D3D11_LoadDLL() >= 0 && DXGI_LoadDLL() >= 0 && Graphics_D3D11_Device_CreateObjects() >= 0 &&
              Graphics_D3D11_SetupDepthBuffer() >= 0 && Graphics_D3D11_Shader_CreateStandard() >= 0 &&
              Graphics_D3D11_ConstantBuffer_Initialize() >= 0 &&
              Graphics_D3D11_InputLayout_Base_Create() >= 0 &&
              Graphics_D3D11_StandardVertexBuffer_Create() >= 0;
    ok = ok && Graphics_D3D11_StretchRect_Initialize() >= 0 &&
         (Window_GetWindowModeFlag() || Graphics_D3D11_SetupSubBackBuffer() >= 0);
    if (!ok) {
        Graphics_D3D11_ReleaseObjects();
        return -1;
    }
    // A new device holds none of the lights and material sent to an old one.
    Graphics_D3D11_3D_ResetCache();
    GRAPHICS.UseShaders = 1;
    GRAPHICS.HardwareInUse = 1;
    D3D11_DeviceLost = 0;
    return 0;
}

int Graphics_D3D11_Initialize(void) {
    return Graphics_D3D11_Device_Setup() == 0 ? 0 : -1;
}

int Graphics_D3D11_Terminate(void) {
    MDL_ReleaseAllVertexBuffers();
    Graphics_D3D11_ReleaseObjects();
    if (SAVED_CAPS.Saved) {
        GRAPHICS.MaxTextureSize = SAVED_CAPS.MaxTextureSize;
        GRAPHICS.RenderTargetNum = SAVED_CAPS.RenderTargetNum;
        GRAPHICS.TexturePow2 = SAVED_CAPS.TexturePow2;
        GRAPHICS.TextureNonPow2Conditional = SAVED_CAPS.TextureNonPow2Conditional;
        GRAPHICS.TextureSquareOnly = SAVED_CAPS.TextureSquareOnly;
        GRAPHICS.ValidBlendOp = SAVED_CAPS.ValidBlendOp;
        GRAPHICS.NoHalfPixelOffset = SAVED_CAPS.NoHalfPixelOffset;
        GRAPHICS.UseShaders = SAVED_CAPS.UseShaders;
        SAVED_CAPS.Saved = 0;
    }
    Graphics_D3D11_ShaderCode_Base_Terminate();
    Graphics_D3D11_ShaderCode_Terminate3D();
    return 0;
}

void Graphics_D3D11_DeviceState_Initialize(void) {
    Graphics_D3D11_DeviceState_Reset();
    Graphics_D3D11_DrawSetting_Reset();
    for (int i = 0; i < GRAPHICS_MAX_SAMPLERS; i++) {
        if (GRAPHICS.TexAddressU[i] == 0) GRAPHICS.TexAddressU[i] = 3;
        if (GRAPHICS.TexAddressV[i] == 0) GRAPHICS.TexAddressV[i] = 3;
        if (GRAPHICS.TexAddressW[i] == 0) GRAPHICS.TexAddressW[i] = 3;
    }
    std::memset(&D3D11_BATCH, 0, sizeof D3D11_BATCH);
    D3D11_BATCH.VertexKind = 1;
    D3D11_BATCH.DrawColor = 0xFFFFFFFF;
    D3D11_BATCH.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    Graphics_D3D11_DeviceState_RefreshAll();
}

int Graphics_D3D11_DeviceState_RefreshAll(void) {
    if (!D3D11.Device) return -1;
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    s.ForceFlag = 1;
    D3D11_DrawSettingChanged = 1;
    D3D11_VIEWPORT v = s.Viewport;
    if (v.Width > 0) Graphics_D3D11_DeviceState_SetViewport(&v);
    Graphics_D3D11_DeviceState_ResetShaderStages();
    D3D11_PRIMITIVE_TOPOLOGY topology =
        s.Topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST : s.Topology;
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
    Graphics_D3D11_DeviceState_SetInputLayout(s.InputLayout);
    Graphics_D3D11_DeviceState_SetVertexShader(s.VertexShader, s.VertexShaderStandard);
    Graphics_D3D11_DeviceState_SetPixelShader(s.PixelShader, s.PixelShaderStandard);
    Graphics_D3D11_DeviceState_RefreshFogConstants();
    Graphics_D3D11_DeviceState_RefreshTextureTransformConstants();
    Graphics_D3D11_DeviceState_BindStandardConstantBuffers();
    Graphics_D3D11_DeviceState_ApplyRenderTargets();
    D3D11_DRAWSET.ShaderChanged = 1;
    s.ForceFlag = 0;
    return 0;
}

int Graphics_D3D11_DeviceState_Setup(void) {
    Graphics_D3D11_DeviceState_RefreshAll();
    Graphics_D3D11_ClearDrawScreen(nullptr);
    return 0;
}

int Graphics_D3D11_GetShaderModelVersion(void) {
    if (D3D11_FeatureLevel >= D3D_FEATURE_LEVEL_11_0) return 500;
    if (D3D11_FeatureLevel >= D3D_FEATURE_LEVEL_10_0) return 400;
    return 200;
}

// ---- draw target ----

int Graphics_D3D11_SetDrawScreen(int target, int prevSurface, GRAPH_HANDLE_DATA *newGraph,
                                 GRAPH_HANDLE_DATA *prevGraph, SHADOWMAP_HANDLE_DATA *newShadowMap,
                                 SHADOWMAP_HANDLE_DATA *prevShadowMap) {
    if (!D3D11.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // What was drawn into a multisampled graph becomes what it shows.
    Graphics_D3D11_GraphTexture_ResolveGraph(prevGraph, prevSurface);
    if (newShadowMap) return Graphics_D3D11_ShadowMap_SetTarget(newShadowMap);
    // A shadow map's own depth buffer does not go with other targets.
    if (prevShadowMap || D3D11_STATE.DepthStencilView)
        Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
    if (newGraph) {
        if (!newGraph->OrigImage || !newGraph->OrigImage->Tiles || newGraph->DrawTileNum < 1) return -1;
        D3D11_GRAPH_TEXTURE *r = newGraph->DrawTile[0].Tile->Texture.D3D11;
        const int face = GRAPHICS.TargetScreenSurface[0];
        if (!r || face < 0 || face >= 6 || !r->RTV[face]) return -1;
        // A graph being drawn into cannot be read at the same time.
        if (D3D11_DRAWSET.Texture == r->Texture) Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
        D3D11_SetTarget(D3D11_TileTarget(r), r->RTV[face]);
    } else {
        (void)target;
        if (D3D11_SUB_BACK.Texture)
            D3D11_SetTarget(D3D11_SUB_BACK.Texture, D3D11_SUB_BACK.RTV);
        else
            D3D11_SetTarget(D3D11_MAIN_SWAP_CHAIN.BackBuffer, D3D11_MAIN_SWAP_CHAIN.BackBufferRTV);
    }
    // While the mask is active drawing goes into the mask screen; the real
    // target stays recorded for the merge.
    if (Mask_D3D11_IsRedirected())
        Graphics_D3D11_DeviceState_SetRenderTarget(MASK_D3D11.ScreenTexture, MASK_D3D11.ScreenRTV, 0);
    return Graphics_SetupDepthStencilSurface();
}

int Graphics_D3D11_UpdateDrawTargetAlphaFlag(void) {
    // A further render target makes the alpha of target 0 not the only one
    // written. A slot cleared through SetRenderTarget holds -1, the value
    // after start-up 0: both count as unset.
    bool furtherTargets = false;
    for (int i = 1; i < GRAPHICS_MAX_RENDER_TARGETS; i++)
        if (GRAPHICS.TargetScreen[i] != 0 && GRAPHICS.TargetScreen[i] != -1) furtherTargets = true;
    const int target = GRAPHICS.TargetScreen[0];
    int flag = 0;
    if (!furtherTargets && target != DR_SCREEN_BACK && target != DR_SCREEN_WORK &&
        target != DR_SCREEN_FRONT && target != DR_SCREEN_TEMPFRONT) {
        const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 0);
        if (graph && graph->OrigImage && graph->OrigImage->FormatDesc.AlphaChFlag &&
            graph->OrigImage->FormatDesc.TextureFlag)
            flag = 1;
    }
    if (flag != GRAPHICS.DrawTargetHasAlpha) {
        GRAPHICS.DrawTargetHasAlpha = flag;
        D3D11_DrawSettingChanged = 1;
        GRAPHICS.DrawSettingChanged = 1;
    }
    D3D11_DrawTargetHasAlpha = flag;
    return 0;
}

int Graphics_D3D11_ApplyDrawArea(int left, int top, int right, int bottom) {
    if (!D3D11.Device) return -1;
    if (right <= left || bottom <= top) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    int originX, originY;
    D3D11_DrawTargetOrigin(&originX, &originY);
    // The mask screen texture stands for the draw target from its (0, 0).
    if (Mask_D3D11_IsRedirected()) originX = originY = 0;
    Graphics_D3D11_DeviceState_SetViewportRect((float)(left + originX), (float)(top + originY),
                                               (float)(right + originX), (float)(bottom + originY));
    // Target pixels to clip space over the viewport: a vertex at integer
    // (x, y) is the top-left corner of pixel (x, y).
    float w = (float)(right - left), h = (float)(bottom - top);
    MATRIX m = {{{2.0f / w, 0, 0, 0},
                 {0, -2.0f / h, 0, 0},
                 {0, 0, 1, 0},
                 {-1.0f - 2.0f * (float)left / w, 1.0f + 2.0f * (float)top / h, 0, 1}}};
    Graphics_D3D11_DeviceState_SetScreenMatrix(&m);
    return 0;
}

int Graphics_D3D11_UpdateDiffuseColor(void) {
    uint32_t bright = GRAPHICS.DrawBright;
    uint32_t r = (bright >> 16) & 0xFF, g = (bright >> 8) & 0xFF, b = bright & 0xFF;
    uint32_t a = GRAPHICS.BlendMode != 0 ? (uint32_t)GRAPHICS.BlendParam & 0xFF : 255;
    uint32_t color =
        D3D11_ColorOrderBGRA ? (a << 24 | r << 16 | g << 8 | b) : (a << 24 | b << 16 | g << 8 | r);
    if (color != D3D11_BATCH.DrawColor) {
        // Queued vertices carry their colour: only a new draw needs it.
        D3D11_BATCH.DrawColor = color;
    }
    return 0;
}

int Graphics_D3D11_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params) {
    if (!D3D11.Device) return -1;
    if (!graph || graph->DrawTileNum < 1) {
        Graphics_D3D11_DrawSetting_SetBlendTexture(nullptr, nullptr, 0, 0);
        return 0;
    }
    GRAPH_ORIG_TILE *tile = graph->DrawTile[0].Tile;
    D3D11_GRAPH_TEXTURE *r = tile->Texture.D3D11;
    Graphics_D3D11_DrawSetting_SetBlendTexture(r->Texture, r->SRV, tile->TextureWidth, tile->TextureHeight);
    Graphics_D3D11_DrawSetting_SetBlendTextureParam(type, params);
    return 0;
}

int Graphics_D3D11_ClearDrawScreen(const RECT *rect) {
    if (!D3D11.Device || !SCREEN.TargetRTV) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    uint32_t c = GRAPHICS.BackgroundColor;
    const FLOAT color[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                            0.0f};
    const bool part = D3D11_DrawTargetIsPart();
    if (!part && (!rect || (rect->left <= 0 && rect->top <= 0 && rect->right >= SCREEN.TargetWidth &&
                            rect->bottom >= SCREEN.TargetHeight))) {
        D3D11DeviceContext_ClearRenderTargetView(SCREEN.TargetRTV, color);
        return Graphics_D3D11_ClearDepthStencil();
    }
    // A part of the target: the background colour (alpha 0) written over the
    // rectangle, which leaves every draw setting and the depth buffer alone.
    RECT area = rect ? *rect : RECT{0, 0, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY};
    if (part) {
        // A derived graph owns only its own rectangle of the shared texture.
        int originX, originY;
        D3D11_DrawTargetOrigin(&originX, &originY);
        area = {std::max<LONG>(area.left, 0) + originX, std::max<LONG>(area.top, 0) + originY,
                std::min<LONG>(area.right, GRAPHICS.DrawSizeX) + originX,
                std::min<LONG>(area.bottom, GRAPHICS.DrawSizeY) + originY};
    }
    const LONG left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
    const LONG right = std::min<LONG>(area.right, SCREEN.TargetWidth);
    const LONG bottom = std::min<LONG>(area.bottom, SCREEN.TargetHeight);
    if (left >= right || top >= bottom) return 0;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(SCREEN.Target, &desc);
    uint8_t texel[16];
    const int bytes = Graphics_D3D11_PackColor(desc.Format, (int)(c >> 16) & 0xFF, (int)(c >> 8) & 0xFF,
                                               (int)c & 0xFF, 0, texel);
    if (bytes == 0) return -1; // targets of other formats are cleared whole only
    const UINT width = (UINT)(right - left), height = (UINT)(bottom - top);
    std::vector<uint8_t> texels((size_t)width * height * bytes);
    for (size_t k = 0; k < texels.size(); k += (size_t)bytes)
        std::memcpy(&texels[k], texel, (size_t)bytes);
    const D3D11_BOX box = {(UINT)left, (UINT)top, 0, (UINT)right, (UINT)bottom, 1};
    D3D11DeviceContext_UpdateSubresource(SCREEN.Target, 0, &box, texels.data(), width * (UINT)bytes, 0);
    return 0;
}

// ---- flip ----

// The sub back buffer scaled onto the current swap chain's back buffer: the
// window's zoom in a window, the scale rectangle in full screen.
int Graphics_D3D11_CopySubBackBuffer(void) {
    const int index = D3D11_SWAP_CHAINS.Current;
    D3D11_SWAP_CHAIN_INFO &s = D3D11_SWAP_CHAINS.Info[index];
    const D3D11_SUB_BACK_BUFFER &sub = D3D11_SUB_BACK;
    if (!sub.Texture || !s.BackBuffer) return -1;
    RECT src = {0, 0, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight}, dst = {0, 0, 0, 0};
    if (!Window_GetWindowModeFlag()) {
        if (Graphics_Screen_UpdateScaleRect() == 0) dst = GRAPHICS.ScaleRect;
    } else if (GRAPHICS.ScreenDoubled && index == 0) {
        src = {0, 0, 320, 240};
        dst = {0, 0, 640, 480};
    } else {
        double zx = 1.0, zy = 1.0;
        Window_GetZoomRate(&zx, &zy);
        dst.right = (LONG)(GRAPHICS.ScreenWidth * zx);
        dst.bottom = (LONG)(GRAPHICS.ScreenHeight * zy);
    }
    D3D11_TEXTURE2D_DESC b = {};
    D3D11Texture2D_GetDesc(s.BackBuffer, &b);
    const LONG bw = (LONG)b.Width, bh = (LONG)b.Height;
    if (dst.right <= dst.left || dst.bottom <= dst.top || src.right <= 0 || src.bottom <= 0) return -1;
    // Clipped to the back buffer, the source shrinking with it.
    if (dst.right > bw) {
        src.right -= (LONG)((int64_t)(dst.right - bw) * src.right / dst.right);
        dst.right = bw;
    }
    if (dst.bottom > bh) {
        src.bottom -= (LONG)((int64_t)(dst.bottom - bh) * src.bottom / dst.bottom);
        dst.bottom = bh;
    }
    if (bw != sub.Width || bh != sub.Height) {
        const uint32_t c = GRAPHICS.BackgroundColor;
        const FLOAT color[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                                0.0f};
        D3D11DeviceContext_ClearRenderTargetView(s.BackBufferRTV, color);
    }
    return Graphics_D3D11_StretchRect(sub.Texture, sub.SRV, &src, s.BackBuffer, s.BackBufferRTV, &dst, 1, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The record of the window the picture goes to this frame: the program's
// flip target when it set one (its swap chain made on first use), else the
// main window's. Windows that are gone lose their records (and the setting);
// -1 when the target's swap chain cannot be made.
int D3D11_FlipSwapChain(void) {
    if (D3D11_SWAP_CHAINS.UseNum > 1) Graphics_D3D11_SwapChain_ReleaseGone();
    HWND target = GRAPHICS.FlipTargetWindow;
    if (!target || target == D3D11_MAIN_SWAP_CHAIN.Window) return 0;
    if (!IsWindow(target)) {
        GRAPHICS.FlipTargetWindow = nullptr;
        return 0;
    }
    return Graphics_D3D11_SwapChain_Create(target, 0);
}

} // namespace

int Graphics_D3D11_ScreenFlip(void) {
    if (!D3D11.Device) return -1;
    if (!WINDOW.Active && !WINDOW.Minimized) return 0;
    const int index = D3D11_FlipSwapChain();
    if (index < 0) {
        Graphics_Hardware_FlushVertexBatch(0);
        return -1;
    }
    D3D11_SWAP_CHAINS.Current = index;
    D3D11_SWAP_CHAIN_INFO &s = D3D11_SWAP_CHAINS.Info[index];
    if (!Window_GetWindowModeFlag()) Graphics_D3D11_SetupSubBackBuffer();
    RECT client = WINDOW.ClientRect;
    if (index != 0) {
        // The screen lives apart from every window while the picture goes to
        // another one, so the main back buffer never holds it there.
        Graphics_D3D11_SetupSubBackBuffer();
        GetClientRect(s.Window, &client);
    }
    int cw = client.right - client.left, ch = client.bottom - client.top;
    if (s.SwapChain && cw > 0 && ch > 0 &&
        (cw != (int)s.Desc.BufferDesc.Width || ch != (int)s.Desc.BufferDesc.Height)) {
        // From now on the screen is drawn at its own size and scaled to the window.
        Graphics_D3D11_SetupSubBackBuffer();
        Graphics_D3D11_SwapChain_ResizeBuffers(index, cw, ch);
    }
    if (D3D11_SUB_BACK.Texture && s.BackBuffer) Graphics_D3D11_CopySubBackBuffer();
    Graphics_Hardware_FlushVertexBatch(0);
    if (s.SwapChain && s.BackBuffer) {
        if (WINDOW.Minimized) {
            if (!GRAPHICS.NotWaitVSync && s.Output) DXGIOutput_WaitForVBlank(s.Output);
        } else {
            HRESULT hr = DXGISwapChain_Present(s.SwapChain, GRAPHICS.NotWaitVSync ? 0 : 1, 0);
            if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) {
                // A removed device never presents again: it is made anew at
                // once, and this frame is lost.
                Log_WriteUTF16(u"Direct3D11 デバイスが失われました\n");
                D3D11_DeviceLost = 1;
                Graphics_Screen_RestoreMode();
                return -1;
            }
            if (FAILED(hr)) return -1;
        }
    }
    Graphics_Hardware_DeviceState_RefreshAll();
    return 0;
}

int Graphics_D3D11_StartFrontScreenRefreshTimer(int target) {
    if (target == -4 && WINDOW.MainWindow)
        SetTimer(WINDOW.MainWindow, 0x7FFF, 32, Graphics_FrontScreenRefreshTimerProc);
    return 0;
}
