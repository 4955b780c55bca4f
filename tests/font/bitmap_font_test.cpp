// Bitmap fonts made from FNTF data, image glyphs, vertical text, a cache that
// spills within one frame, and the cache after its textures or fonts were
// re-created; all read back from the draw screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeRav.h"
#include "core/handle.h"
#include "fntf_make.h"
#include "font/font.h"
#include "font_fixture.h"
#include "graphics/graphics_hardware.h"

namespace {

// Counts the font handles in use, so a failed creation can be shown to leave none behind.
int LiveFonts() {
    return HandleManageArray[DR_HANDLE_TYPE_FONT].Num;
}

// Creates from FNTF bytes with default settings. The last argument is 0, while the queued-creation
// test passes 1.
int MakeFntfFont(const std::vector<uint8_t> &data, int edge) {
    FONT_CREATE_SETTINGS settings;
    Font_InitCreateSettings(&settings);
    return CreateFontFromFNTFData(&settings, data.data(), static_cast<int>(data.size()), edge, 0);
}

std::vector<uint32_t> Codes(const std::u32string &text) {
    return std::vector<uint32_t>(text.begin(), text.end());
}

// The pixels of a rectangle of the screen.
std::vector<uint32_t> Block(const std::vector<uint32_t> &screen, int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int row = y; row < y + h; ++row)
        out.insert(out.end(), screen.begin() + row * kWidth + x, screen.begin() + row * kWidth + x + w);
    return out;
}

// A cleared screen is 0, so any nonzero pixel counts as ink.
int CountInk(const std::vector<uint32_t> &pixels) {
    int n = 0;
    for (uint32_t p : pixels)
        n += p != 0;
    return n;
}

