// The fatal exit: the message goes to the log, the engine is ended (on the
// main thread), and the process exits with -1.
#pragma once

#include "derav/types.h"

[[noreturn]] void System_FatalErrorUTF16(const char16_t *text);
[[noreturn]] void System_FatalErrorPrintfUTF16(const char16_t *format, ...);
// The common tail, for a text already in the default wchar format.
[[noreturn]] void System_FatalErrorWide(const DR_WCHAR *text);
// The engine's main thread: the one that started asynchronous loading, or the
// process's first thread before that.
int System_IsMainThread(void);
