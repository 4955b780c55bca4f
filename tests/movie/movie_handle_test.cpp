// Movie handles over the grey fixture (30 pictures at 10 per second) with a
// clock of the test's own: the states of a movie (stopped, playing, paused by
// the engine), the clock arithmetic at other rates, looping and the end, and
// failed opens.
#include "core/log.h"
#include "movie/movie.h"
#include "movie/theora.h"
#include "movie_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint64_t g_now = 0;
uint64_t TestClock() {
    return g_now;
}

struct CallbackLog {
    int Calls = 0;
    int LastParam = 0;
};
CallbackLog g_callbacks;

void RecordCallback(MOVIE_HANDLE_DATA *, int param) {
    g_callbacks.Calls++;
    g_callbacks.LastParam = param;
}

class MovieHandleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
        Movie_SetClock(TestClock);
    }
    static void TearDownTestSuite() {
        Movie_SetClock(nullptr);
        Movie_Terminate();
    }

    void SetUp() override {
        g_now = 1000000000;
        g_callbacks = CallbackLog();
        bytes_ = movie_fixture::ReadFile(movie_fixture::Grey());
        ASSERT_FALSE(bytes_.empty());
    }

    int Open() {
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        int width = 0, height = 0;
        int handle = Movie_Open(&settings, nullptr, bytes_.data(), (int)bytes_.size(), &width, &height, 0, 0);
        if (handle != -1) {
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 48);
        }
        return handle;
    }

    // Moves the clock on and updates, as a draw of the movie's graph does.
    static MOVIE_HANDLE_DATA *Advance(int handle, uint64_t microseconds) {
        g_now += microseconds;
        Movie_UpdateFrame(handle, 0);
        return Movie_GetHandleData(handle);
    }

    static int Frame(int handle) {
        return Theora_GetCurrentFrame(Movie_GetHandleData(handle)->TheoraDecoder);
    }

    std::vector<uint8_t> bytes_;
};

TEST_F(MovieHandleTest, AFreshMovieStandsStoppedAtItsFirstPicture) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    EXPECT_EQ(m->UseTheora, 1);
    EXPECT_EQ(m->Playing, 0);
    EXPECT_EQ(m->Paused, 1);
    EXPECT_EQ(m->PlayType, 1);
    EXPECT_EQ(m->MovieLengthMs, 3000);
    EXPECT_EQ(m->SoundHandle, -1);
    EXPECT_EQ(m->YGraphHandle, -1);
    ASSERT_EQ(Movie_SetFrameCallback(handle, RecordCallback, 77), 0);
    // Updates run the callback, but the picture does not move; resuming all
    // movies leaves one that was never started alone.
    Advance(handle, 5000000);
    Movie_ResumeAll();
    Advance(handle, 5000000);
    EXPECT_EQ(g_callbacks.Calls, 2);
    EXPECT_EQ(g_callbacks.LastParam, 77);
    EXPECT_EQ(Frame(handle), 0);
    EXPECT_EQ(Movie_GetState(handle), 0);
    EXPECT_EQ(Movie_DeleteHandle(handle), 0);
    EXPECT_EQ(Movie_GetHandleData(handle), nullptr);
    EXPECT_EQ(Movie_UpdateFrame(handle, 0), -1);
}

TEST_F(MovieHandleTest, TheClockPicksThePictureAtAnyRate) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    MOVIE_HANDLE_DATA *m = Advance(handle, 1000000);
    EXPECT_EQ(m->PlayTime, 1000000u);
    EXPECT_EQ(Frame(handle), 10);
    EXPECT_EQ(m->FrameUpdated, 1);
    // Half speed: two seconds of clock are one second of movie.
    ASSERT_EQ(Movie_SetPlayRate(handle, 0.5), 0);
    m = Advance(handle, 2000000);
    EXPECT_EQ(m->PlayTime, 2000000u);
    EXPECT_EQ(Frame(handle), 20);
    // A rate this close to 1 counts as 1.
    ASSERT_EQ(Movie_SetPlayRate(handle, 1.0000000001), 0);
    m = Advance(handle, 300000);
    EXPECT_EQ(m->PlayTime, 2300000u);
    EXPECT_EQ(Frame(handle), 23);
    EXPECT_EQ(Movie_Tell(handle), 2300);
    EXPECT_EQ(Movie_SetPlayRate(handle, 0), -1);
    Movie_DeleteHandle(handle);
}

