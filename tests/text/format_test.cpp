#include "text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::u16string Widen(const char *s) {
    std::u16string w;
    while (*s)
        w.push_back((unsigned char)*s++);
    return w;
}

// Formats an ASCII format string once into UTF-16 (wide call) and once into
// Shift-JIS (char call); both must give the expected text.
template <typename... A> void Check(const char *fmt, const char *expected, A... args) {
    char16_t wide[600];
    std::memset(wide, 0xEE, sizeof wide);
    std::u16string wfmt = Widen(fmt);
    EXPECT_EQ(CharCode_snprintf(1200, 1, 932, 1200, wide, 600, wfmt.c_str(), args...), 0);
    EXPECT_EQ(std::u16string(wide), Widen(expected)) << "UTF-16: " << fmt;
    char narrow[600];
    std::memset(narrow, 0xEE, sizeof narrow);
    EXPECT_EQ(CharCode_snprintf(932, 0, 932, 1200, narrow, 600, fmt, args...), 0);
    EXPECT_STREQ(narrow, expected) << "Shift-JIS: " << fmt;
}

} // namespace

TEST(Format, Integers) {
    Check("%d", "-2147483648", INT32_MIN);
    Check("%u", "4294967295", -1);
    Check("%hd", "-1", 65535);
    Check("%hu", "65535", -1);
    Check("%lld", "-9223372036854775807", -9223372036854775807LL);
    Check("%I64u", "18446744073709551615", 0xFFFFFFFFFFFFFFFFull);
    Check("%I64d|%d", "-1|7", -1LL, 7);
    Check("%I32d|%Id|%ld|%wd", "1|2|3|4", 1, 2, 3, 4);
    Check("%.0d", "0", 0);
    Check("%.3d|%d|%.d", "000|0|0", 0, 0, 0);
    Check("%5.3d", "  007", 7);
    Check("%-5d|", "7    |", 7);
    Check("%05d", "-0007", -7);
    Check("%+d", "+5", 5);
    Check("% d", " 5", 5);
    Check("%+ d", "+5", 5);
    Check("%#x", "0x0", 0);
    Check("%#o", "010", 8);
    Check("%#X", "0XFF", 255);
    Check("%#u", "5", 5);
    Check("%x|%X|%o", "ff|FF|377", 255, 255, 255);
    Check("%#08x", "0x0000ff", 255);
    Check("%08.3x", "     0ff", 255);
    Check("%-#6o|", "017   |", 15);
    Check("%*d", "42", -5, 42);
    Check("%*d|%-*d|", "   42|42   |", 5, 42, 5, 42);
    Check("%.*d", "0042", 4, 42);
    Check("%.*d", "42", -3, 42);
    Check("%i", "-12", -12);
}

TEST(Format, CharactersAndDirectives) {
    Check("%c%c", "ab", 'a', 'b');
    Check("%3c|%-3c|%03c", "  x|x  |00x", 'x', 'x', 'x');
    Check("%hc", "q", 'q');
    Check("%y", "y");
    Check("%-5y", "y");
    Check("a%5", "a");
    Check("%Z%n|%d", "|3", 3);
    Check("%l5d", "5d");
    Check("%h.2d", ".2d");
    // "%5%" abandons at the second '%', which then starts a specification of
    // its own that '|' abandons in turn.
    Check("%%|%5%|%d", "%||9", 9);
    Check("100%", "100");
}

