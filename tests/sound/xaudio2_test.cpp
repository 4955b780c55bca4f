// The sound device on XAudio2 (the use-XAudio2 setting on, device mode 0):
// sounds play through source voices that the engine feeds piece by piece
// from its own sample memory, mono played as stereo, with their ends,
// loops, overlapping plays, the reading between frames of a slower sound and
// the XAudio2 volume and pan law heard in the mixed output, and 3D voices
// placed, moved and given reverb through X3DAudio; the sends' low-pass
// filters, and the reverb itself: its decay against the time asked for, and
// the records it takes. The mixer runs by hand, so time is exact.
#include "../core/log_capture.h"
#include "DeRav.h"
#include "dsound/dsound_mixer.h"
#include "xaudio2/xaudio2_hooks.h"
#include "sound/sound_internal.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace xaudio2_test {

using namespace soundtest;

namespace {

constexpr int RATE = 44100;

std::vector<uint8_t> ConstantWave16(int frames, int16_t v, int channels = 1) {
    return MakeWave(Fmt(1, channels, RATE, RATE * 2 * channels, 2 * channels, 16),
                    Pcm16(std::vector<int16_t>((size_t)frames * channels, v)));
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t> &frame, int count) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; i++)
        v.insert(v.end(), frame.begin(), frame.end());
    return v;
}

