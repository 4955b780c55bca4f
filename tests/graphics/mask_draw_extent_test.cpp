// Every 2D drawing call under a mask screen: with all values 0 it must change
// exactly the pixels it changes without one, with all values 255 none. A call
// that lights a pixel outside the area it hands to the mask step loses that
// pixel, so the shapes here light their extremes: lines from either end and
// to the draw area's edges, boxes with their corners either way round, thick
// outlines, graphs at fractional places, strings of two lines.
#include "graphics_fixture.h"

#include "derav/filter.h"
#include "derav/font.h"
#include "filter/mask.h"
#include "soft/soft.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace mask_draw_extent_test {

namespace {

class MaskDrawExtentTest : public GraphicsTest {
protected:
    void TearDown() override {
        if (MASK.CreatedFlag) DeleteMaskScreen();
        SetDrawArea(0, 0, kWidth, kHeight);
    }
};

struct DRAW_CASE {
    std::string Name;
    std::function<int()> Draw;
    bool DevicesOnly; // the software renderer draws nothing for it
};

// The screen after one draw on a cleared screen, through a mask screen of
// the given value or (-1) without one.
std::vector<uint32_t> DrawnScreen(const DRAW_CASE &c, const RECT &area, int maskValue) {
    SetDrawArea(0, 0, GraphicsTest::kWidth, GraphicsTest::kHeight);
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    if (maskValue >= 0) {
        EXPECT_EQ(CreateMaskScreen(), 0);
        EXPECT_EQ(FillMaskScreen(maskValue), 0);
    }
    SetDrawArea(area.left, area.top, area.right, area.bottom);
    EXPECT_EQ(c.Draw(), 0);
    SetDrawArea(0, 0, GraphicsTest::kWidth, GraphicsTest::kHeight);
    if (maskValue >= 0) {
        EXPECT_EQ(DeleteMaskScreen(), 0);
    }
    return GraphicsTest::Screen();
}

// Pixels that differ, with the first few named.
int Differences(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, std::string *where) {
    int count = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] == want[i]) continue;
        if (count++ < 4)
            *where += " (" + std::to_string(i % GraphicsTest::kWidth) + ", " +
                      std::to_string(i / GraphicsTest::kWidth) + ")";
    }
    return count;
}

std::vector<DRAW_CASE> LineCases(unsigned int color) {
    std::vector<DRAW_CASE> cases;
    auto add = [&](int x1, int y1, int x2, int y2) {
        cases.push_back({"DrawLine(" + std::to_string(x1) + ", " + std::to_string(y1) + ", " +
                             std::to_string(x2) + ", " + std::to_string(y2) + ")",
                         [=] { return DrawLine(x1, y1, x2, y2, color); }, false});
    };
    // Sixteen directions through the centre, drawn outward and inward.
    for (int i = 0; i < 16; i++) {
        const double a = i * 3.14159265358979 / 8;
        const int x = 160 + (int)std::lround(90 * std::cos(a)), y = 120 + (int)std::lround(90 * std::sin(a));
        add(160, 120, x, y);
        add(x, y, 160, 120);
    }
    const int shallowSteep[][4] = {{20, 100, 300, 111}, {300, 111, 20, 100}, {150, 10, 161, 230},
                                   {161, 230, 150, 10}, {40, 200, 41, 60},   {41, 60, 40, 200}};
    // Ends on the screen's edges and on those of the smaller draw area below.
    const int edges[][4] = {{0, 0, 319, 239},     {319, 239, 0, 0},     {319, 0, 0, 239},
                            {0, 239, 319, 0},     {37, 29, 282, 29},    {282, 29, 37, 29},
                            {282, 210, 37, 29},   {37, 210, 282, 29},   {282, 210, 282, 100},
                            {-50, 100, 400, 140}, {400, 140, -50, 100}, {160, -40, 200, 300},
                            {200, 300, 160, -40}};
    for (const auto &l : shallowSteep)
        add(l[0], l[1], l[2], l[3]);
    for (const auto &l : edges)
        add(l[0], l[1], l[2], l[3]);
    return cases;
}

