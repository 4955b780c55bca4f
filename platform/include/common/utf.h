#pragma once
// UTF-8 <-> UTF-16 conversion for the platform: Windows text is UTF-16, while
// SDL, the file system and the terminal speak UTF-8.
#include <cstddef>
#include <string>

// What UTF-16 to UTF-8 conversion does with a surrogate that has no partner.
enum UtfUnpaired {
    UTF_UNPAIRED_REPLACE, // write U+FFFD in its place
    UTF_UNPAIRED_REJECT,  // fail the whole conversion
};

// Decodes one UTF-8 sequence at text[*i] (i < length), advancing *i. A
// malformed sequence (bad lead or continuation byte, cut off, overlong, a
// surrogate, past U+10FFFF) gives U+FFFD and consumes a single byte.
char32_t Utf_DecodeUtf8(const char *text, size_t length, size_t *i);

void Utf_AppendUtf8(std::string *out, char32_t c);
void Utf_AppendUtf16(std::u16string *out, char32_t c);

// Converts `length` units of UTF-16 into *out; false only when `unpaired` is
// UTF_UNPAIRED_REJECT and a lone surrogate turns up.
bool Utf_ToUtf8(const char16_t *text, size_t length, UtfUnpaired unpaired, std::string *out);
// Zero-terminated text (null gives ""), lone surrogates as U+FFFD.
std::string Utf_ToUtf8(const char16_t *text);

// Malformed UTF-8 becomes U+FFFD (see Utf_DecodeUtf8).
std::u16string Utf_ToUtf16(const char *text, size_t length);
// Zero-terminated text (null gives "").
std::u16string Utf_ToUtf16(const char *text);
std::u16string Utf_ToUtf16(const std::string &text);
