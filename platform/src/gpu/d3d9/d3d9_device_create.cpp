// The device's creates of textures, surfaces and buffers. Memory the system
// cannot give, or storage the driver cannot make, fails a create with
// E_OUTOFMEMORY and nothing of it left.
#include <algorithm>
#include <cstdint>
#include <new>

#include "gpu/d3d9/d3d9_objects.h"

namespace {

void ApplySwizzle(GLuint texture, const D3D9_FORMAT *f) {
    if (f->Depth) return;
    glTextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, f->Swizzle);
}

// llvmpipe draws quads from and into 8-bit pictures kept blue first much
// faster than ones kept red first (its fast path reads and writes only that
// order), and GL lets the driver choose the order only for a texture
// allocated level by level with an unsized format and BGRA pixels. One-level
// pictures and the back buffer are kept so. The fast path takes a sample on
// a texel boundary as the texel below it, where the platform takes the one
// above: other render targets keep the red-first order, so that scaled copies
// between them (which the fast path would take) stay exact, and the draws
// that give it a texel-only shader are those that copy texels whole.
bool KeepsBGRALayout(const D3D9_FORMAT *f, UINT levels) {
    return f->Internal == GL_RGBA8 && f->PixelFormat == GL_BGRA && f->PixelType == GL_UNSIGNED_BYTE &&
           levels == 1;
}

void AllocateBGRALayout(GLuint name, UINT width, UINT height) {
    GLint bound = 0; // the unit's binding belongs to the draw state
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)width, (GLsizei)height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTextureParameteri(name, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// Bytes of a chain of levels in the format, as the driver stores them.
uint64_t ChainBytes(const D3D9_FORMAT *f, UINT width, UINT height, UINT levels) {
    uint64_t bytes = 0;
    for (UINT l = 0; l < levels; l++)
        bytes += (uint64_t)D3D9Format_Pitch(f, std::max(1u, width >> l)) *
                 D3D9Format_Rows(f, std::max(1u, height >> l));
    return bytes;
}

UINT LevelCount(UINT width, UINT height, UINT depth = 1) {
    UINT levels = 1;
    while (width > 1 || height > 1 || depth > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        depth = std::max(1u, depth / 2);
        levels++;
    }
    return levels;
}

} // namespace

// A texture laid out as the back buffer of this format is (copies between
// the two are plain copies).
GLuint D3D9_CreateBackBufferTexture(const D3D9_FORMAT *f, UINT width, UINT height) {
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    if (KeepsBGRALayout(f, 1))
        AllocateBGRALayout(name, width, height);
    else
        glTextureStorage2D(name, 1, f->Internal, (GLsizei)width, (GLsizei)height);
    ApplySwizzle(name, f);
    return name;
}