std::vector<DRAW_CASE> ShapeCases(unsigned int color) {
    std::vector<DRAW_CASE> cases;
    // Boxes with their corners in all four orders, filled and outlined.
    const int corners[][4] = {{120, 100, 200, 180},
                              {200, 100, 120, 180},
                              {120, 180, 200, 100},
                              {200, 180, 120, 100},
                              {20, 10, 60, 50}};
    for (const auto &b : corners)
        for (int fill = 0; fill < 2; fill++)
            cases.push_back({"DrawBox(" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " +
                                 std::to_string(b[2]) + ", " + std::to_string(b[3]) + ", fill " +
                                 std::to_string(fill) + ")",
                             [=] { return DrawBox(b[0], b[1], b[2], b[3], color, fill); }, false});
    cases.push_back({"DrawPixel centre", [=] { return DrawPixel(160, 120, color); }, false});
    cases.push_back({"DrawPixel corner", [=] { return DrawPixel(37, 29, color); }, false});
    const struct {
        int X, Y, Radius, Fill, Thickness;
    } circles[] = {{160, 120, 50, 1, 1}, {160, 120, 50, 0, 1}, {160, 120, 50, 0, 2}, {160, 120, 50, 0, 5},
                   {160, 120, 7, 0, 4},  {45, 40, 30, 0, 5},   {45, 40, 30, 1, 1}};
    for (const auto &c : circles)
        cases.push_back({"DrawCircle(" + std::to_string(c.X) + ", " + std::to_string(c.Y) + ", r " +
                             std::to_string(c.Radius) + ", fill " + std::to_string(c.Fill) + ", thick " +
                             std::to_string(c.Thickness) + ")",
                         [=] { return DrawCircle(c.X, c.Y, c.Radius, color, c.Fill, c.Thickness); }, false});
    return cases;
}

std::vector<DRAW_CASE> GraphCases(int g) {
    GRAPH_QUAD_PARAM quad{};
    const float v[4][4] = {
        {100.6f, 80.4f, 0, 0}, {180.7f, 90.5f, 1, 0}, {90.3f, 150.6f, 0, 1}, {170.5f, 160.7f, 1, 1}};
    std::memcpy(quad.Vertex, v, sizeof v);
    quad.GraphHandle = g;
    return {
        {"DrawGraph", [=] { return DrawGraph(100, 80, g, TRUE); }, false},
        {"DrawGraph across the area's corner", [=] { return DrawGraph(20, 15, g, TRUE); }, false},
        {"DrawGraphF .7 .3", [=] { return DrawGraphF(100.7f, 80.3f, g, TRUE); }, false},
        {"DrawGraphF .5 .5", [=] { return DrawGraphF(100.5f, 80.5f, g, TRUE); }, false},
        {"DrawGraphF .4 .6", [=] { return DrawGraphF(100.4f, 80.6f, g, TRUE); }, false},
        {"DrawExtendGraph", [=] { return DrawExtendGraph(100, 80, 190, 150, g, TRUE); }, false},
        {"DrawExtendGraph reversed", [=] { return DrawExtendGraph(190, 150, 100, 80, g, TRUE); }, false},
        {"DrawExtendGraph turned", [=] { return DrawExtendGraph(190, 80, 100, 150, g, TRUE); }, false},
        {"DrawGraphToRect", [=] { return DrawGraphToRect(100, 80, 190, 150, g, TRUE); }, false},
        {"DrawGraphToRectF", [=] { return DrawGraphToRectF(100.6f, 80.4f, 190.7f, 150.5f, g, TRUE); }, false},
        {"DrawGraphToRectF reversed",
         [=] { return DrawGraphToRectF(190.7f, 150.5f, 100.6f, 80.4f, g, TRUE); }, false},
        {"DrawGraphMirrored", [=] { return DrawGraphMirrored(100, 80, g, TRUE); }, false},
        {"DrawGraphMirroredF", [=] { return DrawGraphMirroredF(100.6f, 80.6f, g, TRUE); }, false},
        {"DrawRotaGraph turned", [=] { return DrawRotaGraph(160, 120, 1.0, 0.5, g, TRUE, FALSE); }, false},
        {"DrawRotaGraph scaled", [=] { return DrawRotaGraph(160, 120, 2.5, 2.0, g, TRUE, TRUE); }, false},
        {"DrawRotatedGraphF", [=] { return DrawRotatedGraphF(160.6f, 120.4f, 1.7, -0.8, g, TRUE, TRUE); },
         false},
        {"DrawGraphToQuadF parallelogram",
         [=] {
             return DrawGraphToQuadF(100.6f, 80.4f, 180.7f, 90.5f, 170.5f, 160.7f, 90.3f, 150.6f, g, TRUE);
         },
         false},
        {"DrawGraphToQuadF trapezoid",
         [=] {
             return DrawGraphToQuadF(120.6f, 80.4f, 160.7f, 80.5f, 200.5f, 150.7f, 80.3f, 150.6f, g, TRUE);
         },
         false},
        {"DrawQuadGraph", [=] { return DrawQuadGraph(&quad); }, true},
        {"DrawGraphRect", [=] { return DrawGraphRect(100, 80, 5, 5, 20, 15, g, TRUE, FALSE); }, false},
        {"DrawGraphRect turned", [=] { return DrawGraphRect(100, 80, 5, 5, 20, 15, g, TRUE, TRUE); }, false},
    };
}

