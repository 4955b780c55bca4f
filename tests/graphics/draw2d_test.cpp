// The 2D drawing calls, read back from the draw screen: the draw area clips
// every call, the thick-circle spans, and a screen-mode change at run time
// that keeps every graph and its pixels.
#include "graphics_fixture.h"

#include <functional>
#include <tuple>
#include <vector>

namespace {

using Draw2DTest = GraphicsTest;

struct DrawCall {
    const char *Name;
    std::function<int(int graph)> Draw;
};

// Each call covers the whole screen, or as much of it as it can.
std::vector<DrawCall> CoveringCalls() {
    const unsigned white = GetColor(255, 255, 255);
    return {
        {"DrawFillBox", [=](int) { return DrawFillBox(-10, -10, 400, 300, white); }},
        {"DrawLineBox", [=](int) { return DrawLineBox(100, 70, 400, 300, white); }},
        {"DrawLine", [=](int) { return DrawLine(0, 120, 319, 120, white); }},
        {"DrawCircle filled", [=](int) { return DrawCircle(160, 120, 200, white, 1, 1); }},
        {"DrawCircle thick", [=](int) { return DrawCircle(160, 120, 100, white, 0, 9); }},
        {"DrawPixel", [=](int) { return DrawPixel(90, 90, white); }},
        {"DrawGraph", [](int g) { return DrawGraph(0, 0, g, 0); }},
        {"DrawGraphF", [](int g) { return DrawGraphF(0.25f, 0.75f, g, 0); }},
        {"DrawGraphToRectF", [](int g) { return DrawGraphToRectF(0, 0, 320, 240, g, 0); }},
        {"DrawGraphMirrored", [](int g) { return DrawGraphMirrored(0, 0, g, 0); }},
        {"DrawRotatedGraphF", [](int g) { return DrawRotatedGraphF(160, 120, 1.0, 0.3, g, 0, 0); }},
        {"DrawGraphToQuadF", [](int g) { return DrawGraphToQuadF(0, 0, 320, 0, 320, 240, 0, 240, g, 0); }},
        {"DrawGraphRectF", [](int g) { return DrawGraphRectF(0, 0, 0, 0, 320, 240, g, 0, 0); }},
        {"DrawGraphRect", [](int g) { return DrawGraphRect(0, 0, 0, 0, 320, 240, g, 0, 0); }},
    };
}

TEST_F(Draw2DTest, TheDrawAreaClipsEveryCall) {
    // Each call draws a graph that is white over the whole screen, so any pixel the draw area
    // fails to clip shows up as non-black.
    const int graph = SolidGraph(kWidth, kHeight, 0xFFFFFFFF);
    ASSERT_GE(graph, 0);
    const RECT area{80, 60, 240, 180};
    for (const DrawCall &call : CoveringCalls()) {
        // The screen is cleared before every call, so pixels left by the previous call are not
        // counted against this one.
        ClearDrawScreen(nullptr);
        ASSERT_EQ(SetDrawArea(area.left, area.top, area.right, area.bottom), 0);
        ASSERT_EQ(call.Draw(graph), 0) << call.Name;
        SetDrawArea(0, 0, kWidth, kHeight);
        const auto screen = Screen();
        int inside = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                if (!in) {
                    // ASSERT stops at the first stray pixel, so one faulty call gives one message
                    // instead of thousands.
                    ASSERT_EQ(At(screen, x, y), 0u) << call.Name << " drew at " << x << "," << y;
                }
                // The bool adds as 0 or 1, so this counts the lit pixels that fall inside the
                // area.
                inside += in && At(screen, x, y) != 0;
            }
        EXPECT_GT(inside, 0) << call.Name << " drew nothing inside the area";
        // An empty area draws nothing and still succeeds.
        ClearDrawScreen(nullptr);
        // Left equal to right gives an area of width zero. Every call must still return 0 and
        // leave the screen all black.
        ASSERT_EQ(SetDrawArea(100, 100, 100, 200), 0);
        EXPECT_EQ(call.Draw(graph), 0) << call.Name;
        SetDrawArea(0, 0, kWidth, kHeight);
        const auto after = Screen();
        // When the number of zero pixels equals the screen size, every pixel is black.
        EXPECT_EQ(std::count(after.begin(), after.end(), 0u), (long)after.size()) << call.Name;
    }
    DeleteGraph(graph);
}

