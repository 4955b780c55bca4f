// The Gaussian blur of a 1024x1024 ARGB graph at the three kernel widths:
// through the device's filter shaders, on the processor (reading the texture
// back and writing the result into it, as a device without shaders would),
// and OpenCV's sepFilter2D with the same weights on the same pixels in
// memory (the peer; it runs on every core). The engine runs on Direct3D 11;
// with DERAV_BENCH_D3D9=1 it runs on Direct3D 9 instead (the engine starts
// once a process, so each path is a run of its own, each beside the peer).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "DeRav.h"
#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "filter/graph_filter.h"
#include "graphics/graphics.h"

namespace {

const int N = 1024;
int g_source = -1, g_dest = -1;
std::vector<uint32_t> g_pixels;

bool Start() {
    static bool started = [] {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav filter bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(640, 480, 32, 0);
        // Without Direct3D 11 the engine's own fallback takes Direct3D 9.
        if (const char *d3d9 = std::getenv("DERAV_BENCH_D3D9"); d3d9 && std::string(d3d9) == "1")
            setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        if (InitializeLibrary() != 0) return false;
        g_pixels.resize((size_t)N * N);
        uint32_t seed = 99;
        for (uint32_t &p : g_pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = seed;
        }
        BASEIMAGE image;
        CreateARGB8BaseImage(N, N, &image);
        for (int y = 0; y < N; y++)
            std::memcpy((uint8_t *)image.GraphData + (size_t)y * image.Pitch, &g_pixels[(size_t)y * N],
                        N * 4);
        g_source = CreateGraphFromBaseImage(&image, nullptr, 0);
        ReleaseBaseImage(&image);
        g_dest = MakeScreen(N, N, 1);
        return g_source >= 0 && g_dest >= 0;
    }();
    return started;
}

// The shader passes of the path the engine runs on, -1 without a shader path.
int ShaderPasses() {
    if (GraphicsApiKind == 2) return GraphFilter_D3D11_PassCount();
    if (GraphicsApiKind == 1 && GRAPHICS.UseShaders) return GraphFilter_D3D9_PassCount();
    return -1;
}

// The blur through the engine; range(0) the kernel width, range(1) 1 for the
// processor.
void BM_GaussEngine(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("the engine did not start");
    if (!state.range(1) && ShaderPasses() < 0) return state.SkipWithError("no shader path on this device");
    state.SetLabel(GraphicsApiKind == 2 ? "Direct3D 11" : GraphicsApiKind == 1 ? "Direct3D 9" : "software");
    GRAPH_FILTER_SOFTWARE_ONLY = (int)state.range(1);
    // The first request makes the shader and the work targets: not timed.
    ApplyGraphFilterToDest(g_source, g_dest, FILTER_GAUSS, (int)state.range(0), 400);
    const int before = ShaderPasses();
    uint32_t pixel = 0;
    for (auto _ : state) {
        ApplyGraphFilterToDest(g_source, g_dest, FILTER_GAUSS, (int)state.range(0), 400);
        // Wait for the device: read one pixel back.
        SetDrawScreen(g_dest);
        ReadDrawScreenPixels(0, 0, 1, 1, &pixel, 4);
        SetDrawScreen(DX_SCREEN_BACK);
    }
    GRAPH_FILTER_SOFTWARE_ONLY = 0;
    state.counters["shader_passes"] = ShaderPasses() - before;
    state.SetItemsProcessed(state.iterations() * N * N);
}
BENCHMARK(BM_GaussEngine)
    ->ArgsProduct({{8, 16, 32}, {0, 1}})
    ->ArgNames({"width", "processor"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same 1D kernel (centre w0, then w[k] / 2 at distances 2k - 1
// and 2k) applied across and down with the edge pixels repeated.
void BM_GaussOpenCV(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("the engine did not start");
    const int width = (int)state.range(0), half = width / 2;
    const float *w = GraphFilter_GaussWeights(width, 4.0f);
    std::vector<float> kernel(4 * (half - 1) + 1, 0.0f);
    const int centre = 2 * (half - 1);
    kernel[centre] = w[0];
    for (int k = 1; k < half; k++)
        for (int d : {2 * k - 1, 2 * k})
            kernel[centre - d] = kernel[centre + d] = w[k] / 2;
    cv::Mat source(N, N, CV_8UC4, g_pixels.data()), dest;
    cv::Mat k(kernel, false);
    for (auto _ : state) {
        cv::sepFilter2D(source, dest, -1, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dest.data);
    }
    state.SetItemsProcessed(state.iterations() * N * N);
}
BENCHMARK(BM_GaussOpenCV)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->ArgName("width")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
