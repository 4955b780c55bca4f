/*
 * Tests the character-code library: per-format unit and character sizes, writing and reading
 * single codes, the code-page forward and reverse tables, string conversion between every pair of
 * formats, walking characters, UTF-8 validity and the default formats. A local reference encoder
 * builds expected bytes without the library's writers, and Convert places source and destination
 * in exact-size heap blocks so the address sanitizer catches any access past them. TableCode and
 * Representable pick which sample characters both ends of a conversion can carry. The table test
 * calls CharCode_SetupTables first, while the first-lookup thread test runs in a child process so
 * that no page is built beforehand.
 */
#include "text/charcode.h"

#include "engine_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The twelve formats the pairwise test walks; UnitAndCharacterSizes lists unit sizes in this same
// order, so both must change together.
const CHAR_CODE_FORMAT ALL_FORMATS[12] = {932,   936,  949,  950,   1252,  32764,
                                          32765, 1200, 1201, 32766, 32767, 65001};

bool IsUTF(CHAR_CODE_FORMAT f) {
    // For these formats every sample character counts as representable, so Representable does no
    // table lookup for them.
    return f == 1200 || f == 1201 || f == 32766 || f == 32767 || f == 65001;
}

// The code of Unicode value u in a table format, or 0 when it has none that
// converts back.
uint32_t TableCode(CHAR_CODE_FORMAT f, uint32_t u) {
    // The tables are indexed by 16-bit values, so a supplementary character has no table code and
    // must not reach the reverse lookup.
    if (u > 0xFFFF) return 0;
    int entries = 0;
    const uint16_t *fwd = CharCode_GetForwardTable(f, &entries);
    // A reverse entry counts only if the forward table maps it back to u: 0 means unmapped, and an
    // entry not below the forward table's size is rejected before fwd is indexed.
    uint32_t c = CharCode_GetReverseTable(f)[u];
    return c && (int)c < entries && fwd[c] == u ? c : 0;
}

bool Representable(CHAR_CODE_FORMAT f, uint32_t u) {
    if (IsUTF(f)) return true;
    // 32765 stores the code itself in one byte, so only values below 256 fit.
    if (f == 32765) return u < 256;
    return TableCode(f, u) != 0;
}

// Reference encoder, written out byte by byte and independent of the
// engine's writers. Adds the terminator.
Bytes Encode(const std::u32string &text, CHAR_CODE_FORMAT f) {
    Bytes b;
    // Writes one 16-bit unit, low byte first unless be is set; 1201 passes true.
    auto put16 = [&](uint32_t v, bool be) {
        b.push_back((uint8_t)(be ? v >> 8 : v));
        b.push_back((uint8_t)(be ? v : v >> 8));
    };
    for (char32_t ch : text) {
        uint32_t u = ch;
        switch (f) {
        case 1200:
        case 1201:
            if (u > 0xFFFF) {
                // Splits into a surrogate pair: for U+1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D,
                // and 0xDC00 + 0x200 gives 0xDE00.
                put16(0xD800 + ((u - 0x10000) >> 10), f == 1201);
                put16(0xDC00 + (u & 0x3FF), f == 1201);
            } else {
                put16(u, f == 1201);
            }
            break;
        case 32766:
        case 32767:
            // 32766 writes the low byte first and 32767 the high byte first, so 0x12345678 becomes
            // 12 34 56 78 in 32767.
            for (int i = 0; i < 4; i++)
                b.push_back((uint8_t)(u >> (8 * (f == 32767 ? 3 - i : i))));
            break;
        case 65001:
            if (u < 0x80) {
                b.push_back((uint8_t)u);
            } else if (u < 0x800) {
                // Two-byte form: U+E9 gives 0xC3 0xA9.
                b.push_back((uint8_t)(0xC0 | u >> 6));
                b.push_back((uint8_t)(0x80 | (u & 63)));
            } else if (u < 0x10000) {
                b.push_back((uint8_t)(0xE0 | u >> 12));
                b.push_back((uint8_t)(0x80 | (u >> 6 & 63)));
                b.push_back((uint8_t)(0x80 | (u & 63)));
            } else {
                b.push_back((uint8_t)(0xF0 | u >> 18));
                b.push_back((uint8_t)(0x80 | (u >> 12 & 63)));
                b.push_back((uint8_t)(0x80 | (u >> 6 & 63)));
                b.push_back((uint8_t)(0x80 | (u & 63)));
            }
            break;
        case 32765:
            // Keeps the low byte only; Representable lets only values below 256 through for this
            // format.
            b.push_back((uint8_t)u);
            break;
        default: {
            // ASCII passes through; anything else takes its table code, written lead byte first
            // when above 255, so U+3042 in 932 gives 0x82A0, written as 82 A0.
            uint32_t c = u < 0x80 ? u : TableCode(f, u);
            if (c > 255) b.push_back((uint8_t)(c >> 8));
            b.push_back((uint8_t)c);
        }
        }
    }
    // The terminator is one zero unit: two bytes for UTF-16, four for UTF-32 and one otherwise.
    int unit = f == 1200 || f == 1201 ? 2 : f == 32766 || f == 32767 ? 4 : 1;
    b.insert(b.end(), unit, 0);
    return b;
}

