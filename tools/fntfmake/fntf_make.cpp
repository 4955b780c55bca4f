/*
 * Builds FNTF font files. FntfMake_FromFace renders the requested codes with a GDI font into
 * FNTF_MAKE_FONT glyphs, repacking GDI's padded rows into tighter ones. FntfMake_Write then writes
 * such a font as a 24-byte file header, an LZ-compressed block holding a 344-byte font header and
 * a 32-byte entry per glyph, and the glyph images. SELECTED_FONT owns the GDI font and memory DC
 * during a call, and GetGlyph wraps the two-step GetGlyphOutlineW query. The fallback functions
 * build a one-glyph font and a 128-character BMP sheet.
 */
#include "fntf_make.h"

#include <algorithm>
#include <cstring>

#include "lz_encode.h"
#include "win/wingdi.h"

namespace {

constexpr int kFileHeaderSize = 24, kFontHeaderSize = 344, kGlyphSize = 32;

// Little-endian writers; Put16 keeps only the low 16 bits of v.
void Put16(uint8_t *p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// GDI's identity transform: each FIXED value is {fraction, whole}, so the diagonal holds 1.0.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A GDI font selected into a memory DC for as long as it lives.
struct SELECTED_FONT {
    HDC Dc = nullptr;
    HFONT Font = nullptr;
    HGDIOBJ Old = nullptr;
    TEXTMETRICW Metrics{};
    // Releases any earlier font first, so Make can be called again at a new height. On failure
    // whatever was created stays held until Release, which the destructor also runs.
    bool Make(int height, int weight, const std::u16string &face) {
        Release();
        Font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                           FIXED_PITCH, face.c_str());
        if (!Font) return false;
        Dc = CreateCompatibleDC(nullptr);
        if (!Dc) return false;
        Old = SelectObject(Dc, Font);
        return GetTextMetricsW(Dc, &Metrics) != FALSE;
    }
    void Release() {
        // The previous object is selected back before the DC is deleted, so the font is no longer
        // selected when it is destroyed.
        if (Dc && Old) SelectObject(Dc, Old);
        if (Dc) DeleteDC(Dc);
        if (Font) DeleteObject(Font);
        Dc = nullptr, Font = nullptr, Old = nullptr;
    }
    ~SELECTED_FONT() { Release(); }
};

// The glyph of a code as GDI hands it out: metrics, and the image in GDI's
// row layout (rows padded to four bytes).
struct GDI_GLYPH {
    GLYPHMETRICS Metrics{};
    std::vector<uint8_t> Image;
    int Pitch = 0;
    bool Empty = true;
};

// Asks GetGlyphOutlineW for the buffer size, then for the image. Only GDI_ERROR gives false. A
// zero size or a zero-height black box gives true with Empty set and no image, as for a space.
bool GetGlyph(HDC dc, uint32_t code, UINT format, GDI_GLYPH *glyph) {
    *glyph = GDI_GLYPH{};
    const DWORD size = GetGlyphOutlineW(dc, code, format, &glyph->Metrics, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) return false;
    if (size == 0 || glyph->Metrics.gmBlackBoxY == 0) return true;
    glyph->Image.resize(size);
    if (GetGlyphOutlineW(dc, code, format, &glyph->Metrics, size, glyph->Image.data(), &kIdentity) ==
        GDI_ERROR)
        return false;
    // GDI pads rows to four bytes, so the pitch is total size over rows, kept to a multiple of 4;
    // a 60-byte image 5 rows tall gives 12.
    glyph->Pitch = static_cast<int>(size / glyph->Metrics.gmBlackBoxY) & ~3;
    glyph->Empty = false;
    return true;
}

} // namespace

