// The scene of the engine's DrawGraph benchmarks: 10,000 DrawGraph calls per
// frame of one 32x32 alpha-blended graph into an 800x600 back screen, then
// ScreenFlip (DERAV_PLATFORM_NO_VSYNC=1), and SDL2's renderer (OpenGL driver)
// drawing the same quads with SDL_RenderCopy as the peer. Frames per second
// are the "fps" counter; each loop waits for its last frame to be drawn
// before the clock stops.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "DeRav.h"
#include "engine_frames.h"
#include "sdl_gl_peer.h"

namespace drawgraph_scene {

constexpr int WIDTH = 800, HEIGHT = 600, QUADS = 10000, SIZE = 32;

struct POS {
    int x, y;
};

inline std::vector<POS> MakePositions() {
    std::vector<POS> p(QUADS);
    uint32_t seed = 12345;
    for (POS &q : p) {
        seed = seed * 1103515245u + 12345u;
        q.x = (int)((seed >> 8) % (WIDTH - SIZE));
        seed = seed * 1103515245u + 12345u;
        q.y = (int)((seed >> 8) % (HEIGHT - SIZE));
    }
    return p;
}

// A 32x32 picture with a soft round alpha edge, as 0xAARRGGBB.
inline std::vector<uint32_t> MakeSprite() {
    std::vector<uint32_t> px(SIZE * SIZE);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy);
            float a = d < 12 ? 1.0f : d > 16 ? 0.0f : (16 - d) / 4;
            px[y * SIZE + x] = (uint32_t)(a * 255) << 24 | (uint32_t)(255 - x * 4) << 16 |
                               (uint32_t)(128 + y * 3) << 8 | (uint32_t)(64 + (x ^ y) * 4);
        }
    return px;
}

// The engine's frames; started says whether InitializeLibrary chose the
// path the benchmark is about (the engine is ended either way).
inline void EngineDrawGraphFrames(benchmark::State &state, bool (*started)(void), const char *refusal) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    SetLogFileOutput(std::getenv("DERAV_BENCH_LOG") ? 1 : 0);
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav DrawGraph benchmark");
    SetScreenMode(WIDTH, HEIGHT, 32, 60);
    if (InitializeLibrary() != 0 || !started()) {
        state.SkipWithError(refusal);
        EndLibrary();
        return;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    std::vector<uint32_t> sprite = MakeSprite();
    BASEIMAGE image = {};
    CreateARGB8ColorData(&image.ColorData);
    image.Width = image.Height = SIZE;
    image.Pitch = SIZE * 4;
    image.GraphData = sprite.data();
    int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    const std::vector<POS> positions = MakePositions();
    SetDrawBlendMode(1, 255);
    EngineFrames_Run(state, [&] {
        for (const POS &p : positions)
            DrawGraph(p.x, p.y, graph, 1);
    });
    DeleteGraph(graph);
    EndLibrary();
}

inline void SdlRenderCopyFrames(benchmark::State &state) {
    SDL_GL_PEER peer;
    if (!SdlGlPeer_Open(state, "sdl quads", WIDTH, HEIGHT, &peer)) return;
    SDL_Renderer *renderer = peer.Renderer;
    std::vector<uint32_t> sprite = MakeSprite();
    SDL_Texture *tex =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, SIZE, SIZE);
    SDL_UpdateTexture(tex, nullptr, sprite.data(), SIZE * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
    const std::vector<POS> positions = MakePositions();
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const POS &p : positions) {
            SDL_Rect dst = {p.x, p.y, SIZE, SIZE};
            SDL_RenderCopy(renderer, tex, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
    };
    const int64_t frames = SdlGlPeer_TimeFrames(state, renderer, frame);
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    SDL_DestroyTexture(tex);
    SdlGlPeer_Close(&peer);
}

} // namespace drawgraph_scene
