// Circles with odd arguments: outlines without a width, radii and centres far
// past the screen and out to the ends of an int, thick rings whose columns
// leave the span table's 16 bits. Every path must give each call the same
// result and light the same pixels; the rows a circle is drawn on, not its
// radius, set what it costs.
#include "every_path_table.h"
#include "graphics_fixture.h"
#include "midpoint_walk.h"
#include "other_suite_run.h"

#include "filter/mask.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_circle_odd_test {

namespace {

using namespace every_path_table;
using DrawCircleOddTest = GraphicsTest;

// ---- The thick ring's span table against the walk traced point by point ----

// The table as the midpoint walk of both circles, traced point by point in
// 64 bits, gives it, each column then held within 16 bits.
std::vector<int16_t> TracedTable(int cx, int cy, int radius, int thickness, int top, int bottom) {
    std::vector<int64_t> wide((size_t)bottom * 5, 0);
    const int64_t half = thickness / 2, outer = (int64_t)radius + half;
    const int64_t inner = thickness % 2 == 0 ? (int64_t)radius - half + 1 : (int64_t)radius - half;
    auto trace = [&](int64_t r, bool isOuter) {
        if (r < 0) return;
        int64_t x = 0, y = r, d = 3 - 2 * r;
        auto mark = [&](int64_t px, int64_t py) {
            if (py < top || py >= bottom) return;
            int64_t *row = &wide[(size_t)py * 5];
            if (isOuter) {
                if (!(row[4] & 1) || px < row[0]) row[0] = px;
                if (!(row[4] & 2) || px > row[1]) row[1] = px;
                row[4] |= 3;
            } else {
                if (px <= cx && (!(row[4] & 4) || px > row[2])) row[2] = px, row[4] |= 4;
                if (px >= cx && (!(row[4] & 8) || px < row[3])) row[3] = px, row[4] |= 8;
            }
        };
        while (x <= y) {
            mark(cx + x, cy + y), mark(cx - x, cy + y), mark(cx + x, cy - y), mark(cx - x, cy - y);
            mark(cx + y, cy + x), mark(cx - y, cy + x), mark(cx + y, cy - x), mark(cx - y, cy - x);
            MidpointStep(x, y, d);
        }
    };
    trace(outer, true);
    trace(inner, false);
    std::vector<int16_t> table(wide.size());
    for (size_t i = 0; i < wide.size(); i++)
        table[i] = (int16_t)std::clamp<int64_t>(wide[i], INT16_MIN, INT16_MAX);
    return table;
}

} // namespace

