// Runtime-library substitutes.
#include "core/clib.h"

#include <climits>
#include <cmath>
#include <cstring>

// Once the size is nonzero, a destination that starts inside the source block takes the forward
// byte loop below. Any other layout, including a destination below the source, gets the same bytes
// from memmove as a forward copy would give.
void CLib_memcpy(void *destination, const void *source, size_t size) {
    if (!size) return;
    uint8_t *d = (uint8_t *)destination;
    const uint8_t *s = (const uint8_t *)source;
    // With "ABCDE", the source at offset 0, the destination at offset 1 and size 4, each step
    // reads the byte the previous step wrote, so the buffer ends as "AAAAA".
    if (d > s && d < s + size) {
        // Overlapping ahead of the source: the forward byte copy's result,
        // which repeats the bytes between the two.
        for (size_t i = 0; i < size; i++)
            d[i] = s[i];
        return;
    }
    std::memmove(d, s, size);
}

// A zero size, or a block copied onto itself, returns at once without calling memmove.
void CLib_memmove(void *destination, const void *source, size_t size) {
    if (size && destination != source) std::memmove(destination, source, size);
}

void CLib_memset(void *destination, int value, size_t size) {
    if (size) std::memset(destination, value & 0xFF, size);
}

// Writes count copies of the 32-bit value, 4 * count bytes in all, in the machine's byte order.
// Copying each word with memcpy means the destination needs no 4-byte alignment.
void CLib_memset32(void *destination, uint32_t value, size_t count) {
    uint8_t *p = (uint8_t *)destination;
    for (size_t i = 0; i < count; i++)
        std::memcpy(p + 4 * i, &value, 4);
}

int CLib_memcmp(const void *first, const void *second, size_t size) {
    if (!size) return 0;
    return std::memcmp(first, second, size) != 0 ? 1 : 0;
}

int CLib_abs(int value) {
    // The negation goes through unsigned so no signed overflow occurs. INT_MIN comes back as
    // INT_MIN, since 0u - 0x80000000u is 0x80000000u.
    return value < 0 ? (int)(0u - (unsigned)value) : value;
}
double CLib_fabs(double value) {
    return std::fabs(value);
}
float CLib_fabsf(float value) {
    return std::fabs(value);
}
double CLib_sqrt(double value) {
    return std::sqrt(value);
}
float CLib_sqrtf(float value) {
    return std::sqrt(value);
}
float CLib_acosf(float value) {
    return (float)std::acos((double)value);
}
float CLib_expf(float value) {
    return (float)std::exp((double)value);
}
float CLib_powf(float base, float exponent) {
    return (float)std::pow((double)base, (double)exponent);
}
double CLib_atan2(double y, double x) {
    return std::atan2(y, x);
}
double CLib_log10(double value) {
    return std::log10(value);
}

// Sine and cosine come from two separate library calls, and both output pointers are written.
void CLib_sincos(double angle, double *sine, double *cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

void CLib_sincosf(float angle, float *sine, float *cosine) {
    *sine = (float)std::sin((double)angle);
    *cosine = (float)std::cos((double)angle);
}

int CLib_fpclass(double value) {
    // The sign is read for every class, but the NaN case ignores it and looks only at the payload.
    bool negative = std::signbit(value);
    switch (std::fpclassify(value)) {
    case FP_NAN: {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        // Bit 51 is the top fraction bit of an IEEE 754 double: it is set in a quiet NaN and clear
        // in a signaling one.
        return bits & (1ull << 51) ? CLIB_FPCLASS_QNAN : CLIB_FPCLASS_SNAN;
    }
    case FP_INFINITE:
        return negative ? CLIB_FPCLASS_NINF : CLIB_FPCLASS_PINF;
    case FP_ZERO:
        return negative ? CLIB_FPCLASS_NZ : CLIB_FPCLASS_PZ;
    case FP_SUBNORMAL:
        return negative ? CLIB_FPCLASS_ND : CLIB_FPCLASS_PD;
    default:
        return negative ? CLIB_FPCLASS_NN : CLIB_FPCLASS_PN;
    }
}

// A C++ conversion truncates whatever the rounding mode; it only needs the
// value to be in range, which excludes NaN as well.
int CLib_dtoi(double value) {
    // Both bounds are exclusive, so -2147483648.9 truncates to INT_MIN and 2147483647.9 to
    // 2147483647. The value 2147483648.0, the infinities and NaN, which fails both comparisons,
    // fall through to INT_MIN.
    if (value > -2147483649.0 && value < 2147483648.0) return (int)value;
    return INT_MIN;
}

int CLib_ftoi(float value) {
    // Widening a float to double is exact, so the double bounds apply unchanged.
    return CLib_dtoi((double)value);
}

void CLib_dtoi4(const double in[4], int out[4]) {
    for (int i = 0; i < 4; i++)
        out[i] = CLib_dtoi(in[i]);
}

void CLib_ftoi4(const float in[4], int out[4]) {
    for (int i = 0; i < 4; i++)
        out[i] = CLib_ftoi(in[i]);
}

void CLib_umul128(const uint64_t *a, const uint64_t *b, uint32_t out[4]) {
    // unsigned __int128 is a GCC and Clang extension, and the full product of two 64-bit values
    // always fits in it. Word i takes bits 32 * i to 32 * i + 31, so out[0] gets bits 0 to 31.
    unsigned __int128 p = (unsigned __int128)*a * *b;
    for (int i = 0; i < 4; i++)
        out[i] = (uint32_t)(p >> (32 * i));
}

void CLib_udiv128(const uint32_t in[4], const uint64_t *divisor, uint64_t *quotient) {
    if (*divisor == 0) {
        *quotient = UINT64_MAX;
        return;
    }
    unsigned __int128 dividend = 0;
    // The dividend is built from in[3] down to in[0], so in[3] ends up in the top 32 bits. The
    // cast that follows keeps only the low 64 bits of a larger quotient.
    for (int i = 3; i >= 0; i--)
        dividend = dividend << 32 | in[i];
    *quotient = (uint64_t)(dividend / *divisor);
}
