// Translucent circles: white at alpha 128 over black, so a pixel blended once
// reads about 0x808080 (each path's own value is that of a single pixel drawn
// so) and one blended twice about 0xC0C0C0. The midpoint walk plots some
// pixels of an outline more than once (the ends of the axes, where octants
// meet, the middle of a small circle); every path must still blend each pixel
// of an outline, a ring or a disc once, and light the same pixels.
#include "graphics_fixture.h"
#include "other_suite_run.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_circle_blend_test {

namespace {

using DrawCircleBlendTest = GraphicsTest;
constexpr int kW = GraphicsTest::kWidth, kH = GraphicsTest::kHeight;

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
// black) as one bit each, how many of them read other than a pixel blended
// once, and the first of those with its colour.
constexpr size_t kBitmapWords = (size_t)kW * kH / 32;
constexpr size_t kRecordWords = 4 + kBitmapWords;

struct Drawn {
    int Result, Off, OffAt;
    uint32_t OffColour;
    std::vector<uint32_t> Bits;
    int Lit() const {
        int n = 0;
        for (uint32_t w : Bits)
            n += __builtin_popcount(w);
        return n;
    }
};

std::vector<Drawn> ReadRecords(const std::vector<uint32_t> &data) {
    std::vector<Drawn> out;
    for (size_t at = 2; at + kRecordWords <= data.size(); at += kRecordWords)
        out.push_back(
            {(int)data[at], (int)data[at + 1], (int)data[at + 2], data[at + 3],
             std::vector<uint32_t>(data.begin() + (long)at + 4, data.begin() + (long)(at + kRecordWords))});
    return out;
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
    std::vector<uint32_t> records = {GRAPHICS.HardwareInUse ? (uint32_t)GraphicsApiKind : 0u, once};
    for (const BlendCase &c : Cases()) {
        SetDrawArea(0, 0, kW, kH);
        ClearDrawScreen(nullptr);
        SetDrawArea(c.Area.left, c.Area.top, c.Area.right, c.Area.bottom);
        SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
        records.push_back((uint32_t)DrawCircle(c.X, c.Y, c.Radius, white, c.Fill, c.Thickness));
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawArea(0, 0, kW, kH);
        const std::vector<uint32_t> screen = Screen();
        uint32_t off = 0, offAt = 0, offColour = 0;
        std::vector<uint32_t> bits(kBitmapWords, 0);
        for (size_t i = 0; i < screen.size(); i++) {
            if (screen[i] == 0) continue;
            bits[i / 32] |= 1u << (i % 32);
            if (screen[i] != once && off++ == 0) offAt = (uint32_t)i, offColour = screen[i];
        }
        records.insert(records.end(), {off, offAt, offColour});
        records.insert(records.end(), bits.begin(), bits.end());
    }
    ASSERT_TRUE(EngineChild_WriteFile(out, records));
}

TEST_F(DrawCircleBlendTest, EveryPathBlendsEachPixelOfACircleOnce) {
    if (OtherSuiteRun()) GTEST_SKIP() << "the test starts every path itself";
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    struct Path {
        const char *Name, *Environment;
        uint32_t Kind; // what the child reports it drew on
        uint32_t Once; // a pixel blended once, as the child read it
        std::vector<Drawn> Records;
    } paths[] = {{"software", "DERAV_TEST_SOFTWARE=1", 0, 0, {}},
                 {"Direct3D 11", "DERAV_TEST_SOFTWARE=0", 2, 0, {}},
                 {"Direct3D 9", "DERAV_TEST_D3D9=1", 1, 0, {}}};
    const std::vector<BlendCase> cases = Cases();
    for (Path &p : paths) {
        const std::string file = dir + "/" + p.Name + ".bin";
        ASSERT_EQ(EngineChild_Run("DrawCircleBlendTest.DISABLED_DrawTheTable",
                                  {p.Environment, "DERAV_CIRCLE_BLEND_OUT=" + file,
                                   "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}),
                  0)
            << p.Name;
        const std::vector<uint32_t> data = EngineChild_ReadFile(file);
        ASSERT_FALSE(data.empty()) << p.Name;
        ASSERT_GE(data.size(), 2u) << p.Name;
        ASSERT_EQ(data[0], p.Kind) << p.Name << " drew on another path";
        // Half of white, rounded either way.
        p.Once = data[1];
        EXPECT_TRUE(p.Once == 0x7F7F7F || p.Once == 0x808080) << p.Name << std::hex << ": " << p.Once;
        p.Records = ReadRecords(data);
        ASSERT_EQ(p.Records.size(), cases.size()) << p.Name;
    }
    EngineChild_RemoveDir(dir);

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
            if (d.Bits != soft.Bits) {
                int differing = 0;
                for (size_t w = 0; w < d.Bits.size(); w++)
                    differing += __builtin_popcount(d.Bits[w] ^ soft.Bits[w]);
                ADD_FAILURE() << p.Name << " lights " << d.Lit() << " pixels, software " << soft.Lit() << "; "
                              << differing << " differ";
            }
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
