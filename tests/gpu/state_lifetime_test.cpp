// State that must last exactly as long as the object behind it: the programs
// linked for shader pairs, dropped with either shader and kept otherwise, and
// the depth bias of a rasterizer state, which ends with the draws that bound it.
#include "gpu_fixture.h"

#include "gpu/d3d11_hooks.h"

#include <string>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace state_lifetime_test {

namespace {

const RGBA RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255};

// The kit's vertex shader moved 4 pixels to the right.
const char kShiftedVS[] = R"(#version 450 core
layout(std140, binding = DR_CBUFFER(0)) uniform Screen { vec4 Size; };
in vec4 POSITION;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 vColor;
out vec2 vUV;
void main() {
    gl_Position = vec4((POSITION.x + 4.0) / Size.x * 2.0 - 1.0, 1.0 - POSITION.y / Size.y * 2.0, POSITION.z, 1.0);
    vColor = COLOR0;
    vUV = TEXCOORD0;
}
)";

const char kBluePS[] = R"(#version 450 core
in vec4 vColor;
layout(location = 0) out vec4 Out;
void main() { Out = vec4(0.0, 0.0, 1.0, 1.0); }
)";

using ShaderProgramTest = GpuTest;

TEST_F(ShaderProgramTest, ReleasingOneShaderDropsOnlyItsPrograms) {
    MakeTarget(16, 8);
    ID3D11VertexShader *shifted = nullptr;
    ID3D11PixelShader *blue = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(kShiftedVS, sizeof kShiftedVS, nullptr, &shifted), S_OK);
    ASSERT_EQ(m_device->CreatePixelShader(kBluePS, sizeof kBluePS, nullptr, &blue), S_OK);
    const int before = D3D11_LinkedProgramCount();

    // Each pair draws a red 4 x 2 box in a row of its own: the vertex shader
    // says where it lands, the pixel shader which colour it has.
    struct Pair {
        const char *Name;
        ID3D11VertexShader **VS;
        ID3D11PixelShader **PS;
        float Row;
        UINT X;
        RGBA Colour;
    };
    const Pair pairs[] = {{"kit VS, colour PS", &m_vs, &m_psColor, 0, 0, RED},
                          {"kit VS, blue PS", &m_vs, &blue, 2, 0, BLUE},
                          {"shifted VS, colour PS", &shifted, &m_psColor, 4, 4, RED},
                          {"shifted VS, blue PS", &shifted, &blue, 6, 4, BLUE}};
    // Draws the pairs whose shaders are still alive; every one lands as it should.
    auto drawAll = [&](const char *when) {
        Clear(0, 0, 0, 0);
        for (const Pair &p : pairs) {
            if (!*p.VS || !*p.PS) continue;
            m_context->VSSetShader(*p.VS, nullptr, 0);
            m_context->PSSetShader(*p.PS, nullptr, 0);
            DrawVertices(QuadVertices(0, p.Row, 4, p.Row + 2, RED), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
        const std::vector<RGBA> px = ReadTarget();
        for (const Pair &p : pairs) {
            if (!*p.VS || !*p.PS) continue;
            EXPECT_EQ(At(px, p.X + 1, (UINT)p.Row), p.Colour) << when << ": " << p.Name;
            EXPECT_EQ(At(px, (p.X ^ 4) + 1, (UINT)p.Row), (RGBA{0, 0, 0, 0})) << when << ": " << p.Name;
        }
    };

    drawAll("all four pairs");
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 4) << "one program per pair";
    drawAll("all four pairs again");
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 4) << "the programs are kept, not linked again";

    // The context holds the shaders it has bound: bind the kit's pair first.
    m_context->VSSetShader(m_vs, nullptr, 0);
    m_context->PSSetShader(m_psColor, nullptr, 0);
    EXPECT_EQ(blue->Release(), 0u);
    blue = nullptr;
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 2) << "the blue pixel shader's two programs go";
    drawAll("without the blue pixel shader");
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 2) << "the other pairs stayed linked";

    m_context->VSSetShader(m_vs, nullptr, 0);
    m_context->PSSetShader(m_psColor, nullptr, 0);
    EXPECT_EQ(shifted->Release(), 0u);
    shifted = nullptr;
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 1) << "the shifted vertex shader's program goes";
    drawAll("the kit's pair alone");
    EXPECT_EQ(D3D11_LinkedProgramCount(), before + 1);
}

// ---- depth bias ----

