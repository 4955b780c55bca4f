// D3D11CreateDevice and the device's create and check methods. Descriptions
// are checked as the platform checks them, so the engine's failure paths run
// here as they would on Windows.
#include <algorithm>
#include <cctype>
#include <new>

#include "gpu/d3d11/d3d11_objects.h"
#include "gpu/d3d11_hooks.h"

namespace {

// Hands a new object out through an out pointer; a null out pointer makes
// the call a validation only, answered with S_FALSE as on the platform.
template <class I, class T> HRESULT D3D11_HandOut(T *object, I **out) {
    // A null out pointer means the caller only wants the description checked, so the finished
    // object is released at once and S_FALSE reports that every check passed while nothing is
    // kept.
    if (!out) {
        object->Release();
        return S_FALSE;
    }
    *out = object;
    return S_OK;
}

// n & (n - 1) clears the lowest set bit, so the result is zero only when a single bit was set; the
// leading n test rejects zero. For example, 4 & 3 is 0 and passes, 6 & 5 is 4 and fails, and 0
// fails.
bool D3D11_IsPowerOfTwo(UINT n) {
    return n && !(n & (n - 1));
}

// A texture with its storage, handed out; E_OUTOFMEMORY, with nothing left
// behind, when its memory or the driver's storage cannot be had.
template <class Texture, class Desc, class I>
HRESULT D3D11_MakeTexture(GPU_CORE *core, const Desc &desc, const D3D11_SUBRESOURCE_DATA *initial, I **out) {
    // texture stays null if the constructor throws, so the catch knows there is nothing to
    // release; if D3D11_CreateTextureStorage throws after construction, the texture is non-null
    // and is released.
    Texture *texture = nullptr;
    try {
        texture = new Texture(core, desc);
        // When the driver storage cannot be made, the constructed texture is released so that a
        // failed create leaves nothing behind.
        if (!D3D11_CreateTextureStorage(texture, initial)) {
            texture->Release();
            return E_OUTOFMEMORY;
        }
    } catch (const std::bad_alloc &) {
        if (texture) texture->Release();
        return E_OUTOFMEMORY;
    }
    // The texture is handed out only after both construction and storage succeed; a null out still
    // ends in S_FALSE through D3D11_HandOut.
    return D3D11_HandOut(texture, out);
}

} // namespace

D3D11Device *D3D11_ToDevice(IUnknown *unknown) {
    // dynamic_cast yields null for an IUnknown that is not a D3D11Device, so foreign objects map
    // to null rather than to a bad pointer; a null input is checked first.
    return unknown ? dynamic_cast<D3D11Device *>(unknown) : nullptr;
}

D3D11Device::D3D11Device(GPU_CORE *core, D3D_FEATURE_LEVEL level) : D3D11Unknown(core), m_level(level) {
    // The false flag marks this as the immediate context, where CreateDeferredContext passes true;
    // the device keeps one reference to it until its destructor.
    m_immediate = new D3D11DeviceContext(core, false);
}

D3D11Device::~D3D11Device() {
    // This drops only the device's own reference; callers who took the context through
    // GetImmediateContext hold separate references.
    m_immediate->Release();
}

HRESULT D3D11Device::QueryInterface(REFIID riid, void **out) {
    // *out is cleared before matching, so a caller that gets E_NOINTERFACE sees null rather than a
    // stale pointer.
    if (!out) return E_POINTER;
    *out = nullptr;
    // Requests for a base interface are answered with the pointer of the derived interface,
    // IUnknown with ID3D11Device and IDXGIObject or IDXGIDevice with IDXGIDevice1.
    if (riid == IID_IUnknown || riid == IID_ID3D11Device) {
        *out = static_cast<ID3D11Device *>(this);
    } else if (riid == IID_IDXGIDevice1 || riid == IID_IDXGIDevice || riid == IID_IDXGIObject) {
        *out = static_cast<IDXGIDevice1 *>(this);
    } else {
        return E_NOINTERFACE;
    }
    // Each successful query adds a reference that the caller must release.
    AddRef();
    return S_OK;
}

HRESULT D3D11Device::SetMaximumFrameLatency(UINT latency) {
    // Latency must be 0 to 16, and 0 selects 3. For example, 0 stores 3, 5 stores 5, and 17 fails
    // with the previous value kept.
    if (latency > 16) return DXGI_ERROR_INVALID_CALL;
    m_frameLatency = latency ? latency : 3;
    return S_OK;
}

HRESULT D3D11Device::GetMaximumFrameLatency(UINT *latency) {
    // A null out pointer is a DXGI invalid call, and nothing is written.
    if (!latency) return DXGI_ERROR_INVALID_CALL;
    *latency = m_frameLatency;
    return S_OK;
}

