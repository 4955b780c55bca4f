// The DirectShow stand-in: the filter graph class, RenderFile's results, the
// picture types it offers a renderer (each checked against ffmpeg's own
// decode), the scheduling of pictures against the graph's clock in every
// state, seeking, and the sound track through the DirectSound mixer.
#include "dsound/dsound_mixer.h"
#include "movie_fixture.h"
#include "win/objbase.h"
#include "win/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const CLSID kCatchClsid = {0x1c0ffee0, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

std::u16string Wide(const std::string &path) {
    return std::u16string(path.begin(), path.end());
}

// A renderer that takes one subtype (or any) and keeps the last sample.
class CatchRenderer : public D_CBaseVideoRenderer {
public:
    explicit CatchRenderer(const GUID *only)
        : D_CBaseVideoRenderer(kCatchClsid, "catch", nullptr, nullptr), m_Only(only) {
        AddRef();
    }

    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        if (*pmt->Type() != MEDIATYPE_Video || *pmt->FormatType() != FORMAT_VideoInfo) return E_FAIL;
        return !m_Only || *pmt->Subtype() == *m_Only ? S_OK : E_FAIL;
    }
    HRESULT SetMediaType(const D_CMediaType *pmt) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        Subtype = *pmt->Subtype();
        std::memcpy(&Info, pmt->Format(), sizeof Info);
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample *sample) override {
        std::unique_lock<std::mutex> lock(m_Lock);
        Begun++;
        m_Arrived.notify_all();
        if (RenderTime.count() > 0) {
            // A slow renderer: the graph may change state meanwhile.
            lock.unlock();
            std::this_thread::sleep_for(RenderTime);
            lock.lock();
        }
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        Last.assign(data, data + sample->GetActualDataLength());
        sample->GetTime(&Start, &End);
        Times.push_back(Start);
        Arrivals.push_back(std::chrono::steady_clock::now());
        Count++;
        m_Arrived.notify_all();
        return S_OK;
    }

    // Waits until 'count' samples have been shown.
    bool WaitFor(int count, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Arrived.wait_for(lock, limit, [&] { return Count >= count; });
    }
    // Waits until the renderer has begun to show 'count' samples.
    bool WaitForBegun(int count, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Arrived.wait_for(lock, limit, [&] { return Begun >= count; });
    }
    int Shown() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return Count;
    }
    // The luma (YUV) or red value (RGB) of the top-left corner of the last picture.
    int CornerLevel() {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (Last.empty()) return -1;
        if (Subtype == MEDIASUBTYPE_RGB32 || Subtype == MEDIASUBTYPE_RGB24) {
            // Bottom-up: the top row is the last in the sample.
            const int bytes = Info.bmiHeader.biBitCount / 8;
            const size_t pitch = ((size_t)Info.bmiHeader.biWidth * bytes + 3) & ~(size_t)3;
            return Last[pitch * (Info.bmiHeader.biHeight - 1) + 2];
        }
        if (Subtype == MEDIASUBTYPE_UYVY) return Last[1];
        return Last[0];
    }

    std::mutex m_Lock;
    GUID Subtype{};
    VIDEOINFOHEADER Info{};
    std::vector<uint8_t> Last;
    std::vector<REFERENCE_TIME> Times;
    std::vector<std::chrono::steady_clock::time_point> Arrivals; // when each was shown
    REFERENCE_TIME Start = -1, End = -1;
    int Count = 0;
    int Begun = 0;
    std::chrono::milliseconds RenderTime{0};

private:
    const GUID *m_Only;
    std::condition_variable m_Arrived;
};

// A filter graph with the catcher added, and its control interfaces.
struct Graph {
    IGraphBuilder *Builder = nullptr;
    IMediaControl *Control = nullptr;
    IMediaSeeking *Seeking = nullptr;
    IBasicAudio *Audio = nullptr;
    CatchRenderer *Catcher = nullptr;

