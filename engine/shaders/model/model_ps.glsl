// The model pixel shaders. Textures by slot: 0 the first diffuse layer, 1
// the normal map, 2 the specular map, 3 and 4 the toon diffuse and specular
// ramps, 5 the sphere map, 7 the second diffuse layer, 8 to 10 the shadow
// maps in use.
// TOON 0 plain: texture times the lit (or unlit) colour, with the second
// layer mixed in by LAYER (0 none, then 1 by its alpha, 2 added, 3
// multiplied, 4 multiplied by two). TOON 1: the diffuse ramp read at the
// lights' strength gives the shade (RAMP_MUL 1 multiplies the lit colour by
// it, else it shades the material colour); SPEC_ADD 1 adds the specular ramp
// read at the specular strength. TOON 2: the ramp shades the lit colour and
// the sphere map, read at the view-space normal, is multiplied (SPHERE 1) or
// added (SPHERE 2). BUMP 1 shades the diffuse light by how far the normal
// map's normal leans from the surface's. SHADOW 1 darkens the diffuse part of
// the lights of kinds KIND0..KIND2 (0 none) that a shadow map in use hides.
// PERPIXEL 1 lights every pixel with the LIGHT_COUNT lights in use, of
// whatever types. SHADOWMAP_DRAW writes the depth seen from the light. ALPHA_TEST 1 compares
// with the comparison of the pixel buffer; 0 keeps pixels above the
// reference (-1 keeps every pixel).

#include "common.glsl"
#include "light3d.glsl"

#ifndef TOON
#define TOON 0
#endif
#ifndef SHADOWMAP_DRAW
#define SHADOWMAP_DRAW 0
#endif
#ifndef LIT
#define LIT 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef LAYER
#define LAYER 0
#endif
#ifndef BUMP
#define BUMP 0
#endif
#ifndef RAMP_MUL
#define RAMP_MUL 0
#endif
#ifndef SPEC_ADD
#define SPEC_ADD 0
#endif
#ifndef SPHERE
#define SPHERE 0
#endif
#ifndef ALPHA_TEST
#define ALPHA_TEST 0
#endif
#ifndef PERPIXEL
#define PERPIXEL 0
#endif
#ifndef LIGHT_COUNT
#define LIGHT_COUNT 0
#endif
#if PERPIXEL
// Lit here: lights 0 to 2 are the ones a shadow map may hide.
#define KIND0 (LIGHT_COUNT >= 1)
#define KIND1 (LIGHT_COUNT >= 2)
#define KIND2 (LIGHT_COUNT >= 3)
#endif
#ifndef KIND0
#define KIND0 0
#endif
#ifndef KIND1
#define KIND1 0
#endif
#ifndef KIND2
#define KIND2 0
#endif

layout(binding = DR_TEXTURE(0)) uniform sampler2D DiffuseMap;
layout(binding = DR_TEXTURE(1)) uniform sampler2D NormalMap;
layout(binding = DR_TEXTURE(2)) uniform sampler2D SpecularMap;
layout(binding = DR_TEXTURE(3)) uniform sampler2D DiffuseRamp;
layout(binding = DR_TEXTURE(4)) uniform sampler2D SpecularRamp;
layout(binding = DR_TEXTURE(5)) uniform sampler2D SphereMap;
layout(binding = DR_TEXTURE(7)) uniform sampler2D SecondLayer;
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
layout(location = 13) in vec2 vToon;

bool DrAlphaTest(float a) {
#if ALPHA_TEST
    return DrAlphaPasses(DrByte(a), AlphaFunc, DrByte(AlphaRef));
#else
    return DrByte(a) > AlphaRef * 255.0;
#endif
}

