// Movies that the Theora decoder refuses play through the DirectShow player:
// MP4 (H.264 and AAC), WebM (VP9 and Opus) and AVI (MPEG-4 and PCM) files
// made by ffmpeg, each picture naming itself by the grey of its top-left
// corner. Their pictures are compared with ffmpeg's own decode; play, pause,
// seek, loop and end are checked on the movie's state and position; and the
// failures log the Parts' lines and leave no temporary file behind.
#include "../core/log_capture.h"
#include "archive_writer.h"
#include "core/log.h"
#include "core/winapi.h"
#include "derav/file.h"
#include "dshow/ff_source_hooks.h"
#include "movie/movie.h"
#include "movie/movie_render.h"
#include "movie/theora.h"
#include "movie_fixture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// What the frame callback saw.
struct Seen {
    int Calls = 0;
    std::vector<uint8_t> Picture; // the last picture, XRGB rows top-down
    int Width = 0, Height = 0;
};
Seen g_seen;

void KeepPicture(MOVIE_HANDLE_DATA *movie, int) {
    const BASEIMAGE *image = movie->CurrentImage;
    g_seen.Calls++;
    if (!image || !image->GraphData) return;
    g_seen.Width = image->Width;
    g_seen.Height = image->Height;
    g_seen.Picture.clear();
    for (int y = 0; y < image->Height; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(image->GraphData) + (size_t)y * image->Pitch;
        g_seen.Picture.insert(g_seen.Picture.end(), row, row + image->Width * 4);
    }
}

// The red value of the top-left corner: GreyLevel(n) for picture n.
int CornerRed() {
    return g_seen.Picture.empty() ? -1 : g_seen.Picture[2];
}

// The picture number whose grey the corner shows, or -1.
int CornerPicture() {
    const int red = CornerRed();
    for (int n = 0; n < 30; n++)
        if (std::abs(movie_fixture::GreyLevel(n) - red) <= 3) return n;
    return -1;
}

// Points the engine's temporary folder (TMP, as on Windows) at a folder of
// the test's own while it lives, where no other test process puts files.
class OwnTemporaryFolder {
public:
    explicit OwnTemporaryFolder(const std::string &folder) : Folder(folder) {
        mkdir(folder.c_str(), 0700);
        const char *previous = std::getenv("TMP");
        m_Had = previous != nullptr;
        if (m_Had) m_Previous = previous;
        setenv("TMP", folder.c_str(), 1);
    }
    ~OwnTemporaryFolder() {
        if (m_Had)
            setenv("TMP", m_Previous.c_str(), 1);
        else
            unsetenv("TMP");
    }
    const std::string Folder;

private:
    bool m_Had = false;
    std::string m_Previous;
};

