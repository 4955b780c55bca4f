// Draw settings: clamping, skipping equal values, the draw area, the draw
// screen and the camera that follows it.
#include "graphics_fixture.h"

#include "filter/mask.h"

namespace {

using DrawSettingsTest = GraphicsTest;

TEST_F(DrawSettingsTest, BlendModeClampsAndComparesTheUnclampedParameter) {
    ASSERT_EQ(SetDrawBlendMode(DX_BLENDMODE_ALPHA, 300), 0);
    int mode = 0, param = 0;
    GetDrawBlendMode(&mode, &param);
    EXPECT_EQ(mode, DX_BLENDMODE_ALPHA);
    EXPECT_EQ(param, 255);

    GRAPHICS.DrawSettingChanged = 0;
    ASSERT_EQ(SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255), 0);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 0) << "equal values return at once";

    // The stored 255 differs from the asked 300: the setter runs again but
    // the mode did not change, so the back end is not told to re-apply.
    ASSERT_EQ(SetDrawBlendMode(DX_BLENDMODE_ALPHA, 300), 0);
    EXPECT_EQ(GRAPHICS.BlendParam, 255);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 0);
    ASSERT_EQ(SetDrawBlendMode(DX_BLENDMODE_ADD, -4), 0);
    EXPECT_EQ(GRAPHICS.BlendParam, 0);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 1);
}

TEST_F(DrawSettingsTest, BrightClampsAndMarksOnlyChangesOfWhiteness) {
    GRAPHICS.DrawSettingChanged = 0;
    ASSERT_EQ(SetDrawBright(300, -5, 128), 0);
    int r, g, b;
    GetDrawBright(&r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 1) << "white to a colour";

    GRAPHICS.DrawSettingChanged = 0;
    ASSERT_EQ(SetDrawBright(10, 20, 30), 0);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 0) << "one colour to another";
    ASSERT_EQ(SetDrawBright(255, 255, 255), 0);
    EXPECT_EQ(GRAPHICS.DrawSettingChanged, 1) << "back to white";
}

TEST_F(DrawSettingsTest, DrawAreaOrdersClampsAndEmptiesAsTheTableSays) {
    struct Case {
        int x1, y1, x2, y2;
        RECT want;
        int notDraw;
    };
    const Case cases[] = {
        {100, 100, 50, 50, {50, 50, 100, 100}, 0},
        {-20, -20, 1000, 1000, {0, 0, kWidth, kHeight}, 0},
        {10, 10, 10, 200, {10, 10, 10, 200}, 1},
        {5, 7, 6, 8, {5, 7, 6, 8}, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SetDrawArea(c.x1, c.y1, c.x2, c.y2), 0);
        RECT area;
        GetDrawArea(&area);
        EXPECT_EQ(area.left, c.want.left) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(area.top, c.want.top);
        EXPECT_EQ(area.right, c.want.right);
        EXPECT_EQ(area.bottom, c.want.bottom);
        EXPECT_EQ(GRAPHICS.NotDrawFlag, c.notDraw);
    }
    // An empty area keeps the viewport of the last usable one (5,7)-(6,8).
    EXPECT_DOUBLE_EQ(GRAPHICS.DrawAreaViewportMatrix.m[3][0], 5.5);
}

