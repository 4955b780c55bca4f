// A window zoomed to twice the screen: the first flip makes the screen-sized
// sub back buffer, keeps what was drawn, resizes the swap chain to the client
// area and from then on every flip scales the screen into it. (The scaled
// picture itself is not read here: under the offscreen video driver a
// window's surface keeps its first size, so a resized back buffer drawn in
// the window cannot be read back; the scaling is the simple transfer's,
// checked on its own.)
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace sub_back_buffer_test {

namespace {

constexpr int kWidth = 40, kHeight = 30;

} // namespace

TEST(D3D11SubBackBufferChild, DISABLED_ZoomedWindow) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    DrawFillBox(4, 4, 20, 14, GetColor(250, 5, 100));
    EXPECT_EQ(D3D11_SUB_BACK.Texture, nullptr) << "no sub back buffer while the sizes agree";

    WINDOW.ZoomX = WINDOW.ZoomY = 2.0;
    ASSERT_EQ(Window_UpdatePlacement(), 0);
    ProcessWindowMessages();
    ASSERT_EQ(WINDOW.ClientRect.right - WINDOW.ClientRect.left, 2 * kWidth);
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_NE(D3D11_SUB_BACK.Texture, nullptr);
    EXPECT_EQ(D3D11_SUB_BACK.Width, kWidth);
    EXPECT_EQ(D3D11_SUB_BACK.Height, kHeight);
    EXPECT_EQ(GetPixel(5, 5) & 0xFFFFFF, 0xFA0564) << "what was drawn before moved into the sub back buffer";
    D3D11_TEXTURE2D_DESC back = {};
    D3D11Texture2D_GetDesc(D3D11_MAIN_SWAP_CHAIN.BackBuffer, &back);
    EXPECT_EQ(back.Width, 2u * kWidth) << "the swap chain follows the client area";
    EXPECT_EQ(back.Height, 2u * kHeight);
    EXPECT_EQ(Graphics_D3D11_CopySubBackBuffer(), 0);

    // The screen itself keeps its size: drawing and reading back go through
    // the sub back buffer.
    DrawFillBox(30, 20, 34, 24, GetColor(0, 255, 0));
    EXPECT_EQ(GetPixel(31, 21) & 0xFFFFFF, 0x00FF00);
    EXPECT_EQ(GetPixel(5, 5) & 0xFFFFFF, 0xFA0564);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11SubBackBuffer, ZoomedWindowShowsTheScreenScaled) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11SubBackBufferChild.DISABLED_ZoomedWindow", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace sub_back_buffer_test
