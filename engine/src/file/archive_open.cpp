// Opening and closing archives, and the checks that make every later lookup
// and read stay inside the header block and the archive.
#include "file/archive.h"

#include "core/memory.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Archive_Validate rejects any directory nested deeper than this below the root.
constexpr int kMaxDepth = 64;

uint64_t Archive_AllOnes(const DRARCHIVE *archive) {
    // The sentinel stored as the root's parent, sized to the table field width.
    return archive->Tables32 ? 0xFFFFFFFFull : ~0ull;
}

// Adds without wrapping; false when the sum passes the limit.
bool Archive_FitsWithin(uint64_t offset, uint64_t length, uint64_t limit) {
    // Checks offset + length <= limit without computing the sum, so it cannot wrap. With limit 15
    // and offset 10, length 5 fits and length 6 does not.
    return offset <= limit && length <= limit - offset;
}

void Archive_ParseHeader(const uint8_t *raw, DRARCHIVE_HEAD *head) {
    head->Signature = (uint16_t)DRA_Load(raw, 2);
    head->Version = (uint16_t)DRA_Load(raw + 2, 2);
    head->HeaderBlockSize = (uint32_t)DRA_Load(raw + 4, 4);
    // Version 6 and later use 64-bit fields from byte 8. Earlier versions use 32-bit fields, and
    // versions below 4 have no code page field, so they get 932.
    if (head->Version >= 6) {
        head->DataStart = DRA_Load(raw + 8, 8);
        head->NameTable = DRA_Load(raw + 16, 8);
        head->FileTable = DRA_Load(raw + 24, 8);
        head->DirTable = DRA_Load(raw + 32, 8);
        head->CodePage = DRA_Load(raw + 40, 8);
    } else {
        head->DataStart = DRA_Load(raw + 8, 4);
        head->NameTable = DRA_Load(raw + 12, 4);
        head->FileTable = DRA_Load(raw + 16, 4);
        head->DirTable = DRA_Load(raw + 20, 4);
        head->CodePage = head->Version >= 4 ? DRA_Load(raw + 24, 4) : 932;
    }
}

// Takes the parsed header into the record and checks that the header block
// lies inside the archive.
bool Archive_AcceptHeader(DRARCHIVE *archive, const DRARCHIVE_HEAD &head, uint64_t archiveSize) {
    // Unknown signatures and versions are rejected before anything is copied into the record.
    if (head.Signature != DRA_SIGNATURE || head.Version < 1 || head.Version > DRA_MAX_VERSION) return false;
    archive->Head = head;
    archive->Tables32 = head.Version < 6;
    archive->CodePage =
        DRA_ValidateCodePage(head.Version >= 6 && (head.CodePage >> 32) != 0 ? 0 : head.CodePage);
    if (head.Version < 4) archive->CodePage = 932;
    archive->ImageSize = archiveSize;
    // Only the header block range and DataStart are checked here. Archive_Validate checks the
    // tables and member ranges later, from the unscrambled block.
    return archiveSize >= DRA_HeaderSize(head.Version) &&
           Archive_FitsWithin(head.NameTable, head.HeaderBlockSize, archiveSize) &&
           head.DataStart <= archiveSize;
}

void Archive_CopyPath(DRARCHIVE *archive, const WCHAR *path) {
    // Copies at most 1023 characters and always terminates the string. A null path gives an empty
    // string.
    size_t i = 0;
    if (path)
        for (; path[i] && i < 1023; i++)
            archive->Path[i] = path[i];
    archive->Path[i] = 0;
}

// Tries the key, then the fallback key, on the first four bytes.
bool Archive_FindKey(DRARCHIVE *archive, const uint8_t first[4], const char *keyString) {
    uint8_t test[4];
    // Each candidate key unscrambles a scratch copy of the first four bytes at key position 0, and
    // the signature is checked. The input is left unmodified. On failure, archive->Key holds the
    // fallback key.
    DRA_MakeKey(keyString, archive->Key);
    std::memcpy(test, first, 4);
    DRA_ApplyKey(test, 4, 0, archive->Key);
    if (DRA_Load(test, 2) == DRA_SIGNATURE) return true;
    DRA_MakeFallbackKey(archive->Key);
    std::memcpy(test, first, 4);
    DRA_ApplyKey(test, 4, 0, archive->Key);
    return DRA_Load(test, 2) == DRA_SIGNATURE;
}

