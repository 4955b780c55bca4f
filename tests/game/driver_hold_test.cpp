// The GL driver's rasterizer threads held at every broadcast, as a busy
// machine may hold them (tests/preload/driver_hold.cpp): a program on either
// device path must free nothing that such a thread is still signalling. Two
// programs run in children on Direct3D 11 and on Direct3D 9: a scene that
// draws three screens into each other, masks and presents every frame, and
// the game played into stage 1. Each child runs with the driver threads the
// platform chooses, as a user's program does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"

#ifdef DERAV_DRIVER_HOLD_PATH

namespace driver_hold_test {

// The scene: three screens each drawn into the next, a mask screen made,
// filled and dropped, and the last screen drawn to the back buffer and
// presented; every one of those starts new work in the driver.
TEST(DriverHoldChild, DISABLED_TargetsMasksAndPresents) {
    ASSERT_TRUE(EngineChild_Prepare(320, 240));
    ASSERT_EQ(InitializeLibrary(), 0);
    int screens[3];
    for (int &s : screens) {
        s = MakeScreen(320, 240, 0);
        ASSERT_NE(s, -1);
    }
    const int mask = MakeMask(64, 64);
    ASSERT_NE(mask, -1);
    for (int frame = 0; frame < 300 && ProcessWindowMessages() == 0; frame++) {
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(SetDrawScreen(screens[i]), 0);
            ClearDrawScreen(nullptr);
            DrawGraph(frame % 7, i, screens[(i + 2) % 3], FALSE);
            DrawBox(frame % 300, 10 * i, frame % 300 + 20, 10 * i + 20, GetColor(255, 80 * i, 40), TRUE);
        }
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        ASSERT_EQ(CreateMaskScreen(), 0);
        FillMaskScreen(0);
        DrawMask(frame % 256, 100, mask, DX_MASKTRANS_NONE);
        DrawGraph(0, 0, screens[2], FALSE);
        DrawCircle(160, 120, 30 + frame % 40, GetColor(0, 255, 0), TRUE, 1);
        ASSERT_EQ(DeleteMaskScreen(), 0);
        ASSERT_EQ(FlipScreen(), 0);
    }
    EndLibrary();
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

struct HELD_RUN {
    int Status;         // the child's exit code, or -1 when it did not exit
    std::string Report; // what the preloaded holder wrote
};

// Runs a child with the holder preloaded, on Direct3D 11 or (d3d9) on
// Direct3D 9.
HELD_RUN RunHeld(const std::string &child, bool d3d9, std::vector<std::string> environment) {
    const std::string dir = EngineChild_MakeDir();
    environment.push_back("DERAV_TEST_DIR=" + dir);
    environment.push_back(std::string("LD_PRELOAD=") + DERAV_DRIVER_HOLD_PATH);
    environment.push_back("DERAV_DRIVER_HOLD_REPORT=" + dir + "/hold.txt");
    if (d3d9) environment.push_back("DERAV_PLATFORM_NO_D3D11=1");
    HELD_RUN run;
    run.Status = EngineChild_Run(child, environment);
    std::ifstream in(dir + "/hold.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.Report = text.str();
    EngineChild_RemoveDir(dir);
    return run;
}

void ExpectNothingFreedWhileHeld(const std::string &child, const std::vector<std::string> &environment) {
    // The children inherit no count of the driver's threads: the platform
    // chooses it, as it does for a user's program. The variable is put back.
    const char *given = std::getenv("LP_NUM_THREADS");
    const std::string kept = given ? given : "";
    unsetenv("LP_NUM_THREADS");
    for (bool d3d9 : {false, true}) {
        SCOPED_TRACE(d3d9 ? "Direct3D 9" : "Direct3D 11");
        const HELD_RUN run = RunHeld(child, d3d9, environment);
        ASSERT_NE(run.Report.find("loaded"), std::string::npos) << "the holder was not preloaded";
        EXPECT_EQ(EngineChild_Count(run.Report, "freed while held"), 0)
            << "times the program freed memory a driver thread was still signalling";
        EXPECT_EQ(run.Status, 0);
    }
    if (given) setenv("LP_NUM_THREADS", kept.c_str(), 1);
}

TEST(DriverHold, ASceneOfTargetsMasksAndPresentsFreesNothingADriverThreadSignals) {
    ExpectNothingFreedWhileHeld("DriverHoldChild.DISABLED_TargetsMasksAndPresents", {});
}

TEST(DriverHold, TheGamesStageFreesNothingADriverThreadSignals) {
    ExpectNothingFreedWhileHeld("SeededStageChild.DISABLED_DrawStageOne", {"HIKARI_TEST_SEED=21"});
}

} // namespace driver_hold_test

#endif
