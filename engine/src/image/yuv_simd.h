// Row forms of the YUV steps a movie picture goes through on its way to a
// texture, on the SSE2 registers every x86-64 processor has: video range
// stretched to full range, U and V planes interleaved, and full-range BT.601
// planes converted into opaque blue-first pixels. Each row form gives, byte
// for byte, what the one-sample rule beside it gives; a row's last samples
// that do not fill a register take the rule itself.
//
// The conversion keeps the 15-bit fixed point of the YUV graph filter: a
// channel is ((y << 15) + t) >> 15 clamped to a byte, t the colour
// difference term. As y << 15 has no fraction bits, that is y + (t >> 15)
// clamped, so each pair's terms are shifted once into small offsets and each
// pixel is a saturating 16-bit add.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// ---- One-sample rules ----

inline int Yuv_RedOffset(int v) {
    return (45940 * (v - 128)) >> 15;
}
inline int Yuv_GreenOffset(int u, int v) {
    return (-11272 * (u - 128) - 23396 * (v - 128)) >> 15;
}
inline int Yuv_BlueOffset(int u) {
    return (58064 * (u - 128)) >> 15;
}
inline uint8_t Yuv_Saturate(int s) {
    return (uint8_t)(s < 0 ? 0 : s > 255 ? 255 : s);
}

// Video range (Y 16 to 235, U and V 16 to 240 about 128) to full range:
// round((i - 16) * 255 / 219) and 128 + round((i - 128) * 255 / 224), halves
// up, clamped; the constants give exactly that for every byte.
inline uint8_t Yuv_StretchLuma(int i) {
    return Yuv_Saturate(((i - 16) * 2385 + 986) >> 11);
}
inline uint8_t Yuv_StretchChroma(int i) {
    return Yuv_Saturate((((i - 128) * 4663 + 2064) >> 12) + 128);
}

// ---- Row forms ----

namespace yuv_simd {

// Sixteen bytes i stretched to ((i - offset) * k + r) >> Shift, plus 'add',
// saturated to bytes. The products are taken whole in 32-bit lanes: madd of
// the 16-bit pairs (i - offset, 1) by (k, r).
template <int Shift> inline __m128i Stretch16(__m128i bytes, __m128i offset, __m128i kr, __m128i add) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), offset);
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), offset);
    const __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(lo, one), kr), Shift);
    const __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(lo, one), kr), Shift);
    const __m128i c = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(hi, one), kr), Shift);
    const __m128i d = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(hi, one), kr), Shift);
    return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(a, b), add),
                            _mm_add_epi16(_mm_packs_epi32(c, d), add));
}

// (k, r) in each pair of 16-bit lanes.
inline __m128i PairConstant(int k, int r) {
    return _mm_set1_epi32((int)((uint32_t)(uint16_t)k | (uint32_t)(uint16_t)r << 16));
}

// Sixteen pixels of blue, green and red bytes stored as blue, green, red, 255.
inline void StoreOpaque16(uint8_t *out, __m128i b, __m128i g, __m128i r) {
    const __m128i opaque = _mm_set1_epi8((char)-1);
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, opaque), raHi = _mm_unpackhi_epi8(r, opaque);
    __m128i *to = (__m128i *)(void *)out;
    _mm_storeu_si128(to, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bgHi, raHi));
}

} // namespace yuv_simd

// n bytes of luminance stretched to full range (from may be to).
inline void Yuv_StretchLumaRow(const uint8_t *from, uint8_t *to, int n) {
    const __m128i offset = _mm_set1_epi16(16), kr = yuv_simd::PairConstant(2385, 986),
                  add = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= n; x += 16)
        _mm_storeu_si128((__m128i *)(void *)(to + x),
                         yuv_simd::Stretch16<11>(_mm_loadu_si128((const __m128i *)(const void *)(from + x)),
                                                 offset, kr, add));
    for (; x < n; x++)
        to[x] = Yuv_StretchLuma(from[x]);
}

// n bytes of colour differences (U, V or both interleaved) stretched to full
// range (from may be to).
inline void Yuv_StretchChromaRow(const uint8_t *from, uint8_t *to, int n) {
    const __m128i offset = _mm_set1_epi16(128), kr = yuv_simd::PairConstant(4663, 2064),
                  add = _mm_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= n; x += 16)
        _mm_storeu_si128((__m128i *)(void *)(to + x),
                         yuv_simd::Stretch16<12>(_mm_loadu_si128((const __m128i *)(const void *)(from + x)),
                                                 offset, kr, add));
    for (; x < n; x++)
        to[x] = Yuv_StretchChroma(from[x]);
}

