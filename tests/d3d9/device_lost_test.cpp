// A lost Direct3D 9 device through the whole engine, with the loss injected
// into the platform's face at Present: the engine re-creates the device when
// its window comes back to the front. A picture loaded from memory and a part
// of it keep every pixel, read again from their source. A graph made from
// pixels and a drawable graph drawn into keep no source, and a lost device
// cannot be read back: they stay valid graphs and draw empty, as on Direct3D
// 11 after a removed device. Each run is a process of its own; the parent
// reads its log.
#include "engine_child.h"

#include "DeRav.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace device_lost_test {

namespace {

constexpr int kWidth = 64, kHeight = 32;

// A 24-bit BMP file of 8 x 6 pixels, every one different.
std::vector<uint8_t> PictureFile() {
    const int w = 8, h = 6, row = 24, size = 54 + row * h;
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
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &f[54 + (h - 1 - y) * row + x * 3];
            p[0] = (uint8_t)(x * 31), p[1] = (uint8_t)(y * 41), p[2] = (uint8_t)(200 - x * 9);
        }
    return f;
}

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

} // namespace

TEST(D3D9DeviceLostChild, DISABLED_GraphsKeepTheirPixels) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1) << "the Direct3D 9 path is in use";
    const std::vector<uint8_t> file = PictureFile();
    const int loaded = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
    const int cell = DerivationGraph(2, 1, 4, 4, loaded);
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(6, 6, &image), 0);
    FillBaseImage(&image, 30, 200, 90, 255);
    const int made = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    // A drawable graph whose pixels exist only on the device: a box and the
    // loaded picture drawn into it.
    const int drawn = MakeScreen(12, 10, 0);
    ASSERT_GE(loaded, 0);
    ASSERT_GE(cell, 0);
    ASSERT_GE(made, 0);
    ASSERT_GE(drawn, 0);
    ASSERT_EQ(SetDrawScreen(drawn), 0);
    SetBackgroundColor(90, 0, 160);
    ClearDrawScreen(nullptr);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawFillBox(1, 1, 5, 9, GetColor(250, 240, 10));
    DrawGraph(4, 2, loaded, FALSE);

    auto scene = [&] {
        EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetBackgroundColor(10, 20, 30);
        ClearDrawScreen(nullptr);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        EXPECT_EQ(DrawGraph(0, 0, loaded, FALSE), 0);
        EXPECT_EQ(DrawGraph(10, 0, cell, FALSE), 0);
        EXPECT_EQ(DrawGraph(20, 0, made, FALSE), 0);
        EXPECT_EQ(DrawGraph(30, 0, drawn, FALSE), 0);
        return EngineChild_ReadScreen(kWidth, kHeight);
    };
    const std::vector<uint32_t> before = scene();
    ASSERT_EQ(At(before, 21, 1), 0x1EC85Au) << "the graph made from pixels";
    ASSERT_EQ(At(before, 30, 0), 0x5A00A0u) << "the drawable graph's background";
    ASSERT_EQ(At(before, 31, 1), 0xFAF00Au) << "the box in the drawable graph";
    ASSERT_EQ(At(before, 34, 2), At(before, 0, 0)) << "the picture in the drawable graph";
    EXPECT_EQ(FlipScreen(), 0);

    // Lost once, then lost again on the first flip of the new device.
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        D3D9_InjectFault(D3D9_FAULT_DEVICE_LOST, 1);
        EXPECT_EQ(FlipScreen(), -1) << "the frame is lost";
        // The engine looks for a lost device when its window comes back
        // to the front: away and back again.
        Window_OnActivate(MAKEWPARAM(WA_INACTIVE, 0), 0, 0, 0);
        Window_OnActivate(MAKEWPARAM(WA_ACTIVE, 0), 0, 0, 0);
        EXPECT_EQ(GraphicsApiKind, 1);
        for (int graph : {loaded, cell, made, drawn})
            EXPECT_EQ(IsValidGraphHandle(graph), 1) << graph;
        const std::vector<uint32_t> after = scene();
        // The sourceless graphs: 6 x 6 at (20, 0) and 12 x 10 at (30, 0).
        auto sourceless = [](int x, int y) {
            return (x >= 20 && x < 26 && y < 6) || (x >= 30 && x < 42 && y < 10);
        };
        int differ = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const uint32_t expected = sourceless(x, y) ? 0u : At(before, x, y);
                if (At(after, x, y) != expected && differ++ < 8)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << At(after, x, y) << " not "
                                  << expected;
            }
        EXPECT_EQ(differ, 0) << "pixels the lost device changed";
        EXPECT_EQ(FlipScreen(), 0) << "the reset device presents";
    }
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D9_LiveObjectCount(), 0) << "every object of the face is released";
}

TEST(D3D9DeviceLost, SourcedGraphsKeepEveryPixelAfterTheEngineRestoresTheDevice) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(EngineChild_Run("D3D9DeviceLostChild.DISABLED_GraphsKeepTheirPixels",
                              {"DERAV_TEST_DIR=" + dir, "DERAV_PLATFORM_NO_D3D11=1"}),
              0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_EQ(EngineChild_Count(log, "グラフィックの復帰が完了しました"), 2) << "one restore per loss";
    if (!::testing::Test::HasFailure()) EngineChild_RemoveDir(dir);
}

} // namespace device_lost_test
