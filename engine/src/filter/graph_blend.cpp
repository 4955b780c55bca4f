// Graph blend: the blend graph's pixel mixed into the source pixel at the
// same place, by the ratio and the blend pixel's alpha, one rule per type.
#include "filter/graph_filter.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs fn(source, blend, dest) over the rectangle; bytes blue, green, red,
// alpha.
template <typename Fn> int ForEachBlendPixel(FILTER_REQUEST *request, Fn fn) {
    // With newDest 1, the destination is a cleared scratch image, and -1 makes the work size the
    // source rectangle. On failure, BeginWork has already dropped its images.
    if (GraphFilter_Soft_BeginWork(request, 1, -1, -1) < 0) return -1;
    const BASEIMAGE &s = request->SourceImage, &b = request->BlendImage, &d = request->DestImage;
    for (int y = 0; y < request->WorkHeight; y++) {
        // Each row starts at its image's own pitch, because a view read in place takes the pitch
        // of the lock.
        const uint8_t *sp = (const uint8_t *)s.GraphData + (size_t)y * s.Pitch;
        const uint8_t *bp = (const uint8_t *)b.GraphData + (size_t)y * b.Pitch;
        uint8_t *dp = (uint8_t *)d.GraphData + (size_t)y * d.Pitch;
        for (int x = 0; x < request->WorkWidth; x++, sp += 4, bp += 4, dp += 4)
            fn(sp, bp, dp);
    }
    // Writes the result to the destination graph at DestX, DestY and releases all three images.
    return GraphFilter_Soft_EndWork(request);
}

// The colour types: X from the source and blend channel, then moved toward
// by the weight.
template <typename Rule> int ColourBlend(FILTER_REQUEST *request, int u, Rule rule) {
    return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
        // u is at most 256 and alpha at most 255, so f, the weight in units of 1/65536, runs from
        // 0 to 65280.
        const int f = u * b[3];
        for (int c = 0; c < 3; c++) {
            const int S = s[c], X = rule(S, (int)b[c]);
            // For example, with u 256 and blend alpha 255, f is 65280, and S 100 with X 200 gives
            // (6553600 + 6528000) >> 16 = 199.
            d[c] = (uint8_t)((S * 65536 + (X - S) * f) >> 16);
        }
        // All colour types keep the source alpha unchanged.
        d[3] = s[3];
    });
}

// Below 128 the result is 2sb/256; for example, s 64 and b 200 give 100. Otherwise s 200 and b 100
// give (2 * 56800 >> 8) - 255 = 188.
int Overlay(int s, int b, int decide) {
    const int x = decide < 128 ? (2 * s * b) >> 8 : ((2 * ((256 - b) * s + 256 * b)) >> 8) - 255;
    return std::min(x, 255);
}

// For example, u 256, sa 200 and ba 128 give y 100 and a result of (13107200 - 6528000) >> 16 =
// 100.
int AlphaOnly(int sa, int ba, int u) {
    const int g = u * 255, y = (sa * ba) >> 8;
    return (sa * 65536 + (y - sa) * g) >> 16;
}

} // namespace

