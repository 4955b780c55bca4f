// Which pixels the box fill, lines, line lists and circles visit, and how
// often: a blending mode shows a pixel visited twice.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "soft_fixture.h"

namespace {

using Points = std::set<std::pair<int, int>>;

Points Marked(Img &img, uint32_t background) {
    Points p;
    for (int y = 0; y < img.m.Height; y++)
        for (int x = 0; x < img.m.Width; x++)
            if (img.Get(x, y) != background) p.insert({x, y});
    return p;
}

Points Line(int x1, int y1, int x2, int y2) {
    SoftReset(20, 20);
    Img img(24, 24, 1);
    MemImg_DrawLine(&img.m, x1, y1, x2, y2, 0xFFFFFFFF);
    return Marked(img, 0);
}

Points HorizontalRun(int x0, int x1, int y) {
    Points p;
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
        p.insert({x, y});
    return p;
}

} // namespace

TEST(SoftLine, PixelsVisited) {
    Points diag;
    for (int i = 0; i < 20; i++)
        diag.insert({i, i});
    struct Row {
        int x1, y1, x2, y2;
        Points expect;
    } rows[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 3, 3, 3, {}},
        {15, 5, 30, 5, HorizontalRun(15, 19, 5)},
        {30, 5, 15, 5, HorizontalRun(16, 19, 5)},
        {-5, -5, 25, 25, diag},
        {-10, 5, 5, -10, {{0, 0}}},
        {5, 19, 5, 40, {{5, 19}}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Line(r.x1, r.y1, r.x2, r.y2), r.expect)
            << r.x1 << "," << r.y1 << " to " << r.x2 << "," << r.y2;
}

TEST(SoftLine, ClippedEndNeverLeavesTheArea) {
    // The walk can reach the clamped end point's row before its last pixel:
    // nothing may be drawn on the row just below the area.
    for (int x2 = 8; x2 < 40; x2++) {
        Points p = Line(0, 17, x2, 20 + x2 / 3);
        for (auto &pt : p)
            EXPECT_LT(pt.second, 20) << "end " << x2;
    }
}

TEST(SoftLine, BoxOutlineBlendsEachPixelOnce) {
    SoftReset();
    MemImg_SetBlendMode(2, 255);
    Img img(12, 12, 1);
    const int x1 = 2, y1 = 3, x2 = 9, y2 = 10;
    MEMIMG_LINE box[4] = {{x1, y1, x2 - 1, y1, (int32_t)Bgra(10, 10, 10, 0), 0},
                          {x2 - 1, y1, x2 - 1, y2 - 1, (int32_t)Bgra(10, 10, 10, 0), 0},
                          {x2 - 1, y2 - 1, x1, y2 - 1, (int32_t)Bgra(10, 10, 10, 0), 0},
                          {x1, y2 - 1, x1, y1, (int32_t)Bgra(10, 10, 10, 0), 0}};
    MemImg_DrawLineList(&img.m, box, 4);
    Points marked = Marked(img, 0);
    EXPECT_EQ(marked.size(), (size_t)(2 * (x2 - x1) + 2 * (y2 - y1) - 4));
    for (auto &p : marked)
        EXPECT_EQ(img.Get(p.first, p.second), Bgra(10, 10, 10, 0));
    MemImg_DrawLineList(&img.m, box, 0);
    MemImg_DrawLineList(&img.m, box, -3);
    EXPECT_EQ(Marked(img, 0), marked);
}

