// MIDI music through the DirectMusic stand-in and FluidSynth: Standard MIDI
// Files made in code play through the public music calls, sound while their
// notes sound and fall silent after, end, loop, follow the volume law, and
// damaged files or a missing sound font give the failure value. The mixer
// runs by hand, so time is exact.
#include "../core/log_capture.h"
#include "DeRav.h"
#include "dmusic/dmusic_hooks.h"
#include "dmusic/dmusic_midi_file.h"
#include "dsound/dsound_mixer.h"
#include "sound/sound_internal.h"
#include "win/objbase.h"
#include "win/mmsystem.h"
#include "win/winuser.h"
#include "midi_test_util.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

using namespace soundtest;

namespace {

constexpr int RATE = 44100;

struct MusicModule : ::testing::Test {
    void SetUp() override {
        if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
        // The small font loads in a fraction of the big one's time.
        UseSmallSoundFont();
        DSoundMixer_SetManual(1);
        ASSERT_EQ(SetSoundDeviceMode(1), 0);
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0);
        ASSERT_EQ(SOUNDSYS.DeviceMode, 1);
        Started = true;
    }
    void TearDown() override {
        if (Started) {
            EXPECT_EQ(Sound_Terminate(), 0);
            SoundConvert_Terminate();
            SetSoundDeviceMode(0);
        }
        DSoundMixer_SetManual(0);
        unsetenv("DERAV_SOUNDFONT");
    }
    // The next seconds of mixed output, one channel.
    std::vector<float> Pull(double seconds) {
        int frames = (int)(seconds * RATE + 0.5);
        std::vector<float> out((size_t)frames * 2);
        // In SDL-sized pieces, as the device would ask.
        for (int done = 0; done < frames; done += 512)
            DSoundMixer_Mix(out.data() + 2 * done, std::min(512, frames - done));
        return Channel(out, 2, 0);
    }
    int Load(const std::vector<uint8_t> &midi) {
        return LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    }
    bool Started = false;
};

TEST_F(MusicModule, PlaysWhileItsNotesSoundThenEndsAndFallsSilent) {
    int music = Load(Melody({60, 64})); // two notes of 0.5 s
    ASSERT_NE(music, -1);
    EXPECT_EQ(CheckMusicMem(music), 0);
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_EQ(CheckMusicMem(music), 1);

    std::vector<float> first = Pull(0.5);
    EXPECT_NEAR(GetMusicMemPosition(music), 500, 2);
    std::vector<float> second = Pull(0.45);
    EXPECT_GT(Rms(first, RATE / 10), 0.01);
    EXPECT_GT(Rms(second), 0.01);
    EXPECT_EQ(CheckMusicMem(music), 1);

    Pull(0.1); // past the end at 1.0 s
    EXPECT_EQ(CheckMusicMem(music), 0);
    EXPECT_EQ(GetMusicMemPosition(music), 0);
    Pull(1.5); // the release and the reverb fade
    EXPECT_LT(Rms(Pull(0.5)), 1e-4);

    // It plays again from its beginning.
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_EQ(CheckMusicMem(music), 1);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 0.01);
    EXPECT_EQ(DeleteAnyHandle(music), 0);
    EXPECT_EQ(CheckMusicMem(music), -1);
    Pull(0.5);
    EXPECT_LT(Rms(Pull(0.3)), 1e-4) << "a deleted music keeps sounding";
}

TEST_F(MusicModule, LoopsUntilStoppedAndStopSilencesAtOnce) {
    int music = Load(Melody({60, 67}, 48)); // 0.5 s
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicMem(music, 3), 0);
    Pull(1.6);
    EXPECT_EQ(CheckMusicMem(music), 1);
    EXPECT_GT(Rms(Pull(0.3)), 0.01) << "the fourth repetition is silent";
    EXPECT_EQ(StopMusicMem(music), 0);
    EXPECT_EQ(CheckMusicMem(music), 0);
    Pull(0.5); // what the reverb still holds
    EXPECT_LT(Rms(Pull(0.3)), 1e-4);
}

