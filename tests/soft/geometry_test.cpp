// Which texel each destination pixel takes in the scaled blit, the triangle,
// the quadrilateral mapper and the rotated blit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "soft_fixture.h"

namespace {

// A w x h 32-bit source whose pixel (x, y) has blue x + 1 and green y + 1.
void Numbered(Img &src) {
    for (int y = 0; y < src.m.Height; y++)
        for (int x = 0; x < src.m.Width; x++)
            src.Set(x, y, Bgra(x + 1, y + 1, 0, 0));
}

// Source column shown by each pixel of row y from x0 to x1 (-1: not drawn).
std::vector<int> Columns(Img &dest, int y, int x0, int x1) {
    std::vector<int> out;
    for (int x = x0; x <= x1; x++)
        out.push_back((int)(dest.Get(x, y) & 0xFF) - 1);
    return out;
}

} // namespace

TEST(SoftScaled, TexelColumnsOfOrdinaryAndFastVariants) {
    struct Row {
        int srcW, destW, clipLeft;
        std::vector<int> ordinary, fast;
    } rows[] = {
        {4, 8, 0, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {4, 6, 0, {0, 0, 1, 2, 2, 3}, {0, 0, 1, 2, 2, 3}},
        {3, 5, 0, {0, 0, 1, 1, 2}, {0, 0, 1, 1, 2}},
        {8, 4, 0, {0, 2, 4, 6}, {0, 1, 3, 5}},
        {8, 3, 0, {0, 2, 5}, {0, 2, 5}},
        {8, 4, 1, {2, 4, 6}, {2, 3, 5}},
    };
    for (const Row &r : rows) {
        Img src(r.srcW, 1, 1);
        Numbered(src);
        RECT rect = {10 - r.clipLeft, 0, 10 - r.clipLeft + r.destW, 2};
        for (bool fast : {false, true}) {
            SoftReset();
            RECT area = {10, 0, 100, 100};
            MemImg_SetDrawArea(&area);
            // Mode 0 without anything else is a fast variant; adding onto
            // black at 255 is an ordinary one and leaves the texel as it is.
            MemImg_SetBlendMode(fast ? 0 : 2, 255);
            Img dest(40, 2, 1);
            MemImg_DrawImageScaled(&dest.m, &src.m, &rect, 0, nullptr);
            const std::vector<int> &expect = fast ? r.fast : r.ordinary;
            EXPECT_EQ(Columns(dest, 0, 10, 10 + (int)expect.size() - 1), expect)
                << r.srcW << " to " << r.destW << (fast ? " fast" : " ordinary") << " clip " << r.clipLeft;
            EXPECT_EQ(dest.Get(10 + (int)expect.size(), 0), 0u);
        }
    }
}

TEST(SoftScaled, MirrorsAndHandsSameSizeToTheOneToOneBlit) {
    SoftReset();
    Img src(4, 2, 1);
    Numbered(src);
    Img dest(8, 4, 1);
    RECT mirrored = {4, 2, 0, 0};
    MemImg_DrawImageScaled(&dest.m, &src.m, &mirrored, 0, nullptr);
    EXPECT_EQ(Columns(dest, 0, 0, 3), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ((dest.Get(0, 0) >> 8) & 0xFF, 2u) << "vertical mirror: last row first";
    // Same size, unmirrored: the 1:1 blit with its halving form (1 over 1 gives 0).
    MemImg_SetBlendMode(1, 128);
    Img one(1, 1, 1), target(4, 4, 1);
    one.Set(0, 0, Bgra(1, 1, 1, 0));
    target.Fill(Bgra(1, 1, 1, 0));
    RECT same = {0, 0, 1, 1}, flipped = {2, 0, 1, 1};
    MemImg_DrawImageScaled(&target.m, &one.m, &same, 0, nullptr);
    MemImg_DrawImageScaled(&target.m, &one.m, &flipped, 0, nullptr);
    EXPECT_EQ(target.Get(0, 0), 0u);
    EXPECT_EQ(target.Get(1, 0), Bgra(1, 1, 1, 0));
    // Empty or degenerate rectangles draw nothing.
    RECT flat = {0, 1, 4, 1};
    MemImg_DrawImageScaled(&target.m, &one.m, &flat, 0, nullptr);
    EXPECT_EQ(target.Get(0, 1), Bgra(1, 1, 1, 0));
}

TEST(SoftTriangle, FillRuleOfASplitRectangle) {
    SoftReset();
    MemImg_SetBlendMode(2, 255);
    Img dest(20, 20, 1);
    const int x1 = 3, y1 = 4, x2 = 9, y2 = 8;
    MEMIMG_TRIANGLE_VERTEX a[3] = {{x1, y1, 0, 0}, {x2, y1, 0, 0}, {x1, y2, 0, 0}};
    MEMIMG_TRIANGLE_VERTEX b[3] = {{x2, y1, 0, 0}, {x1, y2, 0, 0}, {x2, y2, 0, 0}};
    MemImg_DrawTexturedTriangle(&dest.m, nullptr, a, 0, nullptr, Bgra(1, 0, 0, 0));
    MemImg_DrawTexturedTriangle(&dest.m, nullptr, b, 0, nullptr, Bgra(1, 0, 0, 0));
    int twice = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            int v = (int)(dest.Get(x, y) & 0xFF);
            bool inside = x >= x1 && x <= x2 && y >= y1 && y < y2;
            EXPECT_EQ(v > 0, inside) << x << "," << y;
            twice += v == 2;
        }
    EXPECT_GT(twice, 0) << "the shared diagonal is blended twice";
    // Collinear vertices draw nothing.
    Img other(10, 10, 1);
    MEMIMG_TRIANGLE_VERTEX line[3] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {5, 5, 0, 0}};
    MemImg_DrawTexturedTriangle(&other.m, nullptr, line, 0, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(other.Pixels(), std::vector<uint32_t>(100, 0));
}

TEST(SoftTriangle, LowerRightSegmentStartsOneUnitRightOfTheMiddle) {
    SoftReset();
    Img dest(10, 10, 1);
    MEMIMG_TRIANGLE_VERTEX v[3] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 5, 0, 0}};
    MemImg_DrawTexturedTriangle(&dest.m, nullptr, v, 0, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(dest.Get(1, 3), 0xFFFFFFFFu);
    EXPECT_EQ(dest.Get(2, 3), 0u);
}

