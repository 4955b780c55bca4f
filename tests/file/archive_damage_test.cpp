// Damaged archives: mutated headers, tables, offsets and LZ members are
// refused or read short, and never make the reader leave its buffers (the
// sanitizer builds check the latter on every run).
#include "archive_fixture.h"
#include "file_fixture.h"

#include "core/memory.h"
#include "file/archive.h"

#include <cstring>

namespace {

const char *const kMemberPaths[] = {
    "a.txt", "abcd", "Bgm\\title.mp3", "empty.dat", "Graphics\\Parts.dds", "Graphics\\Sub\\deep.bin"};

// Reads every known member and lists two directories; a member never yields
// more than its entry's size.
void Exercise(DRARCHIVE *archive) {
    std::vector<uint8_t> buffer(4096);
    for (const char *path : kMemberPaths) {
        DRARCHIVE_FILE member;
        if (DRA_FILE_Open(&member, archive, path, 0) != 0) continue;
        uint64_t total = 0, got;
        while ((got = DRA_FILE_Read(&member, buffer.data(), buffer.size())) > 0)
            total += got;
        EXPECT_EQ(total, member.Entry.Size);
        DRA_FILE_Seek(&member, -7, 2);
        DRA_FILE_Read(&member, buffer.data(), 100);
        DRA_FILE_Close(&member);
    }
    for (const char *pattern : {"*", "Graphics\\*", "Graphics\\Sub\\..\\*.dds"}) {
        FILE_FINDINFO info;
        DRARCHIVE_FIND *find = DRA_FindFirst(archive, pattern, &info);
        if (!find) continue;
        int guard = 0;
        while (DRA_FindNext(find, &info) == 0)
            ASSERT_LT(++guard, 100000);
        DRA_FindClose(find);
    }
}

class ArchiveDamage : public ScratchDirectory {};

TEST_F(ArchiveDamage, MutatedArchivesAreRefusedOrReadSafely) {
    // One block held throughout keeps the heap from giving its page back and
    // mapping it again on every open.
    void *keepHeapPage = DR_ALLOC(16);
    const PACK_ARCHIVE_ENTRY tree = MakeSampleTree();
    std::mt19937 random(20261214);
    const uint32_t interesting[] = {0, 1, 4, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 12, 44, 64};
    int opened = 0, refused = 0;
    for (int version : {1, 2, 4, 5, 6}) {
        const std::vector<uint8_t> original = WriteArchive(tree, version, "Quorvin");
        uint8_t key[DRA_KEY_SIZE];
        DRA_MakeKey("Quorvin", key);
        // The header and header block in the clear, to aim mutations at fields.
        std::vector<uint8_t> plain = original;
        DRA_ApplyKey(plain.data(), DRA_HeaderSize(version), 0, key);
        const uint64_t blockSize = DRA_Load(plain.data() + 4, 4);
        const uint64_t nameTable =
            version >= 6 ? DRA_Load(plain.data() + 16, 8) : DRA_Load(plain.data() + 12, 4);
        const uint64_t blockKey = DRA_KeyedPerMember(version) ? 0 : nameTable;
        const uint64_t tablesEnd = nameTable + blockSize;
        for (int round = 0; round < 300; round++) {
            std::vector<uint8_t> image = original;
            const int edits = 1 + (int)(random() % 4);
            for (int e = 0; e < edits; e++) {
                const int kind = (int)(random() % 3);
                if (kind == 0) {
                    // A field of the header or the header block set to a telling value.
                    const uint64_t at = (random() % (tablesEnd / 4)) * 4;
                    const uint64_t position = at < nameTable ? at : at - nameTable + blockKey;
                    uint8_t value[4];
                    DRA_Store(value, interesting[random() % 10], 4);
                    if (random() % 3 == 0) DRA_Store(value, random(), 4);
                    for (int k = 0; k < 4 && at + k < image.size(); k++)
                        image[at + k] = value[k] ^ key[(position + k) % DRA_KEY_SIZE];
                } else if (kind == 1) {
                    // A flipped byte in the tables.
                    image[random() % tablesEnd] ^= (uint8_t)(1 + random() % 255);
                } else {
                    // A flipped byte anywhere, most often inside member data (LZ streams).
                    image[random() % image.size()] ^= (uint8_t)(1 + random() % 255);
                }
            }
            Put("damaged.bin", image);
            const std::u16string path = WinRoot() + u"\\damaged.bin";
            for (int mode = 0; mode < 5; mode++) {
                std::vector<uint8_t> work = image;
                DRARCHIVE archive;
                DRA_ClearContext(&archive);
                int result;
                switch (mode) {
                case 0:
                    result = DRA_OpenFromFile(&archive, path.c_str(), "Quorvin");
                    break;
                case 1:
                    result = DRA_OpenWholeFile(&archive, path.c_str(), "Quorvin", 0);
                    break;
                default:
                    result = DRA_OpenFromMemory(&archive, work.data(), work.size(), mode == 2, mode == 4,
                                                "Quorvin", nullptr);
                }
                if (result != 0) {
                    refused++;
                    EXPECT_EQ(work, image) << "a refused image is given back unchanged";
                    continue;
                }
                opened++;
                Exercise(&archive);
                DRA_Close(&archive);
                EXPECT_EQ(work, image) << "version " << version << " round " << round << " mode " << mode;
            }
        }
    }
    // The mutations reach both outcomes.
    EXPECT_GT(opened, 100);
    EXPECT_GT(refused, 100);
    DR_FREE(keepHeapPage);
}

TEST(ArchiveStructure, CyclesAndExcessDepthAreRefused) {
    // A directory whose subdirectory entry points back at the root.
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    PACK_ARCHIVE_ENTRY sub;
    sub.Name = "Sub";
    sub.Directory = true;
    PACK_ARCHIVE_ENTRY file;
    file.Name = "f";
    file.Data = {1, 2, 3};
    sub.Children.push_back(file);
    root.Children.push_back(sub);
    std::vector<uint8_t> image = WriteArchive(root, 2, nullptr, false);
    uint8_t key[DRA_KEY_SIZE];
    DRA_MakeKey(nullptr, key);
    DRA_ApplyKey(image.data(), image.size(), 0, key); // version 2: all by file offset
    const uint64_t nameTable = DRA_Load(image.data() + 12, 4), fileTable = DRA_Load(image.data() + 16, 4);
    DRARCHIVE archive;
    DRA_ClearContext(&archive);
    std::vector<uint8_t> good = image;
    DRA_ApplyKey(good.data(), good.size(), 0, key);
    ASSERT_EQ(DRA_OpenFromMemory(&archive, good.data(), good.size(), 0, 0, nullptr, nullptr), 0);
    DRA_Close(&archive);

    // The root's first entry is Sub: point its data field at the root (offset 0).
    std::vector<uint8_t> cycle = image;
    DRA_Store(&cycle[nameTable + fileTable + 32], 0, 4);
    DRA_ApplyKey(cycle.data(), cycle.size(), 0, key);
    EXPECT_EQ(DRA_OpenFromMemory(&archive, cycle.data(), cycle.size(), 0, 0, nullptr, nullptr), -1);

    // Nested 65 deep is refused, 64 is accepted.
    for (int depth : {64, 65}) {
        PACK_ARCHIVE_ENTRY deep;
        deep.Directory = true;
        PACK_ARCHIVE_ENTRY *at = &deep;
        for (int i = 0; i < depth; i++) {
            PACK_ARCHIVE_ENTRY d;
            d.Name = "d";
            d.Directory = true;
            at->Children.push_back(d);
            at = &at->Children.back();
        }
        std::vector<uint8_t> nested = WriteArchive(deep, 6, nullptr);
        EXPECT_EQ(DRA_OpenFromMemory(&archive, nested.data(), nested.size(), 1, 0, nullptr, nullptr),
                  depth <= 64 ? 0 : -1)
            << depth;
        DRA_Close(&archive);
    }
}

} // namespace
