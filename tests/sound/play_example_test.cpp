// examples/play end to end under SDL's disk audio driver: what the engine
// writes to the device matches ffmpeg's decode of the same file, for every
// format, and the volume and pan options change the levels as DirectSound's
// centibel law says.
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/wait.h>

using namespace soundtest;

namespace {

#ifdef DERAV_EXAMPLE_PLAY

// Runs the example; the device output as interleaved stereo floats.
std::vector<float> PlayToDisk(const std::string &file, const std::string &options, int *status,
                              const std::string &errors = "/dev/null") {
    std::string raw = TempDir() + "/device.raw";
    std::remove(raw.c_str());
    // The window's lock file goes in this test's own directory, so plays that run
    // side by side are not taken for a second copy of one program.
    std::string cmd = "XDG_RUNTIME_DIR=" + TempDir() + " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw +
                      " SDL_VIDEODRIVER=offscreen " + DERAV_EXAMPLE_PLAY + " " + file + " " + options +
                      " >/dev/null 2>" + errors;
    *status = std::system(cmd.c_str());
    std::vector<uint8_t> bytes = ReadFile(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

size_t Onset(const std::vector<float> &v) {
    for (size_t i = 0; i < v.size(); i++)
        if (std::fabs(v[i]) > 0.005f) return i;
    return v.size();
}

struct PlayCase {
    const char *Ext;
    const char *Args;
};

class PlayExample : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayExample, DeviceOutputMatchesAnIndependentDecode) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::string path = MakeFixture(GetParam().Ext, GetParam().Args);
    ASSERT_FALSE(path.empty());
    int status = -1;
    std::vector<float> device = PlayToDisk(path, "", &status);
    ASSERT_EQ(status, 0);
    std::vector<float> left = Channel(device, 2, 0);
    // ffmpeg resamples to the mixer's 44100 Hz for the comparison.
    std::string cmd =
        "ffmpeg -loglevel error -y -i " + path + " -ar 44100 -f f32le -ac 2 " + path + ".44k.raw";
    ASSERT_TRUE(soundtest::Run(cmd));
    std::vector<uint8_t> bytes = ReadFile(path + ".44k.raw");
    std::vector<float> ref(bytes.size() / 4);
    std::memcpy(ref.data(), bytes.data(), ref.size() * 4);
    std::vector<float> refLeft = Channel(ref, 2, 0);
    size_t a = Onset(refLeft), b = Onset(left);
    ASSERT_LT(b, left.size()) << "the device output is silent";
    // Shift ours so that the onsets meet, then allow a small residual lag.
    std::vector<float> shifted(left.begin() + (long)b - (long)std::min(a, b), left.end());
    int lag = 0;
    double corr = BestCorrelation(refLeft, shifted, a + 2000, 44100, 300, &lag);
    EXPECT_GT(corr, 0.95) << GetParam().Ext << " lag " << lag;
    // The whole sound was played: its energy lasts about 1.5 s from the onset.
    EXPECT_GT(Rms(left, b + 60000, 2000), 0.05) << GetParam().Ext;
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayExample,
                         ::testing::Values(PlayCase{"wav", ""}, PlayCase{"mp3", "-b:a 128k"},
                                           PlayCase{"ogg", "-c:a libvorbis"},
                                           PlayCase{"opus", "-c:a libopus"}),
                         [](const ::testing::TestParamInfo<PlayCase> &info) { return info.param.Ext; });

TEST(PlayExampleLevels, VolumeAndPanFollowTheCentibelLaws) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::string path = MakeFixture("wav");
    ASSERT_FALSE(path.empty());
    struct LevelRun {
        const char *options;
        double left, right; // expected gains against full volume
    } runs[] = {
        {"", 1.0, 1.0},
        {"--volume 128", 0.17865, 0.17865}, // -1496 cB
        {"--pan 5000", 0.0031623, 1.0},     // the left side 50 dB down
        {"--pan -2000", 1.0, 0.1},          // the right side 20 dB down
    };
    double fullLeft = 0, fullRight = 0;
    for (const LevelRun &r : runs) {
        int status = -1;
        std::vector<float> device = PlayToDisk(path, r.options, &status);
        ASSERT_EQ(status, 0) << r.options;
        std::vector<float> left = Channel(device, 2, 0), right = Channel(device, 2, 1);
        size_t onset = std::min(Onset(left), Onset(right));
        ASSERT_LT(onset, left.size()) << r.options;
        double l = Rms(left, onset + 4410, 44100), rr = Rms(right, onset + 4410, 44100);
        if (fullLeft == 0) {
            fullLeft = l;
            fullRight = rr;
            continue;
        }
        EXPECT_NEAR(l / fullLeft, r.left, r.left * 0.05 + 1e-4) << r.options;
        EXPECT_NEAR(rr / fullRight, r.right, r.right * 0.05 + 1e-4) << r.options;
    }
}

