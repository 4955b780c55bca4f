/*
 * Builds the 12-byte archive key, applies it to blocks by exclusive-or, and steps through names in
 * the header's code page. DRA_ValidateCodePage settles the code page that DRA_CharBytes,
 * DRA_StringBytes and DRA_UpperName then take. Those three share the unit width from DRA_UnitSize
 * and the unit reader DRA_LoadUnit, so a multi-unit character is always stepped over whole.
 */
#include "file/archive_format.h"

#include <cstring>

uint32_t DRA_ValidateCodePage(uint64_t codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1252:
    case 32764:
    case 32766:
    case 32767:
    case 65001:
        return (uint32_t)codePage;
    default:
        return 932;
    }
}

void DRA_MakeKey(const char *keyString, uint8_t key[DRA_KEY_SIZE]) {
    // strnlen stops at 12, so longer key strings count only their first 12 bytes; "abc" repeats as
    // abcabcabcabc before the transform.
    const size_t length = keyString ? strnlen(keyString, DRA_KEY_SIZE) : 0;
    for (size_t i = 0; i < DRA_KEY_SIZE; i++)
        key[i] = length ? (uint8_t)keyString[i % length] : DRA_DEFAULT_KEY_BYTE;
    for (size_t i = 0; i < DRA_KEY_SIZE; i++) {
        uint8_t b = key[i];
        if (DRA_KEY_COMPLEMENT[i]) b = (uint8_t)~b;
        // A rotation of 0 leaves the byte as it is.
        const int r = DRA_KEY_ROTATE[i] & 7;
        if (r) b = (uint8_t)((b << r) | (b >> (8 - r)));
        key[i] = b ^ DRA_KEY_XOR[i];
    }
}

void DRA_MakeFallbackKey(uint8_t key[DRA_KEY_SIZE]) {
    std::memset(key, DRA_FALLBACK_KEY_BYTE, DRA_KEY_SIZE);
}

void DRA_ApplyKey(void *block, uint64_t length, uint64_t position, const uint8_t key[DRA_KEY_SIZE]) {
    uint8_t *p = (uint8_t *)block;
    // The phase keeps the key aligned to the block's place in the archive: position 14 starts at
    // key[2].
    size_t phase = (size_t)(position % DRA_KEY_SIZE);
    // 24 bytes (a common multiple of the key and of a machine word) of the key
    // from the starting phase, applied three words at a time.
    uint8_t pattern[24];
    for (size_t i = 0; i < sizeof pattern; i++)
        pattern[i] = key[(phase + i) % DRA_KEY_SIZE];
    uint64_t w0, w1, w2;
    std::memcpy(&w0, pattern, 8);
    std::memcpy(&w1, pattern + 8, 8);
    std::memcpy(&w2, pattern + 16, 8);
    uint64_t i = 0;
    // A 30-byte block takes one 24-byte pass, then its last 6 bytes use pattern[0..5]. Since 24 is
    // a multiple of 12, that continues the same phase.
    for (; i + 24 <= length; i += 24) {
        uint64_t a, b, c;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        std::memcpy(&c, p + i + 16, 8);
        a ^= w0;
        b ^= w1;
        c ^= w2;
        std::memcpy(p + i, &a, 8);
        std::memcpy(p + i + 8, &b, 8);
        std::memcpy(p + i + 16, &c, 8);
    }
    for (size_t k = 0; i < length; i++, k++)
        p[i] ^= pattern[k];
}

namespace {

int DRA_UnitSize(uint32_t codePage) {
    switch (codePage) {
    case 1200:
    case 1201:
        return 2;
    case 32766:
    case 32767:
        return 4;
    default:
        return 1;
    }
}

// Code pages 1201 and 32767 are big-endian, the other wide ones little-endian; every other page
// reads a single byte.
uint32_t DRA_LoadUnit(const uint8_t *p, uint32_t codePage) {
    switch (codePage) {
    case 1200:
        return p[0] | (uint32_t)p[1] << 8;
    case 1201:
        return p[1] | (uint32_t)p[0] << 8;
    case 32766:
        return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    case 32767:
        return p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
    default:
        return p[0];
    }
}

} // namespace

size_t DRA_CharBytes(const uint8_t *p, size_t left, uint32_t codePage, uint32_t *code) {
    const int unit = DRA_UnitSize(codePage);
    // A cut-off unit at the end is given a non-ASCII code and consumes what is left (at least 1),
    // so callers still advance.
    if (left < (size_t)unit) {
        *code = 0x80000000u;
        return left ? left : 1;
    }
    uint32_t first = DRA_LoadUnit(p, codePage);
    size_t bytes = (size_t)unit;
    switch (codePage) {
    case 932:
        // A lead byte followed by a zero byte stays a one-byte character, so the terminator is not
        // swallowed.
        if (((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC)) && left >= 2 && p[1])
            bytes = 2;
        break;
    case 936:
    case 949:
    case 950:
        if (first >= 0x81 && first <= 0xFE && left >= 2 && p[1]) bytes = 2;
        break;
    case 1200:
    case 1201:
        if (first >= 0xD800 && first < 0xDC00 && left >= 4) bytes = 4;
        break;
    case 65001:
        // UTF-8 lengths come from the lead byte alone and are capped at what is left: 0xE3 with 2
        // bytes left steps 2.
        bytes = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (bytes > left) bytes = left;
        break;
    default:
        break;
    }
    *code = bytes == (size_t)unit ? first : 0x80000000u | first;
    return bytes;
}

size_t DRA_StringBytes(const void *text, uint32_t codePage) {
    const uint8_t *p = (const uint8_t *)text;
    const int unit = DRA_UnitSize(codePage);
    size_t bytes = 0;
    for (;;) {
        bool zero = true;
        for (int i = 0; i < unit; i++)
            zero = zero && p[bytes + i] == 0;
        if (zero) return bytes;
        bytes += (size_t)unit;
    }
}

uint16_t DRA_UpperName(uint8_t *name, size_t bytes, uint32_t codePage) {
    const int unit = DRA_UnitSize(codePage);
    // The byte that holds an ASCII value within a unit.
    const size_t low = codePage == 1201 ? 1 : codePage == 32767 ? 3 : 0;
    for (size_t i = 0; i < bytes;) {
        uint32_t code;
        const size_t step = DRA_CharBytes(name + i, bytes - i, codePage, &code);
        // Only one-unit characters are changed, so trail bytes of double-byte characters are left
        // alone.
        if (step == (size_t)unit && code >= 'a' && code <= 'z') name[i + low] = (uint8_t)(code - 32);
        i += step;
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; i++)
        sum += name[i];
    return (uint16_t)sum;
}
