// The DirectShow stand-in's graphs of pins: Render behind a pull source (the
// MPEG audio decoder, then the default audio renderer, heard through the
// mixer), IMediaEvent's completion, the Null Renderer class, and the memory
// allocator's buffers.
#include "dsound/dsound_mixer.h"
#include "movie_fixture.h"
#include "win/mmreg.h"
#include "win/objbase.h"
#include "win/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One second of a 440 Hz tone, MPEG-1 layer III (or MPEG-2 below 32 kHz).
std::string Tone(int rate = 44100, int channels = 1) {
    const std::string path =
        movie_fixture::Dir() + "/tone_" + std::to_string(rate) + "_" + std::to_string(channels) + ".mp3";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 "
        "-ac " +
        std::to_string(channels) + " -ar " + std::to_string(rate) + " -b:a 64k '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

struct PullGraph {
    std::vector<uint8_t> Data;
    D_CMemStream Stream;
    D_CMemReader *Reader;
    IGraphBuilder *Graph = nullptr;
    IPin *Out = nullptr;

    explicit PullGraph(std::vector<uint8_t> data)
        : Data(std::move(data)), Stream(Data.data(), (LONGLONG)Data.size()) {
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Stream;
        type.subtype = MEDIASUBTYPE_MPEG1Audio;
        HRESULT hr = E_FAIL;
        Reader = new D_CMemReader(&Stream, &type, &hr);
        Reader->AddRef();
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&Graph)),
                  S_OK);
        EXPECT_EQ(Graph->AddFilter(Reader, u"MemFile"), S_OK);
        Reader->FindPin(u"Output", &Out);
    }
    ~PullGraph() {
        Out->Release();
        if (Graph) Graph->Release();
        // The graph gave back every reference it took.
        EXPECT_EQ(Reader->Release(), 0u);
    }
    bool Has(const char16_t *name) {
        IBaseFilter *f = nullptr;
        if (Graph->FindFilterByName(name, &f) != S_OK) return false;
        f->Release();
        return true;
    }
    template <class T> T *Get(const IID &iid) {
        T *p = nullptr;
        Graph->QueryInterface(iid, reinterpret_cast<void **>(&p));
        p->Release(); // the graph holds it
        return p;
    }
};

TEST(DirectShowPins, RenderPutsTheDecoderBehindAPullSourceAndCompletes) {
    const std::string tone = Tone();
    if (tone.empty()) GTEST_SKIP() << "ffmpeg could not make an MP3";
    PullGraph g(ReadAll(tone));
    ASSERT_EQ(g.Graph->Render(g.Out), S_OK);
    EXPECT_TRUE(g.Has(u"MPEG Audio Decoder"));
    EXPECT_TRUE(g.Has(u"Default DirectSound Device"));
    IEnumFilters *filters = nullptr;
    ASSERT_EQ(g.Graph->EnumFilters(&filters), S_OK);
    IBaseFilter *f[4] = {};
    ULONG n = 0;
    filters->Next(4, f, &n);
    EXPECT_EQ(n, 3u);
    for (ULONG i = 0; i < n; i++)
        f[i]->Release();
    filters->Release();

    // The decoder's output is 16-bit PCM of the file's rate and channels.
    IBaseFilter *decoder = nullptr;
    ASSERT_EQ(g.Graph->FindFilterByName(u"MPEG Audio Decoder", &decoder), S_OK);
    IPin *decoded = nullptr;
    ASSERT_EQ(decoder->FindPin(u"Output", &decoded), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(decoded->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
    const WAVEFORMATEX *wave = reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
    EXPECT_EQ(wave->nChannels, 1);
    EXPECT_EQ(wave->nSamplesPerSec, 44100u);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    FreeMediaType(type);
    decoded->Release();
    decoder->Release();

    // A connected pin is not rendered again; an input pin is no start.
    EXPECT_EQ(g.Graph->Render(g.Out), VFW_E_ALREADY_CONNECTED);
    IPin *in = nullptr;
    IBaseFilter *renderer = nullptr;
    ASSERT_EQ(g.Graph->FindFilterByName(u"Default DirectSound Device", &renderer), S_OK);
    renderer->FindPin(u"In", &in);
    EXPECT_EQ(g.Graph->Render(in), E_INVALIDARG);
    in->Release();
    renderer->Release();

    IMediaEvent *events = g.Get<IMediaEvent>(IID_IMediaEvent);
    long code = -1;
    EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT);
    g.Get<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
    IMediaControl *control = g.Get<IMediaControl>(IID_IMediaControl);
    // Twice: a stopped graph runs its stream again from the start.
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK) << run;
        EXPECT_EQ(code, EC_COMPLETE) << run;
        control->Stop();
    }
}

// The left channel of the next 'frames' mixer frames: its RMS and how often
// it crosses zero.
struct Heard {
    double Loudness;
    int Crossings;
};
Heard Listen(int frames) {
    std::vector<float> out((size_t)frames * 2, 0.0f);
    DSoundMixer_Mix(out.data(), frames);
    double sum = 0;
    int crossings = 0;
    for (int i = 0; i < frames; i++) {
        sum += (double)out[2 * i] * out[2 * i];
        if (i > 0 && (out[2 * i] >= 0) != (out[2 * i - 2] >= 0)) crossings++;
    }
    return Heard{std::sqrt(sum / frames), crossings};
}

