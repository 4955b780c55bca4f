// Stage frames with the test seed: two runs of the game with one seed draw
// stage 1 byte for byte alike, and another seed draws another board. Each run
// is a process of its own, as two runs of a benchmark or of a before/after
// comparison are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"
#include "game_main.h"
#include "game_state.h"

namespace seeded_stage_test {

bool Settle(int scene) {
    for (int i = 0; i < 600; ++i) {
        if (GAME.Scene == scene && GAME.FadePhase == FADE_NONE && GAME.ShufflePhase == SHUFFLE_NONE)
            return true;
        if (!Game_Frame(FRAME_INPUT{5, 5, 0})) return false;
    }
    return false;
}

// The child: into stage 1 through the title, a few settled frames with the
// pointer away from the board, then the draw screen into frame.bin.
TEST(SeededStageChild, DISABLED_DrawStageOne) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(symlink(HIKARI_DATA_BIN, "Data.bin"), 0);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    if (std::getenv("HIKARI_TEST_SOFTWARE")) SetHardwareDrawFlag(0);
    ASSERT_TRUE(Game_Startup());
    ASSERT_TRUE(Game_LoadAndPrepare());
    ASSERT_TRUE(Settle(SCENE_TITLE));
    for (int buttons : {0, 1, 0})
        ASSERT_TRUE(Game_Frame(FRAME_INPUT{400, 270, buttons}));
    ASSERT_TRUE(Settle(SCENE_PLAYING));
    // The last frames go into a screen of the test's own, which keeps its
    // picture after the flip (the window's back buffer does not).
    const int screen = MakeScreen(800, 600, 0);
    ASSERT_NE(screen, -1);
    SetDrawScreen(screen);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Game_Frame(FRAME_INPUT{5, 5, 0}));
    std::vector<uint32_t> pixels(800 * 600);
    ASSERT_EQ(ReadDrawScreenPixels(0, 0, 800, 600, pixels.data(), 800 * 4), 0);
    ASSERT_TRUE(EngineChild_WriteFile(std::string(dir) + "/frame.bin", pixels));
    EndLibrary();
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

// Stage 1 drawn by a child with the seed, on the default path or the
// software one; empty when the child failed.
std::vector<uint32_t> StageOne(const char *seed, bool software) {
    const std::string dir = EngineChild_MakeDir();
    std::vector<std::string> environment{"DERAV_TEST_DIR=" + dir, std::string("HIKARI_TEST_SEED=") + seed};
    if (software) environment.push_back("HIKARI_TEST_SOFTWARE=1");
    const int status = EngineChild_Run("SeededStageChild.DISABLED_DrawStageOne", environment);
    std::vector<uint32_t> pixels =
        status == 0 ? EngineChild_ReadFile(dir + "/frame.bin") : std::vector<uint32_t>();
    EngineChild_RemoveDir(dir);
    return pixels;
}

TEST(SeededStage, OneSeedDrawsTheSameStageInEveryRun) {
    for (bool software : {false, true}) {
        SCOPED_TRACE(software ? "software path" : "default path");
        const std::vector<uint32_t> first = StageOne("21", software), again = StageOne("21", software),
                                    other = StageOne("22", software);
        ASSERT_EQ(first.size(), 800u * 600u);
        ASSERT_EQ(again.size(), first.size());
        ASSERT_EQ(other.size(), first.size());
        EXPECT_TRUE(again == first) << "the same seed drew another frame";
        EXPECT_FALSE(other == first) << "another seed drew the same board";
    }
}

} // namespace seeded_stage_test
