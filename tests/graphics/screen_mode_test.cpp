// A screen-mode change at run time restarts graphics. Each run is a process
// of its own, once on Direct3D 11 and once on the software path: the graphs
// (one made from pixels in memory, one loaded from a picture file in memory,
// one derived) must draw the same pixels before and after the change, the two
// paths the same pixels as each other, the default font must keep its
// settings, and no Direct3D 11 object may be left over.
#include "engine_child.h"

#include "DeRav.h"
#include "font/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace screen_mode_test {

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A 24-bit BMP file of w x h pixels, colour from (x, y).
std::vector<uint8_t> Bmp24(int w, int h, uint32_t (*colour)(int, int)) {
    const int row = (w * 3 + 3) / 4 * 4, size = 54 + row * h;
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1, f[28] = 24;
    put32(34, row * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t c = colour(x, y);
            uint8_t *p = &f[54 + (h - 1 - y) * row + x * 3];
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return f;
}

uint32_t LoadedColour(int x, int y) {
    return (uint32_t)(x * 30) << 16 | (uint32_t)(y * 30) << 8 | 0x80;
}

std::vector<uint32_t> ReadScreen() {
    return EngineChild_ReadScreen(kWidth, kHeight);
}

} // namespace

TEST(ScreenModeChild, DISABLED_SceneAcrossAModeChange) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(16, 12, &image), 0);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++)
            SetPixelBaseImage(&image, x, y, x * 15, 255 - y * 20, (x + y) * 9, 255);
    const int made = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    const std::vector<uint8_t> bmp = Bmp24(8, 8, LoadedColour);
    const int loaded = CreateGraphFromMem(bmp.data(), (int)bmp.size(), nullptr, 0, 0, 0);
    const int derived = DerivationGraph(4, 2, 8, 8, made);
    ASSERT_GE(made, 0);
    ASSERT_GE(loaded, 0);
    ASSERT_GE(derived, 0);
    ASSERT_EQ(SetDefaultFontParameters(u"", 24, 3, -1, -1, -1, 0), 0);

    auto scene = [&] {
        EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetBackgroundColor(10, 20, 30);
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawGraph(0, 0, made, FALSE), 0);
        EXPECT_EQ(DrawGraph(20, 0, loaded, FALSE), 0);
        EXPECT_EQ(DrawGraph(32, 0, derived, FALSE), 0);
        EXPECT_EQ(DrawFillBox(40, 20, 60, 40, GetColor(250, 5, 100)), 0);
        return ReadScreen();
    };
    const std::vector<uint32_t> before = scene();
    ASSERT_EQ(SetScreenMode(100, 80, 32, 0), 0);
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    const std::vector<uint32_t> after = scene();
    int size = 0, thickness = 0;
    ASSERT_EQ(Font_GetHandleInfo(nullptr, &size, &thickness, GetDefaultFontHandle(), nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(size, 24) << "the default font keeps its size over the restart";
    EXPECT_EQ(thickness, 3);
    EXPECT_TRUE(EngineChild_WriteFile("before.raw", before));
    EXPECT_TRUE(EngineChild_WriteFile("after.raw", after));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(ScreenMode, ChangeKeepsGraphPixelsAlikeOnDirect3D11AndTheSoftwarePath) {
    struct Run {
        const char *Name;
        std::vector<std::string> Environment;
        std::string Dir;
        std::vector<uint32_t> Before, After;
    } runs[] = {{"Direct3D 11", {}, {}, {}, {}},
                {"software", {"DERAV_PLATFORM_NO_D3D11=1", "DERAV_PLATFORM_NO_D3D9=1"}, {}, {}, {}}};
    for (Run &run : runs) {
        SCOPED_TRACE(run.Name);
        run.Dir = EngineChild_MakeDir();
        ASSERT_FALSE(run.Dir.empty());
        std::vector<std::string> env = run.Environment;
        env.push_back("DERAV_TEST_DIR=" + run.Dir);
        ASSERT_EQ(EngineChild_Run("ScreenModeChild.DISABLED_SceneAcrossAModeChange", env), 0);
        run.Before = EngineChild_ReadFile(run.Dir + "/before.raw");
        run.After = EngineChild_ReadFile(run.Dir + "/after.raw");
        ASSERT_EQ(run.Before.size(), (size_t)kWidth * kHeight);
        EXPECT_EQ(run.After, run.Before) << "the mode change altered the drawn graphs";
        // The scene as drawn: one texel of each graph and the box.
        EXPECT_EQ(run.Before[0], (uint32_t)(0 << 16 | 255 << 8 | 0));
        EXPECT_EQ(run.Before[1 * kWidth + 21], LoadedColour(1, 1));
        EXPECT_EQ(run.Before[0 * kWidth + 32], (uint32_t)(4 * 15 << 16 | (255 - 2 * 20) << 8 | 6 * 9));
        EXPECT_EQ(run.Before[30 * kWidth + 50], 0xFA0564u);
        const std::string log = EngineChild_LogText(run.Dir);
        EXPECT_EQ(EngineChild_Count(log, "画面モード変更処理は正常に終了しました"), 2);
        for (int total : EngineChild_ObjectTotals(log))
            EXPECT_EQ(total, 0) << log;
    }
    const std::string hwLog = EngineChild_LogText(runs[0].Dir);
    if (hwLog.find("使用する機能レベル") == std::string::npos) {
        for (Run &run : runs)
            EngineChild_RemoveDir(run.Dir);
        GTEST_SKIP() << "Direct3D 11 does not start here";
    }
    // Four starts (two per change): each start-up's failure path or shut-down
    // reports its objects.
    EXPECT_GE(EngineChild_ObjectTotals(hwLog).size(), 3u);
    EXPECT_EQ(EngineChild_LogText(runs[1].Dir).find("使用する機能レベル"), std::string::npos);
    EXPECT_EQ(runs[0].Before, runs[1].Before) << "point-sampled 1:1 draws without blending match exactly";
    for (Run &run : runs)
        EngineChild_RemoveDir(run.Dir);
}

} // namespace screen_mode_test
