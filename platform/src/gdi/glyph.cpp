// Glyph images and text extents of GDI fonts, rendered by FreeType in the
// layouts GDI hands out: bitmaps with rows padded to four bytes, grey levels
// 0..4, 0..16 or 0..64, metrics in GLYPHMETRICS.
#include <cstring>
#include <mutex>
#include <vector>

#include "gdi/font.h"

namespace {

// Code points of UTF-16 text: a pair of surrogates is one character.
std::vector<char32_t> CodePoints(LPCWSTR text, int count) {
    // Each UTF-16 unit becomes one code point unless a high surrogate is directly followed by a
    // low one. An unpaired surrogate, or a high surrogate in the last place, passes through as its
    // own value, so the output is never longer than count.
    std::vector<char32_t> out;
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        // The pair's two 10-bit halves join above 0x10000: for D83D DE00, (0x3D << 10) is 0xF400,
        // plus 0x200 plus 0x10000 gives 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// The top grey value of each grey bitmap format, so a pixel is stored as 0..levels. Zero marks
// every other format, and GetGlyphOutlineW uses that zero to tell grey requests from the rest.
int GreyLevels(UINT format) {
    switch (format) {
    case GGO_GRAY2_BITMAP:
        return 4;
    case GGO_GRAY4_BITMAP:
        return 16;
    case GGO_GRAY8_BITMAP:
        return 64;
    default:
        return 0;
    }
}

// The text extent of code points in the font: the sum of the advances.
int Extent(GdiFont *font, const std::vector<char32_t> &codes) {
    // Each glyph is loaded the way TextOutW draws it (hinted for mono), so the measured width
    // matches the drawn one. A code the face cannot load adds nothing. Extent takes no lock
    // itself: all three callers hold GDI_FONT.Lock around it.
    int width = 0;
    for (char32_t c : codes) {
        if (GdiFont_LoadGlyph(font, c, false, true)) width += GdiFont_Advance(font);
    }
    return width;
}

} // namespace

// The MAT2 transform is ignored: images come straight from the font's size, weight and slant.
// Metrics are filled before any image is written, so a size query still returns them.
DWORD GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, GLYPHMETRICS *lpgm, DWORD cjBuffer,
                       LPVOID pvBuffer, const MAT2 *) {
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!font || !lpgm) return GDI_ERROR;
    // The glyph-index flag and the 0x0100 bit are masked off so that format compares against the
    // plain GGO values; the glyph-index flag is read again from fuFormat when the glyph is loaded.
    const UINT format = fuFormat & ~static_cast<UINT>(GGO_GLYPH_INDEX | 0x0100 /* unhinted */);
    const bool mono = format == GGO_BITMAP;
    const int levels = GreyLevels(format);
    if (format != GGO_METRICS && !mono && levels == 0) return GDI_ERROR; // outlines are not offered

    // The glyph slot belongs to the face and is shared by every font call, so the lock covers
    // loading, rendering and every read of the slot below.
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    if (!GdiFont_LoadGlyph(font, uChar, (fuFormat & GGO_GLYPH_INDEX) != 0, mono)) return GDI_ERROR;
    FT_GlyphSlot slot = font->Face->glyph;
    const int advance = GdiFont_Advance(font);
    // An outline with no points (a space, say) is not rendered and takes the empty-glyph path,
    // keeping only its advance.
    const bool blank = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0;
    if (!blank && FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return GDI_ERROR;
    const FT_Bitmap &bitmap = slot->bitmap;
    const int width = blank ? 0 : static_cast<int>(bitmap.width),
              height = blank ? 0 : static_cast<int>(bitmap.rows);

    *lpgm = GLYPHMETRICS{};
    // The cell advance is reported for every glyph, empty ones included.
    lpgm->gmCellIncX = static_cast<short>(advance);
    if (width == 0 || height == 0) {
        // An empty glyph: GDI reports a one-pixel box and no image.
        lpgm->gmBlackBoxX = lpgm->gmBlackBoxY = 1;
        return 0;
    }
    lpgm->gmBlackBoxX = static_cast<UINT>(width);
    lpgm->gmBlackBoxY = static_cast<UINT>(height);
    lpgm->gmptGlyphOrigin.x = slot->bitmap_left;
    lpgm->gmptGlyphOrigin.y = slot->bitmap_top;
    // GGO_METRICS still renders the glyph, because the black box and origin come from the rendered
    // bitmap.
    if (format == GGO_METRICS) return 0;

    // Mono rows are one bit per pixel padded to four bytes: width 10 gives (10 + 31) / 32 * 4 = 4
    // bytes. Grey rows are one byte per pixel padded to four: width 10 gives 12.
    const int pitch = mono ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
    const DWORD size = static_cast<DWORD>(pitch) * static_cast<DWORD>(height);
    // A null buffer or a zero size is a size query: the byte count is returned and nothing is
    // written.
    if (!pvBuffer || cjBuffer == 0) return size;
    if (cjBuffer < size) return GDI_ERROR;
    auto *out = static_cast<uint8_t *>(pvBuffer);
    // The padding at the end of each row must read as zero, so the whole image is cleared before
    // the rows are copied in.
    std::memset(out, 0, size);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t *dest = out + static_cast<size_t>(y) * pitch;
        if (mono) {
            // FreeType's mono rows are most significant bit first, as GDI's are, so the (width +
            // 7) / 8 bytes holding pixels are copied as they are.
            std::memcpy(dest, row, static_cast<size_t>((width + 7) / 8));
        } else {
            for (int x = 0; x < width; ++x)
                dest[x] = static_cast<uint8_t>((row[x] * levels + 127) / 255);
        }
    }
    return size;
}

