// Simple transfer: Direct3D 11 has no stretch-blit between textures, so a
// textured rectangle is drawn instead, with state objects of its own that
// never enter the state cache.
#include <cfloat>
#include <cstring>

#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "graphics/graphics_hardware.h"

namespace {

// The six state objects the transfer uses in place of the cached ones. Each stays null until
// Initialize makes it. Plain or Alpha is picked by alphaBlend, Point or Bilinear by bilinear.
struct D3D11_STRETCH_RECT_STATE {
    ID3D11BlendState *Plain, *Alpha;
    ID3D11SamplerState *Point, *Bilinear;
    ID3D11RasterizerState *Rasterizer;
    ID3D11DepthStencilState *DepthStencil;
};
// Zero-initialised at file scope and zeroed again by Terminate. StretchRect takes a non-null Plain
// as the sign that start-up ran.
D3D11_STRETCH_RECT_STATE TRANSFER;

// With alpha, colour and alpha both become src * srcAlpha + dest * (1 - srcAlpha). Without it,
// blending is off and ONE/ZERO copy the source unchanged. All eight render-target entries get the
// same setting.
D3D11_BLEND_DESC D3D11_TransferBlendDesc(bool alpha) {
    D3D11_BLEND_DESC d = {};
    for (D3D11_RENDER_TARGET_BLEND_DESC &rt : d.RenderTarget) {
        rt.BlendEnable = alpha ? TRUE : FALSE;
        rt.SrcBlend = alpha ? D3D11_BLEND_SRC_ALPHA : D3D11_BLEND_ONE;
        rt.DestBlend = alpha ? D3D11_BLEND_INV_SRC_ALPHA : D3D11_BLEND_ZERO;
        rt.BlendOp = D3D11_BLEND_OP_ADD;
        rt.SrcBlendAlpha = rt.SrcBlend;
        rt.DestBlendAlpha = rt.DestBlend;
        rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    return d;
}

// Clamp addressing keeps coordinates at 0 or 1 from wrapping around to samples from the opposite
// edge. The LOD range of -FLT_MAX..FLT_MAX leaves every mip level reachable.
D3D11_SAMPLER_DESC D3D11_TransferSamplerDesc(D3D11_FILTER filter) {
    D3D11_SAMPLER_DESC d = {};
    d.Filter = filter;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    return d;
}

// Logs the message and returns -1, so a caller can return the call's result directly.
int D3D11_TransferFail(const char16_t *message) {
    Log_PrintfUTF16(u"%s", message);
    return -1;
}

// Floats, because every caller divides by these sizes to get clip-space and texture coordinates.
void D3D11_TextureSize(ID3D11Texture2D *texture, float *width, float *height) {
    D3D11_TEXTURE2D_DESC d = {};
    D3D11Texture2D_GetDesc(texture, &d);
    *width = (float)d.Width;
    *height = (float)d.Height;
}

// A null rectangle stands for the whole texture; for example, a null rect on a 256x128 texture
// gives {0, 0, 256, 128}.
RECT D3D11_WholeOr(const RECT *rect, float width, float height) {
    return rect ? *rect : RECT{0, 0, (LONG)width, (LONG)height};
}

// What the state cache holds goes back to the context.
void D3D11_PutBackCachedState(bool second) {
    const D3D11_DEVICE_STATE &s = D3D11_STATE;
    // Vertex buffer slot 0 was overwritten by StretchRect with the common buffer, so the cached
    // buffer and stride go back first.
    UINT offset = 0, stride = s.VertexStride;
    ID3D11Buffer *vb = s.VertexBuffer;
    D3D11DeviceContext_IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    D3D11DeviceContext_VSSetShader(s.VertexShader, nullptr, 0);
    D3D11DeviceContext_PSSetShader(s.PixelShader, nullptr, 0);
    D3D11DeviceContext_IASetInputLayout(s.InputLayout);
    D3D11DeviceContext_IASetPrimitiveTopology(s.Topology);
    Graphics_D3D11_DeviceState_RebindPipeline();
    ID3D11RenderTargetView *views[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++)
        views[i] = s.RenderTarget[i].RTV;
    // Binds every slot at once, so the single destView binding is replaced by the cached targets
    // and the cached depth view.
    D3D11DeviceContext_OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, views,
                                          Graphics_D3D11_DeviceState_BoundDepthStencilView());
    // A cached viewport with no area is not applied, and the transfer's own viewport stays bound
    // in that case.
    if (s.Viewport.Width > 0 && s.Viewport.Height > 0) D3D11DeviceContext_RSSetViewports(1, &s.Viewport);
    // Slot 1 is put back only when StretchRect bound a second texture there.
    D3D11DeviceContext_PSSetShaderResources(0, second ? 2 : 1, s.PSResources);
}

} // namespace

