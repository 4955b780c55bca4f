// The face's resources: surfaces and textures with their two homes (GL
// texture and memory), vertex and index buffers, declarations and shaders.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "gpu/d3d9/d3d9_draw.h"

namespace {

bool ValidRect(const RECT &r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (UINT)r.right <= width &&
           (UINT)r.bottom <= height;
}

HRESULT HandOutDevice(D3D9Device *device, IDirect3DDevice9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

} // namespace

// ---- surfaces ----

D3D9Surface::D3D9Surface(D3D9Device *device, IUnknown *container, const D3D9_FORMAT *format, UINT width,
                         UINT height, D3DPOOL pool, DWORD usage)
    : Device(device), Container(container), Format(format), Width(width), Height(height), Pool(pool),
      Usage(usage) {
    // Pitch is worked out once from the format and width. A memory-backed lock hands it out, and
    // UnlockRect uploads from Memory with it.
    Pitch = D3D9Format_Pitch(format, width);
    // Only a surface without a container holds a device reference and counts as a default-pool
    // object; a surface inside a texture leaves both to its container. The destructor undoes
    // exactly what is done here.
    if (!container) {
        Device->AddRef();
        if (pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectCreated();
    }
}

// Only a standalone surface deletes its own GL texture; the texture that contains a surface
// deletes its own GL name.
D3D9Surface::~D3D9Surface() {
    if (!Container) {
        Device->Enter();
        Device->Forget(this);
        if (Texture) glDeleteTextures(1, &Texture);
        if (Pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectDestroyed();
        Device->Release();
    }
}

ULONG D3D9Surface::AddRef() {
    // A contained surface shares its container's count, so a surface handed out by GetSurfaceLevel
    // keeps the whole texture alive.
    return Container ? Container->AddRef() : D3D9Unknown::AddRef();
}

ULONG D3D9Surface::Release() {
    return Container ? Container->Release() : D3D9Unknown::Release();
}

HRESULT D3D9Surface::GetDevice(IDirect3DDevice9 **out) {
    // The caller receives a reference of its own to the device and must release it.
    return HandOutDevice(Device, out);
}

HRESULT D3D9Surface::GetDesc(D3DSURFACE_DESC *desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {Format->Format, D3DRTYPE_SURFACE, Usage, Pool, D3DMULTISAMPLE_NONE, 0, Width, Height};
    return D3D_OK;
}

namespace {

// Whether every four-byte texel of a row has 255 in its fourth byte: the
// row's texels ANDed together, sixteen at a time into four separate
// accumulators, without a branch per texel (a movie picture is read whole at
// every upload, right after it was written, and a scalar pass over it costs
// about three times what the memory does).
bool RowIsOpaque(const uint8_t *row, GLsizei w) {
    // The accumulators start as all ones, so ANDing leaves set only the bits that every texel has.
    // Four independent accumulators keep each load from waiting on the previous AND.
    __m128i a0 = _mm_set1_epi32(-1), a1 = a0, a2 = a0, a3 = a0;
    GLsizei x = 0;
    // Each pass reads 64 bytes, which is sixteen texels. For w = 20, one pass covers texels 0 to
    // 15 and the tail loop covers 16 to 19.
    for (; x + 16 <= w; x += 16) {
        const uint8_t *at = row + (size_t)x * 4;
        a0 = _mm_and_si128(a0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
        a1 = _mm_and_si128(a1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16)));
        a2 = _mm_and_si128(a2, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 32)));
        a3 = _mm_and_si128(a3, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 48)));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes),
                     _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(a2, a3)));
    // Each lane holds the AND of the texels at the same position modulo four, so folding the four
    // lanes gives the AND of every texel the vector loop read.
    uint32_t all = lanes[0] & lanes[1] & lanes[2] & lanes[3];
    for (; x < w; x++) {
        uint32_t texel;
        std::memcpy(&texel, row + (size_t)x * 4, 4);
        all &= texel;
    }
    // A little-endian load puts the fourth byte on top, so this is 255 only when every texel's
    // fourth byte is 255. A row of width zero counts as opaque.
    return all >> 24 == 255;
}