// Every check that later code relies on: tables, names, the tree (no
// directory reached twice, depth at most 64), and member ranges.
bool Archive_Validate(const DRARCHIVE *archive) {
    const DRARCHIVE_HEAD &head = archive->Head;
    const uint64_t block = head.HeaderBlockSize;
    const int version = head.Version;
    const uint64_t fileEntry = DRA_FileEntrySize(version), dirEntry = DRA_DirEntrySize(version);
    // FileTable and DirTable are offsets within the header block, and each table is taken to run
    // to the end of the block.
    if (head.FileTable > block || !Archive_FitsWithin(head.DirTable, dirEntry, block)) return false;
    const uint64_t fileTableBytes = block - head.FileTable, dirTableBytes = block - head.DirTable;
    const uint64_t ones = Archive_AllOnes(archive);
    uint64_t entriesSeen = 0;

    struct PENDING {
        uint64_t Offset, Parent;
        int Depth;
    };
    std::vector<PENDING> pending;
    std::unordered_set<uint64_t> visited;
    // The tree is walked iteratively from the root, at directory offset 0, whose expected parent
    // is the all-ones sentinel.
    pending.push_back({0, ones, 0});
    while (!pending.empty()) {
        const PENDING dir = pending.back();
        pending.pop_back();
        if (!Archive_FitsWithin(dir.Offset, dirEntry, dirTableBytes)) return false;
        // A directory reached a second time is rejected. This rules out cycles and shared
        // subtrees, so every later traversal terminates.
        if (!visited.insert(dir.Offset).second) return false;
        uint64_t parent, count, first;
        Archive_ReadDirectory(archive, dir.Offset, &parent, &count, &first);
        // The stored parent must be the directory that listed this one, so ".." in a path walk
        // goes back the way it came.
        if (parent != dir.Parent) return false;
        // Each file entry belongs to one directory: the runs together fit the table.
        if (count > fileTableBytes / fileEntry) return false;
        entriesSeen += count;
        if (entriesSeen > fileTableBytes / fileEntry) return false;
        if (!Archive_FitsWithin(first, count * fileEntry, fileTableBytes)) return false;
        for (uint64_t i = 0; i < count; i++) {
            DRARCHIVE_ENTRY entry;
            Archive_ReadEntry(archive, first + i * fileEntry, &entry);
            // The four-byte name prefix must lie in the block, and so must the name bytes after
            // it, sized from the stored units count.
            if (!Archive_FitsWithin(entry.Name, 4, block)) return false;
            const uint64_t units = DRA_Load(archive->HeaderBlock + entry.Name, 2);
            if (!Archive_FitsWithin(entry.Name + 4, units * 8, block)) return false;
            if (entry.Attributes & DRA_ATTRIBUTE_DIRECTORY) {
                // A directory's own entries are checked later, when it is popped from the pending
                // list.
                if (dir.Depth + 1 > kMaxDepth) return false;
                pending.push_back({entry.Data, dir.Offset, dir.Depth + 1});
                continue;
            }
            // Empty files skip the data range checks; opening and reading them never touches their
            // data.
            if (entry.Size == 0) continue;
            // The first check ensures DataStart + Data cannot wrap. The second keeps the packed
            // range inside the archive.
            if (!Archive_FitsWithin(head.DataStart, entry.Data, archive->ImageSize) ||
                !Archive_FitsWithin(head.DataStart + entry.Data, entry.PackedSize, archive->ImageSize))
                return false;
            // Member data never overlaps the header block, which stays valid
            // while members are unscrambled in place.
            const uint64_t start = head.DataStart + entry.Data, end = start + entry.PackedSize;
            // Overlap test of the half-open ranges [start, end) and [NameTable, NameTable +
            // block).
            if (start < head.NameTable + block && head.NameTable < end) return false;
        }
    }
    return true;
}

