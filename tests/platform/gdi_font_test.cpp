// GDI fonts over FreeType: the metrics, glyph layouts and enumeration the
// engine's font code reads, on the installed Japanese Gothic face.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "win/wingdi.h"

namespace {

// Owns a memory DC with a Shift-JIS, non-antialiased, fixed-pitch font selected into it. The
// destructor puts the DC's previous font back before deleting this one, so the font is no longer
// selected when DeleteObject runs, and only then deletes the DC.
struct SelectedFont {
    HDC Dc = CreateCompatibleDC(nullptr);
    HFONT Font;
    HGDIOBJ Old = nullptr;
    SelectedFont(int height, int weight = FW_NORMAL, const char16_t *face = u"ＭＳ ゴシック")
        : Font(CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                           FIXED_PITCH, face)) {
        if (Font) Old = SelectObject(Dc, Font);
    }
    ~SelectedFont() {
        if (Old) SelectObject(Dc, Old);
        if (Font) DeleteObject(Font);
        DeleteDC(Dc);
    }
    // Reads the metrics of the selected font, and fails the current test if the call does.
    TEXTMETRICW Metrics() const {
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(Dc, &tm));
        return tm;
    }
};

// MAT2 entries are FIXED values {fract, value}, so {0, 1} on the diagonal is 1.0 and glyphs come
// back unscaled and unrotated.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST(GdiFont, HeightsFollowGdiCellAndEmRules) {
    struct Case {
        int Height;
        int CellHeight; // -1 when the em height is what was asked
        int EmHeight;
    } cases[] = {{144, 144, -1}, {36, 36, -1}, {-100, -1, 100}, {-16, -1, 16}};
    for (const Case &c : cases) {
        SelectedFont f(c.Height);
        ASSERT_NE(f.Font, nullptr);
        const TEXTMETRICW tm = f.Metrics();
        if (c.CellHeight > 0) {
            EXPECT_NEAR(tm.tmHeight, c.CellHeight, 1) << c.Height;
        } else {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.EmHeight) << c.Height;
        }
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_GT(tm.tmInternalLeading, 0) << "the Gothic face's cell is taller than its em";
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    }
}

