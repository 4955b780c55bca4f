// Vector forms of the filter loops the processor spends its time in: the
// Gaussian blur, MONO and HSB. Each has a one-pixel (or one-byte) form that
// states the rule, and row forms on SSE2 (every x86-64 processor) and, for
// the blur, AVX2 (taken only when the processor has it) that give exactly
// the one-pixel form's bytes: every product and sum is taken whole in 32-bit
// lanes, and every division is one whose quotient a float division gives
// exactly (numerator below 2^16, see Filter_DivFloor4). The last bytes of a
// row that do not fill a vector take the one-pixel form.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// ---- The Gaussian blur ----
//
// The blur of one line at width 2 * Half: the centre byte weighed by
// Weight[0], and for k from 1 to Half - 1 the four bytes at distances 2k - 1
// and 2k on both sides weighed by Weight[k] and halved,
//     (c * W0 + (sum_k S_k * Wk >> 1)) >> 16.
// Each S_k is given as two pair sums of neighbouring bytes, Left[k] (the
// pair at -2k and -2k + 1) and Right[k] (at 2k - 1 and 2k), so that a pass
// adds each pair once for all the outputs that read it. All arrays are
// indexed by the output byte.
struct FILTER_GAUSS_LINE {
    const uint8_t *Centre;
    const uint16_t *Left[16];
    const uint16_t *Right[16];
    int Half;
    // Weight[0] up to 65536, the others below 32768: Filter_GaussWeightsFit.
    int Weight[16];
};

// The vector forms hold the side weights in 16-bit lanes.
inline bool Filter_GaussWeightsFit(const int *weight, int half) {
    if (weight[0] < 0 || weight[0] > 65536) return false;
    for (int k = 1; k < half; k++)
        if (weight[k] < 0 || weight[k] > 32767) return false;
    return true;
}

inline uint8_t Filter_GaussOne(const FILTER_GAUSS_LINE &line, int j) {
    int sum = 0;
    for (int k = 1; k < line.Half; k++)
        sum += (line.Left[k][j] + line.Right[k][j]) * line.Weight[k];
    return (uint8_t)((line.Centre[j] * line.Weight[0] + (sum >> 1)) >> 16);
}

// Pair sums of two byte lines: out[j] = a[j] + b[j].
inline void Filter_PairSums(const uint8_t *a, const uint8_t *b, uint16_t *out, int n) {
    const __m128i zero = _mm_setzero_si128();
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(a + j));
        const __m128i y = _mm_loadu_si128((const __m128i *)(const void *)(b + j));
        _mm_storeu_si128((__m128i *)(void *)(out + j),
                         _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)));
        _mm_storeu_si128((__m128i *)(void *)(out + j + 8),
                         _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero)));
    }
    for (; j < n; j++)
        out[j] = (uint16_t)(a[j] + b[j]);
}

// The centre weight W0 (up to 65536, one more than a 16-bit lane holds) as
// the lane pair (W0 >> 2, W0 & 3), to be multiplied with (4c, c).
inline int Filter_GaussCentrePair(int w0) {
    return (w0 >> 2) | (w0 & 3) << 16;
}

