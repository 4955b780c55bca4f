// The stand-in's file functions and their Windows view of Linux paths.
#include "file_fixture.h"

#include "win/fileapi.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using WinFileTest = ScratchDirectory;

// Keeps the low byte of each UTF-16 unit, so only ASCII text comes back intact. It serves failure
// messages and name comparisons.
std::string Narrow(const WCHAR *text) {
    std::string out;
    for (; *text; text++)
        out += (char)*text;
    return out;
}

// Opens for reading and returns the whole content, or "<error N>".
std::string ReadAll(const std::u16string &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The text carries the Win32 error code, so table rows can expect failures as well as
    // contents.
    if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    std::string out;
    char buffer[7];
    DWORD got = 0;
    // The loop ends when ReadFile reports zero bytes, which is how the end of a file shows up. The
    // 7-byte buffer is as long as the longest content here.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.append(buffer, got);
    EXPECT_TRUE(CloseHandle(file));
    return out;
}

// Lookups are case-insensitive and accept '/' as well as '\'. They accept drive-relative and
// rooted forms, which resolve against the current directory root/Data. "." and ".." are folded in
// the text before the disk is searched. "Ab" and "aB" both exist to show which one wins when
// spellings differ only in case.
TEST_F(WinFileTest, PathViewFindsFilesAcrossSpellings) {
    Put("Data/Graphics/Parts.dds", "parts");
    Put("Ab", "upper A");
    Put("aB", "lower a");
    ASSERT_TRUE(SetCurrentDirectoryW((WinRoot() + u"\\Data").c_str()));
    const std::u16string r = WinRoot();
    const std::u16string rooted = r.substr(2); // "\tmp\derav_file_..."
    // The expected errors are Win32 codes. ERROR_FILE_NOT_FOUND (2) is for a missing name in an
    // existing folder. ERROR_PATH_NOT_FOUND (3) is for a missing folder, a file used as a folder,
    // another drive, a UNC path or an empty path. ERROR_ACCESS_DENIED (5) is for opening a
    // directory.
    struct Row {
        std::u16string path;
        std::string expected;
    } rows[] = {
        {r + u"\\Data\\Graphics\\Parts.dds", "parts"},
        {r + u"/Data/Graphics/Parts.dds", "parts"},
        {r + u"\\DATA\\graphics\\parts.DDS", "parts"},
        {u"z:" + rooted + u"\\data/GRAPHICS\\Parts.dds", "parts"},
        {rooted + u"\\Data\\Graphics\\Parts.dds", "parts"},
        {u"Graphics\\Parts.dds", "parts"},
        {u"Z:graphics\\parts.dds", "parts"},
        {u".\\Graphics\\..\\Graphics\\\\Parts.dds", "parts"},
        {r + u"\\Missing\\..\\Data\\Graphics\\Parts.dds", "parts"}, // ".." folds before lookup
        {u"..\\aB", "lower a"},                                     // the exact name wins
        {u"..\\AB", "upper A"},                                     // else the first in byte order
        {u"..\\ab", "upper A"},
        {u"Graphics\\Nothing.dds", "<error 2>"},
        {u"Nothing\\Parts.dds", "<error 3>"},
        {u"Graphics\\Parts.dds\\x", "<error 3>"},
        {u"C:\\Data\\Graphics\\Parts.dds", "<error 3>"},
        {u"\\\\server\\share\\Parts.dds", "<error 3>"},
        {u"", "<error 3>"},
        {u"Graphics", "<error 5>"}, // a directory is not a file
    };
    for (const Row &row : rows)
        EXPECT_EQ(ReadAll(row.path), row.expected) << Narrow(row.path.c_str());
}

