// The Direct3D 11 face's objects: the device, its contexts and every device
// child, each an abstract interface of win/d3d11.h implemented on the GL core.
// Reference rules are the platform's: a create hands out one reference, views
// and bindings hold their own, Release returns the new count.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gl/gpu_core.h"
#include "gpu/gl/gpu_formats.h"
#include "win/d3d11.h"

class D3D11Device;

// Every object of the face counts itself while it lives (the test seam's
// D3D11_LiveObjectCount).
void D3D11_CountLiveObject(int change);

// Reference counting shared by every object of the face. Each holds the GL
// core, so GL names stay valid until the object itself is gone.
template <class Base> class D3D11Unknown : public Base {
public:
    explicit D3D11Unknown(GPU_CORE *core) : m_core(core) {
        if (core) core->RefCount++;
        D3D11_CountLiveObject(1);
    }
    ~D3D11Unknown() override { D3D11_CountLiveObject(-1); }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override {
        ULONG count = --m_refCount;
        if (count == 0) {
            GPU_CORE *core = m_core;
            if (core) {
                GpuCore_CheckThread(core);
                GpuCore_Enter(core);
            }
            delete this;
            GpuCore_Release(core);
        }
        return count;
    }
    GPU_CORE *Core() const { return m_core; }
    ULONG RefCount() const { return m_refCount; }

protected:
    ULONG m_refCount = 1;
    GPU_CORE *m_core;
};

// QueryInterface for an object that answers to IUnknown and the listed IIDs.
HRESULT D3D11_QueryInterface(IUnknown *self, REFIID riid, void **out,
                             std::initializer_list<const IID *> iids);

// A swap chain's back buffer lives in two places: its texture, and the
// window's own default framebuffer, into which it is drawn directly whenever
// it is the only target (no depth view, no second target, single-sampled, the
// window's size), so that Present is a buffer swap and the driver's fast
// paths for a bare window surface apply. Content says which place holds the
// picture; any other use of the texture (a copy, a read, a shader input, a
// draw through a framebuffer object) first brings the picture back into it.
enum {
    D3D11_BACKING_TEXTURE = 0,
    D3D11_BACKING_WINDOW = 1,
    D3D11_BACKING_DISCARDED = 2, // after a discarding Present: neither place needs copying
};
struct D3D11_WINDOW_BACKING {
    // The window is found through its handle at each use: the program may
    // destroy it while the swap chain lives on.
    HWND Owner = nullptr;
    int Content = D3D11_BACKING_TEXTURE;
    int WindowAlphaBits = -1; // read once from the window's framebuffer
    GLuint TextureFbo = 0;    // the texture as a blit source or target
};

// What every resource has, whatever its interface.
struct D3D11_RESOURCE {
    D3D11_RESOURCE_DIMENSION Dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    const GPU_FORMAT_INFO *Format = nullptr;
    D3D11_USAGE Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT Width = 0, Height = 1, Depth = 1; // buffers: Width = byte size
    UINT MipLevels = 1, ArraySize = 1, SampleCount = 1;
    bool Cube = false;
    GLuint Name = 0;    // GL texture or buffer; 0 for staging resources
    GLenum Target = 0;  // GL_TEXTURE_2D, ..., GL_ARRAY_BUFFER for buffers
    GLenum Storage = 0; // GL internal format of a texture
    // Staging resources (and CPU copies for dynamic buffers) live here; Map hands
    // out pointers into it, so releasing the resource frees the mapping too.
    std::vector<uint8_t> Memory;
    std::vector<size_t> SubresourceOffsets;
    int MapCount = 0;
    uint64_t Serial = 0;                     // identity for hazard tracking
    D3D11_WINDOW_BACKING *Backing = nullptr; // set for a swap chain's back buffer
    // A plain depth buffer gets its GL storage at its first real use (a draw
    // or copy that reaches it): a program that never tests depth never pays
    // for one. Clears until then, and whole clears of a one-level texture
    // after, are only remembered, the last one winning, and made at the
    // texture's next use (D3D11_SettleStorage). A swap chain's back buffer
    // puts its storage off too, as long as its picture is drawn straight into
    // its window, and starts black when it gets it (StoredBlack).
    bool StorageDeferred = false;
    bool StoredBlack = false;
    bool PendingDepthClear = false, PendingStencilClear = false;
    float PendingDepth = 0.0f;
    UINT8 PendingStencil = 0;

