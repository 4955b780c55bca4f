// Plain files of the file system: a read-only file with its own 64-bit
// position and end flag, opened either plainly (every read done at once by
// the calling thread) or with a file-access thread of its own that runs the
// reads and seeks the caller posts, in the background when asynchronous, and
// keeps a 128 KB read-ahead cache topped up while idle.
#pragma once

#include "file/fileaccess.h"
#include "win/winbase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t DIRECTFILE_CACHE_SIZE = 131072;

enum DIRECTFILE_COMMAND {
    DIRECTFILE_COMMAND_OPEN = 0,
    DIRECTFILE_COMMAND_CLOSE_HANDLE = 1,
    DIRECTFILE_COMMAND_READ = 2,
    DIRECTFILE_COMMAND_SEEK = 3,
    DIRECTFILE_COMMAND_END = 4,
};

struct DIRECTFILE_THREAD {
    DWORD ThreadId;
    HANDLE Thread;
    HANDLE File;         // the thread's own handle, null when closed
    HANDLE RequestEvent; // manual reset, initially clear: set to post a command
    HANDLE DoneEvent;    // manual reset, initially set: set when a command is finished
    int Command;
    std::atomic<int> Ended;
    int OpenFailed;
    WCHAR Path[1536];
    // Read request; Count is replaced by the bytes read.
    void *ReadDestination;
    uint64_t ReadPosition;
    uint32_t ReadCount;
    uint64_t SeekPosition;
    // Read-ahead cache: its first byte's file position and its valid bytes.
    uint8_t *Cache;
    uint64_t CachePosition;
    uint64_t CacheValid;
};

struct DIRECTFILE {
    int EndFlag;       // set when a read starts at the end of the file
    uint64_t Position; // where the next read starts
    uint64_t Size;     // taken at open
    int Asynchronous;
    HANDLE File; // used without a thread
    int Threaded;
    int UseCache;
    DIRECTFILE_THREAD Thread;
};

DIRECTFILE *DirectFile_Open(const WCHAR *path, int useCache, int reserved, int asynchronous);
int DirectFile_Close(DIRECTFILE *file); // 0, -1 when the close failed
int64_t DirectFile_Tell(DIRECTFILE *file);
// Origins 0, 1, 2; any other gives -1. The target is clamped to [0, size].
int DirectFile_Seek(DIRECTFILE *file, int64_t offset, int origin);
// Whole elements only: a trailing partial element is never delivered.
size_t DirectFile_Read(void *buffer, size_t size, size_t count, DIRECTFILE *file);
int DirectFile_Eof(DIRECTFILE *file); // -1 at the end, else 0
int DirectFile_IdleCheck(DIRECTFILE *file);
int DirectFile_ChangeDirectory(const WCHAR *path);
int DirectFile_GetCurrentDirectory(WCHAR *buffer);
int DirectFile_GetCurrentDirectorySized(WCHAR *buffer, int bufferBytes);
// A search handle, or (DWORD_PTR)-1 when nothing matches.
DWORD_PTR DirectFile_FindFirst(const WCHAR *pattern, FILE_FINDINFO *info);
int DirectFile_FindNext(DWORD_PTR find, FILE_FINDINFO *info);
int DirectFile_FindClose(DWORD_PTR find);

// The Windows layer below.
int WinFile_Open(DIRECTFILE *file, const WCHAR *path, int useCache);
// Bytes read (with a thread in asynchronous mode: the bytes requested, which
// arrive later).
uint64_t WinFile_Read(void *buffer, uint64_t bytes, DIRECTFILE *file);
int WinFile_Seek(DIRECTFILE *file, uint64_t position);
int WinFile_IdleCheck(DIRECTFILE *file);
int WinFile_Close(DIRECTFILE *file);
// Converts a search result of the platform into a FILE_FINDINFO.
void WinFile_FillFindInfo(const void *findData, FILE_FINDINFO *info);
int WinFile_GetCurrentDirectory(WCHAR *buffer, int bufferBytes);

// A new empty file in the temporary directory, opened for writing: its handle,
// with the full path copied to path (bounded by pathBytes) when given; null
// on every failure, leaving path untouched.
HANDLE CreateTemporaryFile(WCHAR *path, int pathBytes);
// Raw output for a file written by the sound capture.
int OutputFile_Close(HANDLE file);
int OutputFile_Seek(HANDLE file, int64_t offset, int origin);
int OutputFile_Write(HANDLE file, const void *buffer, DWORD size, DWORD *written);
