// examples/play with a MIDI file, end to end under SDL's disk audio driver:
// the device output sounds while the notes play and falls silent after, and
// the volume option follows the level law.
#include "midi_test_util.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

#ifdef DERAV_EXAMPLE_PLAY

std::vector<float> PlayMidiToDisk(const std::string &file, const std::string &options, int *status) {
    // A play whose end is never reported would wait for ever.
    std::string raw = TempDir() + "/midi_device.raw";
    std::remove(raw.c_str());
    // The small sound font, where there is one, loads in a fraction of the time.
    struct stat st;
    std::string font = stat("/usr/share/sounds/sf2/TimGM6mb.sf2", &st) == 0
                           ? "DERAV_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 "
                           : "";
    std::string cmd = font + "XDG_RUNTIME_DIR=" + TempDir() +
                      " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw +
                      " SDL_VIDEODRIVER=offscreen timeout 60 " + DERAV_EXAMPLE_PLAY + " " + file + " " +
                      options + " >/dev/null 2>&1";
    *status = std::system(cmd.c_str());
    std::vector<uint8_t> bytes = ReadFile(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return Channel(out, 2, 0);
}

size_t FirstSound(const std::vector<float> &v) {
    for (size_t i = 0; i < v.size(); i++)
        if (std::fabs(v[i]) > 1e-3f) return i;
    return v.size();
}

TEST(PlayExampleMidi, SoundsForTheMusicsLengthAndFollowsTheVolume) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
    std::string path = TempDir() + "/tune.mid";
    std::vector<uint8_t> midi = Melody({60, 64, 67}); // 1.5 s
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(midi.data(), 1, midi.size(), f);
    std::fclose(f);

    double levels[2] = {};
    const char *options[2] = {"", "--volume 128"};
    for (int i = 0; i < 2; i++) {
        int status = -1;
        std::vector<float> device = PlayMidiToDisk(path, options[i], &status);
        ASSERT_EQ(status, 0) << options[i];
        size_t onset = FirstSound(device);
        ASSERT_LT(onset, device.size()) << "the device output is silent";
        // Every note sounds, and nothing after the release of the last.
        for (int note = 0; note < 3; note++)
            EXPECT_GT(Rms(device, onset + (size_t)((note * 0.5 + 0.1) * 44100), 8820), 1e-3) << note;
        size_t after = onset + (size_t)(2.4 * 44100);
        if (after < device.size()) {
            EXPECT_LT(Rms(device, after), 1e-4);
        }
        levels[i] = Rms(device, onset + 4410, 44100);
    }
    EXPECT_NEAR(levels[1] / levels[0], 0.17865, 0.17865 * 0.1);
}

// Magnitudes at 5 Hz steps from 50 Hz to 4 kHz of `frames` frames at `at`.
std::vector<double> Spectrum(const std::vector<float> &v, size_t at, size_t frames) {
    std::vector<double> out;
    for (double hz = 50; hz <= 4000; hz += 5) {
        double re = 0, im = 0, w = 2 * M_PI * hz / 44100;
        for (size_t i = 0; i < frames && at + i < v.size(); i++) {
            re += v[at + i] * std::cos(w * (double)i);
            im += v[at + i] * std::sin(w * (double)i);
        }
        out.push_back(std::sqrt(re * re + im * im));
    }
    return out;
}

double Similarity(const std::vector<double> &a, const std::vector<double> &b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Device mode 0 plays MIDI through the MCI sequencer: the same notes as
// DirectMusic in mode 1, note by note, and the play returns because the
// sequencer reports the end (a lost report would hold the program until
// the timeout kills it). A melody and the same notes a fifth up tell apart.
TEST(PlayExampleMidi, ModeZeroPlaysTheNotesOfModeOneAndReportsTheEnd) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
    std::string path = TempDir() + "/modes.mid", other = TempDir() + "/fifth.mid";
    for (auto [file, notes] : {std::pair<std::string, std::vector<int>>{path, {60, 64, 67}},
                               std::pair<std::string, std::vector<int>>{other, {67, 71, 74}}}) {
        std::vector<uint8_t> midi = Melody(notes);
        FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(midi.data(), 1, midi.size(), f);
        std::fclose(f);
    }
    int status = -1;
    std::vector<float> mci = PlayMidiToDisk(path, "--midi-mode 0", &status);
    ASSERT_EQ(status, 0) << "mode 0";
    std::vector<float> dmusic = PlayMidiToDisk(path, "--midi-mode 1", &status);
    ASSERT_EQ(status, 0) << "mode 1";
    std::vector<float> fifth = PlayMidiToDisk(other, "--midi-mode 0", &status);
    ASSERT_EQ(status, 0) << "mode 0, the other melody";
    size_t a = FirstSound(mci), b = FirstSound(dmusic), c = FirstSound(fifth);
    ASSERT_LT(a, mci.size()) << "mode 0 is silent";
    ASSERT_LT(b, dmusic.size());
    ASSERT_LT(c, fifth.size());
    for (int note = 0; note < 3; note++) {
        size_t offset = (size_t)((note * 0.5 + 0.1) * 44100);
        std::vector<double> s0 = Spectrum(mci, a + offset, 8192), s1 = Spectrum(dmusic, b + offset, 8192),
                            s2 = Spectrum(fifth, c + offset, 8192);
        EXPECT_GT(Similarity(s0, s1), 0.97) << "note " << note;
        EXPECT_LT(Similarity(s0, s2), 0.5) << "note " << note << ": the spectra tell no notes apart";
    }
    // The music ends: silence after the release of the last note, and the
    // program ended soon after (the device file stops growing at the exit).
    EXPECT_LT(Rms(mci, a + (size_t)(2.4 * 44100)), 1e-4);
    EXPECT_LT(mci.size() - a, (size_t)(6 * 44100));
}

// --loop 1 plays the music twice, the second pass right after the first: in
// mode 0 as in mode 1, no silence at the join while the sequencer closes and
// opens again (reading the sound font again there left a gap as long as the
// read), and the organ sounds through both passes.
TEST(PlayExampleMidi, LoopPassesFollowWithoutSilenceInBothModes) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font is installed";
    std::string path = TempDir() + "/loop.mid";
    std::vector<uint8_t> midi = Melody({60, 67}); // 1 s
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(midi.data(), 1, midi.size(), f);
    std::fclose(f);
    for (const char *mode : {"0", "1"}) {
        int status = -1;
        std::vector<float> device =
            PlayMidiToDisk(path, std::string("--loop 1 --midi-mode ") + mode, &status);
        ASSERT_EQ(status, 0) << "mode " << mode;
        size_t onset = FirstSound(device);
        ASSERT_LT(onset, device.size()) << "mode " << mode << " is silent";
        size_t end = onset + 2 * 44100 - 2205; // within the second pass
        ASSERT_LT(end, device.size()) << "mode " << mode << ": the second pass is missing";
        size_t run = 0, longest = 0, at = 0;
        for (size_t i = onset; i < end; i++) {
            run = std::fabs(device[i]) < 1e-3f ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                at = i - onset;
            }
        }
        EXPECT_LE(longest, 441u) << "mode " << mode << ": " << longest << " silent frames ending at frame "
                                 << at;
        EXPECT_GT(Rms(device, onset + 44100 + 4410, 30000), 1e-3) << "mode " << mode << ": the second pass";
    }
}

#endif

} // namespace