struct XAudio2Device : ::testing::Test {
    void SetUp() override {
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        SOUNDDEVICE.UseXAudio2 = 1;
        ASSERT_EQ(Sound_Initialize(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(Sound_Terminate(), 0);
        EXPECT_EQ(SoundDevice_IsReady(), 0);
        SoundConvert_Terminate();
        SOUNDDEVICE.UseXAudio2 = 0;
        DSoundMixer_SetManual(0);
    }
    std::vector<float> Pull(int frames) {
        std::vector<float> out((size_t)frames * 2);
        for (int done = 0; done < frames; done += 512)
            DSoundMixer_Mix(out.data() + 2 * done, std::min(512, frames - done));
        return out;
    }
    int Load(const std::vector<uint8_t> &wave, int buffers = 1) {
        return LoadSoundMemByMemImage(wave.data(), (int)wave.size(), buffers);
    }
};

TEST_F(XAudio2Device, TheDeviceRunsOnXAudio2) {
    EXPECT_NE(SOUNDDEVICE.XAudio2, nullptr);
    EXPECT_NE(SOUNDDEVICE.MasteringVoice, nullptr);
    EXPECT_EQ(SOUNDDEVICE.DirectSound, nullptr);
    EXPECT_EQ(SOUNDDEVICE.OutputChannels, 2);
    EXPECT_EQ(SoundDevice_IsReady(), 1);
    EXPECT_EQ(SoundDevice_Initialize(), -1) << "a second set-up while open";
}

TEST_F(XAudio2Device, MonoSoundsPlayAsStereoToTheirEnd) {
    struct Case {
        const char *what;
        std::vector<uint8_t> wave;
        float expected;
    } cases[] = {
        {"16-bit mono 0x1234", ConstantWave16(4410, 0x1234), 0x1234 / 32768.0f},
        {"8-bit mono 200", MakeWave(Fmt(1, 1, RATE, RATE, 1, 8), std::vector<uint8_t>(4410, 200)),
         (200 - 128) / 128.0f},
        {"16-bit stereo", ConstantWave16(4410, -8000, 2), -8000 / 32768.0f},
        {"24-bit mono", MakeWave(Fmt(1, 1, RATE, RATE * 3, 3, 24), Repeat({0x56, 0x34, 0x92}, 4410)),
         (float)((int32_t)0x92345600 / 2147483648.0)},
        {"32-bit mono", MakeWave(Fmt(1, 1, RATE, RATE * 4, 4, 32), Repeat({0x00, 0x00, 0x00, 0x30}, 4410)),
         0.375f},
    };
    for (const Case &c : cases) {
        int sound = Load(c.wave);
        ASSERT_NE(sound, -1) << c.what;
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0) << c.what;
        EXPECT_EQ(IsSoundHandlePlaying(sound), 1) << c.what;
        std::vector<float> out = Pull(4410 + 1000);
        // Every frame of the sound, on both sides, then nothing.
        for (int i = 0; i < 4410; i += 441) {
            EXPECT_NEAR(out[2 * i], c.expected, 1e-4) << c.what << " frame " << i;
            EXPECT_NEAR(out[2 * i + 1], c.expected, 1e-4) << c.what << " frame " << i;
        }
        EXPECT_NEAR(out[2 * 4409], c.expected, 1e-4) << c.what << ": the last frame is cut";
        EXPECT_EQ(Rms(out, 2 * 4410 + 2), 0.0) << c.what;
        EXPECT_EQ(IsSoundHandlePlaying(sound), 0) << c.what;
        DeleteAnyHandle(sound);
    }
}

TEST_F(XAudio2Device, LoopsUntilStoppedAndPlaysAgainFromTheTop) {
    // A rising ramp of 1000 frames: the loop's wrap shows as a fall.
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[i] = (int16_t)(i * 30);
    int sound = Load(MakeWave(Fmt(1, 1, RATE, RATE * 2, 2, 16), Pcm16(ramp)));
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    std::vector<float> out = Channel(Pull(3500), 2, 0);
    for (int i = 0; i < 3500; i += 97)
        EXPECT_NEAR(out[i], (i % 1000) * 30 / 32768.0f, 1e-4) << i;
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    ASSERT_EQ(StopSoundHandle(sound), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    EXPECT_EQ(Rms(Pull(1000)), 0.0);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    out = Channel(Pull(1500), 2, 0);
    EXPECT_NEAR(out[10], 300 / 32768.0f, 1e-4);
    EXPECT_EQ(Rms(out, 1001), 0.0) << "a one-shot play went on";
}

TEST_F(XAudio2Device, OverlappingPlaysAllSound) {
    int sound = Load(ConstantWave16(8820, 3000), 3);
    ASSERT_NE(sound, -1);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
        std::vector<float> out = Pull(100);
        EXPECT_NEAR(out[2 * 50], (i + 1) * 3000 / 32768.0f, 1e-4) << i + 1 << " plays";
    }
}

TEST_F(XAudio2Device, VolumeAndPanFollowTheVoiceGainLaw) {
    struct Case {
        int level, pan;
        float left, right;
    } cases[] = {
        {255, 0, 1.0f, 1.0f},
        {128, 0, 0.17865f, 0.17865f},  // -1496 cB on every channel
        {255, 5000, 0.0031623f, 1.0f}, // the left channel 50 dB down
        {255, -2000, 1.0f, 0.1f},      // the right channel 20 dB down
    };
    int sound = Load(ConstantWave16(RATE, 16000, 2));
    ASSERT_NE(sound, -1);
    const float full = 16000 / 32768.0f;
    for (const Case &c : cases) {
        ASSERT_EQ(SetSoundHandleVolume(c.level, sound), 0);
        ASSERT_EQ(SetSoundHandlePan(c.pan, sound), 0);
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
        std::vector<float> out = Pull(1000);
        EXPECT_NEAR(out[2 * 500] / full, c.left, c.left * 0.01f) << c.level << " " << c.pan;
        EXPECT_NEAR(out[2 * 500 + 1] / full, c.right, c.right * 0.01f) << c.level << " " << c.pan;
        StopSoundHandle(sound);
    }
}

// A sound below the mixer's rate is read between its frames, on each side
// from its own channel: a rising ramp on the left and a falling one of
// another slope on the right come out as the same ramps at the output's
// times, also across the pieces in which the engine feeds the voice.
TEST_F(XAudio2Device, SlowerSoundsAreInterpolatedOnBothChannels) {
    const int frames = 3000;
    std::vector<int16_t> samples(2 * (size_t)frames);
    for (int i = 0; i < frames; i++) {
        samples[2 * (size_t)i] = (int16_t)(i * 10);
        samples[2 * (size_t)i + 1] = (int16_t)(20000 - i * 7);
    }
    for (int rate : {22050, 32000}) {
        int sound = Load(MakeWave(Fmt(1, 2, rate, rate * 4, 4, 16), Pcm16(samples)));
        ASSERT_NE(sound, -1) << rate;
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0) << rate;
        // Up to the output frame that reads the last source frame.
        const int outFrames = (int)((int64_t)(frames - 1) * RATE / rate);
        std::vector<float> out = Pull(outFrames);
        int wrong[2] = {-1, -1};
        for (int i = 0; i < outFrames; i++) {
            double at = (double)i * rate / RATE;
            double expected[2] = {at * 10 / 32768.0, (20000 - at * 7) / 32768.0};
            for (int side = 0; side < 2; side++)
                if (wrong[side] < 0 && std::fabs(out[2 * (size_t)i + side] - expected[side]) > 1e-5)
                    wrong[side] = i;
        }
        EXPECT_EQ(wrong[0], -1) << rate << " Hz: the left side is first wrong at output frame " << wrong[0];
        EXPECT_EQ(wrong[1], -1) << rate << " Hz: the right side is first wrong at output frame " << wrong[1];
        DeleteAnyHandle(sound);
    }
}

