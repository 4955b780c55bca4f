// 10,000 alpha-blended 32x32 sprites per frame into an 800x600 screen on the
// software path (MemImg_DrawImage of a software image with alpha, then the
// present: SetDIBitsToDevice of the screen to the window), beside SDL2's
// software renderer (SDL_RENDERER_SOFTWARE, SDL_RenderCopy, SDL_RenderPresent)
// drawing the same sprites. Variant 0 draws the sprite as it is (DrawGraph
// with transparency); variant 1 tints each sprite and sets its opacity
// (SetDrawBright and SetDrawBlendMode(ALPHA, a); SDL: colour and alpha mod).
// BM_SoftEngineDrawGraph is the same scene through the engine itself on the
// software path (SetHardwareDrawFlag(0), DrawGraph of a loaded graph, which
// has a run table, and FlipScreen), so the front end's per-draw work counts.
// Frames per second are reported as the "fps" counter.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "DeRav.h"
#include "image/memimg.h"
#include "soft/soft.h"
#include "user/sdl_window_map.h"
#include "quad_scene.h"
#include "win/wingdi.h"
#include "win/winuser.h"

namespace {

using quad_scene::HEIGHT;
using quad_scene::MakeQuads;
using quad_scene::QUAD;
using quad_scene::QUADS;
using quad_scene::SIZE;
using quad_scene::WIDTH;

// The pixels come back as SIZE rows of SIZE 4-byte pixels with no padding, which the row copies
// and pitches below assume.
std::vector<uint8_t> MakeSprite() {
    return quad_scene::MakeSprite(true);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The window class is registered on the first call only; later calls reuse it through the static
// flag.
HWND MakeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"DeRavSoftBench";
        RegisterClassExW(&wc);
        registered = true;
    }
    // A borderless popup at the origin, exactly the screen size, so the present copies 1:1.
    return CreateWindowExW(0, u"DeRavSoftBench", u"soft quads", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr,
                           nullptr, nullptr, nullptr);
}

void BM_SoftQuads(benchmark::State &state) {
    // Set before the window exists, overwriting any earlier value.
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    const bool tinted = state.range(0) != 0;
    MemImg_SetupBlendTables();
    HWND hwnd = MakeWindow();
    if (!hwnd) {
        state.SkipWithError("no window");
        return;
    }
    MEMIMG screen = {}, sprite = {};
    MemImg_Create(&screen, WIDTH, HEIGHT, -1, 0, 1, 0, 0, 0, nullptr);
    // The sprite differs from the screen in the flag that gives it alpha.
    MemImg_Create(&sprite, SIZE, SIZE, -1, 0, 1, 0, 1, 0, nullptr);
    std::vector<uint8_t> px = MakeSprite();
    for (int y = 0; y < SIZE; y++)
        std::memcpy(sprite.UseImage + y * sprite.Base->Pitch, &px[y * SIZE * 4], SIZE * 4);
    std::vector<QUAD> quads = MakeQuads();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The DIB width is the screen's stride in pixels, so each row that SetDIBitsToDevice reads
    // starts where the screen's row starts.
    info.bmiHeader.biWidth = screen.Base->Pitch / 4;
    // A negative height marks a top-down bitmap, so the screen's first row is shown at the top.
    info.bmiHeader.biHeight = -HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    RECT area = {0, 0, WIDTH, HEIGHT};
    MemImg_SetDrawArea(&area);
    auto frame = [&] {
        // Mode, parameter and brightness are reset every frame because tinted draws leave the last
        // quad's settings in place; the fill then clears the screen to 0.
        MemImg_SetBlendMode(0, 255);
        MemImg_SetDrawBright(0xFFFFFF);
        MemImg_FillBox(&screen, nullptr, 0);
        for (const QUAD &q : quads) {
            if (tinted) {
                MemImg_SetBlendMode(1, q.a);
                // Packs the tint as 0xRRGGBB: r=0x12, g=0x34, b=0x56 gives 0x123456.
                MemImg_SetDrawBright(((uint32_t)q.r << 16) | ((uint32_t)q.g << 8) | q.b);
            }
            MemImg_DrawImage(&screen, &sprite, q.x, q.y, 1, nullptr);
        }
        HDC dc = GetDC(hwnd);
        SetDIBitsToDevice(dc, 0, 0, WIDTH, HEIGHT, 0, 0, 0, HEIGHT, screen.UseImage, &info, DIB_RGB_COLORS);
        ReleaseDC(hwnd, dc);
    };
    frame(); // the window surface is made on first use
    for (auto _ : state)
        frame();
    // kIsRate divides the iteration count by the elapsed time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    MemImg_Release(&screen);
    MemImg_Release(&sprite);
    DestroyWindow(hwnd);
}

