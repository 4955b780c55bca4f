// The game on an X server of its own, ended in each way a player or the
// system ends it: the process must end by itself with exit code 0, never by
// a signal, and save.dat must stay as it was.
#include "scratch_dir.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#ifdef HIKARI_PATH
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True once the title shows: the loading screen is black where the title has
// its lit band (client 400, 25). The machine may be busy, so this waits long.
bool WaitForTitle(const X_SERVER &server, const std::string &window) {
    std::string geometry = XServer_Shell(server, "xdotool getwindowgeometry --shell " + window);
    const size_t x = geometry.find("X="), y = geometry.find("Y=");
    if (x == std::string::npos || y == std::string::npos) return false;
    const int left = std::atoi(geometry.c_str() + x + 2), top = std::atoi(geometry.c_str() + y + 2);
    const std::string grab = "ffmpeg -loglevel error -f x11grab -video_size 1x1 -i " + server.Display + "+" +
                             std::to_string(left + 400) + "," + std::to_string(top + 25) +
                             " -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1";
    for (int i = 0; i < 180; i++) {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(XServer_Shell(server, grab).c_str(), "%d %d %d", &r, &g, &b) == 3 && b > 60)
            return true;
        usleep(500000);
    }
    return false;
}

// The window's WM_NAME as UTF-8, read as window managers and tools read it:
// by the property's own type (STRING is Latin-1).
std::string WindowName(const X_SERVER &server, const std::string &window) {
    Display *display = XOpenDisplay(server.Display.c_str());
    if (!display) return "";
    std::string name;
    XTextProperty property{};
    if (XGetTextProperty(display, (Window)std::strtoul(window.c_str(), nullptr, 10), &property, XA_WM_NAME)) {
        char **list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success && count > 0)
            name = list[0];
        if (list) XFreeStringList(list);
        XFree(property.value);
    }
    XCloseDisplay(display);
    return name;
}

enum END_ORDER { END_WINDOW_DESTROYED, END_SIGTERM, END_QUIT_ITEM };

struct GAME_RUN {
    int WaitStatus = 0;
    bool Ended = false;
    std::string Errors;
    bool SaveKept = false;
    std::string Name; // WM_NAME
};

// Starts the game in a fresh folder with Data.bin and a save.dat, waits for
// its window and for the title's music, ends it as `order` says.
GAME_RUN RunAndEnd(const X_SERVER &server, END_ORDER order) {
    GAME_RUN run;
    char pattern[] = "/tmp/derav-game-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "";
    EXPECT_FALSE(dir.empty());
    if (dir.empty()) return run;
    std::system(("cp '" HIKARI_DATA_BIN "' '" + dir + "/Data.bin'").c_str());
    std::string save = "SAVEKWZ0";
    save += "\x02\x01";
    save.resize(290, '\0');
    save[10] = 0x10; // one score of 16, made 2026/01/01 00:00:00
    save[50] = (char)0xEA, save[51] = 0x07, save[54] = 1, save[58] = 1;
    std::ofstream(dir + "/save.dat", std::ios::binary) << save;

    // Its own XDG_RUNTIME_DIR: the window-class lock would refuse a second
    // copy running beside it in another test.
    const pid_t game =
        XServer_StartProgram(server, {HIKARI_PATH}, dir, {"XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy"});
    EXPECT_GT(game, 0);
    if (game <= 0) return run;
    const std::string window = XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(game), 60);
    EXPECT_FALSE(window.empty()) << "the game showed no window";
    if (window.empty()) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
        std::system(("rm -rf '" + dir + "'").c_str());
        return run;
    }
    run.Name = WindowName(server, window);
    // The loading screen, then the title with its music playing.
    EXPECT_TRUE(WaitForTitle(server, window)) << "the title did not come up";
    sleep(1);
    switch (order) {
    case END_WINDOW_DESTROYED:
        XServer_Shell(server, "xdotool windowclose " + window);
        break;
    case END_SIGTERM:
        kill(game, SIGTERM);
        break;
    case END_QUIT_ITEM:
        break;
    }
    for (int i = 0; i < 30 && !run.Ended; i++) {
        // The title's last item, "おしまい", at 201..599 x 351..389; it takes a
        // click only once the title's fade is over.
        if (order == END_QUIT_ITEM)
            XServer_Shell(server, "xdotool mousemove --window " + window +
                                      " 400 370 sleep 0.3 mousedown 1 sleep 0.2 mouseup 1");
        run.Ended = XServer_WaitProgram(game, 1, &run.WaitStatus);
    }
    if (!run.Ended) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    run.Errors = ReadAll(dir + "/stderr.txt");
    run.SaveKept = ReadAll(dir + "/save.dat") == save;
    std::system(("rm -rf '" + dir + "'").c_str());
    return run;
}
#endif