// A 3D sound: loaded with the module's 3D flag, placed and moving as given
// (the listener stands at the origin looking along z, x to the right).
int Load3D(const std::vector<uint8_t> &wave, const float *position, const float *velocity) {
    SOUNDSYS.Create3DFlag = 1;
    int sound = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    SOUNDSYS.Create3DFlag = 0;
    if (sound == -1) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(sound);
    for (int i = 0; i < 3; i++) {
        s->Position3D[i] = position[i];
        s->Velocity3D[i] = velocity[i];
    }
    return sound;
}

// Each side's level against the sound's own: the volume curve falls from 1
// at the listener to 0 at 14 units, the listener's cone takes a quarter off
// behind (none within 75 degrees of ahead), the direction pans at equal power
// and fades to the centre within 2 units. Measured before the reverb's first
// reflection (162 ms) arrives.
TEST_F(XAudio2Device, Voices3DArePannedAndAttenuatedAsTheListenerHearsThem) {
    const double pi = 3.14159265358979;
    const double sideCone = 1 - (pi / 2 - 75 * pi / 180) / (165 * pi / 180 - 75 * pi / 180) * 0.25;
    struct Case {
        const char *what;
        float position[3];
        double left, right;
    } cases[] = {
        {"ahead at 7", {0, 0, 7}, 0.5 * std::sqrt(0.5), 0.5 * std::sqrt(0.5)},
        {"left at 7", {-7, 0, 0}, 0.5 * sideCone, 0},
        {"right at 7", {7, 0, 0}, 0, 0.5 * sideCone},
        {"30 degrees left at 7", {-3.5f, 0, 6.0621778f}, 0.5 * std::cos(pi / 8), 0.5 * std::sin(pi / 8)},
        {"left at 1, inside the inner radius",
         {-1, 0, 0},
         std::cos(pi / 8) * 13 / 14 * sideCone,
         std::sin(pi / 8) * 13 / 14 * sideCone},
        {"ahead at 20, past the curve", {0, 0, 20}, 0, 0},
    };
    const float still[3] = {0, 0, 0};
    const double level = 16000 / 32768.0;
    for (const Case &c : cases) {
        int sound = Load3D(ConstantWave16(RATE, 16000), c.position, still);
        ASSERT_NE(sound, -1) << c.what;
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0) << c.what;
        std::vector<float> out = Pull(4410);
        double l = 0, r = 0;
        for (int i = 1000; i < 4000; i++) {
            l += out[2 * (size_t)i];
            r += out[2 * (size_t)i + 1];
        }
        EXPECT_NEAR(l / 3000 / level, c.left, 2e-3) << c.what;
        EXPECT_NEAR(r / 3000 / level, c.right, 2e-3) << c.what;
        DeleteAnyHandle(sound);
    }
}

// Crossings of zero upwards per second over `frames` frames from `at`.
double Frequency(const std::vector<float> &v, size_t at, size_t frames) {
    int first = -1, last = -1, count = 0;
    for (size_t i = at + 1; i < at + frames; i++)
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (first < 0) first = (int)i;
            last = (int)i;
            count++;
        }
    return count > 1 ? (count - 1) * (double)RATE / (last - first) : 0;
}

// A voice that closes in at a tenth of the speed of sound plays 10/9 as
// high, one that moves away 10/11 as high, and a still one unchanged.
TEST_F(XAudio2Device, VoicesMovingTowardsTheListenerPlayHigher) {
    std::vector<int16_t> sine(RATE);
    for (int i = 0; i < RATE; i++)
        sine[i] = (int16_t)(12000 * std::sin(2 * M_PI * 441.0 * i / RATE));
    const float c = 343.5f;
    struct Case {
        const char *what;
        float velocity[3];
        double ratio;
    } cases[] = {
        {"still", {0, 0, 0}, 1.0},
        {"closing in", {0, 0, -c / 10}, 10.0 / 9.0},
        {"moving away", {0, 0, c / 10}, 10.0 / 11.0},
        {"passing across", {c / 10, 0, 0}, 1.0},
    };
    const float position[3] = {0, 0, 5};
    for (const Case &k : cases) {
        int sound = Load3D(MakeWave(Fmt(1, 1, RATE, RATE * 2, 2, 16), Pcm16(sine)), position, k.velocity);
        ASSERT_NE(sound, -1) << k.what;
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0) << k.what;
        std::vector<float> left = Channel(Pull(6000), 2, 0);
        EXPECT_NEAR(Frequency(left, 500, 5000), 441.0 * k.ratio, 2.0) << k.what;
        DeleteAnyHandle(sound);
    }
}