// n pairs (U, V) made from a U and a V row.
inline void Yuv_InterleaveRow(const uint8_t *u, const uint8_t *v, uint8_t *uv, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(u + x));
        const __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(v + x));
        _mm_storeu_si128((__m128i *)(void *)(uv + 2 * x), _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128((__m128i *)(void *)(uv + 2 * x + 16), _mm_unpackhi_epi8(a, b));
    }
    for (; x < n; x++) {
        uv[2 * x] = u[x];
        uv[2 * x + 1] = v[x];
    }
}

// The colour offsets of the pixels [0, width) of a row whose colour
// differences are 'pairCount' pairs (U, V), each serving 'block' pixels (1, 2
// or 4); pixels past the last pair's block take the last pair.
inline void Yuv_RowOffsets(const uint8_t *pairs, int pairCount, int block, int width, int16_t *red,
                           int16_t *green, int16_t *blue) {
    // Red and blue coefficients are even and too large for a 16-bit lane:
    // (2c * v) >> 15 is (c * v) >> 14.
    const __m128i redK = yuv_simd::PairConstant(0, 22970), greenK = yuv_simd::PairConstant(-11272, -23396),
                  blueK = yuv_simd::PairConstant(29032, 0), centre = _mm_set1_epi16(128),
                  zero = _mm_setzero_si128();
    int p = 0;
    // Eight pairs a step, while their blocks lie inside the row.
    for (; p + 8 <= pairCount && (p + 8) * block <= width; p += 8) {
        const __m128i bytes = _mm_loadu_si128((const __m128i *)(const void *)(pairs + 2 * p));
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), centre);
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), centre);
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, redK), 14),
                                          _mm_srai_epi32(_mm_madd_epi16(hi, redK), 14));
        const __m128i g = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, greenK), 15),
                                          _mm_srai_epi32(_mm_madd_epi16(hi, greenK), 15));
        const __m128i b = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, blueK), 14),
                                          _mm_srai_epi32(_mm_madd_epi16(hi, blueK), 14));
        const int x = p * block;
        __m128i *to[3] = {(__m128i *)(void *)(red + x), (__m128i *)(void *)(green + x),
                          (__m128i *)(void *)(blue + x)};
        const __m128i from[3] = {r, g, b};
        for (int c = 0; c < 3; c++) {
            const __m128i o = from[c];
            if (block == 1) {
                _mm_storeu_si128(to[c], o);
            } else if (block == 2) {
                _mm_storeu_si128(to[c], _mm_unpacklo_epi16(o, o));
                _mm_storeu_si128(to[c] + 1, _mm_unpackhi_epi16(o, o));
            } else {
                const __m128i a = _mm_unpacklo_epi16(o, o), d = _mm_unpackhi_epi16(o, o);
                _mm_storeu_si128(to[c], _mm_unpacklo_epi32(a, a));
                _mm_storeu_si128(to[c] + 1, _mm_unpackhi_epi32(a, a));
                _mm_storeu_si128(to[c] + 2, _mm_unpacklo_epi32(d, d));
                _mm_storeu_si128(to[c] + 3, _mm_unpackhi_epi32(d, d));
            }
        }
    }
    for (int x = p * block; x < width; x++) {
        int q = x / block;
        if (q > pairCount - 1) q = pairCount - 1;
        const int u = pairs[2 * q], v = pairs[2 * q + 1];
        red[x] = (int16_t)Yuv_RedOffset(v);
        green[x] = (int16_t)Yuv_GreenOffset(u, v);
        blue[x] = (int16_t)Yuv_BlueOffset(u);
    }
}

// One row of 'width' opaque pixels, blue, green, red, 255 in memory, each
// channel the luminance plus the pixel's offset, saturated.
inline void Yuv_RowToBGRA(const uint8_t *luma, const int16_t *red, const int16_t *green, const int16_t *blue,
                          int width, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i y = _mm_loadu_si128((const __m128i *)(const void *)(luma + x));
        const __m128i ylo = _mm_unpacklo_epi8(y, zero), yhi = _mm_unpackhi_epi8(y, zero);
        auto channel = [&](const int16_t *o) {
            const __m128i lo = _mm_add_epi16(ylo, _mm_loadu_si128((const __m128i *)(const void *)(o + x)));
            const __m128i hi =
                _mm_add_epi16(yhi, _mm_loadu_si128((const __m128i *)(const void *)(o + x + 8)));
            return _mm_packus_epi16(lo, hi);
        };
        const __m128i b = channel(blue), g = channel(green), r = channel(red);
        yuv_simd::StoreOpaque16(out + 4 * x, b, g, r);
    }
    for (; x < width; x++) {
        const int yy = luma[x];
        out[4 * x] = Yuv_Saturate(yy + blue[x]);
        out[4 * x + 1] = Yuv_Saturate(yy + green[x]);
        out[4 * x + 2] = Yuv_Saturate(yy + red[x]);
        out[4 * x + 3] = 255;
    }
}

