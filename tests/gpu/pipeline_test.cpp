// The output-merger, sampler, depth and resource paths the engine draws with.
#include <cmath>

#include "gpu_fixture.h"
#include "gpu/d3d11_hooks.h"

namespace {

// ---- blending: the engine's blend table ----

struct BLEND_CASE {
    // The name also becomes the instance's test name.
    const char *name;
    D3D11_BLEND src, dst;
    D3D11_BLEND_OP op;
};

// Reference factor for each factor in the blend table. Any other factor gives NAN, so the
// EXPECT_NEAR below fails instead of passing by chance.
float BlendFactor(D3D11_BLEND f, float src, float srcAlpha, float dst) {
    switch (f) {
    case D3D11_BLEND_ZERO:
        return 0;
    case D3D11_BLEND_ONE:
        return 1;
    case D3D11_BLEND_SRC_ALPHA:
        return srcAlpha;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return 1 - srcAlpha;
    case D3D11_BLEND_SRC_COLOR:
        return src;
    case D3D11_BLEND_DEST_COLOR:
        return dst;
    default:
        return NAN;
    }
}

class Blending : public GpuTest, public ::testing::WithParamInterface<BLEND_CASE> {};

// Clears the target to a known colour, draws one quad through the blend state and compares pixel
// (1,1) with the formula worked out on the CPU.
TEST_P(Blending, CombinesAsTheBlendStateSays) {
    const BLEND_CASE &c = GetParam();
    MakeTarget(4, 4);
    const float dst[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    Clear(dst[0], dst[1], dst[2], dst[3]);
    ID3D11BlendState *state = MakeBlend(c.src, c.dst, c.op);
    m_context->OMSetBlendState(state, nullptr, 0xffffffff);
    // Alpha 128 means a = 128/255 ≈ 0.502.
    const RGBA colour = {200, 100, 50, 128};
    DrawVertices(QuadVertices(0, 0, 4, 4, colour), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    RGBA got = At(ReadTarget(), 1, 1);
    const float src[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f}, a = 128 / 255.0f;
    const uint8_t channels[3] = {got.r, got.g, got.b};
    for (int i = 0; i < 3; i++) {
        // For the Alpha case, red works out as s = 0.784 x 0.502 = 0.394 and d = 0.2 x 0.498 =
        // 0.100. The sum 0.493 times 255 is about 125.8.
        float s = src[i] * BlendFactor(c.src, src[i], a, dst[i]),
              d = dst[i] * BlendFactor(c.dst, src[i], a, dst[i]);
        // REV_SUBTRACT is d - s. Any other operation in the table is taken as s - d.
        float v = c.op == D3D11_BLEND_OP_ADD ? s + d : c.op == D3D11_BLEND_OP_REV_SUBTRACT ? d - s : s - d;
        // The UNORM target saturates, so the reference is clamped as well. For Subtract, green
        // gives 0.4 - 0.392 x 0.502 = 0.203, which is about 52.
        v = std::min(1.0f, std::max(0.0f, v));
        EXPECT_NEAR(channels[i], v * 255, 1.0) << c.name << " channel " << i;
    }
    // MakeBlend fixes alpha to ONE, ZERO, ADD, so the source alpha lands unchanged.
    EXPECT_EQ(got.a, 128) << "alpha is written as the source's";
    state->Release();
}

INSTANTIATE_TEST_SUITE_P(
    GpuTest, Blending,
    ::testing::Values(
        BLEND_CASE{"Alpha", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD},
        BLEND_CASE{"Add", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD},
        BLEND_CASE{"Subtract", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT},
        BLEND_CASE{"Multiply", D3D11_BLEND_ZERO, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_OP_ADD},
        BLEND_CASE{"Opaque", D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD}),
    [](const ::testing::TestParamInfo<BLEND_CASE> &info) { return std::string(info.param.name); });

// With blending off and only red and alpha writable, white drawn over cleared black leaves 255, 0,
// 0, 255.
TEST_F(GpuTest, WriteMaskKeepsChannels) {
    MakeTarget(4, 4);
    Clear(0, 0, 0, 0);
    D3D11_BLEND_DESC bd = {};
    bd.RenderTarget[0] = {FALSE,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ZERO,
                          D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ZERO,
                          D3D11_BLEND_OP_ADD,
                          D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_ALPHA};
    ID3D11BlendState *state = nullptr;
    ASSERT_EQ(m_device->CreateBlendState(&bd, &state), S_OK);
    m_context->OMSetBlendState(state, nullptr, 0xffffffff);
    DrawVertices(QuadVertices(0, 0, 4, 4, {255, 255, 255, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(At(ReadTarget(), 0, 0), (RGBA{255, 0, 0, 255}));
    // A clear ignores the mask.
    Clear(0, 1, 0, 1);
    // The clear wrote green and alpha even though the mask allows only red and alpha.
    EXPECT_EQ(At(ReadTarget(), 0, 0), (RGBA{0, 255, 0, 255}));
    state->Release();
}

// ---- samplers ----

struct SAMPLER_CASE {
    const char *name;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    float uvMax;
    // Expected colours, matched per channel within 2; alpha is not checked.
    RGBA at[4]; // pixels (0,0), (2,0), (1,1), (3,3) of a 4x4 quad
};

// The texture is 2x2 in row order: R, G on top and B, W below.
const RGBA R = {255, 0, 0, 255}, G = {0, 255, 0, 255}, B = {0, 0, 255, 255}, W = {255, 255, 255, 255};

class Sampling : public GpuTest, public ::testing::WithParamInterface<SAMPLER_CASE> {};

// Stretches a 2x2 texture over the 4x4 target with u, v running from 0 to uvMax, then samples four
// pixels.
TEST_P(Sampling, FiltersAndAddressesAsTheSamplerSays) {
    const SAMPLER_CASE &c = GetParam();
    MakeTarget(4, 4);
    Clear(0, 0, 0, 0);
    const RGBA texels[4] = {R, G, B, W};
    // Pitch 8 is 2 texels of 4 bytes.
    ID3D11Texture2D *texture = MakeTexture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, texels, 8);
    ID3D11ShaderResourceView *srv = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    // No LOD bias, anisotropy 1, a zero border, and LOD from 0 to the maximum; only the filter and
    // the address mode vary.
    D3D11_SAMPLER_DESC sd = {
        c.filter,     c.address, c.address,        c.address, 0, 1, D3D11_COMPARISON_NEVER,
        {0, 0, 0, 0}, 0,         D3D11_FLOAT32_MAX};
    ID3D11SamplerState *sampler = nullptr;
    ASSERT_EQ(m_device->CreateSamplerState(&sd, &sampler), S_OK);
    UseTexture(srv, sampler);
    // Pixel centres fall at u = 0.125, 0.375, 0.625 and 0.875 when uvMax is 1, or at twice those
    // when it is 2.
    DrawVertices(QuadVertices(0, 0, 4, 4, W, 0, 0, c.uvMax, c.uvMax), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<RGBA> px = ReadTarget();
    const UINT at[4][2] = {{0, 0}, {2, 0}, {1, 1}, {3, 3}};
    for (int i = 0; i < 4; i++) {
        RGBA got = At(px, at[i][0], at[i][1]), want = c.at[i];
        EXPECT_NEAR(got.r, want.r, 2) << c.name << " pixel " << i << " " << got;
        EXPECT_NEAR(got.g, want.g, 2) << c.name << " pixel " << i << " " << got;
        EXPECT_NEAR(got.b, want.b, 2) << c.name << " pixel " << i << " " << got;
    }
    sampler->Release();
    srv->Release();
    texture->Release();
}

// Linear at pixel (1,1): u = v = 0.375, texel position 0.25 between the
// first two texels: R*.5625 + G*.1875 + B*.1875 + W*.0625. At pixel (2,0):
// u = 0.625, texel position 0.75: R*.25 + G*.75 (v clamps to the first row).
const RGBA MIX = {(uint8_t)std::lround(255 * (0.5625 + 0.0625)),
                  (uint8_t)std::lround(255 * (0.1875 + 0.0625)),
                  (uint8_t)std::lround(255 * (0.1875 + 0.0625)), 255};

// PointClamp: (2,0) has u = 0.625, texel 1, so G; (1,1) has 0.375 in texel (0,0), so R; (3,3) has
// 0.875, so W. LinearClamp: at (0,0) the texel position u*2 - 0.5 = -0.25 clamps, so both
// neighbours are R. PointWrap: (1,1) has 0.75, so W, and (3,3) at 1.75 wraps to 0.75, so W.
INSTANTIATE_TEST_SUITE_P(
    GpuTest, Sampling,
    ::testing::Values(
        SAMPLER_CASE{
            "PointClamp", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 1, {R, G, R, W}},
        SAMPLER_CASE{"LinearClamp",
                     D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                     D3D11_TEXTURE_ADDRESS_CLAMP,
                     1,
                     {R, {64, 191, 0, 255}, MIX, W}},
        // u, v from 0 to 2: pixel 2 has u = 1.25, which wraps to the first texel or clamps to the last.
        SAMPLER_CASE{
            "PointWrap", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 2, {R, R, W, W}},
        SAMPLER_CASE{"PointClampBeyond",
                     D3D11_FILTER_MIN_MAG_MIP_POINT,
                     D3D11_TEXTURE_ADDRESS_CLAMP,
                     2,
                     {R, G, W, W}}),
    [](const ::testing::TestParamInfo<SAMPLER_CASE> &info) { return std::string(info.param.name); });

// ---- depth ----

TEST_F(GpuTest, DepthTestWithD16KeepsTheNearestSurface) {
    MakeTarget(8, 8);
    Clear(0, 0, 0, 0);
    // An 8x8 16-bit depth buffer, bound with the target below and cleared to 1.
    D3D11_TEXTURE2D_DESC dd = {
        8, 8, 1, 1, DXGI_FORMAT_D16_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D *depth = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC vd = {};
    vd.Format = DXGI_FORMAT_D16_UNORM;
    vd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView *dsv = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, &vd, &dsv), S_OK);
    m_context->OMSetRenderTargets(1, &m_rtv, dsv);
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
    // LESS with depth writes on: a pixel passes only when nearer than what the buffer holds.
    D3D11_DEPTH_STENCIL_DESC ds = {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0, 0, {},
                                   {}};
    ID3D11DepthStencilState *state = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilState(&ds, &state), S_OK);
    m_context->OMSetDepthStencilState(state, 0);
    // One draw, in order: red fills everything at 0.25, green at 0.5 then fails everywhere, and
    // blue on the left half at 0.125 passes over red.
    std::vector<TEST_VERTEX> v = QuadVertices(0, 0, 8, 8, R, 0, 0, 1, 1, 0.25f);
    std::vector<TEST_VERTEX> far = QuadVertices(0, 0, 8, 8, G, 0, 0, 1, 1, 0.5f);
    std::vector<TEST_VERTEX> near = QuadVertices(0, 0, 4, 8, B, 0, 0, 1, 1, 0.125f);
    v.insert(v.end(), far.begin(), far.end());
    v.insert(v.end(), near.begin(), near.end());
    DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Without a pixel shader a draw writes depth only, as a shadow pass does:
    // the bottom-right quarter comes nearer and keeps its colour.
    m_context->PSSetShader(nullptr, nullptr, 0);
    // The quad covers pixels 4-7 in both axes at depth 0.0625.
    DrawVertices(QuadVertices(4, 4, 8, 8, G, 0, 0, 1, 1, 0.0625f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    UseColorOnly();
    std::vector<RGBA> px = ReadTarget();
    // (1,1) lies in the blue half, (6,1) shows only red, and (6,6) keeps red under the depth-only
    // quad.
    EXPECT_EQ(At(px, 1, 1), B);
    EXPECT_EQ(At(px, 6, 1), R);
    EXPECT_EQ(At(px, 6, 6), R) << "a draw without a pixel shader wrote colour";
    // The depth buffer is unbound before it is read back.
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    UINT pitch = 0;
    std::vector<uint8_t> bytes = ReadBack(depth, &pitch);
    uint16_t right, left, corner;
    // Two bytes per texel: (6,1) is at pitch + 12, the left sample at byte 2 is (1,0), and (6,6)
    // is at 6 x pitch + 12.
    std::memcpy(&right, &bytes[1 * pitch + 6 * 2], 2);
    std::memcpy(&left, &bytes[2], 2);
    std::memcpy(&corner, &bytes[6 * pitch + 6 * 2], 2);
    // 0.25 x 65535 = 16383.75, with a tolerance of 2 places.
    EXPECT_NEAR(right, 0.25 * 65535, 2);
    EXPECT_NEAR(left, 0.125 * 65535, 2);
    EXPECT_NEAR(corner, 0.0625 * 65535, 2) << "the depth of the draw without a pixel shader";
    state->Release();
    dsv->Release();
    depth->Release();
}

// The depth bias counts last places of the depth format, whatever unit the
// driver gives GL's polygon offset: a biased surface at depth 0.5 lands that
// many places away, and of two coplanar surfaces the one biased nearer wins.
TEST_F(GpuTest, DepthBiasMovesDepthByLastPlacesOfItsFormat) {
    struct CASE {
        DXGI_FORMAT Format;
        // The spacing of the format near 0.5. D16 steps 2^-16 and D24 steps 2^-24; a 32-bit float
        // in [0.5, 1) has a 24-bit significand, so its step is also 2^-24.
        double LastPlace;
    } cases[] = {{DXGI_FORMAT_D16_UNORM, 1.0 / 65536},
                 {DXGI_FORMAT_D24_UNORM_S8_UINT, 1.0 / 16777216},
                 {DXGI_FORMAT_D32_FLOAT, 1.0 / 16777216}};
    MakeTarget(8, 8);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Format);
        D3D11_TEXTURE2D_DESC dd = {
            8, 8, 1, 1, c.Format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
        ID3D11Texture2D *depth = nullptr;
        ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
        ID3D11DepthStencilView *dsv = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
        D3D11_DEPTH_STENCIL_DESC ds = {
            TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0, 0, {}, {}};
        ID3D11DepthStencilState *less = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilState(&ds, &less), S_OK);
        // Creates and binds a rasterizer state with the given bias. The states are kept until
        // after the draws and released together.
        auto biased = [&](int bias) {
            D3D11_RASTERIZER_DESC rd = {};
            rd.FillMode = D3D11_FILL_SOLID;
            rd.CullMode = D3D11_CULL_NONE;
            rd.DepthBias = bias;
            rd.DepthClipEnable = TRUE;
            ID3D11RasterizerState *state = nullptr;
            EXPECT_EQ(m_device->CreateRasterizerState(&rd, &state), S_OK);
            m_context->RSSetState(state);
            return state;
        };
        // Each format starts fresh: colour cleared, depth bound and cleared to 1, and LESS set.
        Clear(0, 0, 0, 0);
        m_context->OMSetRenderTargets(1, &m_rtv, dsv);
        m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
        m_context->OMSetDepthStencilState(less, 0);
        // Columns 0-1 unbiased, 2-3 and 4-5 at +-100 places; in columns 6-7 a
        // red surface, then green coplanar biased 2 places nearer, blue 2
        // places farther.
        const struct {
            float X0, X1;
            int Bias;
            RGBA Color;
        } draws[] = {{0, 2, 0, R}, {2, 4, 100, R}, {4, 6, -100, R},
                     {6, 8, 0, R}, {6, 8, -2, G},  {6, 8, 2, B}};
        std::vector<ID3D11RasterizerState *> states;
        // Every quad sits at depth 0.5 and differs only in its bias.
        for (const auto &d : draws) {
            states.push_back(biased(d.Bias));
            DrawVertices(QuadVertices(d.X0, 0, d.X1, 8, d.Color, 0, 0, 1, 1, 0.5f),
                         D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
        // Puts the fixture's own no-cull state back before the next format.
        m_context->RSSetState(m_noCull);
        // In column 7, red at 0 came first, green at -2 is nearer and passes, and blue at +2 then
        // fails LESS.
        EXPECT_EQ(At(ReadTarget(), 7, 4), G) << "the surface biased nearer wins";
        m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
        UINT pitch = 0;
        std::vector<uint8_t> bytes = ReadBack(depth, &pitch);
        // Reads row 4 at column x and turns the texel into a depth between 0 and 1: 16-bit for
        // D16, the low 24 bits for D24, otherwise the float's bits.
        auto depthAt = [&](int x) {
            const uint8_t *p = &bytes[4 * pitch + (size_t)x * (c.Format == DXGI_FORMAT_D16_UNORM ? 2 : 4)];
            if (c.Format == DXGI_FORMAT_D16_UNORM) {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return v / 65535.0;
            }
            uint32_t v;
            std::memcpy(&v, p, 4);
            if (c.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) return (v & 0xFFFFFF) / 16777215.0;
            float f;
            std::memcpy(&f, &v, 4);
            return (double)f;
        };
        // Column 1 holds the unbiased depth and is the reference for the biased columns.
        const double base = depthAt(1);
        EXPECT_NEAR(base, 0.5, 2 * c.LastPlace);
        // The biased depth is measured in the format's places. For D16, 100 places is 100/65536 ≈
        // 0.0015 above the base, accurate within 2 places.
        EXPECT_NEAR((depthAt(3) - base) / c.LastPlace, 100, 2);
        EXPECT_NEAR((depthAt(5) - base) / c.LastPlace, -100, 2);
        for (ID3D11RasterizerState *s : states)
            s->Release();
        less->Release();
        dsv->Release();
        depth->Release();
    }
}

// A depth buffer takes no storage until a draw reaches it; the draw then
// tests against what the clears before it left (the last depth clear, and
// the stencil of an earlier clear of both).
TEST_F(GpuTest, DepthBufferGetsStorageAtItsFirstDrawWithItsClears) {
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT,
                                   DXGI_FORMAT_D32_FLOAT};
    MakeTarget(8, 8);
    D3D11_DEPTH_STENCIL_DESC ds = {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0, 0, {},
                                   {}};
    ID3D11DepthStencilState *less = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilState(&ds, &less), S_OK);
    for (DXGI_FORMAT format : formats) {
        SCOPED_TRACE(format);
        D3D11_TEXTURE2D_DESC dd = {8, 8, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
                                   0, 0};
        ID3D11Texture2D *depth = nullptr;
        ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
        ID3D11DepthStencilView *dsv = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
        Clear(0, 0, 0, 0);
        // The clear of both sets stencil 0x33. The depth-only clear after it must then leave depth
        // 0.5 with that stencil kept.
        m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 0x33);
        m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
        m_context->OMSetRenderTargets(1, &m_rtv, dsv);
        // Clearing and binding do not give the buffer storage yet.
        EXPECT_FALSE(D3D11_HasStorage(depth));
        m_context->OMSetDepthStencilState(less, 0);
        // Green covers everything at 0.625, behind the cleared 0.5, so it fails. Red on the left
        // half at 0.375 passes.
        std::vector<TEST_VERTEX> v = QuadVertices(0, 0, 8, 8, G, 0, 0, 1, 1, 0.625f);
        std::vector<TEST_VERTEX> nearer = QuadVertices(0, 0, 4, 8, R, 0, 0, 1, 1, 0.375f);
        v.insert(v.end(), nearer.begin(), nearer.end());
        DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        EXPECT_TRUE(D3D11_HasStorage(depth));
        std::vector<RGBA> px = ReadTarget();
        EXPECT_EQ(At(px, 1, 3), R);
        // Pixel (6,3) is covered only by green, which failed, so it stays the cleared black.
        EXPECT_EQ(At(px, 6, 3), (RGBA{0, 0, 0, 0})) << "drawn behind the cleared depth";
        // The depth buffer and its state are unbound before read-back.
        m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
        m_context->OMSetDepthStencilState(nullptr, 0);
        // Only the packed depth-stencil format holds stencil. Texel (6,3) was never written by a
        // draw, so it still holds the clears: stencil 0x33 and depth 0.5.
        if (format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
            UINT pitch = 0;
            std::vector<uint8_t> bytes = ReadBack(depth, &pitch);
            uint32_t texel;
            std::memcpy(&texel, &bytes[3 * pitch + 6 * 4], 4);
            EXPECT_EQ(texel >> 24, 0x33u);
            EXPECT_NEAR((double)(texel & 0xFFFFFF), 0.5 * 0xFFFFFF, 2);
        }
        dsv->Release();
        depth->Release();
    }
    less->Release();
}

// A 24-bit depth with 8-bit stencil reads back as Direct3D lays it out: depth in the low 24 bits of each
// texel, stencil in the high 8.
TEST_F(GpuTest, DepthStencilReadsBackWithDepthInTheLow24Bits) {
    D3D11_TEXTURE2D_DESC dd = {
        4, 4, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
        0, 0};
    ID3D11Texture2D *depth = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC vd = {};
    vd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    vd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView *dsv = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, &vd, &dsv), S_OK);
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 0x5A);
    UINT pitch = 0;
    std::vector<uint8_t> bytes = ReadBack(depth, &pitch);
    // Makes sure four full rows came back before indexing them.
    ASSERT_GE(bytes.size(), (size_t)pitch * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            uint32_t texel;
            std::memcpy(&texel, &bytes[(size_t)y * pitch + x * 4], 4);
            EXPECT_EQ(texel >> 24, 0x5Au) << x << "," << y;
            // 0.25 x 0xFFFFFF ≈ 4194304, within 2.
            EXPECT_NEAR((double)(texel & 0xFFFFFF), 0.25 * 0xFFFFFF, 2) << x << "," << y;
        }
    dsv->Release();
    depth->Release();
}

