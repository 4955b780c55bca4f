// Four-pixel forms of the 32-bit rules the sprite draws spend their time in,
// on the SSE2 registers every x86-64 processor has. Each gives, pixel for
// pixel, what the one-pixel rule in soft_pixel.h gives: every sum is taken
// whole in 16-bit lanes (or as a whole product with its carry), so no
// rounding differs. Rows are walked four pixels at a time; the last one to
// three pixels of a row take the one-pixel rule (the alpha copy) or the same
// four-pixel form from a padded copy (the others).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "soft/soft_pixel.h"

// Blue, green and red of four pixels each moved toward the source's by
// w/256, floored (w from 0 to 256, the same in all four lanes of a pixel):
// (d * (256 - w) + s * w) >> 8, whose largest sum, 255 * 256, fits a 16-bit
// lane. The fourth byte takes the same weight; callers fix it as they need.
inline __m128i Soft_Mix4(__m128i d, __m128i s, __m128i wlo, __m128i whi) {
    const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(dlo, _mm_sub_epi16(k256, wlo)), _mm_mullo_epi16(slo, wlo)), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(dhi, _mm_sub_epi16(k256, whi)), _mm_mullo_epi16(shi, whi)), 8);
    return _mm_packus_epi16(lo, hi);
}

// A weight per 32-bit pixel (below 2^16) spread over the four 16-bit lanes of
// that pixel, for the two halves Soft_Mix4 works on.
inline void Soft_SpreadWeights(__m128i w, __m128i *lo, __m128i *hi) {
    w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    *lo = _mm_unpacklo_epi32(w, w);
    *hi = _mm_unpackhi_epi32(w, w);
}

// The alpha copy of four pixels: alpha 0 leaves the destination, alpha 255
// writes the source whole, any other alpha mixes by alpha/256 and keeps the
// destination's fourth byte (Soft_MixPacked32 at shift 8). Alpha 255 counts
// as weight 256, which gives the source exactly, so one mix serves all three.
inline __m128i Soft_AlphaCopy4(__m128i d, __m128i s) {
    const __m128i top = _mm_set1_epi32((int)0xFF000000);
    const __m128i a = _mm_srli_epi32(s, 24);
    const __m128i full = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
    __m128i wlo, whi;
    Soft_SpreadWeights(_mm_sub_epi32(a, full), &wlo, &whi);
    const __m128i mix = Soft_Mix4(d, s, wlo, whi);
    // The fourth byte of a translucent pixel is the destination's.
    const __m128i keep = _mm_andnot_si128(full, top);
    return _mm_or_si128(_mm_andnot_si128(keep, mix), _mm_and_si128(keep, d));
}

// One row of the alpha copy. Groups of four that are all clear are skipped
// and groups that are all opaque copied, the common case inside sprites.
inline void Soft_AlphaCopyRow32(uint8_t *dp, const uint8_t *sp, int n) {
    const __m128i top = _mm_set1_epi32((int)0xFF000000), zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128((const __m128i *)(const void *)(sp + 4 * x));
        const __m128i a = _mm_and_si128(s, top);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
        __m128i *to = (__m128i *)(void *)(dp + 4 * x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, top)) == 0xFFFF) {
            _mm_storeu_si128(to, s);
            continue;
        }
        _mm_storeu_si128(to, Soft_AlphaCopy4(_mm_loadu_si128(to), s));
    }
    for (; x < n; x++) {
        uint32_t s;
        std::memcpy(&s, sp + 4 * x, 4);
        const uint32_t a = s >> 24;
        if (a == 0) continue;
        if (a != 255) {
            uint32_t d;
            std::memcpy(&d, dp + 4 * x, 4);
            s = Soft_MixPacked32(d, s, a, 8);
        }
        std::memcpy(dp + 4 * x, &s, 4);
    }
}

// Blue, green and red of four pixels after the bright colour, as the product
// tables give them: c * bright / 255, floored. mul holds the bright colour's
// blue, green, red and 0 in the lanes of each pixel; (t + 1 + (t >> 8)) >> 8
// is t / 255 floored for every product t of two bytes. The fourth byte ends 0.
inline __m128i Soft_Bright4(__m128i s, __m128i mul) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), mul);
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), mul);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
    return _mm_packus_epi16(lo, hi);
}

// The lanes Soft_Bright4 multiplies by, from a bright colour 0xRRGGBB.
inline __m128i Soft_BrightLanes(uint32_t bright) {
    return _mm_setr_epi16((short)(bright & 0xFF), (short)((bright >> 8) & 0xFF),
                          (short)((bright >> 16) & 0xFF), 0, (short)(bright & 0xFF),
                          (short)((bright >> 8) & 0xFF), (short)((bright >> 16) & 0xFF), 0);
}

