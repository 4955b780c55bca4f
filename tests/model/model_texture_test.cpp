// The pictures a model texture is made from (sizes, the normal map, the
// white stand-in, failures), and the built-in textures.
#include "model_fixture.h"

#include <cmath>

namespace {

// Restores the global GRAPHICS.MaxTextureSize after each test, since the size cases overwrite it.
class TextureImageTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        savedMax_ = GRAPHICS.MaxTextureSize;
    }
    void TearDown() override {
        GRAPHICS.MaxTextureSize = savedMax_;
        ModelTest::TearDown();
    }
    int savedMax_ = 0;
};

struct SizeCase {
    const char *name;
    int colorW, colorH, alphaW, alphaH; // 0: no such file
    // Written to GRAPHICS.MaxTextureSize before the call.
    int maxTexture;
    // Size expected of the colour picture and, when there is an alpha file, of the alpha picture
    // too.
    int outW, outH;
};

class TextureSizeTest : public TextureImageTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TextureSizeTest, PicturesReachPowerOfTwoSizesWithinTheLimitAndMatch) {
    const SizeCase &c = GetParam();
    GRAPHICS.MaxTextureSize = c.maxTexture;
    // (x + y) & 0xFF is copied into red, green and blue.
    const auto grey = [](int x, int y) { return (uint32_t)((x + y) & 0xFF) * 0x010101u; };
    const std::vector<uint8_t> color =
        c.colorW ? Build_BmpFile(c.colorW, c.colorH, grey) : std::vector<uint8_t>{};
    const std::vector<uint8_t> alpha =
        c.alphaW ? Build_BmpFile(c.alphaW, c.alphaH, grey) : std::vector<uint8_t>{};
    BASEIMAGE colorImage{}, alphaImage{};
    // An absent file is passed as a null pointer with size 0; going by how NormalMap below passes
    // them, the 0 and 1 that follow mean no normal map and a scale of 1.
    ASSERT_EQ(MDLCreateTextureColorBaseImage(&colorImage, &alphaImage, color.empty() ? nullptr : color.data(),
                                             (int)color.size(), alpha.empty() ? nullptr : alpha.data(),
                                             (int)alpha.size(), 0, 1, 0),
              0);
    EXPECT_EQ(colorImage.Width, c.outW);
    EXPECT_EQ(colorImage.Height, c.outH);
    // The alpha picture is checked only when an alpha file was given; otherwise it is neither
    // checked nor released.
    if (!alpha.empty()) {
        EXPECT_EQ(alphaImage.Width, c.outW);
        EXPECT_EQ(alphaImage.Height, c.outH);
    }
    if (color.empty()) {
        // The stand-in colour picture is white everywhere.
        int r, g, b, a;
        // The top and bottom rows at the left edge, the middle and the right edge: six pixels,
        // each expected at 255 in all three channels.
        for (int y : {0, c.outH - 1})
            for (int x : {0, c.outW / 2, c.outW - 1}) {
                GetPixelBaseImage(&colorImage, x, y, &r, &g, &b, &a);
                EXPECT_EQ(r + g + b, 3 * 255) << x << "," << y;
            }
    }
    ReleaseBaseImage(&colorImage);
    if (!alpha.empty()) ReleaseBaseImage(&alphaImage);
}

// Read together: sides round up to powers of two (100 by 60 gives 128 by 64). A 3000 side above a
// 2048 limit ends at 1024, and so does a 2048 side at that limit, while 256 at a 128 limit stays
// 256. With both pictures, square ones both reach the larger size, and where the shapes differ the
// colour picture's 128 by 256 is used for both. With only an alpha file, the white colour picture
// takes the alpha's rounded size, 128 by 128.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TextureSizeTest,
    ::testing::Values(SizeCase{"Rounded", 100, 60, 0, 0, 4096, 128, 64},
                      SizeCase{"HeldToHalfTheMaximum", 3000, 100, 0, 0, 2048, 1024, 128},
                      SizeCase{"PowerOfTwoSideHeldToo", 2048, 100, 0, 0, 2048, 1024, 128},
                      SizeCase{"PowerOfTwoKeptAboveTheLimit", 256, 256, 0, 0, 128, 256, 256},
                      SizeCase{"AlphaGrowsToColour", 256, 256, 128, 128, 4096, 256, 256},
                      SizeCase{"TallerColourSetsTheSize", 128, 256, 256, 128, 4096, 128, 256},
                      SizeCase{"ColourGrowsToAlpha", 128, 128, 256, 256, 4096, 256, 256},
                      SizeCase{"AlphaOnlyGetsWhiteColour", 0, 0, 100, 100, 4096, 128, 128}),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return info.param.name; });