// Every later use of a depth buffer sees its clears in their order, however
// the device makes them: clears one after another, a clear of one part after
// a clear of both, a draw that tests against a clear made while it was bound,
// a copy.
TEST_F(GpuTest, DepthClearsHoldForWhateverComesNext) {
    MakeTarget(8, 8);
    const D3D11_TEXTURE2D_DESC dd = {
        8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
        0, 0};
    ID3D11Texture2D *depth = nullptr, *copy = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
    ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &copy), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC vd = {};
    vd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    vd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView *dsv = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, &vd, &dsv), S_OK);
    // Every texel of the texture holds this depth and stencil.
    auto expectAll = [&](ID3D11Texture2D *texture, double depthValue, uint32_t stencil) {
        UINT pitch = 0;
        const std::vector<uint8_t> bytes = ReadBack(texture, &pitch);
        ASSERT_GE(bytes.size(), (size_t)pitch * 8);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t texel;
                std::memcpy(&texel, &bytes[(size_t)y * pitch + x * 4], 4);
                ASSERT_EQ(texel >> 24, stencil) << x << "," << y;
                ASSERT_NEAR((double)(texel & 0xFFFFFF), depthValue * 0xFFFFFF, 2) << x << "," << y;
            }
    };

    const UINT both = D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL;
    // Each sequence is two clears in order, followed by the depth and stencil every texel must
    // then hold.
    const struct {
        const char *Name;
        struct {
            UINT Flags;
            float Depth;
            UINT8 Stencil;
        } Clears[2];
        double Depth;
        uint32_t Stencil;
    } sequences[] = {
        {"a later clear of both replaces an earlier one", {{both, 0.75f, 1}, {both, 0.25f, 2}}, 0.25, 2},
        {"a stencil clear keeps the depth cleared before",
         {{both, 0.25f, 0x5A}, {D3D11_CLEAR_STENCIL, 0.9f, 0x33}},
         0.25,
         0x33},
        {"a depth clear keeps the stencil cleared before",
         {{both, 0.5f, 0x5A}, {D3D11_CLEAR_DEPTH, 0.125f, 9}},
         0.125,
         0x5A},
    };
    // The sequences run one after another on the same buffer. In the stencil-only case, the 0.9
    // passed as depth is ignored because the flags leave depth out.
    for (const auto &s : sequences) {
        SCOPED_TRACE(s.Name);
        for (const auto &c : s.Clears)
            m_context->ClearDepthStencilView(dsv, c.Flags, c.Depth, c.Stencil);
        expectAll(depth, s.Depth, s.Stencil);
    }

    // Cleared while bound, then drawn against: the left half nearer than the
    // clear, the right half farther.
    const D3D11_DEPTH_STENCIL_DESC ds = {
        TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0, 0, {}, {}};
    ID3D11DepthStencilState *less = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilState(&ds, &less), S_OK);
    const RGBA black = {0, 0, 0, 0}, red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
    Clear(0, 0, 0, 0);
    m_context->OMSetRenderTargets(1, &m_rtv, dsv);
    m_context->OMSetDepthStencilState(less, 0);
    // The clear comes after the buffer is bound and the state set, so the draw has to test against
    // it.
    m_context->ClearDepthStencilView(dsv, both, 0.5f, 0);
    // Red on the left at 0.25 passes the cleared 0.5, while green on the right at 0.75 fails.
    std::vector<TEST_VERTEX> v = QuadVertices(0, 0, 4, 8, red, 0, 0, 1, 1, 0.25f);
    std::vector<TEST_VERTEX> far = QuadVertices(4, 0, 8, 8, green, 0, 0, 1, 1, 0.75f);
    v.insert(v.end(), far.begin(), far.end());
    DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The second clear to 1.0 is also made while bound, so the green quad on columns 6-7 at 0.75
    // then passes.
    m_context->ClearDepthStencilView(dsv, both, 1.0f, 0);
    DrawVertices(QuadVertices(6, 0, 8, 8, green, 0, 0, 1, 1, 0.75f), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    const std::vector<RGBA> px = ReadTarget();
    EXPECT_EQ(At(px, 1, 3), red);
    // Column 5 was covered only by the first green quad, which failed, so it stays black.
    EXPECT_EQ(At(px, 5, 3), black) << "drawn behind the first clear";
    EXPECT_EQ(At(px, 7, 3), green) << "drawn in front of the second clear";

    // Copied after a clear: the copy holds the cleared values.
    m_context->ClearDepthStencilView(dsv, both, 0.375f, 7);
    // The copy is made right after a clear, with no draw between.
    m_context->CopyResource(copy, depth);
    expectAll(copy, 0.375, 7);

    less->Release();
    dsv->Release();
    copy->Release();
    depth->Release();
}

