/*
 * Tests the CLib helpers: overlapping and plain block copies and fills, truncating conversion of
 * doubles and floats to int, 128-bit unsigned multiply and divide, floating-point classification
 * and math wrappers, and the wide-character current-directory calls. The truncation test changes
 * the process rounding mode and sets round-to-nearest again at its end. The directory test needs
 * the current directory to be on drive Z: with a Z:\tmp directory, and it returns to the starting
 * directory.
 */
#include "core/clib.h"
#include "text/clib_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

TEST(CLib, MemoryBlocks) {
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The regions overlap, so bytes 1..6 must receive the old bytes 0..5 as if read first, giving
    // 1,1,2,3,4,5,6,8.
    CLib_memmove(a + 1, a, 6);
    EXPECT_EQ(std::memcmp(a, "\x01\x01\x02\x03\x04\x05\x06\x08", 8), 0);
    CLib_memmove(a, a + 1, 7);
    EXPECT_EQ(std::memcmp(a, "\x01\x02\x03\x04\x05\x06\x08\x08", 8), 0);
    uint8_t x[3] = {1, 2, 3}, y[3] = {1, 2, 4};
    // CLib_memcmp gives 1 for a difference in either order, so only zero versus nonzero is
    // meaningful here.
    EXPECT_EQ(CLib_memcmp(x, y, 3), 1);
    EXPECT_EQ(CLib_memcmp(y, x, 3), 1);
    EXPECT_EQ(CLib_memcmp(x, y, 2), 0);
    EXPECT_EQ(CLib_memcmp(x, y, 0), 0);
    // Only the low byte 0xFF of 0x1FF is stored, and only into the first two bytes.
    CLib_memset(x, 0x1FF, 2);
    EXPECT_EQ(x[0], 0xFF);
    EXPECT_EQ(x[2], 3);
    uint32_t words[3] = {0, 0, 7};
    CLib_memset32(words, 0xA1B2C3D4, 2);
    EXPECT_EQ(words[1], 0xA1B2C3D4u);
    EXPECT_EQ(words[2], 7u);
    CLib_memcpy(y, x, 0);
    EXPECT_EQ(y[0], 1);
    // A forward copy onto itself one byte ahead repeats the first byte.
    uint8_t run[6] = {9, 1, 2, 3, 4, 5};
    CLib_memcpy(run + 1, run, 5);
    EXPECT_EQ(std::memcmp(run, "\x09\x09\x09\x09\x09\x09", 6), 0);
}

TEST(CLib, TruncationIgnoresTheRoundingMode) {
    struct Case {
        double value;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Any value outside int range, NaN or infinity yields INT_MIN, even the positive 2147483648.0;
    // 2147483647.9 still truncates to INT_MAX.
    const Case cases[] = {{2.7, 2},
                          {-2.7, -2},
                          {0.9999, 0},
                          {-0.5, 0},
                          {2147483647.9, INT_MAX},
                          {-2147483648.9, INT_MIN},
                          {2147483648.0, INT_MIN},
                          {-2147483649.0, INT_MIN},
                          {1e300, INT_MIN},
                          {nan, INT_MIN},
                          {-INFINITY, INT_MIN}};
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        // Each case runs under all four modes: 2.7 must give 2 even when rounding upward.
        std::fesetround(mode);
        for (const Case &c : cases) {
            EXPECT_EQ(CLib_dtoi(c.value), c.expected) << c.value << " mode " << mode;
            // A float keeps about 7 significant digits, so larger cases change when cast:
            // 2147483647.9 becomes 2147483648.0f and would give INT_MIN, not INT_MAX.
            if (std::fabs(c.value) < 1e7 || std::isnan(c.value)) {
                EXPECT_EQ(CLib_ftoi((float)c.value), c.expected) << c.value;
            }
        }
        double in[4] = {1.5, -1.5, nan, 3e9};
        int out[4];
        CLib_dtoi4(in, out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], -1);
        EXPECT_EQ(out[2], INT_MIN);
        EXPECT_EQ(out[3], INT_MIN);
        float fin[4] = {7.9f, -7.9f, 0.0f, -1e20f};
        CLib_ftoi4(fin, out);
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], -7);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], INT_MIN);
    }
    // Later tests expect the default rounding mode.
    std::fesetround(FE_TONEAREST);
}

