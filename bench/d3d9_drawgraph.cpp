// The engine's own drawing path on Direct3D 9 (Direct3D 11 taken away with
// DERAV_PLATFORM_NO_D3D11=1, so the engine's fallback chooses it): the
// DrawGraph scene of drawgraph_scene.h through the Direct3D 9 vertex batch,
// beside SDL2's renderer drawing the same quads in the same run. The
// engine draws with its shaders; DERAV_BENCH_D3D9_FIXED=1 has the device
// report fixed function only, for the fixed-function recipes' figure.
#include <cstdlib>
#include <cstring>

#include "drawgraph_scene.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"

namespace {

bool OnDirect3D9() {
    return GraphicsApiKind == 1;
}

void BM_EngineDrawGraph(benchmark::State &state) {
    setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    const char *fixed = std::getenv("DERAV_BENCH_D3D9_FIXED");
    if (fixed && std::strcmp(fixed, "1") == 0) D3D9_SetReportedShaderModel(1);
    drawgraph_scene::EngineDrawGraphFrames(state, OnDirect3D9, "the engine did not start on Direct3D 9");
}

void BM_SDLRenderCopy(benchmark::State &state) {
    if (SdlGlPeer_RunInOwnProcess(state, "BM_SDLRenderCopy")) return;
    drawgraph_scene::SdlRenderCopyFrames(state);
}

// A fixed number of frames: each run is one start-up and one shut-down of the
// engine, which a process does once.
BENCHMARK(BM_EngineDrawGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_SDLRenderCopy)->Unit(benchmark::kMillisecond)->Apply(SdlGlPeer_Timing)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