HRESULT D3D11Device::CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                  ID3D11Buffer **out) {
    // The thread check runs before any argument is looked at.
    GpuCore_CheckThread(m_core);
    // out is cleared first so every failure path below leaves the caller with null.
    if (out) *out = nullptr;
    if (!desc || desc->ByteWidth == 0) return E_INVALIDARG;
    // A constant buffer must be a multiple of 16 bytes, at most 65536 bytes, and bound as nothing
    // else. For example, 48 passes, 40 fails, and constant plus vertex binding fails.
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) &&
        (desc->ByteWidth % 16 != 0 || desc->ByteWidth > 65536 ||
         desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER))
        return E_INVALIDARG;
    // Staging buffers cannot be bound and must allow some CPU access.
    if (desc->Usage == D3D11_USAGE_STAGING && (desc->BindFlags != 0 || desc->CPUAccessFlags == 0))
        return E_INVALIDARG;
    // Dynamic buffers must ask for write access alone; read, or read with write, fails.
    if (desc->Usage == D3D11_USAGE_DYNAMIC && desc->CPUAccessFlags != D3D11_CPU_ACCESS_WRITE)
        return E_INVALIDARG;
    // An immutable buffer needs initial data with a non-null pSysMem.
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (!initial || !initial->pSysMem)) return E_INVALIDARG;
    // Default and immutable buffers take no CPU access flags.
    if ((desc->Usage == D3D11_USAGE_DEFAULT || desc->Usage == D3D11_USAGE_IMMUTABLE) && desc->CPUAccessFlags)
        return E_INVALIDARG;
    // Any usage value past staging fails here.
    if (desc->Usage > D3D11_USAGE_STAGING) return E_INVALIDARG;
    // A fault taken from the hooks turns an otherwise valid index buffer create into
    // E_OUTOFMEMORY, and only after every argument check has passed, so argument errors still win.
    if ((desc->BindFlags & D3D11_BIND_INDEX_BUFFER) && D3D11_TakeFault(D3D11_FAULT_CREATE_INDEX_BUFFER))
        return E_OUTOFMEMORY;
    // The core is entered only once validation has passed, so rejected descriptions never touch
    // it.
    GpuCore_Enter(m_core);
    // Memory the system cannot give, or storage the driver cannot make,
    // fails the create with nothing of it left.
    D3D11Buffer *buffer = nullptr;
    // GpuCore_BeginStorage is called before the constructor, and GpuCore_StorageMade is asked
    // afterwards with the buffer's byte width.
    GpuCore_BeginStorage();
    try {
        buffer = new D3D11Buffer(m_core, *desc);
    } catch (const std::bad_alloc &) {
        // A failed allocation returns before any buffer exists, so there is nothing to release.
        return E_OUTOFMEMORY;
    }
    // The storage check is made only when the buffer got a nonzero Name; when it fails, the buffer
    // is released before returning.
    if (buffer->Name && !GpuCore_StorageMade(desc->ByteWidth)) {
        buffer->Release();
        return E_OUTOFMEMORY;
    }
    // Initial data is written to subresource 0 with a null box, so the whole buffer takes it;
    // without data, the buffer keeps whatever the constructor gave it.
    if (initial && initial->pSysMem) D3D11_WriteSubresource(buffer, 0, nullptr, initial->pSysMem, 0, 0);
    return D3D11_HandOut(buffer, out);
}

