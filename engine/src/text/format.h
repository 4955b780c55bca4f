// The engine's printf-style formatter. One formatter serves every character-
// code format: the format string and the output share one format, and string
// and character arguments may be in either default format (converted on the
// way). It differs from the runtime library's on purpose: a null %s prints
// nothing, %n and %Z print nothing and take no argument, a digit after a size
// prefix abandons the directive (%l5d prints "5d"), floating point follows
// floattext.h, and output cut at count still returns 0.
#pragma once

#include "text/charcode.h"

#include <cstdarg>

// format: of formatString and of the output; wide: 0 when the caller's own
// text is char text (charFormat), 1 when it is wchar text (wcharFormat),
// which decides the format of %s and %c arguments (%S and %C take the other);
// count: the buffer's size in units of format. Returns 0 (also when the
// output was cut), or -1 when the work copy of the format string cannot be
// allocated (nothing written). The output is terminated whenever count holds
// at least the terminator; count 0 leaves the buffer untouched.
int CharCode_vsnprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                       CHAR_CODE_FORMAT wcharFormat, void *buffer, int count, const void *formatString,
                       va_list arguments);
int CharCode_vsprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                      CHAR_CODE_FORMAT wcharFormat, void *buffer, const void *formatString,
                      va_list arguments);
int CharCode_snprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                      CHAR_CODE_FORMAT wcharFormat, void *buffer, int count, const void *formatString, ...);
int CharCode_sprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                     CHAR_CODE_FORMAT wcharFormat, void *buffer, const void *formatString, ...);

// In the default formats: char text (wide 0) and wchar text (wide 1).
int Char_snprintf(char *buffer, int count, const char *formatString, ...);
int Char_vsnprintf(char *buffer, int count, const char *formatString, va_list arguments);
int WChar_snprintf(char16_t *buffer, int count, const char16_t *formatString, ...);
int WChar_vsnprintf(char16_t *buffer, int count, const char16_t *formatString, va_list arguments);
int WChar_sprintf(char16_t *buffer, const char16_t *formatString, ...);
