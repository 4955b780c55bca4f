// Graphs through the Direct3D 9 vertex batch: where a graph lands (integer
// pixel centres, so positions move by half a pixel), how a graph cut by the
// draw area keeps sampling the same texels, mirrored and scaled rectangles,
// graphs of several tiles, and the batch that holds their quads. Pictures
// are compared with the software renderer's for the same call.
#include <gtest/gtest.h>

#include "draw_fixture.h"

namespace {

// Every pixel its own colour, so a shifted or resampled picture shows.
uint32_t Pattern(int x, int y) {
    // Each channel changes with position, so a one-pixel shift shows as a wrong colour. Red is
    // x*8+3, green y*8+5 and blue (x^y)*4. For example, Pattern(1,2) is 0xFF0B150C. For the
    // 20-pixel and 16-pixel graphs compared here, every channel stays within a byte.
    return 0xFF000000u | (uint32_t)(x * 8 + 3) << 16 | (uint32_t)(y * 8 + 5) << 8 | (uint32_t)((x ^ y) * 4);
}

class D3D9DrawGraphTest : public D3D9DrawFixture {};

// Each case draws through the batch and through the software renderer at the same integer
// position, and the two back buffers must match exactly.
TEST_F(D3D9DrawGraphTest, AgreesWithTheSoftwareRendererInsideAndCutByTheDrawArea) {
    struct CASE {
        const char *name;
        int w, h, tileW, tileH; // graph and its tiles
        int x, y;
        RECT area;
    } cases[] = {
        {"inside", 16, 16, 16, 16, 10, 20, {0, 0, kScreenW, kScreenH}},
        {"half out on the left", 16, 16, 16, 16, -6, 5, {0, 0, kScreenW, kScreenH}},
        {"out on the right and bottom", 16, 16, 16, 16, 56, 40, {0, 0, kScreenW, kScreenH}},
        {"cut by a smaller draw area", 16, 16, 16, 16, 4, 2, {8, 4, 40, 30}},
        {"wholly outside", 16, 16, 16, 16, 70, 10, {0, 0, kScreenW, kScreenH}},
        {"six tiles, inside", 20, 12, 8, 8, 5, 7, {0, 0, kScreenW, kScreenH}},
        {"six tiles, cut on every side", 20, 12, 8, 8, 9, 7, {12, 9, 26, 17}},
    };
    // A fresh graph per case is released at the end of the iteration, and its destructor flushes
    // the batch before the textures go.
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // With 20x12 cut into 8x8 tiles there are 3 columns and 2 rows. The last column is 4
        // pixels wide and the bottom row 4 pixels high, each on a 4-pixel texture.
        TestGraph g(Device, c.w, c.h, c.tileW, c.tileH, Pattern);
        SoftGraph s(c.w, c.h, Pattern);
        SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawGraph(c.x, c.y, (float)c.x, (float)c.y, g.Data(), nullptr, 0, 1), 0);
        // The count is taken before Read, because Read flushes the batch and empties it.
        const int pending = D3D9BATCH.Count;
        const Picture hw = Read();
        const Picture sw =
            Software([&](MEMIMG *dest) { MemImg_DrawImage(dest, &s.m, c.x, c.y, 0, nullptr); });
        EXPECT_EQ(Differences(hw, sw), "");
        // Only the "wholly outside" case starts at x 70, past the 64-pixel screen.
        if (c.x >= kScreenW) {
            EXPECT_EQ(pending, 0) << "a graph wholly outside adds nothing to the batch";
        }
        // The pointer difference gives the case index, so the files are named graph_0 to graph_6.
        Dump(hw, std::string("graph_") + std::to_string(&c - cases));
    }
}

