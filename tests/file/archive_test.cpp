// The archive format and reader: every version, open mode and key string.
#include "archive_fixture.h"
#include "file_fixture.h"

#include "file/archive.h"

#include <cstring>
#include <fstream>

namespace {

// Indexes kModeNames, so the two must list the modes in the same order.
enum OpenMode { FROM_FILE, WHOLE_FILE, MEMORY_COPY, MEMORY_IN_PLACE, MEMORY_KEEP };
const char *const kModeNames[] = {"file", "whole file", "memory copy", "memory in place", "memory keep"};

// *opened reports the open, because an empty result also stands for an empty member. Reads come in
// 777-byte pieces, so Parts.dds (20000 bytes) takes 25 full reads, one of 575 bytes, then 0. Eof
// must be set after that final read.
std::vector<uint8_t> ReadMember(DRARCHIVE *archive, const std::string &path, bool *opened) {
    DRARCHIVE_FILE member;
    std::vector<uint8_t> out;
    *opened = DRA_FILE_Open(&member, archive, path.c_str(), 0) == 0;
    if (!*opened) return out;
    uint8_t chunk[777];
    uint64_t got;
    while ((got = DRA_FILE_Read(&member, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    EXPECT_NE(DRA_FILE_Eof(&member), 0);
    DRA_FILE_Close(&member);
    return out;
}

class ArchiveMatrix : public ScratchDirectory {
protected:
    // Opens the image in the given mode; the image must outlive the archive.
    int Open(DRARCHIVE *archive, std::vector<uint8_t> &image, OpenMode mode, const char *key) {
        // The context is cleared before every open, as DRA_OpenFromMemory and the file opens are
        // given a cleared DRARCHIVE throughout these tests.
        DRA_ClearContext(archive);
        // The file modes write the image to archive.bin in the scratch directory and open it by
        // path.
        if (mode == FROM_FILE || mode == WHOLE_FILE) {
            Put("archive.bin", image);
            std::u16string path = WinRoot() + u"\\archive.bin";
            return mode == FROM_FILE ? DRA_OpenFromFile(archive, path.c_str(), key)
                                     : DRA_OpenWholeFile(archive, path.c_str(), key, 0);
        }
        // MEMORY_COPY sets the copy flag and MEMORY_KEEP sets the keep flag. MEMORY_IN_PLACE sets
        // neither, so the image buffer itself is worked on.
        return DRA_OpenFromMemory(archive, image.data(), image.size(), mode == MEMORY_COPY,
                                  mode == MEMORY_KEEP, key, nullptr);
    }
};

// 5 versions × 5 key strings × 5 open modes. Every member must read back in every combination, and
// every mode must hand the image back unchanged after Close.
TEST_F(ArchiveMatrix, EveryMemberReadsBackInEveryVersionModeAndKey) {
    const PACK_ARCHIVE_ENTRY tree = MakeSampleTree();
    std::vector<std::pair<std::string, const std::vector<uint8_t> *>> files;
    CollectFiles(tree, "", &files);
    // Key strings of 0, 1, 7, 12 and 13 characters; the 13th character lies past the 12 that
    // count.
    const char *const keys[] = {nullptr, "K", "Quorvin", "ABCDEFGHIJKL", "ABCDEFGHIJKLM"};
    for (int version : {1, 2, 4, 5, 6}) {
        for (const char *key : keys) {
            const std::vector<uint8_t> original = WriteArchive(tree, version, key);
            for (OpenMode mode : {FROM_FILE, WHOLE_FILE, MEMORY_COPY, MEMORY_IN_PLACE, MEMORY_KEEP}) {
                SCOPED_TRACE(testing::Message() << "version " << version << ", key " << (key ? key : "(none)")
                                                << ", " << kModeNames[mode]);
                std::vector<uint8_t> image = original;
                DRARCHIVE archive;
                ASSERT_EQ(Open(&archive, image, mode, key), 0);
                EXPECT_EQ(archive.Head.Version, version);
                for (const auto &file : files) {
                    bool opened;
                    EXPECT_EQ(ReadMember(&archive, file.first, &opened), *file.second) << file.first;
                    EXPECT_TRUE(opened) << file.first;
                }
                if (mode == MEMORY_KEEP) {
                    EXPECT_EQ(image, original) << "a kept image is never written";
                } else if (mode == MEMORY_IN_PLACE) {
                    EXPECT_NE(image, original) << "unscrambled in place while open";
                }
                EXPECT_EQ(DRA_Close(&archive), 0);
                // Even the in-place mode, which changed the image while open, must restore it at
                // Close.
                EXPECT_EQ(image, original) << "the caller gets the image back as it gave it";
            }
        }
    }
}

// Short key strings repeat to fill 12 bytes, and longer ones are cut: "A" equals twelve A's, and
// "Quorvin" equals "QuorvinQuorv". An empty string gives the same key as null. Case matters, and
// null differs from "K".
TEST(ArchiveKey, KeyStringsRepeatAndCut) {
    struct Row {
        const char *a, *b;
        bool same;
    } rows[] = {
        {"A", "AAAAAAAAAAAA", true},
        {"Quorvin", "QuorvinQuorv", true},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKL", true},
        {"", nullptr, true},
        {"Quorvin", "quorvin", false},
        {nullptr, "K", false},
    };
    for (const Row &row : rows) {
        uint8_t a[DRA_KEY_SIZE], b[DRA_KEY_SIZE];
        DRA_MakeKey(row.a, a);
        DRA_MakeKey(row.b, b);
        EXPECT_EQ(std::memcmp(a, b, DRA_KEY_SIZE) == 0, row.same)
            << (row.a ? row.a : "null") << " / " << (row.b ? row.b : "null");
    }
    // The transform differs per position: a one-byte key string does not give
    // twelve equal key bytes.
    uint8_t key[DRA_KEY_SIZE];
    DRA_MakeKey("A", key);
    // Comparing the key with itself shifted by one byte: twelve equal bytes would make the two
    // ranges equal.
    EXPECT_NE(std::memcmp(key, key + 1, DRA_KEY_SIZE - 1), 0);

    // ApplyKey at any phase and length equals the byte-by-byte definition.
    std::vector<uint8_t> block(100), expected(100);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (uint8_t)(i * 37);
    // Position 12 is one full period, so it has the same phase as 0. 0x100000007 needs 64 bits:
    // 2^32 mod 12 is 4, so its phase is (4 + 7) mod 12 = 11, the same as position 11. Lengths 23,
    // 24 and 25 sit around two periods of the 12-byte key.
    for (uint64_t position : {0ull, 5ull, 11ull, 12ull, 0x100000007ull}) {
        for (size_t length : {0u, 1u, 23u, 24u, 25u, 100u}) {
            std::vector<uint8_t> work = block;
            DRA_ApplyKey(work.data(), length, position, key);
            // Bytes at or past length must stay unchanged.
            for (size_t i = 0; i < block.size(); i++)
                expected[i] = i < length ? block[i] ^ key[(position + i) % DRA_KEY_SIZE] : block[i];
            EXPECT_EQ(work, expected) << position << " " << length;
        }
    }
}

// Two archives packed once with the key string "Quorvin" (a.txt "hello" stored, Sub\\r.txt of 42 bytes
// compressed), version 4 keyed by file offset and version 6 keyed per member. Unlike round trips through
// our own packer, which shares the key code with the reader, these catch a key derivation that changed.
const uint8_t kFixedV4[] = {
    0x93, 0x19, 0xDE, 0x49, 0x01, 0x3E, 0xAA, 0xE5, 0x7C, 0xFE, 0x3D, 0x7F, 0xCB, 0x4B, 0xDA, 0x49, 0xED,
    0x3E, 0xAA, 0xE5, 0x30, 0xFE, 0x3D, 0x7F, 0x3E, 0xB6, 0xDA, 0x49, 0xD8, 0x3E, 0x40, 0xE5, 0xDB, 0xAB,
    0x7F, 0x7F, 0x84, 0x3E, 0xB8, 0x49, 0xDB, 0x3E, 0xC5, 0xE4, 0xC9, 0xD0, 0x69, 0x27, 0x83, 0x4B, 0xDA,
    0x49, 0xB8, 0x10, 0xDE, 0x9D, 0xFC, 0xFE, 0x3D, 0x7F, 0xD5, 0x4B, 0x5A, 0x48, 0x8B, 0x10, 0xFE, 0xBD,
    0xDC, 0xFE, 0x3D, 0x7F, 0xA5, 0x65, 0xAE, 0x31, 0xAD, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xC7,
    0x4B, 0xDA, 0x49, 0x59, 0x3E, 0x6E, 0xAF, 0x91, 0x3F, 0xE8, 0x7E, 0x57, 0x4B, 0x1E, 0x03, 0xC0, 0xFF,
    0x7F, 0xE4, 0x08, 0xFE, 0xF9, 0x35, 0xCE, 0x8A, 0x0F, 0x48, 0xC9, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D,
    0x7F, 0x28, 0xB4, 0x25, 0xB6, 0xD5, 0x3E, 0xAA, 0xE5, 0xA8, 0xFE, 0x3D, 0x7F, 0x57, 0x4B, 0x1E, 0x03,
    0xC0, 0xFF, 0x7F, 0xE4, 0x08, 0xFE, 0xF9, 0x35, 0xCE, 0x8A, 0x0F, 0x48, 0x59, 0x3E, 0x6E, 0xAF, 0x91,
    0x3F, 0xE8, 0x7E, 0xD7, 0x4B, 0xDA, 0x49, 0xDC, 0x3E, 0xAA, 0xE5, 0x77, 0x01, 0xC2, 0x80, 0xF7, 0x4B,
    0xDA, 0x49, 0xF9, 0x3E, 0xAA, 0xE5, 0x08, 0xFE, 0xF9, 0x35, 0xCE, 0x8A, 0x0F, 0x48, 0x59, 0x3E, 0x6E,
    0xAF, 0x91, 0x3F, 0xE8, 0x7E, 0x57, 0x4B, 0x1E, 0x03, 0xC0, 0xFF, 0x7F, 0xE4, 0x8D, 0xFE, 0x3D, 0x7F,
    0xFD, 0x4B, 0xDA, 0x49, 0xC9, 0x3E, 0xAA, 0xE5, 0x77, 0x01, 0xC2, 0x80, 0x28, 0xB4, 0x25, 0xB6, 0xDB,
    0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x89, 0xFE,
    0x3D, 0x7F, 0x8F, 0x4B, 0xDA, 0x49, 0xB1, 0x5B, 0xC6, 0x89, 0xE7, 0xD4, 0x3D, 0x7F, 0xD7, 0x5B, 0xDA,
    0x49, 0xD9, 0x3E, 0xCB, 0x87, 0xEB, 0xFE, 0x20, 0x7E, 0xD5,
};
// The same two members as kFixedV4, packed as version 6. These bytes are only ever checked by
// opening and reading them.
const uint8_t kFixedV6[] = {
    0x93, 0x19, 0xDC, 0x49, 0xED, 0x3F, 0xAA, 0xE5, 0xEC, 0xFF, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0xE9,
    0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xE3, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x7C, 0xFE,
    0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0x30, 0xC3, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xD6, 0x4B, 0x30,
    0x49, 0x8A, 0x6B, 0xE8, 0xE5, 0xDB, 0x8B, 0x5F, 0x7F, 0xD5, 0x4B, 0xB5, 0x48, 0x98, 0x10, 0xFE, 0xBD,
    0xDC, 0xFE, 0x3D, 0x7F, 0xB6, 0x65, 0xAE, 0x31, 0xAD, 0x3E, 0xAA, 0xE5, 0x8A, 0xFE, 0xBD, 0x7E, 0x85,
    0x65, 0x8E, 0x11, 0x8D, 0x3E, 0xAA, 0xE5, 0xFA, 0xD0, 0x49, 0x07, 0xA3, 0x4B, 0xDA, 0x49, 0xD9, 0x3E,
    0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xC7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x08, 0xFE, 0xF9,
    0x35, 0xCE, 0x8A, 0x0F, 0x48, 0x27, 0x25, 0xFD, 0x8E, 0x42, 0x75, 0xE0, 0x7E, 0x57, 0x4B, 0x1E, 0x03,
    0xC0, 0xFF, 0x7F, 0xE4, 0xA8, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x88,
    0xFE, 0x3D, 0x7F, 0x28, 0xB4, 0x25, 0xB6, 0x26, 0xC1, 0x55, 0x1A, 0x84, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B,
    0xDA, 0x49, 0xF9, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0x57, 0x4B, 0x1E, 0x03, 0xC0, 0xFF, 0x7F,
    0xE4, 0x76, 0xE5, 0x6A, 0x14, 0x1D, 0xC0, 0x07, 0x48, 0x59, 0x3E, 0x6E, 0xAF, 0x91, 0x3F, 0xE8, 0x7E,
    0xD7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x8D, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0x26,
    0xC1, 0x55, 0x1A, 0x77, 0x01, 0xC2, 0x80, 0xF7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0xA8, 0xFE,
    0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0x59, 0x3E, 0x6E, 0xAF, 0x91, 0x3F, 0xE8, 0x7E, 0x29, 0x50, 0x8D,
    0x22, 0x13, 0xB5, 0x77, 0xE4, 0x08, 0xFE, 0xF9, 0x35, 0xCE, 0x8A, 0x0F, 0x48, 0xDC, 0x3E, 0xAA, 0xE5,
    0x88, 0xFE, 0x3D, 0x7F, 0xFD, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x98, 0xFE, 0x3D, 0x7F, 0xD7,
    0x4B, 0xDA, 0x49, 0x26, 0xC1, 0x55, 0x1A, 0x77, 0x01, 0xC2, 0x80, 0x28, 0xB4, 0x25, 0xB6, 0x26, 0xC1,
    0x55, 0x1A, 0x8A, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D,
    0x7F, 0xD7, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0xD7, 0x4B, 0xDA, 0x49,
    0xD8, 0x3E, 0xAA, 0xE5, 0x88, 0xFE, 0x3D, 0x7F, 0x57, 0x4B, 0xDA, 0x49, 0xD9, 0x3E, 0xAA, 0xE5, 0x56,
    0xCF, 0x89, 0xE4, 0x91, 0x80, 0xE5, 0x88, 0xFE, 0x2D, 0x7F, 0xD7, 0x4B, 0xDA, 0x28, 0xBB, 0x5D, 0xAA,
    0xF8, 0x89, 0xFC,
};

TEST(ArchiveKey, ArchivesMadeOnceWithAKnownKeyOpen) {
    // 14 × "abc" gives the 42 bytes of Sub\\r.txt.
    std::string abc;
    for (int i = 0; i < 14; i++)
        abc += "abc";
    const struct {
        const uint8_t *Bytes;
        size_t Size;
        int Version;
    } fixtures[] = {{kFixedV4, sizeof kFixedV4, 4}, {kFixedV6, sizeof kFixedV6, 6}};
    for (const auto &f : fixtures) {
        std::vector<uint8_t> image(f.Bytes, f.Bytes + f.Size);
        DRARCHIVE archive;
        DRA_ClearContext(&archive);
        // Opened with the copy flag, so the image is untouched and the wrong-key opens below see
        // the same bytes.
        ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 1, 0, "Quorvin", nullptr), 0)
            << f.Version;
        EXPECT_EQ(archive.Head.Version, f.Version);
        bool opened;
        EXPECT_EQ(ReadMember(&archive, "a.txt", &opened), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
        EXPECT_EQ(ReadMember(&archive, "Sub\\r.txt", &opened), std::vector<uint8_t>(abc.begin(), abc.end()));
        DRA_Close(&archive);
        // No key, one changed character, and a changed case must all be refused at open.
        for (const char *wrong : {(const char *)nullptr, "Quorvio", "quorvin"}) {
            DRA_ClearContext(&archive);
            EXPECT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 1, 0, wrong, nullptr), -1)
                << f.Version << " " << (wrong ? wrong : "(none)");
        }
    }
}

// Unscrambles the fixed header of an image, lets the caller change it, and
// scrambles it again.
template <typename Edit> void EditHeader(std::vector<uint8_t> &image, const char *keyString, Edit edit) {
    uint8_t key[DRA_KEY_SIZE];
    DRA_MakeKey(keyString, key);
    // ApplyKey XORs, so the second call with the same key and phase scrambles the edited bytes
    // back. The first 48 bytes are handled as the header.
    DRA_ApplyKey(image.data(), 48, 0, key);
    edit(image.data());
    DRA_ApplyKey(image.data(), 48, 0, key);
}

TEST(ArchiveFormat, VersionsCodePagesAndFallbackKey) {
    const PACK_ARCHIVE_ENTRY tree = MakeSampleTree();
    DRARCHIVE archive;

    std::vector<uint8_t> image = WriteArchive(tree, 6, "key");
    // Byte 2 holds the version, set here to 7, which is refused.
    EditHeader(image, "key", [](uint8_t *h) { h[2] = 7; });
    DRA_ClearContext(&archive);
    EXPECT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 1, 0, "key", nullptr), -1)
        << "version 7";

    PACK_ARCHIVE_OPTIONS options;
    options.Version = 4;
    options.CodePage = 932;
    std::string error;
    image = Pack_WriteArchive(tree, options, &error);
    // Overwrites the 4-byte field at offset 24 with 32765. The archive still opens, reports code
    // page 932, and reads back.
    EditHeader(image, nullptr, [](uint8_t *h) { DRA_Store(h + 24, 32765, 4); });
    ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(archive.CodePage, 932u);
    bool opened;
    EXPECT_EQ(ReadMember(&archive, "a.txt", &opened), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    DRA_Close(&archive);

    // Rekey a version 4 archive (scrambled by file offset throughout) with the
    // fallback key: any key string then opens it.
    image = WriteArchive(tree, 4, "first");
    uint8_t key[DRA_KEY_SIZE], fallback[DRA_KEY_SIZE];
    DRA_MakeKey("first", key);
    DRA_MakeFallbackKey(fallback);
    DRA_ApplyKey(image.data(), image.size(), 0, key);
    DRA_ApplyKey(image.data(), image.size(), 0, fallback);
    // "other" is not the key the image is scrambled with, yet the open succeeds.
    ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 0, 0, "other", nullptr), 0);
    EXPECT_EQ(ReadMember(&archive, "Graphics\\Parts.dds", &opened).size(), 20000u);
    DRA_Close(&archive);
    // The same bytes, starting one position later, must be refused.
    EXPECT_EQ(DRA_OpenFromMemory(&archive, image.data() + 1, image.size() - 1, 0, 0, "other", nullptr), -1);
}

