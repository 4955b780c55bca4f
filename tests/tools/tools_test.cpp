// The command-line tools as a user meets them: --help, wrong command lines,
// missing inputs and inputs of the wrong kind, each with its message and exit
// status (0 done, 1 the work failed, 2 a wrong command line or unreadable input).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RUN_RESULT {
    int Status;
    std::string Output; // standard output and standard error together
};

RUN_RESULT RunTool(const std::string &command) {
    RUN_RESULT result = {-1, ""};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Output.append(buffer, got);
    const int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ToolsTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = "/tmp/derav_tools_" + std::to_string(getpid());
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        // A 1 x 1 24-bit BMP and a file that is no picture at all.
        const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0,  0,  0, 1, 0,
                                       0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0,  0,  0, 0, 0,
                                       0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 10, 20, 30, 0};
        std::ofstream(dir + "/dot.bmp", std::ios::binary).write((const char *)bmp, sizeof bmp);
        std::ofstream(dir + "/notes.txt") << "not a picture\n";
    }
    void TearDown() override { (void)system(("rm -rf '" + dir + "'").c_str()); }
};

TEST_F(ToolsTest, MessagesAndExitStatuses) {
    const std::string imginfo = IMGINFO_PATH, imgconv = IMGCONV_PATH, drapack = DRAPACK_PATH;
    const std::string missing = "'" + dir + "/missing.png'";
    struct ROW {
        std::string Command;
        int Status;
        std::string Message;
    } rows[] = {
        {imginfo + " --help", 0, "usage: imginfo FILE"},
        {imgconv + " --help", 0, "usage: imgconv IN OUT.png"},
        {drapack + " --help", 0, "usage: drapack"},
        {imginfo, 2, "imginfo: give one picture file\nTry 'imginfo --help'."},
        {imgconv + " " + missing, 2, "imgconv: give an input picture and an output PNG file"},
        {imginfo + " " + missing, 2, "imginfo: cannot read " + std::string(dir) + "/missing.png"},
        {imgconv + " " + missing + " '" + dir + "/out.png'", 2, "imgconv: cannot read "},
        {drapack + " " + missing + " '" + dir + "/out.bin'", 2, "drapack: cannot read "},
        {drapack + " --list " + missing, 2, "drapack: cannot read "},
        {imginfo + " '" + dir + "/notes.txt'", 1, "imginfo: no decoder recognised"},
        {imgconv + " '" + dir + "/notes.txt' '" + dir + "/out.png'", 1, "imgconv: no decoder recognised"},
        {imginfo + " '" + dir + "/dot.bmp'", 0, "kind=BMP size=1x1"},
        {imgconv + " '" + dir + "/dot.bmp' '" + dir + "/dot.png'", 0, ""},
    };
    for (const ROW &row : rows) {
        const RUN_RESULT result = RunTool(row.Command);
        EXPECT_EQ(result.Status, row.Status) << row.Command << "\n" << result.Output;
        EXPECT_NE(result.Output.find(row.Message), std::string::npos) << row.Command << "\n" << result.Output;
    }
    EXPECT_TRUE(std::ifstream(dir + "/dot.png").good());
}

// Inputs that are not plain files, members of an archive on the path, and
// names the engine cannot open: each with its own message and status, never
// a hang or a message about something else.
TEST_F(ToolsTest, FoldersSpecialFilesArchiveMembersAndNames) {
    const std::string imginfo = IMGINFO_PATH, imgconv = IMGCONV_PATH, drapack = DRAPACK_PATH;
    // A/ packed into A.dra and then removed: A/... names archive members.
    ASSERT_EQ(system(("mkdir '" + dir + "/A' && cp '" + dir + "/dot.bmp' '" + dir + "/notes.txt' '" + dir +
                      "/A/' && " + drapack + " '" + dir + "/A' '" + dir + "/A.dra' >/dev/null && rm -r '" +
                      dir + "/A'")
                         .c_str()),
              0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // B/ holds a member whose name is not UTF-8 beside a good one.
    ASSERT_EQ(mkdir((dir + "/B").c_str(), 0700), 0);
    std::ofstream(dir + "/B/good.txt") << "good\n";
    std::ofstream(dir + "/B/p\xffic.png") << "bad name\n";
    const std::string out = " '" + dir + "/out.png'";
    const std::string notUtf8 = "'" + dir + "/bad\xff.dra'";
    // A FIFO with no writer would block a reader: the bound makes a hang a
    // failure (status 124) instead of a stuck test.
    const std::string bound = "timeout -s KILL 60 ";
    struct ROW {
        std::string Command;
        int Status;
        std::string Message;
    } rows[] = {
        {imginfo + " '" + dir + "'", 2, "imginfo: cannot read " + dir + ": is a folder"},
        {imgconv + " '" + dir + "'" + out, 2, "imgconv: cannot read " + dir + ": is a folder"},
        {bound + imginfo + " '" + dir + "/fifo'", 2,
         "imginfo: cannot read " + dir + "/fifo: is not a regular"},
        {bound + imgconv + " '" + dir + "/fifo'" + out, 2, "imgconv: cannot read " + dir + "/fifo: is not a"},
        {imginfo + " '" + dir + "/A/dot.bmp'", 0, "kind=BMP size=1x1"},
        {imgconv + " '" + dir + "/A/dot.bmp'" + out, 0, ""},
        {imginfo + " '" + dir + "/A/notes.txt'", 1, "imginfo: no decoder recognised " + dir + "/A/notes.txt"},
        {imgconv + " '" + dir + "/A/notes.txt'" + out, 1,
         "imgconv: no decoder recognised " + dir + "/A/notes.txt"},
        {imgconv + " '" + dir + "/A/none.bmp'" + out, 2,
         "imgconv: cannot read " + dir + "/A/none.bmp: no such"},
        {drapack + " '" + dir + "' \"$(printf " + notUtf8 + ")\"", 2,
         "drapack: the output name is not UTF-8"},
        {drapack + " --list \"$(printf " + notUtf8 + ")\"", 2,
         "drapack: cannot read " + dir + "/bad\\xFF.dra: the name is not UTF-8"},
        {bound + drapack + " --list '" + dir + "/fifo'", 2,
         "drapack: cannot read " + dir + "/fifo: is not a"},
        {drapack + " --list '" + dir + "'", 2,
         "drapack: cannot read " + dir + ": is a folder, not an archive"},
        {drapack + " '" + dir + "/B' '" + dir + "/B.dra'", 2,
         "drapack: cannot read " + dir + "/B/p\\xFFic.png: the name is not UTF-8 text"},
    };
    for (const ROW &row : rows) {
        const RUN_RESULT result = RunTool(row.Command);
        EXPECT_EQ(result.Status, row.Status) << row.Command << "\n" << result.Output;
        EXPECT_NE(result.Output.find(row.Message), std::string::npos) << row.Command << "\n" << result.Output;
    }
    EXPECT_TRUE(std::ifstream(dir + "/out.png").good()) << "the member was converted";
    EXPECT_FALSE(std::ifstream(dir + "/bad\xff.dra").good()) << "an archive no one can open was written";
    EXPECT_FALSE(std::ifstream(dir + "/B.dra").good())
        << "an archive with a member no one can open was written";
}

} // namespace
