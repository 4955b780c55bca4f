// Buffers, textures and their views on the GL core.
#include <algorithm>
#include <new>

#include "gpu/d3d11/d3d11_objects.h"

// Answers for IUnknown and for every IID in the list, handing back self, which the caller has
// already cast to the interface it expects. *out is set to null first, so a failed query leaves
// the caller holding null. With an empty list only IUnknown matches.
HRESULT D3D11_QueryInterface(IUnknown *self, REFIID riid, void **out,
                             std::initializer_list<const IID *> iids) {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool match = riid == IID_IUnknown;
    for (const IID *iid : iids)
        match = match || riid == *iid;
    if (!match) return E_NOINTERFACE;
    // The caller owns the reference taken here and releases it through the returned pointer.
    self->AddRef();
    *out = self;
    return S_OK;
}

// One counter for the whole process. The first call returns 1, so a serial of 0 is never given
// out.
uint64_t D3D11_NextSerial(void) {
    static uint64_t serial = 0;
    return ++serial;
}

D3D11_RESOURCE *D3D11_ToResource(ID3D11Resource *resource) {
    // A null resource gives null, and so does an interface whose object is not a D3D11_RESOURCE.
    return resource ? dynamic_cast<D3D11_RESOURCE *>(resource) : nullptr;
}

// ---- buffers ----

D3D11Buffer::D3D11Buffer(GPU_CORE *core, const D3D11_BUFFER_DESC &desc) : D3D11Unknown(core), m_desc(desc) {
    // The description is copied into the shared D3D11_RESOURCE fields, so code working on
    // resources treats buffers and textures alike.
    Dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    Usage = desc.Usage;
    BindFlags = desc.BindFlags;
    CPUAccessFlags = desc.CPUAccessFlags;
    Width = desc.ByteWidth;
    Serial = D3D11_NextSerial();
    // A buffer is a single subresource at offset 0 of Memory.
    SubresourceOffsets.assign(1, 0);
    // Every buffer keeps its bytes in memory too: the GPU never writes a
    // buffer here, so the copy is always current, and an update re-sends the
    // whole buffer into fresh storage instead of waiting for draws that still
    // read the old one.
    Memory.assign(Width, 0);
    // A staging buffer gets no GL buffer. D3D11_UploadBuffer checks Name, so a staging buffer
    // lives in Memory alone.
    if (Usage != D3D11_USAGE_STAGING) {
        Target = GL_ARRAY_BUFFER;
        glCreateBuffers(1, &Name);
        glNamedBufferData(Name, Width, nullptr, GL_DYNAMIC_DRAW);
    }
}

D3D11Buffer::~D3D11Buffer() {
    // Only non-staging buffers ever receive a name.
    if (Name) glDeleteBuffers(1, &Name);
}

HRESULT D3D11Buffer::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(static_cast<ID3D11Buffer *>(this), riid, out,
                                {&IID_ID3D11Resource, &IID_ID3D11Buffer});
}

void D3D11_UploadBuffer(D3D11_RESOURCE *res) {
    // Whatever range changed, the whole Width bytes are sent.
    if (res->Name) glNamedBufferData(res->Name, res->Width, res->Memory.data(), GL_DYNAMIC_DRAW);
}

// ---- textures ----

namespace {

// A description's 0 levels asks for the full chain down to 1 x 1; the
// description then reports the count.
UINT FullMipCount(UINT largest) {
    // Counts the right shifts until the value reaches 0. For example, 300 gives 9 (300 >> 8 is 1
    // and 300 >> 9 is 0), 1 gives 1 and 0 gives 0.
    UINT levels = 0;
    while (largest >> levels)
        levels++;
    return levels;
}

} // namespace