TEST(GameOnX, EndsCleanlyInEveryOrder) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    const struct {
        const char *What;
        END_ORDER Order;
    } orders[] = {
        {"the window destroyed by another X client", END_WINDOW_DESTROYED},
        {"SIGTERM", END_SIGTERM},
        {"the title's quit item", END_QUIT_ITEM},
    };
    for (const auto &o : orders) {
        const GAME_RUN run = RunAndEnd(server, o.Order);
        EXPECT_TRUE(run.Ended) << o.What << ": the game did not end";
        EXPECT_TRUE(WIFEXITED(run.WaitStatus))
            << o.What << ": ended by signal " << (WIFSIGNALED(run.WaitStatus) ? WTERMSIG(run.WaitStatus) : 0)
            << "\n"
            << run.Errors;
        EXPECT_EQ(WIFEXITED(run.WaitStatus) ? WEXITSTATUS(run.WaitStatus) : -1, 0) << o.What << "\n"
                                                                                   << run.Errors;
        EXPECT_EQ(run.Errors.find("terminate called"), std::string::npos) << o.What;
        EXPECT_EQ(run.Errors.find("Sanitizer"), std::string::npos) << o.What << "\n" << run.Errors;
        EXPECT_TRUE(run.SaveKept) << o.What << ": save.dat changed";
        EXPECT_EQ(run.Name, "ひかりのパズル ver.1.02") << "the caption as WM_NAME";
    }
#endif
}

#ifdef HIKARI_PATH
// True when dir holds a window-class lock file that a process holds.
bool HoldsClassLock(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool held = false;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("derav-window-", 0) != 0) continue;
        const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        held = held || flock(fd, LOCK_SH | LOCK_NB) != 0;
        close(fd);
    }
    closedir(d);
    return held;
}
#endif

// Two copies of the game, each given a runtime folder of its own while the
// test's environment names another: each must take its own folder's lock and
// run, not find the other's lock and stop at the "already running" box.
TEST(GameOnX, TwoCopiesWithFoldersOfTheirOwnRunSideBySide) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    ScratchDir inherited; // the XDG_RUNTIME_DIR both would inherit
    ASSERT_TRUE(inherited.Enter("derav-inherited"));
    std::string dirs[2];
    pid_t games[2] = {-1, -1};
    for (int i = 0; i < 2; i++) {
        char pattern[] = "/tmp/derav-game-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dirs[i] = pattern;
        std::system(("cp '" HIKARI_DATA_BIN "' '" + dirs[i] + "/Data.bin'").c_str());
        games[i] = XServer_StartProgram(server, {HIKARI_PATH}, dirs[i],
                                        {"XDG_RUNTIME_DIR=" + dirs[i], "SDL_AUDIODRIVER=dummy"});
        EXPECT_GT(games[i], 0);
    }
    for (int i = 0; i < 2; i++) {
        if (games[i] <= 0) continue;
        EXPECT_FALSE(
            XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(games[i]), 60).empty())
            << "copy " << i << " showed no window";
        bool held = false;
        for (int wait = 0; wait < 100 && !(held = HoldsClassLock(dirs[i])); wait++)
            usleep(100000);
        EXPECT_TRUE(held) << "copy " << i << " took no lock in its own folder\n"
                          << ReadAll(dirs[i] + "/stderr.txt");
        EXPECT_EQ(ReadAll(dirs[i] + "/stderr.txt").find("既に起動"), std::string::npos)
            << "copy " << i << " was refused as a second copy";
    }
    EXPECT_FALSE(HoldsClassLock(inherited.Path())) << "a copy took the inherited folder's lock";
    for (int i = 0; i < 2; i++) {
        if (games[i] <= 0) continue;
        kill(games[i], SIGTERM);
        int status = 0;
        if (!XServer_WaitProgram(games[i], 30, &status)) {
            kill(games[i], SIGKILL);
            waitpid(games[i], nullptr, 0);
        }
        std::system(("rm -rf '" + dirs[i] + "'").c_str());
    }
#endif
}

} // namespace
