// The sound of a movie played through FFmpeg keeps to its pictures, as a
// Theora movie's does (movie_sound_sync_test.cpp). Movies whose picture
// flashes white for the first tenth of each second while the sound beeps for
// the same tenth play on a clock of the test's own, beside a sound device of
// the test's own: it takes the mix in pieces of changing size, and its sample
// clock runs 3% fast against the graph's clock, as SDL's dummy driver does
// (a sound card's crystal is off too, by less). Each flash's presentation
// time is set against the onset of its beep in what the mixer gave the
// device, after a seek, a pause and a change of rate, each also with the
// streaming thread held at the event after the renderer took its picture,
// as a busy machine may hold it. And an AVI file whose MP3 sound track is a
// steady tone plays without a silent gap.
#include "core/winapi.h"
#include "dshow/filter_graph_hooks.h"
#include "dsound/dsound_mixer.h"
#include "movie/movie.h"
#include "movie/movie_render.h"
#include "movie/theora.h"
#include "movie_fixture.h"
#include "step_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace movie_dshow_sound_sync_test {
namespace {

constexpr REFERENCE_TIME kSecond = 10000000;
constexpr REFERENCE_TIME kFrameTime = kSecond / 10; // every movie here has 10 pictures a second
constexpr double kDevicePace = 1.03;                // device frames a clock frame
constexpr REFERENCE_TIME kMs = kSecond / 1000;

// 6 seconds at 10 pictures a second: picture n is white when n is a multiple
// of 10, else black, and the sound beeps (1 kHz) over the same tenth of each
// second. 'codecs' names the encoders.
std::string FlashMovie(const std::string &name, const std::string &codecs) {
    const std::string path = movie_fixture::Dir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "\"color=c=black:size=64x48:rate=10:d=6,format=yuv420p,"
        "geq=lum='if(eq(mod(N,10),0),235,16)':cb=128:cr=128\" -f lavfi -i "
        "\"aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=44100:d=6\" -g 10 " +
        codecs + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// 4 seconds of a grey picture and a 440 Hz tone in an AVI file, the pictures
// Motion JPEG (which a decoder gives back at once, without holding pictures
// on its threads) and the sound MP3, most of each picture's sound stored
// after it. Every picture is stored: moved to make room for the MP3
// encoder's delay, the second would be an empty chunk (the first again).
std::string ToneAvi() {
    const std::string path = movie_fixture::Dir() + "/tone_mp3.avi";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"color=c=gray:size=64x48:rate=10:d=4\" -f lavfi -i "
                                "\"aevalsrc='0.5*sin(2*PI*440*t)':s=44100:d=4\" -c:v mjpeg -q:v 3 "
                                "-c:a libmp3lame -b:a 128k -avoid_negative_ts disabled '" +
                                path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// The picture the last update handed out.
struct Shown {
    bool White = false;
    REFERENCE_TIME Start = -1;
};
Shown g_shown;

void KeepPicture(MOVIE_HANDLE_DATA *movie, int) {
    const BASEIMAGE *image = movie->CurrentImage;
    if (!image || !image->GraphData) return;
    g_shown.White = static_cast<const uint8_t *>(image->GraphData)[2] > 128;
    g_shown.Start = movie->Renderer->FrameStart; // the update holds the frame lock
}

// Holds a graph's streaming thread once the renderer has given back the
// picture that is on show at a media time, until the test lets it go.
struct Holder {
    std::mutex Lock;
    std::condition_variable Changed;
    REFERENCE_TIME At = -1; // -1: nothing to hold
    bool Holding = false, Released = false;
};
Holder g_holder;

void HoldThePictureOnShow(REFERENCE_TIME start, REFERENCE_TIME end) {
    std::unique_lock<std::mutex> lock(g_holder.Lock);
    if (g_holder.At < 0 || g_holder.Released || !(start <= g_holder.At && g_holder.At < end)) return;
    g_holder.Holding = true;
    g_holder.Changed.notify_all();
    g_holder.Changed.wait(lock, [] { return g_holder.Released; });
    g_holder.Holding = false;
}

// A flash: its picture's media time, when the graph's timeline puts it on
// the clock, and the clock when the renderer was found holding it.
struct Flash {
    REFERENCE_TIME Stamp, Due, Seen;
};

// A beep in the mix: the clock times of its first and last loud frame.
struct Beep {
    REFERENCE_TIME Onset, End;
};

class Harness : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WinAPI_LoadEntryPoints();
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
    }
    static void TearDownTestSuite() { Movie_Terminate(); }

    void SetUp() override {
        FilterGraph_SetPictureGivenBackHook(HoldThePictureOnShow);
        DSoundMixer_SetManual(1);
        g_shown = Shown();
        clock_ = new StepClock;
    }
    void TearDown() override {
        LetGo();
        if (handle_ != -1) Movie_DeleteHandle(handle_);
        FilterGraph_SetPictureGivenBackHook(nullptr);
        HoldAt(-1);
        clock_->Release();
        DSoundMixer_SetManual(0);
    }

    // Opens the movie stopped and puts its graph on the test's clock.
    void Open(const std::string &path) {
        ASSERT_FALSE(path.empty());
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        const std::u16string wide(path.begin(), path.end());
        handle_ = Movie_Open(&settings, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0);
        ASSERT_NE(handle_, -1);
        m_ = Movie_GetHandleData(handle_);
        ASSERT_EQ(m_->UseTheora, 0);
        long volume = 0;
        ASSERT_EQ(m_->BasicAudio->get_Volume(&volume), S_OK) << "no sound track";
        Movie_SetFrameCallback(handle_, KeepPicture, 0);
        IMediaFilter *filter = nullptr;
        ASSERT_EQ(m_->GraphBuilder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter)),
                  S_OK);
        m_->MediaControl->Stop();
        const HRESULT hr = filter->SetSyncSource(clock_);
        filter->Release();
        ASSERT_EQ(hr, S_OK);
        m_->MediaControl->Pause();
        OAFilterState state;
        ASSERT_EQ(m_->MediaControl->GetState(10000, &state), S_OK);
        start_ = clock_->Now;
        Anchor();
    }

    // From now on the streaming thread stops once the renderer has given
    // back the picture on show at media time 'at', until LetGo.
    static void HoldAt(REFERENCE_TIME at) {
        std::lock_guard<std::mutex> lock(g_holder.Lock);
        g_holder.At = at;
        g_holder.Released = false;
    }
    // Whether the streaming thread stands held; waits for it to get there
    // if 'wait' (a test that knows the picture has been taken).
    static bool Held(bool wait) {
        std::unique_lock<std::mutex> lock(g_holder.Lock);
        if (wait) g_holder.Changed.wait_for(lock, std::chrono::seconds(10), [] { return g_holder.Holding; });
        return g_holder.Holding;
    }
    static void LetGo() {
        std::lock_guard<std::mutex> lock(g_holder.Lock);
        g_holder.Released = true;
        g_holder.Changed.notify_all();
    }

    // Takes the graph's timeline from where it tells it stands, the clock
    // standing: after each change of the movie's state, seek or rate.
    void Anchor() {
        LONGLONG now = 0;
        ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
        double rate = 1.0;
        ASSERT_EQ(m_->MediaSeeking->GetRate(&rate), S_OK);
        line_ = {now, clock_->Now, rate, Movie_GetState(handle_) == 1};
    }
    REFERENCE_TIME MediaAt(REFERENCE_TIME clock) const {
        return line_.Playing ? line_.At + (REFERENCE_TIME)std::llround((clock - line_.Since) * line_.Rate)
                             : line_.At;
    }
    // The clock time the device plays its frame 'frame' at.
    REFERENCE_TIME HeardAt(size_t frame) const {
        return start_ +
               (REFERENCE_TIME)std::llround((double)frame * kSecond / (DSOUND_MIXER_RATE * kDevicePace));
    }

    // Waits until the renderer holds the picture of the media time now: the
    // streaming thread has then decoded everything that comes before it.
    void CatchUp() {
        const REFERENCE_TIME media = MediaAt(clock_->Now);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_->Renderer->FrameLock);
                if (m_->Renderer->HasFrame && m_->Renderer->FrameStart + kFrameTime > media) return;
            }
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the renderer never reached media time " << media;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Plays 'seconds' of the clock: the device takes the mix piece by
    // piece, the clock standing at the time of each piece's first frame,
    // and the pictures due by then are shown first.
    void Play(double seconds) {
        static const int kPieces[] = {512, 256, 1024, 384, 512, 768};
        const REFERENCE_TIME until = clock_->Now + (REFERENCE_TIME)(seconds * kSecond);
        std::vector<float> out;
        while (clock_->Now < until && !HasFatalFailure()) {
            CatchUp();
            Movie_UpdateFrame(handle_, 0);
            if (g_shown.White && g_shown.Start != lastWhite_) {
                lastWhite_ = g_shown.Start;
                const REFERENCE_TIME due =
                    line_.Since + (REFERENCE_TIME)std::llround((g_shown.Start - line_.At) / line_.Rate);
                flashes_.push_back({g_shown.Start, due, clock_->Now});
            }
            const int frames = kPieces[piece_++ % (sizeof kPieces / sizeof kPieces[0])];
            out.assign((size_t)frames * 2, 0.0f);
            DSoundMixer_Mix(out.data(), frames);
            for (int i = 0; i < frames; i++)
                mix_.push_back(std::max(std::abs(out[2 * i]), std::abs(out[2 * i + 1])));
            clock_->Now = HeardAt(mix_.size());
        }
    }

    // The beeps in the mix from frame 'from' on: runs of frames at least
    // 'loud', a beep ending where a millisecond of quiet follows (a tone
    // crosses zero in a few frames).
    std::vector<Beep> Beeps(size_t from, float loud) const {
        std::vector<Beep> beeps;
        const size_t quiet = DSOUND_MIXER_RATE / 1000;
        size_t last = 0;
        bool in = false;
        for (size_t i = from; i < mix_.size(); i++) {
            if (mix_[i] < loud) {
                if (in && i - last > quiet) {
                    beeps.back().End = HeardAt(last);
                    in = false;
                }
                continue;
            }
            if (!in) beeps.push_back({HeardAt(i), -1});
            in = true;
            last = i;
        }
        if (in) beeps.back().End = HeardAt(last);
        return beeps;
    }

    StepClock *clock_ = nullptr;
    int handle_ = -1;
    MOVIE_HANDLE_DATA *m_ = nullptr;
    REFERENCE_TIME start_ = 0; // the clock at the device's first frame
    struct {
        REFERENCE_TIME At, Since;
        double Rate;
        bool Playing;
    } line_{};
    std::vector<float> mix_; // the louder channel of each frame the device took
    std::vector<Flash> flashes_;
    REFERENCE_TIME lastWhite_ = -1;
    size_t piece_ = 0;
};