// Eight bytes of the line at j, in 16-bit and 32-bit lanes.
inline void Filter_GaussEightSse2(const FILTER_GAUSS_LINE &line, int j, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c =
        _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(const void *)(line.Centre + j)), zero);
    const __m128i centreWeight = _mm_set1_epi32(Filter_GaussCentrePair(line.Weight[0]));
    const __m128i c4 = _mm_slli_epi16(c, 2);
    const __m128i centreLo = _mm_madd_epi16(_mm_unpacklo_epi16(c4, c), centreWeight);
    const __m128i centreHi = _mm_madd_epi16(_mm_unpackhi_epi16(c4, c), centreWeight);
    __m128i sumLo = zero, sumHi = zero;
    for (int k = 1; k < line.Half; k += 2) {
        const __m128i a = _mm_add_epi16(_mm_loadu_si128((const __m128i *)(const void *)(line.Left[k] + j)),
                                        _mm_loadu_si128((const __m128i *)(const void *)(line.Right[k] + j)));
        __m128i b = zero;
        int wb = 0;
        if (k + 1 < line.Half) {
            b = _mm_add_epi16(_mm_loadu_si128((const __m128i *)(const void *)(line.Left[k + 1] + j)),
                              _mm_loadu_si128((const __m128i *)(const void *)(line.Right[k + 1] + j)));
            wb = line.Weight[k + 1];
        }
        const __m128i w = _mm_set1_epi32(line.Weight[k] | wb << 16);
        sumLo = _mm_add_epi32(sumLo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
        sumHi = _mm_add_epi32(sumHi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    }
    const __m128i lo = _mm_srli_epi32(_mm_add_epi32(centreLo, _mm_srli_epi32(sumLo, 1)), 16);
    const __m128i hi = _mm_srli_epi32(_mm_add_epi32(centreHi, _mm_srli_epi32(sumHi, 1)), 16);
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64((__m128i *)(void *)(out + j), _mm_packus_epi16(words, words));
}

inline void Filter_GaussLineSse2(const FILTER_GAUSS_LINE &line, uint8_t *out, int n) {
    int j = 0;
    for (; j + 8 <= n; j += 8)
        Filter_GaussEightSse2(line, j, out);
    for (; j < n; j++)
        out[j] = Filter_GaussOne(line, j);
}

// Sixteen bytes at a time; the lanes of each 128-bit half stay in order.
__attribute__((target("avx2"))) inline void Filter_GaussLineAvx2(const FILTER_GAUSS_LINE &line, uint8_t *out,
                                                                 int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centreWeight = _mm256_set1_epi32(Filter_GaussCentrePair(line.Weight[0]));
    __m256i weights[8];
    const int pairs = line.Half / 2;
    for (int p = 0; p < pairs; p++) {
        const int k = 2 * p + 1;
        weights[p] = _mm256_set1_epi32(line.Weight[k] | (k + 1 < line.Half ? line.Weight[k + 1] : 0) << 16);
    }
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i c =
            _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(const void *)(line.Centre + j)));
        const __m256i c4 = _mm256_slli_epi16(c, 2);
        const __m256i centreLo = _mm256_madd_epi16(_mm256_unpacklo_epi16(c4, c), centreWeight);
        const __m256i centreHi = _mm256_madd_epi16(_mm256_unpackhi_epi16(c4, c), centreWeight);
        __m256i sumLo = zero, sumHi = zero;
        for (int p = 0; p < pairs; p++) {
            const int k = 2 * p + 1;
            const __m256i a =
                _mm256_add_epi16(_mm256_loadu_si256((const __m256i *)(const void *)(line.Left[k] + j)),
                                 _mm256_loadu_si256((const __m256i *)(const void *)(line.Right[k] + j)));
            const __m256i b =
                k + 1 < line.Half
                    ? _mm256_add_epi16(
                          _mm256_loadu_si256((const __m256i *)(const void *)(line.Left[k + 1] + j)),
                          _mm256_loadu_si256((const __m256i *)(const void *)(line.Right[k + 1] + j)))
                    : zero;
            sumLo = _mm256_add_epi32(sumLo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights[p]));
            sumHi = _mm256_add_epi32(sumHi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights[p]));
        }
        const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(centreLo, _mm256_srli_epi32(sumLo, 1)), 16);
        const __m256i hi = _mm256_srli_epi32(_mm256_add_epi32(centreHi, _mm256_srli_epi32(sumHi, 1)), 16);
        const __m256i words = _mm256_packs_epi32(lo, hi);
        _mm_storeu_si128((__m128i *)(void *)(out + j),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    for (; j + 8 <= n; j += 8)
        Filter_GaussEightSse2(line, j, out);
    for (; j < n; j++)
        out[j] = Filter_GaussOne(line, j);
}

inline bool Filter_HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline void Filter_GaussLine(const FILTER_GAUSS_LINE &line, uint8_t *out, int n) {
    if (Filter_HasAvx2())
        Filter_GaussLineAvx2(line, out, n);
    else
        Filter_GaussLineSse2(line, out, n);
}

