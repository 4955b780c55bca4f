// Fonts on a running engine: creation and its defaults, measuring, drawing
// read back from the draw screen, and bad handles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "DeRav.h"
#include "font/font.h"
#include "win/wingdi.h"

namespace {

constexpr int kWidth = 640, kHeight = 240;

class FontTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/derav-font-XXXXXX";
        const char *dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Dir() = dir;
        ASSERT_EQ(chdir(dir), 0);
        SetLogFileOutput(1);
        ChangeWindowMode(1);
        // A caption of its own, so copies of this test running side by side are
        // not taken for a second copy of one program.
        std::u16string caption = u"DeRav font test ";
        for (char c : std::to_string(getpid()))
            caption.push_back(static_cast<char16_t>(c));
        SetMainWindowText(caption.c_str());
        SetScreenMode(kWidth, kHeight, 32, 0);
        Started() = InitializeLibrary() == 0;
    }
    static bool &Started() {
        static bool started = false;
        return started;
    }
    static void TearDownTestSuite() {
        EndLibrary();
        std::system(("rm -rf '" + Dir() + "'").c_str());
    }
    static std::string &Dir() {
        static std::string dir;
        return dir;
    }
    void SetUp() override {
        ASSERT_TRUE(Started()) << "the engine did not start";
        SetDrawScreen(DX_SCREEN_BACK);
        SetDrawArea(0, 0, kWidth, kHeight);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
    // The box around every lit pixel.
    struct Ink {
        int Left = kWidth, Top = kHeight, Right = -1, Bottom = -1, Count = 0;
    };
    static Ink InkOf(const std::vector<uint32_t> &screen) {
        Ink ink;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!screen[static_cast<size_t>(y) * kWidth + x]) continue;
                ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y);
                ++ink.Count;
            }
        }
        return ink;
    }
    // Writes the screen as a PPM picture when DERAV_FONT_TEST_SHOT names a file.
    static void Shot(const std::vector<uint32_t> &screen) {
        const char *path = std::getenv("DERAV_FONT_TEST_SHOT");
        if (!path) return;
        FILE *f = std::fopen(path, "wb");
        if (!f) return;
        std::fprintf(f, "P6 %d %d 255\n", kWidth, kHeight);
        for (uint32_t p : screen) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
};

const char16_t kGothic[] = u"ＭＳ ゴシック";

TEST_F(FontTest, CreationFillsInTheDefaults) {
    struct Case {
        int Size, Thickness, Type, Edge, CharSet;
        int WantSize, WantThickness, WantType, WantEdge, WantCodePage;
    } cases[] = {
        {-1, -1, -1, -1, -1, 16, 6, 0, 1, -1},
        {20, 3, 0, 3, -1, 20, 3, 1, 3, -1}, // an edge size above 1 adds the edge
        {24, 9, 19, -1, 5, 24, 9, 19, 1, 1252},
        {24, 9, 2, 2, 1, 24, 9, 3, 2, 932},
    };
    for (const Case &c : cases) {
        const int font = CreateFontToHandle(kGothic, c.Size, c.Thickness, c.Type, c.CharSet, c.Edge, 0, -1);
        ASSERT_NE(font, -1);
        int size = 0, thickness = 0, type = 0, edge = 0;
        ASSERT_EQ(Font_GetHandleInfo(nullptr, &size, &thickness, font, &type, nullptr, &edge, nullptr), 0);
        EXPECT_EQ(size, c.WantSize);
        EXPECT_EQ(thickness, c.WantThickness);
        EXPECT_EQ(type, c.WantType);
        EXPECT_EQ(edge, c.WantEdge);
        EXPECT_EQ(Font_GetData(font)->CodePage, c.WantCodePage);
        EXPECT_EQ(DeleteGraph(font), -1) << "a font is no graph";
        Handle_Delete(font);
    }
}

TEST_F(FontTest, TheFortyFirstFontIsRefused) {
    std::vector<int> fonts;
    int font;
    while ((font = CreateFontToHandle(kGothic, 8, 1, 0, -1, -1, 0, -1)) != -1 && fonts.size() < 50)
        fonts.push_back(font);
    // The default font holds one of the forty.
    EXPECT_EQ(fonts.size() + (GetDefaultFontHandle() != -1 ? 1 : 0), 40u);
    for (int f : fonts)
        Handle_Delete(f);
}