TEST(Format, FloatingPoint) {
    Check("%.1f", "0.2", 0.25);
    Check("%.0f", "2", 2.5);
    Check("%.0f", "4", 3.5); // an exact half goes to the even digit
    Check("%.1f", "0.3", 0.26);
    Check("%f", "3.141593", 3.14159265);
    Check("%f", "0.000000", -0.0);
    Check("%#.0f", "2.", 2.0);
    Check("%e", "1.500000e+003", 1500.0);
    Check("%E", "0.000000E+000", 0.0);
    Check("%.2e", "1.23e-005", 0.0000123);
    Check("%g", "100", 100.0);
    Check("%g", "0.0001", 0.0001);
    Check("%g", "1e-005", 0.00001);
    Check("%g", "1e+010", 1e10);
    Check("%G", "1.5E+020", 1.5e20);
    Check("%.3g", "1.24", 1.2367);
    Check("%g", "1.23457", 1.2345678);
    Check("%#g", "1.00000", 1.0);
    Check("%.0g", "2", 2.0);
    Check("%g", "123457", 123456.7);
    Check("%g", "1.23457e+006", 1234567.0);
    Check("%a", "0x1.000000p+0", 1.0);
    Check("%A", "0x1.000000P-1", 0.5);
    Check("%.1a", "0x1.8p+1", 3.0);
    Check("%a", "0x0.000000p+0", 0.0);
    Check("%f", "1.#INF00", INFINITY);
    Check("%f", "-1.#INF00", -INFINITY);
    Check("%e", "1.#QNAN0e+000", NAN);
    Check("%g", "1.#QNAN", NAN);
    Check("%.2f", "1.#R", NAN);
    Check("%.2f", "1.#J", INFINITY);
    Check("%.3f|%.4f|%.1f", "1.#QO|1.#QNB|1.$", NAN, NAN, NAN);
    Check("%.3f|%.4f", "1.#IO|1.#INF", INFINITY, INFINITY);
    Check("%.3g", "1.#R", NAN);
    Check("%a", "0x1.#INF00p+0", INFINITY);
    Check("%08.2f", "-0001.50", -1.5);
    Check("%-8.2f|", "1.50    |", 1.5);
    Check("%+.1f", "+2.0", 2.0);
    Check("% .1f", " 2.0", 2.0);
    Check("%12.3e|", "  1.235e+002|", 123.456);
}

// Values near the ends of the range: a rounding carry lengthens the text or raises the exponent, it
// never loops, and the digits are those of the exact binary value.
TEST(Format, FloatingPointCarriesAndExactDigits) {
    const double max = std::numeric_limits<double>::max();
    Check("%.17g", "1.7976931348623157e+308", max);
    Check("%.17g", "-1.7976931348623157e+308", -max);
    Check("%.0e", "2e+308", max);
    Check("%e", "1.797693e+308", max);
    Check("%.3g", "1.8e+308", max);
    Check("%g", "-1.79769e+308", -max);
    Check("%a", "0x1.000000p+1024", max);
    Check("%.0a", "0x1p+1024", max);
    Check("%.13a", "0x1.fffffffffffffp+1023", max);
    Check("%f", "99999999999999991611392.000000", 1e23);
    Check("%.17g", "1.2345678901234568e+017", 1.2345678901234568e+17);
    Check("%.20f", "0.10000000000000000555", 0.1);
    Check("%.3e", "4.941e-324", std::numeric_limits<double>::denorm_min());
    Check("%a", "0x1.000000p-1074", std::numeric_limits<double>::denorm_min());
    Check("%.0f", "1", 0.99);
    Check("%.2f", "10.00", 9.999);
    Check("%.1e", "1.0e+001", 9.99);
    Check("%g", "1e+006", 999999.9);
    Check("%.0a", "0x1p+1", 1.5);       // exactly half: to even, carrying into the exponent
    Check("%.0a", "0x1p+0", 1.25);      // under half: down
    Check("%.0a", "0x1p+1", 1.75);      // carry into the exponent
    Check("%.1a", "0x1.8p+0", 1.53125); // exactly half of the last place: to the even 8
    Check("%.1a", "0x1.ap+0", 1.59375); // ... and up to the even a
    // Infinities and NaN at precision 0 are cut to "1", zeros appended only with a precision.
    Check("%.0f|%.0e|%.0g|%#.0f", "1|1e+000|1|1.", INFINITY, NAN, INFINITY, NAN);
}

