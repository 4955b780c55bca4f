// Movies decoded and drawn as fast as they run, each beside ffmpeg decoding
// the same file to its null output in the same run:
// - a 1280x720 H.264 movie through the DirectShow stand-in (a graph without
//   a clock, every picture converted to RGB32 and copied out by a renderer
//   as the engine's does);
// - a 1280x720 Theora movie through the engine's own decoder, drawn as a
//   movie graph on the path the engine starts on (the movie's clock is
//   moved one picture a draw, so every picture is decoded, converted and
//   drawn; the device is waited for once a pass). DERAV_BENCH_D3D9=1 runs it
//   on Direct3D 9, DERAV_BENCH_SOFTWARE=1 on the software renderer.
// Counters: pictures per second, and the processor time the whole process
// (every thread of it: decoder, stand-in, renderer) spent per picture, a
// figure that other work on the machine disturbs less.
#include "DeRav.h"
#include "ffmpeg_peer.h"
#include "graphics/graphics.h"
#include "movie/movie.h"
#include "win/objbase.h"
#include "win/streams.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPictures = 240;

// Makes the bench's movie in 'extension''s container with 'codec' once.
std::string MakeMovie(const std::string &extension, const std::string &codec) {
    const std::string p = "/tmp/derav-bench-movie-" + std::to_string(getpid()) + "." + extension;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
        "-frames:v " +
        std::to_string(kPictures) + " " + codec + " -pix_fmt yuv420p '" + p + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    return p;
}

void RemoveMovies() {
    for (const char *extension : {"mp4", "ogv"})
        std::remove(("/tmp/derav-bench-movie-" + std::to_string(getpid()) + "." + extension).c_str());
}

const std::string &MoviePath() {
    static const std::string path = [] {
        std::atexit(RemoveMovies);
        return MakeMovie("mp4", "-c:v libx264 -preset veryfast");
    }();
    return path;
}

const std::string &TheoraPath() {
    static const std::string path = [] {
        MoviePath(); // registers the clean-up
        return MakeMovie("ogv", "-c:v libtheora -q:v 7");
    }();
    return path;
}

// Processor seconds of this process so far, all threads.
double ProcessSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

void CountProcessorTime(benchmark::State &state, double seconds, int64_t pictures) {
    if (pictures > 0)
        state.counters["cpu-ms/picture"] = benchmark::Counter(seconds * 1000.0 / (double)pictures);
}

const CLSID kCopyClsid = {0x5eed0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// Copies every RGB32 picture into a frame buffer of its own.
class CopyRenderer : public D_CBaseVideoRenderer {
public:
    CopyRenderer() : D_CBaseVideoRenderer(kCopyClsid, "copy", nullptr, nullptr) { AddRef(); }
    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        return *pmt->FormatType() == FORMAT_VideoInfo && *pmt->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK
                                                                                               : E_FAIL;
    }
    HRESULT DoRenderSample(IMediaSample *sample) override {
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::lock_guard<std::mutex> lock(Lock);
        Frame.assign(data, data + sample->GetActualDataLength());
        Count++;
        Done.notify_all();
        return S_OK;
    }
    std::mutex Lock;
    std::condition_variable Done;
    std::vector<uint8_t> Frame;
    int Count = 0;
};

void DirectShowStandIn(benchmark::State &state) {
    const std::string path = MoviePath();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const std::u16string wide(path.begin(), path.end());
    int64_t pictures = 0;
    const double startSeconds = ProcessSeconds();
    for (auto _ : state) {
        IGraphBuilder *graph = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void **>(&graph));
        IMediaFilter *filter = nullptr;
        IMediaControl *control = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        filter->SetSyncSource(nullptr);
        CopyRenderer *renderer = new CopyRenderer;
        graph->AddFilter(renderer, u"Copy");
        if (graph->RenderFile(wide.c_str(), nullptr) != S_OK) {
            state.SkipWithError("RenderFile failed");
            break;
        }
        control->Run();
        {
            std::unique_lock<std::mutex> lock(renderer->Lock);
            renderer->Done.wait(lock, [&] { return renderer->Count >= kPictures; });
            pictures += renderer->Count;
        }
        control->Release();
        filter->Release();
        graph->Release();
        renderer->Release();
    }
    CountProcessorTime(state, ProcessSeconds() - startSeconds, pictures);
    state.counters["pictures/s"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

// The movie clock the engine's Theora movies read: moved by hand here.
uint64_t g_movieClock = 0;
uint64_t BenchClock(void) {
    return g_movieClock;
}

bool StartEngine() {
    static bool started = [] {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav movie bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(1280, 720, 32, 0);
        if (const char *d3d9 = std::getenv("DERAV_BENCH_D3D9"); d3d9 && std::string(d3d9) == "1")
            setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        if (const char *soft = std::getenv("DERAV_BENCH_SOFTWARE"); soft && std::string(soft) == "1")
            SetHardwareDrawFlag(0);
        if (InitializeLibrary() != 0) return false;
        Movie_SetClock(BenchClock);
        return true;
    }();
    return started;
}

void TheoraMovieGraph(benchmark::State &state) {
    const std::string path = TheoraPath();
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the movie");
    if (!StartEngine()) return state.SkipWithError("the engine did not start");
    state.SetLabel(GraphicsApiKind == 2 ? "Direct3D 11" : GraphicsApiKind == 1 ? "Direct3D 9" : "software");
    const std::u16string wide(path.begin(), path.end());
    const int graph = LoadGraph(wide.c_str(), 0);
    if (graph < 0) return state.SkipWithError("the movie did not load");
    SetDrawScreen(DX_SCREEN_BACK);
    int64_t pictures = 0;
    uint32_t pixel = 0;
    const double startSeconds = ProcessSeconds();
    for (auto _ : state) {
        SeekMovieToGraph(graph, 0);
        PlayMovieToGraph(graph, DX_PLAYTYPE_BACK);
        // The movie's clock moves one picture (a thirtieth of a second) a draw.
        for (int i = 0; i < kPictures; i++) {
            DrawGraph(0, 0, graph, 0);
            g_movieClock += 1000000 / 30 + 1;
        }
        // Wait for the device.
        ReadDrawScreenPixels(0, 0, 1, 1, &pixel, 4);
        PauseMovieToGraph(graph);
        pictures += kPictures;
    }
    CountProcessorTime(state, ProcessSeconds() - startSeconds, pictures);
    DeleteGraph(graph);
    state.counters["pictures/s"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

void FfmpegToNull(benchmark::State &state, const std::string &path) {
    int64_t pictures = 0;
    double processor = 0;
    for (auto _ : state) {
        FfmpegDecodeTimes times;
        if (!FfmpegPeer_DecodeToNull(path, "", &times)) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(times.Seconds);
        processor += times.Processor;
        pictures += kPictures;
    }
    CountProcessorTime(state, processor, pictures);
    state.counters["pictures/s"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

void FfmpegH264ToNull(benchmark::State &state) {
    FfmpegToNull(state, MoviePath());
}
void FfmpegTheoraToNull(benchmark::State &state) {
    FfmpegToNull(state, TheoraPath());
}

BENCHMARK(DirectShowStandIn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(FfmpegH264ToNull)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(TheoraMovieGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(FfmpegTheoraToNull)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