    UINT SubresourceCount() const {
        return Dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : MipLevels * ArraySize;
    }
    UINT MipWidth(UINT mip) const { return Width >> mip ? Width >> mip : 1; }
    UINT MipHeight(UINT mip) const { return Height >> mip ? Height >> mip : 1; }
    UINT MipDepth(UINT mip) const {
        if (Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE3D) return 1;
        return Depth >> mip ? Depth >> mip : 1;
    }
};

D3D11_RESOURCE *D3D11_ToResource(ID3D11Resource *resource);

// Brings a back buffer's picture into its texture (a no-op for every other
// resource). Called before the texture is read or drawn through an FBO.
void D3D11_Backing_ToTexture(GPU_CORE *core, D3D11_RESOURCE *res);
// The whole picture is about to be replaced: the texture will hold it.
void D3D11_Backing_Overwritten(D3D11_RESOURCE *res);
// True when the back buffer can be drawn straight into its window now; the
// context is then current on the window and the picture is in it.
// With overwrite the old picture is not carried over (a clear of the whole buffer).
bool D3D11_Backing_EnterWindow(GPU_CORE *core, D3D11_RESOURCE *res, bool overwrite = false);
// Reads a rectangle of a back buffer whose picture is in its window straight
// from the window's framebuffer, rows top first, tightly packed; false (and
// nothing read) when the picture is not in the window.
bool D3D11_Backing_ReadWindow(GPU_CORE *core, D3D11_RESOURCE *res, UINT left, UINT top, UINT width,
                              UINT height, GLenum format, GLenum type, uint8_t *dst);
// The swap chain lets go of its buffer (resize, release).
void D3D11_Backing_Detach(D3D11_RESOURCE *res);
// After the window's buffers were swapped.
void D3D11_Backing_Presented(D3D11_RESOURCE *res);
// Number of back buffers whose picture is in their window (none: no draw needs to look).
extern int g_D3D11BackingsInWindow;
// Number of resources with a depth or stencil clear not made yet (none: no
// use needs to look).
extern int g_D3D11PendingDepthClears;

class D3D11Buffer final : public D3D11Unknown<ID3D11Buffer>, public D3D11_RESOURCE {
public:
    D3D11Buffer(GPU_CORE *core, const D3D11_BUFFER_DESC &desc);
    ~D3D11Buffer() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetType(D3D11_RESOURCE_DIMENSION *dim) override { *dim = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC *desc) override { *desc = m_desc; }
    D3D11_BUFFER_DESC m_desc;
};

class D3D11Texture2D final : public D3D11Unknown<ID3D11Texture2D>, public D3D11_RESOURCE {
public:
    D3D11Texture2D(GPU_CORE *core, const D3D11_TEXTURE2D_DESC &desc);
    ~D3D11Texture2D() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetType(D3D11_RESOURCE_DIMENSION *dim) override { *dim = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC *desc) override { *desc = m_desc; }
    D3D11_TEXTURE2D_DESC m_desc;
};