namespace {

// Checks what both texture kinds share. E_INVALIDARG or S_OK.
HRESULT D3D11_CheckTextureDesc(GPU_CORE *core, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu,
                               UINT mips, UINT maxSize) {
    const GPU_FORMAT_INFO *info = GpuFormat_Get(format);
    // An unknown format has no info and fails before its support is queried.
    if (!info) return E_INVALIDARG;
    UINT support = GpuFormat_Support(core, format);
    // Both 2D and 3D textures require the TEXTURE2D support bit.
    if (!(support & D3D11_FORMAT_SUPPORT_TEXTURE2D)) return E_INVALIDARG;
    // More than 15 mips fails, while 0 passes this check; maxSize is the largest side that the
    // caller passes in.
    if (mips > 15 || maxSize == 0) return E_INVALIDARG;
    // Only shader resource, render target and depth stencil binding are allowed; any other bind
    // bit fails.
    if (bind & ~(UINT)(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    // Render target binding needs the format's render target support bit.
    if ((bind & D3D11_BIND_RENDER_TARGET) && !(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET))
        return E_INVALIDARG;
    bool depthCapable = info->Kind == GPU_FORMAT_DEPTH || info->Kind == GPU_FORMAT_DEPTH_STENCIL ||
                        info->Kind == GPU_FORMAT_TYPELESS_DEPTH;
    // Depth binding needs a depth, depth-stencil or typeless depth format and cannot be combined
    // with render target binding.
    if ((bind & D3D11_BIND_DEPTH_STENCIL) && (!depthCapable || (bind & D3D11_BIND_RENDER_TARGET)))
        return E_INVALIDARG;
    // Depth formats cannot be sampled directly; their typeless forms can.
    if ((bind & D3D11_BIND_SHADER_RESOURCE) &&
        (info->Kind == GPU_FORMAT_DEPTH || info->Kind == GPU_FORMAT_DEPTH_STENCIL))
        return E_INVALIDARG;
    // The usage rules repeat those of CreateBuffer, and dynamic textures additionally cannot be
    // render or depth targets.
    switch (usage) {
    case D3D11_USAGE_STAGING:
        if (bind || !cpu) return E_INVALIDARG;
        break;
    case D3D11_USAGE_DEFAULT:
    case D3D11_USAGE_IMMUTABLE:
        if (cpu) return E_INVALIDARG;
        break;
    case D3D11_USAGE_DYNAMIC:
        if (cpu != D3D11_CPU_ACCESS_WRITE || (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)))
            return E_INVALIDARG;
        break;
    // A usage outside the four known values fails.
    default:
        return E_INVALIDARG;
    }
    return S_OK;
}

} // namespace

HRESULT D3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                     ID3D11Texture2D **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Sides are 1 to 16384, array sizes 1 to 2048, and a sample count of 0 fails.
    if (!desc || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->ArraySize == 0 || desc->ArraySize > 2048 || desc->SampleDesc.Count == 0)
        return E_INVALIDARG;
    // The core is entered before the shared checks, which query format support from it.
    GpuCore_Enter(m_core);
    HRESULT hr =
        D3D11_CheckTextureDesc(m_core, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                               desc->MipLevels, std::max(desc->Width, desc->Height));
    if (hr != S_OK) return hr;
    // info is non-null here, because D3D11_CheckTextureDesc already rejected unknown formats.
    const GPU_FORMAT_INFO *info = GpuFormat_Get(desc->Format);
    // Compressed formats need both sides to be multiples of 4. For example, 64x60 passes and 64x62
    // fails.
    if (info->Kind == GPU_FORMAT_COMPRESSED && (desc->Width % 4 || desc->Height % 4)) return E_INVALIDARG;
    bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    if (cube && desc->ArraySize != 6) return E_INVALIDARG; // cube arrays are not part of this device
    // Cube faces must be square.
    if (cube && desc->Width != desc->Height) return E_INVALIDARG;
    if (desc->SampleDesc.Count > 1) {
        // A multisampled texture needs one mip, one slice, no cube, default usage, a power-of-two
        // count within the format's maximum, quality 0 and no initial data. With a maximum of 8, a
        // count of 4 passes and a count of 6 fails.
        if (desc->MipLevels != 1 || desc->ArraySize != 1 || cube || desc->Usage != D3D11_USAGE_DEFAULT ||
            !D3D11_IsPowerOfTwo(desc->SampleDesc.Count) ||
            desc->SampleDesc.Count > GpuFormat_MaxSamples(info) || desc->SampleDesc.Quality != 0 || initial)
            return E_INVALIDARG;
    } else if (desc->SampleDesc.Quality != 0) {
        // A single-sample texture must ask for quality 0.
        return E_INVALIDARG;
    }
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (!initial || !initial->pSysMem)) return E_INVALIDARG;
    // Every requested level must still be at least one texel wide. For example, 256 with 9 levels
    // gives 256 >> 8 = 1 and passes, while 10 levels gives 256 >> 9 = 0 and fails; 0 or 1 levels
    // skip the check.
    if (desc->MipLevels > 1 && (std::max(desc->Width, desc->Height) >> (desc->MipLevels - 1)) == 0)
        return E_INVALIDARG;
    return D3D11_MakeTexture<D3D11Texture2D>(m_core, *desc, initial, out);
}

