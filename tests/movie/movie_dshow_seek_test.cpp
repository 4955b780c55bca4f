// Seeks and times of movies played through the DirectShow player, on files
// whose timestamps are not a picture count from 0: WebM keeps whole
// milliseconds (a picture at 30 a second starts 0.3 ms before or after its
// nominal time), a picture track may start after the sound (or the container)
// or before 0. Each picture writes its own number in binary across its top
// rows; the time each one starts is ffprobe's reading of the file, counted
// from the container's start as ffmpeg's -ss counts it.
#include "core/winapi.h"
#include "dsound/dsound_mixer.h"
#include "movie/movie.h"
#include "movie/theora.h"
#include "movie_fixture.h"
#include "step_clock.h"
#include "win/objbase.h"
#include "win/streams.h"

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
#include <unistd.h>
#include <vector>

namespace movie_dshow_seek_test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 64, kHeight = 48;
constexpr int kNumberBits = 8;

// Runs ffmpeg with 'arguments'; whether it made 'path'.
bool Ffmpeg(const std::string &arguments, const std::string &path) {
    if (access(path.c_str(), R_OK) == 0) return true;
    return std::system(("ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path + "'").c_str()) == 0;
}

// 64 by 48, 90 pictures at 30 a second (VP9 in WebM) in groups of 'group':
// in the top 16 rows, column block b (8 pixels wide) is white when bit b of
// the picture's number is set.
std::string NumberedPictures(int group) {
    const std::string path = movie_fixture::Dir() + "/numbered_" + std::to_string(group) + ".webm";
    return Ffmpeg("-f lavfi -i \"color=c=black:size=64x48:rate=30:d=3,format=yuv420p,"
                  "geq=lum='if(lt(Y,16),if(bitand(N,pow(2,floor(X/8))),235,16),60+X)':cb=128:cr=128\" "
                  "-c:v libvpx-vp9 -crf 20 -b:v 0 -g " +
                      std::to_string(group),
                  path)
               ? path
               : std::string();
}

// 3.5 seconds of Opus in WebM: a 1 kHz beep over the first tenth of each
// second of its own time.
std::string Beeps() {
    const std::string path = movie_fixture::Dir() + "/beeps.webm";
    return Ffmpeg("-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=48000:d=3.5\" "
                  "-c:a libopus",
                  path)
               ? path
               : std::string();
}

// The picture shown at 'to': the last that starts at or before it, the first
// before the first starts.
int PictureAt(const std::vector<int64_t> &times, int64_t to) {
    int n = 0;
    while (n + 1 < (int)times.size() && times[(size_t)n + 1] <= to)
        n++;
    return n;
}

// The number written into a picture: 'at(x, y)' is the brightness of a pixel.
template <typename Pixel> int NumberOf(Pixel at) {
    int n = 0;
    for (int b = 0; b < kNumberBits; b++) {
        const int level = at(b * 8 + 4, 8);
        if (level > 200)
            n |= 1 << b;
        else if (level > 60)
            return -1; // neither black nor white: no number
    }
    return n;
}

// ---- Through the engine's movie calls ----

struct Seen {
    std::mutex Lock;
    std::vector<uint8_t> Picture; // XRGB rows top-down
};
Seen g_seen;

void KeepPicture(MOVIE_HANDLE_DATA *movie, int) {
    const BASEIMAGE *image = movie->CurrentImage;
    if (!image || !image->GraphData || image->Width != kWidth || image->Height != kHeight) return;
    std::lock_guard<std::mutex> lock(g_seen.Lock);
    g_seen.Picture.assign(static_cast<const uint8_t *>(image->GraphData),
                          static_cast<const uint8_t *>(image->GraphData) + (size_t)image->Pitch * kHeight);
}

int ShownNumber() {
    std::lock_guard<std::mutex> lock(g_seen.Lock);
    if (g_seen.Picture.empty()) return -1;
    const size_t pitch = g_seen.Picture.size() / kHeight;
    return NumberOf([&](int x, int y) { return (int)g_seen.Picture[(size_t)y * pitch + (size_t)x * 4 + 2]; });
}

struct FileCase {
    const char *Name;
    int Group;         // pictures in a group (one key picture each)
    const char *Shift; // of the pictures' timestamps (ffmpeg's -itsoffset), or null: the file as made
    bool Sound;        // with the beeps, whose time is the container's
};

const FileCase kFiles[] = {
    // Whole milliseconds: picture 30 starts at 1000, picture 29 at 967.
    {"ms30", 15, nullptr, false},
    // The pictures from +300 ms, the sound (and so the container) from -7 ms.
    {"late_video", 15, "0.3", true},
    // Pictures from before 0, kept so. Matroska's index leaves out key
    // pictures before 0: in one group, FFmpeg's seek fails at the file's end;
    // in several, it lands on the first key picture after 0.
    {"early_7", 300, "-0.007", false},
    {"early_500", 300, "-0.5", false},
    {"early_500_opus", 300, "-0.5", true},
    {"early_500_groups", 15, "-0.5", false},
};

// The file of one case, its pictures and sound copied as made with their
// timestamps moved.
std::string MakeFile(const FileCase &c) {
    const std::string pictures = NumberedPictures(c.Group);
    if (pictures.empty() || !c.Shift) return pictures;
    const std::string sound = c.Sound ? Beeps() : std::string();
    if (c.Sound && sound.empty()) return std::string();
    const std::string path = movie_fixture::Dir() + "/" + c.Name + ".webm";
    return Ffmpeg(std::string("-itsoffset ") + c.Shift + " -i '" + pictures + "'" +
                      (c.Sound ? " -i '" + sound + "' -map 0:v -map 1:a" : "") +
                      " -c copy -avoid_negative_ts disabled",
                  path)
               ? path
               : std::string();
}

class DirectShowSeek : public ::testing::TestWithParam<FileCase> {
protected:
    static void SetUpTestSuite() {
        WinAPI_LoadEntryPoints();
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
    }
    static void TearDownTestSuite() { Movie_Terminate(); }

    void SetUp() override {
        path_ = MakeFile(GetParam());
        if (path_.empty()) GTEST_SKIP() << "ffmpeg could not make " << GetParam().Name;
        times_ = movie_fixture::PictureTimes(path_);
        if (times_.empty()) GTEST_SKIP() << "ffprobe could not read " << path_;
        ASSERT_EQ(times_.size(), 90u);
        std::lock_guard<std::mutex> lock(g_seen.Lock);
        g_seen.Picture.clear();
    }

    int Open() {
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        const std::u16string wide(path_.begin(), path_.end());
        int width = 0, height = 0;
        const int handle = Movie_Open(&settings, wide.c_str(), nullptr, 0, &width, &height, 0, 0);
        if (handle != -1) Movie_SetFrameCallback(handle, KeepPicture, 0);
        return handle;
    }

    int MsOf(int picture) const { return (int)(times_[(size_t)picture] / 10000); }

    std::string path_;
    std::vector<int64_t> times_;
};

// Seeks one after another, as a program stepping through the movie makes them
// (forwards within a group of pictures decodes on, backwards starts over):
// each shows the picture whose time holds the target, and tells its start.
TEST_P(DirectShowSeek, ASeekShowsThePictureWhoseTimeHoldsTheTargetAndTellsItsStart) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    Movie_UpdateFrame(handle, 0);
    EXPECT_EQ(ShownNumber(), 0);
    std::vector<int> targets = {1000, 500, 2000, 1001, 999, 0, 1, 34, 2999, 5000, 1500};
    // A millisecond before the exact starts of pictures (in the picture
    // before), then the start itself.
    for (int n : {1, 15, 21, 29, 30, 31, 45, 60, 89, 44})
        for (int less : {1, 0})
            targets.push_back(MsOf(n) - less);
    for (int to : targets) {
        if (to < 0) continue;
        SCOPED_TRACE("seek to " + std::to_string(to));
        ASSERT_EQ(Movie_Seek(handle, to), 0);
        Movie_UpdateFrame(handle, 0);
        const int expected = PictureAt(times_, (int64_t)to * 10000);
        EXPECT_EQ(ShownNumber(), expected);
        // Before the first picture, the movie is at the target.
        EXPECT_EQ(Movie_Tell(handle), std::min(MsOf(expected), to));
        EXPECT_EQ(Movie_GetState(handle), 0);
    }
    Movie_DeleteHandle(handle);
}

// After a seek the movie plays on from the sought picture.
TEST_P(DirectShowSeek, AMovieSoughtThenPlayedGoesOnFromThere) {
    const int handle = Open();
    ASSERT_NE(handle, -1);
    for (int to : {1500, 400}) {
        SCOPED_TRACE("seek to " + std::to_string(to));
        ASSERT_EQ(Movie_Seek(handle, to), 0);
        Movie_UpdateFrame(handle, 0);
        const int from = PictureAt(times_, (int64_t)to * 10000);
        ASSERT_EQ(ShownNumber(), from);
        ASSERT_EQ(Movie_Play(handle, 1), 0);
        const auto end = std::chrono::steady_clock::now() + 10s;
        int shown = from;
        while (shown < from + 6 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            Movie_UpdateFrame(handle, 0);
            const int n = ShownNumber();
            EXPECT_GE(n, shown) << "played backwards";
            shown = std::max(shown, n);
        }
        EXPECT_GE(shown, from + 6) << "the movie did not play on";
        EXPECT_EQ(Movie_GetState(handle), 1);
        EXPECT_GE(Movie_Tell(handle), MsOf(from + 6));
        ASSERT_EQ(Movie_Pause(handle), 0);
    }
    Movie_DeleteHandle(handle);
}

// ---- Through the filter graph, on a clock of the test's own ----

const CLSID kWatcherClsid = {0x5eec0de0, 0x2468, 0x1357, {9, 8, 7, 6, 5, 4, 3, 2}};

// A renderer that keeps the number of the picture it shows and of the last
// one to arrive (which waits for its time).
class Watcher : public D_CBaseVideoRenderer {
public:
    Watcher() : D_CBaseVideoRenderer(kWatcherClsid, "watcher", nullptr, nullptr) { AddRef(); }

    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        return *pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : E_FAIL;
    }
    HRESULT PrepareReceive(IMediaSample *sample) override {
        const int n = Number(sample);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Arrived = n;
        m_Changed.notify_all();
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample *sample) override {
        const int n = Number(sample);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Shown = n;
        m_Changed.notify_all();
        return S_OK;
    }
    // Waits until picture 'n' is on show and, when 'last' is not -1, the next
    // one (picture 'last' has none) waits for its time: the source has
    // decoded past it, and the sound before that is queued. (A paused graph
    // holds its first picture, and the next does not come.) The one on show
    // then.
    int WaitFor(int n, int last) {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait_for(lock, 5s,
                           [&] { return m_Shown == n && (last < 0 || m_Arrived == n + 1 || n == last); });
        return m_Shown;
    }

private:
    static int Number(IMediaSample *sample) {
        BYTE *data = nullptr;
        if (sample->GetPointer(&data) != S_OK || sample->GetActualDataLength() != kWidth * kHeight * 4)
            return -1;
        // Bottom-up rows of blue, green, red and an unused byte.
        return NumberOf([&](int x, int y) { return (int)data[((kHeight - 1 - y) * kWidth + x) * 4 + 2]; });
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int m_Shown = -1, m_Arrived = -1;
};

// A graph playing one file for the watcher on a step clock, the mixer run by
// the test.
struct ClockedGraph {
    IGraphBuilder *Builder = nullptr;
    IMediaControl *Control = nullptr;
    IMediaSeeking *Seeking = nullptr;
    StepClock *Clock = new StepClock;
    Watcher *Renderer = new Watcher;

    explicit ClockedGraph(const std::string &path) {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&Builder)),
                  S_OK);
        if (!Builder) return;
        Builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&Control));
        Builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&Seeking));
        IMediaFilter *filter = nullptr;
        Builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter));
        EXPECT_EQ(filter->SetSyncSource(Clock), S_OK);
        filter->Release();
        EXPECT_EQ(Builder->AddFilter(Renderer, u"Watcher"), S_OK);
        const std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(Builder->RenderFile(wide.c_str(), nullptr), S_OK);
    }
    ~ClockedGraph() {
        for (IUnknown *p : {(IUnknown *)Seeking, (IUnknown *)Control, (IUnknown *)Builder})
            if (p) p->Release();
        Renderer->Release();
        Clock->Release();
    }
};

