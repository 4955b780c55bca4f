// The Direct3D 9 face's objects, each an abstract interface of win/d3d9.h
// implemented on the GL core. Reference rules are the platform's: a create
// hands out one reference and every resource holds one on its device; the
// surfaces of a texture, the back buffer and swap chain 0 count on their
// container. The device holds no reference on what is bound to it: an object
// that goes away unbinds itself, so nothing keeps a device alive in a cycle.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/gl/gpu_core.h"
#include "gpu/gl/gpu_kept_picture.h"
#include "win/d3d9.h"

// How one D3DFORMAT lives in OpenGL.
struct D3D9_FORMAT {
    D3DFORMAT Format;
    GLenum Internal;    // texture storage
    GLenum PixelFormat; // client layout for upload and read-back (0 when compressed)
    GLenum PixelType;
    uint8_t UnitBytes; // per texel, or per 4x4 block when compressed
    bool Compressed;
    bool Depth;
    bool Stencil;
    bool RenderTarget; // may be drawn into
    GLint Swizzle[4];  // how sampling reads the stored channels
};

const D3D9_FORMAT *D3D9Format_Get(D3DFORMAT format);
UINT D3D9Format_Pitch(const D3D9_FORMAT *f, UINT width);
UINT D3D9Format_Rows(const D3D9_FORMAT *f, UINT height);
// D3DCOLOR (ARGB) as the four floats a clear takes.
void D3D9_ColorToFloats(D3DCOLOR color, float out[4]);

bool D3D9_TakeFault(int fault);
// The number of D3D9_FAULT_MEMORY_COPY (gpu/d3d9_hooks.h).
constexpr int D3D9_FAULT_MEMORY_COPY_NUMBER = 3;

// Memory copies of textures start as zero bytes. Taken from calloc and left
// as it gives them (a vector's fill would write every byte), a large one
// comes fresh from the system already zero and costs nothing until written.
template <class T> struct D3D9_ZEROED_ALLOCATOR {
    using value_type = T;
    D3D9_ZEROED_ALLOCATOR() = default;
    template <class U> D3D9_ZEROED_ALLOCATOR(const D3D9_ZEROED_ALLOCATOR<U> &) {}
    T *allocate(size_t n) {
        // A copy a test makes the face fail fails as one the system refused.
        void *p = D3D9_TakeFault(D3D9_FAULT_MEMORY_COPY_NUMBER) ? nullptr : std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) { std::free(p); }
    // A new element keeps the zero calloc gave it.
    template <class U> void construct(U *) {}
    template <class U, class... A> void construct(U *p, A &&...args) {
        ::new ((void *)p) U(std::forward<A>(args)...);
    }
    template <class U> bool operator==(const D3D9_ZEROED_ALLOCATOR<U> &) const { return true; }
    template <class U> bool operator!=(const D3D9_ZEROED_ALLOCATOR<U> &) const { return false; }
};
// resize() of an empty one gives zero bytes without writing them.
using D3D9_ZEROED_BYTES = std::vector<uint8_t, D3D9_ZEROED_ALLOCATOR<uint8_t>>;

extern std::atomic<int> g_D3D9LiveObjects;
// A texture laid out as the back buffer of this format is (copies between
// the two are plain copies). The caller asks GpuCore_StorageMade whether
// the driver made its storage.
GLuint D3D9_CreateBackBufferTexture(const D3D9_FORMAT *f, UINT width, UINT height);
// After a Present that put a picture in the window: the test watcher, if any.
void D3D9_TellPresentWatcher(HWND window);
bool D3D9_ShaderModelOverride(DWORD *vs, DWORD *ps);

class D3D9Device;

template <class Base> class D3D9Unknown : public Base {
public:
    D3D9Unknown() { g_D3D9LiveObjects++; }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override {
        ULONG count = --m_refCount;
        if (count == 0) Destroy();
        return count;
    }
    HRESULT QueryInterface(REFIID, void **out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }

protected:
    ~D3D9Unknown() override { g_D3D9LiveObjects--; }
    virtual void Destroy() { delete this; }
    ULONG m_refCount = 1;
};