// A ramp read at a strength from 0 to 1, inside its first and last texels
// whatever the ramp's sampler wraps.
vec3 DrRamp(sampler2D ramp, float strength) {
    float w = float(textureSize(ramp, 0).x);
    return DR_SAMPLE_2D(ramp, vec2(clamp(strength, 0.5 / w, 1.0 - 0.5 / w), 0.5)).rgb;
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
    vec4 t = DR_SAMPLE_2D(DiffuseMap, vUV0);
#if SHADOWMAP_DRAW
    if (!DrAlphaTest(t.a * vDiffuse.a * FactorColor.a)) discard;
    Out0 = vec4(vDiffuse.r, 0.0, 0.0, 1.0);
#else
    vec4 d = vDiffuse;
    vec3 light0 = vLight0, light1 = vLight1, light2 = vLight2;
    float strength = vToon.x, specStrength = vToon.y;
    vec3 specularColor = vSpecular.rgb;
    float lean = 1.0;
#if BUMP
    vec3 bent = normalize(DR_SAMPLE_2D(NormalMap, vUV0).rgb * 2.0 - 1.0);
    lean = clamp(bent.z, 0.0, 1.0);
#endif
#if PERPIXEL
    // Every light in use at this pixel, as the per-vertex shaders light a
    // vertex; the slots hold the lights from 0 on.
    {
        vec3 p = vViewPos, n = normalize(vViewNormal), white = vec3(1.0), unused = vec3(0.0);
        vec3 ambient = Common.AmbientEmissive.rgb, spec = vec3(0.0), others = vec3(0.0), sum = vec3(0.0);
        for (int i = 0; i < LIGHT_COUNT; i++) {
            vec3 part = DrLightPart(i, Common.Lights[i].Type, p, n, vDiffuse.rgb, ambient, spec) * lean;
            sum += DrLightPart(i, Common.Lights[i].Type, p, n, white, unused, unused);
            if (i == 0) light0 = part;
            else if (i == 1) light1 = part;
            else if (i == 2) light2 = part;
            else others += part;
        }
        strength = clamp(max(sum.r, max(sum.g, sum.b)), 0.0, 1.0) * lean;
        specStrength = length(vSpecular.rgb) > 0.0 ? clamp(max(spec.r, max(spec.g, spec.b)), 0.0, 1.0) : 0.0;
        specularColor = clamp(spec * vSpecular.rgb, 0.0, 1.0);
#if SHADOW
        d.rgb = ambient + others;
#else
        d.rgb = clamp(ambient + light0 + light1 + light2 + others, 0.0, 1.0);
#endif
    }
#elif BUMP
    light0 *= lean;
    light1 *= lean;
    light2 *= lean;
    strength *= lean;
#endif
#if LIT
#if SHADOW
    float s0 = DrShadowTest(ShadowMap0, vShadowPos0, 0);
    float s1 = DrShadowTest(ShadowMap1, vShadowPos1, 1);
    float s2 = DrShadowTest(ShadowMap2, vShadowPos2, 2);
    vec3 lit = d.rgb;
    float shade = 1.0;
#if KIND0
    float k0 = min(min(mix(1.0, s0, ShadowParam[0].z), mix(1.0, s1, ShadowParam[2].z)), mix(1.0, s2, ShadowParam[4].z));
    lit += light0 * k0;
    shade = min(shade, k0);
#endif
#if KIND1
    float k1 = min(min(mix(1.0, s0, ShadowParam[0].w), mix(1.0, s1, ShadowParam[2].w)), mix(1.0, s2, ShadowParam[4].w));
    lit += light1 * k1;
    shade = min(shade, k1);
#endif
#if KIND2
    float k2 = min(min(mix(1.0, s0, ShadowParam[1].x), mix(1.0, s1, ShadowParam[3].x)), mix(1.0, s2, ShadowParam[5].x));
    lit += light2 * k2;
    shade = min(shade, k2);
#endif
    d.rgb = clamp(lit, 0.0, 1.0);
    strength *= shade;
#elif BUMP && !PERPIXEL
    d.rgb = clamp(d.rgb - (vLight0 + vLight1 + vLight2) + light0 + light1 + light2, 0.0, 1.0);
#endif
#endif
    vec3 specular = specularColor * DR_SAMPLE_2D(SpecularMap, vUV0).rgb;
    vec3 rgb;
#if TOON == 1
    vec3 ramp = DrRamp(DiffuseRamp, strength);
#if RAMP_MUL
    rgb = t.rgb * d.rgb * ramp;
#else
    rgb = t.rgb * clamp(Common.MatDiffuse.rgb * ramp + Common.AmbientEmissive.rgb, 0.0, 1.0);
#endif
#if SPEC_ADD
    specular += DrRamp(SpecularRamp, specStrength) * Common.MatSpecular.rgb;
#endif
#elif TOON == 2
    rgb = t.rgb * d.rgb * DrRamp(DiffuseRamp, strength);
    vec3 sphere = DR_SAMPLE_2D(SphereMap, vec2(vViewNormal.x * 0.5 + 0.5, 0.5 - vViewNormal.y * 0.5)).rgb;
#if SPHERE == 1
    rgb *= sphere;
#elif SPHERE == 2
    rgb += sphere;
#endif
#else
    rgb = t.rgb * d.rgb;
#if LAYER
    vec4 second = DR_SAMPLE_2D(SecondLayer, vUV0);
#if LAYER == 1
    rgb = mix(rgb, second.rgb * d.rgb, second.a);
#elif LAYER == 2
    rgb += second.rgb;
#elif LAYER == 3
    rgb *= second.rgb;
#else
    rgb *= second.rgb * 2.0;
#endif
#endif
#endif
    float a = t.a * d.a * FactorColor.a;
    if (!DrAlphaTest(a)) discard;
    rgb = clamp(rgb + specular, 0.0, 1.0);
    rgb = mix(Common.FogColor.rgb, rgb, vFog);
    // Premultiplied colours carry their alpha already; the opacity scales them too.
    if (PremultipliedAlpha > 0.5) rgb *= FactorColor.a;
    Out0 = vec4(rgb, a);
#endif
}
