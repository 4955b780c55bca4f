// The vertex batch: 2D vertices gathered in system memory and sent with one
// upload and one draw when the state changes, the batch fills or the frame
// ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/async_load.h"
#include "system/system_startup.h"
#include "graphics/common/graphics_alpha_cut.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"

D3D11_VERTEX_BATCH D3D11_BATCH;

namespace {

// (3D flag, vertex kind) to vertex type; there is no 3D blend-textured type.
const int D3D11_BATCH_TYPES[2][3] = {{D3D11_VERTEX_NOTEX_2D, D3D11_VERTEX_2D, D3D11_VERTEX_BLENDTEX_2D},
                                     {D3D11_VERTEX_NOTEX_3D, D3D11_VERTEX_3D, D3D11_VERTEX_NOTEX_2D}};

int D3D11_FlushMain(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    return Graphics_D3D11_FlushVertexBatch((int)(intptr_t)request->Arg[0], 0);
}

// The batch's 2D vertices as texel quads: pixel centres lie at +0.5.
GRAPHICS_TEXEL_QUADS D3D11_TexelQuads(const D3D11_VERTEX_BATCH &b, int stride) {
    return {b.Buffer, b.Count, stride, 20, b.PlainWidth, b.PlainHeight, 0.0f};
}

// A source whose alpha is 0 leaves the target as it is: nothing of its
// colour is added, and the target is kept whole.
bool D3D11_ZeroAlphaKeepsTarget(const D3D11_RENDER_TARGET_BLEND_DESC &b) {
    auto keeps = [](D3D11_BLEND f) { return f == D3D11_BLEND_ONE || f == D3D11_BLEND_INV_SRC_ALPHA; };
    auto adds = [](D3D11_BLEND_OP op) {
        return op == D3D11_BLEND_OP_ADD || op == D3D11_BLEND_OP_REV_SUBTRACT;
    };
    return b.BlendEnable && (b.SrcBlend == D3D11_BLEND_SRC_ALPHA || b.SrcBlend == D3D11_BLEND_ZERO) &&
           keeps(b.DestBlend) && adds(b.BlendOp) && keeps(b.DestBlendAlpha) && adds(b.BlendOpAlpha);
}

// The set-up's textured shader, or the simple-transfer one where that draws
// the same pixels: every vertex white and opaque (colour times 1), texels
// copied whole, and a dropped test that could only have dropped sources that
// change nothing. A set-up shader that takes alpha from the vertices alone
// gives the texel as it is only where the texel is opaque: for a texture
// with an alpha map that is not opaque all over, `opaqueTexelsOnly` says
// that the simple transfer may still draw its opaque blocks.
ID3D11PixelShader *D3D11_BatchPixelShader(const D3D11_VERTEX_BATCH &b, int type, bool *opaqueTexelsOnly) {
    *opaqueTexelsOnly = false;
    ID3D11PixelShader *chosen = b.PlainFor, *plain = D3D11_SHADERS.TransferPS;
    const D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!chosen || !plain || (s.PixelShader != chosen && s.PixelShader != plain)) return s.PixelShader;
    if (type != D3D11_VERTEX_2D) return chosen;
    if (b.PlainDropsTest) {
        const D3D11_RENDER_TARGET_BLEND_DESC &blend = s.BlendMode >= 0 && s.BlendMode < 23
                                                          ? D3D11_BLEND_MODE_TABLE[s.BlendMode].Desc
                                                          : s.BlendDesc.RenderTarget[0];
        if (s.SamplerDesc[0].Filter != D3D11_FILTER_MIN_MAG_MIP_POINT || !D3D11_ZeroAlphaKeepsTarget(blend))
            return chosen;
    }
    const int stride = D3D11_VertexStride[type];
    for (int i = 0; i < b.Count; i++) {
        uint32_t colour;
        std::memcpy(&colour, b.Buffer + (size_t)i * stride + 16, sizeof colour);
        if (colour != 0xFFFFFFFFu) return chosen;
    }
    if (b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) return chosen;
    if (!Graphics_CopiesTexels(D3D11_TexelQuads(b, stride))) return chosen;
    if (b.PlainNeedsOpaque && !Graphics_AlphaMap_IsOpaque(b.PlainTexture)) {
        *opaqueTexelsOnly = Graphics_AlphaMap_Find(b.PlainTexture) != nullptr;
        return chosen;
    }
    return plain;
}

