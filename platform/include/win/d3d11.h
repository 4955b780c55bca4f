// Direct3D 11, as far as the engine uses it. Interfaces are abstract classes
// with the platform's reference rules (win/windef.h); enum values, flags and
// interface identifiers are the real ones, because the engine computes cache
// indexes from them and logs them. Shader "byte code" is GLSL source text.
#pragma once

#include "win/d3dcommon.h"
#include "win/dxgi.h"

// Declares the Direct3D 11 types the engine calls. The caller fills descriptor structs and hands
// them to ID3D11Device create methods, which return interfaces. The immediate context, from
// D3D11CreateDevice or GetImmediateContext, then binds those objects by slot and draws with
// whatever state is bound. Views tie a resource to a pipeline stage, and the view's dimension
// chooses which union member is read. Each interface's methods are pure virtual in declaration
// order, which fixes its vtable layout, so inserting or reordering one changes every
// implementation and caller compiled against this header.
#define D3D11_SDK_VERSION 7
// The largest finite float; a sampler's MaxLOD set to it leaves the mip range unclamped at the
// top.
#define D3D11_FLOAT32_MAX 3.402823466e+38f
// All bits set enables every sample; it is the usual SampleMask for OMSetBlendState.
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffff
// As AlignedByteOffset, this places an element right after the previous one in the same input
// slot: a float3 at offset 0 followed by an element with this value puts that element at 12.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffff
// These are per-stage slot limits: a Set call's StartSlot plus its count must stay within them, so
// constant buffer slots, for example, run from 0 to 13.
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16
#define D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT 32
// This matches the eight entries of D3D11_BLEND_DESC::RenderTarget and the most views
// OMSetRenderTargets can bind.
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8

// Bits ORed into the Flags argument of D3D11CreateDevice.
enum D3D11_CREATE_DEVICE_FLAG {
    D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D11_CREATE_DEVICE_DEBUG = 0x2,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
};