// --loop N: N more plays, each whole. The sound is 10 ms of silence and a
// tone to its end, so a play cut short shows as a short burst and a part of
// one more play as an extra burst.
TEST(PlayExampleLoops, LoopNPlaysTheSoundNMoreTimesEachToItsEnd) {
    const int toneFrames = 17199, silentFrames = 441;
    std::vector<int16_t> samples(silentFrames, 0);
    for (int i = 0; i < toneFrames; i++)
        samples.push_back((int16_t)(12000 * std::sin(2 * M_PI * 440.0 * i / 44100)));
    std::string path = TempDir() + "/burst.wav";
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(samples));
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wave.data(), 1, wave.size(), f);
    std::fclose(f);
    int status = -1;
    std::vector<float> left = Channel(PlayToDisk(path, "--loop 3", &status), 2, 0);
    ASSERT_EQ(status, 0);
    // Bursts: runs of 64-frame windows with sound, apart by quiet windows.
    std::vector<size_t> bursts;
    size_t run = 0;
    for (size_t at = 0; at + 64 <= left.size(); at += 64) {
        float peak = 0;
        for (size_t i = at; i < at + 64; i++)
            peak = std::max(peak, std::fabs(left[i]));
        if (peak > 0.02f) {
            run += 64;
        } else if (run > 0) {
            bursts.push_back(run);
            run = 0;
        }
    }
    if (run > 0) bursts.push_back(run);
    ASSERT_EQ(bursts.size(), 4u) << "one play and three more";
    for (size_t length : bursts)
        EXPECT_NEAR((double)length, toneFrames, 192) << "every play whole";
}

// --loop N joins the passes without a gap (a play that waits for the last to
// end leaves about 10 ms of silence at each join), plays N + 1 whole passes
// and stops: for a sound shorter than the device's block, whose passes no
// look at the play position can count, a short and a long sound, and one
// decoded while it plays (Ogg Vorbis).
struct LOOP_CASE {
    const char *Name;
    int Frames;
    int Loops;
    const char *Encode; // ffmpeg's arguments to make another format of the tone, or null
};

void PrintTo(const LOOP_CASE &c, std::ostream *out) {
    *out << c.Name;
}

class PlayExampleLoopJoins : public ::testing::TestWithParam<LOOP_CASE> {};

TEST_P(PlayExampleLoopJoins, LoopsJoinWithoutAGap) {
    const LOOP_CASE &c = GetParam();
    // A 441 Hz tone: whole periods, so that the joins are smooth as well.
    std::vector<int16_t> tone((size_t)c.Frames);
    for (int i = 0; i < c.Frames; i++)
        tone[i] = (int16_t)(12000 * std::sin(2 * M_PI * 441.0 * i / 44100));
    std::string path = TempDir() + "/tone-" + c.Name + ".wav";
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(tone));
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wave.data(), 1, wave.size(), f);
    std::fclose(f);
    if (c.Encode) {
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        const std::string encoded = path + "." + c.Name + ".ogg";
        ASSERT_TRUE(soundtest::Run("ffmpeg -loglevel error -y -i " + path + " " + c.Encode + " " + encoded));
        path = encoded;
    }
    int status = -1;
    std::vector<float> left = Channel(PlayToDisk(path, "--loop " + std::to_string(c.Loops), &status), 2, 0);
    ASSERT_EQ(status, 0);
    size_t first = Onset(left), last = first;
    ASSERT_LT(first, left.size()) << "silent";
    for (size_t i = first; i < left.size(); i++)
        if (std::fabs(left[i]) > 0.005f) last = i;
    EXPECT_NEAR((double)(last - first), (double)(c.Loops + 1) * c.Frames, 200)
        << c.Loops + 1 << " passes, the last whole";
    size_t run = 0, longest = 0, at = 0;
    for (size_t i = first; i <= last; i++) {
        run = std::fabs(left[i]) < 1e-3f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = i;
        }
    }
    EXPECT_LE(longest, 2u) << "a gap of " << longest << " frames ending at frame " << at - first;
}

INSTANTIATE_TEST_SUITE_P(Sounds, PlayExampleLoopJoins,
                         ::testing::Values(LOOP_CASE{"Tiny", 300, 30, nullptr},
                                           LOOP_CASE{"Short", 8800, 3, nullptr},
                                           LOOP_CASE{"Long", 44100, 3, nullptr},
                                           LOOP_CASE{"Vorbis", 13200, 3, "-c:a libvorbis"}),
                         [](const ::testing::TestParamInfo<LOOP_CASE> &info) { return info.param.Name; });

// Files that hold no sound of their kind end with the example's message and
// a failure, whatever their name says; a WAVE whose data is shorter than its
// header says still plays.
TEST(PlayExampleLevels, FilesWithoutSoundEndWithAFailure) {
    std::mt19937 random(4096);
    std::vector<uint8_t> noise(4096);
    for (uint8_t &b : noise)
        b = (uint8_t)random();
    std::vector<uint8_t> wave =
        MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(std::vector<int16_t>(44100, 9000)));
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {"noise.opus", noise, 1},
        {"noise.mid", noise, 1},
        {"header.wav", std::vector<uint8_t>(wave.begin(), wave.begin() + 44), 1},
        {"junk.wav", {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k'}, 1},
        {"short.wav", std::vector<uint8_t>(wave.begin(), wave.begin() + 44 + 8820), 0},
    };
    for (const Case &c : cases) {
        std::string path = TempDir() + "/" + c.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        std::string errors = TempDir() + "/errors.txt";
        int status = -1;
        std::vector<float> device = PlayToDisk(path, "", &status, errors);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        std::vector<uint8_t> text = ReadFile(errors);
        bool said =
            std::string(text.begin(), text.end()).find(path + " could not be loaded") != std::string::npos;
        EXPECT_EQ(said, c.status == 1) << c.name;
        if (c.status == 0) {
            EXPECT_GT(Rms(Channel(device, 2, 0)), 0.01) << c.name;
        }
    }
}

#endif

} // namespace
