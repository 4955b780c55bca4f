// Sound: the DirectSound mixer with 32 buffers playing for 10 seconds of
// output (CPU time / 10 is the cost per second of sound), and decoding a three-minute MP3 and Ogg Vorbis file
// through the engine's converter beside ffmpeg decoding the same files in the same run.
#include <benchmark/benchmark.h>

#include "dsound/dsound_mixer.h"
#include "sound/sound.h"
#include "sound/sound_convert.h"
#include "win/dsound.h"
#include "win/objbase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 32;
constexpr int kSeconds = 10;

void BM_Mix32Voices10Seconds(benchmark::State &state) {
    // Manual mode is set before the device and buffers are created and reset to 0 only after all
    // of them are released, so the mixing in the timed loop comes from the DSoundMixer_Mix calls
    // alone.
    DSoundMixer_SetManual(1);
    IDirectSound *ds = nullptr;
    CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&ds);
    ds->Initialize(nullptr);
    std::vector<IDirectSoundBuffer *> buffers;
    for (int v = 0; v < kVoices; v++) {
        // Mixed formats and rates, as a game's effects have them.
        int channels = v % 2 ? 2 : 1, rate = v % 3 == 0 ? 22050 : 44100;
        WAVEFORMATEX f{WAVE_FORMAT_PCM,
                       (WORD)channels,
                       (DWORD)rate,
                       (DWORD)(rate * 2 * channels),
                       (WORD)(2 * channels),
                       16,
                       0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x180E2;
        // Each buffer holds one second of sound: rate frames times the block size, e.g. 44100 Hz
        // stereo gives 44100 × 4 = 176400 bytes.
        desc.dwBufferBytes = (DWORD)rate * f.nBlockAlign;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void *p1, *p2;
        DWORD n1, n2;
        b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
        // n1 / 2 is the count of 16-bit samples; in stereo buffers the channels take successive
        // values of the same sine, and the step 0.01 × (v + 1) radians per sample gives each voice
        // its own pitch.
        for (DWORD i = 0; i < n1 / 2; i++)
            ((int16_t *)p1)[i] = (int16_t)(8000 * std::sin(i * 0.01 * (v + 1)));
        b->Unlock(p1, n1, p2, n2);
        // Attenuation grows with the voice number, from -600 for voice 0 to -910 for voice 31, in
        // DirectSound's hundredths of a decibel.
        b->SetVolume(-600 - 10 * v);
        // Pans spread from -5000 for voice 0 to 4300 for voice 31.
        b->SetPan(v * 300 - 5000);
        // Looping keeps every one-second buffer sounding through the whole ten seconds of mixing.
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    // Room for 512 interleaved stereo float frames, the block size passed to each mix call.
    std::vector<float> out(512 * 2);
    for (auto _ : state) {
        // Integer division drops any partial block: at a rate of 48000 this would be 937 blocks,
        // 479744 frames, a little under ten seconds.
        for (int block = 0; block < DSOUND_MIXER_RATE * kSeconds / 512; block++)
            DSoundMixer_Mix(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
    }
    for (IDirectSoundBuffer *b : buffers)
        b->Release();
    ds->Release();
    DSoundMixer_SetManual(0);
}
BENCHMARK(BM_Mix32Voices10Seconds)->Unit(benchmark::kMillisecond);

// A three-minute stereo piece with some variety, made once by ffmpeg.
std::string Fixture(const char *ext, const char *args) {
    // One fixed path per extension, so a file made by an earlier run is reused.
    std::string path = std::string("/tmp/derav_bench_sound.") + ext;
    std::ifstream probe(path);
    if (probe.good()) return path;
    std::string cmd =
        std::string("ffmpeg -loglevel error -y -f lavfi -i \"aevalsrc='0.3*sin(2*PI*(220+110*sin(t/3))*t)"
                    "|0.3*sin(2*PI*(330+50*sin(t/5))*t)':s=44100:d=180\" ") +
        args + " " + path;
    // An empty path tells the callers that ffmpeg failed.
    return std::system(cmd.c_str()) == 0 ? path : "";
}

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file as raw bytes; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DecodeWithEngine(benchmark::State &state, const char *ext, const char *args) {
    std::string path = Fixture(ext, args);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    // The static initializer runs the converter's set-up once per process, however many engine
    // benchmarks run.
    static bool started = SoundConvert_Initialize() == 0;
    (void)started;
    std::vector<uint8_t> file = ReadAll(path);
    // Summed over every iteration, so SetBytesProcessed reports decoded bytes per second.
    int64_t bytes = 0;
    for (auto _ : state) {
        STREAM_DATA stream;
        MemStream_OpenStream(&stream, file.data(), file.size());
        SOUND_CONVERTER c;
        if (SoundConvert_Setup(&c, &stream, 0, 2, 0) != 0) {
            state.SkipWithError("the converter refused the fixture");
            break;
        }
        std::vector<uint8_t> out(1 << 16);
        // Reads 64 KiB at a time until the converter returns zero or a negative value.
        for (int n; (n = SoundConvert_Read(&c, out.data(), (int)out.size())) > 0;)
            bytes += n;
        SoundConvert_Release(&c);
        stream.Functions.Close(stream.Data);
    }
    state.SetBytesProcessed(bytes);
}

void DecodeWithFfmpeg(benchmark::State &state, const char *ext, const char *args) {
    std::string path = Fixture(ext, args);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    // One thread, with 16-bit stereo output thrown away; each run also pays for starting the
    // process and reading the file.
    std::string cmd = "ffmpeg -loglevel error -threads 1 -y -i " + path + " -f s16le -ac 2 /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}

void BM_DecodeMp3_Engine(benchmark::State &s) {
    DecodeWithEngine(s, "mp3", "-b:a 192k");
}
void BM_DecodeMp3_Ffmpeg(benchmark::State &s) {
    DecodeWithFfmpeg(s, "mp3", "-b:a 192k");
}
void BM_DecodeVorbis_Engine(benchmark::State &s) {
    DecodeWithEngine(s, "ogg", "-c:a libvorbis");
}
void BM_DecodeVorbis_Ffmpeg(benchmark::State &s) {
    DecodeWithFfmpeg(s, "ogg", "-c:a libvorbis");
}
// ffmpeg runs as a child process: its time is wall-clock time.
BENCHMARK(BM_DecodeMp3_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMp3_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeVorbis_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeVorbis_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