std::vector<uint8_t> FntfMake_Write(const FNTF_MAKE_FONT &font) {
    // The font header and the glyph table, packed as one block.
    std::vector<uint8_t> block(kFontHeaderSize + kGlyphSize * font.Glyphs.size(), 0);
    // At most 127 UTF-16 units fill the first 254 bytes, so the 256-byte name field always ends in
    // a zero unit.
    for (size_t i = 0; i < font.Face.size() && i < 127; ++i)
        Put16(&block[2 * i], font.Face[i]);
    Put16(&block[256], font.Thickness);
    Put16(&block[258], font.Size);
    Put16(&block[260], font.LineHeight);
    Put16(&block[262], font.LeadingComp);
    block[264] = static_cast<uint8_t>(font.Italic);
    Put16(&block[266], font.Cell);
    Put16(&block[268], font.CharSet);
    Put16(&block[270], font.CodeFormat);
    Put32(&block[272], font.Extra);
    block[276] = static_cast<uint8_t>(font.ImageKind);

    std::vector<uint8_t> images;
    uint32_t workSize = 0, largeCount = 0;
    for (size_t i = 0; i < font.Glyphs.size(); ++i) {
        const FNTF_MAKE_GLYPH &g = font.Glyphs[i];
        uint8_t *entry = &block[kFontHeaderSize + kGlyphSize * i];
        Put32(entry, g.Code);
        Put16(entry + 6, g.XOffset);
        Put16(entry + 8, g.YOffset);
        Put16(entry + 10, g.Advance);
        Put16(entry + 12, g.Width);
        Put16(entry + 14, g.Height);
        // The image offset counts stored bytes from the start of the image area, whether those
        // bytes are compressed or not.
        Put32(entry + 16, static_cast<uint32_t>(images.size()));
        Put32(entry + 20, static_cast<uint32_t>(g.Pitch));
        // Codes above 16 bits are counted for the file header.
        if (g.Code >= 0x10000) ++largeCount;
        // A glyph without an image still gets an offset but adds no bytes, so the next glyph
        // starts at the same offset.
        if (g.Image.empty()) continue;
        std::vector<uint8_t> packed;
        if (font.Pack) packed = Pack_CompressLZ(g.Image.data(), g.Image.size());
        // An image is stored compressed, with entry byte 4 set to 1, only when LZ made it strictly
        // smaller; workSize tracks the largest raw size among those images.
        if (!packed.empty() && packed.size() < g.Image.size()) {
            entry[4] = 1;
            workSize = std::max(workSize, static_cast<uint32_t>(g.Image.size()));
            images.insert(images.end(), packed.begin(), packed.end());
        } else {
            images.insert(images.end(), g.Image.begin(), g.Image.end());
        }
    }
    // The header block is always compressed, unlike the images; the images start right after it,
    // at 24 plus its compressed length.
    const std::vector<uint8_t> packedBlock = Pack_CompressLZ(block.data(), block.size());
    std::vector<uint8_t> out(kFileHeaderSize, 0);
    std::memcpy(out.data(), "FNTF", 4);
    const uint32_t imageOffset = static_cast<uint32_t>(kFileHeaderSize + packedBlock.size());
    Put32(&out[8], imageOffset);
    Put32(&out[12], workSize);
    Put32(&out[16], static_cast<uint32_t>(font.Glyphs.size()));
    Put32(&out[20], largeCount);
    out.insert(out.end(), packedBlock.begin(), packedBlock.end());
    out.insert(out.end(), images.begin(), images.end());
    return out;
}

