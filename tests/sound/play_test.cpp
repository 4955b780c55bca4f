// Sound handles on a running sound module: loading, the level law, buffer
// rotation with overlapping plays, looping, stopping, pause and resume on
// focus changes, the volume and pan laws in the mixed output, and the sound
// thread's start and join. The mixer runs by hand, so time is exact.
#include "DeRav.h"
#include "dmusic/dmusic_hooks.h"
#include "dsound/dsound_mixer.h"
#include "sound/sound_internal.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <thread>

using namespace soundtest;

namespace {

// A mono 16-bit WAVE image at 44100 Hz of `frames` frames of value v.
std::vector<uint8_t> ConstantWave(int frames, int16_t v, int channels = 1) {
    // Fmt gets tag 1, a byte rate of 44100·2·channels and a block of 2·channels bytes, so a stereo
    // image says 176400 and 4; Pcm16 gets frames·channels copies of v, so every channel of every
    // frame holds v.
    return MakeWave(Fmt(1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16),
                    Pcm16(std::vector<int16_t>((size_t)frames * channels, v)));
}

// Each test gets a running sound module over a hand-driven mixer, and TearDown undoes the steps in
// reverse order.
struct SoundModule : ::testing::Test {
    void SetUp() override {
        // Manual mode is set before the module starts, so that output is only produced by the
        // DSoundMixer_Mix calls made through Pull.
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0);
        ASSERT_EQ(SoundDevice_IsReady(), 1);
    }
    // The results of the termination calls are checked here, so a test that leaves the module
    // unable to stop fails.
    void TearDown() override {
        EXPECT_EQ(Sound_Terminate(), 0);
        SoundConvert_Terminate();
        // Put back to 0, the value the SoundThread test also leaves, so no processor count carries
        // into the next test.
        SOUNDDEVICE.ProcessorCountOverride = 0;
        DSoundMixer_SetManual(0);
    }
    // Asks the mixer for `frames` stereo frames. Even indexes are the left channel and odd ones
    // the right, so Pull(10) gives 20 floats.
    std::vector<float> Pull(int frames) {
        std::vector<float> out((size_t)frames * 2);
        DSoundMixer_Mix(out.data(), frames);
        return out;
    }
    // Counts only buffers whose SoundBuf_IsPlaying returns exactly 1; any other result is not
    // counted.
    int PlayingBuffers(int handle) {
        SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
        int n = 0;
        for (int i = 0; i < s->BufferNum; i++)
            n += SoundBuf_IsPlaying(&s->Buffer[i]) == 1;
        return n;
    }
};

// 255 is full volume (0 cB), 128 and 64 fall on the centibel curve, and 1, 0 and negative levels
// all clamp to -10000.
TEST(SoundLevels, LevelToCentibels) {
    struct Case {
        int level, volume;
    } cases[] = {{255, 0}, {128, -1496}, {64, -3001}, {1, -10000}, {0, -10000}, {-5, -10000}};
    for (const Case &k : cases)
        EXPECT_EQ(Sound_LevelToVolume(k.level), k.volume) << k.level;
}

// Equal channel volumes become the volume with the pan passed through. Unequal ones keep the
// louder side's volume and turn the quieter side into a pan away from it, so a left of -2000 gives
// pan +2000.
TEST(SoundLevels, VolumeAndPanLaw) {
    struct Case {
        int left, right, pan, volume, dsPan;
    } cases[] = {
        {0, 0, 5000, 0, 5000},          {-2000, 0, 0, 0, 2000},      {0, -2000, 0, 0, -2000},
        {-10000, -10000, 0, -10000, 0}, {-1496, -1496, 0, -1496, 0}, {0, 0, -10000, 0, -10000},
    };
    for (const Case &k : cases) {
        // Zero-initialised so that only the channel count, the two volumes and the pan feed the
        // computation.
        SOUNDBUFFER b{};
        b.Format.nChannels = 2;
        b.Volume[0] = k.left;
        b.Volume[1] = k.right;
        b.Pan = k.pan;
        int volume, pan;
        SoundBufferPlatform_ComputeVolumePan(&b, &volume, &pan);
        EXPECT_EQ(volume, k.volume) << k.left << " " << k.right << " " << k.pan;
        EXPECT_EQ(pan, k.dsPan) << k.left << " " << k.right << " " << k.pan;
    }
}

