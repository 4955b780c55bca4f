// The archive-aware file layer: the default set of FILEACCESS_FUNCTIONS.
// Opening a file first looks for an archive standing for one of the
// directories the path names (the directory DATA as the file DATA.<ext>
// beside it); a member found there is read from the archive, anything else
// from the file system. Archives stay open in a table, shared by reference
// count, and the last one found is remembered for the next file.
//
// The probe never leaves the directories the path itself names: for a
// relative path it starts below the current directory, for an absolute one
// below the drive, and ".." that climbs lowers that floor. So a stray archive
// in a parent directory (or "Z:.BIN" beside the working directory) cannot
// stand in for the game's files.
#pragma once

#include "core/thread.h"
#include "file/archive.h"
#include "file/fileaccess.h"

constexpr int DRA_DIR_MAX_ARCHIVES = 4096;
constexpr int DRA_DIR_MAX_FILES = 32768;
constexpr DR_FILE_HANDLE DRA_DIR_HANDLE_BITS = 0xF0000000u;

struct DRA_DIR_ARCHIVE {
    int RefCount; // open members, resolutions and searches using it
    DRARCHIVE Archive;
    WCHAR Path[1536];
};

struct DRA_DIR_FILE {
    int Kind; // 0 plain file, 1 archive member
    DIRECTFILE *File;
    int ArchiveSlot;
    DRARCHIVE_FILE Member;
};

struct DRA_DIR_FIND {
    int Kind; // 0 plain, 1 archive
    int ArchiveSlot;
    DR_FIND_HANDLE Plain;
    DRARCHIVE_FIND *Find;
};

struct DRA_DIR_STATE {
    WCHAR Extension[64]; // without the dot; empty: "DRA"
    int ExtensionLength;
    char KeyString[13]; // code page 932, at most 12 bytes
    int KeyStringSet;
    DRA_DIR_ARCHIVE *Archives[DRA_DIR_MAX_ARCHIVES];
    int ArchiveCount;
    DRA_DIR_FILE *Files[DRA_DIR_MAX_FILES];
    int FileCount;
    // The last archive found: its path, the length (units) of the directory
    // prefix it stands for (0: empty), and its slot.
    WCHAR CachePath[1536];
    int CachePrefixLength;
    int CacheSlot;
    DR_CRITICAL_SECTION Lock;
};

extern DRA_DIR_STATE DRA_DIR;

// A key string as SetArchiveKeyString keeps it: converted to code page 932 ('?' for a character it
// lacks) and cut to its first 12 bytes; returns the bytes kept. Tools that take a key use it too.
size_t DRA_DIR_ConvertKeyString(const WCHAR *keyString, char out[13]);
int DRA_DIR_Initialize(void);
int DRA_DIR_Terminate(void);

DR_FILE_HANDLE DRA_DIR_OpenFile(const WCHAR *path, int useCache, int reserved, int asynchronous);
int DRA_DIR_CloseFile(DR_FILE_HANDLE file);
int64_t DRA_DIR_TellFile(DR_FILE_HANDLE file);
int DRA_DIR_SeekFile(DR_FILE_HANDLE file, int64_t offset, int origin);
size_t DRA_DIR_ReadFile(void *buffer, size_t size, size_t count, DR_FILE_HANDLE file);
int DRA_DIR_EofFile(DR_FILE_HANDLE file);
int DRA_DIR_IdleCheckFile(DR_FILE_HANDLE file);
int DRA_DIR_ChangeDirectory(const WCHAR *path);
int DRA_DIR_GetCurrentDirectory(WCHAR *buffer);
int DRA_DIR_GetCurrentDirectorySized(WCHAR *buffer, int bufferBytes);
DR_FIND_HANDLE DRA_DIR_FindFirstFile(const WCHAR *pattern, FILE_FINDINFO *info);
int DRA_DIR_FindNextFile(DR_FIND_HANDLE find, FILE_FINDINFO *info);
int DRA_DIR_FindCloseFile(DR_FIND_HANDLE find);

// 0 with the archive's slot (its count raised by one) and the member path in
// the archive's code page; -1 when no archive stands for a directory of the path.
int DRA_DIR_ResolvePath(const WCHAR *path, int *slot, void *memberPath, size_t memberBytes);
// Finds or opens an archive by its path; the slot, or -1.
int DRA_DIR_OpenArchive(const WCHAR *archivePath, int slotHint);
int DRA_DIR_ReleaseUnused(void);
// The full path in upper case (ASCII), "." and ".." folded. floorUnits gets
// the length of the part the path does not name itself (the current directory
// for a relative path, the drive for an absolute one, less what ".." climbed).
// -1 when the result does not fit.
int DRA_DIR_ConvertFullPath(const WCHAR *path, WCHAR *destination, size_t destinationBytes,
                            size_t *floorUnits);