// Applies the member key to every member's stored data in the image
// (versions 5 and 6; validated archives only).
void Archive_KeyAllMembers(DRARCHIVE *archive) {
    const uint64_t fileEntry = DRA_FileEntrySize(archive->Head.Version);
    std::vector<uint64_t> pending{0};
    while (!pending.empty()) {
        const uint64_t offset = pending.back();
        pending.pop_back();
        uint64_t parent, count, first;
        Archive_ReadDirectory(archive, offset, &parent, &count, &first);
        for (uint64_t i = 0; i < count; i++) {
            DRARCHIVE_ENTRY entry;
            Archive_ReadEntry(archive, first + i * fileEntry, &entry);
            if (entry.Attributes & DRA_ATTRIBUTE_DIRECTORY)
                pending.push_back(entry.Data);
            else if (entry.Size != 0)
                DRA_ApplyKey(archive->Image + archive->Head.DataStart + entry.Data, entry.PackedSize,
                             entry.Size, archive->Key);
        }
    }
}

void Archive_Reset(DRARCHIVE *archive) {
    // Clears every field, including pointers, so owned buffers must be freed before this is
    // called.
    std::memset((void *)archive, 0, sizeof *archive);
}

// Opens an image held in memory (the caller's, a copy, or a whole file read).
int Archive_OpenImage(DRARCHIVE *archive, uint8_t *image, uint64_t size, int ownImage, int keep,
                      const char *keyString) {
    // At least four bytes are needed to test the signature.
    if (size < 4 || !Archive_FindKey(archive, image, keyString)) return -1;
    uint8_t raw[48] = {};
    // The buffer starts zeroed, so a short image parses with zero fields. Archive_AcceptHeader
    // then rejects it if it is smaller than the header size.
    std::memcpy(raw, image, (size_t)(size < 48 ? size : 48));
    DRA_ApplyKey(raw, sizeof raw, 0, archive->Key);
    DRARCHIVE_HEAD head;
    Archive_ParseHeader(raw, &head);
    if (!Archive_AcceptHeader(archive, head, size)) return -1;
    const int version = head.Version;
    // Per-member versions key the header block from position 0. Other versions key it from its
    // absolute offset, NameTable.
    const uint64_t blockKey = DRA_KeyedPerMember(version) ? 0 : head.NameTable;

    archive->Image = image;
    archive->MemoryImage = 1;
    archive->OwnCopy = ownImage;
    archive->CallerImage = !ownImage;
    // With keep, a caller's image stays scrambled, and only a copy of the header block is
    // unscrambled. Members are then unscrambled as they are read. An owned image is always
    // unscrambled in place.
    archive->StillScrambled = keep && !ownImage;
    if (archive->StillScrambled) {
        // A zero-size block still gets a one-byte allocation.
        archive->HeaderBlock = (uint8_t *)DR_ALLOC(head.HeaderBlockSize ? head.HeaderBlockSize : 1);
        if (!archive->HeaderBlock) return -1;
        archive->HeaderBlockOwned = 1;
        std::memcpy(archive->HeaderBlock, image + head.NameTable, head.HeaderBlockSize);
        DRA_ApplyKey(archive->HeaderBlock, head.HeaderBlockSize, blockKey, archive->Key);
        if (!Archive_Validate(archive)) {
            DR_FREE(archive->HeaderBlock);
            return -1;
        }
        return 0;
    }
    // Per-member versions unscramble only the header block now, and the members after validation.
    // Other versions unscramble the whole image in one pass.
    if (DRA_KeyedPerMember(version))
        DRA_ApplyKey(image + head.NameTable, head.HeaderBlockSize, 0, archive->Key);
    else
        DRA_ApplyKey(image, size, 0, archive->Key);
    archive->HeaderBlock = image + head.NameTable;
    // Validation must follow unscrambling, because it reads the plain tables.
    if (!Archive_Validate(archive)) {
        // Give a caller's image back as it came.
        if (DRA_KeyedPerMember(version))
            DRA_ApplyKey(image + head.NameTable, head.HeaderBlockSize, 0, archive->Key);
        else
            DRA_ApplyKey(image, size, 0, archive->Key);
        return -1;
    }
    // Members are unscrambled in place only after Archive_Validate has proved their ranges.
    if (DRA_KeyedPerMember(version)) Archive_KeyAllMembers(archive);
    return 0;
}

} // namespace