// A running module refuses a second start, and mode 3 is refused without touching the stored mode.
TEST_F(SoundModule, SecondStartIsRefusedAndModeAboveTwoToo) {
    EXPECT_EQ(Sound_Initialize(), -1);
    EXPECT_EQ(SetSoundDeviceMode(3), -1);
    EXPECT_EQ(SOUNDSYS.DeviceMode, 0);
}

// 11 - 8 asks for 3 buffers, which BufferNum then reports. 22050 frames at 44100 Hz is 500 ms.
TEST_F(SoundModule, LoadsAndReportsLength) {
    std::vector<uint8_t> wave = ConstantWave(22050, 1000);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 11 - 8);
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundHandleLengthFrames(h), 22050);
    EXPECT_EQ(GetSoundHandleLengthMs(h), 500);
    EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
    EXPECT_EQ(Sound_GetHandleData(h)->BufferNum, 3);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    // After the delete the handle is unknown, so the playing query returns -1 rather than 0.
    EXPECT_EQ(DeleteAnyHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), -1);
}

TEST_F(SoundModule, RefusedLoads) {
    std::vector<uint8_t> wave = ConstantWave(100, 1);
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    // A bare handle, so that the core loader can be called with a buffer count the public entry
    // point would not pass.
    int h = Sound_CreateHandle(0, 0, 0);
    // More than ten buffers given to the core directly.
    EXPECT_EQ(LoadSoundMemByMemImageBase(&settings, h, wave.data(), (int)wave.size(), 11, -1, 0), -1);
    DeleteAnyHandle(h);
    std::vector<uint8_t> junk(300, 0x41);
    // 300 bytes of 'A' carry no RIFF header, so no decoder accepts them.
    EXPECT_EQ(LoadSoundMemByMemImage(junk.data(), (int)junk.size(), 1), -1);
    EXPECT_EQ(LoadSoundMemFromFile(u"/nonexistent/sound.wav", 1, -1), -1);
    // 12345 was never returned by a load, so playing it fails.
    EXPECT_EQ(PlaySoundHandle(12345, 1, 1), -1);
}

// A format with no bytes per second or no bytes per block is damaged, for
// each decoder that reads one from a file; the same formats with the fields
// set load, so the refusal is the zero's.
TEST_F(SoundModule, FormatsWithoutBytesPerSecondOrPerBlockAreRefused) {
    struct Case {
        const char *what;
        int tag, bits, extra;
        std::vector<uint8_t> extension, data;
    } cases[] = {
        {"16-bit PCM", 1, 16, -1, {}, std::vector<uint8_t>(400, 1)},
        {"float", 3, 32, 0, {}, std::vector<uint8_t>(400, 0)},
        // IMA ADPCM through the ACM: 1017 samples in blocks of 512 bytes.
        {"IMA ADPCM", WAVE_FORMAT_IMA_ADPCM, 4, 2, {0xF9, 0x03}, std::vector<uint8_t>(512, 0)},
    };
    for (const Case &k : cases) {
        // IMA ADPCM uses 512-byte blocks; PCM and float use one sample per block, which is 2 bytes
        // at 16 bits and 4 bytes at 32.
        int align = k.tag == WAVE_FORMAT_IMA_ADPCM ? 512 : k.bits / 8;
        // PCM and float at 8000 Hz get 8000·align bytes per second, which is 16000 and 32000. The
        // IMA case uses its own fixed rate.
        int avg = k.tag == WAVE_FORMAT_IMA_ADPCM ? 4055 : 8000 * align;
        struct Variant {
            int avg, align;
            bool loads;
        } variants[] = {{avg, align, true}, {0, align, false}, {avg, 0, false}};
        for (const Variant &v : variants) {
            std::vector<uint8_t> fmt = Fmt(k.tag, 1, 8000, v.avg, v.align, k.bits, k.extra);
            // The extension bytes go after Fmt's output, so the IMA format ends with the two bytes
            // its case lists.
            fmt.insert(fmt.end(), k.extension.begin(), k.extension.end());
            std::vector<uint8_t> wave = MakeWave(fmt, k.data);
            int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
            EXPECT_EQ(h != -1, v.loads) << k.what << " bytes per second " << v.avg << " align " << v.align;
            if (h != -1) {
                EXPECT_GT(GetSoundHandleLengthFrames(h), 0) << k.what;
                DeleteAnyHandle(h);
            }
        }
    }
}

