// The MCI sequencer stand-in: it opens a MIDI file, plays it through the
// mixer, answers position and mode, reports the end with MM_MCINOTIFY only
// once the file's length has played, reports a cut play as aborted, and the
// text commands reach the same device; asked how many sequencers there are,
// it reads the sound font ahead of the first open. The mixer runs by hand,
// so time is exact.
#include "dmusic/dmusic_hooks.h"
#include "dsound/dsound_mixer.h"
#include "midi_test_util.h"
#include "sound_test_util.h"
#include "win/dmusic.h"
#include "win/mmsystem.h"
#include "win/objbase.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace mci_test {

using namespace soundtest;

namespace {

constexpr int RATE = 44100;

struct Sequencer : ::testing::Test {
    std::string Path;
    std::u16string Path16;
    void SetUp() override {
        if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
        UseSmallSoundFont();
        DSoundMixer_SetManual(1);
        Path = TempDir() + "/sequencer.mid";
        Path16.assign(Path.begin(), Path.end());
        Write(Melody({60, 64})); // two notes, 1 s
        Drain();
    }
    // The file that Open opens.
    void Write(const std::vector<uint8_t> &midi) {
        FILE *f = std::fopen(Path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(midi.data(), 1, midi.size(), f);
        std::fclose(f);
    }
    void TearDown() override {
        mciSendStringW(u"close all", nullptr, 0, nullptr);
        // A play that reached its end rings out after the close; once it has,
        // the next command lets go of the mixer.
        DrainMixer();
        mciSendStringW(u"close all", nullptr, 0, nullptr);
        DSoundMixer_SetManual(0);
        unsetenv("DERAV_SOUNDFONT");
    }
    std::vector<float> Pull(double seconds) {
        int frames = (int)(seconds * RATE + 0.5);
        std::vector<float> out((size_t)frames * 2);
        for (int done = 0; done < frames; done += 512)
            DSoundMixer_Mix(out.data() + 2 * done, std::min(512, frames - done));
        return Channel(out, 2, 0);
    }
    // The notify messages posted to this thread since the last call: wParam
    // and lParam of each.
    std::vector<std::pair<WPARAM, LPARAM>> Drain() {
        std::vector<std::pair<WPARAM, LPARAM>> got;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
            got.push_back({msg.wParam, msg.lParam});
        return got;
    }
    MCIDEVICEID Open() {
        MCI_OPEN_PARMSW open{};
        open.lpstrDeviceType = u"sequencer";
        open.lpstrElementName = Path16.c_str();
        EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, (DWORD_PTR)&open), 0u);
        return open.wDeviceID;
    }
    DWORD Status(MCIDEVICEID id, DWORD item) {
        MCI_STATUS_PARMS status{};
        status.dwItem = item;
        EXPECT_EQ(mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status), 0u);
        return (DWORD)status.dwReturn;
    }
};

TEST_F(Sequencer, PlaysTheFileAndReportsItsEndOnlyAtTheEnd) {
    MCIDEVICEID id = Open();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Status(id, MCI_STATUS_LENGTH), 1000u);
    EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_STOP);
    MCI_PLAY_PARMS play{};
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play), 0u);
    EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_PLAY);
    std::vector<float> first = Pull(0.9);
    EXPECT_GT(Rms(first, 4410, 8820), 1e-3) << "the first note sounds";
    EXPECT_NEAR((double)Status(id, MCI_STATUS_POSITION), 900, 12);
    EXPECT_TRUE(Drain().empty()) << "an end reported before the end";
    Pull(0.12);
    auto notes = Drain();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(notes[0].second, (LPARAM)id);
    EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_STOP);
    EXPECT_EQ(Status(id, MCI_STATUS_POSITION), 1000u);
    // From the top again, and a play cut by a stop is reported aborted.
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play), 0u);
    Pull(0.3);
    ASSERT_EQ(mciSendCommandW(id, MCI_STOP, 0, 0), 0u);
    notes = Drain();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, (WPARAM)MCI_NOTIFY_ABORTED);
    Pull(0.3);
    EXPECT_LT(Rms(Pull(0.5)), 1e-4) << "the stop silences the music";
    EXPECT_NEAR((double)Status(id, MCI_STATUS_POSITION), 300, 12);
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, 0, 0), (MCIERROR)MCIERR_UNSUPPORTED_FUNCTION)
        << "a resume in the middle would need a seek";
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(mciSendCommandW(id, MCI_STATUS, 0, 0), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
}

