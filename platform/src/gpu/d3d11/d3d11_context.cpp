// The device context: bindings with the platform's reference and hazard
// rules, and draws, clears, copies and maps on the GL core. Bindings are kept
// as Direct3D state and sent to GL lazily, at the next draw.
#include <algorithm>
#include <new>

#include "gpu/d3d11/d3d11_objects.h"

// The number of resources that hold a deferred depth or stencil clear. ClearDepthStencilView
// raises it only when a resource gets its first pending clear, and SettleBoundDepthClears skips
// its scan entirely while it is zero.
int g_D3D11PendingDepthClears = 0;

namespace {

// Takes a reference on the new object before dropping the slot's old one. Binding the object
// already in the slot changes nothing, so repeated binds do not churn reference counts.
template <class T> void D3D11_Bind(T *&slot, T *value) {
    if (slot == value) return;
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

// The blend used while no blend state is bound: blending is off and every channel is written, for
// each render target.
const D3D11_BLEND_DESC D3D11_DEFAULT_BLEND = [] {
    D3D11_BLEND_DESC d = {};
    for (auto &rt : d.RenderTarget)
        rt = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
              D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    return d;
}();

// The depth-stencil state used while none is bound: depth test with LESS, depth writes on, stencil
// off with all-ones masks.
const D3D11_DEPTH_STENCIL_DESC D3D11_DEFAULT_DEPTH = {
    TRUE,
    D3D11_DEPTH_WRITE_MASK_ALL,
    D3D11_COMPARISON_LESS,
    FALSE,
    0xff,
    0xff,
    {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
    {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}};

// The rasterizer state used while none is bound: solid fill, back faces culled, clockwise front
// faces, no bias, depth clipping on.
const D3D11_RASTERIZER_DESC D3D11_DEFAULT_RASTER = {
    D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};

// Factors without a case here fall back to GL_ONE.
GLenum D3D11_BlendFactor(D3D11_BLEND b) {
    switch (b) {
    case D3D11_BLEND_ZERO:
        return GL_ZERO;
    case D3D11_BLEND_ONE:
        return GL_ONE;
    case D3D11_BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA:
        return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR:
        return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR:
        return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

GLenum D3D11_BlendOp(D3D11_BLEND_OP op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN:
        return GL_MIN;
    case D3D11_BLEND_OP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The platform's stencil operations start at 1 (keep) and run in this order to 8 (decrement): its
// saturating increment and decrement map to GL_INCR and GL_DECR, and its wrapping ones to the
// _WRAP forms. Values outside 1..8 give GL_KEEP.
GLenum D3D11_StencilOp(D3D11_STENCIL_OP op) {
    static const GLenum ops[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? ops[op - 1] : GL_KEEP;
}

// Topologies without a case give GL_INVALID_ENUM, and PrepareDraw refuses to draw with them.
GLenum D3D11_Topology(D3D11_PRIMITIVE_TOPOLOGY t) {
    switch (t) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    default:
        return GL_INVALID_ENUM; // GL_POINTS is 0, the same as GL_NONE
    }
}

// The GL face (target layer) of a subresource of a texture.
void D3D11_Subresource(const D3D11_RESOURCE *res, UINT sub, UINT *mip, UINT *slice) {
    *mip = sub % res->MipLevels;
    *slice = sub / res->MipLevels;
}

} // namespace

// A deferred context creates no GL objects; its Enter always returns false, so none of its calls
// reach GL.
D3D11DeviceContext::D3D11DeviceContext(GPU_CORE *core, bool deferred)
    : D3D11Unknown(core), m_deferred(deferred) {
    if (!deferred) {
        glCreateFramebuffers(1, &m_framebuffer);
        glCreateVertexArrays(1, &m_emptyArray);
    }
}

// The references are released before the GL objects go. Ownership is given up so that no later
// context at this address takes the GL state as already its own.
D3D11DeviceContext::~D3D11DeviceContext() {
    ClearState();
    if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
    if (m_emptyArray) glDeleteVertexArrays(1, &m_emptyArray);
    if (m_core->StateOwner == this) m_core->StateOwner = nullptr;
}

HRESULT D3D11DeviceContext::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {&IID_ID3D11DeviceContext});
}

// False for a deferred context, which every caller takes as leave GL alone. Otherwise the cached
// state is thrown away when another context last owned GL state or when the core's epoch has moved
// on since this context last sent it.
bool D3D11DeviceContext::Enter() {
    GpuCore_CheckThread(m_core);
    if (m_deferred) return false;
    GpuCore_Enter(m_core);
    if (m_core->StateOwner != this || m_epoch != m_core->StateEpoch) Reset();
    return true;
}

// Someone else touched GL state: everything is sent again.
void D3D11DeviceContext::Reset() {
    // Every dirty bit is set so the next PrepareDraw sends all bindings again. The GL state the
    // cached fields assume (this context's framebuffer, upper-left clip origin, no scissor) is
    // restored, and the cached program, vertex array and direct flag are cleared to match.
    m_dirty = D3D11_DIRTY_ALL;
    m_core->StateOwner = this;
    m_epoch = m_core->StateEpoch;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
    m_program = 0;
    m_vertexArray = 0;
    m_direct = false;
}

// Chooses where the next draw goes: a back buffer that is the only target is
// drawn straight into its window; anything else reads and writes textures,
// so a back buffer's picture is brought back into its texture first.
void D3D11DeviceContext::UpdateDirect() {
    // The direct path needs the first target to be a back buffer's whole level 0, with no depth
    // buffer and no other target; otherwise the back buffer's picture is moved into its texture.
    D3D11RenderTargetView *rt0 = m_state.RenderTargets[0];
    D3D11_RESOURCE *backed = rt0 && rt0->m_res->Backing ? rt0->m_res : nullptr;
    // While any back buffer's picture lies in its window, each bound shader input is brought back
    // into its texture so that sampling sees the current picture.
    if (g_D3D11BackingsInWindow > 0) {
        for (D3D11ShaderResourceView *srv : m_state.PSResources)
            if (srv) D3D11_Backing_ToTexture(m_core, srv->m_res);
    }
    bool direct = false;
    if (backed) {
        bool alone = rt0->m_mip == 0 && rt0->m_layer < 0 && !m_state.DepthStencil;
        for (UINT i = 1; alone && i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++)
            alone = !m_state.RenderTargets[i];
        direct = alone && D3D11_Backing_EnterWindow(m_core, backed);
        if (!direct) D3D11_Backing_ToTexture(m_core, backed);
    }
    // The backing calls above may have moved GL state and raised the epoch; resetting here
    // restores the framebuffer binding before SetDirect decides on it.
    if (m_epoch != m_core->StateEpoch) Reset();
    float height = backed ? (float)backed->Height : 0.0f;
    // SetDirect runs only on a change: a switch between window and texture, or a back buffer of
    // another height while direct.
    if (direct != m_direct || (direct && height != m_directHeight)) SetDirect(direct, height);
}

// The window's framebuffer has its origin at the lower left: the clip-space
// origin follows it and the viewport is mirrored, so the picture and the
// rasterisation are those of the texture.
void D3D11DeviceContext::SetDirect(bool direct, float height) {
    // The height is kept for ApplyViewport's mirroring. The targets are marked dirty only when
    // going back to the context's own framebuffer, because PrepareDraw skips ApplyTargets while
    // drawing direct.
    m_direct = direct;
    m_directHeight = height;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, direct ? 0 : m_framebuffer);
    glClipControl(direct ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    m_dirty |= D3D11_DIRTY_VIEWPORT | D3D11_DIRTY_RASTER | (direct ? 0u : (uint32_t)D3D11_DIRTY_TARGETS);
}

// ---- bindings ----

bool D3D11DeviceContext::IsBoundAsOutput(const D3D11_RESOURCE *res) const {
    // True when any render target view or the depth view shows the resource.
    for (D3D11RenderTargetView *rtv : m_state.RenderTargets)
        if (rtv && rtv->m_res == res) return true;
    return m_state.DepthStencil && m_state.DepthStencil->m_res == res;
}

// Only pixel shader inputs exist on this context, so only their slots are searched; each slot
// cleared marks the textures dirty.
void D3D11DeviceContext::UnbindFromInputs(const D3D11_RESOURCE *res) {
    for (D3D11ShaderResourceView *&srv : m_state.PSResources) {
        if (srv && srv->m_res == res) {
            D3D11_Bind(srv, (D3D11ShaderResourceView *)nullptr);
            m_dirty |= D3D11_DIRTY_TEXTURES;
        }
    }
}

void D3D11DeviceContext::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) {
    GpuCore_CheckThread(m_core);
    // Slots past the platform's count are ignored, and a null buffer array unbinds the whole
    // range.
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; i++)
        D3D11_Bind(m_state.VSConstantBuffers[start + i],
                   buffers ? static_cast<D3D11Buffer *>(buffers[i]) : nullptr);
    m_dirty |= D3D11_DIRTY_CBUFFERS;
}

void D3D11DeviceContext::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) {
    GpuCore_CheckThread(m_core);
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; i++)
        D3D11_Bind(m_state.PSConstantBuffers[start + i],
                   buffers ? static_cast<D3D11Buffer *>(buffers[i]) : nullptr);
    m_dirty |= D3D11_DIRTY_CBUFFERS;
}

