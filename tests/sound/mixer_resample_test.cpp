// The DirectSound mixer's resampling against libsoxr: a stereo sweep up to
// 0.42 of the buffer's rate, played once through the mixer by hand and
// converted by soxr's very-high-quality resampler, compared sample by sample
// on both channels. Buffers at the mixer's own rate pass through unchanged.
#include "dsound/dsound_mixer.h"
#include "win/dsound.h"
#include "win/objbase.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Interleaved stereo float frames: a short silence, then on the left a sweep
// rising from 20 Hz to `top`, on the right a quieter one falling
// over the same band, each faded in and out, then silence again.
std::vector<float> Sweeps(int rate, double top) {
    const int lead = rate / 20, body = rate, fade = rate / 50;
    std::vector<float> v(2 * (size_t)(2 * lead + body), 0.0f);
    double low = 20.0, seconds = (double)body / rate;
    for (int i = 0; i < body; i++) {
        double t = (double)i / rate;
        double envelope = 1.0;
        if (i < fade) envelope = 0.5 - 0.5 * std::cos(M_PI * i / fade);
        if (body - 1 - i < fade) envelope = 0.5 - 0.5 * std::cos(M_PI * (body - 1 - i) / fade);
        // Phases of linear sweeps: the integral of the instantaneous frequency.
        double up = 2 * M_PI * (low * t + (top - low) * t * t / (2 * seconds));
        double down = 2 * M_PI * (top * t - (top - low) * t * t / (2 * seconds));
        v[2 * (size_t)(lead + i)] = (float)(0.5 * envelope * std::sin(up));
        v[2 * (size_t)(lead + i) + 1] = (float)(-0.3 * envelope * std::sin(down));
    }
    return v;
}