// One 2D image: a level (or cube face level) of a texture, or a surface of its
// own (render target, depth-stencil, off-screen plain, back buffer). It lives
// in a GL texture (the default and managed pools), in memory (system memory,
// scratch and managed), or both.
class D3D9Surface final : public D3D9Unknown<IDirect3DSurface9> {
public:
    D3D9Surface(D3D9Device *device, IUnknown *container, const D3D9_FORMAT *format, UINT width, UINT height,
                D3DPOOL pool, DWORD usage);
    ~D3D9Surface() override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Sends memory rows of a rectangle to the GL texture.
    void Upload(const RECT &rect, const uint8_t *source, UINT pitch);
    // Reads a rectangle of the GL texture into memory rows.
    void Download(const RECT &rect, uint8_t *dest, UINT pitch);
    // Framebuffer attachment of this image.
    void Attach(GLuint fbo, GLenum attachment) const;
    bool HasTexture() const { return Texture != 0; }
    uint8_t *MemoryAt(LONG x, LONG y) {
        return Memory + (size_t)y * Pitch +
               (size_t)(x / (Format->Compressed ? 4 : 1)) * (Format->Compressed ? 1 : Format->UnitBytes);
    }

    D3D9Device *Device;
    IUnknown *Container; // null for a surface of its own
    const D3D9_FORMAT *Format;
    UINT Width, Height;
    D3DPOOL Pool;
    DWORD Usage;
    bool Lockable = false;
    // The texture keeps alpha 255 in the place of a format's unused byte,
    // which every upload writes, instead of a swizzle that reads it as one:
    // llvmpipe copies from a texture without a swizzle on its fast path.
    bool StoresOpaqueAlpha = false;
    GLuint Texture = 0; // owned by the container when there is one
    GLenum Target = GL_TEXTURE_2D;
    UINT Level = 0;
    int Face = -1;
    uint8_t *Memory = nullptr; // system memory copy (owned by the container when there is one)
    UINT Pitch = 0;
    std::vector<uint8_t> OwnMemory;
    bool Locked = false;
    RECT LockedArea = {};
    DWORD LockFlags = 0;
    std::vector<uint8_t> Staging; // a locked rectangle of a texture without memory
    // A depth image: what its last clear left in a rectangle, while nothing
    // has been drawn with it or written into it since. A clear to the same
    // values inside that rectangle would change nothing and is left out (a
    // 2D program clears a depth buffer it never draws with at every frame).
    struct HELD_CLEAR {
        bool Valid;
        RECT Area;
        bool Depth, Stencil;
        float Z;
        DWORD StencilValue;
    } Held = {};
};

class D3D9Texture final : public D3D9Unknown<IDirect3DTexture9> {
public:
    D3D9Texture(D3D9Device *device, const D3D9_FORMAT *format, UINT width, UINT height, UINT levels,
                DWORD usage, D3DPOOL pool, bool cube);
    ~D3D9Texture() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3DRESOURCETYPE GetType() override { return Cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return Levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **out) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    D3D9Surface *Image(UINT face, UINT level) const {
        return face < Faces() && level < Levels ? Surfaces[face * Levels + level] : nullptr;
    }
    UINT Faces() const { return Cube ? 6 : 1; }

    D3D9Device *Device;
    const D3D9_FORMAT *Format;
    UINT Width, Height, Levels;
    DWORD Usage;
    D3DPOOL Pool;
    bool Cube;
    GLuint Name = 0;
    std::vector<D3D9Surface *> Surfaces;
    std::vector<D3D9_ZEROED_BYTES> Memory;
    // Sampler parameters last sent to Name (the texture's own, as a D3D9
    // sampler is per stage): address u, v, w, mag, min, mip, anisotropy.
    DWORD SentSampler[7] = {0, 0, 0, 0, 0, 0, 0};
};

