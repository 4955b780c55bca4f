// The constants of standard 3D drawing that the back end writes: the common
// buffer (lights in view space, material, fog), the shadow-map matrices and
// the texture transform of the vertex stage and the shadow-map parameters of
// the pixel stage; and the lighting of one light, shared by the per-vertex
// (vertex stage) and the per-pixel (pixel stage) shaders.

struct DrLight {
    int Type;          // 0
    vec3 Position;     // 16: view space
    float RangeSq;     // 28
    vec3 Direction;    // 32: view space, toward where the light shines
    float Falloff;     // 44
    vec3 Diffuse;      // 48
    float CosPhi;      // 60: cos(outer angle / 2)
    vec3 Specular;     // 64
    float InvCosDiff;  // 76
    vec4 Ambient;      // 80: times the material ambient
    vec3 Atten;        // 96
};

// Both stages see the whole common buffer, each through a block of its own
// name (one program cannot bind one block name at two places) and under an
// instance name, since the members of unnamed blocks of both stages would
// be one uniform each.
#define DR_COMMON_MEMBERS                                                                                    \
    DrLight Lights[6];                                                                                       \
    vec4 MatDiffuse;                             /* 672 */                                                   \
    vec4 MatSpecular;                            /* 688 */                                                   \
    vec4 AmbientEmissive;                        /* 704 */                                                   \
    float MatPower;                              /* 720 */                                                   \
    layout(offset = 736) float FogEndRatio;      /* end / (end - start) */                                   \
    float FogSlope;                              /* 740: -1 / (end - start) */                               \
    float FogDensity;                            /* 744 */                                                   \
    float FogE;                                  /* 748 */                                                   \
    vec4 FogColor;                               /* 752 */

#ifdef DR_VERTEX_SHADER
layout(std140, binding = DR_CBUFFER(0)) uniform DrCommon { DR_COMMON_MEMBERS } Common;
layout(std140, binding = DR_CBUFFER(2)) uniform DrMatrices {
    mat4 ShadowMatrix[3]; // world to the maps' light space; w -1 for an empty slot
    vec4 TextureRows[2];  // 192: the texture-coordinate transform, (u, v, 0, 1) times each row
};
#endif

#ifdef DR_PIXEL_SHADER
layout(std140, binding = DR_CBUFFER(0)) uniform DrCommonPixel { DR_COMMON_MEMBERS } Common;
layout(std140, binding = DR_CBUFFER(2)) uniform DrShadow {
    vec4 ShadowParam[6]; // per slot: (bias, adjust depth, light 0, light 1), (light 2, -, -, -)
};
#endif

// One light's share at view-space point p with unit normal n: its ambient
// part goes to ambient, its diffuse part is returned, its specular part (not
// yet times the material's specular colour) adds to spec.
vec3 DrLightPart(int i, int type, vec3 p, vec3 n, vec3 matDif, inout vec3 ambient, inout vec3 spec) {
    vec3 l;
    float att = 1.0;
    if (type == 3) {
        l = -normalize(Common.Lights[i].Direction);
    } else {
        vec3 d = Common.Lights[i].Position - p;
        float dist2 = dot(d, d);
        float dist = sqrt(dist2);
        l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
        att = dist2 > Common.Lights[i].RangeSq
                  ? 0.0
                  : 1.0 / max(Common.Lights[i].Atten.x + Common.Lights[i].Atten.y * dist + Common.Lights[i].Atten.z * dist2, 1e-6);
        if (type == 2) {
            float c = dot(-l, normalize(Common.Lights[i].Direction));
            float s = clamp((c - Common.Lights[i].CosPhi) * Common.Lights[i].InvCosDiff, 0.0, 1.0);
            att *= pow(s, max(Common.Lights[i].Falloff, 1e-6));
        }
    }
    float nl = max(dot(n, l), 0.0);
    ambient += Common.Lights[i].Ambient.rgb * att;
    if (nl > 0.0) {
        vec3 h = normalize(l + normalize(-p));
        spec += Common.Lights[i].Specular * pow(max(dot(n, h), 0.0), Common.MatPower) * att;
    }
    return Common.Lights[i].Diffuse * matDif * nl * att;
}

// The fog factor at view-space depth z: 1 no fog, 0 all fog colour.
float DrFogFactor(float z, int mode) {
    if (mode == 1) return clamp(1.0 / pow(Common.FogE, z * Common.FogDensity), 0.0, 1.0);
    if (mode == 2) return clamp(1.0 / pow(Common.FogE, (z * Common.FogDensity) * (z * Common.FogDensity)), 0.0, 1.0);
    if (mode == 3) return clamp(Common.FogEndRatio + z * Common.FogSlope, 0.0, 1.0);
    return 1.0;
}
