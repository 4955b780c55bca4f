// Until the engine's own formatter is in place, the log formats its numbers
// through the C library and its wide strings by hand.
#include "core/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Narrow lines go straight to the C library; vsnprintf cuts and terminates within count, and a
// count of zero or less leaves buffer untouched.
int Log_FormatNarrow(char *buffer, int count, const char *format, va_list args) {
    if (count <= 0) return 0;
    std::vsnprintf(buffer, (size_t)count, format, args);
    return 0;
}

int Log_FormatUTF16(char16_t *buffer, int count, const char16_t *format, va_list args) {
    if (count <= 0) return 0;
    int out = 0;
    auto put = [&](char16_t c) {
        // Characters beyond count - 1 are dropped, keeping one unit for the terminator written at
        // the end.
        if (out < count - 1) buffer[out++] = c;
    };
    for (const char16_t *p = format; *p; p++) {
        if (*p != u'%') {
            put(*p);
            continue;
        }
        if (p[1] == u'%') {
            put(u'%');
            p++;
            continue;
        }
        char spec[32] = "%";
        int n = 1;
        int longs = 0;
        p++;
        // Copies ASCII flags, width and precision into a narrow printf spec, at most 23
        // characters, so the suffix added below still fits in 32.
        while (*p && std::strchr("-+ #0123456789.", (char)*p) && *p < 0x80 && n < 24)
            spec[n++] = (char)*p++;
        // h is accepted and ignored; two or more l read a 64-bit argument.
        while (*p == u'l' || *p == u'h') {
            if (*p == u'l') longs++;
            p++;
        }
        char16_t conversion = *p;
        if (!conversion) break;
        char text[128];
        text[0] = 0;
        switch (conversion) {
        case u'd':
        case u'i':
            // Integers always format as long long: %5d becomes %5lld, and an int argument is
            // widened first.
            spec[n++] = 'l', spec[n++] = 'l', spec[n++] = 'd', spec[n] = 0;
            std::snprintf(text, sizeof text, spec,
                          longs >= 2 ? va_arg(args, long long) : (long long)va_arg(args, int));
            break;
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            spec[n++] = 'l', spec[n++] = 'l', spec[n++] = (char)conversion, spec[n] = 0;
            std::snprintf(text, sizeof text, spec,
                          longs >= 2 ? va_arg(args, unsigned long long)
                                     : (unsigned long long)va_arg(args, unsigned));
            break;
        case u'f':
        case u'e':
        case u'g':
            spec[n++] = (char)conversion, spec[n] = 0;
            std::snprintf(text, sizeof text, spec, va_arg(args, double));
            break;
        case u'p':
            // Pointers show as 16 zero-padded hex digits with no 0x prefix.
            std::snprintf(text, sizeof text, "%016llx", (unsigned long long)(uintptr_t)va_arg(args, void *));
            break;
        case u'c':
            put((char16_t)va_arg(args, int));
            continue;
        case u's': {
            const char16_t *s = va_arg(args, const char16_t *);
            int width = 0;
            // Wide strings are padded by hand: the first digit 1 to 9 starts the width, and only a
            // minus as the first flag left-aligns; a null string prints as empty.
            bool left = spec[1] == '-';
            for (int i = 1; i < n; i++)
                if (spec[i] >= '1' && spec[i] <= '9') {
                    width = std::atoi(spec + i);
                    break;
                }
            int length = 0;
            while (s && s[length])
                length++;
            if (!left)
                for (int i = length; i < width; i++)
                    put(u' ');
            for (int i = 0; i < length; i++)
                put(s[i]);
            if (left)
                for (int i = length; i < width; i++)
                    put(u' ');
            continue;
        }
        default:
            // An unknown conversion writes nothing.
            continue;
        }
        for (char *t = text; *t; t++)
            put((char16_t)(unsigned char)*t);
    }
    buffer[out] = 0;
    return 0;
}
