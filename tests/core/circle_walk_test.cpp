// The circle's rows are worked out one by one instead of stepping the
// midpoint walk around the whole circle. Here the walk is stepped point by
// point as the software renderer once ran it (midpoint_walk.h), and every row
// it finishes must hold exactly its points; the runs a row is drawn in must
// light each of them once.
#include "core/circle_walk.h"
#include "midpoint_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace circle_walk_test {

namespace {

// The walk's plots as column offsets per row offset, in plotting order.
// Steps at most maxSteps loop steps; finished(m) then says whether row
// offset m (either side) has had all its points.
struct Walk {
    std::unordered_map<int64_t, std::vector<int64_t>> Rows;
    int64_t X = 0, Y = 0; // where the walk stopped
    bool Done = false;
    bool Finished(int64_t m) const { return Done || m < X || m > Y; }
};

Walk WalkCircle(int64_t r, int64_t maxSteps) {
    Walk w;
    auto plot = [&](int64_t px, int64_t py) { w.Rows[py].push_back(px); };
    int64_t x = 0, y = r, d = 3 - 2 * r;
    auto update = [&] { MidpointStep(x, y, d); };
    plot(-r, 0), plot(r, 0), plot(0, r), plot(0, -r);
    update();
    for (int64_t steps = 0; y >= 1 && x <= y && steps < maxSteps; steps++) {
        plot(-y, x), plot(y, x), plot(-y, -x), plot(y, -x);
        plot(-x, y), plot(x, y), plot(-x, -y), plot(x, -y);
        update();
    }
    w.X = x, w.Y = y, w.Done = y < 1 || x > y;
    return w;
}

// The row as CircleWalk_Row gives it, every plot spelt out.
std::vector<int64_t> Plots(const CIRCLE_WALK_ROW &row) {
    std::vector<int64_t> out(row.Points, row.Points + row.PointCount);
    for (int64_t x = row.RunFirst; x <= row.RunLast; x++)
        out.push_back(-x), out.push_back(x);
    return out;
}

// Compares every finished row of the walk (and a few rows past the circle,
// which must be empty) with CircleWalk_Row; the number of rows that
// differ.
int RowsDiffering(int64_t r, int64_t maxSteps) {
    const Walk walk = WalkCircle(r, maxSteps);
    int wrong = 0;
    auto check = [&](int64_t dy, std::vector<int64_t> want) {
        CIRCLE_WALK_ROW row;
        CircleWalk_Row(r, dy, &row);
        std::vector<int64_t> got = Plots(row);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        bool same = got == want && row.Covered == !want.empty();
        if (same && !want.empty()) {
            int64_t far = 0, near = INT64_MAX;
            for (int64_t v : want)
                far = std::max(far, v < 0 ? -v : v), near = std::min(near, v < 0 ? -v : v);
            same = row.Far == far && row.Near == near;
        }
        if (!same && wrong++ < 3)
            ADD_FAILURE() << "radius " << r << ", row " << dy << ": " << got.size()
                          << " plots against the walk's " << want.size();
    };
    for (const auto &[dy, plots] : walk.Rows)
        if (walk.Finished(dy < 0 ? -dy : dy)) check(dy, plots);
    for (int64_t dy : {r + 1, -r - 1, r + 1000, INT64_MAX / 2, INT64_MIN / 2})
        check(dy, {});
    return wrong;
}

} // namespace

// Every radius up to 1200, and radii up to a million walked whole.
TEST(CircleWalk, EachRowHoldsWhatTheWalkPlotsOnIt) {
    for (int64_t r = 0; r <= 1200; r++)
        ASSERT_EQ(RowsDiffering(r, INT64_MAX), 0) << "radius " << r;
    std::mt19937 rng(59);
    std::vector<int64_t> radii = {8191, 8192, 10000, 20000, 32700, 40000, 65535, 65536, 1000000};
    for (int i = 0; i < 8; i++)
        radii.push_back(std::uniform_int_distribution<int64_t>(1201, 300000)(rng));
    for (int64_t r : radii)
        EXPECT_EQ(RowsDiffering(r, INT64_MAX), 0) << "radius " << r;
}

