// One frame of ひかりのパズル in stage 1 (background tiles, the 400 board
// cells, the frame, the HUD with its texts and buttons, the cursor, the
// flip), on each drawing path (path 0 Direct3D 11, 1 software, 2 Direct3D 9), with
// DERAV_PLATFORM_NO_VSYNC=1. The game's target is 2 ms of CPU a frame. Beside
// it, the plain peer: SDL2's renderer drawing the same pictures (96 tiles,
// 400 cells, the 800x600 frame, 8 boxes, 40 glyph-sized quads, the cursor)
// and presenting, accelerated and software. "CPU" is the benchmark thread's;
// the process_cpu rows add every thread (the sound mixer, the GL driver's).
// llvmpipe runs the rasterizer threads the platform chooses for the
// processors the run may use, unless LP_NUM_THREADS says otherwise; the
// board of stage 1 comes from a fixed test seed, the same in every run.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "DeRav.h"
#include "game_main.h"
#include "game_state.h"

namespace {

const int kFrameTiles = 96, kFrameCells = 400, kFrameBoxes = 8, kFrameGlyphs = 40;

// A scratch directory with the game's data, where the game keeps save.dat.
void EnterGameDirectory() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/hikari-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        if (chdir(dir.c_str()) != 0 || symlink(HIKARI_DATA_BIN, "Data.bin") != 0) return;
        setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
        // Every run and both paths draw the same board.
        setenv("HIKARI_TEST_SEED", "1", 0);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
}

// Frames until the scene settles with no fade or slide; false when it ends.
bool Settle(int scene) {
    for (int i = 0; i < 600; ++i) {
        if (GAME.Scene == scene && GAME.FadePhase == FADE_NONE && GAME.ShufflePhase == SHUFFLE_NONE)
            return true;
        if (!Game_Frame(FRAME_INPUT{400, 300, 0})) return false;
    }
    return false;
}

// Times one game frame per iteration with the pointer held at input, then
// ends the engine and puts back the default drawing path.
void TimeFrames(benchmark::State &state, const FRAME_INPUT &input) {
    for (auto _ : state) {
        if (!Game_Frame(input)) {
            state.SkipWithError("the game ended");
            break;
        }
    }
    EndLibrary();
    SetHardwareDrawFlag(1);
    unsetenv("DERAV_PLATFORM_NO_D3D11");
}

// Chooses the drawing path of state.range(0) for the next start-up: the
// software renderer by the engine's own switch, Direct3D 9 by taking
// Direct3D 11 away, as on a machine without it.
void ChoosePath(benchmark::State &state) {
    SetHardwareDrawFlag(state.range(0) == 1 ? 0 : 1);
    if (state.range(0) == 2)
        setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    else
        unsetenv("DERAV_PLATFORM_NO_D3D11");
}

// The engine is on the path it was asked for (it falls back when one is
// missing): Direct3D 11 offers shader model 4 and up, Direct3D 9 less.
bool OnChosenPath(benchmark::State &state) {
    if (state.range(0) == 1) return GetHardwareDrawFlag() == 0;
    const bool d3d11 = GetShaderModelVersion() >= 400;
    return GetHardwareDrawFlag() == 1 && d3d11 == (state.range(0) == 0);
}

void BM_GameFrame(benchmark::State &state) {
    EnterGameDirectory();
    ChoosePath(state);
    if (!Game_Startup()) {
        unsetenv("DERAV_PLATFORM_NO_D3D11");
        state.SkipWithError("the engine did not start");
        return;
    }
    if (!OnChosenPath(state)) {
        EndLibrary();
        unsetenv("DERAV_PLATFORM_NO_D3D11");
        state.SkipWithError("the engine is not on the chosen drawing path");
        return;
    }
    // Into stage 1 through the title's "ゲームスタート".
    bool ok = Game_LoadAndPrepare() && Settle(SCENE_TITLE) && Game_Frame(FRAME_INPUT{400, 270, 0}) &&
              Game_Frame(FRAME_INPUT{400, 270, 1}) && Game_Frame(FRAME_INPUT{400, 270, 0}) &&
              Settle(SCENE_PLAYING);
    if (!ok) {
        EndLibrary();
        state.SkipWithError("the game did not reach stage 1");
        return;
    }
    // The pointer rests over the board, so the hand cursor and the board zone
    // are live as in play.
    TimeFrames(state, FRAME_INPUT{300, 300, 0});
}