// Converts from an exact-size copy of the source into an exact-size
// destination, so that the address sanitizer sees any stray access.
int Convert(const Bytes &src, CHAR_CODE_FORMAT from, int size, CHAR_CODE_FORMAT to, Bytes *out) {
    std::unique_ptr<uint8_t[]> s(new uint8_t[src.size()]);
    std::memcpy(s.get(), src.data(), src.size());
    // A zero or negative size still gets one byte so the pointer is valid; the 0xEE fill shows
    // which bytes the converter left untouched.
    std::unique_ptr<uint8_t[]> d(new uint8_t[size > 0 ? size : 1]);
    std::memset(d.get(), 0xEE, size > 0 ? size : 1);
    int r = CharCode_ConvertString(s.get(), from, d.get(), size, to);
    // Keeps only the r bytes reported as written, so a zero or negative result leaves out empty.
    if (out) out->assign(d.get(), d.get() + (r > 0 ? r : 0));
    return r;
}

} // namespace

TEST(CharCode, UnitAndCharacterSizes) {
    struct Case {
        CHAR_CODE_FORMAT format;
        Bytes text;
        int bytes;
    };
    // Lead bytes report 2 and stray or unfinished UTF-8 leads -1; in 1200 a lone low surrogate
    // (0xDC00) is 2 bytes while a high one (0xD800) claims 4, and the unknown format 12345 gives
    // -1.
    const Case cases[] = {
        {932, {0xFD, 0}, 1},      {932, {0x81, 0x40}, 2},    {932, {0xE0, 0x40}, 2},
        {932, {0xA1, 0}, 1},      {936, {0x80, 0x40}, 2},    {949, {0x7F, 0}, 1},
        {950, {0xA4, 0xA4}, 2},   {1252, {0x80, 0}, 1},      {65001, {0xBF, 0}, -1},
        {65001, {0xC3, 0xA9}, 2}, {65001, {0xFC, 0x80}, -1}, {65001, {0xFE, 0}, -1},
        {1200, {0x00, 0xDC}, 2},  {1200, {0x00, 0xD8}, 4},   {1201, {0xD8, 0x00}, 4},
        {32766, {1, 0, 0, 0}, 4}, {12345, {0x41, 0}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharCode_GetCharBytes(c.text.data(), c.format), c.bytes)
            << c.format << " " << (int)c.text[0];
    const int units[12] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 4, 4, 1};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(CharCode_GetUnitSize(ALL_FORMATS[i]), units[i]);
    // Format 0 is not recognised, so it has no unit size.
    EXPECT_EQ(CharCode_GetUnitSize(0), -1);
}