// ---- MONO ----
//
// Luminance in 1/4096 (weights 1224, 2404, 466 for red, green, blue) plus
// each channel's tint offset, shifted down and clamped; alpha is kept.
// Offset[] is blue, green, red.
inline void Filter_MonoOne(const uint8_t *s, uint8_t *d, const int *offset) {
    const int y = 1224 * s[2] + 2404 * s[1] + 466 * s[0];
    for (int c = 0; c < 3; c++) {
        const int v = (y + offset[c]) >> 12;
        d[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    d[3] = s[3];
}

inline void Filter_MonoRow(const uint8_t *s, uint8_t *d, int pixels, const int *offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_setr_epi16(466, 2404, 1224, 0, 466, 2404, 1224, 0);
    const __m128i add = _mm_setr_epi32(offset[0], offset[1], offset[2], 0);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000);
    // The luminance of the two pixels of a 16-bit half, each spread over its
    // four lanes with the offsets added and shifted down.
    auto two = [&](__m128i half, __m128i *first, __m128i *second) {
        const __m128i m = _mm_madd_epi16(half, weight);
        const __m128i y = _mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        *first = _mm_srai_epi32(_mm_add_epi32(_mm_shuffle_epi32(y, _MM_SHUFFLE(0, 0, 0, 0)), add), 12);
        *second = _mm_srai_epi32(_mm_add_epi32(_mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 2)), add), 12);
    };
    int x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(s + 4 * x));
        __m128i p0, p1, p2, p3;
        two(_mm_unpacklo_epi8(v, zero), &p0, &p1);
        two(_mm_unpackhi_epi8(v, zero), &p2, &p3);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        _mm_storeu_si128((__m128i *)(void *)(d + 4 * x),
                         _mm_or_si128(_mm_andnot_si128(alpha, bytes), _mm_and_si128(alpha, v)));
    }
    for (; x < pixels; x++)
        Filter_MonoOne(s + 4 * x, d + 4 * x, offset);
}

// ---- HSB ----
//
// Brightness first (toward white by G / 256 above 0, toward black below),
// then lightness L, saturation S (1/256) and hue H (1/256 sextant) in integer
// steps, the hue turned by E (or set to E), the saturation scaled by K / 256
// up to 256, and the colour made again from the hue wheel.
struct FILTER_HSB_STEPS {
    int E, K, G;
    int SetHue;
};

// The hue colour of a hue in 1/256 sextants (0..1535), red first.
inline void Filter_HueWheel(int hue, int *r, int *g, int *b) {
    const int d = hue & 255;
    switch (hue >> 8) {
    case 0:
        *r = 255, *g = d, *b = 0;
        break;
    case 1:
        *r = 255 - d, *g = 255, *b = 0;
        break;
    case 2:
        *r = 0, *g = 255, *b = d;
        break;
    case 3:
        *r = 0, *g = 255 - d, *b = 255;
        break;
    case 4:
        *r = d, *g = 0, *b = 255;
        break;
    default:
        *r = 255, *g = 0, *b = 255 - d;
        break;
    }
}

