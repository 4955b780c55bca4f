// Shared between the character-code files: the global state record and the
// table look-ups used by the conversion paths.
#pragma once

#include "text/charcode.h"

#include <atomic>
#include <cstdint>

struct CHARCODE_PAGE_TABLE {
    CHAR_CODE_FORMAT Format;
    int Entries;       // 65536 for double-byte pages, 256 for single-byte ones
    uint16_t *Forward; // code -> Unicode
    uint16_t *Reverse; // Unicode -> code (65536 entries)
    char *Blob;        // the stored forward table (text blob of an LZ stream)
};

struct CHARCODE_STATE {
    std::atomic<int> DefaultCharSet{0};
    std::atomic<int> DefaultCharFormat{0};
    std::atomic<int> DefaultWCharFormat{0};
    std::atomic<bool> TablesBuilt{false};
    int TablesResult = 0;
};

extern CHARCODE_STATE CHARCODE;

// Index 0 to 5 of a table format (932, 936, 949, 950, 1252, 32764), else -1.
int CharCode_PageIndex(CHAR_CODE_FORMAT format);
// The page's tables, built first when needed; null for a format without one.
const CHARCODE_PAGE_TABLE *CharCode_GetPage(CHAR_CODE_FORMAT format);
// One well-formed UTF-8 character at p: its length (1 to 4) with *code set, or -1 for an invalid
// sequence (stray or missing continuation bytes, overlong forms, surrogates, values above U+10FFFF).
int CharCode_UTF8Sequence(const uint8_t *p, uint32_t *code);
// Builds the tables unless built.
void CharCode_EnsureTables(void);