// A data chunk of no bytes makes a sound of no frames that plays silence and
// ends at once, in every sample kind.
TEST_F(SoundModule, EmptyDataLoadsAsAnEmptySound) {
    // 16-bit mono at 44100 Hz, 8-bit stereo at 22050 Hz, and 32-bit float stereo at 48000 Hz.
    std::vector<uint8_t> fmts[] = {Fmt(1, 1, 44100, 88200, 2, 16), Fmt(1, 2, 22050, 44100, 2, 8),
                                   Fmt(3, 2, 48000, 384000, 8, 32, 0)};
    for (const std::vector<uint8_t> &fmt : fmts) {
        std::vector<uint8_t> wave = MakeWave(fmt, {});
        int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 2);
        ASSERT_NE(h, -1) << "tag " << fmt[0] << " bits " << fmt[14];
        EXPECT_EQ(GetSoundHandleLengthFrames(h), 0);
        EXPECT_EQ(GetSoundHandleLengthMs(h), 0);
        // Playing an empty sound succeeds. The next 256 frames must then be exact zeros, and the
        // play must have ended by the time they are mixed.
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        std::vector<float> out = Pull(256);
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], 0.0f) << "sample " << i << ", bits " << fmt[14];
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        EXPECT_EQ(DeleteAnyHandle(h), 0);
    }
}

TEST_F(SoundModule, ThreeBuffersSoundThreeTimesAndAFourthPlayRestartsTheFirst) {
    // 8192 / 32768 puts each play at 0.25 in the mix.
    std::vector<uint8_t> wave = ConstantWave(44100, 8192);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 3);
    ASSERT_NE(h, -1);
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
    int first = -1;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        // Records the buffer the first play took; the fourth play must reuse it.
        if (first < 0) first = s->LastPlayedBuffer;
        // 1000 frames between plays, so the first buffer is 3000 frames in when the overlap is
        // measured and 3010 frames in after Pull(10). At 2 bytes per mono frame that is 6020
        // bytes.
        Pull(1000);
    }
    EXPECT_EQ(PlayingBuffers(h), 3);
    std::vector<float> out = Pull(10);
    EXPECT_NEAR(out[0], 3 * 0.25f, 1e-4); // three plays overlap in the mix
    DWORD before;
    SoundBuf_GetPosition(&s->Buffer[first], &before, nullptr);
    // With all three buffers busy, the play restarts the first-played buffer from position 0
    // instead of failing.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    EXPECT_EQ(s->LastPlayedBuffer, first);
    DWORD after;
    SoundBuf_GetPosition(&s->Buffer[first], &after, nullptr);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(before, 3010u * 2);
    // One stop silences every buffer of the handle, so the next mix is exact zero.
    EXPECT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(PlayingBuffers(h), 0);
    EXPECT_EQ(Pull(4)[0], 0.0f);
}