TEST(SoftTriangle, TextureIsNeitherWrappedNorClamped) {
    SoftReset();
    Img tex(4, 1, 1);
    Numbered(tex);
    Img dest(20, 4, 1);
    // u runs from -5 at column 0 to 5 at column 10.
    MEMIMG_TRIANGLE_VERTEX v[3] = {{0, 0, -5, 0}, {10, 0, 5, 0}, {0, 2, -5, 1}};
    MemImg_DrawTexturedTriangle(&dest.m, &tex.m, v, 0, nullptr, 0);
    EXPECT_EQ(Columns(dest, 0, 0, 10), (std::vector<int>{-1, -1, -1, -1, -1, 0, 1, 2, 3, -1, -1}));
}

TEST(SoftQuad, MapsTheSourceOntoFourCorners) {
    struct Row {
        const char *what;
        int corners[8];
        int x, y;     // a destination pixel
        int col, row; // the texel it shows, -1: none
    } rows[] = {
        {"1:1 top-left", {10, 10, 14, 10, 10, 13, 14, 13}, 10, 10, 0, 0},
        {"1:1 bottom-right", {10, 10, 14, 10, 10, 13, 14, 13}, 13, 12, 3, 2},
        {"1:1 column 14 is outside the texture", {10, 10, 14, 10, 10, 13, 14, 13}, 14, 11, -1, -1},
        {"1:1 row 13 is not visited", {10, 10, 14, 10, 10, 13, 14, 13}, 12, 13, -1, -1},
        {"mirrored: texel 0 at column 14", {14, 10, 10, 10, 14, 13, 10, 13}, 14, 10, 0, 0},
        {"mirrored: column 10 fails the bounds", {14, 10, 10, 10, 14, 13, 10, 13}, 10, 11, -1, -1},
        {"doubled", {10, 10, 18, 10, 10, 16, 18, 16}, 13, 15, 1, 2},
    };
    for (const Row &r : rows) {
        SoftReset();
        Img src(4, 3, 1), dest(30, 30, 1);
        Numbered(src);
        MemImg_DrawImageQuad(&dest.m, &src.m, r.corners, 0, nullptr);
        uint32_t px = dest.Get(r.x, r.y);
        EXPECT_EQ((int)(px & 0xFF) - 1, r.col) << r.what;
        EXPECT_EQ((int)((px >> 8) & 0xFF) - 1, r.row) << r.what;
    }
}

