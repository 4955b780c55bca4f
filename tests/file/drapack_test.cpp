// The packer as a command: arguments, packing a directory, listing, and the
// engine opening what it wrote.
#include "file_fixture.h"

#include "derav/file.h"
#include "file/archive_dir.h"
#include "file/archive.h"
#include "file/fileaccess.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

class DrapackTest : public ScratchDirectory {
protected:
    // Runs drapack with the arguments; its exit status and what it printed.
    int Run(const std::string &arguments, std::string *output = nullptr) {
        const std::string command = std::string(DRAPACK_PATH) + " " + arguments + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::string text;
        char buffer[256];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        const int status = pclose(pipe);
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void TearDown() override {
        SetArchiveExtension(nullptr);
        DRA_DIR_Terminate();
        ScratchDirectory::TearDown();
    }
};

TEST_F(DrapackTest, ArgumentsAreCheckedAndExplained) {
    std::string output;
    EXPECT_EQ(Run("--help", &output), 0);
    EXPECT_NE(output.find("usage: drapack"), std::string::npos);
    struct Row {
        const char *arguments, *message;
    } rows[] = {
        {"--bogus a b", "unknown option --bogus"},
        {"--version 7 a b", "--version needs a number from 1 to 6"},
        {"--version x a b", "--version needs a number from 1 to 6"},
        {"--version", "--version needs a number from 1 to 6"},
        {"--key", "--key needs a key string"},
        {"--store --compress a b", "exclude each other"},
        {"--version 1 --compress a b", "version 1 cannot hold compressed members"},
        {"--codepage 1234 a b", "--codepage needs one of"},
        {"onlyone", "give a source directory and an output file"},
        {"--list", "--list takes one archive file"},
    };
    // The help and the refusal say the same about version 1 and --compress.
    EXPECT_NE(output.find("refused with --version 1"), std::string::npos) << output;
    for (const Row &row : rows) {
        EXPECT_EQ(Run(row.arguments, &output), 2) << row.arguments;
        EXPECT_NE(output.find(row.message), std::string::npos) << row.arguments << ": " << output;
    }
    EXPECT_EQ(Run("'" + root + "/missing' '" + root + "/out.bin'", &output), 2);
    EXPECT_NE(output.find("drapack: cannot read " + root + "/missing"), std::string::npos) << output;
}

TEST_F(DrapackTest, PackedDirectoryIsReadByTheEngine) {
    Put("Game/src/Graphics/Parts.dds", std::string(5000, 'p'));
    Put("Game/src/Se/click.mp3", "click");
    Put("Game/Data/Graphics/Parts.dds", "plain");
    for (int version = 1; version <= 6; version++) {
        std::string output;
        const std::string archive = root + "/Game/Data.bin";
        ASSERT_EQ(Run("--version " + std::to_string(version) + " --key Quorvin '" + root + "/Game/src' '" +
                          archive + "'",
                      &output),
                  0)
            << output;
        ASSERT_EQ(Run("--list --key Quorvin '" + archive + "'", &output), 0) << output;
        EXPECT_NE(output.find("Graphics\\Parts.dds"), std::string::npos) << output;
        EXPECT_NE(output.find("version " + std::to_string(version)), std::string::npos) << output;
        EXPECT_EQ(Run("--list --key Other '" + archive + "'", &output), 1) << "a wrong key does not open it";

        DRA_DIR_Terminate(); // forget the archive opened for the previous version
        SetArchiveExtension(u"bin");
        SetArchiveKeyString(u"Quorvin");
        const std::u16string path = WinRoot() + u"\\Game\\Data\\Graphics\\Parts.dds";
        const DR_FILE_HANDLE file = File_Open(path.c_str(), 0, 1, 0);
        ASSERT_NE(file, 0u);
        std::string content(6000, 0);
        content.resize(File_Read(&content[0], 1, content.size(), file));
        File_Close(file);
        EXPECT_EQ(content, std::string(5000, 'p')) << "version " << version;
    }
}

// The deepest tree the engine opens is packed; one level more is refused with a clear message instead of
// making an archive nobody can open.
TEST_F(DrapackTest, TreesDeeperThanTheEngineOpensAreRefused) {
    std::string deep = "src";
    for (int level = 1; level <= 64; level++)
        deep += "/d";
    Put(deep + "/last.txt", "bottom");
    std::string output;
    ASSERT_EQ(Run("'" + root + "/src' '" + root + "/ok.bin'", &output), 0) << output;
    DRARCHIVE archive;
    DRA_ClearContext(&archive);
    std::u16string path = WinRoot() + u"\\ok.bin";
    ASSERT_EQ(DRA_OpenFromFile(&archive, (const WCHAR *)path.c_str(), nullptr), 0);
    std::string member;
    for (int level = 1; level <= 64; level++)
        member += "d\\";
    member += "last.txt";
    DRARCHIVE_FILE file;
    ASSERT_EQ(DRA_FILE_Open(&file, &archive, member.c_str(), 0), 0);
    DRA_FILE_Close(&file);
    DRA_Close(&archive);

    Put(deep + "/d/tooDeep.txt", "x");
    EXPECT_EQ(Run("'" + root + "/src' '" + root + "/deep.bin'", &output), 1);
    EXPECT_NE(output.find("nested more than 64 levels deep"), std::string::npos) << output;
    EXPECT_FALSE(Exists("deep.bin"));
}

// A key string is taken as the engine takes SetArchiveKeyString's: in code page 932, so an archive packed
// with a Japanese key opens with the same key in the engine, and its first 12 bytes count.
TEST_F(DrapackTest, KeyStringsAreConvertedLikeTheEngine) {
    Put("src/a.txt", "secret");
    const struct {
        const char *utf8;
        const char16_t *wide;
    } keys[] = {
        {"\xE9\x8D\xB5", u"\u9375"}, // one kanji
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D",
         u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D"}, // 14 bytes in 932
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},         // not in 932: '?' each
    };
    for (const auto &key : keys) {
        std::string output;
        ASSERT_EQ(
            Run(std::string("--key '") + key.utf8 + "' '" + root + "/src' '" + root + "/Data.bin'", &output),
            0)
            << output;
        DRA_DIR_Terminate();
        SetArchiveExtension(u"bin");
        SetArchiveKeyString(key.wide);
        const std::u16string path = WinRoot() + u"\\Data\\a.txt";
        const DR_FILE_HANDLE file = File_Open(path.c_str(), 0, 1, 0);
        ASSERT_NE(file, 0u) << key.utf8;
        char content[16] = {};
        EXPECT_EQ(File_Read(content, 1, sizeof content, file), 6u);
        EXPECT_STREQ(content, "secret");
        File_Close(file);
        EXPECT_EQ(Run(std::string("--list --key '") + key.utf8 + "' '" + root + "/Data.bin'", &output), 0)
            << output;
    }
}

