/*
 * Lays out a whole archive image in memory from a tree of entries. It gathers directories
 * breadth-first, then writes each directory's children as file-table entries, with their names in
 * a name table and their bytes in a data area, LZ-compressed when that is smaller. PACK_LAYOUT
 * holds the three tables, and Pack_WriteArchive places them after the header, followed by the
 * data. Offsets and sizes are 4 bytes wide before version 6 and 8 bytes from it. Last, the image
 * is keyed either whole or in parts (header, tables, each member), as DRA_KeyedPerMember chooses.
 */
#include "archive_writer.h"

#include "file/archive_format.h"
#include "lz_encode.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The name, file and directory tables are built side by side; each offset stored into an entry is
// taken from a vector's size at the moment of writing, so it is relative to the start of that
// table.
struct PACK_LAYOUT {
    std::vector<uint8_t> Names, Files, Dirs;
};

// Grows the vector first so the new bytes land at its old end; successive calls therefore lay
// fields out in call order.
void Pack_Put(std::vector<uint8_t> &out, uint64_t value, size_t bytes) {
    const size_t at = out.size();
    out.resize(at + bytes);
    DRA_Store(out.data() + at, value, bytes);
}

// Appends one name record and returns its offset in the name table. The record is a 2-byte unit
// count, the 2-byte value DRA_UpperName returns, the name as DRA_UpperName rewrites it, and the
// name as given. Both copies are zero-padded to units*4 bytes, so u units make a record of 4 + 8u
// bytes.
uint64_t Pack_NameEntry(PACK_LAYOUT &layout, const std::string &name, uint32_t codePage) {
    const uint64_t offset = layout.Names.size();
    const size_t units = DRA_NameUnits(name.size());
    // Both copies start zero-filled so the padding past the name is zero; the copies rely on
    // units*4 being at least name.size().
    std::vector<uint8_t> upper(units * 4, 0), own(units * 4, 0);
    std::memcpy(upper.data(), name.data(), name.size());
    std::memcpy(own.data(), name.data(), name.size());
    const uint16_t parity = DRA_UpperName(upper.data(), name.size(), codePage);
    Pack_Put(layout.Names, units, 2);
    Pack_Put(layout.Names, parity, 2);
    layout.Names.insert(layout.Names.end(), upper.begin(), upper.end());
    layout.Names.insert(layout.Names.end(), own.begin(), own.end());
    return offset;
}

} // namespace

