#include "file/file_log.h"

// The log is linked in with the rest of the engine's core; a program built
// without it (a tool that only reads archives) simply has no log.
extern int Log_WriteUTF16(const char16_t *text) __attribute__((weak));

int File_LogMessage(const char16_t *text) {
    if (Log_WriteUTF16) return Log_WriteUTF16(text);
    return -1;
}
