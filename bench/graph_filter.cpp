// Graph filters over a 1024x1024 ARGB graph, as a program calls them
// (ApplyGraphFilterToDest, then one pixel read back so that a device has
// finished), each beside OpenCV doing the same work on the same pixels in
// memory on one thread:
//   Gaussian blur, widths 8, 16, 32: sepFilter2D with the engine's weights;
//   HSB: a brightness table, BGR to HLS, a hue and saturation table, back;
//   MONO: grey by the luminance weights, four channels, the tint added.
// The engine runs on Direct3D 11; DERAV_BENCH_D3D9=1 runs it on Direct3D 9,
// DERAV_BENCH_SOFTWARE=1 on the software renderer (the engine starts once a
// process, so each path is a run of its own, each beside the peer). On an
// adapter that rasterizes on the processor (llvmpipe) a device runs graph
// filters on the processor; DERAV_BENCH_FILTER_SHADERS=1 sends them through
// the device's filter shaders as on a graphics card. Pair the runs with
// --benchmark_enable_random_interleaving and repetitions, e.g. from the
// build tree:
//   SDL_VIDEODRIVER=offscreen bench/bench_graph_filter --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "DeRav.h"
#include "filter/graph_filter.h"

namespace {

const int N = 1024;
int g_source = -1, g_dest = -1;
std::vector<uint32_t> g_pixels;

bool EnvOn(const char *name) {
    const char *v = std::getenv(name);
    return v && std::string(v) == "1";
}

bool Start() {
    static bool started = [] {
        cv::setNumThreads(1);
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav filter bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(640, 480, 32, 0);
        // Without Direct3D 11 the engine's own fallback takes Direct3D 9.
        if (EnvOn("DERAV_BENCH_D3D9")) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        if (EnvOn("DERAV_BENCH_SOFTWARE")) SetHardwareDrawFlag(0);
        GRAPH_FILTER_DEVICE_SHADERS = EnvOn("DERAV_BENCH_FILTER_SHADERS") ? 1 : 0;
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

std::string PathName() {
    if (EnvOn("DERAV_BENCH_SOFTWARE")) return "software";
    return std::string(EnvOn("DERAV_BENCH_D3D9") ? "Direct3D 9" : "Direct3D 11") +
           (GRAPH_FILTER_DEVICE_SHADERS ? " shaders" : "");
}

// The arguments of each case, the same for the engine and the peer.
const int kGaussStrength = 400;
const int kHsbHue = 40, kHsbSaturation = 60, kHsbBright = 30;
const int kMonoCb = 40, kMonoCr = -30;

enum Case { GAUSS8, GAUSS16, GAUSS32, HSB, MONO };
const char *kCaseNames[] = {"gauss8", "gauss16", "gauss32", "hsb", "mono"};

int Apply(int c) {
    switch (c) {
    case GAUSS8:
        return ApplyGraphFilterToDest(g_source, g_dest, FILTER_GAUSS, 8, kGaussStrength);
    case GAUSS16:
        return ApplyGraphFilterToDest(g_source, g_dest, FILTER_GAUSS, 16, kGaussStrength);
    case GAUSS32:
        return ApplyGraphFilterToDest(g_source, g_dest, FILTER_GAUSS, 32, kGaussStrength);
    case HSB:
        return ApplyGraphFilterToDest(g_source, g_dest, FILTER_HSB, 0, kHsbHue, kHsbSaturation, kHsbBright);
    default:
        return ApplyGraphFilterToDest(g_source, g_dest, FILTER_MONO, kMonoCb, kMonoCr);
    }
}

// The processor time of the whole process (the device driver's rasterizer
// threads among it) per call, in ms: on a shared machine the real time also
// counts the time the process waited for a processor.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

void CountProcessTime(benchmark::State &state, double start) {
    if (state.iterations() > 0)
        state.counters["process_cpu_ms"] = (ProcessSeconds() - start) * 1000.0 / (double)state.iterations();
}

void BM_Engine(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("the engine did not start");
    const int c = (int)state.range(0);
    state.SetLabel(kCaseNames[c] + (" " + PathName()));
    // The first request makes the shaders and the work targets: not timed.
    if (Apply(c) != 0) return state.SkipWithError("the filter was refused");
    uint32_t pixel = 0;
    const double cpu = ProcessSeconds();
    for (auto _ : state) {
        Apply(c);
        SetDrawScreen(g_dest);
        ReadDrawScreenPixels(0, 0, 1, 1, &pixel, 4);
        SetDrawScreen(DX_SCREEN_BACK);
    }
    benchmark::DoNotOptimize(pixel);
    state.SetItemsProcessed(state.iterations() * N * N);
    CountProcessTime(state, cpu);
}

// The engine's blur kernel: weights e^(-j^2 / 2s) for j < width / 2,
// normalised with the centre once and the rest twice, the centre taken at
// w0 and w[k] / 2 at distances 2k - 1 and 2k.
cv::Mat GaussKernel(int width) {
    const int half = width / 2;
    const float s = kGaussStrength / 100.0f;
    std::vector<float> w(half);
    float sum = 0;
    for (int j = 0; j < half; j++) {
        w[j] = std::exp(j * j * -0.5f / s);
        sum += j == 0 ? w[j] : 2 * w[j];
    }
    for (float &x : w)
        x /= sum;
    cv::Mat kernel(4 * (half - 1) + 1, 1, CV_32F, cv::Scalar(0));
    const int centre = 2 * (half - 1);
    kernel.at<float>(centre) = w[0];
    for (int k = 1; k < half; k++)
        for (int d : {2 * k - 1, 2 * k})
            kernel.at<float>(centre - d) = kernel.at<float>(centre + d) = w[k] / 2;
    return kernel;
}

void BM_OpenCV(benchmark::State &state) {
    if (!Start()) return state.SkipWithError("the engine did not start");
    const int c = (int)state.range(0);
    state.SetLabel(kCaseNames[c]);
    cv::Mat source(N, N, CV_8UC4, g_pixels.data()), dest, hls, bgr;
    const double cpu = ProcessSeconds();
    if (c <= GAUSS32) {
        const cv::Mat k = GaussKernel(c == GAUSS8 ? 8 : c == GAUSS16 ? 16 : 32);
        for (auto _ : state) {
            cv::sepFilter2D(source, dest, -1, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(dest.data);
        }
    } else if (c == HSB) {
        // Brightness toward white, then hue turned and saturation raised.
        cv::Mat bright(1, 256, CV_8UC4), turn(1, 256, CV_8UC3);
        const int g = kHsbBright * 256 / 255;
        for (int i = 0; i < 256; i++) {
            const int v = i + (((255 - i) * g) >> 8);
            bright.at<cv::Vec4b>(i) = cv::Vec4b(v, v, v, i);
            turn.at<cv::Vec3b>(i) = cv::Vec3b((i + kHsbHue * 256 / 360) & 255, i,
                                              std::min(255, i * (255 + kHsbSaturation * 4) / 255));
        }
        for (auto _ : state) {
            cv::LUT(source, bright, bgr);
            cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS_FULL);
            cv::LUT(hls, turn, hls);
            cv::cvtColor(hls, dest, cv::COLOR_HLS2BGR_FULL, 4);
            benchmark::DoNotOptimize(dest.data);
        }
    } else {
        // OpenCV's fastest form of the same: grey by the luminance weights,
        // spread to four channels, the tint added with saturation.
        const cv::Scalar tint(kMonoCb / 255.0 * 0.5 * 1.772 * 255,
                              (kMonoCb * 0.34414 - kMonoCr * 0.71414) / 255.0 * 0.5 * 255,
                              kMonoCr / 255.0 * 0.5 * 1.402 * 255, 0);
        cv::Mat grey;
        for (auto _ : state) {
            cv::cvtColor(source, grey, cv::COLOR_BGRA2GRAY);
            cv::cvtColor(grey, dest, cv::COLOR_GRAY2BGRA);
            cv::add(dest, tint, dest);
            benchmark::DoNotOptimize(dest.data);
        }
    }
    state.SetItemsProcessed(state.iterations() * N * N);
    CountProcessTime(state, cpu);
}

BENCHMARK(BM_Engine)->DenseRange(GAUSS8, MONO)->ArgName("case")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCV)->DenseRange(GAUSS8, MONO)->ArgName("case")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
