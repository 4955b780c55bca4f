// The member names of the Direct3D 9 back end's base shader archive, frozen in
// one place: the build-time packer writes the archive from them and the back
// end looks its shaders up by the same names. Each name also selects the
// permutation of its GLSL family in engine/shaders/d3d9/ through defines.
//
//   no texture   "ps_nonetex_type0_ach0.pso": type 0-6, ach 0-1
//   blend        "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso": blend 0-3,
//                type 0-6, igcolor 0-1, igtalpha 0-1, ach 0-1
//   texel copy   "ps_texel_copy.pso" (the texel as it is)
//   mask         "ps_mask_blend.pso"
//   mask by graph "ps_mask_blend_use_grhandle_ch?.pso" and "..._reverse.pso",
//                channel a, r, g, b
//
// The back end never draws with ach 1, so the packer stores only the ach 0
// members; a name missing from the archive leaves its shader slot empty.
//
// The numbered filter shaders (the 256-entry size table beside the archive)
// are the channel mixes of one graph: entry r x 64 + g x 16 + b x 4 + a
// writes channels r, g, b, a (0 red ... 3 alpha) of its texel.
#pragma once

#include <cstdio>

enum {
    D3D9_SHADER_FILTER_MIX_COUNT = 256, // r x 64 + g x 16 + b x 4 + a
    D3D9_SHADER_NOTEX_COUNT = 14,       // type x 2 + ach
    D3D9_SHADER_BLEND_COUNT = 224,      // ((((blend x 7 + type) x 2 + igcolor) x 2 + igtalpha) x 2 + ach)
    D3D9_SHADER_MASK_CHANNELS = 4,      // a, r, g, b
};

inline int D3D9_NoTexShaderIndex(int type, int ach) {
    return type * 2 + ach;
}

inline int D3D9_BlendShaderIndex(int blend, int type, int igcolor, int igtalpha, int ach) {
    return (((blend * 7 + type) * 2 + igcolor) * 2 + igtalpha) * 2 + ach;
}

// The name of a no-texture shader: the type digit at character 15, the ach
// digit at character 20. An index outside the table gives an empty name and
// -1, never a cut one that could name another member.
inline int D3D9_NoTexShaderName(int index, char out[32]) {
    out[0] = 0;
    if (index < 0 || index >= D3D9_SHADER_NOTEX_COUNT) return -1;
    // Single digits as characters: the name's length is fixed, 25 bytes.
    std::snprintf(out, 32, "ps_nonetex_type%c_ach%c.pso", '0' + index / 2, '0' + index % 2);
    return 0;
}

// The name of a blend shader: digits at characters 8, 14, 23, 33 and 38; an
// index outside the table gives an empty name and -1.
inline int D3D9_BlendShaderName(int index, char out[48]) {
    out[0] = 0;
    if (index < 0 || index >= D3D9_SHADER_BLEND_COUNT) return -1;
    const int ach = index % 2, igtalpha = index / 2 % 2, igcolor = index / 4 % 2, type = index / 8 % 7,
              blend = index / 56;
    // 43 bytes with every digit a single character.
    std::snprintf(out, 48, "ps_blend%c_type%c_igcolor%c_igtalpha%c_ach%c.pso", '0' + blend, '0' + type,
                  '0' + igcolor, '0' + igtalpha, '0' + ach);
    return 0;
}

inline const char *D3D9_TexelShaderName(void) {
    return "ps_texel_copy.pso";
}

inline const char *D3D9_TexelShaderSource(void) {
    return "texel_ps.glsl";
}

inline const char *D3D9_MaskShaderName(void) {
    return "ps_mask_blend.pso";
}

// Channel 0-3 is a, r, g, b.
inline void D3D9_MaskGraphShaderName(int channel, int reverse, char out[48]) {
    static const char kChannel[4] = {'a', 'r', 'g', 'b'};
    std::snprintf(out, 48, "ps_mask_blend_use_grhandle_ch%c%s.pso", kChannel[channel & 3],
                  reverse ? "_reverse" : "");
}

// The GLSL family and defines of a member, for the packer: a no-texture or
// blend index (blend flag 0 or 1), or the mask family (mask channel -1 for
// the value buffer, 0-3 for a, r, g, b).
inline const char *D3D9_PixelShaderSource(int blendFamily, int index, char *defines, size_t size) {
    if (blendFamily) {
        std::snprintf(defines, size,
                      "#define TEXTURED 1\n#define BLEND %d\n#define TYPE %d\n#define IGCOLOR %d\n"
                      "#define IGTALPHA %d\n#define ACH %d\n",
                      index / 56, index / 8 % 7, index / 4 % 2, index / 2 % 2, index % 2);
    } else {
        std::snprintf(defines, size,
                      "#define TEXTURED 0\n#define BLEND 0\n#define TYPE %d\n#define IGCOLOR 0\n"
                      "#define IGTALPHA 1\n#define ACH %d\n",
                      index / 2, index % 2);
    }
    return "base_ps.glsl";
}

inline const char *D3D9_MaskShaderSource(int channel, int reverse, char *defines, size_t size) {
    std::snprintf(defines, size, "#define MASK_CHANNEL %d\n#define MASK_REVERSE %d\n", channel, reverse);
    return "mask_ps.glsl";
}

inline int D3D9_FilterMixIndex(int r, int g, int b, int a) {
    return r * 64 + g * 16 + b * 4 + a;
}

// The source and defines of a numbered filter shader, for the packer: the
// source lies in the shader directory itself, shared with Direct3D 11's table.
inline const char *D3D9_FilterMixSource(int index, char *defines, size_t size) {
    std::snprintf(defines, size, "#define MIX_R %d\n#define MIX_G %d\n#define MIX_B %d\n#define MIX_A %d\n",
                  index / 64 % 4, index / 16 % 4, index / 4 % 4, index % 4);
    return "rgba_mix_select.glsl";
}
