// The resampler and the time stretcher, measured on pure tones: resampling
// keeps a tone's frequency over the new length (so its pitch changes when
// played at the old rate), stretching changes the length and keeps the
// frequency; loads with a pitch change or a time stretch give sounds that
// measure the same way.
#include "DeRav.h"
#include "dsound/dsound_mixer.h"
#include "sound/soft_sound.h"
#include "sound_manual_mixer.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace soundtest;

namespace {

// A tone's frequency in cycles per frame from its upward zero crossings
// (linearly interpolated), over [from, to).
double CyclesPerFrame(const std::vector<float> &v, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < v.size(); i++) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            double at = (double)(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
            if (first < 0) first = at;
            last = at;
            crossings++;
        }
    }
    return crossings > 1 ? (crossings - 1) / (last - first) : 0;
}

// The index one past the last sample louder than the threshold.
size_t SoundingLength(const std::vector<float> &v, float threshold = 0.02f) {
    size_t n = v.size();
    while (n > 0 && std::fabs(v[n - 1]) <= threshold)
        n--;
    return n;
}

struct Transforms : SoundOnManualMixer {
    // A storage holding a tone of hz (channel c at hz × (c + 1)) at 0.5 of full scale.
    static int Tone(int bits, int channels, int frames, double hz, int rate = 44100) {
        int isFloat = bits == 32;
        int h = SoftSound_CreateStorage(channels, bits, rate, frames, isFloat);
        for (int i = 0; i < frames; i++)
            for (int c = 0; c < channels; c++) {
                double v = 0.5 * std::sin(2 * M_PI * hz * (c + 1) * i / rate);
                size_t k = (size_t)i * channels + c;
                void *p = SoftSound_GetSamples(h);
                if (bits == 32)
                    ((float *)p)[k] = (float)v;
                else if (bits == 16)
                    ((int16_t *)p)[k] = (int16_t)std::lround(v * 32767);
                else
                    ((uint8_t *)p)[k] = (uint8_t)std::lround(128 + v * 127);
            }
        return h;
    }
    // One channel as floats in -1..1 (8-bit around 128, as the stretcher sees it).
    static std::vector<float> Read(int h, int channel) {
        int channels = 0, bits = 0;
        SoftSound_GetFormat(h, &channels, &bits, nullptr, nullptr);
        int frames = SoftSound_GetFrameCount(h);
        std::vector<float> out((size_t)frames);
        const void *p = SoftSound_GetSamples(h);
        for (int i = 0; i < frames; i++) {
            size_t k = (size_t)i * channels + channel;
            out[i] = bits == 32   ? ((const float *)p)[k]
                     : bits == 16 ? ((const int16_t *)p)[k] / 32768.0f
                                  : (((const uint8_t *)p)[k] - 128) / 128.0f;
        }
        return out;
    }
};

TEST_F(Transforms, ResamplingKeepsTheToneAndItsLevelOverTheNewLength) {
    struct Row {
        int bits, channels, from, to;
    } rows[] = {
        {32, 1, 44100, 48000},
        {32, 2, 44100, 22050},
        {16, 2, 22050, 44100},
        {8, 1, 44100, 32000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.bits << " bits, " << r.from << " to " << r.to);
        const double hz = 441.0;
        int src = Tone(r.bits, r.channels, r.from, hz);
        int dst = SoftSound_CreateStorage(r.channels, r.bits, 44100, r.to, r.bits == 32);
        ASSERT_EQ(SoftSound_Resample(src, dst), 0);
        for (int c = 0; c < r.channels; c++) {
            std::vector<float> out = Read(dst, c);
            // The same number of cycles over the whole: the frequency scales with the length.
            double expected = hz * (c + 1) * r.from / 44100.0 / r.to;
            EXPECT_NEAR(CyclesPerFrame(out, 0, out.size()) / expected, 1.0, 0.002) << "channel " << c;
            // Away from the edges (where fewer taps fall inside the source) the
            // output is the tone itself, up to the kernel's and the format's
            // error. Output frame j lies at source position (j + 1) × from ÷ to:
            // each frame is taken after its position has been stepped.
            double worst = 0;
            double tolerance = r.bits == 8 ? 0.02 : 0.002;
            for (int j = r.to / 20; j < r.to - r.to / 20; j++) {
                double ideal = 0.5 * std::sin(2 * M_PI * expected * (j + 1));
                worst = std::max(worst, std::fabs(out[j] - ideal));
            }
            EXPECT_LT(worst, tolerance) << "channel " << c;
        }
        SoftSound_Delete(src);
        SoftSound_Delete(dst);
    }
}