TEST(DirectShowPins, TheDefaultAudioRendererPlaysWhileTheGraphRuns) {
    ASSERT_TRUE(DSoundMixer_Acquire());
    DSoundMixer_SetManual(1);
    struct Case {
        int Rate, Channels;
    } cases[] = {{22050, 1}, {48000, 2}};
    for (const Case &c : cases) {
        const std::string tone = Tone(c.Rate, c.Channels);
        if (tone.empty()) GTEST_SKIP() << "ffmpeg could not make an MP3";
        const std::string what = std::to_string(c.Rate) + " Hz, " + std::to_string(c.Channels) + " channels";
        PullGraph g(ReadAll(tone));
        ASSERT_EQ(g.Graph->Render(g.Out), S_OK) << what;
        ASSERT_TRUE(g.Has(u"Default DirectSound Device")) << what;
        IMediaControl *control = g.Get<IMediaControl>(IID_IMediaControl);
        control->Pause();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Listen(4410).Loudness, 0.0) << what; // paused: silent
        control->Run();
        // The mixer is driven by hand as the sound device would drive it: as
        // many frames as the time gone by since the last mix. A fixed tenth
        // a sleep would make a slow device of a busy machine, and the track,
        // which keeps to the graph's clock by its speed, would rightly play
        // faster.
        auto last = std::chrono::steady_clock::now();
        const auto listenSinceLast = [&last] {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            last = now;
            const int frames = std::max(1, (int)(seconds * DSOUND_MIXER_RATE));
            Heard heard = Listen(frames);
            heard.Crossings = (int)std::lround(heard.Crossings * 4410.0 / frames);
            return heard;
        };
        for (int tenth = 0; tenth < 3; tenth++) {
            std::this_thread::sleep_for(100ms);
            listenSinceLast();
        }
        // A 440 Hz sine of ffmpeg's default amplitude (1/8), at the mixer's
        // rate whatever the file's: RMS about 0.088, 88 crossings a tenth.
        // A busy machine may hold the decoder back past a tenth: one of
        // three tenths is enough.
        Heard heard{0, 0};
        for (int tenth = 0; tenth < 3; tenth++) {
            std::this_thread::sleep_for(100ms);
            heard = listenSinceLast();
            if (std::abs(heard.Loudness - 0.088) < 0.03 && std::abs(heard.Crossings - 88) <= 4) break;
        }
        EXPECT_NEAR(heard.Loudness, 0.088, 0.03) << what;
        EXPECT_NEAR(heard.Crossings, 88, 4) << what;
        control->Pause();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Listen(4410).Loudness, 0.0) << what;
        control->Stop();
    }
    DSoundMixer_SetManual(0);
    DSoundMixer_Release();
}

// Stopped and run again, the graph plays from the start at once: what the
// sound track had queued before the stop is gone, not played (or waited for)
// at its old times.
TEST(DirectShowPins, AfterAStopTheDefaultAudioRendererStartsFromAnEmptyTrack) {
    ASSERT_TRUE(DSoundMixer_Acquire());
    DSoundMixer_SetManual(1);
    // A tone for the first 0.4 s, then silence: what was queued when the
    // graph stopped is silent, its start loud.
    const std::string tone = movie_fixture::Dir() + "/tone_then_silence.mp3";
    if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                     "\"aevalsrc='if(lt(t,0.4),0.125*sin(2*PI*440*t),0)':s=44100:d=1\" -b:a 64k '" +
                     tone + "'")
                        .c_str()) != 0)
        GTEST_SKIP() << "ffmpeg could not make an MP3";
    {
        PullGraph g(ReadAll(tone));
        ASSERT_EQ(g.Graph->Render(g.Out), S_OK);
        IMediaControl *control = g.Get<IMediaControl>(IID_IMediaControl);
        control->Run();
        // Heard into its silence, as the sound device would mix it.
        for (int tenth = 0; tenth < 6; tenth++) {
            std::this_thread::sleep_for(100ms);
            Listen(4410);
        }
        control->Stop();
        control->Run();
        // The start of the tone within the first three tenths, however slowly
        // a busy machine decodes it.
        double loudest = 0;
        for (int tenth = 0; tenth < 3 && loudest < 0.05; tenth++) {
            std::this_thread::sleep_for(100ms);
            loudest = std::max(loudest, Listen(4410).Loudness);
        }
        EXPECT_NEAR(loudest, 0.088, 0.03);
        control->Stop();
    }
    DSoundMixer_SetManual(0);
    DSoundMixer_Release();
}

