// Plain files (directly and through a read-ahead thread), the file-access
// table with a caller's set, full paths and file handles.
#include "file_fixture.h"

#include "core/handle.h"
#include "file/archive_dir.h"
#include "file/directfile.h"
#include "file/fileaccess.h"
#include "file/file_handle.h"
#include "win/fileapi.h"

#include <algorithm>
#include <fcntl.h>

#include <cstring>
#include <thread>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace directfile_test {

namespace {

using DirectFileTest = ScratchDirectory;

struct OpenMode {
    int useCache, asynchronous;
};
const OpenMode kModes[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Reads, waiting for asynchronous reads to land.
size_t ReadWait(void *buffer, size_t size, size_t count, DIRECTFILE *file) {
    // DirectFile_Read returns its element count straight away; the loop then yields until
    // DirectFile_IdleCheck reports nonzero, so the caller looks at the buffer only once the file
    // says it is idle, in every mode.
    const size_t got = DirectFile_Read(buffer, size, count, file);
    while (!DirectFile_IdleCheck(file))
        std::this_thread::yield();
    return got;
}

// The file is 10 bytes. Each mode expects only whole elements to be counted: asking for 3 elements
// of 4 bytes gives 2, which is 8 bytes, and leaves the position at 8. The 2 trailing bytes cannot
// form an element, so the next read returns 0 and sets end-of-file.
TEST_F(DirectFileTest, WholeElementsOnlyInEveryMode) {
    Put("ten", "0123456789");
    for (const OpenMode &mode : kModes) {
        SCOPED_TRACE(testing::Message() << "cache " << mode.useCache << " async " << mode.asynchronous);
        DIRECTFILE *file =
            DirectFile_Open((WinRoot() + u"\\ten").c_str(), mode.useCache, 1, mode.asynchronous);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Size, 10u);
        char buffer[16] = {};
        EXPECT_EQ(ReadWait(buffer, 4, 3, file), 2u);
        EXPECT_EQ(std::string(buffer), "01234567");
        EXPECT_EQ(DirectFile_Tell(file), 8);
        EXPECT_EQ(ReadWait(buffer, 4, 3, file), 0u) << "the last two bytes are never delivered";
        EXPECT_NE(DirectFile_Eof(file), 0);
        // Origin 5 is outside 0 to 2 (start, current, end), so the seek returns -1.
        EXPECT_EQ(DirectFile_Seek(file, 1, 5), -1);
        EXPECT_EQ(DirectFile_Tell(file), 8) << "a bad origin leaves the position";
        // Seeking -3 from the end gives 10 - 3 = 7 and clears end-of-file. A 1-byte-by-10 read
        // then delivers the 3 bytes "789".
        EXPECT_EQ(DirectFile_Seek(file, -3, 2), 0);
        EXPECT_EQ(DirectFile_Eof(file), 0);
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(ReadWait(buffer, 1, 10, file), 3u);
        EXPECT_EQ(std::string(buffer), "789");
        // Seeking past the end does not fail: the position is clamped to the size, 10.
        EXPECT_EQ(DirectFile_Seek(file, 100, 0), 0);
        EXPECT_EQ(DirectFile_Tell(file), 10);
        // Seeking far before the start also returns 0. The following reads check that a zero
        // element size delivers nothing, and that one 5-byte element can still be read.
        EXPECT_EQ(DirectFile_Seek(file, -100, 1), 0);
        EXPECT_EQ(ReadWait(buffer, 0, 5, file), 0u);
        EXPECT_EQ(ReadWait(buffer, 5, 1, file), 1u);
        EXPECT_EQ(DirectFile_Close(file), 0);
    }
    // A missing file yields nullptr whether or not the cache is asked for.
    EXPECT_EQ(DirectFile_Open((WinRoot() + u"\\missing").c_str(), 1, 1, 0), nullptr);
    EXPECT_EQ(DirectFile_Open((WinRoot() + u"\\missing").c_str(), 0, 1, 0), nullptr);
}

// The byte pattern mixes i and i>>9, so a read from the wrong offset shows up as a mismatch. The
// pattern is checked in all four open modes.
TEST_F(DirectFileTest, ThreadedReadsMatchThePlainFile) {
    std::vector<uint8_t> data(400000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 131 + (i >> 9));
    Put("big", data);
    for (const OpenMode &mode : kModes) {
        DIRECTFILE *file =
            DirectFile_Open((WinRoot() + u"\\big").c_str(), mode.useCache, 1, mode.asynchronous);
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> read(data.size());
        size_t at = 0, step = 1;
        while (at < data.size()) {
            const size_t want = std::min(step, data.size() - at);
            ASSERT_EQ(ReadWait(read.data() + at, 1, want, file), want);
            at += want;
            // The step grows 1, 4, 13, 40, 121 and so on. It wraps modulo 70001, so reads from one
            // byte up to about 70000 bytes alternate across the file.
            step = step * 3 % 70001 + 1; // small and large reads mixed
            // If a step ends in this window, the position is re-seeked to where it already is. The
            // bytes after it must still match.
            if (at > 200000 && at < 200100) DirectFile_Seek(file, (int64_t)at, 0);
        }
        EXPECT_EQ(read, data) << "cache " << mode.useCache << " async " << mode.asynchronous;
        EXPECT_EQ(DirectFile_Close(file), 0);
    }
}

// The data sits just past 4 GiB, at 4294967306, which needs 64-bit offsets throughout. The file is
// written sparse through POSIX calls, and then opened through the engine's path form.
TEST_F(DirectFileTest, ReadAheadServesTheCacheBeyondFourGigabytes) {
    Put("huge", "");
    const int descriptor = open((root + "/huge").c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    const int64_t far = (4LL << 30) + 10;
    ASSERT_EQ(pwrite(descriptor, "far away", 8, far), 8);
    // Extends the file 300000 bytes beyond the marker, so there is room after the seek for
    // read-ahead.
    ASSERT_EQ(ftruncate(descriptor, far + 300000), 0);
    close(descriptor);

    DIRECTFILE *file = DirectFile_Open((WinRoot() + u"\\huge").c_str(), 1, 1, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DirectFile_Seek(file, far, 0), 0);
    // The thread tops the cache up while the caller is idle (every 100 ms).
    // Once it has, the bytes on disk change: a read served from the cache
    // still sees the old ones.
    Sleep(1000);
    // Overwrites the marker on disk behind the open DIRECTFILE. Only a cached copy can still hold
    // "far away".
    const int writer = open((root + "/huge").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(pwrite(writer, "changed!", 8, far), 8);
    close(writer);
    char text[9] = {};
    ASSERT_EQ(DirectFile_Read(text, 1, 8, file), 8u);
    EXPECT_STREQ(text, "far away") << "served from the read-ahead cache";
    // A seek drops the cache; the next read goes to the file.
    ASSERT_EQ(DirectFile_Seek(file, far, 0), 0);
    ASSERT_EQ(DirectFile_Read(text, 1, 8, file), 8u);
    EXPECT_STREQ(text, "changed!");
    EXPECT_EQ(DirectFile_Close(file), 0);
}

TEST_F(DirectFileTest, SearchesReportNamesSizesAndDates) {
    Put("d/one.txt", "1");
    Put("d/two.txt", "22");
    FILE_FINDINFO info;
    // The pattern is written in upper case while the files are in lower case. The test expects the
    // match to ignore case, and the names to come back as stored and in name order.
    DR_FIND_HANDLE find = DirectFile_FindFirst((WinRoot() + u"\\D\\*.TXT").c_str(), &info);
    ASSERT_NE(find, DR_FIND_NONE);
    EXPECT_EQ(std::u16string(info.Name), u"one.txt");
    EXPECT_EQ(info.Size, 1u);
    EXPECT_EQ(info.DirFlag, 0);
    EXPECT_GE(info.LastWriteTime.Year, 2024);
    ASSERT_EQ(DirectFile_FindNext(find, &info), 0);
    EXPECT_EQ(std::u16string(info.Name), u"two.txt");
    // FindNext returns -1 once the matches are used up. A pattern with no match makes FindFirst
    // return DR_FIND_NONE, not a handle.
    EXPECT_EQ(DirectFile_FindNext(find, &info), -1);
    EXPECT_EQ(DirectFile_FindClose(find), 0);
    EXPECT_EQ(DirectFile_FindFirst((WinRoot() + u"\\d\\*.png").c_str(), &info), DR_FIND_NONE);
}

TEST(TemporaryFile, IsNewEmptyAndWritable) {
    WCHAR path[MAX_PATH] = {};
    // The second argument is the buffer size in bytes, not in WCHARs.
    HANDLE file = CreateTemporaryFile(path, sizeof path);
    ASSERT_NE(file, nullptr);
    WCHAR folder[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    ASSERT_GT(length, 0u);
    // The returned path must begin with the system temporary folder exactly as GetTempPathW
    // reports it.
    EXPECT_EQ(std::u16string(path).substr(0, length), std::u16string(folder));
    DWORD written = 0;
    EXPECT_EQ(OutputFile_Write(file, "RIFF", 4, &written), 0);
    EXPECT_EQ(written, 4u);
    // Seeking back to 0 and writing one byte turns "RIFF" into "WIFF". This shows that writes
    // overwrite in place, and that the written-count pointer may be null.
    EXPECT_EQ(OutputFile_Seek(file, 0, 0), 0);
    EXPECT_EQ(OutputFile_Write(file, "W", 1, nullptr), 0);
    EXPECT_EQ(OutputFile_Close(file), 0);
    DIRECTFILE *check = DirectFile_Open(path, 0, 1, 0);
    ASSERT_NE(check, nullptr);
    char text[5] = {};
    EXPECT_EQ(DirectFile_Read(text, 1, 4, check), 4u);
    EXPECT_STREQ(text, "WIFF");
    DirectFile_Close(check);
    EXPECT_TRUE(DeleteFileW(path));
}

// Each row resolves a path against a given current directory. ".." never climbs above the drive,
// so "..\..\.." from "C:\a" gives just "C:". A drive-relative "D:x" gets a root, forward slashes
// become backslashes, and doubled or trailing separators collapse.
TEST(FullPath, ComponentsSeparatorsAndDrives) {
    struct Row {
        const char16_t *path, *current, *expected;
    } rows[] = {
        {u"Data\\..\\Data\\.\\Bgm\\title.mp3", u"C:\\Game", u"C:\\Game\\Data\\Bgm\\title.mp3"},
        {u"\\Tools", u"C:\\Game", u"C:\\Tools"},
        {u"D:x\\y", u"C:\\Game", u"D:\\x\\y"},
        {u"..\\..\\..", u"C:\\a", u"C:"},
        {u"//server/share/x", u"C:\\Game", u"\\\\server\\share\\x"},
        {u"x\\y", u"C:\\", u"C:\\x\\y"},
        {u"a//b/", u"Z:\\tmp", u"Z:\\tmp\\a\\b"},
        {nullptr, u"Z:\\home", u"Z:\\home"},
        {u"\U0001F600:\\x", u"C:\\", u"\U0001F600:\\x"},
    };
    for (const Row &row : rows) {
        WCHAR out[256];
        ASSERT_EQ(ConvertToFullPath(row.path, out, sizeof out, row.current), 0);
        // Only the first three code units of the expected path are printed, to tell the rows
        // apart.
        EXPECT_EQ(std::u16string(out), row.expected) << std::string(row.expected, row.expected + 3);
    }
    WCHAR small[8];
    // "C:\abcdefgh" needs 12 units, terminator included, but the buffer holds 8. The call fails
    // instead of returning a truncated path.
    EXPECT_EQ(ConvertToFullPath(u"abcdefgh", small, sizeof small, u"C:\\"), -1) << "a cut path is refused";
    // "C:\x\y" is 6 units and its terminator: 14 bytes fit, 13 and 12 do not.
    for (size_t bytes : {14u, 13u, 12u}) {
        WCHAR edge[8];
        std::fill(edge, edge + 8, u'#');
        EXPECT_EQ(ConvertToFullPath(u"y", edge, bytes, u"C:\\x"), bytes >= 14 ? 0 : -1) << bytes;
        if (bytes >= 14) {
            EXPECT_EQ(std::u16string(edge), u"C:\\x\\y");
        }
        // The result uses indices 0 to 6. Index 7 must keep its fill, even when the call fails, so
        // nothing is written past the stated size.
        EXPECT_EQ(edge[7], u'#') << bytes;
    }
    // Without a current directory the table's is used.
    WCHAR out[2048], current[2048];
    GetCurrentDirectoryW(2048, current);
    ASSERT_EQ(ConvertToFullPath(u"x", out, sizeof out, nullptr), 0);
    // A root current directory such as "C:\" has no fourth unit, so no separator is added before
    // "x".
    EXPECT_EQ(std::u16string(out), std::u16string(current) + (current[3] ? u"\\x" : u"x"));
}

// A caller's set that records what reaches it.
int g_Calls[13];
DR_FILE_HANDLE Test_Open(const WCHAR *, int, int, int) {
    // 77 is returned as the handle, so the stream's Data can be checked against it.
    return ++g_Calls[0], 77;
}
int Test_Close(DR_FILE_HANDLE) {
    return ++g_Calls[1], 0;
}
int64_t Test_Tell(DR_FILE_HANDLE) {
    return ++g_Calls[2], 5;
}
int Test_Seek(DR_FILE_HANDLE, int64_t, int) {
    return ++g_Calls[3], 0;
}
size_t Test_Read(void *, size_t, size_t count, DR_FILE_HANDLE) {
    return ++g_Calls[4], count;
}
int Test_Eof(DR_FILE_HANDLE) {
    return ++g_Calls[5], 0;
}
int Test_Idle(DR_FILE_HANDLE) {
    return ++g_Calls[6], 1;
}
int Test_ChangeDirectory(const WCHAR *) {
    return ++g_Calls[7], 0;
}
int Test_GetDirectory(WCHAR *buffer) {
    ++g_Calls[8];
    // 14 bytes are the 6 UTF-16 units of "Q:\dir" plus the terminator.
    std::memcpy(buffer, u"Q:\\dir", 14);
    return 0;
}

TEST(AccessTable, CallersSetIsReachedThroughForwarders) {
    // Slots 9 to 12 are left null. The path conversion must then fall back to slot 8 for the
    // current directory.
    FILEACCESS_FUNCTIONS set = {
        Test_Open, Test_Close,           Test_Tell,         Test_Seek, Test_Read, Test_Eof,
        Test_Idle, Test_ChangeDirectory, Test_GetDirectory, nullptr,   nullptr,   nullptr,
        nullptr};
    std::memset(g_Calls, 0, sizeof g_Calls);
    ASSERT_EQ(File_SetAccessFunctions(&set), 0);
    STREAM_DATA stream;
    ASSERT_EQ(File_OpenStream(&stream, u"anything"), 0);
    EXPECT_EQ(stream.Data, (void *)77);
    EXPECT_EQ(stream.Functions.Tell(stream.Data), 5);
    EXPECT_EQ(stream.Functions.Read(nullptr, 1, 9, stream.Data), 9u);
    stream.Functions.Seek(stream.Data, 0, 0);
    stream.Functions.Eof(stream.Data);
    stream.Functions.IdleCheck(stream.Data);
    stream.Functions.Close(stream.Data);
    // Reaches slot 7 through the forwarder.
    File_ChangeDirectory(u"x");
    WCHAR out[64];
    ASSERT_EQ(ConvertToFullPath(u"a", out, sizeof out, nullptr), 0)
        << "slot 9 missing: slot 8 gives the directory";
    EXPECT_EQ(std::u16string(out), u"Q:\\dir\\a");
    // Each supplied slot must be reached exactly once. This includes Open, reached through
    // File_OpenStream, and slot 8, reached through ConvertToFullPath.
    for (int slot = 0; slot <= 8; slot++)
        EXPECT_EQ(g_Calls[slot], 1) << slot;
    // Passing null restores the built-in table, whose Open is the archive-directory opener.
    File_SetAccessFunctions(nullptr);
    EXPECT_EQ(File_GetAccessFunctions()->Open, DRA_DIR_OpenFile);
}

TEST_F(DirectFileTest, FileHandlesAreReleasedWhenTheTypeEnds) {
    Put("held", "x");
    ASSERT_EQ(File_Initialize(), 0);
    // A second initialisation without a terminate in between is refused.
    EXPECT_EQ(File_Initialize(), -1);
    const int handle = Handle_Create(DR_HANDLE_TYPE_FILE, 0, 0);
    ASSERT_NE(handle, -1);
    // The header of a file-type handle carries the open file. Kind 0 with a File value is what the
    // type's teardown is expected to close.
    FILEACCESS_HANDLE_DATA *data = (FILEACCESS_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    ASSERT_NE(data, nullptr);
    data->Kind = 0;
    data->File = File_Open((WinRoot() + u"\\held").c_str(), 0, 1, 0);
    ASSERT_NE(data->File, 0u);
    const DR_FILE_HANDLE file = data->File;
    // Terminating deletes the remaining handles, so the file's handle is then stale. A second
    // terminate returns -1.
    EXPECT_EQ(File_Terminate(), 0);
    EXPECT_EQ(File_Close(file), -1) << "the handle's deletion closed the file";
    EXPECT_EQ(File_Terminate(), -1);
}

} // namespace

} // namespace directfile_test