HRESULT D3D9Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    if (f->Compressed && !Core->HasS3TC) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->RenderTarget) return D3DERR_INVALIDCALL;
    if (f->Depth && !(usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    const UINT maxLevels = LevelCount(width, height);
    if (levels == 0 || levels > maxLevels) levels = levels == 0 ? maxLevels : maxLevels;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
    Enter();
    // Memory the system cannot give, or storage the driver cannot make,
    // fails the create with nothing of it left.
    D3D9Texture *t = nullptr;
    try {
        t = new D3D9Texture(this, f, width, height, levels, usage, pool, false);
        t->Surfaces.reserve(levels);
        t->Memory.resize(pool != D3DPOOL_DEFAULT ? levels : 0);
    } catch (const std::bad_alloc &) {
        if (t) t->Release();
        return E_OUTOFMEMORY;
    }
    bool opaqueAlpha = false;
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        glCreateTextures(GL_TEXTURE_2D, 1, &t->Name);
        const bool bgra = KeepsBGRALayout(f, levels) && !(usage & D3DUSAGE_RENDERTARGET);
        GpuCore_BeginStorage();
        if (bgra)
            AllocateBGRALayout(t->Name, width, height);
        else
            glTextureStorage2D(t->Name, (GLsizei)levels, f->Internal, (GLsizei)width, (GLsizei)height);
        if (!GpuCore_StorageMade(ChainBytes(f, width, height, levels))) {
            t->Release();
            return E_OUTOFMEMORY;
        }
        glTextureParameteri(t->Name, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
        // A picture without alpha that is only ever uploaded (X8R8G8B8)
        // stores alpha 255, starting opaque black, in place of the swizzle.
        opaqueAlpha = bgra && f->Swizzle[3] == GL_ONE;
        if (opaqueAlpha) {
            const uint8_t black[4] = {0, 0, 0, 255};
            glClearTexImage(t->Name, 0, GL_BGRA, GL_UNSIGNED_BYTE, black);
        } else {
            ApplySwizzle(t->Name, f);
        }
    }
    const bool memory = pool != D3DPOOL_DEFAULT;
    try {
        for (UINT l = 0; l < levels; l++) {
            UINT w = std::max(1u, width >> l), h = std::max(1u, height >> l);
            D3D9Surface *s = new D3D9Surface(this, t, f, w, h, pool, usage);
            t->Surfaces.push_back(s);
            s->Texture = t->Name;
            s->Level = l;
            s->Lockable = (usage & D3DUSAGE_DYNAMIC) != 0 && !f->Depth;
            s->StoresOpaqueAlpha = opaqueAlpha;
            if (memory) {
                t->Memory[l].resize((size_t)s->Pitch * D3D9Format_Rows(f, h));
                s->Memory = t->Memory[l].data();
            }
        }
    } catch (const std::bad_alloc &) {
        t->Release();
        return E_OUTOFMEMORY;
    }
    *out = t;
    return D3D_OK;
}

HRESULT D3D9Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || f->Depth || edge == 0 || edge > 8192) return D3DERR_INVALIDCALL;
    if (f->Compressed && !Core->HasS3TC) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !f->RenderTarget))
        return D3DERR_INVALIDCALL;
    const UINT maxLevels = LevelCount(edge, edge);
    if (levels == 0 || levels > maxLevels) levels = maxLevels;
    Enter();
    D3D9Texture *t = nullptr;
    D3D9CubeTexture *cube = nullptr;
    try {
        t = new D3D9Texture(this, f, edge, edge, levels, usage, pool, true);
        cube = new D3D9CubeTexture(t);
        t->Surfaces.reserve(6 * levels);
        t->Memory.resize(pool != D3DPOOL_DEFAULT ? 6 * levels : 0);
    } catch (const std::bad_alloc &) {
        if (cube)
            cube->Release();
        else if (t)
            t->Release();
        return E_OUTOFMEMORY;
    }
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &t->Name);
        GpuCore_BeginStorage();
        glTextureStorage2D(t->Name, (GLsizei)levels, f->Internal, (GLsizei)edge, (GLsizei)edge);
        if (!GpuCore_StorageMade(6 * ChainBytes(f, edge, edge, levels))) {
            cube->Release();
            return E_OUTOFMEMORY;
        }
        glTextureParameteri(t->Name, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
        ApplySwizzle(t->Name, f);
    }
    const bool memory = pool != D3DPOOL_DEFAULT;
    try {
        for (UINT face = 0; face < 6; face++)
            for (UINT l = 0; l < levels; l++) {
                UINT w = std::max(1u, edge >> l);
                D3D9Surface *s = new D3D9Surface(this, cube, f, w, w, pool, usage);
                t->Surfaces.push_back(s);
                s->Texture = t->Name;
                s->Target = GL_TEXTURE_CUBE_MAP;
                s->Level = l;
                s->Face = (int)face;
                s->Lockable = (usage & D3DUSAGE_DYNAMIC) != 0;
                if (memory) {
                    D3D9_ZEROED_BYTES &m = t->Memory[face * levels + l];
                    m.resize((size_t)s->Pitch * D3D9Format_Rows(f, w));
                    s->Memory = m.data();
                }
            }
    } catch (const std::bad_alloc &) {
        cube->Release();
        return E_OUTOFMEMORY;
    }
    *out = cube;
    return D3D_OK;
}