HRESULT D3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                     ID3D11Texture3D **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Each side is 1 to 2048, and any MiscFlags fails.
    if (!desc || desc->Width == 0 || desc->Height == 0 || desc->Depth == 0 || desc->Width > 2048 ||
        desc->Height > 2048 || desc->Depth > 2048 || desc->MiscFlags)
        return E_INVALIDARG;
    GpuCore_Enter(m_core);
    HRESULT hr =
        D3D11_CheckTextureDesc(m_core, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                               desc->MipLevels, std::max({desc->Width, desc->Height, desc->Depth}));
    if (hr != S_OK) return hr;
    const GPU_FORMAT_INFO *info = GpuFormat_Get(desc->Format);
    // Only color, integer and compressed formats make 3D textures, so depth and typeless depth
    // kinds fail.
    if (info->Kind != GPU_FORMAT_COLOR && info->Kind != GPU_FORMAT_INTEGER &&
        info->Kind != GPU_FORMAT_COMPRESSED)
        return E_INVALIDARG;
    if (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) return E_INVALIDARG;
    // As with buffers, an immutable 3D texture needs initial data with a non-null pSysMem.
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (!initial || !initial->pSysMem)) return E_INVALIDARG;
    return D3D11_MakeTexture<D3D11Texture3D>(m_core, *desc, initial, out);
}

HRESULT D3D11Device::CreateShaderResourceView(ID3D11Resource *resource,
                                              const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                              ID3D11ShaderResourceView **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    D3D11_RESOURCE *res = D3D11_ToResource(resource);
    // Buffers cannot be viewed through this call, and the resource must carry shader resource
    // binding.
    if (!res || res->Dimension == D3D11_RESOURCE_DIMENSION_BUFFER ||
        !(res->BindFlags & D3D11_BIND_SHADER_RESOURCE))
        return E_INVALIDARG;
    // d is zeroed so any field the defaults below leave unset reads as 0.
    D3D11_SHADER_RESOURCE_VIEW_DESC d = {};
    if (desc) {
        d = *desc;
        // An explicit format must equal the texture's format, with one exception: R32_TYPELESS
        // read as R32_FLOAT.
        if (d.Format != DXGI_FORMAT_UNKNOWN && d.Format != res->Format->Format) {
            // Typeless depth is read through its own storage: R32 typeless as R32_FLOAT.
            bool sameBits =
                res->Format->Format == DXGI_FORMAT_R32_TYPELESS && d.Format == DXGI_FORMAT_R32_FLOAT;
            if (!sameBits) return E_INVALIDARG;
        }
    } else {
        // Without a description, a typeless depth texture cannot get a default view, so the caller
        // must name the view format.
        if (res->Format->Kind == GPU_FORMAT_TYPELESS_DEPTH) return E_INVALIDARG;
        d.Format = res->Format->Format;
        // The default dimension is chosen in the order 3D, multisample, cube, array, plain 2D.
        // Cube comes before array because a cube has ArraySize 6, so a six-slice cube gets
        // TEXTURECUBE while a six-slice non-cube gets TEXTURE2DARRAY.
        if (res->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
            d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
            d.Texture3D = {0, res->MipLevels};
        } else if (res->SampleCount > 1) {
            d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
        } else if (res->Cube) {
            d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            d.TextureCube = {0, res->MipLevels};
        } else if (res->ArraySize > 1) {
            d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            d.Texture2DArray = {0, res->MipLevels, 0, res->ArraySize};
        } else {
            d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            d.Texture2D = {0, res->MipLevels};
        }
    }
    // An UNKNOWN format in a given description takes the texture's own format.
    if (d.Format == DXGI_FORMAT_UNKNOWN) d.Format = res->Format->Format;
    bool is3D = res->Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    UINT first = 0;
    // Each dimension must agree with the resource, and its most detailed mip is collected for the
    // range check below.
    switch (d.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        if (is3D || res->SampleCount > 1) return E_INVALIDARG;
        first = d.Texture2D.MostDetailedMip;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        // The slice range must fit. For example, with 4 slices, first 2 with size 2 passes, while
        // first 2 with size 3 fails.
        if (is3D || res->SampleCount > 1 ||
            d.Texture2DArray.FirstArraySlice + d.Texture2DArray.ArraySize > res->ArraySize)
            return E_INVALIDARG;
        first = d.Texture2DArray.MostDetailedMip;
        break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
        if (!res->Cube) return E_INVALIDARG;
        first = d.TextureCube.MostDetailedMip;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        if (!is3D) return E_INVALIDARG;
        first = d.Texture3D.MostDetailedMip;
        break;
    // A multisampled view has no mip field, so first stays 0.
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
        if (res->SampleCount < 2) return E_INVALIDARG;
        break;
    default:
        return E_INVALIDARG;
    }
    // The most detailed mip must lie inside the resource's chain; this applies to every dimension.
    if (first >= res->MipLevels) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    return D3D11_HandOut(new D3D11ShaderResourceView(m_core, resource, d), out);
}