// Red, green, blue of every pixel of the normal map made from a height map.
std::vector<uint32_t> NormalMap(int w, int h, const std::function<uint32_t(int, int)> &height, float scale) {
    const std::vector<uint8_t> file = Build_BmpFile(w, h, height);
    BASEIMAGE color{}, alpha{};
    // The 1 asks for a normal map built from the picture's heights, with 'scale' passed after it.
    EXPECT_EQ(MDLCreateTextureColorBaseImage(&color, &alpha, file.data(), (int)file.size(), nullptr, 0, 1,
                                             scale, 0),
              0);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int r, g, b, a;
            GetPixelBaseImage(&color, x, y, &r, &g, &b, &a);
            // Packed as 0xRRGGBB with alpha dropped, so results compare with the hex values used
            // below.
            out.push_back((uint32_t)(r << 16 | g << 8 | b));
        }
    ReleaseBaseImage(&color);
    return out;
}

// The expected bytes fit (v + 1) * 127.5 with the fraction dropped: 0 gives 127 (0x7F), 1 gives
// 255, -0.707 gives 37 (0x25) and 0.707 gives 217 (0xD9).
TEST_F(TextureImageTest, HeightMapBecomesNormalMap) {
    // Flat: straight up, (127, 127, 255).
    for (uint32_t n : NormalMap(
             4, 4, [](int, int) { return 0x646464u; }, 1.0f))
        EXPECT_EQ(n, 0x7F7FFFu);
    // Too small a scale: the normal cannot be normalised and becomes (0, 0, 0).
    for (uint32_t n : NormalMap(
             2, 2, [](int, int) { return 0x646464u; }, 0.0f))
        EXPECT_EQ(n, 0u);
    // A step of 255 to the right and back across the wrap: (-1, 0, 1) and
    // (1, 0, 1) normalised.
    EXPECT_EQ(NormalMap(
                  2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; }, 1.0f),
              (std::vector<uint32_t>{0x257FD9u, 0xD97FD9u}));
    // One column: each pixel is its own right-hand neighbour, so only the
    // vertical slope counts; red stays 127.
    for (uint32_t n : NormalMap(
             1, 4, [](int, int y) { return (uint32_t)(y * 60) * 0x010101u; }, 1.0f))
        EXPECT_EQ(n >> 16, 127u);
}

TEST_F(TextureImageTest, UndecodableFilesFailWithTheirMessage) {
    const std::vector<uint8_t> junk(64, 0x5A), good = Build_BmpFile(4, 4, [](int, int) { return 0u; });
    BASEIMAGE color{}, alpha{};
    // Counted before the calls: the failing second call must release the colour picture it made
    // before the alpha file failed.
    const int allocs = Memory_GetAllocCount();
    EXPECT_EQ(
        MDLCreateTextureColorBaseImage(&color, &alpha, junk.data(), (int)junk.size(), nullptr, 0, 0, 1, 0),
        -1);
    EXPECT_EQ(MDLCreateTextureColorBaseImage(&color, &alpha, good.data(), (int)good.size(), junk.data(),
                                             (int)junk.size(), 0, 1, 0),
              -1);
    EXPECT_EQ(MDLCreateTextureColorBaseImage(&color, &alpha, nullptr, 0, nullptr, 0, 0, 1, 0), -1);
    EXPECT_EQ(Memory_GetAllocCount(), allocs) << "the decoded colour picture is released";
    const std::string log = LogText();
    EXPECT_NE(log.find("MDLCreateTextureColorBaseImage : Error 1"), std::string::npos);
    EXPECT_NE(log.find("MDLCreateTextureColorBaseImage : Error 2"), std::string::npos);
}

// ---- Built-in textures ----