namespace {

// The C library's text with its exponent widened to three digits, as this formatter writes it.
std::string LibraryText(const char *fmt, double v) {
    char text[1200];
    std::snprintf(text, sizeof text, fmt, v);
    std::string t = text;
    size_t x = t.find("0X");
    if (x != std::string::npos) t[x + 1] = 'x'; // "0x" for A as well
    size_t e = t.find_first_of("eE");
    if (e != std::string::npos && t.find("0x") == std::string::npos && e + 2 < t.size()) {
        while (t.size() - (e + 2) < 3)
            t.insert(e + 2, "0");
    }
    return t;
}

std::string OurText(const char *fmt, double v) {
    char text[1200];
    CharCode_snprintf(932, 0, 932, 1200, text, sizeof text, fmt, v);
    return text;
}

// Whether rounding v to `kept` significant decimal digits meets an exact half; the library's own exact
// expansion tells.
bool DecimalTie(double v, int kept) {
    char exact[1200];
    std::snprintf(exact, sizeof exact, "%.800e", std::fabs(v));
    std::string digits;
    for (const char *p = exact; *p && *p != 'e'; p++)
        if (*p >= '0' && *p <= '9') digits += *p;
    if (kept < 0 || kept >= (int)digits.size() || digits[kept] != '5') return false;
    return digits.find_first_not_of('0', kept + 1) == std::string::npos;
}

int DecimalExponent(double v) {
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.20e", std::fabs(v));
    return std::atoi(std::strchr(exact, 'e') + 1);
}

} // namespace

// Against the C library on random doubles of every magnitude: same digits, same rounding (an exact half
// to even), same choice of style in %g; only the exponent's width differs.
TEST(Format, FloatingPointAgreesWithTheCLibrary) {
    std::mt19937_64 rng(20);
    std::vector<double> values = {
        0.1, 0.3, 1.0 / 3, 2.0 / 3, 1e23, 123456789.0, 5e-324, 2.2250738585072014e-308,
        std::numeric_limits<double>::max(), 4.35, 0.000123456789, 9.5, 1e-5,
        // exact halves: at the 17th digit, the 7th, the 2nd, and of %f's places
        -0x1.0679d56ac904cp+47, 1234567.5, 12345.65, 0.125, 0.375, 2.5, 3.5, 1e15 + 0.5, 1.0625, 6.0625e2};
    while (values.size() < 3000) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v) && v != 0) values.push_back(v);
    }
    // Each directive, and how many significant digits it keeps (0: it depends on the exponent).
    struct Directive {
        const char *Format;
        int Significant;
    } directives[] = {{"%.17g", 17}, {"%g", 6},     {"%.1g", 1},   {"%e", 7},    {"%.0e", 1},
                      {"%.15e", 16}, {"%.16e", 17}, {"%.30e", 31}, {"%f", 0},    {"%.0f", 0},
                      {"%.1f", 0},   {"%.3f", 0},   {"%.13a", -1}, {"%.20A", -1}};
    int compared = 0, ties = 0;
    for (double v : values) {
        for (const Directive &d : directives) {
            int kept = d.Significant;
            if (kept == 0) {
                int places = d.Format[1] == '.' ? d.Format[2] - '0' : 6;
                kept = DecimalExponent(v) + 1 + places;
            }
            if (d.Significant < 0 && std::fpclassify(v) == FP_SUBNORMAL)
                continue; // the library does not normalise
            ASSERT_EQ(OurText(d.Format, v), LibraryText(d.Format, v))
                << d.Format << " of " << std::hexfloat << v;
            compared++;
            ties += kept > 0 && DecimalTie(v, kept);
        }
    }
    EXPECT_GT(compared, 30000);
    EXPECT_GE(ties, 10) << "exact halves are among the values compared";
    // The tie that the old rule printed as ...637e+014.
    EXPECT_EQ(OurText("%.16e", -0x1.0679d56ac904cp+47), "-1.4429765903270638e+014");
}

// Every %.17g text reads back to the double it came from.
TEST(Format, SeventeenDigitsReadBackExactly) {
    std::mt19937_64 rng(21);
    for (int i = 0; i < 20000; i++) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        std::string text = OurText("%.17g", v);
        double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v) == 0 || (v == 0 && back == 0), true)
            << text << " from " << std::hexfloat << v;
    }
}

