// The mask merge on Direct3D 9: stage 0 is the mask screen, stage 1 the mask
// values (the value buffer, or a value graph), each with its own stage's
// coordinates. MASK_CHANNEL -1: the value buffer; the mask screen's colour
// is written where the value is 0 (reverse: not 0), nothing elsewhere.
// MASK_CHANNEL 0..3 (a, r, g, b): the mask screen's colour with alpha 1 - c
// (reverse: c), c the value graph's channel, for source-alpha blending.

in vec4 DR_TEXCOORD0;
in vec4 DR_TEXCOORD1;
layout(binding = DR_TEXTURE(0)) uniform sampler2D MaskScreen;
layout(binding = DR_TEXTURE(1)) uniform sampler2D MaskValues;
layout(location = 0) out vec4 Out0;

void main() {
    vec4 screen = texture(MaskScreen, DR_TEXCOORD0.xy);
    vec4 v = texture(MaskValues, DR_TEXCOORD1.xy);
#if MASK_CHANNEL < 0
    bool masked = floor(v.a * 255.0 + 0.5) == 0.0;
#if MASK_REVERSE
    masked = !masked;
#endif
    if (!masked) discard;
    Out0 = vec4(screen.rgb, 1.0);
#else
#if MASK_CHANNEL == 0
    float c = v.a;
#elif MASK_CHANNEL == 1
    float c = v.r;
#elif MASK_CHANNEL == 2
    float c = v.g;
#else
    float c = v.b;
#endif
#if MASK_REVERSE
    Out0 = vec4(screen.rgb, c);
#else
    Out0 = vec4(screen.rgb, 1.0 - c);
#endif
#endif
}