    explicit Graph(const GUID *only = nullptr, bool withRenderer = true) {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&Builder)),
                  S_OK);
        if (!Builder) return;
        Builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&Control));
        Builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&Seeking));
        Builder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&Audio));
        if (withRenderer) {
            Catcher = new CatchRenderer(only);
            EXPECT_EQ(Builder->AddFilter(Catcher, u"Catcher"), S_OK);
        }
    }
    ~Graph() {
        for (IUnknown *p : {(IUnknown *)Audio, (IUnknown *)Seeking, (IUnknown *)Control, (IUnknown *)Builder})
            if (p) p->Release();
        // The graph has let go of the catcher: this is its last reference.
        if (Catcher) {
            EXPECT_EQ(Catcher->Release(), 0u);
        }
    }
    HRESULT Render(const std::string &path) { return Builder->RenderFile(Wide(path).c_str(), nullptr); }
    LONGLONG Position() {
        LONGLONG now = -1;
        Seeking->GetCurrentPosition(&now);
        return now;
    }
};

int LumaOf(int frame) {
    return 16 + 7 * frame;
}

// YUV samples leave the stand-in in full range: video-range Y (16 to 235)
// and U, V (16 to 240) stretched to 0 to 255.
int FullRange(int value, bool luma) {
    const double v = luma ? (value - 16) * 255.0 / 219.0 : (value - 128) * 255.0 / 224.0 + 128.0;
    return std::min(255, std::max(0, (int)std::floor(v + 0.5)));
}

// ffmpeg's video-range picture in 'format' stretched to full range.
void StretchReference(std::vector<uint8_t> *picture, const std::string &format, int w, int h) {
    const size_t luma = (size_t)w * h;
    const bool packed = format == "yuyv422" || format == "uyvy422" || format == "yvyu422";
    const size_t first = format == "uyvy422" ? 1 : 0;
    for (size_t i = 0; i < picture->size(); i++) {
        const bool isLuma = packed ? (i & 1) == first : i < luma;
        (*picture)[i] = (uint8_t)FullRange((*picture)[i], isLuma);
    }
}

TEST(DirectShowStandIn, TheFilterGraphIsMadeThroughCOMAndTheSwitchRemovesIt) {
    IGraphBuilder *builder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IGraphBuilder, reinterpret_cast<void **>(&builder)),
              S_OK);
    for (const IID *iid : {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IBasicAudio, &IID_IMediaFilter}) {
        IUnknown *p = nullptr;
        EXPECT_EQ(builder->QueryInterface(*iid, reinterpret_cast<void **>(&p)), S_OK);
        if (p) p->Release();
    }
    EXPECT_EQ(builder->Release(), 0u);

    setenv("DERAV_PLATFORM_NO_DSHOW", "1", 1);
    builder = reinterpret_cast<IGraphBuilder *>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void **>(&builder)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(builder, nullptr);
    unsetenv("DERAV_PLATFORM_NO_DSHOW");
}