TEST(CLib, Arithmetic128) {
    uint64_t max = UINT64_MAX;
    uint32_t p[4];
    // The product comes out as four 32-bit words, lowest first: 0xFFFFFFFF FFFFFFFE 00000000
    // 00000001.
    CLib_umul128(&max, &max, p); // (2^64 - 1)^2 = 2^128 - 2^65 + 1
    EXPECT_EQ(p[0], 1u);
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2], 0xFFFFFFFEu);
    EXPECT_EQ(p[3], 0xFFFFFFFFu);
    struct Case {
        uint32_t in[4];
        uint64_t divisor, quotient;
    };
    // The dividends are 32-bit words, lowest first: {0,0,1,0} is 2^64, so halving it gives 2^63. A
    // zero divisor yields UINT64_MAX.
    const Case cases[] = {
        {{0, 0, 1, 0}, 2, 1ull << 63},          {{10, 0, 0, 0}, 3, 3},
        {{0, 0, 0, 1}, 1ull << 33, 1ull << 63}, {{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 1, UINT64_MAX},
        {{5, 0, 0, 0}, 0, UINT64_MAX},
    };
    for (const Case &c : cases) {
        uint64_t q = 0;
        CLib_udiv128(c.in, &c.divisor, &q);
        EXPECT_EQ(q, c.quotient) << c.divisor;
    }
    // counter * scale / frequency without overflow.
    uint64_t counter = 123456789012345ull, scale = 1000000;
    uint32_t prod[4];
    CLib_umul128(&counter, &scale, prod);
    uint64_t freq = 1000000000, q;
    // 123456789012345 * 10^6 is about 1.2e20, beyond 2^64. Dividing the 128-bit product by 10^9
    // gives 123456789012.345, truncated to 123456789012.
    CLib_udiv128(prod, &freq, &q);
    EXPECT_EQ(q, 123456789012ull);
}

TEST(CLib, FloatingPointClassesAndMath) {
    struct Case {
        double value;
        int cls;
    };
    // Each class is a single bit, rising from signaling NaN (1) to +infinity (512). 4.9e-324 is
    // the smallest subnormal.
    const Case cases[] = {
        {std::numeric_limits<double>::signaling_NaN(), 1},
        {std::numeric_limits<double>::quiet_NaN(), 2},
        {-INFINITY, 4},
        {-1.0, 8},
        {-4.9e-324, 16},
        {-0.0, 32},
        {0.0, 64},
        {4.9e-324, 128},
        {1.0, 256},
        {INFINITY, 512},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CLib_fpclass(c.value), c.cls) << c.value;
    double s, co;
    CLib_sincos(0.5, &s, &co);
    EXPECT_DOUBLE_EQ(s, std::sin(0.5));
    EXPECT_DOUBLE_EQ(co, std::cos(0.5));
    float sf, cf;
    CLib_sincosf(1.0f, &sf, &cf);
    EXPECT_FLOAT_EQ(sf, (float)std::sin(1.0));
    EXPECT_EQ(CLib_abs(-5), 5);
    EXPECT_EQ(CLib_powf(2.0f, 10.0f), 1024.0f);
    EXPECT_TRUE(std::isnan(CLib_powf(-2.0f, 0.5f)));
    EXPECT_EQ(CLib_log10(1000.0), 3.0);
}

TEST(CLib, CurrentDirectoryRoundTrip) {
    char16_t before[1024];
    // The size is given in bytes. The assertion stops the test before any directory change if the
    // process is not on Z:.
    CLib_wgetcwd(before, sizeof before);
    ASSERT_EQ(std::u16string(before, 3), u"Z:\\");
    EXPECT_EQ(CLib_wchdir(u"Z:\\tmp"), 0);
    char16_t now[1024];
    EXPECT_EQ(std::u16string(CLib_wgetcwd(now, sizeof now)), u"Z:\\tmp");
    // Z:\tmp and its terminator take 14 bytes; with less the text is empty,
    // never a cut path that names another directory.
    char16_t exact[7];
    EXPECT_EQ(std::u16string(CLib_wgetcwd(exact, sizeof exact)), u"Z:\\tmp");
    char16_t small[6] = u"abcde";
    // 12 bytes is two short of the 14 needed.
    EXPECT_EQ(std::u16string(CLib_wgetcwd(small, sizeof small)), u"");
    EXPECT_EQ(CLib_wchdir(u"Z:\\no\\such\\directory\\here"), -1);
    // Returning to the starting directory keeps the other tests' relative paths valid.
    EXPECT_EQ(CLib_wchdir(before), 0);
}