// The names in a folder: the temporary copies a failed open left there.
std::set<std::string> FilesIn(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

class DirectShowMovie : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        // What start-up does before movies: the system functions, then the type.
        WinAPI_LoadEntryPoints();
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
    }
    static void TearDownTestSuite() { Movie_Terminate(); }

    void SetUp() override { g_seen = Seen(); }

    static std::string Path(const std::string &kind) {
        if (kind == "mp4") return movie_fixture::GreyMp4();
        if (kind == "webm") return movie_fixture::GreyWebm();
        return movie_fixture::GreyAvi();
    }

    // Where the first picture starts, in ms from the container's start: the
    // WebM's sound starts 7 ms before 0 and its pictures 7 ms after it.
    // Picture n starts 100 n ms later.
    static int FirstPictureMs(const std::string &path) {
        const std::vector<int64_t> times = movie_fixture::PictureTimes(path);
        EXPECT_EQ(times.size(), 30u) << path;
        return times.empty() ? 0 : (int)(times[0] / 10000);
    }

    int Open(const std::string &path) {
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        int width = 0, height = 0;
        const std::u16string wide = Wide(path);
        const int handle = Movie_Open(&settings, wide.c_str(), nullptr, 0, &width, &height, 0, 0);
        if (handle != -1) {
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 48);
            Movie_SetFrameCallback(handle, KeepPicture, 5);
        }
        return handle;
    }

    // Updates as each draw of the movie's graph does, until 'done' or time
    // runs out: by default a time that a decoder on a busy machine, which
    // holds the position at its last picture, still keeps to.
    template <typename Done>
    static bool UpdateUntil(int handle, Done done, std::chrono::milliseconds limit = 10000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Movie_UpdateFrame(handle, 0);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_P(DirectShowMovie, PlaysPictureByPictureInStepWithTheClock) {
    const std::string path = Path(GetParam());
    ASSERT_FALSE(path.empty());
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    EXPECT_EQ(m->UseTheora, 0);
    EXPECT_NE(m->GraphBuilder, nullptr);
    EXPECT_NEAR((double)m->Duration, 30000000.0, 300000.0);
    // The decoder's own layout comes first and is taken; with no device that
    // runs shaders the renderer converts it on the processor.
    EXPECT_EQ(m->Renderer->SubtypeKind, MOVIE_SUBTYPE_YV12);
    EXPECT_EQ(m->Renderer->CpuConvert, 1);
    // DirectShow is given the path with Windows separators.
    EXPECT_EQ(std::u16string(m->FilePath), [&] {
        std::u16string windows = Wide(path);
        for (char16_t &c : windows)
            if (c == u'/') c = u'\\';
        return windows;
    }());
    // Open and stopped, it shows its first picture at the first draw, ffmpeg's
    // own decode of it, and stays there however long it is drawn.
    Movie_UpdateFrame(handle, 0);
    EXPECT_EQ(g_seen.Calls, 1);
    EXPECT_EQ(CornerPicture(), 0);
    const std::vector<uint8_t> first = movie_fixture::ReferencePicture(path, 0, "bgra");
    ASSERT_EQ(g_seen.Picture.size(), first.size());
    int worst = 0;
    for (size_t i = 0; i < first.size(); i++)
        if (i % 4 != 3) worst = std::max(worst, std::abs((int)g_seen.Picture[i] - (int)first[i]));
    EXPECT_LE(worst, 2);
    EXPECT_EQ(Movie_Tell(handle), 0);
    EXPECT_FALSE(UpdateUntil(
        handle, [] { return g_seen.Calls > 1; }, 200ms));
    EXPECT_EQ(CornerPicture(), 0);
    EXPECT_EQ(Movie_GetState(handle), 0);

    ASSERT_EQ(Movie_Play(handle, 1), 0);
    EXPECT_EQ(Movie_GetState(handle), 1);
    const auto started = std::chrono::steady_clock::now();
    // Pictures arrive in order, each at its time.
    int last = -1, distinct = 0;
    ASSERT_TRUE(UpdateUntil(handle, [&] {
        const int n = CornerPicture();
        if (n > last) {
            last = n;
            distinct++;
            const double at =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            EXPECT_GE(at, n * 0.1 - 0.02) << "picture " << n << " early";
        }
        return n >= 8;
    }));
    EXPECT_GE(distinct, 3);
    EXPECT_EQ(m->FrameUpdated, 1);
    // The position is at least the time of the picture shown.
    EXPECT_GE(Movie_Tell(handle), last * 100 - 20);
    Movie_DeleteHandle(handle);
}

TEST_P(DirectShowMovie, ASeekedPictureIsFfmpegsOwnDecode) {
    const std::string path = Path(GetParam());
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    // A stopped movie shows the sought picture once it plays; paused at
    // once, it stands there.
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    ASSERT_EQ(Movie_Seek(handle, FirstPictureMs(path) + 1200), 0);
    ASSERT_EQ(Movie_Pause(handle), 0);
    ASSERT_TRUE(UpdateUntil(handle, [] { return CornerPicture() >= 12; }));
    std::this_thread::sleep_for(100ms);
    Movie_UpdateFrame(handle, 0);
    const int n = CornerPicture();
    ASSERT_GE(n, 12);
    EXPECT_LE(n, 14);
    const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, n, "bgra");
    ASSERT_EQ(g_seen.Picture.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < reference.size(); i++)
        if (i % 4 != 3) worst = std::max(worst, std::abs((int)g_seen.Picture[i] - (int)reference[i]));
    EXPECT_LE(worst, 2);
    Movie_DeleteHandle(handle);
}