// On the software path the plain font's glyphs go straight into the target,
// the soft one's through its work image.
std::vector<DRAW_CASE> StringCases(unsigned int color, int plain, int soft) {
    const unsigned int edge = GetColor(0x10, 0xF0, 0x10);
    return {
        {"DrawStringWithFont", [=] { return DrawStringWithFont(100, 80, u"Agq", color, plain, 0, 0); },
         false},
        {"DrawStringWithFont two lines",
         [=] { return DrawStringWithFont(100, 80, u"Ajy\nWgQ|", color, plain, 0, 0); }, false},
        {"DrawStringWithFont vertical",
         [=] { return DrawStringWithFont(160, 40, u"Ag\nWj", color, plain, 0, 1); }, false},
        {"DrawStringWithFont antialiased italic edged",
         [=] { return DrawStringWithFont(30, 20, u"fjW\nAgy", color, soft, edge, 0); }, false},
    };
}

// The smallest rectangle holding the pixels where a and b differ.
RECT ChangedBounds(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    RECT r{GraphicsTest::kWidth, GraphicsTest::kHeight, 0, 0};
    for (int y = 0; y < GraphicsTest::kHeight; y++)
        for (int x = 0; x < GraphicsTest::kWidth; x++) {
            const size_t i = (size_t)y * GraphicsTest::kWidth + x;
            if (a[i] == b[i]) continue;
            r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
                     std::max<LONG>(r.bottom, y + 1)};
        }
    return r;
}

std::string Text(const RECT &r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + "}";
}

} // namespace

