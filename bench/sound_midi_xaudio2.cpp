// MIDI and XAudio2 on the DirectSound mixer, 10 seconds of output each
// (CPU time / 10 is the cost per second of sound):
// - a four-part MIDI loop played by the DirectMusic stand-in through the
//   mixer, beside FluidSynth rendering the same file with the same sound font
//   straight into a buffer (the cost of the layers around the synthesiser);
// - 32 XAudio2 source voices fed piece by piece by a voice callback, beside
//   32 DirectSound buffers playing the same samples.
#include <benchmark/benchmark.h>

#include "dsound/dsound_mixer.h"
#include "win/dmusic.h"
#include "win/dsound.h"
#include "win/objbase.h"
#include "win/xaudio2.h"

#include <fluidsynth.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Seconds of output mixed in each iteration.
constexpr int kSeconds = 10;
// Frames per mixer call; each call fills kBlock stereo float frames.
constexpr int kBlock = 512;
// The number of XAudio2 voices and of DirectSound buffers mixed at once.
constexpr int kVoices = 32;

// Returns the first of two fixed sound-font paths that exists, or an empty string, which makes
// both MIDI benchmarks skip.
std::string SoundFont() {
    const char *fonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    struct stat st;
    for (const char *f : fonts)
        if (stat(f, &st) == 0) return f;
    return "";
}

// Writes a MIDI variable-length quantity of one or two bytes: 48 becomes 0x30, and 200 becomes
// 0x81 0x48.
void PutVarLen(std::vector<uint8_t> &t, uint32_t v) {
    if (v >= 128) t.push_back((uint8_t)(0x80 | (v >> 7)));
    t.push_back((uint8_t)(v & 0x7F));
}

// Four channels (piano, strings, bass, drums) of eighth notes, two bars at
// 120 bpm (4 s), format 0 at 96 ticks a quarter.
std::vector<uint8_t> Song() {
    // The track opens with program changes at delta 0: program 0 on channel 0, 48 on channel 1 and
    // 33 on channel 2.
    std::vector<uint8_t> t = {0x00, 0xC0, 0, 0x00, 0xC1, 48, 0x00, 0xC2, 33};
    const int scale[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    // 32 steps of one scale note each, walking the eight notes of the scale four times.
    for (int step = 0; step < 32; step++) {
        int n = scale[step % 8];
        // Note-ons for the step: the note on channel 0, an octave lower on channel 1, two octaves
        // lower on channel 2, and on channel 9, the General MIDI drum channel, one of two drum
        // notes alternating by step.
        uint8_t on[] = {0x90,
                        (uint8_t)n,
                        90,
                        0x91,
                        (uint8_t)(n - 12),
                        70,
                        0x92,
                        (uint8_t)(n - 24),
                        100,
                        0x99,
                        (uint8_t)(step % 2 ? 42 : 36),
                        100};
        // Each of the four events is preceded by a zero delta, so they sound together.
        for (int i = 0; i < 4; i++) {
            t.push_back(0);
            t.insert(t.end(), on + 3 * i, on + 3 * i + 3);
        }
        // The notes last 48 ticks, an eighth note at 96 ticks a quarter.
        PutVarLen(t, 48);
        uint8_t off[] = {0x80,
                         (uint8_t)n,
                         0,
                         0x81,
                         (uint8_t)(n - 12),
                         0,
                         0x82,
                         (uint8_t)(n - 24),
                         0,
                         0x89,
                         (uint8_t)(step % 2 ? 42 : 36),
                         0};
        // Only the first note-off carries the 48-tick delta written above; the other three follow
        // at delta 0.
        for (int i = 0; i < 4; i++) {
            if (i > 0) t.push_back(0);
            t.insert(t.end(), off + 3 * i, off + 3 * i + 3);
        }
    }
    // The end-of-track meta event.
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    // The header chunk holds length 6, format 0, one track and 96 ticks a quarter, and is followed
    // by the track chunk tag.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    // The track length as a 4-byte big-endian number, as the MIDI file format requires.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(t.size() >> shift));
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

void BM_MidiThroughDirectMusic(benchmark::State &state) {
    std::string font = SoundFont();
    if (font.empty()) {
        state.SkipWithError("no sound font");
        return;
    }
    // The found font is passed on through DERAV_SOUNDFONT before any DirectMusic object is made.
    setenv("DERAV_SOUNDFONT", font.c_str(), 1);
    DSoundMixer_SetManual(1);
    IDirectMusicPerformance8 *performance = nullptr;
    IDirectMusicLoader8 *loader = nullptr;
    CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                     IID_IDirectMusicPerformance8, (void **)&performance);
    CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8,
                     (void **)&loader);
    performance->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL,
                           nullptr);
    std::vector<uint8_t> song = Song();
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof desc;
    // The segment is loaded from the song bytes in memory, not from a file; song stays alive until
    // the function ends.
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = song.data();
    desc.llMemLength = (int64_t)song.size();
    IDirectMusicSegment8 *segment = nullptr;
    loader->GetObject(&desc, IID_IDirectMusicSegment8, (void **)&segment);
    // Download precedes PlaySegmentEx, and the segment repeats forever so the mix never runs out
    // of notes.
    segment->Download(performance);
    segment->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
    performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    // Interleaved stereo, with two floats per frame.
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        // DSOUND_MIXER_RATE*kSeconds/kBlock blocks; the division drops any remainder, so at 44100
        // Hz that is 861 blocks, or 440832 frames.
        for (int block = 0; block < DSOUND_MIXER_RATE * kSeconds / kBlock; block++)
            DSoundMixer_Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Teardown stops playback, unloads and releases the segment, closes and releases the
    // performance and loader, and then leaves manual mixing.
    performance->StopEx(nullptr, 0, 0);
    segment->Unload(performance);
    segment->Release();
    performance->CloseDown();
    performance->Release();
    loader->Release();
    DSoundMixer_SetManual(0);
}
BENCHMARK(BM_MidiThroughDirectMusic)->Unit(benchmark::kMillisecond);

