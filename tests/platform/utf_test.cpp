// The platform's UTF-8 <-> UTF-16 conversion, shared by the file, window,
// clipboard and debug-output code.
#include "common/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf, Utf16ToUtf8EncodesEveryLengthAndPolicyDecidesLoneSurrogates) {
    struct Case {
        std::u16string in;
        bool rejected;        // under UTF_UNPAIRED_REJECT
        std::string replaced; // under UTF_UNPAIRED_REPLACE
    };
    const Case cases[] = {
        {u"", false, ""},
        {u"A\u00E9\u3042", false, "A\xC3\xA9\xE3\x81\x82"},
        {u"\U0001F600x", false, "\xF0\x9F\x98\x80x"},
        {u"\U0010FFFF", false, "\xF4\x8F\xBF\xBF"},
        {std::u16string(1, 0xD83D) + u"x", true, "\xEF\xBF\xBDx"},          // high, then no low
        {std::u16string(1, 0xD83D), true, "\xEF\xBF\xBD"},                  // high at the very end
        {std::u16string(1, 0xDE00) + u"x", true, "\xEF\xBF\xBDx"},          // low on its own
        {std::u16string{0xDE00, 0xD83D}, true, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // pair in the wrong order
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Utf_ToUtf8(c.in.data(), c.in.size(), UTF_UNPAIRED_REJECT, &out), !c.rejected);
        if (!c.rejected) {
            EXPECT_EQ(out, c.replaced);
        }
        ASSERT_TRUE(Utf_ToUtf8(c.in.data(), c.in.size(), UTF_UNPAIRED_REPLACE, &out));
        EXPECT_EQ(out, c.replaced);
        EXPECT_EQ(Utf_ToUtf8(c.in.c_str()), c.replaced);
    }
    // A pair split by the length limit is a lone high surrogate.
    const std::u16string pair = u"\U0001F600";
    std::string out;
    EXPECT_FALSE(Utf_ToUtf8(pair.data(), 1, UTF_UNPAIRED_REJECT, &out));
    EXPECT_EQ(Utf_ToUtf8(nullptr), "");
}

TEST(Utf, Utf8ToUtf16ReplacesEachMalformedByte) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const std::u16string bad(1, 0xFFFD);
    const Case cases[] = {
        {"A\xC3\xA9\xE3\x81\x82", u"A\u00E9\u3042"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x80x", bad + u"x"},                       // continuation byte first
        {"\xC0\xAF", bad + bad},                     // overlong '/'
        {"\xE0\x80\xAF", bad + bad + bad},           // overlong three-byte form
        {"\xED\xA0\x80", bad + bad + bad},           // encoded surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad}, // past U+10FFFF
        {"\xE3\x81", bad + bad},                     // cut off at the end
        {"\xE3\x81x", bad + bad + u"x"},             // cut off by a plain byte
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf_ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf_ToUtf16((const char *)nullptr), u"");
    EXPECT_EQ(Utf_ToUtf16("stops\0here"), u"stops");
}

} // namespace