// The cube face of a texture is reached through the cube interface, which
// shares the texture object.
class D3D9CubeTexture final : public D3D9Unknown<IDirect3DCubeTexture9> {
public:
    explicit D3D9CubeTexture(D3D9Texture *texture) : Tex(texture) {}
    ~D3D9CubeTexture() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override { return Tex->GetDevice(out); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return Tex->Levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override {
        return Tex->GetLevelDesc(level, desc);
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **out) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    D3D9Texture *Tex;
};

class D3D9VolumeTexture final : public D3D9Unknown<IDirect3DVolumeTexture9> {
public:
    D3D9VolumeTexture(D3D9Device *device, const D3D9_FORMAT *format, UINT width, UINT height, UINT depth,
                      D3DPOOL pool);
    ~D3D9VolumeTexture() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX *locked, const D3DBOX *box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;
    void Upload();

    D3D9Device *Device;
    const D3D9_FORMAT *Format;
    UINT Width, Height, Depth;
    D3DPOOL Pool;
    GLuint Name = 0;
    std::vector<uint8_t> Memory;
    bool Locked = false;
};

// Vertex and index buffers: a GL buffer with a memory copy that Lock hands out.
class D3D9Buffer {
public:
    D3D9Buffer(D3D9Device *device, UINT size, DWORD usage, D3DPOOL pool);
    ~D3D9Buffer();
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags);
    HRESULT Unlock();
    D3D9Device *Device;
    UINT Size;
    DWORD Usage;
    D3DPOOL Pool;
    GLuint Name = 0;
    std::vector<uint8_t> Memory;
    int LockCount = 0;
    UINT DirtyBegin = 0, DirtyEnd = 0;
};

class D3D9VertexBuffer final : public D3D9Unknown<IDirect3DVertexBuffer9> {
public:
    D3D9VertexBuffer(D3D9Device *device, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool)
        : Buffer(device, size, usage, pool), FVF(fvf) {}
    ~D3D9VertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override {
        return Buffer.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return Buffer.Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) override;
    D3D9Buffer Buffer;
    DWORD FVF;
};

class D3D9IndexBuffer final : public D3D9Unknown<IDirect3DIndexBuffer9> {
public:
    D3D9IndexBuffer(D3D9Device *device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : Buffer(device, size, usage, pool), Format(format) {}
    ~D3D9IndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override {
        return Buffer.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return Buffer.Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC *desc) override;
    D3D9Buffer Buffer;
    D3DFORMAT Format;
};

class D3D9VertexDeclaration final : public D3D9Unknown<IDirect3DVertexDeclaration9> {
public:
    explicit D3D9VertexDeclaration(D3D9Device *device);
    ~D3D9VertexDeclaration() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count) override;
    D3D9Device *Device;
    std::vector<D3DVERTEXELEMENT9> Elements; // without the end marker
};

class D3D9VertexShader final : public D3D9Unknown<IDirect3DVertexShader9> {
public:
    explicit D3D9VertexShader(D3D9Device *device);
    ~D3D9VertexShader() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3D9Device *Device;
    GLuint Shader = 0;
};

class D3D9PixelShader final : public D3D9Unknown<IDirect3DPixelShader9> {
public:
    explicit D3D9PixelShader(D3D9Device *device);
    ~D3D9PixelShader() override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    // The shader for the shade mode, colours interpolated or taken from the
    // first vertex, and for the alpha test's comparison (a D3DCMP value, 0
    // for no test at all; never failing). Shader is the interpolated one
    // whose test never discards (D3DCMP_ALWAYS); the others are compiled at
    // their first use (Variants: interpolated, then flat, by comparison).
    GLuint ForState(bool flat, DWORD alphaFunc);
    D3D9Device *Device;
    GLuint Shader = 0;
    GLuint Variants[2][D3DCMP_ALWAYS + 1] = {};
    std::string Text; // the program's text, for the variants
};

class D3D9SwapChain final : public IDirect3DSwapChain9 {
public:
    explicit D3D9SwapChain(D3D9Device *device) : Device(device) {}
    HRESULT QueryInterface(REFIID, void **out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Present(const RECT *source, const RECT *dest, HWND window, const void *dirty,
                    DWORD flags) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **out) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS *params) override;
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    D3D9Device *Device;
};

class D3D9Object;