TEST_F(FontTest, MeasuringFollowsLinesSpacingAndLength) {
    const int font = CreateFontToHandle(kGothic, 24, 6, 19, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const int cd = GetStringWidthWithFont(u"cd", -1, font, 0);
    EXPECT_GT(cd, 0);
    EXPECT_EQ(GetStringWidthWithFont(u"ab\ncd", -1, font, 0), cd) << "the last line's width";
    EXPECT_EQ(GetStringWidthWithFont(u"ab\n", -1, font, 0), 0);
    EXPECT_EQ(GetStringWidthWithFont(u"abcdefghij", 3, font, 0), GetStringWidthWithFont(u"abc", -1, font, 0));
    const int plain = GetStringWidthWithFont(u"スコア", -1, font, 0);
    Font_SetCharSpacing(2, font);
    EXPECT_EQ(GetStringWidthWithFont(u"スコア", -1, font, 0), plain + 3 * 2);
    Handle_Delete(font);
}

TEST_F(FontTest, WidthsAgreeWithTheFacesOwnAdvances) {
    // The game's font: 36 pixels, weight 900, 4 x 4 antialiased with an edge.
    const int font = CreateFontToHandle(kGothic, 36, 9, 19, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT reference = CreateFontW(-36, 0, 0, 0, 900, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, kGothic);
    HGDIOBJ old = SelectObject(dc, reference);
    for (const char16_t *text : {u"スコア 00012345", u"読み込み中...", u"ABCxyz"}) {
        int units = 0;
        while (text[units])
            ++units;
        SIZE extent{};
        GetTextExtentPoint32W(dc, text, units, &extent);
        const int width = GetStringWidthWithFont(text, -1, font, 0);
        // The edge adds its width on both sides of every character.
        EXPECT_NEAR(width - units * 2, extent.cx, units) << std::string(text, text + 0);
    }
    SelectObject(dc, old);
    DeleteObject(reference);
    DeleteDC(dc);
    Handle_Delete(font);
}

TEST_F(FontTest, DrawnTextStaysWithinItsMeasuredBox) {
    const int font = CreateFontToHandle(kGothic, 36, 9, 19, -1, 3, 0, -1);
    ASSERT_NE(font, -1);
    const char16_t *text = u"読み込み中...";
    const int width = GetStringWidthWithFont(text, -1, font, 0);
    ASSERT_EQ(DrawStringWithFont(20, 40, text, GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0), 0);
    const auto screen = Screen();
    Shot(screen);
    const Ink ink = InkOf(screen);
    ASSERT_GT(ink.Count, 500);
    EXPECT_GE(ink.Left, 20);
    EXPECT_LE(ink.Right, 20 + width);
    EXPECT_GE(ink.Top, 40 - 4);
    EXPECT_LE(ink.Bottom, 40 + 36 + 10);
    EXPECT_GT(ink.Right - ink.Left, width * 3 / 4);
    // White text inside a blue edge: both colours are on the screen.
    int white = 0, blue = 0;
    for (uint32_t p : screen)
        white += p == 0xFFFFFF, blue += p == 0x0000FF;
    EXPECT_GT(white, 100);
    EXPECT_GT(blue, 100);
    Handle_Delete(font);
}

TEST_F(FontTest, BadHandlesAreRefused) {
    const int font = CreateFontToHandle(kGothic, 16, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    Handle_Delete(font);
    EXPECT_EQ(DrawStringWithFont(0, 0, u"x", 0xFFFFFF, font, 0, 0), -1);
    EXPECT_EQ(GetStringWidthWithFont(u"x", -1, font, 0), -1);
    EXPECT_EQ(GetStringWidthWithFont(u"x", -1, 12345, 0), -1);
    EXPECT_GT(GetStringWidthWithFont(u"x", -1, -2, 0), 0) << "-2 is the default font";
}

} // namespace
