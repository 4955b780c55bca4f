// Member lookup by path and member streams.
#include "file/archive.h"

#include "text/charcode.h"
#include "core/memory.h"
#include "codec/lz.h"

#include <cstring>

namespace {

// Both backslash and forward slash end a path component, so paths written in either style walk the
// same way.
bool Archive_IsSeparator(uint32_t code) {
    return code == '\\' || code == '/';
}

// The search key of one component: upper-cased bytes padded to 4N, N, parity.
struct ARCHIVE_SEARCHKEY {
    // Upper-cased name bytes, zero-padded to Units * 4. They are compared with the stored name
    // bytes that follow its four-byte prefix.
    uint8_t Name[1024];
    // The value returned by DRA_UpperName. It is compared with the second 16-bit field of the
    // stored name.
    uint16_t Parity;
    // The count of four-byte units from DRA_NameUnits. It is compared with the first 16-bit field
    // of the stored name.
    uint16_t Units;
};

bool Archive_MakeSearchKey(const DRARCHIVE *archive, const uint8_t *name, size_t bytes,
                           ARCHIVE_SEARCHKEY *key) {
    // Names over DRA_MAX_NAME_BYTES are rejected before the fixed Name buffer is written.
    if (bytes > DRA_MAX_NAME_BYTES) return false;
    key->Units = (uint16_t)DRA_NameUnits(bytes);
    // Zeroing the padded length first makes the bytes after the name predictable, so the byte
    // compare covers exactly Units * 4 bytes.
    std::memset(key->Name, 0, (size_t)key->Units * 4);
    std::memcpy(key->Name, name, bytes);
    // Upper-casing happens in place on the copy, and the returned parity goes into the key. The
    // search can then reject most names on the units and parity fields before it compares bytes.
    key->Parity = DRA_UpperName(key->Name, bytes, archive->CodePage);
    return true;
}

// The first entry of the directory, of the wanted kind, that matches the key.
bool Archive_SearchDirectory(const DRARCHIVE *archive, uint64_t directory, const ARCHIVE_SEARCHKEY &key,
                             bool wantDirectory, DRARCHIVE_ENTRY *found) {
    uint64_t parent, count, first;
    // Only count and first are used here. The directory's entries are a contiguous run in the file
    // table, starting at byte offset first.
    Archive_ReadDirectory(archive, directory, &parent, &count, &first);
    // The entry stride depends on the version, because older versions use 32-bit tables.
    const uint64_t size = DRA_FileEntrySize(archive->Head.Version);
    for (uint64_t i = 0; i < count; i++) {
        DRARCHIVE_ENTRY entry;
        Archive_ReadEntry(archive, first + i * size, &entry);
        // A file and a directory may share a name. An entry whose directory attribute differs from
        // the wanted kind is skipped.
        if (((entry.Attributes & DRA_ATTRIBUTE_DIRECTORY) != 0) != wantDirectory) continue;
        // entry.Name is an offset into the unscrambled header block. The stored name is a 16-bit
        // units count, a 16-bit parity, then the padded bytes.
        const uint8_t *name = archive->HeaderBlock + entry.Name;
        if (DRA_Load(name, 2) != key.Units || DRA_Load(name + 2, 2) != key.Parity) continue;
        if (std::memcmp(name + 4, key.Name, (size_t)key.Units * 4) != 0) continue;
        *found = entry;
        // The first match wins, so a duplicate name later in the run is never returned.
        return true;
    }
    return false;
}

// Walks the path's components as directories from `start`. On a component that
// is not a directory, stops with that component's bytes in failName and
// whether it was the last one.
bool Archive_Walk(const DRARCHIVE *archive, uint64_t start, const uint8_t *path, size_t bytes,
                  uint64_t *directory, const uint8_t **failName, size_t *failBytes, bool *failLast) {
    uint64_t current = start;
    // The root's parent field holds all ones at the table's field width, and that value marks "no
    // parent".
    const uint64_t ones = archive->Tables32 ? 0xFFFFFFFFull : ~0ull;
    size_t i = 0;
    while (i < bytes) {
        size_t begin = i;
        uint32_t code = 0;
        while (i < bytes) {
            // Separators are tested on the decoded character rather than on raw bytes, so each
            // multibyte character is stepped over whole.
            const size_t step = DRA_CharBytes(path + i, bytes - i, archive->CodePage, &code);
            if (Archive_IsSeparator(code)) break;
            i += step;
        }
        const size_t end = i;
        // The separator is consumed here, so the next component begins just after it.
        if (i < bytes) i += DRA_CharBytes(path + i, bytes - i, archive->CodePage, &code); // the separator
        const size_t length = end - begin;
        if (length == 0) {
            // Empty components come from a leading separator or from doubled separators. Only a
            // leading one resets to the root, which is directory offset 0. For example, "/a//b"
            // visits the root, then a, then b.
            if (begin == 0) current = 0; // a leading separator: the root
            continue;
        }
        if (length == 1 && path[begin] == '.') continue;
        // ".." moves to the recorded parent. Going above the root fails with failName null, which
        // makes Archive_FindFileEntry reject the path.
        if (length == 2 && path[begin] == '.' && path[begin + 1] == '.') {
            uint64_t parent, count, first;
            Archive_ReadDirectory(archive, current, &parent, &count, &first);
            if (parent == ones) {
                *failName = nullptr;
                return false;
            }
            current = parent;
            continue;
        }
        ARCHIVE_SEARCHKEY key;
        DRARCHIVE_ENTRY entry;
        // A name too long for a key also fails here. The caller gets the last directory reached,
        // the failing component, and whether it ended the path.
        if (!Archive_MakeSearchKey(archive, path + begin, length, &key) ||
            !Archive_SearchDirectory(archive, current, key, true, &entry)) {
            *directory = current;
            *failName = path + begin;
            *failBytes = length;
            *failLast = end == bytes;
            return false;
        }
        // A directory entry's Data field is the offset of its record in the directory table.
        current = entry.Data;
    }
    *directory = current;
    return true;
}

// Gives the key position for byte `within` of a member. Per-member versions start the key at
// entry.Size. Other versions use the absolute archive offset: with DataStart 0x100, Data 0x20 and
// within 5, the position is 0x125.
uint64_t Archive_MemberKeyPosition(const DRARCHIVE *archive, const DRARCHIVE_ENTRY &entry, uint64_t within) {
    return DRA_KeyedPerMember(archive->Head.Version) ? entry.Size + within
                                                     : archive->Head.DataStart + entry.Data + within;
}

} // namespace

