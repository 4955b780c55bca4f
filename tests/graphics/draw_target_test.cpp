// Where draws land and what they are tested against, on a running engine:
// copies of the draw screen into graphs (a drawable graph, a plain one and a
// cell of a larger one), the texture filter against the bilinear rule, the
// screen depth buffer sorting 3D polygons drawn in the wrong order (on the
// screen and on graph targets smaller and larger than it), linear fog
// against its formula, and per-pixel against per-vertex lighting.
#include "graphics_fixture.h"

#include "d3d11/d3d11_target.h"
#include "d3d11/d3d11_texture.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_setup.h"
#include "graphics/graphics_hardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_target_test {

namespace {

int Channel(uint32_t rgb, int shift) {
    return (int)((rgb >> shift) & 0xFF);
}

// A 32 x 32 picture without alpha in which every pixel differs.
int RampGraph() {
    BASEIMAGE image;
    if (CreateXRGB8BaseImage(32, 32, &image) != 0) return -1;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            SetPixelBaseImage(&image, x, y, x * 8, y * 8, 255 - (x + y) * 4, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

VERTEX3D Vertex3D(float x, float y, float z, int r, int g, int b) {
    VERTEX3D v;
    std::memset(&v, 0, sizeof v);
    v.pos = VECTOR{x, y, z};
    v.norm = VECTOR{0, 0, -1};
    v.dif = COLOR_U8{(unsigned char)b, (unsigned char)g, (unsigned char)r, 255};
    return v;
}

// A square facing the camera (which looks along +z) at depth z.
void Square(VERTEX3D *out, float cx, float cy, float half, float z, int r, int g, int b) {
    out[0] = Vertex3D(cx - half, cy + half, z, r, g, b);
    out[1] = Vertex3D(cx + half, cy + half, z, r, g, b);
    out[2] = Vertex3D(cx - half, cy - half, z, r, g, b);
    out[3] = Vertex3D(cx + half, cy - half, z, r, g, b);
    out[4] = out[2];
    out[5] = out[1];
}

class DrawTargetTest : public GraphicsTest {
protected:
    void TearDown() override {
        GRAPHICS.ZBufferGraph = -2;
        SetDrawScreen(DX_SCREEN_BACK);
        SetZBufferEnable3D(0);
        SetWriteZBuffer3D(0);
        SetFogEnable(0);
        SetLightingEnable(1);
        DeleteLightHandleAll();
        SetLightEnable(1);
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
    }
    static bool OnDevice() { return GRAPHICS.HardwareInUse != 0; }
};

TEST_F(DrawTargetTest, GetDrawScreenGraphCopiesTheRectangleExactly) {
    const int ramp = RampGraph();
    ASSERT_GE(ramp, 0);
    const int parent = MakeScreen(64, 64, 0);
    ASSERT_GE(parent, 0);
    struct Row {
        const char *what;
        int graph;
        int parent; // the graph whose other pixels must stay as filled, or -1
    } rows[] = {
        {"drawable graph", MakeScreen(24, 24, 0), -1},
        {"plain graph", MakeGraph(24, 24, 0), -1},
        {"cell of a drawable graph", DerivationGraph(20, 12, 24, 24, parent), parent},
    };
    for (const Row &row : rows) {
        ASSERT_GE(row.graph, 0) << row.what;
        FillGraph(parent, 10, 20, 30, 255);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(10, 20, ramp, 0), 0);
        const std::vector<uint32_t> before = Screen();
        ASSERT_EQ(GetDrawScreenGraph(14, 23, 38, 47, row.graph), 0) << row.what;
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(100, 100, row.graph, 0), 0);
        if (row.parent >= 0) {
            ASSERT_EQ(DrawGraph(200, 100, row.parent, 0), 0);
        }
        const std::vector<uint32_t> after = Screen();
        int wrong = 0;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                wrong += At(after, 100 + x, 100 + y) != At(before, 14 + x, 23 + y);
        EXPECT_EQ(wrong, 0) << row.what << ": first pixel " << std::hex << At(after, 100, 100) << " want "
                            << At(before, 14, 23);
        if (row.parent >= 0) {
            EXPECT_EQ(At(after, 200 + 20, 100 + 12), At(before, 14, 23)) << "the cell's corner";
            EXPECT_EQ(At(after, 200 + 19, 100 + 12), 0x0A141Eu) << "left of the cell";
            EXPECT_EQ(At(after, 200 + 44, 100 + 35), 0x0A141Eu) << "right of the cell";
            EXPECT_EQ(At(after, 200 + 30, 100 + 36), 0x0A141Eu) << "below the cell";
        }
        EXPECT_EQ(At(after, 100 + 24, 100 + 5), 0u) << row.what << ": nothing beyond the graph";
    }

    // A graph as the draw screen is the source.
    ASSERT_EQ(SetDrawScreen(parent), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, ramp, 0), 0);
    ASSERT_EQ(GetDrawScreenGraph(8, 4, 32, 28, rows[1].graph), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, ramp, 0), 0);
    ASSERT_EQ(DrawGraph(100, 100, rows[1].graph, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    for (int i = 0; i < 24; i += 5)
        EXPECT_EQ(At(screen, 100 + i, 100 + 23 - i), At(screen, 8 + i, 4 + 23 - i))
            << "from the graph at " << i;

    // Rectangles outside the source or larger than the graph are refused.
    EXPECT_EQ(GetDrawScreenGraph(-1, 0, 23, 24, rows[0].graph), -1);
    EXPECT_EQ(GetDrawScreenGraph(0, 0, 25, 24, rows[0].graph), -1);
    EXPECT_EQ(GetDrawScreenGraph(kWidth - 10, 0, kWidth + 1, 10, rows[0].graph), -1);
    for (const Row &row : rows)
        DeleteGraph(row.graph);
    DeleteGraph(parent);
    DeleteGraph(ramp);
}

TEST_F(DrawTargetTest, BilinearFilterFollowsTheTexelCentreRule) {
    if (!OnDevice()) GTEST_SKIP() << "the software renderer samples the nearest texel in every mode";
    BASEIMAGE image;
    ASSERT_EQ(CreateXRGB8BaseImage(2, 1, &image), 0);
    SetPixelBaseImage(&image, 0, 0, 0, 0, 0, 255);
    SetPixelBaseImage(&image, 1, 0, 255, 255, 255, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(graph, 0);
    for (int mode : {DX_DRAWMODE_NEAREST, DX_DRAWMODE_BILINEAR}) {
        ClearDrawScreen(nullptr);
        SetDrawFilterMode(mode);
        ASSERT_EQ(DrawExtendGraph(0, 0, 80, 4, graph, 0), 0);
        const std::vector<uint32_t> screen = Screen();
        int worst = 0;
        for (int x = 0; x < 80; x++) {
            // Pixel centre x + 0.5 samples u = (x + 0.5) / 80, texel position
            // 2u - 0.5 between the centres of texels 0 and 1, clamped.
            const double t = std::min(1.0, std::max(0.0, (x + 0.5) / 40.0 - 0.5));
            const int want = mode == DX_DRAWMODE_NEAREST ? (x < 40 ? 0 : 255) : (int)std::lround(255 * t);
            worst = std::max(worst, std::abs(Channel(At(screen, x, 2), 16) - want));
        }
        EXPECT_LE(worst, mode == DX_DRAWMODE_NEAREST ? 0 : 2) << "mode " << mode;
    }
    DeleteGraph(graph);
}

TEST_F(DrawTargetTest, DepthBufferSortsPolygonsDrawnInTheWrongOrder) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    SetLightingEnable(0);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    VERTEX3D nearSquare[6], farSquare[6];
    // The near square is drawn first: only the depth test keeps it in front.
    Square(nearSquare, cx, cy, 30, -50, 255, 0, 0);
    Square(farSquare, cx, cy, 60, 50, 0, 0, 255);
    auto draw = [&](bool near) {
        if (near) {
            ASSERT_EQ(DrawPolygon3D(nearSquare, 2, -1, 0), 0);
        }
        ASSERT_EQ(DrawPolygon3D(farSquare, 2, -1, 0), 0);
    };
    struct Row {
        const char *what;
        int zTest, zWrite;
        uint32_t centre; // after near then far
    } rows[] = {
        {"no depth test: the later polygon covers", 0, 0, 0x0000FF},
        {"test and write: the nearer one stays", 1, 1, 0xFF0000},
        {"test without write: nothing to test against", 1, 0, 0x0000FF},
    };
    for (const Row &row : rows) {
        ClearDrawScreen(nullptr);
        SetZBufferEnable3D(row.zTest);
        SetWriteZBuffer3D(row.zWrite);
        draw(true);
        const std::vector<uint32_t> screen = Screen();
        EXPECT_EQ(At(screen, (int)cx, (int)cy), row.centre) << row.what;
        EXPECT_EQ(At(screen, (int)cx + 45, (int)cy), 0x0000FFu) << row.what << ": the far square's rim";
    }
    // ClearDrawScreen empties the depth buffer: the far square alone shows.
    SetZBufferEnable3D(1);
    SetWriteZBuffer3D(1);
    ClearDrawScreen(nullptr);
    draw(false);
    EXPECT_EQ(At(Screen(), (int)cx, (int)cy), 0x0000FFu) << "after a clear";
    // 2D drawing is not depth-tested by the 3D setting.
    DrawFillBox(0, 0, 10, 10, GetColor(0, 255, 0));
    EXPECT_EQ(At(Screen(), 5, 5), 0x00FF00u);

    // Graph targets: one the screen's buffer covers sorts as well; one larger
    // than the screen draws without depth, but it is still drawn into.
    for (int size : {128, 512}) {
        const int target = MakeScreen(size, size, 0);
        ASSERT_GE(target, 0);
        ASSERT_EQ(SetDrawScreen(target), 0);
        ClearDrawScreen(nullptr);
        const float gx = size / 2.0f, gy = size / 2.0f;
        Square(nearSquare, gx, gy, 20, -50, 255, 0, 0);
        Square(farSquare, gx, gy, 40, 50, 0, 0, 255);
        draw(true);
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        ClearDrawScreen(nullptr);
        SetZBufferEnable3D(0);
        ASSERT_EQ(DrawGraph(kWidth / 2 - size / 2, kHeight / 2 - size / 2, target, 0), 0);
        SetZBufferEnable3D(1);
        EXPECT_EQ(At(Screen(), (int)cx, (int)cy), size == 128 ? 0xFF0000u : 0x0000FFu) << "graph of " << size;
        DeleteGraph(target);
    }
}

// A drawable graph that asks for a depth buffer of its own, of the given bits.
int DepthScreen(int width, int height, int depthBits) {
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 0);
    param.ZBufferFlag = 1;
    param.ZBufferBitDepth = depthBits;
    return CreateBlankGraph_UseParam(&param, width, height, 1, 0, 0, 0, nullptr);
}

