// Boxes, circles and vertex lists on Direct3D 9, against the software
// renderer's picture of the same call: whole-number positions with pixel
// centres on them, each pixel of an outline or a filled circle's row drawn
// once (a translucent colour shows a pixel drawn twice), and clipping to the
// draw area.
#include <gtest/gtest.h>

#include "draw_fixture.h"

namespace {

// Draws boxes, outlines, circles and vertex lists on Direct3D 9 and compares the screen with the
// software renderer's MemImg drawing of the same shape. Near lets each channel differ by up to 2,
// for rounding. Translucent cases matter because a pixel blended twice comes out a different
// colour, so overlapping spans or edges show up. Other tests check that boxes wait in the batch
// while circles and vertex lists flush it before drawing.
constexpr uint32_t kColor = 0xF0A020;

class D3D9DrawShapesTest : public D3D9DrawFixture {
protected:
    // Equal within a step of rounding in each channel.
    static std::string Near(const Picture &a, const Picture &b, int tolerance) {
        // Each pixel of b that is within tolerance of a is overwritten with a's value, so
        // Differences reports only the pixels outside the tolerance. Only the three colour bytes
        // are compared, not alpha.
        Picture bb = b;
        for (size_t i = 0; i < a.size(); i++) {
            bool close = true;
            for (int shift : {0, 8, 16})
                close =
                    close && std::abs((int)(a[i] >> shift & 0xFF) - (int)(b[i] >> shift & 0xFF)) <= tolerance;
            if (close) bb[i] = a[i];
        }
        return Differences(a, bb);
    }
};

TEST_F(D3D9DrawShapesTest, FilledBoxesAgreeWithTheSoftwareRenderer) {
    struct CASE {
        const char *name;
        int x1, y1, x2, y2;
        RECT area;
        int blendParam;
    } cases[] = {
        {"box", 10, 10, 20, 30, {0, 0, kScreenW, kScreenH}, 255},
        {"corners reversed", 20, 30, 10, 10, {0, 0, kScreenW, kScreenH}, 255},
        {"half outside the screen", -5, 40, 8, 60, {0, 0, kScreenW, kScreenH}, 255},
        {"cut by the draw area", 2, 2, 40, 40, {10, 12, 30, 20}, 255},
        {"outside the draw area", 70, 10, 80, 20, {0, 0, kScreenW, kScreenH}, 255},
        {"translucent", 5, 5, 50, 40, {0, 0, kScreenW, kScreenH}, 100},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        // A parameter of 255 means blend mode 0, and anything else means mode 1 with that
        // parameter.
        SetBlend(c.blendParam == 255 ? 0 : 1, c.blendParam);
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawFillBox(c.x1, c.y1, c.x2, c.y2, (int)kColor), 0);
        const Picture hw = Read();
        const Picture sw = Software([&](MEMIMG *dest) {
            // The software rectangle is normalised with min and max, so the reversed-corner case
            // expects the hardware draw to order the corners itself.
            RECT r = {std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2), std::max(c.y1, c.y2)};
            MemImg_FillBox(dest, &r, kColor);
        });
        EXPECT_EQ(Near(hw, sw, 2), "");
    }
}

TEST_F(D3D9DrawShapesTest, ATranslucentOutlineLightsEachBorderPixelOnce) {
    SetBlend(1, 128);
    // The same 10 x 20 box with its corners given in three orders must light the same pixels.
    for (const RECT &r : {RECT{10, 10, 20, 30}, RECT{20, 10, 10, 30}, RECT{10, 30, 20, 10}}) {
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawLineBox(r.left, r.top, r.right, r.bottom, (int)kColor), 0);
        const Picture p = Read();
        Dump(p, "linebox");
        const uint32_t edge = At(p, 10, 10);
        EXPECT_NE(edge, kBackground);
        for (int y = 0; y < kScreenH; y++)
            for (int x = 0; x < kScreenW; x++) {
                const bool inBox = x >= 10 && x < 20 && y >= 10 && y < 30;
                // The right and bottom edges are x 19 and y 29, so the box's far sides are
                // exclusive. Every border pixel, corners included, must equal pixel (10, 10), so a
                // corner drawn by two edges at alpha 128 would fail.
                const bool border = inBox && (x == 10 || x == 19 || y == 10 || y == 29);
                ASSERT_EQ(At(p, x, y), border ? edge : kBackground) << x << "," << y;
            }
    }
}

