// The archive-aware file layer: archives found beside the directories of a
// path, the resolution cache, the probe's limits and the open-file table.
#include "archive_fixture.h"
#include "file_fixture.h"

#include "derav/file.h"
#include "file/archive.h"
#include "text/charcode.h"
#include "file/archive_dir.h"
#include "file/fileaccess.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

namespace {

// Builds a root directory from (path, content) pairs. Each path is split at '/': every component
// but the last is found among the current directory's children or appended as a new directory, and
// the last component becomes a file holding the content's bytes. For example,
// {"Graphics/A.dds","a"} and {"Graphics/B.png","b"} share one Graphics directory, because the
// second lookup finds the directory the first one made. Names are compared exactly, so
// "graphics/x" would make a second directory.
PACK_ARCHIVE_ENTRY Tree(std::vector<std::pair<std::string, std::string>> files) {
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    for (const auto &f : files) {
        PACK_ARCHIVE_ENTRY *dir = &root;
        std::string path = f.first;
        size_t cut;
        while ((cut = path.find('/')) != std::string::npos) {
            const std::string name = path.substr(0, cut);
            path = path.substr(cut + 1);
            PACK_ARCHIVE_ENTRY *next = nullptr;
            // The scan does not stop at a match, so if a name occurs more than once the last
            // matching child is used.
            for (PACK_ARCHIVE_ENTRY &child : dir->Children)
                if (child.Name == name) next = &child;
            if (!next) {
                PACK_ARCHIVE_ENTRY sub;
                sub.Name = name;
                sub.Directory = true;
                dir->Children.push_back(sub);
                // The pointer is taken right after the push. It stays valid for the rest of this
                // path because later pushes go into the new directory's own Children, never into
                // this vector.
                next = &dir->Children.back();
            }
            dir = next;
        }
        // After the loop, path holds only the last component. A path with no '/' puts the file
        // straight into the root.
        PACK_ARCHIVE_ENTRY file;
        file.Name = path;
        file.Data.assign(f.second.begin(), f.second.end());
        dir->Children.push_back(file);
    }
    return root;
}

// SetUp makes "bin" the archive extension and "Quorvin" the key string, the same string PutArchive
// packs with. TearDown restores the default extension and ends the layer before the scratch
// directory's own teardown, so nothing opened in one test is left over for the next.
class ArchiveDirTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        SetArchiveExtension(u"bin");
        SetArchiveKeyString(u"Quorvin");
    }
    void TearDown() override {
        SetArchiveExtension(nullptr);
        DRA_DIR_Terminate();
        ScratchDirectory::TearDown();
    }
    // Version 6 unless the caller asks for another; the key string must match the one SetUp hands
    // to the layer.
    void PutArchive(const std::string &relative, const PACK_ARCHIVE_ENTRY &tree, int version = 6) {
        Put(relative, WriteArchive(tree, version, "Quorvin"));
    }
    // The whole content through the file-access table, or "<none>".
    static std::string Slurp(const std::u16string &path) {
        // A zero handle means the open failed. Reading in 5-byte pieces makes most contents take
        // several reads: "archived parts" (14 bytes) comes as 5, 5 and 4 bytes, then a read of 0.
        // After that last read, Eof must be set and Close must succeed.
        const DR_FILE_HANDLE file = File_Open(path.c_str(), 0, 1, 0);
        if (file == 0) return "<none>";
        std::string out;
        char buffer[5];
        size_t got;
        while ((got = File_Read(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, got);
        EXPECT_NE(File_Eof(file), 0);
        EXPECT_EQ(File_Close(file), 0);
        return out;
    }
    // Relative paths in the tests resolve against the scratch root, or against a directory below
    // it.
    void EnterRoot(const std::string &relative = "") { ASSERT_EQ(chdir((root + "/" + relative).c_str()), 0); }
    // Returns the RefCount of the first non-null archive whose Path ends in the suffix, or -1 if
    // none does. The comparison is exact, so the suffix must be spelled the way the layer stores
    // it, as "\\DATA.bin" is for Game/Data.bin.
    int RefCountOf(const std::u16string &archiveSuffix) {
        for (DRA_DIR_ARCHIVE *archive : DRA_DIR.Archives)
            if (archive) {
                std::u16string path = archive->Path;
                if (path.size() >= archiveSuffix.size() &&
                    path.compare(path.size() - archiveSuffix.size(), archiveSuffix.size(), archiveSuffix) ==
                        0)
                    return archive->RefCount;
            }
        return -1;
    }
};

TEST_F(ArchiveDirTest, MembersComeFromTheArchiveElseFromThePlainFile) {
    Put("Game/Data/Graphics/Parts.dds", "plain parts");
    Put("Game/Data/Graphics/Only.dds", "plain only");
    PutArchive("Game/Data.bin", Tree({{"Graphics/Parts.dds", "archived parts"}, {"Bgm/title.mp3", "music"}}));
    EnterRoot("Game");
    struct Row {
        std::u16string path;
        std::string expected;
    } rows[] = {
        {u"Data\\Graphics\\Parts.dds", "archived parts"},
        {u"data/graphics/PARTS.DDS", "archived parts"},
        {u".\\Data\\Bgm\\..\\Graphics\\Parts.dds", "archived parts"},
        {u"Data\\Bgm\\title.mp3", "music"},
        {u"Data\\Graphics\\Only.dds", "plain only"}, // not in the archive
        {u"Data\\Graphics\\Missing.dds", "<none>"},
        {WinRoot() + u"\\Game\\Data\\Graphics\\Parts.dds", "archived parts"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Slurp(row.path), row.expected) << std::string(row.path.begin(), row.path.end());
    // A count of 0 (rather than -1) shows the archive is still listed, while every open and every
    // miss has given its reference back.
    EXPECT_EQ(RefCountOf(u"\\DATA.bin"), 0) << "every member closed, every miss released";

    // A member stream through the stock file stream table.
    STREAM_DATA stream;
    // title.mp3 holds "music". Seeking 3 back from the end (origin 2) puts the position at 2.
    // Asking for four 2-byte elements then gets only the 3 bytes "sic", which is one whole
    // element, so the call returns 1. The zeroed buffer ends the string.
    ASSERT_EQ(File_OpenStream(&stream, u"Data\\Bgm\\title.mp3"), 0);
    // The open stream holds one reference until its Close.
    EXPECT_EQ(RefCountOf(u"\\DATA.bin"), 1);
    char buffer[8] = {};
    EXPECT_EQ(stream.Functions.Seek(stream.Data, -3, 2), 0);
    EXPECT_EQ(stream.Functions.Read(buffer, 2, 4, stream.Data), 1u)
        << "a trailing partial element is not counted";
    EXPECT_EQ(std::string(buffer), "sic");
    EXPECT_EQ(stream.Functions.Close(stream.Data), 0);
    EXPECT_EQ(RefCountOf(u"\\DATA.bin"), 0);

    // Without the archive, the plain file.
    DRA_DIR_Terminate();
    // The layer is ended and the archive deleted, so the same relative path has to come from the
    // plain file.
    ASSERT_EQ(unlink((root + "/Game/Data.bin").c_str()), 0);
    EXPECT_EQ(Slurp(u"Data\\Graphics\\Parts.dds"), "plain parts");
}

// The first read resolves Game\Data to Data.bin. Game.bin is then written, and it also holds
// Data/Graphics/B.dds. A path under Data in another letter case still gets Data.bin's copy, while
// Other lies outside the cached tree, so the walk runs and finds Game.bin.
TEST_F(ArchiveDirTest, SecondFileInTheSameTreeUsesTheCache) {
    PutArchive("Game/Data.bin", Tree({{"Graphics/A.dds", "a from data"}, {"Graphics/B.dds", "b from data"}}));
    const std::u16string game = WinRoot() + u"\\Game";
    EXPECT_EQ(Slurp(game + u"\\Data\\Graphics\\A.dds"), "a from data");
    // An archive for a shorter prefix appears; the walk would find it first,
    // but the next file under Data resolves through the cache.
    PutArchive("Game.bin", Tree({{"Data/Graphics/B.dds", "b from game"}, {"Other/C.dds", "c from game"}}));
    EXPECT_EQ(Slurp(game + u"\\DATA\\graphics\\B.dds"), "b from data");
    EXPECT_EQ(Slurp(game + u"\\Other\\C.dds"), "c from game") << "outside the cached tree, the walk runs";
}

TEST_F(ArchiveDirTest, ProbeStaysInsideTheDirectoriesOfThePath) {
    Put("Game/Data/Graphics/Parts.dds", "plain");
    // Decoys: an archive standing for the current directory itself, one
    // standing for the drive ("Z:.BIN" is ".bin" in the current directory),
    // and one for a parent.
    const PACK_ARCHIVE_ENTRY decoy = Tree({{"Data/Graphics/Parts.dds", "decoy"},
                                           {"Graphics/Parts.dds", "decoy"},
                                           {"Game/Data/Graphics/Parts.dds", "decoy"}});
    // Game.bin in the root stands for the parent of the current directory. Game/.bin has an empty
    // name before its extension.
    PutArchive("Game.bin", decoy);
    PutArchive("Game/.bin", decoy);
    EnterRoot("Game");
    // With Game as the current directory, neither the ".bin" inside it nor Game.bin above it may
    // answer a path that only names Data and below.
    EXPECT_EQ(Slurp(u"Data\\Graphics\\Parts.dds"), "plain");
    // The drive-relative form must not turn into a probe for "Z:.BIN".
    EXPECT_EQ(Slurp(u"Z:Data\\Graphics\\Parts.dds"), "plain");
    // A path that names the parent through ".." names its directories too.
    EXPECT_EQ(Slurp(u"..\\Game\\Data\\Graphics\\Parts.dds"), "decoy");

    // From the current directory Game, "a\\..\\..\\x\\y.dds" climbs two levels: one to Game, one
    // more to the scratch root. The result is the upper-cased full path root\X\Y.DDS, with the
    // floor set at the end of root.
    WCHAR full[256];
    size_t floor = 0;
    ASSERT_EQ(DRA_DIR_ConvertFullPath(u"a\\..\\..\\x\\y.dds", full, sizeof full, &floor), 0);
    // Only ASCII a to z is upper-cased, to match the converted path expected below.
    const std::u16string upper = [&] {
        std::u16string r = WinRoot();
        for (char16_t &c : r)
            if (c >= u'a' && c <= u'z') c -= 32;
        return r;
    }();
    EXPECT_EQ(std::u16string(full), upper + u"\\X\\Y.DDS");
    EXPECT_EQ(floor, upper.size()) << "the floor drops to where .. climbed";
    // ".." cannot climb above the drive, so the result stays "C:".
    EXPECT_EQ(DRA_DIR_ConvertFullPath(u"C:\\..\\..", full, sizeof full, &floor), 0);
    EXPECT_EQ(std::u16string(full), u"C:");
    // A size of 8 is too small for the full path of "x" under the scratch directory, so the call
    // fails.
    EXPECT_EQ(DRA_DIR_ConvertFullPath(u"x", full, 8, &floor), -1) << "does not fit";
}

TEST_F(ArchiveDirTest, HandlesAreCheckedAndSearchesSeeArchives) {
    PutArchive("Data.bin", Tree({{"Graphics/A.dds", "a"}, {"Graphics/B.png", "b"}}));
    Put("Plain/x.txt", "x");
    EnterRoot();
    // File_Open never returned any of these values, so every call on them must fail: Close, Tell
    // and Seek return -1, and Read returns 0.
    for (DR_FILE_HANDLE bad : {(DR_FILE_HANDLE)0, (DR_FILE_HANDLE)5, DRA_DIR_HANDLE_BITS | 32768,
                               DRA_DIR_HANDLE_BITS | 0x0FFFFFFF, (DR_FILE_HANDLE)0x70000001}) {
        EXPECT_EQ(File_Close(bad), -1);
        EXPECT_EQ(File_Tell(bad), -1);
        EXPECT_EQ(File_Seek(bad, 0, 0), -1);
        char c;
        EXPECT_EQ(File_Read(&c, 1, 1, bad), 0u);
    }
    const DR_FILE_HANDLE file = File_Open(u"Data\\Graphics\\A.dds", 0, 1, 0);
    ASSERT_NE(file, 0u);
    // A member of an archive gets a handle with all of DRA_DIR_HANDLE_BITS set.
    EXPECT_EQ(file & DRA_DIR_HANDLE_BITS, DRA_DIR_HANDLE_BITS);
    EXPECT_EQ(File_Close(file), 0);
    // The first Close frees the slot, so the same value is no longer accepted.
    EXPECT_EQ(File_Close(file), -1) << "closed twice";

    // Collects the names a search returns, narrowing each char16_t to char, so it is meant for
    // ASCII names. It gives an empty list when FindFirst returns DR_FIND_NONE.
    auto names = [](const char16_t *pattern) {
        std::vector<std::string> out;
        FILE_FINDINFO info;
        DR_FIND_HANDLE find = File_GetAccessFunctions()->FindFirst(pattern, &info);
        if (find == DR_FIND_NONE) return out;
        do
            out.push_back(std::string(info.Name, info.Name + std::char_traits<char16_t>::length(info.Name)));
        while (File_GetAccessFunctions()->FindNext(find, &info) == 0);
        File_GetAccessFunctions()->FindClose(find);
        return out;
    };
    // "." matches "*.dds" because matching stops when the name ends, and B.png is filtered out.
    // The plain directory comes from the ordinary search and has no ".".
    EXPECT_EQ(names(u"Data\\Graphics\\*.dds"), (std::vector<std::string>{".", "A.dds"}));
    EXPECT_EQ(names(u"Plain\\*.txt"), (std::vector<std::string>{"x.txt"}));
    EXPECT_EQ(names(u"Data\\Nothing\\*"), (std::vector<std::string>{}));
    // A count of 0 after three searches shows that each FindClose, and each search that found
    // nothing, gave back its reference.
    EXPECT_EQ(RefCountOf(u"\\DATA.bin"), 0);
}

// Needs 32768 descriptors at once, so the test is skipped unless the hard limit is at least 33000.
TEST_F(ArchiveDirTest, OpenFileTableHasRoomFor32768Files) {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 33000) GTEST_SKIP() << "cannot hold 32768 descriptors";
    // The soft limit is raised to the hard limit, capped at 40000; given the check above, it ends
    // at 33000 or more.
    limit.rlim_cur = limit.rlim_max < 40000 ? limit.rlim_max : 40000;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    Put("f", "1");
    EnterRoot();
    std::vector<DR_FILE_HANDLE> open;
    // All handles name the same plain file, so the table is filled by plain opens, not only by
    // members.
    for (int i = 0; i < DRA_DIR_MAX_FILES; i++) {
        open.push_back(File_Open(u"f", 0, 1, 0));
        ASSERT_NE(open.back(), 0u) << i;
    }
    // With the table full, one more open returns 0.
    EXPECT_EQ(File_Open(u"f", 0, 1, 0), 0u) << "the 32769th";
    EXPECT_EQ(File_Close(open[100]), 0);
    const DR_FILE_HANDLE again = File_Open(u"f", 0, 1, 0);
    // Only one slot is free after the Close, so the next open must return the handle that was
    // closed.
    EXPECT_EQ(again, open[100]) << "the freed slot is reused";
    open[100] = again;
    for (DR_FILE_HANDLE f : open)
        EXPECT_EQ(File_Close(f), 0);
}

// Every version, key length, code page and storage mode packed and read back through the layer, by
// names of the code page's own script as well as ASCII. Lookups are in the archive's code units: a
// member of a big-endian UTF-16 or a UTF-32 archive (its first byte 0) opens like any other.
TEST_F(ArchiveDirTest, EveryVersionKeyCodePageAndStorageReadsBack) {
    // Each code page is paired with a name in its own script. The emoji names need characters
    // outside the 16-bit range.
    struct PAGE {
        uint32_t CodePage;
        const char16_t *Name; // a name of the page's own script
    } pages[] = {
        {932, u"\u30C7\u30FC\u30BF"}, {936, u"\u6570\u636E"},       {949, u"\uB370\uC774\uD130"},
        {950, u"\u8CC7\u6599"},       {1252, u"caf\u00E9"},         {32764, u"\u20ACuro"},
        {1200, u"\u30C7\U0001F600"},  {1201, u"\u30C7\U0001F600"},  {32766, u"\u30C7\U0001F600"},
        {32767, u"\u30C7\U0001F600"}, {65001, u"\u30C7\U0001F600"},
    };
    // Key strings of 0, 1, 5, 12 and 13 characters; the 13th does not count.
    const char *const keys[] = {nullptr, "K", "Quorv", "ABCDEFGHIJKL", "ABCDEFGHIJKLM"};
    // 3000 bytes from the top byte of a linear congruential generator seeded with 5, so the data
    // is the same on every run and hardly compressible. text is 4000 't' bytes, which compress
    // well.
    std::string noise(3000, 0);
    uint32_t seed = 5;
    for (char &c : noise)
        c = (char)((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::string text(4000, 't');
    int made = 0;
    for (int version = 1; version <= 6; version++) {
        for (const PAGE &page : pages) {
            // For versions 1 to 3 only the 932 row is packed.
            if (version < 4 && page.CodePage != 932) continue; // versions 1 to 3 are always 932
            // The page's name in its own bytes, as the packer stores it.
            std::vector<uint8_t> own(64, 0);
            // page.Name is converted from UTF-16LE into the page's own bytes. The 64 bytes start
            // zeroed, so whatever follows the converted name stays 0.
            ASSERT_GT(CharCode_ConvertString(page.Name, CHARCODE_UTF16LE, own.data(), (int)own.size(),
                                             (CHAR_CODE_FORMAT)page.CodePage),
                      0);
            // The length comes from DRA_StringBytes and not from strlen, because in some pages the
            // encoded form holds zero bytes.
            auto encode = [&](const char *ascii) {
                std::vector<uint8_t> out(64, 0);
                CharCode_ConvertString(ascii, CHARCODE_ASCII, out.data(), (int)out.size(),
                                       (CHAR_CODE_FORMAT)page.CodePage);
                return std::string((const char *)out.data(), DRA_StringBytes(out.data(), page.CodePage));
            };
            PACK_ARCHIVE_ENTRY member, dir, plain, root;
            // The tree is a.txt (text) in the root, plus Sub holding <own name>.bin (noise).
            member.Name = std::string((const char *)own.data(), DRA_StringBytes(own.data(), page.CodePage)) +
                          encode(".bin");
            member.Data.assign(noise.begin(), noise.end());
            dir.Name = encode("Sub");
            dir.Directory = true;
            dir.Children.push_back(member);
            plain.Name = encode("a.txt");
            plain.Data.assign(text.begin(), text.end());
            root.Directory = true;
            root.Children = {plain, dir};
            for (const char *key : keys) {
                for (bool compress : {false, true}) {
                    // Version 1 is packed stored only.
                    if (compress && version == 1) continue;
                    SCOPED_TRACE(testing::Message()
                                 << "version " << version << ", code page " << page.CodePage << ", key "
                                 << (key ? key : "(none)") << ", " << (compress ? "compressed" : "stored"));
                    PACK_ARCHIVE_OPTIONS options;
                    options.Version = version;
                    options.CodePage = page.CodePage;
                    options.Compress = compress;
                    options.HasKey = key != nullptr;
                    options.Key = key ? key : "";
                    std::string error;
                    const std::vector<uint8_t> image = Pack_WriteArchive(root, options, &error);
                    ASSERT_FALSE(image.empty()) << error;
                    // m0, m1, … give every image a file name of its own.
                    const std::string name = "m" + std::to_string(made++);
                    Put(name + ".bin", image);
                    // The engine's key: the same string, or with another 13th character.
                    std::u16string engineKey;
                    // The engine key copies each char of the key string into a char16_t. A
                    // 13-character key has its last character replaced by 'z', and it must still
                    // open the archive because only the first 12 count.
                    for (const char *k = key; k && *k; k++)
                        engineKey += (char16_t)*k;
                    if (engineKey.size() == 13) engineKey.back() = u'z';
                    SetArchiveKeyString(key ? engineKey.c_str() : nullptr);
                    const std::u16string base = WinRoot() + u"\\" + std::u16string(name.begin(), name.end());
                    // The paths are given as "A.TXT", "sub" and ".BIN" against the stored "a.txt",
                    // "Sub" and ".bin", so the ASCII parts have to match regardless of case in
                    // every code page.
                    EXPECT_EQ(Slurp(base + u"\\A.TXT"), text);
                    EXPECT_EQ(Slurp(base + u"\\sub\\" + page.Name + u".BIN"), noise);
                    // Ends the layer so that nothing opened under this key string remains when the
                    // next image sets its own.
                    DRA_DIR_Terminate();
                }
            }
        }
    }
    // Version 1: one page, 5 keys, stored only, giving 5. Versions 2 and 3: 5 keys times 2 storage
    // modes, giving 2 × 10. Versions 4 to 6: 11 pages times 10, giving 3 × 11 × 10. That totals
    // 355.
    EXPECT_EQ(made, 5 + 2 * 10 + 3 * 11 * 10);
}

// A program that reads a member through the layer and exits without terminating it leaves nothing open:
// the leak checker of sanitizer builds fails the child's exit otherwise.
TEST_F(ArchiveDirTest, ArchivesLeftOpenAreClosedAtExit) {
    PutArchive("Data.bin", Tree({{"a.txt", "member"}}));
    const std::u16string path = WinRoot() + u"\\Data\\a.txt";
    // Runs the death test in the threadsafe style.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reads the member and calls std::exit without DRA_DIR_Terminate, so whatever closes
    // the archive has to run during exit. The exit code is 3 if the content read back wrong.
    EXPECT_EXIT(std::exit(Slurp(path) == "member" ? 0 : 3), ::testing::ExitedWithCode(0), "");
}

TEST(ArchiveSettings, ExtensionLengthLimit) {
    const std::u16string ok(63, u'x'), tooLong(64, u'x');
    SetArchiveExtension(ok.c_str());
    EXPECT_EQ(DRA_DIR.ExtensionLength, 63);
    SetArchiveExtension(tooLong.c_str());
    // 64 characters are over the limit, and the length goes back to 0.
    EXPECT_EQ(DRA_DIR.ExtensionLength, 0) << "the default DRA applies";
    // The fullwidth Ａ becomes the two bytes \x82\x60 in code page 932. With the 12-byte cut, only
    // 10 more characters fit: 2 + 10 = 12, so "BCDEFGHIJK" is kept and LMN are dropped.
    SetArchiveKeyString(u"ＡBCDEFGHIJKLMN");
    EXPECT_EQ(std::string(DRA_DIR.KeyString), "\x82\x60"
                                              "BCDEFGHIJK")
        << "code page 932, cut to 12 bytes";
    // A new key string replaces the old one whole.
    SetArchiveKeyString(u"Quorvin");
    EXPECT_EQ(std::string(DRA_DIR.KeyString), "Quorvin");
}

} // namespace
