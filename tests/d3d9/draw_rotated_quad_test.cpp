// Rotated graphs and graphs on four corners on Direct3D 9: where the centre
// lands by the parity of the graph's size, the half-pixel snap of quads that
// come out axis-parallel, a quarter turn read back pixel by pixel, and the
// one-quad or grid choice of the four-corner draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "draw_fixture.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_rotated_quad_test {

namespace {

// Draws rotated graphs and graphs on four corners on Direct3D 9 and checks the result two ways: by
// the extent of the six vertices a draw leaves pending in the batch, and by reading the screen
// back and comparing it pixel by pixel with the pattern mapped by hand. A batch count of 0 after a
// four-corner draw means it drew a grid at once, and 6 means it queued a single quad. Differences
// returns an empty string when two pictures agree, which is what each EXPECT_EQ against "" relies
// on.
constexpr double kPi = 3.14159265358979323846;

// Gives every texel a distinct opaque colour, with red from x, green from y and blue from x^y: for
// x=1, y=2 that is red 19, green 33, blue 24. The tests mask the alpha byte off before comparing
// with pixels read back.
uint32_t Pattern(int x, int y) {
    return 0xFF000000u | (uint32_t)(x * 12 + 7) << 16 | (uint32_t)(y * 12 + 9) << 8 | (uint32_t)((x ^ y) * 8);
}

class D3D9RotatedQuadTest : public D3D9DrawFixture {
protected:
    // The extent of the six pending vertices: left, right, top, bottom.
    static std::array<float, 4> Extent() {
        std::array<float, 4> e = {1e9f, -1e9f, 1e9f, -1e9f};
        for (int i = 0; i < 6; i++) {
            const float *v = BatchVertex(i);
            e[0] = std::min(e[0], v[0]), e[1] = std::max(e[1], v[0]);
            e[2] = std::min(e[2], v[1]), e[3] = std::max(e[3], v[1]);
        }
        return e;
    }
};

// Each row's expected span is the size times the scale: 115.5 - 83.5 = 32 for size 32, 116.5 -
// 83.5 = 33 for size 33, and 131.5 - 67.5 = 64 at scale 2. The snapped rows expect whole-number
// edges 83 and 116 in place of the .5 edges, and they include angles of -π and 2.5π, so turns
// outside one revolution must snap as well.
TEST_F(D3D9RotatedQuadTest, TheCentreAndTheSnapFollowTheSizeThePositionAndTheAngle) {
    struct CASE {
        const char *name;
        int w, h;
        float fx, fy;
        double scale, angle;
        int drawMode, intFlag;
        float left, right, top, bottom;
    } cases[] = {
        {"even size, nearest", 32, 32, 100, 100, 1, 0, 0, 0, 83.5f, 115.5f, 83.5f, 115.5f},
        {"odd size, integer call", 33, 33, 100, 100, 1, 0, 1, 1, 83.5f, 116.5f, 83.5f, 116.5f},
        {"even width, odd height", 32, 33, 100, 100, 1, 0, 0, 0, 84.5f, 116.5f, 83.5f, 116.5f},
        {"bilinear at a float position", 32, 32, 100.25f, 100, 1, 0, 1, 0, 83.75f, 115.75f, 83.5f, 115.5f},
        {"scale 2, nearest", 32, 32, 100, 100, 2, 0, 0, 0, 67.5f, 131.5f, 67.5f, 131.5f},
        {"not whole, nearest: the whole part", 32, 32, 100.5f, 100.5f, 1, 0, 0, 0, 84, 116, 84, 116},
        {"odd, a quarter turn, integer call: snapped", 33, 33, 100, 100, 1, kPi / 2, 0, 1, 83, 116, 83, 116},
        {"odd, a half turn, integer call: snapped", 33, 33, 100, 100, 1, kPi, 0, 1, 83, 116, 83, 116},
        {"odd, below -4 degrees: snapped", 33, 33, 100, 100, 1, -kPi, 0, 1, 83, 116, 83, 116},
        {"odd, past 364 degrees: snapped", 33, 33, 100, 100, 1, 2.5 * kPi, 0, 1, 83, 116, 83, 116},
        {"odd, a quarter turn, float call: not snapped", 33, 33, 100, 100, 1, kPi / 2, 0, 0, 83.5f, 116.5f,
         83.5f, 116.5f},
    };
    SetDrawArea(0, 0, 256, 256);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // The graph is rebuilt for each case because the case sets its size.
        TestGraph g(Device, c.w, c.h, 64, 64, Pattern);
        GRAPHICS.DrawMode = c.drawMode;
        // The integer position is the truncated float one, so 100.25 passes 100 and 100.25; the
        // last argument tells the integer-call cases from the float-call ones.
        ASSERT_EQ(Graphics_D3D9_DrawRotatedGraph((int)c.fx, (int)c.fy, c.fx, c.fy, c.scale, c.angle, g.Data(),
                                                 nullptr, 0, 0, c.intFlag),
                  0);
        ASSERT_EQ(D3D9BATCH.Count, 6);
        const std::array<float, 4> e = Extent();
        EXPECT_NEAR(e[0], c.left, 1e-4);
        EXPECT_NEAR(e[1], c.right, 1e-4);
        EXPECT_NEAR(e[2], c.top, 1e-4);
        EXPECT_NEAR(e[3], c.bottom, 1e-4);
        // Flushing empties the batch so the next case's Count == 6 counts only its own quad.
        Graphics_D3D9_FlushVertexBatch(0);
    }
    TestGraph g(Device, 8, 8, 8, 8, Pattern);
    // A scale of 0 is refused with -1 and must leave nothing in the batch.
    EXPECT_EQ(Graphics_D3D9_DrawRotatedGraph(10, 10, 10, 10, 0.0, 1.0, g.Data(), nullptr, 0, 0, 1), -1);
    EXPECT_EQ(D3D9BATCH.Count, 0);
}