TEST(CharCode, PutCharCodeNeedsItsRoom) {
    struct Case {
        uint32_t code;
        CHAR_CODE_FORMAT format;
        Bytes expected; // empty: cannot be encoded
    };
    // An empty expected sequence means both the measuring and the writing call must return 0;
    // UTF-8 still writes the 5- and 6-byte forms up to 0x7FFFFFFF, while 0x110000 in UTF-16 and
    // 0x80000000 in UTF-8 fail.
    const Case cases[] = {
        {0x10000, 1200, {0x00, 0xD8, 0x00, 0xDC}},
        {0x10FFFF, 1201, {0xDB, 0xFF, 0xDF, 0xFF}},
        {0x110000, 1200, {}},
        {0x7F, 65001, {0x7F}},
        {0x80, 65001, {0xC2, 0x80}},
        {0x7FF, 65001, {0xDF, 0xBF}},
        {0x800, 65001, {0xE0, 0xA0, 0x80}},
        {0x10000, 65001, {0xF0, 0x90, 0x80, 0x80}},
        {0x200000, 65001, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, 65001, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x80000000u, 65001, {}},
        {0x82A0, 932, {0x82, 0xA0}},
        {0x41, 936, {0x41}},
        {0x1E9, 1252, {0xE9}}, // single-byte pages keep the low 8 bits
        {0x12345678, 32767, {0x12, 0x34, 0x56, 0x78}},
        {0x12345678, 32766, {0x78, 0x56, 0x34, 0x12}},
        {0x41, 999, {}},
    };
    for (const Case &c : cases) {
        int n = (int)c.expected.size();
        uint8_t buf[8] = {0};
        // A null buffer only measures, giving the same length as the real write.
        EXPECT_EQ(CharCode_PutCharCode(c.code, c.format, nullptr, 8), n) << std::hex << c.code;
        EXPECT_EQ(CharCode_PutCharCode(c.code, c.format, buf, 8), n) << std::hex << c.code;
        EXPECT_EQ(Bytes(buf, buf + n), c.expected) << std::hex << c.code;
        if (n > 0) {
            uint8_t small[8];
            std::memset(small, 0xEE, sizeof small);
            // One byte short of room must write nothing and return 0, which the untouched 0xEE
            // byte confirms.
            EXPECT_EQ(CharCode_PutCharCode(c.code, c.format, small, n - 1), 0) << std::hex << c.code;
            EXPECT_EQ(small[0], 0xEE);
            // Reading it back gives the same code and length.
            Bytes text = c.expected;
            // Four zero bytes terminate the code in every format, so the reader cannot run past
            // it.
            text.insert(text.end(), 4, 0);
            int bytes = 0;
            uint32_t back = CharCode_GetCharCode(text.data(), c.format, &bytes);
            // 1252 writes only the low 8 bits, so 0x1E9 reads back as 0xE9; setting bit 8 again
            // matches the one 1252 case.
            if (c.format == 1252) back |= 0x100;
            if (c.format == 65001 && c.code > 0x10FFFF) {
                // Written in the old long forms, but no character has such a value: read as invalid.
                EXPECT_EQ(back, 0xFFFDu);
                EXPECT_EQ(bytes, 1);
                continue;
            }
            EXPECT_EQ(back, c.code);
            EXPECT_EQ(bytes, n);
        }
    }
}

TEST(CharCode, ReadersStopAtTheTerminator) {
    struct Case {
        CHAR_CODE_FORMAT format;
        Bytes text;
        uint32_t code;
        int bytes;
    };
    // The terminator reads as code 0 with its unit size; a cut lead byte reads alone as one byte,
    // a cut high surrogate as its own unit, and a cut UTF-8 form as U+FFFD over the two bytes
    // present.
    const Case cases[] = {
        {932, {0}, 0, 1},
        {1200, {0, 0}, 0, 2},
        {32767, {0, 0, 0, 0}, 0, 4},
        {932, {0x82, 0}, 0x82, 1},             // lead byte cut off
        {1200, {0x3D, 0xD8, 0, 0}, 0xD83D, 2}, // high surrogate cut off
        {65001, {0xE3, 0x81, 0}, 0xFFFD, 2},   // three-byte form cut off
        {65001, {0x80, 0}, 0xFFFD, 1},         // cannot start a character
        {65001, {0xE3, 0x81, 0x82, 0}, 0x3042, 3},
        {1201, {0xD8, 0x3D, 0xDE, 0x00, 0, 0}, 0x1F600, 4},
    };
    for (const Case &c : cases) {
        // The text sits at the very end of its block.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.text.size()]);
        std::memcpy(block.get(), c.text.data(), c.text.size());
        // The -7 start shows that the reader sets the byte count.
        int bytes = -7;
        EXPECT_EQ(CharCode_GetCharCode(block.get(), c.format, &bytes), c.code) << c.format;
        EXPECT_EQ(bytes, c.bytes) << c.format;
        // Each text holds at most one character before its terminator.
        EXPECT_LE(CharCode_GetCharNum(block.get(), c.format), 1);
    }
    int untouched = 99;
    // An unknown format returns 0 and leaves the byte count as it was.
    EXPECT_EQ(CharCode_GetCharCode("a", 4242, &untouched), 0u);
    EXPECT_EQ(untouched, 99);
}

