/*
 * Describes each DXGI format the faces accept in GL's terms and answers the size and capability
 * questions Direct3D asks about it. GpuFormat_Get finds a format's row in a fixed table. The other
 * functions take that row, which must not be null, and work out a level's storage format, row
 * pitch and row count, its sample counts and its Direct3D 11 support flags. The sample and support
 * answers query the driver, so the core's context must be current when they are called.
 */
#include "gpu/gl/gpu_formats.h"

#include <algorithm>

namespace {

// Fills the last four fields of a row that cannot feed a vertex attribute with zeros and false.
// Its attribute size of 0 is what GpuFormat_Support reads as "no vertex-buffer use".
#define NOATTR 0, 0, false, false
// One row per DXGI format. The third field is bytes per texel, or per 4x4 block for compressed
// formats (8 for BC1, 16 for BC2 and BC3). R32_TYPELESS is kept as a colour format here;
// GpuFormat_StorageFormat swaps it for float depth when it is bound as a depth buffer.
const GPU_FORMAT_INFO GPU_FORMATS[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GPU_FORMAT_COLOR, 16, GL_RGBA32F, GL_RGBA, GL_FLOAT, false, 4, GL_FLOAT,
     false, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, GPU_FORMAT_COLOR, 12, GL_RGB32F, GL_RGB, GL_FLOAT, false, 3, GL_FLOAT,
     false, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GPU_FORMAT_COLOR, 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false, 4,
     GL_HALF_FLOAT, false, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GPU_FORMAT_COLOR, 8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, false, 4,
     GL_UNSIGNED_SHORT, true, false},
    {DXGI_FORMAT_R32G32_FLOAT, GPU_FORMAT_COLOR, 8, GL_RG32F, GL_RG, GL_FLOAT, false, 2, GL_FLOAT, false,
     false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, GPU_FORMAT_COLOR, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, 4,
     GL_UNSIGNED_BYTE, true, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, GPU_FORMAT_INTEGER, 4, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, false,
     4, GL_UNSIGNED_BYTE, false, true},
    {DXGI_FORMAT_R16G16_FLOAT, GPU_FORMAT_COLOR, 4, GL_RG16F, GL_RG, GL_HALF_FLOAT, false, 2, GL_HALF_FLOAT,
     false, false},
    {DXGI_FORMAT_R16G16_UNORM, GPU_FORMAT_COLOR, 4, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, false, 2,
     GL_UNSIGNED_SHORT, true, false},
    {DXGI_FORMAT_R32_TYPELESS, GPU_FORMAT_TYPELESS_DEPTH, 4, GL_R32F, GL_RED, GL_FLOAT, false, NOATTR},
    {DXGI_FORMAT_D32_FLOAT, GPU_FORMAT_DEPTH, 4, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false,
     NOATTR},
    {DXGI_FORMAT_R32_FLOAT, GPU_FORMAT_COLOR, 4, GL_R32F, GL_RED, GL_FLOAT, false, 1, GL_FLOAT, false, false},
    {DXGI_FORMAT_R32_UINT, GPU_FORMAT_INTEGER, 4, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, false, 1,
     GL_UNSIGNED_INT, false, true},
    {DXGI_FORMAT_R24G8_TYPELESS, GPU_FORMAT_TYPELESS_DEPTH, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8, false, NOATTR},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, GPU_FORMAT_DEPTH_STENCIL, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8, false, NOATTR},
    {DXGI_FORMAT_R8G8_UNORM, GPU_FORMAT_COLOR, 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false, 2, GL_UNSIGNED_BYTE,
     true, false},
    {DXGI_FORMAT_R16_FLOAT, GPU_FORMAT_COLOR, 2, GL_R16F, GL_RED, GL_HALF_FLOAT, false, 1, GL_HALF_FLOAT,
     false, false},
    {DXGI_FORMAT_D16_UNORM, GPU_FORMAT_DEPTH, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
     false, NOATTR},
    {DXGI_FORMAT_R16_UNORM, GPU_FORMAT_COLOR, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, false, 1,
     GL_UNSIGNED_SHORT, true, false},
    {DXGI_FORMAT_R16_UINT, GPU_FORMAT_INTEGER, 2, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false, 1,
     GL_UNSIGNED_SHORT, false, true},
    {DXGI_FORMAT_R8_UNORM, GPU_FORMAT_COLOR, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, 1, GL_UNSIGNED_BYTE,
     true, false},
    {DXGI_FORMAT_BC1_UNORM, GPU_FORMAT_COMPRESSED, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false, NOATTR},
    {DXGI_FORMAT_BC2_UNORM, GPU_FORMAT_COMPRESSED, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, NOATTR},
    {DXGI_FORMAT_BC3_UNORM, GPU_FORMAT_COMPRESSED, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, NOATTR},
    {DXGI_FORMAT_B5G6R5_UNORM, GPU_FORMAT_COLOR, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false,
     NOATTR},
    // Memory order B, G, R, A: GL's BGRA client layout for pixels, and
    // size GL_BGRA for vertex colours, which the shader then reads as R, G, B, A.
    {DXGI_FORMAT_B8G8R8A8_UNORM, GPU_FORMAT_COLOR, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, GL_BGRA,
     GL_UNSIGNED_BYTE, true, false},
    {DXGI_FORMAT_B8G8R8X8_UNORM, GPU_FORMAT_COLOR, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, NOATTR},
};
#undef NOATTR

} // namespace