bool Archive_EnterPath(const DRARCHIVE *archive, uint64_t start, const uint8_t *path, size_t pathBytes,
                       uint64_t *directory) {
    const uint8_t *failName;
    size_t failBytes;
    bool failLast;
    // Returns true only when every component is a directory. A leading separator still restarts at
    // the root, whatever `start` is.
    return Archive_Walk(archive, start, path, pathBytes, directory, &failName, &failBytes, &failLast);
}

// Finds a file by walking its directories from the root. For "A/B/c.txt", the walk enters A and B
// and stops at c.txt with failLast true. c.txt is then searched as a file in B.
bool Archive_FindFileEntry(const DRARCHIVE *archive, const uint8_t *path, size_t pathBytes,
                           DRARCHIVE_ENTRY *entry) {
    uint64_t directory;
    const uint8_t *failName = nullptr;
    size_t failBytes = 0;
    bool failLast = false;
    // A path that walks completely names a directory, not a file. A file name
    // must be the path's last component.
    if (Archive_Walk(archive, 0, path, pathBytes, &directory, &failName, &failBytes, &failLast)) return false;
    // A null failName means ".." went above the root. failLast false means an earlier component
    // was not a directory, as in "a/missing/x".
    if (!failName || !failLast) return false;
    ARCHIVE_SEARCHKEY key;
    return Archive_MakeSearchKey(archive, failName, failBytes, &key) &&
           Archive_SearchDirectory(archive, directory, key, false, entry);
}