TEST(DirectShowStandIn, RenderFileTellsWhatItCouldNotDo) {
    const std::string mp4 = movie_fixture::GreyMp4();
    ASSERT_FALSE(mp4.empty());
    const std::string junk = movie_fixture::Dir() + "/junk.bin";
    movie_fixture::WriteFile(junk, std::vector<uint8_t>(4096, 0x5A));
    const std::string silent = movie_fixture::Dir() + "/silent.mp4";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -nostdin -loglevel error -y -i '" + mp4 + "' -an -c copy '" + silent + "'").c_str()),
        0);
    const std::string missing = movie_fixture::Dir() + "/no such movie.mp4";
    // Pictures, whole or cut short, which FFmpeg would read as one-picture videos.
    const std::string png = movie_fixture::Dir() + "/picture.png";
    const std::string tga = movie_fixture::Dir() + "/picture.tga";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=32x32 -frames:v 1 '" +
                           png + "' -frames:v 1 '" + tga + "'")
                              .c_str()),
              0);
    std::vector<uint8_t> cutTga = movie_fixture::ReadFile(tga);
    cutTga.resize(100);
    const std::string shortTga = movie_fixture::Dir() + "/short.tga";
    movie_fixture::WriteFile(shortTga, cutTga);

    struct Case {
        const char *What;
        std::string Path;
        bool WithRenderer;
        HRESULT Expected;
    } cases[] = {
        {"missing file", missing, true, (HRESULT)0x80070002},
        {"not a movie", junk, true, VFW_E_UNSUPPORTED_STREAM},
        {"a PNG picture", png, true, VFW_E_UNSUPPORTED_STREAM},
        {"a TGA picture", tga, true, VFW_E_UNSUPPORTED_STREAM},
        {"a TGA picture cut short", shortTga, true, VFW_E_UNSUPPORTED_STREAM},
        {"picture and sound", mp4, true, S_OK},
        {"sound only, no picture renderer", mp4, false, VFW_S_PARTIAL_RENDER},
        {"picture only, no renderer", silent, false, VFW_E_CANNOT_RENDER},
    };
    for (const Case &c : cases) {
        Graph g(nullptr, c.WithRenderer);
        EXPECT_EQ(g.Render(c.Path), c.Expected) << c.What;
    }
    // One file per graph.
    Graph g;
    ASSERT_EQ(g.Render(mp4), S_OK);
    EXPECT_EQ(g.Render(mp4), VFW_E_WRONG_STATE);
    LONGLONG duration = 0, stop = 0;
    EXPECT_EQ(g.Seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(g.Seeking->GetStopPosition(&stop), S_OK);
    EXPECT_NEAR((double)duration, 30000000.0, 300000.0);
    EXPECT_EQ(stop, duration);
}

// Every type the renderer can ask for, compared with ffmpeg's own decode of
// the same picture in the same layout.
struct TypeCase {
    const char *Name;
    const GUID *Subtype;
    const char *FfmpegFormat;
    int BitCount;
    bool BottomUp;
};

class DirectShowTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(DirectShowTypes, APausedGraphShowsThePictureAtItsPositionInTheTypeAsked) {
    const TypeCase &t = GetParam();
    const std::string path = movie_fixture::GreyMp4();
    ASSERT_FALSE(path.empty());
    Graph g(t.Subtype);
    ASSERT_EQ(g.Render(path), S_OK);
    EXPECT_EQ(g.Catcher->Subtype, *t.Subtype);
    EXPECT_EQ(g.Catcher->Info.bmiHeader.biBitCount, t.BitCount);
    EXPECT_EQ(g.Catcher->Info.bmiHeader.biWidth, 64);
    EXPECT_EQ(g.Catcher->Info.bmiHeader.biHeight, 48);

    // A stopped graph streams nothing; pausing shows one picture and holds.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g.Catcher->Shown(), 0);
    LONGLONG to = 17 * 1000000; // picture 17
    g.Seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    g.Control->Pause();
    ASSERT_TRUE(g.Catcher->WaitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g.Catcher->Shown(), 1);
    EXPECT_EQ(g.Catcher->Start, to);
    EXPECT_EQ(g.Position(), to);

