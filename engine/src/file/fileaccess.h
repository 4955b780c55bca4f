// The file-access operations table through which the engine opens every file,
// the thin wrappers around it, the stock stream table over files, and the
// conversion of a path into a full path. The table holds the archive-aware set
// (file/archive_dir.h) unless a caller installs its own.
#pragma once

#include "derav/core.h"
#include "file/stream.h"
#include "win/windef.h"

#include <cstddef>
#include <cstdint>

// A file handle of the table: 0 means failure. The archive-aware set hands out
// its slot index with the top four bits set; callers treat it as opaque.
typedef DWORD_PTR DR_FILE_HANDLE;
// A search handle: (DWORD_PTR)-1 when nothing matched.
typedef DWORD_PTR DR_FIND_HANDLE;
constexpr DR_FIND_HANDLE DR_FIND_NONE = (DR_FIND_HANDLE)-1;

// One entry reported by a search.
struct FILE_FINDINFO {
    WCHAR Name[260];
    int DirFlag; // 1 for a directory
    uint64_t Size;
    LOCAL_DATE_TIME CreationTime;  // local time
    LOCAL_DATE_TIME LastWriteTime; // local time
};

// The thirteen operations, in slot order.
struct FILEACCESS_FUNCTIONS {
    DR_FILE_HANDLE (*Open)(const WCHAR *path, int useCache, int reserved, int asynchronous);
    int (*Close)(DR_FILE_HANDLE file); // 0; -1 for a handle that is not open
    int64_t (*Tell)(DR_FILE_HANDLE file);
    int (*Seek)(DR_FILE_HANDLE file, int64_t offset, int origin); // 0, -1
    size_t (*Read)(void *buffer, size_t size, size_t count, DR_FILE_HANDLE file);
    int (*Eof)(DR_FILE_HANDLE file);       // -1 once a read has met the end
    int (*IdleCheck)(DR_FILE_HANDLE file); // 1 when nothing is pending
    int (*ChangeDirectory)(const WCHAR *path);
    int (*GetCurrentDirectory)(WCHAR *buffer);
    int (*GetCurrentDirectorySized)(WCHAR *buffer, int bufferBytes); // may be null in a caller's set
    DR_FIND_HANDLE (*FindFirst)(const WCHAR *pattern, FILE_FINDINFO *info);
    int (*FindNext)(DR_FIND_HANDLE find, FILE_FINDINFO *info); // 0, -1 at the end
    int (*FindClose)(DR_FIND_HANDLE find);
};

// Null installs the archive-aware set; a caller's set is copied and reached
// through forwarders. 0.
int File_SetAccessFunctions(const FILEACCESS_FUNCTIONS *functions);
FILEACCESS_FUNCTIONS *File_GetAccessFunctions(void);

DR_FILE_HANDLE File_Open(const WCHAR *path, int useCache, int reserved, int asynchronous);
int File_Close(DR_FILE_HANDLE file);
int64_t File_Tell(DR_FILE_HANDLE file);
int File_Seek(DR_FILE_HANDLE file, int64_t offset, int origin);
size_t File_Read(void *buffer, size_t size, size_t count, DR_FILE_HANDLE file);
int File_Eof(DR_FILE_HANDLE file);
int File_IdleCheck(DR_FILE_HANDLE file);
int File_ChangeDirectory(const WCHAR *path);
int File_GetCurrentDirectory(WCHAR *buffer, int bufferBytes);

// The stock stream table over files: the data pointer holds a file handle.
const STREAM_FUNCTIONS *File_GetStreamFunctions(void);
// Opens a file through the table and binds a stream to it (the engine's
// callers: no cache, reserved 1, not asynchronous). 0, -1 when it cannot be
// opened.
int File_OpenStream(STREAM_DATA *stream, const WCHAR *path);

// Registers handle type 17 and readies the stream tables; -1 when already done.
int File_Initialize(void);
int File_Terminate(void);

// Makes a path absolute against the current directory (fetched through the
// table when currentDirectory is null): both separators read, '\' written,
// "." dropped, ".." removes a component but never a drive. -1 when the result
// does not fit destinationBytes (nothing usable is left then), else 0.
int ConvertToFullPath(const WCHAR *path, WCHAR *destination, size_t destinationBytes,
                      const WCHAR *currentDirectory);