TEST_F(D3D9DrawShapesTest, CirclesAgreeWithTheSoftwareRenderer) {
    struct CASE {
        const char *name;
        int x, y, r, fill;
        RECT area;
        int blendParam;
    } cases[] = {
        {"filled, radius 0", 30, 24, 0, 1, {0, 0, kScreenW, kScreenH}, 255},
        {"filled, radius 1", 30, 24, 1, 1, {0, 0, kScreenW, kScreenH}, 255},
        {"filled, radius 10, translucent", 30, 24, 10, 1, {0, 0, kScreenW, kScreenH}, 128},
        {"filled, radius 17, translucent", 31, 22, 17, 1, {0, 0, kScreenW, kScreenH}, 128},
        {"filled, cut by the draw area", 6, 8, 12, 1, {2, 3, 40, 30}, 128},
        {"outline, radius 1", 30, 24, 1, 0, {0, 0, kScreenW, kScreenH}, 255},
        {"outline, radius 10", 30, 24, 10, 0, {0, 0, kScreenW, kScreenH}, 255},
        {"outline, partly outside the draw area", 6, 8, 12, 0, {2, 3, 40, 30}, 255},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        SetBlend(c.blendParam == 255 ? 0 : 1, c.blendParam);
        Clear();
        // The last argument chooses filled (1) or outline (0), passed unchanged to the software
        // circle.
        ASSERT_EQ(G_D3D_DrawCircle(c.x, c.y, c.r, (int)kColor, c.fill), 0);
        const Picture hw = Read();
        const Picture sw =
            Software([&](MEMIMG *dest) { MemImg_DrawCircle(dest, c.x, c.y, c.r, kColor, c.fill); });
        EXPECT_EQ(Near(hw, sw, 2), "");
        Dump(hw, std::string("circle_") + std::to_string(&c - cases));
    }
}

// Radius 10 around y 24 spans rows 14 to 34, which is 21 rows. At alpha 128, every lit pixel
// matching the centre pixel shows that no rows or spans overlap.
TEST_F(D3D9DrawShapesTest, AFilledCircleOfRadiusTenHasTwentyOneRowsEachDrawnOnce) {
    SetBlend(1, 128);
    ASSERT_EQ(G_D3D_DrawCircle(30, 24, 10, (int)kColor, 1), 0);
    const Picture p = Read();
    const uint32_t inside = At(p, 30, 24);
    int rows = 0;
    for (int y = 0; y < kScreenH; y++) {
        int lit = 0;
        for (int x = 0; x < kScreenW; x++) {
            if (At(p, x, y) == kBackground) continue;
            EXPECT_EQ(At(p, x, y), inside) << x << "," << y;
            lit++;
        }
        rows += lit > 0;
    }
    EXPECT_EQ(rows, 21);
}

