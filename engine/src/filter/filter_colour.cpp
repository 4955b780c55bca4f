// The per-pixel colour filters: each reads the source work image and writes
// the destination work image pixel by pixel, in integer fixed point.
#include "filter/graph_filter.h"

#include "filter/filter_simd.h"

#include "derav/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gives the lower bound when v is below it and the upper bound when v is above it, so a swapped
// pair of bounds is never reordered.
int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
float ClampF(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
// Truncates toward zero, so 2.9 becomes 2 and -2.9 becomes -2; every fixed-point constant here
// goes through it, and the shader plan reproduces the same values with plain (int) casts.
int Trunc(float v) {
    return (int)v;
}

// Runs fn(source row, destination row, pixels) over the request's rectangle
// between BeginWork and EndWork; bytes are blue, green, red, alpha.
template <typename Fn> int ForEachRow(FILTER_REQUEST *request, int newDest, Fn fn) {
    // A failed BeginWork returns -1 before any row is touched; otherwise EndWork's result becomes
    // the filter's result.
    if (GraphFilter_Soft_BeginWork(request, newDest, -1, -1) < 0) return -1;
    const BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    for (int y = 0; y < request->WorkHeight; y++)
        fn((const uint8_t *)s.GraphData + (size_t)y * s.Pitch, (uint8_t *)d.GraphData + (size_t)y * d.Pitch,
           request->WorkWidth);
    return GraphFilter_Soft_EndWork(request);
}

// The same with fn(source pixel, destination pixel). newDest 2: fn writes
// every destination pixel, 0: the destination's own pixels come first.
template <typename Fn> int ForEachPixel(FILTER_REQUEST *request, int newDest, Fn fn) {
    // Each pixel is four bytes, so both pointers step by 4 across the n pixels of a row.
    return ForEachRow(request, newDest, [&](const uint8_t *sp, uint8_t *dp, int n) {
        for (int x = 0; x < n; x++, sp += 4, dp += 4)
            fn(sp, dp);
    });
}

// Each channel is scaled to 0..255 and truncated, so 0.5 gives 127, while values above 1 clamp to
// 255 and negative ones to 0; blue sits in the low byte, so on a little-endian processor Put
// writes blue, green, red, alpha.
uint32_t FillPixel(const FLOATCOLOR &c) {
    const uint32_t b = Clamp(Trunc(c.b * 255.0f), 0, 255), g = Clamp(Trunc(c.g * 255.0f), 0, 255),
                   r = Clamp(Trunc(c.r * 255.0f), 0, 255), a = Clamp(Trunc(c.a * 255.0f), 0, 255);
    return b | g << 8 | r << 16 | a << 24;
}

void Put(uint8_t *d, uint32_t pixel) {
    std::memcpy(d, &pixel, 4);
}

// The level curve: entry i is 255 * (i / 255) ^ (1 / gamma), truncated.
struct LEVEL_TABLE {
    int Entry[256];
    float Gamma = -10000000.0f;
};
// One table is shared: GraphFilter_LevelSetup hands out a pointer into it, so a later setup with
// another gamma rewrites the curve under every pointer handed out before.
LEVEL_TABLE SOFT_LEVEL;

void BuildLevelTable(LEVEL_TABLE *table, float gamma) {
    // Gammas within 0.0001 of the built one reuse the table as it is.
    if (std::fabs(table->Gamma - gamma) <= 0.0001f) return;
    for (int i = 0; i < 256; i++) {
        // With gamma 2, i = 64 gives (64 / 255) ^ 0.5 * 255 = 127.75, stored as 127.
        const float v = (float)std::pow((double)(i / 255.0f), (double)(1.0f / gamma)) * 255.0f;
        table->Entry[i] = v > 255.0f ? 255 : Trunc(v);
    }
    table->Gamma = gamma;
}

} // namespace