// The 16 x 16 graph centred on (32, 32) covers screen pixels 24 to 39. Under a clockwise quarter
// turn, screen pixel (24, 24) shows graph pixel (0, 15), the graph's bottom-left corner.
TEST_F(D3D9RotatedQuadTest, AQuarterTurnAndATurnedGraphReadBackPixelForPixel) {
    struct CASE {
        const char *name;
        double angle;
        int turn;
        // The graph pixel that screen pixel (x, y) of the 16 x 16 square at 24..39 shows.
        void (*source)(int x, int y, int *gx, int *gy);
    } cases[] = {
        {"a quarter turn clockwise", kPi / 2, 0,
         [](int x, int y, int *gx, int *gy) { *gx = y - 24, *gy = 39 - x; }},
        {"turned left to right", 0, 1, [](int x, int y, int *gx, int *gy) { *gx = 39 - x, *gy = y - 24; }},
        {"turned, then a half turn", kPi, 1,
         [](int x, int y, int *gx, int *gy) { *gx = x - 24, *gy = 39 - y; }},
    };
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a cleared screen, so pixels left from the previous case cannot
        // match by accident.
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawRotatedGraph(32, 32, 32.0f, 32.0f, 1.0, c.angle, g.Data(), nullptr, 0,
                                                 c.turn, 1),
                  0);
        const Picture p = Read();
        // &c - cases is the case's index, which keeps the dumped pictures apart.
        Dump(p, std::string("rotated_") + std::to_string(&c - cases));
        // Everything outside the square must stay background, so a quad one pixel too large shows
        // as a difference.
        Picture expect(kScreenW * kScreenH, kBackground);
        for (int y = 24; y < 40; y++)
            for (int x = 24; x < 40; x++) {
                int gx, gy;
                c.source(x, y, &gx, &gy);
                expect[y * kScreenW + x] = Pattern(gx, gy) & 0xFFFFFF;
            }
        EXPECT_EQ(Differences(p, expect), "");
    }
}

// Corners at 11.5 are the pixel edges of the integer draw at 12, and the 16-pixel width matches
// the 16-texel graph. The expected UV inset is 0.0625 / 16 = 1/256 of the texture, which is a
// sixteenth of one of its 16 texels. Indices 5 and 6 of a batch vertex are read as u and v, with
// vertex 3 the far corner.
TEST_F(D3D9RotatedQuadTest, ARectangleOnFourCornersIsOneQuadPulledInBySixteenthsOfATexel) {
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(11.5f, 3.5f, 27.5f, 3.5f, 11.5f, 19.5f, 27.5f, 19.5f, g.Data(),
                                             nullptr, 0, 0),
              0);
    ASSERT_EQ(D3D9BATCH.Count, 6) << "one quad in the batch";
    EXPECT_FLOAT_EQ(BatchVertex(0)[0], 11.5f) << "the corners are used as given";
    EXPECT_FLOAT_EQ(BatchVertex(0)[5], 0.0625f / 16);
    EXPECT_FLOAT_EQ(BatchVertex(3)[5], 1 - 0.0625f / 16);
    EXPECT_FLOAT_EQ(BatchVertex(3)[6], 1 - 0.0625f / 16);
    const Picture quad = Read();
    Clear();
    ASSERT_EQ(Graphics_D3D9_DrawGraph(12, 4, 12.0f, 4.0f, g.Data(), nullptr, 0, 1), 0);
    // The quad must light the same pixels with the same colours as the plain integer draw at (12,
    // 4).
    EXPECT_EQ(Differences(quad, Read()), "");
}

