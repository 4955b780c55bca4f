// The text services that core code needs: the log's formatted output (the
// engine's formatter in UTF-16 with wide text arguments, and in the default
// char format with narrow ones) and conversion of other character codes into
// UTF-16. The formatter and the character-code tables live in the text part,
// above core, so core reaches them through this record, which start-up fills
// (Text_InstallLogServices). Until it is filled, lines keep their format text
// as it stands and only ASCII converts, so that nothing logged early is lost.
#pragma once

#include <cstdarg>

// Source formats for Log_ConvertToUTF16, by their code-page numbers.
enum {
    LOG_TEXT_DEFAULT_WCHAR = 0, // the default wchar format (UTF-16 when none is set)
    LOG_TEXT_SHIFTJIS = 932,
    LOG_TEXT_UTF16LE = 1200,
};

struct LOG_TEXT_SERVICES {
    int (*FormatUTF16)(char16_t *buffer, int count, const char16_t *format, va_list args);
    int (*FormatNarrow)(char *buffer, int count, const char *format, va_list args);
    int (*ConvertToUTF16)(const void *text, int fromFormat, char16_t *buffer, int bufferBytes);
};

// Installs the services (null restores the plain fallbacks).
void Log_SetTextServices(const LOG_TEXT_SERVICES *services);

// count is the buffer's size in units; the output is always terminated when
// count is at least 1.
int Log_FormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list args);
int Log_FormatNarrow(char *buffer, int count, const char *format, va_list args);
// Converts zero-terminated text of a source format into UTF-16 in buffer
// (bufferBytes bytes, always terminated when there is room); the bytes
// written, as CharCode_ConvertString counts them.
int Log_ConvertToUTF16(const void *text, int fromFormat, char16_t *buffer, int bufferBytes);