class D3D11Texture3D final : public D3D11Unknown<ID3D11Texture3D>, public D3D11_RESOURCE {
public:
    D3D11Texture3D(GPU_CORE *core, const D3D11_TEXTURE3D_DESC &desc);
    ~D3D11Texture3D() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetType(D3D11_RESOURCE_DIMENSION *dim) override { *dim = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
    void GetDesc(D3D11_TEXTURE3D_DESC *desc) override { *desc = m_desc; }
    D3D11_TEXTURE3D_DESC m_desc;
};

// Creates the GL storage (or staging memory) of a new texture and uploads the
// initial data. False when the description cannot be honoured.
bool D3D11_CreateTextureStorage(D3D11_RESOURCE *res, const D3D11_SUBRESOURCE_DATA *initial);
// Gives a texture whose storage was put off its GL storage now, and makes the
// clears remembered for it; nothing for any other resource. Every use of a
// depth texture's or a back buffer's GL name but a clear or a framebuffer
// attachment comes after this.
void D3D11_SettleStorage(D3D11_RESOURCE *res);
// Drops a new one-level texture's storage, to be given again, all black, at
// its first use (D3D11_SettleStorage); false (storage kept) for a texture
// that is not a plain single-sampled 2D target.
bool D3D11_DeferBlackStorage(D3D11_RESOURCE *res);
// Sends a buffer's memory copy to its GL storage.
void D3D11_UploadBuffer(D3D11_RESOURCE *res);
// Writes a box of client data into one subresource.
void D3D11_WriteSubresource(D3D11_RESOURCE *res, UINT subresource, const D3D11_BOX *box, const void *data,
                            UINT rowPitch, UINT depthPitch);

// Views keep their resource alive and remember the GL objects they use.
class D3D11ShaderResourceView final : public D3D11Unknown<ID3D11ShaderResourceView> {
public:
    D3D11ShaderResourceView(GPU_CORE *core, ID3D11Resource *resource,
                            const D3D11_SHADER_RESOURCE_VIEW_DESC &desc);
    ~D3D11ShaderResourceView() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetResource(ID3D11Resource **res) override {
        m_resource->AddRef();
        *res = m_resource;
    }
    void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC *desc) override { *desc = m_desc; }
    ID3D11Resource *m_resource;
    D3D11_RESOURCE *m_res;
    D3D11_SHADER_RESOURCE_VIEW_DESC m_desc;
    GLuint m_texture = 0; // what the shader samples: the resource's texture or a texture view
    bool m_ownsTexture = false;
};

class D3D11RenderTargetView final : public D3D11Unknown<ID3D11RenderTargetView> {
public:
    D3D11RenderTargetView(GPU_CORE *core, ID3D11Resource *resource,
                          const D3D11_RENDER_TARGET_VIEW_DESC &desc);
    ~D3D11RenderTargetView() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetResource(ID3D11Resource **res) override {
        m_resource->AddRef();
        *res = m_resource;
    }
    void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC *desc) override { *desc = m_desc; }
    void Attach(GLuint fbo, GLenum attachment) const;
    GLuint Framebuffer(); // a framebuffer with only this view, for clears and copies
    ID3D11Resource *m_resource;
    D3D11_RESOURCE *m_res;
    D3D11_RENDER_TARGET_VIEW_DESC m_desc;
    UINT m_mip = 0;
    int m_layer = -1; // -1: the whole level of a plain 2D texture
    GLuint m_fbo = 0;
};

class D3D11DepthStencilView final : public D3D11Unknown<ID3D11DepthStencilView> {
public:
    D3D11DepthStencilView(GPU_CORE *core, ID3D11Resource *resource,
                          const D3D11_DEPTH_STENCIL_VIEW_DESC &desc);
    ~D3D11DepthStencilView() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetResource(ID3D11Resource **res) override {
        m_resource->AddRef();
        *res = m_resource;
    }
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC *desc) override { *desc = m_desc; }
    GLenum Attachment() const;
    void Attach(GLuint fbo) const;
    GLuint Framebuffer();
    ID3D11Resource *m_resource;
    D3D11_RESOURCE *m_res;
    D3D11_DEPTH_STENCIL_VIEW_DESC m_desc;
    UINT m_mip = 0;
    GLuint m_fbo = 0;
};

// A vertex shader's inputs as the GL linker sees them: semantic name and index
// (from the attribute name, e.g. "TEXCOORD1"), the location, and whether the
// input is an integer type.
struct D3D11_SHADER_INPUT {
    std::string Semantic; // upper case
    UINT Index;
    GLint Location;
    bool Integer;
    std::string Name;
};