// Straight ahead of the listener or straight behind, whichever way it
// faces and however far, the direction's cosine may round a step past 1 or
// -1; an emitter there still gets finite levels, the cones' values for a
// head-on or a back-to-back line: the engine's listener cone (1 ahead, 0.75
// behind) and an emitter cone of 1 inside a right angle and 0.5 outside its
// three quarters, the emitter facing the listener from ahead and turned away
// behind.
TEST_F(XAudio2Device, EmittersStraightAheadOrBehindGetFiniteLevels) {
    const float fronts[][3] = {{0, 0, 1},
                               {0.2425356f, 0, 0.9701425f},
                               {0.5773503f, 0, 0.8164966f},
                               {-0.4472136f, 0, 0.8944272f},
                               {0.7071068f, 0, -0.7071068f}};
    X3DAUDIO_CONE emitterCone = {(float)M_PI / 2, (float)M_PI * 1.5f, 1.0f, 0.5f, 0, 0, 1, 1};
    const double side = std::sqrt(0.5);
    for (const float *f : fronts)
        for (float listenerAt : {0.0f, 1.3f})
            for (int step = 2; step <= 60; step++)
                for (int behind = 0; behind < 2; behind++) {
                    const float distance = step * 0.5f * (behind ? -1.0f : 1.0f);
                    X3DAUDIO_LISTENER listener = SOUNDDEVICE.Listener;
                    listener.OrientFront = {f[0], f[1], f[2]};
                    listener.Position = {listenerAt * f[0], listenerAt * f[1], listenerAt * f[2]};
                    X3DAUDIO_EMITTER e{};
                    e.pCone = &emitterCone;
                    e.OrientFront = {-f[0], -f[1], -f[2]};
                    e.OrientTop = {0, 1, 0};
                    e.Position = {listener.Position.x + distance * f[0],
                                  listener.Position.y + distance * f[1],
                                  listener.Position.z + distance * f[2]};
                    e.ChannelCount = 1;
                    e.CurveDistanceScaler = 1000; // a level of 1 at every distance here
                    e.DopplerScaler = 1;
                    float matrix[2] = {-1, -1};
                    X3DAUDIO_DSP_SETTINGS dsp{};
                    dsp.pMatrixCoefficients = matrix;
                    dsp.SrcChannelCount = 1;
                    dsp.DstChannelCount = 2;
                    SOUNDDEVICE.X3DAudioCalculateFunc(
                        SOUNDDEVICE.X3DInstance, &listener, &e,
                        X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_EMITTER_ANGLE, &dsp);
                    const double level = behind ? 0.75 * 0.5 * side : side;
                    const double angle = behind ? M_PI : 0;
                    const std::string what = "front (" + std::to_string(f[0]) + ", " + std::to_string(f[2]) +
                                             ") from " + std::to_string(listenerAt) + ", " +
                                             std::to_string(distance) + " along it";
                    EXPECT_NEAR(matrix[0], level, 1e-5) << what;
                    EXPECT_NEAR(matrix[1], level, 1e-5) << what;
                    EXPECT_NEAR(dsp.EmitterToListenerAngle, angle, 1e-3) << what;
                }
}

// One channel of floats at the mixer's rate, the source voices' format here.
WAVEFORMATEX MonoFloatAtMixerRate() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 1;
    f.nSamplesPerSec = DSOUND_MIXER_RATE;
    f.wBitsPerSample = 32;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * DSOUND_MIXER_RATE;
    return f;
}

