// A blend graph set with SetBlendGraphWipe belongs to the draw settings, which
// a screen-mode change starts afresh: after the change a picture and a string
// draw as if no blend graph had been set. Each path runs in a process of its
// own, since the change restarts graphics.
#include "engine_child.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A graph of one colour (0xAARRGGBB).
int Solid(int width, int height, uint32_t argb) {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
    FillBaseImage(&image, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

// Pixels of the rectangle that are not the black background.
int Painted(const std::vector<uint32_t> &screen, int x1, int y1, int x2, int y2) {
    int painted = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            painted += screen[(size_t)y * kWidth + x] != 0;
    return painted;
}

struct Drawn {
    int Picture, Text;
};

// A white picture at the top left, a string below it added onto black.
Drawn DrawScene(int picture) {
    EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    EXPECT_EQ(DrawGraph(4, 4, picture, 0), 0);
    SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
    EXPECT_EQ(DrawStringWithFont(4, 24, u"HHHH", GetColor(255, 255, 255), -2, 0, 0), 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
    return Drawn{Painted(screen, 4, 4, 20, 20), Painted(screen, 0, 22, kWidth, kHeight)};
}

} // namespace

TEST(BlendGraphModeChangeChild, DISABLED_BlendGraphEndsWithTheMode) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    if (std::getenv("DERAV_TEST_CHILD_SOFTWARE")) SetHardwareDrawFlag(0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // Every byte of the blend graph is 0: below the wipe's border everywhere,
    // so nothing drawn through it shows.
    const int blend = Solid(kWidth, kHeight, 0x00000000);
    const int picture = Solid(16, 16, 0xFFFFFFFF);
    ASSERT_GE(blend, 0);
    ASSERT_GE(picture, 0);

    const Drawn plain = DrawScene(picture);
    EXPECT_EQ(plain.Picture, 16 * 16);
    EXPECT_GT(plain.Text, 0) << "the string is drawn";

    ASSERT_EQ(SetBlendGraphWipe(blend, 128, 0), 0);
    const Drawn hidden = DrawScene(picture);
    EXPECT_EQ(hidden.Picture, 0) << "the blend graph hides the picture";
    EXPECT_EQ(hidden.Text, 0) << "the blend graph hides the string";

    ASSERT_EQ(SetScreenMode(100, 80, 32, 0), 0);
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    EXPECT_EQ(IsValidGraphHandle(blend), 1) << "the graphs outlive the change";
    const Drawn after = DrawScene(picture);
    EXPECT_EQ(after.Picture, plain.Picture) << "the picture after the mode change";
    EXPECT_EQ(after.Text, plain.Text) << "the string after the mode change";
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(BlendGraphModeChange, NoBlendGraphAfterAScreenModeChange) {
    // Both paths are started here: the suite's software run has nothing to add.
    if (const char *soft = std::getenv("DERAV_TEST_SOFTWARE"); soft && std::string(soft) == "1") GTEST_SKIP();
    struct Run {
        const char *Name;
        std::vector<std::string> Environment;
    } runs[] = {{"software", {"DERAV_TEST_CHILD_SOFTWARE=1"}},
                {"Direct3D 11 when present", {}},
                {"Direct3D 9", {"DERAV_PLATFORM_NO_D3D11=1"}}};
    for (const Run &run : runs) {
        SCOPED_TRACE(run.Name);
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> env = run.Environment;
        env.push_back("DERAV_TEST_DIR=" + dir);
        EXPECT_EQ(EngineChild_Run("BlendGraphModeChangeChild.DISABLED_BlendGraphEndsWithTheMode", env), 0);
        EXPECT_EQ(EngineChild_Count(EngineChild_LogText(dir), "画面モード変更処理は正常に終了しました"), 2);
        EngineChild_RemoveDir(dir);
    }
}