// These values say who may read and write a resource. IMMUTABLE needs initial data at creation.
// DYNAMIC pairs with CPU_ACCESS_WRITE and a Map using WRITE_DISCARD or WRITE_NO_OVERWRITE. STAGING
// is the usage the CPU can read back, and it is usually filled by a copy.
enum D3D11_USAGE {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Bits for BindFlags, ORed together: a texture that is both drawn into and sampled carries 0x20 |
// 0x8 = 0x28.
enum D3D11_BIND_FLAG {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
};

// Bits for CPUAccessFlags, which are checked against the type of Map asked for.
enum D3D11_CPU_ACCESS_FLAG {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

enum D3D11_RESOURCE_MISC_FLAG {
    // Marks a 2D texture whose array slices, six per cube, are the faces of cube maps.
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
};

// What ID3D11Resource::GetType writes; it tells which interface the resource can be queried for.
enum D3D11_RESOURCE_DIMENSION {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// Picks which member of the render target view desc's union is read.
enum D3D11_RTV_DIMENSION {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
};

// Picks which member of the depth-stencil view desc's union is read.
enum D3D11_DSV_DIMENSION {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};

// How Map grants access: WRITE_DISCARD gives memory whose old contents are undefined, while
// WRITE_NO_OVERWRITE keeps them and promises not to touch data that a pending draw still reads.
enum D3D11_MAP {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// Bits for the ClearFlags of ClearDepthStencilView; 3 clears both depth and stencil.
enum D3D11_CLEAR_FLAG {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

// Bits that CheckFormatSupport writes into *pFormatSupport; test each with &, since a format
// usually has several.
enum D3D11_FORMAT_SUPPORT {
    D3D11_FORMAT_SUPPORT_BUFFER = 0x1,
    D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2,
    D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4,
    D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20,
    D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40,
    D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80,
    D3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100,
    D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200,
    D3D11_FORMAT_SUPPORT_MIP = 0x1000,
    D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
    D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000,
    D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
    D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000,
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000,
    D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000,
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000,
};

// With per-instance data, InstanceDataStepRate says after how many instances the element advances;
// a rate of 1 moves it on at each instance.
enum D3D11_INPUT_CLASSIFICATION {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

// No member of this enum is 0, and the same holds for CULL_MODE, COMPARISON_FUNC, STENCIL_OP,
// BLEND, BLEND_OP and TEXTURE_ADDRESS_MODE, so a zero-filled descriptor holds invalid values and
// each such field must be set before a create.
enum D3D11_FILL_MODE {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

// Shared by depth tests, stencil tests and comparison samplers: the incoming value is compared
// against the stored one.
enum D3D11_COMPARISON_FUNC {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

// A whole int, as callers may hand the device any value (it refuses the
// others); with only 0 and 1 listed, a plain enum could not hold them.
enum D3D11_DEPTH_WRITE_MASK : int {
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

// INCR_SAT and DECR_SAT clamp at the ends of the stencil's range, while INCR and DECR wrap: for an
// 8-bit stencil, incrementing 255 leaves 255 with the first and gives 0 with the second.
enum D3D11_STENCIL_OP {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};

// Values 12 and 13 are not listed, so a table indexed directly by these values needs 16 entries,
// not 13.
enum D3D11_BLEND {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};

enum D3D11_BLEND_OP {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};

// Bits for RenderTargetWriteMask; ALL is 1 | 2 | 4 | 8.
enum D3D11_COLOR_WRITE_ENABLE {
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 15,
};

// The values are bit fields: 0x1 is linear mip, 0x4 linear magnification, 0x10 linear
// minification, 0x40 is added for anisotropic and 0x80 for comparison. For example,
// MIN_MAG_MIP_LINEAR is 0x10 | 0x4 | 0x1 = 0x15, ANISOTROPIC is 0x40 | 0x15 = 0x55, and each
// COMPARISON_ value is its plain value plus 0x80.
enum D3D11_FILTER {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
};

// How texture coordinates outside 0..1 are handled; BORDER uses the sampler's BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

// StructureByteStride matters only for structured buffers; a constant buffer's ByteWidth is a
// multiple of 16.
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

// Initial contents: SysMemPitch is the number of bytes from one row to the next (256 for a
// 64-texel row of 4-byte texels), and SysMemSlicePitch the number from one depth slice to the
// next. A buffer reads only pSysMem, and a texture takes one entry per subresource.
struct D3D11_SUBRESOURCE_DATA {
    const void *pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// RowPitch may exceed the bytes in a row, so data is copied row by row at that stride rather than
// as one block.
struct D3D11_MAPPED_SUBRESOURCE {
    void *pData;
    UINT RowPitch;
    UINT DepthPitch;
};

// MipLevels 0 asks for the full chain, which is 9 levels for 256 x 256; a SampleDesc.Count above 1
// makes the texture multisampled.
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// A volume has no array slices and no multisampling, so it has no ArraySize or SampleDesc.
struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// A MipLevels of all bits set (UINT -1) takes every level from MostDetailedMip down.
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
// A multisampled texture has a single level, so its view selects nothing; the field only gives the
// struct a size.
struct D3D11_TEX2DMS_SRV {
    UINT UnusedField_NothingToDefine;
};
struct D3D11_TEX3D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEXCUBE_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};

// ViewDimension names the one union member that is read; Reserved_ fixes the union at four UINTs,
// the size of its largest member.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX2DMS_SRV Texture2DMS;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_TEXCUBE_SRV TextureCube;
        UINT Reserved_[4];
    };
};

struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX2DMS_RTV {
    UINT UnusedField_NothingToDefine;
};

// Same scheme as the shader resource view, with the union at three UINTs, the size of
// Texture2DArray.
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
        D3D11_TEX2DMS_RTV Texture2DMS;
        UINT Reserved_[3];
    };
};

struct D3D11_TEX2D_DSV {
    UINT MipSlice;
};
struct D3D11_TEX2DMS_DSV {
    UINT UnusedField_NothingToDefine;
};

// Reserved_ keeps this union at three UINTs, although each of its members holds only one.
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2DMS_DSV Texture2DMS;
        UINT Reserved_[3];
    };
};

// SemanticName and SemanticIndex name the shader input an element feeds; InputSlot is the vertex
// buffer index set by IASetVertexBuffers, at most 31.
struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

// When BlendEnable is set, the result is the source times SrcBlend, combined by BlendOp with the
// destination times DestBlend, and alpha is computed separately through the Alpha fields. For
// example, SRC_ALPHA, INV_SRC_ALPHA and ADD give src * a + dst * (1 - a).
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};

// Without IndependentBlendEnable, only RenderTarget[0] is used, and it applies to every bound
// target.
struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

// The read mask is applied to stencil values before they are compared, and the write mask before
// they are written; FrontFace or BackFace is chosen by which way the triangle faces.
struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// FrontCounterClockwise decides which winding counts as front, both for CullMode and for the
// stencil face.
struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

// ComparisonFunc is used only by the COMPARISON_ filters and MaxAnisotropy only by the anisotropic
// ones; MinLOD and MaxLOD clamp the chosen mip.
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

// Maps clip space to pixels as x = TopLeftX + (ndc + 1) / 2 * Width, so ndc 0 on a 640-wide
// viewport at 0 lands on pixel 320; depth 0..1 maps into MinDepth..MaxDepth.
struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

// right, bottom and back are one past the last texel: {0, 0, 0, 4, 4, 1} is a 4 x 4 block of one
// slice.
struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

struct ID3D11Device;

// Adds nothing to IUnknown: each object made by the device is kept alive by its reference count
// alone.
struct ID3D11DeviceChild : IUnknown {};

struct ID3D11Resource : ID3D11DeviceChild {
    virtual void GetType(D3D11_RESOURCE_DIMENSION *pResourceDimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
    virtual void GetDesc(D3D11_BUFFER_DESC *pDesc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE2D_DESC *pDesc) = 0;
};

struct ID3D11Texture3D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE3D_DESC *pDesc) = 0;
};

// GetResource returns the viewed resource with a reference that the caller releases.
struct ID3D11View : ID3D11DeviceChild {
    virtual void GetResource(ID3D11Resource **ppResource) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC *pDesc) = 0;
};

