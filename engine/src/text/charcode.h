// Character-code formats: the integer that names the encoding of a text, how
// one character is read from and written into text of each format, character
// and string conversion between formats, the code-page tables behind them and
// the process-wide default formats.
//
// Lengths are in bytes for the conversion and character functions, in units
// for the string functions and the formatter's count, in characters for
// counts and indexes. A character without an equivalent in the destination
// format becomes code 0 (the result then appears to end there).
#pragma once

#include <cstdint>

typedef int32_t CHAR_CODE_FORMAT;
typedef int32_t CHAR_SET;

enum : CHAR_CODE_FORMAT {
    CHARCODE_SHIFTJIS = 932,
    CHARCODE_GB2312 = 936,
    CHARCODE_UHC = 949,
    CHARCODE_BIG5 = 950,
    CHARCODE_WINDOWS_1252 = 1252,
    CHARCODE_LATIN9 = 32764, // ISO/IEC 8859-15, the second single-byte table
    CHARCODE_ASCII = 32765,  // plain 8-bit text, byte value = code
    CHARCODE_UTF16LE = 1200,
    CHARCODE_UTF16BE = 1201,
    CHARCODE_UTF32LE = 32766,
    CHARCODE_UTF32BE = 32767,
    CHARCODE_UTF8 = 65001,
};

enum : CHAR_SET {
    CHARSET_DEFAULT = 0, // not yet chosen; stands for 932
    CHARSET_SHFTJIS = 1,
    CHARSET_HANGEUL = 2,
    CHARSET_BIG5 = 3,
    CHARSET_GB2312 = 4,
    CHARSET_WINDOWS_1252 = 5,
    CHARSET_LATIN9 = 6,
};

// The code format a CHAR_SET stands for; 932 for values outside 0 to 6.
CHAR_CODE_FORMAT CharCode_FormatOfCharSet(CHAR_SET charSet);

// 1, 2 or 4; -1 for an unrecognised format.
int CharCode_GetUnitSize(CHAR_CODE_FORMAT format);
// Byte length of the character at text, judged from its first unit; -1 for an
// unrecognised format or a byte that cannot start a UTF-8 character.
int CharCode_GetCharBytes(const void *text, CHAR_CODE_FORMAT format);
// Code of the character at text (0 at the terminator, whose unit size then
// goes to bytesOut). A character cut off by the terminator yields only the
// units before it, so that no walk passes the terminator; a byte that cannot
// start a UTF-8 character reads as U+FFFD of one byte.
uint32_t CharCode_GetCharCode(const void *text, CHAR_CODE_FORMAT format, int *bytesOut);
// Writes one character into buffer (size bytes); returns the bytes written, 0
// when it does not fit or cannot be encoded. A null buffer only measures.
int CharCode_PutCharCode(uint32_t code, CHAR_CODE_FORMAT format, void *buffer, int size);
int CharCode_PutCharCodeUnbounded(uint32_t code, CHAR_CODE_FORMAT format, void *buffer);
// The same character's code in another format, 0 when it has none.
uint32_t CharCode_ConvertChar(uint32_t code, CHAR_CODE_FORMAT from, CHAR_CODE_FORMAT to);
// Converts a terminated string into destination (size bytes, always
// terminated when anything is returned). Returns the bytes written including
// the terminator; 0 when not even the terminator fits or a format is
// unrecognised; -1 when both formats are the same unrecognised one. A null
// destination measures under the same size limit.
int CharCode_ConvertString(const void *source, CHAR_CODE_FORMAT from, void *destination, int size,
                           CHAR_CODE_FORMAT to);
// Address of the character with the given index, the terminator's for
// index = count, null past it.
const void *CharCode_GetCharAddress(const void *text, CHAR_CODE_FORMAT format, int index);
int CharCode_GetCharNum(const void *text, CHAR_CODE_FORMAT format);
// Every character's code into codes, then a 0; returns 4 * (characters + 1).
// A null codes only measures.
int CharCode_StringToCodeArray(const void *text, CHAR_CODE_FORMAT format, uint32_t *codes);

// Builds the code-page tables once (also on first use). Returns 0, or -1 when
// a stored table is damaged (its conversions then give 0).
int CharCode_SetupTables(void);
// Sets the default char and wchar formats and the character set from the
// system's OEM code page, unless the character set is already chosen.
void CharCode_SetupDefaultFormats(void);
CHAR_SET CharCode_GetDefaultCharSet(void);
void CharCode_SetDefaultCharSet(CHAR_SET charSet);
void CharCode_SetDefaultCharFormat(CHAR_CODE_FORMAT format);
void CharCode_SetDefaultWCharFormat(CHAR_CODE_FORMAT format);
// The defaults, set up first when still 0.
CHAR_CODE_FORMAT CharCode_GetDefaultCharFormat(void);
CHAR_CODE_FORMAT CharCode_GetDefaultWCharFormat(void);

// Read access to the built tables (for tests and for code that maps many
// characters at once). Forward: code -> Unicode (256 entries for 1252 and
// 32764, else 65536); reverse: Unicode -> code (65536). Null for a format
// without a table.
const uint16_t *CharCode_GetForwardTable(CHAR_CODE_FORMAT format, int *entries);
const uint16_t *CharCode_GetReverseTable(CHAR_CODE_FORMAT format);
