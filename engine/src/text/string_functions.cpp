// String functions by character-code format.
#include "text/string_functions.h"

#include <cstddef>

namespace {

// Only UTF-16BE and UTF-32BE count as big-endian. Every other format is read little-endian, which
// makes no difference for one-byte units.
bool Str_BigEndian(CHAR_CODE_FORMAT format) {
    return format == CHARCODE_UTF16BE || format == CHARCODE_UTF32BE;
}

// The value of unit i of text.
inline uint32_t Str_Unit(const uint8_t *p, size_t i, int unit, bool be) {
    // i counts units, so the byte offset is i times the unit size. For example, unit 2 and i 3
    // start at byte 6.
    p += i * (size_t)unit;
    switch (unit) {
    case 1:
        return p[0];
    case 2:
        // For example, bytes 12 34 read big-endian give 0x1234, and read little-endian give
        // 0x3412.
        return be ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
    // Any unit size other than 1 or 2 is read as four bytes. Every caller in this file gets unit
    // from CharCode_GetUnitSize and has already returned if it was negative.
    default:
        return be ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                  : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
}

// A unit is a terminator only when all of its bytes are zero. So a UTF-16 'A' stored as 41 00 is
// not taken for one.
inline bool Str_IsZero(const uint8_t *p, size_t i, int unit) {
    p += i * (size_t)unit;
    for (int k = 0; k < unit; k++)
        if (p[k]) return false;
    return true;
}

// Counts the units before the first all-zero unit, leaving the terminator out. The text must
// contain a terminator.
size_t Str_Length(const uint8_t *p, int unit) {
    size_t n = 0;
    while (!Str_IsZero(p, n, unit))
        n++;
    return n;
}

// The copy goes byte by byte, so neither pointer has to be aligned to the unit size.
void Str_CopyUnits(uint8_t *dst, const uint8_t *src, size_t units, int unit) {
    size_t bytes = units * (size_t)unit;
    for (size_t i = 0; i < bytes; i++)
        dst[i] = src[i];
}

void Str_ZeroUnits(uint8_t *dst, size_t units, int unit) {
    size_t bytes = units * (size_t)unit;
    for (size_t i = 0; i < bytes; i++)
        dst[i] = 0;
}

} // namespace

// A negative unit size marks an unrecognised format and gives length 0. The result is in units,
// not bytes: "AB" in UTF-16 gives 2.
int CharCode_strlen(CHAR_CODE_FORMAT format, const void *text) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return 0;
    return (int)Str_Length((const uint8_t *)text, unit);
}

void CharCode_strcpy(CHAR_CODE_FORMAT format, void *destination, const void *source) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return;
    size_t n = Str_Length((const uint8_t *)source, unit);
    // Copies n + 1 units so the terminator comes along, and the destination must hold all of them.
    Str_CopyUnits((uint8_t *)destination, (const uint8_t *)source, n + 1, unit);
}

void CharCode_strcpy_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source) {
    int unit = CharCode_GetUnitSize(format);
    // size is in bytes. Fewer bytes than one unit leave no room even for the terminator, so
    // nothing is written.
    if (unit < 0 || size < unit) return;
    const uint8_t *src = (const uint8_t *)source;
    // Whole units that fit, less one for the terminator. For example, size 9 with 2-byte units
    // gives 4 units and a limit of 3.
    size_t limit = (size_t)(size / unit) - 1, n = 0;
    while (n < limit && !Str_IsZero(src, n, unit))
        n++;
    Str_CopyUnits((uint8_t *)destination, src, n, unit);
    // The terminator goes right after the copied units, so a source longer than limit is cut short
    // and still ends in a zero unit.
    Str_ZeroUnits((uint8_t *)destination + n * unit, 1, unit);
}

void CharCode_strcat(CHAR_CODE_FORMAT format, void *destination, const void *source) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return;
    uint8_t *dst = (uint8_t *)destination;
    // Starts writing source at the byte offset of the destination's terminator, overwriting it.
    CharCode_strcpy(format, dst + Str_Length(dst, unit) * unit, source);
}

void CharCode_strcat_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return;
    uint8_t *dst = (uint8_t *)destination;
    // The byte length of the text already in destination, computed in long long rather than int.
    long long length = (long long)Str_Length(dst, unit) * unit;
    // Returns when at most one unit is left after the current text, which holds only the
    // terminator already there. For example, with size 8 and unit 2, length 6 returns at once,
    // while length 4 appends one unit.
    if (length >= (long long)size - unit) return;
    // The bound passed on is the bytes left after the current text.
    CharCode_strcpy_s(format, dst + length, (int)(size - length), source);
}