TEST_F(Transforms, StretchingChangesTheLengthAndKeepsTheFrequency) {
    struct Row {
        int bits, channels, from, to;
        double hz;
    } rows[] = {
        {32, 1, 22050, 33075, 441}, // 1.5 times
        {16, 2, 22050, 11025, 300}, // half
        {8, 1, 11025, 22050, 500},  // twice
        {32, 1, 22050, 55125, 441}, // 2.5 times: advances shorter than a period
        {16, 1, 22050, 7350, 441},  // a third
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.bits << " bits, " << r.from << " to " << r.to);
        int src = Tone(r.bits, r.channels, r.from, r.hz);
        int dst = SoftSound_CreateStorage(r.channels, r.bits, 44100, r.to, r.bits == 32);
        ASSERT_EQ(SoftSound_TimeStretch(src, dst), 0);
        for (int c = 0; c < r.channels; c++) {
            std::vector<float> out = Read(dst, c);
            double expected = r.hz * (c + 1) / 44100.0;
            size_t sounding = SoundingLength(out);
            EXPECT_NEAR(CyclesPerFrame(out, 0, sounding) / expected, 1.0, 0.01) << "channel " << c;
            // The tone lasts the new length, give or take the longest period.
            EXPECT_NEAR((double)sounding, (double)r.to, 882.0 * 2) << "channel " << c;
            // No splice leaves a gap or a jump: neighbours differ no more than
            // the tone's own slope allows (plus the format's step).
            double slope = 0.5 * 2 * M_PI * expected * 1.6 + (r.bits == 8 ? 0.02 : 0.001);
            // (The source's own end is a jump, so the last two periods are left out.)
            for (size_t j = 1; j + 2 * 882 < sounding; j++)
                ASSERT_LT(std::fabs(out[j] - out[j - 1]), slope) << "frame " << j << ", channel " << c;
        }
        SoftSound_Delete(src);
        SoftSound_Delete(dst);
    }
}

TEST_F(Transforms, SplicesOfASignalWithoutAPeriodStayContinuous) {
    // Two tones that share no period: the lag found only nearly repeats, so
    // the cross-fades must run from the following period into the repeated
    // one (lengthening) or from one period into the next (shortening) for
    // the output to have no jumps.
    const int from = 22050;
    const double a = 441.0, b = 613.0;
    for (int to : {33075, 14700}) {
        SCOPED_TRACE(to);
        int src = SoftSound_CreateStorage(1, 32, 44100, from, 1);
        for (int i = 0; i < from; i++)
            ((float *)SoftSound_GetSamples(src))[i] =
                (float)(0.3 * std::sin(2 * M_PI * a * i / 44100) + 0.3 * std::sin(2 * M_PI * b * i / 44100));
        int dst = SoftSound_CreateStorage(1, 32, 44100, to, 1);
        ASSERT_EQ(SoftSound_TimeStretch(src, dst), 0);
        std::vector<float> out = Read(dst, 0);
        double slope = 0.3 * 2 * M_PI * (a + b) / 44100 * 1.2;
        for (size_t j = 1; j + 2 * 882 < out.size(); j++)
            ASSERT_LT(std::fabs(out[j] - out[j - 1]), slope) << "frame " << j;
        SoftSound_Delete(src);
        SoftSound_Delete(dst);
    }
}