// A seek of a stopped movie has its picture ready when it returns: the next
// draw shows it, and the position told is that picture's start. Past the end
// it is the last picture, the one playing to the end shows. Each picture is
// ffmpeg's own decode of it, whichever way the decoder reached it: the seeks
// run one after another as a program stepping through the movie makes them,
// forwards within a group of pictures (which decodes on), onto the picture
// shown, backwards within a group and across key pictures (key pictures are
// 0, 8, 16 and 24), and back from the end. The targets count from the first
// picture's start.
TEST_P(DirectShowMovie, ASeekHasItsPictureWhenItReturnsAndTellsItsStart) {
    const std::string path = Path(GetParam());
    const int first = FirstPictureMs(path);
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    const struct {
        int To, Picture;
    } cases[] = {
        {1234, 12},
        {1000, 10},
        {2999, 29},
        {3011, 29},
        {20000, 29},
        {50, 0},
        {1999, 19},
        {2000, 20},
        // Stepping on from the start, picture by picture and further.
        {0, 0},
        {150, 1},
        {250, 2},
        {399, 3},
        {350, 3},
        {620, 6},
        {699, 6},
        // Back within the group, then past a key picture and back across it.
        {420, 4},
        {900, 9},
        {1000, 10},
        {790, 7},
        {800, 8},
        {1650, 16},
        {1720, 17},
        // On to the end and past it, then back from there.
        {2850, 28},
        {2999, 29},
        {3500, 29},
        {1200, 12},
        {1300, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.To);
        ASSERT_EQ(Movie_Seek(handle, first + c.To), 0);
        Movie_UpdateFrame(handle, 0);
        EXPECT_EQ(CornerPicture(), c.Picture);
        EXPECT_EQ(Movie_Tell(handle), first + c.Picture * 100);
        const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, c.Picture, "bgra");
        ASSERT_EQ(g_seen.Picture.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < reference.size(); i++)
            if (i % 4 != 3) worst = std::max(worst, std::abs((int)g_seen.Picture[i] - (int)reference[i]));
        EXPECT_LE(worst, 2);
    }
    EXPECT_EQ(Movie_GetState(handle), 0);
    Movie_DeleteHandle(handle);
}

TEST_P(DirectShowMovie, APlayedOnceMovieStopsAtItsEndAndALoopingOneStartsOver) {
    const std::string path = Path(GetParam());
    const int handle = Open(path);
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    Movie_Seek(handle, 2700);
    ASSERT_TRUE(UpdateUntil(handle, [&] { return m->Playing == 0; }));
    EXPECT_EQ(m->Paused, 1);
    EXPECT_EQ(CornerPicture(), 29);
    const int end = Movie_Tell(handle);
    std::this_thread::sleep_for(200ms);
    Movie_UpdateFrame(handle, 0);
    EXPECT_EQ(Movie_Tell(handle), end);

    // Looping: the movie goes round without leaving the Playing state.
    ASSERT_EQ(Movie_Play(handle, 3), 0);
    Movie_Seek(handle, 2800);
    ASSERT_TRUE(UpdateUntil(handle, [&] { return Movie_Tell(handle) < 1000 && CornerPicture() < 10; }));
    EXPECT_EQ(m->Playing, 1);
    EXPECT_EQ(m->Paused, 0);
    Movie_DeleteHandle(handle);
}

