// The dispatch to the drawing paths, the draw target's alpha flag that the
// Direct3D 11 path keeps, and the software path's display-mode change.
#include "graphics_fixture.h"

namespace {

using DispatchTest = GraphicsTest;

// On the software path (GraphicsApiKind 0), each hardware dispatcher returns 0, even when given
// handles such as -1 or -2. ReleaseResources and CheckAndRestoreDevice are the exceptions and
// return -2.
TEST_F(DispatchTest, WithoutADeviceEveryDispatcherAnswersZeroButTheExceptions) {
    if (GraphicsApiKind != 0) GTEST_SKIP() << "runs on the software path";
    RECT rect{0, 0, 4, 4};
    BASEIMAGE image{};
    // Every call in the table runs while the array is initialised, in the listed order, before any
    // check. The name tags a failing EXPECT so that one run reports each dispatcher that gave a
    // nonzero result.
    const struct {
        const char *Name;
        int Result;
    } calls[] = {
        {"IsDeviceValid", Graphics_Hardware_IsDeviceValid()},
        {"SetupDeviceState", Graphics_Hardware_SetupDeviceState()},
        {"DeviceState_RefreshAll", Graphics_Hardware_DeviceState_RefreshAll()},
        {"GraphTexture_Create", Graphics_Hardware_GraphTexture_Create(nullptr, 0)},
        {"FillGraph", Graphics_Hardware_FillGraph(-1, 1, 2, 3, 4)},
        {"GetPixel", Graphics_Hardware_GetPixel(1, 1)},
        {"LockDrawScreenBuffer", Graphics_Hardware_LockDrawScreenBuffer(&rect, &image, -2, nullptr, 0, 1, 0)},
        {"ClearDrawScreen", Graphics_Hardware_ClearDrawScreen(nullptr)},
        {"FlushVertexBatch", Graphics_Hardware_FlushVertexBatch(0)},
        {"DrawGraph", Graphics_Hardware_DrawGraph(0, 0, 0, 0, nullptr, nullptr, 0, 1)},
        {"DrawFillBox", Graphics_Hardware_DrawFillBox(0, 0, 4, 4, 0xFFFFFF)},
        {"DrawCircle", Graphics_Hardware_DrawCircle(10, 10, 4, 0xFFFFFF, 1)},
        {"SetDrawScreen", Graphics_Hardware_SetDrawScreen(-2, 0, nullptr, nullptr, nullptr, nullptr)},
        {"SetRenderTarget", Graphics_Hardware_SetRenderTarget(1, -1, 0)},
        {"StartFrontScreenRefreshTimer (back screen)", Graphics_Hardware_StartFrontScreenRefreshTimer(-2)},
        {"UpdateDrawTargetAlphaFlag", Graphics_Hardware_UpdateDrawTargetAlphaFlag()},
        {"UpdateDiffuseColor", Graphics_Hardware_UpdateDiffuseColor()},
        {"SetFogEnable", Graphics_Hardware_SetFogEnable(1)},
        {"ApplyFogEnable", Graphics_ApplyFogEnable()},
        {"SetLightEnable", Graphics_Hardware_SetLightEnable(0, 1)},
        {"CheckZBufferGraph", Graphics_Hardware_CheckZBufferGraph(-1)},
        {"GetShaderModelVersion", GetShaderModelVersion()},
    };
    for (const auto &call : calls)
        EXPECT_EQ(call.Result, 0) << call.Name;
    EXPECT_EQ(Graphics_Hardware_ReleaseResources(), -2);
    EXPECT_EQ(Graphics_Hardware_CheckAndRestoreDevice(), -2);
    // No call above, UpdateDrawTargetAlphaFlag included, sets the alpha flag on this path.
    EXPECT_EQ(GRAPHICS.DrawTargetHasAlpha, 0);
}

TEST_F(DispatchTest, DrawTargetAlphaFlagFollowsTheTargetAndFurtherTargets) {
    if (GraphicsApiKind != 2) GTEST_SKIP() << "kept by the Direct3D 11 path";
    EXPECT_EQ(GetShaderModelVersion(), 500) << "feature level 11_0";
    // The third argument of MakeScreen picks a screen with or without alpha. The two screens let
    // the flag be seen turning on and off.
    const int withAlpha = MakeScreen(16, 16, 1), without = MakeScreen(16, 16, 0);
    ASSERT_GE(withAlpha, 0);
    ASSERT_GE(without, 0);
    // The flag follows each SetDrawScreen: 1 for the alpha screen, then 0 after switching to the
    // other, then 1 again before the render-target check.
    ASSERT_EQ(SetDrawScreen(withAlpha), 0);
    EXPECT_EQ(GRAPHICS.DrawTargetHasAlpha, 1);
    ASSERT_EQ(SetDrawScreen(without), 0);
    EXPECT_EQ(GRAPHICS.DrawTargetHasAlpha, 0);
    ASSERT_EQ(SetDrawScreen(withAlpha), 0);
    // Zeroed so that the check below can only pass if SetRenderTarget itself marked the draw
    // settings as changed.
    GRAPHICS.DrawSettingChanged = 0;
    // The back end may offer one render target only.
    if (SetRenderTarget(1, without, 0) == 0) {
        EXPECT_EQ(GRAPHICS.DrawTargetHasAlpha, 0) << "a second render target clears it";
        EXPECT_EQ(GRAPHICS.DrawSettingChanged, 1);
        // Detaching slot 1 with handle -1 leaves only the main target before the later checks.
        SetRenderTarget(1, -1, 0);
    }
    // GRAPHICS_MAX_RENDER_TARGETS is one past the last slot index, so it is refused with -1.
    EXPECT_EQ(SetRenderTarget(GRAPHICS_MAX_RENDER_TARGETS, without, 0), -1);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    EXPECT_EQ(GRAPHICS.DrawTargetHasAlpha, 0);
    DeleteGraph(withAlpha);
    DeleteGraph(without);
}

TEST_F(DispatchTest, DisplayModeChangeRetriesWithoutARefusedRefreshRate) {
    // GRAPHICS is shared by later tests, so the depth and rate are saved here and put back at the
    // end.
    const int bits = GRAPHICS.ScreenColorBits, rate = GRAPHICS.ScreenRefreshRate;
    // Both fields are zeroed so that the checks below see only what this call set.
    GRAPHICS.ClearFramesLeft = 0;
    GRAPHICS.DisplayModeChanged = 0;
    // No display runs at 1234 Hz: the second attempt goes without a rate.
    GRAPHICS.ScreenRefreshRate = 1234;
    ASSERT_EQ(Graphics_Screen_SetDisplayMode(), 0);
    // The refused rate is dropped from GRAPHICS, not just skipped for this one call.
    EXPECT_EQ(GRAPHICS.ScreenRefreshRate, 0);
    EXPECT_EQ(GRAPHICS.DisplayModeChanged, 1);
    EXPECT_EQ(GRAPHICS.ClearFramesLeft, 10) << "the next presents paint the display black first";
    EXPECT_NE(LogText().find("画面解像度を変更します... 成功しました"), std::string::npos);

    // A depth the display does not offer fails both attempts.
    GRAPHICS.ClearFramesLeft = 0;
    // This chooses a depth other than the current display mode's: 32 becomes 16, and anything else
    // becomes 32.
    GRAPHICS.ScreenColorBits = GRAPHICS.DisplayModeColorBits == 32 ? 16 : 32;
    EXPECT_EQ(Graphics_Screen_SetDisplayMode(), -1);
    // A failed change leaves the black-frame count untouched.
    EXPECT_EQ(GRAPHICS.ClearFramesLeft, 0);
    EXPECT_NE(LogText().find("画面モードの変更に失敗しました"), std::string::npos);
    GRAPHICS.ScreenColorBits = bits;
    GRAPHICS.ScreenRefreshRate = rate;
    GRAPHICS.DisplayModeChanged = 0;
}

} // namespace
