// The model vertex shaders. KIND 0 takes the world matrix of the base
// buffer; KIND 1 and 2 blend four or eight bones of the palette (the model
// buffer holds 54 matrices of three rows; a vertex names a bone by its first
// row). BUMP 1 reads the tangent frame. SHADOWMAP_DRAW hands the depth seen
// from the light on; OUTLINE pushes every vertex out along its normal by the
// outline width, in the outline colour of the material. Otherwise LIT 0
// passes the diffuse colour (the vertex's or the material's) on and LIT 1
// lights the vertex with lights of types LIGHT0..LIGHT2 as the standard 3D
// shaders do, handing the toon pixel shaders the light's strength too;
// PERPIXEL 1 leaves the lighting to the pixel shader.
// FOG 0 none, 1 exponential, 2 squared exponential, 3 linear.

#include "common.glsl"
#include "light3d.glsl"

#ifndef KIND
#define KIND 0
#endif
#ifndef BUMP
#define BUMP 0
#endif
#ifndef SHADOWMAP_DRAW
#define SHADOWMAP_DRAW 0
#endif
#ifndef OUTLINE
#define OUTLINE 0
#endif
#ifndef LIT
#define LIT 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef FOG
#define FOG 0
#endif
#ifndef PERPIXEL
#define PERPIXEL 0
#endif
#ifndef LIGHT0
#define LIGHT0 0
#endif
#ifndef LIGHT1
#define LIGHT1 0
#endif
#ifndef LIGHT2
#define LIGHT2 0
#endif

layout(std140, binding = DR_CBUFFER(3)) uniform DrModel {
    vec4 Palette[162]; // 54 matrices, three rows each
};

in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR0;
in vec4 COLOR1;
in vec4 TEXCOORD0;
in vec4 TEXCOORD1;
#if BUMP
in vec3 TANGENT;
in vec3 BINORMAL;
#endif
#if KIND >= 1
in uvec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
#endif
#if KIND == 2
in uvec4 BLENDINDICES1;
in vec4 BLENDWEIGHT1;
#endif

layout(location = 4) out float vFog;
layout(location = 5) out vec3 vLight0;
layout(location = 6) out vec3 vLight1;
layout(location = 7) out vec3 vLight2;
layout(location = 8) out vec4 vShadowPos0;
layout(location = 9) out vec4 vShadowPos1;
layout(location = 10) out vec4 vShadowPos2;
layout(location = 11) out vec3 vViewPos;
layout(location = 12) out vec3 vViewNormal;
layout(location = 13) out vec2 vToon; // the lights' diffuse and specular strength

vec3 DrRotate(vec3 v, vec4 rows[3]) {
    return vec3(dot(v, rows[0].xyz), dot(v, rows[1].xyz), dot(v, rows[2].xyz));
}

// The world rows of this vertex: the frame's matrix, or the weighted sum of
// its bones' matrices.
void DrWorldRows(out vec4 rows[3]) {
#if KIND == 0
    rows[0] = WorldRows[0];
    rows[1] = WorldRows[1];
    rows[2] = WorldRows[2];
#else
    rows[0] = rows[1] = rows[2] = vec4(0.0);
    for (int i = 0; i < 4; i++) {
        int b = int(BLENDINDICES0[i]);
        float w = BLENDWEIGHT0[i];
        rows[0] += Palette[b] * w;
        rows[1] += Palette[b + 1] * w;
        rows[2] += Palette[b + 2] * w;
    }
#if KIND == 2
    for (int i = 0; i < 4; i++) {
        int b = int(BLENDINDICES1[i]);
        float w = BLENDWEIGHT1[i];
        rows[0] += Palette[b] * w;
        rows[1] += Palette[b + 1] * w;
        rows[2] += Palette[b + 2] * w;
    }
#endif
#endif
}