// A 64x64 single tile has a 64x64 texture, so u and v run from 0 to 1. The corners land at
// 10-0.5=9.5 and 10+64-0.5=73.5 across, and 19.5 and 83.5 down.
TEST_F(D3D9DrawGraphTest, CornersLieHalfAPixelBeforeThePositionWithTheTilesCoordinates) {
    TestGraph g(Device, 64, 64, 64, 64, Pattern);
    SetDrawArea(0, 0, 200, 200);
    ASSERT_EQ(Graphics_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, g.Data(), nullptr, 0, 1), 0);
    // One quad is two triangles, so six vertices.
    ASSERT_EQ(D3D9BATCH.Count, 6);
    // TL, TR, BL, BR, BL, TR; x, y then (after z, rhw and colour) u, v.
    const float expect[6][4] = {{9.5f, 19.5f, 0, 0},  {73.5f, 19.5f, 1, 0}, {9.5f, 83.5f, 0, 1},
                                {73.5f, 83.5f, 1, 1}, {9.5f, 83.5f, 0, 1},  {73.5f, 19.5f, 1, 0}};
    for (int i = 0; i < 6; i++) {
        const float *v = BatchVertex(i);
        EXPECT_FLOAT_EQ(v[0], expect[i][0]) << i;
        EXPECT_FLOAT_EQ(v[1], expect[i][1]) << i;
        // SetUp sets the 2D draw Z to 0.2.
        EXPECT_FLOAT_EQ(v[2], 0.2f) << "the 2D draw Z";
        EXPECT_FLOAT_EQ(v[3], 1.0f) << "rhw";
        // Element 4 holds the colour, so u and v are elements 5 and 6.
        EXPECT_FLOAT_EQ(v[5], expect[i][2]) << i;
        EXPECT_FLOAT_EQ(v[6], expect[i][3]) << i;
    }
    // Blend mode 0 gives alpha 255, and with the white bright colour the vertex colour is
    // 0xFFFFFFFF.
    EXPECT_EQ(BatchColor(0), 0xFFFFFFFFu);
    EXPECT_EQ(BatchColor(3), 0xFFFFFFFFu);
}

// The expected pictures are built by hand from each case's source mapping, not by the software
// renderer.
TEST_F(D3D9DrawGraphTest, RectanglesScaleAndMirrorAndAreCutOnTheMirroredSide) {
    struct CASE {
        const char *name;
        int x1, y1, x2, y2;
        RECT area;
        // The graph pixel that screen pixel (x, y) shows, or false where the background stays.
        bool (*source)(int x, int y, int *gx, int *gy);
    } cases[] = {
        {"twice as large",
         4,
         6,
         36,
         38,
         {0, 0, kScreenW, kScreenH},
         [](int x, int y, int *gx, int *gy) {
             *gx = (x - 4) / 2, *gy = (y - 6) / 2;
             // The 32-pixel-wide span shows the 16-pixel graph, so every graph pixel covers two
             // screen pixels.
             return x >= 4 && x < 36 && y >= 6 && y < 38;
         }},
        {"mirrored left to right",
         30,
         5,
         14,
         21,
         {0, 0, kScreenW, kScreenH},
         [](int x, int y, int *gx, int *gy) {
             *gx = 29 - x, *gy = y - 5;
             // With x1 30 and x2 14 the graph runs right to left, so screen pixel 29 shows graph
             // column 0 and pixel 14 shows column 15.
             return x >= 14 && x < 30 && y >= 5 && y < 21;
         }},
        {"mirrored and cut on the left",
         30,
         5,
         14,
         21,
         {20, 0, kScreenW, kScreenH},
         [](int x, int y, int *gx, int *gy) {
             *gx = 29 - x, *gy = y - 5;
             // The draw area starts at 20, so screen 20..29 show graph columns 9..0. Columns
             // 10..15, which would fall at 14..19, are cut.
             return x >= 20 && x < 30 && y >= 5 && y < 21;
         }},
        {"upside down, cut at the bottom",
         40,
         40,
         56,
         24,
         {0, 0, kScreenW, 34},
         [](int x, int y, int *gx, int *gy) {
             *gx = x - 40, *gy = 39 - y;
             // With y1 40 and y2 24 the rows run upward. The area ending at 34 keeps screen rows
             // 24..33, which show graph rows 15..6.
             return x >= 40 && x < 56 && y >= 24 && y < 34;
         }},
    };
    // One graph serves every case, since a rectangle draw only reads the graph.
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SetDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawGraphToRect(c.x1, c.y1, c.x2, c.y2, (float)c.x1, (float)c.y1, (float)c.x2,
                                                (float)c.y2, g.Data(), nullptr, 0, 1),
                  0);
        const Picture p = Read();
        Picture expect(kScreenW * kScreenH, kBackground);
        for (int y = 0; y < kScreenH; y++)
            for (int x = 0; x < kScreenW; x++) {
                int gx, gy;
                // The pattern's alpha is masked off because the read-back picture holds only RGB.
                if (c.source(x, y, &gx, &gy)) expect[y * kScreenW + x] = Pattern(gx, gy) & 0xFFFFFF;
            }
        EXPECT_EQ(Differences(p, expect), "");
        Dump(p, std::string("rect_") + std::to_string(&c - cases));
    }
    // A rectangle of zero width or zero height is refused with -1.
    EXPECT_EQ(Graphics_D3D9_DrawGraphToRect(5, 5, 5, 20, 5, 5, 5, 20, g.Data(), nullptr, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawGraphToRect(5, 5, 20, 5, 5, 5, 20, 5, g.Data(), nullptr, 0, 1), -1);
}

