// 10,000 textured, alpha-blended 32x32 quads per frame into an 800x600
// window, submitted as the engine submits them (one 64 KB default-usage
// vertex buffer, UpdateSubresource per batch, one Draw per batch), beside
// SDL2's own renderer (SDL_RenderCopy, OpenGL driver) drawing the same quads.
// Frames per second are reported as the "fps" counter; both loops wait for
// the last frame to be drawn before the clock stops.
//
// DERAV_BENCH_PNG=<prefix> writes one frame of each as <prefix>d3d11.png and
// <prefix>sdl.png.
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include "gpu_kit.h"
#include "user/sdl_window_map.h"

#include "quad_scene.h"
#include "quad_scene_sdl.h"
#include "sdl_gl_peer.h"

namespace {

using VERTEX2D = GPUKIT_VERTEX;
using quad_scene::HEIGHT;
using quad_scene::MakeQuads;
using quad_scene::QUAD;
using quad_scene::QUADS;
using quad_scene::SIZE;
using quad_scene::WIDTH;

std::vector<uint8_t> MakeSprite() {
    return quad_scene::MakeSprite(false);
}

// On any result other than S_OK the benchmark is marked skipped, with the failing expression as
// its message, and the enclosing function returns; it needs a `state` in scope and a void
// function.
#define CHECK_HR(x)                                                                                          \
    if ((x) != S_OK) {                                                                                       \
        state.SkipWithError(#x);                                                                             \
        return;                                                                                              \
    }

void BM_D3D11Quads(benchmark::State &state) {
    // Set before the device and window are created; the last argument 1 overwrites any value
    // already in the environment.
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    GPUKIT_DEVICE kit;
    if (GpuKit_CreateDevice(&kit) != S_OK) {
        state.SkipWithError("no Direct3D 11 (no OpenGL 4.5 context)");
        return;
    }
    ID3D11Device *device = kit.Device;
    ID3D11DeviceContext *ctx = kit.Context;
    SDL_Window *window = SDL_CreateWindow("d3d11 quads", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL);
    // The handle is only a key: Platform_BindSDLWindow pairs it with the SDL window, and the swap
    // chain description gets the same value.
    HWND hwnd = reinterpret_cast<HWND>(0xb3);
    Platform_BindSDLWindow(hwnd, window);
    IDXGIFactory *factory = nullptr;
    CHECK_HR(CreateDXGIFactory(IID_IDXGIFactory, (void **)&factory));
    DXGI_SWAP_CHAIN_DESC sd = GpuKit_SwapChainDesc(WIDTH, HEIGHT, hwnd);
    IDXGISwapChain *chain = nullptr;
    CHECK_HR(factory->CreateSwapChain(device, &sd, &chain));
    ID3D11Texture2D *back = nullptr;
    CHECK_HR(chain->GetBuffer(0, IID_ID3D11Texture2D, (void **)&back));
    ID3D11RenderTargetView *rtv = nullptr;
    CHECK_HR(device->CreateRenderTargetView(back, nullptr, &rtv));

    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    CHECK_HR(device->CreateVertexShader(GPUKIT_VS, GPUKIT_VS_SIZE, nullptr, &vs));
    CHECK_HR(device->CreatePixelShader(GPUKIT_PS_TEXTURE, GPUKIT_PS_TEXTURE_SIZE, nullptr, &ps));
    ID3D11InputLayout *layout = nullptr;
    // The count 3 has to equal the number of entries in GPUKIT_VERTEX_ELEMENTS.
    CHECK_HR(device->CreateInputLayout(GPUKIT_VERTEX_ELEMENTS, 3, GPUKIT_VS, GPUKIT_VS_SIZE, &layout));
    // 65536 bytes with default usage and no CPU access, rewritten per batch by UpdateSubresource
    // as the engine does.
    D3D11_BUFFER_DESC vbd = {65536, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer *vb = nullptr;
    CHECK_HR(device->CreateBuffer(&vbd, nullptr, &vb));
    // The screen size, padded with two zeros to the 16 bytes that Direct3D 11 requires as the
    // multiple for constant buffer sizes.
    const float size[4] = {WIDTH, HEIGHT, 0, 0};
    D3D11_BUFFER_DESC cbd = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA cinit = {size, 0, 0};
    ID3D11Buffer *cb = nullptr;
    CHECK_HR(device->CreateBuffer(&cbd, &cinit, &cb));
    std::vector<uint8_t> sprite = MakeSprite();
    // One mip level, one array slice and single sampling, with no CPU access after creation.
    D3D11_TEXTURE2D_DESC td = {
        SIZE, SIZE, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0,    0};
    // The row pitch is SIZE * 4 bytes, 128 for a 32-pixel RGBA row.
    D3D11_SUBRESOURCE_DATA tinit = {sprite.data(), SIZE * 4, 0};
    ID3D11Texture2D *tex = nullptr;
    CHECK_HR(device->CreateTexture2D(&td, &tinit, &tex));
    ID3D11ShaderResourceView *srv = nullptr;
    CHECK_HR(device->CreateShaderResourceView(tex, nullptr, &srv));
    const D3D11_SAMPLER_DESC smp = GpuKit_PointClampSampler();
    ID3D11SamplerState *sampler = nullptr;
    CHECK_HR(device->CreateSamplerState(&smp, &sampler));
    D3D11_BLEND_DESC bd = {};
    // Colour is src * srcAlpha + dst * (1 - srcAlpha); alpha is src + dst * (1 - srcAlpha).
    bd.RenderTarget[0] = {TRUE,
                          D3D11_BLEND_SRC_ALPHA,
                          D3D11_BLEND_INV_SRC_ALPHA,
                          D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_INV_SRC_ALPHA,
                          D3D11_BLEND_OP_ADD,
                          D3D11_COLOR_WRITE_ENABLE_ALL};
    ID3D11BlendState *blend = nullptr;
    CHECK_HR(device->CreateBlendState(&bd, &blend));
    const D3D11_RASTERIZER_DESC rd = GpuKit_NoCullRasterizer();
    ID3D11RasterizerState *raster = nullptr;
    CHECK_HR(device->CreateRasterizerState(&rd, &raster));
    // Depth test and depth writes are off and stencil is off, so each quad simply covers the ones
    // submitted before it.
    D3D11_DEPTH_STENCIL_DESC dd = {
        FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, FALSE, 0, 0, {}, {}};
    ID3D11DepthStencilState *depth = nullptr;
    CHECK_HR(device->CreateDepthStencilState(&dd, &depth));

    // All pipeline state is bound once here; the frame lambda changes only the vertex buffer's
    // contents, so nothing needs binding again per frame.
    ctx->OMSetRenderTargets(1, &rtv, nullptr);
    D3D11_VIEWPORT vp = {0, 0, WIDTH, HEIGHT, 0, 1};
    ctx->RSSetViewports(1, &vp);
    ctx->RSSetState(raster);
    ctx->OMSetBlendState(blend, nullptr, 0xffffffff);
    ctx->OMSetDepthStencilState(depth, 0);
    ctx->VSSetShader(vs, nullptr, 0);
    ctx->PSSetShader(ps, nullptr, 0);
    ctx->VSSetConstantBuffers(0, 1, &cb);
    ctx->PSSetShaderResources(0, 1, &srv);
    ctx->PSSetSamplers(0, 1, &sampler);
    ctx->IASetInputLayout(layout);
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    UINT stride = sizeof(VERTEX2D), offset = 0;
    ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);

    const std::vector<QUAD> quads = MakeQuads();
    // Both divisions round down, so a batch of perBatch * 6 vertices never exceeds the 65536-byte
    // buffer.
    const int perBatch = 65536 / (int)sizeof(VERTEX2D) / 6; // whole quads that fit the 64 KB batch
    std::vector<VERTEX2D> batch;
    batch.reserve(perBatch * 6);
    auto frame = [&] {
        const float clear[4] = {0.1f, 0.1f, 0.2f, 1};
        ctx->ClearRenderTargetView(rtv, clear);
        // i advances only inside the inner loop, and each outer pass fills and draws at most
        // perBatch quads.
        for (size_t i = 0; i < quads.size();) {
            batch.clear();
            for (int n = 0; n < perBatch && i < quads.size(); n++, i++) {
                const QUAD &q = quads[i];
                float x0 = (float)q.x, y0 = (float)q.y, x1 = x0 + SIZE, y1 = y0 + SIZE;
                // Fields are x, y, z, w, then colour in b, g, r, a order, then u, v; the corners
                // map to texture corners (0,0) to (1,1).
                VERTEX2D tl = {x0, y0, 0, 1, q.b, q.g, q.r, q.a, 0, 0},
                         tr = {x1, y0, 0, 1, q.b, q.g, q.r, q.a, 1, 0};
                VERTEX2D bl = {x0, y1, 0, 1, q.b, q.g, q.r, q.a, 0, 1},
                         br = {x1, y1, 0, 1, q.b, q.g, q.r, q.a, 1, 1};
                // Two triangles, tl-tr-bl and br-bl-tr, share the tr-bl diagonal; six vertices per
                // quad with no index buffer.
                batch.insert(batch.end(), {tl, tr, bl, br, bl, tr});
            }
            // The box covers only this batch's bytes from offset 0, and Draw reads only
            // batch.size() vertices, so stale data beyond the box is never drawn.
            D3D11_BOX box = {0, 0, 0, (UINT)(batch.size() * sizeof(VERTEX2D)), 1, 1};
            ctx->UpdateSubresource(vb, 0, &box, batch.data(), 0, 0);
            ctx->Draw((UINT)batch.size(), 0);
        }
        // Sync interval 0 presents without waiting for vertical blank.
        chain->Present(0, 0);
    };
    // One untimed frame before the loop keeps first-use costs, and the optional PNG capture, out
    // of the timing.
    frame();
    if (const char *prefix = std::getenv("DERAV_BENCH_PNG")) {
        D3D11_TEXTURE2D_DESC st = {WIDTH,
                                   HEIGHT,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_STAGING,
                                   0,
                                   D3D11_CPU_ACCESS_READ,
                                   0};
        ID3D11Texture2D *staging = nullptr;
        // Draw once more without presenting, so the picture is the frame itself.
        if (device->CreateTexture2D(&st, nullptr, &staging) == S_OK) {
            // The staging texture has the back buffer's size and format, as CopyResource needs
            // matching resources.
            ctx->CopyResource(staging, back);
            D3D11_MAPPED_SUBRESOURCE m;
            // RowPitch is passed because mapped rows may be longer than WIDTH * 4 bytes.
            if (ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK)
                quad_scene::QuadScene_WritePng((std::string(prefix) + "d3d11.png").c_str(),
                                               (const uint8_t *)m.pData, WIDTH, HEIGHT, (int)m.RowPitch);
            staging->Release();
        }
    }
    // A frame counts when it has been drawn: the last iteration waits until
    // the queue is empty (reading the back buffer waits for every frame).
    D3D11_TEXTURE2D_DESC drainDesc = {WIDTH,
                                      HEIGHT,
                                      1,
                                      1,
                                      DXGI_FORMAT_R8G8B8A8_UNORM,
                                      {1, 0},
                                      D3D11_USAGE_STAGING,
                                      0,
                                      D3D11_CPU_ACCESS_READ,
                                      0};
    // Created before the loop, so its creation is not timed.
    ID3D11Texture2D *drain = nullptr;
    CHECK_HR(device->CreateTexture2D(&drainDesc, nullptr, &drain));
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        // On the last planned iteration, copying the back buffer and mapping it wait for the GPU,
        // so every queued frame falls inside the measured time.
        if (++frames == (int64_t)state.max_iterations) {
            ctx->CopyResource(drain, back);
            D3D11_MAPPED_SUBRESOURCE m;
            if (ctx->Map(drain, 0, D3D11_MAP_READ, 0, &m) == S_OK) ctx->Unmap(drain, 0);
        }
    }
    // kIsRate divides the frame count by the run's measured seconds, which gives frames per
    // second.
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    drain->Release();

    // Unbinds everything from the context before the objects are released.
    ctx->ClearState();
    for (IUnknown *o : std::initializer_list<IUnknown *>{depth, raster, blend, sampler, srv, tex, cb, vb,
                                                         layout, ps, vs, rtv, back, chain, factory})
        o->Release();
    Platform_UnbindSDLWindow(hwnd);
    SDL_DestroyWindow(window);
    GpuKit_ReleaseDevice(&kit);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_SDLRenderQuads(benchmark::State &state) {
    if (SdlGlPeer_RunInOwnProcess(state, "BM_SDLRenderQuads")) return;
    quad_scene::QuadScene_RunSdlPeer(state, "sdl.png");
}

// Real time, because GPU work done outside the calling thread's CPU time must still count; each
// run lasts at least 2 seconds.
BENCHMARK(BM_D3D11Quads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SDLRenderQuads)->Unit(benchmark::kMillisecond)->Apply(SdlGlPeer_Timing)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
