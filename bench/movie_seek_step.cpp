// A 1280x720 H.264 movie stepped picture by picture with public seeks, as an
// editor or a frame-by-frame viewer does, beside ffmpeg decoding the same
// pictures of the same file in the same run:
// - MovieSeekStepForward: from a seek to the start, each of the next
//   kSteps pictures is sought (SeekMovieToGraph), drawn (DrawGraph) and its
//   numbered corner read back (ReadDrawScreenPixels); a picture that is not
//   the one sought counts as wrong;
// - MovieSeekStepBackward: the same pictures sought from the last to the
//   first, each seek going back into the same group of pictures;
// - FfmpegDecodesTheSteppedPictures: ffmpeg decoding the first kSteps
//   pictures of the file to its null output.
// The movie has one key frame every 250 pictures (x264's default), so a seek
// that started over from the key frame each time would decode up to the
// whole group again. Counters: milliseconds per picture for the whole step
// and for the seek call alone (its picture is in the movie when it returns;
// the draw and read-back that follow are the drawing path's), and processor
// milliseconds (the whole process, every thread) per picture.
#include "DeRav.h"
#include "ffmpeg_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSteps = 60;
constexpr int kRate = 30;
constexpr int kCornerW = 160, kCornerH = 60;

// The grey (as red, 0 to 255) of picture n's top-left corner.
int CornerRed(int n) {
    return (int)((n % 50) * 4 * 1.164 + 0.5);
}

void RemoveMovie();

const std::string &MoviePath() {
    static const std::string path = [] {
        const std::string p = "/tmp/derav-bench-seek-" + std::to_string(getpid()) + ".mp4";
        // testsrc2 with its top-left corner a flat grey that names the picture.
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=" +
            std::to_string(kRate) + " -filter_complex \"[0]split[a][b];[b]crop=" + std::to_string(kCornerW) +
            ":" + std::to_string(kCornerH) +
            ":0:0,format=yuv420p,geq=lum='16+mod(N\\,50)*4':cb=128:cr=128[c];[a][c]overlay=0:0\" "
            "-frames:v 300 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
            p + "'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::atexit(RemoveMovie);
        return p;
    }();
    return path;
}

void RemoveMovie() {
    std::remove(MoviePath().c_str());
}

double ProcessSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

bool StartEngine() {
    static bool started = [] {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav seek bench ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(1280, 720, 32, 0);
        return InitializeLibrary() == 0;
    }();
    return started;
}

int MovieGraph() {
    static int graph = [] {
        const std::string path = MoviePath();
        if (path.empty() || !StartEngine()) return -1;
        const std::u16string wide(path.begin(), path.end());
        const int g = LoadGraph(wide.c_str(), 0);
        if (g >= 0) SetDrawScreen(DX_SCREEN_BACK);
        return g;
    }();
    return graph;
}

// Seeks picture n (the time spent in the seek call added to *seekSeconds),
// draws it and reads its corner back; whether it showed n.
bool ShowPicture(int graph, int n, std::vector<uint32_t> *corner, double *seekSeconds) {
    const auto start = std::chrono::steady_clock::now();
    SeekMovieToGraph(graph, n * 1000 / kRate + 5);
    *seekSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DrawGraph(0, 0, graph, 0);
    ReadDrawScreenPixels(0, 0, kCornerW, kCornerH, corner->data(), kCornerW * 4);
    const int red = (int)((*corner)[(size_t)(kCornerH / 2) * kCornerW + kCornerW / 2] >> 16 & 0xFF);
    return std::abs(red - CornerRed(n)) <= 2 && TellMovieToGraph(graph) == n * 1000 / kRate;
}

void Step(benchmark::State &state, bool backward) {
    const int graph = MovieGraph();
    if (graph < 0) return state.SkipWithError("the movie could not be made or loaded");
    std::vector<uint32_t> corner((size_t)kCornerW * kCornerH);
    int64_t pictures = 0, wrong = 0;
    double wall = 0, seeking = 0, untimed = 0;
    const double startSeconds = ProcessSeconds();
    for (auto _ : state) {
        // Where a program stands before it steps: elsewhere in the movie.
        state.PauseTiming();
        ShowPicture(graph, backward ? 0 : kSteps + 20, &corner, &untimed);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; i++) {
            const int n = backward ? kSteps - 1 - i : i;
            wrong += ShowPicture(graph, n, &corner, &seeking) ? 0 : 1;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pictures += kSteps;
    }
    // The processor time includes the untimed seek before each pass.
    const double processor = ProcessSeconds() - startSeconds;
    state.counters["ms/picture"] = benchmark::Counter(wall * 1000.0 / (double)pictures);
    state.counters["cpu-ms/picture"] = benchmark::Counter(processor * 1000.0 / (double)pictures);
    state.counters["seek-ms/picture"] = benchmark::Counter(seeking * 1000.0 / (double)pictures);
    state.counters["wrong"] = benchmark::Counter((double)wrong);
}

void MovieSeekStepForward(benchmark::State &state) {
    Step(state, false);
}
void MovieSeekStepBackward(benchmark::State &state) {
    Step(state, true);
}

// ffmpeg decoding the pictures the engine steps through, in order.
void FfmpegDecodesTheSteppedPictures(benchmark::State &state) {
    const std::string path = MoviePath();
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the movie");
    int64_t pictures = 0;
    double processor = 0, wall = 0;
    for (auto _ : state) {
        FfmpegDecodeTimes times;
        if (!FfmpegPeer_DecodeToNull(path, "-frames:v " + std::to_string(kSteps), &times)) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(times.Seconds);
        processor += times.Processor;
        wall += times.Seconds;
        pictures += kSteps;
    }
    if (pictures > 0) {
        state.counters["ms/picture"] = benchmark::Counter(wall * 1000.0 / (double)pictures);
        state.counters["cpu-ms/picture"] = benchmark::Counter(processor * 1000.0 / (double)pictures);
    }
}

BENCHMARK(FfmpegDecodesTheSteppedPictures)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(MovieSeekStepForward)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(MovieSeekStepBackward)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