TEST_F(D3D9DrawGraphTest, BrightColourAndAlphaBlendAgreeWithTheSoftwareRenderer) {
    struct CASE {
        const char *name;
        int blendMode, param;
        uint32_t bright;
    } cases[] = {
        {"bright colour", 0, 255, 0x80C040},
        {"alpha blend at half", 1, 128, 0xFFFFFF},
        {"add", 2, 200, 0xFFFFFF},
    };
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    SoftGraph s(16, 16, Pattern);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // SetBlend recomputes the batch colour's alpha from the new parameter. SetBright then sets
        // the RGB part, so mode 1 at 128 with white gives 0x80FFFFFF.
        SetBlend(c.blendMode, c.param);
        SetBright(c.bright);
        Clear();
        ASSERT_EQ(Graphics_D3D9_DrawGraph(20, 10, 20.0f, 10.0f, g.Data(), nullptr, 0, 1), 0);
        const Picture hw = Read();
        const Picture sw = Software([&](MEMIMG *dest) { MemImg_DrawImage(dest, &s.m, 20, 10, 0, nullptr); });
        for (int i = 0; i < kScreenW * kScreenH; i++)
            for (int shift : {0, 8, 16}) {
                const int a = (int)(hw[i] >> shift & 0xFF), b = (int)(sw[i] >> shift & 0xFF);
                ASSERT_NEAR(a, b, 2) << "pixel " << i % kScreenW << "," << i / kScreenW;
            }
    }
}

// Text draws each glyph's edge in one colour and its body in another, often
// white: graphs that differ only so stay in one batch, and every one draws
// as it would alone.
TEST_F(D3D9DrawGraphTest, GraphsThatDifferOnlyInBrightColourShareOneBatch) {
    struct CASE {
        const char *name;
        int blendMode, param;
    } cases[] = {{"no blend", 0, 255}, {"alpha blend", 1, 128}, {"add", 2, 200}};
    // The white entries alternate with coloured ones, as a glyph's body and edge would.
    const uint32_t brights[] = {0x80C040, 0xFFFFFF, 0x4080FF, 0xFFFFFF};
    // A 12x12 graph sits on a 16x16 texture. The four copies start at x 2, 17, 32 and 47 and end
    // by 59, so they never overlap.
    TestGraph g(Device, 12, 12, 16, 16, Pattern);
    SoftGraph s(12, 12, Pattern);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SetBlend(c.blendMode, c.param);
        Clear();
        for (int i = 0; i < 4; i++) {
            SetBright(brights[i]);
            ASSERT_EQ(Graphics_D3D9_DrawGraph(2 + 15 * i, 8, 2.0f + 15 * i, 8.0f, g.Data(), nullptr, 0, 1),
                      0);
            // The count grows by six for each graph, so a change of bright colour alone never
            // flushes the batch.
            EXPECT_EQ(D3D9BATCH.Count, 6 * (i + 1)) << "graph " << i << " emptied the batch";
        }
        const Picture hw = Read();
        const Picture sw = Software([&](MEMIMG *dest) {
            for (int i = 0; i < 4; i++) {
                // The software renderer takes each draw's bright colour just before that draw,
                // matching the per-vertex colour in the batch.
                MemImg_SetDrawBright(brights[i]);
                MemImg_DrawImage(dest, &s.m, 2 + 15 * i, 8, 0, nullptr);
            }
        });
        for (int i = 0; i < kScreenW * kScreenH; i++)
            for (int shift : {0, 8, 16}) {
                const int a = (int)(hw[i] >> shift & 0xFF), b = (int)(sw[i] >> shift & 0xFF);
                ASSERT_NEAR(a, b, 2) << "pixel " << i % kScreenW << "," << i / kScreenW;
            }
        // White is restored because the next case's SetBlend rebuilds the batch colour from the
        // current bright colour.
        SetBright(0xFFFFFF);
    }
}