TEST_F(MusicModule, VolumeFollowsTheSoundLevelLaw) {
    std::vector<uint8_t> midi = Melody({60}, 384); // one note of 2 s
    int music = Load(midi);
    ASSERT_NE(music, -1);
    // The same play at two levels: the rendering repeats exactly, so the
    // ratio is the law's -1496 cB.
    double levels[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(SetVolumeMusicMem(i == 0 ? 255 : 128, music), 0);
        ASSERT_EQ(PlayMusicMem(music, 1), 0);
        levels[i] = Rms(Pull(1.0), RATE / 5);
        StopMusicMem(music);
        Pull(2.0);
    }
    ASSERT_GT(levels[0], 0.01);
    EXPECT_NEAR(levels[1] / levels[0], 0.17865, 0.17865 * 0.03);

    // A change while playing applies at once; level 0 silences.
    ASSERT_EQ(SetVolumeMusicMem(255, music), 0);
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    double full = Rms(Pull(0.5), RATE / 5);
    SetVolumeMusicMem(0, music);
    EXPECT_LT(Rms(Pull(0.5)), full * 1e-3);
    EXPECT_EQ(CheckMusicMem(music), 1);
}

TEST_F(MusicModule, TheCurrentMusicIsReplacedAndDeleted) {
    EXPECT_EQ(CheckMusic(), 0);
    EXPECT_EQ(Music_StopAndDeleteCurrent(), 0);
    std::vector<uint8_t> midi = Melody({60, 62, 64});
    ASSERT_EQ(PlayMusicByMemImage(midi.data(), (int)midi.size(), 1), 0);
    int first = SOUNDSYS.MusicHandle;
    EXPECT_EQ(CheckMusic(), 1);
    EXPECT_EQ(SetVolumeMusic(200), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 0.002);

    // A wave file as the next music: the MIDI music stops and its handle goes.
    std::vector<uint8_t> wave =
        MakeWave(Fmt(1, 1, RATE, RATE * 2, 2, 16), Pcm16(std::vector<int16_t>(RATE / 2, 8000)));
    ASSERT_EQ(PlayMusicByMemImage(wave.data(), (int)wave.size(), 1), 0);
    EXPECT_EQ(CheckMusicMem(first), -1);
    int second = SOUNDSYS.MusicHandle;
    EXPECT_EQ(SOUNDSYS.MusicIsSound, 1);
    EXPECT_EQ(CheckMusic(), 1);
    EXPECT_EQ(Music_IsPlaying(first), 1) << "a Sound as the current music answers for the music";
    EXPECT_EQ(StopMusic(), 0);
    EXPECT_EQ(CheckMusic(), 0);
    EXPECT_EQ(IsSoundHandlePlaying(second), -1);
    EXPECT_EQ(SetVolumeMusic(100), -1);
}

// A segment that starts and ends between two refreshes must not count as
// playing for ever; an empty file is the shortest.
TEST_F(MusicModule, AMusicThatEndedUnseenStopsCounting) {
    int music = Load(Smf({END_OF_TRACK}));
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicMem(music, 3), 0);
    Pull(1.2);
    EXPECT_EQ(Music_RefreshPlayStateAll(), 0);
    EXPECT_EQ(Music_Platform_IsPlaying(Music_GetHandleData(music)), 0);
}

TEST_F(MusicModule, DamagedFilesAreRefused) {
    std::vector<uint8_t> good = Melody({60});
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        size_t i = at;
        for (uint8_t b : bytes)
            v[i++] = b;
        return v;
    };
    // Offsets: header 0..13, track id 14, track length 18, events from 22.
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
    } cases[] = {
        {"empty", {}},
        {"not a MIDI file", std::vector<uint8_t>(64, 'x')},
        {"cut inside the track", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"track longer than the file", with(18, {0x00, 0x00, 0x10, 0x00})},
        {"division 0", with(12, {0, 0})},
        {"two tracks announced, one present", with(8, {0, 1, 0, 2})},
        {"data byte above 0x7F", with(22 + 6, {0xF0})},
        {"running status with none set", with(22, {0x00, 0x40})},
        {"delta of five bytes", with(22, {0x81, 0x81, 0x81, 0x81, 0x81})},
        {"system message in a file", with(22 + 1, {0xF8})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LoadMusicMemByMemImage(c.image.data(), (int)c.image.size()), -1) << c.what;
        EXPECT_FALSE(MidiFile_Parse(c.image.data(), c.image.size(), nullptr)) << c.what;
    }
    EXPECT_EQ(LoadMusicMemByMemImage(nullptr, 100), -1);
    EXPECT_EQ(LoadMusicMem(u"/nonexistent/song.mid"), -1);
    // The module is unharmed: a good file still plays.
    int music = Load(good);
    ASSERT_NE(music, -1);
    EXPECT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 0.01);
}