// Whether blending a source whose alpha is 255 writes the source as it is,
// alpha included, so that drawing without blending gives the same pixels.
bool D3D11_FullAlphaCopies(const D3D11_RENDER_TARGET_BLEND_DESC &b) {
    auto src = [](D3D11_BLEND f) { return f == D3D11_BLEND_SRC_ALPHA || f == D3D11_BLEND_ONE; };
    auto dst = [](D3D11_BLEND f) { return f == D3D11_BLEND_INV_SRC_ALPHA || f == D3D11_BLEND_ZERO; };
    return b.BlendEnable && src(b.SrcBlend) && dst(b.DestBlend) && b.BlendOp == D3D11_BLEND_OP_ADD &&
           src(b.SrcBlendAlpha) && dst(b.DestBlendAlpha) && b.BlendOpAlpha == D3D11_BLEND_OP_ADD &&
           b.RenderTargetWriteMask == D3D11_COLOR_WRITE_ENABLE_ALL;
}

// Draws the batch's texel copies cut to the texture's alpha map, when the
// map and the state allow it; false when the batch is to be drawn as it is.
// With `opaqueTexelsOnly` the set-up's shader takes alpha from the vertices,
// and only the opaque blocks may go through the simple transfer; otherwise
// the whole batch may.
bool D3D11_DrawCutBatch(const D3D11_VERTEX_BATCH &b, int type, bool opaqueTexelsOnly) {
    static GRAPHICS_CUT_BATCH cut;
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    const GRAPHICS_ALPHA_MAP_ENTRY *map = b.PlainTexture ? Graphics_AlphaMap_Find(b.PlainTexture) : nullptr;
    if (!map) return false;
    const D3D11_RENDER_TARGET_BLEND_DESC &blend = s.BlendMode >= 0 && s.BlendMode < 23
                                                      ? D3D11_BLEND_MODE_TABLE[s.BlendMode].Desc
                                                      : s.BlendDesc.RenderTarget[0];
    // Leaving a pixel out also leaves out its depth and stencil writes; a
    // texel whose alpha the shader ignores is drawn whatever its alpha.
    const D3D11_DEPTH_STENCIL_DESC &depth = s.DepthStencilDesc2;
    const bool skipClear = !opaqueTexelsOnly && D3D11_ZeroAlphaKeepsTarget(blend) && !depth.StencilEnable &&
                           !(depth.DepthEnable && depth.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO);
    // Blending off writes exactly what blending at alpha 255 writes into
    // 8-bit targets; float targets may hold values that blending changes.
    const DXGI_FORMAT target =
        s.RenderTarget[0].Texture ? s.RenderTarget[0].Desc.Format : DXGI_FORMAT_UNKNOWN;
    const bool solidCopies = D3D11_FullAlphaCopies(blend) &&
                             (target == DXGI_FORMAT_R8G8B8A8_UNORM || target == DXGI_FORMAT_B8G8R8A8_UNORM);
    const int stride = D3D11_VertexStride[type];
    if (!skipClear && !solidCopies && !opaqueTexelsOnly) return false;
    if (!Graphics_CutTexelQuads(D3D11_TexelQuads(b, stride), *map, skipClear, solidCopies || opaqueTexelsOnly,
                                &cut))
        return false;
    // Opaque blocks: the simple transfer, without blending where that
    // writes the same; the rest: the set-up's shader and blending.
    ID3D11PixelShader *setupShader = s.PixelShader;
    const int savedMode = s.BlendMode, chunk = D3D11_VertexCapacity[type] / 6 * 6;
    bool solidNow = false;
    for (const GRAPHICS_CUT_RUN &run : cut.Runs) {
        if (run.Solid != solidNow) {
            solidNow = run.Solid;
            if (solidCopies) {
                s.BlendMode = solidNow ? 0 : savedMode;
                s.BlendChanged = 1;
            }
            Graphics_D3D11_DeviceState_SetPixelShader(solidNow ? D3D11_SHADERS.TransferPS : setupShader, 1);
        }
        for (int first = run.First; first < run.First + run.Count; first += chunk) {
            const int count = std::min(chunk, run.First + run.Count - first);
            D3D11_BOX box = {0, 0, 0, (UINT)(count * stride), 1, 1};
            D3D11DeviceContext_UpdateSubresource(D3D11_SHADERS.StandardVertexBuffer, 0, &box,
                                                 cut.Vertices.data() + (size_t)first * stride, 0, 0);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11DeviceContext_Draw((UINT)count, 0);
        }
    }
    Graphics_D3D11_DeviceState_SetPixelShader(setupShader, 1);
    if (s.BlendMode != savedMode) {
        s.BlendMode = savedMode;
        s.BlendChanged = 1;
        Graphics_D3D11_DeviceState_ApplyBlendState();
    }
    D3D11_BATCH.CutCount++;
    return true;
}

} // namespace

