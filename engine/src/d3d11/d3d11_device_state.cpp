// The device state cache: one setter per piece of state, which skips equal
// values, empties the vertex batch before a change that queued vertices
// depend on, and leaves pipeline objects and constant uploads to the draw.
#include "d3d11/d3d11_device_state.h"

#include <cfloat>
#include <cstring>

#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics_hardware.h"

// Every setter here reads and writes the single D3D11_STATE record. Pipeline-object settings
// (blend, rasterizer, depth-stencil, samplers) only edit a description and raise its Changed flag;
// the Apply* calls in ApplyPending turn those flags into device objects and then update the
// standard constant buffers. Viewport, topology, input layout, buffers, shaders and shader
// resources go to the device context at once. Render-target and depth changes rebind the output
// stage and drop cached input views of those textures. While ForceFlag is set the equality checks
// give way, so a whole cache can be re-sent. Reset must run first to install defaults and mark
// everything dirty.
D3D11_DEVICE_STATE D3D11_STATE;
// Raised by setters whose change affects how the next draw is prepared; it is only ever set to 1
// in this file, never cleared.
int D3D11_DrawSettingChanged;

namespace {

// The common rule's front half: no device -1; an equal value (force off) 0
// with nothing done; otherwise the batch is drawn first and 1 is returned.
int D3D11_BeginChange(bool equal) {
    if (!D3D11.Device) return -1;
    if (equal && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    return 1;
}

// Returns the CPU-side data of the pixel constant buffer, or null when that buffer does not exist;
// callers then still update their own cache and skip only the buffer write.
D3D11_PIXEL_CONSTANTS *D3D11_Pixel() {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_PIXEL];
    return b ? (D3D11_PIXEL_CONSTANTS *)b->Data : nullptr;
}

D3D11_BASE_CONSTANTS *D3D11_Base() {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_BASE];
    return b ? (D3D11_BASE_CONSTANTS *)b->Data : nullptr;
}

// Does nothing when the buffer is missing, so setters can call it unconditionally.
void D3D11_MarkChanged(D3D11_STANDARD_CBUFFER which) {
    if (D3D11_CBUFFERS.Standard[which]) D3D11_CBUFFERS.Standard[which]->Changed = 1;
}

// A matrix stored transposed: row i of the buffer holds column i.
void D3D11_StoreTransposed(float (*rows)[4], const MATRIX *m, int columns) {
    // With columns 4, rows[0] becomes {m[0][0], m[1][0], m[2][0], m[3][0]}, and m[1][0] lands in
    // rows[0][1].
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < 4; r++)
            rows[c][r] = m->m[r][c];
}

// These two pointer types let one routine compare and write any sampler field; the captureless
// lambdas passed by callers convert to them.
typedef void (*D3D11_SAMPLER_FIELD)(D3D11_SAMPLER_DESC &desc, int value);
typedef bool (*D3D11_SAMPLER_EQUAL)(const D3D11_SAMPLER_DESC &desc, int value);

// A per-sampler setting: one sampler (0-15), or all of them with -1.
int D3D11_SetSamplerField(int sampler, int value, D3D11_SAMPLER_EQUAL equal, D3D11_SAMPLER_FIELD set) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!D3D11.Device) return -1;
    // Any negative sampler, not only -1, takes the all-samplers branch; the upper bound is not
    // checked here, so callers reject values above 15 first.
    if (sampler >= 0) {
        int r = D3D11_BeginChange(equal(s.SamplerDesc[sampler], value));
        if (r <= 0) return r;
        set(s.SamplerDesc[sampler], value);
        s.SamplerChanged[sampler] = 1;
    } else {
        bool all = true;
        for (const D3D11_SAMPLER_DESC &d : s.SamplerDesc)
            all = all && equal(d, value);
        // The batch is flushed once for all slots. The device was checked above, so BeginChange
        // cannot yield -1 here and 0 only means every slot already matched.
        if (D3D11_BeginChange(all) <= 0) return 0;
        for (int i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; i++) {
            // Only slots that differ are rewritten and flagged, so the sampler apply can rebuild
            // just those; ForceFlag flags every slot.
            if (!equal(s.SamplerDesc[i], value) || s.ForceFlag) {
                set(s.SamplerDesc[i], value);
                s.SamplerChanged[i] = 1;
            }
        }
    }
    // Reached after any actual change, single-slot or all, so the apply step knows at least one
    // slot is dirty.
    s.AnySamplerChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int D3D11_SetAddress(int axis, D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
    if (sampler > 15) return -1;
    // axis 0, 1 and 2 select AddressU, AddressV and AddressW; the tables are static, so they are
    // built once.
    static const D3D11_SAMPLER_EQUAL equal[3] = {
        [](const D3D11_SAMPLER_DESC &d, int v) { return (int)d.AddressU == v; },
        [](const D3D11_SAMPLER_DESC &d, int v) { return (int)d.AddressV == v; },
        [](const D3D11_SAMPLER_DESC &d, int v) { return (int)d.AddressW == v; }};
    static const D3D11_SAMPLER_FIELD set[3] = {
        [](D3D11_SAMPLER_DESC &d, int v) { d.AddressU = (D3D11_TEXTURE_ADDRESS_MODE)v; },
        [](D3D11_SAMPLER_DESC &d, int v) { d.AddressV = (D3D11_TEXTURE_ADDRESS_MODE)v; },
        [](D3D11_SAMPLER_DESC &d, int v) { d.AddressW = (D3D11_TEXTURE_ADDRESS_MODE)v; }};
    return D3D11_SetSamplerField(sampler, (int)mode, equal[axis], set[axis]);
}

} // namespace