enum Event { AFTER_A_SEEK, AFTER_A_PAUSE, AT_HALF_RATE, AT_TWICE_THE_RATE };

// The file, the event, and whether the streaming thread stands held at the
// event after the renderer took the picture then on show.
using SyncRow = std::tuple<const char *, Event, bool>;

class DirectShowSoundSync : public Harness, public ::testing::WithParamInterface<SyncRow> {};

TEST_P(DirectShowSoundSync, TheBeepComesWithTheFlash) {
    const std::string kind = std::get<0>(GetParam());
    const Event event = std::get<1>(GetParam());
    const bool held = std::get<2>(GetParam());
    // A media time inside the picture on show at the event.
    if (held) HoldAt(event == AFTER_A_PAUSE ? 1620 * kMs : 420 * kMs);
    Open(kind == "mp4" ? FlashMovie("flash.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac")
                       : FlashMovie("flash.webm", "-c:v libvpx-vp9 -b:v 0 -crf 30 -c:a libopus"));
    if (HasFatalFailure()) return;
    ASSERT_EQ(Movie_Play(handle_, 1), 0);
    Anchor();
    // Each event comes after the device has run long enough for a track
    // that kept the device's pace instead of the clock's to be 10 to 50 ms
    // out; the flashes looked at follow over the next two to five seconds
    // of the clock.
    double window = 0;
    int flashes = 0;
    switch (event) {
    case AFTER_A_SEEK:
        Play(0.7);
        ASSERT_EQ(Movie_Seek(handle_, 2550), 0);
        window = 2.6; // the flashes of 3, 4 and 5 s
        flashes = 3;
        break;
    case AFTER_A_PAUSE:
        // Paused in the middle of a picture, and silent while paused.
        Play(1.65);
        ASSERT_EQ(Held(held), held);
        ASSERT_EQ(Movie_Pause(handle_), 0);
        Anchor();
        {
            const size_t paused = mix_.size();
            Play(0.3);
            EXPECT_TRUE(Beeps(paused, 0.01f).empty()) << "sound while paused";
        }
        ASSERT_EQ(Movie_Play(handle_, 1), 0);
        window = 3.2; // 2, 3 and 4 s
        flashes = 3;
        break;
    case AT_HALF_RATE:
        Play(0.45);
        ASSERT_EQ(Held(held), held);
        ASSERT_EQ(Movie_SetPlayRate(handle_, 0.5), 0);
        window = 5.5; // 1, 2 and 3 s
        flashes = 3;
        break;
    case AT_TWICE_THE_RATE:
        Play(0.45);
        ASSERT_EQ(Held(held), held);
        ASSERT_EQ(Movie_SetPlayRate(handle_, 2.0), 0);
        window = 2.65; // 1 to 5 s
        flashes = 5;
        break;
    }
    Anchor();
    LetGo();
    const size_t mark = mix_.size();
    flashes_.clear();
    Play(window);
    ASSERT_EQ((int)flashes_.size(), flashes);
    const std::vector<Beep> beeps = Beeps(mark, 0.1f);
    for (const Flash &f : flashes_) {
        SCOPED_TRACE(testing::Message() << "the flash of " << f.Stamp / kMs << " ms");
        // The renderer shows it at its time (within a piece of the device's).
        EXPECT_GE(f.Seen, f.Due);
        EXPECT_LE(f.Seen, f.Due + 25 * kMs);
        const Beep *nearest = nullptr;
        for (const Beep &b : beeps)
            if (!nearest || std::llabs(b.Onset - f.Due) < std::llabs(nearest->Onset - f.Due)) nearest = &b;
        ASSERT_NE(nearest, nullptr);
        EXPECT_NEAR((double)(nearest->Onset - f.Due) / kMs, 0.0, 40.0)
            << "the beep's onset against the flash";
        // Whole: as long as a tenth of a second of the movie takes, not cut
        // short, drawn out or split by a jump of the track.
        EXPECT_NEAR((double)(nearest->End - nearest->Onset) / kMs, 100.0 / line_.Rate, 2.0 / line_.Rate);
    }
    // And no beep without its flash (a piece of a beep split off by a jump).
    for (const Beep &b : beeps) {
        bool flashed = false;
        for (const Flash &f : flashes_)
            flashed |= std::llabs(b.Onset - f.Due) <= 40 * kMs;
        EXPECT_TRUE(flashed) << "a beep at " << (b.Onset - line_.Since) / kMs
                             << " ms of the clock has no flash";
    }
}