    std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, 17, t.FfmpegFormat);
    ASSERT_FALSE(reference.empty());
    if (!t.BottomUp) StretchReference(&reference, t.FfmpegFormat, 64, 48);
    if (*t.Subtype == MEDIASUBTYPE_NV11) {
        // ffmpeg writes planar 4:1:1; NV11 interleaves its two chroma planes.
        const size_t y = 64 * 48, c = 16 * 48;
        std::vector<uint8_t> packed(reference.begin(), reference.begin() + y);
        for (size_t i = 0; i < c; i++) {
            packed.push_back(reference[y + i]);
            packed.push_back(reference[y + c + i]);
        }
        reference = packed;
    }
    if (*t.Subtype == MEDIASUBTYPE_YV12) {
        // ffmpeg's yuv420p has U before V; YV12 has V first.
        const size_t y = 64 * 48, c = 32 * 24;
        std::vector<uint8_t> swapped(reference.begin(), reference.begin() + y);
        swapped.insert(swapped.end(), reference.begin() + y + c, reference.begin() + y + 2 * c);
        swapped.insert(swapped.end(), reference.begin() + y, reference.begin() + y + c);
        reference = swapped;
    }
    if (t.BottomUp) {
        const size_t pitch = reference.size() / 48;
        std::vector<uint8_t> flipped;
        for (int row = 47; row >= 0; row--)
            flipped.insert(flipped.end(), reference.begin() + pitch * row,
                           reference.begin() + pitch * (row + 1));
        reference = flipped;
    }
    std::lock_guard<std::mutex> lock(g.Catcher->m_Lock);
    ASSERT_EQ(g.Catcher->Last.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < reference.size(); i++)
        worst = std::max(worst, std::abs((int)g.Catcher->Last[i] - (int)reference[i]));
    EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(EveryType, DirectShowTypes,
                         ::testing::Values(TypeCase{"RGB32", &MEDIASUBTYPE_RGB32, "bgra", 32, true},
                                           TypeCase{"RGB24", &MEDIASUBTYPE_RGB24, "bgr24", 24, true},
                                           TypeCase{"YV12", &MEDIASUBTYPE_YV12, "yuv420p", 12, false},
                                           TypeCase{"NV12", &MEDIASUBTYPE_NV12, "nv12", 12, false},
                                           TypeCase{"YUY2", &MEDIASUBTYPE_YUY2, "yuyv422", 16, false},
                                           TypeCase{"UYVY", &MEDIASUBTYPE_UYVY, "uyvy422", 16, false},
                                           TypeCase{"YVYU", &MEDIASUBTYPE_YVYU, "yvyu422", 16, false},
                                           TypeCase{"NV11", &MEDIASUBTYPE_NV11, "yuv411p", 12, false}),
                         [](const ::testing::TestParamInfo<TypeCase> &info) {
                             return std::string(info.param.Name);
                         });

// A YV12 sample of a planar 4:2:0 movie is the decoder's planes stretched to
// full range, to the byte: a picture 50 wide (rows that end past a whole
// register, chroma rows too) whose values run from 0 to 255 in each plane,
// nearly every one of them present (16 among them, where the chroma stretch
// rounds a half up).
TEST(DirectShowStandIn, YV12SamplesAreTheDecodedPlanesStretchedExactly) {
    const std::string path = movie_fixture::Make(
        "ramps.ogv",
        "color=c=black:size=50x38:rate=10,format=yuv420p,geq=lum='X*5+Y':cb='X*10+Y':cr='Y*14+X'", 1);
    ASSERT_FALSE(path.empty());
    Graph g(&MEDIASUBTYPE_YV12);
    ASSERT_EQ(g.Render(path), S_OK);
    g.Control->Pause();
    ASSERT_TRUE(g.Catcher->WaitFor(1));
    std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, 0, "yuv420p");
    const size_t y = 50 * 38, c = 25 * 19;
    ASSERT_EQ(reference.size(), y + 2 * c);
    StretchReference(&reference, "yuv420p", 50, 38);
    // YV12 has V before U.
    std::vector<uint8_t> expected(reference.begin(), reference.begin() + y);
    expected.insert(expected.end(), reference.begin() + y + c, reference.end());
    expected.insert(expected.end(), reference.begin() + y, reference.begin() + y + c);
    std::lock_guard<std::mutex> lock(g.Catcher->m_Lock);
    ASSERT_EQ(g.Catcher->Last.size(), expected.size());
    int low = 255, high = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        ASSERT_EQ(g.Catcher->Last[i], expected[i]) << "byte " << i << " of the sample";
        low = std::min(low, (int)expected[i]), high = std::max(high, (int)expected[i]);
    }
    // The picture reaches both clamps.
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
}

