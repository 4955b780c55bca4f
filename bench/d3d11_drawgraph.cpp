// The engine's own drawing path on Direct3D 11: the DrawGraph scene of
// drawgraph_scene.h through InitializeLibrary, beside SDL2's renderer drawing
// the same quads in the same run.
#include "drawgraph_scene.h"

namespace {

bool OnDirect3D11() {
    return GetShaderModelVersion() >= 400;
}

void BM_EngineDrawGraph(benchmark::State &state) {
    drawgraph_scene::EngineDrawGraphFrames(state, OnDirect3D11, "the engine did not start on Direct3D 11");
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
