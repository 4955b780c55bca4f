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

// Standard 3D code, 2822 entries in groups of 1, 1, 1, 1, 4, 2352, 1, 1, 4,
// 160, 1, 1, 14, 280:
//   0        shadow-map vertex shader
//   1, 2     shadow-map pixel shaders (comparison variant 0, 1)
//   3        unlit vertex shader, fog index 0
//   4..7     per-pixel vertex shaders, no shadow, fog index 0..3
//   8..2359  per-pixel pixel shaders: shadow x 1176 + six-light index x 14 + group x 2 + v
//   2360, 2361 unlit vertex shaders, fog index 1, 2
//   2362..2365 per-pixel vertex shaders with shadow, fog index 0..3
//   2366..2525 per-vertex vertex shaders: shadow x 80 + fog x 20 + three-light index
//   2526     unlit vertex shader, fog index 3; 2527 spare
//   2528..2541 unlit pixel shaders: group x 2 + v
//   2542..2821 per-vertex pixel shaders: shadow x 140 + light-kind index x 14 + group x 2 + v
// Light types are 0 none, 1 point, 2 spot, 3 directional, in non-increasing
// order (directional lights take the first slots); a light kind is 0 none,
// 1 point or spot, 2 directional.
enum {
    D3D11_N3D_SHADOWMAP_VS = 0,
    D3D11_N3D_SHADOWMAP_PS = 1,
    D3D11_N3D_PERPIXEL_VS = 4,
    D3D11_N3D_PERPIXEL_PS = 8,
    D3D11_N3D_PERPIXEL_SHADOW_VS = 2362,
    D3D11_N3D_PERVERTEX_VS = 2366,
    D3D11_N3D_UNLIT_PS = 2528,
    D3D11_N3D_PERVERTEX_PS = 2542,
};

inline int D3D11_Normal3DUnlitVS(int fog) {
    static const int entries[4] = {3, 2360, 2361, 2526};
    return entries[fog & 3];
}

// The types (or kinds) of the three lights of a three-light index, the
// inverse of the combination tables: tuples t0 >= t1 >= t2, lexicographic.
inline void D3D11_Normal3DLightTuple(int index, int maxValue, int *t0, int *t1, int *t2) {
    int n = 0;
    for (int i = 0; i <= maxValue; i++)
        for (int j = 0; j <= i; j++)
            for (int k = 0; k <= j; k++, n++)
                if (n == index) {
                    *t0 = i, *t1 = j, *t2 = k;
                    return;
                }
    *t0 = *t1 = *t2 = 0;
}

// The same for the six light types of a six-light index.
inline void D3D11_Normal3DLightTuple6(int index, int t[6]) {
    int n = 0;
    for (int i = 0; i <= 3; i++)
        for (int j = 0; j <= i; j++)
            for (int k = 0; k <= j; k++)
                for (int l = 0; l <= k; l++)
                    for (int m = 0; m <= l; m++)
                        for (int o = 0; o <= m; o++, n++)
                            if (n == index) {
                                t[0] = i, t[1] = j, t[2] = k, t[3] = l, t[4] = m, t[5] = o;
                                return;
                            }
    for (int i = 0; i < 6; i++)
        t[i] = 0;
}

// The source family and defines of a standard 3D entry; null for an entry
// without code (the spare entry).
inline const char *D3D11_Normal3DSource(int entry, char *defines, size_t size) {
    int t0, t1, t2;
    for (int fog = 0; fog < 4; fog++)
        for (int shadow = 0; shadow < 2; shadow++)
            if (entry == (shadow ? D3D11_N3D_PERPIXEL_SHADOW_VS : D3D11_N3D_PERPIXEL_VS) + fog) {
                std::snprintf(defines, size,
                              "#define LIT 1\n#define PERPIXEL 1\n#define SHADOW %d\n#define FOG %d\n",
                              shadow, fog);
                return "normal3d_vs.glsl";
            }
    if (entry >= D3D11_N3D_PERPIXEL_PS && entry < D3D11_N3D_PERPIXEL_PS + 2352) {
        int k = entry - D3D11_N3D_PERPIXEL_PS, t[6];
        D3D11_Normal3DLightTuple6((k % 1176) / 14, t);
        std::snprintf(
            defines, size,
            "#define LIT 1\n#define PERPIXEL 1\n#define SHADOW %d\n#define LIGHT0 %d\n#define LIGHT1 %d\n"
            "#define LIGHT2 %d\n#define LIGHT3 %d\n#define LIGHT4 %d\n#define LIGHT5 %d\n#define GROUP %d\n"
            "#define ALPHA_VARIANT %d\n",
            k / 1176, t[0], t[1], t[2], t[3], t[4], t[5], (k % 14) / 2, k % 2);
        return "normal3d_ps.glsl";
    }
    if (entry == D3D11_N3D_SHADOWMAP_VS) {
        std::snprintf(defines, size, "#define SHADOWMAP_DRAW 1\n");
        return "normal3d_vs.glsl";
    }
    if (entry == 1 || entry == 2) {
        std::snprintf(defines, size, "#define SHADOWMAP_DRAW 1\n#define ALPHA_VARIANT %d\n", entry - 1);
        return "normal3d_ps.glsl";
    }
    for (int fog = 0; fog < 4; fog++)
        if (entry == D3D11_Normal3DUnlitVS(fog)) {
            std::snprintf(defines, size, "#define LIT 0\n#define SHADOW 0\n#define FOG %d\n", fog);
            return "normal3d_vs.glsl";
        }
    if (entry >= D3D11_N3D_PERVERTEX_VS && entry < D3D11_N3D_PERVERTEX_VS + 160) {
        int k = entry - D3D11_N3D_PERVERTEX_VS;
        D3D11_Normal3DLightTuple(k % 20, 3, &t0, &t1, &t2);
        std::snprintf(
            defines, size,
            "#define LIT 1\n#define SHADOW %d\n#define FOG %d\n#define LIGHT0 %d\n#define LIGHT1 %d\n"
            "#define LIGHT2 %d\n",
            k / 80, (k / 20) % 4, t0, t1, t2);
        return "normal3d_vs.glsl";
    }
    if (entry >= D3D11_N3D_UNLIT_PS && entry < D3D11_N3D_UNLIT_PS + 14) {
        int k = entry - D3D11_N3D_UNLIT_PS;
        std::snprintf(defines, size,
                      "#define LIT 0\n#define SHADOW 0\n#define GROUP %d\n#define ALPHA_VARIANT %d\n", k / 2,
                      k % 2);
        return "normal3d_ps.glsl";
    }
    if (entry >= D3D11_N3D_PERVERTEX_PS && entry < D3D11_N3D_PERVERTEX_PS + 280) {
        int k = entry - D3D11_N3D_PERVERTEX_PS;
        D3D11_Normal3DLightTuple((k % 140) / 14, 2, &t0, &t1, &t2);
        std::snprintf(
            defines, size,
            "#define LIT 1\n#define SHADOW %d\n#define KIND0 %d\n#define KIND1 %d\n#define KIND2 %d\n"
            "#define GROUP %d\n#define ALPHA_VARIANT %d\n",
            k / 140, t0, t1, t2, (k % 14) / 2, k % 2);
        return "normal3d_ps.glsl";
    }
    return nullptr;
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
