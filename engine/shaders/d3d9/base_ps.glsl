// The Direct3D 9 back end's 2D pixel shaders. They follow the device's own
// vertex processing: colours arrive as DR_COLOR0 (flat or interpolated by the
// shade mode), the draw texture on stage 0 with the coordinates of stage 0,
// a blend graph on stage 1 with those of stage 1. The alpha test after the
// shader is the device's.
//
// TEXTURED 0 or 1; BLEND 0 none, 1 cross-fade, 2 wipe, 3 the blend graph's
// alpha; TYPE the colour treatment of the blend-mode table (0 plain, 1
// toward the texture factor by alpha, 2 inverted, 3 times four, 4
// premultiplied by the vertex alpha, 5 inverted and premultiplied, 6 times
// four and premultiplied); IGCOLOR 1 takes the colour from the texture
// factor (no blend graph) or the vertex alone (with one); IGTALPHA 1 takes
// alpha from the vertex alone.
//
// Pixel float register 5 holds the texture factor as (blue, green, red,
// alpha), or for the wipe its scale in z and its signed offset in w.

DR_INTERPOLATION in vec4 DR_COLOR0;
#if TEXTURED
in vec4 DR_TEXCOORD0;
layout(binding = DR_TEXTURE(0)) uniform sampler2D DrawTexture;
#if BLEND > 0
in vec4 DR_TEXCOORD1;
layout(binding = DR_TEXTURE(1)) uniform sampler2D BlendTexture;
#endif
#endif
layout(location = 0) out vec4 Out0;

vec3 FactorColor() { return DR_ConstF[5].zyx; }

void main() {
    vec4 d = DR_COLOR0;
#if TEXTURED
    vec4 t = DR_SAMPLE_2D(DrawTexture, DR_TEXCOORD0.xy);
#if BLEND == 1
    // Cross-fade toward the blend graph by the factor's alpha.
    t = mix(t, DR_SAMPLE_2D(BlendTexture, DR_TEXCOORD1.xy), DR_ConstF[5].w);
#endif
#if IGCOLOR
#if BLEND == 0
    t.rgb = FactorColor();
#else
    t.rgb = vec3(1.0);
#endif
#endif
#if TYPE == 2 || TYPE == 5
    t.rgb = vec3(1.0) - t.rgb;
#endif
#if TYPE == 3 || TYPE == 6
    vec3 rgb = clamp(t.rgb * d.rgb * 4.0, 0.0, 1.0);
#else
    vec3 rgb = t.rgb * d.rgb;
#endif
#if IGTALPHA
    float a = d.a;
#else
    float a = t.a * d.a;
#endif
#if BLEND == 2
    // The wipe: the blend graph's alpha moved by the offset, then scaled.
    float b = DR_SAMPLE_2D(BlendTexture, DR_TEXCOORD1.xy).a;
    a *= clamp(clamp(b + DR_ConstF[5].w, 0.0, 1.0) * DR_ConstF[5].z, 0.0, 1.0);
#elif BLEND == 3
    a *= DR_SAMPLE_2D(BlendTexture, DR_TEXCOORD1.xy).a;
#endif
#else
    vec3 rgb = d.rgb;
    float a = d.a;
#if TYPE == 2 || TYPE == 5
    rgb = vec3(1.0) - rgb;
#endif
#if TYPE == 3 || TYPE == 6
    rgb = clamp(rgb * 4.0, 0.0, 1.0);
#endif
#endif
#if TYPE >= 4
    rgb *= d.a;
#endif
#if TYPE == 1
    rgb = mix(FactorColor(), rgb, a);
#endif
    Out0 = vec4(rgb, a);
}
