/*
 * Converts between UTF-8, UTF-16 and code points. Malformed UTF-8 becomes U+FFFD one byte at a
 * time, so decoding always moves forward. Unpaired UTF-16 surrogates are either replaced or make
 * the conversion fail, as the caller chooses. The encoders expect valid code points.
 */
#include "common/utf.h"

#include <cstring>

// Requires *i < length. It moves *i past one code point; on a bad sequence only the lead byte is
// skipped, so the next call starts again on the byte that follows.
char32_t Utf_DecodeUtf8(const char *text, size_t length, size_t *i) {
    const unsigned char lead = (unsigned char)text[*i];
    int extra;
    char32_t c;
    if (lead < 0x80) {
        ++*i;
        return lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        extra = 3;
        c = lead & 0x07;
    } else {
        ++*i;
        return 0xFFFD;
    }
    // The sequence's last byte must lie before length.
    if (*i + extra >= length) {
        ++*i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; k++) {
        const unsigned char b = (unsigned char)text[*i + k];
        if ((b & 0xC0) != 0x80) {
            ++*i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
        (extra == 3 && (c < 0x10000 || c > 0x10FFFF))) {
        ++*i;
        return 0xFFFD;
    }
    *i += extra + 1;
    return c;
}

void Utf_AppendUtf8(std::string *out, char32_t c) {
    if (c < 0x80) {
        out->push_back((char)c);
    } else if (c < 0x800) {
        out->push_back((char)(0xC0 | (c >> 6)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back((char)(0xE0 | (c >> 12)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (c >> 18)));
        out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    }
}

void Utf_AppendUtf16(std::u16string *out, char32_t c) {
    if (c >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
        out->push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
        out->push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out->push_back((char16_t)c);
    }
}

bool Utf_ToUtf8(const char16_t *text, size_t length, UtfUnpaired unpaired, std::string *out) {
    out->clear();
    // length is only a lower bound, since each unit takes one to three bytes.
    out->reserve(length);
    for (size_t i = 0; i < length; i++) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xE000) {
            // A high surrogate pairs only with a low one right after it. A lone low surrogate, or
            // a high one at the end, is unpaired.
            if (c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                i++;
            } else if (unpaired == UTF_UNPAIRED_REJECT) {
                return false;
            } else {
                c = 0xFFFD;
            }
        }
        Utf_AppendUtf8(out, c);
    }
    return true;
}

std::string Utf_ToUtf8(const char16_t *text) {
    std::string out;
    // A null pointer gives an empty string. Replace mode cannot fail, so the result is not
    // checked.
    if (text) Utf_ToUtf8(text, std::char_traits<char16_t>::length(text), UTF_UNPAIRED_REPLACE, &out);
    return out;
}

std::u16string Utf_ToUtf16(const char *text, size_t length) {
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length;)
        Utf_AppendUtf16(&out, Utf_DecodeUtf8(text, length, &i));
    return out;
}

std::u16string Utf_ToUtf16(const char *text) {
    return text ? Utf_ToUtf16(text, std::strlen(text)) : std::u16string();
}

std::u16string Utf_ToUtf16(const std::string &text) {
    return Utf_ToUtf16(text.data(), text.size());
}