void BM_MidiFluidSynthDirect(benchmark::State &state) {
    std::string font = SoundFont();
    if (font.empty()) {
        state.SkipWithError("no sound font");
        return;
    }
    fluid_settings_t *settings = new_fluid_settings();
    // The synthesiser renders at the mixer's rate, so both MIDI paths produce the same number of
    // samples.
    fluid_settings_setnum(settings, "synth.sample-rate", DSOUND_MIXER_RATE);
    fluid_synth_t *synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, font.c_str(), 1);
    fluid_player_t *player = new_fluid_player(synth);
    std::vector<uint8_t> song = Song();
    fluid_player_add_mem(player, song.data(), song.size());
    // -1 loops the file without end, like the infinite repeat on the DirectMusic path.
    fluid_player_set_loop(player, -1);
    fluid_player_play(player);
    std::vector<float> left(kBlock), right(kBlock), out(kBlock * 2);
    for (auto _ : state) {
        for (int block = 0; block < DSOUND_MIXER_RATE * kSeconds / kBlock; block++) {
            // Renders one block into separate left and right buffers, which are then interleaved
            // into the layout the mixer writes.
            fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
            for (int i = 0; i < kBlock; i++) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_MidiFluidSynthDirect)->Unit(benchmark::kMillisecond);

// One second of a sine per voice, mono or stereo, 16-bit at 44100 Hz.
std::vector<int16_t> VoiceSamples(int v, int channels) {
    // One second of frames, times the channel count.
    std::vector<int16_t> s((size_t)DSOUND_MIXER_RATE * channels);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (int16_t)(8000 * std::sin((double)(i / channels) * 0.01 * (v + 1)));
    return s;
}

// Loops its samples in pieces of 1/60 s, as the engine feeds its voices.
struct LoopFeeder final : IXAudio2VoiceCallback {
    // Voice is set by CreateSourceVoice; Frame is the next frame of Samples to submit and stays
    // below the frame count.
    IXAudio2SourceVoice *Voice = nullptr;
    std::vector<int16_t> Samples;
    int Channels = 1;
    size_t Frame = 0;
    void OnVoiceProcessingPassStart(UINT32 required) override {
        // A piece is 1/60 s of frames; at 44100 Hz that is 735, and 60 pieces cover the one-second
        // loop exactly.
        size_t frames = Samples.size() / Channels, piece = DSOUND_MIXER_RATE / 60;
        // Keeps submitting until at least the required number of bytes is queued; sum counts
        // bytes, as AudioBytes does.
        for (UINT32 sum = 0; sum < required;) {
            // A piece is cut short at the end of Samples so that no buffer runs past it; Frame
            // then wraps to 0.
            size_t n = std::min(piece, frames - Frame);
            XAUDIO2_BUFFER b{};
            b.AudioBytes = (UINT32)(n * 2 * Channels);
            b.pAudioData = (const BYTE *)(Samples.data() + Frame * Channels);
            // Stops on the first failed submission, so a voice that refuses buffers does not hold
            // the loop forever.
            if (FAILED(Voice->SubmitSourceBuffer(&b, nullptr))) break;
            Frame = (Frame + n) % frames;
            sum += b.AudioBytes;
        }
    }
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void *) override {}
    void OnBufferEnd(void *) override {}
    void OnLoopEnd(void *) override {}
    void OnVoiceError(void *, HRESULT) override {}
};