// Names are listed with control characters escaped: a name cannot drive the terminal.
TEST_F(DrapackTest, ListingEscapesControlCharacters) {
    Put("src/red\x1B[31mname\x07.txt", "x");
    Put("src/c1\xC2\x9B"
        "2J.txt",
        "y");
    std::string output;
    ASSERT_EQ(Run("'" + root + "/src' '" + root + "/out.bin'", &output), 0) << output;
    ASSERT_EQ(Run("--list '" + root + "/out.bin'", &output), 0) << output;
    EXPECT_NE(output.find("red\\x1B[31mname\\x07.txt"), std::string::npos) << output;
    EXPECT_NE(output.find("c1\\u009B2J.txt"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1B'), std::string::npos);
    EXPECT_EQ(output.find('\x07'), std::string::npos);
}

// A write that fails (here past the file-size limit) leaves the old output as it was and no temporary
// file behind; a write that succeeds leaves only the output.
TEST_F(DrapackTest, AFailedWriteLeavesTheTargetAsItWas) {
    std::vector<uint8_t> noise(8192);
    uint32_t seed = 9;
    for (uint8_t &b : noise)
        b = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
    Put("src/noise.bin", noise);
    Put("out/Data.bin", "old archive");
    std::string output;
    const std::string command = "/bin/sh -c \"ulimit -f 4; exec " + std::string(DRAPACK_PATH) + " --store '" +
                                root + "/src' '" + root + "/out/Data.bin'\" 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " " << output;
    EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
    EXPECT_EQ(Read("out/Data.bin"), "old archive");
    EXPECT_EQ(Run("'" + root + "/src' '" + root + "/out/Data.bin'", &output), 0) << output;
    EXPECT_GT(Read("out/Data.bin").size(), noise.size());
    // Only the archive is in the folder.
    const std::string list = "ls -A '" + root + "/out'";
    pipe = popen(list.c_str(), "r");
    std::string names;
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        names.append(buffer, got);
    pclose(pipe);
    EXPECT_EQ(names, "Data.bin\n");
}

} // namespace
