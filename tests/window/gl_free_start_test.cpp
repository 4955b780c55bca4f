// A process that can make no Direct3D device (both faces switched off) draws
// through its window's GDI surface alone: it starts, draws and shows its
// picture without ever loading the GL driver, whose loading is most of a
// window's start-up. With a face on, the same run does load it, which shows
// that the check below can see the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"

namespace {

// Whether a library of the GL stack is mapped into this process.
bool GLLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const char *name : {"libGLX", "libEGL", "libGL.so", "_dri.so", "libgallium", "libLLVM"})
            if (line.find(name) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(EngineChild, DISABLED_StartDrawAndReportGL) {
    ASSERT_TRUE(EngineChild_Prepare(320, 240));
    ASSERT_EQ(InitializeLibrary(), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    DrawBox(10, 10, 60, 40, GetColor(255, 128, 0), 1);
    const std::vector<uint32_t> screen = EngineChild_ReadScreen(320, 240);
    FlipScreen();
    ASSERT_EQ(screen.size(), 320u * 240u);
    EXPECT_EQ(screen[20 * 320 + 30], 0xFF8000u) << "the box is drawn";
    EXPECT_EQ(screen[100 * 320 + 200], 0u) << "the rest is clear";
    EXPECT_TRUE(EngineChild_WriteFile("gl.bin", {GLLoaded() ? 1u : 0u}));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(WindowStart, LoadsTheGLDriverOnlyWhenAFaceMayDraw) {
    struct CASE {
        const char *what;
        std::vector<std::string> switches;
        uint32_t glLoaded;
    };
    const CASE cases[] = {
        {"both faces off: software path", {"DERAV_PLATFORM_NO_D3D11=1", "DERAV_PLATFORM_NO_D3D9=1"}, 0},
        {"Direct3D 9 on", {"DERAV_PLATFORM_NO_D3D11=1"}, 1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> environment = c.switches;
        environment.push_back("DERAV_TEST_DIR=" + dir);
        EXPECT_EQ(EngineChild_Run("EngineChild.DISABLED_StartDrawAndReportGL", environment), 0);
        EXPECT_EQ(EngineChild_ReadFile(dir + "/gl.bin"), std::vector<uint32_t>{c.glLoaded});
        EngineChild_RemoveDir(dir);
    }
}