bool FntfMake_FromFace(const std::u16string &face, int size, int thickness, int imageKind,
                       const std::vector<uint32_t> &codes, FNTF_MAKE_FONT *font, std::string *error) {
    // The height GDI is asked for grows until the characters themselves are
    // size pixels tall, exactly as the engine makes its GDI fonts.
    SELECTED_FONT selected;
    if (!selected.Make(size, thickness * 100, face)) {
        *error = "the face cannot be made";
        return false;
    }
    int leadingComp = 0;
    const TEXTMETRICW first = selected.Metrics;
    const int leading = first.tmInternalLeading + first.tmExternalLeading;
    // If leading takes L of the height H, asking for size/(1 - L/H) leaves size pixels for the
    // characters. For size 16, tmHeight 16 and leading 2: 16/0.875 = 18.28, truncated to 18, so
    // extra is 2 and the font is remade at 18. leadingComp is the tmHeight gained.
    if (leading >= 1 && first.tmHeight > 0) {
        const int extra =
            static_cast<int>(size / (1.0f - static_cast<float>(leading) / first.tmHeight)) - size;
        if (!selected.Make(size + extra, thickness * 100, face)) {
            *error = "the face cannot be made at its compensated height";
            return false;
        }
        leadingComp = selected.Metrics.tmHeight - first.tmHeight;
    }
    const TEXTMETRICW &tm = selected.Metrics;
    *font = FNTF_MAKE_FONT{};
    font->Face = face;
    font->Thickness = thickness;
    font->Size = size;
    // Lines are one pixel taller than the cell height, and cells are 4 pixels wider than the
    // widest character.
    font->LineHeight = tm.tmHeight + 1;
    font->LeadingComp = leadingComp;
    font->Cell = tm.tmMaxCharWidth + 4;
    font->ImageKind = imageKind;
    // Kind 0 takes 1-bit bitmaps, kind 1 takes GRAY4, and any other value takes GRAY8.
    const UINT format = imageKind == 0 ? GGO_BITMAP : imageKind == 1 ? GGO_GRAY4_BITMAP : GGO_GRAY8_BITMAP;
    for (uint32_t code : codes) {
        GDI_GLYPH glyph;
        if (!GetGlyph(selected.Dc, code, format, &glyph)) continue; // the face has nothing for it
        FNTF_MAKE_GLYPH g;
        g.Code = code;
        // Code 32 and U+3000 keep GDI's advance but get no image or offsets. Other empty glyphs
        // get advance 0.
        const bool space = code == 32 || code == 0x3000;
        g.Advance = space || !glyph.Empty ? glyph.Metrics.gmCellIncX : 0;
        if (!space && !glyph.Empty) {
            const GLYPHMETRICS &m = glyph.Metrics;
            g.XOffset = m.gmptGlyphOrigin.x;
            // YOffset is measured from the cell's top: the ascent minus the origin's height above
            // the baseline.
            g.YOffset = tm.tmAscent - m.gmptGlyphOrigin.y;
            g.Width = static_cast<int>(m.gmBlackBoxX);
            g.Height = static_cast<int>(m.gmBlackBoxY);
            // Rows as short as the kind allows.
            g.Pitch = imageKind == 0 ? (g.Width + 7) / 8 : imageKind == 1 ? (g.Width + 1) / 2 : g.Width;
            g.Image.assign(static_cast<size_t>(g.Pitch) * g.Height, 0);
            for (int y = 0; y < g.Height; ++y) {
                const uint8_t *src = &glyph.Image[static_cast<size_t>(y) * glyph.Pitch];
                uint8_t *dst = &g.Image[static_cast<size_t>(y) * g.Pitch];
                for (int x = 0; x < g.Width; ++x) {
                    if (imageKind == 0) {
                        // Only the row padding differs between the two layouts, so bit x keeps its
                        // position in the row.
                        dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] | (src[x >> 3] & (0x80 >> (x & 7))));
                    } else if (imageKind == 1) {
                        // Levels 0..16 into nibbles 0..15, ink kept as ink.
                        const int v = src[x], n = v == 0 ? 0 : std::max(1, (v * 15 + 8) / 16);
                        // The even pixel goes in the high nibble; level 1 gives (15+8)/16 = 1 and
                        // level 16 gives 248/16 = 15.
                        dst[x >> 1] = static_cast<uint8_t>(dst[x >> 1] | (x & 1 ? n : n << 4));
                    } else {
                        // GRAY8 levels run from 0 to 64, scaled to 0 to 255; 32 becomes 127 and 64
                        // becomes 255.
                        dst[x] = static_cast<uint8_t>(std::min(255, src[x] * 255 / 64));
                    }
                }
            }
        }
        font->Glyphs.push_back(std::move(g));
    }
    return true;
}

// One glyph only, a space with advance 8 and no image, written through FntfMake_Write.
std::vector<uint8_t> FntfMake_FallbackBlock() {
    FNTF_MAKE_FONT font;
    font.Face = u"ＭＳ ゴシック";
    font.Thickness = 0;
    font.Size = 16;
    font.LineHeight = 18;
    font.LeadingComp = 0;
    font.Cell = 24;
    font.CharSet = 1;
    font.CodeFormat = -1;
    font.ImageKind = 0;
    FNTF_MAKE_GLYPH space;
    space.Code = 32;
    space.Advance = 8;
    font.Glyphs.push_back(space);
    return FntfMake_Write(font);
}