// Four-byte texels with their fourth byte set to 255: the source itself when
// it has it already (a picture without alpha written as opaque), else a copy;
// null when the copy's memory cannot be had.
const uint8_t *WithOpaqueAlpha(const uint8_t *source, UINT pitch, GLsizei w, GLsizei h, UINT *outPitch) {
    GLsizei y = 0;
    // The scan stops at the first row that is not opaque. When every row is opaque, the source is
    // returned unchanged and outPitch is left as it was, so the caller keeps its own pitch.
    while (y < h && RowIsOpaque(source + (size_t)y * pitch, w))
        y++;
    if (y == h) return source;
    // The copy is thread_local and reused, so the pointer returned stays valid only until the next
    // call on the same thread. Upload uses it at once. The vector keeps the size of the largest
    // picture seen.
    static thread_local std::vector<uint8_t> copy;
    // The copy is tightly packed whatever the source pitch. For example, w = 100 with a source
    // pitch of 512 gives an outPitch of 400.
    const size_t rowBytes = (size_t)w * 4;
    try {
        copy.resize(rowBytes * (size_t)h);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    for (y = 0; y < h; y++) {
        uint8_t *to = &copy[rowBytes * (size_t)y];
        std::memcpy(to, source + (size_t)y * pitch, rowBytes);
        for (GLsizei x = 0; x < w; x++)
            to[x * 4 + 3] = 255;
    }
    *outPitch = (UINT)rowBytes;
    return copy.data();
}

} // namespace