D3D11Texture2D::D3D11Texture2D(GPU_CORE *core, const D3D11_TEXTURE2D_DESC &desc)
    : D3D11Unknown(core), m_desc(desc) {
    Dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    Format = GpuFormat_Get(desc.Format);
    Usage = desc.Usage;
    BindFlags = desc.BindFlags;
    CPUAccessFlags = desc.CPUAccessFlags;
    Width = desc.Width;
    Height = desc.Height;
    ArraySize = desc.ArraySize;
    SampleCount = desc.SampleDesc.Count;
    Cube = (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    MipLevels = desc.MipLevels;
    // For example, 256 x 64 with MipLevels 0 becomes 9 levels, the count for 256. m_desc is
    // updated too, so the stored description holds 9 rather than 0.
    if (MipLevels == 0) m_desc.MipLevels = MipLevels = FullMipCount(std::max(Width, Height));
    Serial = D3D11_NextSerial();
}

D3D11Texture2D::~D3D11Texture2D() {
    // A texture with a clear still pending counts once in g_D3D11PendingDepthClears.
    // D3D11_SettleStorage takes that count back when it performs the clear, and this line takes it
    // back when the texture dies first.
    if (PendingDepthClear || PendingStencilClear) g_D3D11PendingDepthClears--;
    if (Name) glDeleteTextures(1, &Name);
}

HRESULT D3D11Texture2D::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(static_cast<ID3D11Texture2D *>(this), riid, out,
                                {&IID_ID3D11Resource, &IID_ID3D11Texture2D});
}

D3D11Texture3D::D3D11Texture3D(GPU_CORE *core, const D3D11_TEXTURE3D_DESC &desc)
    : D3D11Unknown(core), m_desc(desc) {
    Dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    Format = GpuFormat_Get(desc.Format);
    Usage = desc.Usage;
    BindFlags = desc.BindFlags;
    CPUAccessFlags = desc.CPUAccessFlags;
    Width = desc.Width;
    Height = desc.Height;
    Depth = desc.Depth;
    MipLevels = desc.MipLevels;
    // The chain length follows the largest of the three extents.
    if (MipLevels == 0) m_desc.MipLevels = MipLevels = FullMipCount(std::max({Width, Height, Depth}));
    Serial = D3D11_NextSerial();
}

D3D11Texture3D::~D3D11Texture3D() {
    if (Name) glDeleteTextures(1, &Name);
}

HRESULT D3D11Texture3D::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(static_cast<ID3D11Texture3D *>(this), riid, out, {&IID_ID3D11Resource});
}