// The size rules follow Win32. When the text fits, the result is its length without the
// terminator. When it does not fit, the result is the length plus one and nothing is written. The
// current directory also takes the spelling found on disk.
TEST_F(WinFileTest, CurrentAndFullPathsUseDriveZ) {
    Put("Sub/x", "");
    // The directory is set as "sub", but "Sub" is what comes back, matching the disk.
    ASSERT_TRUE(SetCurrentDirectoryW((WinRoot() + u"\\sub").c_str()));
    WCHAR buffer[1024];
    const std::u16string expected = WinRoot() + u"\\Sub";
    EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(GetCurrentDirectoryW(3, buffer), expected.size() + 1) << "too small: the size needed";
    // At the exact edge: room for the text and its terminator fits, one unit less does not.
    const DWORD units = (DWORD)expected.size();
    std::fill(buffer, buffer + 1024, u'#');
    // For example, with 30 units of text, a 31-unit buffer returns 30, and a 30-unit buffer
    // returns 31 and leaves buffer[30] as '#'.
    EXPECT_EQ(GetCurrentDirectoryW(units + 1, buffer), units);
    EXPECT_EQ(std::u16string(buffer), expected);
    std::fill(buffer, buffer + 1024, u'#');
    EXPECT_EQ(GetCurrentDirectoryW(units, buffer), units + 1) << "one unit short";
    EXPECT_EQ(buffer[units], u'#') << "nothing written past the buffer";
    const std::u16string full = expected + u"\\b\\c.txt";
    std::fill(buffer, buffer + 1024, u'#');
    EXPECT_EQ(GetFullPathNameW(u"b\\c.txt", (DWORD)full.size() + 1, buffer, nullptr), (DWORD)full.size());
    EXPECT_EQ(std::u16string(buffer), full);
    std::fill(buffer, buffer + 1024, u'#');
    EXPECT_EQ(GetFullPathNameW(u"b\\c.txt", (DWORD)full.size(), buffer, nullptr), (DWORD)full.size() + 1)
        << "one unit short";
    EXPECT_EQ(buffer[full.size()], u'#');
    char cwd[4096];
    // The Linux working directory follows as well, so getcwd sees root + "/Sub".
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), root + "/Sub");

    EXPECT_FALSE(SetCurrentDirectoryW(u"Z:\\no\\such\\dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryW(u"x"));

    WCHAR *part = nullptr;
    // "a\..\b/./c.txt" folds to "b\c.txt". part points at the last component inside buffer.
    GetFullPathNameW(u"a\\..\\b/./c.txt", 1024, buffer, &part);
    EXPECT_EQ(std::u16string(buffer), expected + u"\\b\\c.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"c.txt");
    // A rooted ".." cannot climb above the drive root and stops at "Z:\".
    GetFullPathNameW(u"\\..\\..", 1024, buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\");

    ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\"));
    // Only the drive root keeps a trailing backslash, giving 3 units.
    EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), 3u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\");
}

// The temporary folder comes from TMP, else TEMP, else TMPDIR; a setting
// that names no path on drive Z: is passed over, and without one it is /tmp.
TEST_F(WinFileTest, TemporaryFolderComesFromTheSettings) {
    // The three settings are saved here and put back at the end, because setenv changes the
    // environment for every later test in the process.
    const char *names[3] = {"TMP", "TEMP", "TMPDIR"};
    std::string kept[3];
    bool had[3];
    for (int i = 0; i < 3; i++) {
        const char *value = std::getenv(names[i]);
        had[i] = value != nullptr;
        kept[i] = had[i] ? value : "";
    }
    WCHAR current[1024];
    ASSERT_GT(GetCurrentDirectoryW(1024, current), 3u);
    const std::u16string here = current;
    // Each result ends with a backslash. An empty TMP is passed over in favour of TEMP. A
    // Windows-form value on Z: is taken as it is. "C:\Temp" and "//server/share" both fall through
    // to /tmp. The relative "sub/../work" folds against the current directory.
    struct Case {
        const char *Tmp, *Temp, *Tmpdir; // null: not set
        std::u16string Folder;
    } cases[] = {
        {nullptr, nullptr, nullptr, u"Z:\\tmp\\"},
        {nullptr, nullptr, "/var/cache", u"Z:\\var\\cache\\"},
        {nullptr, "Z:\\a\\b\\", "/var/cache", u"Z:\\a\\b\\"},
        {"/d/", "/e", "/f", u"Z:\\d\\"},
        {"", "/e", nullptr, u"Z:\\e\\"},
        {"C:\\Temp", nullptr, "//server/share", u"Z:\\tmp\\"},
        {"sub/../work", nullptr, nullptr, here + u"\\work\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.Folder.c_str()));
        const char *values[3] = {c.Tmp, c.Temp, c.Tmpdir};
        for (int i = 0; i < 3; i++)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        WCHAR buffer[1024];
        EXPECT_EQ(GetTempPathW(1024, buffer), (DWORD)c.Folder.size());
        EXPECT_EQ(std::u16string(buffer), c.Folder);
        // Too small a buffer: the size needed, terminator included.
        EXPECT_EQ(GetTempPathW((DWORD)c.Folder.size(), buffer), (DWORD)c.Folder.size() + 1);
    }
    for (int i = 0; i < 3; i++)
        had[i] ? setenv(names[i], kept[i].c_str(), 1) : unsetenv(names[i]);
}

// CREATE_NEW makes "NewFile.TXT" with the caller's spelling inside the existing "Dir", reached as
// "dir". On an existing file, CREATE_NEW fails with ERROR_FILE_EXISTS. OPEN_ALWAYS and
// CREATE_ALWAYS succeed but set ERROR_ALREADY_EXISTS, and only CREATE_ALWAYS empties the file.
TEST_F(WinFileTest, CreateKeepsCallersSpellingAndHonoursDisposition) {
    Put("Dir/old.txt", "old");
    const std::u16string made = WinRoot() + u"\\dir\\NewFile.TXT";
    HANDLE file =
        CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    char byte;
    // got starts at 9 to show that a failed ReadFile still sets it to 0.
    DWORD got = 9;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &got, nullptr)) << "opened for writing only";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file)) << "closed twice";
    EXPECT_EQ(Read("Dir/NewFile.TXT"), "hello");

    EXPECT_EQ(CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

    const std::u16string old = WinRoot() + u"\\DIR\\OLD.TXT";
    file = CreateFileW(old.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Moving to the end returns 3, the length of "old". Writing "er" there gives "older".
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 3u);
    EXPECT_TRUE(WriteFile(file, "er", 2, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Read("Dir/old.txt"), "older");

    file = CreateFileW(old.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(file);
    EXPECT_EQ(Read("Dir/old.txt"), "");

    const std::u16string missingDir = WinRoot() + u"\\NoDir\\f.txt";
    // A missing folder gives ERROR_PATH_NOT_FOUND rather than file not found.
    EXPECT_EQ(CreateFileW(missingDir.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(WinFileTest, PointerAndSizeAreSixtyFourBit) {
    Put("big", "");
    // truncate extends the empty file to 5 << 30 bytes without writing anything, and those bytes
    // read back as zeros.
    ASSERT_EQ(truncate((root + "/big").c_str(), 5LL << 30), 0);
    HANDLE file = CreateFileW((WinRoot() + u"\\big").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    // 5 << 30 is 0x140000000, so the low half is 0x40000000 and the high half is 1.
    EXPECT_EQ(GetFileSize(file, &high), 0x40000000u);
    EXPECT_EQ(high, 1u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5LL << 30);

    LONG moveHigh = 1;
    // A low part of 16 with a high part of 1 asks for 2^32 + 16. ERROR_SUCCESS is what marks a
    // returned low half as real rather than a failure.
    EXPECT_EQ(SetFilePointer(file, 16, &moveHigh, FILE_BEGIN), 16u);
    EXPECT_EQ(moveHigh, 1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    LARGE_INTEGER distance, position;
    distance.QuadPart = -16;
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 1LL << 32);
    distance.QuadPart = -1;
    // -1 from the end is the last byte, (5 << 30) - 1. It reads as one zero byte. The next read
    // succeeds with zero bytes.
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, (5LL << 30) - 1);
    char byte = 1;
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 0u) << "at the end";

    // A position before the start fails with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    // The end position, 5 << 30, is above 0xFFFFFFFF, so it cannot come back through the low half
    // alone.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER) << "needs the high half";
    EXPECT_TRUE(CloseHandle(file));
    // Once closed, the handle is invalid for every call.
    EXPECT_EQ(GetFileSize(file, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

// Entries come in byte order after "." and "..", so "Sub" comes before "a.dds". Matching ignores
// case. The end is reported through ERROR_NO_MORE_FILES.
TEST_F(WinFileTest, FindListsMatchesInOrderWithoutRegardToCase) {
    Put("Data/b.DDS", "12");
    Put("Data/a.dds", "1");
    Put("Data/c.dds.bak", "");
    Put("Data/Sub/x", "");
    std::vector<std::string> names;
    std::set<std::string> directories;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((WinRoot() + u"\\DATA\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        names.push_back(Narrow(data.cFileName));
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) directories.insert(names.back());
        if (names.back() == "b.DDS") {
            EXPECT_EQ(data.nFileSizeLow, 2u);
        }
    } while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Sub", "a.dds", "b.DDS", "c.dds.bak"}));
    EXPECT_EQ(directories, (std::set<std::string>{".", "..", "Sub"}));

    // "*.dds" must match the whole name, so "c.dds.bak" is left out. "?" stands for exactly one
    // character. "*.*" also matches "Sub", which has no dot. A missing folder or no match returns
    // INVALID_HANDLE_VALUE and leaves found empty.
    struct Row {
        std::u16string pattern;
        std::vector<std::string> expected;
    } rows[] = {
        {u"\\data\\*.dds", {"a.dds", "b.DDS"}},
        {u"\\Data\\?.DDS", {"a.dds", "b.DDS"}},
        {u"\\Data\\*.*", {".", "..", "Sub", "a.dds", "b.DDS", "c.dds.bak"}},
        {u"\\Data\\B.dds", {"b.DDS"}}, // no wildcard: the real spelling comes back
        {u"\\Data\\*.png", {}},
        {u"\\Nothing\\*", {}},
    };
    for (const Row &row : rows) {
        std::vector<std::string> found;
        find = FindFirstFileW((WinRoot() + row.pattern).c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do
                found.push_back(Narrow(data.cFileName));
            while (FindNextFileW(find, &data));
            EXPECT_TRUE(FindClose(find));
        }
        EXPECT_EQ(found, row.expected) << Narrow(row.pattern.c_str());
    }

    find = FindFirstFileW(u"Z:\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    bool parent = false;
    do
        parent = parent || Narrow(data.cFileName) == "..";
    while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_FALSE(parent) << "the root has no parent entry";
}

TEST_F(WinFileTest, AttributesDirectoriesAndTemporaryNames) {
    Put("f.txt", "x");
    const std::u16string r = WinRoot();
    // An ordinary file reports only FILE_ATTRIBUTE_ARCHIVE, and a directory only
    // FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesW((r + u"\\F.TXT").c_str()), (DWORD)FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(r.c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW((r + u"\\none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryW((r + u"\\NewDir").c_str(), nullptr));
    // The existence check ignores case, so "newdir" clashes with "NewDir".
    EXPECT_FALSE(CreateDirectoryW((r + u"\\newdir").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Intermediate folders are not made, so "a\b" fails while "a" is missing.
    EXPECT_FALSE(CreateDirectoryW((r + u"\\a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW((r + u"\\NewDir").c_str())) << "not a file";
    // DeleteFileW refuses the directory. RemoveDirectoryW takes it under another spelling.
    EXPECT_TRUE(RemoveDirectoryW((r + u"\\NEWDIR").c_str()));
    EXPECT_FALSE(Exists("NewDir"));

    WCHAR name[MAX_PATH];
    // With unique 0, a file is created and a nonzero number is returned. The name starts with the
    // first three characters of the prefix and ends in ".TMP".
    const UINT number = GetTempFileNameW(r.c_str(), u"tmpfile", 0, name);
    ASSERT_NE(number, 0u);
    const std::string made = Narrow(name);
    const std::string base = made.substr(made.rfind('\\') + 1);
    EXPECT_EQ(base.substr(0, 3), "tmp");
    EXPECT_EQ(base.substr(base.size() - 4), ".TMP");
    EXPECT_TRUE(Exists(base)) << made;
    // The second file is not deleted here. TearDown removes it with the directory.
    EXPECT_NE(GetTempFileNameW(r.c_str(), u"tmp", 0, name), number) << "a second name differs";
    EXPECT_TRUE(DeleteFileW((r + u"\\" + std::u16string(base.begin(), base.end())).c_str()));
    EXPECT_FALSE(Exists(base));
    // A folder that does not exist gives 0.
    EXPECT_EQ(GetTempFileNameW((r + u"\\none").c_str(), u"tmp", 0, name), 0u);
}

// This is a plain TEST, since it needs no scratch directory. The executable is "test_file", seen
// through drive Z.
TEST(WinFile, ModuleFileNameIsTheExecutableInTheWindowsView) {
    WCHAR name[4096];
    const DWORD length = GetModuleFileNameW(nullptr, name, 4096);
    ASSERT_GT(length, 3u);
    const std::string text = Narrow(name);
    EXPECT_EQ(text.substr(0, 3), "Z:\\");
    EXPECT_EQ(text.substr(text.rfind('\\') + 1), "test_file");
    WCHAR small[5];
    // Five units hold "Z:\", one more character and the terminator. The call returns the buffer
    // size and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), u"Z:\\" + std::u16string(name + 3, name + 4));
}

} // namespace
