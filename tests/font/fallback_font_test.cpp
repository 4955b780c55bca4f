// The fallback font: with no face installed at all (fontconfig given an empty
// configuration before anything asks it) the default font is the built-in
// bitmap font, whose characters are the graphs cut from its glyph picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"
#include "font/font.h"
#include "win/wingdi.h"

namespace {

constexpr int kScreenW = 320, kScreenH = 120;

class FallbackFontTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/derav-fallback-XXXXXX";
        const char *dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Dir() = dir;
        ASSERT_EQ(chdir(dir), 0);
        const std::string config = Dir() + "/fonts.conf";
        FILE *f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
        std::fclose(f);
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        EngineTest_Setup("fallback font test");
        SetScreenMode(kScreenW, kScreenH, 32, 0);
        Started() = InitializeLibrary() == 0;
    }
    static void TearDownTestSuite() {
        EndLibrary();
        unsetenv("FONTCONFIG_FILE");
        std::system(("rm -rf '" + Dir() + "'").c_str());
    }
    static bool &Started() {
        static bool started = false;
        return started;
    }
    static std::string &Dir() {
        static std::string dir;
        return dir;
    }
};

// Whether the picture's pixel is ink (anything but the magenta paper).
bool PictureInk(const uint8_t *bmp, int x, int y) {
    const int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
    const int offset = bmp[10] | bmp[11] << 8;
    const uint8_t *p = bmp + offset + static_cast<size_t>(height - 1 - y) * width * 3 + x * 3;
    return !(p[0] == 255 && p[1] == 0 && p[2] == 255);
}

TEST_F(FallbackFontTest, TheDefaultFontIsTheBuiltInBitmapFont) {
    ASSERT_TRUE(Started());
    if (HFONT probe = CreateFontW(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 3, 1, u"ＭＳ ゴシック")) {
        DeleteObject(probe);
        GTEST_SKIP() << "fontconfig was set up before this test and still finds faces";
    }
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawStringWithFont(10, 20, u"Hi !~", GetColor(255, 255, 255), -2, 0, 0), 0);
    EXPECT_EQ(FONT.DefaultIsFallback, 1);
    ASSERT_NE(FONT.FallbackPicture, nullptr);
    ASSERT_TRUE(Font_FallbackGraphsExist());

    std::vector<uint32_t> screen(static_cast<size_t>(kScreenW) * kScreenH);
    ASSERT_EQ(ReadDrawScreenPixels(0, 0, kScreenW, kScreenH, screen.data(), kScreenW * 4), 0);
    // Each character is its 8 x 16 cell of the picture, 8 pixels apart.
    const char text[] = "Hi !~";
    int ink = 0, wrong = 0;
    for (int i = 0; i < 5; ++i) {
        const int code = text[i], cx = code % 16 * 8, cy = code / 16 * 16;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool want = PictureInk(FONT.FallbackPicture, cx + x, cy + y);
                const uint32_t got =
                    screen[static_cast<size_t>(20 + y) * kScreenW + 10 + 8 * i + x] & 0xFFFFFF;
                ink += want;
                wrong += got != (want ? 0xFFFFFFu : 0u);
            }
        }
    }
    EXPECT_GT(ink, 30);
    EXPECT_EQ(wrong, 0);

    // Measuring sees only the cached space and the spacing.
    EXPECT_EQ(GetStringWidthWithFont(u"Hi", -1, -2, 0), 0);
    EXPECT_EQ(GetStringWidthWithFont(u"H i", -1, -2, 0), 8);
    SetDefaultFontCharSpacing(2);
    EXPECT_EQ(GetStringWidthWithFont(u"H i", -1, -2, 0), 8 + 3 * 2);

    // A change of the default parameters keeps the fallback: no face can be made.
    const int fallback = GetDefaultFontHandle();
    SetDefaultFontParameters(nullptr, 30, -1, -1, -1, -1, 0);
    EXPECT_EQ(Font_GetData(-2), Font_GetData(fallback));
}

} // namespace
