// The DirectSound mixer's windowed-sinc resampling beside the linear
// interpolation it replaced (kept here as the peer, the same per-frame reads
// and gains): eight looping 16-bit buffers at one rate mixed for one second of
// output in 512-frame callbacks. CPU time / 8 is the cost of one voice for
// one second of sound.
#include <benchmark/benchmark.h>

#include "dsound/dsound_mixer.h"
#include "win/dsound.h"
#include "win/objbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Voices mixed together in each run; the "voices" counter reports it so CPU time can be split per
// voice.
constexpr int kVoices = 8;
constexpr int kBlock = 512;

// One second of interleaved 16-bit samples at `rate`: rate*2*channels bytes. The sine runs over
// the interleaved sample index, and voice v steps (v+1) times faster, so no two voices carry the
// same data.
std::vector<uint8_t> Tone(int rate, int channels, int v) {
    std::vector<uint8_t> data((size_t)rate * 2 * channels);
    int16_t *s = (int16_t *)data.data();
    for (size_t i = 0; i < data.size() / 2; i++)
        s[i] = (int16_t)(8000 * std::sin(i * 0.01 * (v + 1)));
    return data;
}

// One run per argument pair: state.range(0) is the buffer rate and state.range(1) is the channel
// count.
void BM_SincMixer(benchmark::State &state) {
    int rate = (int)state.range(0), channels = (int)state.range(1);
    DSoundMixer_SetManual(1);
    IDirectSound *ds = nullptr;
    CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&ds);
    ds->Initialize(nullptr);
    std::vector<IDirectSoundBuffer *> buffers;
    for (int v = 0; v < kVoices; v++) {
        WAVEFORMATEX f{WAVE_FORMAT_PCM,
                       (WORD)channels,
                       (DWORD)rate,
                       (DWORD)(rate * 2 * channels),
                       (WORD)(2 * channels),
                       16,
                       0};
        std::vector<uint8_t> tone = Tone(rate, channels, v);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x180E2;
        desc.dwBufferBytes = (DWORD)tone.size();
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void *p1, *p2;
        DWORD n1, n2;
        b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
        std::memcpy(p1, tone.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        // The pans run from -4000 for voice 0 to 3000 for voice 7; BM_LinearPeer derives its gains
        // from these same values.
        b->SetPan(v * 1000 - 4000);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        // One second of mixer output in 512-frame calls. `done` rises by whole blocks, so if
        // DSOUND_MIXER_RATE is not a multiple of 512, the last block runs past it.
        for (int done = 0; done < DSOUND_MIXER_RATE; done += kBlock)
            DSoundMixer_Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    for (IDirectSoundBuffer *b : buffers)
        b->Release();
    ds->Release();
    DSoundMixer_SetManual(0);
    state.counters["voices"] = kVoices;
}

// The former mixer loop: each output frame reads the frame under the cursor
// and the next one and interpolates between them.
struct LinearVoice {
    std::vector<uint8_t> Data;
    WAVEFORMATEX Format;
    uint32_t Frames;
    uint64_t Position;
    float GainLeft, GainRight;
};

// Frame i starts at i*nBlockAlign bytes. Mono data copies its one sample into both left and right.
void ReadFrame(const LinearVoice &v, uint32_t i, float *l, float *r) {
    const uint8_t *p = v.Data.data() + (size_t)i * v.Format.nBlockAlign;
    *l = DSoundMixer_ReadSample(v.Format, p, 0);
    *r = v.Format.nChannels >= 2 ? DSoundMixer_ReadSample(v.Format, p, 1) : *l;
}

void LinearMixVoice(LinearVoice &v, float *out, int frames) {
    // The position is 32.32 fixed point: whole source frames in the high half, the fraction in the
    // low half. At a source rate equal to DSOUND_MIXER_RATE, step is exactly 1<<32, so frac stays
    // 0 and the second read is skipped.
    uint64_t step = ((uint64_t)v.Format.nSamplesPerSec << 32) / DSOUND_MIXER_RATE;
    uint64_t end = (uint64_t)v.Frames << 32;
    for (int i = 0; i < frames; i++) {
        uint32_t index = (uint32_t)(v.Position >> 32);
        float frac = (float)(uint32_t)v.Position * (1.0f / 4294967296.0f);
        float l0, r0;
        ReadFrame(v, index, &l0, &r0);
        if (frac != 0.0f) {
            // Past the last frame the interpolation reads frame 0, as a looping buffer does.
            uint32_t next = index + 1 >= v.Frames ? 0 : index + 1;
            float l1, r1;
            ReadFrame(v, next, &l1, &r1);
            l0 += (l1 - l0) * frac;
            r0 += (r1 - r0) * frac;
        }
        out[2 * i] += l0 * v.GainLeft;
        out[2 * i + 1] += r0 * v.GainRight;
        v.Position += step;
        // Subtracting `end` instead of zeroing keeps the fractional part across the loop point.
        if (v.Position >= end) v.Position -= end;
    }
}

void BM_LinearPeer(benchmark::State &state) {
    int rate = (int)state.range(0), channels = (int)state.range(1);
    std::vector<LinearVoice> voices;
    for (int v = 0; v < kVoices; v++) {
        LinearVoice lv;
        lv.Data = Tone(rate, channels, v);
        lv.Format = {WAVE_FORMAT_PCM,
                     (WORD)channels,
                     (DWORD)rate,
                     (DWORD)(rate * 2 * channels),
                     (WORD)(2 * channels),
                     16,
                     0};
        // Tone holds exactly `rate` frames, one second, so the wrap point matches the data.
        lv.Frames = (uint32_t)rate;
        lv.Position = 0;
        DSoundMixer_ComputeGains(0, v * 1000 - 4000, &lv.GainLeft, &lv.GainRight);
        voices.push_back(std::move(lv));
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int done = 0; done < DSOUND_MIXER_RATE; done += kBlock) {
            // LinearMixVoice adds into `out`, so each block starts from zero.
            std::fill(out.begin(), out.end(), 0.0f);
            for (LinearVoice &v : voices)
                LinearMixVoice(v, out.data(), kBlock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = kVoices;
}

void Rates(benchmark::internal::Benchmark *b) {
    b->ArgNames({"rate", "channels"});
    // Three rates times two channel counts make six runs for each benchmark.
    for (int rate : {22050, 48000, 44100})
        for (int channels : {1, 2})
            b->Args({rate, channels});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SincMixer)->Apply(Rates);
BENCHMARK(BM_LinearPeer)->Apply(Rates);

} // namespace

BENCHMARK_MAIN();