int GraphFilter_Soft_Blend(FILTER_REQUEST *request) {
    // A ratio of 1.0 gives 256, and 0.5 gives 128.
    const int u = (int)(request->BlendRatio * 256.0f);
    switch (request->Type) {
    case BLENDFILTER_NORMAL:
        return ColourBlend(request, u, [](int, int b) { return b; });
    case BLENDFILTER_MULTIPLE:
        return ColourBlend(request, u, [](int s, int b) { return (s * b) >> 8; });
    case BLENDFILTER_DIFFERENCE:
        return ColourBlend(request, u, [](int s, int b) { return std::max(s - b, 0); });
    case BLENDFILTER_ADD:
        return ColourBlend(request, u, [](int s, int b) { return std::min(s + b, 255); });
    case BLENDFILTER_SCREEN:
        return ColourBlend(request, u, [](int s, int b) { return 255 - (((255 - b) * (255 - s)) >> 8); });
    case BLENDFILTER_OVERLAY:
        // Overlay chooses its branch by the source value, while hard light below passes the blend
        // value instead.
        return ColourBlend(request, u, [](int s, int b) { return Overlay(s, b, s); });
    case BLENDFILTER_DODGE:
        // b 255 returns before the division, where 255 - b would be zero.
        return ColourBlend(request, u,
                           [](int s, int b) { return b == 255 ? 255 : std::min(256 * s / (255 - b), 255); });
    // b + 1 keeps the divisor at least 1; for example, s 128 and b 127 give 255 - 254 = 1.
    case BLENDFILTER_BURN:
        return ColourBlend(request, u,
                           [](int s, int b) { return std::max(255 + (256 * (s - 255)) / (b + 1), 0); });
    case BLENDFILTER_DARKEN:
        return ColourBlend(request, u, [](int s, int b) { return std::min(s, b); });
    case BLENDFILTER_LIGHTEN:
        return ColourBlend(request, u, [](int s, int b) { return std::max(s, b); });
    case BLENDFILTER_SOFT_LIGHT:
        // The exponent runs from 2 at b 0, which darkens, to 0.5 at b 255, which is a square root:
        // s 64 with b 255 gives about 127.
        return ColourBlend(request, u, [](int s, int b) {
            const float bf = b / 255.0f;
            const float e = b < 128 ? (1.0f - bf) * 2.0f : 0.5f / bf;
            const float p = (float)std::pow((double)(s / 255.0f), (double)e);
            return std::min(std::max((int)(p * 255.0f), 0), 255);
        });
    case BLENDFILTER_HARD_LIGHT:
        return ColourBlend(request, u, [](int s, int b) { return Overlay(s, b, b); });
    case BLENDFILTER_EXCLUSION:
        return ColourBlend(request, u,
                           [](int s, int b) { return std::min((2 * ((128 - b) * s + 128 * b)) >> 8, 255); });
    case BLENDFILTER_NORMAL_ALPHACH:
        return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
            // a is the blend alpha scaled by the ratio, from 0 to 255; t is the combined alpha
            // with 8 extra bits.
            const unsigned a = (unsigned)(b[3] * u) >> 8, sa = s[3];
            const unsigned t = sa * (256 - a) + 256 * a;
            // t is zero only when both alphas are zero, which gives a transparent black pixel
            // instead of a division by zero.
            if (t == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                return;
            }
            // Colours are averaged by their alpha weights; sa 128 with a 128 gives t 49152 and an
            // output alpha of 192.
            for (int c = 0; c < 3; c++)
                d[c] = (uint8_t)((s[c] * sa * (256 - a) + 256 * b[c] * a) / t);
            d[3] = (uint8_t)(t >> 8);
        });
    case BLENDFILTER_ADD_ALPHACH:
        return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
            const int a = (b[3] * u) >> 8, sa = s[3];
            // Here t is already on the 0..255 scale, so the weighted colours are summed, divided
            // by t and clamped.
            const int t = (sa * (256 - a) + 256 * a) >> 8;
            if (t == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                return;
            }
            for (int c = 0; c < 3; c++)
                d[c] = (uint8_t)std::min((s[c] * sa + b[c] * a) / t, 255);
            d[3] = (uint8_t)t;
        });
    case BLENDFILTER_MULTIPLE_A_ONLY:
        return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            // Colour bytes are copied unchanged; only alpha is multiplied.
            d[3] = (uint8_t)AlphaOnly(s[3], b[3], u);
        });
    case BLENDFILTER_PMA_MULTIPLE_A_ONLY:
        return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
            const int sa = s[3], a = AlphaOnly(sa, b[3], u);
            // Colour is un-premultiplied by the old alpha and multiplied by the new one: s 64 with
            // sa 128 gives 128, and a 64 then gives 32.
            for (int c = 0; c < 3; c++)
                d[c] = sa == 0 ? 0 : (uint8_t)((a * std::min(256 * s[c] / sa, 255)) >> 8);
            d[3] = (uint8_t)a;
        });
    }
    // Any type without a case here returns -1; RunRoutine sends the RGBA select mix elsewhere.
    return -1;
}

int GraphFilter_Soft_RgbaMixBlend(FILTER_REQUEST *request, int selectR, int selectG, int selectB,
                                  int selectA) {
    // Reordered so that select[c] is the selector for byte c.
    const int select[4] = {selectB, selectG, selectR, selectA}; // in byte order
    // The range is checked again, because this routine can be called without going through
    // ReadParams.
    for (int s : select)
        if (s < 0 || s > 7) return -1;
    // Selector 0..3 names red, green, blue, alpha: bytes 2, 1, 0, 3.
    static const int kByte[4] = {2, 1, 0, 3};
    // Selectors 0..3 take a source channel and 4..7 a blend channel; for example, selectR 6 puts
    // the blend's blue byte into red.
    return ForEachBlendPixel(request, [&](const uint8_t *s, const uint8_t *b, uint8_t *d) {
        for (int c = 0; c < 4; c++)
            d[c] = select[c] < 4 ? s[kByte[select[c]]] : b[kByte[select[c] - 4]];
    });
}
