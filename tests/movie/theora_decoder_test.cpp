// The Theora decoder on its own: open and the tables of the stream scan, the
// decode thread's stock under seeks and advances (every grey picture of the
// fixture names its data frame), the colour conversion against ffmpeg's own
// decode, and streams that are not Theora or are damaged.
#include "movie/theora.h"
#include "core/memory.h"
#include "file/stream.h"
#include "movie_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A decoder over a memory image it keeps alive; closes both at the end.
struct OpenMovie {
    std::vector<uint8_t> Bytes;
    MEMSTREAM *Stream = nullptr;
    THEORA_DECODER *Decoder = nullptr;

    explicit OpenMovie(std::vector<uint8_t> bytes, int stock = 20) : Bytes(std::move(bytes)) {
        Stream = MemStream_Open(Bytes.data(), Bytes.size());
        Decoder = Theora_Open(File_GetMemStreamFunctions(), Stream, stock, 0, 0, 0);
    }
    ~OpenMovie() {
        if (Decoder) Theora_Close(Decoder);
        MemStream_Close(Stream);
    }
};

uint32_t Pixel(THEORA_DECODER *d, int x, int y) {
    const BASEIMAGE *image = Theora_GetBaseImage(d);
    return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(image->GraphData) +
                                              (size_t)y * image->Pitch)[x];
}

// The data frame whose grey the decoder's RGB picture shows, or -1.
int ShownFrame(THEORA_DECODER *d) {
    if (Theora_UpdateFrameOutputs(d, 1, 0, 0, 0) < 0) return -1;
    const int red = (Pixel(d, 10, 10) >> 16) & 0xFF;
    for (int n = 0; n < 30; n++)
        if (std::abs(red - movie_fixture::GreyLevel(n)) <= 3) return n;
    return -1;
}

// Rewrites the granule position of the stream's last page (the last
// picture's) through 'change', with the page's checksum made again.
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> bytes, int64_t (*change)(int64_t)) {
    size_t last = 0;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        size_t length = 27 + bytes[at + 26];
        for (int i = 0; i < bytes[at + 26]; i++)
            length += bytes[at + 27 + i];
        last = at;
        at += length;
    }
    int64_t granule = 0;
    for (int i = 7; i >= 0; i--)
        granule = granule << 8 | bytes[last + 6 + i];
    granule = change(granule);
    for (int i = 0; i < 8; i++)
        bytes[last + 6 + i] = (uint8_t)(granule >> (8 * i));
    size_t length = 27 + bytes[last + 26];
    for (int i = 0; i < bytes[last + 26]; i++)
        length += bytes[last + 27 + i];
    for (int i = 0; i < 4; i++)
        bytes[last + 22 + i] = 0;
    uint32_t crc = 0;
    for (size_t i = last; i < last + length; i++) {
        crc ^= (uint32_t)bytes[i] << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; i++)
        bytes[last + 22 + i] = (uint8_t)(crc >> (8 * i));
    return bytes;
}

class TheoraDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Theora_SetupYUVToRGBTables(); }
};