// A pre-transformed triangle list from memory made only of rectangles on
// whole pixels, each sampling its textures texel for texel with point
// sampling and with colours that do not change over it (Rectangles); White:
// those colours are opaque white.
struct D3D9_FF_PS_KEY;

struct D3D9_WHOLE_QUADS {
    bool Rectangles;
    bool White;
};

// Eight fixed-function stages; sixteen samplers for pixel shaders (2.0 and
// up read s0-s15), then the four vertex-texture samplers.
enum {
    D3D9_MAX_STAGES = 8,
    D3D9_MAX_PIXEL_SAMPLERS = 16,
    D3D9_MAX_SAMPLERS = D3D9_MAX_PIXEL_SAMPLERS + 4,
    D3D9_MAX_STREAMS = 16,
    D3D9_MAX_LIGHTS = 8
};

// Where each vertex input reaches the shaders: fixed attribute locations by
// usage, shared by the fixed-function program and user vertex shaders.
enum {
    D3D9_ATTRIB_POSITION = 0,
    D3D9_ATTRIB_NORMAL = 1,
    D3D9_ATTRIB_COLOR0 = 2,
    D3D9_ATTRIB_COLOR1 = 3,
    D3D9_ATTRIB_TEXCOORD0 = 4, // 4..11
    D3D9_ATTRIB_BLENDWEIGHT = 12,
    D3D9_ATTRIB_BLENDINDICES = 13,
    D3D9_ATTRIB_TANGENT = 14,
    D3D9_ATTRIB_BINORMAL = 15,
    D3D9_ATTRIB_COUNT = 16,
    // The second four of eight bone weights and indices share the places of
    // the last two coordinate sets (sixteen inputs are all the device has,
    // as on Direct3D 9: a layout of eight bones with seven or more sets
    // cannot be read whole).
    D3D9_ATTRIB_BLENDINDICES1 = D3D9_ATTRIB_TEXCOORD0 + 6,
    D3D9_ATTRIB_BLENDWEIGHT1 = D3D9_ATTRIB_TEXCOORD0 + 7,
};

// One vertex input of a draw: its attribute location and how it is read
// from its stream.
struct D3D9_VERTEX_INPUT {
    int Location;
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
    UINT Offset;
    UINT Stream;
};

struct D3D9_LIGHT_SLOT {
    D3DLIGHT9 Light;
    bool Enabled;
};

class D3D9Device final : public D3D9Unknown<IDirect3DDevice9> {
public:
    D3D9Device(D3D9Object *d3d, GPU_CORE *core, HWND focus, const D3DPRESENT_PARAMETERS &params);
    ~D3D9Device() override;
    HRESULT Initialize();

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9 **out) override;
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode) override;
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9 **out) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS *params) override;
    HRESULT Present(const RECT *source, const RECT *dest, HWND window, const void *dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9 **out) override;
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **out, HANDLE *shared) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9 **out,
                                HANDLE *shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **out, HANDLE *shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **out, HANDLE *shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **out, HANDLE *shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               DWORD quality, BOOL lockable, IDirect3DSurface9 **out,
                               HANDLE *shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      DWORD quality, BOOL discard, IDirect3DSurface9 **out,
                                      HANDLE *shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                          const POINT *destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest) override;
    HRESULT StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **out, HANDLE *shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *target) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **out) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **out) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override;
    HRESULT GetMaterial(D3DMATERIAL9 *material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **out) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetScissorRect(const RECT *rect) override;
    HRESULT GetScissorRect(RECT *rect) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                   const void *indices, D3DFORMAT indexFormat, const void *data,
                                   UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                    IDirect3DVertexDeclaration9 **out) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **out) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD *fvf) override;
    HRESULT CreateVertexShader(const DWORD *code, IDirect3DVertexShader9 **out) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9 **out) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT start, const int *data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL *data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                            UINT *stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9 **buffer) override;
    HRESULT CreatePixelShader(const DWORD *code, IDirect3DPixelShader9 **out) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9 **out) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count) override;
    HRESULT SetPixelShaderConstantI(UINT start, const int *data, UINT count) override;
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL *data, UINT count) override;

    // Makes GL current for this device; bindings of other users are forgotten.
    void Enter();
    // An object that goes away is unbound from everything.
    void Forget(const void *object);
    GLuint CopyFramebuffer(int which); // two framebuffers for copies (0 read, 1 draw)
    void DefaultPoolObjectCreated() { m_defaultPoolObjects++; }
    void DefaultPoolObjectDestroyed() { m_defaultPoolObjects--; }
    void ForgetProgramsOf(GLuint shader);
    // The shader constants held now (kind as in D3D9_ReadShaderConstants).
    HRESULT ReadConstants(int kind, UINT start, void *out, UINT count) const;

    GPU_CORE *Core;
    D3D9Object *D3D;
    HWND Focus;
    D3DPRESENT_PARAMETERS Params;
    D3D9SwapChain *SwapChain = nullptr;
    D3D9Surface *BackBuffer = nullptr;

    // The back buffer's picture lies in its texture or in the window's own
    // framebuffer (d3d9_backing.cpp). BackBufferInWindow: whether the back
    // buffer can be drawn in the window now; its picture is brought there
    // first unless the caller overwrites all of it. BackBufferToTexture
    // brings the picture back into the texture, for any use of it as a
    // texture. ReadBackBufferInWindow reads a rectangle where it lies
    // (false: the picture is in the texture).
    bool BackBufferInWindow(bool overwrite);
    void BackBufferToTexture();
    bool ReadBackBufferInWindow(const RECT &r, uint8_t *dest, UINT pitch);
    // 1 the picture lies in the window, 0 in the texture, 2 it was
    // discarded by a Present; and what the device found of its window's
    // swaps (1 they keep the back buffer, 0 they do not, -1 not known yet).
    int BackingState() const { return m_backing; }
    int SwapKeepsPicture() const { return m_swapKeeps; }

