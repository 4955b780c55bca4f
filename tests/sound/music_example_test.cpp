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
    std::string raw = TempDir() + "/midi_device.raw";
    std::remove(raw.c_str());
    // The small sound font, where there is one, loads in a fraction of the time.
    struct stat st;
    std::string font = stat("/usr/share/sounds/sf2/TimGM6mb.sf2", &st) == 0
                           ? "DERAV_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 "
                           : "";
    std::string cmd = font + "XDG_RUNTIME_DIR=" + TempDir() +
                      " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " SDL_VIDEODRIVER=offscreen " +
                      DERAV_EXAMPLE_PLAY + " " + file + " " + options + " >/dev/null 2>&1";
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

#endif

} // namespace
