// One-pixel lines through the public DrawLine on each drawing path (Direct3D
// 11, Direct3D 9 as the engine's fallback, software), beside SDL2's renderer
// (OpenGL driver, SDL_RenderDrawLine) drawing the same lines: 2000 long lines
// anywhere on an 800x600 back screen, or 20000 of at most 16 pixels, per
// frame, then FlipScreen (DERAV_PLATFORM_NO_VSYNC=1). Frames per second are
// the "fps" counter. Every run draws in a process of its own (an engine
// starts once a process; sdl_gl_peer.h says why the peer does too), started
// with the environment the benchmark was: LP_NUM_THREADS=1 gives each side
// one rasterizer thread.
//
//   bench_draw_lines --benchmark_filter='long'
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "DeRav.h"
#include "engine_frames.h"
#include "sdl_gl_peer.h"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600, FRAMES = 30;

struct LINE {
    int x1, y1, x2, y2;
};

enum LINE_KIND { kLong, kShort };
enum DRAW_PATH { kDirect3D11, kDirect3D9, kSoftware };

std::vector<LINE> MakeLines(LINE_KIND kind) {
    uint32_t seed = 2024;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)range);
    };
    std::vector<LINE> lines(kind == kLong ? 2000 : 20000);
    for (LINE &l : lines) {
        l.x1 = next(WIDTH);
        l.y1 = next(HEIGHT);
        if (kind == kLong) {
            l.x2 = next(WIDTH);
            l.y2 = next(HEIGHT);
        } else {
            l.x2 = l.x1 + next(33) - 16;
            l.y2 = l.y1 + next(33) - 16;
        }
    }
    return lines;
}

void EngineLines(benchmark::State &state, DRAW_PATH path, LINE_KIND kind) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    if (path == kDirect3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav line benchmark");
    SetScreenMode(WIDTH, HEIGHT, 32, 60);
    SetHardwareDrawFlag(path == kSoftware ? 0 : 1);
    const int model = InitializeLibrary() == 0 ? GetShaderModelVersion() : -1;
    const bool onPath = path == kSoftware     ? model == 0
                        : path == kDirect3D11 ? model >= 400
                                              : model > 0 && model < 400;
    if (!onPath) {
        state.SkipWithError("the engine did not start on the path asked for");
        EndLibrary();
        return;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    const std::vector<LINE> lines = MakeLines(kind);
    const unsigned colour = GetColor(255, 220, 120);
    EngineFrames_Run(state, [&] {
        for (const LINE &l : lines)
            DrawLine(l.x1, l.y1, l.x2, l.y2, colour);
    });
    EndLibrary();
}

void SdlLines(benchmark::State &state, LINE_KIND kind) {
    SDL_GL_PEER peer;
    if (!SdlGlPeer_Open(state, "sdl lines", WIDTH, HEIGHT, &peer)) return;
    SDL_Renderer *renderer = peer.Renderer;
    const std::vector<LINE> lines = MakeLines(kind);
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 255, 220, 120, 255);
        for (const LINE &l : lines)
            SDL_RenderDrawLine(renderer, l.x1, l.y1, l.x2, l.y2);
        SDL_RenderPresent(renderer);
    };
    const int64_t frames = SdlGlPeer_TimeFrames(state, renderer, frame);
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    SdlGlPeer_Close(&peer);
}

// Each run under its own name, which the process it runs in is started with.
const bool kRegistered = [] {
    const char *const kinds[] = {"long", "short"};
    const char *const paths[] = {"Direct3D11", "Direct3D9", "software"};
    for (int k = 0; k < 2; k++) {
        const LINE_KIND kind = (LINE_KIND)k;
        for (int p = 0; p < 3; p++) {
            const std::string name = std::string("Lines/") + paths[p] + "/" + kinds[k];
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, p, kind](benchmark::State &state) {
                                             if (SdlGlPeer_RunInOwnProcess(state, name.c_str())) return;
                                             EngineLines(state, (DRAW_PATH)p, kind);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Apply(SdlGlPeer_Timing)
                ->Iterations(FRAMES);
        }
        const std::string name = std::string("Lines/SDL2/") + kinds[k];
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, kind](benchmark::State &state) {
                                         if (SdlGlPeer_RunInOwnProcess(state, name.c_str())) return;
                                         SdlLines(state, kind);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Apply(SdlGlPeer_Timing)
            ->Iterations(FRAMES);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