struct ID3D11RenderTargetView : ID3D11View {
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC *pDesc) = 0;
};

struct ID3D11DepthStencilView : ID3D11View {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC *pDesc) = 0;
};

// Opaque objects that are only created, bound and released.
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
struct ID3D11HullShader : ID3D11DeviceChild {};
struct ID3D11DomainShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : ID3D11DeviceChild {};

struct ID3D11BlendState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_BLEND_DESC *pDesc) = 0;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC *pDesc) = 0;
};

struct ID3D11RasterizerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_RASTERIZER_DESC *pDesc) = 0;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_SAMPLER_DESC *pDesc) = 0;
};

// State set by each Set call stays bound until it is changed or ClearState runs, and each Draw
// uses whatever is bound at that moment. A Set call with NumBuffers entries from StartSlot fills
// those slots in order, and a null entry unbinds its slot.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    virtual void VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                      ID3D11Buffer *const *ppConstantBuffers) = 0;
    virtual void PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                      ID3D11ShaderResourceView *const *ppShaderResourceViews) = 0;
    virtual void PSSetShader(ID3D11PixelShader *pPixelShader, ID3D11ClassInstance *const *ppClassInstances,
                             UINT NumClassInstances) = 0;
    virtual void PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState *const *ppSamplers) = 0;
    virtual void VSSetShader(ID3D11VertexShader *pVertexShader, ID3D11ClassInstance *const *ppClassInstances,
                             UINT NumClassInstances) = 0;
    // Reads IndexCount indices starting at StartIndexLocation and adds BaseVertexLocation to each:
    // index 5 with base 100 fetches vertex 105.
    virtual void DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) = 0;
    virtual void Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    // Subresource numbers mip m of slice s as m + s * MipLevels, so mip 2 of slice 1 with 4 levels
    // is 6; the pointer stays valid only until the matching Unmap.
    virtual HRESULT Map(ID3D11Resource *pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                        D3D11_MAPPED_SUBRESOURCE *pMappedResource) = 0;
    virtual void Unmap(ID3D11Resource *pResource, UINT Subresource) = 0;
    virtual void PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                      ID3D11Buffer *const *ppConstantBuffers) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout *pInputLayout) = 0;
    // pStrides and pOffsets hold one entry per buffer, both in bytes.
    virtual void IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer *const *ppVertexBuffers,
                                    const UINT *pStrides, const UINT *pOffsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer *pIndexBuffer, DXGI_FORMAT Format, UINT Offset) = 0;
    virtual void GSSetShader(ID3D11GeometryShader *pShader, ID3D11ClassInstance *const *ppClassInstances,
                             UINT NumClassInstances) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;
    virtual void OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView *const *ppRenderTargetViews,
                                    ID3D11DepthStencilView *pDepthStencilView) = 0;
    virtual void OMSetBlendState(ID3D11BlendState *pBlendState, const FLOAT BlendFactor[4],
                                 UINT SampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState *pDepthStencilState, UINT StencilRef) = 0;
    virtual void RSSetState(ID3D11RasterizerState *pRasterizerState) = 0;
    virtual void RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT *pViewports) = 0;
    // Both resources need the same type and size; CopySubresourceRegion instead copies pSrcBox
    // (null for the whole subresource) to DstX, DstY, DstZ.
    virtual void CopyResource(ID3D11Resource *pDstResource, ID3D11Resource *pSrcResource) = 0;
    virtual void CopySubresourceRegion(ID3D11Resource *pDstResource, UINT DstSubresource, UINT DstX,
                                       UINT DstY, UINT DstZ, ID3D11Resource *pSrcResource,
                                       UINT SrcSubresource, const D3D11_BOX *pSrcBox) = 0;
    // A null pDstBox writes the whole subresource; the pitches describe the source data, as in
    // D3D11_SUBRESOURCE_DATA.
    virtual void UpdateSubresource(ID3D11Resource *pDstResource, UINT DstSubresource,
                                   const D3D11_BOX *pDstBox, const void *pSrcData, UINT SrcRowPitch,
                                   UINT SrcDepthPitch) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView *pRenderTargetView,
                                       const FLOAT ColorRGBA[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView *pDepthStencilView, UINT ClearFlags,
                                       FLOAT Depth, UINT8 Stencil) = 0;
    // Averages a multisampled subresource into a single-sample one of the same size.
    virtual void ResolveSubresource(ID3D11Resource *pDstResource, UINT DstSubresource,
                                    ID3D11Resource *pSrcResource, UINT SrcSubresource,
                                    DXGI_FORMAT Format) = 0;
    virtual void HSSetShader(ID3D11HullShader *pHullShader, ID3D11ClassInstance *const *ppClassInstances,
                             UINT NumClassInstances) = 0;
    virtual void DSSetShader(ID3D11DomainShader *pDomainShader, ID3D11ClassInstance *const *ppClassInstances,
                             UINT NumClassInstances) = 0;
    virtual void CSSetShader(ID3D11ComputeShader *pComputeShader,
                             ID3D11ClassInstance *const *ppClassInstances, UINT NumClassInstances) = 0;
    // Unbinds everything and returns every state to its default.
    virtual void ClearState() = 0;
    virtual void Flush() = 0;
};