TEST_F(DrawTargetTest, GraphDepthBuffersSortAtAnySizeAndLendThemselves) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    SetLightingEnable(0);
    SetZBufferEnable3D(1);
    SetWriteZBuffer3D(1);
    const int size = 512; // larger than the screen's depth buffer
    const float gx = size / 2.0f, gy = size / 2.0f;
    VERTEX3D nearSquare[6], farSquare[6];
    Square(nearSquare, gx, gy, 20, -50, 255, 0, 0);
    Square(farSquare, gx, gy, 40, 50, 0, 0, 255);
    // The centre of a graph after the near square and then the far one.
    auto centreAfterBoth = [&](int target) {
        EXPECT_EQ(SetDrawScreen(target), 0);
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawPolygon3D(nearSquare, 2, -1, 0), 0);
        EXPECT_EQ(DrawPolygon3D(farSquare, 2, -1, 0), 0);
        EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        ClearDrawScreen(nullptr);
        SetZBufferEnable3D(0);
        EXPECT_EQ(DrawGraph(kWidth / 2 - size / 2, kHeight / 2 - size / 2, target, 0), 0);
        SetZBufferEnable3D(1);
        return At(Screen(), kWidth / 2, kHeight / 2);
    };
    const struct {
        int Bits;
        DXGI_FORMAT Format; // what Direct3D 11 holds each size in
        int Direct3D9Slot;  // the Direct3D 9 depth format of each size
    } sizes[] = {{16, DXGI_FORMAT_D16_UNORM, 0},
                 {24, DXGI_FORMAT_R24G8_TYPELESS, 1},
                 {32, DXGI_FORMAT_R32_TYPELESS, 2}};
    for (const auto &row : sizes) {
        const int graph = DepthScreen(size, size, row.Bits);
        ASSERT_GE(graph, 0) << row.Bits;
        if (GraphicsApiKind == 1) {
            const auto *tile =
                (const D3D9_GRAPH_TEXTURE *)Graphics_GetGraphData(graph, 0)->OrigImage->Tiles[0].Texture.D3D9;
            ASSERT_NE(tile->DepthSurface, nullptr) << row.Bits;
            D3DSURFACE_DESC desc = {};
            tile->DepthSurface->GetDesc(&desc);
            EXPECT_EQ(desc.Format, D3D9INFO.ZBufferFormat[row.Direct3D9Slot]) << row.Bits;
        } else {
            const D3D11_GRAPH_TEXTURE *tile =
                Graphics_GetGraphData(graph, 0)->OrigImage->Tiles[0].Texture.D3D11;
            ASSERT_NE(tile->DepthTexture, nullptr) << row.Bits;
            D3D11_TEXTURE2D_DESC desc = {};
            tile->DepthTexture->GetDesc(&desc);
            EXPECT_EQ(desc.Format, row.Format) << row.Bits;
        }
        EXPECT_EQ(centreAfterBoth(graph), 0xFF0000u) << "own buffer of " << row.Bits << " bits";
        DeleteGraph(graph);
    }

    // A graph of the same size without a buffer of its own draws without
    // depth, until a Z-buffer graph as large as it lends it one.
    const int lender = DepthScreen(size, size, 16), plain = MakeScreen(size, size, 0);
    ASSERT_GE(lender, 0);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(centreAfterBoth(plain), 0x0000FFu) << "no depth buffer";
    GRAPHICS.ZBufferGraph = lender;
    EXPECT_EQ(centreAfterBoth(plain), 0xFF0000u) << "the lender's buffer";
    DeleteGraph(lender);
    EXPECT_EQ(GRAPHICS.ZBufferGraph, -2) << "a deleted graph lends nothing";
    EXPECT_EQ(centreAfterBoth(plain), 0x0000FFu) << "lender gone";
    DeleteGraph(plain);

    // The screen takes a lender's buffer too: the near square drawn into the
    // lender (of the screen's size, so both see through the same camera)
    // hides the screen's far square where it lies.
    const int screenLender = DepthScreen(kWidth, kHeight, 16);
    ASSERT_GE(screenLender, 0);
    GRAPHICS.ZBufferGraph = screenLender;
    ASSERT_EQ(SetDrawScreen(screenLender), 0);
    ClearDrawScreen(nullptr);
    Square(nearSquare, kWidth / 2.0f, kHeight / 2.0f, 20, -50, 255, 0, 0);
    Square(farSquare, kWidth / 2.0f, kHeight / 2.0f, 40, 50, 0, 0, 255);
    ASSERT_EQ(DrawPolygon3D(nearSquare, 2, -1, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    // 2D drawing neither tests nor writes depth.
    DrawFillBox(0, 0, kWidth, kHeight, GetColor(0, 255, 0));
    ASSERT_EQ(DrawPolygon3D(farSquare, 2, -1, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, kWidth / 2, kHeight / 2), 0x00FF00u) << "hidden behind the lender's depth";
    EXPECT_EQ(At(screen, kWidth / 2 + 30, kHeight / 2), 0x0000FFu) << "the far square's rim";
    DeleteGraph(screenLender);
}

TEST_F(DrawTargetTest, LinearFogFollowsTheDepthFormula) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    SetLightingEnable(0);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f, camera = -500.0f;
    ASSERT_EQ(SetCameraPositionAndTargetAndUpVec(VECTOR{cx, cy, camera}, VECTOR{cx, cy, 0}, VECTOR{0, 1, 0}),
              0);
    const float start = 100, end = 300;
    const uint32_t fog = 0x0050FF;
    GRAPHICS.FogColor = fog;
    GRAPHICS.FogStart = start;
    GRAPHICS.FogEnd = end;
    ASSERT_EQ(Graphics_Hardware_SetFogColor(fog), 0);
    ASSERT_EQ(Graphics_Hardware_SetFogStartEnd(start, end), 0);
    ASSERT_EQ(SetFogEnable(1), 0);
    const int c[3] = {200, 100, 50};
    for (float depth : {50.0f, 100.0f, 150.0f, 200.0f, 275.0f, 300.0f, 400.0f}) {
        ClearDrawScreen(nullptr);
        VERTEX3D square[6];
        Square(square, cx, cy, 10, camera + depth, c[0], c[1], c[2]);
        ASSERT_EQ(DrawPolygon3D(square, 2, -1, 0), 0);
        const uint32_t got = At(Screen(), (int)cx, (int)cy);
        const double f = std::min(1.0, std::max(0.0, (double)(end - depth) / (end - start)));
        for (int i = 0; i < 3; i++) {
            const int shift = 16 - 8 * i;
            const double want = c[i] * f + Channel(fog, shift) * (1 - f);
            EXPECT_NEAR(Channel(got, shift), want, 2.0) << "depth " << depth << " channel " << i;
        }
    }
    // Draws without fog and fog switched off leave the colour alone.
    DrawFillBox(0, 0, 10, 10, GetColor(200, 100, 50));
    EXPECT_EQ(At(Screen(), 5, 5), 0xC86432u) << "2D drawing takes no fog";
    ASSERT_EQ(SetFogEnable(0), 0);
    ClearDrawScreen(nullptr);
    VERTEX3D square[6];
    Square(square, cx, cy, 10, camera + 400, c[0], c[1], c[2]);
    ASSERT_EQ(DrawPolygon3D(square, 2, -1, 0), 0);
    EXPECT_EQ(At(Screen(), (int)cx, (int)cy), 0xC86432u) << "fog off";
    GRAPHICS.FogColor = 0xFFFFFFFF;
    GRAPHICS.FogStart = 0;
    GRAPHICS.FogEnd = 1500;
    Graphics_Hardware_SetFogColor(0xFFFFFFFF);
    Graphics_Hardware_SetFogStartEnd(0, 1500);
}

