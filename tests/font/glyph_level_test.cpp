// Antialiased glyph levels on the texture cache: a level L of 1 to 64 is drawn
// with alpha 4L - 1, so fully covered pixels are the text colour itself and
// the faintest coverage still shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DeRav.h"
#include "font_fixture.h"

namespace {

TEST_F(FontTest, AntialiasedLevelsReachTheFullColourAndKeepTheFaintest) {
    const struct {
        const char *What;
        int Type;
    } cases[] = {{"grey levels from the face", FONTTYPE_ANTIALIAS},
                 {"8 x 8 coverage counts", FONTTYPE_ANTIALIAS_8X8}};
    for (const auto &c : cases) {
        ClearDrawScreen(nullptr);
        const int font = CreateFontToHandle(kGothic, 48, 6, c.Type, -1, -1, 0, -1);
        ASSERT_NE(font, -1) << c.What;
        ASSERT_EQ(DrawStringWithFont(10, 20, u"国あ/", GetColor(255, 255, 255), font, 0, 0), 0);
        const auto screen = Screen();
        std::set<int> levels;
        int grey = 0, off = 0;
        for (uint32_t p : screen) {
            const int v = p & 0xFF;
            if (!v) continue;
            EXPECT_TRUE(p == (0x010101u * v)) << "white text stays grey";
            levels.insert(v);
            grey += v != 255;
            off += v % 4 != 3;
        }
        EXPECT_EQ(*levels.rbegin(), 255) << c.What << ": full coverage is the full colour";
        EXPECT_EQ(off, 0) << c.What << ": every level is 4L - 1";
        EXPECT_GT(grey, 50) << c.What << ": the edges are antialiased";
        EXPECT_GT(levels.size(), 8u) << c.What;
        DeleteAnyHandle(font);
    }
}

} // namespace
