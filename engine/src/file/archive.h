// Reading one archive: opened from a file (only the header block kept in
// memory), from a whole file read into memory, or from an image in memory.
// Every table and member range is checked at open, so that later lookups and
// reads stay inside the header block and the archive; a damaged archive is
// refused instead.
#pragma once

#include "file/archive_format.h"
#include "file/directfile.h"
#include "file/fileaccess.h"

#include <cstddef>
#include <cstdint>

// The fixed header, unscrambled, with every field widened.
struct DRARCHIVE_HEAD {
    uint16_t Signature;
    uint16_t Version;
    uint32_t HeaderBlockSize;
    uint64_t DataStart;
    uint64_t NameTable; // file offset of the header block
    uint64_t FileTable; // from the start of the header block
    uint64_t DirTable;  // from the start of the header block
    uint64_t CodePage;
};

// One file-table entry, widened.
struct DRARCHIVE_ENTRY {
    uint64_t Name; // offset in the name table
    uint64_t Attributes;
    uint64_t CreationTime;
    uint64_t AccessTime;
    uint64_t WriteTime;
    uint64_t Data; // file: from the data start; directory: its directory-table offset
    uint64_t Size;
    uint64_t PackedSize; // equals Size for a stored member
    int Compressed;
};

struct DRARCHIVE {
    int Tables32; // 1 for versions 1 to 5
    DRARCHIVE_HEAD Head;
    uint32_t CodePage;
    DIRECTFILE *File;     // opened from a file, header only
    uint8_t *Image;       // the whole archive in memory
    uint8_t *HeaderBlock; // unscrambled: an allocation, or a place inside Image
    int HeaderBlockOwned;
    WCHAR Path[1024];
    uint8_t Key[DRA_KEY_SIZE];
    int MemoryImage;    // held in memory
    int CallerImage;    // the image came from the caller
    uint64_t ImageSize; // bytes of the archive (file size when opened from a file)
    int OwnCopy;        // the image is a copy this record owns
    int StillScrambled; // the image was left scrambled; member data is unscrambled as it is read
};

struct DRARCHIVE_FILE {
    DRARCHIVE *Archive;
    DRARCHIVE_ENTRY Entry;
    uint8_t *Decompressed; // a compressed member, decompressed at open
    DIRECTFILE *File;      // own handle on the archive file when not held in memory
    int EndFlag;
    uint64_t Position;
};

struct DRARCHIVE_FIND {
    DRARCHIVE *Archive;
    uint8_t Pattern[1536]; // upper-cased, in the archive's code page, terminated
    size_t PatternBytes;
    uint64_t Directory; // directory-table offset searched
    int Next;           // 0 ".", 1 "..", then entry index + 2
};

int DRA_ClearContext(DRARCHIVE *archive);
int DRA_Close(DRARCHIVE *archive);
// Key strings are terminated byte strings in code page 932, or null.
int DRA_OpenFromFile(DRARCHIVE *archive, const WCHAR *path, const char *keyString);
// Reads the whole file at once (also when asynchronous is asked for).
int DRA_OpenWholeFile(DRARCHIVE *archive, const WCHAR *path, const char *keyString, int asynchronous);
// copy: work on a private copy. keep (without copy): never write the caller's
// image; member data is unscrambled while read. Otherwise the caller's image
// is unscrambled in place and scrambled again at close.
int DRA_OpenFromMemory(DRARCHIVE *archive, void *image, uint64_t size, int copy, int keep,
                       const char *keyString, const WCHAR *path);
// The memory image, or null when the archive is not held in memory.
void *DRA_WaitAndGetMemImage(DRARCHIVE *archive);
// The file offset and size of a member given in any code format; -1 when absent.
int DRA_GetMemberPosition(DRARCHIVE *archive, int pathFormat, const void *path, uint64_t *offset,
                          uint64_t *size);

// Member streams; the member path is a terminated string in the archive's
// code page. A member is always read synchronously.
int DRA_FILE_Open(DRARCHIVE_FILE *stream, DRARCHIVE *archive, const void *memberPath, int asynchronous);
uint64_t DRA_FILE_Read(DRARCHIVE_FILE *stream, void *buffer, uint64_t bytes);
int DRA_FILE_Seek(DRARCHIVE_FILE *stream, int64_t offset, int origin);
int64_t DRA_FILE_Tell(DRARCHIVE_FILE *stream);
int DRA_FILE_Eof(DRARCHIVE_FILE *stream);
int DRA_FILE_IdleCheck(DRARCHIVE_FILE *stream);
int DRA_FILE_Close(DRARCHIVE_FILE *stream);

// Listing: pattern in the archive's code page, its directory part walked from
// the root. Null when nothing matches.
DRARCHIVE_FIND *DRA_FindFirst(DRARCHIVE *archive, const void *pattern, FILE_FINDINFO *info);
int DRA_FindNext(DRARCHIVE_FIND *find, FILE_FINDINFO *info);
int DRA_FindClose(DRARCHIVE_FIND *find);
// '*' skips to the next pattern character without backtracking; matching
// stops when either string ends.
bool DRA_MatchWildcard(const uint8_t *name, size_t nameBytes, const uint8_t *pattern, size_t patternBytes,
                       uint32_t codePage);

// Reads through the plain file and unscrambles; keyPosition all ones stands
// for the file position at which the read starts. The bytes read.
uint64_t DRA_ReadScrambled(void *destination, uint64_t length, DIRECTFILE *file, const uint8_t *key,
                           uint64_t keyPosition);

// Shared by the reader's parts.
bool Archive_ReadEntry(const DRARCHIVE *archive, uint64_t fileTableOffset, DRARCHIVE_ENTRY *entry);
bool Archive_ReadDirectory(const DRARCHIVE *archive, uint64_t dirOffset, uint64_t *parent, uint64_t *count,
                           uint64_t *first);
// Finds the file entry of a member path (bytes, not terminated); false when absent.
bool Archive_FindFileEntry(const DRARCHIVE *archive, const uint8_t *path, size_t pathBytes,
                           DRARCHIVE_ENTRY *entry);
// Walks a directory path from `start`; false when a component is missing.
bool Archive_EnterPath(const DRARCHIVE *archive, uint64_t start, const uint8_t *path, size_t pathBytes,
                       uint64_t *directory);