TEST_F(MusicModule, WithoutASoundFontLoadingFailsAndSaysWhy) {
    LogCapture log;
    // A fresh performance, which has not loaded its instruments yet.
    EXPECT_EQ(Sound_Terminate(), 0);
    setenv("DERAV_SOUNDFONT", "/nonexistent/none.sf2", 1);
    ASSERT_EQ(Sound_Initialize(), 0);
    std::vector<uint8_t> midi = Melody({60});
    EXPECT_EQ(LoadMusicMemByMemImage(midi.data(), (int)midi.size()), -1);
    EXPECT_EQ(PlayMusicByMemImage(midi.data(), (int)midi.size(), 1), -1);
    EXPECT_EQ(CheckMusic(), 0);
    EXPECT_NE(log.Text().find(u"MIDI の音色データの準備に失敗しました"), std::u16string::npos);
    // Sounds still play.
    std::vector<uint8_t> wave =
        MakeWave(Fmt(1, 1, RATE, RATE * 2, 2, 16), Pcm16(std::vector<int16_t>(RATE / 2, 8000)));
    int sound = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_GT(Rms(Pull(0.1)), 0.1);
}

// Device mode 0 plays MIDI through the MCI sequencer from a temporary file:
// data that is not MIDI is refused at load, the play counts as playing until
// the sequencer's notify (which the window procedure hands on) reports the
// end, and a stop closes the sequencer and removes the file.
TEST(MusicDeviceModeZero, PlaysMidiThroughTheSequencer) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
    UseSmallSoundFont();
    DSoundMixer_SetManual(1);
    SoundConvert_Initialize();
    ASSERT_EQ(Sound_Initialize(), 0);
    ASSERT_EQ(SOUNDSYS.DeviceMode, 0);
    const char junk[] = "RIFF....WAVE";
    EXPECT_EQ(LoadMusicMemByMemImage(junk, (int)sizeof junk), -1);
    std::vector<uint8_t> midi = Melody({60, 64});
    int music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    ASSERT_NE(music, -1);
    // The notify reaches the engine through the main window's procedure;
    // without a window it waits in this thread's queue.
    auto notified = [] {
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) {
            Music_OnMciNotify();
            any = true;
        }
        return any;
    };
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(PlayMusicMem(music, 1), 0);
        EXPECT_EQ(MIDI.TempFileFlag, 1);
        std::string file(MIDI.TempFileName,
                         MIDI.TempFileName + std::char_traits<char16_t>::length(MIDI.TempFileName));
        EXPECT_EQ(CheckMusicMem(music), 1);
        std::vector<float> out((size_t)44100 * 2);
        for (int done = 0; done < 44100 / 2; done += 512)
            DSoundMixer_Mix(out.data() + 2 * done, 512);
        EXPECT_GT(Rms(Channel(out, 2, 0), 0, 22050), 1e-3) << "the first note sounds";
        EXPECT_NEAR(GetMusicMemPosition(music), 522, 15);
        if (round == 0) {
            EXPECT_FALSE(notified());
            for (int done = 0; done < 44100 * 3 / 5; done += 512)
                DSoundMixer_Mix(out.data(), 512);
            EXPECT_TRUE(notified()) << "the end is reported";
            EXPECT_EQ(CheckMusicMem(music), 0);
        } else {
            ASSERT_EQ(StopMusicMem(music), 0);
            EXPECT_EQ(CheckMusicMem(music), 0);
        }
        if (round == 1) {
            // The Windows view's Z:\ is /.
            ASSERT_EQ(file.substr(0, 3), "Z:\\");
            std::string unix = file.substr(2);
            std::replace(unix.begin(), unix.end(), '\\', '/');
            EXPECT_EQ(MIDI.TempFileFlag, 0);
            struct stat st;
            EXPECT_NE(stat(unix.c_str(), &st), 0) << unix << " is left behind";
        }
    }
    EXPECT_EQ(Music_RefreshPlayStateAll(), 0);
    EXPECT_EQ(DeleteAnyHandle(music), 0);
    EXPECT_EQ(Sound_Terminate(), 0);
    SoundConvert_Terminate();
    DSoundMixer_SetManual(0);
    unsetenv("DERAV_SOUNDFONT");
}

