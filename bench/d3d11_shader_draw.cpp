// Vertex lists through the program's own shaders and through the standard
// lit 3D shaders, each frame 10,000 coloured quads (20,000 triangles) into an
// 800x600 back screen with FlipScreen, on Direct3D 11 with
// DERAV_PLATFORM_NO_VSYNC=1; beside SDL2's renderer (OpenGL driver) drawing
// the same triangles with SDL_RenderGeometry in the same run. Frames per
// second are the "fps" counter; each loop waits for its last frame to be
// drawn before the clock stops.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "DeRav.h"
#include "engine_frames.h"
#include "sdl_gl_peer.h"

namespace {

const int WIDTH = 800, HEIGHT = 600, QUADS = 10000, SIZE = 32;

const char kColorShader[] = "layout(location = 0) in vec4 vDiffuse;\n"
                            "layout(location = 0) out vec4 Out0;\n"
                            "void main() { Out0 = vDiffuse; }\n";

struct QUAD {
    float x, y;
    uint8_t r, g, b;
};

std::vector<QUAD> MakeQuads() {
    std::vector<QUAD> q(QUADS);
    uint32_t seed = 12345;
    for (QUAD &p : q) {
        seed = seed * 1103515245u + 12345u;
        p.x = (float)((seed >> 8) % (WIDTH - SIZE));
        seed = seed * 1103515245u + 12345u;
        p.y = (float)((seed >> 8) % (HEIGHT - SIZE));
        p.r = (uint8_t)(seed >> 3), p.g = (uint8_t)(seed >> 11), p.b = (uint8_t)(seed >> 19);
    }
    return q;
}

bool StartEngine(benchmark::State &state, const char16_t *caption) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    SetLogFileOutput(std::getenv("DERAV_BENCH_LOG") ? 1 : 0);
    ChangeWindowMode(1);
    SetMainWindowText(caption);
    SetScreenMode(WIDTH, HEIGHT, 32, 60);
    if (InitializeLibrary() != 0 || GetShaderModelVersion() < 400) {
        state.SkipWithError("the engine did not start on Direct3D 11");
        return false;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    return true;
}

void BM_EngineUserShaderQuads(benchmark::State &state) {
    if (!StartEngine(state, u"DeRav user shader benchmark")) return;
    std::vector<VERTEX2D> vertices;
    for (const QUAD &q : MakeQuads()) {
        const float xs[6] = {q.x, q.x + SIZE, q.x, q.x, q.x + SIZE, q.x + SIZE};
        const float ys[6] = {q.y, q.y, q.y + SIZE, q.y + SIZE, q.y, q.y + SIZE};
        for (int i = 0; i < 6; i++) {
            VERTEX2D v = {};
            v.pos = VECTOR{xs[i], ys[i], 0};
            v.rhw = 1;
            v.dif = COLOR_U8{q.b, q.g, q.r, 255};
            vertices.push_back(v);
        }
    }
    int ps = CreatePixelShaderFromMem(kColorShader, (int)std::strlen(kColorShader));
    SetUserPixelShader(ps);
    EngineFrames_Run(state, [&] {
        DrawPrimitive2DToShader(vertices.data(), (int)vertices.size(), DX_PRIMTYPE_TRIANGLELIST);
    });
    EndLibrary();
}

void BM_EngineLitPolygons(benchmark::State &state) {
    if (!StartEngine(state, u"DeRav lit polygon benchmark")) return;
    // The default camera shows the draw screen's pixels at z = 0 with y up.
    std::vector<VERTEX3D> vertices;
    for (const QUAD &q : MakeQuads()) {
        const float x0 = q.x, y0 = HEIGHT - q.y - SIZE;
        const float xs[6] = {x0, x0 + SIZE, x0, x0, x0 + SIZE, x0 + SIZE};
        const float ys[6] = {y0 + SIZE, y0 + SIZE, y0, y0, y0 + SIZE, y0};
        for (int i = 0; i < 6; i++) {
            VERTEX3D v = {};
            v.pos = VECTOR{xs[i], ys[i], 0};
            v.norm = VECTOR{0, 0, -1};
            v.dif = COLOR_U8{q.b, q.g, q.r, 255};
            vertices.push_back(v);
        }
    }
    SetLightDirection(VECTOR{0.3f, -0.2f, 1.0f});
    EngineFrames_Run(state, [&] { DrawPolygon3D(vertices.data(), (int)vertices.size() / 3, -1, 0); });
    EndLibrary();
}

void BM_SDLRenderGeometry(benchmark::State &state) {
    if (SdlGlPeer_RunInOwnProcess(state, "BM_SDLRenderGeometry")) return;
    SDL_GL_PEER peer;
    if (!SdlGlPeer_Open(state, "sdl geometry", WIDTH, HEIGHT, &peer)) return;
    SDL_Renderer *renderer = peer.Renderer;
    std::vector<SDL_Vertex> vertices;
    for (const QUAD &q : MakeQuads()) {
        const float xs[6] = {q.x, q.x + SIZE, q.x, q.x, q.x + SIZE, q.x + SIZE};
        const float ys[6] = {q.y, q.y, q.y + SIZE, q.y + SIZE, q.y, q.y + SIZE};
        for (int i = 0; i < 6; i++)
            vertices.push_back(SDL_Vertex{{xs[i], ys[i]}, {q.r, q.g, q.b, 255}, {0, 0}});
    }
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), (int)vertices.size(), nullptr, 0);
        SDL_RenderPresent(renderer);
    };
    const int64_t frames = SdlGlPeer_TimeFrames(state, renderer, frame);
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    SdlGlPeer_Close(&peer);
}

// A fixed number of frames: each engine run is one start-up and one
// shut-down, which a process does once per benchmark.
BENCHMARK(BM_EngineUserShaderQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_EngineLitPolygons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_SDLRenderGeometry)->Unit(benchmark::kMillisecond)->Apply(SdlGlPeer_Timing)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
