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
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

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

#ifdef HIKARI_PATH
struct BOX_PLACE {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

BOX_PLACE Geometry(const X_SERVER &server, const std::string &window) {
    BOX_PLACE place;
    std::istringstream lines(
        XServer_Shell(server, "xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const int value = std::atoi(line.c_str() + line.find('=') + 1);
        if (line.rfind("X=", 0) == 0) place.X = value;
        if (line.rfind("Y=", 0) == 0) place.Y = value;
        if (line.rfind("WIDTH=", 0) == 0) place.Width = value;
        if (line.rfind("HEIGHT=", 0) == 0) place.Height = value;
    }
    return place;
}

// A visible window of the program other than its main window, within seconds.
std::string OtherWindow(const X_SERVER &server, pid_t program, const std::string &main, double seconds) {
    for (int i = 0; i < seconds * 4; i++) {
        std::istringstream found(XServer_Shell(server, "xdotool search --onlyvisible --pid " +
                                                           std::to_string(program) + " 2>/dev/null"));
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && id != main && Geometry(server, id).Width > 0) return id;
        usleep(250000);
    }
    return "";
}

bool FocusReturns(const X_SERVER &server, const std::string &window, double seconds) {
    for (int i = 0; i < seconds * 4; i++) {
        if (XServer_Shell(server, "xdotool getwindowfocus 2>/dev/null").find(window) == 0) return true;
        usleep(250000);
    }
    return false;
}

// The game reads the button once a frame: a press must outlast a frame,
// which on a busy machine may take a good part of a second.
void PressAt(const X_SERVER &server, int x, int y, const std::string &window = "", const char *hold = "0.2") {
    XServer_Shell(server, "xdotool mousemove " + (window.empty() ? "" : "--window " + window + " ") +
                              std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 mousedown 1 sleep " +
                              hold + " mouseup 1");
}

// The screen's pixels in a rectangle, as 0xRRGGBB.
std::vector<uint32_t> ScreenPixels(const X_SERVER &server, const BOX_PLACE &r) {
    const std::string bytes = XServer_Shell(
        server, "ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size " + std::to_string(r.Width) +
                    "x" + std::to_string(r.Height) + " -i " + server.Display + "+" + std::to_string(r.X) +
                    "," + std::to_string(r.Y) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        pixels.push_back((uint32_t)(uint8_t)bytes[i] << 16 | (uint32_t)(uint8_t)bytes[i + 1] << 8 |
                         (uint8_t)bytes[i + 2]);
    return pixels;
}

// The ranking's erase button lit by the pointer on it: the game draws the
// light only in a frame that has read the pointer there, once the ranking has
// faded in. A point of the button below its label, clear of the hand the
// game draws at the pointer: (127,223,255), lit (202,255,255).
bool EraseButtonLit(const X_SERVER &server, const std::string &window) {
    const BOX_PLACE w = Geometry(server, window);
    const std::vector<uint32_t> p = ScreenPixels(server, {w.X + 700, w.Y + 568, 1, 1});
    return p.size() == 1 && (p[0] >> 16) >= 190 && (p[0] >> 8 & 0xFF) >= 240 && (p[0] & 0xFF) >= 240;
}

// Clicks the ranking's erase button, the box it opens: "" when the button's
// light did not follow the pointer within `seconds` or no box showed within
// `seconds` of the press. The game takes a press as a click only when the
// frame before it, with the pointer on the button, saw the button up, and it
// reads the button once a frame, which on a busy machine may take longer than
// any fixed hold. So the pointer goes off the button until a frame shows it
// unlit (the last frame before a box shows it lit), then onto it until a frame
// shows it lit, and the button is held down until the box shows.
std::string ClickErase(const X_SERVER &server, pid_t game, const std::string &window, double seconds) {
    for (const bool on : {false, true}) {
        XServer_Shell(server, "xdotool mousemove --window " + window + (on ? " 600 550" : " 200 450"));
        bool seen = false;
        for (int i = 0; i < seconds * 4 && !(seen = EraseButtonLit(server, window) == on); i++)
            usleep(250000);
        if (!seen) return "";
    }
    XServer_Shell(server, "xdotool mousedown 1");
    const std::string box = OtherWindow(server, game, window, seconds);
    XServer_Shell(server, "xdotool mouseup 1");
    return box;
}

// The pixels where the box was, once the game's picture shows there: neither
// the box's paper nor black, or the last look after 20 s.
std::vector<uint32_t> UncoveredPixels(const X_SERVER &server, const BOX_PLACE &was) {
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 80; i++) {
        pixels = ScreenPixels(server, was);
        size_t paper = 0, black = 0;
        for (uint32_t p : pixels) {
            paper += p == 0xF0F0F0;
            black += p == 0;
        }
        if (!pixels.empty() && paper * 20 < pixels.size() && black * 4 < pixels.size()) break;
        usleep(250000);
    }
    return pixels;
}
#endif

// The ranking's erase question on a server with no window manager, answered
// No, on every drawing path: the game must get its focus back and run on,
// its window must show its picture where the box was (kept by the server, or
// painted again by the paused game where the server keeps none: neither
// black nor pieces of the box), the first click on erase must ask again, and
// the box's caption must read right in WM_NAME.
struct BOX_SERVER_CASE {
    const char *Name;
    std::vector<std::string> ServerArgs;
};

struct BOX_PATH_CASE {
    const char *Name;
    std::vector<std::string> Environment; // the platform's switches that leave this path
};

void PrintTo(const BOX_SERVER_CASE &c, std::ostream *out) {
    *out << c.Name;
}
void PrintTo(const BOX_PATH_CASE &c, std::ostream *out) {
    *out << c.Name;
}

class GameOnXBox : public ::testing::TestWithParam<std::tuple<BOX_SERVER_CASE, BOX_PATH_CASE>> {};

TEST_P(GameOnXBox, AMessageBoxHandsBackFocusPictureAndClicks) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool") || !XServer_HasProgram("ffmpeg"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    const BOX_SERVER_CASE &serverCase = std::get<0>(GetParam());
    const BOX_PATH_CASE &pathCase = std::get<1>(GetParam());
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server, "1024x768x24", nullptr, serverCase.ServerArgs));
    char pattern[] = "/tmp/derav-gamebox-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::system(("cp '" HIKARI_DATA_BIN "' '" + dir + "/Data.bin'").c_str());
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy"};
    environment.insert(environment.end(), pathCase.Environment.begin(), pathCase.Environment.end());
    const pid_t game = XServer_StartProgram(server, {HIKARI_PATH}, dir, environment);
    ASSERT_GT(game, 0);
    const std::string window = XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(game), 60);
    EXPECT_FALSE(window.empty()) << "the game showed no window";
    if (!window.empty() && WaitForTitle(server, window)) {
        sleep(1);
        // ハイスコアランキング, then the erase button once the ranking has
        // faded in. On a busy machine the title may still fade when it is
        // clicked: the item is clicked again, where the ranking has nothing.
        std::string box;
        for (int i = 0; i < 10 && box.empty(); i++) {
            PressAt(server, 400, 320, window, "1");
            box = ClickErase(server, game, window, 5);
        }
        ASSERT_FALSE(box.empty()) << "the erase button asked nothing";
        EXPECT_EQ(WindowName(server, box), "ひかりのパズル ver.1.02") << "the box's caption as WM_NAME";

        // Moved away, the box uncovers the paused game's window: its picture,
        // neither black nor what the box showed there. Moved back and away
        // once more, the same picture: the last frame, each time it is asked.
        const BOX_PLACE was = Geometry(server, box);
        std::vector<uint32_t> uncovered[2];
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) {
                XServer_Shell(server, "xdotool windowmove " + box + " " + std::to_string(was.X) + " " +
                                          std::to_string(was.Y));
                sleep(1);
            }
            XServer_Shell(server, "xdotool windowmove " + box + " 0 0");
            uncovered[pass] = UncoveredPixels(server, was);
            ASSERT_EQ(uncovered[pass].size(), (size_t)was.Width * was.Height);
            size_t paper = 0, black = 0;
            for (uint32_t p : uncovered[pass]) {
                paper += p == 0xF0F0F0;
                black += p == 0;
            }
            EXPECT_LT(paper * 20, uncovered[pass].size()) << "pass " << pass << ": the box's picture stayed";
            EXPECT_LT(black * 4, uncovered[pass].size())
                << "pass " << pass << ": the uncovered window is black";
        }
        size_t differ = 0;
        for (size_t i = 0; i < uncovered[0].size(); i++)
            differ += uncovered[0][i] != uncovered[1][i];
        EXPECT_LT(differ * 100, uncovered[0].size()) << "the second repaint showed another picture";

        // No: the right of two buttons.
        const BOX_PLACE now = Geometry(server, box);
        PressAt(server, now.X + now.Width - 60, now.Y + now.Height - 25);
        EXPECT_TRUE(FocusReturns(server, window, 10)) << "the game did not get the focus back";
        // One click on erase asks again.
        const std::string again = ClickErase(server, game, window, 30);
        EXPECT_FALSE(again.empty()) << "the first click after the box was lost";
        if (!again.empty()) {
            const BOX_PLACE b = Geometry(server, again);
            PressAt(server, b.X + b.Width - 60, b.Y + b.Height - 25);
        }
    }
    kill(game, SIGTERM);
    int status = 0;
    if (!XServer_WaitProgram(game, 30, &status)) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