void D3D11DeviceContext::PSSetShaderResources(UINT start, UINT count,
                                              ID3D11ShaderResourceView *const *views) {
    GpuCore_CheckThread(m_core);
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; i++) {
        D3D11ShaderResourceView *view = views ? static_cast<D3D11ShaderResourceView *>(views[i]) : nullptr;
        // A resource bound for output cannot be read: the platform binds null.
        if (view && IsBoundAsOutput(view->m_res)) view = nullptr;
        D3D11_Bind(m_state.PSResources[start + i], view);
    }
    m_dirty |= D3D11_DIRTY_TEXTURES;
}

void D3D11DeviceContext::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState *const *samplers) {
    GpuCore_CheckThread(m_core);
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; i++)
        D3D11_Bind(m_state.PSSamplers[start + i],
                   samplers ? static_cast<D3D11SamplerState *>(samplers[i]) : nullptr);
    m_dirty |= D3D11_DIRTY_TEXTURES;
}

void D3D11DeviceContext::VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *, UINT) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.VS, static_cast<D3D11VertexShader *>(shader));
    m_dirty |= D3D11_DIRTY_PROGRAM | D3D11_DIRTY_INPUT;
}

void D3D11DeviceContext::PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *, UINT) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.PS, static_cast<D3D11PixelShader *>(shader));
    m_dirty |= D3D11_DIRTY_PROGRAM | D3D11_DIRTY_BLEND;
}

// The device has no geometry, hull, domain or compute stage: null is the
// only shader these accept, and it is what the engine sets.
void D3D11DeviceContext::GSSetShader(ID3D11GeometryShader *, ID3D11ClassInstance *const *, UINT) {}
void D3D11DeviceContext::HSSetShader(ID3D11HullShader *, ID3D11ClassInstance *const *, UINT) {}
void D3D11DeviceContext::DSSetShader(ID3D11DomainShader *, ID3D11ClassInstance *const *, UINT) {}
void D3D11DeviceContext::CSSetShader(ID3D11ComputeShader *, ID3D11ClassInstance *const *, UINT) {}

void D3D11DeviceContext::IASetInputLayout(ID3D11InputLayout *layout) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.Layout, static_cast<D3D11InputLayout *>(layout));
    m_dirty |= D3D11_DIRTY_INPUT;
}

void D3D11DeviceContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers,
                                            const UINT *strides, const UINT *offsets) {
    GpuCore_CheckThread(m_core);
    for (UINT i = 0; i < count && start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; i++) {
        D3D11_Bind(m_state.VertexBuffers[start + i],
                   buffers ? static_cast<D3D11Buffer *>(buffers[i]) : nullptr);
        // Null stride or offset arrays store 0 for every slot set.
        m_state.Strides[start + i] = strides ? strides[i] : 0;
        m_state.Offsets[start + i] = offsets ? offsets[i] : 0;
    }
    m_dirty |= D3D11_DIRTY_INPUT;
}

void D3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.IndexBuffer, static_cast<D3D11Buffer *>(buffer));
    m_state.IndexFormat = format;
    m_state.IndexOffset = offset;
    m_dirty |= D3D11_DIRTY_INPUT;
}

// The topology is read by each draw itself, so no dirty bit is needed.
void D3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    GpuCore_CheckThread(m_core);
    m_state.Topology = topology;
}

void D3D11DeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views,
                                            ID3D11DepthStencilView *dsv) {
    GpuCore_CheckThread(m_core);
    // Every render target slot is rewritten: those at or past count are unbound.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++) {
        D3D11RenderTargetView *view =
            i < count && views ? static_cast<D3D11RenderTargetView *>(views[i]) : nullptr;
        // Binding for output unbinds the resource from every input slot.
        if (view) UnbindFromInputs(view->m_res);
        D3D11_Bind(m_state.RenderTargets[i], view);
    }
    D3D11DepthStencilView *depth = static_cast<D3D11DepthStencilView *>(dsv);
    if (depth) UnbindFromInputs(depth->m_res);
    // The depth bias is counted in the depth format's last places.
    if (depth != m_state.DepthStencil) m_dirty |= D3D11_DIRTY_RASTER;
    D3D11_Bind(m_state.DepthStencil, depth);
    m_dirty |= D3D11_DIRTY_TARGETS;
}

void D3D11DeviceContext::OMSetBlendState(ID3D11BlendState *state, const FLOAT factor[4], UINT sampleMask) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.Blend, static_cast<D3D11BlendState *>(state));
    // A null factor array means all ones.
    for (int i = 0; i < 4; i++)
        m_state.BlendFactor[i] = factor ? factor[i] : 1.0f;
    m_state.SampleMask = sampleMask;
    m_dirty |= D3D11_DIRTY_BLEND;
}

