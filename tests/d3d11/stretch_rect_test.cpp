// Simple transfer on a real device: rectangles copied and scaled with point
// and bilinear sampling, compared with the sampling rule computed on the CPU,
// and the state cache's bindings found intact afterwards.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"

namespace {

// One texel as four int channels, so expected and read values compare exactly and print readably.
struct Texel {
    int r, g, b, a;
    bool operator==(const Texel &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Lets gtest print a Texel when an equality assertion fails.
std::ostream &operator<<(std::ostream &out, const Texel &t) {
    return out << "(" << t.r << "," << t.g << "," << t.b << "," << t.a << ")";
}

// A test texture with both views the copy uses: the SRV when it is the source, the RTV when it is
// the destination.
struct Surface {
    int Width = 0, Height = 0;
    ID3D11Texture2D *Texture = nullptr;
    ID3D11ShaderResourceView *SRV = nullptr;
    ID3D11RenderTargetView *RTV = nullptr;
};

// Besides the device and the cache, the fixture builds the standard shaders, constant buffers,
// base input layout, standard vertex buffer and the copy's own resources, then binds the standard
// constant buffers. Teardown releases all of them and requires every live-object counter to be
// zero.
class D3D11StretchRectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(D3D11_LoadDLL(), 0);
        ASSERT_EQ(DXGI_LoadDLL(), 0);
        ASSERT_EQ(DXGIFactory_Create(), 0);
        ASSERT_EQ(D3D11Device_Create(), 0);
        Graphics_D3D11_DeviceState_Reset();
        Graphics_D3D11_DrawSetting_Reset();
        // The batch is zeroed directly and given vertex kind 0, the layout the box-drawing test
        // writes its vertices in.
        std::memset(&D3D11_BATCH, 0, sizeof D3D11_BATCH);
        D3D11_BATCH.VertexKind = 0;
        ASSERT_EQ(Graphics_D3D11_Shader_CreateStandard(), 0);
        ASSERT_EQ(Graphics_D3D11_ConstantBuffer_Initialize(), 0);
        ASSERT_EQ(Graphics_D3D11_InputLayout_Base_Create(), 0);
        ASSERT_EQ(Graphics_D3D11_StandardVertexBuffer_Create(), 0);
        ASSERT_EQ(Graphics_D3D11_StretchRect_Initialize(), 0);
        Graphics_D3D11_DeviceState_BindStandardConstantBuffers();
    }

