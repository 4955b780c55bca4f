// The engine's timed frames in the drawing benchmarks: the back screen
// cleared, the scene drawn, FlipScreen and the window's messages, one frame
// before the clock starts and one an iteration; the last is followed by a
// pixel read back, which waits for everything queued before it. Sets the
// "fps" counter.
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "DeRav.h"

template <class DRAW> void EngineFrames_Run(benchmark::State &state, DRAW draw) {
    auto frame = [&] {
        ClearDrawScreen(nullptr);
        draw();
        FlipScreen();
        ProcessWindowMessages();
    };
    frame();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        if (++frames == (int64_t)state.max_iterations) benchmark::DoNotOptimize(GetPixel(0, 0));
    }
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
