/*
 * Renders text into coverage masks and paints them onto a Canvas with FreeType. FindFontFile asks
 * fontconfig for the file that best matches a family name. Face opens that file at the style's
 * pixel size for a single call. Layout walks the characters left to right, emboldening and
 * rasterising each glyph. RenderTextMask writes glyph coverage into a mask of the canvas's size,
 * MeasureText only sums the advances, and PaintMask blends a mask onto the canvas through a
 * shading callback.
 */
#include "text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>

namespace {

std::string FindFontFile(const char *family) {
    std::string path;
    FcInit();
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *file = nullptr;
    // Returns an empty path when fontconfig finds no match or the match names no file.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<char *>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

struct Face {
    FT_Library Library = nullptr;
    FT_Face Handle = nullptr;
    // On any failure Handle stays null, which Layout treats as a missing font; the destructor
    // releases only what was created.
    explicit Face(const TEXT_STYLE &style) {
        const std::string file = FindFontFile(style.Family);
        if (file.empty() || FT_Init_FreeType(&Library) != 0) return;
        if (FT_New_Face(Library, file.c_str(), 0, &Handle) != 0) {
            Handle = nullptr;
            return;
        }
        // A width of 0 makes FreeType use the height for both dimensions.
        FT_Set_Pixel_Sizes(Handle, 0, static_cast<FT_UInt>(style.PixelSize));
    }
    ~Face() {
        if (Handle) FT_Done_Face(Handle);
        if (Library) FT_Done_FreeType(Library);
    }
};

// Lays out the text, calling draw for every rendered glyph; returns the advance.
int Layout(const TEXT_STYLE &style, const std::u32string &text,
           const std::function<void(const FT_Bitmap &, int left, int top, int pen)> &draw) {
    Face face(style);
    if (!face.Handle) {
        std::fprintf(stderr, "hikari_assets: no font for family %s\n", style.Family);
        return -1;
    }
    int pen = 0;
    for (char32_t c : text) {
        // Outlines are loaded instead of embedded bitmaps so that emboldening can apply. A
        // character that fails to load is skipped and adds no advance.
        if (FT_Load_Char(face.Handle, c, FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = face.Handle->glyph;
        if (style.Embolden > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // FreeType lengths are in 1/64 pixel, so an Embolden of 1.5 grows the outline by 96
            // units.
            FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(style.Embolden * 64));
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && draw) {
            draw(slot->bitmap, slot->bitmap_left, slot->bitmap_top, pen);
        }
        // The advance is in 1/64 pixel; the shift drops each glyph's fraction. Glyphs are placed
        // without kerning.
        pen += static_cast<int>(slot->advance.x >> 6);
    }
    return pen;
}

} // namespace

int RenderTextMask(const TEXT_STYLE &style, const std::u32string &text, int x, int baseline, int width,
                   int height, std::vector<float> &mask) {
    // The mask is cleared even when no face is found, so a -1 result leaves it all zero.
    mask.assign(static_cast<size_t>(width) * height, 0.0f);
    return Layout(style, text, [&](const FT_Bitmap &bitmap, int left, int top, int pen) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int px = x + pen + left + static_cast<int>(column);
                const int py = baseline - top + static_cast<int>(row);
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                float &m = mask[static_cast<size_t>(py) * width + px];
                // Overlapping glyphs keep the larger coverage rather than summing past 1.
                m = std::max(m, bitmap.buffer[row * bitmap.pitch + column] / 255.0f);
            }
        }
    });
}

int MeasureText(const TEXT_STYLE &style, const std::u32string &text) {
    return Layout(style, text, nullptr);
}

void PaintMask(Canvas &canvas, const std::vector<float> &mask,
               const std::function<Color(float, float)> &shade) {
    for (int y = 0; y < canvas.Height; ++y) {
        for (int x = 0; x < canvas.Width; ++x) {
            // The mask must hold Width * Height values in row order; pixels with zero coverage are
            // not touched.
            const float m = mask[static_cast<size_t>(y) * canvas.Width + x];
            if (m > 0) BlendOver(canvas, x, y, shade(x + 0.5f, y + 0.5f), m);
        }
    }
}