// The buffers of one sound hold its samples once between them; each play
// still has its own pan, volume and stop.
TEST_F(SoundModule, BuffersOfOneSoundShareTheSamplesButPlayOnTheirOwn) {
    // Stereo 16384 is 0.5 per channel. A 4-byte lock of each buffer's start returns its sample
    // pointer.
    std::vector<uint8_t> wave = ConstantWave(44100, 16384, 2);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 3);
    ASSERT_NE(h, -1);
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
    ASSERT_EQ(s->BufferNum, 3);
    void *first[3] = {};
    for (int i = 0; i < 3; i++) {
        void *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(SoundBuf_Lock(&s->Buffer[i], 0, 4, &first[i], &n1, &p2, &n2), 0);
        SoundBuf_Unlock(&s->Buffer[i], first[i], n1, p2, n2);
    }
    // The three buffers return the same pointer, so they read one copy of the samples.
    EXPECT_EQ(first[1], first[0]);
    EXPECT_EQ(first[2], first[0]);

    // Play type 3 loops. Two plays while the first still sounds take two different buffers.
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    const int left = s->LastPlayedBuffer;
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    const int right = s->LastPlayedBuffer;
    ASSERT_NE(left, right);
    // Pan -10000 silences the right channel of one buffer and +10000 the left of the other, so
    // each channel carries 0.5 from a single play.
    ASSERT_EQ(SoundBuf_SetPan(&s->Buffer[left], -10000), 0);
    ASSERT_EQ(SoundBuf_SetPan(&s->Buffer[right], 10000), 0);
    std::vector<float> out = Pull(10);
    EXPECT_NEAR(out[0], 0.5f, 1e-4);
    EXPECT_NEAR(out[1], 0.5f, 1e-4);
    // -2000 cB is a tenth of the amplitude: 0.5 · 10^(-1) = 0.05 on the right. Stopping the left
    // buffer leaves the right one playing, so the left channel falls to 0.
    ASSERT_EQ(SoundBuf_SetVolumeAll(&s->Buffer[right], -2000), 0);
    ASSERT_EQ(SoundBuf_Stop(&s->Buffer[left], 0), 0);
    EXPECT_EQ(SoundBuf_IsPlaying(&s->Buffer[right]), 1);
    out = Pull(10);
    EXPECT_NEAR(out[0], 0.0f, 1e-4);
    EXPECT_NEAR(out[1], 0.05f, 1e-4);
    EXPECT_EQ(DeleteAnyHandle(h), 0);
}

TEST_F(SoundModule, OneBufferResumesWhereItStopped) {
    // A single buffer, so every play of the handle uses Buffer[0].
    std::vector<uint8_t> wave = ConstantWave(44100, 100);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    Pull(1000);
    // Not from the top while it plays: nothing changes.
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
    DWORD p;
    SoundBuf_GetPosition(&s->Buffer[0], &p, nullptr);
    // 1000 mono 16-bit frames are 2000 bytes.
    EXPECT_EQ(p, 2000u);
    StopSoundHandle(h);
    // After a stop, playing with the third argument 0 resumes at 2000 bytes, not at the top.
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    SoundBuf_GetPosition(&s->Buffer[0], &p, nullptr);
    EXPECT_EQ(p, 2000u);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
}

TEST_F(SoundModule, LoopPlaysOnAndOneShotEnds) {
    // Value 4096 is 0.125 per play. Both sounds are 1000 frames long.
    std::vector<uint8_t> wave = ConstantWave(1000, 4096);
    int once = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    int loop = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    PlaySoundHandle(once, 1, 1);
    PlaySoundHandle(loop, 3, 1);
    std::vector<float> out = Pull(3500);
    EXPECT_EQ(IsSoundHandlePlaying(once), 0);
    EXPECT_EQ(IsSoundHandlePlaying(loop), 1);
    // Frame 500 is in both sounds' first pass: 0.125 + 0.125.
    EXPECT_NEAR(out[2 * 500], 0.25f, 1e-5);
    EXPECT_NEAR(out[2 * 3400], 0.125f, 1e-5); // only the loop, in its fourth turn
}