// On success, each Create method writes one new object holding one reference to its out pointer,
// and the caller releases that reference.
struct ID3D11Device : IUnknown {
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC *pDesc, const D3D11_SUBRESOURCE_DATA *pInitialData,
                                 ID3D11Buffer **ppBuffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC *pDesc,
                                    const D3D11_SUBRESOURCE_DATA *pInitialData,
                                    ID3D11Texture2D **ppTexture2D) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC *pDesc,
                                    const D3D11_SUBRESOURCE_DATA *pInitialData,
                                    ID3D11Texture3D **ppTexture3D) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource *pResource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC *pDesc,
                                             ID3D11ShaderResourceView **ppSRView) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource *pResource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC *pDesc,
                                           ID3D11RenderTargetView **ppRTView) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource *pResource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC *pDesc,
                                           ID3D11DepthStencilView **ppDepthStencilView) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *pInputElementDescs, UINT NumElements,
                                      const void *pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                      ID3D11InputLayout **ppInputLayout) = 0;
    virtual HRESULT CreateVertexShader(const void *pShaderBytecode, SIZE_T BytecodeLength,
                                       ID3D11ClassLinkage *pClassLinkage,
                                       ID3D11VertexShader **ppVertexShader) = 0;
    virtual HRESULT CreatePixelShader(const void *pShaderBytecode, SIZE_T BytecodeLength,
                                      ID3D11ClassLinkage *pClassLinkage,
                                      ID3D11PixelShader **ppPixelShader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC *pBlendStateDesc,
                                     ID3D11BlendState **ppBlendState) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *pDepthStencilDesc,
                                            ID3D11DepthStencilState **ppDepthStencilState) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC *pRasterizerDesc,
                                          ID3D11RasterizerState **ppRasterizerState) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC *pSamplerDesc,
                                       ID3D11SamplerState **ppSamplerState) = 0;
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT Format, UINT *pFormatSupport) = 0;
    // Writes 0 levels when the format cannot be multisampled with SampleCount samples.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                  UINT *pNumQualityLevels) = 0;
    virtual HRESULT CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext **ppDeferredContext) = 0;
    // Adds a reference to the context it returns.
    virtual void GetImmediateContext(ID3D11DeviceContext **ppImmediateContext) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

// Identifiers for QueryInterface, for example to get an ID3D11Texture2D from an ID3D11Resource.
inline constexpr IID IID_ID3D11Device = {
    0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
inline constexpr IID IID_ID3D11DeviceContext = {
    0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
inline constexpr IID IID_ID3D11Resource = {
    0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
inline constexpr IID IID_ID3D11Buffer = {
    0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
inline constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

// Same signature as D3D11CreateDevice, for calling it through an address looked up at run time.
typedef HRESULT(WINAPI *PFN_D3D11_CREATE_DEVICE)(IDXGIAdapter *, D3D_DRIVER_TYPE, HMODULE, UINT,
                                                 const D3D_FEATURE_LEVEL *, UINT, UINT, ID3D11Device **,
                                                 D3D_FEATURE_LEVEL *, ID3D11DeviceContext **);

// Tries the entries of pFeatureLevels in order and writes the first one it can create to
// *pFeatureLevel; SDKVersion takes D3D11_SDK_VERSION.
HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter *pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                 UINT Flags, const D3D_FEATURE_LEVEL *pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device **ppDevice, D3D_FEATURE_LEVEL *pFeatureLevel,
                                 ID3D11DeviceContext **ppImmediateContext);