TEST_F(Transforms, EveryDestinationFrameIsWritten) {
    // Sources longer and shorter than two of the longest periods (below that
    // only the tail steps run), lengthened and shortened; the destination
    // starts out filled with a pattern that no output may keep. Reads past the
    // source's end are silence, so nothing louder than the tone appears.
    struct Row {
        int bits, from, to;
    } rows[] = {{32, 1000, 6000},  {16, 1000, 3000}, {8, 1500, 700},
                {32, 9000, 13000}, {8, 9000, 20000}, {16, 20000, 9000}};
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.bits << " bits, " << r.from << " to " << r.to);
        int src = Tone(r.bits, 1, r.from, 441);
        int dst = SoftSound_CreateStorage(1, r.bits, 44100, r.to, r.bits == 32);
        // Near full scale in every kind, where the half-scale tone never goes.
        std::memset(SoftSound_GetSamples(dst), r.bits == 8 ? 0xFF : 0x7F, (size_t)r.to * r.bits / 8);
        ASSERT_EQ(SoftSound_TimeStretch(src, dst), 0);
        std::vector<float> out = Read(dst, 0);
        for (size_t j = 0; j < out.size(); j++)
            ASSERT_LE(std::fabs(out[j]), 0.51f) << j;
        EXPECT_GT(SoundingLength(out), (size_t)r.to * 3 / 4);
        SoftSound_Delete(src);
        SoftSound_Delete(dst);
    }
}

TEST_F(Transforms, BothAlgorithmsRefuseMismatchedStorages) {
    int a = Tone(32, 1, 1000, 441);
    int same = SoftSound_CreateStorage(1, 32, 44100, 1000, 1);
    int stereo = SoftSound_CreateStorage(2, 32, 44100, 2000, 1);
    int otherRate = SoftSound_CreateStorage(1, 32, 48000, 2000, 1);
    int integer = SoftSound_CreateStorage(1, 16, 44100, 2000, 0);
    int quad = SoftSound_CreateStorage(4, 32, 44100, 1000, 1);
    int quad2 = SoftSound_CreateStorage(4, 32, 44100, 2000, 1);
    int player = SoftSound_Create(1, 1, 32, 44100, 0, 1, -1, 0);
    struct Row {
        const char *what;
        int source, destination;
    } rows[] = {
        {"equal lengths", a, same},   {"channels differ", a, stereo}, {"rates differ", a, otherRate},
        {"kinds differ", a, integer}, {"four channels", quad, quad2}, {"a player", a, player},
        {"a bad handle", a, -1},
    };
    for (const Row &r : rows) {
        std::vector<uint8_t> before;
        if (void *p = SoftSound_GetSamples(r.destination)) before.assign((uint8_t *)p, (uint8_t *)p + 4);
        EXPECT_EQ(SoftSound_Resample(r.source, r.destination), -1) << r.what;
        EXPECT_EQ(SoftSound_TimeStretch(r.source, r.destination), -1) << r.what;
        if (!before.empty()) {
            EXPECT_EQ(std::memcmp(before.data(), SoftSound_GetSamples(r.destination), 4), 0) << r.what;
        }
    }
}

TEST_F(Transforms, ShorteningByLessThanOneStepCopiesInsteadOfDividingByZero) {
    // 2049 to 2048 frames: the ratio times 512 truncates to 512.
    int src = Tone(16, 1, 4097, 441), dst = SoftSound_CreateStorage(1, 16, 44100, 4096, 0);
    ASSERT_EQ(SoftSound_TimeStretch(src, dst), 0);
    EXPECT_EQ(std::memcmp(SoftSound_GetSamples(src), SoftSound_GetSamples(dst), 4096 * 2), 0);
}