void D3D9Surface::Upload(const RECT &r, const uint8_t *source, UINT pitch) {
    if (!Texture) return;
    // Upload writes rectangle r of source into this surface's Level, and its Face when it has one.
    // It does nothing when no GL texture exists.
    Held.Valid = false;
    // Written in part: the rest of the picture must be there too.
    if (this == Device->BackBuffer) Device->BackBufferToTexture();
    Device->Enter();
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    // Compressed rows are counted by D3D9Format_Rows. Each row is copied into a tightly packed
    // buffer, because the compressed calls here are given no row length.
    if (Format->Compressed) {
        const UINT rows = D3D9Format_Rows(Format, (UINT)h);
        const UINT rowBytes = D3D9Format_Pitch(Format, (UINT)w);
        // Without the memory for a copy the texture keeps what it had.
        std::vector<uint8_t> packed;
        try {
            packed.resize((size_t)rows * rowBytes);
        } catch (const std::bad_alloc &) {
            return;
        }
        for (UINT y = 0; y < rows; y++)
            std::memcpy(&packed[(size_t)y * rowBytes], source + (size_t)y * pitch, rowBytes);
        // A non-negative Face means the texture is layered. The face is then the z offset with a
        // depth of one. A negative Face means a plain 2D texture.
        if (Face >= 0)
            glCompressedTextureSubImage3D(Texture, (GLint)Level, r.left, r.top, Face, w, h, 1,
                                          Format->Internal, (GLsizei)packed.size(), packed.data());
        else
            glCompressedTextureSubImage2D(Texture, (GLint)Level, r.left, r.top, w, h, Format->Internal,
                                          (GLsizei)packed.size(), packed.data());
        return;
    }
    // For surfaces that store opaque alpha, the texels pass through WithOpaqueAlpha, which may
    // replace both source and pitch. A null result leaves the texture as it was.
    if (StoresOpaqueAlpha) source = WithOpaqueAlpha(source, pitch, w, h, &pitch);
    if (!source) return;
    // GL_UNPACK_ROW_LENGTH counts pixels, not bytes. For example, a pitch of 1024 with 4-byte
    // units gives 256. It is reset to 0 afterwards so that later uploads read packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(pitch / Format->UnitBytes));
    if (Face >= 0)
        glTextureSubImage3D(Texture, (GLint)Level, r.left, r.top, Face, w, h, 1, Format->PixelFormat,
                            Format->PixelType, source);
    else
        glTextureSubImage2D(Texture, (GLint)Level, r.left, r.top, w, h, Format->PixelFormat,
                            Format->PixelType, source);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void D3D9Surface::Download(const RECT &r, uint8_t *dest, UINT pitch) {
    if (!Texture) return;
    Device->Enter();
    // The back buffer is read from the window when ReadBackBufferInWindow succeeds; otherwise it
    // falls through to reading the texture.
    if (this == Device->BackBuffer && Device->ReadBackBufferInWindow(r, dest, pitch)) return;
    // Queued drawing into the texture must land before it is copied out.
    glFinish();
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    if (Format->Compressed) {
        const UINT rows = D3D9Format_Rows(Format, (UINT)h);
        const UINT rowBytes = D3D9Format_Pitch(Format, (UINT)w);
        std::vector<uint8_t> packed((size_t)rows * rowBytes);
        // A texture that is not layered is read at z 0.
        glGetCompressedTextureSubImage(Texture, (GLint)Level, r.left, r.top, Face >= 0 ? Face : 0, w, h, 1,
                                       (GLsizei)packed.size(), packed.data());
        for (UINT y = 0; y < rows; y++)
            std::memcpy(dest + (size_t)y * pitch, &packed[(size_t)y * rowBytes], rowBytes);
        return;
    }
    // The row length is set in pixels, as for uploads. The destination size given to GL is pitch
    // times h bytes.
    glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(pitch / Format->UnitBytes));
    glGetTextureSubImage(Texture, (GLint)Level, r.left, r.top, Face >= 0 ? Face : 0, w, h, 1,
                         Format->PixelFormat, Format->PixelType, (GLsizei)((size_t)pitch * (size_t)h), dest);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void D3D9Surface::Attach(GLuint fbo, GLenum attachment) const {
    // A layered texture attaches only its Face layer at Level; any other texture attaches the
    // whole level.
    if (Face >= 0)
        glNamedFramebufferTextureLayer(fbo, attachment, Texture, (GLint)Level, Face);
    else
        glNamedFramebufferTexture(fbo, attachment, Texture, (GLint)Level);
}

HRESULT D3D9Surface::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    // Only one lock at a time is allowed; a second LockRect before UnlockRect fails.
    if (!locked || Locked) return D3DERR_INVALIDCALL;
    // Memory-backed images lock in place; a default-pool image only when it
    // was made lockable (a lockable render target or back buffer, a dynamic
    // texture), through a copy of the rectangle.
    if (!Memory && !(Lockable && Texture)) return D3DERR_INVALIDCALL;
    // A null rect locks the whole surface.
    RECT r = rect ? *rect : RECT{0, 0, (LONG)Width, (LONG)Height};
    // A rectangle must be non-empty and lie inside the surface, with right and bottom exclusive.
    // For example, {0,0,4,4} fits a 4×4 surface but {0,0,5,4} does not.
    if (!ValidRect(r, Width, Height)) return D3DERR_INVALIDCALL;
    // For compressed formats, left and top must both be multiples of four. For example, left 8
    // with top 6 fails, since 6 & 3 is 2.
    if (Format->Compressed && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
    // The lock state is recorded before staging is allocated and is undone if the allocation
    // fails.
    Locked = true;
    LockedArea = r;
    LockFlags = flags;
    if (Memory) {
        // A memory lock points into Memory at the rectangle's corner, with the full surface Pitch.
        locked->pBits = MemoryAt(r.left, r.top);
        locked->Pitch = (INT)Pitch;
        return D3D_OK;
    }
    // The staging pitch covers only the rectangle's width, so Pitch here differs from the memory
    // case. UnlockRect recomputes the same value.
    const UINT pitch = D3D9Format_Pitch(Format, (UINT)(r.right - r.left));
    try {
        Staging.assign((size_t)pitch * D3D9Format_Rows(Format, (UINT)(r.bottom - r.top)), 0);
    } catch (const std::bad_alloc &) {
        Locked = false;
        return E_OUTOFMEMORY;
    }
    // With D3DLOCK_DISCARD the read-back is skipped and staging stays zero-filled.
    if (!(flags & D3DLOCK_DISCARD)) Download(r, Staging.data(), pitch);
    locked->pBits = Staging.data();
    locked->Pitch = (INT)pitch;
    return D3D_OK;
}

HRESULT D3D9Surface::UnlockRect() {
    if (!Locked) return D3DERR_INVALIDCALL;
    Locked = false;
    // A read-only lock sends nothing back; it only frees the staging.
    if (LockFlags & D3DLOCK_READONLY) {
        Staging.clear();
        return D3D_OK;
    }
    if (Memory) {
        // A managed image sends what was written to its texture now.
        if (Texture) Upload(LockedArea, MemoryAt(LockedArea.left, LockedArea.top), Pitch);
    } else {
        Upload(LockedArea, Staging.data(),
               D3D9Format_Pitch(Format, (UINT)(LockedArea.right - LockedArea.left)));
        Staging.clear();
    }
    return D3D_OK;
}

// ---- textures ----

D3D9Texture::D3D9Texture(D3D9Device *device, const D3D9_FORMAT *format, UINT width, UINT height, UINT levels,
                         DWORD usage, D3DPOOL pool, bool cube)
    : Device(device), Format(format), Width(width), Height(height), Levels(levels), Usage(usage), Pool(pool),
      Cube(cube) {
    // The texture holds one device reference and one default-pool count on behalf of itself and
    // all its surfaces.
    Device->AddRef();
    if (pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectCreated();
}

D3D9Texture::~D3D9Texture() {
    Device->Enter();
    Device->Forget(this);
    // The surfaces are deleted directly rather than released, since their counts belong to the
    // texture.
    for (D3D9Surface *s : Surfaces)
        delete s;
    if (Name) glDeleteTextures(1, &Name);
    if (Pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectDestroyed();
    Device->Release();
}

HRESULT D3D9Texture::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}

HRESULT D3D9Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    // Face 0 is used, so the description also works for a cube, whose faces share a description
    // per level.
    D3D9Surface *s = Image(0, level);
    if (!s || !desc) return D3DERR_INVALIDCALL;
    s->GetDesc(desc);
    return D3D_OK;
}

HRESULT D3D9Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9 **out) {
    // A cube refuses here; its faces are reached through D3D9CubeTexture::GetCubeMapSurface.
    if (!out || Cube) return D3DERR_INVALIDCALL;
    D3D9Surface *s = Image(0, level);
    if (!s) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT D3D9Texture::LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    D3D9Surface *s = Image(0, level);
    return s && !Cube ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT D3D9Texture::UnlockRect(UINT level) {
    D3D9Surface *s = Image(0, level);
    return s && !Cube ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

D3D9CubeTexture::~D3D9CubeTexture() {
    // The wrapper owns one reference to Tex and gives it up here.
    Tex->Release();
}

HRESULT D3D9CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **out) {
    // The face enum is used as the face index; an out-of-range face or level gives a null surface
    // and D3DERR_INVALIDCALL.
    D3D9Surface *s = Tex->Image((UINT)face, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT D3D9CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                                  DWORD flags) {
    D3D9Surface *s = Tex->Image((UINT)face, level);
    return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT D3D9CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    D3D9Surface *s = Tex->Image((UINT)face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- volume textures ----

D3D9VolumeTexture::D3D9VolumeTexture(D3D9Device *device, const D3D9_FORMAT *format, UINT width, UINT height,
                                     UINT depth, D3DPOOL pool)
    : Device(device), Format(format), Width(width), Height(height), Depth(depth), Pool(pool) {
    Device->AddRef();
    if (pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectCreated();
}

D3D9VolumeTexture::~D3D9VolumeTexture() {
    Device->Enter();
    Device->Forget(this);
    if (Name) glDeleteTextures(1, &Name);
    if (Pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectDestroyed();
    Device->Release();
}

HRESULT D3D9VolumeTexture::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}

HRESULT D3D9VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX *locked, const D3DBOX *box, DWORD) {
    // Only level 0 can be locked, and only while Memory holds the volume. Lock flags are ignored.
    // Right, Bottom and Back are exclusive.
    if (level != 0 || !locked || Locked || Memory.empty()) return D3DERR_INVALIDCALL;
    D3DBOX b = box ? *box : D3DBOX{0, 0, Width, Height, 0, Depth};
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > Width || b.Bottom > Height ||
        b.Back > Depth)
        return D3DERR_INVALIDCALL;
    // The pitches are those of the whole volume. For example, 64×32 with 4-byte units gives a row
    // of 256 and a slice of 8192. A box with Front 1, Top 2 and Left 3 then starts at 8192 + 512 +
    // 12 = 8716.
    const size_t row = (size_t)Width * Format->UnitBytes, slice = row * Height;
    locked->RowPitch = (INT)row;
    locked->SlicePitch = (INT)slice;
    locked->pBits = &Memory[b.Front * slice + b.Top * row + (size_t)b.Left * Format->UnitBytes];
    Locked = true;
    return D3D_OK;
}

HRESULT D3D9VolumeTexture::UnlockBox(UINT level) {
    if (level != 0 || !Locked) return D3DERR_INVALIDCALL;
    Locked = false;
    // Unlocking uploads the whole volume, not just the locked box, and only when a GL texture
    // exists.
    if (Name) Upload();
    return D3D_OK;
}

void D3D9VolumeTexture::Upload() {
    Device->Enter();
    // Only level 0 is written, always from all of Memory.
    glTextureSubImage3D(Name, 0, 0, 0, 0, (GLsizei)Width, (GLsizei)Height, (GLsizei)Depth,
                        Format->PixelFormat, Format->PixelType, Memory.data());
}

// ---- buffers ----

D3D9Buffer::D3D9Buffer(D3D9Device *device, UINT size, DWORD usage, D3DPOOL pool)
    : Device(device), Size(size), Usage(usage), Pool(pool), Memory(size, 0) {
    // Every buffer keeps a zero-filled copy in Memory. A GL buffer is made only for pools other
    // than system memory and scratch, with a dynamic hint when the usage asks for one.
    Device->AddRef();
    if (pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectCreated();
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        Device->Enter();
        glCreateBuffers(1, &Name);
        glNamedBufferData(Name, size, nullptr, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
}

D3D9Buffer::~D3D9Buffer() {
    Device->Enter();
    if (Name) glDeleteBuffers(1, &Name);
    if (Pool == D3DPOOL_DEFAULT) Device->DefaultPoolObjectDestroyed();
    Device->Release();
}

HRESULT D3D9Buffer::Lock(UINT offset, UINT size, void **data, DWORD) {
    // Lock flags are ignored; every lock points into Memory. A size of zero means up to the end,
    // so an offset equal to Size gives an empty range.
    if (!data || offset > Size) return D3DERR_INVALIDCALL;
    if (size == 0) size = Size - offset;
    // The test compares against Size - offset, which cannot underflow once offset is known to be
    // at most Size. Computing offset + size instead could overflow.
    if (size > Size - offset) return D3DERR_INVALIDCALL;
    // A first lock, or a lock after an empty range, starts the dirty range; nested locks widen it.
    // For example, locking 0–16 and then 64–80 makes 0–80 dirty, including the untouched middle,
    // which Memory holds anyway.
    if (LockCount == 0 || DirtyBegin == DirtyEnd) {
        DirtyBegin = offset;
        DirtyEnd = offset + size;
    } else {
        DirtyBegin = std::min(DirtyBegin, offset);
        DirtyEnd = std::max(DirtyEnd, offset + size);
    }
    LockCount++;
    *data = Memory.data() + offset;
    return D3D_OK;
}

HRESULT D3D9Buffer::Unlock() {
    if (LockCount == 0) return D3DERR_INVALIDCALL;
    // The upload happens only when the last nested lock is released, and only if a GL buffer
    // exists and the range is non-empty.
    if (--LockCount == 0 && Name && DirtyEnd > DirtyBegin) {
        Device->Enter();
        glNamedBufferSubData(Name, DirtyBegin, DirtyEnd - DirtyBegin, Memory.data() + DirtyBegin);
        DirtyBegin = DirtyEnd = 0;
    }
    return D3D_OK;
}

D3D9VertexBuffer::~D3D9VertexBuffer() {
    // The Buffer member is destroyed after this body runs, so Buffer.Device is still referenced
    // when Forget is called.
    Buffer.Device->Forget(this);
}

HRESULT D3D9VertexBuffer::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Buffer.Device, out);
}

HRESULT D3D9VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC *desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, Buffer.Usage, Buffer.Pool, Buffer.Size, FVF};
    return D3D_OK;
}

D3D9IndexBuffer::~D3D9IndexBuffer() {
    Buffer.Device->Forget(this);
}

HRESULT D3D9IndexBuffer::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Buffer.Device, out);
}