// The grid form maps texels at pixel centres and fills by the top-left rule:
// a pixel on an edge that two cells share is drawn once, never twice.
TEST(SoftQuadGrid, MapsAtPixelCentresAndDrawsEachPixelOnce) {
    SoftReset();
    {
        // 4 by 3 texels onto 6 by 6 pixels: a texel and a half across, two
        // down; the texel is the one under the pixel's centre.
        Img src(4, 3, 1), dest(30, 30, 1);
        Numbered(src);
        const float corners[8] = {10, 10, 16, 10, 10, 16, 16, 16};
        MemImg_DrawImageQuadGrid(&dest.m, &src.m, corners, 0, nullptr);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 30; x++) {
                const uint32_t px = dest.Get(x, y);
                const bool inside = x >= 10 && x < 16 && y >= 10 && y < 16;
                ASSERT_EQ(px != 0, inside) << x << "," << y;
                if (!inside) continue;
                EXPECT_EQ((int)(px & 0xFF) - 1, (int)((x - 10 + 0.5) * 4 / 6)) << x << "," << y;
                EXPECT_EQ((int)((px >> 8) & 0xFF) - 1, (y - 10) / 2) << x << "," << y;
            }
    }
    // Added once per pixel, where the cells' edges run through pixel centres
    // (every grid corner lies on a half pixel): a pixel drawn by two
    // triangles would read 2.
    Img one(4, 3, 1), dest(48, 48, 1);
    one.Fill(Bgra(1, 1, 1, 255));
    MemImg_SetBlendMode(2, 255);
    const float trapezoid[8] = {10.5f, 10.5f, 31.5f, 10.5f, 3.5f, 38.5f, 38.5f, 38.5f};
    MemImg_DrawImageQuadGrid(&dest.m, &one.m, trapezoid, 0, nullptr);
    int drawn = 0;
    for (uint32_t px : dest.Pixels()) {
        EXPECT_TRUE((px & 0xFFFFFF) == 0 || (px & 0xFFFFFF) == 0x010101) << std::hex << px;
        drawn += (px & 0xFFFFFF) != 0;
    }
    // (21 + 35) / 2 * 28 pixels, give or take the pixels the slanted edges cut.
    EXPECT_NEAR(drawn, 784, 30);
    SoftReset();
}

TEST(SoftRotated, PlacesAndTurnsThePicture) {
    struct Row {
        const char *what;
        float angle, scale;
        int turn;
        int x, y, col, row;
    } rows[] = {
        {"angle 0: texel (0, 0)", 0.0f, 1.0f, 0, 18, 19, 0, 0},
        {"angle 0: texel (2, 1) on the centre", 0.0f, 1.0f, 0, 20, 20, 2, 1},
        {"angle 0: right of the picture", 0.0f, 1.0f, 0, 22, 20, -1, -1},
        {"turned: texel column 3 on the left", 0.0f, 1.0f, 1, 19, 18, 3, 0},
        {"turned: column 22", 0.0f, 1.0f, 1, 22, 20, 0, 2},
        {"quarter turn clockwise: top-left goes top-right", 1.5707964f, 1.0f, 0, 21, 18, 0, 0},
        {"quarter turn: centre", 1.5707964f, 1.0f, 0, 20, 20, 2, 1},
        {"negative scale: half turn", 0.0f, -1.0f, 0, 22, 21, 0, 0},
    };
    for (const Row &r : rows) {
        SoftReset();
        Img src(4, 3, 1), dest(40, 40, 1);
        Numbered(src);
        MemImg_DrawImageRotated(&dest.m, &src.m, 20, 20, r.angle, r.scale, 0, r.turn, nullptr);
        uint32_t px = dest.Get(r.x, r.y);
        EXPECT_EQ((int)(px & 0xFF) - 1, r.col) << r.what;
        EXPECT_EQ((int)((px >> 8) & 0xFF) - 1, r.row) << r.what;
    }
    // NaN and infinite angles or scales draw nothing.
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (auto [angle, scale] : {std::pair<float, float>{nan, 1.0f}, {0.0f, nan}, {0.0f, inf}, {inf, 1.0f}}) {
        SoftReset();
        Img src(4, 3, 1), dest(40, 40, 1);
        Numbered(src);
        MemImg_DrawImageRotated(&dest.m, &src.m, 20, 20, angle, scale, 0, 0, nullptr);
        EXPECT_EQ(dest.Pixels(), std::vector<uint32_t>(1600, 0)) << angle << " " << scale;
    }
}

