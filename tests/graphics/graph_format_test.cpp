// The texture format choice and the division of large pictures into
// textures: pure rules, checked against the worked examples.
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Returns a zeroed descriptor marked as a texture, so any field a case does not pass reads 0; the
// trailing parameters default to 0 so that short calls cover the plain colour cases.
GRAPH_FORMAT_DESC Desc(int depth, int alpha, int alphaTest, int drawable = 0, int kind = 0, int channels = 0,
                       int bits = 0, int isFloat = 0) {
    GRAPH_FORMAT_DESC d;
    // Zeroing the whole struct first leaves every field not assigned below at 0, so each case
    // differs from the others only in the arguments it passes.
    std::memset(&d, 0, sizeof d);
    d.TextureFlag = 1;
    d.ColorBitDepth = (uint8_t)depth;
    d.AlphaChFlag = (uint8_t)alpha;
    d.AlphaTestFlag = (uint8_t)alphaTest;
    d.DrawValidFlag = (uint8_t)drawable;
    d.CompressedKind = (uint8_t)kind;
    d.ChannelNum = (uint8_t)channels;
    d.ChannelBitDepth = (uint8_t)bits;
    d.FloatTypeFlag = (uint8_t)isFloat;
    return d;
}

TEST(GraphFormat, SelectsTheTableEntryOfEachDescriptor) {
    struct Case {
        GRAPH_FORMAT_DESC Desc;
        int Want;
    };
    const Case cases[] = {
        {Desc(32, 1, 0), 9},
        {Desc(32, 0, 1), 11},
        {Desc(32, 0, 0), 7},
        {Desc(16, 1, 0), 8},
        {Desc(16, 0, 1), 10},
        {Desc(16, 0, 0), 6},
        {Desc(32, 0, 0, 1), 34},
        {Desc(32, 1, 0, 1), 35},
        {Desc(16, 0, 0, 1), 33},
        {Desc(32, 1, 1, 1, 1), 12},
        {Desc(8, 0, 0, 0, 5), 16},
        {Desc(4, 1, 0), 2},
        {Desc(8, 0, 1), 5},
        {Desc(32, 0, 0, 0, 0, 1, 8), 25},
        {Desc(32, 0, 0, 1, 0, 2, 32, 1), 46},
        {Desc(64, 0, 0, 0, 0, 4, 16, 1), 23},
        {Desc(32, 0, 0, 0, 0, 4, 16), 22},
    };
    // Each descriptor must map to exactly its listed table index; the message names that index
    // when a case fails.
    for (const Case &c : cases)
        EXPECT_EQ(Graphics_SelectColorFormat(&c.Desc), c.Want) << "expected " << c.Want;
    // Table indices 0 through 5 must report a ColorBitDepth of 0; index 9's alpha mask is the top
    // byte; 47 and -1 lie outside the table and must give null.
    for (int i = 0; i <= 5; i++)
        EXPECT_EQ(Graphics_GetColorFormatData(i)->ColorBitDepth, 0) << "palette entries carry no colour data";
    EXPECT_EQ(Graphics_GetColorFormatData(9)->AlphaMask, 0xFF000000u);
    EXPECT_EQ(Graphics_GetColorFormatData(47), nullptr);
    EXPECT_EQ(Graphics_GetColorFormatData(-1), nullptr);
}

TEST(GraphFormat, FullMipChainCountsHalvingsToOnePixel) {
    GRAPH_CREATE_PARAM param;
    std::memset(&param, 0, sizeof param);
    param.MipMapCount = -1;
    GRAPH_FORMAT_DESC d;
    // HardwareInUse is saved and forced to 1 for the calls below, then restored, so later tests
    // see the global as it was.
    const int saved = GRAPHICS.HardwareInUse;
    GRAPHICS.HardwareInUse = 1;
    // Worked number: counting 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1 gives 10 levels; with 1000
    // x 1 the larger side decides, so the count is 10 again.
    Graphics_BuildFormatDesc(&d, &param, 1000, 1000, 0, 0, 0, 0, -1);
    EXPECT_EQ(d.MipMapCount, 10);
    Graphics_BuildFormatDesc(&d, &param, 1000, 1, 0, 0, 0, 0, -1);
    EXPECT_EQ(d.MipMapCount, 10);
    Graphics_BuildFormatDesc(&d, &param, 8, 8, 0, 0, 0, 0, 3);
    EXPECT_EQ(d.MipMapCount, 3) << "an explicit request wins";
    GRAPHICS.HardwareInUse = saved;
}

TEST(GraphFormat, TextureDivisionFollowsTheWorkedExamples) {
    struct Case {
        int Length, Max, Pow2;
        std::vector<int> Pieces;
    };
    // Worked sums: the pieces of 4696 add to it exactly (4096 + 512 + 64 + 16 + 8), while 5000's
    // leftover of 904 becomes a single 1024 and 8068's leftover of 3972 a single 4096; 1000 stays
    // whole unless TexturePow2 is set, and then it becomes 1024.
    const Case cases[] = {
        {5000, 4096, 0, {4096, 1024}}, {4696, 4096, 0, {4096, 512, 64, 16, 8}},
        {8068, 4096, 0, {4096, 4096}}, {1000, 4096, 0, {1000}},
        {1000, 4096, 1, {1024}},       {1, 4096, 1, {1}},
    };
    // Both globals are saved here and restored after the loop; ScreenWidth is fixed at 640 so that
    // every case starts from the same screen.
    const int savedPow2 = GRAPHICS.TexturePow2, savedWidth = GRAPHICS.ScreenWidth;
    GRAPHICS.ScreenWidth = 640;
    for (const Case &c : cases) {
        GRAPHICS.TexturePow2 = c.Pow2;
        int sizes[GRAPH_MAX_DIVISION];
        const int n = Graphics_CalcTextureDivision(c.Length, sizes, 1, 0, c.Max);
        // A zero or negative count compares as an empty list, so a failing call shows up as a
        // mismatch rather than as a read of unset entries.
        EXPECT_EQ(std::vector<int>(sizes, sizes + (n > 0 ? n : 0)), c.Pieces) << c.Length;
    }
    GRAPHICS.TexturePow2 = savedPow2;
    GRAPHICS.ScreenWidth = savedWidth;
}

} // namespace