TEST_F(Sequencer, RefusesWhatItCannotOpenOrDo) {
    std::string text = TempDir() + "/not_midi.mid";
    FILE *f = std::fopen(text.c_str(), "wb");
    std::fputs("MThd but nothing after it", f);
    std::fclose(f);
    std::u16string text16(text.begin(), text.end()), missing = Path16 + u".gone";
    struct Case {
        const char16_t *type;
        const std::u16string *element;
        MCIERROR expected;
    } cases[] = {
        {u"waveaudio", &Path16, MCIERR_INVALID_DEVICE_NAME},
        {u"sequencer", &missing, MCIERR_FILE_NOT_FOUND},
        {u"sequencer", &text16, MCIERR_INVALID_FILE},
    };
    for (const Case &c : cases) {
        MCI_OPEN_PARMSW open{};
        open.lpstrDeviceType = c.type;
        open.lpstrElementName = c.element->c_str();
        EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, (DWORD_PTR)&open),
                  c.expected)
            << std::string(c.element->begin(), c.element->end());
    }
    MCIDEVICEID id = Open();
    MCI_OPEN_PARMSW again{};
    again.lpstrElementName = Path16.c_str();
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT, (DWORD_PTR)&again),
              (MCIERROR)MCIERR_SEQ_PORT_INUSE);
    MCI_PLAY_PARMS play{};
    play.dwFrom = 500;
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, (DWORD_PTR)&play), (MCIERROR)MCIERR_OUTOFRANGE);
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY, 0), (MCIERROR)MCIERR_NULL_PARAMETER_BLOCK);
    MCI_SET_PARMS set{};
    set.dwTimeFormat = 3; // frames
    EXPECT_EQ(mciSendCommandW(id, MCI_SET, MCI_SET_TIME_FORMAT, (DWORD_PTR)&set),
              (MCIERROR)MCIERR_BAD_TIME_FORMAT);
    EXPECT_EQ(mciSendCommandW(id + 1, MCI_PLAY, 0, 0), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
}

TEST_F(Sequencer, TextCommandsDriveTheSameDevice) {
    WCHAR answer[64];
    std::u16string open = u"open \"" + Path16 + u"\" type sequencer alias tune";
    ASSERT_EQ(mciSendStringW(open.c_str(), answer, 64, nullptr), 0u);
    EXPECT_NE(answer[0], 0) << "the device id";
    ASSERT_EQ(mciSendStringW(u"play tune from 0 notify", nullptr, 0, nullptr), 0u);
    ASSERT_EQ(mciSendStringW(u"status tune mode", answer, 64, nullptr), 0u);
    EXPECT_EQ(std::u16string(answer), u"playing");
    Pull(0.5);
    ASSERT_EQ(mciSendStringW(u"status tune position", answer, 64, nullptr), 0u);
    EXPECT_NEAR(std::stoi(std::string(answer, answer + std::char_traits<char16_t>::length(answer))), 500, 12);
    Pull(0.6);
    auto notes = Drain();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
    ASSERT_EQ(mciSendStringW(u"status tune mode", answer, 64, nullptr), 0u);
    EXPECT_EQ(std::u16string(answer), u"stopped");
    EXPECT_EQ(mciSendStringW(u"play nothing", nullptr, 0, nullptr), (MCIERROR)MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(mciSendStringW(u"status tune colour", answer, 64, nullptr),
              (MCIERROR)MCIERR_UNRECOGNIZED_KEYWORD);
    EXPECT_EQ(mciSendStringW(u"close tune", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mciSendStringW(u"stop tune", nullptr, 0, nullptr), (MCIERROR)MCIERR_INVALID_DEVICE_NAME);
}

// The file's last event releases the one note of an instrument that sounds
// it with a single voice (a nylon guitar): after the end notify and the close
// that the engine sends at it, the note still rings out its release, and
// then falls silent.
TEST_F(Sequencer, ALoneLastVoiceRingsOutAfterTheEnd) {
    Write(Melody({72}, 48, 24)); // 0.25 s
    MCIDEVICEID id = Open();
    ASSERT_NE(id, 0u);
    MCI_PLAY_PARMS play{};
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play), 0u);
    double held = Rms(Pull(0.2), RATE / 10);
    ASSERT_GT(held, 1e-3);
    Pull(0.06);
    auto notes = Drain();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
    ASSERT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_GT(Rms(Pull(0.05)), held * 0.05) << "the release is cut at the end";
    Pull(2.0);
    EXPECT_LT(Rms(Pull(0.3)), 1e-5) << "the release never ends";
}