void Graphics_D3D11_DeviceState_Reset(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    // The zero fill clears ForceFlag, every changed flag and every cached pointer; the cached
    // interfaces are not released here, only forgotten.
    std::memset(&s, 0, sizeof s);
    s.Topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // In field order: solid fill, no culling, clockwise front faces, no depth bias or clamp or
    // slope bias, depth clipping on, scissor, multisampling and antialiased lines off.
    s.RasterizerDesc = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    // Depth test off with writes masked; stencil off with full read and write masks and
    // keep-always operations on both faces.
    s.DepthStencilDesc2 = {
        FALSE,
        D3D11_DEPTH_WRITE_MASK_ZERO,
        D3D11_COMPARISON_LESS_EQUAL,
        FALSE,
        0xFF,
        0xFF,
        {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
        {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}};
    s.BlendMode = 0;
    // Each sampler starts as point filtering with clamped addressing, anisotropy 1 and an
    // unrestricted level-of-detail range.
    for (D3D11_SAMPLER_DESC &d : s.SamplerDesc) {
        d = {};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MaxAnisotropy = 1;
        d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        d.MinLOD = -FLT_MAX;
        d.MaxLOD = FLT_MAX;
    }
    s.TextureFilterMode = 0;
    s.MaxAnisotropy = 1;
    s.FogEnd = 1.0f;
    s.FogDensity = 1.0f;
    for (int i = 0; i < 4; i++)
        s.TextureTransform.m[i][i] = 1.0f;
    s.AlphaTestFunc = D3D11_COMPARISON_GREATER;
    // No reference other than -1 compares equal to this, so the first SetAlphaTestRef with a 0-255
    // value always writes the pixel constant.
    s.AlphaTestRef = -1;
    // With every flag raised, the first apply builds every pipeline object from these defaults.
    s.BlendChanged = s.RasterizerChanged = s.DepthStencilChanged = s.AnySamplerChanged = 1;
    for (int &c : s.SamplerChanged)
        c = 1;
}

int Graphics_D3D11_DeviceState_SetBlendMode(int mode) {
    // BlendMode holds a numbered mode; -1 means the custom description set by SetBlendDesc is in
    // use.
    int r = D3D11_BeginChange(D3D11_STATE.BlendMode == mode);
    if (r <= 0) return r;
    D3D11_STATE.BlendMode = mode;
    D3D11_STATE.BlendChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetBlendDesc(const D3D11_BLEND_DESC *desc) {
    // Counts as equal only when a custom description is already active and matches byte for byte,
    // so switching from any numbered mode always applies the description.
    int r = D3D11_BeginChange(D3D11_STATE.BlendMode == -1 &&
                              std::memcmp(&D3D11_STATE.BlendDesc, desc, sizeof *desc) == 0);
    if (r <= 0) return r;
    D3D11_STATE.BlendMode = -1;
    D3D11_STATE.BlendDesc = *desc;
    D3D11_STATE.BlendChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetCullMode(int mode) {
    // 1 culls back faces, 2 front faces, and any other value, e.g. 0 or 3, culls nothing.
    D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    int r = D3D11_BeginChange(D3D11_STATE.RasterizerDesc.CullMode == cull);
    if (r <= 0) return r;
    D3D11_STATE.RasterizerDesc.CullMode = cull;
    D3D11_STATE.RasterizerChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFillMode(D3D11_FILL_MODE mode) {
    int r = D3D11_BeginChange(D3D11_STATE.RasterizerDesc.FillMode == mode);
    if (r <= 0) return r;
    D3D11_STATE.RasterizerDesc.FillMode = mode;
    D3D11_STATE.RasterizerChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthBias(int bias) {
    int r = D3D11_BeginChange(D3D11_STATE.RasterizerDesc.DepthBias == bias);
    if (r <= 0) return r;
    D3D11_STATE.RasterizerDesc.DepthBias = bias;
    D3D11_STATE.RasterizerChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthEnable(int enable) {
    int r = D3D11_BeginChange(D3D11_STATE.DepthStencilDesc2.DepthEnable == enable);
    if (r <= 0) return r;
    D3D11_STATE.DepthStencilDesc2.DepthEnable = enable;
    D3D11_STATE.DepthStencilChanged = 1;
    D3D11_DrawSettingChanged = 1;
    // The bound depth view depends on DepthEnable, so the output stage is rebound whenever a depth
    // view exists.
    if (D3D11_STATE.DepthStencilView) Graphics_D3D11_DeviceState_ApplyRenderTargets();
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable) {
    // Any nonzero enable, e.g. 7, becomes a full write mask.
    D3D11_DEPTH_WRITE_MASK mask = enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    int r = D3D11_BeginChange(D3D11_STATE.DepthStencilDesc2.DepthWriteMask == mask);
    if (r <= 0) return r;
    D3D11_STATE.DepthStencilDesc2.DepthWriteMask = mask;
    D3D11_STATE.DepthStencilChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthFunc(D3D11_COMPARISON_FUNC func) {
    int r = D3D11_BeginChange(D3D11_STATE.DepthStencilDesc2.DepthFunc == func);
    if (r <= 0) return r;
    D3D11_STATE.DepthStencilDesc2.DepthFunc = func;
    D3D11_STATE.DepthStencilChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTestFunc(int func) {
    int r = D3D11_BeginChange(D3D11_STATE.AlphaTestFunc == func);
    if (r <= 0) return r;
    D3D11_STATE.AlphaTestFunc = func;
    // The alpha test lives in the pixel constants, not in a pipeline object, so only the buffer is
    // marked and DrawSettingChanged stays as it was.
    if (D3D11_PIXEL_CONSTANTS *p = D3D11_Pixel()) p->AlphaFunc = func;
    D3D11_MarkChanged(D3D11_CBUFFER_PIXEL);
    return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTestRef(int ref) {
    int r = D3D11_BeginChange(D3D11_STATE.AlphaTestRef == ref);
    if (r <= 0) return r;
    D3D11_STATE.AlphaTestRef = ref;
    // The 0-255 reference becomes a 0-1 float: 128 gives about 0.502.
    if (D3D11_PIXEL_CONSTANTS *p = D3D11_Pixel()) p->AlphaRef = (float)ref / 255.0f;
    D3D11_MarkChanged(D3D11_CBUFFER_PIXEL);
    return 0;
}

int Graphics_D3D11_DeviceState_SetFactorColor(const float color[4]) {
    D3D11_PIXEL_CONSTANTS *p = D3D11_Pixel();
    if (!p) return -1;
    // The buffer's own data serves as the cache here, so a missing pixel buffer means -1. The byte
    // comparison treats 0.0 and -0.0 as different colors.
    int r = D3D11_BeginChange(std::memcmp(p->FactorColor, color, sizeof p->FactorColor) == 0);
    if (r <= 0) return r;
    std::memcpy(p->FactorColor, color, sizeof p->FactorColor);
    D3D11_MarkChanged(D3D11_CBUFFER_PIXEL);
    return 0;
}

int Graphics_D3D11_DeviceState_SetPremultipliedAlpha(int flag) {
    if (!D3D11.Device) return -1;
    // No equality check: every call flushes and rewrites the value.
    Graphics_Hardware_FlushVertexBatch(0);
    if (D3D11_PIXEL_CONSTANTS *p = D3D11_Pixel()) p->PremultipliedAlpha = flag ? 1.0f : 0.0f;
    D3D11_MarkChanged(D3D11_CBUFFER_PIXEL);
    return 0;
}

int Graphics_D3D11_DeviceState_SetTextureFilterMode(int mode) {
    // Mode 0, 1 and 2 map to point, linear and anisotropic filtering; other modes return -1.
    static const D3D11_FILTER filters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                            D3D11_FILTER_ANISOTROPIC};
    if (!D3D11.Device) return -1;
    if (mode < 0 || mode > 2) return -1;
    // Skips before any flush when the mode is unchanged and ForceFlag is off.
    if (D3D11_STATE.TextureFilterMode == mode && !D3D11_STATE.ForceFlag) return 0;
    Graphics_D3D11_DeviceState_SetSamplerFilter(filters[mode], -1);
    // Must follow the sampler call, which sets TextureFilterMode to -1 for these three filters;
    // writing the mode afterwards records the mode actually in force.
    D3D11_STATE.TextureFilterMode = mode;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler) {
    // Out-of-range samplers return 0 here, while the address setters return -1.
    if (sampler > 15) return 0;
    // -1 matches none of modes 0-2, so after a single-sampler filter, or an all-sampler call with
    // one of the three standard filters, the next SetTextureFilterMode is never skipped as equal.
    if (sampler >= 0)
        D3D11_STATE.TextureFilterMode = -1;
    else if (filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
             filter == D3D11_FILTER_ANISOTROPIC)
        D3D11_STATE.TextureFilterMode = -1;
    return D3D11_SetSamplerField(
        sampler, (int)filter, [](const D3D11_SAMPLER_DESC &d, int v) { return (int)d.Filter == v; },
        [](D3D11_SAMPLER_DESC &d, int v) { d.Filter = (D3D11_FILTER)v; });
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler) {
    if (sampler > 15) return 0;
    // Values below 1 are raised to 1, so 0 or -5 both store 1.
    if (value < 1) value = 1;
    if (sampler < 0) {
        // The all-sampler path skips early on the cached value; a single-sampler change sets the
        // cache to -1 so the next all-sampler call with any value is not skipped.
        if (D3D11_STATE.MaxAnisotropy == value && !D3D11_STATE.ForceFlag) return 0;
        D3D11_STATE.MaxAnisotropy = value;
    } else {
        D3D11_STATE.MaxAnisotropy = -1;
    }
    return D3D11_SetSamplerField(
        sampler, value, [](const D3D11_SAMPLER_DESC &d, int v) { return (int)d.MaxAnisotropy == v; },
        [](D3D11_SAMPLER_DESC &d, int v) { d.MaxAnisotropy = (UINT)v; });
}

int Graphics_D3D11_DeviceState_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
    return D3D11_SetAddress(0, mode, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
    return D3D11_SetAddress(1, mode, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
    return D3D11_SetAddress(2, mode, sampler);
}
int Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
    // One equality test covers all three axes: a sampler counts as equal only when U, V and W all
    // hold the mode.
    if (sampler > 15) return -1;
    return D3D11_SetSamplerField(
        sampler, (int)mode,
        [](const D3D11_SAMPLER_DESC &d, int v) {
            return (int)d.AddressU == v && (int)d.AddressV == v && (int)d.AddressW == v;
        },
        [](D3D11_SAMPLER_DESC &d, int v) {
            d.AddressU = d.AddressV = d.AddressW = (D3D11_TEXTURE_ADDRESS_MODE)v;
        });
}
int Graphics_D3D11_DeviceState_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u,
                                                    D3D11_TEXTURE_ADDRESS_MODE v,
                                                    D3D11_TEXTURE_ADDRESS_MODE w, int sampler) {
    // Axes are set in order U, V, W; a failure stops there, leaving the earlier axes already
    // changed.
    if (Graphics_D3D11_DeviceState_SetTextureAddressU(u, sampler) < 0) return -1;
    if (Graphics_D3D11_DeviceState_SetTextureAddressV(v, sampler) < 0) return -1;
    if (Graphics_D3D11_DeviceState_SetTextureAddressW(w, sampler) < 0) return -1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT *v) {
    if (!D3D11.Device) return -1;
    D3D11_VIEWPORT &c = D3D11_STATE.Viewport;
    // The depth range alone is not a change.
    bool equal = c.TopLeftX == v->TopLeftX && c.TopLeftY == v->TopLeftY && c.Width == v->Width &&
                 c.Height == v->Height;
    if (equal && !D3D11_STATE.ForceFlag) return 0;
    // Under ForceFlag the batch is not flushed, unlike settings that go through BeginChange.
    if (!D3D11_STATE.ForceFlag) Graphics_Hardware_FlushVertexBatch(0);
    // The whole viewport is copied, depth range included, even though only position and size
    // decided the change.
    c = *v;
    // The viewport is sent immediately rather than at the next draw.
    D3D11DeviceContext_RSSetViewports(1, &c);
    return 0;
}

int Graphics_D3D11_DeviceState_SetViewportRect(float x1, float y1, float x2, float y2) {
    // Corners become position and size: (10, 20, 110, 220) gives a 100 by 200 viewport at (10, 20)
    // with depth 0 to 1.
    D3D11_VIEWPORT v = {x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f};
    return Graphics_D3D11_DeviceState_SetViewport(&v);
}

ID3D11DepthStencilView *Graphics_D3D11_DeviceState_BoundDepthStencilView(void) {
    // Without the depth test nothing reads or writes depth: the view stays
    // unbound then, so that a back buffer drawn alone can go straight to its
    // window.
    return D3D11_STATE.DepthStencilDesc2.DepthEnable ? D3D11_STATE.DepthStencilView : nullptr;
}

// Binding resources for output (the render targets, and the depth texture
// when given) takes them off every input slot of the device, as Direct3D
// does: the cache forgets those slots too, or the next draw that samples one
// would find its view "already bound" and skip it.
static void D3D11_ForgetInputViewsOfOutputs(ID3D11Resource *depth) {
    const D3D11_DEVICE_STATE &s = D3D11_STATE;
    for (ID3D11ShaderResourceView *&view : D3D11_STATE.PSResources) {
        if (!view) continue;
        ID3D11Resource *viewed = nullptr;
        // GetResource adds a reference, released at once; afterwards only the address is compared.
        view->GetResource(&viewed);
        if (!viewed) continue;
        viewed->Release();
        bool output = viewed == depth;
        // Every slot with a texture counts, including one left unbound for a size mismatch.
        for (const D3D11_RENDER_TARGET_SLOT &slot : s.RenderTarget)
            output = output || viewed == slot.Texture;
        if (output) view = nullptr;
    }
}

int Graphics_D3D11_DeviceState_ApplyRenderTargets(void) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    // Null while the depth test is off, so the depth buffer is neither bound nor size-checked
    // then.
    ID3D11DepthStencilView *depth = Graphics_D3D11_DeviceState_BoundDepthStencilView();
    const D3D11_TEXTURE2D_DESC *reference = nullptr;
    // The first slot holding a texture sets the size every other target must match.
    for (const D3D11_RENDER_TARGET_SLOT &slot : s.RenderTarget)
        if (slot.Texture) {
            reference = &slot.Desc;
            break;
        }
    // A depth buffer larger than the targets serves them (the screen's for a
    // smaller graph); one smaller than them cannot.
    if (reference && depth &&
        (s.DepthStencilDesc.Width < reference->Width || s.DepthStencilDesc.Height < reference->Height))
        return -1;
    // A target of another size than the first cannot be bound beside it: that
    // slot alone stays empty, so the draws still reach the draw target.
    ID3D11RenderTargetView *views[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++) {
        const D3D11_RENDER_TARGET_SLOT &slot = s.RenderTarget[i];
        // reference is null only when no slot has a texture; slot.Texture is then false for every
        // slot and short-circuits before reference is read.
        const bool fits =
            slot.Texture && slot.Desc.Width == reference->Width && slot.Desc.Height == reference->Height;
        views[i] = fits ? slot.RTV : nullptr;
    }
    // All eight slots are sent each time, so slots cleared in the cache are unbound on the device
    // too.
    D3D11DeviceContext_OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, views, depth);
    // The depth texture is passed only while it is actually bound.
    D3D11_ForgetInputViewsOfOutputs(depth ? s.DepthStencilTexture : nullptr);
    return 0;
}

int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view,
                                               int slot) {
    // Slots 0-7 only; other values return -1 without touching the cache.
    if (slot < 0 || slot > 7) return -1;
    D3D11_RENDER_TARGET_SLOT &t = D3D11_STATE.RenderTarget[slot];
    int r = D3D11_BeginChange(t.Texture == texture && t.RTV == view);
    if (r <= 0) return r;
    t.Texture = texture;
    t.RTV = view;
    // The description is kept so ApplyRenderTargets can compare sizes without querying the texture
    // again; clearing a slot zeroes it.
    if (texture)
        D3D11Texture2D_GetDesc(texture, &t.Desc);
    else
        std::memset(&t.Desc, 0, sizeof t.Desc);
    Graphics_D3D11_DeviceState_ApplyRenderTargets();
    // A new slot-0 target resets the viewport to cover it: a 512 by 256 texture gives a viewport
    // from (0, 0) of 512 by 256.
    if (slot == 0 && texture)
        Graphics_D3D11_DeviceState_SetViewportRect(0, 0, (float)t.Desc.Width, (float)t.Desc.Height);
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D *texture, ID3D11DepthStencilView *view) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    int r = D3D11_BeginChange(s.DepthStencilTexture == texture && s.DepthStencilView == view);
    if (r <= 0) return r;
    s.DepthStencilTexture = texture;
    s.DepthStencilView = view;
    if (texture)
        D3D11Texture2D_GetDesc(texture, &s.DepthStencilDesc);
    else
        std::memset(&s.DepthStencilDesc, 0, sizeof s.DepthStencilDesc);
    // Rebinding applies the new view and its size check against the targets.
    Graphics_D3D11_DeviceState_ApplyRenderTargets();
    return 0;
}

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.Topology == topology && !D3D11_STATE.ForceFlag) return 0;
    D3D11_STATE.Topology = topology;
    // Sent to the device at once, without flushing the batch and without raising
    // DrawSettingChanged.
    D3D11DeviceContext_IASetPrimitiveTopology(topology);
    return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout *layout) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.InputLayout == layout && !D3D11_STATE.ForceFlag) return 0;
    D3D11_STATE.InputLayout = layout;
    // A null layout is cached but not sent, so the device keeps its previous layout;
    // ResetVertexShader is what unbinds it.
    if (layout) D3D11DeviceContext_IASetInputLayout(layout);
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer *buffer, UINT stride) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.VertexBuffer == buffer && D3D11_STATE.VertexStride == stride && !D3D11_STATE.ForceFlag)
        return 0;
    D3D11_STATE.VertexBuffer = buffer;
    D3D11_STATE.VertexStride = stride;
    UINT offset = 0;
    // Always slot 0 with offset 0; a null buffer is cached but not sent.
    if (buffer) D3D11DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.IndexBuffer == buffer && !D3D11_STATE.ForceFlag) return 0;
    D3D11_STATE.IndexBuffer = buffer;
    D3D11_STATE.IndexFormat = format;
    if (buffer) D3D11DeviceContext_IASetIndexBuffer(buffer, format, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader *shader, int standard) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.VertexShader == shader && !D3D11_STATE.ForceFlag) return 0;
    D3D11_STATE.VertexShader = shader;
    D3D11_STATE.VertexShaderStandard = standard;
    D3D11DeviceContext_VSSetShader(shader, nullptr, 0);
    // Only non-standard shaders raise DrawSettingChanged.
    if (!standard) D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader *shader, int standard) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.PixelShader == shader && !D3D11_STATE.ForceFlag) return 0;
    D3D11_STATE.PixelShader = shader;
    D3D11_STATE.PixelShaderStandard = standard;
    D3D11DeviceContext_PSSetShader(shader, nullptr, 0);
    if (!standard) D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetPSShaderResources(int start, int count,
                                                    ID3D11ShaderResourceView *const *views) {
    if (!D3D11.Device) return -1;
    if (count <= 0) return 0;
    // Slots start to start+count-1 must all be valid; count 0 or below returns 0 before this
    // check.
    if (start < 0 || start + count > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT) return -1;
    int first = -1, last = -1;
    for (int i = 0; i < count; i++) {
        if (D3D11_STATE.PSResources[start + i] == views[i] && !D3D11_STATE.ForceFlag) continue;
        D3D11_STATE.PSResources[start + i] = views[i];
        if (first < 0) first = start + i;
        last = start + i;
    }
    // One call from the first changed slot to the last.
    if (first >= 0)
        D3D11DeviceContext_PSSetShaderResources((UINT)first, (UINT)(last - first + 1),
                                                &D3D11_STATE.PSResources[first]);
    return 0;
}

