// Re-creation of the Direct3D 11 device through the whole engine, with faults
// injected into the platform's face: a restore of the screen while the device
// still works, a device removed at Present, a removed device whose first
// re-creation fails, and a swap chain that cannot be made at start-up. Each
// run is a process of its own; the parent reads its log and pictures.
#include "engine_child.h"

#include "DeRav.h"
#include "gpu/d3d11_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace device_recreate_test {

namespace {

constexpr int kWidth = 48, kHeight = 32;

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

std::vector<uint32_t> ReadScreen() {
    return EngineChild_ReadScreen(kWidth, kHeight);
}

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

} // namespace

TEST(D3D11DeviceChild, DISABLED_Recreations) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    const std::vector<uint8_t> file = PictureFile();
    // A picture from a file keeps its source; one made from pixels keeps none.
    const int loaded = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
    const int cell = DerivationGraph(2, 1, 4, 4, loaded);
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(6, 6, &image), 0);
    FillBaseImage(&image, 30, 200, 90, 255);
    const int made = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(loaded, 0);
    ASSERT_GE(cell, 0);
    ASSERT_GE(made, 0);

    auto scene = [&] {
        EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetBackgroundColor(10, 20, 30);
        ClearDrawScreen(nullptr);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        EXPECT_EQ(DrawGraph(0, 0, loaded, FALSE), 0);
        EXPECT_EQ(DrawGraph(10, 0, cell, FALSE), 0);
        EXPECT_EQ(DrawFillBox(20, 10, 30, 20, GetColor(250, 5, 100)), 0);
        SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
        EXPECT_EQ(DrawFillBox(24, 14, 40, 28, GetColor(0, 100, 200)), 0);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        EXPECT_EQ(DrawGraph(40, 0, made, FALSE), 0);
        return ReadScreen();
    };
    const std::vector<uint32_t> before = scene();
    EXPECT_EQ(At(before, 41, 1), 0x1EC85Au) << "the graph made from pixels";

    // 1. The screen restored while the device works: every graph keeps its pixels.
    ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
    EXPECT_EQ(GetShaderModelVersion(), 500);
    EXPECT_EQ(scene(), before) << "after a restore";

    // 2. The device removed: the frame is lost, the device made again, the
    // graphs with a source read again. The one made from pixels can no longer
    // be read back, so it is empty (it draws black), though still a valid graph.
    D3D11_InjectFault(D3D11_FAULT_DEVICE_REMOVED, 1);
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(GetShaderModelVersion(), 500);
    EXPECT_EQ(IsValidGraphHandle(made), 1);
    std::vector<uint32_t> after = scene();
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (x >= 40 && x < 46 && y < 6)
                EXPECT_EQ(At(after, x, y), 0u) << "the emptied graph at " << x << "," << y;
            else
                ASSERT_EQ(At(after, x, y), At(before, x, y)) << "after a lost device at " << x << "," << y;

    // 3. Removed again, and the first new device cannot be made: graphics
    // restarts through its fallbacks and comes back on Direct3D 11.
    D3D11_InjectFault(D3D11_FAULT_DEVICE_REMOVED, 1);
    D3D11_InjectFault(D3D11_FAULT_CREATE_DEVICE, 1);
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(GetShaderModelVersion(), 500);
    EXPECT_EQ(IsValidGraphHandle(loaded), 1);
    after = scene();
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(At(after, x, y), At(before, x, y)) << "after a failed re-creation at " << x << "," << y;
    EXPECT_EQ(FlipScreen(), 0) << "the new device presents";
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11DeviceChild, DISABLED_SwapChainFails) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    D3D11_InjectFault(D3D11_FAULT_CREATE_SWAP_CHAIN, 1);
    ASSERT_EQ(InitializeLibrary(), 0);
    // The next path of the fallback order took over (Direct3D 9 draws with
    // shaders of its own, so the shader model no longer tells the paths apart).
    EXPECT_NE(GraphicsApiKind, 2) << "Direct3D 11 gave way";
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    DrawFillBox(4, 4, 8, 8, GetColor(250, 5, 100));
    const std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(At(screen, 5, 5), 0xFA0564u);
    EXPECT_EQ(At(screen, 9, 5), 0x0A141Eu);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Device, RecreatedDeviceDrawsTheSameSceneAndLeavesNoObject) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11DeviceChild.DISABLED_Recreations", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_EQ(EngineChild_Count(log, "Direct3D11 デバイスが失われました"), 2);
    EXPECT_EQ(EngineChild_Count(log, "Direct3D11 デバイスの再作成に失敗しました"), 1);
    // Restore, lost, and the restart after the failed re-creation.
    EXPECT_EQ(EngineChild_Count(log, "グラフィックの復帰が完了しました"), 3);
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    EXPECT_GE(totals.size(), 4u);
    for (int total : totals)
        EXPECT_EQ(total, 0) << log;
    EngineChild_RemoveDir(dir);
}

TEST(D3D11Device, FailingSwapChainFallsBackToTheSoftwarePathWithNoObjectLeft) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11DeviceChild.DISABLED_SwapChainFails", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_NE(log.find("IDXGISwapChain を作成します.... 失敗"), std::string::npos) << log;
    EXPECT_EQ(log.find("使用する機能レベル"), std::string::npos);
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_FALSE(totals.empty());
    for (int total : totals)
        EXPECT_EQ(total, 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace device_recreate_test
