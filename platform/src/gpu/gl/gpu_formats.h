// How each DXGI format of the stand-in lives in OpenGL: texture storage,
// upload and read-back layout, vertex-attribute form, and what the device can
// do with it.
#pragma once

#include "gpu/gl/gpu_core.h"
#include "win/d3d11.h"

enum GPU_FORMAT_KIND : uint8_t {
    GPU_FORMAT_COLOR,
    GPU_FORMAT_INTEGER,
    GPU_FORMAT_COMPRESSED,
    GPU_FORMAT_DEPTH,
    GPU_FORMAT_DEPTH_STENCIL,
    GPU_FORMAT_TYPELESS_DEPTH, // R24G8 / R32 typeless: depth storage when bound as depth
};

struct GPU_FORMAT_INFO {
    DXGI_FORMAT Format;
    GPU_FORMAT_KIND Kind;
    uint8_t UnitBytes;  // bytes per texel, or per 4x4 block when compressed
    GLenum Internal;    // texture storage
    GLenum PixelFormat; // client layout for upload and read-back (0 when compressed)
    GLenum PixelType;
    bool AlphaIsOne; // X8 formats: sampling reads alpha as 1
    // Vertex input: component count (GL_BGRA for B8G8R8A8), type, normalised,
    // integer. Size 0 means the format is not a vertex format.
    GLint AttribSize;
    GLenum AttribType;
    bool AttribNormalized;
    bool AttribInteger;
};

// Null for a format the stand-in does not know.
const GPU_FORMAT_INFO *GpuFormat_Get(DXGI_FORMAT format);

// Storage format of a texture: typeless depth formats store depth when the
// texture is bound as a depth buffer.
GLenum GpuFormat_StorageFormat(const GPU_FORMAT_INFO *info, UINT bindFlags);

// Row pitch and row count of one level of a texture in this format, as a
// staging texture lays it out (rows of texels, or rows of 4x4 blocks).
UINT GpuFormat_RowPitch(const GPU_FORMAT_INFO *info, UINT width);
UINT GpuFormat_RowCount(const GPU_FORMAT_INFO *info, UINT height);

// D3D11_FORMAT_SUPPORT flags for the format on this context; 0 when unusable.
UINT GpuFormat_Support(GPU_CORE *core, DXGI_FORMAT format);

// Highest sample count the context can render this format with (1 = none).
UINT GpuFormat_MaxSamples(const GPU_FORMAT_INFO *info);