// A low-pass filter on a send takes the high tones out of what reaches that
// destination, the master and a submix alike, and leaves the low ones; at
// its top frequency it passes everything.
TEST_F(XAudio2Device, ASendsLowPassFilterTakesOutTheHighTones) {
    IXAudio2SubmixVoice *submix = nullptr;
    ASSERT_EQ(SOUNDDEVICE.XAudio2->CreateSubmixVoice(&submix, 1, DSOUND_MIXER_RATE, 0, 0, nullptr, nullptr),
              S_OK);
    const WAVEFORMATEX f = MonoFloatAtMixerRate();
    struct Case {
        const char *what;
        double tone, cutoff; // Hz; a cut-off of 0 leaves the filter at its top
        double low, high;    // the bounds of the level that comes through
    } cases[] = {
        {"200 Hz under a 1 kHz cut", 200, 1000, 0.9, 1.1},
        {"8 kHz over a 1 kHz cut", 8000, 1000, 0, 0.03},
        {"3 kHz over a 300 Hz cut", 3000, 300, 0, 0.02},
        {"8 kHz through the open filter", 8000, 0, 0.999, 1.001},
    };
    const int frames = DSOUND_MIXER_RATE / 5;
    for (bool toSubmix : {false, true})
        for (const Case &c : cases) {
            std::string what = std::string(c.what) + (toSubmix ? ", to a submix" : ", to the master");
            std::vector<float> tone((size_t)frames);
            for (int i = 0; i < frames; i++)
                tone[(size_t)i] = (float)(0.5 * std::sin(2 * M_PI * c.tone * i / DSOUND_MIXER_RATE));
            XAUDIO2_SEND_DESCRIPTOR send = {XAUDIO2_SEND_USEFILTER, toSubmix
                                                                        ? static_cast<IXAudio2Voice *>(submix)
                                                                        : SOUNDDEVICE.MasteringVoice};
            XAUDIO2_VOICE_SENDS sends = {1, &send};
            IXAudio2SourceVoice *voice = nullptr;
            ASSERT_EQ(SOUNDDEVICE.XAudio2->CreateSourceVoice(&voice, &f, 0, 2.0f, nullptr, &sends, nullptr),
                      S_OK);
            XAUDIO2_FILTER_PARAMETERS filter = {
                LowPassFilter,
                c.cutoff > 0 ? 2.0f * (float)std::sin(M_PI * c.cutoff / DSOUND_MIXER_RATE) : 1.0f, 1.0f};
            EXPECT_EQ(voice->SetOutputFilterParameters(send.pOutputVoice, &filter, 0), S_OK) << what;
            XAUDIO2_BUFFER b{};
            b.AudioBytes = (UINT32)(tone.size() * 4);
            b.pAudioData = (const BYTE *)tone.data();
            ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
            ASSERT_EQ(voice->Start(0, 0), S_OK);
            std::vector<float> out = Pull(frames);
            voice->DestroyVoice();
            // After the filter has settled, on each side.
            const double in = Rms(tone, (size_t)frames / 2);
            for (int channel = 0; channel < 2; channel++) {
                double level = Rms(Channel(out, 2, channel), (size_t)frames / 2) / in;
                EXPECT_GE(level, c.low) << what << ", channel " << channel;
                EXPECT_LE(level, c.high) << what << ", channel " << channel;
            }
        }
    submix->DestroyVoice();
}

// A 3D voice's reverb: after a 10-ms burst, silence until the first
// reflection (preset 0 delays it 162 ms), then a tail that falls by 60 dB in
// the preset's decay time of 1.49 s; a plain voice has no tail.
TEST_F(XAudio2Device, ReverbAddsATailOfThePresetsDecayTime) {
    std::vector<int16_t> burst(441, 16000);
    burst.resize(RATE / 10, 0);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, RATE, RATE * 2, 2, 16), Pcm16(burst));
    const float position[3] = {0, 0, 3}, still[3] = {0, 0, 0};
    int sound = Load3D(wave, position, still);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    std::vector<float> left = Channel(Pull(RATE * 3 / 2), 2, 0);
    EXPECT_GT(Rms(left, 0, 441), 0.1) << "the burst itself";
    EXPECT_LT(Rms(left, 600, (size_t)(0.16 * RATE) - 600), 1e-6) << "something before the first reflection";
    EXPECT_GT(Rms(left, (size_t)(0.16 * RATE), (size_t)(0.1 * RATE)), 1e-4) << "no reverb";
    // The slope of the level in decibels over 0.4 s to 1.2 s, by least squares.
    std::vector<double> t, db;
    for (double at = 0.4; at < 1.2; at += 0.05) {
        t.push_back(at);
        db.push_back(20 * std::log10(Rms(left, (size_t)(at * RATE), (size_t)(0.05 * RATE))));
    }
    double mt = 0, md = 0;
    for (size_t i = 0; i < t.size(); i++) {
        mt += t[i] / t.size();
        md += db[i] / t.size();
    }
    double num = 0, den = 0;
    for (size_t i = 0; i < t.size(); i++) {
        num += (t[i] - mt) * (db[i] - md);
        den += (t[i] - mt) * (t[i] - mt);
    }
    double slope = num / den; // dB per second
    ASSERT_LT(slope, 0) << "the tail does not decay";
    EXPECT_NEAR(-60 / slope, 1.49, 1.49 * 0.15) << "the time to fall by 60 dB";
    DeleteAnyHandle(sound);

    int plain = Load(wave);
    ASSERT_NE(plain, -1);
    ASSERT_EQ(PlaySoundHandle(plain, 1, 1), 0);
    left = Channel(Pull(RATE / 2), 2, 0);
    EXPECT_EQ(Rms(left, 600, (size_t)(0.4 * RATE)), 0.0) << "a plain voice rings on";
}