static int D3D11_SetConstantBuffers(ID3D11Buffer **cache, int start, int count, ID3D11Buffer *const *buffers,
                                    void (*send)(UINT, UINT, ID3D11Buffer *const *)) {
    if (!D3D11.Device) return -1;
    // A count of 0 passes; it returns 0 unless ForceFlag, which sends an empty range.
    if (start < 0 || count < 0 || start + count > D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT)
        return -1;
    bool same = true;
    for (int i = 0; i < count; i++)
        same = same && cache[start + i] == buffers[i];
    // The range is treated as a whole: if any slot differs, all count slots are rewritten and
    // sent.
    if (same && !D3D11_STATE.ForceFlag) return 0;
    for (int i = 0; i < count; i++)
        cache[start + i] = buffers[i];
    send((UINT)start, (UINT)count, buffers);
    return 0;
}

int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count, ID3D11Buffer *const *buffers) {
    return D3D11_SetConstantBuffers(D3D11_STATE.VSConstantBuffers, start, count, buffers,
                                    D3D11DeviceContext_VSSetConstantBuffers);
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count, ID3D11Buffer *const *buffers) {
    return D3D11_SetConstantBuffers(D3D11_STATE.PSConstantBuffers, start, count, buffers,
                                    D3D11DeviceContext_PSSetConstantBuffers);
}