// Corners far outside the destination: each routine draws what lies in the
// draw area, the texel the exact mapping puts there, and passes over the
// rows outside it (walked one by one, the triangles' 2^40 rows would not
// finish). The 9 by 9 source shows its middle texel (4, 4) all over.
TEST(SoftFarCorners, EachRoutineDrawsItsPartInTheArea) {
    constexpr int64_t far = MEMIMG_FAR_LIMIT / 2;
    struct Row {
        const char *what;
        std::function<void(Img &dest, Img &src)> draw;
    } rows[] = {
        {"scaled, the whole of int",
         [](Img &d, Img &s) {
             const RECT r = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             MemImg_DrawImageScaled(&d.m, &s.m, &r, 0, nullptr);
         }},
        {"scaled, mirrored",
         [](Img &d, Img &s) {
             const RECT r = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
             MemImg_DrawImageScaled(&d.m, &s.m, &r, 0, nullptr);
         }},
        {"rotated at a scale of 1e9",
         [](Img &d, Img &s) { MemImg_DrawImageRotated(&d.m, &s.m, 8, 8, 0.4f, 1e9f, 0, 0, nullptr); }},
        {"rotated and turned at a scale of 1e9",
         [](Img &d, Img &s) { MemImg_DrawImageRotated(&d.m, &s.m, 8, 8, 2.0f, 1e9f, 0, 1, nullptr); }},
        {"quad with corners 2^39 away",
         [](Img &d, Img &s) {
             const int64_t c[8] = {-far, -far, far, -far, -far, far, far, far};
             MemImg_DrawImageQuad64(&d.m, &s.m, c, 0, nullptr);
         }},
        {"triangles with corners 2^39 away",
         [](Img &d, Img &s) {
             const MEMIMG_TRIANGLE_VERTEX a[3] = {{-far, -far, 0, 0}, {far, -far, 9, 0}, {-far, far, 0, 9}};
             const MEMIMG_TRIANGLE_VERTEX b[3] = {{far, -far, 9, 0}, {-far, far, 0, 9}, {far, far, 9, 9}};
             MemImg_DrawTexturedTriangle(&d.m, &s.m, a, 0, nullptr, 0);
             MemImg_DrawTexturedTriangle(&d.m, &s.m, b, 0, nullptr, 0);
         }},
        {"grid with corners at +-1e11",
         [](Img &d, Img &s) {
             const float c[8] = {-1e11f, -1e11f, 1e11f, -1e11f, -2e11f, 1e11f, 2e11f, 1e11f};
             MemImg_DrawImageQuadGrid(&d.m, &s.m, c, 0, nullptr);
         }},
    };
    for (const Row &r : rows) {
        SoftReset(16, 16);
        Img src(9, 9, 1), dest(16, 16, 1);
        Numbered(src);
        r.draw(dest, src);
        int wrong = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                wrong += dest.Get(x, y) != Bgra(5, 5, 0, 0);
        EXPECT_EQ(wrong, 0) << r.what << ": first pixel " << std::hex << dest.Get(0, 0);
    }
}