// The renderer's converters and the engine's YUV graph filter use BT.601: a
// stream that says it has another matrix, or full range, comes as RGB made
// with its own matrix and range, the colours ffmpeg itself shows.
TEST(DirectShowStandIn, AStreamsOwnMatrixAndRangeGiveItsColours) {
    struct Case {
        const char *Name;
        const char *Tags;
        bool Planes; // YUV layouts offered
    } cases[] = {
        {"bt601", "-colorspace smpte170m", true},
        {"bt709", "-colorspace bt709 -color_primaries bt709 -color_trc bt709", false},
        {"bt709full", "-colorspace bt709 -color_range pc", false},
        {"bt601full", "-colorspace smpte170m -color_range pc", true},
    };
    for (const Case &c : cases) {
        const std::string path =
            movie_fixture::Colours(std::string("colours_") + c.Name + ".mp4",
                                   std::string("-c:v libx264 -crf 10 -pix_fmt yuv420p ") + c.Tags);
        ASSERT_FALSE(path.empty()) << c.Name;
        {
            // A renderer that takes only planes gets them or nothing.
            Graph planes(&MEDIASUBTYPE_YV12);
            EXPECT_EQ(planes.Render(path), c.Planes ? S_OK : VFW_E_CANNOT_RENDER) << c.Name;
        }
        // A renderer that takes anything gets the first type offered.
        Graph any;
        ASSERT_EQ(any.Render(path), S_OK) << c.Name;
        EXPECT_EQ(any.Catcher->Subtype == MEDIASUBTYPE_RGB32, !c.Planes) << c.Name;
        Graph g(&MEDIASUBTYPE_RGB32);
        ASSERT_EQ(g.Render(path), S_OK) << c.Name;
        g.Control->Pause();
        ASSERT_TRUE(g.Catcher->WaitFor(1)) << c.Name;
        const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, 0, "bgra");
        ASSERT_EQ(reference.size(), 64u * 48 * 4) << c.Name;
        std::lock_guard<std::mutex> lock(g.Catcher->m_Lock);
        ASSERT_EQ(g.Catcher->Last.size(), reference.size()) << c.Name;
        int worst = 0;
        for (int y = 0; y < 48; y++)
            for (int i = 0; i < 64 * 4; i++) // bottom-up against top-down
                worst = std::max(worst, std::abs((int)g.Catcher->Last[(size_t)(47 - y) * 256 + i] -
                                                 (int)reference[(size_t)y * 256 + i]));
        EXPECT_LE(worst, 2) << c.Name;
    }
}