int Graphics_D3D11_VertexBatch_Type(void) {
    int kind = D3D11_BATCH.VertexKind < 0 || D3D11_BATCH.VertexKind > 2 ? 1 : D3D11_BATCH.VertexKind;
    return D3D11_BATCH_TYPES[D3D11_BATCH.Is3D ? 1 : 0][kind];
}

int Graphics_D3D11_FlushVertexBatch(int new3DFlag, int fromLoadingThread) {
    if (fromLoadingThread) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = D3D11_FlushMain;
        request.Arg[0] = (uintptr_t)(intptr_t)new3DFlag;
        return ASyncLoad_CallMainThread(&request);
    }
    if (!D3D11.Device) return -1;
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    if (b.Count > 0 && !System_GetEndRequestFlag() && !b.SkipFlag) {
        int type = Graphics_D3D11_VertexBatch_Type();
        int stride = D3D11_VertexStride[type];
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(D3D11_SHADERS.Layout[type]);
        // The standard 3D shader choice is not built yet: a 3D batch keeps its
        // vertices and reports the failure.
        if (type == D3D11_VERTEX3D) return -1;
        Graphics_D3D11_DeviceState_SetVertexShader(D3D11_SHADERS.VS[type], 1);
        bool opaqueTexelsOnly = false;
        ID3D11PixelShader *pixelShader = D3D11_BatchPixelShader(b, type, &opaqueTexelsOnly);
        if (pixelShader != D3D11_STATE.PixelShader) Graphics_D3D11_DeviceState_SetPixelShader(pixelShader, 1);
        Graphics_D3D11_DeviceState_SetVertexBuffer(D3D11_SHADERS.StandardVertexBuffer, (UINT)stride);
        const bool cuttable = pixelShader == D3D11_SHADERS.TransferPS || opaqueTexelsOnly;
        if (!cuttable || !D3D11_DrawCutBatch(b, type, opaqueTexelsOnly)) {
            D3D11_BOX box = {0, 0, 0, (UINT)(b.Count * stride), 1, 1};
            D3D11DeviceContext_UpdateSubresource(D3D11_SHADERS.StandardVertexBuffer, 0, &box, b.Buffer, 0, 0);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11DeviceContext_Draw((UINT)b.Count, 0);
        }
    }
    b.Count = 0;
    b.WritePos = 0;
    if (new3DFlag >= 0) b.Is3D = new3DFlag;
    return 0;
}

void *Graphics_D3D11_VertexBatch_Reserve(int n) {
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    int type = D3D11_BATCH_TYPES[0][b.VertexKind < 0 || b.VertexKind > 2 ? 1 : b.VertexKind];
    if (b.Is3D || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
        b.Count + n >= D3D11_VertexCapacity[type])
        Graphics_D3D11_FlushVertexBatch(0, 0);
    b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    void *at = b.Buffer + b.WritePos;
    b.WritePos += n * D3D11_VertexStride[type];
    b.Count += n;
    return at;
}