// The sound module in the device mode a test starts it in; the mixer runs by
// hand. Whatever still rings when the test ends is mixed out.
struct MusicInMode : ::testing::Test {
    void SetUp() override {
        if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
        UseSmallSoundFont();
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
    }
    void TearDown() override {
        if (Started) {
            EXPECT_EQ(Sound_Terminate(), 0);
        }
        SetSoundDeviceMode(0);
        DrainMixer();
        SoundConvert_Terminate();
        DSoundMixer_SetManual(0);
        unsetenv("DERAV_SOUNDFONT");
    }
    void Start(int mode) {
        ASSERT_EQ(SetSoundDeviceMode(mode), 0);
        ASSERT_EQ(Sound_Initialize(), 0);
        Started = true;
        ASSERT_EQ(SOUNDSYS.DeviceMode, mode);
    }
    void Stop() {
        EXPECT_EQ(Sound_Terminate(), 0);
        Started = false;
    }
    std::vector<float> Pull(double seconds) {
        int frames = (int)(seconds * RATE + 0.5);
        std::vector<float> out((size_t)frames * 2);
        for (int done = 0; done < frames; done += 512)
            DSoundMixer_Mix(out.data() + 2 * done, std::min(512, frames - done));
        return Channel(out, 2, 0);
    }
    // Hands the sequencer's notify to the engine, as the main window's
    // procedure does; without a window it waits in this thread's queue.
    static void DeliverNotify() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
            Music_OnMciNotify();
    }
    bool Started = false;
};