// An 8 x 8 target with a D16 depth buffer, the depth test passing equal
// depths; one rasterizer state with a depth bias, one without.
class DepthBiasTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        MakeTarget(8, 8);
        D3D11_TEXTURE2D_DESC dd = {
            8, 8, 1, 1, DXGI_FORMAT_D16_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
        ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &m_depth), S_OK);
        D3D11_DEPTH_STENCIL_VIEW_DESC vd = {};
        vd.Format = DXGI_FORMAT_D16_UNORM;
        vd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        ASSERT_EQ(m_device->CreateDepthStencilView(m_depth, &vd, &m_dsv), S_OK);
        m_context->OMSetRenderTargets(1, &m_rtv, m_dsv);
        D3D11_DEPTH_STENCIL_DESC ds = {
            TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS_EQUAL, FALSE, 0, 0, {}, {}};
        ASSERT_EQ(m_device->CreateDepthStencilState(&ds, &m_lessEqual), S_OK);
        m_context->OMSetDepthStencilState(m_lessEqual, 0);
        D3D11_RASTERIZER_DESC rd = GpuKit_NoCullRasterizer();
        ASSERT_EQ(m_device->CreateRasterizerState(&rd, &m_plain), S_OK);
        rd.DepthBias = 4000; // about 0.06 of the D16 range
        ASSERT_EQ(m_device->CreateRasterizerState(&rd, &m_biased), S_OK);
    }
    void TearDown() override {
        SafeRelease(m_biased);
        SafeRelease(m_plain);
        SafeRelease(m_lessEqual);
        SafeRelease(m_dsv);
        SafeRelease(m_depth);
        GpuTest::TearDown();
    }
    // The depth buffer's value at a pixel, 0 to 65535.
    int DepthAt(UINT x, UINT y) {
        m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
        UINT pitch = 0;
        const std::vector<uint8_t> bytes = ReadBack(m_depth, &pitch);
        m_context->OMSetRenderTargets(1, &m_rtv, m_dsv);
        uint16_t value = 0;
        std::memcpy(&value, &bytes[y * pitch + x * 2], 2);
        return value;
    }
    ID3D11Texture2D *m_depth = nullptr;
    ID3D11DepthStencilView *m_dsv = nullptr;
    ID3D11DepthStencilState *m_lessEqual = nullptr;
    ID3D11RasterizerState *m_plain = nullptr, *m_biased = nullptr;
};

TEST_F(DepthBiasTest, ABiasEndsWithTheStateThatSetIt) {
    Clear(0, 0, 0, 0);
    m_context->ClearDepthStencilView(m_dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
    // 1. A biased quad over the left half writes a depth beyond its own.
    m_context->RSSetState(m_biased);
    DrawVertices(QuadVertices(0, 0, 4, 8, RED, 0, 0, 1, 1, 0.5f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_GT(DepthAt(1, 1), 32768 + 2000) << "the bias moved the quad back";
    // 2. The plain state: a quad over the whole target at the same depth
    // writes 0.5 exactly, in front of the biased one.
    m_context->RSSetState(m_plain);
    DrawVertices(QuadVertices(0, 0, 8, 8, GREEN, 0, 0, 1, 1, 0.5f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_NEAR(DepthAt(1, 1), 32768, 2);
    EXPECT_NEAR(DepthAt(6, 6), 32768, 2);
    EXPECT_EQ(At(ReadTarget(), 1, 1), GREEN);
    // 3. Points and lines at that depth pass the less-or-equal test, on both
    // halves, under the plain state and with no state at all.
    for (ID3D11RasterizerState *state : {m_plain, (ID3D11RasterizerState *)nullptr}) {
        SCOPED_TRACE(state ? "plain state" : "no state");
        Clear(0, 0, 0, 0);
        m_context->RSSetState(state);
        std::vector<TEST_VERTEX> points;
        for (float x : {1.1f, 6.1f})
            points.push_back({x, 3.2f, 0.5f, 1, BLUE.b, BLUE.g, BLUE.r, BLUE.a, 0, 0});
        DrawVertices(points, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        std::vector<TEST_VERTEX> line = {{0.1f, 5.2f, 0.5f, 1, BLUE.b, BLUE.g, BLUE.r, BLUE.a, 0, 0},
                                         {8.1f, 5.2f, 0.5f, 1, BLUE.b, BLUE.g, BLUE.r, BLUE.a, 0, 0}};
        DrawVertices(line, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
        // The biased state again in between, so each pass starts after a bias.
        m_context->RSSetState(m_biased);
        DrawVertices(QuadVertices(0, 7, 1, 8, RED, 0, 0, 1, 1, 0.9f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_context->RSSetState(state);
        // A triangle at the same depth passes too.
        DrawVertices(QuadVertices(3, 0, 5, 2, BLUE, 0, 0, 1, 1, 0.5f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const std::vector<RGBA> px = ReadTarget();
        EXPECT_EQ(At(px, 1, 3), BLUE) << "a point over the biased half";
        EXPECT_EQ(At(px, 6, 3), BLUE) << "a point over the plain half";
        EXPECT_EQ(At(px, 2, 5), BLUE) << "a line over the biased half";
        EXPECT_EQ(At(px, 6, 5), BLUE) << "a line over the plain half";
        EXPECT_EQ(At(px, 4, 1), BLUE) << "a triangle";
        EXPECT_EQ(At(px, 6, 7), (RGBA{0, 0, 0, 0})) << "untouched";
    }
}

} // namespace

} // namespace state_lifetime_test
