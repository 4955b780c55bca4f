// A 1280x720 H.264 movie through the DirectShow stand-in as fast as it runs
// (a graph without a clock, every picture converted to RGB32 and copied out
// by a renderer as the engine's does), beside ffmpeg decoding the same file
// to its null output in the same run. Counter: pictures per second.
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
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPictures = 240;

const std::string &MoviePath() {
    static const std::string path = [] {
        const std::string p = "/tmp/derav-bench-movie-" + std::to_string(getpid()) + ".mp4";
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
            "-frames:v " +
            std::to_string(kPictures) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + p + "'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::atexit(
            [] { std::remove(("/tmp/derav-bench-movie-" + std::to_string(getpid()) + ".mp4").c_str()); });
        return p;
    }();
    return path;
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
    state.counters["pictures/s"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

void FfmpegToNull(benchmark::State &state) {
    const std::string path = MoviePath();
    const std::string command = "ffmpeg -nostdin -loglevel error -i '" + path + "' -f null -";
    int64_t pictures = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        pictures += kPictures;
    }
    state.counters["pictures/s"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

BENCHMARK(DirectShowStandIn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(FfmpegToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
