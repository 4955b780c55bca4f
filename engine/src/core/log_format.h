// The log's formatted output: the engine's formatter in UTF-16 (wide text
// arguments) and in the default char format (narrow arguments).
#pragma once

#include <cstdarg>

int Log_FormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list args);
int Log_FormatNarrow(char *buffer, int count, const char *format, va_list args);
