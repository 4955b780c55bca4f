// GDI fonts: the font object with its fallbacks, the metrics the cache and the
// layout read (cell, line height, leading compensation), and one glyph at a
// time as a bitmap handed to the glyph conversion.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "font/font.h"
#include "system/system_fatal.h"
#include "window/window.h"

namespace {

// GDI character sets by CHAR_SET.
const BYTE kGdiCharSet[7] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET, CHINESEBIG5_CHARSET,
                             GB2312_CHARSET,  ANSI_CHARSET,     ANSI_CHARSET};

const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Creates a fixed-pitch, non-antialiased GDI font at the given cell height. The thickness is
// scaled by 100 into the GDI weight, so 4 asks for weight 400. It returns null when GDI refuses,
// and the callers use that to walk their fallbacks.
HFONT MakeFont(int height, int thickness, int italic, BYTE charSet, const char16_t *face) {
    return CreateFontW(height, 0, 0, 0, thickness * 100, static_cast<DWORD>(italic), 0, 0, charSet,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// State shared between Font_EnumFaceNames and the enumeration callback. With Names null it only
// looks for Face and sets Found. Otherwise it collects distinct names, each row holding at most 31
// units plus a terminator, and a Maximum of 0 means no limit.
struct FACE_SEARCH {
    char16_t (*Names)[64];
    int Maximum;
    int Count;
    const char16_t *Face;
    int Found;
};

// GDI calls this once per enumerated font; returning 0 stops the enumeration and 1 continues it.
int CALLBACK EnumFaceCallback(const LOGFONTW *lf, const TEXTMETRICW *, DWORD, LPARAM lParam) {
    auto *search = reinterpret_cast<FACE_SEARCH *>(lParam);
    const char16_t *name = lf->lfFaceName;
    // Existence mode compares unit by unit and requires both strings to end together, so a face
    // that only starts with the wanted name does not count.
    if (!search->Names) {
        int i = 0;
        while (name[i] && name[i] == search->Face[i])
            ++i;
        if (name[i] == search->Face[i]) search->Found = 1;
        return 1;
    }
    if (name[0] == u'@') return 1; // vertical-writing faces
    // A family can be reported more than once, so a name whose first 32 units match a stored row
    // is dropped.
    for (int i = 0; i < search->Count; ++i) {
        if (std::memcmp(search->Names[i], name, sizeof(char16_t) * 32) == 0) return 1;
    }
    // At most 31 units are copied into a zeroed row, which keeps every stored name terminated.
    if (search->Maximum == 0 || search->Count < search->Maximum) {
        std::memset(search->Names[search->Count], 0, sizeof search->Names[0]);
        for (int i = 0; i < 31 && name[i]; ++i)
            search->Names[search->Count][i] = name[i];
    }
    ++search->Count;
    // With a limit, enumeration stops once Count reaches it; for example, Maximum 16 stops after
    // the sixteenth distinct name.
    return search->Maximum != 0 && search->Count >= search->Maximum ? 0 : 1;
}

} // namespace

// Gives how many times larger the glyphs are drawn before being counted down: 4 for types 18 and
// 19, 8 for 34 and 35, and 1 otherwise. CFont multiplies the asked size by this factor.
int Font_SupersamplingFactor(int fontType) {
    if (fontType == 18 || fontType == 19) return 4;
    if (fontType == 34 || fontType == 35) return 8;
    return 1;
}

// Lists face names for a character-set index, using the default set for indices outside 0..6. With
// names null it instead returns 1 if face exists and 0 otherwise. With a list, the result is the
// number of names stored, capped at maximum.
int Font_EnumFaceNames(char16_t (*names)[64], int maximum, const char16_t *face, int charSetIndex) {
    HDC screen = GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = charSetIndex < 0 || charSetIndex > 6 ? DEFAULT_CHARSET : kGdiCharSet[charSetIndex];
    // lf is zero-initialised, so copying at most 31 units leaves the face name terminated.
    for (int i = 0; face && face[i] && i < 31; ++i)
        lf.lfFaceName[i] = face[i];
    // An absent face becomes an empty string, so the callback's comparison has something to read.
    FACE_SEARCH search{names, maximum, 0, face ? face : u"", 0};
    EnumFontFamiliesExW(screen, &lf, EnumFaceCallback, reinterpret_cast<LPARAM>(&search), 0);
    if (screen) ReleaseDC(nullptr, screen);
    return names ? (maximum ? (search.Count < maximum ? search.Count : maximum) : search.Count)
                 : search.Found;
}

// Builds the GDI font for a handle and derives Cell, LineHeight and LeadingComp from its metrics.
// It returns 0, or -1 after logging when the window is gone, no font can be made or the cell is
// too large. With checkFace, a face not listed for the asked character set drops the set to index
// 0. A face that yields no glyph outlines switches the handle to TextOutW drawing into an 8-bit
// DIB section the size of the cell.
int CFont(FONT_HANDLE_DATA *font, int checkFace) {
    if (WINDOW.Destroyed) return -1;
    if (font->IsBitmapFont) return 0;
    FONT_GDI_DATA &gdi = *font->Gdi;
    const int factor = Font_SupersamplingFactor(font->FontType);
    const int height = font->Size * factor;
    int extra = 0, firstHeight = 0;
    TEXTMETRICW tm{};
    // The first pass measures the face's leading, the second asks for the cell
    // that leaves the characters their height; the face's rounding may still
    // leave the characters a pixel off, which the passes after it correct.
    constexpr int kMaxPasses = 6;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // Each pass replaces the previous font object, so only the font from the last executed
        // pass survives.
        FontWin_DeleteFontObject(font);
        if (font->Face[0]) {
            // The face check runs once; later passes only change the height.
            if (checkFace && pass == 0) {
                char16_t names[16][64];
                const int count = Font_EnumFaceNames(names, 16, font->Face, font->CharSet);
                bool listed = false;
                for (int i = 0; i < count && i < 16; ++i) {
                    int k = 0;
                    while (names[i][k] && names[i][k] == font->Face[k])
                        ++k;
                    listed = listed || names[i][k] == font->Face[k];
                }
                // When all 16 rows are filled, the face may lie past the list, so the existence
                // query decides.
                if (!listed && count >= 16) {
                    listed = Font_EnumFaceNames(nullptr, 0, font->Face, font->CharSet) != 0;
                }
                if (!listed) font->CharSet = 0;
            }
            // Fallbacks with the asked face: the asked character set, then the default set, then
            // the Shift-JIS set.
            gdi.Font = MakeFont(height + extra, font->Thickness, font->Italic, kGdiCharSet[font->CharSet],
                                font->Face);
            if (!gdi.Font)
                gdi.Font =
                    MakeFont(height + extra, font->Thickness, font->Italic, DEFAULT_CHARSET, font->Face);
            if (!gdi.Font)
                gdi.Font =
                    MakeFont(height + extra, font->Thickness, font->Italic, SHIFTJIS_CHARSET, font->Face);
            if (!gdi.Font) {
                Log_PrintfUTF16(u"指定のフォントの作成に失敗しました\n");
                return -1;
            }
        } else {
            // With no face named, a fixed fallback face is tried first, then the same face without
            // italic in the default set, then GDI's own choice with a null face.
            gdi.Font = MakeFont(height + extra, font->Thickness, font->Italic, kGdiCharSet[font->CharSet],
                                u"ＭＳ ゴシック");
            if (!gdi.Font)
                gdi.Font = MakeFont(height + extra, font->Thickness, 0, DEFAULT_CHARSET, u"ＭＳ ゴシック");
            if (!gdi.Font) gdi.Font = MakeFont(height + extra, font->Thickness, 0, DEFAULT_CHARSET, nullptr);
            if (!gdi.Font) {
                Log_PrintfUTF16(u"フォントの作成に失敗しました\n");
                return -1;
            }
        }
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc) {
            Log_PrintfUTF16(u"デバイスコンテキストの取得に失敗しました\n");
            return -1;
        }
        // The font is selected only long enough to read its metrics, and the old object is put
        // back before the DC is deleted.
        HGDIOBJ old = SelectObject(dc, gdi.Font);
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        DeleteDC(dc);
        if (pass == 0) {
            // With height 16, tmHeight 20 and leading 4, the cell is asked at 16 / (1 - 4/20) =
            // 20, so extra becomes 4.
            const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
            // A face without leading, or with metrics that would make the divisor zero or
            // negative, keeps the first font unchanged and gets no compensation.
            if (leading < 1 || tm.tmHeight <= 0 || leading >= tm.tmHeight) {
                font->LeadingComp = 0;
                break;
            }
            // Grow the cell so that the characters themselves get the asked height.
            extra =
                static_cast<int>(std::lround(height / (1.0 - static_cast<double>(leading) / tm.tmHeight))) -
                height;
            // firstHeight is kept so LeadingComp can report how much the cell grew over the first
            // font.
            firstHeight = tm.tmHeight;
            continue;
        }
        // em is the character height without internal leading, and it is the value compared with
        // the asked height.
        const int em = tm.tmHeight - tm.tmInternalLeading;
        // The loop stops on an exact match, on a non-positive em, or on the last pass. LeadingComp
        // is the growth over the first pass in unsupersampled pixels: 24 against 20 at factor 4
        // gives 1.
        if (em == height || em <= 0 || pass == kMaxPasses - 1) {
            font->LeadingComp = static_cast<uint16_t>(std::max(0, tm.tmHeight - firstHeight) / factor);
            break;
        }
        // Move the cell by the missing pixels scaled to the cell, at least one.
        const long step = std::lround(static_cast<double>(height - em) * tm.tmHeight / em);
        extra += static_cast<int>(step != 0 ? step : (height > em ? 1 : -1));
        // The requested height is never allowed below 1.
        if (height + extra < 1) extra = 1 - height;
    }
    // Italic cells are widened by 35 percent plus 5.4 pixels for the slant. A maximum character
    // width of 16 at factor 1 gives (2160 + 540) / 100 = 27, while the plain case gives 16 + 4 =
    // 20. LineHeight adds one pixel to the unsupersampled cell height.
    const int cell =
        font->Italic ? (tm.tmMaxCharWidth * 135 / factor + 540) / 100 : tm.tmMaxCharWidth / factor + 4;
    const int lineHeight = tm.tmHeight / factor + 1;
    // A face with very wide characters can make cells past what a cache holds.
    if (cell < 1 || cell > kFontMaxCell || lineHeight < 1 || lineHeight > kFontMaxCell) {
        Log_PrintfUTF16(u"フォントのサイズが大きすぎます  Size:%d\n", font->Size);
        return -1;
    }
    // Cell and LineHeight are written only after the size check, so a rejected font leaves their
    // old values.
    font->Cell = static_cast<uint16_t>(cell);
    font->LineHeight = static_cast<int16_t>(lineHeight);

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gdi.Font);
    GLYPHMETRICS gm{};
    // A space glyph is requested only to learn whether the face gives outlines at all; its bitmap
    // is not kept.
    const DWORD probe = GetGlyphOutlineW(dc, ' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (probe == GDI_ERROR) {
        // No glyph outlines: draw with TextOutW into an 8-bit section instead.
        gdi.TextOutMode = 1;
        font->CacheBits = 16;
        // TextOutW yields only ink, so antialiased and supersampled types fall back to 1-bit ones:
        // 2, 18 and 34 become 0, and 3, 19 and 35 become 1.
        if (font->FontType == 2 || font->FontType == 18 || font->FontType == 34) font->FontType = 0;
        if (font->FontType == 3 || font->FontType == 19 || font->FontType == 35) font->FontType = 1;
        // The header is followed by 256 palette entries, one for each 8-bit index.
        auto *info = static_cast<BITMAPINFO *>(DR_ALLOC(sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD)));
        if (!info) System_FatalErrorUTF16(u"メモリの確保に失敗しました in CFont");
        std::memset(info, 0, sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD));
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = font->Cell;
        // A negative height makes the section top-down, so row 0 of DibBits is the top of the
        // cell.
        info->bmiHeader.biHeight = -font->Cell;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 8;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(font->Cell) * font->Cell;
        // Palette entry i carries i in its blue and red channels.
        for (int i = 0; i < 256; ++i)
            info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
        void *bits = nullptr;
        gdi.Dib = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
        gdi.DibBits = static_cast<uint8_t *>(bits);
        DR_FREE(info);
        BITMAP bm{};
        // The row pitch is read back from the section rather than computed, and it stays 0 when no
        // section was made.
        if (gdi.Dib) GetObjectW(gdi.Dib, sizeof bm, &bm);
        gdi.DibPitch = bm.bmWidthBytes;
    }
    return 0;
}