// Both members are 13 bytes and stored next to each other. In version 4 the key phase follows the
// file offset, and 13 mod 12 = 1, so the two start at phases one apart and their stored bytes
// differ. From version 5 both start at the same phase.
TEST(ArchiveFormat, KeyPhaseFollowsMemberSizeFromVersionFive) {
    // Two stored members of 13 equal bytes: from version 5 their stored bytes
    // are equal wherever they lie; in version 4 the phase follows the offset.
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    for (const char *name : {"one", "two"}) {
        PACK_ARCHIVE_ENTRY file;
        file.Name = name;
        file.Data.assign(13, 0x42);
        root.Children.push_back(file);
    }
    for (int version : {4, 5, 6}) {
        // Packed stored, so each member's stored bytes are its 13 bytes.
        const std::vector<uint8_t> image = WriteArchive(root, version, "phase", false);
        DRARCHIVE archive;
        std::vector<uint8_t> copy = image;
        DRA_ClearContext(&archive);
        // Opened with the keep flag, so image is never written. The comparison below reads the
        // untouched scrambled bytes.
        ASSERT_EQ(DRA_OpenFromMemory(&archive, copy.data(), copy.size(), 0, 1, "phase", nullptr), 0);
        uint64_t offsetOne, offsetTwo, size;
        ASSERT_EQ(DRA_GetMemberPosition(&archive, 65001, "one", &offsetOne, &size), 0);
        EXPECT_EQ(size, 13u);
        // The name lookup ignores case ("TWO" finds "two"), and a null size pointer is accepted.
        ASSERT_EQ(DRA_GetMemberPosition(&archive, 65001, "TWO", &offsetTwo, nullptr), 0);
        EXPECT_EQ(offsetTwo, offsetOne + 13);
        const bool same = std::memcmp(&image[offsetOne], &image[offsetTwo], 13) == 0;
        EXPECT_EQ(same, version >= 5) << "version " << version;
        // An absent name gives -1, even with both output pointers null.
        EXPECT_EQ(DRA_GetMemberPosition(&archive, 65001, "three", nullptr, nullptr), -1);
        DRA_Close(&archive);
    }
}