TEST(SoftCircle, PointsAndVisits) {
    // Mode 2 adds 1 per visit, so a pixel's blue counts its visits: once
    // each, also where the walk plots a pixel more than once (the centre of
    // radius 0, the octants' seams of radius 3).
    struct Row {
        int r, fill;
        size_t pixels;
        int maxVisits;
    } rows[] = {{0, 0, 1, 1},  {0, 1, 1, 1}, {1, 0, 4, 1}, {1, 1, 5, 1},
                {2, 0, 12, 1}, {7, 1, 0, 1}, {3, 0, 16, 1}};
    for (const Row &r : rows) {
        SoftReset();
        MemImg_SetBlendMode(2, 255);
        Img img(40, 40, 1);
        MemImg_DrawCircle(&img.m, 20, 20, r.r, Bgra(1, 0, 0, 0), r.fill);
        Points p = Marked(img, 0);
        if (r.pixels) {
            EXPECT_EQ(p.size(), r.pixels) << "radius " << r.r << " fill " << r.fill;
        }
        int maxVisits = 0;
        for (auto &pt : p)
            maxVisits = std::max(maxVisits, (int)(img.Get(pt.first, pt.second) & 0xFF));
        EXPECT_EQ(maxVisits, r.maxVisits) << "radius " << r.r << " fill " << r.fill;
        if (r.r == 1) {
            EXPECT_EQ(p.count({20, 20}), r.fill ? 1u : 0u);
        }
    }
}

TEST(SoftCircle, FilledCircleClippedToTheAreaFillsEdgeRowsOnce) {
    SoftReset(30, 30);
    MemImg_SetBlendMode(2, 255);
    Img img(40, 40, 1);
    MemImg_DrawCircle(&img.m, 29, 2, 6, Bgra(1, 0, 0, 0), 1);
    Points p = Marked(img, 0);
    EXPECT_TRUE(p.count({29, 0}) && p.count({29, 8}) && p.count({23, 2}));
    for (auto &pt : p) {
        EXPECT_LT(pt.first, 30);
        EXPECT_EQ(img.Get(pt.first, pt.second), Bgra(1, 0, 0, 0));
    }
    // A negative radius draws nothing, nor does a circle far from the area;
    // a circle far larger than the area fills all of it, each pixel once.
    Img other(8, 8, 1);
    SoftReset(8, 8);
    MemImg_SetBlendMode(2, 255);
    MemImg_DrawCircle(&other.m, 4, 4, -1, 0xFFFFFFFF, 1);
    MemImg_DrawCircle(&other.m, 20000, 4, 3, 0xFFFFFFFF, 0);
    EXPECT_TRUE(Marked(other, 0).empty());
    MemImg_DrawCircle(&other.m, 4, 4, 9000, Bgra(1, 0, 0, 0), 1);
    MemImg_DrawCircle(&other.m, 4, 4, 9000, Bgra(1, 0, 0, 0), 0);
    EXPECT_EQ(Marked(other, 0).size(), 64u);
    for (auto &pt : Marked(other, 0))
        EXPECT_EQ(other.Get(pt.first, pt.second), Bgra(1, 0, 0, 0));
}

TEST(SoftBox, RectangleForms) {
    struct Row {
        const char *what;
        bool null;
        RECT rect;
        RECT area;
        Points expect;
    } rows[] = {
        {"zero width", false, {10, 10, 10, 20}, {0, 0, 30, 30}, {}},
        {"reversed corners fill the same box", false, {3, 3, 1, 2}, {0, 0, 30, 30}, {{1, 2}, {2, 2}}},
        {"null rect: the whole image", true, {}, {0, 0, 30, 30}, HorizontalRun(0, 3, 0)},
        {"null rect on a smaller area", true, {}, {1, 0, 3, 1}, HorizontalRun(1, 2, 0)},
    };
    for (const Row &r : rows) {
        SoftReset();
        MemImg_SetDrawArea(&r.area);
        Img img(r.null ? 4 : 6, r.null ? 1 : 6, 1);
        MemImg_FillBox(&img.m, r.null ? nullptr : &r.rect, 0xFFFFFFFF);
        EXPECT_EQ(Marked(img, 0), r.expect) << r.what;
    }
    // Destinations with a palette or alpha are left alone.
    SoftReset();
    Img pal(2, 2, 1, 1), alpha(2, 2, 1, 0, 1);
    MemImg_FillBox(&pal.m, nullptr, 0xFFFFFFFF);
    MemImg_FillBox(&alpha.m, nullptr, 0xFFFFFFFF);
    EXPECT_TRUE(Marked(pal, 0).empty());
    EXPECT_TRUE(Marked(alpha, 0).empty());
}
