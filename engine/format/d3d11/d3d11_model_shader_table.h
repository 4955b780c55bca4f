// The model shaders inside their size table, frozen in one place: 18 tables
// stored one after the other, each row-major over its keys (outermost
// first). The build-time packer writes the code of each entry from
// engine/shaders/model/ with the defines below; the model back end finds an
// entry by the same numbers.
//
//  table  kind  keys                                                     entries
//   1     VS    per-pixel lit: shadow 2, kind 3, bump 2, fog 4                48
//   2     PS    toon 1 per-pixel: shadow, ramp mul, spec add, bump, lights 6, alpha  192
//   3     PS    toon 2 per-pixel: shadow, sphere 3, lights 6, alpha           72
//   4     PS    plain per-pixel: shadow, layer 5, bump, lights 6, alpha      240
//   5     VS    outline into a shadow map: kind, bump                          6
//   6     VS    outline: kind, bump, fog                                      24
//   7     VS    into a shadow map: kind, bump                                  6
//   8     VS    unlit: kind, bump, fog                                        24
//   9     VS    per-vertex lit: shadow, kind, bump, fog, light combination 20 960
//  10     PS    toon 1 into a shadow map: alpha + 2 x ramp mul (of 12)        12
//  11     PS    toon 2 into a shadow map: sphere, spare 2, alpha              12
//  12     PS    plain into a shadow map: alpha                                 2
//  13     PS    toon 1 unlit: ramp mul, alpha                                  4
//  14     PS    toon 2 unlit: spare, alpha                                     4
//  15     PS    plain unlit: layer, alpha                                     10
//  16     PS    toon 1 per-vertex: shadow, ramp mul, spec add, bump, comb 10, alpha  320
//  17     PS    toon 2 per-vertex: shadow, sphere, comb 10, alpha            120
//  18     PS    plain per-vertex: shadow, layer, bump, comb 10, alpha        400
//
// Tables 1 to 4 light every pixel with the lights in use, whatever their
// types (the draw takes them for more than three lights). Spare keys other
// than 0 and the unused entries of table 10 hold no code. Light combination 20 ranks the types
// (t0 >= t1 >= t2, each 0 none, 1 point, 2 spot, 3 directional);
// combination 10 the kinds (0 none, 1 point or spot, 2 directional).
#pragma once

#include <cstdio>

#include "d3d11/d3d11_shader_table.h"

enum {
    D3D11_MODEL_TABLE_COUNT = 18,
};

// Entries per table, in the order the tables are stored.
inline int D3D11_ModelTableSize(int table) {
    static const int sizes[D3D11_MODEL_TABLE_COUNT] = {48, 192, 72, 240, 6, 24, 6,   24,  960,
                                                       12, 12,  2,  4,   4, 10, 320, 120, 400};
    return table >= 1 && table <= D3D11_MODEL_TABLE_COUNT ? sizes[table - 1] : 0;
}

// The first entry of a table (1 to 18) in the size table.
inline int D3D11_ModelTableStart(int table) {
    int start = 0;
    for (int t = 1; t < table && t <= D3D11_MODEL_TABLE_COUNT; t++)
        start += D3D11_ModelTableSize(t);
    return start;
}

