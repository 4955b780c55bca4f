// DXGI: the factory's adapter and outputs, and swap chains on SDL windows
// bound to window handles as the window stand-in binds them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>

#include <SDL.h>

#include "gpu_fixture.h"
#include "gpu/d3d11_hooks.h"
#include "user/sdl_window_map.h"
#include "x_server.h"

#include <unistd.h>

namespace {

class SwapChainTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, (void **)&m_factory), S_OK);
        m_window = SDL_CreateWindow("swap chain test", 0, 0, 320, 240, SDL_WINDOW_OPENGL);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        Platform_BindSDLWindow(m_hwnd, m_window);
    }
    void TearDown() override {
        SafeRelease(m_chain);
        SafeRelease(m_factory);
        Platform_UnbindSDLWindow(m_hwnd);
        if (m_window) SDL_DestroyWindow(m_window);
        GpuTest::TearDown();
    }
    DXGI_SWAP_CHAIN_DESC Desc(UINT w, UINT h) { return GpuKit_SwapChainDesc(w, h, m_hwnd); }
    // A swap chain of the window's size, its back buffer and a view to draw into it.
    void MakeChain(ID3D11Texture2D **buffer, ID3D11RenderTargetView **rtv) {
        DXGI_SWAP_CHAIN_DESC d = Desc(320, 240);
        ASSERT_EQ(m_factory->CreateSwapChain(m_device, &d, &m_chain), S_OK);
        ASSERT_EQ(m_chain->GetBuffer(0, IID_ID3D11Texture2D, (void **)buffer), S_OK);
        ASSERT_EQ(m_device->CreateRenderTargetView(*buffer, nullptr, rtv), S_OK);
    }
    double SecondsFor(int presents, UINT interval) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < presents; i++)
            EXPECT_TRUE(SUCCEEDED(m_chain->Present(interval, 0)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // A scene whose pixels depend on every rule that the window's lower-left
    // origin could disturb: fill-rule ties on half-pixel edges, a viewport off the
    // origin, culling by winding, lines, points, blending and a texture read. It
    // is drawn into the back buffer (straight into the window) and into a plain
    // render target, and both must read back byte for byte the same, also after
    // the back buffer was used as a texture in the middle of the scene.
    void DrawScene(ID3D11RenderTargetView *rtv) {
        ID3D11DeviceContext *ctx = m_context;
        ID3D11Device *device = m_device;
        auto draw = [this](const std::vector<TEST_VERTEX> &v, D3D11_PRIMITIVE_TOPOLOGY topology) {
            DrawVertices(v, topology);
        };
        const float grey[4] = {0.25f, 0.25f, 0.25f, 1};
        ctx->ClearRenderTargetView(rtv, grey);
        ctx->OMSetRenderTargets(1, &rtv, nullptr);
        D3D11_RASTERIZER_DESC rd = {
            D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        ID3D11RasterizerState *cull = nullptr;
        ASSERT_EQ(device->CreateRasterizerState(&rd, &cull), S_OK);
        ctx->RSSetState(cull);
        const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 160}, blue{0, 0, 255, 255};
        // Two triangles sharing a diagonal, edges through pixel centres, one wound
        // each way: the counter-clockwise one is culled.
        draw({{10.5f, 10.5f, 0, 1, 0, 0, 255, 255, 0, 0},
              {60.5f, 10.5f, 0, 1, 0, 0, 255, 255, 0, 0},
              {10.5f, 50.5f, 0, 1, 0, 0, 255, 255, 0, 0},
              {70, 60, 0, 1, 255, 0, 0, 255, 0, 0},
              {120, 100, 0, 1, 255, 0, 0, 255, 0, 0},
              {120, 60, 0, 1, 255, 0, 0, 255, 0, 0}},
             D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ID3D11BlendState *blend = nullptr;
        D3D11_BLEND_DESC bd = {};
        bd.RenderTarget[0] = {TRUE,
                              D3D11_BLEND_SRC_ALPHA,
                              D3D11_BLEND_INV_SRC_ALPHA,
                              D3D11_BLEND_OP_ADD,
                              D3D11_BLEND_ONE,
                              D3D11_BLEND_INV_SRC_ALPHA,
                              D3D11_BLEND_OP_ADD,
                              D3D11_COLOR_WRITE_ENABLE_ALL};
        ASSERT_EQ(device->CreateBlendState(&bd, &blend), S_OK);
        ctx->OMSetBlendState(blend, nullptr, 0xffffffff);
        draw(QuadVertices(30.25f, 20.75f, 90.5f, 70.5f, green), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ctx->OMSetBlendState(nullptr, nullptr, 0xffffffff);
        // A viewport away from the origin, 100 x 80 at (150, 100).
        D3D11_VIEWPORT vp = {150, 100, 100, 80, 0, 1};
        ctx->RSSetViewports(1, &vp);
        draw(QuadVertices(-10, 5, 200, 30, blue), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        D3D11_VIEWPORT full = {0, 0, 320, 240, 0, 1};
        ctx->RSSetViewports(1, &full);
        draw({{5, 200, 0, 1, 255, 255, 255, 255, 0, 0},
              {300, 230, 0, 1, 255, 255, 255, 255, 0, 0},
              {7, 7, 0, 1, 0, 255, 255, 255, 0, 0},
              {300, 5, 0, 1, 0, 255, 255, 255, 0, 0}},
             D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
        draw({{250.5f, 20.5f, 0, 1, 255, 0, 255, 255, 0, 0}, {251, 21, 0, 1, 255, 0, 255, 255, 0, 0}},
             D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        ctx->RSSetState(nullptr);
        cull->Release();
        blend->Release();
        (void)red;
    }

    IDXGIFactory *m_factory = nullptr;
    IDXGISwapChain *m_chain = nullptr;
    SDL_Window *m_window = nullptr;
    HWND m_hwnd = reinterpret_cast<HWND>(0x5a5a);
};

TEST_F(SwapChainTest, FactoryOffersOneAdapterWithSDLsDisplays) {
    void *other = nullptr;
    EXPECT_EQ(CreateDXGIFactory(IID_ID3D11Device, &other), E_NOINTERFACE);
    IDXGIAdapter *adapter = nullptr;
    ASSERT_EQ(m_factory->EnumAdapters(0, &adapter), S_OK);
    DXGI_ADAPTER_DESC ad;
    ASSERT_EQ(adapter->GetDesc(&ad), S_OK);
    EXPECT_NE(ad.Description[0], 0) << "the adapter is named after the GL renderer";
    IDXGIAdapter *second = nullptr;
    EXPECT_EQ(m_factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    IDXGIOutput *output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    DXGI_OUTPUT_DESC od;
    ASSERT_EQ(output->GetDesc(&od), S_OK);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(od.DesktopCoordinates.right - od.DesktopCoordinates.left, bounds.w);
    EXPECT_EQ(od.DesktopCoordinates.bottom - od.DesktopCoordinates.top, bounds.h);
    EXPECT_TRUE(od.AttachedToDesktop);
    IDXGIOutput *none = nullptr;
    EXPECT_EQ(adapter->EnumOutputs((UINT)SDL_GetNumVideoDisplays(), &none), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(output->Release(), 0u);
    EXPECT_EQ(adapter->Release(), 0u);
}

TEST_F(SwapChainTest, BackBufferIsATextureOfTheChainsSize) {
    DXGI_SWAP_CHAIN_DESC d = Desc(320, 240);
    ASSERT_EQ(m_factory->CreateSwapChain(m_device, &d, &m_chain), S_OK);
    EXPECT_EQ(m_factory->MakeWindowAssociation(m_hwnd, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER),
              S_OK);
    EXPECT_EQ(RefCountOf(m_device), 2u) << "the chain keeps its device";
    ID3D11Texture2D *buffer = nullptr;
    ASSERT_EQ(m_chain->GetBuffer(0, IID_ID3D11Texture2D, (void **)&buffer), S_OK);
    ID3D11Texture2D *second = nullptr;
    EXPECT_EQ(m_chain->GetBuffer(1, IID_ID3D11Texture2D, (void **)&second), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(second, nullptr);
    D3D11_TEXTURE2D_DESC td;
    buffer->GetDesc(&td);
    EXPECT_EQ(td.Width, 320u);
    EXPECT_EQ(td.Height, 240u);
    EXPECT_EQ(td.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(td.BindFlags, (UINT)(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(buffer, nullptr, &rtv), S_OK);
    const float teal[4] = {0, 0.5f, 0.5f, 1};
    m_context->ClearRenderTargetView(rtv, teal);
    UINT pitch = 0;
    std::vector<uint8_t> px = ReadBack(buffer, &pitch);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(m_chain->Present(0, 0), S_OK);
    IDXGIOutput *output = nullptr;
    ASSERT_EQ(m_chain->GetContainingOutput(&output), S_OK);
    output->Release();

    // Resizing needs every reference to the old buffer gone.
    EXPECT_EQ(m_chain->ResizeBuffers(2, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    rtv->Release();
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(m_chain->ResizeBuffers(2, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    ASSERT_EQ(m_chain->GetBuffer(0, IID_ID3D11Texture2D, (void **)&buffer), S_OK);
    buffer->GetDesc(&td);
    EXPECT_EQ(td.Width, 640u);
    EXPECT_EQ(td.Height, 480u);
    buffer->Release();
    // Size 0 takes the window's.
    EXPECT_EQ(m_chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC got;
    ASSERT_EQ(m_chain->GetDesc(&got), S_OK);
    EXPECT_EQ(got.BufferDesc.Width, 320u);
    EXPECT_EQ(got.BufferDesc.Height, 240u);
    EXPECT_EQ(got.OutputWindow, m_hwnd);
}

TEST_F(SwapChainTest, BackBufferDrawnIntoTheWindowReadsBackLikeATexture) {
    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));

    MakeTarget(320, 240);
    DrawScene(m_rtv);
    UINT pitch = 0, backPitch = 0;
    std::vector<uint8_t> expected = ReadBack(m_target, &pitch);

    DrawScene(rtv);
    EXPECT_TRUE(D3D11_IsBackedByWindow(buffer))
        << "a lone back buffer of the window's size is drawn into the window";
    std::vector<uint8_t> got = ReadBack(buffer, &backPitch);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the picture drawn into the window differs from the texture's";

    // The back buffer as a shader input in mid-scene: its picture is brought
    // back into the texture, the draw samples it, and drawing goes on.
    MakeTarget(320, 240);
    ID3D11ShaderResourceView *srv = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(buffer, nullptr, &srv), S_OK);
    m_context->OMSetRenderTargets(1, &rtv, nullptr);
    const RGBA white{255, 255, 255, 255};
    DrawVertices(QuadVertices(0, 0, 10, 10, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    UseTexture(srv, nullptr);
    DrawVertices(QuadVertices(0, 0, 320, 240, white), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<uint8_t> copied = ReadBack(m_target, &pitch);
    EXPECT_EQ(copied[0], 255) << "the white corner drawn into the window";
    EXPECT_EQ(copied[(size_t)pitch * 60 + 40 * 4 + 0], expected[(size_t)pitch * 60 + 40 * 4 + 0]);
    EXPECT_EQ(copied[(size_t)pitch * 60 + 40 * 4 + 1], expected[(size_t)pitch * 60 + 40 * 4 + 1]);
    srv->Release();
    rtv->Release();
    buffer->Release();
}

// A back buffer drawn straight into its window holds no memory of its own:
// its texture gets storage only when the picture has to move into it, and
// then holds exactly what was drawn. A buffer nothing drew into reads black.
TEST_F(SwapChainTest, BackBufferGetsItsMemoryWhenThePictureMovesIntoIt) {
    MakeTarget(320, 240);
    DrawScene(m_rtv);
    UINT pitch = 0;
    const std::vector<uint8_t> expected = ReadBack(m_target, &pitch);
    ID3D11Texture2D *other = nullptr;
    ID3D11RenderTargetView *otherRtv = nullptr;
    D3D11_TEXTURE2D_DESC td = {};
    m_target->GetDesc(&td);
    ASSERT_EQ(m_device->CreateTexture2D(&td, nullptr, &other), S_OK);
    ASSERT_EQ(m_device->CreateRenderTargetView(other, nullptr, &otherRtv), S_OK);

    D3D11_TEXTURE2D_DESC dd = {
        320, 240, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
        0,   0};
    ID3D11Texture2D *depth = nullptr;
    ID3D11DepthStencilView *dsv = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);

    // Each way a picture drawn in the window moves into the texture; what
    // the texture (or what it was copied to) then holds is read back.
    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    struct CASE {
        const char *Name;
        std::function<ID3D11Texture2D *()> Move;
    };
    const CASE cases[] = {
        {"read back", [&] { return buffer; }},
        {"copied into another texture",
         [&] {
             m_context->CopyResource(other, buffer);
             return other;
         }},
        // With a depth buffer bound the draw goes through the texture; it
        // falls outside the picture and changes no pixel.
        {"a draw that needs the texture",
         [&] {
             m_context->OMSetRenderTargets(1, &rtv, dsv);
             DrawVertices(QuadVertices(400, 300, 420, 320, RGBA{255, 0, 0, 255}),
                          D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             m_context->OMSetRenderTargets(1, &rtv, nullptr);
             return buffer;
         }},
        // The picture is kept through a resize the chain refuses while the
        // buffer is still held.
        {"a refused resize",
         [&] {
             EXPECT_EQ(m_chain->ResizeBuffers(0, 160, 120, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
             return buffer;
         }},
        // Sampled texel for texel into another target by a full-screen quad.
        {"a shader input",
         [&] {
             ID3D11ShaderResourceView *srv = nullptr;
             EXPECT_EQ(m_device->CreateShaderResourceView(buffer, nullptr, &srv), S_OK);
             ID3D11RenderTargetView *to = nullptr;
             EXPECT_EQ(m_device->CreateRenderTargetView(other, nullptr, &to), S_OK);
             D3D11_SAMPLER_DESC sd = {};
             sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
             sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
             sd.MaxLOD = D3D11_FLOAT32_MAX;
             ID3D11SamplerState *point = nullptr;
             EXPECT_EQ(m_device->CreateSamplerState(&sd, &point), S_OK);
             m_context->OMSetRenderTargets(1, &to, nullptr);
             UseTexture(srv, point);
             DrawVertices(QuadVertices(0, 0, 320, 240, RGBA{255, 255, 255, 255}),
                          D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             UseColorOnly();
             ID3D11ShaderResourceView *none = nullptr;
             m_context->PSSetShaderResources(0, 1, &none);
             point->Release();
             to->Release();
             srv->Release();
             return other;
         }},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
        EXPECT_FALSE(D3D11_HasStorage(buffer)) << "a new back buffer";
        DrawScene(rtv);
        ASSERT_TRUE(D3D11_IsBackedByWindow(buffer));
        EXPECT_FALSE(D3D11_HasStorage(buffer)) << "a picture drawn in the window";
        UINT gotPitch = 0;
        const std::vector<uint8_t> got = ReadBack(c.Move(), &gotPitch);
        EXPECT_TRUE(D3D11_HasStorage(buffer));
        EXPECT_TRUE(got == expected) << "the picture moved into the texture differs from the one drawn";
        m_context->OMSetRenderTargets(0, nullptr, nullptr);
        rtv->Release();
        buffer->Release();
        SafeRelease(m_chain);
    }

    // A buffer drawn into before any clear starts black, whether the draw
    // goes into the window or (with a depth buffer) into the texture, also
    // after a present of the untouched buffer (which shows black and needs
    // no memory for it); a resized one reads black without having been
    // drawn into.
    UINT pitch2 = 0;
    std::vector<uint8_t> got;
    struct BLACK_CASE {
        const char *Name;
        ID3D11DepthStencilView *Depth;
        bool PresentFirst;
    };
    const BLACK_CASE blackCases[] = {
        {"drawn in the window", nullptr, false},
        {"presented untouched, then drawn in the window", nullptr, true},
        {"drawn through the texture", dsv, false},
    };
    for (const BLACK_CASE &c : blackCases) {
        SCOPED_TRACE(c.Name);
        ID3D11DepthStencilView *withDepth = c.Depth;
        ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
        if (c.PresentFirst) {
            EXPECT_TRUE(SUCCEEDED(m_chain->Present(0, 0)));
            EXPECT_FALSE(D3D11_HasStorage(buffer)) << "an untouched back buffer presented";
        }
        if (withDepth) m_context->ClearDepthStencilView(withDepth, D3D11_CLEAR_DEPTH, 1.0f, 0);
        m_context->OMSetRenderTargets(1, &rtv, withDepth);
        const RGBA blue{0, 0, 255, 255};
        DrawVertices(QuadVertices(10, 10, 20, 20, blue), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        EXPECT_EQ(D3D11_IsBackedByWindow(buffer), withDepth == nullptr);
        got = ReadBack(buffer, &pitch2);
        ASSERT_EQ(got.size(), (size_t)pitch2 * 240);
        size_t wrong = 0;
        for (UINT y = 0; y < 240; y++)
            for (UINT x = 0; x < 320; x++) {
                const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
                const uint8_t *p = &got[(size_t)y * pitch2 + x * 4];
                const RGBA want = inside ? blue : RGBA{0, 0, 0, 0};
                wrong += !(RGBA{p[0], p[1], p[2], p[3]} == want);
            }
        EXPECT_EQ(wrong, 0u) << "pixels other than the quad and black";
        m_context->OMSetRenderTargets(0, nullptr, nullptr);
        rtv->Release();
        buffer->Release();
        if (!withDepth) SafeRelease(m_chain);
    }
    ASSERT_EQ(m_chain->ResizeBuffers(0, 160, 120, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    ASSERT_EQ(m_chain->GetBuffer(0, IID_ID3D11Texture2D, (void **)&buffer), S_OK);
    EXPECT_FALSE(D3D11_HasStorage(buffer)) << "a resized back buffer";
    got = ReadBack(buffer, &pitch2);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), (std::ptrdiff_t)got.size()) << "a resized buffer";
    buffer->Release();

    dsv->Release();
    depth->Release();
    otherRtv->Release();
    other->Release();
}

// A rectangle copied out of a texture, or out of a back buffer whose picture
// is in its window (read there, rows bottom up), lands at its place in a
// staging texture with the bytes of the same rectangle of the whole picture;
// the back buffer's picture stays in the window.
TEST_F(SwapChainTest, RegionsCopyOutAsTheirPartOfTheWholePicture) {
    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
    MakeTarget(320, 240);
    DrawScene(m_rtv);
    UINT pitch = 0;
    const std::vector<uint8_t> whole = ReadBack(m_target, &pitch);
    DrawScene(rtv);
    ASSERT_TRUE(D3D11_IsBackedByWindow(buffer));

    struct CASE {
        D3D11_BOX Box;
        UINT DstX, DstY;
    };
    const CASE cases[] = {
        {{0, 0, 0, 160, 60, 1}, 0, 0},      // the corner a program reads each frame
        {{7, 3, 0, 130, 71, 1}, 5, 2},      // odd sizes, away from both origins
        {{250, 200, 0, 320, 240, 1}, 0, 0}, // touching the bottom right
        {{0, 239, 0, 320, 240, 1}, 1, 1},   // the last row alone
    };
    for (ID3D11Texture2D *source : {m_target, buffer}) {
        for (const CASE &c : cases) {
            const UINT w = c.Box.right - c.Box.left, h = c.Box.bottom - c.Box.top;
            D3D11_TEXTURE2D_DESC td = {};
            td.Width = w + c.DstX + 3;
            td.Height = h + c.DstY + 2;
            td.MipLevels = td.ArraySize = 1;
            td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            td.SampleDesc = {1, 0};
            td.Usage = D3D11_USAGE_STAGING;
            td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            ID3D11Texture2D *staging = nullptr;
            ASSERT_EQ(m_device->CreateTexture2D(&td, nullptr, &staging), S_OK);
            m_context->CopySubresourceRegion(staging, 0, c.DstX, c.DstY, 0, source, 0, &c.Box);
            D3D11_MAPPED_SUBRESOURCE m = {};
            ASSERT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
            const uint8_t *got = static_cast<const uint8_t *>(m.pData);
            size_t wrong = 0, outside = 0;
            for (UINT y = 0; y < td.Height; y++)
                for (UINT x = 0; x < td.Width * 4; x++) {
                    const uint8_t b = got[(size_t)y * m.RowPitch + x];
                    const bool inside =
                        y >= c.DstY && y < c.DstY + h && x >= c.DstX * 4 && x < (c.DstX + w) * 4;
                    if (!inside) {
                        outside += b != 0;
                        continue;
                    }
                    const size_t from =
                        (size_t)(c.Box.top + y - c.DstY) * pitch + c.Box.left * 4 + (x - c.DstX * 4);
                    wrong += b != whole[from];
                }
            m_context->Unmap(staging, 0);
            staging->Release();
            const char *name = source == buffer ? "back buffer" : "texture";
            EXPECT_EQ(wrong, 0u) << name << " box at " << c.Box.left << "," << c.Box.top;
            EXPECT_EQ(outside, 0u) << name << ": bytes written outside the rectangle";
        }
    }
    EXPECT_TRUE(D3D11_IsBackedByWindow(buffer)) << "a read of a few rows moved the picture out of the window";
    rtv->Release();
    buffer->Release();
}

// The program may destroy a window whose swap chain it still holds: the
// picture drawn straight into the window goes with it, and reading or
// presenting the back buffer afterwards must not reach the window.
TEST_F(SwapChainTest, BackBufferOutlivesItsWindow) {
    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
    DrawScene(rtv);
    ASSERT_TRUE(D3D11_IsBackedByWindow(buffer));

    Platform_UnbindSDLWindow(m_hwnd);
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    UINT pitch = 0;
    std::vector<uint8_t> got = ReadBack(buffer, &pitch);
    ASSERT_EQ(got.size(), (size_t)pitch * 240);
    EXPECT_FALSE(D3D11_IsBackedByWindow(buffer));
    EXPECT_EQ(m_chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
    // Drawing goes on into the texture alone.
    const float red[4] = {1, 0, 0, 1};
    m_context->ClearRenderTargetView(rtv, red);
    got = ReadBack(buffer, &pitch);
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[1], 0);
    rtv->Release();
    buffer->Release();
}

// The window's picture as a person sees it, taken off the X display.
std::vector<uint32_t> ShownPixels(SDL_Window *window) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return XServer_ShownPixels(x, y, w, h);
}

// Pixels of the window that differ from the expected picture (RGBA rows).
size_t PixelsOff(const std::vector<uint32_t> &shown, const std::vector<uint8_t> &expected, UINT pitch) {
    size_t off = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        const uint8_t *p = &expected[(i / 320) * pitch + (i % 320) * 4];
        off += shown[i] != ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    }
    return off;
}

// Under a window system a presented picture is kept, and shown again when
// the window is uncovered while the program draws nothing (paused, or half
// way through its next frame): exactly the pixels presented, red and blue
// each in its place, not the unfinished frame.
TEST_F(SwapChainTest, UncoveredWindowShowsThePresentedPicture) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "needs a window system";
    if (!XServer_HasProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    MakeTarget(320, 240);
    DrawScene(m_rtv);
    UINT pitch = 0;
    const std::vector<uint8_t> expected = ReadBack(m_target, &pitch);
    size_t redNotBlue = 0;
    for (size_t i = 0; i < (size_t)320 * 240; i++)
        redNotBlue +=
            expected[(i / 320) * pitch + (i % 320) * 4] != expected[(i / 320) * pitch + (i % 320) * 4 + 2];
    ASSERT_GT(redNotBlue, 1000u) << "a picture in which a red-blue swap shows";

    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
    DrawScene(rtv);
    ASSERT_EQ(m_chain->Present(0, 0), S_OK);
    // The next frame is begun in the window and not presented.
    const float green[4] = {0, 1, 0, 1};
    m_context->ClearRenderTargetView(rtv, green);

    // A window of another program covers it and goes away.
    int x = 0, y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_Window *cover = SDL_CreateWindow("cover", x, y, 320, 240, 0);
    ASSERT_NE(cover, nullptr) << SDL_GetError();
    SDL_Surface *surface = SDL_GetWindowSurface(cover);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 240, 240, 240));
    SDL_UpdateWindowSurface(cover);
    SDL_PumpEvents();
    usleep(300000);
    SDL_DestroyWindow(cover);
    SDL_PumpEvents();
    usleep(300000);
    const std::vector<uint32_t> before = ShownPixels(m_window);
    ASSERT_EQ(before.size(), (size_t)320 * 240);
    if (PixelsOff(before, expected, pitch) == 0) GTEST_SKIP() << "the server kept the covered picture itself";

    // What the platform does when the window reports it uncovered.
    ASSERT_TRUE(Platform_RepaintWindow(m_hwnd));
    const std::vector<uint32_t> shown = ShownPixels(m_window);
    ASSERT_EQ(shown.size(), (size_t)320 * 240);
    EXPECT_EQ(PixelsOff(shown, expected, pitch), 0u) << "pixels of the repainted window not presented";

    // The unfinished frame went on in the texture, untouched by the repaint.
    UINT gotPitch = 0;
    const std::vector<uint8_t> frame = ReadBack(buffer, &gotPitch);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 255);
    EXPECT_EQ(frame[(size_t)239 * gotPitch + 319 * 4 + 1], 255);
    m_context->OMSetRenderTargets(0, nullptr, nullptr);
    rtv->Release();
    buffer->Release();
}

TEST_F(SwapChainTest, PresentKeepsAtMostTheFrameLatencyQueued) {
    ID3D11Texture2D *buffer = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeChain(&buffer, &rtv));
    MakeTarget(320, 240);
    m_context->OMSetRenderTargets(1, &rtv, nullptr);
    IDXGIDevice1 *dxgi = nullptr;
    ASSERT_EQ(m_device->QueryInterface(IID_IDXGIDevice1, (void **)&dxgi), S_OK);
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    // Frames that are cheap to submit and dear to draw: full-screen quads.
    std::vector<TEST_VERTEX> heavy;
    for (int i = 0; i < 40; i++) {
        std::vector<TEST_VERTEX> q = QuadVertices(0, 0, 320, 240, RGBA{(uint8_t)(i * 6), 80, 120, 255});
        heavy.insert(heavy.end(), q.begin(), q.end());
    }
    for (UINT latency : {1u, 3u}) {
        ASSERT_EQ(dxgi->SetMaximumFrameLatency(latency), S_OK);
        UINT most = 0;
        for (int frame = 0; frame < 30; frame++) {
            DrawVertices(heavy, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            ASSERT_EQ(m_chain->Present(0, 0), S_OK);
            most = std::max(most, DXGISwapChain_QueuedFrames(m_chain));
        }
        EXPECT_LE(most, latency) << "frames queued beyond the maximum frame latency";
    }
    unsetenv("DERAV_PLATFORM_NO_VSYNC");
    dxgi->Release();
    rtv->Release();
    buffer->Release();
}

TEST_F(SwapChainTest, RefusesWindowsItCannotDrawTo) {
    DXGI_SWAP_CHAIN_DESC d = Desc(320, 240);
    d.OutputWindow = reinterpret_cast<HWND>(0x777); // bound to no SDL window
    EXPECT_EQ(m_factory->CreateSwapChain(m_device, &d, &m_chain), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(m_chain, nullptr);
    SDL_Window *plain = SDL_CreateWindow("no GL", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    Platform_BindSDLWindow(d.OutputWindow, plain);
    EXPECT_EQ(m_factory->CreateSwapChain(m_device, &d, &m_chain), DXGI_ERROR_UNSUPPORTED);
    Platform_UnbindSDLWindow(d.OutputWindow);
    SDL_DestroyWindow(plain);
    d = Desc(320, 240);
    EXPECT_EQ(m_factory->CreateSwapChain(nullptr, &d, &m_chain), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(RefCountOf(m_device), 1u);
}

// Present(1, 0) waits for the shared 60 Hz v-blank; DERAV_PLATFORM_NO_VSYNC=1
// makes it return at once.
TEST_F(SwapChainTest, PresentWithIntervalOneWaitsForVBlank) {
    DXGI_SWAP_CHAIN_DESC d = Desc(64, 64);
    ASSERT_EQ(m_factory->CreateSwapChain(m_device, &d, &m_chain), S_OK);
    unsetenv("DERAV_PLATFORM_NO_VSYNC");
    EXPECT_GE(SecondsFor(6, 1), 5 / 60.0) << "six presents span at least five v-blank periods";
    // With the switch no present waits for a tick of the clock (whole
    // multiples of 1/60 s of the steady clock). A paced present returns just
    // after one; these, started at times spread over the period (a present
    // may cost next to nothing), return anywhere between two, so few fall in
    // the 2 ms after a tick.
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    constexpr int64_t period = 1000000000 / 60, nearTick = 2000000;
    int afterTick = 0;
    for (int i = 0; i < 30; i++) {
        usleep(1000 + 2900 * (i % 5));
        EXPECT_TRUE(SUCCEEDED(m_chain->Present(1, 0)));
        const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        if (at % period < nearTick) afterTick++;
    }
    EXPECT_LT(afterTick, 15) << "presents paced by the clock with the switch";
    unsetenv("DERAV_PLATFORM_NO_VSYNC");
    SDL_HideWindow(m_window);
    EXPECT_EQ(m_chain->Present(0, 0), DXGI_STATUS_OCCLUDED);
}

// The swap-chain tests again in windows of an X server of their own, as a
// player's game makes them. A window without an alpha channel cannot hold a
// back buffer, so every frame was drawn into the back buffer's texture and
// copied into the window: under X the game's title cost three times the CPU.
TEST(SwapChainOnX, BackBuffersAreDrawnIntoTheirWindows) {
    if (!XServer_Available()) GTEST_SKIP() << "needs Xvfb";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char pattern[] = "/tmp/derav-swapchain-x-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string log = std::string(dir) + "/out.txt";
    const std::string command = "SDL_VIDEODRIVER=x11 '" + std::string(self) +
                                "' --gtest_filter='SwapChainTest.*' > '" + log +
                                "' 2>&1 && grep -q 'PASSED.* 10 tests' '" + log + "'";
    std::string error;
    const int status = XServer_Run(command, "1024x768x24", &error);
    EXPECT_EQ(status, 0) << error;
    if (status != 0) std::system(("cat '" + log + "' >&2").c_str());
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

} // namespace