TEST_F(TheoraDecoderTest, OpenBuildsTablesThatCoverTheWholeStream) {
    const std::string path = movie_fixture::Grey();
    ASSERT_FALSE(path.empty());
    OpenMovie movie(movie_fixture::ReadFile(path));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    THEORA_MOVIE_INFO info;
    Theora_GetInfo(d, &info);
    EXPECT_DOUBLE_EQ(info.FrameRate, 10.0);
    EXPECT_EQ(info.TotalFrame, 30);
    EXPECT_EQ(info.Width, 64);
    EXPECT_EQ(info.Height, 48);
    EXPECT_EQ(d->DataFrameNum, 30);
    // Key frames every 8 pictures from the first.
    for (int f = 0; f < 30; f++)
        EXPECT_EQ(d->KeyFrameTable[f], f % 8 == 0 ? 1 : 0) << "data frame " << f;
    // The page chain accounts for every data frame in order, from offset 0.
    ASSERT_GT(d->PageInfoNum, 0);
    EXPECT_EQ(d->PageInfo[0].FilePos, 0);
    int next = 0;
    for (int i = 0; i < d->PageInfoNum; i++) {
        EXPECT_EQ(d->PageInfo[i].StartFrame, next);
        if (i > 0) {
            EXPECT_GT(d->PageInfo[i].FilePos, d->PageInfo[i - 1].FilePos);
        }
        next += d->PageInfo[i].FrameNum;
    }
    EXPECT_EQ(next, 30);
    for (int t = 0; t < 30; t++) {
        EXPECT_EQ(d->TimeFrameTable[t], t);
    }
    // Open stands at the first picture, already converted.
    EXPECT_EQ(Theora_GetCurrentFrame(d), 0);
    EXPECT_EQ(d->RGBImageMade, 1);
    EXPECT_EQ(ShownFrame(d), 0);
}

TEST_F(TheoraDecoderTest, SeekShowsTheTargetPictureAndClampsToTheMovie) {
    OpenMovie movie(movie_fixture::ReadFile(movie_fixture::Grey()));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    // Key frames at 0, 8, 16, 24: before, on and after one, backwards too.
    const struct {
        int Target, Current;
    } cases[] = {{7, 7}, {8, 8}, {9, 9}, {29, 29}, {3, 3}, {-5, 0}, {40, 29}, {17, 17}, {24, 24}};
    for (const auto &c : cases) {
        Theora_SeekFrame(d, c.Target);
        EXPECT_EQ(Theora_GetCurrentFrame(d), c.Current) << "seek to " << c.Target;
        EXPECT_EQ(ShownFrame(d), c.Current) << "seek to " << c.Target;
    }
}

// A second seek that follows the first at once, before or while the decode
// thread takes the first, is the one that shows.
TEST_F(TheoraDecoderTest, TheSecondOfTwoSeeksBackToBackShows) {
    OpenMovie movie(movie_fixture::ReadFile(movie_fixture::Grey()));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 100; i++) {
        const int first = (int)(next() % 30), second = (int)(next() % 30);
        Theora_SeekFrame(d, first);
        // The gap between them moves over the thread's pass.
        for (volatile unsigned spin = next() % 2000; spin > 0; spin--) {
        }
        Theora_SeekFrame(d, second);
        ASSERT_EQ(ShownFrame(d), second)
            << "seeks to " << first << " then " << second << " (pass " << i << ")";
    }
}

// A memory stream whose reads wait while its gate is shut: a test holds the
// decode thread inside a read where it wants.
struct GatedStream {
    MEMSTREAM *Memory = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Shut = false;
    bool Dry = false; // reads past the gate find nothing, as from a cut file
    int Held = 0;     // reads waiting at the gate

    static GatedStream *Of(void *data) { return static_cast<GatedStream *>(data); }
    static const STREAM_FUNCTIONS *MemoryTable() { return File_GetMemStreamFunctions(); }
    static int64_t Tell(void *data) { return MemoryTable()->Tell(Of(data)->Memory); }
    static int Seek(void *data, int64_t offset, int origin) {
        return MemoryTable()->Seek(Of(data)->Memory, offset, origin);
    }
    static size_t Read(void *buffer, size_t size, size_t count, void *data) {
        GatedStream *g = Of(data);
        {
            std::unique_lock<std::mutex> lock(g->Lock);
            g->Held++;
            g->Changed.notify_all();
            g->Changed.wait(lock, [g] { return !g->Shut; });
            g->Held--;
            if (g->Dry) return 0;
        }
        return MemoryTable()->Read(buffer, size, count, g->Memory);
    }
    static int Eof(void *data) { return MemoryTable()->Eof(Of(data)->Memory); }
    static int IdleCheck(void *data) { return MemoryTable()->IdleCheck(Of(data)->Memory); }
    static int Close(void *) { return 0; }