inline void Filter_HsbOne(const uint8_t *src, uint8_t *d, const FILTER_HSB_STEPS &h) {
    const int g = h.G, e = h.E, k = h.K;
    int c[3] = {src[2], src[1], src[0]}; // R, G, B
    for (int &x : c)
        x = g > 0 ? x + (((255 - x) * g) >> 8) : (x * (g + 256)) >> 8;
    const int R = c[0], G = c[1], B = c[2];
    const int max = std::max(R, std::max(G, B)), min = std::min(R, std::min(G, B));
    const int sum = max + min, L = sum >> 1;
    int S = 0;
    if (max != min) S = ((max - min) * 256) / (L > 128 ? 512 - max - min : sum);
    int H;
    if (h.SetHue || max == min) {
        H = e;
    } else {
        const int dd = max - min;
        const int hB = ((max - B) * 256) / dd, hG = ((max - G) * 256) / dd, hR = ((max - R) * 256) / dd;
        if (R == max)
            H = hB - hG;
        else if (G == max)
            H = hR - hB + 512;
        else
            H = hG - hR + 1024;
        if (H < 0) H += 1536;
        H += e;
        if (H < 0)
            H += 1536;
        else if (H >= 1536)
            H -= 1536;
    }
    const int S2 = std::min((k * S) >> 8, 256);
    int out[3];
    Filter_HueWheel(H, &out[0], &out[1], &out[2]);
    for (int &x : out) {
        x = x + (((128 - x) * (256 - S2)) >> 8);
        x = L <= 128 ? (2 * L * x) >> 8 : x + (((255 - x) * (L - 128) * 2) >> 8);
    }
    d[0] = (uint8_t)out[2];
    d[1] = (uint8_t)out[1];
    d[2] = (uint8_t)out[0];
    d[3] = src[3];
}

// floor(a / b) in four lanes for 0 <= a < 2^16 and 0 < b < 2^16: the float
// quotient lies within a / b * 2^-24 of the true one, closer than 1 / b to
// it, so it never crosses the next whole number and truncates to the floor.
inline __m128i Filter_DivFloor4(__m128i a, __m128i b) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(a), _mm_cvtepi32_ps(b)));
}