HRESULT D3D11Device::CreateRenderTargetView(ID3D11Resource *resource,
                                            const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                            ID3D11RenderTargetView **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    D3D11_RESOURCE *res = D3D11_ToResource(resource);
    // Render targets come only from 2D textures that carry render target binding.
    if (!res || res->Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
        !(res->BindFlags & D3D11_BIND_RENDER_TARGET))
        return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC d = {};
    if (desc) {
        d = *desc;
        // A given format must be UNKNOWN or match the texture's format exactly.
        if (d.Format != DXGI_FORMAT_UNKNOWN && d.Format != res->Format->Format) return E_INVALIDARG;
    } else if (res->SampleCount > 1) {
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    } else if (res->ArraySize > 1) {
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        // The default array view starts at mip 0 and slice 0 and covers every slice.
        d.Texture2DArray = {0, 0, res->ArraySize};
    } else {
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
    // The format is set to the texture's format on every path, so an UNKNOWN format in a given
    // description ends up as the texture's format.
    d.Format = res->Format->Format;
    switch (d.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE2D:
        if (res->SampleCount > 1 || d.Texture2D.MipSlice >= res->MipLevels) return E_INVALIDARG;
        break;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
        // For an array view, only the mip and the first slice are checked against the texture.
        if (res->SampleCount > 1 || d.Texture2DArray.MipSlice >= res->MipLevels ||
            d.Texture2DArray.FirstArraySlice >= res->ArraySize)
            return E_INVALIDARG;
        break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS:
        if (res->SampleCount < 2) return E_INVALIDARG;
        break;
    default:
        return E_INVALIDARG;
    }
    GpuCore_Enter(m_core);
    return D3D11_HandOut(new D3D11RenderTargetView(m_core, resource, d), out);
}

HRESULT D3D11Device::CreateDepthStencilView(ID3D11Resource *resource,
                                            const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                            ID3D11DepthStencilView **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    D3D11_RESOURCE *res = D3D11_ToResource(resource);
    if (!res || res->Dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
        !(res->BindFlags & D3D11_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    D3D11_DEPTH_STENCIL_VIEW_DESC d = {};
    if (desc) {
        d = *desc;
    } else {
        // A typeless depth texture needs an explicit description, since no depth format can be
        // picked for it here.
        if (res->Format->Kind == GPU_FORMAT_TYPELESS_DEPTH) return E_INVALIDARG;
        d.Format = res->Format->Format;
        d.ViewDimension =
            res->SampleCount > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    }
    // The view format must be the depth form of the texture's format.
    DXGI_FORMAT tf = res->Format->Format;
    // The view format must equal the texture's format, or be the depth form of one of the two
    // typeless formats named here.
    bool match = d.Format == tf ||
                 (tf == DXGI_FORMAT_R24G8_TYPELESS && d.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) ||
                 (tf == DXGI_FORMAT_R32_TYPELESS && d.Format == DXGI_FORMAT_D32_FLOAT);
    const GPU_FORMAT_INFO *vf = GpuFormat_Get(d.Format);
    // The view format must also be a depth or depth-stencil kind. So an R32_TYPELESS texture
    // viewed as D32_FLOAT passes, while viewing it as R32_TYPELESS matches but fails on kind.
    if (!match || !vf || (vf->Kind != GPU_FORMAT_DEPTH && vf->Kind != GPU_FORMAT_DEPTH_STENCIL))
        return E_INVALIDARG;
    if (d.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D) {
        // A plain 2D view needs one sample, a mip in range and a texture with a single slice; any
        // other dimension passes only as TEXTURE2DMS on a multisampled texture.
        if (res->SampleCount > 1 || d.Texture2D.MipSlice >= res->MipLevels || res->ArraySize != 1)
            return E_INVALIDARG;
    } else if (d.ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2DMS || res->SampleCount < 2) {
        return E_INVALIDARG;
    }
    GpuCore_Enter(m_core);
    return D3D11_HandOut(new D3D11DepthStencilView(m_core, resource, d), out);
}

HRESULT D3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *code,
                                       SIZE_T length, ID3D11InputLayout **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Null elements are allowed only with a count of 0; at most 32 elements are taken, and byte
    // code is always required.
    if ((!elements && count) || count > 32 || !code) return E_INVALIDARG;
    std::vector<D3D11_LAYOUT_ELEMENT> list;
    // next holds the append offset for each input slot, which starts at 0.
    UINT next[32] = {};
    for (UINT i = 0; i < count; i++) {
        const D3D11_INPUT_ELEMENT_DESC &e = elements[i];
        const GPU_FORMAT_INFO *f = GpuFormat_Get(e.Format);
        if (!e.SemanticName || !f || !f->AttribSize || e.InputSlot >= 32) return E_INVALIDARG;
        D3D11_LAYOUT_ELEMENT le;
        le.Semantic = e.SemanticName;
        // Semantics are uppercased, so "color" and "COLOR" compare equal, both when checking for
        // duplicates and when matching shader inputs.
        for (char &c : le.Semantic)
            c = (char)std::toupper((unsigned char)c);
        // A name ending in a digit fails: "TEXCOORD0" is rejected, and the digit belongs in
        // SemanticIndex.
        if (le.Semantic.empty() || std::isdigit((unsigned char)le.Semantic.back())) return E_INVALIDARG;
        le.Index = e.SemanticIndex;
        le.Format = f;
        le.Slot = e.InputSlot;
        // An appended element goes at the slot's running end, and every element, explicit or
        // appended, moves that end to its offset plus its UnitBytes. For example, an element at
        // explicit offset 16 with UnitBytes 8 leaves the next appended element at 24.
        le.Offset =
            e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next[e.InputSlot] : e.AlignedByteOffset;
        next[e.InputSlot] = le.Offset + f->UnitBytes;
        // The same semantic with the same index may appear only once across all slots.
        for (const D3D11_LAYOUT_ELEMENT &other : list)
            if (other.Semantic == le.Semantic && other.Index == le.Index) return E_INVALIDARG;
        list.push_back(le);
    }
    // The byte code's input signature: every input the vertex shader reads must
    // be fed by an element of the same semantic, and of the same number kind.
    GpuCore_Enter(m_core);
    std::vector<D3D11_SHADER_INPUT> inputs;
    // Inputs are looked up per byte code first; on a miss the code is compiled as a vertex shader,
    // reflected, deleted, and the reflected inputs are remembered for later calls.
    if (!D3D11_KnownInputs(code, length, &inputs)) {
        GLuint shader = D3D11_CompileShader(GL_VERTEX_SHADER, code, length, nullptr);
        if (!shader) return E_INVALIDARG;
        bool reflected = D3D11_ReflectInputs(shader, &inputs);
        glDeleteShader(shader);
        if (!reflected) return E_INVALIDARG;
        D3D11_RememberInputs(code, length, inputs);
    }
    // Every input the shader reads needs an element with the same semantic and index, whose
    // integer kind matches; elements that the shader does not read are allowed.
    for (const D3D11_SHADER_INPUT &in : inputs) {
        const D3D11_LAYOUT_ELEMENT *found = nullptr;
        for (const D3D11_LAYOUT_ELEMENT &e : list)
            if (e.Semantic == in.Semantic && e.Index == in.Index) found = &e;
        if (!found || found->Format->AttribInteger != in.Integer) return E_INVALIDARG;
    }
    D3D11InputLayout *layout = new D3D11InputLayout(m_core);
    layout->m_elements = list;
    return D3D11_HandOut(layout, out);
}

HRESULT D3D11Device::CreateVertexShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                        ID3D11VertexShader **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Any class linkage fails.
    if (linkage) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    // The shader is compiled first, and it is deleted again if its inputs cannot be reflected, so
    // a failure leaves no GL object behind.
    GLuint shader = D3D11_CompileShader(GL_VERTEX_SHADER, code, length, nullptr);
    if (!shader) return E_INVALIDARG;
    std::vector<D3D11_SHADER_INPUT> inputs;
    if (!D3D11_KnownInputs(code, length, &inputs)) {
        if (!D3D11_ReflectInputs(shader, &inputs)) {
            glDeleteShader(shader);
            return E_INVALIDARG;
        }
        D3D11_RememberInputs(code, length, inputs);
    }
    D3D11VertexShader *vs = new D3D11VertexShader(m_core);
    vs->m_shader = shader;
    // Each shader takes a serial from D3D11_NextSerial along with its GL shader and reflected
    // inputs.
    vs->m_serial = D3D11_NextSerial();
    vs->m_inputs = inputs;
    return D3D11_HandOut(vs, out);
}

HRESULT D3D11Device::CreatePixelShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                       ID3D11PixelShader **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    if (linkage) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    // A pixel shader is compiled with no input reflection.
    GLuint shader = D3D11_CompileShader(GL_FRAGMENT_SHADER, code, length, nullptr);
    if (!shader) return E_INVALIDARG;
    D3D11PixelShader *ps = new D3D11PixelShader(m_core);
    ps->m_shader = shader;
    ps->m_serial = D3D11_NextSerial();
    return D3D11_HandOut(ps, out);
}