double SnrDb(const std::vector<float> &ours, const std::vector<float> &ref, int channel, size_t frames) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < frames; i++) {
        double r = ref[2 * i + channel], d = ours[2 * i + channel] - r;
        signal += r * r;
        noise += d * d;
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

class MixerSweeps : public ::testing::Test {
protected:
    IDirectSound *DS = nullptr;
    void SetUp() override {
        DSoundMixer_SetManual(1);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&DS),
                  S_OK);
        ASSERT_EQ(DS->Initialize(nullptr), DS_OK);
    }
    void TearDown() override {
        if (DS) DS->Release();
        DSoundMixer_SetManual(0);
    }
    // The stereo sweep at `rate` through the mixer and through soxr: the
    // signal-to-noise ratio of each channel of ours against soxr's.
    bool SweepSnr(int rate, double *left, double *right, double top = 0) {
        std::vector<float> source = Sweeps(rate, top > 0 ? top : 0.42 * rate);
        size_t inFrames = source.size() / 2;
        size_t outFrames = (size_t)((double)inFrames * DSOUND_MIXER_RATE / rate);
        std::vector<float> ours = PlayOnce(source, rate, 2, outFrames);
        if (ours.size() != 2 * outFrames) return false;
        std::vector<float> ref(2 * outFrames + 64);
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        size_t done = 0;
        if (soxr_oneshot(rate, DSOUND_MIXER_RATE, 2, source.data(), inFrames, nullptr, ref.data(), outFrames,
                         &done, &io, &q, nullptr) != nullptr ||
            done + 2 < outFrames)
            return false;
        size_t frames = std::min(done, outFrames);
        *left = SnrDb(ours, ref, 0, frames);
        *right = SnrDb(ours, ref, 1, frames);
        return true;
    }
    // Plays the frames once as a float buffer at `rate` and returns `frames`
    // output frames of the mixer.
    std::vector<float> PlayOnce(const std::vector<float> &source, int rate, int channels, size_t frames) {
        WAVEFORMATEX f{WAVE_FORMAT_IEEE_FLOAT,
                       (WORD)channels,
                       (DWORD)rate,
                       (DWORD)(rate * 4 * channels),
                       (WORD)(4 * channels),
                       32,
                       0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x180E2;
        desc.dwBufferBytes = (DWORD)(source.size() * 4);
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        EXPECT_EQ(DS->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (!b) return {};
        void *p1, *p2;
        DWORD n1, n2;
        EXPECT_EQ(b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, source.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        b->Play(0, 0, 0);
        std::vector<float> out(2 * frames);
        // In pieces of an audio callback's size, as the device would pull.
        for (size_t at = 0; at < frames; at += 512)
            DSoundMixer_Mix(out.data() + 2 * at, (int)std::min<size_t>(512, frames - at));
        b->Release();
        return out;
    }
};

class MixerResampling : public MixerSweeps, public ::testing::WithParamInterface<int> {};

TEST_P(MixerResampling, SweepOnBothChannelsMatchesSoxr) {
    const int rate = GetParam();
    if (rate == DSOUND_MIXER_RATE) {
        // The mixer's own rate: the samples pass through unchanged.
        std::vector<float> source = Sweeps(rate, 0.42 * rate);
        std::vector<float> ours = PlayOnce(source, rate, 2, source.size() / 2);
        // Equal values (a mix adds a -0.0 to +0.0, so not always equal bits).
        size_t same = 0;
        while (same < ours.size() && ours[same] == source[same])
            same++;
        EXPECT_EQ(same, ours.size()) << "first difference at sample " << same;
        return;
    }
    double left, right;
    ASSERT_TRUE(SweepSnr(rate, &left, &right));
    std::printf("%d Hz: SNR against soxr %.1f dB left, %.1f dB right\n", rate, left, right);
    EXPECT_GE(left, 80.0) << rate;
    EXPECT_GE(right, 80.0) << rate;
}

// A mono buffer is resampled once and heard on both sides.
TEST_P(MixerResampling, MonoSweepMatchesSoxrOnBothSides) {
    const int rate = GetParam();
    std::vector<float> stereo = Sweeps(rate, 0.42 * rate), source(stereo.size() / 2);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = stereo[2 * i];
    size_t outFrames = (size_t)((double)source.size() * DSOUND_MIXER_RATE / rate);
    std::vector<float> ours = PlayOnce(source, rate, 1, outFrames);
    ASSERT_EQ(ours.size(), 2 * outFrames);
    std::vector<float> mono(outFrames + 64), ref(2 * outFrames);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    size_t done = 0;
    ASSERT_EQ(soxr_oneshot(rate, DSOUND_MIXER_RATE, 1, source.data(), source.size(), nullptr, mono.data(),
                           outFrames, &done, nullptr, &q, nullptr),
              nullptr);
    ASSERT_GE(done + 2, outFrames);
    for (size_t i = 0; i < outFrames; i++)
        ref[2 * i] = ref[2 * i + 1] = mono[i];
    size_t frames = std::min(done, outFrames);
    EXPECT_GE(SnrDb(ours, ref, 0, frames), 80.0) << rate;
    EXPECT_GE(SnrDb(ours, ref, 1, frames), 80.0) << rate;
}

// Buffers above the mixer's rate share kernels widened for their frequency;
// one made again after others took its place, or taken again, is the same.
TEST_F(MixerSweeps, WidenedKernelsOfOtherFrequenciesComeAndGo) {
    // Two frequencies whose kernels cut at different heights, each measured
    // on a sweep to 18 kHz when its kernel is made, when it is taken again,
    // and when it is made again after five others have taken its place.
    const int rates[] = {88200, 48000};
    double first[2], again, right;
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(SweepSnr(rates[i], &first[i], &right, 18000));
        EXPECT_GE(first[i], 80.0) << rates[i];
    }
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(SweepSnr(rates[i], &again, &right, 18000));
        EXPECT_EQ(again, first[i]) << rates[i] << " taken again";
    }
    std::vector<float> noise(2 * 4000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (float)((i * 7919) % 2001) / 1000.0f - 1.0f;
    for (int rate : {50000, 64000, 72000, 96000, 192000})
        PlayOnce(noise, rate, 2, 1000);
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(SweepSnr(rates[i], &again, &right, 18000));
        EXPECT_EQ(again, first[i]) << rates[i] << " made again";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MixerResampling, ::testing::Values(11025, 22050, 32000, 44100, 48000));

} // namespace