// Decodes one file entry at a byte offset within the file table, with no bounds checks, relying on
// Archive_Validate. A packed field of all ones, or version 1, which has no such field, means
// uncompressed with PackedSize equal to Size. Always returns true.
bool Archive_ReadEntry(const DRARCHIVE *archive, uint64_t fileTableOffset, DRARCHIVE_ENTRY *entry) {
    const uint8_t *p = archive->HeaderBlock + archive->Head.FileTable + fileTableOffset;
    if (archive->Tables32) {
        entry->Name = DRA_Load(p, 4);
        entry->Attributes = DRA_Load(p + 4, 4);
        entry->CreationTime = DRA_Load(p + 8, 8);
        entry->AccessTime = DRA_Load(p + 16, 8);
        entry->WriteTime = DRA_Load(p + 24, 8);
        entry->Data = DRA_Load(p + 32, 4);
        entry->Size = DRA_Load(p + 36, 4);
        const uint64_t packed = archive->Head.Version >= 2 ? DRA_Load(p + 40, 4) : 0xFFFFFFFFull;
        entry->Compressed = packed != 0xFFFFFFFFull;
        entry->PackedSize = entry->Compressed ? packed : entry->Size;
    } else {
        entry->Name = DRA_Load(p, 8);
        entry->Attributes = DRA_Load(p + 8, 8);
        entry->CreationTime = DRA_Load(p + 16, 8);
        entry->AccessTime = DRA_Load(p + 24, 8);
        entry->WriteTime = DRA_Load(p + 32, 8);
        entry->Data = DRA_Load(p + 40, 8);
        entry->Size = DRA_Load(p + 48, 8);
        const uint64_t packed = DRA_Load(p + 56, 8);
        entry->Compressed = packed != ~0ull;
        entry->PackedSize = entry->Compressed ? packed : entry->Size;
    }
    return true;
}

bool Archive_ReadDirectory(const DRARCHIVE *archive, uint64_t dirOffset, uint64_t *parent, uint64_t *count,
                           uint64_t *first) {
    const uint8_t *p = archive->HeaderBlock + archive->Head.DirTable + dirOffset;
    // The record's first field is skipped; parent, count and first follow at the field width.
    const size_t field = archive->Tables32 ? 4 : 8;
    *parent = DRA_Load(p + field, field);
    *count = DRA_Load(p + 2 * field, field);
    *first = DRA_Load(p + 3 * field, field);
    return true;
}

int DRA_ClearContext(DRARCHIVE *archive) {
    Archive_Reset(archive);
    return 0;
}

// Undoes what the open did. A scrambled caller image frees only the copied block. An unscrambled
// caller image is scrambled again, members and then header block, or as a whole image, so the
// caller gets back its original bytes.
int DRA_Close(DRARCHIVE *archive) {
    if (archive->File) {
        DirectFile_Close(archive->File);
        if (archive->HeaderBlockOwned) DR_FREE(archive->HeaderBlock);
    } else if (archive->Image) {
        if (archive->OwnCopy) {
            DR_FREE(archive->Image);
            if (archive->HeaderBlockOwned) DR_FREE(archive->HeaderBlock);
        } else if (archive->StillScrambled) {
            DR_FREE(archive->HeaderBlock);
        } else if (DRA_KeyedPerMember(archive->Head.Version)) {
            Archive_KeyAllMembers(archive);
            DRA_ApplyKey(archive->HeaderBlock, archive->Head.HeaderBlockSize, 0, archive->Key);
        } else {
            DRA_ApplyKey(archive->Image, archive->ImageSize, 0, archive->Key);
        }
    }
    Archive_Reset(archive);
    return 0;
}