int Graphics_D3D11_DeviceState_ResetShaderStages(void) {
    if (!D3D11.Device) return -1;
    // Flushed first because the stage changes below reach the device at once.
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11DeviceContext_GSSetShader(nullptr, nullptr, 0);
    D3D11DeviceContext_HSSetShader(nullptr, nullptr, 0);
    D3D11DeviceContext_DSSetShader(nullptr, nullptr, 0);
    D3D11DeviceContext_CSSetShader(nullptr, nullptr, 0);
    // Re-applies the pending pipeline states after unbinding the geometry, hull, domain and
    // compute stages; results of these calls are ignored and 0 is returned.
    Graphics_D3D11_DeviceState_ApplySamplerState();
    Graphics_D3D11_DeviceState_ApplyRasterizerState();
    Graphics_D3D11_DeviceState_ApplyDepthStencilState();
    Graphics_D3D11_DeviceState_ApplyBlendState();
    return 0;
}

int Graphics_D3D11_DeviceState_SetVertexShaderToHandle(int shaderHandle) {
    SHADER_HANDLE_DATA *shader = Graphics_GetShaderData(shaderHandle);
    // Fails for a missing handle, a shader still loading asynchronously, or a pixel shader;
    // standard is passed as 0, so the change raises DrawSettingChanged.
    if (!shader || shader->HandleInfo.ASyncLoadCount != 0 || !shader->IsVertexShader) return -1;
    ID3D11VertexShader *vs = D3D11_ShaderRecord(shader)->VertexShader;
    if (!vs) return -1;
    return Graphics_D3D11_DeviceState_SetVertexShader(vs, 0);
}