// (d * (65536 - W) + x * W) >> 16 in 16-bit lanes, W from 1 to 65535: the
// two products are taken whole (low and high halves) and the carry out of
// the low halves' sum is added to the high halves'.
inline __m128i Soft_MixHigh8(__m128i d, __m128i x, __m128i w) {
    const __m128i k = _mm_sub_epi16(_mm_setzero_si128(), w);
    const __m128i lo1 = _mm_mullo_epi16(d, k), hi1 = _mm_mulhi_epu16(d, k);
    const __m128i lo2 = _mm_mullo_epi16(x, w), hi2 = _mm_mulhi_epu16(x, w);
    // Equal saturating and wrapping sums mean no carry: the compare gives -1.
    const __m128i noCarry = _mm_cmpeq_epi16(_mm_adds_epu16(lo1, lo2), _mm_add_epi16(lo1, lo2));
    return _mm_add_epi16(_mm_add_epi16(hi1, hi2), _mm_add_epi16(_mm_set1_epi16(1), noCarry));
}

// Mode 1 at parameter p (1 to 254) toward the source, or the source after
// the bright colour, of four pixels tested by alpha: alpha 0 leaves the
// destination, alpha 255 mixes by p/256 and other alphas by alpha*p/65536,
// each floored, keeping the destination's fourth byte (Soft_MixPacked32 at
// shifts 8 and 16). The opaque weight is written as 256p/65536, so one
// 16-bit mix serves both.
template <bool BRIGHT> inline __m128i Soft_MixAlpha4(__m128i d, __m128i s, int p, __m128i brightMul) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32((int)0xFF000000);
    const __m128i a = _mm_srli_epi32(s, 24);
    const __m128i full = _mm_cmpeq_epi32(a, _mm_set1_epi32(255)), clear = _mm_cmpeq_epi32(a, zero);
    const __m128i w8 = _mm_or_si128(_mm_andnot_si128(full, a), _mm_and_si128(full, _mm_set1_epi32(256)));
    __m128i wlo, whi;
    Soft_SpreadWeights(w8, &wlo, &whi);
    const __m128i pp = _mm_set1_epi16((short)p);
    wlo = _mm_mullo_epi16(wlo, pp);
    whi = _mm_mullo_epi16(whi, pp);
    const __m128i x = BRIGHT ? Soft_Bright4(s, brightMul) : s;
    const __m128i lo = Soft_MixHigh8(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(x, zero), wlo);
    const __m128i hi = Soft_MixHigh8(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(x, zero), whi);
    const __m128i keep = _mm_or_si128(clear, top);
    return _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(lo, hi)), _mm_and_si128(keep, d));
}

// Mode 0 with a bright colour, four pixels tested by alpha: alpha 0 leaves
// the destination, alpha 255 writes the source after the bright colour and
// other alphas mix toward it by alpha/256; the fourth byte stays the
// destination's throughout.
inline __m128i Soft_BrightCopyAlpha4(__m128i d, __m128i s, __m128i brightMul) {
    const __m128i top = _mm_set1_epi32((int)0xFF000000);
    const __m128i a = _mm_srli_epi32(s, 24);
    const __m128i full = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
    __m128i wlo, whi;
    Soft_SpreadWeights(_mm_sub_epi32(a, full), &wlo, &whi);
    const __m128i mix = Soft_Mix4(d, Soft_Bright4(s, brightMul), wlo, whi);
    return _mm_or_si128(_mm_andnot_si128(top, mix), _mm_and_si128(top, d));
}

// Runs a four-pixel form over a row. Groups that are all clear are left
// alone; the last one to three pixels go through the same form from a
// four-pixel copy whose unused pixels are clear.
template <class Form> inline void Soft_AlphaRow32(uint8_t *dp, const uint8_t *sp, int n, Form form) {
    const __m128i top = _mm_set1_epi32((int)0xFF000000), zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128((const __m128i *)(const void *)(sp + 4 * x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, top), zero)) == 0xFFFF) continue;
        __m128i *to = (__m128i *)(void *)(dp + 4 * x);
        _mm_storeu_si128(to, form(_mm_loadu_si128(to), s));
    }
    if (x < n) {
        uint8_t s4[16] = {}, d4[16] = {};
        const size_t bytes = (size_t)(n - x) * 4;
        std::memcpy(s4, sp + 4 * x, bytes);
        std::memcpy(d4, dp + 4 * x, bytes);
        const __m128i r = form(_mm_loadu_si128((const __m128i *)(const void *)d4),
                               _mm_loadu_si128((const __m128i *)(const void *)s4));
        _mm_storeu_si128((__m128i *)(void *)d4, r);
        std::memcpy(dp + 4 * x, d4, bytes);
    }
}
