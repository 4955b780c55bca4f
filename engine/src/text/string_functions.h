// C-style string functions for text of any character-code format, named by
// the format as their first argument, and wrappers in the default char and
// wchar formats. They work on code units (1, 2 or 4 bytes by the format) and
// stop at the zero unit; only strchr and strupr walk whole characters. Sizes
// of the bounded (_s) functions are in bytes, counts of the others in units.
// An unrecognised format makes the copies write nothing, the lengths and
// comparisons give 0 and the searches null.
#pragma once

#include "text/charcode.h"

#include <cstdint>

int CharCode_strlen(CHAR_CODE_FORMAT format, const void *text);
void CharCode_strcpy(CHAR_CODE_FORMAT format, void *destination, const void *source);
void CharCode_strcpy_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source);
void CharCode_strcat(CHAR_CODE_FORMAT format, void *destination, const void *source);
void CharCode_strcat_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source);
void CharCode_strncpy(CHAR_CODE_FORMAT format, void *destination, const void *source, int count);
void CharCode_strncpy_s(CHAR_CODE_FORMAT format, void *destination, int size, const void *source, int count);
// -1, 0 or 1, comparing units as unsigned numbers (in the format's byte order).
int CharCode_strcmp(CHAR_CODE_FORMAT format, const void *first, const void *second);
// Compares text with a plain byte string whose every byte is one unit value.
int CharCode_strcmp_ascii(CHAR_CODE_FORMAT format, const void *text, const char *plain);
// First character whose code equals code, or null.
void *CharCode_strchr(CHAR_CODE_FORMAT format, const void *text, uint32_t code);
// First place where the units of pattern occur (units, not characters: a
// one-byte pattern can match a trailing byte). Empty text gives null, an
// empty pattern in a non-empty text gives text.
void *CharCode_strstr(CHAR_CODE_FORMAT format, const void *text, const void *pattern);
// a to z become A to Z in place; returns text.
void *CharCode_strupr(CHAR_CODE_FORMAT format, void *text);
// The signed value in radix 2 to 36 (digits 0-9, a-z), then the zero unit;
// the most negative int prints in full. Another radix writes only the zero
// unit. Returns buffer.
void *CharCode_itoa(CHAR_CODE_FORMAT format, int value, void *buffer, int radix);

// In the default char format.
int Char_strlen(const char *text);
void Char_strcpy(char *destination, const char *source);
void Char_strcpy_s(char *destination, int size, const char *source);
void Char_strcat_s(char *destination, int size, const char *source);
int Char_strcmp(const char *first, const char *second);

// In the default wchar format.
int WChar_strlen(const char16_t *text);
void WChar_strcpy(char16_t *destination, const char16_t *source);
void WChar_strcpy_s(char16_t *destination, int size, const char16_t *source);
void WChar_strcat(char16_t *destination, const char16_t *source);
void WChar_strcat_s(char16_t *destination, int size, const char16_t *source);
void WChar_strncpy_s(char16_t *destination, int size, const char16_t *source, int count);
int WChar_strcmp(const char16_t *first, const char16_t *second);
char16_t *WChar_strchr(const char16_t *text, char16_t code);
char16_t *WChar_strstr(const char16_t *text, const char16_t *pattern);
char16_t *WChar_strupr(char16_t *text);
char16_t *WChar_itoa(int value, char16_t *buffer, int radix);