void D3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.DepthState, static_cast<D3D11DepthStencilState *>(state));
    m_state.StencilRef = stencilRef;
    m_dirty |= D3D11_DIRTY_DEPTH;
}

void D3D11DeviceContext::RSSetState(ID3D11RasterizerState *state) {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.Raster, static_cast<D3D11RasterizerState *>(state));
    m_dirty |= D3D11_DIRTY_RASTER;
}

void D3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports) {
    GpuCore_CheckThread(m_core);
    // At most 16 viewports are stored and only the first is sent. Null viewports leave the count
    // at 0, and PrepareDraw refuses to draw without one.
    m_state.ViewportCount = viewports ? std::min(count, 16u) : 0;
    for (UINT i = 0; i < m_state.ViewportCount; i++)
        m_state.Viewports[i] = viewports[i];
    m_dirty |= D3D11_DIRTY_VIEWPORT;
}

// Each binding is released through D3D11_Bind before the state is reset to defaults; resetting
// first would drop the pointers without releasing their references.
void D3D11DeviceContext::ClearState() {
    GpuCore_CheckThread(m_core);
    D3D11_Bind(m_state.VS, (D3D11VertexShader *)nullptr);
    D3D11_Bind(m_state.PS, (D3D11PixelShader *)nullptr);
    for (auto &b : m_state.VSConstantBuffers)
        D3D11_Bind(b, (D3D11Buffer *)nullptr);
    for (auto &b : m_state.PSConstantBuffers)
        D3D11_Bind(b, (D3D11Buffer *)nullptr);
    for (auto &v : m_state.PSResources)
        D3D11_Bind(v, (D3D11ShaderResourceView *)nullptr);
    for (auto &s : m_state.PSSamplers)
        D3D11_Bind(s, (D3D11SamplerState *)nullptr);
    D3D11_Bind(m_state.Layout, (D3D11InputLayout *)nullptr);
    for (auto &b : m_state.VertexBuffers)
        D3D11_Bind(b, (D3D11Buffer *)nullptr);
    D3D11_Bind(m_state.IndexBuffer, (D3D11Buffer *)nullptr);
    for (auto &r : m_state.RenderTargets)
        D3D11_Bind(r, (D3D11RenderTargetView *)nullptr);
    D3D11_Bind(m_state.DepthStencil, (D3D11DepthStencilView *)nullptr);
    D3D11_Bind(m_state.Blend, (D3D11BlendState *)nullptr);
    D3D11_Bind(m_state.DepthState, (D3D11DepthStencilState *)nullptr);
    D3D11_Bind(m_state.Raster, (D3D11RasterizerState *)nullptr);
    m_state = D3D11_PIPELINE_STATE();
    m_dirty = D3D11_DIRTY_ALL;
}

// A deferred context does nothing here.
void D3D11DeviceContext::Flush() {
    if (Enter()) glFlush();
}

// ---- sending state to GL ----

void D3D11DeviceContext::ApplyTargets() {
    // Each bound view is attached at its slot's colour attachment; empty slots are detached and
    // get GL_NONE as draw buffer, so the shader's output for them is dropped.
    GLenum buffers[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++) {
        D3D11RenderTargetView *rtv = m_state.RenderTargets[i];
        if (rtv) {
            rtv->Attach(m_framebuffer, GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0 + i, 0, 0);
            buffers[i] = GL_NONE;
        }
    }
    glNamedFramebufferDrawBuffers(m_framebuffer, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, buffers);
    // The depth attachment is detached every time so that a depth view bound earlier does not stay
    // attached when none is bound now.
    glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    if (m_state.DepthStencil) m_state.DepthStencil->Attach(m_framebuffer);
}

void D3D11DeviceContext::ApplyBlend() {
    // The default blend stands in while no blend state is bound.
    const D3D11_BLEND_DESC &d = m_state.Blend ? m_state.Blend->m_desc : D3D11_DEFAULT_BLEND;
    if (d.AlphaToCoverageEnable)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    for (GLuint i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++) {
        // Without independent blending every target uses the first entry, as on the platform.
        const D3D11_RENDER_TARGET_BLEND_DESC &rt = d.RenderTarget[d.IndependentBlendEnable ? i : 0];
        if (rt.BlendEnable) {
            glEnablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, D3D11_BlendFactor(rt.SrcBlend), D3D11_BlendFactor(rt.DestBlend),
                                 D3D11_BlendFactor(rt.SrcBlendAlpha), D3D11_BlendFactor(rt.DestBlendAlpha));
            glBlendEquationSeparatei(i, D3D11_BlendOp(rt.BlendOp), D3D11_BlendOp(rt.BlendOpAlpha));
        } else {
            glDisablei(GL_BLEND, i);
        }
        // Without a pixel shader nothing is written to the render targets.
        UINT mask = m_state.PS ? rt.RenderTargetWriteMask : 0;
        // The write mask's bits are red 1, green 2, blue 4 and alpha 8: a mask of 7 writes colour
        // and keeps alpha.
        glColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    }
    glBlendColor(m_state.BlendFactor[0], m_state.BlendFactor[1], m_state.BlendFactor[2],
                 m_state.BlendFactor[3]);
    // An all-ones mask keeps every sample, so GL's sample mask is turned off for it.
    if (m_state.SampleMask != 0xffffffff) {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, m_state.SampleMask);
    } else {
        glDisable(GL_SAMPLE_MASK);
    }
}