int Graphics_D3D11_DeviceState_SetPixelShaderToHandle(int shaderHandle) {
    SHADER_HANDLE_DATA *shader = Graphics_GetShaderData(shaderHandle);
    // Same checks as the vertex case, except a vertex shader is rejected here.
    if (!shader || shader->HandleInfo.ASyncLoadCount != 0 || shader->IsVertexShader) return -1;
    ID3D11PixelShader *ps = D3D11_ShaderRecord(shader)->PixelShader;
    if (!ps) return -1;
    return Graphics_D3D11_DeviceState_SetPixelShader(ps, 0);
}

int Graphics_D3D11_DeviceState_ResetVertexShader(int flag) {
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!D3D11.Device) return -1;
    // A nonzero flag keeps a standard vertex shader bound; otherwise the shader and input layout
    // are unbound.
    if (flag && s.VertexShaderStandard && !s.ForceFlag) return 0;
    if (s.VertexShader || s.ForceFlag) {
        s.VertexShader = nullptr;
        s.VertexShaderStandard = 0;
        D3D11DeviceContext_VSSetShader(nullptr, nullptr, 0);
    }
    if (s.InputLayout || s.ForceFlag) {
        s.InputLayout = nullptr;
        D3D11DeviceContext_IASetInputLayout(nullptr);
    }
    // Raised on every call that gets past the checks above, even when nothing was bound.
    D3D11_DrawSettingChanged = 1;
    return 0;
}