TEST_P(DirectShowMovie, TimeSpentPausedByTheEngineIsNotCounted) {
    const int handle = Open(Path(GetParam()));
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Movie_PauseAll(), 0);
    EXPECT_EQ(m->Paused, 1);
    EXPECT_EQ(m->Playing, 1);
    const int at = Movie_Tell(handle);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Movie_Tell(handle), at);
    ASSERT_EQ(Movie_ResumeAll(), 0);
    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_EQ(m->Paused, 0);
    // It goes on from where it stood. The position waits for a decoder that
    // a busy machine holds back, so it is followed until it has moved on
    // rather than read after a fixed sleep.
    int now = at;
    ASSERT_TRUE(UpdateUntil(
        handle,
        [&] {
            now = Movie_Tell(handle);
            return now >= at + 180;
        },
        10000ms));
    // No further than the time played since: counting the pause would put
    // it 400 ms ahead at once.
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumed);
    EXPECT_LT(now - at, since.count() + 150) << "the pause was counted";
    Movie_DeleteHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Containers, DirectShowMovie, ::testing::Values("mp4", "webm", "avi"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

class DirectShowMovieFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // What start-up does before movies: the system functions, then the type.
        WinAPI_LoadEntryPoints();
        Theora_SetupYUVToRGBTables();
        Movie_Initialize();
    }
    static void TearDownTestSuite() { Movie_Terminate(); }

    static int Open(const std::string &path) {
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        const std::u16string wide = Wide(path);
        return Movie_Open(&settings, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0);
    }
};

TEST_F(DirectShowMovieFiles, EachFailureLogsItsLinesAndLeavesNothingBehind) {
    const std::string good = movie_fixture::GreyMp4();
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> bytes = movie_fixture::ReadFile(good);
    const std::string junk = movie_fixture::Dir() + "/junk.mp4";
    movie_fixture::WriteFile(junk, std::vector<uint8_t>(5000, 0xA5));
    const std::string missing = movie_fixture::Dir() + "/missing.mp4";
    const OwnTemporaryFolder temp(movie_fixture::Dir() + "/failures-temp");

    struct Case {
        const char *What;
        std::string Path;
        bool NoDirectShow;
        std::u16string Line;
    } cases[] = {
        {"missing", missing, false, u"Movie File Open Error : " + Wide(missing)},
        {"not a movie", junk, false, u"Movie File Open Error : " + Wide(junk)},
        {"DirectShow removed", good, true, u"CoCreateInstance Error : CLSID_FilterGraph"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NoDirectShow) setenv("DERAV_PLATFORM_NO_DSHOW", "1", 1);
        std::u16string text;
        {
            LogCapture log;
            EXPECT_EQ(Open(c.Path), -1);
            text = log.Text();
        }
        unsetenv("DERAV_PLATFORM_NO_DSHOW");
        EXPECT_NE(text.find(c.Line), std::u16string::npos);
        EXPECT_NE(text.find(u"ムービーファイルオープン処理時にエラーが発生しました"), std::u16string::npos);
        EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_MOVIE].Num, 0);
        for (const std::string &name : FilesIn(temp.Folder)) {
            ADD_FAILURE() << name << " left behind";
            std::remove((temp.Folder + "/" + name).c_str()); // the next case's own count
        }
    }
    // A memory image is never tried with DirectShow.
    {
        LogCapture log;
        MOVIE_OPEN_SETTINGS settings{0, 0, 0};
        EXPECT_EQ(Movie_Open(&settings, nullptr, bytes.data(), (int)bytes.size(), nullptr, nullptr, 0, 0),
                  -1);
        EXPECT_NE(log.Text().find(u"ムービーファイルオープン処理時に失敗しました"), std::u16string::npos);
        EXPECT_EQ(log.Text().find(u"CoCreateInstance"), std::u16string::npos);
    }
}