namespace {

bool D3D11_ValidBlend(D3D11_BLEND b) {
    // Blend factors from ZERO through SRC_ALPHA_SAT are accepted, plus the values 14 and 15; all
    // others fail.
    return (b >= D3D11_BLEND_ZERO && b <= D3D11_BLEND_SRC_ALPHA_SAT) || b == 14 || b == 15;
}
bool D3D11_ValidBlendOp(D3D11_BLEND_OP op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
bool D3D11_ValidCompare(D3D11_COMPARISON_FUNC f) {
    return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS;
}
bool D3D11_ValidStencilOp(const D3D11_DEPTH_STENCILOP_DESC &d) {
    // A stencil face passes only when all three ops lie from KEEP to DECR and its function is a
    // valid comparison.
    auto ok = [](D3D11_STENCIL_OP op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; };
    return ok(d.StencilFailOp) && ok(d.StencilDepthFailOp) && ok(d.StencilPassOp) &&
           D3D11_ValidCompare(d.StencilFunc);
}

} // namespace

HRESULT D3D11Device::CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    if (!desc) return E_INVALIDARG;
    // With independent blending all 8 targets are checked, otherwise only target 0; a target with
    // blending disabled is never checked.
    for (int i = 0; i < (desc->IndependentBlendEnable ? 8 : 1); i++) {
        const D3D11_RENDER_TARGET_BLEND_DESC &rt = desc->RenderTarget[i];
        if (rt.BlendEnable && (!D3D11_ValidBlend(rt.SrcBlend) || !D3D11_ValidBlend(rt.DestBlend) ||
                               !D3D11_ValidBlend(rt.SrcBlendAlpha) || !D3D11_ValidBlend(rt.DestBlendAlpha) ||
                               !D3D11_ValidBlendOp(rt.BlendOp) || !D3D11_ValidBlendOp(rt.BlendOpAlpha)))
            return E_INVALIDARG;
    }
    return D3D11_HandOut(new D3D11BlendState(m_core, *desc), out);
}