// A known code and Unicode pair in a table page, checked in both directions here and by the
// threaded test.
struct Anchor {
    CHAR_CODE_FORMAT format;
    uint32_t code;
    uint16_t unicode;
};
// The threaded test indexes this array modulo 16, so it must keep sixteen entries.
const Anchor kAnchors[] = {
    {932, 0x41, 0x41},     {932, 0x82A0, 0x3042}, {932, 0x8140, 0x3000}, {932, 0xA1, 0xFF61},
    {932, 0x889F, 0x4E9C}, {936, 0xD6D0, 0x4E2D}, {936, 0xB0A1, 0x554A}, {949, 0xC7D1, 0xD55C},
    {949, 0xB0A1, 0xAC00}, {950, 0xA4A4, 0x4E2D}, {950, 0xA440, 0x4E00}, {1252, 0x80, 0x20AC},
    {1252, 0xE9, 0xE9},    {32764, 0xA4, 0x20AC}, {32764, 0xA6, 0x0160}, {32764, 0xE9, 0xE9},
};

TEST(CharCode, TablesHoldTheirCodePages) {
    // The pages are built before any lookup, and 0 is the expected result of building them.
    ASSERT_EQ(CharCode_SetupTables(), 0);
    const auto &anchors = kAnchors;
    for (const Anchor &a : anchors) {
        int entries = 0;
        const uint16_t *fwd = CharCode_GetForwardTable(a.format, &entries);
        ASSERT_NE(fwd, nullptr);
        EXPECT_EQ(fwd[a.code], a.unicode) << a.format << " " << std::hex << a.code;
        EXPECT_EQ(CharCode_GetReverseTable(a.format)[a.unicode], a.code)
            << a.format << " " << std::hex << a.code;
    }
    // UTF-16 has no forward table.
    EXPECT_EQ(CharCode_GetForwardTable(1200, nullptr), nullptr);
}

// Each page is built at its first lookup. Threads that all meet the pages for
// the first time at once, through single characters and through strings (the
// Shift-JIS direct converters), must all read whole tables: in a process of
// its own, where no page is built yet.
TEST(CharCode, PagesFirstLookedUpFromManyThreadsAnswerAlike) {
    // Runs the disabled test by name in a child process and expects it to return 0.
    EXPECT_EQ(EngineChild_Run("CharCode.DISABLED_FirstLookupsFromManyThreads", {}), 0);
}