// The sound font is read from its file once: every later play through the
// sequencer, a restart of the sound module and DirectMusic's loads take the
// samples already read, so a play in the background does not hold its
// caller for the seconds a large font takes. A font that is gone still
// fails the play.
TEST_F(MusicInMode, TheSoundFontIsReadOnceForEveryPlayInEitherMode) {
    std::vector<uint8_t> midi = Melody({60, 64});
    Start(0);
    int music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    ASSERT_NE(music, -1);
    // The load has read the font, unless an earlier test read it already.
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    const int reads = DirectMusic_SoundFontReads();
    EXPECT_GE(reads, 1);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PlayMusicMem(music, 1), 0) << i;
        EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3) << i;
        ASSERT_EQ(StopMusicMem(music), 0);
    }
    ASSERT_EQ(PlayMusicByMemImage(midi.data(), (int)midi.size(), 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
    EXPECT_EQ(DirectMusic_SoundFontReads(), reads) << "a play in mode 0 read the font again";

    Stop();
    Start(1);
    music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
    EXPECT_EQ(DirectMusic_SoundFontReads(), reads) << "DirectMusic read the font again";

    Stop();
    Start(0);
    music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    ASSERT_NE(music, -1);
    const char *font = std::getenv("DERAV_SOUNDFONT");
    std::string named = font ? font : "";
    setenv("DERAV_SOUNDFONT", "/nonexistent/none.sf2", 1);
    EXPECT_EQ(PlayMusicMem(music, 1), -1) << "a play without a sound font";
    EXPECT_EQ(CheckMusicMem(music), 0);
    if (named.empty()) {
        unsetenv("DERAV_SOUNDFONT");
    } else {
        setenv("DERAV_SOUNDFONT", named.c_str(), 1);
    }
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
    EXPECT_EQ(DirectMusic_SoundFontReads(), reads) << "the font named again was read again";
}

// In mode 0 the load reads the sound font, as DirectMusic's download does in
// mode 1, so that no play waits for it: neither the first play nor a second
// music's load and play read it again. Starting the module and refusing data
// that is not MIDI read nothing, since a program without MIDI never needs
// the font.
TEST_F(MusicInMode, InModeZeroTheLoadReadsTheSoundFontAndNoPlayDoes) {
    ASSERT_FALSE(UseUnreadSoundFont().empty());
    const int before = DirectMusic_SoundFontReads();
    Start(0);
    const char junk[] = "RIFF....WAVE";
    EXPECT_EQ(LoadMusicMemByMemImage(junk, (int)sizeof junk), -1);
    EXPECT_EQ(DirectMusic_SoundFontReads(), before) << "read without MIDI to play";

    std::vector<uint8_t> first = Melody({60, 64}), second = Melody({67}, 96, 0);
    int music = LoadMusicMemByMemImage(first.data(), (int)first.size());
    ASSERT_NE(music, -1);
    const int loaded = DirectMusic_SoundFontReads();
    EXPECT_EQ(loaded, before + 1) << "the load left the font unread";
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
    const int played = DirectMusic_SoundFontReads();
    EXPECT_EQ(played, loaded) << "the first play read the font";

    int next = LoadMusicMemByMemImage(second.data(), (int)second.size());
    ASSERT_NE(next, -1);
    ASSERT_EQ(PlayMusicMem(next, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
    EXPECT_EQ(DirectMusic_SoundFontReads(), played) << "a second music read the font";
}

// In mode 0 a sound font that is missing or cannot be read leaves the load
// of MIDI data alone and fails the play, which logs the sequencer's refusal;
// the font named again plays.
TEST_F(MusicInMode, InModeZeroWithoutAReadableFontThePlayFailsAndSaysWhy) {
    const char *font = std::getenv("DERAV_SOUNDFONT");
    const std::string named = font ? font : "";
    const std::string junk = TempDir() + "/junk.sf2";
    FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a sound font", f);
    std::fclose(f);
    struct Case {
        const char *what;
        std::string font;
    } cases[] = {
        {"missing", "/nonexistent/none.sf2"},
        {"unreadable", junk},
    };
    Start(0);
    std::vector<uint8_t> midi = Melody({60});
    for (const Case &c : cases) {
        LogCapture log;
        setenv("DERAV_SOUNDFONT", c.font.c_str(), 1);
        int music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
        ASSERT_NE(music, -1) << c.what;
        EXPECT_EQ(PlayMusicMem(music, 1), -1) << c.what;
        EXPECT_EQ(CheckMusicMem(music), 0) << c.what;
        EXPECT_NE(log.Text().find(u"MIDI シーケンサのオープンに失敗しました  エラーコード 266"),
                  std::u16string::npos)
            << c.what;
        EXPECT_EQ(DeleteAnyHandle(music), 0) << c.what;
    }
    if (named.empty()) {
        unsetenv("DERAV_SOUNDFONT");
    } else {
        setenv("DERAV_SOUNDFONT", named.c_str(), 1);
    }
    int music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicMem(music, 1), 0);
    EXPECT_GT(Rms(Pull(0.3), RATE / 10), 1e-3);
}

// The time from the start of v to its last sample above the level.
double RingTime(const std::vector<float> &v, float level = 1e-3f) {
    size_t last = 0;
    for (size_t i = 0; i < v.size(); i++)
        if (std::fabs(v[i]) > level) last = i + 1;
    return (double)last / RATE;
}

// When a music has played its last event it has ended for the state calls,
// and its last notes ring out their release: in mode 0 as in mode 1, though
// the end notify closes the sequencer. (The sequencer's synthesiser has
// played before, and its chorus runs on, so the two renders differ a little.)
TEST_F(MusicInMode, TheLastNotesRingOutInModeZeroAsInModeOne) {
    std::vector<uint8_t> midi = Melody({60}, 96, 48); // strings, 0.5 s, a long release
    double held[2] = {}, tail[2] = {}, ring[2] = {};
    for (int mode : {1, 0}) {
        Start(mode);
        int music = LoadMusicMemByMemImage(midi.data(), (int)midi.size());
        ASSERT_NE(music, -1) << mode;
        ASSERT_EQ(PlayMusicMem(music, 1), 0) << mode;
        held[mode] = Rms(Pull(0.4), RATE / 5);
        EXPECT_EQ(CheckMusicMem(music), 1) << mode;
        Pull(0.13); // past the end
        DeliverNotify();
        EXPECT_EQ(CheckMusicMem(music), 0) << mode << ": the music has ended";
        EXPECT_EQ(GetMusicMemPosition(music), 0) << mode;
        std::vector<float> after = Pull(2.0);
        tail[mode] = Rms(after, 0, RATE * 2 / 5);
        ring[mode] = RingTime(after);
        EXPECT_EQ(DeleteAnyHandle(music), 0) << mode;
        DrainMixer();
        Stop();
    }
    ASSERT_GT(held[1], 1e-2);
    EXPECT_NEAR(held[0] / held[1], 1.0, 0.2) << "the modes play the note alike";
    ASSERT_GT(tail[1], held[1] * 0.1) << "the release in mode 1";
    ASSERT_GT(ring[1], 0.5);
    EXPECT_NEAR(tail[0] / tail[1], 1.0, 0.5) << "the release in mode 0 against mode 1's";
    EXPECT_NEAR(ring[0], ring[1], ring[1] * 0.2) << "how long mode 0 rings against mode 1";
}

// The performance answers a missing segment with its error codes, before and
// after its audio is set up, and plays nothing for it.
TEST(DirectMusicPerformance, AMissingSegmentIsRefused) {
    DSoundMixer_SetManual(1);
    IDirectMusicPerformance8 *performance = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDirectMusicPerformance8, (void **)&performance),
              S_OK);
    EXPECT_EQ(performance->PlaySegmentEx(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
              DMUS_E_NOT_INIT);
    IDirectSound *ds = nullptr;
    ASSERT_EQ(performance->InitAudio(nullptr, &ds, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64,
                                     DMUS_AUDIOF_ALL, nullptr),
              S_OK);
    IDirectMusicSegmentState *state = reinterpret_cast<IDirectMusicSegmentState *>(&ds);
    EXPECT_EQ(performance->PlaySegmentEx(nullptr, nullptr, nullptr, 0, 0, &state, nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(state, nullptr) << "the state out is cleared on failure";
    EXPECT_EQ(performance->IsPlaying(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(performance->CloseDown(), S_OK);
    ds->Release();
    performance->Release();
    DSoundMixer_SetManual(0);
}

// Events each the largest delta later (empty text events).
std::vector<uint8_t> HugeDeltas(int count) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; i++)
        v.insert(v.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    return v;
}

// The length that decides when a music has ended, through the tempo map.
TEST(MidiFileLength, FollowsTheTempoMapAndTheTimeBase) {
    auto tempo = [](uint32_t delta, uint32_t us) {
        return std::vector<uint8_t>{(uint8_t)delta,     0xFF,       0x51, 0x03, (uint8_t)(us >> 16),
                                    (uint8_t)(us >> 8), (uint8_t)us};
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v;
        for (const auto &p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    std::vector<uint8_t> wait96 = {0x60, 0xFF, 0x2F, 0x00}; // end of track 96 ticks on
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        int64_t ticks, microseconds;
    } cases[] = {
        {"default 120 bpm", Smf({wait96}), 96, 500000},
        {"tempo at the start", Smf({join({tempo(0, 250000), wait96})}), 96, 250000},
        {"tempo change half-way", Smf({join({tempo(0, 250000), tempo(48, 1000000), {0x30, 0xFF, 0x2F, 0}})}),
         96, 125000 + 500000},
        // Format 1: the tempo track is shorter than the note track.
        {"tempo track beside a longer track", Smf({join({tempo(0, 1000000), END_OF_TRACK}), wait96}), 96,
         1000000},
        {"SMPTE 25 fps x 40", Smf({{0x83, 0x74, 0xFF, 0x2F, 0x00}}, 0, 0xE728), 500, 500000},
        {"no end-of-track event", Smf({{0x60, 0x90, 60, 100}}), 96, 500000},
        // Longer than 64 bits of microseconds: clamped, never wrapped.
        {"huge deltas at the slowest tempo", Smf({join({tempo(0, 0xFFFFFF), HugeDeltas(2200)})}, 0, 1),
         2200 * (int64_t)0x0FFFFFFF, INT64_MAX},
        {"huge deltas at 24 fps x 1", Smf({HugeDeltas(900000)}, 0, 0xE801), 900000 * (int64_t)0x0FFFFFFF,
         INT64_MAX},
    };
    for (const Case &c : cases) {
        MIDI_FILE_INFO info{};
        ASSERT_TRUE(MidiFile_Parse(c.image.data(), c.image.size(), &info)) << c.what;
        EXPECT_EQ(info.LengthTicks, c.ticks) << c.what;
        EXPECT_EQ(info.LengthMicroseconds, c.microseconds) << c.what;
    }
}

} // namespace
