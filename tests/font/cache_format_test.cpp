// Glyphs go from the cache's CPU copy into the cache texture (16-bit with an
// alpha bit for plain and edged fonts, 32-bit with alpha for antialiased
// ones) and come out in the exact text and edge colours: full white stays
// full white through every conversion on the way.
#include <gtest/gtest.h>

#include "DeRav.h"
#include "font_fixture.h"

namespace {

TEST_F(FontTest, CachedGlyphsKeepTheExactColours) {
    for (const int type : {FONTTYPE_NORMAL, FONTTYPE_EDGE, FONTTYPE_ANTIALIAS, FONTTYPE_ANTIALIAS_4X4_EDGE}) {
        const int font = CreateFontToHandle(kGothic, 28, 6, type, -1, -1, 0, -1);
        ASSERT_NE(font, -1);
        const bool antialias = (type & FONTTYPE_ANTIALIAS) != 0;
        ClearDrawScreen(nullptr);
        DrawStringWithFont(10, 20, u"文字ABC", GetColor(255, 255, 255), font, GetColor(0, 0, 255), 0);
        int white = 0, blue = 0, other = 0;
        for (uint32_t p : Screen()) {
            if (!p) continue;
            white += p == 0xFFFFFF;
            blue += p == 0x0000FF;
            other += p != 0xFFFFFF && p != 0x0000FF;
        }
        EXPECT_GT(white, 200) << "type " << type;
        if (type & FONTTYPE_EDGE) {
            EXPECT_GT(blue, 100) << "type " << type;
        }
        if (!antialias) {
            EXPECT_EQ(other, 0) << "type " << type << ": only the two colours";
        }
        DeleteAnyHandle(font);
    }
}

} // namespace