// The first six rows must open: letter case is ignored, '/' also separates, a leading '\\' is
// allowed, and "." and ".." are resolved. The failing rows are a directory opened as a file, a
// trailing separator, a file used as a directory, a name prefix, ".." above the root, the wrong
// directory, and the empty path.
TEST(ArchiveLookup, PathsNamesAndListings) {
    const PACK_ARCHIVE_ENTRY tree = MakeSampleTree();
    std::vector<uint8_t> image = WriteArchive(tree, 6, nullptr);
    DRARCHIVE archive;
    DRA_ClearContext(&archive);
    ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    struct Row {
        const char *path;
        bool found;
    } rows[] = {
        {"graphics\\PARTS.DDS", true},
        {"Graphics/Parts.dds", true},
        {"\\Graphics\\Parts.dds", true},
        {"Graphics\\Sub\\deep.bin", true},
        {"Graphics\\.\\Parts.dds", true},
        {"Graphics\\Sub\\..\\Parts.dds", true},
        {"ABCD", true},
        {"Graphics", false},
        {"Graphics\\Sub", false},
        {"Graphics\\", false},
        {"Graphics\\Parts.dds\\x", false},
        {"Graphics\\Parts.dd", false},
        {"..\\a.txt", false},
        {"Bgm\\Parts.dds", false},
        {"", false},
    };
    for (const Row &row : rows) {
        bool opened;
        ReadMember(&archive, row.path, &opened);
        EXPECT_EQ(opened, row.found) << row.path;
    }

    // Each name is narrowed from WCHAR to char, and directories get a trailing "/". Names come in
    // the order the search returns them.
    auto list = [&](const char *pattern) {
        std::vector<std::string> names;
        FILE_FINDINFO info;
        DRARCHIVE_FIND *find = DRA_FindFirst(&archive, pattern, &info);
        if (!find) return names;
        do {
            std::string name;
            for (const WCHAR *p = info.Name; *p; p++)
                name += (char)*p;
            names.push_back(name + (info.DirFlag ? "/" : ""));
        } while (DRA_FindNext(find, &info) == 0);
        DRA_FindClose(find);
        return names;
    };
    using Names = std::vector<std::string>;
    // The listing starts with "." in every directory; only subdirectories also have "..".
    EXPECT_EQ(list("*"), (Names{"./", "a.txt", "abcd", "Bgm/", "empty.dat", "Graphics/"}))
        << "the root has no ..";
    EXPECT_EQ(list("graphics\\*"), (Names{"./", "../", "Parts.dds", "Sub/"}));
    // Matching stops when either string ends, so "." matches "*.DDS" and
    // every name that starts with A matches "A?".
    EXPECT_EQ(list("Graphics/*.DDS"), (Names{"./", "Parts.dds"}));
    // '?' takes one character and the pattern ends, so any name starting with a or A matches.
    // Letter case is ignored.
    EXPECT_EQ(list("a?"), (Names{"a.txt", "abcd"}));
    // "." matches because the name ends after '?' takes the dot. abcd fails at ".TXT".
    EXPECT_EQ(list("?.TXT"), (Names{"./", "a.txt"}));
    EXPECT_EQ(list("Graphics\\Sub\\*.bin"), (Names{"./", "deep.bin"}));
    EXPECT_EQ(list("Nothing\\*"), (Names{}));

    // A search for an exact file path returns that file's own info.
    FILE_FINDINFO info;
    DRARCHIVE_FIND *find = DRA_FindFirst(&archive, "Bgm\\title.mp3", &info);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(info.Size, 3001u);
    EXPECT_EQ(info.DirFlag, 0);
    // The year comes from the WriteTime that MakeSampleTree gives every file.
    EXPECT_GE(info.LastWriteTime.Year, 2022);
    DRA_FindClose(find);
    DRA_Close(&archive);

    // Called directly with byte lengths under code page 932. "X.DDSX" matches because matching
    // stops when the pattern ends. "AXB" fails "A*C" because nothing in it matches C.
    struct Match {
        const char *name, *pattern;
        bool matches;
    } matches[] = {
        {"X.DDS", "*.DDS", true}, {"X.DDSX", "*.DDS", true}, {"AB", "A?", true},   {"X.PNG", "*.DDS", false},
        {"A", "A*", true},        {"ABC", "*C", true},       {"ABCB", "*B", true}, {"AXB", "A*C", false},
    };
    for (const Match &m : matches)
        EXPECT_EQ(DRA_MatchWildcard((const uint8_t *)m.name, strlen(m.name), (const uint8_t *)m.pattern,
                                    strlen(m.pattern), 932),
                  m.matches)
            << m.name << " " << m.pattern;
}