TEST_F(SoundModule, PauseOnFocusLossKeepsReportingPlayingAndResumes) {
    std::vector<uint8_t> wave = ConstantWave(44100, 4096);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    int idle = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    PlaySoundHandle(h, 1, 1);
    Pull(1000);
    // While paused, a sound that was playing still reports 1 and the idle one still reports 0. The
    // mix is silent, and the 100 frames pulled meanwhile do not move the position.
    ASSERT_EQ(Sound_PauseResumeAll(1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    EXPECT_EQ(IsSoundHandlePlaying(idle), 0);
    EXPECT_EQ(Pull(100)[0], 0.0f);
    ASSERT_EQ(Sound_PauseResumeAll(0), 0);
    // Resuming restarts only what was playing before the pause; the idle sound stays stopped.
    EXPECT_EQ(IsSoundHandlePlaying(idle), 0);
    std::vector<float> out = Pull(10);
    EXPECT_NEAR(out[0], 0.125f, 1e-5);
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
    DWORD p;
    SoundBuf_GetPosition(&s->Buffer[0], &p, nullptr);
    EXPECT_EQ(p, 2020u); // 1000 frames before the pause, 10 after
}

TEST_F(SoundModule, VolumeAndPanChangeTheMixedLevels) {
    std::vector<uint8_t> wave = ConstantWave(44100, 16384, 2);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    // The level comes before the handle. Level 128 is -1496 cB, a gain of about 0.17865, so the
    // output is 0.5 · 0.17865 ≈ 0.0893.
    ASSERT_EQ(SetSoundHandleVolume(128, h), 0);
    PlaySoundHandle(h, 3, 1);
    std::vector<float> out = Pull(10);
    double expected = 0.5 * std::pow(10.0, -1496 / 2000.0);
    EXPECT_NEAR(out[0], expected, 1e-4);
    EXPECT_NEAR(out[1], expected, 1e-4);
    // Level 255 first puts the volume back to 0 cB, so only the pan acts. Pan 5000 takes the left
    // side 50 dB down: 0.5 · 10^(-2.5) ≈ 0.00158.
    ASSERT_EQ(SetSoundHandleVolume(255, h), 0);
    ASSERT_EQ(SetSoundHandlePan(5000, h), 0);
    out = Pull(10);
    EXPECT_NEAR(out[0], 0.5 * std::pow(10.0, -5000 / 2000.0), 1e-4);
    EXPECT_NEAR(out[1], 0.5, 1e-4);
    // Level 0 is -10000 cB, which the mixer must render as exact zeros.
    ASSERT_EQ(SetSoundHandleVolume(0, h), 0);
    out = Pull(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST_F(SoundModule, DeletingAPlayingSoundStopsItsOutput) {
    std::vector<uint8_t> wave = ConstantWave(44100, 4096);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 2);
    // A looping play on a two-buffer handle; the output after the delete must be exact zero.
    PlaySoundHandle(h, 3, 1);
    EXPECT_NE(Pull(4)[0], 0.0f);
    DeleteAnyHandle(h);
    EXPECT_EQ(Pull(4)[0], 0.0f);
}

// With more than one processor the module runs its sound thread; the end
// always joins it, also while other threads play and stop sounds.
struct SoundThread : ::testing::Test {};

TEST_F(SoundThread, StartsWithTwoProcessorsAndIsJoinedAtTheEnd) {
    // Three start-and-terminate rounds check that the thread is started and joined each time, not
    // only once.
    for (int round = 0; round < 3; round++) {
        SOUNDDEVICE.ProcessorCountOverride = 2;
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0);
        EXPECT_EQ(SOUNDDEVICE.ThreadStarted, 1);
        std::vector<uint8_t> wave = ConstantWave(4410, 100);
        int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 3);
        // The main thread keeps starting plays while the sound thread mixes, so the join happens
        // with plays in flight.
        for (int i = 0; i < 20; i++) {
            PlaySoundHandle(h, 1, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(Sound_Terminate(), 0);
        EXPECT_EQ(SOUNDDEVICE.ThreadStarted, 0);
        // After the join, the stop state reads 2.
        EXPECT_EQ(SOUNDDEVICE.ThreadStopState.load(), 2);
        SoundConvert_Terminate();
    }
    // With one processor no thread starts, and stopping the thread still returns 0.
    SOUNDDEVICE.ProcessorCountOverride = 1;
    SoundConvert_Initialize();
    ASSERT_EQ(Sound_Initialize(), 0);
    EXPECT_EQ(SOUNDDEVICE.ThreadStarted, 0);
    EXPECT_EQ(SoundDevice_StopThread(), 0);
    ASSERT_EQ(Sound_Terminate(), 0);
    SoundConvert_Terminate();
    SOUNDDEVICE.ProcessorCountOverride = 0;
}

} // namespace

namespace {

TEST(SoundDeviceModes, ModeOnePlaysThroughTheDirectMusicPerformancesDirectSound) {
    DSoundMixer_SetManual(1);
    // The mode is set before the module starts; Sound_Initialize then creates the music
    // performance.
    ASSERT_EQ(SetSoundDeviceMode(1), 0);
    SoundConvert_Initialize();
    ASSERT_EQ(Sound_Initialize(), 0);
    EXPECT_EQ(SOUNDSYS.DeviceMode, 1);
    EXPECT_NE(SOUNDDEVICE.MusicPerformance, nullptr);
    EXPECT_EQ(SoundDevice_IsReady(), 1);
    std::vector<uint8_t> wave = ConstantWave(1000, 8192);
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<float> out(8);
    // 4 stereo frames into 8 floats; 8192 / 32768 gives 0.25 on the left.
    DSoundMixer_Mix(out.data(), 4);
    EXPECT_NEAR(out[0], 0.25f, 1e-5);
    // Changing the mode while the module runs restarts it in the new mode.
    ASSERT_EQ(SetSoundDeviceMode(0), 0);
    EXPECT_EQ(SOUNDDEVICE.MusicPerformance, nullptr);
    EXPECT_EQ(SoundDevice_IsReady(), 1);
    EXPECT_EQ(IsSoundHandlePlaying(h), -1); // the restart deleted the handles
    EXPECT_EQ(Sound_Terminate(), 0);
    SoundConvert_Terminate();
    DSoundMixer_SetManual(0);
}

// Without DirectMusic (its loader or its performance cannot be made, or the
// stand-in's switch takes it away), modes 1 and 2 fall back to mode 0: plain
// DirectSound, on which sounds play.
TEST(SoundDeviceModes, WithoutDirectMusicModesOneAndTwoFallBackToModeZero) {
    struct Case {
        int mode;
        DMUSIC_FAULT fault;
        bool noDirectMusic; // DERAV_PLATFORM_NO_DIRECTMUSIC=1 instead of the fault
    } cases[] = {{1, DMUSIC_FAULT_CREATE_LOADER, false},
                 {1, DMUSIC_FAULT_CREATE_PERFORMANCE, false},
                 {2, DMUSIC_FAULT_CREATE_PERFORMANCE, false},
                 {1, DMUSIC_FAULT_CREATE_LOADER, true},
                 {2, DMUSIC_FAULT_CREATE_LOADER, true}};
    DSoundMixer_SetManual(1);
    for (const Case &k : cases) {
        ASSERT_EQ(SetSoundDeviceMode(k.mode), 0);
        // The variable or the fault is set only around Sound_Initialize.
        if (k.noDirectMusic)
            setenv("DERAV_PLATFORM_NO_DIRECTMUSIC", "1", 1);
        else
            DirectMusic_InjectFault(k.fault, 1);
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0) << k.mode << " " << k.fault << " " << k.noDirectMusic;
        // Both are cleared whichever one was set, so no case leaks into the next start.
        unsetenv("DERAV_PLATFORM_NO_DIRECTMUSIC");
        DirectMusic_InjectFault(k.fault, 0);
        EXPECT_EQ(SOUNDSYS.DeviceMode, 0) << k.mode << " " << k.fault << " " << k.noDirectMusic;
        EXPECT_EQ(SOUNDDEVICE.MusicPerformance, nullptr);
        EXPECT_EQ(SOUNDDEVICE.MusicLoader, nullptr);
        EXPECT_EQ(SoundDevice_IsReady(), 1);
        std::vector<uint8_t> wave = ConstantWave(1000, 8192);
        int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
        ASSERT_NE(h, -1);
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        std::vector<float> out(8);
        DSoundMixer_Mix(out.data(), 4);
        EXPECT_NEAR(out[0], 0.25f, 1e-5) << k.mode << " " << k.fault << " " << k.noDirectMusic;
        EXPECT_EQ(Sound_Terminate(), 0);
        SoundConvert_Terminate();
    }
    // Mode 0 is put back so later tests start on plain DirectSound.
    SetSoundDeviceMode(0);
    DSoundMixer_SetManual(0);
}

// A looping sound's position falls back to the top at each pass, and the
// end of the loop lets the current pass play to its end, then stops; on
// DirectSound and on XAudio2 alike.
TEST(SoundLoopEnd, TheCurrentPassPlaysToItsEndThenStops) {
    for (int xaudio2 : {0, 1}) {
        SCOPED_TRACE(xaudio2 ? "XAudio2" : "DirectSound");
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        // The back end is chosen before the module starts.
        SOUNDDEVICE.UseXAudio2 = xaudio2;
        ASSERT_EQ(Sound_Initialize(), 0);
        // A ramp from 1000 to 20980, so each frame's value shows where in the pass it is and a
        // jump or repeat shows as a mismatch.
        std::vector<int16_t> ramp(1000);
        for (int i = 0; i < 1000; i++)
            ramp[i] = (int16_t)(1000 + i * 20);
        std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(ramp));
        int sound = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
        ASSERT_NE(sound, -1);
        // Ending the loop of a sound that is not playing returns 0.
        EXPECT_EQ(EndSoundHandleLoop(sound), 0) << "a sound that does not play";
        ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
        std::vector<float> out(2 * 4000);
        // 250-frame blocks to 2500 frames, which is two and a half 1000-frame passes.
        for (int done = 0; done < 2500; done += 250)
            DSoundMixer_Mix(out.data() + 2 * done, 250);
        int at = GetSoundHandlePosition(sound);
        EXPECT_GE(at, 400) << "two and a half passes in";
        EXPECT_LE(at, 600);
        // Ending the loop here lets the third pass finish at frame 3000; the mixes up to 4000 then
        // show what follows.
        ASSERT_EQ(EndSoundHandleLoop(sound), 0);
        for (int done = 2500; done < 4000; done += 250)
            DSoundMixer_Mix(out.data() + 2 * done, 250);
        std::vector<float> left = Channel(out, 2, 0);
        // Every 37th frame of three passes must equal the ramp value over 32768, e.g. frame 1037
        // is (1000 + 37·20) / 32768.
        for (int i = 0; i < 3000; i += 37)
            EXPECT_NEAR(left[i], (1000 + (i % 1000) * 20) / 32768.0f, 1e-4) << "frame " << i;
        EXPECT_EQ(Rms(left, 3001), 0.0) << "the loop went on";
        EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
        // A negative handle has no position, so the call returns -1.
        EXPECT_EQ(GetSoundHandlePosition(-5), -1);
        EXPECT_EQ(Sound_Terminate(), 0);
        SoundConvert_Terminate();
        // Cleared for the tests that follow, which expect DirectSound.
        SOUNDDEVICE.UseXAudio2 = 0;
        DSoundMixer_SetManual(0);
    }
}

} // namespace
