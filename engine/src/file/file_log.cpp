/*
 * Passes a file-layer message to the engine log and returns the log's result.
 */
#include "file/file_log.h"

#include "core/log.h"

int File_LogMessage(const char16_t *text) {
    return Log_WriteUTF16(text);
}
