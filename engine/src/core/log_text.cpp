// The log's way to the text services of a higher part: calls go through the
// record that start-up fills; the fallbacks serve until then.
#include "core/log_text.h"

#include <atomic>

namespace {

// The format text as it stands, cut to the buffer.
template <typename CHAR> int CopyFormat(CHAR *buffer, int count, const CHAR *format) {
    if (count <= 0) return 0;
    int n = 0;
    while (format && format[n] && n < count - 1) {
        buffer[n] = format[n];
        n++;
    }
    buffer[n] = 0;
    return n;
}

int PlainFormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list) {
    return CopyFormat(buffer, count, format);
}

int PlainFormatNarrow(char *buffer, int count, const char *format, va_list) {
    return CopyFormat(buffer, count, format);
}

// UTF-16 copies; single bytes of another format keep ASCII and show anything
// else as U+FFFD.
int PlainConvertToUTF16(const void *text, int fromFormat, char16_t *buffer, int bufferBytes) {
    const int units = bufferBytes / 2;
    if (units <= 0) return 0;
    int n = 0;
    if (fromFormat == LOG_TEXT_UTF16LE || fromFormat == LOG_TEXT_DEFAULT_WCHAR) {
        for (const char16_t *s = static_cast<const char16_t *>(text); *s && n < units - 1; s++)
            buffer[n++] = *s;
    } else {
        for (const unsigned char *s = static_cast<const unsigned char *>(text); *s && n < units - 1; s++)
            buffer[n++] = *s < 0x80 ? *s : u'\uFFFD';
    }
    buffer[n] = 0;
    return (n + 1) * 2;
}

const LOG_TEXT_SERVICES kPlain = {PlainFormatUTF16, PlainFormatNarrow, PlainConvertToUTF16};

// Read by any thread that logs; written by start-up.
std::atomic<const LOG_TEXT_SERVICES *> Services{&kPlain};

} // namespace

void Log_SetTextServices(const LOG_TEXT_SERVICES *services) {
    Services.store(services ? services : &kPlain);
}

int Log_FormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list args) {
    return Services.load()->FormatUTF16(buffer, count, format, args);
}

int Log_FormatNarrow(char *buffer, int count, const char *format, va_list args) {
    return Services.load()->FormatNarrow(buffer, count, format, args);
}

int Log_ConvertToUTF16(const void *text, int fromFormat, char16_t *buffer, int bufferBytes) {
    return Services.load()->ConvertToUTF16(text, fromFormat, buffer, bufferBytes);
}