void BM_Mix32XAudio2Voices(benchmark::State &state) {
    DSoundMixer_SetManual(1);
    IXAudio2 *xaudio2 = nullptr;
    XAudio2Create(&xaudio2, 0, XAUDIO2_DEFAULT_PROCESSOR);
    IXAudio2MasteringVoice *master = nullptr;
    xaudio2->CreateMasteringVoice(&master, 0, DSOUND_MIXER_RATE, 0, nullptr, nullptr,
                                  AudioCategory_GameEffects);
    // The vector is sized once and never grows, so the &f passed as each voice's callback stays
    // valid.
    std::vector<LoopFeeder> feeders(kVoices);
    for (int v = 0; v < kVoices; v++) {
        LoopFeeder &f = feeders[v];
        // Odd voices are stereo and even voices mono, 16 of each.
        f.Channels = v % 2 ? 2 : 1;
        f.Samples = VoiceSamples(v, f.Channels);
        // 16-bit PCM at the mixer rate; the block align and byte rate follow from 2 bytes per
        // sample per channel.
        WAVEFORMATEX format{WAVE_FORMAT_PCM,
                            (WORD)f.Channels,
                            DSOUND_MIXER_RATE,
                            (DWORD)(DSOUND_MIXER_RATE * 2 * f.Channels),
                            (WORD)(2 * f.Channels),
                            16,
                            0};
        // A maximum frequency ratio of 2.0, with the feeder as the voice's callback.
        xaudio2->CreateSourceVoice(&f.Voice, &format, 0, 2.0f, &f, nullptr, nullptr);
        float volumes[2] = {0.5f, 0.4f};
        // Only as many volumes are used as the voice has channels: mono gets 0.5, and stereo gets
        // 0.5 and 0.4.
        f.Voice->SetChannelVolumes((UINT32)f.Channels, volumes, 0);
        f.Voice->Start(0, 0);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int block = 0; block < DSOUND_MIXER_RATE * kSeconds / kBlock; block++)
            DSoundMixer_Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // The source voices are destroyed before the mastering voice and the engine.
    for (LoopFeeder &f : feeders)
        f.Voice->DestroyVoice();
    master->DestroyVoice();
    xaudio2->Release();
    DSoundMixer_SetManual(0);
}
BENCHMARK(BM_Mix32XAudio2Voices)->Unit(benchmark::kMillisecond);

void BM_Mix32DirectSoundBuffers(benchmark::State &state) {
    DSoundMixer_SetManual(1);
    IDirectSound *ds = nullptr;
    CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&ds);
    ds->Initialize(nullptr);
    std::vector<IDirectSoundBuffer *> buffers;
    for (int v = 0; v < kVoices; v++) {
        // The same voice layout and samples as the XAudio2 benchmark.
        int channels = v % 2 ? 2 : 1;
        std::vector<int16_t> samples = VoiceSamples(v, channels);
        WAVEFORMATEX f{WAVE_FORMAT_PCM,
                       (WORD)channels,
                       DSOUND_MIXER_RATE,
                       (DWORD)(DSOUND_MIXER_RATE * 2 * channels),
                       (WORD)(2 * channels),
                       16,
                       0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x180E2;
        // The buffer size is the sample count times 2 bytes, which is one second of sound.
        desc.dwBufferBytes = (DWORD)(samples.size() * 2);
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void *p1, *p2;
        DWORD n1, n2;
        // Locks the whole buffer and copies only into the first region, the one that starts at
        // offset 0.
        b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
        std::memcpy(p1, samples.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        // DirectSound volume is in hundredths of a decibel, so -600 is 6 dB down.
        b->SetVolume(-600);
        // Looping play keeps every buffer sounding for the whole measurement.
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int block = 0; block < DSOUND_MIXER_RATE * kSeconds / kBlock; block++)
            DSoundMixer_Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    for (IDirectSoundBuffer *b : buffers)
        b->Release();
    ds->Release();
    DSoundMixer_SetManual(0);
}
BENCHMARK(BM_Mix32DirectSoundBuffers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
