// A Theora movie's sound keeps in step with its pictures through a seek, a
// pause and a change of rate, and round the loop of a looping movie: a movie
// whose picture flashes white for the first tenth of each second while its
// sound beeps for the same tenth is played on a clock of the test's own, the
// mixer run by hand beside it, and each flash is looked for in the mixed
// sound.
#include "dsound/dsound_mixer.h"
#include "movie/movie.h"
#include "movie/theora.h"
#include "movie_fixture.h"
#include "sound/sound.h"
#include "sound/sound_convert.h"
#include "sound/sound_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace movie_sound_sync_test {
namespace {

uint64_t g_now = 0;
uint64_t TestClock() {
    return g_now;
}

// 5 seconds at 10 pictures a second: picture n is white when n is a multiple
// of 10, else nearly black (each a little lighter than the one before, so
// that the encoder drops none as a repeat), and the sound beeps (1 kHz) over
// the same tenth of each second; the sound lasts 'soundMs'.
std::string FlashMovie(int soundMs = 5000) {
    const std::string path = movie_fixture::Dir() + "/flash_" + std::to_string(soundMs) + ".ogv";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"color=c=black:size=64x48:rate=10:d=5,format=yuv420p,"
                                "geq=lum='if(eq(mod(N,10),0),235,16+mod(N,10))':cb=128:cr=128\" -f lavfi -i "
                                "\"aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=44100:d=" +
                                std::to_string(soundMs / 1000.0) +
                                "\" -c:v libtheora -q:v 8 -g 10 "
                                "-c:a libvorbis -ac 1 '" +
                                path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

class MovieSoundSync : public ::testing::Test {
protected:
    void SetUp() override {
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0);
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
        Movie_SetClock(TestClock);
        g_now = 1000000000;
    }
    void TearDown() override {
        Movie_SetClock(nullptr);
        Movie_Terminate();
        Sound_Terminate();
        SoundConvert_Terminate();
        DSoundMixer_SetManual(0);
    }

    int Open(const std::string &path) {
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        const std::u16string wide(path.begin(), path.end());
        return Movie_Open(&settings, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0);
    }

    // Runs the movie's clock and the mixer together for 'ms' milliseconds in
    // steps of 5 ms; the clock time (ms from the call) of the first step
    // whose picture is white and of the first whose sound beeps, -1 when none.
    struct Onsets {
        int Flash = -1, Beep = -1;
    };
    Onsets Run(int handle, int ms) {
        Onsets at;
        std::vector<float> out;
        constexpr int kStepMs = 5;
        for (int t = 0; t < ms; t += kStepMs) {
            g_now += kStepMs * 1000;
            Movie_UpdateFrame(handle, 0);
            Sound_RefillStreamsAll();
            const int frames = DSOUND_MIXER_RATE * kStepMs / 1000;
            out.assign((size_t)frames * 2, 0.0f);
            DSoundMixer_Mix(out.data(), frames);
            double peak = 0;
            for (float v : out)
                peak = std::max(peak, (double)std::abs(v));
            const int frame = Theora_GetCurrentFrame(Movie_GetHandleData(handle)->TheoraDecoder);
            if (at.Flash < 0 && frame % 10 == 0) at.Flash = t;
            if (at.Beep < 0 && peak > 0.1) at.Beep = t;
        }
        return at;
    }
};

TEST_F(MovieSoundSync, TheBeepComesWithTheFlashAfterASeekAPauseAndARateChange) {
    const std::string path = FlashMovie();
    ASSERT_FALSE(path.empty());
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    ASSERT_NE(m->SoundHandle, -1);
    ASSERT_EQ(m->UseTheora, 1);

    // Sought to 2.5 s and played: the flash of 3 s half a second later.
    ASSERT_EQ(Movie_Seek(handle, 2530), 0);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    Onsets at = Run(handle, 800);
    EXPECT_NEAR(at.Flash, 500, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "after a seek while stopped";

    // A seek while playing.
    ASSERT_EQ(Movie_Seek(handle, 1650), 0);
    at = Run(handle, 600);
    EXPECT_NEAR(at.Flash, 400, 10); // from the start of picture 16
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "after a seek while playing";

    // Paused three quarters into a picture, then played again: the picture
    // goes on from that picture's start, and so must the sound.
    ASSERT_EQ(Movie_Seek(handle, 700), 0);
    Run(handle, 175);
    ASSERT_EQ(Movie_Pause(handle), 0);
    Run(handle, 300);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    at = Run(handle, 500);
    EXPECT_NEAR(at.Flash, 200, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "after a pause";

    // Twice as fast: the next flash comes in half the time, the beep too.
    ASSERT_EQ(Movie_Seek(handle, 3400), 0);
    ASSERT_EQ(Movie_SetPlayRate(handle, 2.0), 0);
    at = Run(handle, 450);
    EXPECT_NEAR(at.Flash, 300, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "at twice the rate";
    // And the end of a movie played once comes with its last picture, not
    // when a sound still at the old speed would end.
    Run(handle, 500); // movie time 4.8 + 1.0 s: past the end
    Run(handle, 50);
    EXPECT_EQ(Movie_GetState(handle), 0);
    Movie_DeleteHandle(handle);
}

// A looping movie whose sound is shorter than its picture: the sound stops
// at its end in each pass and starts over with the picture, and a pause in a
// later pass puts it at its place in that pass (not at the time played since
// the start, taken round the sound's own length).
TEST_F(MovieSoundSync, ALoopingMoviesSoundStartsOverWithItsPicture) {
    const std::string path = FlashMovie(4500);
    ASSERT_FALSE(path.empty());
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    ASSERT_NE(m->SoundHandle, -1);
    ASSERT_EQ(m->UseTheora, 1);
    ASSERT_EQ(m->SoundLonger, 0);

    ASSERT_EQ(Movie_Seek(handle, 3650), 0);
    ASSERT_EQ(Movie_Play(handle, 3), 0);
    Onsets at = Run(handle, 600);
    EXPECT_NEAR(at.Flash, 400, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "in the first pass";
    // Round the loop: the first picture again at 5 s, its beep with it.
    at = Run(handle, 1000);
    EXPECT_NEAR(at.Flash, 800, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "as the second pass starts";

    // Paused 1.3 s into the second pass and played again: the flash of 2 s
    // comes 0.7 s later, and so does its beep.
    Run(handle, 1100);
    ASSERT_EQ(Movie_Pause(handle), 0);
    Run(handle, 300);
    ASSERT_EQ(Movie_Play(handle, 3), 0);
    at = Run(handle, 900);
    EXPECT_NEAR(at.Flash, 700, 10);
    EXPECT_NEAR(at.Beep, at.Flash, 40) << "after a pause in the second pass";
    Movie_DeleteHandle(handle);
}

} // namespace
} // namespace movie_sound_sync_test
