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
#include "font_fixture.h"
#include "win/wingdi.h"

namespace {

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

TEST_F(FontTest, SizesPastTheCellLimitAreRefused) {
    const struct {
        const char *What;
        int Size, Edge;
    } refused[] = {
        {"larger than a cell may be", 5000, -1},
        {"wraps to a small size in 16 bits", 65536 + 24, -1},
        {"far too large", 0x7FFFFFFF, -1},
        {"an edge wider than allowed", 24, 100000},
    };
    for (const auto &c : refused)
        EXPECT_EQ(CreateFontToHandle(kGothic, c.Size, 6, c.Edge > 1 ? 1 : 0, -1, c.Edge, 0, -1), -1)
            << c.What;
    // A large size within the limit still draws.
    const int large = CreateFontToHandle(kGothic, 400, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(large, -1);
    EXPECT_GT(GetStringWidthWithFont(u"x", -1, large, 0), 100);
    EXPECT_EQ(DrawStringWithFont(0, 0, u"x", 0xFFFFFF, large, 0, 0), 0);
    Handle_Delete(large);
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

// The cache texture starts a column of cells wide and grows as cells are
// used. Glyphs cached before a growth are drawn again into the wider texture
// at their cells, edges included, and come out as they did; text drawn across
// growths (upright and turned) looks as it does once the cache has stopped
// growing.
TEST_F(FontTest, GlyphsLookTheSameAcrossCacheGrowth) {
    const char16_t first[] = u"スコア0123";
    const char16_t more[] = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよ";
    for (int vertical : {0, 1}) {
        const int font = CreateFontToHandle(kGothic, 24, 9, FONTTYPE_ANTIALIAS_4X4_EDGE, -1, 2, 0, -1);
        ASSERT_NE(font, -1);
        FONT_HANDLE_DATA *data = Font_GetData(font);
        const unsigned white = GetColor(255, 255, 255), blue = GetColor(0, 0, 255);
        auto draw = [&](const char16_t *text) {
            ClearDrawScreen(nullptr);
            DrawStringWithFont(8, 8, text, white, font, blue, vertical);
            return Screen();
        };
        const auto firstAlone = draw(first);
        ASSERT_GT(InkOf(firstAlone).Count, 200);
        const int startWidth = data->TextureCacheWidth;
        EXPECT_LT(startWidth, data->CacheWidth);

        const auto moreWhileGrowing = draw(more);
        EXPECT_GT(data->TextureCacheWidth, startWidth) << "vertical " << vertical;
        EXPECT_EQ(draw(first), firstAlone) << "vertical " << vertical;
        EXPECT_EQ(draw(more), moreWhileGrowing) << "vertical " << vertical;
        DeleteAnyHandle(font);
    }
}
