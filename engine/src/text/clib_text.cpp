// The run-time library's current-directory functions, with text in the
// default wchar format.
#include "text/clib_text.h"
#include "text/charcode.h"
#include "win/fileapi.h"

int CLib_wchdir(const char16_t *path) {
    char16_t utf16[1024];
    if (CharCode_ConvertString(path, CharCode_GetDefaultWCharFormat(), nullptr, 0x7FFFFFFF,
                               CHARCODE_UTF16LE) > (int)sizeof utf16)
        return -1;
    if (CharCode_ConvertString(path, CharCode_GetDefaultWCharFormat(), utf16, (int)sizeof utf16,
                               CHARCODE_UTF16LE) <= 0)
        return -1;
    return SetCurrentDirectoryW(utf16) ? 0 : -1;
}

char16_t *CLib_wgetcwd(char16_t *buffer, int size) {
    // A directory that does not fit gives an empty text rather than a cut
    // one, which would name a parent directory.
    CHAR_CODE_FORMAT format = CharCode_GetDefaultWCharFormat();
    int unit = CharCode_GetUnitSize(format);
    if (unit <= 0 || size < unit) return buffer;
    char16_t utf16[1024];
    DWORD n = GetCurrentDirectoryW(1024, utf16);
    bool ok = n > 0 && n < 1024;
    if (ok && format == CHARCODE_UTF16LE) ok = (int)(n + 1) * 2 <= size;
    if (ok && format != CHARCODE_UTF16LE)
        ok = CharCode_ConvertString(utf16, CHARCODE_UTF16LE, nullptr, 0x7FFFFFFF, format) <= size;
    if (!ok) {
        CharCode_PutCharCode(0, format, buffer, size);
        return buffer;
    }
    CharCode_ConvertString(utf16, CHARCODE_UTF16LE, buffer, size, format);
    return buffer;
}