// Loads with a pitch change or a time stretch: a 441 Hz WAVE tone.
struct TransformedLoads : Transforms {
    std::vector<uint8_t> Wave(int frames) {
        std::vector<int16_t> v((size_t)frames);
        for (int i = 0; i < frames; i++)
            v[i] = (int16_t)std::lround(16000 * std::sin(2 * M_PI * 441 * i / 44100.0));
        return MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(v));
    }
    // The loaded sound's samples.
    std::vector<float> Samples(int h) {
        SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
        EXPECT_EQ(s->Format.wBitsPerSample, 16);
        return FromPcm16((const uint8_t *)s->Data, (size_t)s->DataSize);
    }
};

TEST_F(TransformedLoads, PitchChangesRaiseTheToneAndKeepTheLength) {
    const int frames = 22050;
    std::vector<uint8_t> wave = Wave(frames);
    for (float rate : {1.5f, 2.0f, 3.0f, 8.0f}) {
        SCOPED_TRACE(rate);
        SOUND_LOAD_SETTINGS settings;
        Sound_InitLoadSettingsFromCurrent(&settings);
        settings.PitchChange = 1;
        settings.PitchRate = rate;
        int h =
            LoadSoundMemByMemImageWithSettings(&settings, 1, -1, wave.data(), (int)wave.size(), 1, -1, 0, 0);
        ASSERT_NE(h, -1);
        EXPECT_EQ(GetSoundHandleLengthFrames(h), frames);
        std::vector<float> out = Samples(h);
        EXPECT_NEAR(CyclesPerFrame(out, 2000, frames - 2000) * 44100 / (441 * rate), 1.0, 0.02);
        DeleteAnyHandle(h);
    }
}

TEST_F(TransformedLoads, TimeStretchesChangeTheLengthAndKeepTheTone) {
    const int frames = 22050;
    std::vector<uint8_t> wave = Wave(frames);
    std::string path = TempDir() + "/stretch.wav";
    {
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)wave.data(), (std::streamsize)wave.size());
    }
    std::u16string wide(path.begin(), path.end());
    for (float rate : {0.5f, 1.5f}) {
        SCOPED_TRACE(rate);
        SOUND_LOAD_SETTINGS settings;
        Sound_InitLoadSettingsFromCurrent(&settings);
        settings.TimeStretch = 1;
        settings.TimeStretchRate = rate;
        int h = LoadSoundMemFromFileWithSettings(&settings, wide.c_str(), 1, -1, 0, 0);
        ASSERT_NE(h, -1);
        EXPECT_EQ(GetSoundHandleLengthFrames(h), (int)(frames * rate));
        std::vector<float> out = Samples(h);
        EXPECT_NEAR(CyclesPerFrame(out, 0, SoundingLength(out)) * 44100 / 441, 1.0, 0.01);
        DeleteAnyHandle(h);
    }
}

TEST_F(TransformedLoads, NonsenseRatesFailTheLoadAndLeaveNoHandles) {
    std::vector<uint8_t> wave = Wave(4410);
    struct Row {
        int pitch;
        float pitchRate;
        int stretch;
        float stretchRate;
    } rows[] = {{1, 0.0f, 0, 1.0f}, {1, -2.0f, 0, 1.0f}, {0, 1.0f, 1, 0.0f}, {0, 1.0f, 1, 1e12f}};
    for (const Row &r : rows) {
        SOUND_LOAD_SETTINGS settings;
        Sound_InitLoadSettingsFromCurrent(&settings);
        settings.PitchChange = r.pitch;
        settings.PitchRate = r.pitchRate;
        settings.TimeStretch = r.stretch;
        settings.TimeStretchRate = r.stretchRate;
        EXPECT_EQ(
            LoadSoundMemByMemImageWithSettings(&settings, 1, -1, wave.data(), (int)wave.size(), 1, -1, 0, 0),
            -1);
    }
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_SOUND].Num, 0);
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_SOFTSOUND].Num, 0);
}

} // namespace
