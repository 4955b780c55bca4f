// Where primitives land: Direct3D 10+ rules (pixel centres at +0.5, top-left
// fill, first-vertex flat shading), read back through a staging texture.
#include "gpu_fixture.h"

namespace {

const RGBA RED = {255, 0, 0, 255};
const RGBA BLACK = {0, 0, 0, 0};

// The set of lit pixels of an 8x8 target, as rows of '#' and '.'.
std::vector<std::string> Picture(const std::vector<RGBA> &pixels, UINT w, UINT h) {
    std::vector<std::string> rows;
    for (UINT y = 0; y < h; y++) {
        std::string row;
        for (UINT x = 0; x < w; x++)
            row += pixels[y * w + x].a ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(GpuTest, QuadInEngineOrderCoversItsPixelsWithDefaultCulling) {
    MakeTarget(8, 8);
    Clear(0, 0, 0, 0);
    // Exact pixel edges: top and left edges are in, bottom and right out.
    DrawVertices(QuadVertices(2, 1, 5, 4, RED), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<std::string> expected = {
        "........", "..###...", "..###...", "..###...", "........", "........", "........", "........",
    };
    EXPECT_EQ(Picture(ReadTarget(), 8, 8), expected);
}

TEST_F(GpuTest, CounterClockwiseTrianglesAreCulledByDefault) {
    MakeTarget(8, 8);
    Clear(0, 0, 0, 0);
    std::vector<TEST_VERTEX> q = QuadVertices(0, 0, 8, 8, RED);
    std::swap(q[1], q[2]); // TL, BL, TR: counter-clockwise on screen
    std::swap(q[4], q[5]);
    DrawVertices(q, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    for (const RGBA &p : ReadTarget())
        ASSERT_EQ(p, BLACK);
}

// Pixels whose centre lies exactly on an edge shared by two triangles are
// drawn once: with additive blending nothing reaches twice the colour.
TEST_F(GpuTest, SharedEdgesAreDrawnOnce) {
    MakeTarget(8, 8);
    Clear(0, 0, 0, 0);
    ID3D11BlendState *add = MakeBlend(D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD);
    m_context->OMSetBlendState(add, nullptr, 0xffffffff);
    m_context->RSSetState(m_noCull);
    const RGBA dim = {100, 0, 0, 100};
    // A fan of triangles around the pixel centre (3.5, 3.5), and a diagonal
    // through pixel centres.
    std::vector<TEST_VERTEX> v;
    const float c[][2] = {{0.5f, 0.5f}, {7.5f, 0.5f}, {7.5f, 7.5f}, {0.5f, 7.5f}};
    for (int i = 0; i < 4; i++) {
        const float *a = c[i], *b = c[(i + 1) % 4];
        v.push_back({3.5f, 3.5f, 0, 1, dim.b, dim.g, dim.r, dim.a, 0, 0});
        v.push_back({a[0], a[1], 0, 1, dim.b, dim.g, dim.r, dim.a, 0, 0});
        v.push_back({b[0], b[1], 0, 1, dim.b, dim.g, dim.r, dim.a, 0, 0});
    }
    DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<RGBA> px = ReadTarget();
    int lit = 0;
    for (const RGBA &p : px) {
        ASSERT_TRUE(p.r == 0 || p.r == 100) << "a pixel drawn twice: " << p;
        lit += p.r == 100;
    }
    // The square (0.5, 0.5)-(7.5, 7.5) holds the centres of columns and rows
    // 0..6 on its top and left edges and excludes 7: 7 x 7 pixels.
    EXPECT_EQ(lit, 49);
    add->Release();
}

struct PRIMITIVE_CASE {
    const char *name;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    std::vector<std::pair<float, float>> points;
    std::vector<std::string> expected;
};

class Primitives : public GpuTest, public ::testing::WithParamInterface<PRIMITIVE_CASE> {};

TEST_P(Primitives, LandOnTheDirect3DPixels) {
    const PRIMITIVE_CASE &c = GetParam();
    MakeTarget(8, 8);
    Clear(0, 0, 0, 0);
    m_context->RSSetState(m_noCull);
    std::vector<TEST_VERTEX> v;
    for (auto &p : c.points)
        v.push_back({p.first, p.second, 0, 1, 0, 0, 255, 255, 0, 0});
    DrawVertices(v, c.topology);
    EXPECT_EQ(Picture(ReadTarget(), 8, 8), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(GpuTest, Primitives,
                         ::testing::Values(
                             // Points with the engine's small offsets land on the pixel they are in.
                             PRIMITIVE_CASE{"points",
                                            D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
                                            {{0.1f, 0.2f}, {3.1f, 2.2f}, {7.1f, 7.2f}},
                                            {"#.......", "........", "...#....", "........", "........",
                                             "........", "........", ".......#"}},
                             // Lines leave out their last pixel (diamond exit).
                             PRIMITIVE_CASE{"lines",
                                            D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
                                            {{1.1f, 1.2f}, {6.1f, 1.2f}, {1.1f, 3.2f}, {1.1f, 7.2f}},
                                            {"........", ".#####..", "........", ".#......", ".#......",
                                             ".#......", ".#......", "........"}},
                             // A strip of two triangles: x 2..6, y 5..7.
                             PRIMITIVE_CASE{"strip",
                                            D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                                            {{2, 5}, {6, 5}, {2, 7}, {6, 7}},
                                            {"........", "........", "........", "........", "........",
                                             "..####..", "..####..", "........"}}),
                         [](const ::testing::TestParamInfo<PRIMITIVE_CASE> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(GpuTest, VertexColoursInBGRAElementsReadAsDirect3DReadsThem) {
    MakeTarget(4, 4);
    Clear(0, 0, 0, 0);
    const RGBA colour = {10, 120, 250, 200};
    DrawVertices(QuadVertices(0, 0, 4, 4, colour), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(At(ReadTarget(), 2, 2), colour);
}

TEST_F(GpuTest, BGRATargetsStoreBytesBlueFirst) {
    MakeTarget(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM);
    Clear(1.0f, 0.5f, 0.0f, 1.0f);
    UINT pitch = 0;
    std::vector<uint8_t> bytes = ReadBack(m_target, &pitch);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_NEAR(bytes[1], 128, 1);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 255);
}

} // namespace