TEST_F(MovieHandleTest, APlayedOnceMovieStopsAtItsLastPictureAndALoopingOneWraps) {
    const int once = Open(), looping = Open();
    ASSERT_NE(once, -1);
    ASSERT_NE(looping, -1);
    Movie_Play(once, 1);
    Movie_Play(looping, 3);
    // 7.5 seconds: 75 pictures into a movie of 30.
    Advance(once, 0);
    Advance(looping, 0);
    g_now += 7500000;
    Movie_UpdateFrame(once, 0);
    Movie_UpdateFrame(looping, 0);
    EXPECT_EQ(Frame(once), 29);
    EXPECT_EQ(Movie_GetState(once), 1); // the picture moved at this update
    Advance(once, 0);
    EXPECT_EQ(Movie_GetState(once), 0);
    EXPECT_EQ(Movie_GetHandleData(once)->Playing, 0);
    EXPECT_EQ(Frame(looping), 75 % 30);
    EXPECT_EQ(Movie_GetState(looping), 1);
    // Wrapping again from a later picture to an earlier one.
    Advance(looping, 2000000);
    EXPECT_EQ(Frame(looping), 5);
    // A stopped movie is not woken by the engine's resume.
    Movie_ResumeAll();
    EXPECT_EQ(Movie_GetState(once), 0);
    Movie_DeleteHandle(once);
    Movie_DeleteHandle(looping);
}

TEST_F(MovieHandleTest, TimeSpentPausedByTheEngineIsNotCounted) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    Movie_Play(handle, 1);
    Advance(handle, 1250000); // picture 12, a quarter into it
    ASSERT_EQ(Frame(handle), 12);
    Movie_PauseAll();
    MOVIE_HANDLE_DATA *m = Advance(handle, 60000000);
    EXPECT_EQ(m->Playing, 1);
    EXPECT_EQ(m->Paused, 1);
    EXPECT_EQ(Frame(handle), 12);
    Movie_ResumeAll();
    // Play goes on from the start of picture 12.
    EXPECT_EQ(m->PlayTime, 1200000u);
    Advance(handle, 300000);
    EXPECT_EQ(Frame(handle), 15);
    // Paused by the program: the engine's resume leaves it.
    Movie_Pause(handle);
    Movie_PauseAll();
    Movie_ResumeAll();
    EXPECT_EQ(Movie_GetState(handle), 0);
    Movie_DeleteHandle(handle);
}

TEST_F(MovieHandleTest, SeekMovesAStoppedOrPlayingMovie) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    const struct { int Ms, Frame; } cases[] = {{1500, 15}, {0, 0}, {2999, 29}, {99999, 29}, {-40, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(Movie_Seek(handle, c.Ms), 0);
        EXPECT_EQ(Frame(handle), c.Frame) << c.Ms;
        EXPECT_EQ(Movie_Tell(handle), c.Frame * 100) << c.Ms;
    }
    Movie_Seek(handle, 1000);
    Movie_Play(handle, 1);
    Advance(handle, 500000);
    EXPECT_EQ(Frame(handle), 15);
    Movie_DeleteHandle(handle);
}

TEST_F(MovieHandleTest, OpensThatFailGiveMinusOneAndKeepNothing) {
    MOVIE_OPEN_SETTINGS settings{0, 0, 0};
    const uint8_t junk[] = "not a movie at all";
    EXPECT_EQ(Movie_Open(&settings, nullptr, junk, sizeof junk, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(Movie_Open(&settings, u"/nonexistent/movie.ogv", nullptr, 0, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_MOVIE].Num, 0);
    // Invalid handles are refused by every call.
    for (int bad : {-1, 0, 12345})
        EXPECT_EQ(Movie_Play(bad, 1) + Movie_Pause(bad) + Movie_Seek(bad, 0) + Movie_GetState(bad) +
                      Movie_InvalidateDecodeSurface(bad),
                  -5)
            << bad;
}

TEST_F(MovieHandleTest, TheHundredAndFirstMovieIsRefused) {
    std::vector<int> handles;
    for (int i = 0; i < 100; i++) {
        handles.push_back(Open());
        ASSERT_NE(handles.back(), -1) << i;
    }
    EXPECT_EQ(Open(), -1);
    for (int handle : handles)
        Movie_DeleteHandle(handle);
    const int again = Open();
    EXPECT_NE(again, -1);
    // Left open it would count against the tests that follow in this process.
    Movie_DeleteHandle(again);
}

} // namespace