TEST_F(D3D9RotatedQuadTest, ATrapezoidIsDrawnAsAGridAndANearParallelogramAsOneQuad) {
    // The top edge runs 9 to 49 (40 pixels) and the bottom edge 8 to 50 (42 pixels), so the left
    // and right edges each lean by one pixel.
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    // The top edge 2 pixels shorter than the bottom one.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(9.0f, 4.0f, 49.0f, 4.0f, 8.0f, 44.0f, 50.0f, 44.0f, g.Data(),
                                             nullptr, 0, 0),
              0);
    EXPECT_EQ(D3D9BATCH.Count, 0) << "a grid is drawn at once, not batched";
    const Picture p = Read();
    Dump(p, "trapezoid");
    EXPECT_EQ(At(p, 8, 5), kBackground) << "outside the slanted left edge";
    EXPECT_EQ(At(p, 50, 5), kBackground) << "outside the slanted right edge";
    EXPECT_EQ(At(p, 11, 6), Pattern(0, 0) & 0xFFFFFF);
    EXPECT_EQ(At(p, 48, 42), Pattern(15, 15) & 0xFFFFFF);
    int lit = 0;
    for (uint32_t c : p)
        lit += c != kBackground;
    // The trapezoid's area is its mean width of 41 times its height of 40 (y 4 to 44), allowing
    // one row's worth of slack, 40 pixels, for the edges.
    EXPECT_NEAR(lit, 41 * 40, 40) << "the trapezoid's area";

    // Edges that differ by less than a pixel: one quad.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(9.0f, 4.0f, 49.0f, 4.0f, 8.6f, 44.0f, 49.4f, 44.0f, g.Data(),
                                             nullptr, 0, 0),
              0);
    EXPECT_EQ(D3D9BATCH.Count, 6);
}

TEST_F(D3D9RotatedQuadTest, EachTileOfAGraphOnATrapezoidIsAGridOfItsOwnTexture) {
    // Four tiles of one colour each, so each grid's texture shows.
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    // The lambda colours each 8 x 8 quadrant with its own colour, index (y / 8) * 2 + x / 8: 0
    // top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    TestGraph g(Device, 16, 16, 8, 8, [&](int x, int y) { return colors[(y / 8) * 2 + x / 8]; });
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(20.0f, 4.0f, 44.0f, 4.0f, 4.0f, 44.0f, 60.0f, 44.0f, g.Data(),
                                             nullptr, 0, 0),
              0);
    EXPECT_EQ(D3D9BATCH.Count, 0) << "four grids, none batched";
    const Picture p = Read();
    Dump(p, "trapezoid_tiles");
    EXPECT_EQ(At(p, 24, 8), colors[0] & 0xFFFFFF);
    EXPECT_EQ(At(p, 40, 8), colors[1] & 0xFFFFFF);
    EXPECT_EQ(At(p, 10, 40), colors[2] & 0xFFFFFF);
    EXPECT_EQ(At(p, 54, 40), colors[3] & 0xFFFFFF);
    // The left edge runs from x 20 at y 4 to x 4 at y 44, so at y 8 it lies at 20 - 16 * 4 / 40 =
    // 18.4, and pixel 12 lies outside it.
    EXPECT_EQ(At(p, 12, 8), kBackground);
}

TEST_F(D3D9RotatedQuadTest, TheIntegerFormHandsARectangleToTheRectangleDraw) {
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    TestGraph blend(Device, 16, 16, 16, 16, Pattern);
    // A blend graph is passed here, yet the result is expected to match a plain DrawGraph with
    // none.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuad(12, 4, 28, 4, 12, 20, 28, 20, g.Data(), blend.Data(), 0, 0), 0);
    EXPECT_EQ(D3D9BATCH.Count, 6);
    EXPECT_EQ(D3D9DRAW.LastDrawFlags & D3D9_DRAWFLAG_INTPOS, D3D9_DRAWFLAG_INTPOS) << "with the integer flag";
    const Picture rect = Read();
    Clear();
    ASSERT_EQ(Graphics_D3D9_DrawGraph(12, 4, 12.0f, 4.0f, g.Data(), nullptr, 0, 1), 0);
    EXPECT_EQ(Differences(rect, Read()), "");
}

TEST_F(D3D9RotatedQuadTest, AGridStripJoinsItsRowsAndRefusesFewerThanTwo) {
    // A 3 x 3 vertex lattice at 10, 20 and 30 spans four 10 x 10 cells, which cover x and y 10 to
    // 29.
    VERTEX2D grid[9];
    for (int i = 0; i < 9; i++) {
        grid[i] = {};
        grid[i].pos = {10.0f + 10 * (i % 3), 10.0f + 10 * (i / 3), 0.2f};
        grid[i].rhw = 1.0f;
        grid[i].dif = {255, 255, 255, 255};
    }
    // The grid strip draws at once, so the untextured diffuse state and the scene are set up by
    // hand before it.
    Graphics_D3D9_DrawSetting_SetTexture(nullptr);
    Graphics_D3D9_DrawSetting_Apply(D3D9_DRAWFLAG_DIFFUSE);
    Graphics_D3D9_BeginScene();
    // The 1-and-9 layout is refused with -1 and must draw nothing, so the 400-pixel count below
    // comes only from the 3-and-3 call.
    EXPECT_EQ(Graphics_D3D9_DrawGridStrip(grid, 1, 9), -1);
    EXPECT_EQ(Graphics_D3D9_DrawGridStrip(grid, 3, 3), 0);
    const Picture p = Read();
    int lit = 0;
    for (uint32_t c : p)
        lit += c != kBackground;
    EXPECT_EQ(lit, 20 * 20) << "the four cells, each pixel once";
}

} // namespace

} // namespace draw_rotated_quad_test
