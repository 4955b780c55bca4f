// Mask merge shaders: slot 0 is the mask screen, slot 1 the mask values (the
// value buffer, or a value graph), both sampled at the same screen pixel.
// MASK_CHANNEL -1: the value buffer; the mask screen's colour is written where
// the value is 0 (reverse: not 0) and the target is left alone elsewhere,
// with blending off. MASK_CHANNEL 0..3 (a, r, g, b): the mask screen's colour
// with alpha 1 - c (reverse: c), c the chosen channel of the value graph,
// for source-alpha blending.

#include "common.glsl"

layout(binding = DR_TEXTURE(0)) uniform sampler2D MaskScreen;
layout(binding = DR_TEXTURE(1)) uniform sampler2D MaskValues;

void main() {
    vec4 screen = texture(MaskScreen, vUV0);
    vec4 v = texture(MaskValues, vUV1);
#if MASK_CHANNEL < 0
    bool masked = DrByte(v.r) == 0.0;
#if MASK_REVERSE
    masked = !masked;
#endif
    if (!masked) discard;
    Out0 = screen;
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
