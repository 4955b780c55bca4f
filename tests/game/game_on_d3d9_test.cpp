// The game on Direct3D 9 (Direct3D 11 removed from the platform). The game
// turns the engine's log off, so which path it took is asked of the engine in
// this process: Direct3D 9, not the software fallback. On an X server of its
// own the game's desktop window shows the title, the ranking with the saved
// scores' colours, and a stage, as a player sees them; it then ends cleanly.
#include "x_server.h"

#include "DeRav.h"
#include "game_main.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace game_on_d3d9_test {

namespace {

#ifdef HIKARI_PATH
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr int kWidth = 800, kHeight = 600;

struct Shot {
    std::vector<uint8_t> Rgb;
    bool Valid() const { return Rgb.size() == (size_t)kWidth * kHeight * 3; }
    uint32_t At(int x, int y) const {
        const uint8_t *p = &Rgb[((size_t)y * kWidth + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int k : {0, 8, 16})
        worst = std::max(worst, std::abs((int)((a >> k) & 0xFF) - (int)((b >> k) & 0xFF)));
    return worst;
}

// The window's client area as the display shows it.
Shot Grab(const X_SERVER &server, const std::string &window, const std::string &dir) {
    const std::string geometry = XServer_Shell(server, "xdotool getwindowgeometry --shell " + window);
    const size_t x = geometry.find("X="), y = geometry.find("Y=");
    Shot shot;
    if (x == std::string::npos || y == std::string::npos) return shot;
    const std::string file = dir + "/shot.rgb";
    XServer_Shell(server, "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 800x600 -i " +
                              server.Display + "+" + std::to_string(std::atoi(geometry.c_str() + x + 2)) +
                              "," + std::to_string(std::atoi(geometry.c_str() + y + 2)) +
                              " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + file + "'");
    const std::string bytes = ReadAll(file);
    shot.Rgb.assign(bytes.begin(), bytes.end());
    return shot;
}

// Pixels within two steps of the colour in the band of rows y0..y1.
int CountColour(const Shot &shot, int y0, int y1, uint32_t rgb) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < kWidth; ++x)
            n += Difference(shot.At(x, y), rgb) <= 2;
    return n;
}

bool TitleShows(const Shot &s) {
    // The loading screen is black where the title has its lit band.
    return s.Valid() && (s.At(400, 25) & 0xFF) > 60;
}
bool RankingShows(const Shot &s) {
    return s.Valid() && CountColour(s, 100, 124, 0xFCB03F) > 50 && CountColour(s, 140, 164, 0xA0A0A0) > 50;
}

// Grabs the window until `shows` holds (the machine may be busy: long).
bool WaitFor(const X_SERVER &server, const std::string &window, const std::string &dir,
             const std::function<bool(const Shot &)> &shows, Shot *last) {
    for (int i = 0; i < 120; i++) {
        *last = Grab(server, window, dir);
        if (shows(*last)) return true;
        usleep(500000);
    }
    return false;
}

// A title item in the hover colour, which the game draws only in a frame that
// read the pointer on the item while the title takes clicks.
std::function<bool(const Shot &)> TitleItemLit(int item) {
    return [item](const Shot &s) {
        return s.Valid() && CountColour(s, 250 + 50 * item, 290 + 50 * item, 0xFFBF3F) > 50;
    };
}
// The ranking's back button lit the same way: its fill below the label, clear
// of the hand the game draws at the pointer.
bool BackButtonLit(const Shot &s) {
    return s.Valid() && Difference(s.At(100, 568), 0xCAFFFF) <= 8;
}

// Clicks at (x, y) and holds the button until `next` shows. The game takes a
// press as a click only when the frame before it, with the pointer there, saw
// the button up, and it reads the button once a frame, which on a busy machine
// may take longer than any fixed hold: so the pointer goes there first, the
// press waits for a frame drawn with the item `lit`, and the button stays down
// until the click has shown its effect.
bool ClickUntil(const X_SERVER &server, const std::string &window, const std::string &dir, int x, int y,
                const std::function<bool(const Shot &)> &lit, const std::function<bool(const Shot &)> &next,
                Shot *litShot, Shot *last) {
    XServer_Shell(server,
                  "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    if (!WaitFor(server, window, dir, lit, litShot)) return false;
    XServer_Shell(server, "xdotool mousedown 1");
    const bool shown = WaitFor(server, window, dir, next, last);
    XServer_Shell(server, "xdotool mouseup 1");
    return shown;
}
#endif

// Without Direct3D 11 the game's own start-up lands on Direct3D 9, which has
// shaders; the software fallback has none.
TEST(GameOnDirect3D9, StartsOnDirect3D9NotTheSoftwarePath) {
#ifndef HIKARI_DATA_BIN
    GTEST_SKIP() << "the game's data is not built";
#else
    ScratchDir scratch;
    ASSERT_TRUE(scratch.Enter("derav-game9s"));
    ASSERT_EQ(symlink(HIKARI_DATA_BIN, "Data.bin"), 0);
    setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    const bool started = Game_Startup();
    EXPECT_TRUE(started);
    if (started) {
        EXPECT_EQ(GetHardwareDrawFlag(), 1);
        EXPECT_GT(GetShaderModelVersion(), 0) << "the game fell back to the software path";
        EndLibrary();
    }
    unsetenv("DERAV_PLATFORM_NO_D3D11");
#endif
}

TEST(GameOnDirect3D9, ShowsTitleRankingAndAStageInADesktopWindow) {
#ifndef HIKARI_PATH
    GTEST_SKIP() << "the game is not built";
#else
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool") || !XServer_HasProgram("ffmpeg"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    char pattern[] = "/tmp/derav-game9-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::system(("cp '" HIKARI_DATA_BIN "' '" + dir + "/Data.bin'").c_str());
    // Two saved scores: the ranking shows them in gold and silver.
    std::string save = "SAVEKWZ0";
    save += "\x02\x01";
    save.resize(290, '\0');
    save[10] = 0x40, save[11] = 0x42, save[12] = 0x0F; // 1,000,000
    save[14] = 0x20, save[15] = 0xA1, save[16] = 0x07; // 500,000
    for (int entry = 0; entry < 2; entry++) {          // both made on 2026/01/01
        char *date = &save[50 + 24 * entry];
        date[0] = (char)0xEA, date[1] = 0x07, date[4] = 1, date[8] = 1;
    }
    std::ofstream(dir + "/save.dat", std::ios::binary) << save;

    const pid_t game = XServer_StartProgram(
        server, {HIKARI_PATH}, dir,
        {"XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy", "DERAV_PLATFORM_NO_D3D11=1"});
    ASSERT_GT(game, 0);
    const std::string window = XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(game), 60);
    EXPECT_FALSE(window.empty()) << "the game showed no window";
    Shot shot, title;
    if (!window.empty()) {
        EXPECT_TRUE(WaitFor(server, window, dir, TitleShows, &shot)) << "the title did not come up";
        EXPECT_TRUE(ClickUntil(server, window, dir, 400, 320, TitleItemLit(1), RankingShows, &shot, &shot))
            << "the ranking's gold and silver lines did not show"; // ハイスコアランキング
        const auto titleAgain = [](const Shot &s) { return TitleShows(s) && !RankingShows(s); };
        EXPECT_TRUE(ClickUntil(server, window, dir, 200, 550, BackButtonLit, titleAgain, &shot, &shot))
            << "no way back to the title"; // タイトル画面へ戻る
        // A stage: the title's picture is gone and the board fills the window.
        const auto stage = [&title](const Shot &s) {
            if (!s.Valid() || !title.Valid()) return false;
            int changed = 0, lit = 0;
            for (int y = 0; y < kHeight; y += 2)
                for (int x = 0; x < kWidth; x += 2) {
                    changed += Difference(s.At(x, y), title.At(x, y)) > 16;
                    lit += Difference(s.At(x, y), 0) > 16;
                }
            // Sampled every other pixel: a quarter of the window changed, half of it lit.
            return changed * 16 > kWidth * kHeight && lit * 8 > kWidth * kHeight;
        };
        EXPECT_TRUE(ClickUntil(server, window, dir, 400, 270, TitleItemLit(0), stage, &title, &shot))
            << "no stage showed after ゲームスタート";
        XServer_Shell(server, "xdotool windowclose " + window);
    }
    int status = 0;
    const bool ended = XServer_WaitProgram(game, 30, &status);
    if (!ended) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (ended ? "wait status " + std::to_string(status) : "still running") << "\n"
        << ReadAll(dir + "/stderr.txt");

    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

} // namespace

} // namespace game_on_d3d9_test
