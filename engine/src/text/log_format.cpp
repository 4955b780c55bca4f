// The log's formatted output goes through the engine's formatter: UTF-16
// output with wide text arguments, or the default char format with narrow ones.
#include "text/log_format.h"
#include "core/log_text.h"
#include "text/format.h"

namespace {

// Sets up the default formats on first use when either one is still 0.
void EnsureDefaultFormats() {
    if (CharCode_GetDefaultCharFormat() == 0 || CharCode_GetDefaultWCharFormat() == 0)
        CharCode_SetupDefaultFormats();
}

int FormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list args) {
    EnsureDefaultFormats();
    // The buffer holds an empty text even when the formatter returns -1 and writes nothing.
    if (count > 0) buffer[0] = 0;
    // The output is UTF-16LE whatever the default wchar format is, with wide 1, so %s takes wchar
    // arguments.
    return CharCode_vsnprintf(CHARCODE_UTF16LE, 1, CharCode_GetDefaultCharFormat(),
                              CharCode_GetDefaultWCharFormat(), buffer, count, format, args);
}

int FormatNarrow(char *buffer, int count, const char *format, va_list args) {
    if (count > 0) buffer[0] = 0;
    return Char_vsnprintf(buffer, count, format, args);
}

int ConvertToUTF16(const void *text, int fromFormat, char16_t *buffer, int bufferBytes) {
    CHAR_CODE_FORMAT from = (CHAR_CODE_FORMAT)fromFormat;
    // LOG_TEXT_DEFAULT_WCHAR means the current default wchar format, or UTF-16LE while the
    // defaults are not yet set up.
    if (fromFormat == LOG_TEXT_DEFAULT_WCHAR) {
        from = CharCode_GetDefaultWCharFormat();
        if (!from) from = CHARCODE_UTF16LE;
    }
    return CharCode_ConvertString(text, from, buffer, bufferBytes, CHARCODE_UTF16LE);
}

// Positional initialization: the order must match the fields of LOG_TEXT_SERVICES.
const LOG_TEXT_SERVICES kServices = {FormatUTF16, FormatNarrow, ConvertToUTF16};

} // namespace

void Text_InstallLogServices(void) {
    Log_SetTextServices(&kServices);
}