TEST_F(DrawTargetTest, ExponentialFogModesFollowTheirFormulas) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    // Direct3D 9 fogs per vertex: the squares face the camera, so every
    // vertex and pixel of one lies at the same depth.
    SetLightingEnable(0);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f, camera = -500.0f, density = 0.01f;
    ASSERT_EQ(SetCameraPositionAndTargetAndUpVec(VECTOR{cx, cy, camera}, VECTOR{cx, cy, 0}, VECTOR{0, 1, 0}),
              0);
    ASSERT_EQ(GraphicsApiKind == 1 ? Graphics_D3D9_DeviceState_SetFogDensity(density)
                                   : Graphics_D3D11_DeviceState_SetFogDensity(density),
              0);
    ASSERT_EQ(SetFogEnable(1), 0);
    const int c[3] = {200, 100, 50};
    for (int mode : {1, 2}) {
        ASSERT_EQ(Graphics_Hardware_SetFogMode(mode), 0);
        GRAPHICS.FogMode = mode;
        for (float depth : {30.0f, 100.0f, 180.0f}) {
            ClearDrawScreen(nullptr);
            VERTEX3D square[6];
            Square(square, cx, cy, 10, camera + depth, c[0], c[1], c[2]);
            ASSERT_EQ(DrawPolygon3D(square, 2, -1, 0), 0);
            const uint32_t got = At(Screen(), (int)cx, (int)cy);
            const double d = depth * density, f = std::exp(mode == 1 ? -d : -d * d);
            for (int i = 0; i < 3; i++) {
                const int shift = 16 - 8 * i;
                // The default fog colour is white.
                EXPECT_NEAR(Channel(got, shift), c[i] * f + 255 * (1 - f), 2.0)
                    << "mode " << mode << " depth " << depth << " channel " << i;
            }
        }
    }
    GRAPHICS.FogMode = 3;
    Graphics_Hardware_SetFogMode(3);
    if (GraphicsApiKind == 1)
        Graphics_D3D9_DeviceState_SetFogDensity(1.0f);
    else
        Graphics_D3D11_DeviceState_SetFogDensity(1.0f);
}