TEST_F(D3D9DrawGraphTest, TheQuadThatWouldFillTheBatchDrawsWhatIsPendingFirst) {
    TestGraph dot(Device, 1, 1, 1, 1, [](int, int) { return 0xFFFFFFFFu; });
    // Kind 1 is the batch's kind for plain graph quads.
    const int capacity = D3D9_VERTEX_KINDS[1].Capacity; // 2340: 390 quads would fill it
    // With 389 quads the batch holds 2334 vertices. One more quad would reach 2340, equal to the
    // capacity, and the test expects that quad to flush first.
    const int fit = (capacity - 1) / 6;                 // 389
    // The one-pixel dots go along rows of 64, so dot 389 lands at (5,6).
    for (int i = 0; i < fit; i++)
        ASSERT_EQ(Graphics_D3D9_DrawGraph(i % kScreenW, i / kScreenW, (float)(i % kScreenW),
                                          (float)(i / kScreenW), dot.Data(), nullptr, 0, 1),
                  0);
    EXPECT_EQ(D3D9BATCH.Count, fit * 6);
    // ReadWithoutFlush ends the scene but leaves the batch alone, so nothing pending has reached
    // the back buffer yet.
    EXPECT_EQ(At(ReadWithoutFlush(), 0, 0), kBackground) << "nothing is drawn while the batch has room";
    ASSERT_EQ(Graphics_D3D9_DrawGraph(fit % kScreenW, fit / kScreenW, (float)(fit % kScreenW),
                                      (float)(fit / kScreenW), dot.Data(), nullptr, 0, 1),
              0);
    EXPECT_EQ(D3D9BATCH.Count, 6) << "the new quad starts the next batch";
    const Picture p = ReadWithoutFlush();
    EXPECT_EQ(At(p, 0, 0), 0xFFFFFFu);
    // Dot 388, the last of the flushed batch, sits at (4,6).
    EXPECT_EQ(At(p, (fit - 1) % kScreenW, (fit - 1) / kScreenW), 0xFFFFFFu);
    EXPECT_EQ(At(p, fit % kScreenW, fit / kScreenW), kBackground) << "the last quad is still pending";
    // Read flushes, and only then does the last dot appear.
    EXPECT_EQ(At(Read(), fit % kScreenW, fit / kScreenW), 0xFFFFFFu);
}

TEST_F(D3D9DrawGraphTest, AFlushWhileTheEngineEndsEmptiesTheBatchWithoutDrawing) {
    TestGraph g(Device, 4, 4, 4, 4, Pattern);
    ASSERT_EQ(Graphics_D3D9_DrawGraph(2, 2, 2.0f, 2.0f, g.Data(), nullptr, 0, 1), 0);
    ASSERT_EQ(D3D9BATCH.Count, 6);
    // With DoNotDraw set, the flush must succeed and empty the batch while the back buffer stays
    // the background.
    D3D9BATCH.DoNotDraw = 1; // a blend that draws nothing
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    EXPECT_EQ(D3D9BATCH.Count, 0);
    EXPECT_EQ(At(ReadWithoutFlush(), 2, 2), kBackground);
    // The flag is cleared so the flush in TearDown draws normally.
    D3D9BATCH.DoNotDraw = 0;
}

TEST_F(D3D9DrawGraphTest, AQuadGraphTakesItsCornersAsGivenAndOnlyGraphsOfOneTile) {
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    // The caller's corners with the half-pixel offset applied: the same picture as DrawGraph.
    GRAPH_QUAD_PARAM q = {
        {{11.5f, 3.5f, 0, 0}, {27.5f, 3.5f, 1, 0}, {11.5f, 19.5f, 0, 1}, {27.5f, 19.5f, 1, 1}}, 0, 0};
    ASSERT_EQ(Graphics_D3D9_DrawQuadGraph(&q, g.Data(), nullptr), 0);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(BatchColor(i), 0xFFFFFFFFu) << "every vertex of a quad graph carries the colour";
    // Vertex 3 is the bottom-right corner, given as is with no further half-pixel shift.
    EXPECT_FLOAT_EQ(BatchVertex(3)[0], 27.5f);
    const Picture quad = Read();
    Clear();
    // DrawGraph at (12,4) puts its corners at the same 11.5..27.5 and 3.5..19.5 as the quad.
    ASSERT_EQ(Graphics_D3D9_DrawGraph(12, 4, 12.0f, 4.0f, g.Data(), nullptr, 0, 1), 0);
    EXPECT_EQ(Differences(quad, Read()), "");

    // A 16x8 graph with 8x8 tiles has two tiles, so the quad draw refuses it.
    TestGraph two(Device, 16, 8, 8, 8, Pattern);
    EXPECT_EQ(Graphics_D3D9_DrawQuadGraph(&q, two.Data(), nullptr), -1);
}