// lpABC must hold wLast - wFirst + 1 entries. A character the face cannot load gets all zeros, and
// the call still succeeds.
BOOL GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, ABC *lpABC) {
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!font || !lpABC || wLast < wFirst) return FALSE;
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    for (UINT c = wFirst; c <= wLast; ++c) {
        ABC &abc = lpABC[c - wFirst];
        abc = ABC{};
        if (!GdiFont_LoadGlyph(font, c, false, true)) continue;
        const int advance = GdiFont_Advance(font);
        FT_Glyph_Metrics &m = font->Face->glyph->metrics;
        // The A width is the left bearing in whole pixels, taken from the 26.6 value by dropping
        // its six fraction bits.
        abc.abcA = static_cast<int>(m.horiBearingX >> 6);
        // The B width is the ink width grown by the embolden amount, rounded up to whole pixels.
        abc.abcB = static_cast<UINT>((m.width + font->Embolden + 63) >> 6);
        // C takes what remains so that A + B + C equals the advance: advance 8, A 1 and B 5 give C
        // 2.
        abc.abcC = advance - abc.abcA - static_cast<int>(abc.abcB);
    }
    return TRUE;
}

// Glyph indices are written only while lpGlyphs is set and nGlyphs has room; nGlyphs is then set
// to the number written. The width is measured over all the text either way.
DWORD GetCharacterPlacementW(HDC hdc, LPCWSTR lpString, int nCount, int, GCP_RESULTSW *lpResults, DWORD) {
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!font || !lpString || nCount < 0 || !lpResults) return 0;
    const std::vector<char32_t> codes = CodePoints(lpString, nCount);
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    UINT written = 0;
    for (char32_t c : codes) {
        if (!lpResults->lpGlyphs || written >= lpResults->nGlyphs) break;
        lpResults->lpGlyphs[written++] = static_cast<WCHAR>(FT_Get_Char_Index(font->Face, c));
    }
    lpResults->nGlyphs = written;
    const int width = Extent(font, codes);
    const DWORD result =
        static_cast<DWORD>(width & 0xFFFF) | static_cast<DWORD>(font->Metrics.tmHeight & 0xFFFF) << 16;
    // Zero would read as failure, so an empty text in a font of height zero still returns 1.
    return result ? result : 1;
}

// A count of zero with a null string is accepted and yields width 0 with the font's full height.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, SIZE *psizl) {
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!font || !psizl || c < 0 || (c > 0 && !lpString)) return FALSE;
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    psizl->cx = Extent(font, CodePoints(lpString, c));
    psizl->cy = font->Metrics.tmHeight;
    return TRUE;
}

// The previous colour is returned; a handle that is not a DC gets 0xFFFFFFFF and changes nothing.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
    GdiDC *dc = Gdi_AsDC(hdc);
    if (!dc) return 0xFFFFFFFFu;
    const COLORREF old = dc->TextColor;
    dc->TextColor = color;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    GdiDC *dc = Gdi_AsDC(hdc);
    if (!dc) return 0xFFFFFFFFu;
    const COLORREF old = dc->BkColor;
    dc->BkColor = color;
    return old;
}