TEST(ArchiveLookup, ShiftJisTrailBytesAreNotSeparators) {
    // "表" is 0x95 0x5C in code page 932: its trail byte is a backslash.
    PACK_ARCHIVE_ENTRY root, dir, file;
    root.Directory = dir.Directory = true;
    dir.Name = "\x95\x5C";
    // \x82\x61 is one double-byte character after the single-byte 'a'.
    file.Name = "a\x82\x61.txt"; // a trail byte in the range of 'a' is not upper-cased
    file.Data = {1, 2, 3};
    dir.Children.push_back(file);
    root.Children.push_back(dir);
    PACK_ARCHIVE_OPTIONS options;
    options.Version = 4;
    options.CodePage = 932;
    std::string error;
    std::vector<uint8_t> image = Pack_WriteArchive(root, options, &error);
    DRARCHIVE archive;
    DRA_ClearContext(&archive);
    ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    bool opened;
    // The lead 'a' is folded to 'A', and the trail byte inside 0x95 0x5C does not split the path.
    EXPECT_EQ(ReadMember(&archive, "\x95\x5C\\A\x82\x61.TXT", &opened), (std::vector<uint8_t>{1, 2, 3}));
    // A trail byte of 0x41 is compared exactly, so it does not match the stored 0x61.
    ReadMember(&archive, "\x95\x5C\\A\x82\x41.TXT", &opened);
    EXPECT_FALSE(opened);
    DRA_Close(&archive);
}