// A load on another thread asks for the sequencer, which reads the sound font
// of its output, while this thread opens and plays the sequencer and the
// audio device's thread renders it: the font is read once, and every play
// starts.
TEST_F(Sequencer, ASoundFontAskedForWhileTheSequencerPlaysIsReadOnce) {
    DSoundMixer_SetManual(0);
    Write(Melody({60, 64, 67, 72}, 192)); // 4 s, however slowly this thread runs
    ASSERT_FALSE(UseUnreadSoundFont().empty());
    const int before = DirectMusic_SoundFontReads();
    DWORD counts[2] = {};
    MCIERROR errors[2] = {};
    std::thread loader([&] {
        UINT types[2] = {MCI_DEVTYPE_SEQUENCER, 522}; // 522: wave audio
        for (int i = 0; i < 2; i++) {
            MCI_SYSINFO_PARMSW info{};
            info.lpstrReturn = (LPWSTR)&counts[i];
            info.dwRetSize = sizeof counts[i];
            info.wDeviceType = types[i];
            errors[i] =
                mciSendCommandW(MCI_ALL_DEVICE_ID, MCI_SYSINFO, MCI_SYSINFO_QUANTITY, (DWORD_PTR)&info);
        }
    });
    // No assertion returns before the loader is joined.
    for (int round = 0; round < 3; round++) {
        MCIDEVICEID id = Open();
        MCI_PLAY_PARMS play{};
        EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, (DWORD_PTR)&play), 0u) << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_PLAY) << round;
        EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u) << round;
    }
    loader.join();
    EXPECT_EQ(errors[0], 0u);
    EXPECT_EQ(counts[0], 1u) << "the sequencer";
    EXPECT_EQ(errors[1], 0u);
    EXPECT_EQ(counts[1], 0u) << "no wave audio device";
    EXPECT_EQ(DirectMusic_SoundFontReads(), before + 1);
    DSoundMixer_SetManual(1);
}

// The sequencer's synthesiser and a DirectMusic performance's play the one
// loaded sound font at once, rendered on the audio device's own thread while
// this thread starts, stops and closes them (both count their voices in the
// font's samples, which ThreadSanitizer watches).
TEST_F(Sequencer, PlaysBesideDirectMusicOnOneSoundFont) {
    DSoundMixer_SetManual(0);
    IDirectMusicPerformance8 *performance = nullptr;
    IDirectMusicLoader8 *loader = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDirectMusicPerformance8, (void **)&performance),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDirectMusicLoader8, (void **)&loader),
              S_OK);
    IDirectSound *ds = nullptr;
    ASSERT_EQ(performance->InitAudio(nullptr, &ds, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64,
                                     DMUS_AUDIOF_ALL, nullptr),
              S_OK);
    std::vector<uint8_t> midi = Melody({67, 71}); // 1 s
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = midi.data();
    desc.llMemLength = (int64_t)midi.size();
    IDirectMusicSegment8 *segment = nullptr;
    ASSERT_EQ(loader->GetObject(&desc, IID_IDirectMusicSegment8, (void **)&segment), S_OK);
    ASSERT_EQ(segment->Download(performance), S_OK);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until || rounds < 4) {
        MCIDEVICEID id = Open();
        ASSERT_NE(id, 0u);
        MCI_PLAY_PARMS play{};
        ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, (DWORD_PTR)&play), 0u);
        ASSERT_EQ(performance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
                  S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_PLAY);
        EXPECT_EQ(performance->IsPlaying(segment, nullptr), S_OK);
        if (rounds % 2) performance->StopEx(segment, 0, 0);
        ASSERT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rounds++;
    }
    EXPECT_EQ(segment->Unload(performance), S_OK);
    segment->Release();
    loader->Release();
    EXPECT_EQ(performance->CloseDown(), S_OK);
    ds->Release();
    performance->Release();
    // The font stays with the sequencer when the performance has gone.
    MCIDEVICEID id = Open();
    MCI_PLAY_PARMS play{};
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, (DWORD_PTR)&play), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(Status(id, MCI_STATUS_MODE), (DWORD)MCI_MODE_PLAY);
    DSoundMixer_SetManual(1);
    EXPECT_GT(Rms(Pull(0.2)), 1e-3);
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
}

} // namespace

} // namespace mci_test