// Frees only the GDI font object and clears the pointer, so a second call or a call with no font
// does nothing.
int FontWin_DeleteFontObject(FONT_HANDLE_DATA *font) {
    if (font->Gdi && font->Gdi->Font) {
        DeleteObject(font->Gdi->Font);
        font->Gdi->Font = nullptr;
    }
    return 0;
}

// Frees the greyscale outline buffer, the font and the DIB section, and nulls each of them,
// leaving the GDI data ready for another CFont.
int FontWin_Release(FONT_HANDLE_DATA *font) {
    FONT_GDI_DATA &gdi = *font->Gdi;
    if (gdi.GreyBuffer) DR_FREE(gdi.GreyBuffer);
    gdi.GreyBuffer = nullptr;
    gdi.GreyBufferSize = 0;
    FontWin_DeleteFontObject(font);
    if (gdi.Dib) DeleteObject(gdi.Dib);
    gdi.Dib = nullptr;
    gdi.DibBits = nullptr;
    return 0;
}

// Opens the shared batch DC that FontWin_GetGlyph measures and draws with, so it must come before
// any FontWin_GetGlyph call and be paired with FontWin_EndGlyphs. The metrics read here supply the
// ascent used to place each glyph. In TextOut mode the DIB section is selected, so TextOutW paints
// white on an opaque black background over the previous glyph.
int FontWin_BeginGlyphs(FONT_HANDLE_DATA *font) {
    FONT.BatchDC = CreateCompatibleDC(nullptr);
    if (!FONT.BatchDC)
        System_FatalErrorUTF16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    FONT.BatchOldFont = SelectObject(FONT.BatchDC, font->Gdi->Font);
    if (!FONT.BatchOldFont)
        System_FatalErrorUTF16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    GetTextMetricsW(FONT.BatchDC, &FONT.BatchMetrics);
    FONT.BatchOldBitmap = nullptr;
    if (font->Gdi->TextOutMode) {
        FONT.BatchOldBitmap = SelectObject(FONT.BatchDC, font->Gdi->Dib);
        SetTextColor(FONT.BatchDC, RGB(255, 255, 255));
        SetBkColor(FONT.BatchDC, RGB(0, 0, 0));
        SetBkMode(FONT.BatchDC, OPAQUE);
    }
    return 0;
}