namespace {

// Size in bytes of one subresource in the staging layout.
size_t D3D11_SubresourceBytes(const D3D11_RESOURCE *res, UINT mip) {
    // The row pitch times the row count gives one 2D slice of the level, and MipDepth multiplies
    // in the slices of a 3D level.
    return (size_t)GpuFormat_RowPitch(res->Format, res->MipWidth(mip)) *
           GpuFormat_RowCount(res->Format, res->MipHeight(mip)) * res->MipDepth(mip);
}

// llvmpipe draws quads from 8-bit pictures kept with blue first much faster
// than from ones kept red first (its fast path reads only that order), and
// GL lets the driver choose the order only for a texture allocated level by
// level with an unsized format and BGRA pixels. Such a texture cannot be
// viewed in part, which a one-level 2D texture never is. The fast path takes
// a sample on a texel boundary as the texel below it, where the platform
// takes the one above; render targets keep the red-first order, so scaled
// copies between them (which the fast path would take) stay exact.
bool D3D11_KeepsBGRALayout(const D3D11_RESOURCE *res) {
    // Reads Storage and MipLevels, so it holds meaning only after D3D11_CreateTextureStorage has
    // chosen Storage.
    return res->Target == GL_TEXTURE_2D && res->Storage == GL_RGBA8 && res->MipLevels == 1 &&
           !(res->BindFlags & D3D11_BIND_RENDER_TARGET);
}

void D3D11_AllocateBGRALayout(D3D11_RESOURCE *res) {
    // glTexImage2D works only on a bound texture, so the current binding is saved here and
    // restored after.
    GLint bound = 0; // the unit's binding belongs to the device's draw state
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, res->Name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)res->Width, (GLsizei)res->Height, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    // Storage made by glTexImage2D is not immutable and defaults to a long mip chain. Limiting the
    // levels to 0 keeps the single level complete under a mipmapped min filter.
    glTextureParameteri(res->Name, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(res->Name, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// A depth buffer that only a depth-stencil view can reach: one level, one
// layer, one sample, no initial data. Nothing else ever needs its storage
// before a draw or copy does.
bool D3D11_CanDeferStorage(const D3D11_RESOURCE *res, const D3D11_SUBRESOURCE_DATA *initial) {
    // BindFlags must equal DEPTH_STENCIL exactly, not merely contain it. A depth buffer that is
    // also a shader resource therefore gets its storage at once.
    return !initial && res->Target == GL_TEXTURE_2D && res->BindFlags == D3D11_BIND_DEPTH_STENCIL &&
           res->Usage == D3D11_USAGE_DEFAULT && res->MipLevels == 1 && res->ArraySize == 1 &&
           res->SampleCount == 1;
}

// The platform's default sampler: linear filtering, clamped.
void D3D11_SetDefaultSampling(D3D11_RESOURCE *res) {
    // Every texture starts with mipmapped linear filtering. When the format's alpha should read as
    // 1, the swizzle forces that whatever the stored alpha holds.
    glTextureParameteri(res->Name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(res->Name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(res->Name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(res->Name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(res->Name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    if (res->Format->AlphaIsOne) glTextureParameteri(res->Name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
}

} // namespace

bool D3D11_DeferBlackStorage(D3D11_RESOURCE *res) {
    // Applies only to a single-level, single-layer, single-sample default 2D texture that does not
    // keep the BGRA layout, and only once. Otherwise it returns false and the texture is left as
    // it was.
    if (res->StorageDeferred || res->Target != GL_TEXTURE_2D || res->MipLevels != 1 || res->ArraySize != 1 ||
        res->SampleCount != 1 || res->Usage != D3D11_USAGE_DEFAULT || D3D11_KeepsBGRALayout(res))
        return false;
    // Storage once given cannot be taken back: the texture gets a new name.
    glDeleteTextures(1, &res->Name);
    res->Name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &res->Name);
    // The fresh texture object starts with GL defaults, so the platform sampling is applied again.
    D3D11_SetDefaultSampling(res);
    // The next D3D11_SettleStorage allocates the storage and clears it to all-zero bytes.
    res->StorageDeferred = res->StoredBlack = true;
    return true;
}

// Callers run this before anything reaches the GL texture, such as writes, views or framebuffer
// attachments. It first gives deferred storage a single level in the chosen Storage format, then
// performs any depth or stencil clear left pending. A null resource is ignored.
void D3D11_SettleStorage(D3D11_RESOURCE *res) {
    if (!res) return;
    if (res->StorageDeferred) {
        res->StorageDeferred = false;
        glTextureStorage2D(res->Name, 1, res->Storage, res->Width, res->Height);
        if (res->StoredBlack) glClearTexImage(res->Name, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        res->StoredBlack = false;
    }
    if (!res->PendingDepthClear && !res->PendingStencilClear) return;
    // Matches the count taken for this texture while its clear was pending.
    g_D3D11PendingDepthClears--;
    // Clearing the texture itself leaves the draw state (masks, scissor,
    // bound framebuffers) alone, so this may run in the middle of a draw.
    // A part never cleared holds an undefined value, as in new storage.
    if (res->Storage == GL_DEPTH24_STENCIL8 || res->Storage == GL_DEPTH32F_STENCIL8) {
        // The type GL_FLOAT_32_UNSIGNED_INT_24_8_REV reads a 32-bit float depth followed by a
        // 32-bit word whose low 8 bits hold the stencil. This struct has that layout, and the same
        // path serves both combined formats.
        struct {
            float Depth;
            uint32_t Stencil;
        } value = {res->PendingDepth, res->PendingStencil};
        glClearTexImage(res->Name, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &value);
    } else if (res->PendingDepthClear) {
        // A depth-only storage has no stencil, so a pending stencil-only clear ends up just
        // dropping its flag.
        glClearTexImage(res->Name, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &res->PendingDepth);
    }
    res->PendingDepthClear = res->PendingStencilClear = false;
}

bool D3D11_CreateTextureStorage(D3D11_RESOURCE *res, const D3D11_SUBRESOURCE_DATA *initial) {
    const GPU_FORMAT_INFO *f = res->Format;
    uint64_t bytes = 0;
    for (UINT mip = 0; mip < res->MipLevels; mip++)
        bytes += D3D11_SubresourceBytes(res, mip);
    // The total is the sum of all levels, times the layers, times the samples. For example, 2
    // levels in a 6-layer array count (level 0 + level 1) x 6.
    bytes *= (uint64_t)res->ArraySize * (res->SampleCount > 1 ? res->SampleCount : 1);
    // Staging textures exist only in Memory and are laid out slice by slice, with all levels of
    // one slice together. The index is therefore slice * MipLevels + mip, which
    // D3D11_WriteSubresource decodes with % and /. For example, slice 1, mip 2 of 3 levels is
    // offset entry 5.
    if (res->Usage == D3D11_USAGE_STAGING) {
        size_t total = 0;
        res->SubresourceOffsets.clear();
        for (UINT slice = 0; slice < res->ArraySize; slice++) {
            for (UINT mip = 0; mip < res->MipLevels; mip++) {
                res->SubresourceOffsets.push_back(total);
                total += D3D11_SubresourceBytes(res, mip);
            }
        }
        res->Memory.assign(total, 0);
    } else {
        // The GL storage format depends on the bind flags as well as the format.
        res->Storage = GpuFormat_StorageFormat(f, res->BindFlags);
        GpuCore_BeginStorage();
        if (res->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
            res->Target = GL_TEXTURE_3D;
            glCreateTextures(res->Target, 1, &res->Name);
            glTextureStorage3D(res->Name, res->MipLevels, res->Storage, res->Width, res->Height, res->Depth);
        } else if (res->SampleCount > 1) {
            res->Target = GL_TEXTURE_2D_MULTISAMPLE;
            glCreateTextures(res->Target, 1, &res->Name);
            // GL_TRUE fixes the sample locations.
            glTextureStorage2DMultisample(res->Name, res->SampleCount, res->Storage, res->Width, res->Height,
                                          GL_TRUE);
        } else {
            // Cube is tested before ArraySize, so a cube texture becomes GL_TEXTURE_CUBE_MAP and
            // never a 2D array. It then reaches the final glTextureStorage2D call, because the
            // BGRA and deferral tests require GL_TEXTURE_2D.
            res->Target = res->Cube            ? GL_TEXTURE_CUBE_MAP
                          : res->ArraySize > 1 ? GL_TEXTURE_2D_ARRAY
                                               : GL_TEXTURE_2D;
            glCreateTextures(res->Target, 1, &res->Name);
            if (res->Target == GL_TEXTURE_2D_ARRAY)
                glTextureStorage3D(res->Name, res->MipLevels, res->Storage, res->Width, res->Height,
                                   res->ArraySize);
            else if (D3D11_KeepsBGRALayout(res))
                D3D11_AllocateBGRALayout(res);
            else if (D3D11_CanDeferStorage(res, initial))
                res->StorageDeferred = true;
            else
                glTextureStorage2D(res->Name, res->MipLevels, res->Storage, res->Width, res->Height);
        }
        // A deferred storage is counted when it is made.
        if (!res->Name || !GpuCore_StorageMade(res->StorageDeferred ? 0 : bytes)) return false;
        // A multisample texture accepts no sampling parameters, so those are set only on the other
        // targets.
        if (res->Target != GL_TEXTURE_2D_MULTISAMPLE) D3D11_SetDefaultSampling(res);
    }
    // initial holds one entry per subresource, in the index order above. Entries with no data are
    // skipped. Initial data also rules out deferral, so D3D11_WriteSubresource finds real storage.
    if (initial) {
        for (UINT sub = 0; sub < res->SubresourceCount(); sub++) {
            if (!initial[sub].pSysMem) continue;
            D3D11_WriteSubresource(res, sub, nullptr, initial[sub].pSysMem, initial[sub].SysMemPitch,
                                   initial[sub].SysMemSlicePitch);
        }
    }
    return true;
}

void D3D11_WriteSubresource(D3D11_RESOURCE *res, UINT subresource, const D3D11_BOX *box, const void *data,
                            UINT rowPitch, UINT depthPitch) {
    // Null data or an index past the last subresource changes nothing.
    if (!data || subresource >= res->SubresourceCount()) return;
    // Storage is settled first so that deferred storage exists and a pending clear lands before
    // this data rather than over it.
    D3D11_SettleStorage(res);
    if (res->Dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        // For buffers the box's left and right are byte offsets, and the pitches are unused. For
        // example, left 16 and right 48 copy 32 bytes to Memory + 16, after which the whole buffer
        // is sent again.
        UINT left = box ? box->left : 0, right = box ? box->right : res->Width;
        if (right > res->Width || left >= right) return;
        std::memcpy(res->Memory.data() + left, data, right - left);
        D3D11_UploadBuffer(res);
        return;
    }
    const GPU_FORMAT_INFO *f = res->Format;
    // For example, with 4 levels, subresource 6 is mip 2 of slice 1.
    UINT mip = subresource % res->MipLevels, slice = subresource / res->MipLevels;
    UINT mw = res->MipWidth(mip), mh = res->MipHeight(mip), md = res->MipDepth(mip);
    D3D11_BOX whole = {0, 0, 0, mw, mh, md};
    D3D11_BOX b = box ? *box : whole;
    if (b.right > mw || b.bottom > mh || b.back > md || b.left >= b.right || b.top >= b.bottom ||
        b.front >= b.back)
        return; // an empty or out-of-range box changes nothing, as on the platform
    bool compressed = f->Kind == GPU_FORMAT_COMPRESSED;
    UINT w = b.right - b.left, h = b.bottom - b.top, d = b.back - b.front;
    UINT rowBytes = GpuFormat_RowPitch(f, w), rows = GpuFormat_RowCount(f, h);
    if (!res->Name) {
        // Staging memory: copy row by row at the staging pitch.
        UINT pitch = GpuFormat_RowPitch(f, mw), pitchRows = GpuFormat_RowCount(f, mh);
        uint8_t *base = res->Memory.data() + res->SubresourceOffsets[subresource];
        // Compressed formats are addressed in 4 x 4 blocks of UnitBytes each. For example, left 8
        // with 16-byte blocks is block column 2, at byte 32. Uncompressed, left 3 with 4-byte
        // texels is byte 12.
        UINT x0 = compressed ? b.left / 4 * f->UnitBytes : b.left * f->UnitBytes;
        UINT y0 = compressed ? b.top / 4 : b.top;
        // Slices of a 3D level lie pitchRows rows apart, at the full width pitch of the level.
        for (UINT z = 0; z < d; z++)
            for (UINT y = 0; y < rows; y++)
                std::memcpy(base + ((size_t)(b.front + z) * pitchRows + y0 + y) * pitch + x0,
                            (const uint8_t *)data + (size_t)z * depthPitch + (size_t)y * rowPitch, rowBytes);
        return;
    }
    if (res->Target == GL_TEXTURE_2D_MULTISAMPLE) return; // the platform cannot update these either
    // Pack the rows tightly when the caller's pitch is wider (or not a whole
    // number of texels); GL then reads them without a row-length setting.
    std::vector<uint8_t> packed;
    const uint8_t *src = (const uint8_t *)data;
    // For example, 10 texels of 4 bytes make 40-byte rows. A caller pitch of 64 must be packed,
    // while a pitch of 40 is passed as it is. A multi-slice write also needs its slice pitch to
    // equal rowBytes * rows.
    if (rowPitch != rowBytes || (d > 1 && depthPitch != rowBytes * rows)) {
        // Without the memory for the copy the texture keeps what it had.
        try {
            packed.resize((size_t)rowBytes * rows * d);
        } catch (const std::bad_alloc &) {
            return;
        }
        for (UINT z = 0; z < d; z++)
            for (UINT y = 0; y < rows; y++)
                std::memcpy(packed.data() + ((size_t)z * rows + y) * rowBytes,
                            src + (size_t)z * depthPitch + (size_t)y * rowPitch, rowBytes);
        src = packed.data();
    }
    // The compressed calls take this byte size, and the others ignore it.
    GLsizei bytes = (GLsizei)((size_t)rowBytes * rows * d);
    bool layered = res->Target == GL_TEXTURE_2D_ARRAY || res->Target == GL_TEXTURE_CUBE_MAP;
    // For arrays and cube maps the slice picks the layer, or the face of a single cube, and the
    // box's front is not used. For 3D textures the box's front and depth apply.
    GLint z = layered ? (GLint)slice : (GLint)b.front;
    GLsizei depth = layered ? 1 : (GLsizei)d;
    if (res->Target == GL_TEXTURE_2D) {
        if (compressed)
            glCompressedTextureSubImage2D(res->Name, mip, b.left, b.top, w, h, res->Storage, bytes, src);
        else
            glTextureSubImage2D(res->Name, mip, b.left, b.top, w, h, f->PixelFormat, f->PixelType, src);
    } else {
        if (compressed)
            glCompressedTextureSubImage3D(res->Name, mip, b.left, b.top, z, w, h, depth, res->Storage, bytes,
                                          src);
        else
            glTextureSubImage3D(res->Name, mip, b.left, b.top, z, w, h, depth, f->PixelFormat, f->PixelType,
                                src);
    }
}

// ---- views ----

D3D11ShaderResourceView::D3D11ShaderResourceView(GPU_CORE *core, ID3D11Resource *resource,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC &desc)
    : D3D11Unknown(core), m_resource(resource), m_res(D3D11_ToResource(resource)), m_desc(desc) {
    // The view keeps the resource alive until its destructor releases it.
    resource->AddRef();
    // glTextureView needs the resource's storage to exist, so it is settled here.
    D3D11_SettleStorage(m_res);
    UINT firstMip = 0, mips = m_res->MipLevels, firstLayer = 0, layers = m_res->ArraySize;
    GLenum target = m_res->Target;
    switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        firstMip = desc.Texture2D.MostDetailedMip;
        mips = desc.Texture2D.MipLevels;
        target = GL_TEXTURE_2D;
        layers = 1;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        firstMip = desc.Texture2DArray.MostDetailedMip;
        mips = desc.Texture2DArray.MipLevels;
        firstLayer = desc.Texture2DArray.FirstArraySlice;
        layers = desc.Texture2DArray.ArraySize;
        target = GL_TEXTURE_2D_ARRAY;
        break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
        firstMip = desc.TextureCube.MostDetailedMip;
        mips = desc.TextureCube.MipLevels;
        layers = 6;
        target = GL_TEXTURE_CUBE_MAP;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        firstMip = desc.Texture3D.MostDetailedMip;
        mips = desc.Texture3D.MipLevels;
        layers = 1;
        target = GL_TEXTURE_3D;
        break;
    // Any other dimension is treated as a multisample 2D view.
    default: // TEXTURE2DMS
        mips = 1;
        layers = 1;
        target = GL_TEXTURE_2D_MULTISAMPLE;
        break;
    }
    // A count of -1, or one that runs past the chain, takes every level from firstMip on. For
    // example, 10 levels from mip 3 give 7.
    if (mips == (UINT)-1 || firstMip + mips > m_res->MipLevels) mips = m_res->MipLevels - firstMip;
    m_desc.Format = desc.Format;
    // A view of the whole resource on the same target samples the resource's own texture. It owns
    // nothing and needs no swizzle, since D3D11_SetDefaultSampling already set one.
    if (firstMip == 0 && mips == m_res->MipLevels && target == m_res->Target) {
        m_texture = m_res->Name;
    } else {
        // glTextureView needs a name that has never been bound to an object, so glGenTextures is
        // used here rather than glCreateTextures.
        glGenTextures(1, &m_texture);
        glTextureView(m_texture, target, m_res->Name, m_res->Storage, firstMip, mips, firstLayer, layers);
        m_ownsTexture = true;
        // A view is a new texture object with default parameters, so the alpha swizzle must be set
        // on it again.
        if (m_res->Format->AlphaIsOne) glTextureParameteri(m_texture, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

D3D11ShaderResourceView::~D3D11ShaderResourceView() {
    if (m_ownsTexture) glDeleteTextures(1, &m_texture);
    m_resource->Release();
}

HRESULT D3D11ShaderResourceView::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}

D3D11RenderTargetView::D3D11RenderTargetView(GPU_CORE *core, ID3D11Resource *resource,
                                             const D3D11_RENDER_TARGET_VIEW_DESC &desc)
    : D3D11Unknown(core), m_resource(resource), m_res(D3D11_ToResource(resource)), m_desc(desc) {
    resource->AddRef();
    // Only 2D and 2D-array views set the mip or layer; other dimensions keep the member defaults.
    if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) {
        m_mip = desc.Texture2D.MipSlice;
    } else if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
        m_mip = desc.Texture2DArray.MipSlice;
        m_layer = (int)desc.Texture2DArray.FirstArraySlice;
    }
    // A view of an array or cube resource with no layer chosen is given layer 0. Attaching a whole
    // layered texture would make a layered framebuffer.
    if (m_layer < 0 && (m_res->Target == GL_TEXTURE_2D_ARRAY || m_res->Target == GL_TEXTURE_CUBE_MAP))
        m_layer = 0;
}

D3D11RenderTargetView::~D3D11RenderTargetView() {
    if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
    m_resource->Release();
}

HRESULT D3D11RenderTargetView::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}

void D3D11RenderTargetView::Attach(GLuint fbo, GLenum attachment) const {
    D3D11_SettleStorage(m_res);
    // A negative layer attaches the whole texture at that level.
    if (m_layer >= 0)
        glNamedFramebufferTextureLayer(fbo, attachment, m_res->Name, m_mip, m_layer);
    else
        glNamedFramebufferTexture(fbo, attachment, m_res->Name, m_mip);
}

GLuint D3D11RenderTargetView::Framebuffer() {
    // Created on first use and kept until the view dies, with the single color attachment used for
    // both drawing and reading.
    if (!m_fbo) {
        glCreateFramebuffers(1, &m_fbo);
        Attach(m_fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(m_fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(m_fbo, GL_COLOR_ATTACHMENT0);
    }
    return m_fbo;
}

D3D11DepthStencilView::D3D11DepthStencilView(GPU_CORE *core, ID3D11Resource *resource,
                                             const D3D11_DEPTH_STENCIL_VIEW_DESC &desc)
    : D3D11Unknown(core), m_resource(resource), m_res(D3D11_ToResource(resource)), m_desc(desc) {
    resource->AddRef();
    // Only a 2D view sets the mip.
    if (desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D) m_mip = desc.Texture2D.MipSlice;
}

D3D11DepthStencilView::~D3D11DepthStencilView() {
    if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
    m_resource->Release();
}

HRESULT D3D11DepthStencilView::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}

GLenum D3D11DepthStencilView::Attachment() const {
    // GL_DEPTH24_STENCIL8 storage attaches at the depth-stencil point. Any other storage attaches
    // at the depth point alone.
    return m_res->Storage == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

void D3D11DepthStencilView::Attach(GLuint fbo) const {
    D3D11_SettleStorage(m_res);
    glNamedFramebufferTexture(fbo, Attachment(), m_res->Name, m_mip);
}

GLuint D3D11DepthStencilView::Framebuffer() {
    if (!m_fbo) {
        glCreateFramebuffers(1, &m_fbo);
        Attach(m_fbo);
        // The framebuffer has no color attachment, so it names no color buffer for drawing or
        // reading.
        glNamedFramebufferDrawBuffer(m_fbo, GL_NONE);
        glNamedFramebufferReadBuffer(m_fbo, GL_NONE);
    }
    return m_fbo;
}
