// Pipeline state objects: the cache's descriptions become objects just before
// the next draw. The common shapes map to small indexes whose objects are
// made once; anything else gets a one-off object, released at the next change.
#include <cfloat>
#include <cstring>

#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"

// Expands to a render-target blend initializer by pasting each short name onto its prefix (ONE
// becomes D3D11_BLEND_ONE, ADD becomes D3D11_BLEND_OP_ADD), and always writes all colour channels.
#define D3D11_RT(enable, src, dst, op, srcA, dstA, opA)                                                      \
    {                                                                                                        \
        enable, D3D11_BLEND_##src, D3D11_BLEND_##dst, D3D11_BLEND_OP_##op, D3D11_BLEND_##srcA,               \
            D3D11_BLEND_##dstA, D3D11_BLEND_OP_##opA, D3D11_COLOR_WRITE_ENABLE_ALL                           \
    }

// Indexed by blend mode 0 to 22, the same range as BlendCache. ApplyBlendState reads only each
// row's Desc, so the order of the rows is the mode numbering.
const D3D11_BLEND_MODE_ROW D3D11_BLEND_MODE_TABLE[23] = {
    {0, D3D11_RT(FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD), 1},
    {0, D3D11_RT(TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD), 1},
    {0, D3D11_RT(TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD), 1},
    {0, D3D11_RT(TRUE, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD), 1},
    {0, D3D11_RT(TRUE, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD), 0},
    {0, D3D11_RT(TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD), 1},
    {0, D3D11_RT(FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD), 1},
    {0, D3D11_RT(FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD), 1},
    {0, D3D11_RT(TRUE, ZERO, ONE, ADD, ZERO, ONE, ADD), 0},
    {0, D3D11_RT(TRUE, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD), 0},
    {2, D3D11_RT(TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD), 1},
    {1, D3D11_RT(TRUE, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD), 1},
    {3, D3D11_RT(TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD), 1},
    {3, D3D11_RT(TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD), 1},
    {0, D3D11_RT(TRUE, ONE, ZERO, ADD, ONE, ZERO, ADD), 0},
    {0, D3D11_RT(TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD), 0},
    {0, D3D11_RT(TRUE, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT), 1},
    {4, D3D11_RT(TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD), 1},
    {4, D3D11_RT(TRUE, ONE, ONE, ADD, ONE, ONE, ADD), 1},
    {4, D3D11_RT(TRUE, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT), 1},
    {5, D3D11_RT(TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD), 1},
    {6, D3D11_RT(TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD), 1},
    {6, D3D11_RT(TRUE, ONE, ONE, ADD, ONE, ONE, ADD), 1},
};