// ClearDepthStencilView opens the depth and stencil masks for its clear and marks the depth state
// dirty, so this runs again before the next draw and puts the masks back.
void D3D11DeviceContext::ApplyDepth() {
    const D3D11_DEPTH_STENCIL_DESC &d = m_state.DepthState ? m_state.DepthState->m_desc : D3D11_DEFAULT_DEPTH;
    if (d.DepthEnable) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(D3D11_CompareFunc(d.DepthFunc));
        glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    if (d.StencilEnable) {
        glEnable(GL_STENCIL_TEST);
        const D3D11_DEPTH_STENCILOP_DESC *faces[2] = {&d.FrontFace, &d.BackFace};
        GLenum glFaces[2] = {GL_FRONT, GL_BACK};
        for (int f = 0; f < 2; f++) {
            glStencilFuncSeparate(glFaces[f], D3D11_CompareFunc(faces[f]->StencilFunc),
                                  (GLint)m_state.StencilRef, d.StencilReadMask);
            glStencilOpSeparate(glFaces[f], D3D11_StencilOp(faces[f]->StencilFailOp),
                                D3D11_StencilOp(faces[f]->StencilDepthFailOp),
                                D3D11_StencilOp(faces[f]->StencilPassOp));
        }
        glStencilMask(d.StencilWriteMask);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
}

// Wireframe draws polygons as lines; every other fill mode fills.
void D3D11DeviceContext::ApplyRaster() {
    const D3D11_RASTERIZER_DESC &d = m_state.Raster ? m_state.Raster->m_desc : D3D11_DEFAULT_RASTER;
    glPolygonMode(GL_FRONT_AND_BACK, d.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (d.CullMode == D3D11_CULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(d.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // With the upper-left origin GL's window y runs down as Direct3D's does,
    // so clockwise on screen is clockwise for GL too.
    // Drawn straight into a window the clip origin is the lower left, and
    // GL judges winding in the window's own coordinates: clockwise on screen
    // stays clockwise.
    glFrontFace(d.FrontCounterClockwise ? GL_CCW : GL_CW);
    // Turning off depth clipping on the platform is GL's depth clamp.
    if (d.DepthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    // The bias is applied to points, lines and fills alike, as the platform applies it to every
    // primitive.
    if (d.DepthBias || d.SlopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        // DepthBias counts last places of the bound depth format; GL's unit
        // is the driver's own.
        const GLenum format = m_state.DepthStencil ? m_state.DepthStencil->m_res->Storage : 0;
        // With a depth target, DepthBias times the size of one last place of its format gives a
        // depth distance, which the core turns into the driver's offset units. Without one the raw
        // value is passed on.
        const GLfloat units =
            format ? GpuCore_PolygonOffsetUnits(format, d.DepthBias * GpuCore_DepthLastPlace(format))
                   : (GLfloat)d.DepthBias;
        glPolygonOffset(d.SlopeScaledDepthBias, units);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
}

void D3D11DeviceContext::ApplyViewport() {
    const D3D11_VIEWPORT &v = m_state.Viewports[0];
    // Drawing direct, the viewport is mirrored in the window's height: with height 600, a viewport
    // at top 100 and 200 tall starts at GL y 600 - 300 = 300.
    float y = m_direct ? m_directHeight - (v.TopLeftY + v.Height) : v.TopLeftY;
    glViewportIndexedf(0, v.TopLeftX, y, v.Width, v.Height);
    glDepthRangeIndexed(0, v.MinDepth, v.MaxDepth);
}

// False means the draw is skipped: a deferred context, no vertex shader, no viewport, an unknown
// topology or no program for the shader pair. Dirty bits not yet sent stay set for the next draw.
bool D3D11DeviceContext::PrepareDraw() {
    if (!Enter()) return false;
    // GL_INVALID_ENUM stands for no topology GL can draw, since GL_POINTS is 0 and cannot mark
    // that.
    if (!m_state.VS || m_state.ViewportCount == 0 || D3D11_Topology(m_state.Topology) == GL_INVALID_ENUM)
        return false;
    // A depth bias needs the driver's offset unit, measured with GL state of
    // its own: before any state of this draw is sent.
    if (m_state.Raster && m_state.Raster->m_desc.DepthBias && m_state.DepthStencil) {
        // Measuring changes GL state, so Enter is called again: if the measurement raised the
        // epoch, the context resets and sends all its state below.
        GpuCore_MeasureDepthOffsetUnit(m_core, m_state.DepthStencil->m_res->Storage);
        Enter();
    }
    // Deferred clears of the depth target and of the bound inputs are carried out before the draw
    // reads or writes those resources.
    SettleBoundDepthClears();
    // Choosing the surface may copy a picture between window and texture,
    // which starts a new state epoch: it comes before any state is sent, so
    // that everything the reset forgets is sent again below.
    UpdateDirect();
    if (m_dirty & D3D11_DIRTY_PROGRAM) {
        GLuint program = D3D11_GetProgram(m_state.VS, m_state.PS);
        // glUseProgram runs only when the linked program differs from the one in use.
        if (program != m_program) {
            glUseProgram(program);
            m_program = program;
        }
        m_dirty &= ~D3D11_DIRTY_PROGRAM;
    }
    // No program was linked for this vertex and pixel shader pair; nothing is drawn.
    if (!m_program) return false;
    if (m_dirty & D3D11_DIRTY_TARGETS) {
        // A direct draw goes to the window's framebuffer, whose attachments are not the context's
        // to change; the targets bit is still cleared, and SetDirect sets it again on the way
        // back.
        if (!m_direct) ApplyTargets();
        m_dirty &= ~D3D11_DIRTY_TARGETS;
    }
    if (m_dirty & D3D11_DIRTY_INPUT) {
        // Without an input layout an empty vertex array is bound, so the vertex shader runs with
        // no attributes. A layout's vertex array depends on the vertex shader it feeds.
        GLuint vao = m_state.Layout ? m_state.Layout->VertexArray(m_state.VS) : m_emptyArray;
        if (vao != m_vertexArray) {
            glBindVertexArray(vao);
            m_vertexArray = vao;
        }
        if (m_state.Layout) {
            // All 16 slots are sent, so a slot unbound since the last draw loses its buffer in GL
            // too.
            for (UINT slot = 0; slot < 16; slot++) {
                D3D11Buffer *vb = m_state.VertexBuffers[slot];
                glVertexArrayVertexBuffer(vao, slot, vb ? vb->Name : 0, m_state.Offsets[slot],
                                          (GLsizei)m_state.Strides[slot]);
            }
        }
        // The element buffer is part of the vertex array, so it is set again whenever the array or
        // the index buffer may have changed.
        glVertexArrayElementBuffer(vao, m_state.IndexBuffer ? m_state.IndexBuffer->Name : 0);
        m_dirty &= ~D3D11_DIRTY_INPUT;
    }
    if (m_dirty & D3D11_DIRTY_CBUFFERS) {
        for (UINT i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; i++) {
            D3D11Buffer *vs = m_state.VSConstantBuffers[i], *ps = m_state.PSConstantBuffers[i];
            // Vertex shader buffer i goes to binding i and pixel shader buffer i to
            // D3D11_GL_PS_CBUFFER_BASE + i, so the two stages never share a binding.
            glBindBufferBase(GL_UNIFORM_BUFFER, i, vs ? vs->Name : 0);
            glBindBufferBase(GL_UNIFORM_BUFFER, D3D11_GL_PS_CBUFFER_BASE + i, ps ? ps->Name : 0);
        }
        m_dirty &= ~D3D11_DIRTY_CBUFFERS;
    }
    if (m_dirty & D3D11_DIRTY_TEXTURES) {
        for (UINT i = 0; i < D3D11_GL_PS_TEXTURE_UNITS; i++) {
            D3D11ShaderResourceView *srv = m_state.PSResources[i];
            if (srv) {
                glBindTextureUnit(i, srv->m_texture);
            } else {
                // Binding 0 clears the unit for every texture target, then the core's null texture
                // is bound so that an empty slot samples that texture.
                glBindTextureUnit(i, 0); // every target of the unit
                glBindTextureUnit(i, m_core->NullTexture);
            }
            D3D11SamplerState *s =
                i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT ? m_state.PSSamplers[i] : nullptr;
            glBindSampler(i, s ? s->m_sampler : 0);
        }
        m_dirty &= ~D3D11_DIRTY_TEXTURES;
    }
    if (m_dirty & D3D11_DIRTY_BLEND) ApplyBlend();
    if (m_dirty & D3D11_DIRTY_DEPTH) ApplyDepth();
    if (m_dirty & D3D11_DIRTY_RASTER) ApplyRaster();
    if (m_dirty & D3D11_DIRTY_VIEWPORT) ApplyViewport();
    // Every dirty bit has been handled by now, including those ApplyBlend, ApplyDepth, ApplyRaster
    // and ApplyViewport cover.
    m_dirty = 0;
    return true;
}

void D3D11DeviceContext::Draw(UINT vertexCount, UINT startVertex) {
    // A zero count still runs PrepareDraw, so the state is sent even when nothing is drawn.
    if (!PrepareDraw() || vertexCount == 0) return;
    glDrawArrays(D3D11_Topology(m_state.Topology), (GLint)startVertex, (GLsizei)vertexCount);
}

void D3D11DeviceContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    // Only 16-bit and 32-bit indices are drawn. The offset counts in bytes: IndexOffset 64,
    // startIndex 10 and 16-bit indices give 84.
    if (!m_state.IndexBuffer || !PrepareDraw() || indexCount == 0) return;
    bool wide = m_state.IndexFormat == DXGI_FORMAT_R32_UINT;
    if (!wide && m_state.IndexFormat != DXGI_FORMAT_R16_UINT) return;
    size_t offset = m_state.IndexOffset + (size_t)startIndex * (wide ? 4 : 2);
    glDrawElementsBaseVertex(D3D11_Topology(m_state.Topology), (GLsizei)indexCount,
                             wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, (const void *)offset, baseVertex);
}

// ---- clears ----

void D3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4]) {
    // A deferred context or a null colour does nothing.
    if (!view || !color || !Enter()) return;
    D3D11RenderTargetView *rtv = static_cast<D3D11RenderTargetView *>(view);
    bool inWindow = false;
    if (rtv->m_res->Backing) {
        // A whole back buffer is cleared where it will be drawn.
        bool whole = rtv->m_mip == 0 && rtv->m_layer < 0;
        // A whole back buffer is cleared in its window when it can enter it; failing that it is
        // marked as overwritten, so its window picture is not carried back. A partial view needs
        // the window picture in the texture first.
        if (whole && D3D11_Backing_EnterWindow(m_core, rtv->m_res, true))
            inWindow = true;
        else if (whole)
            D3D11_Backing_Overwritten(rtv->m_res);
        else
            D3D11_Backing_ToTexture(m_core, rtv->m_res);
        // The backing calls may have raised the epoch; resetting restores the context's
        // framebuffer and clip state before the clear.
        if (m_epoch != m_core->StateEpoch) Reset();
    }
    // Only a clear that reaches the texture gives a back buffer its storage.
    GLuint fbo = inWindow ? 0 : rtv->Framebuffer();
    // Clears ignore the blend state's write mask.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Only attachment 0's mask is opened; marking the blend dirty makes ApplyBlend restore every
    // mask before the next draw.
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
    m_dirty |= D3D11_DIRTY_BLEND;
}

void D3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView *view, UINT flags, FLOAT depth,
                                               UINT8 stencil) {
    if (!view || !Enter()) return;
    D3D11DepthStencilView *dsv = static_cast<D3D11DepthStencilView *>(view);
    D3D11_RESOURCE *res = dsv->m_res;
    // A stencil exists only on a combined depth-stencil attachment; a stencil clear of a
    // depth-only view is dropped.
    bool hasStencil = dsv->Attachment() == GL_DEPTH_STENCIL_ATTACHMENT;
    // The depth value is clamped to 0..1.
    depth = std::min(1.0f, std::max(0.0f, depth));
    const bool clearsDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
    const bool clearsStencil = (flags & D3D11_CLEAR_STENCIL) && hasStencil;
    // A call that clears nothing on this view, such as a stencil-only clear of a depth-only
    // buffer, returns here.
    if (!clearsDepth && !clearsStencil) return;
    // A buffer that nothing has used yet starts with what its clears leave
    // when it gets its storage. A clear of every value of a one-level texture
    // waits for the texture's next use too, and a later such clear replaces
    // it: drawing a whole clear of a large buffer costs a software rasteriser
    // a pass over its memory, and the switch to the buffer's framebuffer and
    // back ends the batch of work it was gathering for the colour target.
    const bool whole =
        res->Target == GL_TEXTURE_2D && res->MipLevels == 1 && clearsDepth && (!hasStencil || clearsStencil);
    // A whole clear is one of a single-level 2D texture that covers depth, and stencil too when
    // there is one. Depth and stencil are pending apart: a depth clear followed by a stencil-only
    // clear keeps both, and a later clear of either replaces its value.
    if (res->StorageDeferred || whole) {
        // The global count rises only when the resource had no pending clear, so each resource is
        // counted once.
        if (!res->PendingDepthClear && !res->PendingStencilClear) g_D3D11PendingDepthClears++;
        if (clearsDepth) {
            res->PendingDepthClear = true;
            res->PendingDepth = depth;
        }
        if (clearsStencil) {
            res->PendingStencilClear = true;
            res->PendingStencil = stencil;
        }
        return;
    }
    D3D11_SettleStorage(res);
    GLuint fbo = dsv->Framebuffer();
    // GL clears honour the depth and stencil write masks, so both are opened here; the dirty depth
    // state puts them back before the next draw.
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    // Both parts in one call when both are asked for and a stencil exists; otherwise only the part
    // asked for.
    if ((flags & D3D11_CLEAR_DEPTH) && (flags & D3D11_CLEAR_STENCIL) && hasStencil) {
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if (flags & D3D11_CLEAR_DEPTH) {
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    } else if ((flags & D3D11_CLEAR_STENCIL) && hasStencil) {
        GLint s = stencil;
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    }
    m_dirty |= D3D11_DIRTY_DEPTH;
}

// The depth target and the shader inputs of the next draw.
void D3D11DeviceContext::SettleBoundDepthClears() {
    // With no pending clear anywhere the scan is skipped.
    if (g_D3D11PendingDepthClears == 0) return;
    if (m_state.DepthStencil) D3D11_SettleStorage(m_state.DepthStencil->m_res);
    for (D3D11ShaderResourceView *srv : m_state.PSResources)
        if (srv) D3D11_SettleStorage(srv->m_res);
}

// ---- copies, updates, maps ----

namespace {

// Reads one subresource of a GL texture into staging memory.
void D3D11_ReadSubresource(const D3D11_RESOURCE *src, UINT mip, UINT slice, uint8_t *dst, size_t bytes) {
    const GPU_FORMAT_INFO *f = src->Format;
    // A 3D texture is read from z 0 through all its depth; any other texture is read at its slice.
    GLint z = src->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 0 : (GLint)slice;
    GLsizei depth = (GLsizei)src->MipDepth(mip);
    GLsizei w = (GLsizei)src->MipWidth(mip), h = (GLsizei)src->MipHeight(mip);
    // Compressed formats are read as their blocks, with no format conversion.
    if (f->Kind == GPU_FORMAT_COMPRESSED) {
        glGetCompressedTextureSubImage(src->Name, mip, 0, 0, z, w, h, depth, (GLsizei)bytes, dst);
        return;
    }
    // A typeless depth format stored other than as its own internal format is read as depth
    // values.
    bool typelessDepth = src->Format->Kind == GPU_FORMAT_TYPELESS_DEPTH && src->Storage != f->Internal;
    GLenum format = f->PixelFormat, type = f->PixelType;
    if (typelessDepth) format = GL_DEPTH_COMPONENT; // R32 typeless stored as 32-bit float depth
    glGetTextureSubImage(src->Name, mip, 0, 0, z, w, h, depth, format, type, (GLsizei)bytes, dst);
    if (src->Storage == GL_DEPTH24_STENCIL8) {
        // GL packs depth high and stencil low; the platform's D24S8 is the reverse.
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t v;
            std::memcpy(&v, dst + i, 4);
            // The stencil byte moves from the bottom to the top: GL's 0x12345678 becomes
            // 0x78123456.
            v = (v >> 8) | (v << 24);
            std::memcpy(dst + i, &v, 4);
        }
    }
}

// Copies one colour level through two temporary framebuffers. The scissor test and the colour mask
// are changed on the way, so the epoch is raised and every context sends its state again on its
// next Enter.
void D3D11_BlitLevel(GPU_CORE *core, GLuint src, GLuint dst, GLint mip, GLsizei w, GLsizei h) {
    GLuint fbo[2] = {0, 0};
    glCreateFramebuffers(2, fbo);
    glNamedFramebufferTexture(fbo[0], GL_COLOR_ATTACHMENT0, src, mip);
    glNamedFramebufferReadBuffer(fbo[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferTexture(fbo[1], GL_COLOR_ATTACHMENT0, dst, mip);
    glNamedFramebufferDrawBuffer(fbo[1], GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitNamedFramebuffer(fbo[0], fbo[1], 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glDeleteFramebuffers(2, fbo);
    core->StateEpoch++; // the device's cached state goes to GL again
}

// Buffers match on size alone; textures also need the same bytes per unit, so formats of one size
// may be copied into each other.
bool D3D11_SameShape(const D3D11_RESOURCE *a, const D3D11_RESOURCE *b) {
    return a->Dimension == b->Dimension && a->Width == b->Width && a->Height == b->Height &&
           a->Depth == b->Depth && a->MipLevels == b->MipLevels && a->ArraySize == b->ArraySize &&
           a->SampleCount == b->SampleCount &&
           (a->Dimension == D3D11_RESOURCE_DIMENSION_BUFFER || a->Format->UnitBytes == b->Format->UnitBytes);
}

} // namespace

void D3D11DeviceContext::CopyResource(ID3D11Resource *dstResource, ID3D11Resource *srcResource) {
    D3D11_RESOURCE *dst = D3D11_ToResource(dstResource), *src = D3D11_ToResource(srcResource);
    // A copy onto itself, between shapes that differ, or into an immutable resource does nothing.
    if (!dst || !src || dst == src || !D3D11_SameShape(dst, src) || dst->Usage == D3D11_USAGE_IMMUTABLE)
        return;
    if (!Enter()) return;
    // A back buffer's picture in its window gets the texture's storage as it
    // moves into it.
    if (!src->Backing || src->Backing->Content != D3D11_BACKING_WINDOW) D3D11_SettleStorage(src);
    D3D11_SettleStorage(dst);
    // The source's picture is brought into its texture and the destination marked overwritten, so
    // its window picture is not carried back later.
    D3D11_Backing_ToTexture(m_core, src);
    D3D11_Backing_Overwritten(dst);
    // Buffers are copied through their memory copies, then the destination is sent to GL.
    if (dst->Dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        dst->Memory = src->Memory;
        D3D11_UploadBuffer(dst);
        return;
    }
    // A read into memory must see every earlier command. Reading a texture
    // waits for the draws into it, but on Mesa's llvmpipe not always for a
    // clear still under way: all queued work is finished first.
    if (src->Name && !dst->Name) glFinish();
    for (UINT sub = 0; sub < dst->SubresourceCount(); sub++) {
        UINT mip, slice;
        // Subresources count mips first: with 3 levels, subresource 4 is mip 1 of slice 1.
        D3D11_Subresource(dst, sub, &mip, &slice);
        GLsizei w = (GLsizei)dst->MipWidth(mip), h = (GLsizei)dst->MipHeight(mip),
                d = (GLsizei)dst->MipDepth(mip);
        if (src->Name && dst->Name) {
            GLint z = dst->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 0 : (GLint)slice;
            GLsizei depth = dst->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? d : 1;
            // Earlier errors are drained so that the check after the copy sees only the copy's own
            // error.
            while (glGetError() != GL_NO_ERROR) {
            }
            glCopyImageSubData(src->Name, src->Target, mip, 0, 0, z, dst->Name, dst->Target, mip, 0, 0, z, w,
                               h, depth);
            // A picture kept blue first is not copied to or from one kept red
            // first by the image copy: the framebuffers convert the order.
            if (glGetError() != GL_NO_ERROR && src->Target == GL_TEXTURE_2D && dst->Target == GL_TEXTURE_2D)
                D3D11_BlitLevel(m_core, src->Name, dst->Name, (GLint)mip, w, h);
        } else if (src->Name) {
            // A subresource's bytes run to the next subresource's offset, or to the end of the
            // memory for the last one.
            size_t end = sub + 1 < dst->SubresourceOffsets.size() ? dst->SubresourceOffsets[sub + 1]
                                                                  : dst->Memory.size();
            size_t offset = dst->SubresourceOffsets[sub];
            D3D11_ReadSubresource(src, mip, slice, dst->Memory.data() + offset, end - offset);
        } else if (dst->Name) {
            const GPU_FORMAT_INFO *f = src->Format;
            // A staging source is sent at its own row pitch, one subresource per pass.
            UINT pitch = GpuFormat_RowPitch(f, (UINT)w);
            D3D11_WriteSubresource(dst, sub, nullptr, src->Memory.data() + src->SubresourceOffsets[sub],
                                   pitch, pitch * GpuFormat_RowCount(f, (UINT)h));
        } else {
            // Both sides live in memory only: one whole copy covers every subresource, so the loop
            // ends.
            dst->Memory = src->Memory;
            return;
        }
    }
}

// Copies are limited to single-sampled 2D textures with the same bytes per texel and no
// compression, one slice deep.
void D3D11DeviceContext::CopySubresourceRegion(ID3D11Resource *dstResource, UINT dstSub, UINT dstX, UINT dstY,
                                               UINT dstZ, ID3D11Resource *srcResource, UINT srcSub,
                                               const D3D11_BOX *srcBox) {
    D3D11_RESOURCE *dst = D3D11_ToResource(dstResource), *src = D3D11_ToResource(srcResource);
    // Regions of single-sampled 2D textures of one texel size; the same
    // resource on both sides is left alone (its regions may overlap).
    if (!dst || !src || dst == src || dst->Usage == D3D11_USAGE_IMMUTABLE ||
        dst->Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
        src->Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || dst->SampleCount > 1 ||
        src->SampleCount > 1 || dst->Format->UnitBytes != src->Format->UnitBytes ||
        dst->Format->Kind == GPU_FORMAT_COMPRESSED || src->Format->Kind == GPU_FORMAT_COMPRESSED ||
        dstSub >= dst->SubresourceCount() || srcSub >= src->SubresourceCount() || dstZ != 0)
        return;
    UINT srcMip, srcSlice, dstMip, dstSlice;
    D3D11_Subresource(src, srcSub, &srcMip, &srcSlice);
    D3D11_Subresource(dst, dstSub, &dstMip, &dstSlice);
    const D3D11_BOX whole = {0, 0, 0, src->MipWidth(srcMip), src->MipHeight(srcMip), 1};
    const D3D11_BOX b = srcBox ? *srcBox : whole;
    // The box must be non-empty, lie inside the source level and span exactly slice 0.
    if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > whole.right ||
        b.bottom > whole.bottom || b.front != 0 || b.back != 1)
        return;
    const UINT w = b.right - b.left, h = b.bottom - b.top;
    // Written as w > width - dstX so nothing can overflow: width 100, dstX 90 and w 20 give 20 >
    // 10, and the copy is refused.
    if (dstX > dst->MipWidth(dstMip) || w > dst->MipWidth(dstMip) - dstX || dstY > dst->MipHeight(dstMip) ||
        h > dst->MipHeight(dstMip) - dstY)
        return;
    if (!Enter()) return;
    // A back buffer's picture in its window may be read where it lies; a
    // move into the texture gives it its storage.
    if (!src->Backing || src->Backing->Content != D3D11_BACKING_WINDOW) D3D11_SettleStorage(src);
    D3D11_SettleStorage(dst);
    const GPU_FORMAT_INFO *f = src->Format;
    const size_t rowBytes = (size_t)GpuFormat_RowPitch(f, w);
    // A destination without a GL texture is staging memory, filled here by CPU copies.
    if (!dst->Name) {
        // Into staging memory, row by row at its pitch.
        const size_t pitch = GpuFormat_RowPitch(dst->Format, dst->MipWidth(dstMip));
        uint8_t *to = dst->Memory.data() + dst->SubresourceOffsets[dstSub] + (size_t)dstY * pitch +
                      (size_t)dstX * dst->Format->UnitBytes;
        // Rows that lie back to back in the staging memory (a staging copy
        // of the region's own width) are read straight into it; others go
        // through a packed copy first.
        const bool direct = pitch == rowBytes;
        // Without the memory for a copy the staging memory keeps what it had.
        std::vector<uint8_t> packed;
        try {
            packed.resize(direct ? 0 : rowBytes * h);
        } catch (const std::bad_alloc &) {
            return;
        }
        uint8_t *rows = direct ? to : packed.data();
        if (!src->Name) {
            const size_t from = GpuFormat_RowPitch(f, src->MipWidth(srcMip));
            const uint8_t *base = src->Memory.data() + src->SubresourceOffsets[srcSub] +
                                  (size_t)b.top * from + (size_t)b.left * f->UnitBytes;
            for (UINT y = 0; y < h; y++)
                std::memcpy(rows + y * rowBytes, base + y * from, rowBytes);
        } else {
            // As in CopyResource: every queued command is finished first.
            glFinish();
            const bool plain = (f->Kind == GPU_FORMAT_COLOR || f->Kind == GPU_FORMAT_INTEGER) &&
                               src->Storage != GL_DEPTH24_STENCIL8;
            // The window read applies only to plain colour or integer formats at subresource 0;
            // when it does not apply or fails, the texture is read instead.
            if (!plain || srcSub != 0 ||
                !D3D11_Backing_ReadWindow(m_core, src, b.left, b.top, w, h, f->PixelFormat, f->PixelType,
                                          rows)) {
                if (plain) {
                    D3D11_Backing_ToTexture(m_core, src);
                    glGetTextureSubImage(src->Name, (GLint)srcMip, (GLint)b.left, (GLint)b.top,
                                         (GLint)srcSlice, (GLsizei)w, (GLsizei)h, 1, f->PixelFormat,
                                         f->PixelType, (GLsizei)(rowBytes * h), rows);
                } else {
                    // Depth and the like: the whole level, read as CopyResource reads it.
                    D3D11_Backing_ToTexture(m_core, src);
                    const size_t from = GpuFormat_RowPitch(f, src->MipWidth(srcMip));
                    std::vector<uint8_t> level;
                    try {
                        level.resize(from * GpuFormat_RowCount(f, src->MipHeight(srcMip)));
                    } catch (const std::bad_alloc &) {
                        return;
                    }
                    D3D11_ReadSubresource(src, srcMip, srcSlice, level.data(), level.size());
                    for (UINT y = 0; y < h; y++)
                        std::memcpy(rows + y * rowBytes,
                                    level.data() + (size_t)(b.top + y) * from + (size_t)b.left * f->UnitBytes,
                                    rowBytes);
                }
            }
        }
        // Rows read packed are spread out to the staging pitch.
        if (!direct)
            for (UINT y = 0; y < h; y++)
                std::memcpy(to + y * pitch, rows + y * rowBytes, rowBytes);
        return;
    }
    // A copy that covers the whole destination level replaces its window picture; a partial one
    // first needs that picture in the texture.
    const bool wholeDst = dstX == 0 && dstY == 0 && w == dst->MipWidth(dstMip) && h == dst->MipHeight(dstMip);
    if (wholeDst)
        D3D11_Backing_Overwritten(dst);
    else
        D3D11_Backing_ToTexture(m_core, dst);
    const D3D11_BOX to = {dstX, dstY, 0, dstX + w, dstY + h, 1};
    if (!src->Name) {
        const size_t from = GpuFormat_RowPitch(f, src->MipWidth(srcMip));
        D3D11_WriteSubresource(dst, dstSub, &to,
                               src->Memory.data() + src->SubresourceOffsets[srcSub] + (size_t)b.top * from +
                                   (size_t)b.left * f->UnitBytes,
                               (UINT)from, 0);
        return;
    }
    D3D11_Backing_ToTexture(m_core, src);
    while (glGetError() != GL_NO_ERROR) {
    }
    // A plain 2D texture has no layers, so its z is 0; array textures use the slice as z.
    const GLint srcZ = src->Target == GL_TEXTURE_2D ? 0 : (GLint)srcSlice;
    const GLint dstZGl = dst->Target == GL_TEXTURE_2D ? 0 : (GLint)dstSlice;
    glCopyImageSubData(src->Name, src->Target, (GLint)srcMip, (GLint)b.left, (GLint)b.top, srcZ, dst->Name,
                       dst->Target, (GLint)dstMip, (GLint)dstX, (GLint)dstY, dstZGl, (GLsizei)w, (GLsizei)h,
                       1);
    if (glGetError() != GL_NO_ERROR && src->Target == GL_TEXTURE_2D && dst->Target == GL_TEXTURE_2D) {
        // Blue-first and red-first pictures: through framebuffers, which convert the order.
        GLuint fbo[2] = {0, 0};
        glCreateFramebuffers(2, fbo);
        glNamedFramebufferTexture(fbo[0], GL_COLOR_ATTACHMENT0, src->Name, (GLint)srcMip);
        glNamedFramebufferReadBuffer(fbo[0], GL_COLOR_ATTACHMENT0);
        glNamedFramebufferTexture(fbo[1], GL_COLOR_ATTACHMENT0, dst->Name, (GLint)dstMip);
        glNamedFramebufferDrawBuffer(fbo[1], GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitNamedFramebuffer(fbo[0], fbo[1], (GLint)b.left, (GLint)b.top, (GLint)b.right, (GLint)b.bottom,
                               (GLint)dstX, (GLint)dstY, (GLint)(dstX + w), (GLint)(dstY + h),
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glDeleteFramebuffers(2, fbo);
        // The blit changed scissor and mask state, so every context sends its state again.
        m_core->StateEpoch++;
    }
}

void D3D11DeviceContext::UpdateSubresource(ID3D11Resource *dstResource, UINT subresource,
                                           const D3D11_BOX *box, const void *data, UINT rowPitch,
                                           UINT depthPitch) {
    // Multisampled resources and deferred contexts take no updates.
    D3D11_RESOURCE *dst = D3D11_ToResource(dstResource);
    // Only default-usage resources take updates, as on the platform.
    if (!dst || dst->Usage != D3D11_USAGE_DEFAULT || dst->SampleCount > 1 || !Enter()) return;
    // A resource without format information passes; depth and other kinds are refused.
    if (dst->Format && dst->Format->Kind != GPU_FORMAT_COLOR && dst->Format->Kind != GPU_FORMAT_INTEGER &&
        dst->Format->Kind != GPU_FORMAT_COMPRESSED)
        return;
    D3D11_Backing_ToTexture(m_core, dst);
    D3D11_WriteSubresource(dst, subresource, box, data, rowPitch, depthPitch);
}

// Only the whole first level is resolved, in one nearest-sample blit.
void D3D11DeviceContext::ResolveSubresource(ID3D11Resource *dstResource, UINT dstSub,
                                            ID3D11Resource *srcResource, UINT srcSub, DXGI_FORMAT format) {
    D3D11_RESOURCE *dst = D3D11_ToResource(dstResource), *src = D3D11_ToResource(srcResource);
    // The platform resolves only a multisampled source into a single-sampled
    // texture of the same size and format.
    if (!dst || !src || src->SampleCount < 2 || dst->SampleCount != 1 || !dst->Name ||
        dst->Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || src->Width != dst->Width ||
        src->Height != dst->Height || srcSub != 0 || dstSub >= dst->SubresourceCount() ||
        (format != src->Format->Format) || dst->Format->Format != format)
        return;
    if (!Enter()) return;
    D3D11_SettleStorage(src);
    D3D11_SettleStorage(dst);
    UINT mip, slice;
    D3D11_Subresource(dst, dstSub, &mip, &slice);
    // Only level 0 of the destination is resolved; other levels are left alone.
    if (mip != 0) return;
    D3D11_Backing_Overwritten(dst);
    GLuint fbos[2];
    glCreateFramebuffers(2, fbos);
    glNamedFramebufferTexture(fbos[0], GL_COLOR_ATTACHMENT0, src->Name, 0);
    if (dst->Target == GL_TEXTURE_2D)
        glNamedFramebufferTexture(fbos[1], GL_COLOR_ATTACHMENT0, dst->Name, 0);
    else
        glNamedFramebufferTextureLayer(fbos[1], GL_COLOR_ATTACHMENT0, dst->Name, 0, (GLint)slice);
    glNamedFramebufferReadBuffer(fbos[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(fbos[1], GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitNamedFramebuffer(fbos[0], fbos[1], 0, 0, (GLint)src->Width, (GLint)src->Height, 0, 0,
                           (GLint)dst->Width, (GLint)dst->Height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glDeleteFramebuffers(2, fbos);
    // The colour mask was opened for the blit, so the blend state is sent again before the next
    // draw.
    m_dirty |= D3D11_DIRTY_BLEND;
}

HRESULT D3D11DeviceContext::Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE *mapped) {
    GpuCore_CheckThread(m_core);
    D3D11_RESOURCE *res = D3D11_ToResource(resource);
    // The result is cleared first so that every failing call leaves it empty.
    if (mapped) *mapped = {};
    if (!res || !mapped || flags || subresource >= res->SubresourceCount()) return E_INVALIDARG;
    bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    bool writes = type != D3D11_MAP_READ;
    if (type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
    // The map type must match the CPU access the resource was created with: READ_WRITE needs both.
    if ((reads && !(res->CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
        (writes && !(res->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
        return E_INVALIDARG;
    // Staging resources take any map type their access allows; dynamic ones only discard or
    // no-overwrite writes, and only for buffers.
    if (res->Usage == D3D11_USAGE_DYNAMIC) {
        // Only buffers are dynamic here: the memory copy is written and sent at Unmap.
        if ((type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE) ||
            res->Dimension != D3D11_RESOURCE_DIMENSION_BUFFER)
            return E_INVALIDARG;
    } else if (res->Usage != D3D11_USAGE_STAGING) {
        return E_INVALIDARG;
    }
    size_t offset = res->SubresourceOffsets[subresource];
    // The mip is found as D3D11_Subresource finds it: subresource modulo the level count.
    UINT mip = subresource % res->MipLevels;
    mapped->pData = res->Memory.data() + offset;
    if (res->Dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        // A buffer reports its whole width as both pitches.
        mapped->RowPitch = res->Width;
        mapped->DepthPitch = res->Width;
    } else {
        mapped->RowPitch = GpuFormat_RowPitch(res->Format, res->MipWidth(mip));
        mapped->DepthPitch = mapped->RowPitch * GpuFormat_RowCount(res->Format, res->MipHeight(mip));
    }
    // MapCount counts maps not yet undone; Unmap lowers it.
    res->MapCount++;
    return S_OK;
}

void D3D11DeviceContext::Unmap(ID3D11Resource *resource, UINT) {
    GpuCore_CheckThread(m_core);
    D3D11_RESOURCE *res = D3D11_ToResource(resource);
    // An Unmap without a matching Map is ignored.
    if (!res || res->MapCount == 0) return;
    res->MapCount--;
    // Each Unmap of a dynamic buffer sends its memory to GL; a deferred context sends nothing.
    if (res->Usage == D3D11_USAGE_DYNAMIC && Enter()) D3D11_UploadBuffer(res);
}