// Lane products of small values (each factor within a signed 16-bit lane,
// the upper half of each 32-bit lane clear or a sign copy of a value that
// fits 16 bits): madd with the upper halves zeroed.
inline __m128i Filter_Mul4(__m128i a, __m128i b) {
    const __m128i low = _mm_set1_epi32(0xFFFF);
    return _mm_madd_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

inline __m128i Filter_Select4(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Four pixels, one in each 32-bit lane.
inline __m128i Filter_HsbFour(__m128i v, const FILTER_HSB_STEPS &h) {
    const __m128i byte = _mm_set1_epi32(255), zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi32(128), k256 = _mm_set1_epi32(256), k1536 = _mm_set1_epi32(1536);
    __m128i ch[3] = {_mm_and_si128(_mm_srli_epi32(v, 16), byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte),
                     _mm_and_si128(v, byte)}; // R, G, B
    const __m128i g = _mm_set1_epi32(h.G);
    for (__m128i &x : ch) {
        if (h.G > 0)
            x = _mm_add_epi32(x, _mm_srai_epi32(Filter_Mul4(_mm_sub_epi32(byte, x), g), 8));
        else
            x = _mm_srai_epi32(Filter_Mul4(x, _mm_set1_epi32(h.G + 256)), 8);
    }
    const __m128i R = ch[0], G = ch[1], B = ch[2];
    // Values below 256: the 16-bit max and min serve for 32-bit lanes.
    const __m128i max = _mm_max_epi16(R, _mm_max_epi16(G, B)), min = _mm_min_epi16(R, _mm_min_epi16(G, B));
    const __m128i sum = _mm_add_epi32(max, min), L = _mm_srli_epi32(sum, 1);
    const __m128i grey = _mm_cmpeq_epi32(max, min);
    const __m128i dd = _mm_sub_epi32(max, min);
    // A grey pixel divides by 1 and its results are not used.
    const __m128i one = _mm_set1_epi32(1);
    const __m128i den = Filter_Select4(
        grey, one, Filter_Select4(_mm_cmpgt_epi32(L, k128), _mm_sub_epi32(_mm_set1_epi32(512), sum), sum));
    const __m128i S = _mm_andnot_si128(grey, Filter_DivFloor4(_mm_slli_epi32(dd, 8), den));
    __m128i H = _mm_set1_epi32(h.E);
    if (!h.SetHue) {
        const __m128i ddd = Filter_Select4(grey, one, dd);
        const __m128i hB = Filter_DivFloor4(_mm_slli_epi32(_mm_sub_epi32(max, B), 8), ddd);
        const __m128i hG = Filter_DivFloor4(_mm_slli_epi32(_mm_sub_epi32(max, G), 8), ddd);
        const __m128i hR = Filter_DivFloor4(_mm_slli_epi32(_mm_sub_epi32(max, R), 8), ddd);
        const __m128i isR = _mm_cmpeq_epi32(R, max), isG = _mm_cmpeq_epi32(G, max);
        __m128i turned =
            Filter_Select4(isR, _mm_sub_epi32(hB, hG),
                           Filter_Select4(isG, _mm_add_epi32(_mm_sub_epi32(hR, hB), _mm_set1_epi32(512)),
                                          _mm_add_epi32(_mm_sub_epi32(hG, hR), _mm_set1_epi32(1024))));
        turned = _mm_add_epi32(turned, _mm_and_si128(_mm_cmplt_epi32(turned, zero), k1536));
        turned = _mm_add_epi32(turned, H);
        turned = _mm_add_epi32(turned, _mm_and_si128(_mm_cmplt_epi32(turned, zero), k1536));
        turned = _mm_sub_epi32(turned, _mm_andnot_si128(_mm_cmplt_epi32(turned, k1536), k1536));
        H = Filter_Select4(grey, H, turned);
    }
    __m128i S2 = _mm_srai_epi32(Filter_Mul4(_mm_set1_epi32(h.K), S), 8);
    S2 = Filter_Select4(_mm_cmpgt_epi32(S2, k256), k256, S2);
    // The hue wheel: the rising part d, the falling part 255 - d, the full
    // 255 and 0, picked per sextant for each channel.
    const __m128i d = _mm_and_si128(H, byte), fall = _mm_sub_epi32(byte, d);
    const __m128i sextant = _mm_srli_epi32(H, 8);
    __m128i is[6];
    for (int i = 0; i < 5; i++)
        is[i] = _mm_cmpeq_epi32(sextant, _mm_set1_epi32(i));
    is[5] = _mm_cmpgt_epi32(sextant, _mm_set1_epi32(4));
    // Per channel (R, G, B) and sextant: 0 zero, 1 full, 2 rising, 3 falling.
    static const int kWheel[3][6] = {{1, 3, 0, 0, 2, 1}, {2, 1, 1, 3, 0, 0}, {0, 0, 2, 1, 1, 3}};
    const __m128i part[4] = {zero, byte, d, fall};
    __m128i out[3];
    const __m128i fade = _mm_sub_epi32(k256, S2);
    const __m128i dark = _mm_cmpgt_epi32(L, k128);
    const __m128i twoL = _mm_add_epi32(L, L),
                  over = _mm_add_epi32(_mm_sub_epi32(L, k128), _mm_sub_epi32(L, k128));
    for (int c = 0; c < 3; c++) {
        __m128i x = zero;
        for (int i = 0; i < 6; i++)
            x = _mm_or_si128(x, _mm_and_si128(is[i], part[kWheel[c][i]]));
        x = _mm_add_epi32(x, _mm_srai_epi32(Filter_Mul4(_mm_sub_epi32(k128, x), fade), 8));
        const __m128i low = _mm_srai_epi32(Filter_Mul4(twoL, x), 8);
        const __m128i high = _mm_add_epi32(x, _mm_srai_epi32(Filter_Mul4(_mm_sub_epi32(byte, x), over), 8));
        out[c] = Filter_Select4(dark, high, low);
    }
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(out[0], 16), _mm_slli_epi32(out[1], 8)),
                        _mm_or_si128(out[2], _mm_andnot_si128(_mm_set1_epi32(0xFFFFFF), v)));
}

inline void Filter_HsbRow(const uint8_t *s, uint8_t *d, int pixels, const FILTER_HSB_STEPS &h) {
    int x = 0;
    for (; x + 4 <= pixels; x += 4)
        _mm_storeu_si128((__m128i *)(void *)(d + 4 * x),
                         Filter_HsbFour(_mm_loadu_si128((const __m128i *)(const void *)(s + 4 * x)), h));
    for (; x < pixels; x++)
        Filter_HsbOne(s + 4 * x, d + 4 * x, h);
}
