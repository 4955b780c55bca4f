// Files, directories and searches of the stand-in, with the Windows view of
// paths: one drive, Z:, which is the Linux root. Paths may use either
// separator; "Z:\x", "\x" (root of the drive), "Z:x" and "x" (both relative
// to the current directory) are accepted; other drives and network names fail
// with ERROR_PATH_NOT_FOUND. "." and ".." are folded out of a path before it
// is looked up, as Windows does. Each component is found by its exact name
// first, else without regard to case (ASCII and the common alphabets of
// Unicode); when several names match, the first in byte order wins. A created
// file keeps the caller's spelling. File handles are kernel handles: close
// them with CloseHandle; search handles with FindClose.
#pragma once

#include "win/winbase.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

// Only synchronous access exists; every OVERLAPPED argument must be null.
struct OVERLAPPED;

// Sharing modes are accepted and not enforced. Opening a directory fails with
// ERROR_ACCESS_DENIED. OPEN_ALWAYS and CREATE_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS as the last error.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reads until the count or the end; TRUE with 0 bytes at the end.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD *lpNumberOfBytesRead,
              OVERLAPPED *lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, DWORD *lpNumberOfBytesWritten,
               OVERLAPPED *lpOverlapped);
// Without the high half the distance is a signed 32-bit value. On success the
// last error is ERROR_SUCCESS, so that a low half of 0xFFFFFFFF can be told
// from INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG *lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER *lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, DWORD *lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER *lpFileSize);
BOOL FlushFileBuffers(HANDLE hFile);

BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
DWORD GetFileAttributesW(LPCWSTR lpFileName);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATAW layout");

// The last component of the pattern may hold '*' and '?', which match without
// regard to case ("*.*" matches every name). Entries come in byte order of
// their names, "." and ".." first; the root has no "..". A name too long for
// cFileName is skipped.
HANDLE FindFirstFileW(LPCWSTR lpFileName, WIN32_FIND_DATAW *lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW *lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// "Z:\home\...": the length written without the terminator, or the size
// needed with it when the buffer is too small.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
// The path made absolute and folded as above, keeping the caller's spelling;
// the file need not exist.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR *lpFilePart);
// "Z:\tmp\".
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// Creates the empty file <path><first three letters of prefix><hex>.TMP and
// returns its number (uUnique 0), or only forms the name (uUnique not 0).
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
// The executable's path in the Windows view (hModule null or the process's
// module). A name that does not fit is cut to the buffer and the result is
// the buffer's size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