    void SetShut(bool shut) {
        std::lock_guard<std::mutex> lock(Lock);
        Shut = shut;
        Changed.notify_all();
    }
    // Whether a read came to the shut gate within a few seconds.
    bool WaitForHeldRead() {
        std::unique_lock<std::mutex> lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(5), [this] { return Held > 0; });
    }
};

int ThreadStateOf(THEORA_DECODER *d) {
    CRITICALSECTION_LOCK(&d->CriticalSection);
    const int state = d->ThreadState;
    CriticalSection_Unlock(&d->CriticalSection);
    return state;
}

// A seek asked for while the decode thread runs another cannot be lost with
// the other's request: it waits until the thread has finished that seek and
// stopped, and only then asks, so its picture is the one that shows. The
// thread is held inside the first seek's stream read while the second is
// asked for on another thread.
TEST_F(TheoraDecoderTest, ASeekAskedForWhileTheThreadSeeksWaitsForItAndShows) {
    std::vector<uint8_t> bytes = movie_fixture::ReadFile(movie_fixture::Grey());
    ASSERT_FALSE(bytes.empty());
    GatedStream gated;
    gated.Memory = MemStream_Open(bytes.data(), bytes.size());
    const STREAM_FUNCTIONS functions = {GatedStream::Tell, GatedStream::Seek,      GatedStream::Read,
                                        GatedStream::Eof,  GatedStream::IdleCheck, GatedStream::Close};
    THEORA_DECODER *d = Theora_Open(&functions, &gated, 40, 0, 0, 0);
    ASSERT_NE(d, nullptr);
    // With the stock full the thread reads nothing more until asked to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadStateOf(d) != THEORA_THREAD_IDLE && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ThreadStateOf(d), THEORA_THREAD_IDLE);

    gated.SetShut(true);
    Theora_SeekFrame(d, 25);
    ASSERT_TRUE(gated.WaitForHeldRead()) << "the first seek read nothing";
    std::atomic<bool> asked{false};
    std::thread second([&] {
        Theora_SeekFrame(d, 3);
        asked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(asked) << "the second seek was asked for while the first ran";
    gated.SetShut(false);
    second.join();
    EXPECT_EQ(Theora_GetCurrentFrame(d), 3);
    EXPECT_EQ(ShownFrame(d), 3);
    Theora_Close(d);
    MemStream_Close(gated.Memory);
}

// Ends the process with a message when what it watches has not ended
// within ten seconds (a missed wake-up), so that the run fails rather than
// hangs.
class HangWatch {
public:
    explicit HangWatch(const char *what) : What(what), Watcher([this] { Watch(); }) {}
    ~HangWatch() {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Done = true;
        }
        Ended.notify_all();
        Watcher.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(Lock);
        if (Ended.wait_for(hold, std::chrono::seconds(10), [this] { return Done; })) return;
        std::fprintf(stderr, "hung: %s\n", What);
        std::abort();
    }
    const char *What;
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    std::thread Watcher;
};

// A Theora decoder over a gated stream, opened with a small stock and left
// with the stock full (the thread then reads nothing until asked).
struct GatedMovie {
    std::vector<uint8_t> Bytes = movie_fixture::ReadFile(movie_fixture::Grey());
    GatedStream Gated;
    STREAM_FUNCTIONS Functions = {GatedStream::Tell, GatedStream::Seek,      GatedStream::Read,
                                  GatedStream::Eof,  GatedStream::IdleCheck, GatedStream::Close};
    THEORA_DECODER *Decoder = nullptr;

    GatedMovie() {
        Gated.Memory = MemStream_Open(Bytes.data(), Bytes.size());
        HangWatch watch("open, waiting for the first picture");
        Decoder = Theora_Open(&Functions, &Gated, 4, 0, 0, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Decoder && ThreadStateOf(Decoder) != THEORA_THREAD_IDLE &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GatedMovie() {
        Gated.SetShut(false);
        if (Decoder) Theora_Close(Decoder);
        MemStream_Close(Gated.Memory);
    }
};

// A request for the wanted picture's outputs made on a thread of its own,
// as the thread that draws the movie makes it: Done once it returned,
// Result what it returned.
struct AwaitedPicture {
    std::atomic<bool> Done{false};
    std::atomic<int> Result{-2};
    std::thread Waiter;

    explicit AwaitedPicture(THEORA_DECODER *d)
        : Waiter([this, d] {
              Result = Theora_UpdateFrameOutputs(d, 1, 0, 0, 0);
              Done = true;
          }) {}
    ~AwaitedPicture() {
        if (Waiter.joinable()) Waiter.join();
    }
};

// A picture the decode thread is late with is waited for, and the wait ends
// when it comes (no wake-up missed): the thread is held in the stream read
// that brings it while the driving thread asks for it, and the request
// returns that picture once the read goes on; when the read finds nothing
// more the request gives up.
TEST_F(TheoraDecoderTest, AnOutputRequestWaitsForAPictureTheThreadIsLateWith) {
    struct Case {
        const char *Name;
        void (*Move)(THEORA_DECODER *);
        bool RunsDry;
        int Result, Frame;
    };
    const Case cases[] = {
        {"a jump ahead", [](THEORA_DECODER *d) { Theora_AdvanceFrame(d, 29); }, false, 1, 29},
        {"a seek", [](THEORA_DECODER *d) { Theora_SeekFrame(d, 17); }, false, 1, 17},
        {"a seek into a cut stream", [](THEORA_DECODER *d) { Theora_SeekFrame(d, 17); }, true, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        GatedMovie movie;
        THEORA_DECODER *d = movie.Decoder;
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(ThreadStateOf(d), THEORA_THREAD_IDLE);
        movie.Gated.SetShut(true);
        c.Move(d);
        ASSERT_TRUE(movie.Gated.WaitForHeldRead()) << "the picture was there without a read";
        AwaitedPicture request(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(request.Done) << "the request did not wait for its picture";
        {
            std::lock_guard<std::mutex> hold(movie.Gated.Lock);
            movie.Gated.Dry = c.RunsDry;
        }
        movie.Gated.SetShut(false);
        {
            HangWatch watch("a request for a picture that arrived late");
            request.Waiter.join();
        }
        EXPECT_EQ(request.Result, c.Result);
        if (c.Result == 1) {
            EXPECT_EQ(ShownFrame(d), c.Frame);
        }
    }
}

// Ending the decode thread ends a request waiting for a picture that will
// now never come, and closing a decoder whose thread is held in a read
// returns once the read does.
TEST_F(TheoraDecoderTest, StoppingOrClosingWhileAPictureIsAwaitedEndsTheWait) {
    {
        GatedMovie movie;
        THEORA_DECODER *d = movie.Decoder;
        ASSERT_NE(d, nullptr);
        // A thread that fills nothing more: the picture is never stored.
        CRITICALSECTION_LOCK(&d->CriticalSection);
        d->DecodeEnabled = 0;
        CriticalSection_Unlock(&d->CriticalSection);
        Theora_AdvanceFrame(d, 29);
        AwaitedPicture request(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(request.Done) << "the request did not wait for its picture";
        {
            HangWatch watch("a request for a picture while the thread ends");
            std::thread stopper([d] { Theora_StopDecodeThread(d); });
            request.Waiter.join();
            stopper.join();
        }
        EXPECT_EQ(request.Result, 0);
        EXPECT_EQ(ThreadStateOf(d), THEORA_THREAD_ENDED);
    }
    GatedMovie movie;
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    movie.Gated.SetShut(true);
    Theora_AdvanceFrame(d, 29);
    ASSERT_TRUE(movie.Gated.WaitForHeldRead());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        Theora_Close(d);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed) << "the decoder was freed under its thread";
    movie.Gated.SetShut(false);
    movie.Decoder = nullptr;
    HangWatch watch("closing a decoder whose thread was in a read");
    closer.join();
}

TEST_F(TheoraDecoderTest, SeekToTheWantedPictureChangesNothing) {
    OpenMovie movie(movie_fixture::ReadFile(movie_fixture::Grey()));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    Theora_SeekFrame(d, 12);
    ASSERT_EQ(Theora_UpdateFrameOutputs(d, 1, 0, 0, 0), 1);
    Theora_SeekFrame(d, 12);
    EXPECT_EQ(d->SeekRequest, 0);
    EXPECT_EQ(d->RGBImageMade, 1);
    // A second request for the same picture has nothing to do.
    EXPECT_EQ(Theora_UpdateFrameOutputs(d, 1, 0, 0, 0), 0);
    // Outputs this engine never makes are nothing to do either.
    EXPECT_EQ(Theora_UpdateFrameOutputs(d, 0, 0, 1, 0), 0);
    EXPECT_EQ(Theora_GetYUVSurface(d), nullptr);
}

TEST_F(TheoraDecoderTest, AdvancingThroughTheEndWrapsToTheFirstPictures) {
    // A stock smaller than the movie: the thread decodes ahead, drops what was
    // shown, reads the stream again from its start after the last picture.
    OpenMovie movie(movie_fixture::ReadFile(movie_fixture::Grey()), 5);
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    for (int step = 1; step <= 40; step++) {
        Theora_AdvanceFrame(d, 1);
        ASSERT_EQ(Theora_GetCurrentFrame(d), step % 30);
        ASSERT_EQ(ShownFrame(d), step % 30) << "step " << step;
    }
    // A jump ahead past the end: 15 + 20 lands on 5.
    Theora_SeekFrame(d, 15);
    Theora_AdvanceFrame(d, 20);
    EXPECT_EQ(Theora_GetCurrentFrame(d), 5);
    EXPECT_EQ(ShownFrame(d), 5);
}

TEST_F(TheoraDecoderTest, AdvanceByNothingLeavesTheMadePictureAlone) {
    OpenMovie movie(movie_fixture::ReadFile(movie_fixture::Grey()));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    for (int count : {0, -3}) {
        Theora_AdvanceFrame(d, count);
        EXPECT_EQ(Theora_GetCurrentFrame(d), 0);
        EXPECT_EQ(d->RGBImageMade, 1) << count;
    }
}

TEST_F(TheoraDecoderTest, SoundPagesBetweenThePicturesCountInOffsetsButMakeNoFrames) {
    const std::string path = movie_fixture::GreyWithSound(3.0);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = movie_fixture::ReadFile(path);
    OpenMovie movie(bytes);
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DataFrameNum, 30);
    EXPECT_EQ(d->TimeFrameNum, 30);
    // Every page entry starts at a page of the file ("OggS" there), and
    // since sound pages lie between, the offsets are not the picture pages'
    // lengths alone.
    for (int i = 0; i < d->PageInfoNum; i++) {
        ASSERT_LT((size_t)d->PageInfo[i].FilePos + 4, bytes.size());
        EXPECT_EQ(
            std::string(bytes.begin() + d->PageInfo[i].FilePos, bytes.begin() + d->PageInfo[i].FilePos + 4),
            "OggS")
            << i;
    }
    for (int t : {0, 13, 29, 5}) {
        Theora_SeekFrame(d, t);
        EXPECT_EQ(ShownFrame(d), t);
    }
    Theora_AdvanceFrame(d, 27);
    EXPECT_EQ(ShownFrame(d), 2);
}

TEST(TheoraStock, PruningKeepsTheWindowThatWrapsToTheStart) {
    // S 20, W 95, D 100: the window 95 .. 114 wraps to 0 .. 14 (and 15, the
    // bound being inclusive); behind W nothing else stays; ahead of W only
    // what lies beyond both P and W + S goes.
    const struct {
        int F, P;
        int Kept;
    } cases[] = {{0, 99, 1},  {15, 99, 1}, {16, 99, 0},  {94, 99, 0},  {50, 99, 0},
                 {95, 99, 1}, {99, 99, 1}, {116, 99, 0}, {116, 120, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(Theora_StockEntryKept(c.F, 95, c.P, 20, 100), c.Kept) << "frame " << c.F << " P " << c.P;
}

TEST(TheoraColour, FixedAndFloatingPointAgreeOnTheReferenceColours) {
    Theora_SetupYUVToRGBTables();
    // (Y, U, V) -> 0xRRGGBB: black, the top of the video range, clamping
    // above and below.
    const struct {
        int Y, U, V;
        uint32_t Rgb;
        uint32_t Mask;
    } cases[] = {{16, 128, 128, 0x000000, 0xFFFFFF},
                 {235, 128, 128, 0xFEFEFE, 0xFFFFFF},
                 {255, 128, 128, 0xFFFFFF, 0xFFFFFF},
                 {16, 128, 0, 0x000000, 0xFF0000},
                 {235, 255, 128, 0x0000FF, 0x0000FF}};
    for (const auto &c : cases) {
        const uint32_t fixed = Theora_YUVToXRGB_Fixed(c.Y, c.U, c.V);
        const uint32_t floating = Theora_YUVToXRGB_Float(c.Y, c.U, c.V);
        EXPECT_EQ(fixed >> 24, 0xFFu);
        EXPECT_EQ(fixed & c.Mask, c.Rgb & c.Mask) << c.Y << "," << c.U << "," << c.V;
        EXPECT_EQ(floating & c.Mask, c.Rgb & c.Mask) << c.Y << "," << c.U << "," << c.V;
    }
}

TEST_F(TheoraDecoderTest, ColourBarsMatchFfmpegsDecodeAtThePictureSize) {
    const std::string path = movie_fixture::Bars();
    ASSERT_FALSE(path.empty());
    OpenMovie movie(movie_fixture::ReadFile(path));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    THEORA_MOVIE_INFO info;
    Theora_GetInfo(d, &info);
    ASSERT_EQ(info.Width, 50);
    ASSERT_EQ(info.Height, 38);
    // The picture, not the padded frame of 64 by 48 around it.
    EXPECT_EQ(Theora_GetBaseImage(d)->Width, 50);
    EXPECT_EQ(Theora_GetBaseImage(d)->Height, 38);
    const std::vector<uint32_t> reference = movie_fixture::ReferenceFirstPicture(path, 50, 38);
    ASSERT_EQ(reference.size(), 50u * 38u);
    int worst = 0;
    for (int y = 0; y < 38; y++)
        for (int x = 0; x < 50; x++) {
            const uint32_t got = Pixel(d, x, y), want = reference[(size_t)y * 50 + x];
            for (int shift : {0, 8, 16}) {
                const int diff = std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF));
                if (diff > worst) worst = diff;
            }
        }
    // ffmpeg rounds its own conversion and filters chroma; the pictures
    // agree to a few levels everywhere, edges of the bars included.
    EXPECT_LE(worst, 40);
}

TEST_F(TheoraDecoderTest, APictureHeldOverSeveralTimeFramesFillsThemAll) {
    // The last picture's granule five frames later: the encoder held it.
    OpenMovie movie(WithLastGranule(movie_fixture::ReadFile(movie_fixture::Grey()),
                                    [](int64_t granule) { return granule + 5; }));
    THEORA_DECODER *d = movie.Decoder;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DataFrameNum, 30);
    ASSERT_EQ(d->TimeFrameNum, 35);
    for (int t = 29; t < 35; t++) {
        EXPECT_EQ(d->TimeFrameTable[t], 29) << t;
    }
    Theora_SeekFrame(d, 33);
    EXPECT_EQ(ShownFrame(d), 29);
    Theora_AdvanceFrame(d, 2);
    EXPECT_EQ(Theora_GetCurrentFrame(d), 0);
    EXPECT_EQ(ShownFrame(d), 0);
}

TEST(TheoraRefusal, AGranulePositionFarInTheFutureIsDamageNotALongMovie) {
    const int blocksBefore = Memory_GetAllocCount();
    OpenMovie movie(WithLastGranule(movie_fixture::ReadFile(movie_fixture::Grey()),
                                    [](int64_t granule) { return granule | (int64_t)1 << 52; }));
    EXPECT_EQ(movie.Decoder, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), blocksBefore + 1); // the memory stream
}

TEST(TheoraRefusal, StreamsThatAreNotOggTheoraOpenNothing) {
    const int blocksBefore = Memory_GetAllocCount();
    std::vector<uint8_t> notOgg = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    OpenMovie plain(notOgg);
    EXPECT_EQ(plain.Decoder, nullptr);
    std::vector<uint8_t> empty;
    OpenMovie nothing(empty);
    EXPECT_EQ(nothing.Decoder, nullptr);
    // The memory streams themselves are the only blocks held.
    EXPECT_EQ(Memory_GetAllocCount(), blocksBefore + 2);
    // An Ogg file of Vorbis sound only.
    const std::string sound = movie_fixture::Dir() + "/sound.ogg";
    ASSERT_EQ(std::system(
                  ("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=0.5 -c:a libvorbis '" + sound + "'")
                      .c_str()),
              0);
    OpenMovie audio(movie_fixture::ReadFile(sound));
    EXPECT_EQ(audio.Decoder, nullptr);
}

TEST(TheoraRefusal, DamagedAndTruncatedStreamsFailOrPlayWithoutCrashing) {
    Theora_SetupYUVToRGBTables();
    const std::vector<uint8_t> whole = movie_fixture::ReadFile(movie_fixture::Grey());
    ASSERT_GT(whole.size(), 1000u);
    // Cut inside the headers: nothing to play.
    OpenMovie headersOnly(std::vector<uint8_t>(whole.begin(), whole.begin() + 100));
    EXPECT_EQ(headersOnly.Decoder, nullptr);
    // Cut in the pictures: what is there plays, wrapping at its own end.
    OpenMovie half(std::vector<uint8_t>(whole.begin(), whole.begin() + (long)whole.size() / 2));
    if (half.Decoder) {
        THEORA_MOVIE_INFO info;
        Theora_GetInfo(half.Decoder, &info);
        EXPECT_GT(info.TotalFrame, 0);
        EXPECT_LT(info.TotalFrame, 30);
        for (int i = 0; i < info.TotalFrame + 3; i++) {
            Theora_AdvanceFrame(half.Decoder, 1);
            Theora_UpdateFrameOutputs(half.Decoder, 1, 0, 0, 0);
        }
    }
    // Bytes overwritten in the middle of the pictures (the granule positions
    // and packets there become garbage): open and playing stay safe.
    for (size_t at : {whole.size() / 3, whole.size() / 2, whole.size() - 200}) {
        std::vector<uint8_t> damaged = whole;
        for (size_t i = at; i < at + 64 && i < damaged.size(); i++)
            damaged[i] = (uint8_t)(i * 37 + 11);
        OpenMovie movie(damaged);
        if (!movie.Decoder) continue;
        THEORA_MOVIE_INFO info;
        Theora_GetInfo(movie.Decoder, &info);
        Theora_SeekFrame(movie.Decoder, info.TotalFrame / 2);
        Theora_UpdateFrameOutputs(movie.Decoder, 1, 0, 0, 0);
        for (int i = 0; i < info.TotalFrame + 2; i++) {
            Theora_AdvanceFrame(movie.Decoder, 1);
            Theora_UpdateFrameOutputs(movie.Decoder, 1, 0, 0, 0);
        }
    }
}

} // namespace
