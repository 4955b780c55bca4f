// The game's start-up errors say what is wrong: which file did not load and
// whether Data.bin is missing or damaged, or that the game is running
// already. Without a display the message box cannot show, so its text is read
// from the standard error, where the box copies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "x_server.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace startup_errors_test {

namespace {

#ifdef HIKARI_PATH
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string MakeDir() {
    char pattern[] = "/tmp/derav-gamestart-XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

// Runs the game in dir with its own class-lock folder; its exit code (a game
// that runs on is killed and counts as failed). The bound is generous: under
// the sanitizers on a loaded machine a start-up that fails at once has taken
// close to a minute.
int RunGame(const std::string &dir) {
    const std::string command = "cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir +
                                "' timeout -s KILL 300 " HIKARI_PATH " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X authority file with one cookie of its own: a server started with it
// refuses every client that does not bring the cookie.
void WriteServerCookie(const std::string &path) {
    std::string entry;
    auto field = [&](const std::string &bytes) {
        entry += (char)(bytes.size() >> 8);
        entry += (char)(bytes.size() & 0xFF);
        entry += bytes;
    };
    entry += std::string("\x01\x00", 2); // FamilyLocal
    field("localhost");
    field("0");
    field("MIT-MAGIC-COOKIE-1");
    field("derav-test-16byt");
    std::ofstream(path, std::ios::binary) << entry;
}

int Occurrences(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// Whether a line other than an empty one comes twice.
bool HasRepeatedLine(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return std::adjacent_find(lines.begin(), lines.end()) != lines.end();
}

bool HasLockFile(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name).rfind("derav-window-", 0) == 0) found = true;
    closedir(d);
    return found;
}
#endif

TEST(GameStartup, DataArchiveErrorsNameTheFileAndTheCause) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    const std::string archive = ReadAll(HIKARI_DATA_BIN);
    ASSERT_GT(archive.size(), 1000u);
    const struct {
        const char *What;
        size_t Keep; // bytes of Data.bin written, or npos for none
        const char *Cause;
    } cases[] = {
        {"no Data.bin", std::string::npos, "Data.bin が見つかりません"},
        {"Data.bin cut short", archive.size() / 2, "Data.bin が壊れているか、途中までしかありません"},
        {"an empty Data.bin", 0, "Data.bin が壊れているか、途中までしかありません"},
    };
    // A load that fails late must still stop the loading screen: a few rounds
    // give that timing a chance to come up.
    for (int round = 0; round < 4; round++)
        for (const auto &c : cases) {
            const std::string dir = MakeDir();
            ASSERT_FALSE(dir.empty());
            if (c.Keep != std::string::npos)
                std::ofstream(dir + "/Data.bin", std::ios::binary) << archive.substr(0, c.Keep);
            EXPECT_EQ(RunGame(dir), 255) << c.What;
            const std::string err = ReadAll(dir + "/err.txt");
            EXPECT_NE(err.find("の読み込みに失敗しました。"), std::string::npos) << c.What << ":\n" << err;
            EXPECT_NE(err.find("Data\\"), std::string::npos) << c.What << ": no file named:\n" << err;
            EXPECT_NE(err.find(c.Cause), std::string::npos) << c.What << ":\n" << err;
            std::system(("rm -rf '" + dir + "'").c_str());
        }
#endif
}

TEST(GameStartup, ASecondCopySaysTheGameIsRunning) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    const std::string dir = MakeDir();
    ASSERT_FALSE(dir.empty());
    std::system(("cp '" HIKARI_DATA_BIN "' '" + dir + "/Data.bin'").c_str());
    // The first copy, until its window holds the class lock.
    const std::string start =
        "cd '" + dir + "' && (XDG_RUNTIME_DIR='" + dir + "' exec " HIKARI_PATH " > first.txt 2>&1 & echo $!)";
    FILE *pipe = popen(start.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int first = 0;
    EXPECT_EQ(std::fscanf(pipe, "%d", &first), 1);
    pclose(pipe);
    ASSERT_GT(first, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasLockFile(dir) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(HasLockFile(dir)) << "the first copy made no window";

    EXPECT_EQ(RunGame(dir), 255);
    const std::string err = ReadAll(dir + "/err.txt");
    EXPECT_NE(err.find("ひかりのパズルは既に起動しています。"), std::string::npos) << err;
    EXPECT_EQ(err.find("Direct3D"), std::string::npos) << err;

    kill(first, SIGKILL);
    std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

// Without a display the game must not run on unseen, holding the one-copy
// lock against the next start on a real display: it says why, in one line,
// and ends. A server that refuses the game is asked once: the X library
// writes its refusal at every attempt.
TEST(GameStartup, WithoutADisplaySaysSoAndEnds) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    const std::string serverDir = MakeDir();
    ASSERT_FALSE(serverDir.empty());
    WriteServerCookie(serverDir + "/server.auth");
    X_SERVER refusing;
    std::string why;
    const bool refusingUp = XServer_Available() && XServer_Start(&refusing, "320x240x24", &why,
                                                                 {"-auth", serverDir + "/server.auth"});
    if (XServer_Available()) {
        EXPECT_TRUE(refusingUp) << why;
    }
    const struct {
        const char *What;
        std::string Display; // set as DISPLAY, or empty for none
        bool Refusing;       // the X library then writes its refusal at each attempt
    } cases[] = {
        {"no DISPLAY", "", false},
        {"a DISPLAY no server answers", ":4711", false},
        {"a DISPLAY whose server refuses the game", refusing.Display, true},
    };
    for (const auto &c : cases) {
        if (c.Refusing && !refusingUp) continue;
        const std::string dir = MakeDir();
        ASSERT_FALSE(dir.empty());
        std::system(("cp '" HIKARI_DATA_BIN "' '" + dir + "/Data.bin'").c_str());
        // The tests' own headless driver is what a player never has. Under
        // LeakSanitizer the list of suppressions it used would follow the
        // game's line on stderr.
        const std::string command =
            "cd '" + dir + "' && LSAN_OPTIONS=\"${LSAN_OPTIONS:-}:print_suppressions=0\" " +
            "env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u DISPLAY XAUTHORITY='" + dir + "/no.auth' " +
            (c.Display.empty() ? std::string() : "DISPLAY=" + c.Display + " ") + "XDG_RUNTIME_DIR='" + dir +
            "' timeout -s KILL 60 " HIKARI_PATH " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string err = ReadAll(dir + "/err.txt");
        // timeout's 128 + 9 is a game that ran on.
        EXPECT_TRUE(code > 0 && code != 137) << c.What << ": exit code " << code << "\n" << err;
        EXPECT_NE(err.find("cannot show windows"), std::string::npos) << c.What << ":\n" << err;
        // That line is the whole report: the start failure's message box,
        // which cannot show either, must not add a cause that is not the
        // cause ("Direct3Dの初期化に失敗しました。"). A refusing server adds
        // the X library's own words, once: the display is asked once.
        EXPECT_EQ(Occurrences(err, "cannot show windows"), 1) << c.What << ":\n" << err;
        if (c.Refusing) {
            EXPECT_FALSE(HasRepeatedLine(err)) << c.What << ": the display was asked again\n" << err;
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.What << ":\n" << err;
        }
        EXPECT_EQ(err.find("Direct3D"), std::string::npos) << c.What << ":\n" << err;
        EXPECT_FALSE(HasLockFile(dir)) << c.What << ": a window was made";
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    XServer_Stop(&refusing);
    std::system(("rm -rf '" + serverDir + "'").c_str());
#endif
}

} // namespace

} // namespace startup_errors_test