// Linear search with the first match winning. Null for any format not in the table.
const GPU_FORMAT_INFO *GpuFormat_Get(DXGI_FORMAT format) {
    for (const GPU_FORMAT_INFO &f : GPU_FORMATS)
        if (f.Format == format) return &f;
    return nullptr;
}

// Only the 32-bit typeless format changes storage with its binding. R24G8_TYPELESS already has
// depth-stencil storage in the table.
GLenum GpuFormat_StorageFormat(const GPU_FORMAT_INFO *info, UINT bindFlags) {
    if (info->Format == DXGI_FORMAT_R32_TYPELESS && (bindFlags & D3D11_BIND_DEPTH_STENCIL))
        return GL_DEPTH_COMPONENT32F;
    return info->Internal;
}

// Compressed rows are counted in whole 4-texel blocks, never fewer than one. For example, a BC1
// level 5 wide takes (5 + 3) / 4 = 2 blocks of 8 bytes, so 16 bytes, and widths 1 to 4 all take
// one block.
UINT GpuFormat_RowPitch(const GPU_FORMAT_INFO *info, UINT width) {
    if (info->Kind == GPU_FORMAT_COMPRESSED) return std::max(1u, (width + 3) / 4) * info->UnitBytes;
    return width * info->UnitBytes;
}

// Block rows, rounded up the same way: a compressed level 10 high has 3 rows of blocks, and a
// level 1 high has one.
UINT GpuFormat_RowCount(const GPU_FORMAT_INFO *info, UINT height) {
    if (info->Kind == GPU_FORMAT_COMPRESSED) return std::max(1u, (height + 3) / 4);
    return height;
}

// Gives 1 for a null row, for a compressed format, or when the driver lists no counts for the
// format as a multisample 2D texture. Otherwise it reads at most 16 listed counts and keeps the
// first.
UINT GpuFormat_MaxSamples(const GPU_FORMAT_INFO *info) {
    if (!info || info->Kind == GPU_FORMAT_COMPRESSED) return 1;
    GLint count = 0;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info->Internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    if (count <= 0) return 1;
    GLint samples[16] = {};
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info->Internal, GL_SAMPLES, std::min(count, 16),
                          samples);
    return (UINT)std::max(1, samples[0]); // GL lists the counts in descending order
}

// Vertex-buffer and index-buffer use come from the table alone. Compressed formats depend only on
// S3TC. Typeless and depth kinds are answered without asking the driver whether they can be
// textures. Colour and integer kinds ask the driver both whether the format can be a texture and
// whether it can be drawn into.
UINT GpuFormat_Support(GPU_CORE *core, DXGI_FORMAT format) {
    const GPU_FORMAT_INFO *info = GpuFormat_Get(format);
    if (!info) return 0;
    UINT flags = 0;
    if (info->AttribSize) flags |= D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER | D3D11_FORMAT_SUPPORT_BUFFER;
    if (format == DXGI_FORMAT_R16_UINT || format == DXGI_FORMAT_R32_UINT)
        flags |= D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER | D3D11_FORMAT_SUPPORT_BUFFER;
    // The texture capabilities every kind that can be a texture shares.
    const UINT texture = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
                         D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    switch (info->Kind) {
    case GPU_FORMAT_COMPRESSED:
        // Without the S3TC extension the engine must decompress on the CPU.
        if (!core->HasS3TC) return 0;
        return flags | texture | D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
               D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    case GPU_FORMAT_TYPELESS_DEPTH:
        // No depth-stencil, sampling or render-target flags for a typeless depth format.
        return flags | texture;
    case GPU_FORMAT_DEPTH:
    case GPU_FORMAT_DEPTH_STENCIL:
        flags |= texture | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
        if (GpuFormat_MaxSamples(info) > 1) flags |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
        return flags;
    default:
        break;
    }
    // Reached only for colour and integer kinds. When the driver refuses the format as a 2D
    // texture, only the buffer flags found above remain.
    GLint supported = GL_FALSE;
    glGetInternalformativ(GL_TEXTURE_2D, info->Internal, GL_INTERNALFORMAT_SUPPORTED, 1, &supported);
    if (supported != GL_TRUE) return flags;
    flags |= texture | D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_SHADER_LOAD;
    // Integer kinds can be loaded in a shader but get no sampling flag, and further down no
    // blending flag.
    if (info->Kind == GPU_FORMAT_COLOR) flags |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    GLint renderable = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, info->Internal, GL_FRAMEBUFFER_RENDERABLE, 1, &renderable);
    // Only full support counts. A driver that answers with caveats leaves the render-target,
    // blending and multisample flags off.
    if (renderable == GL_FULL_SUPPORT) {
        flags |= D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        if (info->Kind == GPU_FORMAT_COLOR) flags |= D3D11_FORMAT_SUPPORT_BLENDABLE;
        if (GpuFormat_MaxSamples(info) > 1)
            flags |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    }
    // Display use is given only to the two 8-bit RGBA orders, and only once the driver has taken
    // them as textures.
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM)
        flags |= D3D11_FORMAT_SUPPORT_DISPLAY;
    return flags;
}