// This draws the 32x32 cell at (32, 32) of a 128x128 green graph at (100, 100). The draw area set
// before the call must read back unchanged afterwards.
TEST_F(Draw2DTest, DrawGraphRectShowsOnlyItsCellAndRestoresTheArea) {
    const int graph = SolidGraph(128, 128, 0xFF00FF00);
    ASSERT_EQ(SetDrawArea(10, 10, 300, 200), 0);
    ASSERT_EQ(DrawGraphRect(100, 100, 32, 32, 32, 32, graph, 0, 0), 0);
    RECT area;
    GetDrawArea(&area);
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.right, 300);
    // An invalid handle makes the call return -1. The area must be put back on that early-return
    // path as well.
    EXPECT_EQ(DrawGraphRect(100, 100, 0, 0, 32, 32, 12345, 0, 1), -1);
    GetDrawArea(&area);
    EXPECT_EQ(area.bottom, 200) << "restored on the failing path too";
    SetDrawArea(0, 0, kWidth, kHeight);
    const auto screen = Screen();
    // The scan covers 90..149 on both axes. Only the 100..131 square may be green, and the margin
    // around it must stay black.
    for (int y = 90; y < 150; y++)
        for (int x = 90; x < 150; x++) {
            const bool in = x >= 100 && x < 132 && y >= 100 && y < 132;
            ASSERT_EQ(At(screen, x, y), in ? 0x00FF00u : 0u) << x << "," << y;
        }
    DeleteGraph(graph);
}

TEST_F(Draw2DTest, ThickCircleSpansFollowTheOuterAndInnerRadius) {
    // There are five int16 entries per row: outer left, outer right, inner left, inner right, and
    // a flag word. Row 100 is the centre row.
    std::vector<int16_t> table((size_t)kHeight * 5);
    ASSERT_EQ(Graphics_Circle_BuildThickSpanTable(100, 100, 10, 4, table.data()), 0);
    const int16_t *row = &table[100 * 5];
    // Radius 10 with thickness 4 gives half = 2, so the outer radius is 10 + 2 = 12. For an even
    // thickness the inner radius is 10 - 2 + 1 = 9.
    EXPECT_EQ(row[0], 100 - 12);
    EXPECT_EQ(row[1], 100 + 12);
    EXPECT_EQ(row[2], 100 - 9);
    EXPECT_EQ(row[3], 100 + 9);
    // 15 means all four span bits (1 | 2 | 4 | 8) are set for this row.
    EXPECT_EQ(row[4], 15);
    std::fill(table.begin(), table.end(), 0);
    ASSERT_EQ(Graphics_Circle_BuildThickSpanTable(100, 100, 10, 5, table.data()), 0);
    // Thickness 5 still gives half = 2, but an odd thickness has no +1, so the inner radius is 8.
    EXPECT_EQ(row[2], 100 - 8) << "an odd thickness has inner radius r - t/2";
    // A negative radius on a filled circle still reports success.
    EXPECT_EQ(DrawCircle(50, 50, -3, GetColor(255, 255, 255), 1, 1), 0);
}