HRESULT D3D9Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9 **out,
                                        HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || f->Depth || f->Compressed || width == 0 || height == 0 || depth == 0 || width > 2048 ||
        height > 2048 || depth > 2048 || levels > 1)
        return D3DERR_INVALIDCALL;
    Enter();
    const size_t bytes = (size_t)width * height * depth * f->UnitBytes;
    D3D9VolumeTexture *v = nullptr;
    try {
        v = new D3D9VolumeTexture(this, f, width, height, depth, pool);
        if (pool != D3DPOOL_DEFAULT) v->Memory.assign(bytes, 0);
    } catch (const std::bad_alloc &) {
        if (v) v->Release();
        return E_OUTOFMEMORY;
    }
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        glCreateTextures(GL_TEXTURE_3D, 1, &v->Name);
        GpuCore_BeginStorage();
        glTextureStorage3D(v->Name, 1, f->Internal, (GLsizei)width, (GLsizei)height, (GLsizei)depth);
        if (!GpuCore_StorageMade(bytes)) {
            v->Release();
            return E_OUTOFMEMORY;
        }
        ApplySwizzle(v->Name, f);
    }
    *out = v;
    return D3D_OK;
}

namespace {
// A vertex or index buffer, or E_OUTOFMEMORY when its memory copy or the
// driver's storage cannot be had.
template <class Buffer, class Kind, class Interface>
HRESULT MakeBuffer(D3D9Device *device, UINT length, DWORD usage, Kind kind, D3DPOOL pool, Interface **out) {
    Buffer *buffer = nullptr;
    GpuCore_BeginStorage();
    try {
        buffer = new Buffer(device, length, usage, kind, pool);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (buffer->Buffer.Name && !GpuCore_StorageMade(length)) {
        buffer->Release();
        return E_OUTOFMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}
} // namespace

HRESULT D3D9Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0) return D3DERR_INVALIDCALL;
    return MakeBuffer<D3D9VertexBuffer>(this, length, usage, fvf, pool, out);
}

HRESULT D3D9Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    return MakeBuffer<D3D9IndexBuffer>(this, length, usage, format, pool, out);
}

namespace {
// Null when the memory or the driver's storage cannot be had.
D3D9Surface *MakeStandaloneSurface(D3D9Device *device, const D3D9_FORMAT *f, UINT width, UINT height,
                                   D3DPOOL pool, DWORD usage) {
    D3D9Surface *s = nullptr;
    try {
        s = new D3D9Surface(device, nullptr, f, width, height, pool, usage);
        if (pool != D3DPOOL_DEFAULT) {
            s->OwnMemory.assign((size_t)s->Pitch * D3D9Format_Rows(f, height), 0);
            s->Memory = s->OwnMemory.data();
            return s;
        }
    } catch (const std::bad_alloc &) {
        if (s) s->Release();
        return nullptr;
    }
    GpuCore_BeginStorage();
    if (usage & D3DUSAGE_RENDERTARGET) {
        // Laid out as the back buffer, so that copies of the same size between
        // the two are plain copies.
        s->Texture = D3D9_CreateBackBufferTexture(f, width, height);
    } else {
        glCreateTextures(GL_TEXTURE_2D, 1, &s->Texture);
        glTextureStorage2D(s->Texture, 1, f->Internal, (GLsizei)width, (GLsizei)height);
        ApplySwizzle(s->Texture, f);
    }
    if (!GpuCore_StorageMade(ChainBytes(f, width, height, 1))) {
        s->Release();
        return nullptr;
    }
    return s;
}
} // namespace

HRESULT D3D9Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                       DWORD, BOOL lockable, IDirect3DSurface9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || !f->RenderTarget || ms != D3DMULTISAMPLE_NONE || width == 0 || height == 0 || width > 8192 ||
        height > 8192)
        return D3DERR_INVALIDCALL;
    Enter();
    D3D9Surface *s = MakeStandaloneSurface(this, f, width, height, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    if (!s) return E_OUTOFMEMORY;
    s->Lockable = lockable != FALSE;
    *out = s;
    return D3D_OK;
}

HRESULT D3D9Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE ms, DWORD, BOOL, IDirect3DSurface9 **out,
                                              HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || !f->Depth || ms != D3DMULTISAMPLE_NONE || width == 0 || height == 0 || width > 8192 ||
        height > 8192)
        return D3DERR_INVALIDCALL;
    Enter();
    *out = MakeStandaloneSurface(this, f, width, height, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
    return *out ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT D3D9Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9 **out, HANDLE *) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f || f->Depth || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (f->Compressed && !Core->HasS3TC) return D3DERR_INVALIDCALL;
    Enter();
    *out = MakeStandaloneSurface(this, f, width, height, pool, 0);
    return *out ? D3D_OK : E_OUTOFMEMORY;
}
