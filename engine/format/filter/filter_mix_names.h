// The ready-made channel mixes of two graphs that the filter archives hold
// beside the shaders of the filter types, shared by the engine, which looks
// them up by name, and the packer, which makes them. Each takes its colour
// from one graph and its alpha from the other: sixteen in all, twelve that
// put one colour channel (red, green or blue) into red, green and blue and
// four that copy red, green and blue as they are, each with any of the other
// graph's four channels as alpha.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int FILTER_MIX_PAIR_COUNT = 16;

// The selectors of mix i (0 red, 1 green, 2 blue, 3 alpha; colour from the
// source, alpha from the blend graph): i = c x 4 + a for one colour channel
// c, 12 + a for the colour copy.
inline void FilterMixPairSelectors(int i, int *r, int *g, int *b, int *a) {
    *a = i % 4;
    if (i < 12)
        *r = *g = *b = i / 4;
    else
        *r = 0, *g = 1, *b = 2;
}

// "RGBAMix_S<r>S<g>S<b>B<a>.pso" with the channels' letters R, G, B, A.
inline void FilterMixPairName(int i, char *out, size_t size) {
    static const char kLetters[] = "RGBA";
    int r, g, b, a;
    FilterMixPairSelectors(i, &r, &g, &b, &a);
    std::snprintf(out, size, "RGBAMix_S%cS%cS%cB%c.pso", kLetters[r], kLetters[g], kLetters[b], kLetters[a]);
}

// The source and defines of mix i, for the packer (in the shader directory).
inline const char *FilterMixPairSource(int i, char *defines, size_t size) {
    int r, g, b, a;
    FilterMixPairSelectors(i, &r, &g, &b, &a);
    std::snprintf(defines, size, "#define MIX_R %d\n#define MIX_G %d\n#define MIX_B %d\n#define MIX_A %d\n",
                  r, g, b, a);
    return "rgba_mix_pair.glsl";
}
