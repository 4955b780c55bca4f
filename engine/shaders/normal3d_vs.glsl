// The standard 3D vertex shaders for VERTEX3D. SHADOWMAP_DRAW draws depth
// seen from the light into a shadow map; otherwise LIT 0 passes the vertex
// colours on and LIT 1 lights the vertex with up to three lights of types
// LIGHT0..LIGHT2 (0 none, 1 point, 2 spot, 3 directional). SHADOW 1 keeps
// each light's diffuse part apart for the shadow test of the pixel shader.
// PERPIXEL 1 lights nothing here: it hands the pixel shader the view-space
// position and normal and the material colours, and the pixel shader lights
// every pixel. FOG 0 none, 1 exponential, 2 squared exponential, 3 linear.

#include "common.glsl"
#include "light3d.glsl"

#ifndef SHADOWMAP_DRAW
#define SHADOWMAP_DRAW 0
#endif
#ifndef LIT
#define LIT 0
#endif
#ifndef PERPIXEL
#define PERPIXEL 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef FOG
#define FOG 0
#endif

in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR0;
in vec4 COLOR1;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;

layout(location = 4) out float vFog;
layout(location = 5) out vec3 vLight0;
layout(location = 6) out vec3 vLight1;
layout(location = 7) out vec3 vLight2;
layout(location = 8) out vec4 vShadowPos0;
layout(location = 9) out vec4 vShadowPos1;
layout(location = 10) out vec4 vShadowPos2;
layout(location = 11) out vec3 vViewPos;
layout(location = 12) out vec3 vViewNormal;

vec3 DrRotate(vec3 v, vec4 rows[3]) {
    return vec3(dot(v, rows[0].xyz), dot(v, rows[1].xyz), dot(v, rows[2].xyz));
}

void main() {
    vec4 local = vec4(POSITION, 1.0);
    vec4 world = vec4(dot(local, WorldRows[0]), dot(local, WorldRows[1]), dot(local, WorldRows[2]), 1.0);
    vec4 view = vec4(dot(world, ViewRows[0]), dot(world, ViewRows[1]), dot(world, ViewRows[2]), 1.0);
    gl_Position = view * ProjectionMatrix;
    vec4 uv = vec4(TEXCOORD0, 0.0, 1.0);
    vUV0 = vec2(dot(uv, TextureRows[0]), dot(uv, TextureRows[1]));
    vUV1 = TEXCOORD1;
    vLight0 = vLight1 = vLight2 = vec3(0.0);
    vShadowPos0 = vShadowPos1 = vShadowPos2 = vec4(0.0, 0.0, 0.0, -1.0);
    vSpecular = vec4(0.0);
    vViewPos = view.xyz;
    vViewNormal = vec3(0.0, 0.0, -1.0);
#if SHADOWMAP_DRAW
    // Depth from the light travels in the diffuse alpha's place.
    vDiffuse = vec4(gl_Position.z / gl_Position.w, 0.0, 0.0, COLOR0.a);
    vFog = 1.0;
#else
#if LIT
    vec3 n = DrRotate(DrRotate(NORMAL, WorldRows), ViewRows);
    vec4 matDif = DiffuseFromVertex > 0.5 ? COLOR0 : Common.MatDiffuse;
    vec4 matSpc = SpecularFromVertex > 0.5 ? COLOR1 : Common.MatSpecular;
    float specularOn = SpecularOn > 0.5 ? 1.0 : 0.0;
#if PERPIXEL
    vViewNormal = n;
    vDiffuse = matDif;
    vSpecular = vec4(matSpc.rgb * specularOn, 0.0);
#else
    n = normalize(n);
    vec3 ambient = Common.AmbientEmissive.rgb, spec = vec3(0.0);
#if LIGHT0
    vLight0 = DrLightPart(0, LIGHT0, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if LIGHT1
    vLight1 = DrLightPart(1, LIGHT1, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if LIGHT2
    vLight2 = DrLightPart(2, LIGHT2, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if SHADOW
    vDiffuse = vec4(ambient, matDif.a);
#else
    vDiffuse = vec4(clamp(ambient + vLight0 + vLight1 + vLight2, 0.0, 1.0), matDif.a);
#endif
    vSpecular = vec4(clamp(spec * matSpc.rgb * specularOn, 0.0, 1.0), 0.0);
#endif
#if SHADOW
    vShadowPos0 = world * ShadowMatrix[0];
    vShadowPos1 = world * ShadowMatrix[1];
    vShadowPos2 = world * ShadowMatrix[2];
#endif
#else
    vDiffuse = COLOR0;
    vSpecular = COLOR1;
#endif
    vFog = DrFogFactor(view.z, FOG);
#endif
}
