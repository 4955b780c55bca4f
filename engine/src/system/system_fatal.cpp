#include "system/system_fatal.h"
#include "core/api_lock.h"
#include "core/async_load.h"
#include "text/charcode.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/memory.h"
#include "win/winbase.h"

// Start-up and shut-down own this; the fatal exit runs the shut-down.
int System_TerminateLibrary(void);

int System_IsMainThread(void) {
    if (ASYNCLOAD.Initialized) return ASyncLoad_IsMainThread();
    return GetCurrentThreadId() == GetCurrentProcessId() ? 1 : 0;
}

void System_FatalErrorUTF16(const char16_t *text) {
    int units = 0;
    while (text && text[units])
        units++;
    DR_WCHAR stack[512];
    DR_WCHAR *buffer = stack;
    int bufferBytes = (int)sizeof stack;
    if (units + 16 > 512) {
        bufferBytes = (units + 16) * 2;
        buffer = (DR_WCHAR *)DR_ALLOC((size_t)bufferBytes);
    }
    if (!buffer || !text) {
        System_FatalErrorWide(u"");
    }
    buffer[0] = 0;
    CHAR_CODE_FORMAT wide = CharCode_GetDefaultWCharFormat();
    CharCode_ConvertString(text, CHARCODE_UTF16LE, buffer, bufferBytes, wide ? wide : CHARCODE_UTF16LE);
    System_FatalErrorWide(buffer);
}

void System_FatalErrorPrintfUTF16(const char16_t *format, ...) {
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    Log_FormatUTF16(buffer, 1024, format, args);
    va_end(args);
    System_FatalErrorUTF16(buffer);
}

void System_FatalErrorWide(const DR_WCHAR *text) {
    Log_WriteWide(text);
    Log_WriteWide(u"\n");
    // On any other thread the shut-down would tear the engine down under the
    // main thread's feet and wait for this very worker: end at once.
    if (System_IsMainThread()) {
        System_TerminateLibrary();
        APILock_Destroy();
    }
    ExitProcess((UINT)-1);
}
