// Translucent circles: white at alpha 128 over black, so a pixel blended once
// reads about 0x808080 (each path's own value is that of a single pixel drawn
// so) and one blended twice about 0xC0C0C0. The midpoint walk plots some
// pixels of an outline more than once (the ends of the axes, where octants
// meet, the middle of a small circle); every path must still blend each pixel
// of an outline, a ring or a disc once, and light the same pixels.
#include "every_path_table.h"
#include "graphics_fixture.h"
#include "other_suite_run.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_circle_blend_test {

namespace {

using namespace every_path_table;
using DrawCircleBlendTest = GraphicsTest;

struct BlendCase {
    int X, Y, Radius, Fill, Thickness;
    RECT Area;
};

std::string Name(const BlendCase &c) {
    return "DrawCircle(" + std::to_string(c.X) + ", " + std::to_string(c.Y) + ", r " +
           std::to_string(c.Radius) + ", fill " + std::to_string(c.Fill) + ", thickness " +
           std::to_string(c.Thickness) + ") in " + std::to_string(c.Area.left) + "," +
           std::to_string(c.Area.top) + "-" + std::to_string(c.Area.right) + "," +
           std::to_string(c.Area.bottom);
}

struct Form {
    int Fill, Thickness;
};

std::vector<BlendCase> Cases() {
    const RECT whole = {0, 0, kW, kH};
    std::vector<BlendCase> cases;
    // Small and middling circles whole on the screen: one-pixel outlines,
    // rings and discs.
    for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 10, 40, 100})
        for (const Form f : {Form{0, 1}, {0, 2}, {0, 3}, {0, 5}, {1, 1}})
            cases.push_back({160, 120, r, f.Fill, f.Thickness, whole});
    // Large circles centred off the screen whose rims cross it, at the top,
    // the left, along a diagonal, and far larger than the screen.
    for (const Form f : {Form{0, 1}, {0, 4}, {1, 1}}) {
        cases.push_back({160, 1100, 1000, f.Fill, f.Thickness, whole});
        cases.push_back({-900, 120, 1000, f.Fill, f.Thickness, whole});
        cases.push_back({-550, -600, 1000, f.Fill, f.Thickness, whole});
        cases.push_back({100 - 100000, 120, 100000, f.Fill, f.Thickness, whole});
        cases.push_back({160, 120 + INT_MAX / 2, INT_MAX / 2, f.Fill, f.Thickness, whole});
    }
    // Cut by a draw area through the axes' ends and the octants' seams.
    const RECT cut = {157, 80, 201, 123};
    for (int r : {3, 40})
        for (const Form f : {Form{0, 1}, {0, 3}, {1, 1}})
            cases.push_back({160, 120, r, f.Fill, f.Thickness, cut});
    return cases;
}

// What one path drew for each case: its result, the lit pixels (any but
// black), how many of them read other than a pixel blended once, and the
// first of those with its colour.
struct Drawn : LitPixels {
    int Result, Off, OffAt;
    uint32_t OffColour;
};

// After the path and the colour of a pixel blended once, the cases' records.
std::vector<Drawn> ReadRecords(const std::vector<uint32_t> &data) {
    return SplitRecords<Drawn>(data, 2, 4, [](Drawn &d, const uint32_t *f) {
        d.Result = (int)f[0], d.Off = (int)f[1], d.OffAt = (int)f[2], d.OffColour = f[3];
    });
}

} // namespace

// The child: draws every case on the path its suite run starts and writes
// the records to DERAV_CIRCLE_BLEND_OUT.
TEST_F(DrawCircleBlendTest, DISABLED_DrawTheTable) {
    const char *out = std::getenv("DERAV_CIRCLE_BLEND_OUT");
    ASSERT_NE(out, nullptr);
    const unsigned white = GetColor(255, 255, 255);
    // First the path drawn on (0 software, else the graphics API kind), then
    // the colour of one pixel blended once, as DrawPixel's box blends it.
    ClearDrawScreen(nullptr);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    ASSERT_EQ(DrawPixel(5, 7, white), 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    const uint32_t once = At(Screen(), 5, 7);
    std::vector<uint32_t> records = {PathDrawnOn(), once};
    for (const BlendCase &c : Cases()) {
        SetDrawArea(0, 0, kW, kH);
        ClearDrawScreen(nullptr);
        SetDrawArea(c.Area.left, c.Area.top, c.Area.right, c.Area.bottom);
        SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
        const int result = DrawCircle(c.X, c.Y, c.Radius, white, c.Fill, c.Thickness);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawArea(0, 0, kW, kH);
        uint32_t off = 0, offAt = 0, offColour = 0;
        const std::vector<uint32_t> bits = LitBits(Screen(), 0, [&](size_t i, uint32_t pixel) {
            if (pixel != once && off++ == 0) offAt = (uint32_t)i, offColour = pixel;
        });
        AppendRecord(records, {(uint32_t)result, off, offAt, offColour}, bits);
    }
    ASSERT_TRUE(EngineChild_WriteFile(out, records));
}

TEST_F(DrawCircleBlendTest, EveryPathBlendsEachPixelOfACircleOnce) {
    if (OtherSuiteRun()) GTEST_SKIP() << "the test starts every path itself";
    struct Path {
        const char *Name;
        uint32_t Once; // a pixel blended once, as the child read it
        std::vector<Drawn> Records;
    };
    std::vector<Path> paths;
    const std::vector<BlendCase> cases = Cases();
    auto read = [&](const DrawingPath &path, const std::vector<uint32_t> &data) {
        Path &p = paths.emplace_back(Path{path.Name, 0, {}});
        ASSERT_GE(data.size(), 2u) << p.Name;
        // Half of white, rounded either way.
        p.Once = data[1];
        EXPECT_TRUE(p.Once == 0x7F7F7F || p.Once == 0x808080) << p.Name << std::hex << ": " << p.Once;
        p.Records = ReadRecords(data);
        ASSERT_EQ(p.Records.size(), cases.size()) << p.Name;
    };
    ASSERT_NO_FATAL_FAILURE(
        DrawOnEveryPath("DrawCircleBlendTest.DISABLED_DrawTheTable", "DERAV_CIRCLE_BLEND_OUT", read));

    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(Name(cases[i]));
        const Drawn &soft = paths[0].Records[i];
        for (const Path &p : paths) {
            const Drawn &d = p.Records[i];
            EXPECT_EQ(d.Result, 0) << p.Name;
            EXPECT_GT(d.Lit(), 0) << p.Name;
            EXPECT_EQ(d.Off, 0) << p.Name << ": of " << d.Lit() << " pixels lit, " << d.Off
                                << " not blended once, the first at (" << d.OffAt % kW << ", " << d.OffAt / kW
                                << ") reading " << std::hex << d.OffColour << ", once " << p.Once;
            if (d.Bits != soft.Bits)
                ADD_FAILURE() << p.Name << " lights " << d.Lit() << " pixels, software " << soft.Lit() << "; "
                              << d.Differing(soft) << " differ";
        }
    }
    // The outlines' sizes: a point, the four ends of the axes, and the
    // midpoint circle of radius 40 with its 228 pixels.
    auto lit = [&](int radius) {
        for (size_t i = 0; i < cases.size(); i++)
            if (cases[i].X == 160 && cases[i].Radius == radius && !cases[i].Fill && cases[i].Thickness == 1 &&
                cases[i].Area.right == kW)
                return paths[0].Records[i].Lit();
        return -1;
    };
    EXPECT_EQ(lit(0), 1);
    EXPECT_EQ(lit(1), 4);
    EXPECT_EQ(lit(40), 228);
}

} // namespace draw_circle_blend_test
