// The constants of standard 3D drawing that the back end writes: the common
// buffer (lights in view space, material, fog), the shadow-map matrices of
// the vertex stage and the shadow-map parameters of the pixel stage.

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

#ifdef DR_VERTEX_SHADER
layout(std140, binding = DR_CBUFFER(0)) uniform DrCommon {
    DrLight Lights[6];
    vec4 MatDiffuse;       // 672
    vec4 MatSpecular;      // 688
    vec4 AmbientEmissive;  // 704
    float MatPower;        // 720
    layout(offset = 736) float FogEndRatio;   // end / (end - start)
    float FogSlope;        // 740: -1 / (end - start)
    float FogDensity;      // 744
    float FogE;            // 748
};
#endif

#ifdef DR_PIXEL_SHADER
// The same buffer seen from the pixel stage: a block of another name, since
// one program cannot bind one block name at two places.
layout(std140, binding = DR_CBUFFER(0)) uniform DrCommonPixel {
    layout(offset = 752) vec4 FogColor;
};
#endif

#ifdef DR_VERTEX_SHADER
layout(std140, binding = DR_CBUFFER(2)) uniform DrMatrices {
    mat4 ShadowMatrix[3]; // world to the maps' light space; w -1 for an empty slot
};
#endif

#ifdef DR_PIXEL_SHADER
layout(std140, binding = DR_CBUFFER(2)) uniform DrShadow {
    vec4 ShadowParam[6]; // per slot: (bias, adjust depth, light 0, light 1), (light 2, -, -, -)
};
#endif