TEST_F(DrawTargetTest, PerPixelLightingShowsThePointLightInsideALargePolygon) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    if (GraphicsApiKind == 1)
        GTEST_SKIP()
            << "Direct3D 9 lights per vertex: per-pixel lighting needs standard 3D shaders it has not";
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f, half = 100, height = 20;
    SetLightEnable(0);
    const int point = CreatePointLightHandle(VECTOR{cx, cy, -height}, 2000, 1, 0, 0);
    ASSERT_GE(point, 0);
    SetLightDifColorHandle(point, COLOR_F{1, 1, 1, 1});
    SetLightSpcColorHandle(point, COLOR_F{0, 0, 0, 0});
    SetLightAmbColorHandle(point, COLOR_F{0, 0, 0, 0});
    VERTEX3D square[6];
    Square(square, cx, cy, half, 0, 200, 200, 200);
    auto green = [&](int x) {
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawPolygon3D(square, 2, -1, 0), 0);
        return Channel(At(Screen(), x, (int)cy), 8);
    };
    // One light: lit at the corners only, the middle interpolated from them.
    const double corner = 200 * height / std::sqrt(2 * half * half + height * height);
    EXPECT_NEAR(green((int)cx), corner, 4.0) << "per vertex";
    // Three more lights that add nothing make four: every pixel is lit.
    for (int i = 0; i < 3; i++) {
        const int dark = CreateDirLightHandle(VECTOR{0, 0, 1});
        ASSERT_GE(dark, 0);
        SetLightDifColorHandle(dark, COLOR_F{0, 0, 0, 0});
        SetLightSpcColorHandle(dark, COLOR_F{0, 0, 0, 0});
        SetLightAmbColorHandle(dark, COLOR_F{0, 0, 0, 0});
    }
    ASSERT_EQ(GetEnableLightHandleNum(), 4);
    for (int dx : {0, 10, 30, 60, 90}) {
        // The pixel's centre lies half a pixel off the light in both directions.
        const double r2 = (dx + 0.5) * (dx + 0.5) + 0.25;
        const double want = 200 * height / std::sqrt(r2 + height * height);
        EXPECT_NEAR(green((int)cx + dx), want, 3.0) << "per pixel at " << dx;
    }
}