void CharCode_strncpy(CHAR_CODE_FORMAT format, void *destination, const void *source, int count) {
    int unit = CharCode_GetUnitSize(format);
    // count is in units, and zero or a negative count writes nothing.
    if (unit < 0 || count <= 0) return;
    const uint8_t *src = (const uint8_t *)source;
    uint8_t *dst = (uint8_t *)destination;
    size_t n = 0;
    // Stops at count units or at the source's terminator, whichever comes first.
    while (n < (size_t)count && !Str_IsZero(src, n, unit))
        n++;
    Str_CopyUnits(dst, src, n, unit);
    // Fills the rest of count with zero units; for example, count 5 with source "ab" copies 2
    // units and writes 3 zero units. A source of count or more units gets no terminator.
    Str_ZeroUnits(dst + n * unit, (size_t)count - n, unit);
}

void CharCode_strncpy_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source, int count) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0 || size < unit) return;
    // Caps count at the units that fit in size bytes. For example, size 10 with unit 2 turns count
    // 8 into 5.
    if (count > size / unit) count = size / unit;
    CharCode_strncpy(format, destination, source, count);
}

int CharCode_strcmp(CHAR_CODE_FORMAT format, const void *first, const void *second) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return 0;
    // Units are compared as decoded values rather than bytes, so big- and little-endian texts sort
    // by the same values.
    bool be = Str_BigEndian(format);
    const uint8_t *a = (const uint8_t *)first, *b = (const uint8_t *)second;
    for (size_t i = 0;; i++) {
        uint32_t x = Str_Unit(a, i, unit, be), y = Str_Unit(b, i, unit, be);
        // The first unequal units decide. A text that ends first has a zero unit there, which is
        // smaller, so a prefix sorts before the longer text.
        if (x != y) return x < y ? -1 : 1;
        // x equals y here, so a zero means both texts ended at the same place.
        if (!x) return 0;
    }
}