// Each object is made only while its pointer is null, so a call after a partial failure creates
// just the missing ones. Objects made before a failure stay until Terminate. Returns 0 or -1.
int Graphics_D3D11_StretchRect_Initialize(void) {
    Log_WriteUTF16(u"画像の単純転送処理の初期化... ");
    if (!TRANSFER.Plain) {
        D3D11_BLEND_DESC d = D3D11_TransferBlendDesc(false);
        if (D3D11Device_CreateBlendState(&d, &TRANSFER.Plain) != S_OK) {
            TRANSFER.Plain = nullptr;
            return D3D11_TransferFail(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
        }
    }
    if (!TRANSFER.Alpha) {
        D3D11_BLEND_DESC d = D3D11_TransferBlendDesc(true);
        if (D3D11Device_CreateBlendState(&d, &TRANSFER.Alpha) != S_OK) {
            TRANSFER.Alpha = nullptr;
            return D3D11_TransferFail(
                u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
        }
    }
    if (!TRANSFER.Point) {
        D3D11_SAMPLER_DESC d = D3D11_TransferSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT);
        if (D3D11Device_CreateSamplerState(&d, &TRANSFER.Point) != S_OK) {
            TRANSFER.Point = nullptr;
            return D3D11_TransferFail(
                u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
        }
    }
    if (!TRANSFER.Bilinear) {
        D3D11_SAMPLER_DESC d = D3D11_TransferSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
        if (D3D11Device_CreateSamplerState(&d, &TRANSFER.Bilinear) != S_OK) {
            TRANSFER.Bilinear = nullptr;
            return D3D11_TransferFail(
                u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
        }
    }
    // Back-face culling keeps the quad because TL, TR, BL runs clockwise on screen. That holds
    // only while the destination rect has left < right and top < bottom; a mirrored rect winds the
    // other way and is culled.
    if (!TRANSFER.Rasterizer) {
        D3D11_RASTERIZER_DESC d = {};
        d.FillMode = D3D11_FILL_SOLID;
        d.CullMode = D3D11_CULL_BACK;
        d.DepthClipEnable = TRUE;
        if (D3D11Device_CreateRasterizerState(&d, &TRANSFER.Rasterizer) != S_OK) {
            TRANSFER.Rasterizer = nullptr;
            return D3D11_TransferFail(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
        }
    }
    // The depth test always passes and nothing is written. StretchRect also binds no depth view,
    // and the stencil stays off.
    if (!TRANSFER.DepthStencil) {
        D3D11_DEPTH_STENCIL_DESC d = {};
        d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = D3D11_COMPARISON_ALWAYS;
        d.StencilReadMask = d.StencilWriteMask = 0xFF;
        d.FrontFace = d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS};
        if (D3D11Device_CreateDepthStencilState(&d, &TRANSFER.DepthStencil) != S_OK) {
            TRANSFER.DepthStencil = nullptr;
            return D3D11_TransferFail(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
        }
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

// Every pointer is zeroed after release, so Initialize can build the set again and a second
// Terminate does nothing.
int Graphics_D3D11_StretchRect_Terminate(void) {
    if (TRANSFER.Point) D3D11SamplerState_Release(TRANSFER.Point);
    if (TRANSFER.Bilinear) D3D11SamplerState_Release(TRANSFER.Bilinear);
    if (TRANSFER.Rasterizer) D3D11RasterizerState_Release(TRANSFER.Rasterizer);
    if (TRANSFER.DepthStencil) D3D11DepthStencilState_Release(TRANSFER.DepthStencil);
    if (TRANSFER.Plain) D3D11BlendState_Release(TRANSFER.Plain);
    if (TRANSFER.Alpha) D3D11BlendState_Release(TRANSFER.Alpha);
    std::memset(&TRANSFER, 0, sizeof TRANSFER);
    return 0;
}

// Draws the source (and optionally a second texture) into destView as one quad. Afterwards the
// cached state is bound again. Returns 0, or -1 when a required object or size is missing.
int Graphics_D3D11_StretchRect(ID3D11Texture2D *source, ID3D11ShaderResourceView *sourceView,
                               const RECT *sourceRect, ID3D11Texture2D *dest,
                               ID3D11RenderTargetView *destView, const RECT *destRect, int bilinear,
                               int alphaBlend, ID3D11VertexShader *vertexShader,
                               ID3D11PixelShader *pixelShader, ID3D11Texture2D *second,
                               ID3D11ShaderResourceView *secondView, const RECT *secondRect) {
    // Without a source, a target or the objects of start-up there is nothing
    // that can be drawn: a null object would reach the device below.
    if (!D3D11.Device || !source || !sourceView || !dest || !destView || !TRANSFER.Plain ||
        !D3D11_SHADERS.TransferLayout)
        return -1;
    // Queued batch drawing is sent before the targets change, so it lands in the target it was
    // meant for.
    Graphics_Hardware_FlushVertexBatch(0);
    float sw, sh, dw, dh, tw = 1, th = 1;
    D3D11_TextureSize(source, &sw, &sh);
    D3D11_TextureSize(dest, &dw, &dh);
    // A zero size would divide by zero in the coordinate math below.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return -1;
    // The second texture counts only when both the texture and its view are given. Otherwise tw
    // and th stay 1 and s/t stay 0.
    const bool withSecond = second && secondView;
    if (withSecond) D3D11_TextureSize(second, &tw, &th);
    const RECT src = D3D11_WholeOr(sourceRect, sw, sh), dst = D3D11_WholeOr(destRect, dw, dh),
               two = D3D11_WholeOr(secondRect, tw, th);

    // Four corners TL, TR, BL, BR: clip-space position, source and second coordinates.
    const float x0 = dst.left / dw * 2 - 1, x1 = dst.right / dw * 2 - 1;
    // Clip-space y points up while rect y points down, hence the sign flip. For example, with dh =
    // 480, top 0 gives y0 = 1 and bottom 480 gives y1 = -1. With dw = 640, left 160 gives x0 =
    // 0.25 * 2 - 1 = -0.5.
    const float y0 = -(dst.top / dh * 2 - 1), y1 = -(dst.bottom / dh * 2 - 1);
    // Texel rect to 0..1 coordinates; for example, right = 128 on a 256-wide source gives u1 =
    // 0.5.
    const float u0 = src.left / sw, u1 = src.right / sw, v0 = src.top / sh, v1 = src.bottom / sh;
    float s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    if (withSecond) s0 = two.left / tw, s1 = two.right / tw, t0 = two.top / th, t1 = two.bottom / th;
    // Six floats per vertex, 24 bytes, matching the stride below. The TL, TR, BL, BR order makes a
    // two-triangle strip.
    const float vertices[4][6] = {{x0, y0, u0, v0, s0, t0},
                                  {x1, y0, u1, v0, s1, t0},
                                  {x0, y1, u0, v1, s0, t1},
                                  {x1, y1, u1, v1, s1, t1}};
    // The common buffer must hold 4 x 24 = 96 bytes before it is updated.
    if (Graphics_D3D11_CommonVertexBuffer_Setup((int)sizeof vertices) < 0) return -1;
    ID3D11Buffer *buffer = Graphics_D3D11_CommonVertexBuffer_Get();
    // The box covers bytes 0..96 of the buffer, so only the quad's region is written.
    D3D11_BOX box = {0, 0, 0, (UINT)sizeof vertices, 1, 1};
    D3D11DeviceContext_UpdateSubresource(buffer, 0, &box, vertices, 0, 0);

    // Only slot 0 is bound, with no depth view, so every other target slot is unbound until the
    // state is put back.
    D3D11DeviceContext_OMSetRenderTargets(1, &destView, nullptr);
    ID3D11ShaderResourceView *views[2] = {sourceView, secondView};
    D3D11DeviceContext_PSSetShaderResources(0, withSecond ? 2 : 1, views);
    // The viewport spans the whole destination texture, so the clip coordinates above map back to
    // the rect's own pixels.
    const D3D11_VIEWPORT viewport = {0, 0, dw, dh, 0, 1};
    D3D11DeviceContext_RSSetViewports(1, &viewport);
    ID3D11SamplerState *sampler = bilinear ? TRANSFER.Bilinear : TRANSFER.Point;
    // Both texture slots sample with the same filter.
    ID3D11SamplerState *samplers[2] = {sampler, sampler};
    D3D11DeviceContext_PSSetSamplers(0, withSecond ? 2 : 1, samplers);
    D3D11DeviceContext_RSSetState(TRANSFER.Rasterizer);
    D3D11DeviceContext_OMSetDepthStencilState(TRANSFER.DepthStencil, 0);
    // Neither blend state uses the blend factor, so zeros are enough.
    const FLOAT factor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(alphaBlend ? TRANSFER.Alpha : TRANSFER.Plain, factor, 0xFFFFFFFF);
    D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11DeviceContext_IASetInputLayout(D3D11_SHADERS.TransferLayout);
    // Null shaders fall back to the built-in transfer shaders.
    D3D11DeviceContext_PSSetShader(pixelShader ? pixelShader : D3D11_SHADERS.TransferPS, nullptr, 0);
    D3D11DeviceContext_VSSetShader(vertexShader ? vertexShader : D3D11_SHADERS.TransferVS, nullptr, 0);
    UINT stride = 24, offset = 0;
    D3D11DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    D3D11DeviceContext_Draw(4, 0);

    // Everything set here went around the state cache, so the cache's view of the context is bound
    // again.
    D3D11_PutBackCachedState(withSecond);
    return 0;
}
