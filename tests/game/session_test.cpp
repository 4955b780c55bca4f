// A scripted session of the whole game on the real engine: from the title into
// stage 1, a cleared group, the return dialog and back to the title, on the
// default drawing path and on the software one, checking the scenes passed,
// the score and the bytes of save.dat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeRav.h"
#include "scratch_dir.h"
#include "board.h"
#include "game_main.h"
#include "game_state.h"

namespace {

class GameSession : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("hikari-session"));
        ASSERT_EQ(symlink(HIKARI_DATA_BIN, "Data.bin"), 0);
    }
    void TearDown() override {
        // The drawing path is a setting that outlives the engine's run: the
        // next test in this process starts on the default path.
        SetHardwareDrawFlag(1);
        scratch_.Leave();
    }

    // Runs frames with the pointer held still; false when the game ended.
    bool Frames(int count, int x, int y, int buttons = 0) {
        for (int i = 0; i < count; ++i) {
            if (!Game_Frame(FRAME_INPUT{x, y, buttons})) return false;
            if (scenes_.empty() || scenes_.back() != GAME.Scene) scenes_.push_back(GAME.Scene);
        }
        return true;
    }
    // A release, a press and a release over the point.
    bool Click(int x, int y) { return Frames(1, x, y, 0) && Frames(1, x, y, 1) && Frames(1, x, y, 0); }
    // Frames until the game settles in the scene with no fade or slide running.
    bool Settle(int scene) {
        for (int i = 0; i < 400; ++i) {
            if (GAME.Scene == scene && GAME.FadePhase == FADE_NONE && GAME.ShufflePhase == SHUFFLE_NONE)
                return true;
            if (!Frames(1, 5, 5)) return false;
        }
        return false;
    }
    void Shot(const char *name) {
        const char *dir = std::getenv("HIKARI_SESSION_SHOTS");
        if (!dir) return;
        std::vector<uint32_t> pixels(800 * 600);
        ReadDrawScreenPixels(0, 0, 800, 600, pixels.data(), 800 * 4);
        FILE *f =
            std::fopen((std::string(dir) + "/" + name + (GetParam() ? "-soft" : "") + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 800 600 255\n");
        for (uint32_t p : pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    ScratchDir scratch_;
    std::vector<int> scenes_;
};

TEST_P(GameSession, TitleToStageOneAndBack) {
    if (GetParam()) SetHardwareDrawFlag(0);
    ASSERT_TRUE(Game_Startup());
    ASSERT_TRUE(Game_LoadAndPrepare());
    ASSERT_TRUE(Settle(SCENE_TITLE));
    Shot("title");

    // "ゲームスタート" leads through the fade into stage 1.
    ASSERT_TRUE(Click(400, 270));
    ASSERT_TRUE(Settle(SCENE_PLAYING));
    EXPECT_EQ(GAME.Stage, 1);
    EXPECT_EQ(GAME.Score, 0);
    Shot("stage");

    // Clear the first group the board offers and check its score.
    int row = -1, column = -1;
    for (int c = 1; c <= 23 && row < 0; ++c) {
        for (int r = 1; r <= kBoardBottomRow && row < 0; ++r) {
            if (Board_IsClearable(r, c)) row = r, column = c;
        }
    }
    ASSERT_GE(row, 0) << "a fresh stage-1 board has a group";
    const BOARD_STATE before = BOARD;
    const int kind = BOARD.Logic[row][column];
    const int removed = Board_ClearGroup(row, column);
    BOARD = before;
    ASSERT_TRUE(Click(column * 32 + 16, (row + 1) * 32 + 16));
    EXPECT_EQ(GAME.Score, Board_KindBase(kind) * (removed - 1) * (removed - 1));
    // The counter closes a twentieth of the gap a frame, at least 1.
    ASSERT_TRUE(Frames(300, 5, 5));
    EXPECT_EQ(GAME.ShownScore, GAME.Score) << "the counter has caught up";

    // The return button, then "はい", fade back to the title.
    ASSERT_TRUE(Click(100, 550));
    EXPECT_EQ(GAME.ReturnDialog, 1);
    ASSERT_TRUE(Click(400, 400));
    ASSERT_TRUE(Settle(SCENE_TITLE));
    EXPECT_EQ(GAME.Stage, 0);
    EXPECT_EQ(GAME.Score, 0);

    const std::vector<int> expected{SCENE_TITLE, SCENE_TITLE_TO_GAME, SCENE_PLAYING, SCENE_GAME_TO_TITLE,
                                    SCENE_TITLE};
    EXPECT_EQ(scenes_, expected);

    // Leaving a game does not save: save.dat is the empty ranking made at start.
    std::ifstream in("save.dat", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> fresh{'S', 'A', 'V', 'E', 'K', 'W', 'Z', '0', 0x02, 0x01};
    fresh.resize(290, 0);
    EXPECT_EQ(bytes, fresh);
    EndLibrary();
}

INSTANTIATE_TEST_SUITE_P(Paths, GameSession, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Software" : "DefaultPath");
                         });

} // namespace