// A glyph of the given ink box, as 1-bit rows.
FNTF_MAKE_GLYPH SolidGlyph(uint32_t code, int w, int h, int advance) {
    FNTF_MAKE_GLYPH g;
    g.Code = code;
    g.Width = w, g.Height = h, g.Advance = advance;
    g.Pitch = (w + 7) / 8;
    g.Image.assign(static_cast<size_t>(g.Pitch) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.Image[static_cast<size_t>(y) * g.Pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return g;
}

// Holds metrics only; each test adds its own glyphs.
FNTF_MAKE_FONT SmallFont() {
    FNTF_MAKE_FONT font;
    font.Face = u"Test";
    font.Size = 16, font.LineHeight = 18, font.Cell = 24;
    return font;
}

// A font built from the same face at size 24 must match the GDI-made font in width and pixel for
// pixel. The blocks start 10 rows above each draw and are 100 rows apart.
TEST_F(FontTest, AFontMadeByTheToolDrawsWhatGdiDraws) {
    const std::u32string text = U"Ag漢字?";
    FNTF_MAKE_FONT made;
    std::string error;
    ASSERT_TRUE(FntfMake_FromFace(kGothic, 24, 6, 0, Codes(text), &made, &error)) << error;
    const int bitmap = MakeFntfFont(FntfMake_Write(made), 0);
    ASSERT_NE(bitmap, -1);
    const int gdi = CreateFontToHandle(kGothic, 24, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(gdi, -1);
    const char16_t *drawn = u"Ag漢字?";
    EXPECT_EQ(GetStringWidthWithFont(drawn, -1, bitmap, 0), GetStringWidthWithFont(drawn, -1, gdi, 0));
    ASSERT_EQ(DrawStringWithFont(10, 20, drawn, GetColor(255, 255, 255), gdi, 0, 0), 0);
    ASSERT_EQ(DrawStringWithFont(10, 120, drawn, GetColor(255, 255, 255), bitmap, 0, 0), 0);
    const auto screen = Screen();
    const auto fromGdi = Block(screen, 0, 10, 300, 60), fromData = Block(screen, 0, 110, 300, 60);
    // This guard keeps two blank blocks from passing as equal.
    EXPECT_GT(CountInk(fromGdi), 200);
    EXPECT_EQ(fromGdi, fromData);
    Handle_Delete(bitmap);
    Handle_Delete(gdi);
}

// Per the table, the type is 0, 18 or 34 by kind, plus 1 when the edge is above 0. The negative
// edge -4 is stored as 0.
TEST_F(FontTest, TheImageKindAndEdgeGiveTheFontType) {
    struct Case {
        int Kind, Edge, WantType, WantEdge;
    } cases[] = {{0, 0, 0, 0}, {0, 3, 1, 3}, {1, 2, 19, 2}, {1, 0, 18, 0}, {2, 1, 35, 1}, {2, -4, 34, 0}};
    for (const Case &c : cases) {
        FNTF_MAKE_FONT made;
        std::string error;
        ASSERT_TRUE(FntfMake_FromFace(kGothic, 20, 6, c.Kind, Codes(U"字"), &made, &error)) << error;
        const int font = MakeFntfFont(FntfMake_Write(made), c.Edge);
        ASSERT_NE(font, -1) << "kind " << c.Kind;
        int type = -1, edge = -1;
        ASSERT_EQ(Font_GetHandleInfo(nullptr, nullptr, nullptr, font, &type, nullptr, &edge, nullptr), 0);
        EXPECT_EQ(type, c.WantType) << "kind " << c.Kind << " edge " << c.Edge;
        EXPECT_EQ(edge, c.WantEdge);
        // Every kind draws its grey or 1-bit glyph.
        ClearDrawScreen(nullptr);
        // A blue edge colour is given, so edge pixels add to the ink.
        DrawStringWithFont(10, 10, u"字", GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
        EXPECT_GT(InkOf(Screen()).Count, 40) << "kind " << c.Kind;
        Handle_Delete(font);
    }
}

// Every damaged variant must return -1 and leave the live font count unchanged. The with() cases
// write 32-bit values at offsets 8, 16 and 20, and their labels tie these to the image offset, the
// glyph count and the large-code count.
TEST_F(FontTest, DamagedFntfDataGivesMinusOneAndNoHandle) {
    FNTF_MAKE_FONT made = SmallFont();
    made.Pack = false;
    made.Glyphs = {SolidGlyph('A', 6, 10, 8), SolidGlyph(0x20000, 6, 10, 8)};
    const std::vector<uint8_t> good = FntfMake_Write(made);
    const int undamaged = MakeFntfFont(good, 0);
    ASSERT_NE(undamaged, -1) << "the undamaged data loads";
    Handle_Delete(undamaged);
    uint32_t imageOffset;
    std::memcpy(&imageOffset, &good[8], 4);

    // Copies the undamaged bytes and overwrites 4 of them in host byte order.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> d = good;
        std::memcpy(&d[at], &value, 4);
        return d;
    };
    FNTF_MAKE_FONT outside = made;
    outside.Glyphs[1].Image.resize(4); // the data ends before the last image's rows do
    FNTF_MAKE_FONT shortRows = made;
    // A pitch of 0 gives rows of no bytes for a glyph 6 pixels wide.
    shortRows.Glyphs[0].Pitch = 0;
    FNTF_MAKE_FONT noRoom = made;
    noRoom.Cell = 5000;
    struct Case {
        const char *What;
        std::vector<uint8_t> Data;
    } cases[] = {
        {"another magic",
         [&] {
             auto d = good;
             d[0] = 'X';
             return d;
         }()},
        {"cut inside the file header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut inside the packed block", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"cut inside the images", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"more glyphs than the block holds", with(16, 1000)},
        {"more large codes than glyphs", with(20, 3)},
        {"fewer large codes than the table has", with(20, 0)},
        {"images past the end", with(8, static_cast<uint32_t>(good.size() + 1))},
        {"a packed image larger than the work buffer",
         [&] {
             FNTF_MAKE_FONT packed = made;
             packed.Pack = true;
             packed.Glyphs[0] = SolidGlyph('A', 64, 64, 8);
             auto d = FntfMake_Write(packed);
             // A 64 by 64 one-bit image needs 8 * 64 = 512 bytes, far more than 16.
             const uint32_t tooSmall = 16;
             std::memcpy(&d[12], &tooSmall, 4);
             return d;
         }()},
        {"an image outside the data", FntfMake_Write(outside)},
        {"rows shorter than the glyph", FntfMake_Write(shortRows)},
        {"a cell beyond any cache", FntfMake_Write(noRoom)},
    };
    for (const Case &c : cases) {
        const int before = LiveFonts();
        EXPECT_EQ(MakeFntfFont(c.Data, 0), -1) << c.What;
        EXPECT_EQ(LiveFonts(), before) << c.What;
    }
}

// 'A' has two entries, 2 by 2 and then 5 by 7, and the later one draws 35 pixels. Code 0x20000
// arrives as a surrogate pair. "A A" is three advances of 8, 24 in all. The missing 'z' in "AzA"
// adds nothing, leaving 16.
TEST_F(FontTest, TheLaterEntryOfACodeWinsAndLargeCodesDraw) {
    FNTF_MAKE_FONT made = SmallFont();
    made.Glyphs = {SolidGlyph('A', 2, 2, 8), SolidGlyph('A', 5, 7, 8), SolidGlyph(0x20000, 3, 4, 8),
                   SolidGlyph(' ', 0, 0, 8)};
    const int font = MakeFntfFont(FntfMake_Write(made), 0);
    ASSERT_NE(font, -1);
    DrawStringWithFont(10, 10, u"A", GetColor(255, 255, 255), font, 0, 0);
    EXPECT_EQ(InkOf(Screen()).Count, 5 * 7);
    ClearDrawScreen(nullptr);
    DrawStringWithFont(10, 10, u"\U00020000", GetColor(255, 255, 255), font, 0, 0);
    EXPECT_EQ(InkOf(Screen()).Count, 3 * 4);
    // A code the data does not hold costs only the spacing; the space advances.
    EXPECT_EQ(GetStringWidthWithFont(u"A A", -1, font, 0), 24);
    EXPECT_EQ(GetStringWidthWithFont(u"AzA", -1, font, 0), 16);
    Handle_Delete(font);
}

// Queued creation reads the caller's data on a loading thread; the handle is
// refused until then and works afterwards. Damaged data deletes it.
TEST_F(FontTest, QueuedCreationFromDataEndsInAUsableFont) {
    FNTF_MAKE_FONT made = SmallFont();
    made.Glyphs = {SolidGlyph('A', 5, 7, 8)};
    const std::vector<uint8_t> data = FntfMake_Write(made);
    std::vector<uint8_t> damaged = data;
    damaged[0] = 'X';
    FONT_CREATE_SETTINGS settings;
    Font_InitCreateSettings(&settings);
    // The last argument 1 queues the creation and returns a handle at once.
    const int font = CreateFontFromFNTFData(&settings, data.data(), static_cast<int>(data.size()), 0, 1);
    const int bad = CreateFontFromFNTFData(&settings, damaged.data(), static_cast<int>(damaged.size()), 0, 1);
    ASSERT_NE(font, -1);
    ASSERT_NE(bad, -1) << "queued creation answers at once";
    // Polls for up to 500 * 2 ms, about one second, processing window messages as it waits.
    for (int i = 0; i < 500 && GetPendingLoadCount() > 0; ++i) {
        ProcessWindowMessages();
        usleep(2000);
    }
    ASSERT_EQ(GetPendingLoadCount(), 0);
    EXPECT_TRUE(Font_IsValidHandle(font));
    // The damaged font's handle is gone once loading has failed.
    EXPECT_FALSE(Font_IsValidHandle(bad));
    EXPECT_EQ(DrawStringWithFont(10, 10, u"A", GetColor(255, 255, 255), font, 0, 0), 0);
    EXPECT_EQ(InkOf(Screen()).Count, 5 * 7);
    Handle_Delete(font);
}

// The 6 by 4 white graph goes at offset (1, 2) with an advance of 10. The first copy starts at x =
// 101, the second at 110, ending at 110 + 1 + 5, for 2 * 6 * 4 pixels. The red text colour tints
// the white graph to 0xFF0000.
TEST_F(FontTest, ImageGlyphsDrawTheirGraphInTheTextColour) {
    const int font = CreateFontToHandle(kGothic, 16, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const int square = MakeGraph(6, 4, 0);
    ASSERT_NE(square, -1);
    FillGraph(square, 255, 255, 255, 255);
    ASSERT_EQ(AddFontImageGlyph(font, u"★", square, 1, 2, 10), 0);
    // Half the leading compensation lifts the glyphs, so Top is 52 - lead.
    const int lead = Font_GetData(font)->LeadingComp / 2;
    DrawStringWithFont(100, 50, u"★★", GetColor(255, 0, 0), font, 0, 0);
    auto screen = Screen();
    const Ink ink = InkOf(screen);
    EXPECT_EQ(ink.Count, 2 * 6 * 4);
    EXPECT_EQ(ink.Left, 101);
    EXPECT_EQ(ink.Top, 52 - lead);
    EXPECT_EQ(ink.Right, 110 + 1 + 5);
    EXPECT_EQ(screen[static_cast<size_t>(ink.Top) * kWidth + ink.Left], 0xFF0000u);

    // Giving the code again replaces its entry; the list holds 256 codes.
    ASSERT_EQ(AddFontImageGlyph(font, u"★", square, 0, 0, 6), 0);
    int added = 1;
    // Fills the list up to 256 codes with consecutive codes from 0x4E00.
    for (char16_t c = 0x4E00; added < 256; ++c, ++added)
        ASSERT_EQ(AddFontImageGlyph(font, std::u16string(1, c).c_str(), square, 0, 0, 6), 0);
    EXPECT_EQ(AddFontImageGlyph(font, u"★", square, 0, 0, 6), 0) << "a known code still fits";
    EXPECT_EQ(AddFontImageGlyph(font, u"☆", square, 0, 0, 6), -1) << "the 257th code";
    EXPECT_EQ(AddFontImageGlyph(font, u"x", 12345, 0, 0, 6), -1) << "no graph";
    ClearDrawScreen(nullptr);
    DrawStringWithFont(100, 50, u"★", GetColor(255, 255, 255), font, 0, 0);
    EXPECT_EQ(InkOf(Screen()).Left, 100);
    DeleteGraph(square);
    Handle_Delete(font);
}

// Vertical text is the horizontal text turned 90 degrees clockwise: the
// horizontal pixel (x + u, y + v) lands on (x' + L - 1 - v, y' + u), where L
// is the line height less the leading compensation.
TEST_F(FontTest, VerticalTextIsHorizontalTextTurned) {
    struct Case {
        int Type, Edge;
    } cases[] = {{0, -1}, {19, 2}};
    // Covers a default GDI font and type 19 with edge 2. The loop also checks 4 rows above y, so
    // the edge and lifted ink are compared as well.
    for (const Case &c : cases) {
        const int font = CreateFontToHandle(kGothic, 24, 6, c.Type, -1, c.Edge, 0, -1);
        ASSERT_NE(font, -1);
        const int square = MakeGraph(3, 5, 0);
        FillGraph(square, 255, 255, 255, 255);
        AddFontImageGlyph(font, u"■", square, 2, 1, 6);
        const FONT_HANDLE_DATA *data = Font_GetData(font);
        // L is the line height less twice half the leading compensation, matching the mapping
        // given above.
        const int L = data->LineHeight - 2 * (data->LeadingComp / 2);
        const int x = 10, y = 30, vx = 400, vy = 10, w = 140, h = 40;
        ClearDrawScreen(nullptr);
        DrawStringWithFont(x, y, u"Ag字■", GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
        DrawStringWithFont(vx, vy, u"Ag字■", GetColor(255, 255, 255), font, GetColor(0, 0, 255), 1);
        const auto screen = Screen();
        Shot(screen);
        int ink = 0, wrong = 0;
        for (int v = -4; v < h; ++v) {
            for (int u = 0; u < w; ++u) {
                const uint32_t across = screen[static_cast<size_t>(y + v) * kWidth + x + u];
                const uint32_t down = screen[static_cast<size_t>(vy + u) * kWidth + vx + L - 1 - v];
                ink += across != 0;
                wrong += across != down;
            }
        }
        EXPECT_GT(ink, 200) << "type " << c.Type;
        EXPECT_EQ(wrong, 0) << "type " << c.Type;
        // Vertical text measures the same as horizontal text.
        EXPECT_EQ(GetStringWidthWithFont(u"Ag字", -1, font, 1), GetStringWidthWithFont(u"Ag字", -1, font, 0));
        DeleteGraph(square);
        Handle_Delete(font);
    }
}

// 2,000 different characters in one frame through a cache of a few slots:
// the cells are overwritten while earlier glyphs that sample them still wait
// to be drawn. The text must come out as through a cache that holds it all.
TEST_F(FontTest, AFullCacheSpillsWithoutWrongGlyphs) {
    // Both fonts are identical until the tight one's cache is cut to 7 slots. With 80 columns
    // there are 25 lines, giving the 2,000 characters.
    const int reference = CreateFontToHandle(kGothic, 8, 6, 0, -1, -1, 0, -1);
    const int tight = CreateFontToHandle(kGothic, 8, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(reference, -1);
    ASSERT_NE(tight, -1);
    FONT_HANDLE_DATA *small = Font_GetData(tight);
    small->SlotCount = 7;
    // The cache is reset after SlotCount changes, before anything is drawn with this font.
    Font_ResetCache(small);
    const int columns = kWidth / 8, rows = 2000 / columns;
    // The reference cache must hold a whole line, or it would spill too.
    ASSERT_GE(Font_GetData(reference)->SlotCount, columns);
    std::vector<std::u16string> lines(static_cast<size_t>(rows));
    char16_t code = 0x4E00;
    for (auto &line : lines)
        for (int i = 0; i < columns; ++i)
            line.push_back(code++);
    // The reference draws each line from a cache that holds the line, and
    // has it drawn before the next line may reuse its cells.
    auto draw = [&](int font, bool lineByLine) {
        ClearDrawScreen(nullptr);
        for (int r = 0; r < rows; ++r) {
            DrawStringWithFont(0, r * 9, lines[static_cast<size_t>(r)].c_str(), GetColor(255, 255, 255), font,
                               0, 0);
            // Flushing after each line draws it before the next line can reuse cells. The spilled
            // pass never flushes, so it must handle reuse itself.
            if (lineByLine) Graphics_Hardware_FlushVertexBatch(0);
        }
        return Screen();
    };
    const auto expected = draw(reference, true), spilled = draw(tight, false);
    EXPECT_GT(CountInk(expected), 20000);
    int wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        wrong += expected[i] != spilled[i];
    EXPECT_EQ(wrong, 0);
    Handle_Delete(reference);
    Handle_Delete(tight);
}

TEST_F(FontTest, FontsAndTheirCachesComeBackAfterReCreation) {
    // Type 19 with edge 2 and thickness 9, plus character spacing 3, so re-creation has
    // non-default settings to keep.
    const int font = CreateFontToHandle(kGothic, 24, 9, 19, -1, 2, 0, -1);
    ASSERT_NE(font, -1);
    Font_SetCharSpacing(3, font);
    const char16_t *text = u"スコア 00012345";
    DrawStringWithFont(10, 10, text, GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
    const auto before = Screen();
    ASSERT_GT(CountInk(before), 300);

    // Losing the cache texture (as with the device) empties the cache; the
    // next draw makes new textures and fills them again.
    FONT_HANDLE_DATA *data = Font_GetData(font);
    // Deleting the cache texture leaves one texture pending, and the next draw rebuilds it.
    DeleteGraph(data->CacheGraph);
    EXPECT_EQ(data->TexturesPending, 1);
    ClearDrawScreen(nullptr);
    DrawStringWithFont(10, 10, text, GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
    EXPECT_EQ(Screen(), before);

    // After the device was re-created every font is made again under its value.
    ASSERT_EQ(Font_RecreateAllHandles(), 0);
    EXPECT_TRUE(Font_IsValidHandle(font));
    EXPECT_EQ(Font_GetCharSpacing(font), 3);
    ClearDrawScreen(nullptr);
    DrawStringWithFont(10, 10, text, GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
    EXPECT_EQ(Screen(), before);
    Handle_Delete(font);
}

} // namespace
