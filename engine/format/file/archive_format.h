// The engine's archive format, shared by the reader and the packer: header
// layouts per version, table entry sizes, name entries and the 12-byte key.
//
// The key is obfuscation, not protection: anyone holding the program can read
// or forge an archive it accepts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t DRA_SIGNATURE = 0x5244; // "DR"
constexpr int DRA_MAX_VERSION = 6;
constexpr size_t DRA_KEY_SIZE = 12;
constexpr uint32_t DRA_ATTRIBUTE_DIRECTORY = 0x10;
// Names the reader looks up are at most this many bytes (256 units of 4).
constexpr size_t DRA_MAX_NAME_BYTES = 1023;

// Constants of the format: the byte of the default key (no key string), the
// byte of the fallback key (used untransformed) and the per-position key
// transform: complement, then rotate left, then exclusive-or.
constexpr uint8_t DRA_DEFAULT_KEY_BYTE = 0xA7;
constexpr uint8_t DRA_FALLBACK_KEY_BYTE = 0x5C;
constexpr bool DRA_KEY_COMPLEMENT[DRA_KEY_SIZE] = {true, false, true, true,  false, false,
                                                   true, false, true, false, false, true};
constexpr int DRA_KEY_ROTATE[DRA_KEY_SIZE] = {4, 1, 3, 0, 5, 2, 7, 4, 6, 3, 1, 5};
constexpr uint8_t DRA_KEY_XOR[DRA_KEY_SIZE] = {0x3D, 0xA1, 0x5E, 0xC4, 0x17, 0x9B,
                                               0x62, 0xF0, 0x2A, 0x85, 0xD9, 0x4E};

// Sizes of the fixed header, a file entry and a directory entry by version.
inline size_t DRA_HeaderSize(int version) {
    return version >= 6 ? 48 : version >= 4 ? 28 : 24;
}
inline size_t DRA_FileEntrySize(int version) {
    return version >= 6 ? 64 : version >= 2 ? 44 : 40;
}
inline size_t DRA_DirEntrySize(int version) {
    return version >= 6 ? 32 : 16;
}
// Whether member data and the header block are keyed by their own offsets
// (versions 5 and 6) rather than by the file offset.
inline bool DRA_KeyedPerMember(int version) {
    return version >= 5;
}

// Code pages the format names; any other value in the header reads as 932.
uint32_t DRA_ValidateCodePage(uint64_t codePage);

// The key from a key string (a terminated byte string in code page 932; null
// or empty: the default key); only its first 12 bytes count.
void DRA_MakeKey(const char *keyString, uint8_t key[DRA_KEY_SIZE]);
void DRA_MakeFallbackKey(uint8_t key[DRA_KEY_SIZE]);
// Exclusive-or of byte i with key[(position + i) mod 12].
void DRA_ApplyKey(void *block, uint64_t length, uint64_t position, const uint8_t key[DRA_KEY_SIZE]);

// Name entries: N units of 4 bytes hold the name and at least one zero byte.
inline size_t DRA_NameUnits(size_t nameBytes) {
    return (nameBytes + 4) / 4;
}
// Upper-cases ASCII a to z only; other bytes stay.
inline uint8_t DRA_UpperByte(uint8_t c) {
    return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c;
}

// Bytes of the character at p in the code page (1 to left, never more), and
// its code: the ASCII value for a one-unit ASCII character, a value of 0x80 or
// more for anything else.
size_t DRA_CharBytes(const uint8_t *p, size_t left, uint32_t codePage, uint32_t *code);
// Byte length of a terminated string in the code page (without terminator).
size_t DRA_StringBytes(const void *text, uint32_t codePage);
// Upper-cases ASCII a to z character by character in the code page, in place,
// and returns the 16-bit sum of the resulting bytes (the name's parity).
uint16_t DRA_UpperName(uint8_t *name, size_t bytes, uint32_t codePage);

// Little-endian field access.
inline uint64_t DRA_Load(const uint8_t *p, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; i++)
        value |= (uint64_t)p[i] << (8 * i);
    return value;
}
inline void DRA_Store(uint8_t *p, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; i++)
        p[i] = (uint8_t)(value >> (8 * i));
}