TEST_F(D3D9DrawShapesTest, ThickCirclesDrawTheSpansOfTheFrontEndsTable) {
    struct CASE {
        int x, y, r, thickness;
        RECT area;
    } cases[] = {
        {30, 24, 10, 2, {0, 0, kScreenW, kScreenH}},
        {30, 24, 12, 5, {0, 0, kScreenW, kScreenH}},
        {8, 10, 14, 3, {4, 2, 50, 40}},
    };
    SetBlend(1, 128);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.thickness);
        SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawThickCircle(c.x, c.y, c.r, (int)kColor, c.thickness), 0);
        const Picture hw = Read();
        Dump(hw, std::string("thick_") + std::to_string(&c - cases));
        // What the software path draws from the same table.
        std::vector<int16_t> table((size_t)c.area.bottom * 5, 0);
        Graphics_Circle_BuildThickSpanTable(c.x, c.y, c.r, c.thickness, table.data());
        const Picture sw = Software([&](MEMIMG *dest) {
            for (int row = c.area.top; row < c.area.bottom; row++) {
                const int16_t *s = &table[(size_t)row * 5];
                if (!s[4]) continue;
                // When flags bits 4 or 8 are set and the inner ends are in order, the row is drawn
                // as two spans around the hole; otherwise it is one solid span. Each span goes to
                // one past the table's end value.
                if ((s[4] & 12) && s[2] < s[3]) {
                    MemImg_DrawLine(dest, s[0], row, s[2] + 1, row, kColor);
                    MemImg_DrawLine(dest, s[3], row, s[1] + 1, row, kColor);
                } else {
                    MemImg_DrawLine(dest, s[0], row, s[1] + 1, row, kColor);
                }
            }
        });
        EXPECT_EQ(Near(hw, sw, 2), "");
    }
    // A thickness of 1 is refused with -1.
    EXPECT_EQ(Graphics_D3D9_DrawThickCircle(30, 24, 10, (int)kColor, 1), -1);
}

TEST_F(D3D9DrawShapesTest, BoxesWaitInTheBatchAndCirclesDrawItFirst) {
    ASSERT_EQ(Graphics_D3D9_DrawFillBox(0, 0, 8, 8, 0xFFFFFF), 0);
    ASSERT_EQ(Graphics_D3D9_DrawLineBox(10, 0, 18, 8, 0xFFFFFF), 0);
    // A filled box queues one quad of 6 vertices and an outline box four quads, 24 in all; nothing
    // is drawn yet, as pixel (2, 2) shows.
    EXPECT_EQ(D3D9BATCH.Count, 6 + 24);
    EXPECT_EQ(At(ReadWithoutFlush(), 2, 2), kBackground);
    // A circle over the box: the box is drawn first, so the circle stays on top.
    ASSERT_EQ(G_D3D_DrawCircle(4, 4, 2, 0x0000FF, 1), 0);
    EXPECT_EQ(D3D9BATCH.Count, 0);
    const Picture p = ReadWithoutFlush();
    EXPECT_EQ(At(p, 4, 4), 0x0000FFu);
    EXPECT_EQ(At(p, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(At(p, 10, 0), 0xFFFFFFu);
}

TEST_F(D3D9DrawShapesTest, AVertexListWithAGraphDrawsItsTileAtOnce) {
    const uint32_t texel = 0xFF3070B0;
    TestGraph g(Device, 8, 8, 8, 8, [&](int, int) { return texel; });
    VERTEX2D v[4];
    // Vertex lists put pixel centres at +0.5, as on Direct3D 11: this square
    // covers pixels 4 to 11 and 6 to 13.
    const float corner[4][4] = {{4, 6, 0, 0}, {12, 6, 1, 0}, {4, 14, 0, 1}, {12, 14, 1, 1}};
    for (int i = 0; i < 4; i++) {
        v[i] = {};
        v[i].pos = {corner[i][0], corner[i][1], 0.2f};
        v[i].rhw = 1.0f;
        v[i].dif = {255, 255, 255, 255};
        v[i].u = corner[i][2], v[i].v = corner[i][3];
    }
    // The queued fill box must be drawn when the vertex list flushes the batch before drawing
    // itself; pixel (40, 40) shows it.
    ASSERT_EQ(Graphics_D3D9_DrawFillBox(40, 40, 44, 44, 0xFFFFFF), 0);
    ASSERT_EQ(Graphics_D3D9_DrawPrimitive2D(v, 4, D3DPT_TRIANGLESTRIP, g.Data(), 0, 0, 0, 0), 0);
    EXPECT_EQ(D3D9BATCH.Count, 0) << "the batch is drawn first";
    const Picture p = ReadWithoutFlush();
    EXPECT_EQ(At(p, 4, 6), texel & 0xFFFFFF);
    EXPECT_EQ(At(p, 11, 13), texel & 0xFFFFFF);
    EXPECT_EQ(At(p, 12, 14), kBackground);
    EXPECT_EQ(At(p, 40, 40), 0xFFFFFFu);
}

} // namespace
