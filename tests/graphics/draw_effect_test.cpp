// Draw settings have their effect on the pixels drawn (read back from the
// draw screen), and the setters without a getter keep what was set and skip
// equal values.
#include "graphics_fixture.h"

#include <functional>

namespace {

using DrawEffectTest = GraphicsTest;

int Channel(uint32_t rgb, int shift) {
    return (int)((rgb >> shift) & 0xFF);
}

// Each case clears the screen to its own background colour, applies a setting, draws, and then
// reads pixel (15, 15) back. That pixel lies inside both the box (10..30) and the 8x8 picture
// drawn at (12, 12).
TEST_F(DrawEffectTest, BlendModesAndBrightChangeTheDrawnColour) {
    const int grey = SolidGraph(8, 8, 0xFF808080);
    ASSERT_GE(grey, 0);
    struct Case {
        const char *Name;
        uint32_t Background; // 0xRRGGBB
        std::function<void()> Set;
        std::function<void()> Draw;
        uint32_t Want;
    };
    // The setting is applied before this draw runs. So, for example, "add by half the parameter"
    // gives 10 + 200 * 128 / 255 ≈ 110 = 0x6E per channel.
    auto box = [](int r, int g, int b) { return [=] { DrawFillBox(10, 10, 30, 30, GetColor(r, g, b)); }; };
    const Case cases[] = {
        {"bright on a box", 0x000000, [] { SetDrawBright(255, 128, 0); }, box(255, 255, 255), 0xFF8000},
        {"bright on a picture", 0x000000, [] { SetDrawBright(255, 0, 255); },
         [&] { DrawGraph(12, 12, grey, 0); }, 0x800080},
        {"no blending ignores the parameter", 0x202020, [] { SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 10); },
         box(200, 100, 50), 0xC86432},
        {"alpha 128 halves", 0x000000, [] { SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128); }, box(255, 255, 255),
         0x808080},
        {"alpha 0 leaves the screen", 0x406080, [] { SetDrawBlendMode(DX_BLENDMODE_ALPHA, 0); },
         box(255, 255, 255), 0x406080},
        {"add saturates", 0x646464, [] { SetDrawBlendMode(DX_BLENDMODE_ADD, 255); }, box(100, 50, 200),
         0xC896FF},
        {"add by half the parameter", 0x0A0A0A, [] { SetDrawBlendMode(DX_BLENDMODE_ADD, 128); },
         box(200, 200, 200), 0x6E6E6E},
        {"subtract stops at 0", 0x646464, [] { SetDrawBlendMode(DX_BLENDMODE_SUB, 255); }, box(50, 60, 120),
         0x322800},
        {"bright under alpha", 0x000000,
         [] {
             // Bright first turns white into (0, 255, 0), and the alpha of 128 then halves that
             // over black, giving 0x008000.
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
             SetDrawBright(0, 255, 0);
         },
         box(255, 255, 255), 0x008000},
        {"an empty draw area draws nothing", 0x123456, [] { SetDrawArea(10, 10, 10, 200); }, box(255, 0, 0),
         0x123456},
    };
    // Cases share one screen, so each must leave every setting it touched back at the default
    // before the next one clears and draws.
    for (const Case &c : cases) {
        // Background is packed as 0xRRGGBB, so shifts 16, 8 and 0 pick red, green and blue.
        SetBackgroundColor(Channel(c.Background, 16), Channel(c.Background, 8), Channel(c.Background, 0));
        ClearDrawScreen(nullptr);
        c.Set();
        c.Draw();
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetDrawArea(0, 0, kWidth, kHeight);
        const auto screen = Screen();
        const uint32_t got = At(screen, 15, 15);
        // A tolerance of 2 per channel allows for rounding in the blend. For example, 255 * 128 /
        // 255 can land on 127 or 128.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(Channel(got, shift), Channel(c.Want, shift), 2)
                << c.Name << ": got " << std::hex << got << " want " << c.Want;
        // Pixel (40, 40) is outside every box and picture, so it must keep the exact background
        // colour.
        EXPECT_EQ(At(screen, 40, 40), c.Background) << c.Name << " drew outside its box";
    }
    DeleteGraph(grey);
}