TEST(Format, FloatTextStaysInsideItsWorkArea) {
    char out[2048];
    CharCode_snprintf(932, 0, 932, 1200, out, sizeof out, "%f", 1e300);
    EXPECT_EQ(std::strlen(out), 301u + 7u);
    EXPECT_EQ(out[0], '1');
    EXPECT_STREQ(out + 301, ".000000");
    CharCode_snprintf(932, 0, 932, 1200, out, sizeof out, "%.900f", -1e308);
    EXPECT_EQ(std::strlen(out), 1u + 309u + 1u + 500u);
    CharCode_snprintf(932, 0, 932, 1200, out, sizeof out, "%.900e", 4.9e-324);
    EXPECT_STREQ(out + std::strlen(out) - 5, "e-324");
    CharCode_snprintf(932, 0, 932, 1200, out, sizeof out, "%.900a", 1.0);
    EXPECT_EQ(std::strlen(out), 4u + 500u + 3u); // 0x1. digits p+0
}

TEST(Format, Strings) {
    char16_t w[64];
    // In a wide call %s takes a wchar string and %S a char string (932),
    // converted whole into the output format.
    CharCode_snprintf(1200, 1, 932, 1200, w, 64, u"[%s|%S]", u"\u3042b",
                      "\x82\xa0"
                      "c");
    EXPECT_EQ(std::u16string(w), u"[\u3042b|\u3042c]");
    char n[64];
    CharCode_snprintf(932, 0, 932, 1200, n, 64, "[%s|%S]",
                      "\x82\xa0"
                      "c",
                      u"\u3042b");
    EXPECT_STREQ(n, "[\x82\xa0"
                    "c|\x82\xa0"
                    "b]");
    struct Case {
        const char *fmt, *expected;
    };
    const Case cases[] = {
        {"%5s", "   ab"},  {"%-5s|", "ab   |"}, {"%.1s", "a"},
        {"%05s", "000ab"}, {"%.0s|", "|"},      {"%1s", "ab"},
    };
    for (const Case &c : cases) {
        char16_t wide[32];
        std::u16string wfmt = Widen(c.fmt);
        CharCode_snprintf(1200, 1, 932, 1200, wide, 32, wfmt.c_str(), u"ab");
        EXPECT_EQ(std::u16string(wide), Widen(c.expected)) << c.fmt;
        char narrow[32];
        CharCode_snprintf(932, 0, 932, 1200, narrow, 32, c.fmt, "ab");
        EXPECT_STREQ(narrow, c.expected) << c.fmt;
    }
    // A null string prints nothing and the next conversion takes the next
    // argument.
    CharCode_snprintf(932, 0, 932, 1200, n, 64, "<%s|%d>", (const char *)nullptr, 5);
    EXPECT_STREQ(n, "<|5>");
    // A string longer than the 512-byte conversion area.
    std::string longText(700, 'z');
    static char16_t big[1024];
    CharCode_snprintf(1200, 1, 932, 1200, big, 1024, u"%S!", longText.c_str());
    EXPECT_EQ(std::u16string(big), std::u16string(700, u'z') + u"!");
    // The precision counts units, so it can split a two-byte character.
    CharCode_snprintf(932, 0, 932, 1200, n, 64, "%.3s", "\x82\xa0\x82\xa2");
    EXPECT_STREQ(n, "\x82\xa0\x82");
}

TEST(Format, CharactersAcrossFormats) {
    char16_t w[16];
    // %C takes a char (932) argument: its low 8 bits, 0xB1, half-width katakana.
    CharCode_snprintf(1200, 1, 932, 1200, w, 16, u"%c%C", 0x3042, 0x12B1);
    EXPECT_EQ(std::u16string(w), u"\u3042\uFF71");
    char n[16];
    CharCode_snprintf(932, 0, 932, 1200, n, 16, "%C%c", 0x3042, 'k');
    EXPECT_STREQ(n, "\x82\xa0k");
}