TEST(ArchiveMember, SeekTellAndEndFlag) {
    const PACK_ARCHIVE_ENTRY tree = MakeSampleTree();
    std::vector<uint8_t> image = WriteArchive(tree, 5, "s");
    // title.mp3 by MakeSampleTree's order; it is 3001 bytes.
    const std::vector<uint8_t> &music = tree.Children[2].Children[0].Data;
    for (int keep : {0, 1}) {
        DRARCHIVE archive;
        DRA_ClearContext(&archive);
        // With keep 0 and no copy, the image is worked on in place. The next round can reuse it
        // only because Close gives it back as it was.
        ASSERT_EQ(DRA_OpenFromMemory(&archive, image.data(), image.size(), 0, keep, "s", nullptr), 0);
        DRARCHIVE_FILE member;
        ASSERT_EQ(DRA_FILE_Open(&member, &archive, "Bgm\\title.mp3", 0), 0);
        uint8_t buffer[16];
        struct Step {
            int64_t offset;
            int origin;
            int64_t position;
        } steps[] = {{-10, 2, 2991}, {-20, 1, 2981},  {100, 1, 3001},
                     {-5000, 1, 0},  {1234, 0, 1234}, {-1, 0, 0}};
        // The steps run as follows. -10 from the end gives 2991, and the read gets 10 bytes,
        // leaving 3001. -20 from there gives 2981, and the read leaves 2997. +100 would be 3097
        // and stops at the end, 3001, where the read gets 0. -5000 from 3001 stops at 0. Start +
        // 1234 gives 1234. Start - 1 stops at 0.
        for (const Step &s : steps) {
            EXPECT_EQ(DRA_FILE_Seek(&member, s.offset, s.origin), 0);
            EXPECT_EQ(DRA_FILE_Tell(&member), s.position);
            const uint64_t got = DRA_FILE_Read(&member, buffer, sizeof buffer);
            EXPECT_EQ(got, std::min<uint64_t>(16, 3001 - s.position));
            EXPECT_EQ(0, std::memcmp(buffer, music.data() + s.position, (size_t)got)) << "keep " << keep;
        }
        // At the end, a read gets 0 and sets Eof. A seek, even one that stays put, clears Eof
        // again.
        DRA_FILE_Seek(&member, 0, 2);
        EXPECT_EQ(DRA_FILE_Read(&member, buffer, 1), 0u);
        EXPECT_NE(DRA_FILE_Eof(&member), 0);
        DRA_FILE_Seek(&member, 0, 1);
        EXPECT_EQ(DRA_FILE_Eof(&member), 0);
        DRA_FILE_Close(&member);
        DRA_Close(&archive);
    }
}

} // namespace
