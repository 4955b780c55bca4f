// The Direct3D 9 model shaders inside their size table, frozen in one place:
// the build-time packer writes the code of each entry from
// engine/shaders/d3d9/model_vs.glsl and model_ps.glsl with the defines below,
// and the model back end finds an entry from its shader keys by the same
// numbers. The vertex entries come first, then the pixel entries.
//
//   vertex  (pass x 3 + skin) x 2 + bump        pass 0 unlit, 1 lit, 2 outline          18
//   pixel   plain   ((specular x 2 + specularMap) x 2 + bump) x 5 + layer               40
//           toon 1  40 + (((specular x 2 + specularMap) x 2 + bump) x 2 + rampMul) x 2
//                   + specularAdd                                                       32
//           toon 2  72 + ((specular x 2 + specularMap) x 2 + bump) x 3 + sphere         24
//
// (specular: the specular highlight is on; specularMap: a specular map is
// bound; specularAdd: the specular ramp is added.)
//
// The keys are mixed-radix numbers, lowest digit first. Vertex key: specular
// 2, light configuration 20 (0 unlit), fog 4, tangent frame 2, skinning 3,
// shadow 2, shader model 2, kind 3 (0 surface, 1 into a shadow map, 2
// outline). Pixel key: specular 2, light configuration 10, normal map 2,
// specular map 2, specular ramp added 2, diffuse ramp multiplied 2, sphere
// map 3 (1 multiplied, 2 added), sphere-map toon 2, toon 2, second layer 5,
// two shadow digits 2 and 2, kind 3. The light types, the fog mode and the
// shadow digits are not compiled in: the shaders read the lights and the fog
// from the boolean and float constants the back end keeps, so the digits
// that select them here are those above.
#pragma once

#include <cstddef>
#include <cstdio>

enum {
    D3D9_MODEL_VS_COUNT = 18,
    D3D9_MODEL_PS_COUNT = 96,
    D3D9_MODEL_CODE_COUNT = D3D9_MODEL_VS_COUNT + D3D9_MODEL_PS_COUNT,
};

inline int D3D9_ModelKeyDigit(int key, int weight, int radix) {
    return key / weight % radix;
}

// The vertex entry (0 to 17) of a vertex key.
inline int D3D9_ModelVertexEntry(int key) {
    const int lit = D3D9_ModelKeyDigit(key, 2, 20) != 0;
    const int bump = D3D9_ModelKeyDigit(key, 160, 2);
    const int skin = D3D9_ModelKeyDigit(key, 320, 3);
    const int pass = D3D9_ModelKeyDigit(key, 3840, 3) == 2 ? 2 : lit;
    return (pass * 3 + skin) * 2 + bump;
}

// The pixel entry (0 to 95) of a pixel key, counted from the first pixel entry.
inline int D3D9_ModelPixelEntry(int key) {
    const int specular = D3D9_ModelKeyDigit(key, 1, 2);
    const int bump = D3D9_ModelKeyDigit(key, 20, 2);
    const int specularMap = D3D9_ModelKeyDigit(key, 40, 2);
    const int specularAdd = D3D9_ModelKeyDigit(key, 80, 2);
    const int rampMul = D3D9_ModelKeyDigit(key, 160, 2);
    const int sphere = D3D9_ModelKeyDigit(key, 320, 3);
    const int sphereToon = D3D9_ModelKeyDigit(key, 960, 2);
    const int toon = D3D9_ModelKeyDigit(key, 1920, 2);
    const int layer = D3D9_ModelKeyDigit(key, 3840, 5);
    const int common = (specular * 2 + specularMap) * 2 + bump;
    if (!toon) return common * 5 + layer;
    if (!sphereToon) return 40 + (common * 2 + rampMul) * 2 + specularAdd;
    return 72 + common * 3 + sphere;
}

// The source file and defines of code entry `entry` (vertex entries first),
// for the packer; null outside the table.
inline const char *D3D9_ModelSource(int entry, char *defines, size_t size) {
    if (entry < 0 || entry >= D3D9_MODEL_CODE_COUNT) return nullptr;
    if (entry < D3D9_MODEL_VS_COUNT) {
        std::snprintf(defines, size, "#define PASS %d\n#define SKIN %d\n#define BUMP %d\n", entry / 6,
                      entry / 2 % 3, entry % 2);
        return "model_vs.glsl";
    }
    int e = entry - D3D9_MODEL_VS_COUNT;
    int toon = 0, layer = 0, rampMul = 0, specularAdd = 0, sphere = 0, common;
    if (e < 40) {
        common = e / 5, layer = e % 5;
    } else if (e < 72) {
        e -= 40;
        toon = 1, common = e / 4, rampMul = e / 2 % 2, specularAdd = e % 2;
    } else {
        e -= 72;
        toon = 2, common = e / 3, sphere = e % 3;
    }
    std::snprintf(defines, size,
                  "#define TOON %d\n#define LAYER %d\n#define RAMP_MUL %d\n#define SPEC_ADD %d\n"
                  "#define SPHERE %d\n#define SPEC %d\n#define SPECMAP %d\n#define BUMP %d\n",
                  toon, layer, rampMul, specularAdd, sphere, common / 4, common / 2 % 2, common % 2);
    return "model_ps.glsl";
}