TEST_F(DirectShowMovieFiles, DamagedAndVanishingFilesPlayWhatTheyHoldWithoutHanging) {
    const std::string good = movie_fixture::GreyMp4();
    const std::vector<uint8_t> bytes = movie_fixture::ReadFile(good);
    ASSERT_GT(bytes.size(), 4000u);
    // Cut short, and with a stretch of the middle overwritten.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (ptrdiff_t)bytes.size() * 2 / 3);
    std::vector<uint8_t> smashed = bytes;
    for (size_t i = smashed.size() / 3; i < smashed.size() / 3 + 1500; i++)
        smashed[i] = (uint8_t)(i * 7);
    const std::string webm = movie_fixture::GreyWebm();
    const std::vector<uint8_t> webmBytes = movie_fixture::ReadFile(webm);
    std::vector<uint8_t> webmCut(webmBytes.begin(), webmBytes.begin() + (ptrdiff_t)webmBytes.size() / 2);
    struct Case {
        const char *Name;
        const std::vector<uint8_t> *Bytes;
    } cases[] = {{"cut.mp4", &cut}, {"smashed.mp4", &smashed}, {"cut.webm", &webmCut}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = movie_fixture::Dir() + "/" + c.Name;
        movie_fixture::WriteFile(path, *c.Bytes);
        const int handle = Open(path);
        if (handle == -1) continue; // refused is a right answer too
        MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
        ASSERT_EQ(Movie_Play(handle, 1), 0);
        Movie_Seek(handle, 2500);
        // The file goes away while it plays.
        std::remove(path.c_str());
        const auto end = std::chrono::steady_clock::now() + 10000ms;
        while (m->Playing && std::chrono::steady_clock::now() < end) {
            Movie_UpdateFrame(handle, 0);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(m->Playing, 0) << "a damaged movie must still reach its end";
        EXPECT_EQ(Movie_DeleteHandle(handle), 0);
    }
}

// A seek of a playing movie plays on from the sought picture at the movie's
// pace, however long the decoder took to reach it: the movie's clock waits
// for the picture. The movie is 640 by 360 at 25 pictures a second in one
// group of pictures, so reaching picture 290 decodes 290 pictures first, far
// longer than the 40 ms one picture lasts.
TEST_F(DirectShowMovieFiles, ASeekWhilePlayingPlaysOnFromTheSoughtPictureAtItsPace) {
    const std::string path = movie_fixture::Dir() + "/long_group.mp4";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:d=12 -filter_complex "
        "\"[0]split[a][b];[b]crop=64:48:0:0,format=yuv420p,geq=lum='16+mod(N\\,50)*4':cb=128:cr=128[c];"
        "[a][c]overlay=0:0\" -c:v libx264 -preset ultrafast -g 400 -pix_fmt yuv420p '" +
        path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    MOVIE_OPEN_SETTINGS settings{0, 0, 0};
    const std::u16string wide = Wide(path);
    const int handle = Movie_Open(&settings, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, -1);
    g_seen = Seen();
    Movie_SetFrameCallback(handle, KeepPicture, 0);
    // The picture whose corner grey the last picture seen shows, among 290
    // and the ones after it.
    auto shown = [] {
        const int red = CornerRed();
        for (int n = 290; n < 300; n++)
            if (std::abs((int)((n % 50) * 4 * 1.164) - red) <= 2) return n;
        return -1;
    };
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    ASSERT_EQ(Movie_Seek(handle, 11600), 0);
    const auto sought = std::chrono::steady_clock::now();
    // One picture every 40 ms from the sought one, never ahead of that pace
    // (a clock that ran on while the decoder worked would be several
    // pictures ahead at once).
    for (int n = 290; n < 293;) {
        Movie_UpdateFrame(handle, 0);
        const auto elapsed = std::chrono::steady_clock::now() - sought;
        ASSERT_GE(shown(), 290);
        n = std::max(n, shown());
        ASSERT_LE(n - 290, elapsed / std::chrono::milliseconds(40) + 1)
            << "picture " << n << " "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms after the seek";
        ASSERT_LT(elapsed, std::chrono::seconds(10)) << "the movie did not play on";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Movie_GetState(handle), 1);
    Movie_DeleteHandle(handle);
}

// A decoder that, once drained, keeps asking for more data instead of telling
// its end (FFmpeg's decoders need not say more than that they have nothing to
// give): the stream still ends, and the graph completes.
std::atomic<bool> g_neverEnds{false};
FF_RECEIVE_FRAME g_ffmpegReceive = nullptr;

int ReceiveWithoutEnd(AVCodecContext *context, AVFrame *frame) {
    const int r = g_ffmpegReceive(context, frame);
    return r == AVERROR_EOF && g_neverEnds ? AVERROR(EAGAIN) : r;
}

TEST_F(DirectShowMovieFiles, ADecoderThatNeverTellsItsEndStillEndsTheStream) {
    const std::string path = movie_fixture::GreyMp4();
    ASSERT_FALSE(path.empty());
    g_ffmpegReceive = FFSource_SetReceiveFrame(ReceiveWithoutEnd);
    ASSERT_NE(g_ffmpegReceive, nullptr);
    g_neverEnds = true;
    const int handle = Open(path);
    // Only this movie's source takes frames through the stand-in.
    FFSource_SetReceiveFrame(nullptr);
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    IMediaEvent *events = nullptr;
    ASSERT_EQ(m->GraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)), S_OK);
    // Played fast: both tracks reach their ends within a second.
    ASSERT_EQ(Movie_SetPlayRate(handle, 4.0), 0);
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    long code = 0;
    const HRESULT waited = events->WaitForCompletion(10000, &code);
    // A decoder still asked after a failure may end now, so that the graph
    // can be taken down.
    g_neverEnds = false;
    EXPECT_EQ(waited, S_OK) << "the stream never ended";
    EXPECT_EQ(code, EC_COMPLETE);
    events->Release();
    EXPECT_EQ(Movie_DeleteHandle(handle), 0);
}