// An output pin that pushes nothing: only its connection is looked at.
const CLSID kQuietClsid = {0x1c0ffee1, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 9}};
class QuietSource final : public D_CBaseFilter {
public:
    QuietSource() : D_CBaseFilter("quiet source", nullptr, kQuietClsid), m_Pin(this) { AddRef(); }
    int GetPinCount() override { return 1; }
    IPin *GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    IMemAllocator *Allocator() { return m_Pin.PeekAllocator(); }
    IPin *Out() { return &m_Pin; }

private:
    class Pin final : public D_CBaseOutputPin {
    public:
        explicit Pin(QuietSource *f) : D_CBaseOutputPin("quiet output", f, nullptr, u"Output") {}
        HRESULT CheckMediaType(const D_CMediaType *) override { return S_OK; }
        HRESULT GetMediaType(int i, D_CMediaType *pmt) override {
            if (i != 0) return VFW_S_NO_MORE_ITEMS;
            AM_MEDIA_TYPE type{};
            type.majortype = MEDIATYPE_Audio;
            type.subtype = MEDIASUBTYPE_PCM;
            return CopyMediaType(pmt, &type);
        }
        HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *) override {
            ALLOCATOR_PROPERTIES want{2, 64, 1, 0}, actual{};
            return alloc->SetProperties(&want, &actual);
        }
    };
    Pin m_Pin;
};

// Disconnected, an output pin lets go of the allocator it agreed on: it is
// decommitted (a sample still wanted from it is refused) and the pin's
// reference is given back.
TEST(DirectShowPins, ADisconnectedPinDecommitsItsAllocatorAndGivesItBack) {
    QuietSource *source = new QuietSource;
    IBaseFilter *null = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void **>(&null)),
              S_OK);
    IPin *in = nullptr;
    ASSERT_EQ(null->FindPin(u"In", &in), S_OK);
    ASSERT_EQ(source->Out()->Connect(in, nullptr), S_OK);
    IMemAllocator *allocator = source->Allocator();
    ASSERT_NE(allocator, nullptr);
    allocator->AddRef();
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->Release();

    in->Disconnect();
    EXPECT_EQ(source->Out()->Disconnect(), S_OK);
    EXPECT_EQ(source->Allocator(), nullptr);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->Release(), 0u) << "the pin kept its reference";
    in->Release();
    EXPECT_EQ(null->Release(), 0u);
    EXPECT_EQ(source->Release(), 0u);
}

TEST(DirectShowPins, APullSourceOfOtherDataRendersNothing) {
    std::vector<uint8_t> noise(30000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)(i * 31 + (i >> 7));
    PullGraph g(noise);
    EXPECT_EQ(g.Graph->Render(g.Out), VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(g.Has(u"MPEG Audio Decoder"));
    IPin *peer = nullptr;
    EXPECT_EQ(g.Out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST(DirectShowPins, TheNullRendererIsMadeThroughCOMAndTheSwitchRemovesIt) {
    IBaseFilter *null = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void **>(&null)),
              S_OK);
    IPin *in = nullptr;
    ASSERT_EQ(null->FindPin(u"In", &in), S_OK);
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    in->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_INPUT);
    in->Release();
    EXPECT_EQ(null->Release(), 0u);
    setenv("DERAV_PLATFORM_NO_DSHOW", "1", 1);
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void **>(&null)),
              REGDB_E_CLASSNOTREG);
    unsetenv("DERAV_PLATFORM_NO_DSHOW");
}

TEST(DirectShowPins, TheMemoryAllocatorHandsOutItsBuffersAndWaitsForThem) {
    HRESULT hr = E_FAIL;
    D_CMemAllocator *allocator = new D_CMemAllocator("test", nullptr, &hr);
    allocator->AddRef();
    ALLOCATOR_PROPERTIES actual{};
    ALLOCATOR_PROPERTIES badAlign{2, 100, 3, 0};
    EXPECT_EQ(allocator->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
    IMediaSample *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ALLOCATOR_PROPERTIES unset{0, 0, 1, 0};
    ASSERT_EQ(allocator->SetProperties(&unset, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES two{2, 100, 16, 8};
    ASSERT_EQ(allocator->SetProperties(&two, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&two, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    BYTE *pa = nullptr, *pb = nullptr;
    a->GetPointer(&pa);
    b->GetPointer(&pb);
    EXPECT_EQ(a->GetSize(), 100);
    // Slots of size + prefix rounded up to the alignment, the prefix before each.
    EXPECT_EQ(std::abs(pa - pb), 112);
    EXPECT_EQ(a->SetActualDataLength(101), E_INVALIDARG);

    // A third buffer waits until one comes back.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (allocator->GetBuffer(&c, nullptr, nullptr, 0) == S_OK) got = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(got);
    a->Release();
    waiter.join();
    ASSERT_TRUE(got);
    // A decommit wakes a waiter with the refusal.
    HRESULT waited = S_OK;
    std::thread refused([&] { waited = allocator->GetBuffer(&a, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(50ms);
    allocator->Decommit();
    refused.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->SetProperties(&two, &actual), VFW_E_BUFFERS_OUTSTANDING);
    b->Release();
    c->Release();
    EXPECT_EQ(allocator->SetProperties(&two, &actual), S_OK);
    EXPECT_EQ(allocator->Release(), 0u);
}

} // namespace