bool FntfMake_FallbackPicture(const std::u16string &face, std::vector<uint8_t> *bmp, std::string *error) {
    // A grid of 16 columns and 8 rows of 8×16 cells, 128×128 pixels; code c sits in row c/16,
    // column c%16.
    constexpr int kCellW = 8, kCellH = 16, kAcross = 16, kWidth = kCellW * kAcross, kHeight = kCellH * 8;
    // The em is the cell's height, so half-width characters are 8 pixels wide.
    SELECTED_FONT selected;
    // A negative height asks GDI for the character height rather than the cell height.
    const bool haveFace = selected.Make(-kCellH, FW_NORMAL, face);
    if (!haveFace) *error = "the face cannot be made: every character is drawn as a box";
    std::vector<bool> ink(static_cast<size_t>(kWidth) * kHeight, false);
    // Pixels are clipped to the code's own cell, so glyph parts spilling past 8×16 are dropped.
    auto plot = [&](int code, int x, int y) {
        if (x < 0 || y < 0 || x >= kCellW || y >= kCellH) return;
        ink[static_cast<size_t>(code / kAcross * kCellH + y) * kWidth + code % kAcross * kCellW + x] = true;
    };
    // Capping the ascent at the cell height keeps the baseline at most at the cell's bottom.
    const int ascent = std::min<int>(selected.Metrics.tmAscent, kCellH);
    for (int code = 0; code < 128; ++code) {
        // Control codes, 127, and every code except space when the face is missing get an outlined
        // rectangle spanning columns 1 to 6 and rows 3 to 13.
        if (code < 32 || code == 127 || (!haveFace && code != 32)) {
            for (int i = 1; i <= 6; ++i)
                plot(code, i, 3), plot(code, i, 13);
            for (int j = 3; j <= 13; ++j)
                plot(code, 1, j), plot(code, 6, j);
            continue;
        }
        GDI_GLYPH glyph;
        if (code == 32 || !GetGlyph(selected.Dc, static_cast<uint32_t>(code), GGO_BITMAP, &glyph) ||
            glyph.Empty)
            continue;
        const GLYPHMETRICS &m = glyph.Metrics;
        // Reads GDI's 1-bit rows at glyph.Pitch and places each set pixel relative to the
        // baseline.
        for (UINT y = 0; y < m.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < m.gmBlackBoxX; ++x) {
                if (glyph.Image[y * glyph.Pitch + (x >> 3)] & (0x80 >> (x & 7)))
                    plot(code, m.gmptGlyphOrigin.x + static_cast<int>(x),
                         ascent - m.gmptGlyphOrigin.y + static_cast<int>(y));
            }
        }
    }
    // A bottom-up 24-bit BMP.
    const int rowBytes = kWidth * 3;
    // The 54 bytes are a 14-byte file header and a 40-byte info header. A row is 128 × 3 = 384
    // bytes, already a multiple of four, so no row padding is needed. The positive height means
    // bottom-up rows, so row y is written at kHeight-1-y.
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes * kHeight);
    bmp->assign(54 + imageBytes, 0);
    uint8_t *p = bmp->data();
    p[0] = 'B', p[1] = 'M';
    Put32(p + 2, 54 + imageBytes);
    Put32(p + 10, 54);
    Put32(p + 14, 40);
    Put32(p + 18, kWidth);
    Put32(p + 22, kHeight);
    Put16(p + 26, 1);
    Put16(p + 28, 24);
    Put32(p + 34, imageBytes);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t *row = p + 54 + static_cast<size_t>(kHeight - 1 - y) * rowBytes;
        for (int x = 0; x < kWidth; ++x) {
            const bool on = ink[static_cast<size_t>(y) * kWidth + x];
            // Blue, green, red: white ink, magenta paper.
            row[3 * x + 0] = 255;
            row[3 * x + 1] = on ? 255 : 0;
            row[3 * x + 2] = 255;
        }
    }
    // Returns false when the face could not be made, but *bmp then still holds a full sheet of
    // boxes.
    return haveFace;
}