TEST(Format, TextInTheOutputFormat) {
    char n[32];
    CharCode_snprintf(932, 0, 932, 1200, n, 32, "\x92\x6c=%d\x81\x42", 12);
    EXPECT_STREQ(n, "\x92\x6c=12\x81\x42");
    char32_t u32[16];
    CharCode_snprintf(32766, 1, 932, 32766, u32, 16, U"%s:%x", U"\U0001F600", 0xbeef);
    EXPECT_EQ(std::u32string(u32), U"\U0001F600:beef");
    char16_t w[32];
    WChar_snprintf(w, 32, u"%s=%d", u"\u5024", -3);
    EXPECT_EQ(std::u16string(w), u"\u5024=-3");
    WChar_sprintf(w, u"%S", "\x92\x6c");
    EXPECT_EQ(std::u16string(w), u"\u5024");
    Char_snprintf(n, 32, "%s|%S", "\x92\x6c", u"\u5024");
    EXPECT_STREQ(n, "\x92\x6c|\x92\x6c");
}

TEST(Format, OutputIsCutAndTerminated) {
    char16_t w[8];
    std::memset(w, 0xEE, sizeof w);
    EXPECT_EQ(CharCode_snprintf(1200, 1, 932, 1200, w, 0, u"abc"), 0);
    EXPECT_EQ(w[0], 0xEEEE);
    EXPECT_EQ(CharCode_snprintf(1200, 1, 932, 1200, w, 1, u"abc"), 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0xEEEE);
    struct Case {
        int count;
        const char *expected;
    };
    const Case cases[] = {{4, "ab1"}, {5, "ab12"}, {6, "ab123"}, {7, "ab123x"}, {2, "a"}};
    for (const Case &c : cases) {
        char n[16];
        std::memset(n, 0xEE, sizeof n);
        EXPECT_EQ(CharCode_snprintf(932, 0, 932, 1200, n, c.count, "ab%dx", 123), 0);
        EXPECT_STREQ(n, c.expected) << c.count;
        EXPECT_EQ((unsigned char)n[c.count], 0xEE) << c.count;
    }
    // A two-byte character that does not fit ends the walk without a half.
    char n[8];
    CharCode_snprintf(932, 0, 932, 1200, n, 3,
                      "a\x82\xa0"
                      "b");
    EXPECT_STREQ(n, "a");
    // A cut conversion lets the walk go on while room is left: the wide
    // character does not fit, the narrower text after it does.
    CharCode_snprintf(932, 0, 932, 1200, n, 2, "%Cb", 0x3042);
    EXPECT_STREQ(n, "b");
    char16_t big[4];
    CharCode_snprintf(1200, 1, 932, 1200, big, 4, u"%s", u"\U0001F600\U0001F600");
    // String units are copied as units, so the cut may split the pair.
    EXPECT_EQ(std::u16string(big), std::u16string(u"\U0001F600") + (char16_t)0xD83D);
    // An unrecognised output format writes nothing.
    char untouched[4] = "xyz";
    EXPECT_EQ(CharCode_snprintf(4242, 0, 932, 1200, untouched, 4, "ab"), 0);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(Format, PointersAndLongFormatStrings) {
    char n[64];
    int x;
    CharCode_snprintf(932, 0, 932, 1200, n, 64, "%p", (void *)&x);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%016llX", (unsigned long long)(uintptr_t)&x);
    EXPECT_STREQ(n, expected);
    CharCode_snprintf(932, 0, 932, 1200, n, 64, "%#p", (void *)0x1234);
    EXPECT_STREQ(n, "0X0000000000001234");
    // A format string whose work copy exceeds the fixed work area.
    std::string fmt(3000, '.');
    fmt += "%d";
    static char out[4000];
    EXPECT_EQ(CharCode_snprintf(932, 0, 932, 1200, out, sizeof out, fmt.c_str(), 77), 0);
    EXPECT_EQ(std::string(out), std::string(3000, '.') + "77");
}