TEST_F(Draw2DTest, ScreenQueriesAndClearing) {
    // x == kWidth is one past the last column, so it is out of range, just as y == -1 is.
    EXPECT_EQ(GetPixel(kWidth, 0), -1);
    EXPECT_EQ(GetPixel(0, -1), -1);
    SetBackgroundColor(10, 20, 30);
    RECT partial{-1, 0, 10, 10};
    ASSERT_EQ(ClearDrawScreen(&partial), 0);
    const auto screen = Screen();
    // 0x0A141E is the background colour (10, 20, 30) read back as RGB.
    EXPECT_EQ(At(screen, kWidth - 1, kHeight - 1), 0x0A141Eu) << "a negative left clears everything";
    // A rectangle inside the screen clears just that, whatever the blend mode;
    // one reaching past the edges is cut at them.
    DrawFillBox(0, 0, kWidth, kHeight, GetColor(255, 0, 0));
    SetBackgroundColor(0, 0, 255);
    // Additive blending is switched on so the test shows that clearing writes the background
    // colour rather than blending it.
    SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
    // `across` starts 8 columns and 6 rows before the bottom-right corner and runs past both
    // edges. The checks below show it is cut at the screen edge.
    RECT inside{20, 10, 60, 40}, across{kWidth - 8, kHeight - 6, kWidth + 50, kHeight + 50};
    EXPECT_EQ(ClearDrawScreen(&inside), 0);
    EXPECT_EQ(ClearDrawScreen(&across), 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    const auto cleared = Screen();
    for (const auto &[x, y, expected] :
         std::vector<std::tuple<int, int, uint32_t>>{{20, 10, 0x0000FFu},
                                                     {59, 39, 0x0000FFu},
                                                     {19, 10, 0xFF0000u},
                                                     {60, 39, 0xFF0000u},
                                                     {20, 40, 0xFF0000u},
                                                     {kWidth - 8, kHeight - 6, 0x0000FFu},
                                                     {kWidth - 1, kHeight - 1, 0x0000FFu},
                                                     {kWidth - 9, kHeight - 1, 0xFF0000u}})
        EXPECT_EQ(At(cleared, x, y), expected) << x << "," << y;
    // A zeroed three-vertex list.
    VERTEX2D v[3] = {};
    if (!GRAPHICS.HardwareInUse) {
        // On the software path this call returns 0 and draws nothing.
        EXPECT_EQ(DrawPrimitive2D(v, 3, 4, -5, 0), 0) << "the software path draws no vertex lists";
        GRAPH_QUAD_PARAM quad{};
        quad.GraphHandle = SolidGraph(4, 4, 0xFFFFFFFF);
        EXPECT_EQ(DrawQuadGraph(&quad), 0);
        DeleteGraph(quad.GraphHandle);
    }
}

TEST_F(Draw2DTest, LineBoxCornersInEitherOrderDrawTheSameOutline) {
    // Each outline is drawn on a fresh screen. Only the first 12 rows are kept, which is enough to
    // hold the box's rows 2..7.
    auto outline = [&](int x1, int y1, int x2, int y2) {
        ClearDrawScreen(nullptr);
        DrawLineBox(x1, y1, x2, y2, GetColor(255, 255, 255));
        const std::vector<uint32_t> screen = Screen();
        return std::vector<uint32_t>(screen.begin(), screen.begin() + kWidth * 12);
    };
    const std::vector<uint32_t> plain = outline(2, 2, 9, 7);
    // Pixels are indexed as y * kWidth + x. The box's right and bottom edges are exclusive, so its
    // bottom-right corner is (8, 6) and (9, 7) lies outside.
    EXPECT_EQ(plain[2 * kWidth + 2], 0xFFFFFFu) << "the top left corner";
    EXPECT_EQ(plain[6 * kWidth + 8], 0xFFFFFFu) << "the bottom right corner";
    EXPECT_EQ(plain[7 * kWidth + 9], 0u) << "outside the box";
    // The orders swap both corners, only the x values, and only the y values. Each must give the
    // same pixels as the plain order.
    const int orders[][4] = {{9, 7, 2, 2}, {9, 2, 2, 7}, {2, 7, 9, 2}};
    for (const auto &o : orders)
        EXPECT_EQ(outline(o[0], o[1], o[2], o[3]), plain)
            << o[0] << "," << o[1] << " " << o[2] << "," << o[3];
}

TEST_F(Draw2DTest, AGraphClearedAfterBeingDrawnShowsItsNewPixels) {
    // Only clears reach the graph while it is the target: nothing else that
    // samples a texture is drawn in between.
    const int graph = MakeScreen(8, 8, 0);
    ASSERT_GE(graph, 0);
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (uint32_t colour : colours) {
        ASSERT_EQ(SetDrawScreen(graph), 0);
        // This unpacks 0xRRGGBB into red, green and blue.
        SetBackgroundColor((int)(colour >> 16), (int)(colour >> 8) & 0xFF, (int)colour & 0xFF);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
        EXPECT_EQ(At(Screen(), 4, 4), colour);
    }
    DeleteGraph(graph);
}

TEST_F(Draw2DTest, DrawingIntoADerivedGraphStaysInItsCell) {
    const int parent = MakeScreen(64, 64, 0);
    ASSERT_GE(parent, 0);
    ASSERT_EQ(SetDrawScreen(parent), 0);
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    // The cell is (16, 8) to (40, 28) of the parent.
    const int cell = DerivationGraph(16, 8, 24, 20, parent);
    ASSERT_GE(cell, 0);
    ASSERT_EQ(SetDrawScreen(cell), 0);
    DrawFillBox(0, 0, 4, 4, GetColor(255, 0, 0));
    // Cell box (20, 16)-(30, 30) is cut to x 20..23 and y 16..19, which is x 36..39 and y 24..27
    // in the parent. That is why (38, 26) is green.
    DrawFillBox(20, 16, 30, 30, GetColor(0, 255, 0)); // cut at the cell's corner
    EXPECT_EQ(GetPixel(1, 1) & 0xFFFFFF, 0xFF0000) << "read where it was drawn";
    SetBackgroundColor(50, 60, 70);
    // Cell (8, 8)-(12, 12) maps to parent x 24..27 and y 16..19. So (25, 17) reads as cleared and
    // (23, 15) does not.
    const RECT part = {8, 8, 12, 12};
    ClearDrawScreen(&part);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, parent, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    const struct {
        int X, Y;
        uint32_t Want;
        const char *What;
    } points[] = {
        {17, 9, 0xFF0000, "the box at the cell's origin"},
        {38, 26, 0x00FF00, "the box inside the cell's corner"},
        {40, 26, 0x0A141E, "right of the cell"},
        {38, 28, 0x0A141E, "below the cell"},
        {1, 1, 0x0A141E, "the parent's origin"},
        {25, 17, 0x323C46, "the cleared rectangle"},
        {23, 15, 0x0A141E, "before the cleared rectangle"},
    };
    for (const auto &p : points)
        EXPECT_EQ(At(screen, p.X, p.Y), p.Want) << p.What;

    // A whole clear of the cell leaves the rest of the parent alone.
    ASSERT_EQ(SetDrawScreen(cell), 0);
    SetBackgroundColor(50, 60, 70);
    // With no rectangle, the clear covers the whole cell and nothing else of the parent.
    ClearDrawScreen(nullptr);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, parent, 0), 0);
    const std::vector<uint32_t> after = Screen();
    EXPECT_EQ(At(after, 16, 8), 0x323C46u) << "the cell";
    // 16 + 24 - 1 = 39 and 8 + 20 - 1 = 27 give the cell's last pixel.
    EXPECT_EQ(At(after, 39, 27), 0x323C46u) << "the cell's last pixel";
    EXPECT_EQ(At(after, 15, 8), 0x0A141Eu) << "left of the cell";
    EXPECT_EQ(At(after, 40, 27), 0x0A141Eu) << "right of the cell";
    DeleteGraph(cell);
    DeleteGraph(parent);
}

