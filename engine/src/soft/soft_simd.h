// Four-pixel forms of the 32-bit rules the sprite draws spend their time in,
// on the SSE2 registers every x86-64 processor has. Each gives, pixel for
// pixel, what the one-pixel rule in soft_pixel.h gives: the sums are exact in
// 16-bit lanes, so no rounding differs. Rows are walked four pixels at a time;
// the last one to three pixels of a row take the one-pixel rule.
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