    void TearDown() override {
        // Everything is unbound from the context first, so the surfaces are released while no slot
        // refers to them.
        D3D11.ImmediateContext->ClearState();
        for (Surface &s : m_surfaces) {
            // A surface's views are released before its texture.
            if (s.RTV) D3D11RenderTargetView_Release(s.RTV);
            if (s.SRV) D3D11ShaderResourceView_Release(s.SRV);
            D3D11Texture2D_Release(s.Texture);
        }
        Graphics_D3D11_StretchRect_Terminate();
        Graphics_D3D11_CommonBuffers_Terminate();
        // The vertex buffer is released by hand and its pointer cleared, so the field does not
        // keep a released buffer.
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

    // A render-target texture filled with the given texels (row after row).
    Surface Make(int w, int h, const std::vector<Texel> &texels) {
        // Each texel packs as R, G, B, A bytes, the byte order of R8G8B8A8_UNORM.
        std::vector<uint8_t> bytes;
        for (const Texel &t : texels)
            bytes.insert(bytes.end(), {(uint8_t)t.r, (uint8_t)t.g, (uint8_t)t.b, (uint8_t)t.a});
        D3D11_TEXTURE2D_DESC td = {(UINT)w,
                                   (UINT)h,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                   0,
                                   0};
        // Rows are packed with no padding, so the row pitch is w * 4 bytes. The slice pitch does
        // not apply to a 2D texture.
        D3D11_SUBRESOURCE_DATA init = {bytes.data(), (UINT)w * 4, 0};
        Surface s;
        s.Width = w, s.Height = h;
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_EQ(D3D11Device_CreateTexture2D(&td, &init, &s.Texture), S_OK);
        EXPECT_EQ(D3D11Device_CreateShaderResourceView(s.Texture, nullptr, &s.SRV), S_OK);
        EXPECT_EQ(D3D11Device_CreateRenderTargetView(s.Texture, nullptr, &s.RTV), S_OK);
        // Recorded so TearDown releases it, even when the test stops early.
        m_surfaces.push_back(s);
        return s;
    }

    // Every texel is t, w * h of them.
    Surface Solid(int w, int h, Texel t) { return Make(w, h, std::vector<Texel>((size_t)w * h, t)); }

    // A picture whose every texel differs from its neighbours.
    Surface Pattern(int w, int h, std::vector<Texel> *texels) {
        texels->clear();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                texels->push_back({x * 37 % 256, y * 53 % 256, (x * 11 + y * 7) % 256, 255});
        return Make(w, h, *texels);
    }

    // A default-usage texture cannot be mapped, so its content is copied into a staging texture
    // with CPU read access, which is then mapped and read.
    std::vector<Texel> Read(const Surface &s) {
        D3D11_TEXTURE2D_DESC td = {(UINT)s.Width,
                                   (UINT)s.Height,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_STAGING,
                                   0,
                                   D3D11_CPU_ACCESS_READ,
                                   0};
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&td, nullptr, &staging), S_OK);
        D3D11DeviceContext_CopyResource(staging, s.Texture);
        D3D11_MAPPED_SUBRESOURCE m = {};
        EXPECT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
        std::vector<Texel> out;
        for (int y = 0; y < s.Height; y++)
            for (int x = 0; x < s.Width; x++) {
                // Rows are stepped by RowPitch, not Width * 4, because the mapped rows may be
                // padded.
                const uint8_t *p = (const uint8_t *)m.pData + y * m.RowPitch + x * 4;
                out.push_back({p[0], p[1], p[2], p[3]});
            }
        D3D11Texture2D_Release(staging);
        return out;
    }

    std::vector<Surface> m_surfaces;
};

// Point sampling: the destination pixel centre maps back into the source
// rectangle and takes the texel it falls in.
int PointSource(int destPixel, int destStart, int destSize, int srcStart, int srcSize) {
    // Example: 8 destination pixels from 4 source texels, all starting at 0. Pixel 3 maps to
    // floor(3.5 * 4 / 8) = floor(1.75) = 1.
    return srcStart + (int)std::floor((destPixel - destStart + 0.5) * srcSize / destSize);
}

