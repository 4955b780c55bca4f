// Plain files: the platform-independent layer over WinFile_*.
#include "file/directfile.h"

#include "core/memory.h"
#include "win/fileapi.h"

#include <climits>
#include <new>

// Allocates the record and value-initializes it with placement new, so every field starts at zero.
// The third parameter is ignored. If WinFile_Open fails, the record is destroyed and freed and
// null is returned.
DIRECTFILE *DirectFile_Open(const WCHAR *path, int useCache, int, int asynchronous) {
    DIRECTFILE *file = (DIRECTFILE *)DR_ALLOC(sizeof(DIRECTFILE));
    if (!file) return nullptr;
    new (file) DIRECTFILE();
    // Must be set before WinFile_Open, which reads it to decide whether to start a file-access
    // thread.
    file->Asynchronous = asynchronous;
    if (WinFile_Open(file, path, useCache) < 0) {
        file->~DIRECTFILE();
        DR_FREE(file);
        return nullptr;
    }
    return file;
}

// If the Windows layer fails to close, -1 is returned and the record is neither destroyed nor
// freed.
int DirectFile_Close(DIRECTFILE *file) {
    if (WinFile_Close(file) < 0) return -1;
    file->~DIRECTFILE();
    DR_FREE(file);
    return 0;
}

int64_t DirectFile_Tell(DIRECTFILE *file) {
    return (int64_t)file->Position;
}

// Origin 0 counts from the start, 1 from Position and 2 from Size. Position moves and the end flag
// clears only after the lower seek succeeds.
int DirectFile_Seek(DIRECTFILE *file, int64_t offset, int origin) {
    const int64_t size = (int64_t)file->Size;
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = (int64_t)file->Position;
        break;
    case 2:
        base = size;
        break;
    default:
        return -1;
    }
    // base lies in [0, size]; clamp without overflowing.
    int64_t target;
    // Comparing against -base and size - base before adding keeps the sum in range. For example,
    // with size 100 and base 40, offset -50 gives 0, offset 70 gives 100 and offset 10 gives 50.
    if (offset < 0)
        target = offset < -base ? 0 : base + offset;
    else
        target = offset > size - base ? size : base + offset;
    if (WinFile_Seek(file, (uint64_t)target) < 0) return -1;
    file->Position = (uint64_t)target;
    file->EndFlag = 0;
    return 0;
}

size_t DirectFile_Read(void *buffer, size_t size, size_t count, DIRECTFILE *file) {
    if (size == 0) return 0;
    if (file->Position >= file->Size) {
        file->EndFlag = 1;
        return 0;
    }
    const uint64_t left = file->Size - file->Position;
    // Only whole elements that fit before Size are asked for. For example, with size 4 and 10
    // bytes left, count becomes 2 and 8 bytes are read. With 3 bytes left, count becomes 0 and the
    // end flag is set even though Position is short of Size.
    if (count > left / size) count = (size_t)(left / size);
    if (count == 0) {
        file->EndFlag = 1;
        return 0;
    }
    const uint64_t got = WinFile_Read(buffer, (uint64_t)size * count, file);
    // In asynchronous threaded mode, got is the number of bytes requested, so Position moves ahead
    // of data that is still arriving.
    file->Position += got;
    return (size_t)(got / size);
}

int DirectFile_Eof(DIRECTFILE *file) {
    return file->EndFlag ? -1 : 0;
}

int DirectFile_IdleCheck(DIRECTFILE *file) {
    return WinFile_IdleCheck(file);
}

int DirectFile_ChangeDirectory(const WCHAR *path) {
    SetCurrentDirectoryW(path);
    return 0;
}

int DirectFile_GetCurrentDirectory(WCHAR *buffer) {
    return WinFile_GetCurrentDirectory(buffer, INT_MAX);
}

int DirectFile_GetCurrentDirectorySized(WCHAR *buffer, int bufferBytes) {
    return WinFile_GetCurrentDirectory(buffer, bufferBytes);
}

// The find record holds the platform's search handle.
DR_FIND_HANDLE DirectFile_FindFirst(const WCHAR *pattern, FILE_FINDINFO *info) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return DR_FIND_NONE;
    // The search handle lives in a small allocated block, and the block's address becomes the find
    // handle that FindNext and FindClose read back.
    HANDLE *record = (HANDLE *)DR_ALLOC(sizeof(HANDLE));
    if (!record) {
        FindClose(find);
        return DR_FIND_NONE;
    }
    *record = find;
    if (info) WinFile_FillFindInfo(&data, info);
    return (DR_FIND_HANDLE)record;
}

int DirectFile_FindNext(DR_FIND_HANDLE find, FILE_FINDINFO *info) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(*(HANDLE *)find, &data)) return -1;
    if (info) WinFile_FillFindInfo(&data, info);
    return 0;
}

int DirectFile_FindClose(DR_FIND_HANDLE find) {
    // If closing the search fails, -1 is returned and the block is not freed.
    if (!FindClose(*(HANDLE *)find)) return -1;
    DR_FREE((void *)find);
    return 0;
}