namespace {

// For each state kind, this holds the object now bound, a cache keyed by a packed index, and a
// one-off flag. The flag is set when the bound object was made outside the cache, so that object
// is owned by this slot alone.
struct D3D11_PIPELINE_CACHE {
    ID3D11BlendState *Blend, *BlendCache[23];
    int BlendOneOff;
    // 36 is 2 depth-enable values times 2 write-mask values times 9 function slots.
    ID3D11DepthStencilState *Depth, *DepthCache[36];
    int DepthOneOff;
    // The packed raster index reaches at most 63: cull 3 times 16, plus fill 3 times 4, plus 2 for
    // depth clip and 1 for multisample.
    ID3D11RasterizerState *Raster, *RasterCache[64];
    int RasterOneOff;
    ID3D11SamplerState *Sampler[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    int SamplerOneOff[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    // 7776 is 18 filters times 6 times 6 times 6 address slots times 2 anisotropy choices.
    ID3D11SamplerState *SamplerCache[7776];
};
D3D11_PIPELINE_CACHE PIPE;

// The 18 filters the engine knows, in cache order.
const D3D11_FILTER D3D11_KNOWN_FILTERS[18] = {
    (D3D11_FILTER)0x00, (D3D11_FILTER)0x01, (D3D11_FILTER)0x04, (D3D11_FILTER)0x05, (D3D11_FILTER)0x10,
    (D3D11_FILTER)0x11, (D3D11_FILTER)0x14, (D3D11_FILTER)0x15, (D3D11_FILTER)0x55, (D3D11_FILTER)0x80,
    (D3D11_FILTER)0x81, (D3D11_FILTER)0x84, (D3D11_FILTER)0x85, (D3D11_FILTER)0x90, (D3D11_FILTER)0x91,
    (D3D11_FILTER)0x94, (D3D11_FILTER)0x95, (D3D11_FILTER)0xD5};

// Returns the filter's position in the known list, which becomes the first factor of the sampler
// cache index, or -1 for any other filter.
int D3D11_FilterPlace(D3D11_FILTER filter) {
    for (int i = 0; i < 18; i++)
        if (D3D11_KNOWN_FILTERS[i] == filter) return i;
    return -1;
}

// A face takes part in the depth cache only when every one of its ops is KEEP and its function is
// ALWAYS, because the cache index has no room for stencil settings.
bool D3D11_StencilFaceIsDefault(const D3D11_DEPTH_STENCILOP_DESC &f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
}

// Cached objects stay owned by their cache, so only a one-off is released. The slot is emptied
// either way, so the next apply starts from nothing bound here.
template <class T> void D3D11_DropOneOff(T *&current, int &oneOff, ULONG (*release)(T *)) {
    if (oneOff && current) release(current);
    current = nullptr;
    oneOff = 0;
}

} // namespace

// Packs a sampler description into a cache index. It returns -1 when any field lies outside what
// the index can hold, and the caller then makes a one-off object.
int Graphics_D3D11_SamplerCacheIndex(const D3D11_SAMPLER_DESC *d) {
    int f = D3D11_FilterPlace(d->Filter);
    // An unknown filter would otherwise share filter 0's object and draw
    // with the wrong filtering: it gets an object of its own.
    if (f < 0 || d->MipLODBias != 0.0f || (d->MaxAnisotropy != 1 && d->MaxAnisotropy != 16) ||
        d->ComparisonFunc != D3D11_COMPARISON_ALWAYS || d->BorderColor[0] != 0 || d->BorderColor[1] != 0 ||
        d->BorderColor[2] != 0 || d->BorderColor[3] != 0 || d->MinLOD != -FLT_MAX || d->MaxLOD != FLT_MAX)
        return -1;
    int u = d->AddressU, v = d->AddressV, w = d->AddressW;
    // Address modes must be 1 to 5. Each is multiplied by a factor of 6, so slot 0 of each factor
    // goes unused.
    if (u < 1 || u > 5 || v < 1 || v > 5 || w < 1 || w > 5) return -1;
    // Example: filter place 1, all address modes 1 and anisotropy 16 give (((1*6+1)*6+1)*6+1)*2+1
    // = 519. The largest index, place 17 with modes 5 and anisotropy 16, is 7775, the last slot of
    // SamplerCache.
    return (((f * 6 + u) * 6 + v) * 6 + w) * 2 + (d->MaxAnisotropy == 16 ? 1 : 0);
}

int Graphics_D3D11_DeviceState_ApplyBlendState(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    // Nothing is rebuilt unless the blend setting changed or ForceFlag asks for every state.
    if (!s.BlendChanged && !s.ForceFlag) return 0;
    s.BlendChanged = 0;
    D3D11_DropOneOff(PIPE.Blend, PIPE.BlendOneOff, D3D11BlendState_Release);
    // Modes outside the table use the full description in BlendDesc, made as a one-off that is
    // released at the next change.
    if (s.BlendMode < 0 || s.BlendMode >= 23) {
        if (D3D11Device_CreateBlendState(&s.BlendDesc, &PIPE.Blend) != S_OK) {
            PIPE.Blend = nullptr;
            return Log_WriteUTF16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
        }
        PIPE.BlendOneOff = 1;
    } else {
        // This is a reference to the cache slot, so a create fills the cache directly. Each table
        // mode's object is then made once and shared by every later use of that mode.
        ID3D11BlendState *&cached = PIPE.BlendCache[s.BlendMode];
        if (!cached) {
            D3D11_BLEND_DESC d = {};
            // The row's single description is copied to all eight render targets alike.
            for (D3D11_RENDER_TARGET_BLEND_DESC &rt : d.RenderTarget)
                rt = D3D11_BLEND_MODE_TABLE[s.BlendMode].Desc;
            if (D3D11Device_CreateBlendState(&d, &cached) != S_OK) {
                cached = nullptr;
                return Log_WriteUTF16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
            }
        }
        PIPE.Blend = cached;
    }
    const FLOAT factor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(PIPE.Blend, factor, 0xFFFFFFFF);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplyDepthStencilState(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!s.DepthStencilChanged && !s.ForceFlag) return 0;
    s.DepthStencilChanged = 0;
    D3D11_DropOneOff(PIPE.Depth, PIPE.DepthOneOff, D3D11DepthStencilState_Release);
    const D3D11_DEPTH_STENCIL_DESC &d = s.DepthStencilDesc2;
    // Only depth-only descriptions are cached: stencil off with full masks and untouched faces,
    // and a comparison from 1 to 8, the range of D3D11_COMPARISON_FUNC.
    bool cacheable = !d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF &&
                     D3D11_StencilFaceIsDefault(d.FrontFace) && D3D11_StencilFaceIsDefault(d.BackFace) &&
                     d.DepthFunc >= 1 && d.DepthFunc <= 8;
    if (cacheable) {
        // Example: depth on, writes to all, and function 4 give (1*2+1)*9+4 = 31. Any write mask
        // other than ALL packs as 0.
        int index =
            ((d.DepthEnable ? 1 : 0) * 2 + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 1 : 0)) * 9 +
            (int)d.DepthFunc;
        ID3D11DepthStencilState *&cached = PIPE.DepthCache[index];
        // Each index is made once. On failure the slot goes back to null, so a later apply that
        // lands on it tries again.
        if (!cached && D3D11Device_CreateDepthStencilState(&d, &cached) != S_OK) {
            cached = nullptr;
            return Log_WriteUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
        }
        PIPE.Depth = cached;
    } else {
        // Any other description gets an object of its own, flagged so that D3D11_DropOneOff
        // releases it at the next change.
        if (D3D11Device_CreateDepthStencilState(&d, &PIPE.Depth) != S_OK) {
            PIPE.Depth = nullptr;
            return Log_WriteUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
        }
        PIPE.DepthOneOff = 1;
    }
    D3D11DeviceContext_OMSetDepthStencilState(PIPE.Depth, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplyRasterizerState(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!s.RasterizerChanged && !s.ForceFlag) return 0;
    s.RasterizerChanged = 0;
    D3D11_DropOneOff(PIPE.Raster, PIPE.RasterOneOff, D3D11RasterizerState_Release);
    const D3D11_RASTERIZER_DESC &d = s.RasterizerDesc;
    // Cached only with clockwise fronts, no depth bias, no scissor, no line antialiasing, a cull
    // mode of 1 to 3 and a fill mode of 2 to 3. Depth clip and multisample are packed into the
    // index instead.
    bool cacheable = !d.FrontCounterClockwise && d.DepthBias == 0 && d.DepthBiasClamp == 0.0f &&
                     d.SlopeScaledDepthBias == 0.0f && !d.ScissorEnable && !d.AntialiasedLineEnable &&
                     d.CullMode >= 1 && d.CullMode <= 3 && d.FillMode >= 2 && d.FillMode <= 3;
    if (cacheable) {
        // Example: fill 3, cull 3, depth clip on and multisample off give 2+48+12+0 = 62. Cull
        // adds a multiple of 16 above the fill and flag terms, which stay below 16, so no two keys
        // share a slot.
        int index = (d.DepthClipEnable ? 1 : 0) * 2 + (int)d.CullMode * 16 + (int)d.FillMode * 4 +
                    (d.MultisampleEnable ? 1 : 0);
        ID3D11RasterizerState *&cached = PIPE.RasterCache[index];
        if (!cached && D3D11Device_CreateRasterizerState(&d, &cached) != S_OK) {
            cached = nullptr;
            return Log_WriteUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
        }
        PIPE.Raster = cached;
    } else {
        if (D3D11Device_CreateRasterizerState(&d, &PIPE.Raster) != S_OK) {
            PIPE.Raster = nullptr;
            return Log_WriteUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
        }
        PIPE.RasterOneOff = 1;
    }
    D3D11DeviceContext_RSSetState(PIPE.Raster);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplySamplerState(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!s.AnySamplerChanged && !s.ForceFlag) return 0;
    s.AnySamplerChanged = 0;
    int runStart = -1;
    // The loop runs one step past the last slot, so a run that reaches the end is still sent.
    for (int i = 0; i <= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; i++) {
        bool changed = i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT && (s.SamplerChanged[i] || s.ForceFlag);
        if (!changed) {
            // A run of neighbouring changed samplers goes out in one call.
            if (runStart >= 0)
                D3D11DeviceContext_PSSetSamplers((UINT)runStart, (UINT)(i - runStart),
                                                 &PIPE.Sampler[runStart]);
            runStart = -1;
            continue;
        }
        D3D11_DropOneOff(PIPE.Sampler[i], PIPE.SamplerOneOff[i], D3D11SamplerState_Release);
        // Slots with equal cacheable descriptions share one cached object, while -1 makes a
        // one-off owned by this slot.
        int index = Graphics_D3D11_SamplerCacheIndex(&s.SamplerDesc[i]);
        if (index >= 0) {
            ID3D11SamplerState *&cached = PIPE.SamplerCache[index];
            if (!cached && D3D11Device_CreateSamplerState(&s.SamplerDesc[i], &cached) != S_OK) {
                cached = nullptr;
                s.AnySamplerChanged = 1; // the rest keep their flags
                return Log_WriteUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
            }
            PIPE.Sampler[i] = cached;
        } else {
            if (D3D11Device_CreateSamplerState(&s.SamplerDesc[i], &PIPE.Sampler[i]) != S_OK) {
                PIPE.Sampler[i] = nullptr;
                s.AnySamplerChanged = 1;
                return Log_WriteUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
            }
            PIPE.SamplerOneOff[i] = 1;
        }
        s.SamplerChanged[i] = 0;
        // A run opens at the first changed slot. For example, if slots 2 and 3 changed and slot 4
        // did not, the loop sends PSSetSamplers(2, 2, &Sampler[2]) at i = 4.
        if (runStart < 0) runStart = i;
    }
    return 0;
}

// Binds the objects PIPE already holds again and builds none; all sampler slots go out in one
// call.
int Graphics_D3D11_DeviceState_RebindPipeline(void) {
    if (!D3D11.Device) return -1;
    const FLOAT factor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(PIPE.Blend, factor, 0xFFFFFFFF);
    D3D11DeviceContext_OMSetDepthStencilState(PIPE.Depth, 0);
    D3D11DeviceContext_RSSetState(PIPE.Raster);
    D3D11DeviceContext_PSSetSamplers(0, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, PIPE.Sampler);
    return 0;
}

// Releases the one-off, then every cached object. With the change flag cleared, the next apply
// builds nothing until a setting changes or ForceFlag is set.
int Graphics_D3D11_BlendState_Terminate(void) {
    D3D11_DropOneOff(PIPE.Blend, PIPE.BlendOneOff, D3D11BlendState_Release);
    for (ID3D11BlendState *&b : PIPE.BlendCache)
        if (b) D3D11BlendState_Release(b), b = nullptr;
    D3D11_STATE.BlendChanged = 0;
    return 0;
}

// This runs in the same order as the blend terminate.
int Graphics_D3D11_DepthStencilState_Terminate(void) {
    D3D11_DropOneOff(PIPE.Depth, PIPE.DepthOneOff, D3D11DepthStencilState_Release);
    for (ID3D11DepthStencilState *&d : PIPE.DepthCache)
        if (d) D3D11DepthStencilState_Release(d), d = nullptr;
    D3D11_STATE.DepthStencilChanged = 0;
    return 0;
}

int Graphics_D3D11_RasterizerState_Terminate(void) {
    D3D11_DropOneOff(PIPE.Raster, PIPE.RasterOneOff, D3D11RasterizerState_Release);
    for (ID3D11RasterizerState *&r : PIPE.RasterCache)
        if (r) D3D11RasterizerState_Release(r), r = nullptr;
    D3D11_STATE.RasterizerChanged = 0;
    return 0;
}

// Each slot's one-off is dropped and its flag cleared first; the shared cache is then emptied once
// for all slots.
int Graphics_D3D11_SamplerState_Terminate(void) {
    for (int i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; i++) {
        D3D11_DropOneOff(PIPE.Sampler[i], PIPE.SamplerOneOff[i], D3D11SamplerState_Release);
        D3D11_STATE.SamplerChanged[i] = 0;
    }
    for (ID3D11SamplerState *&s : PIPE.SamplerCache)
        if (s) D3D11SamplerState_Release(s), s = nullptr;
    D3D11_STATE.AnySamplerChanged = 0;
    return 0;
}