int DRA_GetMemberPosition(DRARCHIVE *archive, int pathFormat, const void *path, uint64_t *offset,
                          uint64_t *size) {
    uint8_t converted[4096];
    const uint8_t *member = (const uint8_t *)path;
    // The path is converted only when the caller's format differs from the archive's code page.
    // Either way, the path is then measured and matched in the archive's code page.
    if ((uint32_t)pathFormat != archive->CodePage) {
        if (CharCode_ConvertString(path, pathFormat, converted, sizeof converted,
                                   (CHAR_CODE_FORMAT)archive->CodePage) <= 0)
            return -1;
        member = converted;
    }
    DRARCHIVE_ENTRY entry;
    if (!Archive_FindFileEntry(archive, member, DRA_StringBytes(member, archive->CodePage), &entry))
        return -1;
    // The offset is absolute within the archive. The size is entry.Size, which for a compressed
    // member is its decoded length.
    if (offset) *offset = archive->Head.DataStart + entry.Data;
    if (size) *size = entry.Size;
    return 0;
}

int DRA_FILE_Open(DRARCHIVE_FILE *stream, DRARCHIVE *archive, const void *memberPath, int) {
    // Zeroing first lets DRA_FILE_Close run on any failure path below. The path is used as given,
    // in the archive's code page, with no conversion.
    std::memset((void *)stream, 0, sizeof *stream);
    stream->Archive = archive;
    const uint8_t *path = (const uint8_t *)memberPath;
    if (!Archive_FindFileEntry(archive, path, DRA_StringBytes(path, archive->CodePage), &stream->Entry))
        return -1;
    const DRARCHIVE_ENTRY &entry = stream->Entry;
    const uint64_t dataOffset = archive->Head.DataStart + entry.Data;
    if (!archive->MemoryImage) {
        // A file-backed archive gets a separate handle for each stream, reopened from the stored
        // Path, so streams do not share a file position.
        stream->File = DirectFile_Open(archive->Path, 0, 1, 0);
        if (!stream->File) return -1;
    }
    // Uncompressed and empty members need no decoding; DRA_FILE_Read serves them straight from the
    // image or the file.
    if (!entry.Compressed || entry.Size == 0) return 0;

    // A compressed member is decoded whole, once. Its stream header must
    // describe exactly the entry's sizes.
    uint8_t *packed = nullptr;
    bool borrowed = false; // packed points into the archive's own image
    // The packed data must hold at least an LZ header. Both sizes must fit in 32 bits, because the
    // LZ header reports them as uint32_t.
    bool ok = entry.PackedSize >= LZ_HEADER_SIZE && entry.Size <= 0xFFFFFFFFull &&
              entry.PackedSize <= 0xFFFFFFFFull;
    if (ok) {
        // An image that is already unscrambled is decoded straight from memory, with no copy.
        if (archive->MemoryImage && !archive->StillScrambled) {
            packed = archive->Image + dataOffset;
            borrowed = true;
        } else {
            packed = (uint8_t *)DR_ALLOC((size_t)entry.PackedSize);
            ok = packed != nullptr;
            // In a still-scrambled image, the bytes are copied and the copy is unscrambled, so the
            // image itself stays untouched.
            if (ok && archive->MemoryImage) {
                std::memcpy(packed, archive->Image + dataOffset, (size_t)entry.PackedSize);
                DRA_ApplyKey(packed, entry.PackedSize, Archive_MemberKeyPosition(archive, entry, 0),
                             archive->Key);
            } else if (ok) {
                ok = DirectFile_Seek(stream->File, (int64_t)dataOffset, 0) == 0 &&
                     DRA_ReadScrambled(packed, entry.PackedSize, stream->File, archive->Key,
                                       Archive_MemberKeyPosition(archive, entry, 0)) == entry.PackedSize;
            }
        }
    }
    uint32_t decoded = 0, encoded = 0;
    // The header's sizes must equal the entry's. The output buffer is sized from the entry, so the
    // decoder is never given a larger length than was allocated.
    ok = ok && DRA_ReadLZHeader(packed, (size_t)entry.PackedSize, &decoded, &encoded) == 0 &&
         decoded == entry.Size && encoded == entry.PackedSize;
    if (ok) {
        stream->Decompressed = (uint8_t *)DR_ALLOC((size_t)entry.Size);
        // Success requires the decoder to produce exactly entry.Size bytes.
        ok = stream->Decompressed &&
             DRA_DecompressLZBounded(packed, (size_t)entry.PackedSize, stream->Decompressed,
                                     (size_t)entry.Size) == (int)entry.Size;
    }
    // A temporary packed buffer is freed on every path. A pointer borrowed from the image is not.
    if (packed && !borrowed) DR_FREE(packed);
    if (!ok) {
        DRA_FILE_Close(stream);
        return -1;
    }
    return 0;
}