HRESULT D3D9IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC *desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {Format, D3DRTYPE_INDEXBUFFER, Buffer.Usage, Buffer.Pool, Buffer.Size};
    return D3D_OK;
}

// ---- declarations and shaders ----

D3D9VertexDeclaration::D3D9VertexDeclaration(D3D9Device *device) : Device(device) {
    Device->AddRef();
}

D3D9VertexDeclaration::~D3D9VertexDeclaration() {
    Device->Forget(this);
    Device->Release();
}

HRESULT D3D9VertexDeclaration::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}

HRESULT D3D9VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count) {
    if (!count) return D3DERR_INVALIDCALL;
    // The count includes the terminating D3DDECL_END. For example, three elements give a count of
    // 4 and elements[3] is the end marker. With elements null, only the count is returned.
    const UINT total = (UINT)Elements.size() + 1;
    if (elements) {
        if (*count < total) return D3DERR_INVALIDCALL;
        std::copy(Elements.begin(), Elements.end(), elements);
        elements[total - 1] = D3DDECL_END();
    }
    *count = total;
    return D3D_OK;
}

D3D9VertexShader::D3D9VertexShader(D3D9Device *device) : Device(device) {
    Device->AddRef();
}

D3D9VertexShader::~D3D9VertexShader() {
    Device->Enter();
    Device->Forget(this);
    // The device drops any linked programs that use this shader before the shader itself is
    // deleted.
    Device->ForgetProgramsOf(Shader);
    if (Shader) glDeleteShader(Shader);
    Device->Release();
}