// Radii too large to walk around: the walk's first steps still finish the
// rows about the centre's row and the top and bottom rows, where the
// arithmetic runs near the top of 64 bits.
TEST(CircleWalk, HugeRadiiAgreeWithTheWalksFirstSteps) {
    const int64_t radii[] = {100000000, INT_MAX,
                             (int64_t)INT_MAX + INT_MAX / 2, // a thick ring's outer radius at the most
                             (int64_t)UINT32_MAX - 1, (int64_t)UINT32_MAX};
    for (int64_t r : radii)
        EXPECT_EQ(RowsDiffering(r, 300000), 0) << "radius " << r;
    // Past what the rows take: nothing.
    CIRCLE_WALK_ROW row;
    CircleWalk_Row((int64_t)UINT32_MAX + 1, 0, &row);
    EXPECT_EQ(row.Covered, 0);
    CircleWalk_Row(-1, 0, &row);
    EXPECT_EQ(row.Covered, 0);
}

namespace {

// Runs the walk's rows top to bottom - 1 of a circle about (cx, cy) through
// CircleWalk_ForEachRun and compares each finished row with the walk: an
// outline's runs must come left to right, apart, and light the walk's
// columns each once; a filled row must be one span out to its farthest
// column. The number of rows that differ.
int RunsDiffering(const Walk &walk, int64_t cx, int64_t cy, int64_t r, int top, int bottom, bool filled) {
    std::unordered_map<int64_t, std::vector<std::pair<int64_t, int64_t>>> runs;
    CircleWalk_ForEachRun(cx, cy, r, top, bottom, filled, [&](int y, int64_t from, int64_t to) {
        runs[y].push_back({from, to});
    });
    int wrong = 0;
    for (int y = top; y < bottom; y++) {
        const int64_t dy = (int64_t)y - cy, m = dy < 0 ? -dy : dy;
        if (!walk.Finished(m)) continue;
        std::vector<int64_t> want;
        auto plots = walk.Rows.find(dy);
        if (plots != walk.Rows.end())
            for (int64_t x : plots->second)
                want.push_back(cx + x);
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        std::vector<std::pair<int64_t, int64_t>> wantRuns;
        if (filled && !want.empty()) {
            wantRuns.push_back({2 * cx - want.back(), want.back()});
        } else if (!filled) {
            for (int64_t x : want)
                if (!wantRuns.empty() && wantRuns.back().second + 1 == x)
                    wantRuns.back().second = x;
                else
                    wantRuns.push_back({x, x});
        }
        const std::vector<std::pair<int64_t, int64_t>> &got = runs[y];
        if (got != wantRuns && wrong++ < 3)
            ADD_FAILURE() << "radius " << r << ", row " << dy << (filled ? ", filled" : "") << ": "
                          << got.size() << " runs against " << wantRuns.size();
    }
    return wrong;
}

} // namespace

// Where the walk plots a pixel twice (the ends of the axes, where octants
// meet, the middle of a small circle), the runs still hold it once, so a
// translucent outline has one strength all round; far from the screen's
// origin and at the largest radii as well.
TEST(CircleWalk, RunsLightEachPlottedPixelOnce) {
    for (int64_t r = 0; r <= 300; r++) {
        const Walk walk = WalkCircle(r, INT64_MAX);
        for (bool filled : {false, true}) {
            ASSERT_EQ(RunsDiffering(walk, 40, 30, r, -320, 330, filled), 0) << "radius " << r;
            ASSERT_EQ(RunsDiffering(walk, -5000000000, 2000, r, 1700, 2300, filled), 0) << "radius " << r;
        }
    }
    for (int64_t r : {(int64_t)1000000, (int64_t)INT_MAX, (int64_t)UINT32_MAX}) {
        const Walk walk = WalkCircle(r, 100000);
        for (bool filled : {false, true}) {
            // About the centre's row, and the top rows of the circle.
            EXPECT_EQ(RunsDiffering(walk, 0, 0, r, -500, 500, filled), 0) << "radius " << r;
            EXPECT_EQ(RunsDiffering(walk, 7, r, r, 0, 40, filled), 0) << "radius " << r;
        }
    }
}

} // namespace circle_walk_test