std::string RowName(const ::testing::TestParamInfo<SyncRow> &info) {
    static const char *const kEvents[] = {"AfterASeek", "AfterAPause", "AtHalfRate", "AtTwiceTheRate"};
    return std::string(std::get<0>(info.param)) + kEvents[std::get<1>(info.param)] +
           (std::get<2>(info.param) ? "Held" : "");
}

INSTANTIATE_TEST_SUITE_P(FilesAndEvents, DirectShowSoundSync,
                         ::testing::Combine(::testing::Values("mp4", "webm"),
                                            ::testing::Values(AFTER_A_SEEK, AFTER_A_PAUSE, AT_HALF_RATE,
                                                              AT_TWICE_THE_RATE),
                                            ::testing::Values(false)),
                         RowName);
// A seek sets the position itself (and waits for the sought picture).
INSTANTIATE_TEST_SUITE_P(StreamingThreadHeld, DirectShowSoundSync,
                         ::testing::Combine(::testing::Values("mp4", "webm"),
                                            ::testing::Values(AFTER_A_PAUSE, AT_HALF_RATE, AT_TWICE_THE_RATE),
                                            ::testing::Values(true)),
                         RowName);

using GraphPosition = Harness;

// The position counts a picture from when the renderer took it, even while
// the streaming thread has not come back from handing it over: a pause then
// keeps the clock's position, not the picture's start. Past that picture's
// end, with nothing newer taken, it still waits at its end.
TEST_F(GraphPosition, CountsThePictureTheRendererTookWhileTheStreamingThreadIsHeld) {
    HoldAt(420 * kMs);
    Open(FlashMovie("flash.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"));
    if (HasFatalFailure()) return;
    ASSERT_EQ(Movie_Play(handle_, 1), 0);
    Anchor();
    Play(0.45);
    ASSERT_TRUE(Held(true));
    REFERENCE_TIME pictureEnd;
    {
        std::lock_guard<std::mutex> lock(m_->Renderer->FrameLock);
        pictureEnd = m_->Renderer->FrameStart + kFrameTime;
    }
    LONGLONG now = 0;
    const REFERENCE_TIME media = MediaAt(clock_->Now);
    ASSERT_LT(media, pictureEnd);
    ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
    EXPECT_EQ(now, media) << "inside the picture on show";
    // The next picture cannot come while the thread is held.
    clock_->Now += 2 * kFrameTime;
    ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
    EXPECT_EQ(now, pictureEnd) << "past the picture on show, with no newer one";
    ASSERT_EQ(Movie_Pause(handle_), 0);
    ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
    EXPECT_EQ(now, pictureEnd) << "paused";
    LetGo();
    ASSERT_EQ(Movie_Play(handle_, 1), 0);
    ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
    EXPECT_EQ(now, pictureEnd) << "played on";
}