private:
    void Destroy() override;
    HRESULT MakeBackBuffer();
    void SetDefaultStates();
    bool PrepareDraw(D3DPRIMITIVETYPE type, UINT count, GLenum *mode, UINT *vertices);
    // The inputs of the draw being prepared, by the declaration or else the
    // FVF code, into m_inputs; false when it has neither.
    bool GatherVertexInputs();
    // Sends m_inputs (PrepareDraw gathers them first) and, for a draw that
    // is not from memory, the streams.
    void ApplyVertexInput(bool fromMemory);
    // withDepth: the depth buffer is attached for this use (a test, or a
    // clear of it); overwrite: the use writes every pixel of the target.
    void ApplyTargets(bool withDepth, bool overwrite = false);
    // A rectangle's first row on the bound surface: the window's rows go
    // bottom up.
    GLint SurfaceY(LONG top, LONG height) const {
        return m_direct ? (GLint)TargetHeight() - (GLint)(top + height) : (GLint)top;
    }
    void ApplyRasterState();
    // bound: the attribute locations the draw binds (bit n: location n).
    GLuint FixedFunctionProgram(bool flat, bool fixedVS, bool pretransformed, unsigned bound, bool fixedPS,
                                GLuint vs, GLuint ps);
    GLuint FixedFunctionPixelShader(bool flat);
    // What a draw from memory is (d3d9_whole_quads.cpp); m_wholeQuads holds
    // the answer for the draw being prepared.
    D3D9_WHOLE_QUADS WholeQuads(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) const;
    // Whether flat shading of a draw from memory gives what interpolation
    // gives: a triangle list whose colours, as the vertex stage passes them
    // on, are the same at every vertex of each triangle (m_evenColours holds
    // the answer for the draw being prepared).
    bool EvenColours(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) const;
    bool ReadsTexelAlone(const D3D9_FF_PS_KEY &key) const;
    bool AlphaTestDropsOnlyWhatBlendKeeps() const;
    void UploadFixedFunctionBlock();
    void BindTextures(bool fixedPS);
    void UploadShaderConstants(GLuint program);
    UINT TargetWidth() const;
    UINT TargetHeight() const;
    D3DVIEWPORT9 EffectiveViewport() const;
    GLuint StreamBuffer(const void *data, UINT size, GLintptr *offset, int which);

    D3D9_FORMAT m_dummy;
    int m_defaultPoolObjects = 0;
    bool m_inScene = false;
    bool m_lost = false;
    uint64_t m_epoch = 0;
    GLuint m_fbo = 0;
    GLuint m_copyFbo[2] = {0, 0};
    GLuint m_vao = 0;
    GLuint m_stream[2] = {0, 0}; // vertex and index streams of the UP draws
    GLintptr m_streamHead[2] = {0, 0};
    GLuint m_ffBlock = 0;
    std::vector<uint8_t> m_ffSent; // what m_ffBlock holds
    GLuint m_samplers[D3D9_MAX_SAMPLERS] = {};
    bool m_samplerDirty[D3D9_MAX_SAMPLERS] = {};
    // The texture bound to each unit by the last draw, and whether the units
    // still hold what it bound (another user of GL, or a texture that went
    // away, which GL unbinds and whose name may come back, says no).
    GLuint m_unitTexture[D3D9_MAX_SAMPLERS] = {};
    bool m_unitsKnown = false;
    std::vector<GLsync> m_frames;

    DWORD m_rs[D3D9_RENDER_STATE_COUNT] = {};
    DWORD m_tss[D3D9_MAX_STAGES][D3D9_TEXTURE_STAGE_STATE_COUNT] = {};
    DWORD m_samp[D3D9_MAX_SAMPLERS][D3D9_SAMPLER_STATE_COUNT] = {};
    IDirect3DBaseTexture9 *m_textures[D3D9_MAX_SAMPLERS] = {};
    D3D9Surface *m_target = nullptr;
    D3D9Surface *m_depth = nullptr;
    D3DVIEWPORT9 m_viewport = {};
    RECT m_scissor = {};
    D3DMATRIX m_world, m_view, m_proj, m_texMatrix[D3D9_MAX_STAGES];
    D3DMATERIAL9 m_material = {};
    std::map<DWORD, D3D9_LIGHT_SLOT> m_lights;
    DWORD m_fvf = 0;
    D3D9VertexDeclaration *m_decl = nullptr;
    D3D9VertexShader *m_vs = nullptr;
    D3D9PixelShader *m_ps = nullptr;
    float m_vsConstF[256][4] = {};
    int m_vsConstI[16][4] = {};
    int m_vsConstB[16] = {};
    float m_psConstF[224][4] = {};
    int m_psConstI[16][4] = {};
    int m_psConstB[16] = {};
    // Every constant write counts here and stamps the registers it wrote
    // with the count (m_constStamps, the six files one after another, in the
    // order above): a program takes again only the registers written since
    // its last upload, one range per file.
    uint64_t m_constVersion = 1;
    enum {
        CONST_VSF = 0,
        CONST_VSI = 256,
        CONST_VSB = 272,
        CONST_PSF = 288,
        CONST_PSI = 512,
        CONST_PSB = 528,
        CONST_END = 544
    };
    uint64_t m_constStamps[CONST_END] = {};
    void StampConstants(int file, UINT start, UINT count, UINT registers);
    // The registers [*first, *last] of the file of registers count written
    // after version; false when none was.
    bool ChangedConstants(int file, UINT registers, uint64_t version, UINT *first, UINT *last) const;
    struct PROGRAM_UNIFORMS {
        GLint VSF, VSI, VSB, HalfPixel, PSF, PSI, PSB, AlphaTest;
        // Elements of each array the program uses (arrays are cut after their last used element).
        GLint VSFSize, VSISize, VSBSize, PSFSize, PSISize, PSBSize;
        GLint Blocks; // uniform blocks besides the fixed-function one
        uint64_t Version;
    };
    // The float registers of both stages as uniform buffers, so that a
    // program's constant blocks (DR_CBUFFER) read them in ranges of 16.
    GLuint m_constBlocks[2] = {};
    uint64_t m_constBlockVersion = 0;
    bool m_constBlocksBound = false; // their ranges on binding points 16-45
    void BindConstantBlocks();
    std::map<GLuint, PROGRAM_UNIFORMS> m_uniforms; // by program
    struct STREAM {
        D3D9VertexBuffer *Buffer;
        UINT Offset, Stride;
    } m_streams[D3D9_MAX_STREAMS] = {};
    D3D9IndexBuffer *m_indices = nullptr;
    std::map<std::pair<GLuint, GLuint>, GLuint> m_programs;
    // The fixed-function vertex stage, and its form for pre-transformed
    // vertices alone (llvmpipe runs vertex programs a vertex lane at a time
    // through every branch, so the lighting it never takes still costs),
    // for each set of bound inputs: by pre-transformed | bound << 1.
    std::map<unsigned, GLuint> m_ffVertexShaders;
    std::map<std::string, GLuint> m_ffPixelShaders; // by the bytes of their D3D9_FF_PS_KEY
    // The vertex inputs of the draw being prepared, kept from draw to draw so
    // that gathering them allocates nothing: the locations they bind (bit n:
    // location n) and, for an FVF code, each coordinate set's size.
    std::vector<D3D9_VERTEX_INPUT> m_inputs;
    unsigned m_inputLocations = 0;
    int m_inputTexSizes[8] = {};
    // What m_vao holds (nothing else changes it): the locations enabled and
    // the format last given to each, so that a draw sends only what differs.
    unsigned m_vaoEnabled = 0;
    D3D9_VERTEX_INPUT m_vaoInputs[D3D9_ATTRIB_COUNT] = {};
    bool m_targetsDirty = true;
    bool m_depthAttached = false;
    // Drawing into the window's framebuffer: the bound surface, with the
    // clip-space origin at its lower left (sent with the targets).
    bool m_direct = false;
    enum { BACKING_TEXTURE = 0, BACKING_WINDOW = 1, BACKING_DISCARDED = 2 };
    int m_backing = BACKING_TEXTURE;
    // The window last asked whether it keeps 8 bits of every channel.
    SDL_Window *m_askedWindow = nullptr;
    bool m_windowHoldsPicture = false;
    // Whether swaps of the window keep its back buffer, for this window and size.
    SDL_Window *m_probedWindow = nullptr;
    int m_probedWidth = 0, m_probedHeight = 0;
    int m_swapKeeps = -1;
    void BlitBackBuffer(bool toWindow);
    void CopyWithWindow(D3D9Surface *surface, const RECT &inSurface, const RECT &inWindow, bool intoWindow);
    // Present of a picture lying in the window: the swap, as the swap
    // effect and the window's swaps allow.
    void SwapWindowPicture(SDL_Window *window);
    // Every swap of a window the device shows a picture in (the context on
    // that window), and what D3D9_SetSwapsLoseWindowPicture asks of it.
    void SwapWindow(SDL_Window *window);
    D3D9_WHOLE_QUADS m_wholeQuads = {false, false};
    bool m_evenColours = false;
    // The last picture presented to each window, which it shows again on a repaint.
    std::map<HWND, std::unique_ptr<GPU_KEPT_PICTURE>> m_kept;
    // The same for a back buffer presented whole to a window of its size,
    // kept as a copy of the back buffer: a copy between two textures of one
    // layout costs the driver little, where reading the window's own
    // framebuffer back costs it a full-screen pass.
    struct KEPT_COPY {
        D3D9Device *Device = nullptr;
        HWND Window = nullptr;
        GLuint Texture = 0, Framebuffer = 0;
        UINT Width = 0, Height = 0;
        const D3D9_FORMAT *Format = nullptr;
    };
    std::map<HWND, std::unique_ptr<KEPT_COPY>> m_keptCopies;
    void KeepCopy(HWND hwnd);
    static void ShowKeptCopy(void *owner);
    static void ReleaseKeptCopy(KEPT_COPY *kept);
};

class D3D9Object final : public D3D9Unknown<IDirect3D9> {
public:
    explicit D3D9Object(GPU_CORE *core) : Core(core) {}
    ~D3D9Object() override;
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *id) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT format) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE ms, DWORD *levels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                   D3DFORMAT dsFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                         D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **out) override;
    GPU_CORE *Core;
};

// Fills the capabilities the face reports (shared by IDirect3D9 and the device).
void D3D9_FillCaps(D3DCAPS9 *caps);