TEST_F(MaskDrawExtentTest, AMaskOfZeroChangesNothingAndOneOf255HoldsEverythingBack) {
    const unsigned int color = GetColor(0xE0, 0x10, 0x80);
    const int g = SolidGraph(40, 30, 0xFF3070B0);
    ASSERT_GE(g, 0);
    const int plain = CreateFontToHandle(u"ＭＳ ゴシック", 20, 6, FONTTYPE_NORMAL, -1, -1, 0, -1);
    const int soft = CreateFontToHandle(u"ＭＳ ゴシック", 24, 6, FONTTYPE_ANTIALIAS_EDGE, -1, 2, 1, -1);
    ASSERT_GE(plain, 0);
    ASSERT_GE(soft, 0);
    std::vector<DRAW_CASE> cases;
    for (auto &&list : {LineCases(color), ShapeCases(color), GraphCases(g), StringCases(color, plain, soft)})
        cases.insert(cases.end(), list.begin(), list.end());
    const bool software = !GRAPHICS.HardwareInUse;
    // The whole screen, and a smaller draw area that clips most cases.
    const RECT areas[] = {{0, 0, kWidth, kHeight}, {37, 29, 283, 211}};
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    const std::vector<uint32_t> cleared = Screen();
    for (const RECT &area : areas) {
        for (const DRAW_CASE &c : cases) {
            if (c.DevicesOnly && software) continue;
            SCOPED_TRACE(c.Name + " in area " + std::to_string(area.left) + ", " + std::to_string(area.top) +
                         ", " + std::to_string(area.right) + ", " + std::to_string(area.bottom));
            const std::vector<uint32_t> plain = DrawnScreen(c, area, -1);
            std::string where;
            ASSERT_GT(Differences(plain, cleared, &where), 0) << "the draw changes nothing";
            where.clear();
            EXPECT_EQ(Differences(DrawnScreen(c, area, 0), plain, &where), 0) << "through mask 0:" << where;
            where.clear();
            EXPECT_EQ(Differences(DrawnScreen(c, area, 255), cleared, &where), 0)
                << "through mask 255:" << where;
        }
    }
    DeleteGraph(g);
    DeleteAnyHandle(plain);
    DeleteAnyHandle(soft);
}

// On the software path the mask step copies the target's pixels of the
// draw's rectangle into the mask's work image before the draw: a work image
// filled with a value no draw here makes shows that rectangle afterwards. It
// must be the bounding box of the pixels the draw changes, no larger.
TEST_F(MaskDrawExtentTest, TheSoftwareRectangleIsTheBoundingBoxOfTheChange) {
    if (GRAPHICS.HardwareInUse) GTEST_SKIP() << "the work image is the software path's";
    const unsigned int color = GetColor(0xE0, 0x10, 0x80);
    const int g = SolidGraph(40, 30, 0xFF3070B0);
    ASSERT_GE(g, 0);
    std::vector<DRAW_CASE> cases = LineCases(color);
    const std::vector<DRAW_CASE> shapes = ShapeCases(color);
    cases.insert(cases.end(), shapes.begin(), shapes.end());
    for (const DRAW_CASE &c : GraphCases(g))
        if (c.Name.rfind("DrawGraphF", 0) == 0 || c.Name.rfind("DrawExtendGraph", 0) == 0 ||
            c.Name == "DrawGraph")
            cases.push_back(c);
    const RECT areas[] = {{0, 0, kWidth, kHeight}, {37, 29, 283, 211}};
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    const std::vector<uint32_t> cleared = Screen();
    constexpr uint32_t kUntouched = 0x00A5C3E1;
    for (const RECT &area : areas) {
        for (const DRAW_CASE &c : cases) {
            SCOPED_TRACE(c.Name + " in area " + Text(area));
            const RECT changed = ChangedBounds(DrawnScreen(c, area, -1), cleared);
            ASSERT_LT(changed.left, changed.right) << "the draw changes nothing";
            ClearDrawScreen(nullptr);
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskScreen(0), 0);
            MemImg_FillRectValue(&MASK.WorkImage, nullptr, kUntouched);
            SetDrawArea(area.left, area.top, area.right, area.bottom);
            ASSERT_EQ(c.Draw(), 0);
            SetDrawArea(0, 0, kWidth, kHeight);
            const MEMIMG &work = MASK.WorkImage;
            std::vector<uint32_t> stepped((size_t)kWidth * kHeight), untouched(stepped.size(), kUntouched);
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    stepped[(size_t)y * kWidth + x] =
                        ((const uint32_t *)(work.UseImage + (size_t)y * work.Base->Pitch))[x] & 0xFFFFFF;
            ASSERT_EQ(DeleteMaskScreen(), 0);
            EXPECT_EQ(Text(ChangedBounds(stepped, untouched)), Text(changed));
        }
    }
    DeleteGraph(g);
}

} // namespace mask_draw_extent_test