// A stopped 3D voice's reverb rings on for 3 seconds of the play-check pass,
// then is switched off.
TEST_F(XAudio2Device, AStoppedVoicesReverbIsSwitchedOffAfterThreeSeconds) {
    const float position[3] = {0, 0, 3}, still[3] = {0, 0, 0};
    int sound = Load3D(ConstantWave16(RATE, 8000), position, still);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    SOUNDBUFFER *b = &Sound_GetHandleData(sound)->Buffer[0];
    EXPECT_EQ(SoundBufferPlatform_CheckReverbStop(b), 0) << "while it plays";
    ASSERT_EQ(SoundBuf_Stop(b, 0), 0);
    EXPECT_EQ(SoundBufferPlatform_CheckReverbStop(b), 0);
    EXPECT_EQ(b->StopState, 2);
    b->StopTime -= 3000; // three seconds on
    EXPECT_EQ(SoundBufferPlatform_CheckReverbStop(b), -1);
    EXPECT_EQ(b->StopState, 0);
    DeleteAnyHandle(sound);
}

// A reverb on a mono submix voice of the device's XAudio2, fed by a float
// voice that sends to it alone, so that the mix holds the effect's output
// only.
struct ReverbRig {
    IUnknown *Effect = nullptr;
    IXAudio2SubmixVoice *Submix = nullptr;
    IXAudio2SourceVoice *Voice = nullptr;
    HRESULT Made = E_FAIL;
    ReverbRig() {
        if (FAILED(SOUNDDEVICE.CreateAudioReverbFunc(&Effect))) return;
        XAUDIO2_EFFECT_DESCRIPTOR effect = {Effect, TRUE, 1};
        XAUDIO2_EFFECT_CHAIN chain = {1, &effect};
        if (FAILED(Made = SOUNDDEVICE.XAudio2->CreateSubmixVoice(&Submix, 1, DSOUND_MIXER_RATE, 0, 0, nullptr,
                                                                 &chain)))
            return;
        const WAVEFORMATEX f = MonoFloatAtMixerRate();
        XAUDIO2_SEND_DESCRIPTOR send = {0, Submix};
        XAUDIO2_VOICE_SENDS sends = {1, &send};
        Made = SOUNDDEVICE.XAudio2->CreateSourceVoice(&Voice, &f, 0, 2.0f, nullptr, &sends, nullptr);
    }
    ~ReverbRig() {
        if (Voice) Voice->DestroyVoice();
        if (Submix) Submix->DestroyVoice();
        if (Effect) Effect->Release();
    }
    HRESULT Set(const XAUDIO2FX_REVERB_PARAMETERS &p) {
        return Submix->SetEffectParameters(0, &p, sizeof p, 0);
    }
};

// The reverb's answer to a unit impulse, `seconds` long (the stereo mix).
std::vector<float> ImpulseResponse(ReverbRig &rig, double seconds) {
    static const float impulse = 1.0f;
    XAUDIO2_BUFFER b{};
    b.AudioBytes = 4;
    b.pAudioData = (const BYTE *)&impulse;
    EXPECT_EQ(rig.Voice->SubmitSourceBuffer(&b, nullptr), S_OK);
    EXPECT_EQ(rig.Voice->Start(0, 0), S_OK);
    const int frames = (int)(seconds * DSOUND_MIXER_RATE);
    std::vector<float> mix((size_t)frames * 2);
    for (int done = 0; done < frames; done += 4096)
        DSoundMixer_Mix(mix.data() + 2 * done, std::min(4096, frames - done));
    return mix;
}

// The time to fall by 60 dB, as a room acoustician measures it: Schroeder's
// backward integral of the stereo response's energy, a least-squares line
// through its course from -5 to -25 dB, extrapolated to -60 dB. 0 when the
// response never falls that far.
double ReverbTime(const std::vector<float> &stereo) {
    const size_t frames = stereo.size() / 2;
    std::vector<double> remaining(frames + 1, 0.0);
    for (size_t i = frames; i-- > 0;)
        remaining[i] = remaining[i + 1] + (double)stereo[2 * i] * stereo[2 * i] +
                       (double)stereo[2 * i + 1] * stereo[2 * i + 1];
    if (!(remaining[0] > 0)) return 0;
    double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    bool reached = false;
    for (size_t i = 0; i < frames; i++) {
        double level = 10 * std::log10(remaining[i] / remaining[0]);
        if (level > -5) continue;
        if (level < -25) {
            reached = true;
            break;
        }
        double t = (double)i / DSOUND_MIXER_RATE;
        n++;
        sumT += t;
        sumL += level;
        sumTT += t * t;
        sumTL += t * level;
    }
    if (!reached || n < 2) return 0;
    double slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
    return slope < 0 ? -60 / slope : 0;
}