TEST_F(DrawSettingsTest, DrawScreenKeepsTheAreaForTheSameSizeAndResetsItOtherwise) {
    const int a = MakeScreen(64, 64, 0), b = MakeScreen(64, 64, 0), c = MakeScreen(32, 16, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(c, 0);
    ASSERT_EQ(SetDrawScreen(a), 0);
    ASSERT_EQ(SetDrawArea(4, 4, 20, 20), 0);
    ASSERT_EQ(SetDrawScreen(b), 0);
    RECT area;
    GetDrawArea(&area);
    EXPECT_EQ(area.right, 20) << "same size: the area stays";
    ASSERT_EQ(SetDrawScreen(c), 0);
    GetDrawArea(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, 32);
    EXPECT_EQ(area.bottom, 16);

    // A picture with alpha: not a render target on a device, and an image
    // with alpha, which the software renderer cannot draw into.
    const int plain = SolidGraph(16, 16, 0xFF000000);
    EXPECT_EQ(SetDrawScreen(plain), -1) << "a graph that cannot be drawn into";
    EXPECT_EQ(GetDrawScreen(), c) << "nothing changed";
    EXPECT_EQ(SetDrawScreen(12345), -1);
    for (int g : {a, b, c, plain})
        DeleteGraph(g);
}

TEST_F(DrawSettingsTest, CameraFollowsTheDrawScreen) {
    const int target = MakeScreen(800, 600, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawScreen(target), 0);
    VECTOR_D out{};
    ASSERT_EQ(TransformWorldToScreenD(&out, 400, 300, 0), 0);
    EXPECT_NEAR(out.x, 400.0, 1e-6);
    EXPECT_NEAR(out.y, 300.0, 1e-6);

    // A box across the near plane may be seen; one beyond the far plane not.
    Graphics_Camera_RefreshMatrices();
    const float d = (300 / 0.57735026f);
    auto box = [](float x0, float y0, float z0, float x1, float y1, float z1, VECTOR out[8]) {
        for (int i = 0; i < 8; i++)
            out[i] = VECTOR{(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
    };
    VECTOR corners[8];
    box(390, 290, -d - 10, 410, 310, 10, corners);
    EXPECT_EQ(Graphics_Camera_IsBoxOutsideFrustum(corners), 0);
    box(390, 290, d + 30000, 410, 310, d + 31000, corners);
    EXPECT_EQ(Graphics_Camera_IsBoxOutsideFrustum(corners), 1);
    ASSERT_EQ(SetDrawArea(10, 10, 10, 10), 0);
    GRAPHICS.MatricesValid = 0;
    Graphics_Camera_RefreshMatrices();
    EXPECT_EQ(Graphics_Camera_IsBoxOutsideFrustum(corners), 0) << "an empty area sees every box";
    DeleteGraph(target);
}

TEST_F(DrawSettingsTest, StartUpLeavesTheDefaultsOfTheSettingsAndTheMask) {
    const int asked = GRAPHICS.HardwareInUse;
    EXPECT_EQ(GetHardwareDrawFlag(), asked);
    EXPECT_EQ(SetHardwareDrawFlag(1 - asked), -1) << "refused once the engine runs";
    EXPECT_EQ(GetHardwareDrawFlag(), asked);
    EXPECT_EQ(Graphics_ReserveWorkBuffer(3, 16), -1);
    ASSERT_EQ(Graphics_ReserveWorkBuffer(2, 64), 0);
    void *buffer = GRAPHICS.WorkBuffer[2];
    ASSERT_EQ(Graphics_ReserveWorkBuffer(2, 32), 0);
    EXPECT_EQ(GRAPHICS.WorkBuffer[2], buffer) << "a smaller request keeps the buffer";
    EXPECT_EQ(Graphics_Initialize(), 0) << "a second start-up does nothing";

    // No mask screen exists: the use flag cannot be set and keeps its value.
    EXPECT_EQ(Mask_GetUseFlag(), 1);
    EXPECT_EQ(Mask_SetUseFlag(0), -1);
    EXPECT_EQ(Mask_GetUseFlag(), 1);
    EXPECT_EQ(Mask_CreateOrResizeScreen(0, 100, 100), 0);
    EXPECT_EQ(MASK.CreatedFlag, 0);
}

// The draw area a program chose stays in force when it selects the same draw
// screen again, or another of the same size: boxes over the whole screen
// land inside it, on each path.
TEST_F(DrawSettingsTest, DrawAreaClipsAfterTheDrawScreenIsSelectedAgain) {
    const int a = MakeScreen(64, 48, 0), b = MakeScreen(64, 48, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const RECT area = {6, 5, 30, 21};
    ASSERT_EQ(SetDrawScreen(a), 0);
    ASSERT_EQ(SetDrawArea(area.left, area.top, area.right, area.bottom), 0);
    const struct {
        const char *what;
        int screen;
    } steps[] = {{"the same screen again", a}, {"another of its size", b}, {"the first again", a}};
    for (const auto &step : steps) {
        ASSERT_EQ(SetDrawScreen(step.screen), 0) << step.what;
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawBox(0, 0, 64, 48, GetColor(255, 255, 255), TRUE), 0);
        std::vector<uint32_t> pixels(64 * 48);
        ASSERT_EQ(ReadDrawScreenPixels(0, 0, 64, 48, pixels.data(), 64 * 4), 0);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) {
                const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                if ((pixels[y * 64 + x] & 0xFFFFFF) != (inside ? 0xFFFFFFu : 0u) && wrong++ == 0)
                    firstX = x, firstY = y;
            }
        EXPECT_EQ(wrong, 0) << step.what << ": first wrong pixel at " << firstX << "," << firstY;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    DeleteGraph(a);
    DeleteGraph(b);
}

} // namespace
