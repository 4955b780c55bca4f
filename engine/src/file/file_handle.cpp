/*
 * Registers the handle type for file records with the handle system. A record's delete callback
 * releases what its Kind says it holds: kind 0 is closed through whichever file-access table is
 * installed at that moment, and kind 1 frees its memory image.
 */
#include "file/file_handle.h"

#include "core/memory.h"

namespace {

// Records need no setup beyond what the handle system does.
int FileHandle_Init(HANDLE_HEADER *) {
    return 0;
}

int FileHandle_Delete(HANDLE_HEADER *header) {
    // The cast relies on the header being the record's first member.
    FILEACCESS_HANDLE_DATA *data = (FILEACCESS_HANDLE_DATA *)header;
    if (data->Kind == 0) {
        if (data->File != 0) File_GetAccessFunctions()->Close(data->File);
        data->File = 0;
    } else if (data->Kind == 1) {
        DR_FREE(data->Image);
        data->Image = nullptr;
    }
    return 0;
}

} // namespace

int FileHandle_InitializeType(void) {
    return Handle_InitializeType(DR_HANDLE_TYPE_FILE, (int)sizeof(FILEACCESS_HANDLE_DATA), 32768,
                                 FileHandle_Init, FileHandle_Delete, u"File");
}

int FileHandle_TerminateType(void) {
    return Handle_TerminateType(DR_HANDLE_TYPE_FILE);
}