class D3D11VertexShader final : public D3D11Unknown<ID3D11VertexShader> {
public:
    explicit D3D11VertexShader(GPU_CORE *core) : D3D11Unknown(core) {}
    ~D3D11VertexShader() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    GLuint m_shader = 0;
    uint64_t m_serial = 0;
    std::vector<D3D11_SHADER_INPUT> m_inputs;
};

class D3D11PixelShader final : public D3D11Unknown<ID3D11PixelShader> {
public:
    explicit D3D11PixelShader(GPU_CORE *core) : D3D11Unknown(core) {}
    ~D3D11PixelShader() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    GLuint m_shader = 0;
    uint64_t m_serial = 0;
};

// Compiles GLSL source of one stage, with the face's binding conventions
// defined for it. Returns 0 and fills *log when the source does not compile.
GLuint D3D11_CompileShader(GLenum stage, const void *code, SIZE_T length, std::string *log);
// Links the vertex shader alone and reads its inputs. False on a link failure
// or an input name that is not a semantic.
// The test seam's faults (gpu/d3d11_hooks.h): true when this call must fail.
bool D3D11_TakeFault(int fault);
// Whether the device was removed (a pending removal fault removes it now).
bool D3D11_IsDeviceRemoved(const void *device);
// True while a test hides the format from CheckFormatSupport.
bool D3D11_IsFormatHidden(DXGI_FORMAT format);
void D3D11_ForgetRemovedDevice(void);

bool D3D11_ReflectInputs(GLuint vertexShader, std::vector<D3D11_SHADER_INPUT> *inputs);
// Inputs of vertex byte code already reflected in this process: the input
// layouts made for a shader carry its code again, and a reflection costs a
// compile and a link. False when the code has not been seen.
bool D3D11_KnownInputs(const void *code, SIZE_T length, std::vector<D3D11_SHADER_INPUT> *inputs);
void D3D11_RememberInputs(const void *code, SIZE_T length, const std::vector<D3D11_SHADER_INPUT> &inputs);
// The program of a shader pair, linked on first use and kept until either
// shader is released. 0 when the pair does not link.
GLuint D3D11_GetProgram(D3D11VertexShader *vs, D3D11PixelShader *ps);

struct D3D11_LAYOUT_ELEMENT {
    std::string Semantic; // upper case
    UINT Index;
    const GPU_FORMAT_INFO *Format;
    UINT Slot;
    UINT Offset;
};

class D3D11InputLayout final : public D3D11Unknown<ID3D11InputLayout> {
public:
    explicit D3D11InputLayout(GPU_CORE *core) : D3D11Unknown(core) {}
    ~D3D11InputLayout() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    // The vertex array object that feeds this layout to a vertex shader.
    GLuint VertexArray(const D3D11VertexShader *vs);
    std::vector<D3D11_LAYOUT_ELEMENT> m_elements;
    std::vector<std::pair<uint64_t, GLuint>> m_arrays;
};

class D3D11BlendState final : public D3D11Unknown<ID3D11BlendState> {
public:
    D3D11BlendState(GPU_CORE *core, const D3D11_BLEND_DESC &desc) : D3D11Unknown(core), m_desc(desc) {}
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetDesc(D3D11_BLEND_DESC *desc) override { *desc = m_desc; }
    D3D11_BLEND_DESC m_desc;
};

class D3D11DepthStencilState final : public D3D11Unknown<ID3D11DepthStencilState> {
public:
    D3D11DepthStencilState(GPU_CORE *core, const D3D11_DEPTH_STENCIL_DESC &desc)
        : D3D11Unknown(core), m_desc(desc) {}
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetDesc(D3D11_DEPTH_STENCIL_DESC *desc) override { *desc = m_desc; }
    D3D11_DEPTH_STENCIL_DESC m_desc;
};