// One suite for each path, so that the paths' runs, a minute or more each,
// can go side by side.
const BOX_SERVER_CASE kBoxServers[] = {{"BackingStore", {}}, {"NoBackingStore", {"-bs"}}};

std::string BoxCaseName(const ::testing::TestParamInfo<std::tuple<BOX_SERVER_CASE, BOX_PATH_CASE>> &info) {
    return std::get<0>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(D3D11, GameOnXBox,
                         ::testing::Combine(::testing::ValuesIn(kBoxServers),
                                            ::testing::Values(BOX_PATH_CASE{"D3D11", {}})),
                         BoxCaseName);
INSTANTIATE_TEST_SUITE_P(D3D9, GameOnXBox,
                         ::testing::Combine(::testing::ValuesIn(kBoxServers),
                                            ::testing::Values(BOX_PATH_CASE{"D3D9",
                                                                            {"DERAV_PLATFORM_NO_D3D11=1"}})),
                         BoxCaseName);
INSTANTIATE_TEST_SUITE_P(Software, GameOnXBox,
                         ::testing::Combine(::testing::ValuesIn(kBoxServers),
                                            ::testing::Values(BOX_PATH_CASE{
                                                "Software",
                                                {"DERAV_PLATFORM_NO_D3D11=1", "DERAV_PLATFORM_NO_D3D9=1"}})),
                         BoxCaseName);

} // namespace