TEST_F(DrawCircleOddTest, TheThickSpanTableIsTheTracedOne) {
    if (OtherSuiteRun()) GTEST_SKIP() << "the table is the same on every path";
    struct Ring {
        int X, Y, Radius, Thickness;
    };
    std::vector<Ring> rings;
    const int centres[][2] = {{160, 120}, {3, 5}, {-30, 250}, {319, 0}, {200, -7}};
    for (const auto &c : centres)
        for (int r = 0; r <= 60; r += 3)
            for (int t : {2, 3, 4, 5, 8, 9, 20, 121})
                rings.push_back({c[0], c[1], r, t});
    // Rings through x = 100 and y = 50, and rings whose columns run past 16
    // bits on either side.
    for (int r : {8191, 8192, 10000, 20000, 32700, 40000, 1000000})
        for (int t : {2, 5, 40}) {
            rings.push_back({100 - r, 120, r, t});
            rings.push_back({160, 50 + r, r, t});
            rings.push_back({200 + r, 60, r, t});
        }
    rings.push_back({40000, 120, 39900, 5});
    rings.push_back({-40000, 120, 40100, 7});
    rings.push_back({-100000, 120, 100150, 20});
    rings.push_back({20000, 20000, 28000, 6});
    rings.push_back({160, 120, 10, 65536}); // no inner circle
    const RECT areas[] = {{0, 0, kW, kH}, {37, 29, 283, 211}};
    int wrong = 0;
    for (const RECT &area : areas) {
        ASSERT_EQ(SetDrawArea(area.left, area.top, area.right, area.bottom), 0);
        for (const Ring &ring : rings) {
            std::vector<int16_t> table((size_t)area.bottom * 5, 0);
            ASSERT_EQ(Graphics_Circle_BuildThickSpanTable(ring.X, ring.Y, ring.Radius, ring.Thickness,
                                                          table.data()),
                      0);
            const std::vector<int16_t> traced =
                TracedTable(ring.X, ring.Y, ring.Radius, ring.Thickness, area.top, area.bottom);
            if (table != traced && wrong++ < 5) {
                size_t i = 0;
                while (table[i] == traced[i])
                    i++;
                ADD_FAILURE() << "centre (" << ring.X << ", " << ring.Y << "), radius " << ring.Radius
                              << ", thickness " << ring.Thickness << ", area top " << area.top << ": row "
                              << i / 5 << " entry " << i % 5 << " is " << table[i] << ", traced "
                              << traced[i];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// ---- The table of odd circles, drawn on every path ----

namespace {

struct CircleCase {
    int X, Y, Radius, Fill, Thickness;
};

std::string Name(const CircleCase &c) {
    return "DrawCircle(" + std::to_string(c.X) + ", " + std::to_string(c.Y) + ", r " +
           std::to_string(c.Radius) + ", fill " + std::to_string(c.Fill) + ", thickness " +
           std::to_string(c.Thickness) + ")";
}

// Radii whose circle's right edge passes through x = 100 in the tables below.
const int kThroughRadii[] = {8191, 8192, 10000, 20000, 32700, 40000, 1000000, 100000000, INT_MAX};

std::vector<CircleCase> Cases() {
    std::vector<CircleCase> cases;
    for (int fill = 0; fill < 2; fill++) {
        for (int t : {INT_MIN, -4, 0, 1, 2, 5, INT_MAX})
            cases.push_back({160, 120, 40, fill, t});
        for (int r : {0, 1})
            for (int t : {1, 2, 5})
                cases.push_back({160, 120, r, fill, t});
    }
    // The right edge through x = 100, the left through x = 200, the top
    // through y = 50 and the bottom through y = 200.
    for (int r : kThroughRadii)
        for (const CircleCase shape :
             {CircleCase{0, 0, 0, 1, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 5}}) {
            cases.push_back({100 - r, 120, r, shape.Fill, shape.Thickness});
            if (r > INT_MAX - 200) continue;
            cases.push_back({200 + r, 130, r, shape.Fill, shape.Thickness});
            cases.push_back({150, 50 + r, r, shape.Fill, shape.Thickness});
            cases.push_back({170, 200 - r, r, shape.Fill, shape.Thickness});
        }
    // Centres at the software renderer's old limit and just past it, far
    // beyond, and at the ends of an int.
    const CircleCase far[] = {{-8191, 120, 8291, 0, 1},
                              {8191, 120, 7991, 0, 1},
                              {-8192, 120, 8292, 0, 1},
                              {8192, 120, 7992, 1, 1},
                              {160, -8192, 8292, 0, 1},
                              {160, 8192, 8092, 0, 3},
                              {-1000000000, 120, 1000000100, 0, 1},
                              {1000000000, 120, 999999800, 1, 1},
                              {1000000000, 1000000000, 1000000000, 0, 1},
                              {INT_MAX, 120, INT_MAX, 0, 1},
                              {INT_MAX, 120, INT_MAX, 1, 1},
                              {INT_MAX, 120, INT_MAX, 0, 5},
                              {INT_MIN, 120, INT_MAX, 1, 1},
                              {160, INT_MAX, INT_MAX, 0, 1},
                              {160, INT_MAX, INT_MAX, 0, 4},
                              {160, INT_MIN, INT_MAX, 1, 1},
                              {INT_MIN, INT_MIN, 5, 1, 1},
                              {INT_MAX, INT_MAX, INT_MAX, 1, 1},
                              {160, 120, INT_MAX, 1, 1},
                              {160, 120, INT_MAX, 0, 1},
                              {160, 120, INT_MAX, 0, 9},
                              // A ring whose band covers the screen, its hole far off it.
                              {100 - 100000000, 120, 100000000, 0, 1000},
                              {-100000, 120, 100150, 0, 20},
                              {160, 120, 40, 0, 1000}};
    cases.insert(cases.end(), std::begin(far), std::end(far));
    return cases;
}

// What one path drew for each case: its result, how many pixels it lit in
// another colour than the circle's, and the lit pixels.
constexpr unsigned kBackground = 0x102030, kCircleRGB = 0xF0E0D0;

struct Drawn : LitPixels {
    int Result;
    int OffColour;
};

// After the path, the cases' records.
std::vector<Drawn> ReadRecords(const std::vector<uint32_t> &data) {
    return SplitRecords<Drawn>(
        data, 1, 2, [](Drawn &d, const uint32_t *f) { d.Result = (int)f[0], d.OffColour = (int)f[1]; });
}

// The columns holding lit pixels, as a text such as "98-102".
std::string Columns(const Drawn &d) {
    int lo = kW, hi = -1;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if (d.At(x, y)) lo = std::min(lo, x), hi = std::max(hi, x);
    return hi < 0 ? "none" : std::to_string(lo) + "-" + std::to_string(hi);
}

} // namespace

// The child: draws every case on the path its suite run starts and writes
// the records to DERAV_CIRCLE_OUT.
TEST_F(DrawCircleOddTest, DISABLED_DrawTheTable) {
    const char *out = std::getenv("DERAV_CIRCLE_OUT");
    ASSERT_NE(out, nullptr);
    const unsigned colour = GetColor(0xF0, 0xE0, 0xD0);
    SetBackgroundColor(0x10, 0x20, 0x30);
    std::vector<uint32_t> records = {PathDrawnOn()};
    for (const CircleCase &c : Cases()) {
        ClearDrawScreen(nullptr);
        const int result = DrawCircle(c.X, c.Y, c.Radius, colour, c.Fill, c.Thickness);
        uint32_t offColour = 0;
        const std::vector<uint32_t> bits =
            LitBits(Screen(), kBackground, [&](size_t, uint32_t pixel) { offColour += pixel != kCircleRGB; });
        AppendRecord(records, {(uint32_t)result, offColour}, bits);
    }
    ASSERT_TRUE(EngineChild_WriteFile(out, records));
}

TEST_F(DrawCircleOddTest, EveryPathGivesEachOddCircleTheSameResultAndPixels) {
    if (OtherSuiteRun()) GTEST_SKIP() << "the test starts every path itself";
    struct Path {
        const char *Name;
        std::vector<Drawn> Records;
    };
    std::vector<Path> paths;
    const std::vector<CircleCase> cases = Cases();
    auto read = [&](const DrawingPath &path, const std::vector<uint32_t> &data) {
        const Path &p = paths.emplace_back(Path{path.Name, ReadRecords(data)});
        ASSERT_EQ(p.Records.size(), cases.size()) << p.Name;
    };
    ASSERT_NO_FATAL_FAILURE(
        DrawOnEveryPath("DrawCircleOddTest.DISABLED_DrawTheTable", "DERAV_CIRCLE_OUT", read));

    for (size_t i = 0; i < cases.size(); i++) {
        const CircleCase &c = cases[i];
        SCOPED_TRACE(Name(c));
        const Drawn &soft = paths[0].Records[i];
        for (const Path &p : paths) {
            const Drawn &d = p.Records[i];
            EXPECT_EQ(d.Result, soft.Result) << p.Name << " against software";
            EXPECT_EQ(d.OffColour, 0) << p.Name;
            if (d.Bits != soft.Bits)
                ADD_FAILURE() << p.Name << " lights " << d.Lit() << " pixels in columns " << Columns(d)
                              << ", software " << soft.Lit() << " in " << Columns(soft) << "; "
                              << d.Differing(soft) << " differ";
            // An outline needs a width; a disc takes none.
            if (!c.Fill && c.Thickness < 1) {
                EXPECT_EQ(d.Result, -1) << p.Name;
                EXPECT_EQ(d.Lit(), 0) << p.Name;
            } else {
                EXPECT_EQ(d.Result, 0) << p.Name;
            }
        }
    }

    // What the rims through x = 100 light, once far larger than the screen:
    // a column for the outline, a column of five for the ring, and for the
    // disc the 101 columns left of x = 101, on every row.
    auto find = [&](CircleCase want) {
        for (size_t i = 0; i < cases.size(); i++) {
            const CircleCase &c = cases[i];
            if (c.X == want.X && c.Y == want.Y && c.Radius == want.Radius && c.Fill == want.Fill &&
                c.Thickness == want.Thickness)
                return i;
        }
        ADD_FAILURE() << "no case " << Name(want);
        return (size_t)0;
    };
    for (int r : kThroughRadii) {
        if (r < 10000) continue;
        SCOPED_TRACE("radius " + std::to_string(r));
        for (const Path &p : paths) {
            const Drawn &outline = p.Records[find({100 - r, 120, r, 0, 1})];
            EXPECT_EQ(outline.Lit(), kH) << p.Name;
            EXPECT_EQ(Columns(outline), r < 14400 ? "99-100" : "100-100") << p.Name;
            if (r < 20000) continue;
            const Drawn &disc = p.Records[find({100 - r, 120, r, 1, 1})];
            EXPECT_EQ(disc.Lit(), 101 * kH) << p.Name;
            const Drawn &ring = p.Records[find({100 - r, 120, r, 0, 5})];
            EXPECT_EQ(ring.Lit(), 5 * kH) << p.Name;
            EXPECT_EQ(Columns(ring), "98-102") << p.Name;
        }
    }
    // A disc or a ring's band over the whole screen.
    for (const CircleCase whole : {CircleCase{160, 120, INT_MAX, 1, 1},
                                   {100 - 100000000, 120, 100000000, 0, 1000},
                                   {160, 120, 40, 0, 1000},
                                   {160, 120, 40, 0, INT_MAX}})
        EXPECT_EQ(paths[0].Records[find(whole)].Lit(), kW * kH) << Name(whole);
    // Far off the screen: nothing.
    for (const CircleCase none : {CircleCase{INT_MIN, 120, INT_MAX, 1, 1},
                                  {160, INT_MIN, INT_MAX, 1, 1},
                                  {INT_MIN, INT_MIN, 5, 1, 1},
                                  {160, 120, INT_MAX, 0, 1}})
        EXPECT_EQ(paths[0].Records[find(none)].Lit(), 0) << Name(none);
}

// Circles reaching the screen from far off, under a mask screen: the
// rectangle handed to the mask step must hold what they light, however far
// their centre and radius run past an int's reach once added up.
TEST_F(DrawCircleOddTest, FarCirclesThroughAMaskLightWhatTheyLightWithoutOne) {
    const unsigned colour = GetColor(0xF0, 0xE0, 0xD0);
    const CircleCase cases[] = {{INT_MAX, 120, INT_MAX, 0, 1},
                                {INT_MAX, 120, INT_MAX, 0, 5},
                                {100 - INT_MAX, 120, INT_MAX, 1, 1},
                                {160, INT_MAX, INT_MAX, 0, 3},
                                {100 - INT_MAX, 120, INT_MAX, 0, INT_MAX},
                                {100 - 100000000, 120, 100000000, 0, 5}};
    auto draw = [&](const CircleCase &c, int maskValue) {
        ClearDrawScreen(nullptr);
        if (maskValue >= 0) {
            EXPECT_EQ(CreateMaskScreen(), 0);
            EXPECT_EQ(FillMaskScreen(maskValue), 0);
        }
        EXPECT_EQ(DrawCircle(c.X, c.Y, c.Radius, colour, c.Fill, c.Thickness), 0);
        if (maskValue >= 0) {
            EXPECT_EQ(DeleteMaskScreen(), 0);
        }
        return Screen();
    };
    ClearDrawScreen(nullptr);
    const std::vector<uint32_t> cleared = Screen();
    for (const CircleCase &c : cases) {
        SCOPED_TRACE(Name(c));
        const std::vector<uint32_t> plain = draw(c, -1);
        ASSERT_NE(plain, cleared) << "the circle lights nothing";
        EXPECT_EQ(draw(c, 0), plain) << "through a mask of 0";
        EXPECT_EQ(draw(c, 255), cleared) << "through a mask of 255";
    }
}

} // namespace draw_circle_odd_test
