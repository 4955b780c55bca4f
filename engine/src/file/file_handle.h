// Handle type 17, File: files opened for reading, or file images in memory,
// held by handles so that they are released with the other handles at
// shut-down.
#pragma once

#include "core/handle.h"
#include "file/fileaccess.h"

struct FILEACCESS_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Kind;            // 0 a file opened through File_Open, 1 a memory image
    DR_FILE_HANDLE File; // kind 0
    void *Image;         // kind 1: a block of the allocator owned by the handle
};

// Registers the type (inside File_Initialize) and ends it, deleting what is left.
int FileHandle_InitializeType(void);
int FileHandle_TerminateType(void);
