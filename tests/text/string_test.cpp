/*
 * Tests the format-driven string functions. Each CharCode_ call takes a format number first and
 * works in that format's unit width, while the WChar_ and Char_ wrappers fix the format for
 * char16_t and char text. Sizes for the bounded forms are in bytes and are cut down to whole
 * units. The cases cover copies, appends, counted copies with zero padding, comparisons, searches,
 * ASCII-only upper-casing and integer-to-text. With an unrecognised format number, the destination
 * stays as it was and the calls return zero or null.
 */
#include "text/string_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds from a zero-terminated pointer, so the result ends at the first zero unit; the truncation
// cases rely on that.
std::u16string U16(const char16_t *s) {
    return std::u16string(s);
}

} // namespace

TEST(Strings, BoundedCopiesCutByUnits) {
    struct Case {
        int size;
        std::u16string expected; // what the destination holds; "!" = untouched
    };
    // floor(size / 2) - 1 units, then the zero unit.
    const Case cases[] = {{6, u"ab"},     {5, u"a"}, {7, u"ab"}, {8, u"abc"},
                          {100, u"abcd"}, {2, u""},  {1, u"!"},  {0, u"!"}};
    for (const Case &c : cases) {
        // The "!" before a zero shows a size too small for even the terminator (1 or 0 bytes),
        // where nothing is written. Size 7 gives floor(7 / 2) - 1 = 2 units, so "ab" and then the
        // zero.
        char16_t dst[8] = {u'!', 0};
        CharCode_strcpy_s(1200, dst, c.size, u"abcd");
        EXPECT_EQ(U16(dst), c.expected) << c.size;
    }
    // UTF-32: size counts bytes, 4 per unit.
    char32_t wide[4] = {U'x', 0};
    // 11 bytes give floor(11 / 4) = 2 units, one character and the zero; 12 bytes give 3 units, so
    // "he".
    CharCode_strcpy_s(32766, wide, 11, U"hello");
    EXPECT_EQ(std::u32string(wide), U"h");
    CharCode_strcpy_s(32766, wide, 12, U"hello");
    EXPECT_EQ(std::u32string(wide), U"he");
}

TEST(Strings, BoundedAppend) {
    char16_t full[4] = u"abc"; // length 6 bytes = size - 2
    // The text already takes size - 2 bytes, leaving room only for the terminator, so nothing of
    // "x" is added.
    CharCode_strcat_s(1200, full, 8, u"x");
    EXPECT_EQ(U16(full), u"abc");
    char16_t room[6] = u"ab";
    // 10 bytes hold 5 units: "ab", then "cd" from the source, then the zero.
    CharCode_strcat_s(1200, room, 10, u"cdef");
    EXPECT_EQ(U16(room), u"abcd");
    char plain[8] = "ab";
    CharCode_strcat(932, plain, "cd");
    EXPECT_STREQ(plain, "abcd");
    // room has 6 units, 12 bytes, so "abcdZ" and its zero fit exactly.
    WChar_strcat_s(room, 12, u"Z");
    EXPECT_EQ(U16(room), u"abcdZ");
}

TEST(Strings, CountedCopies) {
    char16_t dst[6];
    std::memset(dst, 0x55, sizeof dst);
    // The count is 5 and the source has 3 units, so the remaining two of the 5 are zero. Index 5
    // keeps its 0x5555 fill, so nothing is written past the count.
    CharCode_strncpy(1200, dst, u"abc", 5);
    EXPECT_EQ(std::u16string(dst, 5), std::u16string(u"abc\0\0", 5));
    EXPECT_EQ(dst[5], 0x5555);
    std::memset(dst, 0x55, sizeof dst);
    CharCode_strncpy(1200, dst, u"abc", 2);
    EXPECT_EQ(dst[0], u'a');
    EXPECT_EQ(dst[1], u'b');
    EXPECT_EQ(dst[2], 0x5555); // not terminated
    std::memset(dst, 0x55, sizeof dst);
    CharCode_strncpy(1200, dst, u"abc", 0);
    EXPECT_EQ(dst[0], 0x5555);
    // The bounded form cuts the count to the size: 5 bytes hold 2 units.
    std::memset(dst, 0x55, sizeof dst);
    // 'a' and 'b' fill both units the size allows, and dst[2] keeping its fill shows that no
    // terminator follows them.
    CharCode_strncpy_s(1200, dst, 5, u"abcdef", 4);
    EXPECT_EQ(dst[1], u'b');
    EXPECT_EQ(dst[2], 0x5555);
}