int SetBkMode(HDC hdc, int mode) {
    GdiDC *dc = Gdi_AsDC(hdc);
    // Only TRANSPARENT and OPAQUE are accepted; any other mode returns 0 and leaves the DC as it
    // was.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int old = dc->BkMode;
    dc->BkMode = mode;
    return old;
}

namespace {

// The value a DIB pixel takes for a colour: its palette entry for 8-bit
// sections (the nearest one), the colour itself for 32-bit ones.
uint32_t PixelValue(const GdiBitmap *bm, COLORREF color) {
    // A COLORREF keeps red in its low byte and blue in its third byte.
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // Sections that are not 8-bit get an opaque 0xFFRRGGBB value; Plot writes it only into 32-bit
    // sections.
    if (bm->BitCount != 8)
        return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    // The nearest palette entry is found by squared RGB distance, and ties keep the lower index
    // because of the strict comparison. Red (255, 0, 0) against an entry (250, 0, 0) scores 25.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD &q = bm->Colors[i];
        const int d = (q.rgbRed - r) * (q.rgbRed - r) + (q.rgbGreen - g) * (q.rgbGreen - g) +
                      (q.rgbBlue - b) * (q.rgbBlue - b);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return static_cast<uint32_t>(best);
}

void Plot(GdiBitmap *bm, int x, int y, uint32_t value) {
    if (x < 0 || y < 0 || x >= bm->Width || y >= bm->Height) return;
    // Bottom-up sections store picture row y at Height - 1 - y: with Height 10, row 0 of the
    // picture is memory row 9.
    uint8_t *row = bm->Bits + static_cast<size_t>(bm->TopDown ? y : bm->Height - 1 - y) * bm->Pitch;
    if (bm->BitCount == 8)
        row[x] = static_cast<uint8_t>(value);
    else if (bm->BitCount == 32)
        std::memcpy(row + x * 4, &value, 4);
}

} // namespace

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    GdiDC *dc = Gdi_AsDC(hdc);
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!dc || !font || c < 0 || (c > 0 && !lpString)) return FALSE;
    GdiBitmap *bm = dc->Selected;
    // Drawing into a DC without an 8-bit or 32-bit section succeeds without doing anything.
    if (!bm || !bm->Bits || (bm->BitCount != 8 && bm->BitCount != 32)) return TRUE; // nothing to draw into
    const std::vector<char32_t> codes = CodePoints(lpString, c);
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    const uint32_t ink = PixelValue(bm, dc->TextColor);
    // The opaque background is filled over the text's extent by the font height before any glyph,
    // so the glyphs land on top of it.
    if (dc->BkMode == OPAQUE) {
        const uint32_t paper = PixelValue(bm, dc->BkColor);
        const int width = Extent(font, codes);
        for (int py = y; py < y + font->Metrics.tmHeight; ++py) {
            for (int px = x; px < x + width; ++px)
                Plot(bm, px, py, paper);
        }
    }
    int pen = x;
    // Glyph bitmaps hang from the baseline: with y 10, ascent 12 and bitmap_top 9, a glyph's first
    // row lands on row 13.
    const int baseline = y + font->Metrics.tmAscent;
    for (char32_t code : codes) {
        // A code the face cannot load is skipped without moving the pen, as Extent measures it.
        if (!GdiFont_LoadGlyph(font, code, false, true)) continue;
        const int advance = GdiFont_Advance(font);
        FT_GlyphSlot slot = font->Face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap &glyph = slot->bitmap;
            for (unsigned row = 0; row < glyph.rows; ++row) {
                for (unsigned column = 0; column < glyph.width; ++column) {
                    // Mono bitmaps hold eight pixels a byte, most significant bit first; only set
                    // bits are plotted, so ink never erases what lies underneath.
                    if (glyph.buffer[row * glyph.pitch + column / 8] & (0x80 >> (column % 8))) {
                        Plot(bm, pen + slot->bitmap_left + static_cast<int>(column),
                             baseline - slot->bitmap_top + static_cast<int>(row), ink);
                    }
                }
            }
        }
        // The pen advances even when rendering failed, so the characters that follow keep their
        // places.
        pen += advance;
    }
    return TRUE;
}
