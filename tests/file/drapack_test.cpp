// The packer as a command: arguments, packing a directory, listing, and the
// engine opening what it wrote.
#include "file_fixture.h"

#include "derav/file.h"
#include "file/archive_dir.h"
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

} // namespace