HRESULT D3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc,
                                             ID3D11DepthStencilState **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // The write mask is checked always, the depth function only when depth is enabled, and both
    // stencil faces only when stencil is enabled.
    if (!desc || desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL) return E_INVALIDARG;
    if (desc->DepthEnable && !D3D11_ValidCompare(desc->DepthFunc)) return E_INVALIDARG;
    if (desc->StencilEnable &&
        (!D3D11_ValidStencilOp(desc->FrontFace) || !D3D11_ValidStencilOp(desc->BackFace)))
        return E_INVALIDARG;
    return D3D11_HandOut(new D3D11DepthStencilState(m_core, *desc), out);
}

HRESULT D3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Fill mode must lie from WIREFRAME to SOLID, and cull mode from NONE to BACK.
    if (!desc || desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return E_INVALIDARG;
    return D3D11_HandOut(new D3D11RasterizerState(m_core, *desc), out);
}

HRESULT D3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    if (!desc) return E_INVALIDARG;
    static const UINT filters[] = {0,    0x1,  0x4,  0x5,  0x10, 0x11, 0x14, 0x15, 0x55,
                                   0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xd5};
    // The filter must be one of the listed values exactly.
    if (std::find(std::begin(filters), std::end(filters), (UINT)desc->Filter) == std::end(filters))
        return E_INVALIDARG;
    auto validAddress = [](D3D11_TEXTURE_ADDRESS_MODE m) {
        return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    };
    if (!validAddress(desc->AddressU) || !validAddress(desc->AddressV) || !validAddress(desc->AddressW))
        return E_INVALIDARG;
    // When bit 0x40 of the filter is set, MaxAnisotropy must be 1 to 16.
    if ((desc->Filter & 0x40) && (desc->MaxAnisotropy < 1 || desc->MaxAnisotropy > 16)) return E_INVALIDARG;
    // When bit 0x80 of the filter is set, ComparisonFunc must be valid.
    if ((desc->Filter & 0x80) && !D3D11_ValidCompare(desc->ComparisonFunc)) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    return D3D11_HandOut(new D3D11SamplerState(m_core, *desc), out);
}

HRESULT D3D11Device::CheckFormatSupport(DXGI_FORMAT format, UINT *support) {
    GpuCore_CheckThread(m_core);
    if (!support) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    *support = D3D11_IsFormatHidden(format) ? 0 : GpuFormat_Support(m_core, format);
    return *support ? S_OK : E_FAIL;
}

