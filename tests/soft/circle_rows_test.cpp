// The software circle lights, row by row, what the midpoint walk
// (core/circle_walk.h) puts on the draw area. Here the walk is stepped point
// by point as the renderer once ran it (midpoint_walk.h), and every pixel it
// plots must be drawn once, however often the walk plots it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "midpoint_walk.h"
#include "soft_fixture.h"

namespace circle_rows_test {

namespace {

// The renderer's circle as it once was: the walk, each outline point plotted
// as it comes (in 32-bit ints, as far as they reach), each filled row by the
// first span that reaches the area; every visit adds one to a count, so a
// count above one is a pixel the walk plots more than once.
void WalkedCounts(std::vector<int> &counts, int w, const RECT &a, int cx, int cy, int r, bool fill) {
    std::vector<char> done((size_t)a.bottom + 1, 0);
    auto point = [&](int64_t x, int64_t y) {
        if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) counts[(size_t)(y * w + x)]++;
    };
    auto span = [&](int64_t y, int64_t xa, int64_t xb) {
        if (y < a.top || y >= a.bottom || xb < a.left || xa >= a.right || done[(size_t)y]) return;
        done[(size_t)y] = 1;
        for (int64_t x = std::max<int64_t>(xa, a.left); x <= std::min<int64_t>(xb, a.right - 1); x++)
            counts[(size_t)(y * w + x)]++;
    };
    int64_t x = 0, y = r, d = 3 - 2 * (int64_t)r;
    auto update = [&] { MidpointStep(x, y, d); };
    if (fill) {
        span(cy, cx - (int64_t)r, cx + (int64_t)r);
        if (d >= 0) span(cy + (int64_t)r, cx, cx), span(cy - (int64_t)r, cx, cx);
    } else {
        point(cx - (int64_t)r, cy), point(cx + (int64_t)r, cy), point(cx, cy + (int64_t)r),
            point(cx, cy - (int64_t)r);
    }
    update();
    if (y < 1) return;
    while (x <= y) {
        if (fill) {
            span(cy + x, cx - y, cx + y), span(cy - x, cx - y, cx + y);
            if (d >= 0) span(cy + y, cx - x, cx + x), span(cy - y, cx - x, cx + x);
        } else {
            point(cx - y, cy + x), point(cx + y, cy + x), point(cx - y, cy - x), point(cx + y, cy - x);
            point(cx - x, cy + y), point(cx + x, cy + y), point(cx - x, cy - y), point(cx + x, cy - y);
        }
        update();
    }
}

} // namespace

// Drawn into an image under additive blending, so that a pixel's blue is the
// number of its visits: circles of every size about centres on, beside and
// far off the image, whole or cut by draw areas of every kind, filled and
// not, each pixel the walk plots visited once, the rest never.
TEST(SoftCircleRows, DrawnPixelsAreTheWalksEachVisitedOnce) {
    constexpr int kW = 64, kH = 48;
    std::mt19937 rng(20261217);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    struct Case {
        int Cx, Cy, R;
    };
    std::vector<Case> cases = {
        {32, 24, 0},      {32, 24, 1},       {32, 24, 2},           {32, 24, 20},
        {0, 0, 30},       {-8191, 24, 8200}, {8191 + 60, 24, 8191}, {-8192, 24, 8220},
        {8192, 24, 8150}, {32, -8191, 8200}, {32, 8191 + 40, 8191}, {70 - 100000, 24, 100000},
        {32, 24, 100000}};
    for (int i = 0; i < 1500; i++) {
        const int r = i % 3 == 0 ? pick(0, 40) : i % 3 == 1 ? pick(0, 9000) : pick(0, 200000);
        // Mostly circles whose rim crosses the image.
        const int cx = pick(0, 3) ? pick(-r - 4, kW + r + 4) : pick(-r - 4, kW + 4);
        const int cy = pick(0, 3) ? pick(-r - 4, kH + r + 4) : pick(-4, kH + 4);
        cases.push_back({cx, cy, r});
    }
    int wrong = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        RECT area = {0, 0, kW, kH};
        if (i % 4 == 1) area = {pick(0, kW / 2), pick(0, kH / 2), pick(kW / 2, kW), pick(kH / 2, kH)};
        if (i % 4 == 2) area = {pick(-20, 0), pick(-20, 0), pick(kW, kW + 20), pick(kH, kH + 20)};
        for (int fill = 0; fill < 2; fill++) {
            SoftReset();
            MemImg_SetDrawArea(&area);
            MemImg_SetBlendMode(2, 255);
            Img img(kW, kH, 1);
            MemImg_DrawCircle(&img.m, c.Cx, c.Cy, c.R, Bgra(1, 0, 0, 0), fill);
            std::vector<int> want((size_t)kW * kH, 0);
            const RECT clipped = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
                                  std::min<LONG>(area.right, kW), std::min<LONG>(area.bottom, kH)};
            WalkedCounts(want, kW, clipped, c.Cx, c.Cy, c.R, fill != 0);
            int differing = 0;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    differing += (int)(img.Get(x, y) & 0xFF) != std::min(want[(size_t)(y * kW + x)], 1);
            if (differing && wrong++ < 5)
                ADD_FAILURE() << "centre (" << c.Cx << ", " << c.Cy << "), radius " << c.R << ", fill "
                              << fill << ", area " << area.left << "," << area.top << "-" << area.right << ","
                              << area.bottom << ": " << differing << " pixels differ";
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace circle_rows_test