void main() {
    vec4 rows[3];
    DrWorldRows(rows);
    vec4 local = vec4(POSITION, 1.0);
    vec4 world = vec4(dot(local, rows[0]), dot(local, rows[1]), dot(local, rows[2]), 1.0);
#if OUTLINE
    // The outline width is in world units: the hull is pushed out there.
    vec3 worldNormal = DrRotate(NORMAL, rows);
    if (length(worldNormal) > 0.0) world.xyz += normalize(worldNormal) * OutlineWidth.x;
#endif
    vec4 view = vec4(dot(world, ViewRows[0]), dot(world, ViewRows[1]), dot(world, ViewRows[2]), 1.0);
    gl_Position = view * ProjectionMatrix;
    vec4 uv = vec4(TEXCOORD0.xy, 0.0, 1.0);
    vUV0 = vec2(dot(uv, TextureRows[0]), dot(uv, TextureRows[1]));
    vUV1 = TEXCOORD1.xy;
    vLight0 = vLight1 = vLight2 = vec3(0.0);
    vShadowPos0 = vShadowPos1 = vShadowPos2 = vec4(0.0, 0.0, 0.0, -1.0);
    vSpecular = vec4(0.0);
    vToon = vec2(1.0, 0.0);
    vViewPos = view.xyz;
    vec3 n = DrRotate(DrRotate(NORMAL, rows), ViewRows);
    vViewNormal = length(n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, -1.0);
    vFog = 1.0;
#if SHADOWMAP_DRAW
    // Depth from the light travels in the diffuse colour's red.
    vDiffuse = vec4(gl_Position.z / gl_Position.w, 0.0, 0.0, COLOR0.a);
#elif OUTLINE
    vDiffuse = Common.MatDiffuse;
    vFog = DrFogFactor(view.z, FOG);
#else
    vec4 matDif = DiffuseFromVertex > 0.5 ? COLOR0 : Common.MatDiffuse;
#if LIT
    vec4 matSpc = SpecularFromVertex > 0.5 ? COLOR1 : Common.MatSpecular;
    float specularOn = SpecularOn > 0.5 ? 1.0 : 0.0;
    n = vViewNormal;
#if PERPIXEL
    // The pixel shader lights every pixel from the view-space position and
    // normal; it gets the material's colours.
    vDiffuse = matDif;
    vSpecular = vec4(matSpc.rgb * specularOn, 0.0);
#else
    vec3 ambient = Common.AmbientEmissive.rgb, spec = vec3(0.0), white = vec3(1.0);
    vec3 strength = vec3(0.0), ambientUnused = vec3(0.0);
#if LIGHT0
    vLight0 = DrLightPart(0, LIGHT0, view.xyz, n, matDif.rgb, ambient, spec);
    strength += DrLightPart(0, LIGHT0, view.xyz, n, white, ambientUnused, ambientUnused);
#endif
#if LIGHT1
    vLight1 = DrLightPart(1, LIGHT1, view.xyz, n, matDif.rgb, ambient, spec);
    strength += DrLightPart(1, LIGHT1, view.xyz, n, white, ambientUnused, ambientUnused);
#endif
#if LIGHT2
    vLight2 = DrLightPart(2, LIGHT2, view.xyz, n, matDif.rgb, ambient, spec);
    strength += DrLightPart(2, LIGHT2, view.xyz, n, white, ambientUnused, ambientUnused);
#endif
#if SHADOW
    vDiffuse = vec4(ambient, matDif.a);
#else
    vDiffuse = vec4(clamp(ambient + vLight0 + vLight1 + vLight2, 0.0, 1.0), matDif.a);
#endif
    vSpecular = vec4(clamp(spec * matSpc.rgb * specularOn, 0.0, 1.0), 0.0);
    vToon = vec2(clamp(max(strength.r, max(strength.g, strength.b)), 0.0, 1.0),
                 clamp(max(spec.r, max(spec.g, spec.b)) * specularOn, 0.0, 1.0));
#endif
#if SHADOW
    vShadowPos0 = world * ShadowMatrix[0];
    vShadowPos1 = world * ShadowMatrix[1];
    vShadowPos2 = world * ShadowMatrix[2];
#endif
#else
    vDiffuse = matDif;
    vSpecular = SpecularFromVertex > 0.5 ? COLOR1 : vec4(0.0);
#endif
    vFog = DrFogFactor(view.z, FOG);
#endif
}