// A 0-or-1 switch of the base buffer, kept in the cache beside it.
static int D3D11_SetBaseSwitch(int *cached, float D3D11_BASE_CONSTANTS::*field, int flag) {
    // Any nonzero flag becomes 1, so 5 is cached and compared as 1 and written as 1.0f.
    flag = flag ? 1 : 0;
    int r = D3D11_BeginChange(*cached == flag);
    if (r <= 0) return r;
    *cached = flag;
    // The int cache is updated even when the base buffer is missing; only the float write is
    // skipped.
    if (D3D11_BASE_CONSTANTS *b = D3D11_Base()) b->*field = (float)flag;
    D3D11_MarkChanged(D3D11_CBUFFER_BASE);
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag) {
    return D3D11_SetBaseSwitch(&D3D11_STATE.SpecularEnable, &D3D11_BASE_CONSTANTS::SpecularOn, flag);
}

int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int flag) {
    return D3D11_SetBaseSwitch(&D3D11_STATE.UseVertexDiffuse, &D3D11_BASE_CONSTANTS::DiffuseFromVertex, flag);
}

int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int flag) {
    return D3D11_SetBaseSwitch(&D3D11_STATE.UseVertexSpecular, &D3D11_BASE_CONSTANTS::SpecularFromVertex,
                               flag);
}