TEST_F(D3D11StretchRectTest, PointSampledCopiesFollowTheSamplingRule) {
    struct Case {
        const char *Name;
        int SrcW, SrcH;
        RECT Src; // {0,0,0,0}: the whole source (no rectangle given)
        int DstW, DstH;
        RECT Dst; // {0,0,0,0}: the whole destination
    } cases[] = {
        {"whole onto whole, same size", 6, 5, {0, 0, 0, 0}, 6, 5, {0, 0, 0, 0}},
        {"whole onto whole, doubled", 4, 3, {0, 0, 0, 0}, 8, 6, {0, 0, 0, 0}},
        {"enlarged into a part", 4, 3, {0, 0, 4, 3}, 16, 12, {2, 3, 14, 12}},
        {"halved", 8, 6, {0, 0, 8, 6}, 10, 10, {1, 1, 5, 4}},
        {"part of the source, stretched unevenly", 9, 7, {2, 1, 7, 6}, 12, 12, {0, 2, 10, 5}},
    };
    const Texel background = {9, 8, 7, 255};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Texel> src;
        Surface source = Pattern(c.SrcW, c.SrcH, &src);
        Surface dest = Solid(c.DstW, c.DstH, background);
        // Every given rectangle has a non-zero right edge, so right == 0 marks the whole-surface
        // cases.
        const bool wholeSrc = c.Src.right == 0, wholeDst = c.Dst.right == 0;
        // Judging by the bilinear and blended tests below, the two zeros after the destination
        // rectangle select point sampling and no blending.
        ASSERT_EQ(Graphics_D3D11_StretchRect(source.Texture, source.SRV, wholeSrc ? nullptr : &c.Src,
                                             dest.Texture, dest.RTV, wholeDst ? nullptr : &c.Dst, 0, 0,
                                             nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        // Missing rectangles are replaced by the whole surface so that the expected values can be
        // computed.
        const RECT s = wholeSrc ? RECT{0, 0, c.SrcW, c.SrcH} : c.Src;
        const RECT d = wholeDst ? RECT{0, 0, c.DstW, c.DstH} : c.Dst;
        const std::vector<Texel> got = Read(dest);
        for (int y = 0; y < c.DstH; y++)
            for (int x = 0; x < c.DstW; x++) {
                // Pixels outside the destination rectangle must keep the background.
                Texel want = background;
                if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
                    // Example from the enlarged case: destination x from 2 to 14 (12 wide) over 4
                    // source texels. Pixel 5 maps to floor(3.5 * 4 / 12) = floor(1.17) = 1.
                    int sx = PointSource(x, d.left, d.right - d.left, s.left, s.right - s.left);
                    int sy = PointSource(y, d.top, d.bottom - d.top, s.top, s.bottom - s.top);
                    want = src[(size_t)sy * c.SrcW + sx];
                }
                // ASSERT stops the case at the first wrong pixel, so one bad mapping does not
                // flood the log.
                ASSERT_EQ(got[(size_t)y * c.DstW + x], want) << "pixel " << x << "," << y;
            }
    }
}