uint64_t DRA_FILE_Read(DRARCHIVE_FILE *stream, void *buffer, uint64_t bytes) {
    // EndFlag is set once a read finds Position at or past the end. Later reads return 0 until
    // DRA_FILE_Seek clears it.
    if (stream->EndFlag) return 0;
    const DRARCHIVE_ENTRY &entry = stream->Entry;
    if (stream->Position >= entry.Size) {
        stream->EndFlag = 1;
        return 0;
    }
    // The request is clamped to the bytes left. With Size 100, Position 90 and a request of 50, 10
    // bytes are read.
    if (bytes > entry.Size - stream->Position) bytes = entry.Size - stream->Position;
    DRARCHIVE *archive = stream->Archive;
    const uint64_t dataOffset = archive->Head.DataStart + entry.Data;
    if (stream->Decompressed) {
        std::memcpy(buffer, stream->Decompressed + stream->Position, (size_t)bytes);
    } else if (archive->MemoryImage) {
        std::memcpy(buffer, archive->Image + dataOffset + stream->Position, (size_t)bytes);
        // The key position is derived from Position, so unscrambling stays aligned after a seek.
        if (archive->StillScrambled)
            DRA_ApplyKey(buffer, bytes, Archive_MemberKeyPosition(archive, entry, stream->Position),
                         archive->Key);
    } else {
        const uint64_t at = dataOffset + stream->Position;
        // DRA_FILE_Seek only moves Position and never touches the handle. The handle is moved
        // here, and only when it is not already at the wanted spot.
        if ((uint64_t)DirectFile_Tell(stream->File) != at &&
            DirectFile_Seek(stream->File, (int64_t)at, 0) < 0)
            return 0;
        // bytes becomes the count actually read, so a short read advances Position only that far.
        bytes = DRA_ReadScrambled(buffer, bytes, stream->File, archive->Key,
                                  Archive_MemberKeyPosition(archive, entry, stream->Position));
    }
    stream->EndFlag = 0;
    stream->Position += bytes;
    return bytes;
}

int DRA_FILE_Seek(DRARCHIVE_FILE *stream, int64_t offset, int origin) {
    const int64_t size = (int64_t)stream->Entry.Size;
    // Origin 1 counts from Position, 2 from the end, and any other value from the start.
    const int64_t base = origin == 1 ? (int64_t)stream->Position : origin == 2 ? size : 0;
    int64_t target;
    // The target is clamped into [0, Size] instead of failing. With Size 100 and Position 30,
    // origin 1 with offset -50 gives 0, and offset 200 gives 100.
    if (offset < 0)
        target = offset < -base ? 0 : base + offset;
    else
        target = offset > size - base ? size : base + offset;
    stream->Position = (uint64_t)target;
    // Clearing EndFlag lets reads resume after a seek. The call always returns 0.
    stream->EndFlag = 0;
    return 0;
}

int64_t DRA_FILE_Tell(DRARCHIVE_FILE *stream) {
    return (int64_t)stream->Position;
}

int DRA_FILE_Eof(DRARCHIVE_FILE *stream) {
    // Returns -1 once a read has hit the end, and 0 otherwise.
    return stream->EndFlag ? -1 : 0;
}

int DRA_FILE_IdleCheck(DRARCHIVE_FILE *) {
    // Always reports idle, since every read here completes before it returns.
    return 1;
}

int DRA_FILE_Close(DRARCHIVE_FILE *stream) {
    DR_FREE(stream->Decompressed);
    if (stream->File) DirectFile_Close(stream->File);
    // Zeroing afterward clears the pointers, so a later Close finds no handle left to close.
    std::memset((void *)stream, 0, sizeof *stream);
    return 0;
}