int Graphics_D3D11_DeviceState_SetOutlineWidth(float width) {
    D3D11_BASE_CONSTANTS *b = D3D11_Base();
    if (!D3D11.Device || !b) return -1;
    // Only element 0 is compared, but every element of OutlineWidth is written.
    int r = D3D11_BeginChange(b->OutlineWidth[0] == width);
    if (r <= 0) return r;
    for (float &w : b->OutlineWidth)
        w = width;
    D3D11_MarkChanged(D3D11_CBUFFER_BASE);
    return 0;
}

int Graphics_D3D11_DeviceState_SetScreenMatrix(const MATRIX *matrix) {
    D3D11_BASE_CONSTANTS *b = D3D11_Base();
    if (!b) return -1;
    // No equality check or flush: every call rewrites the matrix and marks the base buffer.
    D3D11_StoreTransposed(b->ScreenMatrix, matrix, 4);
    D3D11_MarkChanged(D3D11_CBUFFER_BASE);
    return 0;
}

int Graphics_D3D11_DeviceState_SetProjectionMatrix(const MATRIX *matrix) {
    D3D11_BASE_CONSTANTS *b = D3D11_Base();
    if (!b) return -1;
    D3D11_StoreTransposed(b->ProjectionMatrix, matrix, 4);
    D3D11_MarkChanged(D3D11_CBUFFER_BASE);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplyPending(void) {
    if (!D3D11.Device) return -1;
    int result = 0;
    // All four applies run even after one fails; any failure makes the result -1.
    if (Graphics_D3D11_DeviceState_ApplySamplerState() < 0) result = -1;
    if (Graphics_D3D11_DeviceState_ApplyRasterizerState() < 0) result = -1;
    if (Graphics_D3D11_DeviceState_ApplyDepthStencilState() < 0) result = -1;
    if (Graphics_D3D11_DeviceState_ApplyBlendState() < 0) result = -1;
    // Each standard constant buffer is passed to the update after the pipeline states.
    for (D3D11_CONSTANT_BUFFER *b : D3D11_CBUFFERS.Standard)
        Graphics_D3D11_ConstantBuffer_Update(b);
    return result;
}

int Graphics_D3D11_DeviceState_TerminatePipeline(void) {
    // Each pipeline-object kind is terminated in turn; the result is always 0.
    Graphics_D3D11_SamplerState_Terminate();
    Graphics_D3D11_RasterizerState_Terminate();
    Graphics_D3D11_DepthStencilState_Terminate();
    Graphics_D3D11_BlendState_Terminate();
    return 0;
}

int Graphics_D3D11_DeviceState_BindStandardConstantBuffers(void) {
    D3D11_CONSTANT_BUFFER **c = D3D11_CBUFFERS.Standard;
    // Every standard buffer must exist before any slot is bound; a missing one returns -1 with
    // nothing changed.
    for (int i = 0; i < D3D11_CBUFFER_COUNT; i++)
        if (!c[i]) return -1;
    // Vertex slots 0-3 hold common, base, matrices and model; pixel slots 0-3 hold common, pixel,
    // shadow map and filter, so slot 0 is shared by both stages.
    ID3D11Buffer *vs[4] = {c[D3D11_CBUFFER_COMMON]->Buffer, c[D3D11_CBUFFER_BASE]->Buffer,
                           c[D3D11_CBUFFER_MATRICES]->Buffer, c[D3D11_CBUFFER_MODEL]->Buffer};
    ID3D11Buffer *ps[4] = {c[D3D11_CBUFFER_COMMON]->Buffer, c[D3D11_CBUFFER_PIXEL]->Buffer,
                           c[D3D11_CBUFFER_SHADOWMAP]->Buffer, c[D3D11_CBUFFER_FILTER]->Buffer};
    // Every buffer is marked changed so the next update uploads all of them to the freshly bound
    // slots.
    for (int i = 0; i < D3D11_CBUFFER_COUNT; i++)
        c[i]->Changed = 1;
    Graphics_D3D11_DeviceState_SetVSConstantBuffers(0, 4, vs);
    Graphics_D3D11_DeviceState_SetPSConstantBuffers(0, 4, ps);
    return 0;
}
