// The sprite scene of the drawing benchmarks on the Direct3D 9 face: 10,000
// textured, alpha-blended 32x32 quads per frame into an 800x600 window,
// submitted as the Direct3D 9 back end's vertex batch submits them
// (pre-transformed vertices of FVF 0x144, DrawPrimitiveUP of whole batches,
// a fixed-function modulate stage), beside SDL2's own renderer
// (SDL_RenderCopy, OpenGL driver) drawing the same quads. Frames per second
// are the "fps" counter; both loops wait for the last frame to be drawn
// before the clock stops.
//
// DERAV_BENCH_PNG=<prefix> writes one frame of each as <prefix>d3d9.png and
// <prefix>sdl9.png.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include "user/sdl_window_map.h"
#include "win/d3d9.h"
#include "win/winbase.h"

#include "quad_scene.h"
#include "quad_scene_sdl.h"
#include "sdl_gl_peer.h"

namespace {

using quad_scene::HEIGHT;
using quad_scene::MakeQuads;
using quad_scene::QUAD;
using quad_scene::SIZE;
using quad_scene::WIDTH;

struct VERTEX2D {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// The back buffer as RGBA rows, through a system-memory copy (which waits for every frame).
std::vector<uint8_t> ReadBack(IDirect3DDevice9 *device, IDirect3DSurface9 *back) {
    // Returned as zeros if the copy surface cannot be made or the read fails.
    std::vector<uint8_t> rgba((size_t)WIDTH * HEIGHT * 4);
    IDirect3DSurface9 *copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the render target's size and format, so
    // this surface has the back buffer's X8R8G8B8.
    if (device->CreateOffscreenPlainSurface(WIDTH, HEIGHT, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr) != D3D_OK)
        return rgba;
    D3DLOCKED_RECT lr;
    if (device->GetRenderTargetData(back, copy) == D3D_OK &&
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++) {
                // Pitch is used because a locked row may be longer than WIDTH * 4 bytes.
                const uint8_t *p = static_cast<const uint8_t *>(lr.pBits) + y * lr.Pitch + x * 4;
                uint8_t *o = &rgba[((size_t)y * WIDTH + x) * 4];
                // X8R8G8B8 pixels are stored as B, G, R, X bytes; these are reordered to R, G, B,
                // and alpha is forced to 255 because the X byte carries no alpha.
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                o[3] = 255;
            }
        copy->UnlockRect();
    }
    copy->Release();
    return rgba;
}

void BM_D3D9Quads(benchmark::State &state) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Loaded at run time; a missing module or missing export leaves create null and ends in the
    // skip below.
    HMODULE module = LoadLibraryW(u"d3d9.dll");
    auto create = module ? reinterpret_cast<PFN_DIRECT3DCREATE9>(
                               reinterpret_cast<void (*)()>(GetProcAddress(module, "Direct3DCreate9")))
                         : nullptr;
    IDirect3D9 *d3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!d3d) {
        state.SkipWithError("no Direct3D 9 (no OpenGL 4.5 context)");
        return;
    }
    SDL_Window *window = SDL_CreateWindow("d3d9 quads", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL);
    // Only a key: Platform_BindSDLWindow pairs it with the SDL window, and the device is created
    // on the same value.
    HWND hwnd = reinterpret_cast<HWND>(0xb9);
    Platform_BindSDLWindow(hwnd, window);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = WIDTH;
    pp.BackBufferHeight = HEIGHT;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    // The copy swap effect keeps the back buffer's contents after Present, so ReadBack sees the
    // frame just drawn; immediate presentation does not wait for vertical blank.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9 *device = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) !=
        D3D_OK) {
        state.SkipWithError("CreateDevice failed");
        d3d->Release();
        return;
    }
    IDirect3DTexture9 *tex = nullptr;
    device->CreateTexture(SIZE, SIZE, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    const std::vector<uint8_t> sprite = quad_scene::MakeSprite(true);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Copied row by row because the locked pitch may differ from SIZE * 4 = 128 bytes.
    for (int y = 0; y < SIZE; y++)
        std::memcpy(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch, &sprite[(size_t)y * SIZE * 4], SIZE * 4);
    tex->UnlockRect(0);
    IDirect3DSurface9 *back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);

    // The state the back end's alpha-blend recipe sets.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, tex);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Modulate makes both colour and alpha texture × diffuse, so each quad's colour and alpha tint
    // the sprite.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Disabling stage 1 ends the texture stage cascade after stage 0.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);

    const std::vector<QUAD> quads = MakeQuads();
    // With the 28-byte VERTEX2D, 65536 / 28 = 2340 vertices and 2340 / 6 = 390 quads per batch;
    // 10,000 quads then take 25 full batches plus one of 250, so 26 draw calls.
    const int perBatch = 65536 / (int)sizeof(VERTEX2D) / 6;
    std::vector<VERTEX2D> batch;
    batch.reserve(perBatch * 6);
    auto frame = [&] {
        // 26, 26, 51 is about 0.1, 0.1, 0.2 times 255, the clear colour of the Direct3D 11
        // benchmark.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(26, 26, 51), 1.0f, 0);
        device->BeginScene();
        for (size_t i = 0; i < quads.size();) {
            batch.clear();
            for (int n = 0; n < perBatch && i < quads.size(); n++, i++) {
                const QUAD &q = quads[i];
                // The back end's graph draws subtract 0.5 from their positions.
                const float x0 = (float)q.x - 0.5f, y0 = (float)q.y - 0.5f, x1 = x0 + SIZE, y1 = y0 + SIZE;
                // Packs alpha into the top byte, then red, green and blue.
                const D3DCOLOR c = D3DCOLOR_ARGB(q.a, q.r, q.g, q.b);
                VERTEX2D tl = {x0, y0, 0, 1, c, 0, 0}, tr = {x1, y0, 0, 1, c, 1, 0};
                VERTEX2D bl = {x0, y1, 0, 1, c, 0, 1}, br = {x1, y1, 0, 1, c, 1, 1};
                batch.insert(batch.end(), {tl, tr, bl, br, bl, tr});
            }
            // The primitive count is vertices / 3: a full batch of 2340 vertices is 780 triangles.
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)batch.size() / 3, batch.data(),
                                    sizeof(VERTEX2D));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // One untimed frame before the loop keeps first-use costs and the optional PNG out of the
    // timing.
    frame();
    if (const char *prefix = std::getenv("DERAV_BENCH_PNG")) {
        std::vector<uint8_t> rgba = ReadBack(device, back);
        quad_scene::QuadScene_WritePng((std::string(prefix) + "d3d9.png").c_str(), rgba.data(), WIDTH, HEIGHT,
                                       WIDTH * 4);
    }
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        // The read-back is done only for its wait on the last planned iteration; its pixels are
        // not used.
        if (++frames == (int64_t)state.max_iterations) ReadBack(device, back);
    }
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    // Released after the device is done with them, then the device itself, and the Direct3D object
    // last.
    back->Release();
    tex->Release();
    device->Release();
    d3d->Release();
    Platform_UnbindSDLWindow(hwnd);
    SDL_DestroyWindow(window);
    FreeLibrary(module);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_SDLRenderQuads(benchmark::State &state) {
    if (SdlGlPeer_RunInOwnProcess(state, "BM_SDLRenderQuads")) return;
    quad_scene::QuadScene_RunSdlPeer(state, "sdl9.png");
}

BENCHMARK(BM_D3D9Quads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SDLRenderQuads)->Unit(benchmark::kMillisecond)->Apply(SdlGlPeer_Timing)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
