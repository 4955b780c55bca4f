// A font of size S gives characters S pixels high, whatever the face's own
// leading: checked for every size the game and programs use against FreeType
// itself, loading the face that fontconfig gives for the Windows face name's
// stand-in, outside the engine and its GDI stand-in.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "DeRav.h"
#include "font_fixture.h"

namespace {

// The face fontconfig picks for a family, opened with FreeType.
struct ReferenceFace {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    explicit ReferenceFace(const char *family) {
        if (FT_Init_FreeType(&Library) != 0 || !FcInit()) return;
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern *match = FcFontMatch(nullptr, pattern, &result);
        FcChar8 *file = nullptr;
        int index = 0;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FT_New_Face(Library, reinterpret_cast<const char *>(file), index, &Face);
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    ~ReferenceFace() {
        if (Face) FT_Done_Face(Face);
        if (Library) FT_Done_FreeType(Library);
    }
    // The advances of the characters at a pixel size, as a 1-bit rendering lays them out.
    int Width(const char16_t *text, int size) {
        FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(size));
        int width = 0;
        for (; *text; ++text) {
            if (FT_Load_Char(Face, *text, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return -1;
            width += static_cast<int>((Face->glyph->advance.x + 32) >> 6);
        }
        return width;
    }
};

// Full-width characters are one em wide, so an em a pixel short shows in
// every one of them; the half-width ones check the scale in between.
TEST_F(FontTest, EverySizeGivesTheFacesCharactersAtThatHeight) {
    ReferenceFace reference("IPAGothic");
    ASSERT_NE(reference.Face, nullptr) << "the Gothic stand-in is installed";
    const char16_t *text = u"あ国ＡAg1";
    std::string wrong;
    for (int size = 8; size <= 72; ++size) {
        // Weight 400: no emboldening widens the advances.
        const int font = CreateFontToHandle(kGothic, size, 4, 0, -1, -1, 0, -1);
        ASSERT_NE(font, -1) << size;
        const int width = GetStringWidthWithFont(text, -1, font, 0);
        const int expected = reference.Width(text, size);
        EXPECT_EQ(GetStringWidthWithFont(u"あ", -1, font, 0), size) << "one em at size " << size;
        // Supersampled types make the face four or eight times larger and scale the glyphs down.
        for (const int type : {FONTTYPE_ANTIALIAS_4X4, FONTTYPE_ANTIALIAS_8X8}) {
            const int fine = CreateFontToHandle(kGothic, size, 4, type, -1, -1, 0, -1);
            ASSERT_NE(fine, -1) << size;
            EXPECT_EQ(GetStringWidthWithFont(u"あ", -1, fine, 0), size)
                << "type " << type << " size " << size;
            DeleteAnyHandle(fine);
        }
        if (width != expected)
            wrong += " " + std::to_string(size) + " (" + std::to_string(width) + " for " +
                     std::to_string(expected) + ")";
        DeleteAnyHandle(font);
    }
    EXPECT_EQ(wrong, "") << "sizes whose characters come out at another height";
}

} // namespace