class D3D11RasterizerState final : public D3D11Unknown<ID3D11RasterizerState> {
public:
    D3D11RasterizerState(GPU_CORE *core, const D3D11_RASTERIZER_DESC &desc)
        : D3D11Unknown(core), m_desc(desc) {}
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetDesc(D3D11_RASTERIZER_DESC *desc) override { *desc = m_desc; }
    D3D11_RASTERIZER_DESC m_desc;
};

class D3D11SamplerState final : public D3D11Unknown<ID3D11SamplerState> {
public:
    D3D11SamplerState(GPU_CORE *core, const D3D11_SAMPLER_DESC &desc);
    ~D3D11SamplerState() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    void GetDesc(D3D11_SAMPLER_DESC *desc) override { *desc = m_desc; }
    D3D11_SAMPLER_DESC m_desc;
    GLuint m_sampler = 0;
};

// Fixed GL binding points for the Direct3D slots of each stage. Shaders name
// them through the macros the face defines in every source (DR_CBUFFER(n),
// DR_TEXTURE(n)): constant buffer n of the vertex stage is uniform-block
// binding n, of the pixel stage 14 + n; texture and sampler n of the pixel
// stage share texture unit n, of the vertex stage unit 32 + n.
enum {
    D3D11_GL_PS_CBUFFER_BASE = 14,
    D3D11_GL_VS_TEXTURE_BASE = 32,
    D3D11_GL_PS_TEXTURE_UNITS = 32,
};

enum : uint32_t {
    D3D11_DIRTY_PROGRAM = 1 << 0,
    D3D11_DIRTY_INPUT = 1 << 1,
    D3D11_DIRTY_CBUFFERS = 1 << 2,
    D3D11_DIRTY_TEXTURES = 1 << 3,
    D3D11_DIRTY_TARGETS = 1 << 4,
    D3D11_DIRTY_BLEND = 1 << 5,
    D3D11_DIRTY_DEPTH = 1 << 6,
    D3D11_DIRTY_RASTER = 1 << 7,
    D3D11_DIRTY_VIEWPORT = 1 << 8,
    D3D11_DIRTY_ALL = 0x1ff,
};

struct D3D11_PIPELINE_STATE {
    D3D11VertexShader *VS = nullptr;
    D3D11PixelShader *PS = nullptr;
    D3D11Buffer *VSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    D3D11Buffer *PSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    D3D11ShaderResourceView *PSResources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    D3D11SamplerState *PSSamplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    D3D11InputLayout *Layout = nullptr;
    D3D11Buffer *VertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT Strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT Offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    D3D11Buffer *IndexBuffer = nullptr;
    DXGI_FORMAT IndexFormat = DXGI_FORMAT_UNKNOWN;
    UINT IndexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY Topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    D3D11RenderTargetView *RenderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    D3D11DepthStencilView *DepthStencil = nullptr;
    D3D11BlendState *Blend = nullptr;
    FLOAT BlendFactor[4] = {1, 1, 1, 1};
    UINT SampleMask = 0xffffffff;
    D3D11DepthStencilState *DepthState = nullptr;
    UINT StencilRef = 0;
    D3D11RasterizerState *Raster = nullptr;
    D3D11_VIEWPORT Viewports[16] = {};
    UINT ViewportCount = 0;
};