// A 2x1 black-and-white picture is stretched to 40x4, so each texel covers 20 columns, and row 2
// is sampled across them.
TEST_F(DrawEffectTest, FilterModeSmoothsAStretchedPictureOnTheDevice) {
    // The software renderer has no filtering: every mode samples the nearest.
    BASEIMAGE image;
    ASSERT_EQ(CreateXRGB8BaseImage(2, 1, &image), 0);
    SetPixelBaseImage(&image, 0, 0, 0, 0, 0, 255);
    SetPixelBaseImage(&image, 1, 0, 255, 255, 255, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(graph, 0);
    auto row = [&](int mode) {
        SetDrawFilterMode(mode);
        ClearDrawScreen(nullptr);
        DrawExtendGraph(0, 0, 40, 4, graph, 0);
        // Nearest is restored so the next call to row, and any later test, starts unfiltered.
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
        const auto screen = Screen();
        std::vector<int> red;
        for (int x = 0; x < 40; x++)
            red.push_back(Channel(At(screen, x, 2), 16));
        return red;
    };
    const std::vector<int> nearest = row(DX_DRAWMODE_NEAREST), bilinear = row(DX_DRAWMODE_BILINEAR);
    for (int x = 0; x < 40; x++)
        EXPECT_EQ(nearest[x], x < 20 ? 0 : 255) << "nearest at " << x;
    // The code counts the red values that are neither near black nor near white, which are the
    // pixels a bilinear ramp would produce.
    int between = 0;
    for (int v : bilinear)
        between += v > 10 && v < 245;
    if (GRAPHICS.HardwareInUse) {
        EXPECT_GE(between, 10) << "a ramp between the two texels";
        EXPECT_LT(bilinear[5], bilinear[20]);
        EXPECT_LT(bilinear[20], bilinear[35]);
    } else {
        EXPECT_EQ(bilinear, nearest);
    }
    DeleteGraph(graph);
}

// Stored reads the field directly, because these setters have no getter. Each alpha-test case
// passes the other current field so that only one value changes.
TEST_F(DrawEffectTest, SettersKeepTheirValueAndSkipEqualOnes) {
    struct Case {
        const char *Name;
        std::function<int(int)> Set;
        std::function<int()> Stored;
        int Value;
    };
    const Case cases[] = {
        {"filter mode", [](int v) { return SetDrawFilterMode(v); }, [] { return GRAPHICS.DrawMode; }, 2},
        {"fog", [](int v) { return SetFogEnable(v); }, [] { return GRAPHICS.FogEnable; }, 1},
        {"3D Z test", [](int v) { return SetZBufferEnable3D(v); },
         [] { return GRAPHICS.EnableZBufferFlag3D; }, 1},
        {"alpha-test mode", [](int v) { return SetAlphaTest(v, GRAPHICS.AlphaTestParam); },
         [] { return GRAPHICS.AlphaTestMode; }, 5},
        {"alpha-test reference", [](int v) { return SetAlphaTest(GRAPHICS.AlphaTestMode, v); },
         [] { return GRAPHICS.AlphaTestParam; }, 90},
        {"GDI drawing", [](int v) { return SetGDIDrawFlag(v); }, [] { return GetGDIDrawFlag(); }, 1},
    };
    for (const Case &c : cases) {
        const int before = c.Stored();
        ASSERT_EQ(c.Set(c.Value), 0) << c.Name;
        EXPECT_EQ(c.Stored(), c.Value) << c.Name;
        // The flag is cleared here so a second, equal call can be seen to leave it unset.
        GRAPHICS.DrawSettingChanged = 0;
        ASSERT_EQ(c.Set(c.Value), 0) << c.Name;
        EXPECT_EQ(GRAPHICS.DrawSettingChanged, 0) << c.Name << ": an equal value is skipped";
        // The value read before the case is restored, so later cases and tests see the defaults.
        c.Set(before);
    }
    // A reference of 400 is above a byte's range and is stored as 255.
    ASSERT_EQ(SetAlphaTest(5, 400), 0);
    EXPECT_EQ(GRAPHICS.AlphaTestParam, 255) << "the reference is clamped";
    SetAlphaTest(-1, 0);
    EXPECT_EQ(GRAPHICS.AlphaTestMode, -1);

    // The transparent colour is kept whole bytes, and read back the same.
    ASSERT_EQ(SetTransparentColor(0x1FF, 0x100 | 20, 30), 0);
    // Green is asked as 0x114 and comes back as 20, its low byte. A clamp would have given 255, so
    // the bytes are masked. For red, 0x1FF gives 255 either way.
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(GetTransparentColor(&r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    SetTransparentColor(0, 0, 0);
}

} // namespace
