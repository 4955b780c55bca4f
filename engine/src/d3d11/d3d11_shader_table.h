// The order of the built-in shaders inside the blobs, frozen in one place: the
// build-time packer writes the blobs from it and the back end reads the code
// back by the same numbers. Each entry names the GLSL source of its family in
// engine/shaders/ and the defines that select its permutation.
//
// Base code, 257 entries:
//   0..6     vertex shaders, one per vertex type (VERTEX_NOTEX_2D ... VERTEX3DSHADER)
//   7..20    untextured pixel shaders: group g (0..6) x comparison variant v
//   21..244  textured pixel shaders: four tables of 56 (no blend texture, then
//            blend-texture types 0 cross-fade, 1 wipe, 2 alpha channel), each
//            7 groups x 8, inside a group 4 x colour mode + 2 x ignore-texture-
//            alpha + v
//   245      mask shader; 246 reverse-effect mask shader
//   247..250 value-graph mask shaders (channel a, r, g, b); 251..254 reverse
//   255, 256 simple-transfer vertex and pixel shaders
//
// A group is the colour treatment of the blend-mode table: 0 plain, 1 toward
// the factor colour by alpha, 2 inverted colour, 3 colour times four, 4
// premultiplied by the vertex alpha, 5 inverted and premultiplied, 6 times
// four and premultiplied.
#pragma once

#include <cstdio>

enum {
    D3D11_BASECODE_VS = 0,
    D3D11_BASECODE_VS_COUNT = 7,
    D3D11_BASECODE_PS_NOTEX = 7,
    D3D11_BASECODE_PS_NOTEX_COUNT = 14,
    D3D11_BASECODE_PS_TEX = 21,
    D3D11_BASECODE_PS_TEX_COUNT = 224,
    D3D11_BASECODE_MASK = 245,
    D3D11_BASECODE_MASK_REVERSE = 246,
    D3D11_BASECODE_MASK_CHANNEL = 247,
    D3D11_BASECODE_MASK_CHANNEL_REVERSE = 251,
    D3D11_BASECODE_TRANSFER_VS = 255,
    D3D11_BASECODE_TRANSFER_PS = 256,
    D3D11_BASECODE_COUNT = 257,

    D3D11_FILTERCODE_COUNT = 256,
    D3D11_NORMAL3DCODE_COUNT = 2822,
    D3D11_MODELCODE_COUNT = 2456,

    D3D11_SHADER_GROUP_COUNT = 7,
    D3D11_SHADER_TEX_TABLE_SIZE = 56, // 7 groups x 8
};

// What a textured or untextured 2D pixel shader does (the meaning of one
// entry of the tables above).
struct D3D11_PIXEL_SHADER_KEY {
    int Textured;           // 0 untextured, 1 textured
    int BlendType;          // -1 no blend texture, 0 cross-fade, 1 wipe, 2 alpha channel
    int Group;              // 0..6
    int ColorMode;          // 1: the texture's colour is ignored, only its alpha counts
    int IgnoreTextureAlpha; // 1: alpha comes from the vertex alone
    int AlphaVariant;       // 1: the comparison is read from the constant buffer
};

// Index inside a textured table, as the standard 2D set-up computes it.
inline int D3D11_TexturedShaderIndex(int group, int colorMode, int ignoreTextureAlpha, int variant) {
    return group * 8 + 4 * (colorMode != 0) + 2 * ignoreTextureAlpha + variant;
}

inline D3D11_PIXEL_SHADER_KEY D3D11_BaseCodePixelShaderKey(int entry) {
    D3D11_PIXEL_SHADER_KEY key = {0, -1, 0, 0, 0, 0};
    if (entry >= D3D11_BASECODE_PS_NOTEX && entry < D3D11_BASECODE_PS_TEX) {
        int k = entry - D3D11_BASECODE_PS_NOTEX;
        key.Group = k / 2;
        key.AlphaVariant = k % 2;
    } else if (entry >= D3D11_BASECODE_PS_TEX && entry < D3D11_BASECODE_MASK) {
        int k = entry - D3D11_BASECODE_PS_TEX;
        key.Textured = 1;
        key.BlendType = k / D3D11_SHADER_TEX_TABLE_SIZE - 1;
        k %= D3D11_SHADER_TEX_TABLE_SIZE;
        key.Group = k / 8;
        key.ColorMode = (k / 4) % 2;
        key.IgnoreTextureAlpha = (k / 2) % 2;
        key.AlphaVariant = k % 2;
    }
    return key;
}

// The source family of a base-code entry and its defines (one "#define" line
// each). Returns the file name, or null for an entry outside the base code.
inline const char *D3D11_BaseCodeSource(int entry, char *defines, size_t size) {
    if (entry < 0 || entry >= D3D11_BASECODE_COUNT) return nullptr;
    if (entry < D3D11_BASECODE_PS_NOTEX) {
        std::snprintf(defines, size, "#define VERTEX_TYPE %d\n", entry);
        return "base_vs.glsl";
    }
    if (entry < D3D11_BASECODE_MASK) {
        D3D11_PIXEL_SHADER_KEY k = D3D11_BaseCodePixelShaderKey(entry);
        std::snprintf(defines, size,
                      "#define TEXTURED %d\n#define BLEND_TYPE %d\n#define GROUP %d\n#define COLOR_MODE %d\n"
                      "#define IGNORE_TEXTURE_ALPHA %d\n#define ALPHA_VARIANT %d\n",
                      k.Textured, k.BlendType, k.Group, k.ColorMode, k.IgnoreTextureAlpha, k.AlphaVariant);
        return "base_ps.glsl";
    }
    if (entry < D3D11_BASECODE_TRANSFER_VS) {
        int k = entry - D3D11_BASECODE_MASK;
        int reverse = k == 1 || k >= 6;
        int channel = k < 2 ? -1 : (k - 2) % 4;
        std::snprintf(defines, size, "#define MASK_REVERSE %d\n#define MASK_CHANNEL %d\n", reverse, channel);
        return "mask_ps.glsl";
    }
    defines[0] = '\0';
    return entry == D3D11_BASECODE_TRANSFER_VS ? "transfer_vs.glsl" : "transfer_ps.glsl";
}