void BM_SoftEngineDrawGraph(benchmark::State &state) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    const bool tinted = state.range(0) != 0;
    // The engine writes its log only when DERAV_BENCH_LOG is set.
    SetLogFileOutput(std::getenv("DERAV_BENCH_LOG") ? 1 : 0);
    // Window mode, title, screen size and the software drawing flag are all set before
    // InitializeLibrary is called.
    ChangeWindowMode(1);
    SetMainWindowText(tinted ? u"DeRav soft DrawGraph benchmark, tinted" : u"DeRav soft DrawGraph benchmark");
    SetScreenMode(WIDTH, HEIGHT, 32, 60);
    SetHardwareDrawFlag(0);
    if (InitializeLibrary() != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    std::vector<uint8_t> px = MakeSprite();
    BASEIMAGE image = {};
    // Describes px as SIZE×SIZE ARGB pixels with tightly packed rows; GraphData points into px, so
    // px must outlive the CreateGraphFromBaseImage call.
    CreateARGB8ColorData(&image.ColorData);
    image.Width = image.Height = SIZE;
    image.Pitch = SIZE * 4;
    image.GraphData = px.data();
    int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    std::vector<QUAD> quads = MakeQuads();
    auto frame = [&] {
        // The clear runs with no blending and white brightness; untinted frames then switch to
        // alpha blending once, and tinted frames switch per quad.
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        ClearDrawScreen(nullptr);
        if (!tinted) SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
        for (const QUAD &q : quads) {
            if (tinted) {
                SetDrawBlendMode(DX_BLENDMODE_ALPHA, q.a);
                SetDrawBright(q.r, q.g, q.b);
            }
            DrawGraph(q.x, q.y, graph, 1);
        }
        // Presents the back screen, then drains window messages so the window keeps responding
        // during the run.
        FlipScreen();
        ProcessWindowMessages();
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // The graph is deleted before the engine ends.
    DeleteGraph(graph);
    EndLibrary();
}

void BM_SDLSoftwareQuads(benchmark::State &state) {
    const bool tinted = state.range(0) != 0;
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window *window = SDL_CreateWindow("sdl software quads", 0, 0, WIDTH, HEIGHT, 0);
    // A renderer is requested only when the window was made; either failure skips the run.
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!renderer) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    // A static ARGB8888 texture, filled once from the sprite bytes with a pitch of SIZE*4.
    SDL_Texture *tex =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, SIZE, SIZE);
    std::vector<uint8_t> px = MakeSprite();
    SDL_UpdateTexture(tex, nullptr, px.data(), SIZE * 4);
    // Blend mode BLEND makes SDL use the sprite's alpha, matching the alpha draw on the other two
    // paths.
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    std::vector<QUAD> quads = MakeQuads();
    auto frame = [&] {
        // Clears to opaque black every frame, as the other paths clear to 0.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const QUAD &q : quads) {
            // Untinted runs never set the colour or alpha mod, so the texture keeps SDL's
            // defaults.
            if (tinted) {
                SDL_SetTextureColorMod(tex, q.r, q.g, q.b);
                SDL_SetTextureAlphaMod(tex, q.a);
            }
            // The destination rectangle is the sprite's size, so the copy is unscaled.
            SDL_Rect dst = {q.x, q.y, SIZE, SIZE};
            SDL_RenderCopy(renderer, tex, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

} // namespace

// Each path runs untinted and tinted, and reports milliseconds per frame.
BENCHMARK(BM_SoftQuads)->Arg(0)->Arg(1)->ArgName("tinted")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftEngineDrawGraph)->Arg(0)->Arg(1)->ArgName("tinted")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLSoftwareQuads)->Arg(0)->Arg(1)->ArgName("tinted")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