// The late field falls by 60 dB in the decay time asked for, short rooms as
// much as long ones, and so does every room the engine offers.
TEST_F(XAudio2Device, TheReverbDecaysInItsDecayTime) {
    ReverbRig rig;
    ASSERT_EQ(rig.Made, S_OK);
    XAUDIO2FX_REVERB_PARAMETERS room{};
    room.WetDryMix = 100;
    room.ReflectionsDelay = 5;
    room.ReverbDelay = 5;
    room.RearDelay = 5;
    room.PositionLeft = room.PositionRight = 6;
    room.PositionMatrixLeft = room.PositionMatrixRight = 27;
    room.EarlyDiffusion = room.LateDiffusion = 15;
    room.LowEQGain = 8;
    room.LowEQCutoff = 4;
    room.HighEQGain = 8;
    room.HighEQCutoff = 4;
    room.RoomFilterFreq = 5000;
    room.ReflectionsGain = -100;
    room.Density = 100;
    room.RoomSize = 100;
    struct Case {
        std::string what;
        XAUDIO2FX_REVERB_PARAMETERS p;
    };
    std::vector<Case> cases;
    for (float decay : {0.1f, 0.17f, 0.3f, 0.5f, 1.0f, 3.0f}) {
        cases.push_back({"decay " + std::to_string(decay), room});
        cases.back().p.DecayTime = decay;
    }
    for (int i = 0; i < 30; i++)
        cases.push_back({"preset " + std::to_string(i), SOUNDDEVICE.ReverbPresets[i]});
    for (const Case &c : cases) {
        ASSERT_EQ(rig.Set(c.p), S_OK) << c.what;
        // Long enough to fall well past -25 dB after the delays.
        double seconds = 0.75 * c.p.DecayTime + (c.p.ReflectionsDelay + c.p.ReverbDelay) / 1000.0 + 0.1;
        double measured = ReverbTime(ImpulseResponse(rig, seconds));
        EXPECT_NEAR(measured, c.p.DecayTime, 0.15 * c.p.DecayTime) << c.what;
    }
}

// Every room the engine offers is a record the reverb takes as the engine
// hands it over and holds as given, and the engine's own copy of the preset
// says the same.
TEST_F(XAudio2Device, EveryPresetIsAcceptedAndHeldAsGiven) {
    ReverbRig rig;
    ASSERT_EQ(rig.Made, S_OK);
    for (int i = 0; i < 30; i++) {
        const XAUDIO2FX_REVERB_PARAMETERS &preset = SOUNDDEVICE.ReverbPresets[i];
        EXPECT_EQ(rig.Set(preset), S_OK) << "preset " << i;
        XAUDIO2FX_REVERB_PARAMETERS held;
        ASSERT_TRUE(XAudio2_GetReverbParameters(rig.Effect, &held));
        EXPECT_EQ(std::memcmp(&held, &preset, sizeof held), 0) << "preset " << i;
        uint8_t handed[56];
        std::memset(handed, 0xEE, sizeof handed);
        ASSERT_EQ(SoundDevice_GetPresetReverbParam(handed, i), 0);
        EXPECT_EQ(std::memcmp(handed, &preset, 52), 0) << "preset " << i;
        EXPECT_EQ(handed[52], 0xEE) << "more than the 52 bytes of preset " << i;
    }
}