TEST(GdiFont, BitmapRowsArePaddedToFourBytesAndCarryInk) {
    SelectedFont f(64);
    for (UINT code : {UINT('A'), UINT(u'読'), UINT(u'ス')}) {
        GLYPHMETRICS gm{};
        // With a zero size and a null buffer, the call fills only gm and returns the number of
        // bytes the bitmap needs.
        const DWORD size = GetGlyphOutlineW(f.Dc, code, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(gm.gmBlackBoxY, 0u);
        // Monochrome rows are padded to 32 bits. A black box 40 pixels wide gives (40 + 31) / 32 *
        // 4 = 8 bytes a row.
        const DWORD pitch = size / gm.gmBlackBoxY;
        EXPECT_EQ(pitch % 4, 0u);
        EXPECT_EQ(pitch, (gm.gmBlackBoxX + 31) / 32 * 4);
        EXPECT_EQ(size, pitch * gm.gmBlackBoxY);
        std::vector<uint8_t> bits(size);
        EXPECT_EQ(GetGlyphOutlineW(f.Dc, code, GGO_BITMAP, &gm, size, bits.data(), &kIdentity), size);
        // Each set bit is one inked pixel, so the popcount sum is the glyph's pixel coverage.
        int ink = 0;
        for (uint8_t b : bits)
            ink += __builtin_popcount(b);
        EXPECT_GT(ink, 20) << code;
        EXPECT_EQ(GetGlyphOutlineW(f.Dc, code, GGO_BITMAP, &gm, size - 1, bits.data(), &kIdentity), GDI_ERROR)
            << "a buffer one byte short is refused";
        EXPECT_GT(gm.gmCellIncX, 0);
        // gmptGlyphOrigin.y is the top of the black box above the baseline, so it cannot rise past
        // the ascent; one pixel of rounding is allowed.
        EXPECT_LE(gm.gmptGlyphOrigin.y, f.Metrics().tmAscent + 1);
    }
}

TEST(GdiFont, GreyLevelsStayInTheirRange) {
    SelectedFont f(48);
    struct Case {
        UINT Format;
        int Max;
    } cases[] = {{GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
    for (const Case &c : cases) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(f.Dc, u'■', c.Format, &gm, 0, nullptr, &kIdentity);
        ASSERT_NE(size, GDI_ERROR);
        EXPECT_EQ(size / gm.gmBlackBoxY, (gm.gmBlackBoxX + 3) / 4 * 4);
        std::vector<uint8_t> bits(size);
        ASSERT_EQ(GetGlyphOutlineW(f.Dc, u'■', c.Format, &gm, size, bits.data(), &kIdentity), size);
        int top = 0;
        for (uint8_t b : bits)
            top = std::max(top, int(b));
        EXPECT_EQ(top, c.Max) << "a filled square reaches full coverage";
    }
    GLYPHMETRICS gm{};
    // GGO_NATIVE outlines are refused and report GDI_ERROR.
    EXPECT_EQ(GetGlyphOutlineW(f.Dc, 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
}

TEST(GdiFont, SpacesHaveAnAdvanceAndNoImage) {
    SelectedFont f(32);
    // 0x3000 is the ideographic space. A size of 0 means no bitmap, but gmCellIncX is still
    // filled.
    for (UINT code : {UINT(' '), UINT(0x3000)}) {
        GLYPHMETRICS gm{};
        EXPECT_EQ(GetGlyphOutlineW(f.Dc, code, GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u) << code;
        EXPECT_GT(gm.gmCellIncX, 0) << code;
    }
}

TEST(GdiFont, ExtentIsTheSumOfTheAdvancesAndBoldIsHeavier) {
    SelectedFont regular(40), black(40, 900);
    // The text has 8 characters before its terminator, which is why the calls below pass 8.
    const char16_t text[] = u"スコア 0123";
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(regular.Dc, text, 8, &extent));
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        GLYPHMETRICS gm{};
        // Only gm is wanted here; adding up each gmCellIncX gives the advance sum that the extent
        // must equal.
        GetGlyphOutlineW(regular.Dc, text[i], GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
        sum += gm.gmCellIncX;
    }
    EXPECT_EQ(extent.cx, sum);
    EXPECT_EQ(extent.cy, regular.Metrics().tmHeight);

    auto ink = [](HDC dc) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(dc, u'読', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
        std::vector<uint8_t> bits(size);
        GetGlyphOutlineW(dc, u'読', GGO_GRAY8_BITMAP, &gm, size, bits.data(), &kIdentity);
        int total = 0;
        for (uint8_t b : bits)
            total += b;
        return total;
    };
    // Ink is the sum of the GRAY8 levels of 読. Weight 900 must cover more than 5/4 of the regular
    // weight's total.
    EXPECT_GT(ink(black.Dc), ink(regular.Dc) * 5 / 4);
}

// Mappings of font files in this process.
int FontFileMappings() {
    // Counts the lines of this process's memory map whose path ends in a font extension.
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        for (const char *ext : {".ttf", ".otf", ".ttc"})
            if (line.size() > 4 && line.compare(line.size() - 4, 4, ext) == 0) ++count;
    }
    return count;
}

// Fonts of one face read it through one mapping of its file, each at its own
// size, and the mapping goes with the last of them.
TEST(GdiFont, FontsOfOneFaceShareOneMappingOfItsFile) {
    // Taken first because other font mappings may already exist in the process.
    const int before = FontFileMappings();
    {
        SelectedFont small(16), large(64), bold(32, 900);
        ASSERT_TRUE(small.Font && large.Font && bold.Font);
        // Three fonts of one face, at three sizes and two weights, add only one mapping.
        EXPECT_EQ(FontFileMappings(), before + 1);
        GLYPHMETRICS gmSmall{}, gmLarge{};
        ASSERT_NE(GetGlyphOutlineW(small.Dc, u'読', GGO_BITMAP, &gmSmall, 0, nullptr, &kIdentity), GDI_ERROR);
        ASSERT_NE(GetGlyphOutlineW(large.Dc, u'読', GGO_BITMAP, &gmLarge, 0, nullptr, &kIdentity), GDI_ERROR);
        // The 64 font must be more than three times as tall as the 16 font, so each font keeps its
        // own size.
        EXPECT_GT(gmLarge.gmBlackBoxY, gmSmall.gmBlackBoxY * 3);
    }
    // Leaving the scope deletes all three fonts, and with the last of them the mapping is gone.
    EXPECT_EQ(FontFileMappings(), before);
}

// Adds one to the int that lParam points to; returning nonzero lets the enumeration go on.
int CALLBACK CountFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM lParam) {
    ++*reinterpret_cast<int *>(lParam);
    return 1;
}

TEST(GdiFont, EnumerationFindsInstalledFacesOnly) {
    struct Case {
        const char16_t *Face;
        int Found;
    } cases[] = {{u"ＭＳ ゴシック", 1}, {u"ms gothic", 1}, {u"IPAGothic", 1}, {u"No Such Face 123", 0}};
    for (const Case &c : cases) {
        LOGFONTW lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        // lf is zero-initialized, so the copied name stays terminated.
        for (int i = 0; c.Face[i]; ++i)
            lf.lfFaceName[i] = c.Face[i];
        int count = 0;
        EnumFontFamiliesExW(nullptr, &lf, CountFace, reinterpret_cast<LPARAM>(&count), 0);
        EXPECT_EQ(count, c.Found);
    }
}

TEST(GdiFont, TextOutInksAnEightBitSection) {
    SelectedFont f(24);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 64;
    // A negative height makes the DIB top-down, so row 0 is the top row where TextOutW at (0, 0)
    // draws.
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    // An 8-bit DIB needs a colour table. BITMAPINFO holds only one RGBQUAD, so the header is built
    // in a larger buffer.
    std::vector<uint8_t> header(sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD));
    auto *withPalette = reinterpret_cast<BITMAPINFO *>(header.data());
    *withPalette = info;
    for (int i = 0; i < 256; ++i)
        withPalette->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
    HBITMAP dib = CreateDIBSection(f.Dc, withPalette, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ old = SelectObject(f.Dc, dib);
    SetTextColor(f.Dc, RGB(255, 255, 255));
    SetBkColor(f.Dc, RGB(0, 0, 0));
    SetBkMode(f.Dc, OPAQUE);
    ASSERT_TRUE(TextOutW(f.Dc, 0, 0, u"A", 1));
    int ink = 0;
    // A row of 64 one-byte pixels is already a multiple of 4, so the bits are exactly 64 * 32
    // bytes with no padding.
    for (int i = 0; i < 64 * 32; ++i)
        ink += static_cast<uint8_t *>(bits)[i] != 0;
    EXPECT_GT(ink, 10);
    // The DIB is deselected before it is deleted.
    SelectObject(f.Dc, old);
    DeleteObject(dib);
}

} // namespace