int DRA_OpenFromFile(DRARCHIVE *archive, const WCHAR *path, const char *keyString) {
    // An archive that is still open is refused, so its handles and buffers are not lost.
    if (archive->File || archive->Image) return -1;
    Archive_Reset(archive);
    DIRECTFILE *file = DirectFile_Open(path, 0, 1, 0);
    if (!file) return -1;
    Archive_CopyPath(archive, path);
    archive->File = file;

    uint8_t raw[48] = {};
    DRARCHIVE_HEAD head;
    // Only four bytes are read first to find the key and the version, because the header size
    // depends on the version.
    if (DirectFile_Read(raw, 4, 1, file) == 1 && Archive_FindKey(archive, raw, keyString)) {
        DRA_ApplyKey(raw, 4, 0, archive->Key);
        const int version = (int)DRA_Load(raw + 2, 2);
        const size_t headerSize = DRA_HeaderSize(version);
        if (version >= 1 && version <= DRA_MAX_VERSION && DirectFile_Seek(file, 4, 0) == 0 &&
            DirectFile_Read(raw + 4, headerSize - 4, 1, file) == 1) {
            // The rest of the header is keyed from position 4, continuing the stream after the
            // first four bytes.
            DRA_ApplyKey(raw + 4, headerSize - 4, 4, archive->Key);
            Archive_ParseHeader(raw, &head);
            if (Archive_AcceptHeader(archive, head, file->Size)) {
                const uint32_t size = head.HeaderBlockSize;
                archive->HeaderBlock = (uint8_t *)DR_ALLOC(size ? size : 1);
                // HeaderBlockOwned is set before the allocation is checked; the shared failure
                // path frees the block.
                archive->HeaderBlockOwned = 1;
                const uint64_t blockKey = DRA_KeyedPerMember(version) ? 0 : head.NameTable;
                if (archive->HeaderBlock && DirectFile_Seek(file, (int64_t)head.NameTable, 0) == 0 &&
                    DRA_ReadScrambled(archive->HeaderBlock, size, file, archive->Key, blockKey) == size &&
                    Archive_Validate(archive))
                    return 0;
            }
        }
    }
    // One cleanup path serves every failure after the file was opened.
    if (archive->HeaderBlockOwned) DR_FREE(archive->HeaderBlock);
    DirectFile_Close(file);
    Archive_Reset(archive);
    return -1;
}

int DRA_OpenWholeFile(DRARCHIVE *archive, const WCHAR *path, const char *keyString, int) {
    if (archive->File || archive->Image) return -1;
    Archive_Reset(archive);
    DIRECTFILE *file = DirectFile_Open(path, 0, 1, 0);
    if (!file) return -1;
    const uint64_t size = file->Size;
    // Files over SIZE_MAX / 2 are rejected without allocating. A zero-size file still gets a
    // one-byte buffer.
    uint8_t *image = size <= SIZE_MAX / 2 ? (uint8_t *)DR_ALLOC((size_t)(size ? size : 1)) : nullptr;
    // Only a complete read of the whole file is accepted.
    const bool read = image && DirectFile_Read(image, 1, (size_t)size, file) == size;
    DirectFile_Close(file);
    if (!read) {
        DR_FREE(image);
        return -1;
    }
    Archive_CopyPath(archive, path);
    // The buffer is passed as owned and not kept, so it is unscrambled in place and DRA_Close
    // frees it.
    if (Archive_OpenImage(archive, image, size, 1, 0, keyString) < 0) {
        DR_FREE(image);
        Archive_Reset(archive);
        return -1;
    }
    return 0;
}

int DRA_OpenFromMemory(DRARCHIVE *archive, void *image, uint64_t size, int copy, int keep,
                       const char *keyString, const WCHAR *path) {
    if (archive->File || archive->Image) return -1;
    Archive_Reset(archive);
    if (!image) return -1;
    uint8_t *work = (uint8_t *)image;
    // With copy, the archive works on its own buffer and the caller's stays untouched. Without
    // copy, the caller's buffer is unscrambled in place, unless keep is set.
    if (copy) {
        if (size > SIZE_MAX / 2) return -1;
        work = (uint8_t *)DR_ALLOC((size_t)(size ? size : 1));
        if (!work) return -1;
        std::memcpy(work, image, (size_t)size);
    }
    Archive_CopyPath(archive, path);
    if (Archive_OpenImage(archive, work, size, copy, keep, keyString) < 0) {
        if (copy) DR_FREE(work);
        Archive_Reset(archive);
        return -1;
    }
    return 0;
}

void *DRA_WaitAndGetMemImage(DRARCHIVE *archive) {
    // Null for a file-backed archive. Otherwise the image, which is still scrambled when opened
    // with keep.
    return archive->MemoryImage ? archive->Image : nullptr;
}

uint64_t DRA_ReadScrambled(void *destination, uint64_t length, DIRECTFILE *file, const uint8_t *key,
                           uint64_t keyPosition) {
    // A key position of all ones means the key starts at the file's current position.
    if (keyPosition == ~0ull) keyPosition = (uint64_t)DirectFile_Tell(file);
    const uint64_t got = DirectFile_Read(destination, 1, (size_t)length, file);
    while (!DirectFile_IdleCheck(file))
        Sleep(1);
    // Waits until the file is idle, then unscrambles only the bytes actually read, and returns
    // that count.
    DRA_ApplyKey(destination, got, keyPosition, key);
    return got;
}