// ---- render targets that are sampled later, copies and resolves ----

TEST_F(GpuTest, RenderTargetsAreSampledAfterwards) {
    MakeTarget(4, 4);
    // A texture with no initial data that serves both as a render target and as a shader resource.
    ID3D11Texture2D *graph = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, 0,
                                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView *graphRtv = nullptr;
    ID3D11ShaderResourceView *graphSrv = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(graph, nullptr, &graphRtv), S_OK);
    ASSERT_EQ(m_device->CreateShaderResourceView(graph, nullptr, &graphSrv), S_OK);
    const D3D11_SAMPLER_DESC sd = GpuKit_PointClampSampler();
    ID3D11SamplerState *point = nullptr;
    ASSERT_EQ(m_device->CreateSamplerState(&sd, &point), S_OK);

    // Draw into the graph, then from it into the screen.
    const float blue[4] = {0, 0, 1, 1};
    // The graph becomes blue with red on its left half. The draw uses the colour shader that
    // MakeTarget bound.
    m_context->ClearRenderTargetView(graphRtv, blue);
    m_context->OMSetRenderTargets(1, &graphRtv, nullptr);
    DrawVertices(QuadVertices(0, 0, 2, 4, R), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    Clear(0, 0, 0, 0);
    // The graph is mapped 1:1 onto the 4x4 screen with point sampling, so (0,0) reads red and
    // (3,3) reads blue.
    UseTexture(graphSrv, point);
    DrawVertices(QuadVertices(0, 0, 4, 4, W), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<RGBA> px = ReadTarget();
    EXPECT_EQ(At(px, 0, 0), R);
    EXPECT_EQ(At(px, 3, 3), B);

    // Sampling a texture while it is the render target reads nothing: the
    // platform unbinds it from the input slot.
    m_context->OMSetRenderTargets(1, &graphRtv, nullptr);
    DrawVertices(QuadVertices(0, 0, 4, 4, W), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    UseColorOnly();
    UINT pitch = 0;
    std::vector<uint8_t> bytes = ReadBack(graph, &pitch);
    // Texel (0,0) was red before, and this draw wrote zeros over it.
    EXPECT_EQ((RGBA{bytes[0], bytes[1], bytes[2], bytes[3]}), (RGBA{0, 0, 0, 0}));

    // CopyResource between GPU textures.
    ID3D11Texture2D *copy = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, 0);
    // Copies the whole screen target into a shader-resource-only texture, then compares the two
    // read-backs byte for byte.
    m_context->CopyResource(copy, m_target);
    UINT copyPitch = 0;
    std::vector<uint8_t> copied = ReadBack(copy, &copyPitch);
    std::vector<uint8_t> original = ReadBack(m_target, &pitch);
    EXPECT_EQ(copied, original);
    copy->Release();
    point->Release();
    graphSrv->Release();
    graphRtv->Release();
    graph->Release();
}

TEST_F(GpuTest, ResolveSubresourceAveragesTheSamples) {
    MakeTarget(8, 8);
    // Four samples per pixel, used only as a render target.
    D3D11_TEXTURE2D_DESC md = {
        8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D *ms = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&md, nullptr, &ms), S_OK);
    ID3D11RenderTargetView *msRtv = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(ms, nullptr, &msRtv), S_OK);
    const float black[4] = {0, 0, 0, 1};
    m_context->ClearRenderTargetView(msRtv, black);
    m_context->OMSetRenderTargets(1, &msRtv, nullptr);
    // The no-cull state lets the triangle draw whatever its winding.
    m_context->RSSetState(m_noCull);
    // A triangle whose long edge cuts pixels diagonally.
    std::vector<TEST_VERTEX> tri = {{0, 0, 0, 1, 255, 255, 255, 255, 0, 0},
                                    {8, 0, 0, 1, 255, 255, 255, 255, 0, 0},
                                    {0, 8, 0, 1, 255, 255, 255, 255, 0, 0}};
    DrawVertices(tri, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    // Averages the four samples of each pixel into the single-sample screen target.
    m_context->ResolveSubresource(m_target, 0, ms, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    std::vector<RGBA> px = ReadTarget();
    EXPECT_EQ(At(px, 1, 1).r, 255);
    EXPECT_EQ(At(px, 6, 6).r, 0);
    int partial = 0;
    // Pixel (i, 7-i) has its centre at (i+0.5, 7.5-i), which lies on the edge x + y = 8, so its
    // samples split between covered and uncovered.
    for (UINT i = 0; i < 8; i++)
        partial += At(px, i, 7 - i).r > 0 && At(px, i, 7 - i).r < 255;
    EXPECT_GT(partial, 0) << "pixels on the edge mix covered and uncovered samples";
    // Only a multisampled source resolves: a plain one leaves the target alone.
    Clear(0, 1, 0, 1);
    // The plain texture has a single sample, and the target must keep the green from the clear.
    ID3D11Texture2D *plain = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, 0);
    m_context->ResolveSubresource(m_target, 0, plain, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(At(ReadTarget(), 3, 3), G);
    plain->Release();
    msRtv->Release();
    ms->Release();
}

TEST_F(GpuTest, IndexedDrawsAndPixelStageConstantBuffers) {
    // GLSL source text is passed as the shader code; the sizeof minus 1 below leaves out the
    // terminating zero.
    static const char ps[] = R"(#version 450 core
layout(std140, binding = DR_CBUFFER(1)) uniform Pixel { vec4 Factor; };
in vec4 vColor;
layout(location = 0) out vec4 Out;
void main() { Out = vColor * Factor; }
)";
    MakeTarget(4, 4);
    Clear(0, 0, 0, 0);
    ID3D11PixelShader *shader = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(ps, sizeof(ps) - 1, nullptr, &shader), S_OK);
    D3D11_BUFFER_DESC cd = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    // White times this factor gives 255 and 127.5, which is written as 128.
    const float factor[4] = {1, 0.5f, 0, 1};
    D3D11_SUBRESOURCE_DATA init = {factor, 0, 0};
    ID3D11Buffer *cb = nullptr;
    ASSERT_EQ(m_device->CreateBuffer(&cd, &init, &cb), S_OK);
    // The indices form the same two triangles as QuadVertices (TL, TR, BL and BR, BL, TR), using
    // only four vertices.
    const uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
    D3D11_BUFFER_DESC id = {sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA iinit = {indices, 0, 0};
    ID3D11Buffer *ib = nullptr;
    ASSERT_EQ(m_device->CreateBuffer(&id, &iinit, &ib), S_OK);
    std::vector<TEST_VERTEX> quad = QuadVertices(0, 0, 4, 4, W);
    quad.resize(4); // TL, TR, BL, BR
    // The vertices are uploaded directly because DrawVertices issues Draw, not DrawIndexed.
    D3D11_BOX box = {0, 0, 0, (UINT)(4 * sizeof(TEST_VERTEX)), 1, 1};
    m_context->UpdateSubresource(m_vb, 0, &box, quad.data(), 0, 0);
    m_context->PSSetShader(shader, nullptr, 0);
    // Slot 1 is the slot the shader's Pixel block is bound to.
    m_context->PSSetConstantBuffers(1, 1, &cb);
    m_context->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
    m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->DrawIndexed(6, 0, 0);
    std::vector<RGBA> px = ReadTarget();
    EXPECT_EQ(At(px, 0, 0), (RGBA{255, 128, 0, 255}));
    EXPECT_EQ(At(px, 3, 3), (RGBA{255, 128, 0, 255}));
    ib->Release();
    cb->Release();
    shader->Release();
}

