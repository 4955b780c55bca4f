// What the graphics front end adds to a draw: DrawGraph of a 1x1 and a 32x32
// graph on the software renderer, beside the same blit made straight into it
// (MemImg_DrawImage) without the front end; and DrawGraphRectF, which makes
// and deletes a derived graph per call, beside DrawGraph of the same cell.
#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

#include "DeRav.h"
#include "graphics/graphics.h"
#include "soft/soft.h"

namespace {

int g_graph = -1;

void Start() {
    static bool started = [] {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav front-end bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(640, 480, 32, 0);
        SetHardwareDrawFlag(0);
        if (InitializeLibrary() != 0) return false;
        SetDrawScreen(DX_SCREEN_BACK);
        BASEIMAGE image;
        CreateXRGB8BaseImage(64, 64, &image);
        FillBaseImage(&image, 200, 100, 50, 255);
        g_graph = CreateGraphFromBaseImage(&image, nullptr, 0);
        ReleaseBaseImage(&image);
        return g_graph >= 0;
    }();
    (void)started;
}

void BM_DrawGraph_FrontEnd(benchmark::State &state) {
    Start();
    const int side = (int)state.range(0);
    const int cell = DerivationGraph(0, 0, side, side, g_graph);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawGraph((i * 37) % 600, (i * 11) % 440, cell, 1));
        i++;
    }
    DeleteGraph(cell);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawGraph_FrontEnd)->Arg(1)->Arg(32);

void BM_DrawGraph_RendererOnly(benchmark::State &state) {
    Start();
    const int side = (int)state.range(0);
    const int cell = DerivationGraph(0, 0, side, side, g_graph);
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(cell, 0);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MemImg_DrawImage(GRAPHICS.SoftDrawTarget, &data->SoftImage, (i * 37) % 600,
                                                  (i * 11) % 440, 1, nullptr));
        i++;
    }
    DeleteGraph(cell);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawGraph_RendererOnly)->Arg(1)->Arg(32);

void BM_DrawGraphRectF(benchmark::State &state) {
    Start();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DrawGraphRectF((float)((i * 37) % 600), (float)((i * 11) % 440), 16, 16, 32, 32, g_graph, 1, 0));
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawGraphRectF);

} // namespace

BENCHMARK_MAIN();