HRESULT D3D9VertexShader::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}

D3D9PixelShader::D3D9PixelShader(D3D9Device *device) : Device(device) {
    Device->AddRef();
}

D3D9PixelShader::~D3D9PixelShader() {
    Device->Enter();
    Device->Forget(this);
    Device->ForgetProgramsOf(Shader);
    // Each compiled variant's programs are dropped as well; empty variant slots are skipped.
    for (const auto &shade : Variants)
        for (GLuint variant : shade)
            if (variant) Device->ForgetProgramsOf(variant);
    if (Shader) glDeleteShader(Shader);
    for (const auto &shade : Variants)
        for (GLuint variant : shade)
            if (variant) glDeleteShader(variant);
    Device->Release();
}

HRESULT D3D9PixelShader::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}

GLuint D3D9PixelShader::ForState(bool flat, DWORD alphaFunc) {
    // Values above D3DCMP_ALWAYS are treated as ALWAYS.
    if (alphaFunc > D3DCMP_ALWAYS) alphaFunc = D3DCMP_ALWAYS;
    // The plain Shader serves interpolated shading with no alpha test. Every other combination is
    // compiled on first use and cached in Variants[flat][alphaFunc].
    if (!flat && alphaFunc == D3DCMP_ALWAYS) return Shader;
    GLuint &variant = Variants[flat ? 1 : 0][alphaFunc];
    if (!variant)
        variant = D3D9_CompileShader(
            GL_FRAGMENT_SHADER, D3D9_UserShaderSource(GL_FRAGMENT_SHADER, Text.c_str(), flat, alphaFunc));
    // A failed compile leaves the slot at zero, so the plain Shader is used and compiling is tried
    // again on the next call.
    return variant ? variant : Shader;
}

// ---- swap chain 0: counts on its device ----

ULONG D3D9SwapChain::AddRef() {
    // This swap chain has no count of its own; every reference is the device's, so it lives
    // exactly as long as the device.
    return Device->AddRef();
}

ULONG D3D9SwapChain::Release() {
    return Device->Release();
}

HRESULT D3D9SwapChain::Present(const RECT *source, const RECT *dest, HWND window, const void *dirty, DWORD) {
    // Present passes on the dirty region but drops the flags.
    return Device->Present(source, dest, window, dirty);
}

HRESULT D3D9SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **out) {
    // Back buffers always come from swap chain 0 of the device.
    return Device->GetBackBuffer(0, index, type, out);
}

HRESULT D3D9SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS *params) {
    if (!params) return D3DERR_INVALIDCALL;
    *params = Device->Params;
    return D3D_OK;
}

HRESULT D3D9SwapChain::GetDevice(IDirect3DDevice9 **out) {
    return HandOutDevice(Device, out);
}