TEST(DirectShowStandIn, ARenderingGraphFollowsItsClockThroughPauseAndSeek) {
    for (const std::string &path :
         {movie_fixture::GreyMp4(), movie_fixture::GreyWebm(), movie_fixture::GreyAvi()}) {
        ASSERT_FALSE(path.empty());
        SCOPED_TRACE(path);
        Graph g(&MEDIASUBTYPE_YV12);
        ASSERT_EQ(g.Render(path), S_OK);
        const auto started = std::chrono::steady_clock::now();
        g.Control->Run();
        ASSERT_TRUE(g.Catcher->WaitFor(4));
        // No picture is shown before its time: the fourth (0.3 s) not before 0.3 s.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 290ms);
        EXPECT_EQ(g.Catcher->CornerLevel(), FullRange(LumaOf((int)(g.Catcher->Start / 1000000)), true));
        g.Control->Pause();
        const LONGLONG paused = g.Position();
        const int shown = g.Catcher->Shown();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(g.Position(), paused);
        EXPECT_EQ(g.Catcher->Shown(), shown);
        OAFilterState state = -1;
        g.Control->GetState(0, &state);
        EXPECT_EQ(state, State_Paused);

        // A seek while running goes on from the new place at once.
        g.Control->Run();
        LONGLONG to = 25 * 1000000;
        // Counted before the seek: a test thread that a busy machine holds
        // back must not miss the first pictures after it.
        const int before = g.Catcher->Shown();
        g.Seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        // Pictures on their way before the seek may still come; the first one
        // from the new place is the target's own.
        REFERENCE_TIME first = -1;
        for (int n = before + 1; first < 0 && g.Catcher->WaitFor(n); n++) {
            std::lock_guard<std::mutex> lock(g.Catcher->m_Lock);
            if (g.Catcher->Times[(size_t)n - 1] >= to) first = g.Catcher->Times[(size_t)n - 1];
        }
        EXPECT_GE(first, to);
        EXPECT_LT(first, to + 2000000);
        // The position runs up to the end and stays there. It waits for a
        // decoder that a busy machine holds back, so it is followed there.
        LONGLONG stop = 0;
        g.Seeking->GetStopPosition(&stop);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (g.Position() != stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(g.Position(), stop);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(g.Position(), stop);
        EXPECT_EQ(g.Catcher->CornerLevel(), FullRange(LumaOf(29), true));
    }
}

// A picture found due while running and still being rendered when the graph
// pauses is finished before Pause returns: what a paused renderer shows, and
// the position a player tells from it, does not change after the pause.
TEST(DirectShowStandIn, APauseWaitsForThePictureBeingRendered) {
    Graph g(&MEDIASUBTYPE_RGB32);
    g.Catcher->RenderTime = 150ms;
    ASSERT_EQ(g.Render(movie_fixture::GreyAvi()), S_OK);
    g.Control->Run();
    // The third picture is found due while the graph runs.
    ASSERT_TRUE(g.Catcher->WaitForBegun(3));
    g.Control->Pause();
    const int shown = g.Catcher->Shown();
    EXPECT_EQ(shown, 3);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(g.Catcher->Shown(), shown);
}

TEST(DirectShowStandIn, WithoutAClockEveryPictureIsShownAsSoonAsItIsDecoded) {
    const std::string path = movie_fixture::GreyWebm();
    Graph g(&MEDIASUBTYPE_RGB32);
    IMediaFilter *filter = nullptr;
    ASSERT_EQ(g.Builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter)), S_OK);
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    filter->Release();
    ASSERT_EQ(g.Render(path), S_OK);
    // Each picture keeps its time in the file, from the container's start.
    const std::vector<int64_t> times = movie_fixture::PictureTimes(path);
    ASSERT_EQ(times.size(), 30u);
    const auto started = std::chrono::steady_clock::now();
    g.Control->Run();
    ASSERT_TRUE(g.Catcher->WaitFor(30, 20s));
    std::lock_guard<std::mutex> lock(g.Catcher->m_Lock);
    // A clock holds each picture back until its time; here some come before
    // theirs, however slowly a busy machine decodes them.
    int early = 0;
    for (size_t i = 0; i < g.Catcher->Times.size(); i++) {
        EXPECT_EQ(g.Catcher->Times[i], times[i]) << i;
        if (g.Catcher->Arrivals[i] - started < std::chrono::microseconds(g.Catcher->Times[i] / 10)) early++;
    }
    EXPECT_GT(early, 0);
}