// After a seek back, the pictures taken before it no longer count: the
// position waits for the sought ones.
TEST_F(GraphPosition, WaitsForTheSoughtPicturesAfterASeekBack) {
    Open(FlashMovie("flash.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"));
    if (HasFatalFailure()) return;
    ASSERT_EQ(Movie_Play(handle_, 1), 0);
    Anchor();
    Play(0.45);
    HoldAt(120 * kMs);
    ASSERT_EQ(Movie_Seek(handle_, 100), 0);
    // The sought picture comes back from the renderer once the movie plays.
    ASSERT_TRUE(Held(true));
    REFERENCE_TIME pictureEnd;
    {
        std::lock_guard<std::mutex> lock(m_->Renderer->FrameLock);
        pictureEnd = m_->Renderer->FrameStart + kFrameTime;
    }
    ASSERT_EQ(pictureEnd, 200 * kMs);
    clock_->Now += 3 * kFrameTime;
    LONGLONG now = 0;
    ASSERT_EQ(m_->MediaSeeking->GetCurrentPosition(&now), S_OK);
    EXPECT_EQ(now, pictureEnd);
}

using DirectShowSoundTrack = Harness;

// The picture decoder gives each picture back at once, and the graph holds a
// picture until its time: sound stored after it in the file must still be
// there before it is due.
TEST_F(DirectShowSoundTrack, AnAviWithAnMp3ToneHasNoSilentGap) {
    Open(ToneAvi());
    if (HasFatalFailure()) return;
    ASSERT_EQ(Movie_Play(handle_, 1), 0);
    Anchor();
    Play(3.0);
    // The tone is one loud run from its first frame on.
    const std::vector<Beep> runs = Beeps(0, 0.02f);
    ASSERT_FALSE(runs.empty());
    EXPECT_LT(runs.front().Onset - start_, 100 * kMs) << "the tone starts late";
    for (size_t i = 1; i < runs.size(); i++)
        ADD_FAILURE() << "silent from " << (runs[i - 1].End - start_) / kMs << " to "
                      << (runs[i].Onset - start_) / kMs << " ms";
    EXPECT_GT(runs.back().End - start_, 2950 * kMs);
}

} // namespace
} // namespace movie_dshow_sound_sync_test