int FontWin_EndGlyphs(FONT_HANDLE_DATA *font) {
    // The DC's original font and bitmap are selected back before the DC is deleted, which releases
    // the handle's font and DIB section from it.
    SelectObject(FONT.BatchDC, FONT.BatchOldFont);
    if (font->Gdi->TextOutMode && FONT.BatchOldBitmap) SelectObject(FONT.BatchDC, FONT.BatchOldBitmap);
    DeleteDC(FONT.BatchDC);
    FONT.BatchDC = nullptr;
    return 0;
}

// Renders one code point with the batch DC and passes the bitmap to Font_PutGlyphToCache, together
// with a kind that tells how its bytes are laid out. It returns -1 when a GDI call fails, and
// otherwise the result of the cache call.
int FontWin_GetGlyph(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int transfer) {
    FONT_GDI_DATA &gdi = *font->Gdi;
    char16_t units[3] = {};
    int unitCount = 1;
    // Code points past U+FFFF become a surrogate pair; for example, 0x1F600 gives 0xD83D followed
    // by 0xDE00.
    if (code >= 0x10000) {
        units[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        unitCount = 2;
    } else {
        units[0] = static_cast<char16_t>(code);
    }
    if (gdi.TextOutMode) {
        SIZE extent{};
        // In TextOut mode the glyph is drawn at the section's top-left corner, and its text extent
        // becomes the width, height and advance. Kind 5 makes any nonzero palette index ink.
        GetTextExtentPoint32W(FONT.BatchDC, units, unitCount, &extent);
        TextOutW(FONT.BatchDC, 0, 0, units, unitCount);
        return Font_PutGlyphToCache(font, slot, code, 0, 5, gdi.DibBits, extent.cx, extent.cy, gdi.DibPitch,
                                    0, 0, extent.cx, transfer);
    }
    UINT format = GGO_BITMAP;
    int kind = 0;
    // The kind tells the cache how to read the bitmap. Kind 0 is one bit per pixel, kinds 1 and 2
    // are 4x and 8x supersampled bit images, 6 holds levels 0..16 per byte and 7 holds levels
    // 0..64.
    switch (font->FontType) {
    case 0:
    case 1:
        format = GGO_BITMAP;
        kind = 0;
        break;
    case 18:
    case 19:
        format = GGO_BITMAP;
        kind = 1;
        break;
    case 34:
    case 35:
        format = GGO_BITMAP;
        kind = 2;
        break;
    case 2:
    case 3:
        // The 64-level format is requested only for 32-bit texture caches; other antialiased
        // caches get 16 levels.
        if (font->UsesTexture && font->CacheBits == 32) {
            format = GGO_GRAY8_BITMAP;
            kind = 7;
        } else {
            format = GGO_GRAY4_BITMAP;
            kind = 6;
        }
        break;
    // Unknown types request metrics only, which return size 0 and so register an empty slot.
    default:
        format = GGO_METRICS;
        kind = 0;
        break;
    }
    UINT request = static_cast<UINT>(code);
    // GetGlyphOutlineW takes a single UINT, so a supplementary character is first shaped into a
    // glyph index and then requested by index.
    if (code >= 0x10000) {
        WCHAR glyphs[2] = {};
        GCP_RESULTSW results{};
        results.lStructSize = sizeof results;
        results.lpGlyphs = glyphs;
        results.nGlyphs = 2;
        if (GetCharacterPlacementW(FONT.BatchDC, units, unitCount, 0, &results, GCP_GLYPHSHAPE) == 0) {
            Log_PrintfUTF16(u"Win32API GetCharacterPlacement が失敗しました\n");
            return -1;
        }
        request = glyphs[0];
        format |= GGO_GLYPH_INDEX;
    }
    GLYPHMETRICS gm{};
    // This call passes a null buffer, so it returns the bitmap size in bytes and fills gm.
    const DWORD size = GetGlyphOutlineW(FONT.BatchDC, request, format, &gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) {
        Log_PrintfUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // Spaces register a blank slot whose advance is the cell increment. Transfer is 0 because a
    // blank slot has no texels.
    if (code == 32 || code == FONT.FullWidthSpace) {
        return Font_PutGlyphToCache(font, slot, code, 1, kind, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 0);
    }
    if (size == 0)
        return Font_PutGlyphToCache(font, slot, code, 0, kind, nullptr, 0, 0, 0, 0, 0, 0, transfer);
    // Outline bitmap rows are padded to 4-byte multiples, so size divided by the row count is the
    // pitch: 96 bytes for 24 rows gives 4.
    const int pitch = static_cast<int>(size / gm.gmBlackBoxY) & ~3;
    // The buffer holds gmBlackBoxY + 1 zero rows before the image, then the image, then one zero
    // row after it.
    const int needed = static_cast<int>(size) + static_cast<int>(gm.gmBlackBoxY + 2) * pitch;
    if (gdi.GreyBufferSize < needed) {
        // The buffer only ever grows, and smaller glyphs reuse it.
        if (gdi.GreyBuffer) DR_FREE(gdi.GreyBuffer);
        gdi.GreyBuffer = static_cast<uint8_t *>(DR_ALLOC(static_cast<size_t>(needed)));
        if (!gdi.GreyBuffer)
            System_FatalErrorUTF16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
        gdi.GreyBufferSize = needed;
    }
    std::memset(gdi.GreyBuffer, 0, static_cast<size_t>(needed));
    // Zero rows before and after the glyph: the downsampler reads above it.
    uint8_t *image = gdi.GreyBuffer + static_cast<size_t>(gm.gmBlackBoxY + 1) * pitch;
    if (GetGlyphOutlineW(FONT.BatchDC, request, format, &gm, size, image, &kIdentity) == GDI_ERROR) {
        Log_PrintfUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // yOffset is the distance from the cell top, taken as the batch ascent, down to the top of the
    // black box.
    return Font_PutGlyphToCache(font, slot, code, 0, kind, image, static_cast<int>(gm.gmBlackBoxX),
                                static_cast<int>(gm.gmBlackBoxY), pitch, gm.gmptGlyphOrigin.x,
                                FONT.BatchMetrics.tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX, transfer);
}
