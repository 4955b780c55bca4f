// Soft sounds: resampling ten seconds of stereo float from 44100 to 48000 Hz,
// and stretching ten seconds of mono float to 1.5 times its length, beside
// ffmpeg doing the same to the same samples (aresample, atempo) in the same
// run. ffmpeg runs as a child process: its wall time includes its start-up,
// and its CPU time (user + system, start-up included) is the counter
// child_cpu_ms, to set beside the engine's CPU time on a busy machine.
#include <benchmark/benchmark.h>

#include "dsound/dsound_mixer.h"
#include "sound/soft_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;

bool StartSound() {
    static bool started = [] {
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        return Sound_Initialize() == 0;
    }();
    return started;
}

float Sample(int i, int channel) {
    double t = (double)i / kRate;
    return (float)(0.3 * std::sin(2 * M_PI * (220 + 110 * std::sin(t / 3)) * t + channel) +
                   0.2 * std::sin(2 * M_PI * 613 * t));
}

int MakeSource(int channels) {
    int h = SoftSound_CreateStorage(channels, 32, kRate, kRate * kSeconds, 1);
    float *p = (float *)SoftSound_GetSamples(h);
    for (int i = 0; i < kRate * kSeconds; i++)
        for (int c = 0; c < channels; c++)
            p[i * channels + c] = Sample(i, c);
    return h;
}

// The same samples as raw little-endian floats for ffmpeg.
std::string RawFixture(int channels) {
    std::string path = "/tmp/derav_bench_soft_" + std::to_string(channels) + ".f32";
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    std::vector<float> v((size_t)kRate * kSeconds * channels);
    for (int i = 0; i < kRate * kSeconds; i++)
        for (int c = 0; c < channels; c++)
            v[(size_t)i * channels + c] = Sample(i, c);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(v.data(), sizeof(float), v.size(), f);
    std::fclose(f);
    return path;
}

void RunFfmpeg(benchmark::State &state, int channels, const std::string &filter) {
    std::string path = RawFixture(channels);
    std::string cmd = "ffmpeg -loglevel error -threads 1 -y -f f32le -ar 44100 -ac " +
                      std::to_string(channels) + " -i " + path + " -af " + filter + " -f f32le /dev/null";
    auto childCpuMs = [] {
        rusage r{};
        getrusage(RUSAGE_CHILDREN, &r);
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    double before = childCpuMs();
    int64_t runs = 0;
    for (auto _ : state) {
        if (path.empty() || std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        runs++;
    }
    if (runs) state.counters["child_cpu_ms"] = (childCpuMs() - before) / (double)runs;
}

void BM_Resample10sStereoTo48k_Engine(benchmark::State &state) {
    if (!StartSound()) return state.SkipWithError("no sound module");
    int src = MakeSource(2);
    int dst = SoftSound_CreateStorage(2, 32, kRate, 48000 * kSeconds, 1);
    for (auto _ : state)
        SoftSound_Resample(src, dst);
    SoftSound_Delete(src);
    SoftSound_Delete(dst);
}

void BM_Resample10sStereoTo48k_Ffmpeg(benchmark::State &state) {
    RunFfmpeg(state, 2, "aresample=48000");
}

void BM_Stretch10sMonoBy1_5_Engine(benchmark::State &state) {
    if (!StartSound()) return state.SkipWithError("no sound module");
    int src = MakeSource(1);
    int dst = SoftSound_CreateStorage(1, 32, kRate, kRate * kSeconds * 3 / 2, 1);
    for (auto _ : state)
        SoftSound_TimeStretch(src, dst);
    SoftSound_Delete(src);
    SoftSound_Delete(dst);
}

void BM_Stretch10sMonoBy1_5_Ffmpeg(benchmark::State &state) {
    RunFfmpeg(state, 1, "atempo=0.6666667");
}

BENCHMARK(BM_Resample10sStereoTo48k_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resample10sStereoTo48k_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stretch10sMonoBy1_5_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stretch10sMonoBy1_5_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