// The DISABLED_ prefix keeps gtest from running it in this process, where other tests may already
// have built the pages.
TEST(CharCode, DISABLED_FirstLookupsFromManyThreads) {
    const uint8_t sjis[] = {0x93, 0xFA, 0x96, 0x7B, 0x82, 0xA0, 0x41, 0}; // 日本あA
    const char16_t wide[] = u"日本あA";
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            // Each thread counts itself in and spins until all eight have started, so their first
            // lookups overlap.
            ready++;
            while (ready.load() < 8) {
            }
            for (int k = 0; k < 16; k++) {
                // Each thread starts at a different anchor, so the threads meet different pages
                // first; thread 1 starts at index 5, a 936 entry.
                const Anchor &a = kAnchors[(t * 5 + k) % 16];
                // Each thread writes only its own slot of wrong, so the counters need no locking.
                if (CharCode_ConvertChar(a.code, a.format, CHARCODE_UTF16LE) != a.unicode) wrong[t]++;
                if (CharCode_ConvertChar(a.unicode, CHARCODE_UTF16LE, a.format) != a.code) wrong[t]++;
            }
            char16_t out[8] = {};
            // sizeof out gives 16 bytes of room, enough for the four characters and the
            // terminator.
            CharCode_ConvertString(sjis, 932, out, sizeof out, CHARCODE_UTF16LE);
            if (std::memcmp(out, wide, sizeof wide) != 0) wrong[t]++;
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(CharCode, TablesRoundTripExceptManyToOne) {
    struct Page {
        CHAR_CODE_FORMAT format;
        int entries;
        int minMapped;
    };
    // For each table page: its entry count and a lower bound on the number of codes that map to a
    // character.
    const Page pages[] = {{932, 65536, 7000},  {936, 65536, 21000}, {949, 65536, 17000},
                          {950, 65536, 13000}, {1252, 256, 250},    {32764, 256, 255}};
    for (const Page &p : pages) {
        int entries = 0;
        const uint16_t *fwd = CharCode_GetForwardTable(p.format, &entries);
        const uint16_t *rev = CharCode_GetReverseTable(p.format);
        ASSERT_EQ(entries, p.entries);
        int mapped = 0, manyToOne = 0;
        // Code 0 is the terminator and is skipped.
        for (int c = 1; c < entries; c++) {
            if (!fwd[c]) continue;
            mapped++;
            uint32_t back = rev[fwd[c]];
            // A code whose reverse entry points back at it round-trips; any other is counted as
            // many-to-one.
            if (back == (uint32_t)c) continue;
            manyToOne++;
            // Only another, higher code of the same character may take its place.
            EXPECT_GT(back, (uint32_t)c) << p.format << " " << std::hex << c;
            EXPECT_EQ(fwd[back], fwd[c]) << p.format << " " << std::hex << c;
        }
        EXPECT_GE(mapped, p.minMapped) << p.format;
        // Many-to-one codes must stay under one in twenty of the mapped ones; for 7000 mapped
        // codes that allows at most 349.
        EXPECT_LT(manyToOne, mapped / 20) << p.format;
        // Every reverse entry points at a code of that character.
        for (int u = 1; u < 65536; u++) {
            if (rev[u]) {
                EXPECT_EQ(fwd[rev[u]], u) << p.format << " " << std::hex << u;
            }
        }
        // No single byte that reads as the start of a two-byte character.
        if (entries == 65536) {
            for (int c = 0x80; c < 256; c++) {
                // 0x40 serves as a trail byte, to see whether c is read as the lead of a two-byte
                // character.
                uint8_t lead[2] = {(uint8_t)c, 0x40};
                if (CharCode_GetCharBytes(lead, p.format) == 2) {
                    EXPECT_EQ(fwd[c], 0) << p.format << " " << c;
                }
            }
        }
        // Unicode 0 must not map to any code, since 0 ends the text.
        EXPECT_EQ(rev[0], 0) << p.format;
    }
}

TEST(CharCode, ConvertsBetweenEveryPairOfFormats) {
    const char32_t candidates[] = {U'é', U'€', U'あ', U'ｱ',          U'中',    U'한',
                                   U'Ж', U'½', U'Š',  U'\U0001F600', U'\u3000'};
    const std::u32string ascii = U"Path\\to/File 09.~";
    int pairs = 0;
    for (CHAR_CODE_FORMAT from : ALL_FORMATS) {
        for (CHAR_CODE_FORMAT to : ALL_FORMATS) {
            // Every pair starts from ASCII text that each format writes unchanged.
            std::u32string text = ascii;
            for (char32_t ch : candidates) {
                // Only characters that both ends can hold are added, so the expected output has no
                // unmapped characters.
                if (!Representable(from, ch) || !Representable(to, ch)) continue;
                // Plain 8-bit text carries codes, not characters: only where
                // the code equals the character on both sides.
                bool plain = from == 32765 || to == 32765;
                // Only é passes, since its code is 0xE9 in 1252, in 32764 and in 32765; a pair
                // such as 932 to 32765 therefore gets no sample characters.
                if (plain && !((IsUTF(from) || from == 1252 || from == 32764 || from == 32765) &&
                               (IsUTF(to) || to == 1252 || to == 32764 || to == 32765) && ch == U'é'))
                    continue;
                text += ch;
            }
            text += U"end";
            Bytes src = Encode(text, from), expected = Encode(text, to), out;
            // Sixteen spare bytes show that the result is the bytes written, terminator included,
            // and not the room.
            EXPECT_EQ(Convert(src, from, (int)expected.size() + 16, to, &out), (int)expected.size())
                << from << " -> " << to;
            EXPECT_EQ(out, expected) << from << " -> " << to;
            // Measuring gives the same count.
            EXPECT_EQ(CharCode_ConvertString(src.data(), from, nullptr, 0x7FFFFFFF, to), (int)expected.size())
                << from << " -> " << to;
            // One byte less room: still terminated, never longer than the room.
            int cut = Convert(src, from, (int)expected.size() - 1, to, &out);
            EXPECT_GT(cut, 0) << from << " -> " << to;
            EXPECT_LE(cut, (int)expected.size() - 1) << from << " -> " << to;
            int unit = CharCode_GetUnitSize(to);
            ASSERT_GE((int)out.size(), unit);
            EXPECT_EQ(Bytes(out.end() - unit, out.end()), Bytes(unit, 0)) << from << " -> " << to;
            pairs++;
        }
    }
    // Twelve formats give 12 × 12 ordered pairs.
    EXPECT_EQ(pairs, 144);
}

TEST(CharCode, ConversionEdgeCases) {
    struct Case {
        const char *name;
        Bytes source;
        CHAR_CODE_FORMAT from;
        int size;
        CHAR_CODE_FORMAT to;
        int result;
        Bytes expected;
    };
    // Despite their names, both sources are UTF-16LE text; converting into two bytes of room, あ in
    // 932 is skipped so that a still fits, while 中 in 936 ends the output.
    Bytes sjisTwoByteThenA = Encode(U"あa", 1200);
    Bytes gbTwoByteThenA = Encode(U"中a", 1200);
    // The result counts the terminator; 0 means no room or an unrecognised destination, and -1 an
    // unrecognised format on both sides. With 2-byte units and size 5, only 'A' and the terminator
    // fit, giving 4.
    const Case cases[] = {
        {"equal format, size 1", {'a', 'b', 0}, 932, 1, 932, 1, {0}},
        {"equal format cuts units", {0x41, 0, 0x42, 0, 0x43, 0, 0, 0}, 1200, 5, 1200, 4, {0x41, 0, 0, 0}},
        {"equal format, no room", {'a', 0}, 1200, 1, 1200, 0, {}},
        {"equal unrecognised format", {'a', 0}, 77, 10, 77, -1, {}},
        {"unrecognised destination", {'a', 0}, 932, 10, 77, 0, {}},
        {"supplementary skipped in 932", Encode(U"A\U0001F600", 1200), 1200, 100, 932, 2, {0x41, 0}},
        {"direct path skips what does not fit", sjisTwoByteThenA, 1200, 2, 932, 2, {0x61, 0}},
        {"general path stops at what does not fit", gbTwoByteThenA, 1200, 2, 936, 1, {0}},
        {"unmapped becomes a counted zero byte",
         Encode(U"a\u0E01b", 1200),
         1200,
         100,
         932,
         4,
         {'a', 0, 'b', 0}},
        {"unmapped in the general path", Encode(U"a\u0E01b", 1200), 1200, 100, 1252, 4, {'a', 0, 'b', 0}},
        {"double-byte to plain 8-bit", {'x', 0xD6, 0xD0, 'y', 0}, 936, 100, 32765, 4, {'x', 0, 'y', 0}},
        {"bad UTF-8 byte ends the text",
         {0x61, 0x62, 0x80, 0x63, 0},
         65001,
         100,
         1200,
         6,
         {0x61, 0, 0x62, 0, 0, 0}},
        {"932 to plain 8-bit drops katakana", {'a', 0xB1, 'b', 0}, 932, 100, 32765, 3, {'a', 'b', 0}},
        {"UTF-16 destination needs 2", {'a', 0}, 932, 1, 1200, 0, {}},
        {"UTF-32 destination needs 4", {'a', 0}, 65001, 3, 32766, 0, {}},
        {"UTF-32 byte swap",
         {0x00, 0x01, 0xF6, 0x00, 0, 0, 0, 0},
         32766,
         8,
         32767,
         8,
         {0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}},
        {"old six-byte UTF-8 form ends the text",
         {'a', 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0},
         65001,
         16,
         32766,
         8,
         {'a', 0, 0, 0, 0, 0, 0, 0}},
        {"above UTF-16 range skipped",
         {0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0, 0, 0, 0, 0, 0, 0},
         32766,
         10,
         1200,
         4,
         {0x41, 0, 0, 0}},
        {"plain 8-bit keeps codes", {0xE9, 0x80, 0}, 32765, 10, 1252, 3, {0xE9, 0x80, 0}},
        {"cut lead byte at the end", {'a', 0x82, 0}, 932, 10, 1200, 4, {'a', 0, 0, 0}},
        {"cut lead byte, general path", {'a', 0xB0, 0}, 949, 10, 1200, 6, {'a', 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Bytes out;
        EXPECT_EQ(Convert(c.source, c.from, c.size, c.to, &out), c.result) << c.name;
        // Convert leaves out empty when the result is not positive, so only positive results are
        // compared.
        if (c.result > 0) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
}

TEST(CharCode, ConvertsSingleCharacters) {
    struct Case {
        uint32_t code;
        CHAR_CODE_FORMAT from, to;
        uint32_t expected;
    };
    // 0 signals that the character has no mapping; when both formats are the same unrecognised
    // one, the code comes back unchanged.
    const Case cases[] = {
        {0x82A0, 932, 1200, 0x3042},     {0x3042, 65001, 932, 0x82A0}, {0x82A0, 932, 936, 0xA4A2},
        {0xB1, 932, 32765, 0xB1},        {0x82A0, 932, 32765, 0},      {0x1F600, 1200, 932, 0},
        {0x1F600, 1200, 32767, 0x1F600}, {0x80, 1252, 32764, 0xA4},    {0x20AC, 1201, 32765, 0},
        {0xE9, 32765, 932, 0xE9},        {0x41, 999, 1200, 0},         {0x41, 1200, 999, 0},
        {0x12345, 932, 1200, 0},         {0x300, 1252, 1200, 0},       {0x41, 999, 999, 0x41},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharCode_ConvertChar(c.code, c.from, c.to), c.expected)
            << std::hex << c.code << " " << std::dec << c.from << "->" << c.to;
}

TEST(CharCode, WalksCharacters) {
    // The characters start at offsets 0, 1, 4 and 8, and the terminator sits at 9.
    Bytes text = Encode(U"aあ\U0001F600b", 65001); // 1 + 3 + 4 + 1 bytes
    const uint8_t *t = text.data();
    EXPECT_EQ(CharCode_GetCharNum(t, 65001), 4);
    EXPECT_EQ(CharCode_GetCharAddress(t, 65001, 0), t);
    EXPECT_EQ(CharCode_GetCharAddress(t, 65001, 2), t + 4);
    // Index 4 is the terminator's address; anything past it gives null.
    EXPECT_EQ(CharCode_GetCharAddress(t, 65001, 4), t + 9);
    EXPECT_EQ(CharCode_GetCharAddress(t, 65001, 5), nullptr);
    uint32_t codes[5];
    // 20 bytes are five 4-byte codes, the terminating zero included; a null array still reports
    // the size.
    EXPECT_EQ(CharCode_StringToCodeArray(t, 65001, codes), 20);
    EXPECT_EQ(codes[1], 0x3042u);
    EXPECT_EQ(codes[2], 0x1F600u);
    EXPECT_EQ(codes[4], 0u);
    EXPECT_EQ(CharCode_StringToCodeArray(t, 65001, nullptr), 20);
    uint32_t one[1] = {7};
    // Empty text and an unknown format both give just the zero code, 4 bytes.
    EXPECT_EQ(CharCode_StringToCodeArray("", 932, one), 4);
    EXPECT_EQ(one[0], 0u);
    one[0] = 7;
    EXPECT_EQ(CharCode_StringToCodeArray("abc", 4711, one), 4);
    EXPECT_EQ(one[0], 0u);
    // Shift-JIS lead bytes at the edges of their ranges (0x81-0x9F, 0xE0-0xFC) take the next byte; the
    // bytes just outside them stand alone.
    struct SjisRow {
        Bytes text;
        int chars;
        int secondAt; // byte offset of the second character
    } sjis[] = {
        {{0x9F, 0x40, 'a', 0}, 2, 2}, {{0xE0, 0x40, 'a', 0}, 2, 2}, {{0xFC, 0x40, 'a', 0}, 2, 2},
        {{0x81, 0x40, 'a', 0}, 2, 2}, {{0x80, 0x40, 'a', 0}, 3, 1}, {{0xA0, 0x40, 'a', 0}, 3, 1},
        {{0xDF, 0x40, 'a', 0}, 3, 1}, {{0xFD, 0x40, 'a', 0}, 3, 1},
    };
    for (const SjisRow &row : sjis) {
        const uint8_t *p = row.text.data();
        EXPECT_EQ(CharCode_GetCharNum(p, 932), row.chars) << std::hex << (int)p[0];
        EXPECT_EQ(CharCode_GetCharAddress(p, 932, 1), p + row.secondAt) << std::hex << (int)p[0];
        EXPECT_EQ(CharCode_GetCharBytes(p, 932), row.secondAt) << std::hex << (int)p[0];
        int bytes = 0;
        EXPECT_EQ(CharCode_GetCharCode(p, 932, &bytes),
                  row.secondAt == 2 ? (uint32_t)(p[0] << 8 | 0x40) : p[0]);
        EXPECT_EQ(bytes, row.secondAt);
    }
    // A byte that cannot start a UTF-8 character is stepped over.
    const uint8_t bad[] = {'a', 0x80, 0xBF, 'b', 0};
    // Each stray byte counts as one character, so 'a', 0x80, 0xBF, 'b' count as four.
    EXPECT_EQ(CharCode_GetCharNum(bad, 65001), 4);
}

// UTF-8 that would hide a character is invalid: overlong forms, encoded surrogates, values above
// U+10FFFF and the old 5- and 6-byte forms. Every reader treats them as it treats a stray byte: the
// character reader gives U+FFFD for one byte, the size reader -1, and a conversion ends there.
TEST(CharCode, UTF8ThatHidesACharacterIsInvalid) {
    struct Case {
        const char *name;
        Bytes text;
    };
    const Case invalid[] = {
        {"overlong slash C0 AF", {0xC0, 0xAF}},         {"overlong C1 BF", {0xC1, 0xBF}},
        {"overlong three bytes", {0xE0, 0x80, 0xAF}},   {"overlong four bytes", {0xF0, 0x80, 0x80, 0xAF}},
        {"high surrogate", {0xED, 0xA0, 0x80}},         {"low surrogate", {0xED, 0xBF, 0xBF}},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}},   {"lead F5", {0xF5, 0x80, 0x80, 0x80}},
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}}, {"six bytes", {0xFC, 0x80, 0x80, 0x80, 0x80, 0xAF}},
        {"continuation missing", {0xC3, 0x41}},
    };
    for (const Case &c : invalid) {
        // The leading 'x' gives the conversion one valid character before the invalid bytes, so
        // the UTF-16 output is 'x' plus its terminator, 4 bytes.
        Bytes text = {'x'};
        text.insert(text.end(), c.text.begin(), c.text.end());
        text.push_back(0);
        int bytes = 0;
        EXPECT_EQ(CharCode_GetCharCode(text.data() + 1, 65001, &bytes), 0xFFFDu) << c.name;
        EXPECT_EQ(bytes, 1) << c.name;
        EXPECT_EQ(CharCode_GetCharBytes(text.data() + 1, 65001), -1) << c.name;
        Bytes out;
        EXPECT_EQ(Convert(text, 65001, 64, 1200, &out), 4) << c.name;
        EXPECT_EQ(out, (Bytes{'x', 0, 0, 0})) << c.name;
    }
    // The edges that are well-formed still decode.
    struct Valid {
        Bytes text;
        uint32_t code;
    } valid[] = {
        {{0xC2, 0x80}, 0x80},
        {{0xE0, 0xA0, 0x80}, 0x800},
        {{0xED, 0x9F, 0xBF}, 0xD7FF},
        {{0xEE, 0x80, 0x80}, 0xE000},
        {{0xF0, 0x90, 0x80, 0x80}, 0x10000},
        {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
        {{0xEF, 0xBF, 0xBD}, 0xFFFD},
    };
    for (const Valid &v : valid) {
        Bytes text = v.text;
        text.push_back(0);
        int bytes = 0;
        EXPECT_EQ(CharCode_GetCharCode(text.data(), 65001, &bytes), v.code);
        EXPECT_EQ(bytes, (int)v.text.size());
        EXPECT_EQ(CharCode_GetCharBytes(text.data(), 65001), (int)v.text.size());
        Bytes out;
        // 32766 is little-endian with 4-byte units, so 8 bytes are the code plus the terminator;
        // the three low bytes hold every valid code.
        ASSERT_EQ(Convert(text, 65001, 64, 32766, &out), 8) << std::hex << v.code;
        EXPECT_EQ((uint32_t)out[0] | (uint32_t)out[1] << 8 | (uint32_t)out[2] << 16, v.code);
    }
}

TEST(CharCode, DefaultFormatsFollowTheOEMCodePage) {
    // The stand-in's OEM code page is 932.
    CharCode_SetupDefaultFormats();
    EXPECT_EQ(CharCode_GetDefaultCharSet(), 1);
    EXPECT_EQ(CharCode_GetDefaultCharFormat(), 932);
    EXPECT_EQ(CharCode_GetDefaultWCharFormat(), 1200);
    CharCode_SetDefaultCharFormat(65001);
    // A format set explicitly survives a later setup.
    CharCode_SetupDefaultFormats();
    EXPECT_EQ(CharCode_GetDefaultCharFormat(), 65001);
    // Restores 932 for the tests that run after this one in the same process.
    CharCode_SetDefaultCharFormat(932);
    // The format expected for each char set from 0 to 6.
    const CHAR_CODE_FORMAT bySet[] = {932, 932, 949, 950, 936, 1252, 32764};
    for (int s = 0; s < 7; s++)
        EXPECT_EQ(CharCode_FormatOfCharSet(s), bySet[s]);
}