class D3D11DeviceContext final : public D3D11Unknown<ID3D11DeviceContext> {
public:
    D3D11DeviceContext(GPU_CORE *core, bool deferred);
    ~D3D11DeviceContext() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;

    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) override;
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView *const *views) override;
    void PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState *const *samplers) override;
    void VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    void Draw(UINT vertexCount, UINT startVertex) override;
    HRESULT Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE *mapped) override;
    void Unmap(ID3D11Resource *resource, UINT subresource) override;
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) override;
    void IASetInputLayout(ID3D11InputLayout *layout) override;
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers, const UINT *strides,
                            const UINT *offsets) override;
    void IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset) override;
    void GSSetShader(ID3D11GeometryShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views,
                            ID3D11DepthStencilView *dsv) override;
    void OMSetBlendState(ID3D11BlendState *state, const FLOAT factor[4], UINT sampleMask) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef) override;
    void RSSetState(ID3D11RasterizerState *state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports) override;
    void CopyResource(ID3D11Resource *dst, ID3D11Resource *src) override;
    void CopySubresourceRegion(ID3D11Resource *dst, UINT dstSub, UINT dstX, UINT dstY, UINT dstZ,
                               ID3D11Resource *src, UINT srcSub, const D3D11_BOX *srcBox) override;
    void UpdateSubresource(ID3D11Resource *dst, UINT subresource, const D3D11_BOX *box, const void *data,
                           UINT rowPitch, UINT depthPitch) override;
    void ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView *view, UINT flags, FLOAT depth, UINT8 stencil) override;
    void ResolveSubresource(ID3D11Resource *dst, UINT dstSub, ID3D11Resource *src, UINT srcSub,
                            DXGI_FORMAT format) override;
    void HSSetShader(ID3D11HullShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void DSSetShader(ID3D11DomainShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void CSSetShader(ID3D11ComputeShader *shader, ID3D11ClassInstance *const *, UINT) override;
    void ClearState() override;
    void Flush() override;

private:
    bool Enter();
    bool PrepareDraw();
    void ApplyTargets();
    void ApplyBlend();
    void ApplyDepth();
    void ApplyRaster();
    void ApplyViewport();
    bool IsBoundAsOutput(const D3D11_RESOURCE *res) const;
    void UnbindFromInputs(const D3D11_RESOURCE *res);
    void SettleBoundDepthClears();

    bool m_deferred;
    D3D11_PIPELINE_STATE m_state;
    uint32_t m_dirty = D3D11_DIRTY_ALL;
    uint64_t m_epoch = 0;
    GLuint m_framebuffer = 0;
    GLuint m_emptyArray = 0;
    GLuint m_program = 0;
    GLuint m_vertexArray = 0;
    bool m_direct = false; // drawing into a window's default framebuffer
    float m_directHeight = 0;
    void Reset();
    void UpdateDirect();
    void SetDirect(bool direct, float height);
};

class D3D11Device final : public D3D11Unknown<ID3D11Device>, public IDXGIDevice1 {
public:
    D3D11Device(GPU_CORE *core, D3D_FEATURE_LEVEL level);
    ~D3D11Device() override;
    HRESULT QueryInterface(REFIID riid, void **out) override;
    ULONG AddRef() override { return D3D11Unknown::AddRef(); }
    ULONG Release() override { return D3D11Unknown::Release(); }

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                         ID3D11Buffer **out) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                            ID3D11Texture2D **out) override;
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                            ID3D11Texture3D **out) override;
    HRESULT CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                     ID3D11ShaderResourceView **out) override;
    HRESULT CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                   ID3D11RenderTargetView **out) override;
    HRESULT CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                   ID3D11DepthStencilView **out) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *code,
                              SIZE_T length, ID3D11InputLayout **out) override;
    HRESULT CreateVertexShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                               ID3D11VertexShader **out) override;
    HRESULT CreatePixelShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                              ID3D11PixelShader **out) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc,
                                    ID3D11DepthStencilState **out) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) override;
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT *support) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT *levels) override;
    HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext **out) override;
    void GetImmediateContext(ID3D11DeviceContext **out) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_level; }

    HRESULT SetMaximumFrameLatency(UINT latency) override;
    HRESULT GetMaximumFrameLatency(UINT *latency) override;

    D3D11DeviceContext *m_immediate = nullptr;
    D3D_FEATURE_LEVEL m_level;
    UINT m_frameLatency = 3;
};

D3D11Device *D3D11_ToDevice(IUnknown *unknown);

GLenum D3D11_CompareFunc(D3D11_COMPARISON_FUNC func);

// Presented frames of a swap chain that the GL queue has not drawn yet.
UINT DXGISwapChain_QueuedFrames(IDXGISwapChain *chain);

// Serial numbers for objects whose identity outlives their address.
uint64_t D3D11_NextSerial(void);