SDL_Texture *Picture(SDL_Renderer *renderer, int w, int h, uint32_t argb) {
    SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    std::vector<uint32_t> px((size_t)w * h, argb);
    // A transparent window in the middle, as the frame has over the board.
    if (w == 800) {
        for (int y = 64; y < 512; ++y)
            for (int x = 32; x < 768; ++x)
                px[(size_t)y * w + x] = 0;
    }
    SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

void BM_SDLRendererPeer(benchmark::State &state) {
    const bool software = state.range(0) != 0;
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window *window = SDL_CreateWindow("peer", 0, 0, 800, 600, 0);
    SDL_Renderer *renderer =
        window ? SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED)
               : nullptr;
    if (!renderer) {
        state.SkipWithError("no SDL renderer");
        if (window) SDL_DestroyWindow(window);
        return;
    }
    SDL_Texture *tile = Picture(renderer, 64, 64, 0xFF303060);
    SDL_Texture *jewel = Picture(renderer, 32, 32, 0xC0E04080);
    SDL_Texture *frame = Picture(renderer, 800, 600, 0xFF202050);
    SDL_Texture *glyph = Picture(renderer, 36, 36, 0x80FFFFFF);
    SDL_Texture *cursor = Picture(renderer, 32, 32, 0xFFFFFFFF);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kFrameTiles; ++i) {
            const SDL_Rect r{32 + 64 * (i / 8), 64 + 64 * (i % 8), 64, 64};
            SDL_RenderCopy(renderer, tile, nullptr, &r);
        }
        for (int i = 0; i < kFrameCells; ++i) {
            const SDL_Rect r{32 * (i % 25), 32 + 32 * (i / 25), 32, 32};
            SDL_RenderCopy(renderer, jewel, nullptr, &r);
        }
        SDL_RenderCopy(renderer, frame, nullptr, nullptr);
        SDL_SetRenderDrawColor(renderer, 200, 160, 60, 255);
        for (int i = 0; i < kFrameBoxes; ++i) {
            const SDL_Rect r{32 + 384 * (i % 2) + i, 528 + i, 352 - 2 * i, 44 - 2 * i};
            SDL_RenderFillRect(renderer, &r);
        }
        for (int i = 0; i < kFrameGlyphs; ++i) {
            const SDL_Rect r{32 + 18 * (i % 20), 14 + 516 * (i / 20), 36, 36};
            SDL_RenderCopy(renderer, glyph, nullptr, &r);
        }
        const SDL_Rect c{300, 300, 32, 32};
        SDL_RenderCopy(renderer, cursor, nullptr, &c);
        SDL_RenderPresent(renderer);
    }
    for (SDL_Texture *t : {tile, jewel, frame, glyph, cursor})
        SDL_DestroyTexture(t);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

// One frame of the title (the board under the dimmed title picture, the
// three items, one of them lit, and the cursor): five full-screen layers of
// blended pictures, the heaviest fill of the game.
void BM_GameTitleFrame(benchmark::State &state) {
    EnterGameDirectory();
    ChoosePath(state);
    if (!Game_Startup()) {
        unsetenv("DERAV_PLATFORM_NO_D3D11");
        state.SkipWithError("the engine did not start");
        return;
    }
    if (!OnChosenPath(state)) {
        EndLibrary();
        unsetenv("DERAV_PLATFORM_NO_D3D11");
        state.SkipWithError("the engine is not on the chosen drawing path");
        return;
    }
    if (!Game_LoadAndPrepare() || !Settle(SCENE_TITLE)) {
        EndLibrary();
        state.SkipWithError("the game did not reach the title");
        return;
    }
    TimeFrames(state, FRAME_INPUT{400, 310, 0});
}

// The same, timed over every thread of the process.
void BM_GameFrameProcessCpu(benchmark::State &state) {
    BM_GameFrame(state);
}
void BM_GameTitleFrameProcessCpu(benchmark::State &state) {
    BM_GameTitleFrame(state);
}
void BM_SDLRendererPeerProcessCpu(benchmark::State &state) {
    BM_SDLRendererPeer(state);
}

} // namespace

BENCHMARK(BM_GameFrame)->DenseRange(0, 2)->ArgName("path")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameTitleFrame)->DenseRange(0, 2)->ArgName("path")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLRendererPeer)->Arg(0)->Arg(1)->ArgName("software")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrameProcessCpu)
    ->DenseRange(0, 2)
    ->ArgName("path")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameTitleFrameProcessCpu)
    ->DenseRange(0, 2)
    ->ArgName("path")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDLRendererPeerProcessCpu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("software")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