int CharCode_strcmp_ascii(CHAR_CODE_FORMAT format, const void *text, const char *plain) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return 0;
    bool be = Str_BigEndian(format);
    const uint8_t *a = (const uint8_t *)text;
    const uint8_t *b = (const uint8_t *)plain;
    for (size_t i = 0;; i++) {
        // Each byte of plain is an unsigned value compared with a whole unit. So "A" matches a
        // UTF-16 unit of 0x41.
        uint32_t x = Str_Unit(a, i, unit, be), y = b[i];
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

void *CharCode_strchr(CHAR_CODE_FORMAT format, const void *text, uint32_t code) {
    if (CharCode_GetUnitSize(format) < 0) return nullptr;
    const uint8_t *p = (const uint8_t *)text;
    int bytes;
    uint32_t c;
    // Walks characters through CharCode_GetCharCode and steps by the byte count it reports. The
    // match is therefore on whole character codes, and the pointer returned is the first byte of
    // the matching character.
    while ((c = CharCode_GetCharCode(p, format, &bytes)) != 0) {
        if (c == code) return (void *)p;
        p += bytes;
    }
    return nullptr;
}

void *CharCode_strstr(CHAR_CODE_FORMAT format, const void *text, const void *pattern) {
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return nullptr;
    const uint8_t *t = (const uint8_t *)text, *pat = (const uint8_t *)pattern;
    // Empty text gives null even when the pattern is empty.
    if (Str_IsZero(t, 0, unit)) return nullptr;
    size_t patLength = Str_Length(pat, unit);
    if (patLength == 0) return (void *)t;
    size_t patBytes = patLength * unit;
    // Moves one unit at a time, so a match can start only on a unit boundary.
    for (const uint8_t *p = t; !Str_IsZero(p, 0, unit); p += unit) {
        size_t k = 0;
        // A zero unit of text differs from every pattern unit, so the compare
        // never passes the text's end.
        while (k < patBytes && p[k] == pat[k])
            k++;
        // Every byte of the pattern matched at p.
        if (k == patBytes) return (void *)p;
    }
    return nullptr;
}

void *CharCode_strupr(CHAR_CODE_FORMAT format, void *text) {
    // An unrecognised format leaves the text unchanged.
    if (CharCode_GetUnitSize(format) < 0) return text;
    uint8_t *p = (uint8_t *)text;
    int bytes;
    uint32_t c;
    while ((c = CharCode_GetCharCode(p, format, &bytes)) != 0) {
        // Only a to z are changed, and each is written at its own place. p then advances by the
        // byte count that was read.
        if (c >= 'a' && c <= 'z') CharCode_PutCharCodeUnbounded(c - 32, format, p);
        p += bytes;
    }
    return text;
}

void *CharCode_itoa(CHAR_CODE_FORMAT format, int value, void *buffer, int radix) {
    if (CharCode_GetUnitSize(format) < 0) return buffer;
    uint8_t *out = (uint8_t *)buffer;
    // A radix outside 2 to 36 writes only the terminator below.
    if (radix >= 2 && radix <= 36) {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        // 40 bytes hold the longest result: 32 binary digits and a sign.
        char text[40];
        int n = 0;
        // Negates in unsigned arithmetic, so INT_MIN gives 2147483648 with no int overflow.
        uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
        // The do-while produces "0" for a zero value.
        do {
            // Digits come out least significant first and are emitted back to front below. For
            // example, -26 in radix 16 collects "a1-" and writes "-1a".
            text[n++] = digits[magnitude % (uint32_t)radix];
            magnitude /= (uint32_t)radix;
        } while (magnitude);
        if (value < 0) text[n++] = '-';
        while (n > 0)
            out += CharCode_PutCharCodeUnbounded((uint32_t)text[--n], format, out);
    }
    // The terminator goes at out, which has moved on by each character's byte count.
    CharCode_PutCharCodeUnbounded(0, format, out);
    return buffer;
}

// The Char_ wrappers use whatever format CharCode_GetDefaultCharFormat reports. Sizes stay in
// bytes and results in units.
int Char_strlen(const char *text) {
    return CharCode_strlen(CharCode_GetDefaultCharFormat(), text);
}
void Char_strcpy(char *destination, const char *source) {
    CharCode_strcpy(CharCode_GetDefaultCharFormat(), destination, source);
}
void Char_strcpy_s(char *destination, int size, const char *source) {
    CharCode_strcpy_s(CharCode_GetDefaultCharFormat(), destination, size, source);
}
void Char_strcat_s(char *destination, int size, const char *source) {
    CharCode_strcat_s(CharCode_GetDefaultCharFormat(), destination, size, source);
}
int Char_strcmp(const char *first, const char *second) {
    return CharCode_strcmp(CharCode_GetDefaultCharFormat(), first, second);
}

// The WChar_ wrappers use CharCode_GetDefaultWCharFormat the same way.
int WChar_strlen(const char16_t *text) {
    return CharCode_strlen(CharCode_GetDefaultWCharFormat(), text);
}
void WChar_strcpy(char16_t *destination, const char16_t *source) {
    CharCode_strcpy(CharCode_GetDefaultWCharFormat(), destination, source);
}
// size is in bytes, as in CharCode_strcpy_s, so an array is passed with sizeof and not with its
// element count.
void WChar_strcpy_s(char16_t *destination, int size, const char16_t *source) {
    CharCode_strcpy_s(CharCode_GetDefaultWCharFormat(), destination, size, source);
}
void WChar_strcat(char16_t *destination, const char16_t *source) {
    CharCode_strcat(CharCode_GetDefaultWCharFormat(), destination, source);
}
void WChar_strcat_s(char16_t *destination, int size, const char16_t *source) {
    CharCode_strcat_s(CharCode_GetDefaultWCharFormat(), destination, size, source);
}
void WChar_strncpy_s(char16_t *destination, int size, const char16_t *source, int count) {
    CharCode_strncpy_s(CharCode_GetDefaultWCharFormat(), destination, size, source, count);
}
int WChar_strcmp(const char16_t *first, const char16_t *second) {
    return CharCode_strcmp(CharCode_GetDefaultWCharFormat(), first, second);
}
// code widens to uint32_t, so only codes that fit in one char16_t can be searched for.
char16_t *WChar_strchr(const char16_t *text, char16_t code) {
    return (char16_t *)CharCode_strchr(CharCode_GetDefaultWCharFormat(), text, code);
}
char16_t *WChar_strstr(const char16_t *text, const char16_t *pattern) {
    return (char16_t *)CharCode_strstr(CharCode_GetDefaultWCharFormat(), text, pattern);
}
char16_t *WChar_strupr(char16_t *text) {
    return (char16_t *)CharCode_strupr(CharCode_GetDefaultWCharFormat(), text);
}
char16_t *WChar_itoa(int value, char16_t *buffer, int radix) {
    return (char16_t *)CharCode_itoa(CharCode_GetDefaultWCharFormat(), value, buffer, radix);
}