TEST_F(D3D9DrawGraphTest, WithABlendGraphTheBatchCarriesItsCoordinatesCutWithTheGraphs) {
    TestGraph g(Device, 16, 16, 16, 16, Pattern);
    TestGraph blend(Device, 16, 16, 16, 16, Pattern);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendTexture(blend.Texture(0), 16, 16), 0);
    ASSERT_EQ(Graphics_D3D9_DrawGraph(-6, 5, -6.0f, 5.0f, g.Data(), blend.Data(), 0, 1), 0);
    // A draw with a blend graph uses vertex kind 2, whose layout the VERTEX struct below spells
    // out.
    ASSERT_EQ(D3D9BATCH.VertexKind, 2);
    ASSERT_EQ(D3D9BATCH.Count, 6);
    struct VERTEX {
        float x, y, z, rhw;
        uint32_t color, specular;
        float bu, bv, u, v;
    };
    const VERTEX *v = reinterpret_cast<const VERTEX *>(Graphics_D3D9_VertexBatch_Buffer(2));
    // The left edge at -6.5 is cut to 0: both coordinate sets move by 6.5 pixels.
    const float cut = 6.5f / 16;
    const float expect[6][6] = {{0, 4.5f, cut, 0, cut, 0},  {9.5f, 4.5f, 1, 0, 1, 0},
                                {0, 20.5f, cut, 1, cut, 1}, {9.5f, 20.5f, 1, 1, 1, 1},
                                {0, 20.5f, cut, 1, cut, 1}, {9.5f, 4.5f, 1, 0, 1, 0}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expect[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expect[i][1]);
        EXPECT_FLOAT_EQ(v[i].bu, expect[i][2]);
        EXPECT_FLOAT_EQ(v[i].bv, expect[i][3]);
        EXPECT_FLOAT_EQ(v[i].u, expect[i][4]);
        EXPECT_FLOAT_EQ(v[i].v, expect[i][5]);
        EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].specular, 0xFFFFFFFFu);
    }
}

// With no device, each draw returns -1 and nothing enters the batch.
TEST_F(D3D9DrawGraphTest, WithoutADeviceEveryDrawFails) {
    TestGraph g(Device, 4, 4, 4, 4, Pattern);
    IDirect3DDevice9 *keep = D3D9DEV.Device;
    D3D9DEV.Device = nullptr;
    GRAPH_QUAD_PARAM q = {};
    EXPECT_EQ(Graphics_D3D9_DrawGraph(0, 0, 0, 0, g.Data(), nullptr, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawGraphToRect(0, 0, 4, 4, 0, 0, 4, 4, g.Data(), nullptr, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawQuadGraph(&q, g.Data(), nullptr), -1);
    EXPECT_EQ(Graphics_D3D9_DrawRotatedGraph(2, 2, 2, 2, 1.0, 0.5, g.Data(), nullptr, 0, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawGraphToQuadF(0, 0, 4, 0, 0, 4, 4, 4, g.Data(), nullptr, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DrawFillBox(0, 0, 4, 4, 0xFFFFFF), -1);
    EXPECT_EQ(Graphics_D3D9_DrawLineBox(0, 0, 4, 4, 0xFFFFFF), -1);
    EXPECT_EQ(G_D3D_DrawCircle(5, 5, 3, 0xFFFFFF, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawThickCircle(5, 5, 3, 0xFFFFFF, 2), -1);
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), -1);
    EXPECT_EQ(D3D9BATCH.Count, 0);
    // The device is put back before the graph leaves scope, so its destructor and TearDown flush
    // and release through a real device.
    D3D9DEV.Device = keep;
}

} // namespace