TEST_F(D3D11StretchRectTest, BilinearInterpolatesBetweenTexelCentresAndClampsAtTheEdges) {
    // Two texels, black and white, stretched over eight pixels: pixel x
    // samples at source position (x + 0.5) / 4 - 0.5, clamped to [0, 1].
    Surface source = Make(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
    // Destination starts transparent black, so an alpha of 255 below must come from the source.
    Surface dest = Solid(8, 1, {0, 0, 0, 0});
    ASSERT_EQ(Graphics_D3D11_StretchRect(source.Texture, source.SRV, nullptr, dest.Texture, dest.RTV, nullptr,
                                         1, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    const std::vector<Texel> got = Read(dest);
    for (int x = 0; x < 8; x++) {
        // Worked values: x = 0 gives -0.375, clamped to 0. x = 3 gives 0.375, about 96. x = 7
        // gives 1.375, clamped to 1, which is 255.
        const double t = std::min(1.0, std::max(0.0, (x + 0.5) / 4 - 0.5));
        // The 1.5 tolerance allows for 8-bit rounding of the interpolated value.
        EXPECT_NEAR(got[x].r, 255 * t, 1.5) << "pixel " << x;
        EXPECT_EQ(got[x].a, 255);
    }
}

TEST_F(D3D11StretchRectTest, AlphaBlendedCopyMixesByTheSourceAlpha) {
    Surface source = Solid(4, 4, {200, 100, 0, 64});
    Surface dest = Solid(4, 4, {0, 40, 240, 255});
    const RECT part = {1, 1, 3, 3};
    ASSERT_EQ(Graphics_D3D11_StretchRect(source.Texture, source.SRV, nullptr, dest.Texture, dest.RTV, &part,
                                         0, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    const std::vector<Texel> got = Read(dest);
    // Source-alpha blending: red is (200 * 64 + 0 * 191) / 255, about 50.2.
    auto mix = [](int s, int d, int a) { return (s * a + d * (255 - a)) / 255.0; };
    // Pixel (1,1) lies inside the rectangle {1,1,3,3}.
    const Texel inside = got[1 * 4 + 1];
    EXPECT_NEAR(inside.r, mix(200, 0, 64), 1.0);
    EXPECT_NEAR(inside.g, mix(100, 40, 64), 1.0);
    EXPECT_NEAR(inside.b, mix(0, 240, 64), 1.0);
    EXPECT_EQ(got[0], (Texel{0, 40, 240, 255})) << "outside the rectangle nothing changes";
}

TEST_F(D3D11StretchRectTest, TheNextCachedDrawFindsItsTargetViewportAndShadersAgain) {
    Surface target = Solid(16, 8, {0, 0, 0, 255});
    Surface source = Solid(4, 4, {0, 255, 0, 255});
    Surface other = Solid(4, 4, {0, 0, 0, 255});
    Graphics_D3D11_DeviceState_SetRenderTarget(target.Texture, target.RTV, 0);
    Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 16, 8);
    // Maps the target's pixel coordinates to clip space: x becomes x / 8 - 1 and y becomes 1 - y /
    // 4. So (0,0) goes to (-1,1) and (16,8) to (1,-1).
    MATRIX screen = {{{2.0f / 16, 0, 0, 0}, {0, -2.0f / 8, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
    Graphics_D3D11_DeviceState_SetScreenMatrix(&screen);
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    Graphics_D3D11_DrawSetting_SetBlendMode(0, 0, 0);
    Graphics_D3D11_DrawSetting_SetupShader();
    // Queues two triangles that cover the rectangle. Each vertex gets a float4 position at offset
    // 0 and its colour at offset 16, stepping by the current batch type's stride.
    auto box = [](float x0, float y0, float x1, float y1) {
        const float corner[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {x0, y1}, {x1, y0}};
        uint8_t *v = (uint8_t *)Graphics_D3D11_VertexBatch_Reserve(6);
        const int stride = D3D11_VertexStride[Graphics_D3D11_VertexBatch_Type()];
        for (int i = 0; i < 6; i++, v += stride) {
            const float pos[4] = {corner[i][0], corner[i][1], 0, 1};
            std::memcpy(v, pos, 16);
            const uint8_t red[4] = {0, 0, 255, 255}; // B, G, R, A
            std::memcpy(v + 16, red, 4);
        }
    };
    // Queued in the batch only; nothing is drawn yet.
    box(0, 0, 2, 2);
    // The copy empties the batch into the target first, then draws elsewhere.
    ASSERT_EQ(Graphics_D3D11_StretchRect(source.Texture, source.SRV, nullptr, other.Texture, other.RTV,
                                         nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    box(10, 4, 12, 6);
    // Draws the second box, which only reaches the target if the copy left the target, viewport
    // and shaders bound.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<Texel> got = Read(target);
    // Read returns R, G, B, A, so (255, 0, 0) is the colour written as B, G, R bytes.
    EXPECT_EQ(got[0], (Texel{255, 0, 0, 255})) << "the box queued before the copy";
    // Pixel (11,5) lies inside the box from (10,4) to (12,6).
    EXPECT_EQ(got[5 * 16 + 11], (Texel{255, 0, 0, 255})) << "the box drawn after the copy";
    // Pixel (5,5) is outside both boxes and must keep the target's black.
    EXPECT_EQ(got[5 * 16 + 5], (Texel{0, 0, 0, 255}));
    EXPECT_EQ(Read(other)[0], (Texel{0, 255, 0, 255})) << "the copy reached its own target";
}

TEST_F(D3D11StretchRectTest, MissingTexturesAreRefused) {
    Surface a = Solid(2, 2, {1, 2, 3, 4});
    // With no source texture the copy returns -1; the next call does the same with no destination.
    EXPECT_EQ(Graphics_D3D11_StretchRect(nullptr, nullptr, nullptr, a.Texture, a.RTV, nullptr, 0, 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(Graphics_D3D11_StretchRect(a.Texture, a.SRV, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr),
              -1);
}

} // namespace
