// Text-blob decoder. The whole string is checked before the first byte is
// written, so that a damaged blob leaves the destination untouched, and the
// output then runs strictly forward: byte 7g+k is written after characters
// 5+8g+k and 5+8g+k+1 were read, never before, which lets the destination be
// the source itself.
#include "codec/textblob.h"

#include "codec/textblob_code.h"

#include <climits>
#include <cstdint>

namespace {

constexpr uint8_t kInvalid = 0xFF;

struct TEXTBLOB_TABLE {
    uint8_t ValueOfChar[256];
};

constexpr TEXTBLOB_TABLE TextBlob_BuildTable() {
    TEXTBLOB_TABLE table{};
    for (int c = 0; c < 256; c++)
        table.ValueOfChar[c] = kInvalid;
    for (unsigned v = 0; v < (unsigned)TEXTBLOB_VALUE_COUNT; v++)
        table.ValueOfChar[TextBlob_CharOfValue(v)] = (uint8_t)v;
    return table;
}

constexpr TEXTBLOB_TABLE TEXTBLOB_CODE_TABLE = TextBlob_BuildTable();

} // namespace

size_t TextBlob_EncodedLength(size_t n) {
    size_t rest = n % 7;
    return 5 + n / 7 * 8 + (rest ? rest + 1 : 0);
}

int DecodeTextEncodedData(const char *source, void *destination) {
    if (!source) return -1;
    const uint8_t *s = (const uint8_t *)source;
    const uint8_t *table = TEXTBLOB_CODE_TABLE.ValueOfChar;
    unsigned v[5];
    for (int i = 0; i < 5; i++) {
        v[i] = table[s[i]];
        if (v[i] == kInvalid) return -1; // also stops at the terminator
    }
    uint32_t n =
        (uint32_t)((v[0] << 1 | v[1] >> 6) & 0xFF) | (uint32_t)((v[1] << 2 | v[2] >> 5) & 0xFF) << 8 |
        (uint32_t)((v[2] << 3 | v[3] >> 4) & 0xFF) << 16 | (uint32_t)((v[3] << 4 | v[4] >> 3) & 0xFF) << 24;
    if (n > (uint32_t)INT_MAX) return -1;

    size_t length = TextBlob_EncodedLength(n);
    for (size_t i = 5; i < length; i++)
        if (table[s[i]] == kInvalid) return -1;
    if (!destination) return (int)n;

    uint8_t *out = (uint8_t *)destination;
    const uint8_t *in = s + 5;
    size_t groups = n / 7;
    for (size_t g = 0; g < groups; g++, in += 8, out += 7) {
        for (int k = 0; k < 7; k++) {
            unsigned a = table[in[k]], b = table[in[k + 1]];
            out[k] = (uint8_t)(a << (k + 1) | b >> (6 - k));
        }
    }
    for (unsigned k = 0; k < n % 7; k++) {
        unsigned a = table[in[k]], b = table[in[k + 1]];
        out[k] = (uint8_t)(a << (k + 1) | b >> (6 - k));
    }
    return (int)n;
}