// IMediaEvent on a file's graph: the graph completes once the picture
// renderer has had the end of its stream and the sound track has played out
// (at once without a clock, which drops the sound).
TEST(DirectShowStandIn, AFileGraphCompletesWhenItsPicturesAndSoundHaveEnded) {
    const std::string mp4 = movie_fixture::GreyMp4();
    ASSERT_FALSE(mp4.empty());
    const std::string silent = movie_fixture::Dir() + "/silent_complete.mp4";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -nostdin -loglevel error -y -i '" + mp4 + "' -an -c copy '" + silent + "'").c_str()),
        0);
    ASSERT_TRUE(DSoundMixer_Acquire());
    struct Case {
        const char *What;
        std::string Path;
        bool WithRenderer, WithClock;
    } cases[] = {
        {"picture and sound, no clock", mp4, true, false},
        {"sound only, no clock", mp4, false, false},
        {"picture only, no clock", silent, true, false},
        {"sound only, with the clock", mp4, false, true},
        {"picture and sound, with the clock", mp4, true, true},
    };
    for (const Case &c : cases) {
        Graph g(nullptr, c.WithRenderer);
        ASSERT_TRUE(SUCCEEDED(g.Render(c.Path))) << c.What;
        IMediaEvent *events = nullptr;
        ASSERT_EQ(g.Builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)), S_OK);
        if (!c.WithClock) {
            IMediaFilter *filter = nullptr;
            g.Builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter));
            filter->SetSyncSource(nullptr);
            filter->Release();
        }
        // Played from 2.5 s, the 3 s movie ends half a second later, not before.
        LONGLONG from = c.WithClock ? 25000000 : 0;
        g.Seeking->SetPositions(&from, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        const auto started = std::chrono::steady_clock::now();
        g.Control->Run();
        long code = 0;
        EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK) << c.What;
        EXPECT_EQ(code, EC_COMPLETE) << c.What;
        if (c.WithClock) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms) << c.What;
        }
        // Once only.
        EXPECT_EQ(events->WaitForCompletion(200, &code), E_ABORT) << c.What;
        g.Control->Stop();
        events->Release();
    }
    DSoundMixer_Release();
}

// The RMS of the left channel over 'frames' mixer frames.
double MixLoudness(int frames) {
    std::vector<float> out((size_t)frames * 2, 0.0f);
    DSoundMixer_Mix(out.data(), frames);
    double sum = 0;
    for (int i = 0; i < frames; i++)
        sum += (double)out[2 * i] * out[2 * i];
    return std::sqrt(sum / frames);
}

// Mixes a tenth of a second each tenth of a second, as the sound device
// would, until the loudness comes within 'tolerance' of 'expected' or a second
// has passed: a decoder that a busy machine holds back leaves gaps at first.
// The last loudness.
double MixUntilNear(double expected, double tolerance) {
    double loudness = 0;
    for (int i = 0; i < 10; i++) {
        std::this_thread::sleep_for(100ms);
        loudness = MixLoudness(4410);
        if (std::abs(loudness - expected) <= tolerance) break;
    }
    return loudness;
}

TEST(DirectShowStandIn, TheSoundTrackPlaysOnlyWhileTheGraphRunsAndFollowsItsVolume) {
    ASSERT_TRUE(DSoundMixer_Acquire());
    DSoundMixer_SetManual(1);
    {
        Graph g(&MEDIASUBTYPE_RGB32);
        ASSERT_EQ(g.Render(movie_fixture::GreyMp4()), S_OK);
        long volume = 1;
        EXPECT_EQ(g.Audio->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, 0);
        EXPECT_EQ(g.Audio->put_Volume(1), E_INVALIDARG);
        g.Control->Pause();
        ASSERT_TRUE(g.Catcher->WaitFor(1));
        EXPECT_EQ(MixLoudness(4410), 0.0); // paused: silent
        g.Control->Run();
        // The mixer is driven by hand here.
        std::this_thread::sleep_for(300ms);
        MixLoudness(4410);
        // A 440 Hz sine of ffmpeg's default amplitude (1/8): RMS about 0.088.
        EXPECT_NEAR(MixUntilNear(0.088, 0.03), 0.088, 0.03);
        g.Audio->put_Volume(-10000);
        std::this_thread::sleep_for(100ms);
        EXPECT_LT(MixLoudness(4410), 1e-4);
        g.Audio->put_Volume(-600); // half the amplitude
        EXPECT_NEAR(MixUntilNear(0.044, 0.015), 0.044, 0.015);
        g.Control->Pause();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(MixLoudness(4410), 0.0);
    }
    DSoundMixer_SetManual(0);
    DSoundMixer_Release();
}

} // namespace
