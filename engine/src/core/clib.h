// The engine's thin layer over the runtime library: memory blocks, float and
// double math, float-to-int truncation independent of the rounding mode,
// 128-bit helpers for scaling 64-bit clock values (the current directory, which
// is text, is in text/clib_text.h). Components call these, not the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies forward: overlapping blocks give the result of a forward byte copy.
void CLib_memcpy(void *destination, const void *source, size_t size);
// Overlap-safe: backward when the destination lies above the source.
void CLib_memmove(void *destination, const void *source, size_t size);
void CLib_memset(void *destination, int value, size_t size);
void CLib_memset32(void *destination, uint32_t value, size_t count);
// 0 when equal (or size 0), 1 for any difference: no ordering.
int CLib_memcmp(const void *first, const void *second, size_t size);

int CLib_abs(int value);
double CLib_fabs(double value);
float CLib_fabsf(float value);
double CLib_sqrt(double value);
float CLib_sqrtf(float value);
// Computed in double and rounded to float.
float CLib_acosf(float value);
float CLib_expf(float value);
float CLib_powf(float base, float exponent);
double CLib_atan2(double y, double x);
double CLib_log10(double value);
void CLib_sincos(double angle, double *sine, double *cosine);
void CLib_sincosf(float angle, float *sine, float *cosine);

// Floating-point classes, as the runtime library numbers them.
enum {
    CLIB_FPCLASS_SNAN = 1,
    CLIB_FPCLASS_QNAN = 2,
    CLIB_FPCLASS_NINF = 4,
    CLIB_FPCLASS_NN = 8,
    CLIB_FPCLASS_ND = 16,
    CLIB_FPCLASS_NZ = 32,
    CLIB_FPCLASS_PZ = 64,
    CLIB_FPCLASS_PD = 128,
    CLIB_FPCLASS_PN = 256,
    CLIB_FPCLASS_PINF = 512,
};
int CLib_fpclass(double value);

// Truncation toward zero whatever the rounding mode; NaN and values outside
// the int range give INT32_MIN.
int CLib_dtoi(double value);
int CLib_ftoi(float value);
void CLib_dtoi4(const double in[4], int out[4]);
void CLib_ftoi4(const float in[4], int out[4]);

// a * b as four 32-bit words, lowest first.
void CLib_umul128(const uint64_t *a, const uint64_t *b, uint32_t out[4]);
// Low 64 bits of in / divisor (in: four 32-bit words, lowest first). A divisor
// of 0 gives UINT64_MAX.
void CLib_udiv128(const uint32_t in[4], const uint64_t *divisor, uint64_t *quotient);
