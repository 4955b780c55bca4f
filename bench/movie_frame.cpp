// What a program that shows a 1280x720 picture or movie costs per frame,
// through the public calls alone, as a user's program makes them. Each frame:
// ClearDrawScreen, DrawGraph 1:1, a 160x60 corner read back with
// ReadDrawScreenPixels (as a program that tells pictures apart does), then
// FlipScreen and ProcessWindowMessages.
// - StillGraph: a still 1280x720 graph, frames as fast as they go (flips do
//   not wait for the vertical blank).
// - StillGraphAt60: the same, 300 frames paced to 60 a second by the program
//   itself, as the movie rows are.
// - TheoraMovie / H264Movie: a 1280x720 movie of 30 pictures a second played
//   at rate 1 from start to end, the frame loop paced to 60 frames a second
//   by the program itself.
// - FfmpegTheoraToNull / FfmpegH264ToNull: the peer, ffmpeg decoding the same
//   files to its null output in the same run.
// Counters: the processor time of the whole process (every thread: decoder,
// stand-in, the driver's rasterizer) per frame and per movie picture, a
// figure that other work on the machine disturbs less than the clock.
// The drawing path is the one the engine starts on; DERAV_BENCH_PATH=d3d9
// takes Direct3D 11 away (the engine falls back to Direct3D 9), =software
// asks for the software renderer. One process starts the engine once, so run
// the program once per path.
#include "DeRav.h"
#include "ffmpeg_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kPictures = 150; // five seconds at 30 a second
constexpr int kCornerWidth = 160, kCornerHeight = 60;

std::string MoviePathFor(const char *extension) {
    return "/tmp/derav-bench-movieframe-" + std::to_string(getpid()) + "." + extension;
}

void RemoveMovies() {
    for (const char *extension : {"mp4", "ogv"})
        std::remove(MoviePathFor(extension).c_str());
}

std::string MakeMovie(const char *extension, const std::string &codec) {
    static bool registered = (std::atexit(RemoveMovies), true);
    (void)registered;
    const std::string path = MoviePathFor(extension);
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
        "-frames:v " +
        std::to_string(kPictures) + " " + codec + " -pix_fmt yuv420p '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

const std::string &TheoraPath() {
    static const std::string path = MakeMovie("ogv", "-c:v libtheora -q:v 7");
    return path;
}

const std::string &H264Path() {
    static const std::string path = MakeMovie("mp4", "-c:v libx264 -preset veryfast");
    return path;
}

double ProcessSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

const char *PathName() {
    const int model = GetShaderModelVersion();
    return model >= 400 ? "Direct3D 11" : model >= 200 ? "Direct3D 9" : "software";
}

bool StartEngine() {
    static const bool started = [] {
        const char *path = std::getenv("DERAV_BENCH_PATH");
        if (path && std::strcmp(path, "d3d9") == 0) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        if (path && std::strcmp(path, "software") == 0) SetHardwareDrawFlag(0);
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav movie frame bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(kWidth, kHeight, 32, 60);
        SetVSyncWaitFlag(0);
        if (InitializeLibrary() != 0) return false;
        SetDrawScreen(DX_SCREEN_BACK);
        return true;
    }();
    return started;
}

// One frame of the program; the corner read back is returned in `corner`.
void Frame(int graph, std::vector<uint32_t> &corner) {
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, graph, 0);
    ReadDrawScreenPixels(0, 0, kCornerWidth, kCornerHeight, corner.data(), kCornerWidth * 4);
    FlipScreen();
    ProcessWindowMessages();
}

// The still 1280x720 graph, its corner checked once against the picture so
// that a faster draw that changes the picture does not pass for a faster
// frame; -1 with the error set on the state.
int MakeStillGraph(benchmark::State &state, std::vector<uint32_t> &corner) {
    if (!StartEngine()) return state.SkipWithError("the engine did not start"), -1;
    state.SetLabel(PathName());
    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | (uint32_t)(x * 255 / kWidth) << 16 |
                                             (uint32_t)(y * 255 / kHeight) << 8 | (uint32_t)((x ^ y) & 255);
    BASEIMAGE image = {};
    CreateXRGB8ColorData(&image.ColorData);
    image.Width = kWidth;
    image.Height = kHeight;
    image.Pitch = kWidth * 4;
    image.GraphData = pixels.data();
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    if (graph < 0) return state.SkipWithError("the graph was not made"), -1;
    corner.assign((size_t)kCornerWidth * kCornerHeight, 0);
    Frame(graph, corner);
    for (int y = 0; y < kCornerHeight; y++)
        for (int x = 0; x < kCornerWidth; x++)
            if ((corner[(size_t)y * kCornerWidth + x] & 0xFFFFFFu) !=
                (pixels[(size_t)y * kWidth + x] & 0xFFFFFFu)) {
                char where[96];
                std::snprintf(where, sizeof where, "the corner reads wrong at %d,%d: %06X for %06X", x, y,
                              (unsigned)(corner[(size_t)y * kCornerWidth + x] & 0xFFFFFFu),
                              (unsigned)(pixels[(size_t)y * kWidth + x] & 0xFFFFFFu));
                DeleteGraph(graph);
                return state.SkipWithError(where), -1;
            }
    return graph;
}