// ---- Video-range pictures converted directly (BT.601, 14-bit tables) ----

// One channel of a video-range picture as the Theora decoder's fixed-point
// tables give it: (19070 (y - 16) + t) >> 14 clamped, t the pair's term
// (26148 v for red, -6406 u - 13320 v for green, 33062 u for blue, u and v
// less 128). Every coefficient is even, so the sums are taken at half size
// with 13 fraction bits: the same value, in 16-bit factors.
inline uint8_t Yuv_VideoRangeChannel(int y, int term) {
    return Yuv_Saturate((9535 * (y - 16) + term) >> 13);
}
inline int Yuv_VideoRangeRedTerm(int v) {
    return 13074 * (v - 128);
}
inline int Yuv_VideoRangeGreenTerm(int u, int v) {
    return -3203 * (u - 128) - 6660 * (v - 128);
}
inline int Yuv_VideoRangeBlueTerm(int u) {
    return 16531 * (u - 128);
}

// One row of 'width' opaque pixels (blue, green, red, 255) from video-range
// luminance and pairs (U, V) that each serve two pixels: pixel x takes pair
// x / 2.
inline void Yuv_VideoRangeRowToBGRA(const uint8_t *luma, const uint8_t *pairs, int width, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi16(16), centre = _mm_set1_epi16(128);
    const __m128i redK = yuv_simd::PairConstant(9535, 13074), blueK = yuv_simd::PairConstant(9535, 16531);
    const __m128i greenYU = yuv_simd::PairConstant(9535, -3203), greenV = yuv_simd::PairConstant(-6660, 0);
    // Eight pixels' sums for one channel: madd of (y, c) pairs by (k, l).
    auto sums = [](__m128i y, __m128i c, __m128i k) {
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, c), k), 13);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, c), k), 13);
        return _mm_packs_epi32(lo, hi);
    };
    auto eight = [&](const uint8_t *l, const uint8_t *p, __m128i *b, __m128i *g, __m128i *r) {
        __m128i y, uv;
        y = _mm_loadl_epi64((const __m128i *)(const void *)l);
        uv = _mm_loadl_epi64((const __m128i *)(const void *)p);
        y = _mm_sub_epi16(_mm_unpacklo_epi8(y, zero), sixteen);
        uv = _mm_sub_epi16(_mm_unpacklo_epi8(uv, zero), centre);
        // Each pair's U and V spread over its two pixels.
        const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xA0), 0xA0);
        const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xF5), 0xF5);
        *b = sums(y, u, blueK);
        *r = sums(y, v, redK);
        const __m128i gLo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, u), greenYU),
                                          _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), greenV));
        const __m128i gHi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, u), greenYU),
                                          _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), greenV));
        *g = _mm_packs_epi32(_mm_srai_epi32(gLo, 13), _mm_srai_epi32(gHi, 13));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i b0, g0, r0, b1, g1, r1;
        eight(luma + x, pairs + x, &b0, &g0, &r0);
        eight(luma + x + 8, pairs + x + 8, &b1, &g1, &r1);
        const __m128i b = _mm_packus_epi16(b0, b1), g = _mm_packus_epi16(g0, g1),
                      r = _mm_packus_epi16(r0, r1);
        yuv_simd::StoreOpaque16(out + 4 * x, b, g, r);
    }
    for (; x < width; x++) {
        const int u = pairs[2 * (x / 2)], v = pairs[2 * (x / 2) + 1], yy = luma[x];
        out[4 * x] = Yuv_VideoRangeChannel(yy, Yuv_VideoRangeBlueTerm(u));
        out[4 * x + 1] = Yuv_VideoRangeChannel(yy, Yuv_VideoRangeGreenTerm(u, v));
        out[4 * x + 2] = Yuv_VideoRangeChannel(yy, Yuv_VideoRangeRedTerm(v));
        out[4 * x + 3] = 255;
    }
}