// A WebM whose pictures start after its sound, or before 0: the pictures,
// the sound and seeks keep one clock, the file's own timestamps from the
// container's start. The graph runs on a clock the test moves 10 ms at a
// time, mixing the sound of each step: at each step the picture on show is
// the one whose time holds the step's, and the beep the sound makes at a
// whole second of the container's time is heard then, whether played from
// the start or after a seek before the first picture or into the movie.
TEST(DirectShowTimes, PicturesAndSoundKeepTheFilesOwnClockThroughSeeks) {
    std::vector<const FileCase *> files;
    for (const FileCase &file : kFiles) {
        if (!file.Sound) continue;
        if (MakeFile(file).empty()) GTEST_SKIP() << "ffmpeg could not make " << file.Name;
        files.push_back(&file);
    }
    // The mixer mixes only when the test asks, and is put back however the
    // test ends.
    struct ManualMixer {
        const bool Acquired = DSoundMixer_Acquire();
        ManualMixer() { DSoundMixer_SetManual(1); }
        ~ManualMixer() {
            DSoundMixer_SetManual(0);
            if (Acquired) DSoundMixer_Release();
        }
    } mixer;
    ASSERT_TRUE(mixer.Acquired);
    for (const FileCase *file : files) {
        SCOPED_TRACE(file->Name);
        const std::string path = MakeFile(*file);
        const std::vector<int64_t> times = movie_fixture::PictureTimes(path);
        const int64_t origin = movie_fixture::ContainerStart(path);
        ASSERT_EQ(times.size(), 90u);
        // None of the places played from falls in a beep.
        for (const int from : {0, 150, 1700, 2400}) {
            SCOPED_TRACE("played from " + std::to_string(from));
            ClockedGraph g(path);
            ASSERT_NE(g.Control, nullptr);
            LONGLONG to = (LONGLONG)from * 10000;
            if (from > 0)
                g.Seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning);
            g.Control->Pause();
            OAFilterState state;
            ASSERT_EQ(g.Control->GetState(10000, &state), S_OK);
            const int last = (int)times.size() - 1;
            EXPECT_EQ(g.Renderer->WaitFor(PictureAt(times, to), -1), PictureAt(times, to));
            g.Control->Run();
            // The beep of the next whole second of the container's time.
            const int64_t second = (int64_t)std::floor((double)(to + origin) / 1e7) + 1;
            const int64_t beep = second * 10000000 - origin;
            constexpr int64_t kStep = 100000; // 10 ms
            int64_t heard = -1;
            for (int64_t now = to; now < beep + 1000000; now += kStep) {
                g.Clock->Now = 1000000000 + (now - to);
                const int expected = PictureAt(times, now);
                ASSERT_EQ(g.Renderer->WaitFor(expected, last), expected) << "at " << now / 10000 << " ms";
                std::vector<float> out(DSOUND_MIXER_RATE / 100 * 2, 0.0f);
                DSoundMixer_Mix(out.data(), DSOUND_MIXER_RATE / 100);
                float peak = 0;
                for (float v : out)
                    peak = std::max(peak, std::abs(v));
                if (heard < 0 && peak > 0.1f) heard = now;
            }
            // Heard in the step that holds it (give or take 2 ms).
            EXPECT_NEAR((double)(heard + kStep / 2) / 10000, (double)beep / 10000, 7) << "the beep, in ms";
            g.Control->Stop();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DirectShowSeek, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace movie_dshow_seek_test
