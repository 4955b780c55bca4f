// The bands the device paths draw a line with, checked against the software
// line's walk on the processor: every walked pixel's centre lies inside one
// band and every other centre nearby outside all of them, each by more than
// a device can move an edge, so that no device rule decides a pixel; corners
// lie on the devices' 1/256-pixel vertex grid; and a line of up to 64 steps is
// one band. They draw on no path, so run once.
#include "graphics/common/graphics_line_bands.h"
#include "other_suite_run.h"
#include "soft/soft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace line_bands_test {

namespace {

// How far a device may still move a band's side past a pixel centre: its
// corners lie on the devices' vertex grid already, but Direct3D 9 moves every
// vertex 1/256 pixel up, and the transform to the target rounds; a centre
// must be further than that from a side.
constexpr double kDeviceSlack = 1.0 / 256 + 1.0 / 1024;

struct Line {
    int X1, Y1, X2, Y2;
};

// The pixels the software line lights inside the area.
std::vector<std::pair<int, int>> Walked(const RECT &area, const Line &l) {
    std::vector<std::pair<int, int>> pixels;
    MEMIMG_LINE_WALK w;
    if (!MemImg_SetupLineWalk(&area, l.X1, l.Y1, l.X2, l.Y2, &w)) return pixels;
    for (int i = 0; i < w.Count; i++) {
        if (w.X >= area.left && w.X < area.right && w.Y >= area.top && w.Y < area.bottom)
            pixels.push_back({w.X, w.Y});
        MemImg_StepLineWalk(&w);
    }
    return pixels;
}

// Where a pixel centre lies against a band: 1 inside, 0 outside, -1 within
// the devices' slack of a side between the band's ends.
int Against(const GRAPHICS_LINE_BAND &b, double px, double py) {
    const bool xMajor = b.X[0] == b.X[2];
    const double along = xMajor ? px : py, across = xMajor ? py : px;
    const double a0 = xMajor ? b.X[0] : b.Y[0], a1 = xMajor ? b.X[1] : b.Y[1];
    if (along <= std::min(a0, a1) || along >= std::max(a0, a1)) return 0;
    const double t = (along - a0) / (a1 - a0);
    auto side = [&](int first, int last) {
        const double s0 = xMajor ? b.Y[first] : b.X[first], s1 = xMajor ? b.Y[last] : b.X[last];
        return s0 + (s1 - s0) * t;
    };
    const double sideA = side(0, 1), sideB = side(2, 3);
    if (std::min(std::fabs(across - sideA), std::fabs(across - sideB)) <= kDeviceSlack) return -1;
    return across > std::min(sideA, sideB) && across < std::max(sideA, sideB) ? 1 : 0;
}

// Checks one line's bands; the number of bands, or -1 after a failure.
int CheckLine(const RECT &area, const Line &l) {
    const std::string what = "line (" + std::to_string(l.X1) + "," + std::to_string(l.Y1) + ")-(" +
                             std::to_string(l.X2) + "," + std::to_string(l.Y2) + ")";
    const std::vector<std::pair<int, int>> walked = Walked(area, l);
    MEMIMG_LINE_WALK w;
    std::vector<GRAPHICS_LINE_BAND> bands(walked.size() + 1);
    const int count = MemImg_SetupLineWalk(&area, l.X1, l.Y1, l.X2, l.Y2, &w)
                          ? Graphics_LineBands(&w, &area, bands.data())
                          : 0;
    if (walked.empty()) {
        EXPECT_EQ(count, 0) << what;
        return count == 0 ? 0 : -1;
    }
    EXPECT_GE(count, 1) << what;
    EXPECT_LE(count, (int)walked.size()) << what;
    if (count < 1 || count > (int)walked.size()) return -1;
    bands.resize((size_t)count);
    for (const GRAPHICS_LINE_BAND &b : bands)
        for (int c = 0; c < 4; c++)
            for (float v : {b.X[c], b.Y[c]})
                if (v * 256.0f != std::floor(v * 256.0f)) {
                    ADD_FAILURE() << what << ": corner " << c << " off the 1/256 grid: " << v;
                    return -1;
                }
    // Every walked pixel with the two pixels on each side of it across the
    // main axis, and everything two pixels round the first and the last.
    const bool xMajor = std::abs(l.X2 - l.X1) >= std::abs(l.Y2 - l.Y1);
    std::vector<std::pair<int, int>> near;
    for (const auto &p : walked)
        for (int d = -2; d <= 2; d++)
            near.push_back(xMajor ? std::make_pair(p.first, p.second + d)
                                  : std::make_pair(p.first + d, p.second));
    for (const auto &p : {walked.front(), walked.back()})
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                near.push_back({p.first + dx, p.second + dy});
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<std::pair<int, int>> lit = walked;
    std::sort(lit.begin(), lit.end());
    for (const std::pair<int, int> &cell : near) {
        const bool isLit = std::binary_search(lit.begin(), lit.end(), cell);
        int inside = 0;
        for (const GRAPHICS_LINE_BAND &b : bands) {
            const int where = Against(b, cell.first + 0.5, cell.second + 0.5);
            if (where < 0) {
                ADD_FAILURE() << what << ": pixel (" << cell.first << "," << cell.second
                              << ") lies within the devices' slack of a band's side";
                return -1;
            }
            inside += where;
        }
        if (inside != (isLit ? 1 : 0)) {
            ADD_FAILURE() << what << ": pixel (" << cell.first << "," << cell.second << ") is in " << inside
                          << " bands, " << (isLit ? "lit" : "not lit") << " by the software line";
            return -1;
        }
    }
    return count;
}

TEST(LineBands, EveryShortLineIsOneBandHoldingExactlyItsPixels) {
    if (OtherSuiteRun()) GTEST_SKIP();
    // Every line of up to 70 steps from one point: every octant, every tie.
    const RECT area = {-100, -100, 100, 100};
    for (int dy = -70; dy <= 70; dy++)
        for (int dx = -70; dx <= 70; dx++) {
            const int bands = CheckLine(area, {0, 0, dx, dy});
            if (bands < 0) return;
            if (std::max(std::abs(dx), std::abs(dy)) <= 64) {
                EXPECT_EQ(bands, dx == 0 && dy == 0 ? 0 : 1) << dx << "," << dy;
            }
        }
}

TEST(LineBands, LongLinesKeepTheirPixelsWellInsideFewBands) {
    if (OtherSuiteRun()) GTEST_SKIP();
    const RECT screen = {0, 0, 4096, 4096};
    std::vector<Line> lines;
    // Slopes whose middle falls half-way between two pixels again and again,
    // and ones that come within a hair of it, across a large screen.
    for (const auto &d : std::vector<std::pair<int, int>>{
             {4094, 2047}, {4000, 2000}, {3000, 1001}, {4095, 4094}, {4095, 1}, {2048, 1366}, {1023, 512}})
        for (int turn = 0; turn < 4; turn++) {
            int dx = d.first, dy = d.second;
            for (int t = 0; t < turn; t++)
                std::swap(dx, dy), dx = -dx;
            const int x0 = dx < 0 ? 4095 : 0, y0 = dy < 0 ? 4095 : 0;
            lines.push_back({x0, y0, x0 + dx, y0 + dy});
            lines.push_back({x0 + dx, y0 + dy, x0, y0});
        }
    uint32_t seed = 77;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)range);
    };
    for (int i = 0; i < 300; i++)
        lines.push_back({next(4096), next(4096), next(4096), next(4096)});
    long bands = 0, steps = 0;
    for (const Line &l : lines) {
        const int n = CheckLine(screen, l);
        if (n < 0) return;
        bands += n;
        steps += std::max(std::abs(l.X2 - l.X1), std::abs(l.Y2 - l.Y1));
    }
    // Bands of scores of steps, not runs of a few pixels.
    EXPECT_LT(bands * 64, steps) << bands << " bands for " << steps << " steps";
}

TEST(LineBands, ClippedLinesLeaveTheAreaAsTheSoftwareLineDoes) {
    if (OtherSuiteRun()) GTEST_SKIP();
    const RECT area = {100, 80, 300, 200};
    const Line lines[] = {{40, 50, 200, 150},      {200, 150, 360, 260}, {60, 190, 340, 90},
                          {250, 20, 180, 260},     {90, 85, 105, 70},    {330, 120, 150, 120},
                          {-5000, 140, 5000, 141}, {99, 79, 300, 200},   {300, 200, 99, 79},
                          {150, -3000, 151, 3000}};
    for (const Line &l : lines)
        if (CheckLine(area, l) < 0) return;
}

} // namespace

} // namespace line_bands_test
