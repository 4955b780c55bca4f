// The character set of text blobs: 128 characters for the 7-bit values 0 to
// 127. Values 0 to 91 are the printable ASCII characters other than '"', '\\'
// and '?', so that most of a blob reads as plain text inside a C++ string
// literal; values 92 to 127 are the bytes 0xA0 to 0xC3. Shared by the engine's
// decoder and the encoder in tools/pack, so the two can never disagree.
#pragma once

#include <cstdint>

constexpr int TEXTBLOB_VALUE_COUNT = 128;
constexpr int TEXTBLOB_PRINTABLE_COUNT = 92;
constexpr uint8_t TEXTBLOB_HIGH_FIRST = 0xA0;

constexpr uint8_t TextBlob_CharOfValue(unsigned value) {
    if (value >= (unsigned)TEXTBLOB_PRINTABLE_COUNT)
        return (uint8_t)(TEXTBLOB_HIGH_FIRST + value - TEXTBLOB_PRINTABLE_COUNT);
    unsigned c = 0x20 + value;
    if (c >= '"') c++;
    if (c >= '?') c++;
    if (c >= '\\') c++;
    return (uint8_t)c;
}