int GraphFilter_Soft_Mono(FILTER_REQUEST *request, float cb, float cr) {
    // The chroma shifts arrive on a -100..100 scale and become -0.5..0.5, so cb = 50 gives 0.25.
    cb = ClampF(cb / 200.0f, -0.5f, 0.5f);
    cr = ClampF(cr / 200.0f, -0.5f, 0.5f);
    // Offsets are in 255 × 4096 fixed point: cr = 0.25 gives 0.3505 × 255 × 4096 = 366090 after
    // truncation.
    const int oR = Trunc(cr * 1.402f * 255.0f * 4096.0f);
    const int oG = Trunc((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
    const int oB = Trunc(cb * 1.772f * 255.0f * 4096.0f);
    // Ordered blue, green, red to match the pixel bytes Filter_MonoRow receives.
    const int offset[3] = {oB, oG, oR};
    return ForEachRow(request, 2,
                      [&](const uint8_t *s, uint8_t *d, int n) { Filter_MonoRow(s, d, n, offset); });
}

int GraphFilter_Soft_Invert(FILTER_REQUEST *request) {
    // Only the colour bytes flip; alpha is copied unchanged.
    return ForEachPixel(request, 2, [](const uint8_t *s, uint8_t *d) {
        d[0] = (uint8_t)(255 - s[0]);
        d[1] = (uint8_t)(255 - s[1]);
        d[2] = (uint8_t)(255 - s[2]);
        d[3] = s[3];
    });
}

void GraphFilter_LevelSetup(float min, float max, float gamma, float afterMin, float afterMax,
                            FILTER_LEVEL_SETUP *setup) {
    // All four levels arrive on the 0..255 scale and are clamped to it through a 0..1 form.
    min = ClampF(min / 255.0f, 0.0f, 1.0f);
    max = ClampF(max / 255.0f, 0.0f, 1.0f);
    afterMin = ClampF(afterMin / 255.0f, 0.0f, 1.0f);
    afterMax = ClampF(afterMax / 255.0f, 0.0f, 1.0f);
    // The floor keeps 1 / gamma finite in BuildLevelTable.
    if (gamma < 0.001f) gamma = 0.001f;
    // An inverted input or output range collapses to a single value at its upper end, which the
    // Level filter treats as a step.
    if (min > max) min = max;
    if (afterMin > afterMax) afterMin = afterMax;
    BuildLevelTable(&SOFT_LEVEL, gamma);
    setup->Table = SOFT_LEVEL.Entry;
    setup->Gamma = gamma;
    // With min 0 and max 255, Lo is 0 and Range 255; the output side is derived the same way.
    setup->Lo = Trunc(min * 255.0f);
    setup->Range = Trunc(max * 255.0f) - setup->Lo;
    setup->OutLo = Trunc(afterMin * 255.0f);
    setup->OutRange = Trunc(afterMax * 255.0f) - setup->OutLo;
}

int GraphFilter_Soft_Level(FILTER_REQUEST *request, float min, float max, float gamma, float afterMin,
                           float afterMax) {
    FILTER_LEVEL_SETUP setup;
    GraphFilter_LevelSetup(min, max, gamma, afterMin, afterMax, &setup);
    const int *table = setup.Table;
    const int lo = setup.Lo, range = setup.Range, outLo = setup.OutLo, outRange = setup.OutRange;
    // Maps x through the input range into a table index on a 0..256 scale: with lo 0 and range
    // 255, x = 128 gives 32768 / 255 = 128, and x = 255 gives 256, which clamps to entry 255.
    auto level = [&](int x) {
        int t;
        if (range == 0) {
            // An empty input range is a step at its one value.
            t = x < lo ? table[0] : table[255];
        } else {
            const int i = ((x - lo) * 256) / range;
            t = i < 0 ? table[0] : i > 255 ? table[255] : table[i];
        }
        // The curve value is scaled by OutRange / 256 and then offset: t = 255 with outLo 0 and
        // outRange 255 gives 65025 >> 8 = 254.
        return (uint8_t)((t * outRange + outLo * 256) >> 8);
    };
    return ForEachPixel(request, 2, [&](const uint8_t *s, uint8_t *d) {
        d[0] = level(s[0]);
        d[1] = level(s[1]);
        d[2] = level(s[2]);
        d[3] = s[3];
    });
}

// Converts a 0..255 threshold to the 255 × 4096 luminance scale that GraphFilter_Luminance is
// compared on; the gradient map shifts that luminance right by 12 to get a 0..255 index.
int GraphFilter_BrightClipLimit(float threshold) {
    const float t = ClampF(threshold / 255.0f, 0.0f, 1.0f);
    return Trunc(t * 255.0f * 4096.0f);
}

int GraphFilter_Soft_BrightClip(FILTER_REQUEST *request, int compare, float threshold, int fillFlag,
                                const FLOATCOLOR *fillColor) {
    // Only the two comparisons are accepted; anything else fails before any work begins.
    if (compare != FILTER_COMPARE_LESS && compare != FILTER_COMPARE_GREATER) return -1;
    // A fill needs a colour to read.
    if (fillFlag && !fillColor) return -1;
    const int limit = GraphFilter_BrightClipLimit(threshold);
    const uint32_t fill = fillFlag ? FillPixel(*fillColor) : 0;
    const bool greater = compare == FILTER_COMPARE_GREATER;
    // The destination image starts as the destination's pixels: a rejected
    // pixel without a fill keeps them.
    return ForEachPixel(request, 0, [&](const uint8_t *s, uint8_t *d) {
        const int y = GraphFilter_Luminance(s[2], s[1], s[0]);
        // The comparison is strict, so a luminance equal to the limit never hits in either mode.
        const bool hit = greater ? y > limit : y < limit;
        if (!hit)
            std::memcpy(d, s, 4);
        else if (fillFlag)
            Put(d, fill);
    });
}

int GraphFilter_Soft_TwoColor(FILTER_REQUEST *request, float threshold, const FLOATCOLOR *low,
                              const FLOATCOLOR *high) {
    if (!low || !high) return -1;
    // Unlike BrightClip, the threshold is not divided by 255 first, so 128 gives a limit of 524288
    // on the luminance scale.
    const int limit = Trunc(threshold * 4096.0f);
    const uint32_t lowPixel = FillPixel(*low), highPixel = FillPixel(*high);
    return ForEachPixel(request, 2, [&](const uint8_t *s, uint8_t *d) {
        // A luminance equal to the limit takes the high colour, and the fill colour's alpha
        // replaces the source alpha.
        Put(d, GraphFilter_Luminance(s[2], s[1], s[0]) < limit ? lowPixel : highPixel);
    });
}

// Hue becomes 1536 steps per turn: 90 degrees gives 0.25 × 6 × 256 = 384. Type 0 clamps hue to
// ±180 degrees, and any other type clamps it to 0..360. Saturation gives k = 256 at 0; positive
// values are stretched five times, so 20 gives 512, while -50 gives 128. Brightness is not
// clamped.
void GraphFilter_HsbSetup(int hueType, float hue, float saturation, float bright, int *e, int *k, int *g) {
    float h = hue / 360.0f;
    h = hueType != 0 ? ClampF(h, 0.0f, 1.0f) : ClampF(h, -0.5f, 0.5f);
    h *= 6.0f;
    const float s = ClampF(saturation / 100.0f, -1.0f, 1.0f);
    const float b = bright / 100.0f;
    *e = Trunc(h * 256.0f);
    *k = Trunc((s > 0 ? s * 5.0f : s) * 256.0f) + 256;
    *g = Trunc(b * 256.0f);
    // For type 1, a full turn (1536) wraps back to 0.
    if (hueType == 1 && *e >= 1536) *e -= 1536;
}

int GraphFilter_Soft_Hsb(FILTER_REQUEST *request, int hueType, float hue, float saturation, float bright) {
    FILTER_HSB_STEPS h;
    GraphFilter_HsbSetup(hueType, hue, saturation, bright, &h.E, &h.K, &h.G);
    // Type 1 is the hue-lock form, which the shader plan also sends to its own slot.
    h.SetHue = hueType == 1;
    return ForEachRow(request, 2, [&](const uint8_t *s, uint8_t *d, int n) { Filter_HsbRow(s, d, n, h); });
}

// Lower is held to 0..254 and upper to 1..255, and equal bounds are split by one. The result is
// 255 × 4096 divided by the span: 0 and 255 give 4096, while 64 and 192 give 8160.
int GraphFilter_BrightnessScaleSetup(int *lower, int *upper) {
    if (*lower < 0) *lower = 0;
    if (*lower >= 255) *lower = 254;
    if (*upper < 1) *upper = 1;
    if (*upper > 255) *upper = 255;
    if (*lower == *upper) *upper = *lower + 1;
    return 0xFF000 / (*upper - *lower);
}

int GraphFilter_Soft_BrightnessScale(FILTER_REQUEST *request, int lower, int upper) {
    const int scale = GraphFilter_BrightnessScaleSetup(&lower, &upper);
    return ForEachPixel(request, 2, [&](const uint8_t *src, uint8_t *d) {
        const int R = src[2], G = src[1], B = src[0];
        const int max = std::max(R, std::max(G, B)), min = std::min(R, std::min(G, B));
        // L is the HSL lightness on the 0..255 scale.
        const int sum = max + min, L = sum >> 1;
        int S = 0, r = 255, g = 0, b = 0;
        // Grey pixels keep S at 0 and the hue colour at pure red; S = 0 later pulls all three
        // channels to 128.
        if (max != min) {
            const int delta = max - min;
            // The divisor is never zero here: sum is positive once max differs from min, and 512 -
            // sum is at least 2. Source (200, 100, 0) gives delta 200, sum 200 and S = 256.
            S = (delta * 256) / (L > 128 ? 512 - sum : sum);
            // Each channel's distance below the maximum, scaled to 256 per delta; for (200, 100,
            // 0), dR is 0, dG is 128 and dB is 256.
            const int dR = ((max - R) * 256) / delta, dG = ((max - G) * 256) / delta,
                      dB = ((max - B) * 256) / delta;
            // Rebuilds a fully saturated hue colour whose strongest channel is 255; (200, 100, 0)
            // becomes (255, 128, 0).
            if (R == max) {
                r = 255;
                if (dB > dG)
                    b = 0, g = dB - dG;
                else
                    b = dG - dB, g = 0;
            } else if (G == max) {
                g = 255;
                if (dR > dB)
                    b = dR - dB, r = 0;
                else
                    r = dB - dR, b = 0;
            } else {
                b = 255;
                if (dG > dR)
                    g = 0, r = dG - dR;
                else
                    g = dR - dG, r = 0;
            }
        }
        int out[3] = {r, g, b};
        // Lightness is remapped from the lower..upper span to 0..255 through the 4096-scaled
        // factor; with the bounds 0 and 255, L = 100 stays 100.
        int L2 = ((L - lower) * scale) >> 12;
        for (int &x : out) {
            // Blends toward 128 by (256 - S) / 256, then applies lightness: at or below 128 it
            // darkens by 2 × L2 / 256, so (255, 128, 0) at L2 = 100 gives (199, 100, 0); above 128
            // it lifts toward 255; below 0 it gives black.
            x = x + (((128 - x) * (256 - S)) >> 8);
            if (L2 < 0)
                x = 0;
            else if (std::min(L2, 255) > 128)
                x = x + (((255 - x) * (std::min(L2, 255) - 128) * 2) >> 8);
            else
                x = std::min((2 * L2 * x) >> 8, 255);
        }
        // Written back in blue, green, red order, keeping the source alpha.
        d[0] = (uint8_t)out[2];
        d[1] = (uint8_t)out[1];
        d[2] = (uint8_t)out[0];
        d[3] = src[3];
    });
}

int GraphFilter_Soft_GradientMap(FILTER_REQUEST *request, int gradientGraph, int reverse) {
    int width = 0, height = 0;
    // A failed size query or an empty width fails before any work begins.
    if (GetGraphSize(gradientGraph, &width, &height) != 0 || width <= 0) return -1;
    BASEIMAGE row;
    const RECT top{0, 0, width, 1};
    if (GraphFilter_Soft_ReadGraphRect(gradientGraph, &row, &top) != 0) return -1;
    uint32_t table[256];
    const uint32_t *pixels = (const uint32_t *)row.GraphData;
    // Entry i samples pixel (i × width) >> 8 of the gradient's top row, which always stays below
    // width: a width of 100 gives pixel 99 for i = 255, and a width of 512 takes every second
    // pixel. Reverse fills the table from the end.
    for (int i = 0, position = 0; i < 256; i++, position += width)
        table[reverse ? 255 - i : i] = pixels[position >> 8];
    ReleaseBaseImage(&row);
    return ForEachPixel(request, 2, [&](const uint8_t *s, uint8_t *d) {
        // Luminance >> 12 indexes the table, and the whole gradient pixel, alpha included,
        // replaces the source pixel.
        Put(d, table[GraphFilter_Luminance(s[2], s[1], s[0]) >> 12]);
    });
}

int GraphFilter_Soft_PremultipliedAlpha(FILTER_REQUEST *request) {
    return ForEachPixel(request, 2, [](const uint8_t *s, uint8_t *d) {
        const int a = s[3];
        // Dividing by 256 rather than 255 makes 255 × 255 give 254.
        d[0] = (uint8_t)((s[0] * a) >> 8);
        d[1] = (uint8_t)((s[1] * a) >> 8);
        d[2] = (uint8_t)((s[2] * a) >> 8);
        d[3] = (uint8_t)a;
    });
}

int GraphFilter_Soft_InterpolatedAlpha(FILTER_REQUEST *request) {
    return ForEachPixel(request, 2, [](const uint8_t *s, uint8_t *d) {
        const int a = s[3];
        for (int c = 0; c < 3; c++)
            d[c] = a == 0 ? 0 : (uint8_t)std::min(s[c] * 255 / a, 255);
        d[3] = (uint8_t)a;
    });
}