TEST_F(DirectShowMovieFiles, AnArchiveMemberPlaysFromAWholeTemporaryCopyDeletedWithTheMovie) {
    // 2.5 MiB: copied in two whole pieces and a half one.
    std::vector<uint8_t> movie = movie_fixture::ReadFile(movie_fixture::GreyMp4());
    ASSERT_LT(movie.size(), 2621440u);
    movie.resize(2621440, 0);
    PACK_ARCHIVE_ENTRY file;
    file.Name = "grey.mp4";
    file.Data = movie;
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    root.Children = {file};
    PACK_ARCHIVE_OPTIONS options;
    options.Version = 6;
    options.Compress = false;
    std::string error;
    const std::vector<uint8_t> archive = Pack_WriteArchive(root, options, &error);
    ASSERT_FALSE(archive.empty()) << error;
    const std::string dir = movie_fixture::Dir() + "/archived";
    mkdir(dir.c_str(), 0700);
    movie_fixture::WriteFile(dir + "/Movies.bin", archive);
    SetArchiveExtension(u"bin");
    const OwnTemporaryFolder temp(dir + "-temp");

    const int handle = Open(dir + "/Movies/grey.mp4");
    ASSERT_NE(handle, -1);
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(handle);
    ASSERT_EQ(m->TempFileUsed, 1);
    // The copy's Windows path, "Z:\...\archived-temp\tmp...", on this system.
    std::string copy;
    for (const DR_WCHAR *c = m->FilePath + 2; *c; c++)
        copy.push_back(*c == u'\\' ? '/' : (char)*c);
    EXPECT_EQ(copy.rfind(temp.Folder + "/tmp", 0), 0u) << copy;
    struct stat info;
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 2621440);
    EXPECT_EQ(movie_fixture::ReadFile(copy), movie);
    // It plays.
    ASSERT_EQ(Movie_Play(handle, 1), 0);
    const auto end = std::chrono::steady_clock::now() + 10000ms;
    while (m->FrameUpdated == 0 && std::chrono::steady_clock::now() < end) {
        Movie_UpdateFrame(handle, 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(m->FrameUpdated, 1);
    ASSERT_EQ(Movie_DeleteHandle(handle), 0);
    EXPECT_NE(stat(copy.c_str(), &info), 0) << "the copy outlived its movie";
    SetArchiveExtension(nullptr);
}

} // namespace