void StillGraph(benchmark::State &state) {
    std::vector<uint32_t> corner;
    const int graph = MakeStillGraph(state, corner);
    if (graph < 0) return;
    int64_t frames = 0;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        Frame(graph, corner);
        frames++;
    }
    state.counters["cpu-ms/frame"] = (ProcessSeconds() - start) * 1000.0 / (double)frames;
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    DeleteGraph(graph);
}

// The same frames paced to 60 a second, as the movie rows are: between
// frames the picture and the window leave the processor's caches, so each
// draw reads them from memory again. The frame of a movie costs the driver
// what this row's does, not what the back-to-back row's does.
void StillGraphAt60(benchmark::State &state) {
    std::vector<uint32_t> corner;
    const int graph = MakeStillGraph(state, corner);
    if (graph < 0) return;
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000 / 60);
    int64_t frames = 0;
    double processor = 0;
    for (auto _ : state) {
        const double start = ProcessSeconds();
        auto next = clock::now();
        for (int i = 0; i < 300; i++) {
            Frame(graph, corner);
            next += period;
            std::this_thread::sleep_until(next);
        }
        processor += ProcessSeconds() - start;
        frames += 300;
    }
    state.counters["cpu-ms/frame"] = processor * 1000.0 / (double)frames;
    DeleteGraph(graph);
}

// A 64-bit FNV-1a digest of the corner: pictures are told apart by it
// without the program keeping a copy of every corner it saw, a cost of its
// own that the processor time would count.
uint64_t CornerKey(const std::vector<uint32_t> &corner) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t pixel : corner)
        h = (h ^ pixel) * 0x100000001B3ull;
    return h;
}

// Plays the movie at rate 1 from start to end, a frame every 1/60 s.
void PlayMovie(benchmark::State &state, const std::string &path) {
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the movie");
    if (!StartEngine()) return state.SkipWithError("the engine did not start");
    state.SetLabel(PathName());
    const std::u16string wide(path.begin(), path.end());
    const int graph = LoadGraph(wide.c_str(), 0);
    if (graph < 0) return state.SkipWithError("the movie did not load");
    std::vector<uint32_t> corner((size_t)kCornerWidth * kCornerHeight);
    int64_t frames = 0, pictures = 0, distinct = 0;
    double processor = 0;
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000 / 60);
    for (auto _ : state) {
        SeekMovieToGraph(graph, 0);
        std::set<uint64_t> seen;
        const double start = ProcessSeconds();
        PlayMovieToGraph(graph, DX_PLAYTYPE_BACK);
        auto next = clock::now();
        while (GetMovieStateToGraph(graph) == 1) {
            Frame(graph, corner);
            seen.insert(CornerKey(corner));
            frames++;
            next += period;
            std::this_thread::sleep_until(next);
        }
        processor += ProcessSeconds() - start;
        pictures += kPictures;
        distinct += (int64_t)seen.size();
    }
    DeleteGraph(graph);
    state.counters["cpu-ms/frame"] = processor * 1000.0 / (double)frames;
    state.counters["cpu-ms/picture"] = processor * 1000.0 / (double)pictures;
    // Pictures told apart by their corner: about the movie's count when
    // every picture was shown.
    state.counters["pictures-seen"] =
        benchmark::Counter((double)distinct, benchmark::Counter::kAvgIterations);
}

void TheoraMovie(benchmark::State &state) {
    PlayMovie(state, TheoraPath());
}
void H264Movie(benchmark::State &state) {
    PlayMovie(state, H264Path());
}

// ffmpeg's processor time per picture, beside the engine's.
void FfmpegToNull(benchmark::State &state, const std::string &path) {
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the movie");
    int64_t pictures = 0;
    double processor = 0;
    for (auto _ : state) {
        FfmpegDecodeTimes times;
        if (!FfmpegPeer_DecodeToNull(path, "", &times)) return state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(times.Seconds);
        processor += times.Processor;
        pictures += kPictures;
    }
    state.counters["cpu-ms/picture"] = processor * 1000.0 / (double)pictures;
}

void FfmpegTheoraToNull(benchmark::State &state) {
    FfmpegToNull(state, TheoraPath());
}
void FfmpegH264ToNull(benchmark::State &state) {
    FfmpegToNull(state, H264Path());
}

BENCHMARK(StillGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(StillGraphAt60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(TheoraMovie)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(FfmpegTheoraToNull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(H264Movie)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(FfmpegH264ToNull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EndLibrary();
    return 0;
}
