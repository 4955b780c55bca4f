// Text-blob encoder. The bit order matches the decoder: the 32 bits of the
// byte count (little-endian bytes, each most significant bit first) fill the
// first 5 characters, and every 7 payload bytes fill 8 characters.
#include "textblob_encode.h"

#include "codec/textblob_code.h"
#include "lz_encode.h"

namespace {

// Packs a byte sequence into 7-bit characters, most significant bit first,
// padding the last character with zero bits.
void PackText_AppendBits(std::string &out, const uint8_t *bytes, size_t count, size_t chars) {
    uint32_t acc = 0;
    int bits = 0;
    size_t used = 0;
    for (size_t c = 0; c < chars; c++) {
        while (bits < 7) {
            acc = acc << 8 | (used < count ? bytes[used] : 0);
            used++;
            bits += 8;
        }
        out.push_back((char)TextBlob_CharOfValue((acc >> (bits - 7)) & 0x7F));
        bits -= 7;
    }
}

} // namespace

std::string Pack_EncodeTextBlob(const void *data, size_t size) {
    std::string out;
    if (size > 0x7FFFFFFFu) return out;
    const uint8_t *src = (const uint8_t *)data;
    uint8_t header[4];
    for (int i = 0; i < 4; i++)
        header[i] = (uint8_t)(size >> (8 * i));
    out.reserve(5 + size / 7 * 8 + 8);
    PackText_AppendBits(out, header, 4, 5);
    size_t groups = size / 7, rest = size % 7;
    for (size_t g = 0; g < groups; g++)
        PackText_AppendBits(out, src + g * 7, 7, 8);
    if (rest) PackText_AppendBits(out, src + groups * 7, rest, rest + 1);
    return out;
}

std::string Pack_EncodeCompressedTextBlob(const void *data, size_t size) {
    std::vector<uint8_t> packed = Pack_CompressLZ(data, size);
    if (packed.empty()) return std::string();
    return Pack_EncodeTextBlob(packed.data(), packed.size());
}

std::string Pack_CppCharArray(const std::string &name, const std::string &text) {
    std::string out = "char " + name + "[] =\n";
    const size_t kLine = 96;
    size_t col = 0;
    out += "    \"";
    for (unsigned char c : text) {
        if (col >= kLine) {
            out += "\"\n    \"";
            col = 0;
        }
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back((char)c);
            col++;
        } else {
            static const char digits[] = "01234567";
            out.push_back('\\');
            out.push_back(digits[c >> 6]);
            out.push_back(digits[(c >> 3) & 7]);
            out.push_back(digits[c & 7]);
            col += 4;
        }
    }
    out += "\";\n";
    return out;
}
