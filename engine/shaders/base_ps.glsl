// The standard 2D pixel shaders. TEXTURED 0 or 1; BLEND_TYPE -1 (none),
// 0 cross-fade, 1 wipe, 2 the blend texture's alpha; GROUP the colour
// treatment (see d3d11_shader_table.h); COLOR_MODE 1 uses only the texture's
// alpha; IGNORE_TEXTURE_ALPHA 1 takes alpha from the vertex alone (the
// "no-discard" selector: nothing in the texture's alpha can matter);
// ALPHA_VARIANT 1 reads the comparison from the constant buffer, 0 uses
// "greater", the default test.

#include "common.glsl"

#if TEXTURED
layout(binding = DR_TEXTURE(0)) uniform sampler2D DrawTexture;
#if BLEND_TYPE >= 0
layout(binding = DR_TEXTURE(1)) uniform sampler2D BlendTexture;
#endif
#endif

// DR_SAMPLE_2D, which the device face defines, reads a texture where the
// pixel's centre lies, a centre on a texel edge taking the texel after it.

#include "group.glsl"

void main() {
    vec4 d = vDiffuse;
#if TEXTURED
    vec4 t = DR_SAMPLE_2D(DrawTexture, vUV0);
#if COLOR_MODE
    t.rgb = vec3(1.0);
#endif
#if BLEND_TYPE == 0
    // Cross-fade: the blend texture weighs in by the ratio in the factor alpha.
    vec4 b = DR_SAMPLE_2D(BlendTexture, vUV1);
    t = mix(t, b, FactorColor.a);
#endif
    vec3 rgb = DrGroupColor(t.rgb, d);
#if IGNORE_TEXTURE_ALPHA
    float a = d.a;
#else
    float a = t.a * d.a;
#endif
#if BLEND_TYPE == 1
    // Wipe: the blend texture's alpha, scaled and offset by the factor
    // colour, is the coverage (with a hard border the alpha test cuts it).
    float w = clamp(DR_SAMPLE_2D(BlendTexture, vUV1).a * FactorColor.z + FactorColor.w, 0.0, 1.0);
    a *= w;
#elif BLEND_TYPE == 2
    a *= DR_SAMPLE_2D(BlendTexture, vUV1).a;
#endif
#else
    vec3 rgb = DrGroupColor(vec3(1.0), d);
    float a = d.a;
#endif
#if GROUP == 1
    // Toward the factor colour where the result is transparent.
    rgb = mix(FactorColor.rgb, rgb, a);
#endif
#if ALPHA_VARIANT
    if (!DrAlphaPasses(DrByte(a), AlphaFunc, DrByte(AlphaRef))) discard;
#else
    if (!(DrByte(a) > AlphaRef * 255.0)) discard;
#endif
    Out0 = vec4(rgb, a);
}
