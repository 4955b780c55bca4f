// The D3DFORMATs the face knows and how each lives in OpenGL. Formats the
// stand-in leaves out (24-bit, 4-bit-per-channel, palettes, bump maps) are
// refused by CheckDeviceFormat as on a card without them: refusing
// A4R4G4B4 keeps the engine's glyph textures at 8-bit alpha.
#include "gpu/d3d9/d3d9_objects.h"

namespace {

// SW groups four GL swizzle sources into the brace list that initialises a row's Swizzle array; it
// is undefined after the table.
#define SW(r, g, b, a)                                                                                       \
    { r, g, b, a }

// Each row follows D3D9_FORMAT's member order. That order is the D3DFORMAT, GL internal format,
// client format and type, then bytes per texel or per 4x4 block. The compressed, depth, stencil
// and render-target flags follow, then the swizzle. X formats read alpha as one. Alpha and
// luminance formats live in red (and green for A8L8) and the swizzle spreads them, so A8 reads (0,
// 0, 0, red). Block formats have no client format, with 8 bytes a block for DXT1 and 16 for the
// rest. DXT2 and DXT4 share the storage of DXT3 and DXT5.
const D3D9_FORMAT FORMATS[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE)},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE)},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE)},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE)},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE)},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false,
     SW(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED)},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_GREEN)},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, true,
     SW(GL_RED, GL_ONE, GL_ONE, GL_ONE)},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE)},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true,
     SW(GL_RED, GL_ONE, GL_ONE, GL_ONE)},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE)},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, true,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, false,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false,
     SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false,
     false, SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, false,
     SW(GL_RED, GL_RED, GL_RED, GL_ONE)},
};
#undef SW

} // namespace

// A linear search of the table. The pointer returned lives as long as the program. A format not in
// the table gives nullptr, which must be checked before Pitch or Rows dereference it.
const D3D9_FORMAT *D3D9Format_Get(D3DFORMAT format) {
    for (const D3D9_FORMAT &f : FORMATS)
        if (f.Format == format) return &f;
    return nullptr;
}

// Bytes in one row of the layout; compressed formats count blocks four texels wide, rounded up.
// Width 10 gives (10 + 3) / 4 = 3 blocks of 8, or 24 bytes, in DXT1, and 10 * 4 = 40 in A8R8G8B8.
UINT D3D9Format_Pitch(const D3D9_FORMAT *f, UINT width) {
    return f->Compressed ? (width + 3) / 4 * f->UnitBytes : width * f->UnitBytes;
}

// A compressed format has one row per four texel rows, rounded up, so height 10 gives 3; other
// formats have one row per texel row.
UINT D3D9Format_Rows(const D3D9_FORMAT *f, UINT height) {
    return f->Compressed ? (height + 3) / 4 : height;
}

// D3DCOLOR packs alpha in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7. The floats come
// out as red, green, blue, alpha, each byte divided by 255, so 0x80FF0000 gives (1, 0, 0, 128 /
// 255 ≈ 0.502).
void D3D9_ColorToFloats(D3DCOLOR color, float out[4]) {
    out[0] = (float)((color >> 16) & 0xff) / 255.0f;
    out[1] = (float)((color >> 8) & 0xff) / 255.0f;
    out[2] = (float)(color & 0xff) / 255.0f;
    out[3] = (float)((color >> 24) & 0xff) / 255.0f;
}
