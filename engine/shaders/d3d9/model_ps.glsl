// The Direct3D 9 model pixel shaders. Samplers by stage: 0 the first diffuse
// layer, 1 the normal map, 2 the specular map, 3 and 4 the toon diffuse and
// specular ramps, 5 the sphere map, 7 the second diffuse layer.
// TOON 0 plain: texture times the colour of the vertex stage, with the second
// layer mixed in by LAYER (0 none, 1 by its alpha, 2 added, 3 multiplied, 4
// multiplied by two). TOON 1: the diffuse ramp read at the lights' strength
// shades the material colour (RAMP_MUL 1: multiplies the lit colour);
// SPEC_ADD 1 adds the specular ramp read at the specular strength. TOON 2:
// the ramp shades the lit colour and the sphere map, read at the view-space
// normal, is multiplied (SPHERE 1) or added (SPHERE 2). SPEC 1 adds the
// specular colour, SPECMAP 1 times the specular map. BUMP 1 shades the
// colour by how far the normal map's normal leans from the surface's.
//
// Registers: c1 global ambient x material ambient + emissive, c2 material
// diffuse, c3 material specular, c5 the texture factor (its alpha the
// opacity), c8 the fog colour, c22.x premultiplied alpha. The alpha test
// after the shader is the device's.

#ifndef TOON
#define TOON 0
#endif
#ifndef LAYER
#define LAYER 0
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
#ifndef SPEC
#define SPEC 0
#endif
#ifndef SPECMAP
#define SPECMAP 0
#endif
#ifndef BUMP
#define BUMP 0
#endif

DR_INTERPOLATION in vec4 DR_COLOR0;
DR_INTERPOLATION in vec4 DR_COLOR1;
in vec4 DR_TEXCOORD0;
in vec4 DR_TEXCOORD1;
in vec4 DR_TEXCOORD2;
in float DR_FOG;
layout(location = 0) out vec4 Out0;

layout(binding = DR_TEXTURE(0)) uniform sampler2D DiffuseMap;
#if BUMP
layout(binding = DR_TEXTURE(1)) uniform sampler2D NormalMap;
#endif
#if SPECMAP
layout(binding = DR_TEXTURE(2)) uniform sampler2D SpecularMap;
#endif
#if TOON
layout(binding = DR_TEXTURE(3)) uniform sampler2D DiffuseRamp;
#endif
#if SPEC_ADD
layout(binding = DR_TEXTURE(4)) uniform sampler2D SpecularRamp;
#endif
#if SPHERE
layout(binding = DR_TEXTURE(5)) uniform sampler2D SphereMap;
#endif
#if LAYER
layout(binding = DR_TEXTURE(7)) uniform sampler2D SecondLayer;
#endif

// A ramp read at a strength from 0 to 1, inside its first and last texels
// whatever the ramp's sampler wraps.
vec3 DrRamp(sampler2D ramp, float strength) {
    float w = float(textureSize(ramp, 0).x);
    return DR_SAMPLE_2D(ramp, vec2(clamp(strength, 0.5 / w, 1.0 - 0.5 / w), 0.5)).rgb;
}

void main() {
    vec2 uv = DR_TEXCOORD0.xy;
    vec4 t = DR_SAMPLE_2D(DiffuseMap, uv);
    vec4 d = DR_COLOR0;
    float strength = DR_TEXCOORD1.x;
#if BUMP
    float lean = clamp(normalize(DR_SAMPLE_2D(NormalMap, uv).rgb * 2.0 - 1.0).z, 0.0, 1.0);
    d.rgb *= lean;
    strength *= lean;
#endif
#if SPEC
    vec3 specular = DR_COLOR1.rgb;
#else
    vec3 specular = vec3(0.0);
#endif
#if SPECMAP
    specular *= DR_SAMPLE_2D(SpecularMap, uv).rgb;
#endif
    vec3 rgb;
#if TOON == 1
    vec3 ramp = DrRamp(DiffuseRamp, strength);
#if RAMP_MUL
    rgb = t.rgb * d.rgb * ramp;
#else
    rgb = t.rgb * clamp(DR_ConstF[2].rgb * ramp + DR_ConstF[1].rgb, 0.0, 1.0);
#endif
#if SPEC_ADD
    specular += DrRamp(SpecularRamp, DR_TEXCOORD1.y) * DR_ConstF[3].rgb;
#endif
#elif TOON == 2
    rgb = t.rgb * d.rgb * DrRamp(DiffuseRamp, strength);
#if SPHERE
    vec3 n = DR_TEXCOORD2.xyz;
    vec3 sphere = DR_SAMPLE_2D(SphereMap, vec2(n.x * 0.5 + 0.5, 0.5 - n.y * 0.5)).rgb;
#if SPHERE == 1
    rgb *= sphere;
#else
    rgb += sphere;
#endif
#endif
#else
    rgb = t.rgb * d.rgb;
#if LAYER
    vec4 second = DR_SAMPLE_2D(SecondLayer, uv);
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
    float a = t.a * d.a * DR_ConstF[5].w;
    rgb = clamp(rgb + specular, 0.0, 1.0);
    rgb = mix(DR_ConstF[8].rgb, rgb, clamp(DR_FOG, 0.0, 1.0));
    // Premultiplied colours carry their alpha already; the opacity scales them too.
    if (DR_ConstF[22].x > 0.5) rgb *= DR_ConstF[5].w;
    Out0 = vec4(rgb, a);
}