// Returns an empty vector with *error set when the version or code page is rejected, a name is
// empty or too long, or a size cannot fit its field. stats is optional and is written only on
// success.
std::vector<uint8_t> Pack_WriteArchive(const PACK_ARCHIVE_ENTRY &root, const PACK_ARCHIVE_OPTIONS &options,
                                       std::string *error, PACK_ARCHIVE_STATS *stats) {
    const int version = options.Version;
    if (version < 1 || version > DRA_MAX_VERSION) {
        *error = "version must be 1 to 6";
        return {};
    }
    // Versions below 4 always use 932; later ones take the option, where 0 means 65001. A code
    // page passes only when DRA_ValidateCodePage hands back the same number.
    const uint32_t codePage = version < 4 ? 932 : options.CodePage ? options.CodePage : 65001;
    if (DRA_ValidateCodePage(codePage) != codePage) {
        *error = "unknown code page " + std::to_string(codePage);
        return {};
    }
    const bool wide = version >= 6;
    const size_t field = wide ? 8 : 4;
    // allOnes marks "none" in a field: the root's parent and own entry, and an uncompressed
    // member's packed size. At 4-byte width it is 0xFFFFFFFF, so it still fits.
    const uint64_t allOnes = wide ? ~0ull : 0xFFFFFFFFull;
    const uint64_t limit = wide ? ~0ull : 0xFFFFFFFFull;
    const size_t dirEntry = DRA_DirEntrySize(version);
    PACK_ARCHIVE_STATS counts;

    // Directories in breadth-first order: the root first, at offset 0.
    std::vector<const PACK_ARCHIVE_ENTRY *> dirs{&root};
    // Both vectors are indexed like dirs. A parent is stored as the byte offset of its directory
    // entry, i*dirEntry, which holds because the directory table is later written in this same
    // breadth-first order.
    std::vector<uint64_t> parents{allOnes}, ownEntries{allOnes};
    for (size_t i = 0; i < dirs.size(); i++)
        for (const PACK_ARCHIVE_ENTRY &child : dirs[i]->Children)
            if (child.Directory) {
                dirs.push_back(&child);
                parents.push_back(i * dirEntry);
            }

    PACK_LAYOUT layout;
    struct MEMBER {
        const PACK_ARCHIVE_ENTRY *Entry;
        size_t FileOffset; // of its file-table entry
    };
    std::vector<MEMBER> members;
    std::vector<uint8_t> data;
    // The second pass meets subdirectories in the same order as the first, so nextDir*dirEntry is
    // the offset of that child's own directory entry; the first subdirectory of the root gets
    // 1*dirEntry.
    size_t nextDir = 1;
    for (size_t d = 0; d < dirs.size(); d++) {
        const PACK_ARCHIVE_ENTRY &dir = *dirs[d];
        std::vector<const PACK_ARCHIVE_ENTRY *> children;
        for (const PACK_ARCHIVE_ENTRY &child : dir.Children)
            children.push_back(&child);
        // Children of one directory are contiguous in the file table, starting at this offset.
        const uint64_t first = layout.Files.size();
        for (const PACK_ARCHIVE_ENTRY *child : children) {
            if (child->Name.empty() || child->Name.size() > DRA_MAX_NAME_BYTES) {
                *error = "a name is empty or longer than 1023 bytes: " + child->Name;
                return {};
            }
            const size_t fileOffset = layout.Files.size();
            uint64_t dataField = 0, size = 0, packed = allOnes;
            if (child->Directory) {
                // Pushed in breadth-first order, so ownEntries[d] is the file entry of dirs[d].
                ownEntries.push_back(fileOffset);
                dataField = (nextDir++) * dirEntry;
                counts.Directories++;
            } else {
                size = child->Data.size();
                std::vector<uint8_t> bytes;
                // LZ is tried only from version 2 and only on non-empty members. Its result is
                // kept only when it is non-empty and strictly shorter; otherwise the raw bytes are
                // stored and packed stays allOnes.
                if (options.Compress && version >= 2 && size > 0) {
                    bytes = Pack_CompressLZ(child->Data.data(), child->Data.size());
                    if (!bytes.empty() && bytes.size() < size) packed = bytes.size();
                }
                if (packed == allOnes)
                    bytes = child->Data;
                else
                    counts.Compressed++;
                dataField = data.size();
                // Checked before appending: with 4-byte fields, a size, data offset or stored
                // length above 0xFFFFFFFF cannot be written.
                if (size > limit || dataField > limit || bytes.size() > limit) {
                    *error = "the archive is too large for version " + std::to_string(version);
                    return {};
                }
                // Versions 5 and 6 key member data by the member size; the
                // whole image is keyed once it is laid out.
                data.insert(data.end(), bytes.begin(), bytes.end());
                // FileOffset lets the keying step read this member's finished entry back from
                // layout.Files.
                members.push_back({child, fileOffset});
                counts.Files++;
                counts.Bytes += size;
                counts.StoredBytes += bytes.size();
            }
            // The fields go in this order: name offset, attributes, three 8-byte times, data
            // field, size, and from version 2 the packed size. The data field holds a data-area
            // offset for a file and a directory-table offset for a directory. Keying reads data,
            // size and packed at fixed positions (32/36/40 narrow, 40/48/56 wide), so this order
            // must hold.
            Pack_Put(layout.Files, Pack_NameEntry(layout, child->Name, codePage), field);
            Pack_Put(layout.Files, child->Directory ? DRA_ATTRIBUTE_DIRECTORY : 0x20, field);
            Pack_Put(layout.Files, child->CreationTime, 8);
            Pack_Put(layout.Files, child->AccessTime, 8);
            Pack_Put(layout.Files, child->WriteTime, 8);
            Pack_Put(layout.Files, dataField, field);
            Pack_Put(layout.Files, size, field);
            if (version >= 2) Pack_Put(layout.Files, packed, field);
        }
        // Each directory entry holds its own file entry, its parent's directory offset, its child
        // count and its first child's file-table offset.
        Pack_Put(layout.Dirs, ownEntries[d], field);
        Pack_Put(layout.Dirs, parents[d], field);
        Pack_Put(layout.Dirs, children.size(), field);
        Pack_Put(layout.Dirs, first, field);
    }

    const size_t headerSize = DRA_HeaderSize(version);
    const uint64_t blockSize = layout.Names.size() + layout.Files.size() + layout.Dirs.size();
    const uint64_t nameTable = headerSize;
    const uint64_t dataStart = nameTable + blockSize;
    // The block size goes into a 4-byte header field at every version, so it is capped at
    // 0xFFFFFFFF even for wide archives. The data must also end within limit.
    if (blockSize > 0xFFFFFFFFull || data.size() > limit - dataStart) {
        *error = "the archive is too large for version " + std::to_string(version);
        return {};
    }
    std::vector<uint8_t> out;
    // Signature, version and block size come first, then data start and the name table position.
    // Next come the file-table and directory-table offsets relative to the name table, and from
    // version 4 the code page.
    Pack_Put(out, DRA_SIGNATURE, 2);
    Pack_Put(out, (uint64_t)version, 2);
    Pack_Put(out, blockSize, 4);
    Pack_Put(out, dataStart, field);
    Pack_Put(out, nameTable, field);
    Pack_Put(out, layout.Names.size(), field);
    Pack_Put(out, layout.Names.size() + layout.Files.size(), field);
    if (version >= 4) Pack_Put(out, codePage, field);
    out.insert(out.end(), layout.Names.begin(), layout.Names.end());
    out.insert(out.end(), layout.Files.begin(), layout.Files.end());
    out.insert(out.end(), layout.Dirs.begin(), layout.Dirs.end());
    out.insert(out.end(), data.begin(), data.end());

    uint8_t key[DRA_KEY_SIZE];
    DRA_MakeKey(options.HasKey ? options.Key.c_str() : nullptr, key);
    // Keyed per member: the header and the table block are each keyed from position 0. Each member
    // with a non-zero size is then keyed over its stored length, with its full size as the third
    // argument, per the earlier comment.
    if (!DRA_KeyedPerMember(version)) {
        DRA_ApplyKey(out.data(), out.size(), 0, key);
    } else {
        DRA_ApplyKey(out.data(), headerSize, 0, key);
        DRA_ApplyKey(out.data() + nameTable, blockSize, 0, key);
        for (const MEMBER &member : members) {
            const uint8_t *entry = layout.Files.data() + member.FileOffset;
            // Entries are read back from layout.Files rather than from out, so these loads see
            // plain values.
            const uint64_t dataField = DRA_Load(entry + (wide ? 40 : 32), field);
            const uint64_t size = DRA_Load(entry + (wide ? 48 : 36), field);
            const uint64_t packed = DRA_Load(entry + (wide ? 56 : 40), field);
            const uint64_t length = packed == allOnes ? size : packed;
            if (size) DRA_ApplyKey(out.data() + dataStart + dataField, length, size, key);
        }
    }
    if (stats) *stats = counts;
    return out;
}