// The reverb checks a record against XAudio2's ranges: each edge is taken
// and a step past it refuses the whole record, leaving the one before.
TEST_F(XAudio2Device, TheReverbRefusesValuesOutOfXAudio2sRanges) {
    ReverbRig rig;
    ASSERT_EQ(rig.Made, S_OK);
    typedef void (*CHANGE)(XAUDIO2FX_REVERB_PARAMETERS &);
    // clang-format off
#define ROW(field, value, taken) \
    {#field " " #value, [](XAUDIO2FX_REVERB_PARAMETERS &p) { p.field = value; }, taken}
    // clang-format on
    struct Case {
        const char *what;
        CHANGE change;
        bool taken;
    } cases[] = {
        ROW(WetDryMix, 0, true),
        ROW(WetDryMix, 100, true),
        ROW(WetDryMix, 100.01f, false),
        ROW(WetDryMix, -0.01f, false),
        ROW(WetDryMix, NAN, false),
        ROW(ReflectionsDelay, 300, true),
        ROW(ReflectionsDelay, 301, false),
        ROW(ReverbDelay, 85, true),
        ROW(ReverbDelay, 86, false),
        ROW(RearDelay, 5, true),
        ROW(RearDelay, 6, false),
        ROW(PositionLeft, 30, true),
        ROW(PositionLeft, 31, false),
        ROW(PositionRight, 31, false),
        ROW(PositionMatrixLeft, 30, true),
        ROW(PositionMatrixLeft, 31, false),
        ROW(PositionMatrixRight, 31, false),
        ROW(EarlyDiffusion, 15, true),
        ROW(EarlyDiffusion, 16, false),
        ROW(LateDiffusion, 0, true),
        ROW(LateDiffusion, 16, false),
        ROW(LowEQGain, 12, true),
        ROW(LowEQGain, 13, false),
        ROW(LowEQCutoff, 9, true),
        ROW(LowEQCutoff, 10, false),
        ROW(HighEQGain, 8, true),
        ROW(HighEQGain, 9, false),
        ROW(HighEQCutoff, 14, true),
        ROW(HighEQCutoff, 15, false),
        ROW(RoomFilterFreq, 20, true),
        ROW(RoomFilterFreq, 20000, true),
        ROW(RoomFilterFreq, 19.9f, false),
        ROW(RoomFilterFreq, 20001, false),
        ROW(RoomFilterMain, -100, true),
        ROW(RoomFilterMain, -100.1f, false),
        ROW(RoomFilterMain, 0.1f, false),
        ROW(RoomFilterHF, -100, true),
        ROW(RoomFilterHF, 0.1f, false),
        ROW(ReflectionsGain, 20, true),
        ROW(ReflectionsGain, 20.1f, false),
        ROW(ReflectionsGain, -100.1f, false),
        ROW(ReverbGain, -100, true),
        ROW(ReverbGain, 20.1f, false),
        ROW(DecayTime, 0.1f, true),
        ROW(DecayTime, 1000, true),
        ROW(DecayTime, 0.099f, false),
        ROW(DecayTime, NAN, false),
        ROW(Density, 0, true),
        ROW(Density, 100.1f, false),
        ROW(Density, -0.1f, false),
        ROW(RoomSize, 1, true),
        ROW(RoomSize, 100, true),
        ROW(RoomSize, 0.9f, false),
        ROW(RoomSize, 100.1f, false),
        ROW(DisableLateField, 1, true),
        ROW(DisableLateField, 2, false),
    };
#undef ROW
    const XAUDIO2FX_REVERB_PARAMETERS base = SOUNDDEVICE.ReverbPresets[2];
    for (const Case &c : cases) {
        ASSERT_EQ(rig.Set(base), S_OK) << c.what;
        XAUDIO2FX_REVERB_PARAMETERS p = base;
        c.change(p);
        HRESULT hr = rig.Set(p);
        XAUDIO2FX_REVERB_PARAMETERS held;
        ASSERT_TRUE(XAudio2_GetReverbParameters(rig.Effect, &held));
        if (c.taken) {
            EXPECT_EQ(hr, S_OK) << c.what;
            EXPECT_EQ(std::memcmp(&held, &p, sizeof held), 0) << c.what;
        } else {
            EXPECT_TRUE(FAILED(hr)) << c.what;
            EXPECT_EQ(std::memcmp(&held, &base, sizeof held), 0) << c.what << " changed the reverb";
        }
    }
    // A record of another size, or none.
    EXPECT_TRUE(FAILED(rig.Submix->SetEffectParameters(0, &base, 52, 0)));
    EXPECT_TRUE(FAILED(rig.Submix->SetEffectParameters(0, nullptr, sizeof base, 0)));
    XAUDIO2FX_REVERB_PARAMETERS held;
    ASSERT_TRUE(XAudio2_GetReverbParameters(rig.Effect, &held));
    EXPECT_EQ(std::memcmp(&held, &base, sizeof held), 0);
}

TEST(XAudio2DeviceLog, TheSetUpSaysWhichLibraryItUses) {
    LogCapture log;
    DSoundMixer_SetManual(1);
    SoundConvert_Initialize();
    SOUNDDEVICE.UseXAudio2 = 1;
    ASSERT_EQ(Sound_Initialize(), 0);
    EXPECT_EQ(Sound_Terminate(), 0);
    SoundConvert_Terminate();
    SOUNDDEVICE.UseXAudio2 = 0;
    DSoundMixer_SetManual(0);
    std::u16string text = log.Text();
    EXPECT_NE(text.find(u"XAudio2_8.dll を使用します"), std::u16string::npos);
    EXPECT_NE(text.find(u"成功 Ver2.8"), std::u16string::npos);
    EXPECT_NE(text.find(u"XAudio2 の初期化は正常に終了しました"), std::u16string::npos);
    EXPECT_EQ(text.find(u"DirectSound の初期化を行います"), std::u16string::npos);
}

} // namespace

} // namespace xaudio2_test