TEST_F(ModelTest, BuiltinImagesAreTheRunLengthTgaFiles) {
    // Images 0 and 1 are 8 by 8 and image 2 is 256 by 8, so the entries for columns 63 and 64 only
    // matter for image 2.
    const struct {
        int size, width, height;
        uint32_t argb[4]; // columns 0, 63, 64 and the last
    } expected[3] = {{84, 8, 8, {0xFFFFFFFF, 0, 0, 0xFFFFFFFF}},
                     {76, 8, 8, {0xFF000000, 0, 0, 0xFF000000}},
                     {172, 256, 8, {0xFF000000, 0xFF000000, 0xFF555555, 0xFFFFFFFF}}};
    for (int i = 0; i < 3; i++) {
        int size = 0;
        const uint8_t *tga = MDL_BuiltinImage(i, &size);
        ASSERT_NE(tga, nullptr);
        EXPECT_EQ(size, expected[i].size);
        // Byte 2 of a TGA header is the image type.
        EXPECT_EQ(tga[2], 10) << "run-length true colour";
        // The last 18 bytes of a TGA 2.0 file are this 17-character signature followed by a zero
        // byte.
        EXPECT_EQ(std::string((const char *)tga + size - 18, 17), "TRUEVISION-XFILE.");
        BASEIMAGE image{};
        ASSERT_EQ(LoadBaseImage(nullptr, tga, size, 1, &image, 0), 0) << i;
        EXPECT_EQ(image.Width, expected[i].width);
        EXPECT_EQ(image.Height, expected[i].height);
        const int columns[4] = {0, 63, 64, image.Width - 1};
        for (int k = 0; k < 4; k++) {
            // Columns 63 and 64 lie outside the 8-wide images 0 and 1, so only their first and
            // last columns are read.
            if (i < 2 && (k == 1 || k == 2)) continue;
            for (int y : {0, image.Height - 1}) {
                const uint32_t argb = GetPixelARGB8BaseImage(&image, columns[k], y);
                // Alpha is forced to 0xFF for images 1 and 2, so only image 0's alpha is actually
                // compared.
                EXPECT_EQ(argb | (i == 0 ? 0 : 0xFF000000u), expected[i].argb[k])
                    << i << " column " << columns[k];
            }
        }
        ReleaseBaseImage(&image);
    }
    int size;
    // Index 3 is past the three images and gives no data.
    EXPECT_EQ(MDL_BuiltinImage(3, &size), nullptr);
}

TEST_F(ModelTest, BuiltinTexturesAreMadeOnDemandAndAgainAfterDeletion) {
    // Only -1 and -2 name built-in textures; 0 and -3 give -1.
    EXPECT_EQ(MDL_GetBuiltinTexture(0), -1);
    EXPECT_EQ(MDL_GetBuiltinTexture(-3), -1);
    for (int which : {-1, -2}) {
        // The graph handle count before the first request, to show that repeated requests add only
        // one graph.
        const int graphs = HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num;
        const int first = MDL_GetBuiltinTexture(which);
        ASSERT_GE(first, 0) << which;
        EXPECT_EQ(MDL_GetBuiltinTexture(which), first);
        EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num, graphs + 1) << "one graph";
        ASSERT_EQ(DeleteGraph(first), 0);
        // Deleting the graph resets the matching MODELSYS slot, so the next request makes a fresh
        // graph instead of returning a deleted handle.
        EXPECT_EQ(which == -1 ? MODELSYS.ToonRampTexture : MODELSYS.GreyRampTexture, -1)
            << "the slot follows";
        const int second = MDL_GetBuiltinTexture(which);
        EXPECT_GE(second, 0);
        EXPECT_NE(second, first);
        DeleteGraph(second);
    }
}

TEST_F(ModelTest, RampsAndDefaultTexturesDrawTheirPixels) {
    ASSERT_EQ(MDL_CreateDefaultTextures(), 0);
    ASSERT_GE(MODELSYS.DefaultWhiteTexture, 0);
    ASSERT_GE(MODELSYS.DefaultBlackTexture, 0);
    const int grey = MDL_GetBuiltinTexture(-2), toon = MDL_GetBuiltinTexture(-1);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetDrawArea(0, 0, kWidth, kHeight);
    // A background of 0x285078 tells uncovered pixels apart from the black default texture.
    SetBackgroundColor(40, 80, 120);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, grey, FALSE);
    DrawGraph(0, 10, toon, FALSE);
    DrawGraph(0, 20, MODELSYS.DefaultWhiteTexture, FALSE);
    DrawGraph(10, 20, MODELSYS.DefaultBlackTexture, FALSE);
    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    ASSERT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
    auto at = [&](int x, int y) { return pixels[(size_t)y * kWidth + x] & 0xFFFFFF; };
    for (int x = 0; x < kWidth; x++) {
        EXPECT_EQ(at(x, 4), (uint32_t)x * 0x010101u) << "grey ramp column " << x;
        // Within the columns read: 0 for columns 0 to 63, 0x55 for 64 to 127, and 0xAA from 128
        // on.
        const uint32_t step = x < 64 ? 0 : x < 128 ? 0x55 : 0xAA;
        EXPECT_EQ(at(x, 14), step * 0x010101u) << "toon ramp column " << x;
    }
    EXPECT_EQ(at(4, 24), 0xFFFFFFu);
    EXPECT_EQ(at(14, 24), 0u);
    EXPECT_EQ(at(24, 24), 0x285078u) << "background beside the 8 by 8 textures";
    // Deleting each default texture must set its MODELSYS slot back to -1.
    for (int *slot : {&MODELSYS.DefaultWhiteTexture, &MODELSYS.DefaultBlackTexture}) {
        DeleteGraph(*slot);
        EXPECT_EQ(*slot, -1);
    }
    DeleteGraph(grey);
    DeleteGraph(toon);
}

} // namespace