TEST_F(DrawTargetTest, TextureTransformMovesTheTextureCoordinatesOf3DDraws) {
    if (!OnDevice()) GTEST_SKIP() << "3D polygons need the device";
    SetLightingEnable(0);
    BASEIMAGE image;
    ASSERT_EQ(CreateXRGB8BaseImage(2, 1, &image), 0);
    SetPixelBaseImage(&image, 0, 0, 0, 0, 0, 255);
    SetPixelBaseImage(&image, 1, 0, 255, 255, 255, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(graph, 0);
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    VERTEX3D square[6];
    Square(square, cx, cy, 40, 0, 255, 255, 255);
    const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    for (int i = 0; i < 6; i++)
        square[i].u = uv[i][0], square[i].v = uv[i][1];
    auto leftRight = [&] {
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawPolygon3D(square, 2, graph, 0), 0);
        const std::vector<uint32_t> screen = Screen();
        return std::make_pair(At(screen, (int)cx - 20, (int)cy), At(screen, (int)cx + 20, (int)cy));
    };
    EXPECT_EQ(leftRight(), std::make_pair(0x000000u, 0xFFFFFFu)) << "no transform";
    // u' = 1 - u mirrors the picture.
    MATRIX mirror = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, &mirror, 1), 0);
    EXPECT_EQ(leftRight(), std::make_pair(0xFFFFFFu, 0x000000u)) << "mirrored";
    // Another matrix while the transform stays on replaces the first:
    // u' = 0.25 puts the left texel everywhere.
    MATRIX leftTexel = {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.25f, 0, 0, 1}}};
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, &leftTexel, 1), 0);
    EXPECT_EQ(leftRight(), std::make_pair(0x000000u, 0x000000u)) << "a second matrix, still on";
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, &mirror, 1), 0);
    EXPECT_EQ(leftRight(), std::make_pair(0xFFFFFFu, 0x000000u)) << "the first matrix again";
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, &mirror, 0), 0);
    EXPECT_EQ(leftRight(), std::make_pair(0x000000u, 0xFFFFFFu)) << "switched off";
    DeleteGraph(graph);
}

} // namespace

} // namespace draw_target_test