TEST_F(Draw2DTest, ScreenModeChangeKeepsEveryGraphAndItsPixels) {
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(40, 30, &image), 0);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            SetPixelBaseImage(&image, x, y, x * 6, y * 8, 200, 255);
    const int made = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    // The derived graph is a 20x20 cell at (10, 5) of `made`.
    const int derived = DerivationGraph(10, 5, 20, 20, made);
    ASSERT_GE(derived, 0);
    auto drawBoth = [&] {
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawGraph(0, 0, made, 0), 0);
        EXPECT_EQ(DrawGraph(100, 0, derived, 0), 0);
        // The kept window is 120x30: `made` sits at x 0..39 and `derived` at x 100..119.
        std::vector<uint32_t> pixels;
        const auto screen = Screen();
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 120; x++)
                pixels.push_back(At(screen, x, y));
        return pixels;
    };
    const auto before = drawBoth();
    // before[100] is pixel (100, 0), the derived graph's origin. Index 5 * 120 + 10 is (10, 5) of
    // `made`.
    EXPECT_EQ(before[100], before[5 * 120 + 10]) << "the derived graph shows (10, 5) of its source";

    ASSERT_EQ(SetScreenMode(400, 300, 32, 0), 0);
    EXPECT_EQ(GetDrawScreen(), DX_SCREEN_FRONT) << "a mode change leaves the front screen selected";
    int w = 0, h = 0;
    GetScreenSizeAndBits(&w, &h, nullptr);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(IsValidGraphHandle(made), 1);
    EXPECT_EQ(IsValidGraphHandle(derived), 1);
    // The test returns to the fixture's size so that Screen and At read kWidth x kHeight pixels as
    // before.
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    EXPECT_EQ(drawBoth(), before);
    DeleteGraph(made);
    DeleteGraph(derived);
}

} // namespace