// ---- shaders and input layouts ----

TEST_F(GpuTest, ShadersThatDoNotCompileFailCreation) {
    const char broken[] = "#version 450 core\nvoid main() { gl_Position = undefined_thing; }\n";
    // A short binary blob instead of GLSL text.
    const char binary[] = "DXBC\0\x01\x02\x03";
    // The outputs start non-null so the checks show that a failed creation writes null.
    ID3D11VertexShader *vs = reinterpret_cast<ID3D11VertexShader *>(1);
    EXPECT_EQ(m_device->CreateVertexShader(broken, sizeof(broken), nullptr, &vs), E_INVALIDARG);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(m_device->CreateVertexShader(binary, sizeof(binary), nullptr, &vs), E_INVALIDARG);
    // Null code of length zero must also be refused.
    EXPECT_EQ(m_device->CreateVertexShader(nullptr, 0, nullptr, &vs), E_INVALIDARG);
    ID3D11PixelShader *ps = reinterpret_cast<ID3D11PixelShader *>(1);
    EXPECT_EQ(m_device->CreatePixelShader(broken, sizeof(broken), nullptr, &ps), E_INVALIDARG);
    EXPECT_EQ(ps, nullptr);
}

TEST_F(GpuTest, InputLayoutsMustFeedEveryShaderInput) {
    // Builds a layout, releases it at once if one was made, and returns only the result code.
    auto layout = [&](std::vector<D3D11_INPUT_ELEMENT_DESC> e, const char *code, size_t size) {
        ID3D11InputLayout *l = nullptr;
        HRESULT hr = m_device->CreateInputLayout(e.data(), (UINT)e.size(), code, size, &l);
        if (l) l->Release();
        return hr;
    };
    // These offsets match the shared vertex: 16 bytes of position, 4 colour bytes, then two
    // floats.
    const D3D11_INPUT_ELEMENT_DESC pos = {
        "POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    const D3D11_INPUT_ELEMENT_DESC col = {
        "COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0};
    const D3D11_INPUT_ELEMENT_DESC uv = {
        "TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0};
    // TEXCOORD with semantic index 1, which the shader does not read.
    const D3D11_INPUT_ELEMENT_DESC uv1 = {
        "TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0};
    const D3D11_INPUT_ELEMENT_DESC colInt = {
        "color", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0};
    // An element in another slot that the shader does not use.
    const D3D11_INPUT_ELEMENT_DESC extra = {
        "NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    EXPECT_EQ(layout({pos, col, uv}, GPUKIT_VS, std::strlen(GPUKIT_VS)), S_OK);
    EXPECT_EQ(layout({pos, col, uv, extra}, GPUKIT_VS, std::strlen(GPUKIT_VS)), S_OK)
        << "extra elements are fine";
    EXPECT_EQ(layout({pos, col}, GPUKIT_VS, std::strlen(GPUKIT_VS)), E_INVALIDARG) << "TEXCOORD0 unfed";
    EXPECT_EQ(layout({pos, col, uv1}, GPUKIT_VS, std::strlen(GPUKIT_VS)), E_INVALIDARG)
        << "wrong semantic index";
    EXPECT_EQ(layout({pos, colInt, uv}, GPUKIT_VS, std::strlen(GPUKIT_VS)), E_INVALIDARG)
        << "integer for a float input";
    EXPECT_EQ(layout({pos, col, uv, uv}, GPUKIT_VS, std::strlen(GPUKIT_VS)), E_INVALIDARG)
        << "one semantic twice";
    const char notShader[] = "not a shader";
    // The same elements, checked against text that is not a shader.
    EXPECT_EQ(layout({pos, col, uv}, notShader, sizeof(notShader)), E_INVALIDARG);
}

} // namespace