HRESULT D3D11Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT *levels) {
    GpuCore_CheckThread(m_core);
    if (!levels) return E_INVALIDARG;
    *levels = 0;
    if (count == 0 || count > 32) return E_FAIL;
    const GPU_FORMAT_INFO *info = GpuFormat_Get(format);
    if (!info) return E_INVALIDARG;
    GpuCore_Enter(m_core);
    UINT support = GpuFormat_Support(m_core, format);
    bool renderable =
        (support & (D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) != 0;
    // At most one quality level is ever reported, which matches CreateTexture2D's demand for
    // quality 0. For example, with a maximum of 8, a count of 4 gives 1, while a count of 3 gives
    // 0 with S_OK.
    if (count == 1)
        *levels = renderable ? 1 : 0;
    else if (renderable && D3D11_IsPowerOfTwo(count) && count <= GpuFormat_MaxSamples(info))
        *levels = 1;
    return S_OK;
}

HRESULT D3D11Device::CreateDeferredContext(UINT flags, ID3D11DeviceContext **out) {
    GpuCore_CheckThread(m_core);
    if (out) *out = nullptr;
    // Any nonzero flags fails.
    if (flags) return E_INVALIDARG;
    // It keeps its bindings like any context; the engine records nothing into it.
    return D3D11_HandOut(new D3D11DeviceContext(m_core, true), out);
}

void D3D11Device::GetImmediateContext(ID3D11DeviceContext **out) {
    // A null out pointer returns without adding a reference.
    if (!out) return;
    m_immediate->AddRef();
    *out = m_immediate;
}

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter *pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                 UINT Flags, const D3D_FEATURE_LEVEL *pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device **ppDevice, D3D_FEATURE_LEVEL *pFeatureLevel,
                                 ID3D11DeviceContext **ppImmediateContext) {
    // Both out pointers are cleared before any check, so they hold null on every failure.
    if (ppDevice) *ppDevice = nullptr;
    if (ppImmediateContext) *ppImmediateContext = nullptr;
    if (SDKVersion != D3D11_SDK_VERSION || Software) return E_INVALIDARG;
    // A fault taken from the hooks fails device creation before anything else is done.
    if (D3D11_TakeFault(D3D11_FAULT_CREATE_DEVICE)) return DXGI_ERROR_UNSUPPORTED;
    D3D11_ForgetRemovedDevice();
    // With an adapter the driver type must be UNKNOWN; without one it must be hardware, WARP or
    // reference.
    if (pAdapter ? DriverType != D3D_DRIVER_TYPE_UNKNOWN
                 : (DriverType != D3D_DRIVER_TYPE_HARDWARE && DriverType != D3D_DRIVER_TYPE_WARP &&
                    DriverType != D3D_DRIVER_TYPE_REFERENCE))
        return E_INVALIDARG;
    (void)Flags; // single-threaded or not, every call runs on the main thread
    static const D3D_FEATURE_LEVEL defaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                 D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                 D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    // A null list uses the six defaults, and any count passed with it is ignored.
    if (!pFeatureLevels) {
        pFeatureLevels = defaults;
        FeatureLevels = 6;
    }
    // An explicit list with a count of 0 fails.
    if (FeatureLevels == 0) return E_INVALIDARG;
    // The device is a feature-level 11_0 device: the first level of the list
    // at or below that is the one it runs at.
    D3D_FEATURE_LEVEL level = (D3D_FEATURE_LEVEL)0;
    // The first entry from 9_1 through 11_0 is chosen, and higher entries are skipped. For
    // example, {11_1, 10_0} gives 10_0. A level of 0 marks "none found", since every valid level
    // is nonzero.
    for (UINT i = 0; i < FeatureLevels && !level; i++)
        if (pFeatureLevels[i] <= D3D_FEATURE_LEVEL_11_0 && pFeatureLevels[i] >= D3D_FEATURE_LEVEL_9_1)
            level = pFeatureLevels[i];
    if (!level) return E_INVALIDARG;
    GPU_CORE *core = GpuCore_Acquire();
    // Without a core, device creation reports DXGI_ERROR_UNSUPPORTED.
    if (!core) return DXGI_ERROR_UNSUPPORTED;
    GpuCore_CheckThread(core);
    D3D11Device *device = new D3D11Device(core, level);
    GpuCore_Release(core); // the device holds its own reference
    if (pFeatureLevel) *pFeatureLevel = level;
    // With neither out pointer, the device is made only to test the arguments; it is released at
    // once, and S_FALSE is returned after the level has been reported.
    if (!ppDevice && !ppImmediateContext) {
        device->Release();
        return S_FALSE;
    }
    // The context gets its own reference, so releasing the device below leaves the caller's
    // context reference intact.
    if (ppImmediateContext) device->GetImmediateContext(ppImmediateContext);
    if (ppDevice)
        *ppDevice = device;
    else
        device->Release();
    return S_OK;
}
