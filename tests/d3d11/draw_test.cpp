// The 2D drawing core on a real device: the vertex batch drawn through the
// standard shaders chosen by the draw set-up, read back and compared with a
// reference computed on the CPU for pixels that are exactly defined (boxes,
// point-sampled pictures at integer positions, blend modes none, alpha, add
// and subtract).
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"

namespace {

const int W = 32, H = 24;

struct RGBA8 {
    int r, g, b, a;
};

// Each test gets a fresh device with the standard shaders, constant buffers, base input layout and
// standard vertex buffer, plus a W x H R8G8B8A8 target bound for drawing. TearDown releases
// everything in reverse and fails any test that leaves a counted Direct3D object alive.
class D3D11DrawTest : public ::testing::Test {
protected:
    // The DLLs and factory come before the device, and every engine object here is made on that
    // device. D3D11_BATCH is zeroed so that no count or skip flag from an earlier test carries
    // over.
    void SetUp() override {
        ASSERT_EQ(D3D11_LoadDLL(), 0);
        ASSERT_EQ(DXGI_LoadDLL(), 0);
        ASSERT_EQ(DXGIFactory_Create(), 0);
        ASSERT_EQ(D3D11Device_Create(), 0);
        Graphics_D3D11_DeviceState_Reset();
        Graphics_D3D11_DrawSetting_Reset();
        std::memset(&D3D11_BATCH, 0, sizeof D3D11_BATCH);
        D3D11_BATCH.VertexKind = 1;
        ASSERT_EQ(Graphics_D3D11_Shader_CreateStandard(), 0);
        ASSERT_EQ(Graphics_D3D11_ConstantBuffer_Initialize(), 0);
        ASSERT_EQ(Graphics_D3D11_InputLayout_Base_Create(), 0);
        ASSERT_EQ(Graphics_D3D11_StandardVertexBuffer_Create(), 0);
        Graphics_D3D11_DeviceState_BindStandardConstantBuffers();

        D3D11_TEXTURE2D_DESC td = {W,
                                   H,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                   0,
                                   0};
        ASSERT_EQ(D3D11Device_CreateTexture2D(&td, nullptr, &m_target), S_OK);
        ASSERT_EQ(D3D11Device_CreateRenderTargetView(m_target, nullptr, &m_rtv), S_OK);
        Graphics_D3D11_DeviceState_SetRenderTarget(m_target, m_rtv, 0);
        // Rows act on row vectors, with the translation in the last row, so a pixel (x, y) maps to
        // clip space as x*2/W - 1 and 1 - y*2/H. For example, x = 16 gives 0, x = W gives 1, and y
        // = H gives -1.
        MATRIX screen = {{{2.0f / W, 0, 0, 0}, {0, -2.0f / H, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
        Graphics_D3D11_DeviceState_SetScreenMatrix(&screen);
    }
    // ClearState comes first so the context holds no view or buffer while they are released. The
    // object counts are checked only after every engine terminate call and before the device
    // itself goes.
    void TearDown() override {
        D3D11.ImmediateContext->ClearState();
        if (m_srv) D3D11ShaderResourceView_Release(m_srv);
        if (m_texture) D3D11Texture2D_Release(m_texture);
        D3D11RenderTargetView_Release(m_rtv);
        D3D11Texture2D_Release(m_target);
        // The pointer is cleared because D3D11_SHADERS outlives the fixture, and the next SetUp
        // creates the buffer again.
        D3D11Buffer_Release(D3D11_SHADERS.StandardVertexBuffer);
        D3D11_SHADERS.StandardVertexBuffer = nullptr;
        Graphics_D3D11_InputLayout_Base_Terminate();
        Graphics_D3D11_Shader_ReleaseStandard();
        Graphics_D3D11_DeviceState_TerminatePipeline();
        Graphics_D3D11_ConstantBuffer_Terminate();
        for (int i = 0; i < D3D11_OBJECT_KIND_COUNT; i++)
            EXPECT_EQ(D3D11.ObjectCount[i], 0) << "kind " << i << " left alive";
        D3D11_ReleaseDeviceObjects();
        DXGIFactory_Release();
        D3D11_UnloadDLL();
        DXGI_UnloadDLL();
    }

    // Channels of 0..255 become the 0..1 floats that ClearRenderTargetView takes.
    void Clear(RGBA8 c) {
        const FLOAT f[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        D3D11DeviceContext_ClearRenderTargetView(m_rtv, f);
    }

    // The colour of a vertex in the device's byte order (B, G, R, A).
    static void PutColor(uint8_t *p, RGBA8 c) {
        p[0] = (uint8_t)c.b, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.r, p[3] = (uint8_t)c.a;
    }

    // Queues a quad in the engine's order TL, TR, BL, BR, BL, TR.
    void Quad(float x0, float y0, float x1, float y1, RGBA8 c) {
        // Vertex layout: 16 bytes of position (x, y, 0, 1), then the colour at byte 16, then 8
        // bytes of UV at byte 20 for the 2D type only. The stride comes from D3D11_VertexStride
        // for the kind that the draw set-up chose.
        const float corner[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {x0, y1}, {x1, y0}};
        const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
        int type = Graphics_D3D11_VertexBatch_Type();
        // All six vertices are reserved in one call, so a flush that Reserve makes when the batch
        // is nearly full never splits a quad.
        uint8_t *v = (uint8_t *)Graphics_D3D11_VertexBatch_Reserve(6);
        for (int i = 0; i < 6; i++, v += D3D11_VertexStride[type]) {
            const float pos[4] = {corner[i][0], corner[i][1], 0, 1};
            std::memcpy(v, pos, 16);
            PutColor(v + 16, c);
            if (type == D3D11_VERTEX_2D) std::memcpy(v + 20, uv[i], 8);
        }
    }

    // The texture and view go into m_texture and m_srv for TearDown to release. The row pitch is w
    // * 4 because the picture is tightly packed RGBA.
    void UseTexture(int w, int h, const std::vector<uint8_t> &rgba) {
        D3D11_TEXTURE2D_DESC td = {(UINT)w,
                                   (UINT)h,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_SHADER_RESOURCE,
                                   0,
                                   0};
        D3D11_SUBRESOURCE_DATA init = {rgba.data(), (UINT)w * 4, 0};
        ASSERT_EQ(D3D11Device_CreateTexture2D(&td, &init, &m_texture), S_OK);
        ASSERT_EQ(D3D11Device_CreateShaderResourceView(m_texture, nullptr, &m_srv), S_OK);
        Graphics_D3D11_DrawSetting_SetTexture(m_texture, m_srv);
    }

    std::vector<RGBA8> Read() {
        // Queued vertices are drawn first; without this, the copy would miss the last quads.
        Graphics_D3D11_FlushVertexBatch(0, 0);
        D3D11_TEXTURE2D_DESC td = {
            W, H, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&td, nullptr, &staging), S_OK);
        // The render target cannot be mapped, so its pixels reach the CPU through a staging copy.
        D3D11DeviceContext_CopyResource(staging, m_target);
        D3D11_MAPPED_SUBRESOURCE m = {};
        EXPECT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
        std::vector<RGBA8> px(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Rows are stepped by RowPitch, which may exceed W * 4.
                const uint8_t *p = (const uint8_t *)m.pData + y * m.RowPitch + x * 4;
                px[y * W + x] = {p[0], p[1], p[2], p[3]};
            }
        D3D11Texture2D_Release(staging);
        return px;
    }

    ID3D11Texture2D *m_target = nullptr, *m_texture = nullptr;
    ID3D11RenderTargetView *m_rtv = nullptr;
    ID3D11ShaderResourceView *m_srv = nullptr;
};

// Keeps add and subtract results within 0..255.
int Clamp(int v) {
    return std::min(255, std::max(0, v));
}

// The blend rules of the modes, as the screen sees them (8-bit, rounded).
RGBA8 Blend(int mode, RGBA8 src, RGBA8 dst) {
    // Mode 0 copies the source, mode 1 is alpha blend, 2 is add and 3 is subtract, each rounded by
    // +127 / 255. For s = 200, d = 40 and sa = 128: mode 1 gives (25600 + 5080 + 127) / 255 = 120,
    // mode 2 gives 40 + 100 = 140, and mode 3 gives 40 - 100, clamped to 0.
    auto ch = [&](int s, int d, int sa) {
        switch (mode) {
        case 0:
            return s;
        case 1:
            return (s * sa + d * (255 - sa) + 127) / 255;
        case 2:
            return Clamp(d + (s * sa + 127) / 255);
        default:
            return Clamp(d - (s * sa + 127) / 255);
        }
    };
    // Mode 0 keeps the source alpha; the other modes run alpha through the same rule, with the
    // source alpha as the factor.
    int a = mode == 0 ? src.a : ch(src.a, dst.a, src.a);
    return {ch(src.r, dst.r, src.a), ch(src.g, dst.g, src.a), ch(src.b, dst.b, src.a), a};
}

// The box covers pixels x 4..19 and y 3..10. One step per channel is allowed for the device's own
// rounding, and alpha is not compared.
TEST_F(D3D11DrawTest, BoxesInEveryBlendModeMatchTheRule) {
    const RGBA8 background = {40, 120, 200, 255};
    const RGBA8 colour = {200, 100, 50, 128};
    for (int mode : {0, 1, 2, 3}) {
        Clear(background);
        Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
        Graphics_D3D11_DrawSetting_SetBlendMode(mode, 0, 0);
        Graphics_D3D11_DrawSetting_SetupShader();
        Quad(4, 3, 20, 11, colour);
        std::vector<RGBA8> px = Read();
        RGBA8 want = Blend(mode, colour, background);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                bool inside = x >= 4 && x < 20 && y >= 3 && y < 11;
                RGBA8 w = inside ? want : background, g = px[y * W + x];
                ASSERT_TRUE(std::abs(g.r - w.r) <= 1 && std::abs(g.g - w.g) <= 1 && std::abs(g.b - w.b) <= 1)
                    << "mode " << mode << " at " << x << "," << y << ": " << g.r << "," << g.g << "," << g.b
                    << " want " << w.r << "," << w.g << "," << w.b;
            }
    }
}

TEST_F(D3D11DrawTest, PictureAtIntegerPositionIsCopiedTexelForTexel) {
    const int TW = 4, TH = 3;
    std::vector<uint8_t> tex(TW * TH * 4);
    for (int i = 0; i < TW * TH; i++) {
        // Texels 0..5 (row 0 and the first half of row 1) are opaque; texels 6..11 have alpha 0.
        tex[i * 4 + 0] = (uint8_t)(i * 20), tex[i * 4 + 1] = (uint8_t)(255 - i * 10);
        tex[i * 4 + 2] = (uint8_t)(i * 7 + 3), tex[i * 4 + 3] = (uint8_t)(i < 6 ? 255 : 0);
    }
    UseTexture(TW, TH, tex);
    const RGBA8 background = {10, 20, 30, 255};
    // Without alpha: the texels as they are. With alpha blending (A = 1):
    // the transparent half leaves the background.
    for (int alpha : {0, 1}) {
        Clear(background);
        Graphics_D3D11_DrawSetting_SetBlendMode(0, alpha, 0);
        Graphics_D3D11_DrawSetting_SetupShader();
        // Integer corners the size of the texture put every pixel centre on a texel centre, so
        // point sampling copies texel for texel.
        Quad(7, 5, 7 + TW, 5 + TH, {255, 255, 255, 255});
        std::vector<RGBA8> px = Read();
        for (int y = 0; y < TH; y++)
            for (int x = 0; x < TW; x++) {
                const uint8_t *t = &tex[(y * TW + x) * 4];
                RGBA8 g = px[(5 + y) * W + 7 + x];
                bool transparent = alpha && t[3] == 0;
                // Alpha is compared nowhere, so the expected alpha of 255 only fills the struct.
                RGBA8 w = transparent ? background : RGBA8{t[0], t[1], t[2], 255};
                EXPECT_TRUE(g.r == w.r && g.g == w.g && g.b == w.b)
                    << "alpha " << alpha << " texel " << x << "," << y << ": " << g.r << "," << g.g << ","
                    << g.b;
            }
        // These two neighbours catch a picture shifted by one pixel up or left.
        EXPECT_EQ(px[4 * W + 7].r, background.r) << "nothing above the picture";
        EXPECT_EQ(px[5 * W + 6].r, background.r) << "nothing left of it";
    }
}

TEST_F(D3D11DrawTest, BatchFlushesBeforeItWouldFill) {
    D3D11_BATCH.VertexKind = 1;
    // 389 quads of 6 vertices make 2334.
    for (int i = 0; i < 389; i++)
        Quad(0, 0, 1, 1, {255, 255, 255, 255});
    EXPECT_EQ(D3D11_BATCH.Count, 2334);
    Quad(0, 0, 1, 1, {255, 255, 255, 255}); // 2334 + 6 reaches the 2340 of VERTEX2D
    // The batch flushes before it would reach its capacity, so the count restarts at the new
    // quad's 6 instead of reaching 2340.
    EXPECT_EQ(D3D11_BATCH.Count, 6);
    // A wipe at position 255 hides everything: the flush discards.
    Clear({0, 0, 0, 255});
    std::vector<uint8_t> tex(4, 255);
    UseTexture(1, 1, tex);
    Graphics_D3D11_DrawSetting_SetBlendTexture(m_texture, m_srv, 1, 1);
    const int wipe[2] = {255, 1};
    Graphics_D3D11_DrawSetting_SetBlendTextureParam(1, wipe);
    // With the wipe at 255 every pixel is hidden, so the set-up raises SkipFlag and switches to
    // vertex kind 2.
    Graphics_D3D11_DrawSetting_SetupShader();
    EXPECT_EQ(D3D11_BATCH.SkipFlag, 1);
    EXPECT_EQ(D3D11_BATCH.VertexKind, 2);
    Quad(0, 0, W, H, {255, 255, 255, 255});
    std::vector<RGBA8> px = Read();
    // The quad covered the whole target, yet the pixel stays black and the batch empties: the
    // flush dropped the vertices without drawing them.
    EXPECT_EQ(px[0].r, 0);
    EXPECT_EQ(D3D11_BATCH.Count, 0);
}

TEST_F(D3D11DrawTest, DrawSetupChoosesModeAndTest) {
    // Each row gives the engine's blend mode, alpha flag, transparency flag, whether the target
    // has alpha and whether a texture is set. It then gives the blend mode, alpha-test reference
    // and comparison that SetupShader should leave in D3D11_STATE.
    struct {
        int Mode, A, T, TargetAlpha, Textured;
        int WantMode, WantRef, WantFunc;
    } rows[] = {
        {0, 0, 0, 1, 1, 14, -1, D3D11_COMPARISON_GREATER}, // onto a target with alpha
        {0, 0, 1, 0, 1, 0, 16, D3D11_COMPARISON_GREATER},  // transparent colour: above 16
        {0, 1, 0, 0, 1, 1, 0, D3D11_COMPARISON_GREATER},   // alpha channel: blend, cut alpha 0
        {3, 0, 0, 0, 1, 16, 0, D3D11_COMPARISON_GREATER},  // subtract goes to the blend state as 16
        {2, 0, 0, 0, 0, 2, -1, D3D11_COMPARISON_GREATER},
    };
    std::vector<uint8_t> tex(4, 255);
    UseTexture(1, 1, tex);
    for (const auto &r : rows) {
        D3D11_DrawTargetHasAlpha = r.TargetAlpha;
        Graphics_D3D11_DrawSetting_SetTexture(r.Textured ? m_texture : nullptr, r.Textured ? m_srv : nullptr);
        Graphics_D3D11_DrawSetting_SetBlendMode(r.Mode, r.A, r.T);
        Graphics_D3D11_DrawSetting_SetupShader();
        EXPECT_EQ(D3D11_STATE.BlendMode, r.WantMode) << "mode " << r.Mode;
        EXPECT_EQ(D3D11_STATE.AlphaTestRef, r.WantRef) << "mode " << r.Mode;
        EXPECT_EQ(D3D11_STATE.AlphaTestFunc, r.WantFunc) << "mode " << r.Mode;
        // Vertex kind 1 is the textured kind and 0 the untextured one.
        EXPECT_EQ(D3D11_BATCH.VertexKind, r.Textured);
    }
    // D3D11_DrawTargetHasAlpha is a global, so it is reset here to keep later tests free of the
    // last row's value.
    D3D11_DrawTargetHasAlpha = 0;
    // A wipe with border 1 at 128: no blending, "greater or equal" 128.
    Graphics_D3D11_DrawSetting_SetTexture(m_texture, m_srv);
    Graphics_D3D11_DrawSetting_SetBlendTexture(m_texture, m_srv, 1, 1);
    const int wipe[2] = {128, 1};
    Graphics_D3D11_DrawSetting_SetBlendTextureParam(1, wipe);
    Graphics_D3D11_DrawSetting_SetBlendMode(0, 0, 0);
    Graphics_D3D11_DrawSetting_SetupShader();
    EXPECT_EQ(D3D11_STATE.BlendMode, 0);
    EXPECT_EQ(D3D11_STATE.AlphaTestRef, 128);
    EXPECT_EQ(D3D11_STATE.AlphaTestFunc, D3D11_COMPARISON_GREATER_EQUAL);
}

// Setting the render target that is bound already changes nothing: the
// viewport of the draw area chosen before stays, and a quad over the whole
// target lands in it. Set with the force flag (a re-creation pushing the
// whole cache) the target takes its whole size again.
TEST_F(D3D11DrawTest, SettingTheBoundTargetAgainKeepsTheViewport) {
    // Drawn is the rectangle that a full-target quad must fill; every other pixel must keep the
    // background.
    const struct {
        const char *What;
        int Force;
        RECT Drawn;
    } cases[] = {
        {"the same target again", 0, {8, 6, 20, 14}},
        {"the same target, forced", 1, {0, 0, W, H}},
    };
    const RGBA8 background = {0, 0, 0, 255}, white = {255, 255, 255, 255};
    for (const auto &c : cases) {
        Clear(background);
        Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
        Graphics_D3D11_DrawSetting_SetBlendMode(0, 0, 0);
        Graphics_D3D11_DrawSetting_SetupShader();
        // The draw area (8, 6)-(20, 14) as the engine applies one: its
        // viewport, and target pixels placed in it by the screen matrix.
        Graphics_D3D11_DeviceState_SetViewportRect(8, 6, 20, 14);
        // The matrix maps the 12 x 8 area to clip space. x = 8 gives 16/12 - 1 - 16/12 = -1 and x
        // = 20 gives 1, while y = 6 gives 1 and y = 14 gives -1. A quad over the whole target is
        // then clipped to the area while the viewport stays.
        const MATRIX area = {{{2.0f / 12, 0, 0, 0},
                              {0, -2.0f / 8, 0, 0},
                              {0, 0, 1, 0},
                              {-1 - 16.0f / 12, 1 + 12.0f / 8, 0, 1}}};
        Graphics_D3D11_DeviceState_SetScreenMatrix(&area);
        // ForceFlag is set only around this call so that the flush in Read and the next case run
        // with it off.
        D3D11_STATE.ForceFlag = c.Force;
        EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(m_target, m_rtv, 0), 0) << c.What;
        D3D11_STATE.ForceFlag = 0;
        const RECT &r = c.Drawn;
        // The left edge and width show whether the viewport was kept (8, 12) or reset to the whole
        // target (0, W).
        EXPECT_EQ(D3D11_STATE.Viewport.TopLeftX, (float)r.left) << c.What;
        EXPECT_EQ(D3D11_STATE.Viewport.Width, (float)(r.right - r.left)) << c.What;
        Quad(0, 0, W, H, white);
        const std::vector<RGBA8> px = Read();
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                // Only the red channel is checked, because white and the black background differ
                // in it. The first wrong pixel's position goes into the failure message.
                if (px[y * W + x].r != (inside ? white.r : background.r) && wrong++ == 0)
                    firstX = x, firstY = y;
            }
        EXPECT_EQ(wrong, 0) << c.What << ": first wrong pixel at " << firstX << "," << firstY;
    }
}

} // namespace
