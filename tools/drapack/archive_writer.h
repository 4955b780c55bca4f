// Writing archives of the engine's format, versions 1 to 6, from a tree of
// entries held in memory or read from a directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The deepest nesting of directories below the root that the engine opens.
constexpr int PACK_MAX_DEPTH = 64;

struct PACK_ARCHIVE_ENTRY {
    std::string Name; // bytes in the archive's code page
    bool Directory = false;
    std::vector<uint8_t> Data;
    uint64_t CreationTime = 0, AccessTime = 0, WriteTime = 0; // FILETIME values
    std::vector<PACK_ARCHIVE_ENTRY> Children;
};

struct PACK_ARCHIVE_OPTIONS {
    int Version = 6;
    bool Compress = true;  // LZ where it makes a member smaller (version 2 and later)
    bool HasKey = false;   // false: the format's default key
    std::string Key;       // bytes in code page 932 (see DRA_DIR_ConvertKeyString); only the first 12 count
    uint32_t CodePage = 0; // names' code page for versions 4 to 6; 0 chooses 65001 (UTF-8)
};

struct PACK_ARCHIVE_STATS {
    uint64_t Files = 0, Directories = 0, Bytes = 0, StoredBytes = 0, Compressed = 0;
};

// The archive's bytes; empty with *error set when it cannot be written.
std::vector<uint8_t> Pack_WriteArchive(const PACK_ARCHIVE_ENTRY &root, const PACK_ARCHIVE_OPTIONS &options,
                                       std::string *error, PACK_ARCHIVE_STATS *stats = nullptr);

// Reads a directory tree (names in UTF-8, converted to the code page when it is
// not 65001). Symbolic links are followed; other special files are refused.
// 0 when read; otherwise *error says why and the answer is 1 when the tree
// could not be read, 2 when a name in it is not UTF-8 text (the engine opens
// members by UTF-16 names, so such a member could never be opened).
int Pack_ReadDirectoryTree(const std::string &directory, uint32_t codePage, PACK_ARCHIVE_ENTRY *root,
                           std::string *error);

// Whether a name is UTF-8 text throughout.
bool Pack_NameIsUtf8(const std::string &name);
// A name as a message or a listing shows it: bytes that are not UTF-8 and
// control characters (a name may hold any) are written as escapes (\xFF,
// \u0085), so that the text cannot move the cursor or change the terminal.
std::string Pack_PrintableName(const std::string &name);