TEST(Strings, Comparisons) {
    struct Case {
        CHAR_CODE_FORMAT format;
        const void *a, *b;
        int expected;
    };
    // 0x8000 compares above 'a', so units are compared as unsigned values.
    const char16_t high[] = {0x8000, 0};
    const char16_t beA[] = {0x6100, 0}, beHigh[] = {0x0080, 0}; // 'a' and 0x8000 high byte first
    // Format 932 compares the lead byte 0x82 above 'a' as unsigned. Format 1201 reads 0x0080 high
    // byte first as 0x8000, above beA's 'a'. The unrecognised format 77 answers 0.
    const Case cases[] = {
        {1200, u"a", u"ab", -1},   {1200, u"ab", u"a", 1}, {1200, u"abc", u"abc", 0}, {1200, high, u"a", 1},
        {932, "\x82\xa0", "a", 1}, {1201, beHigh, beA, 1}, {77, "a", "b", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharCode_strcmp(c.format, c.a, c.b), c.expected) << c.format;
    // The _ascii form sets format text against a plain char string. "." against ".." gives -1
    // because the shorter text ends first.
    EXPECT_EQ(CharCode_strcmp_ascii(1200, u"..", ".."), 0);
    EXPECT_EQ(CharCode_strcmp_ascii(1201, beA, "a"), 0);
    EXPECT_EQ(CharCode_strcmp_ascii(1200, u".", ".."), -1);
    EXPECT_EQ(CharCode_strcmp_ascii(32766, U"\\x", "\\"), 1);
}

TEST(Strings, Searches) {
    const char *utf8 = "\xe3\x81\x82/b"; // a three-byte character, then '/'
    EXPECT_EQ(CharCode_strchr(65001, utf8, '/'), utf8 + 3);
    // Searching for 0x3042 finds the character at offset 0, so strchr matches whole characters,
    // not single bytes.
    EXPECT_EQ(CharCode_strchr(65001, utf8, 0x3042), utf8);
    EXPECT_EQ(CharCode_strchr(65001, utf8, 'z'), nullptr);
    // Shift-JIS 0x835C has '\' (0x5C) as its trailing byte: strchr walks
    // characters and skips it, strstr compares units and finds it.
    const char *sjis = "\x83\x5c\\";
    EXPECT_EQ(CharCode_strchr(932, sjis, '\\'), sjis + 2);
    EXPECT_EQ(CharCode_strstr(932, sjis, "\\"), sjis + 1);
    const char16_t *abc = u"abcabd";
    // An empty pattern matches at the start of non-empty text. Empty text gives null even for an
    // empty pattern.
    EXPECT_EQ(CharCode_strstr(1200, abc, u""), abc);
    EXPECT_EQ(CharCode_strstr(1200, u"", u"a"), nullptr);
    EXPECT_EQ(CharCode_strstr(1200, u"", u""), nullptr);
    EXPECT_EQ(CharCode_strstr(1200, abc, u"abd"), abc + 3);
    EXPECT_EQ(CharCode_strstr(1200, abc, u"abdx"), nullptr);
    // A pattern unit with a zero low byte must not read past the text.
    const char16_t tail[] = {u'a', 0};
    const char16_t pat[] = {u'a', 0x0100, 0};
    EXPECT_EQ(CharCode_strstr(1200, tail, pat), nullptr);
    const char16_t *xyz = u"xyz";
    EXPECT_EQ(WChar_strchr(xyz, u'z'), xyz + 2);
}

TEST(Strings, UpperCaseTouchesOnlyAsciiLetters) {
    char16_t text[] = u"abzAZé1{あ`";
    // Only a to z change. 'é', 'あ', '{' and '`' (the units just above and below the lower-case
    // range) stay as they are.
    CharCode_strupr(1200, text);
    EXPECT_EQ(U16(text), u"ABZAZé1{あ`");
    char sjis[] = "a\x82\x61z"; // 0x8261 is a two-byte character whose second byte is 'a'
    CharCode_strupr(932, sjis);
    EXPECT_STREQ(sjis, "A\x82\x61Z");
    char32_t utf32[] = U"q\U0001F600r";
    CharCode_strupr(32767, utf32); // read big endian: no unit is a letter there
    EXPECT_EQ(std::u32string(utf32), U"q\U0001F600r");
}

TEST(Strings, IntegerToText) {
    struct Case {
        int value, radix;
        const char *expected;
    };
    // Radixes outside 2 to 36 give an empty string. INT32_MIN comes out with its sign and every
    // digit.
    const Case cases[] = {{255, 16, "ff"},
                          {-10, 10, "-10"},
                          {0, 10, "0"},
                          {5, 2, "101"},
                          {35, 36, "z"},
                          {INT32_MIN, 10, "-2147483648"},
                          {INT32_MAX, 8, "17777777777"},
                          {12, 1, ""},
                          {12, 37, ""}};
    for (const Case &c : cases) {
        char out[40];
        // The 'x' fill makes a missing terminator fail the comparison instead of passing by
        // chance.
        std::memset(out, 'x', sizeof out);
        EXPECT_STREQ((char *)CharCode_itoa(65001, c.value, out, c.radix), c.expected) << c.value;
        char16_t wide[40];
        EXPECT_EQ(U16(WChar_itoa(c.value, wide, c.radix)),
                  std::u16string(c.expected, c.expected + std::strlen(c.expected)));
    }
}

TEST(Strings, UnrecognisedFormatDoesNothing) {
    char dst[4] = "xy";
    // Format 5 is unrecognised: the copies leave "xy", strlen gives 0 and the searches give null.
    CharCode_strcpy(5, dst, "ab");
    CharCode_strcpy_s(5, dst, 4, "ab");
    CharCode_strncpy(5, dst, "ab", 2);
    EXPECT_STREQ(dst, "xy");
    EXPECT_EQ(CharCode_strlen(5, "abc"), 0);
    EXPECT_EQ(CharCode_strchr(5, "abc", 'a'), nullptr);
    EXPECT_EQ(CharCode_strstr(5, "abc", "a"), nullptr);
}

TEST(Strings, DefaultFormatWrappers) {
    char16_t w[8];
    WChar_strcpy(w, u"abc");
    EXPECT_EQ(WChar_strlen(w), 3);
    WChar_strcat(w, u"d");
    EXPECT_EQ(WChar_strcmp(w, u"abcd"), 0);
    EXPECT_EQ(WChar_strstr(w, u"cd"), w + 2);
    WChar_strupr(w);
    EXPECT_EQ(U16(w), u"ABCD");
    // 4 bytes are 2 char16_t units: "x" and its zero.
    WChar_strcpy_s(w, 4, u"xyz");
    EXPECT_EQ(U16(w), u"x");
    // Count 3 runs past the 2-unit source, so a zero follows "pq".
    WChar_strncpy_s(w, 16, u"pq", 3);
    EXPECT_EQ(U16(w), u"pq");
    char c[8];
    Char_strcpy(c, "ab");
    // 4 bytes hold "ab", one more char and the zero, giving "abc".
    Char_strcat_s(c, 4, "cd");
    EXPECT_STREQ(c, "abc");
    EXPECT_EQ(Char_strlen(c), 3);
    // Size 2 keeps "z" and its zero, which the comparison with "z" then confirms.
    Char_strcpy_s(c, 2, "zz");
    EXPECT_EQ(Char_strcmp(c, "z"), 0);
}
