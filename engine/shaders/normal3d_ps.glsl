// The standard 3D pixel shaders. SHADOWMAP_DRAW writes the depth seen from
// the light; otherwise the texture times the lit (or vertex) colour in the
// treatment of blend GROUP, with the alpha test of ALPHA_VARIANT as in 2D.
// SHADOW 1 darkens the diffuse part of each light KIND0..KIND2 (0 none)
// where a shadow map in use hides the point from the light. PERPIXEL 1 lights
// every pixel with up to six lights of types LIGHT0..LIGHT5 (0 none, 1 point,
// 2 spot, 3 directional) from the interpolated view-space position and
// normal; with SHADOW the maps darken lights 0 to 2 as above.

#include "common.glsl"
#include "light3d.glsl"

#ifndef SHADOWMAP_DRAW
#define SHADOWMAP_DRAW 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef LIT
#define LIT 0
#endif
#ifndef PERPIXEL
#define PERPIXEL 0
#endif
#if !PERPIXEL
#define LIGHT0 0
#define LIGHT1 0
#define LIGHT2 0
#define LIGHT3 0
#define LIGHT4 0
#define LIGHT5 0
#else
#define KIND0 LIGHT0
#define KIND1 LIGHT1
#define KIND2 LIGHT2
#endif

layout(binding = DR_TEXTURE(0)) uniform sampler2D DrawTexture;
#if SHADOW
layout(binding = DR_TEXTURE(8)) uniform sampler2D ShadowMap0;
layout(binding = DR_TEXTURE(9)) uniform sampler2D ShadowMap1;
layout(binding = DR_TEXTURE(10)) uniform sampler2D ShadowMap2;
#endif

layout(location = 4) in float vFog;
layout(location = 5) in vec3 vLight0;
layout(location = 6) in vec3 vLight1;
layout(location = 7) in vec3 vLight2;
layout(location = 8) in vec4 vShadowPos0;
layout(location = 9) in vec4 vShadowPos1;
layout(location = 10) in vec4 vShadowPos2;
layout(location = 11) in vec3 vViewPos;
layout(location = 12) in vec3 vViewNormal;

#if !SHADOWMAP_DRAW
#include "group.glsl"
#endif

bool DrAlphaTest(float a) {
#if ALPHA_VARIANT
    return DrAlphaPasses(DrByte(a), AlphaFunc, DrByte(AlphaRef));
#else
    return DrByte(a) > AlphaRef * 255.0;
#endif
}

#if SHADOW
// 1 where the point is lit by the map's light, 0 where the map hides it;
// 1 outside the map and for an empty slot.
float DrShadowTest(sampler2D map, vec4 p, int slot) {
    if (p.w < 0.0) return 1.0;
    vec3 q = p.xyz / p.w;
    vec2 uv = vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) return 1.0;
    return q.z - ShadowParam[slot * 2].y <= texture(map, uv).r ? 1.0 : 0.0;
}
#endif

void main() {
#if SHADOWMAP_DRAW
#if ALPHA_VARIANT
    if (!DrAlphaTest(DR_SAMPLE_2D(DrawTexture, vUV0).a * vDiffuse.a)) discard;
#endif
    Out0 = vec4(vDiffuse.r, 0.0, 0.0, 1.0);
#else
    vec4 t = DR_SAMPLE_2D(DrawTexture, vUV0);
    vec4 d = vDiffuse;
    vec3 specular = vSpecular.rgb;
    vec3 light0 = vLight0, light1 = vLight1, light2 = vLight2;
#if PERPIXEL
    // The lights' parts at this pixel, as the per-vertex shaders work them
    // out at a vertex.
    vec3 p = vViewPos, n = normalize(vViewNormal);
    vec3 ambient = Common.AmbientEmissive.rgb, spec = vec3(0.0);
    vec3 others = vec3(0.0);
#if LIGHT0
    light0 = DrLightPart(0, LIGHT0, p, n, vDiffuse.rgb, ambient, spec);
#endif
#if LIGHT1
    light1 = DrLightPart(1, LIGHT1, p, n, vDiffuse.rgb, ambient, spec);
#endif
#if LIGHT2
    light2 = DrLightPart(2, LIGHT2, p, n, vDiffuse.rgb, ambient, spec);
#endif
#if LIGHT3
    others += DrLightPart(3, LIGHT3, p, n, vDiffuse.rgb, ambient, spec);
#endif
#if LIGHT4
    others += DrLightPart(4, LIGHT4, p, n, vDiffuse.rgb, ambient, spec);
#endif
#if LIGHT5
    others += DrLightPart(5, LIGHT5, p, n, vDiffuse.rgb, ambient, spec);
#endif
    specular = clamp(spec * vSpecular.rgb, 0.0, 1.0);
#if SHADOW
    d.rgb = ambient + others;
#else
    d.rgb = clamp(ambient + light0 + light1 + light2 + others, 0.0, 1.0);
#endif
#endif
#if SHADOW
    float s0 = DrShadowTest(ShadowMap0, vShadowPos0, 0);
    float s1 = DrShadowTest(ShadowMap1, vShadowPos1, 1);
    float s2 = DrShadowTest(ShadowMap2, vShadowPos2, 2);
    vec3 lit = d.rgb;
    // A light's part stays where no map in use that shadows it hides it.
#if KIND0
    lit += light0 * min(min(mix(1.0, s0, ShadowParam[0].z), mix(1.0, s1, ShadowParam[2].z)), mix(1.0, s2, ShadowParam[4].z));
#endif
#if KIND1
    lit += light1 * min(min(mix(1.0, s0, ShadowParam[0].w), mix(1.0, s1, ShadowParam[2].w)), mix(1.0, s2, ShadowParam[4].w));
#endif
#if KIND2
    lit += light2 * min(min(mix(1.0, s0, ShadowParam[1].x), mix(1.0, s1, ShadowParam[3].x)), mix(1.0, s2, ShadowParam[5].x));
#endif
    d.rgb = clamp(lit, 0.0, 1.0);
#endif
    vec3 rgb = DrGroupColor(t.rgb, d) + specular;
    float a = t.a * d.a;
#if GROUP == 1
    rgb = mix(FactorColor.rgb, rgb, a);
#endif
    if (!DrAlphaTest(a)) discard;
    rgb = mix(Common.FogColor.rgb, rgb, vFog);
    Out0 = vec4(rgb, a);
#endif
}