// The source file and defines of model entry `entry`; null for an entry
// without code.
inline const char *D3D11_ModelSource(int entry, char *defines, size_t size) {
    int table = 1, k = entry;
    while (table <= D3D11_MODEL_TABLE_COUNT && k >= D3D11_ModelTableSize(table))
        k -= D3D11_ModelTableSize(table++);
    if (entry < 0 || table > D3D11_MODEL_TABLE_COUNT) return nullptr;
    int t0, t1, t2;
    switch (table) {
    case 5:
    case 7:
        std::snprintf(defines, size,
                      "#define KIND %d\n#define BUMP %d\n#define SHADOWMAP_DRAW 1\n#define OUTLINE %d\n",
                      k / 2, k % 2, table == 5);
        return "model/model_vs.glsl";
    case 6:
    case 8:
        std::snprintf(defines, size, "#define KIND %d\n#define BUMP %d\n#define FOG %d\n#define OUTLINE %d\n",
                      k / 8, (k / 4) % 2, k % 4, table == 6);
        return "model/model_vs.glsl";
    case 9:
        D3D11_Normal3DLightTuple(k % 20, 3, &t0, &t1, &t2);
        std::snprintf(defines, size,
                      "#define SHADOW %d\n#define KIND %d\n#define BUMP %d\n#define FOG %d\n#define LIT 1\n"
                      "#define LIGHT0 %d\n#define LIGHT1 %d\n#define LIGHT2 %d\n",
                      k / 480, (k / 160) % 3, (k / 80) % 2, (k / 20) % 4, t0, t1, t2);
        return "model/model_vs.glsl";
    case 10:
        if (k >= 4) return nullptr;
        std::snprintf(
            defines, size,
            "#define TOON 1\n#define SHADOWMAP_DRAW 1\n#define RAMP_MUL %d\n#define ALPHA_TEST %d\n", k / 2,
            k % 2);
        return "model/model_ps.glsl";
    case 11:
        if ((k / 2) % 2) return nullptr;
        std::snprintf(defines, size,
                      "#define TOON 2\n#define SHADOWMAP_DRAW 1\n#define SPHERE %d\n#define ALPHA_TEST %d\n",
                      k / 4, k % 2);
        return "model/model_ps.glsl";
    case 12:
        std::snprintf(defines, size, "#define TOON 0\n#define SHADOWMAP_DRAW 1\n#define ALPHA_TEST %d\n", k);
        return "model/model_ps.glsl";
    case 13:
        std::snprintf(defines, size, "#define TOON 1\n#define RAMP_MUL %d\n#define ALPHA_TEST %d\n", k / 2,
                      k % 2);
        return "model/model_ps.glsl";
    case 14:
        if (k / 2) return nullptr;
        std::snprintf(defines, size, "#define TOON 2\n#define ALPHA_TEST %d\n", k % 2);
        return "model/model_ps.glsl";
    case 15:
        std::snprintf(defines, size, "#define TOON 0\n#define LAYER %d\n#define ALPHA_TEST %d\n", k / 2,
                      k % 2);
        return "model/model_ps.glsl";
    case 16:
        D3D11_Normal3DLightTuple((k / 2) % 10, 2, &t0, &t1, &t2);
        std::snprintf(
            defines, size,
            "#define TOON 1\n#define LIT 1\n#define SHADOW %d\n#define RAMP_MUL %d\n#define SPEC_ADD %d\n"
            "#define BUMP %d\n#define KIND0 %d\n#define KIND1 %d\n#define KIND2 %d\n#define ALPHA_TEST %d\n",
            k / 160, (k / 80) % 2, (k / 40) % 2, (k / 20) % 2, t0, t1, t2, k % 2);
        return "model/model_ps.glsl";
    case 17:
        D3D11_Normal3DLightTuple((k / 2) % 10, 2, &t0, &t1, &t2);
        std::snprintf(
            defines, size,
            "#define TOON 2\n#define LIT 1\n#define SHADOW %d\n#define SPHERE %d\n#define KIND0 %d\n"
            "#define KIND1 %d\n#define KIND2 %d\n#define ALPHA_TEST %d\n",
            k / 60, (k / 20) % 3, t0, t1, t2, k % 2);
        return "model/model_ps.glsl";
    case 18:
        D3D11_Normal3DLightTuple((k / 2) % 10, 2, &t0, &t1, &t2);
        std::snprintf(defines, size,
                      "#define TOON 0\n#define LIT 1\n#define SHADOW %d\n#define LAYER %d\n#define BUMP %d\n"
                      "#define KIND0 %d\n#define KIND1 %d\n#define KIND2 %d\n#define ALPHA_TEST %d\n",
                      k / 200, (k / 40) % 5, (k / 20) % 2, t0, t1, t2, k % 2);
        return "model/model_ps.glsl";
    case 1:
        std::snprintf(defines, size,
                      "#define SHADOW %d\n#define KIND %d\n#define BUMP %d\n#define FOG %d\n#define LIT 1\n"
                      "#define PERPIXEL 1\n",
                      k / 24, (k / 8) % 3, (k / 4) % 2, k % 4);
        return "model/model_vs.glsl";
    case 2:
        std::snprintf(
            defines, size,
            "#define TOON 1\n#define LIT 1\n#define PERPIXEL 1\n#define SHADOW %d\n#define RAMP_MUL %d\n"
            "#define SPEC_ADD %d\n#define BUMP %d\n#define LIGHT_COUNT %d\n#define ALPHA_TEST %d\n",
            k / 96, (k / 48) % 2, (k / 24) % 2, (k / 12) % 2, (k / 2) % 6 + 1, k % 2);
        return "model/model_ps.glsl";
    case 3:
        std::snprintf(
            defines, size,
            "#define TOON 2\n#define LIT 1\n#define PERPIXEL 1\n#define SHADOW %d\n#define SPHERE %d\n"
            "#define LIGHT_COUNT %d\n#define ALPHA_TEST %d\n",
            k / 36, (k / 12) % 3, (k / 2) % 6 + 1, k % 2);
        return "model/model_ps.glsl";
    case 4:
        std::snprintf(
            defines, size,
            "#define TOON 0\n#define LIT 1\n#define PERPIXEL 1\n#define SHADOW %d\n#define LAYER %d\n"
            "#define BUMP %d\n#define LIGHT_COUNT %d\n#define ALPHA_TEST %d\n",
            k / 120, (k / 24) % 5, (k / 12) % 2, (k / 2) % 6 + 1, k % 2);
        return "model/model_ps.glsl";
    default:
        return nullptr;
    }
}
