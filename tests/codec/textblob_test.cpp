/*
 * Tests a text encoding that turns bytes into characters from a set of 128, seven bits per
 * character. Pack_EncodeTextBlob writes a blob and DecodeTextEncodedData reads it back, returning
 * the byte count or -1 on bad input; given a null destination it returns only the count. The first
 * five characters hold a 32-bit byte count, and the payload follows, most significant bit first. A
 * last pair of tests feeds the decoded text to the LZ decoder and renders a blob as C++ source.
 */
#include "codec/textblob.h"
#include "codec/textblob_code.h"
#include "codec/lz.h"
#include "textblob_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Spells a blob by 7-bit values rather than by characters, so the expected layouts can be written
// as numbers.
std::string Chars(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values)
        s.push_back((char)TextBlob_CharOfValue(v));
    return s;
}

} // namespace

// Checks that the 128 values give 128 distinct characters, none of them the NUL that ends the
// decoder's C string, a quote or a backslash.
TEST(TextBlob, CharacterSetHasOneCharacterPerValue) {
    std::set<unsigned> seen;
    for (unsigned v = 0; v < 128; v++) {
        unsigned c = TextBlob_CharOfValue(v);
        EXPECT_NE(c, 0u);
        EXPECT_NE(c, (unsigned)'"');
        EXPECT_NE(c, (unsigned)'\\');
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 128u);
}

TEST(TextBlob, DecodesTheBitLayout) {
    // N = 1: bytes 01 00 00 00 give the bit string 0000000 1000000 0000000...
    // Payload 0xAB: 1010101 1000000.
    std::string s = Chars({0, 64, 0, 0, 0, 0x55, 64});
    unsigned char out[1] = {0};
    // The same string decodes to the same count whether or not a destination is given.
    EXPECT_EQ(DecodeTextEncodedData(s.c_str(), nullptr), 1);
    EXPECT_EQ(DecodeTextEncodedData(s.c_str(), out), 1);
    EXPECT_EQ(out[0], 0xAB);

    // N = 0x01020304 in the size characters, no payload needed to read it.
    std::string big = Chars({0x04 >> 1, (0x04 & 1) << 6 | 0x03 >> 2, (0x03 & 3) << 5 | 0x02 >> 3,
                             (0x02 & 7) << 4 | 0x01 >> 4, (0x01 & 15) << 3});
    EXPECT_EQ(DecodeTextEncodedData(big.c_str(), nullptr), -1) << "payload missing";
}

TEST(TextBlob, GroupLengths) {
    struct Case {
        size_t n, chars;
    };
    // Each pair is a byte count and its text length: 5 size characters plus ceil(8n/7), e.g. 8
    // bytes are 64 bits, so 10 characters and 15 in all; 15 bytes are 120 bits, so 18 and 23.
    const Case cases[] = {{0, 5}, {1, 7}, {6, 12}, {7, 13}, {8, 15}, {14, 21}, {15, 23}};
    for (const Case &c : cases) {
        std::vector<uint8_t> data(c.n);
        for (size_t i = 0; i < c.n; i++)
            data[i] = (uint8_t)(0xF0 ^ (i * 37));
        std::string text = Pack_EncodeTextBlob(data.data(), data.size());
        EXPECT_EQ(text.size(), c.chars) << c.n;
        EXPECT_EQ(TextBlob_EncodedLength(c.n), c.chars) << c.n;
        // The 0xCD guard byte after n bytes catches a write past the decoded size.
        std::vector<uint8_t> out(c.n + 1, 0xCD);
        EXPECT_EQ(DecodeTextEncodedData(text.c_str(), out.data()), (int)c.n);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << c.n;
        EXPECT_EQ(out[c.n], 0xCD) << "wrote past N=" << c.n;
        // One character less, and the blob is refused without a write.
        std::string cut = text.substr(0, text.size() - 1);
        std::vector<uint8_t> untouched(c.n + 1, 0xCD);
        // The cut blob is refused before any byte is written, so the guard-filled buffer must stay
        // as it was.
        EXPECT_EQ(DecodeTextEncodedData(cut.c_str(), untouched.data()), -1) << c.n;
        EXPECT_EQ(untouched, std::vector<uint8_t>(c.n + 1, 0xCD));
    }
}

TEST(TextBlob, SecondGroupOfEightReadsOnlyTwoCharacters) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 0x99};
    std::string text = Pack_EncodeTextBlob(data.data(), data.size());
    // Characters after the two that byte 7 needs are ignored, whatever they are.
    std::string padded = text + Chars({127, 127, 127});
    std::vector<uint8_t> out(8);
    // The first seven bytes fill eight characters; byte 7 needs two more, and the three padding
    // characters are never read.
    EXPECT_EQ(DecodeTextEncodedData(padded.c_str(), out.data()), 8);
    EXPECT_EQ(out, data);
}

TEST(TextBlob, RefusesCharactersOutsideTheSet) {
    std::vector<uint8_t> data(20, 0x5A);
    std::string text = Pack_EncodeTextBlob(data.data(), data.size());
    for (char bad : {'"', '\\', '\x01', '\xFF'}) {
        std::string damaged = text;
        // Position 9 lies inside the payload of this 20-byte blob.
        damaged[9] = bad;
        EXPECT_EQ(DecodeTextEncodedData(damaged.c_str(), nullptr), -1);
    }
    // A null pointer and an empty string are both refused.
    EXPECT_EQ(DecodeTextEncodedData(nullptr, nullptr), -1);
    EXPECT_EQ(DecodeTextEncodedData("", nullptr), -1);
}

TEST(TextBlob, DecodesInPlaceThroughLZ) {
    std::mt19937 rng(3);
    for (size_t n : {0u, 1u, 7u, 13u, 1000u, 65537u}) {
        std::vector<uint8_t> data(n);
        for (auto &b : data)
            b = (uint8_t)(rng() % 5 * 50);
        std::string text = Pack_EncodeCompressedTextBlob(data.data(), data.size());
        ASSERT_FALSE(text.empty());
        std::vector<char> blob(text.begin(), text.end());
        blob.push_back('\0');
        // Source and destination are the same buffer: byte k comes from characters at 5 + 8k/7 or
        // later, so each write stays behind the reads. The result is the length of the LZ stream,
        // which then bounds the decompression.
        int packed = DecodeTextEncodedData(blob.data(), blob.data());
        ASSERT_GT(packed, 0);
        std::vector<uint8_t> out(n + 1);
        // out has one byte more than the bound passed, so the decoder is held to n.
        EXPECT_EQ(DRA_DecompressLZBounded(blob.data(), (size_t)packed, out.data(), n), (int)n);
        out.resize(n);
        EXPECT_EQ(out, data) << n;
    }
}

// Characters a string literal cannot hold as they are, such as the one for value 92, and the
// quote, backslash and question mark come out as octal escapes.
TEST(TextBlob, CppArrayEscapesWhatALiteralCannotHold) {
    std::string text = Chars({0, 1, 91, 92, 127});
    text += "\"\\?";
    std::string src = Pack_CppCharArray("BLOB", text);
    EXPECT_EQ(src.rfind("char BLOB[] =", 0), 0u);
    EXPECT_NE(src.find("\\240"), std::string::npos); // value 92 -> 0xA0
    EXPECT_NE(src.find("\\042\\134\\077"), std::string::npos);
}
