// The sample grabber: which media types it takes, where a graph puts it,
// what its callback is handed (every sample, times made absolute by the
// segment start, the type-changed flag once per connection), and samples
// delivered into a buffer the caller owns.
#include "sound/sound_sample_grabber.h"
#include "sound_test_util.h"
#include "win/mmreg.h"
#include "win/objbase.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace soundtest;

namespace {

// Class id passed to the base constructors of both test filters; the tests only ever compare the
// grabber's own class id, never this one.
const CLSID kTestClsid = {0x6d1c0a11, 0x2b3c, 0x4d5e, {1, 2, 3, 4, 5, 6, 7, 9}};
// The exact code CheckInputType must give for a type it turns down; the cases below expect this
// value, not just any failure.
constexpr HRESULT kTypeRefused = (HRESULT)0x80040248;

// Value-initialised, so everything but the three GUIDs is zero: no format block, cbFormat 0 and
// pbFormat null, and nothing here ever needs freeing. An all-zero GUID stands for "not set" in the
// accepted-type cases.
AM_MEDIA_TYPE Type(const GUID &major, const GUID &sub = GUID{}, const GUID &format = GUID{}) {
    AM_MEDIA_TYPE t{};
    t.majortype = major;
    t.subtype = sub;
    t.formattype = format;
    return t;
}

// A source that pushes the bytes it is given, on the caller's thread, in
// buffers of the allocator its pin agreed on (asking for 'Want').
class PushSource final : public D_CBaseFilter {
public:
    PushSource(const AM_MEDIA_TYPE &type, ALLOCATOR_PROPERTIES want)
        : D_CBaseFilter("push source", nullptr, kTestClsid), m_Pin(this, type, want) {
        // Gives the creator a reference of its own, which ~Chain gives back with
        // Source->Release(); the graph's references to the filter are separate from it.
        AddRef();
    }
    int GetPinCount() override { return 1; }
    IPin *GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    HRESULT Pause() override {
        // The pin is activated only when it is connected and the filter is leaving the stopped
        // state, so Push can get delivery buffers from the moment the graph pauses or runs.
        if (IsStopped() && m_Pin.IsConnected()) m_Pin.Active();
        return D_CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        // Running straight from stopped goes through Pause first, so the pin is active before the
        // base Run.
        if (IsStopped()) Pause();
        return D_CBaseFilter::Run(start);
    }
    HRESULT Stop() override {
        // The base Stop comes first and the pin is made inactive after it; the result is S_OK
        // whatever the base returned.
        D_CBaseFilter::Stop();
        if (m_Pin.IsConnected()) m_Pin.Inactive();
        return S_OK;
    }
    // No AddRef: callers must not Release this pin, which is why Chain::Connect and
    // Chain::Disconnect leave it out of their Release calls.
    IPin *Out() { return &m_Pin; }

    // Delivers one sample; *where gets its buffer.
    HRESULT Push(const std::vector<uint8_t> &bytes, REFERENCE_TIME start, BYTE **where = nullptr) {
        IMediaSample *sample = nullptr;
        // Takes a buffer from the allocator agreed in DecideBufferSize; when the pin is not active
        // this fails and Push returns the failure.
        HRESULT hr = m_Pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // The bytes must fit the buffer; the tests push at most 3 bytes into buffers of 256 bytes
        // or more.
        std::memcpy(data, bytes.data(), bytes.size());
        sample->SetActualDataLength((LONG)bytes.size());
        // Every sample lasts 1000 units, so a sample pushed at 2000 after a segment starting at
        // 10000000 reaches the callback as 10002000 to 10003000.
        REFERENCE_TIME end = start + 1000;
        sample->SetTime(&start, &end);
        // Set before delivery, so a test can compare the buffer address with memory it owns, even
        // though the sample itself is released below.
        if (where) *where = data;
        // The result of Deliver is returned as it is, so a failure from the grabber's callback
        // reaches the test as Push's result.
        hr = m_Pin.Deliver(sample);
        sample->Release();
        return hr;
    }
    HRESULT NewSegment(REFERENCE_TIME start) {
        // The segment runs from start to start + 100000000 at rate 1.0; the grabber adds its start
        // to every later sample time.
        return m_Pin.DeliverNewSegment(start, start + 100000000, 1.0);
    }

private:
    class Pin final : public D_CBaseOutputPin {
    public:
        Pin(PushSource *f, const AM_MEDIA_TYPE &type, ALLOCATOR_PROPERTIES want)
            : D_CBaseOutputPin("push source output", f, nullptr, u"Output"), m_Type(type), m_Want(want) {}
        HRESULT CheckMediaType(const D_CMediaType *pmt) override {
            // Compares only the major type and the subtype, so the format type never decides a
            // connection. Any other pair gives S_FALSE rather than S_OK.
            return pmt->majortype == m_Type.majortype && pmt->subtype == m_Type.subtype ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int i, D_CMediaType *pmt) override {
            // Exactly one type is offered, at index 0.
            if (i != 0) return VFW_S_NO_MORE_ITEMS;
            return CopyMediaType(pmt, &m_Type);
        }
        // The downstream request (the unnamed parameter) is ignored, and the allocator is asked
        // for m_Want exactly. When the grabber's own delivery buffer cannot satisfy m_Want,
        // SetProperties fails and so does the connection, which is what
        // DeliveryBufferHoldsTheSamples relies on.
        HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *) override {
            ALLOCATOR_PROPERTIES actual{};
            return alloc->SetProperties(&m_Want, &actual);
        }

    private:
        AM_MEDIA_TYPE m_Type;
        ALLOCATOR_PROPERTIES m_Want;
    };
    Pin m_Pin;
};

// A renderer that keeps the bytes of every sample it gets.
class CatchRenderer final : public D_CBaseRenderer {
public:
    CatchRenderer() : D_CBaseRenderer(kTestClsid, "catch", nullptr, nullptr) { AddRef(); }
    // Accepting every type means the renderer never decides whether a chain connects; only the
    // source and the grabber do.
    HRESULT CheckMediaType(const D_CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *sample) override {
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // Got is appended under Lock, but the tests read Got without the lock right after Push
        // returns, so they count on each sample having been rendered by then.
        std::lock_guard<std::mutex> lock(Lock);
        Got.emplace_back(data, data + sample->GetActualDataLength());
        return S_OK;
    }
    std::mutex Lock;
    std::vector<std::vector<uint8_t>> Got;
};

// One callback invocation: the times as the grabber passed them, its type-changed flag, a copy of
// the data and the user pointer it handed back.
struct Call {
    REFERENCE_TIME Start, Stop;
    BOOL TypeChanged;
    std::vector<uint8_t> Bytes;
    void *User;
};

struct Calls {
    std::vector<Call> List;
    // What Record returns to the grabber; a test sets it to make the callback fail.
    HRESULT Answer = S_OK;
};

// Dereferences start and stop without checks, so it expects the grabber to pass both. user must
// point at a Calls.
HRESULT Record(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, BOOL changed, void *user) {
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    Calls *calls = static_cast<Calls *>(user);
    // The bytes are copied because the sample's buffer is reused; with a delivery buffer, every
    // sample lands in the same memory.
    calls->List.push_back(
        Call{*start, *stop, changed, std::vector<uint8_t>(data, data + sample->GetActualDataLength()), user});
    // The call is recorded even when Answer is a failure, so a refused sample still counts in
    // List.
    return calls->Answer;
}

// The caller owns the returned reference and must Release it.
IPin *PinOf(IBaseFilter *filter, const char16_t *name) {
    IPin *pin = nullptr;
    filter->FindPin(name, &pin);
    return pin;
}

// Source -> grabber -> catching renderer in a graph without a clock.
struct Chain {
    IGraphBuilder *Graph = nullptr;
    PushSource *Source;
    D_CSampleGrabber *Grabber;
    CatchRenderer *Renderer = new CatchRenderer;
    // Stays E_FAIL until the constructor's Connect runs, and then holds its result.
    HRESULT Connected = E_FAIL;

    Chain(ALLOCATOR_PROPERTIES want, D_CSampleGrabber *grabber = nullptr)
        : Source(new PushSource(Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), want)),
          Grabber(grabber ? grabber : D_CSampleGrabber::CreateInstance(nullptr, nullptr)) {
        // A grabber passed in gets a reference for the chain, which ~Chain drops, so the caller
        // still holds its own reference afterwards.
        if (grabber) grabber->AddRef();
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&Graph)),
                  S_OK);
        Graph->AddFilter(Source, u"Source");
        Graph->AddFilter(Grabber, u"SampleGrabber");
        Graph->AddFilter(Renderer, u"Catch");
        IMediaFilter *filter = nullptr;
        Graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter));
        // With no reference clock, the renderer presents each sample as it arrives rather than
        // waiting for its time stamp, which is why the tests can check Got right after Push.
        filter->SetSyncSource(nullptr);
        filter->Release();
        Connected = Connect();
    }
    HRESULT Connect() {
        IPin *in = PinOf(Grabber, u"Input"), *out = PinOf(Grabber, u"Output"), *end = PinOf(Renderer, u"In");
        // ConnectDirect with no media type lets the two pins negotiate between themselves, with no
        // filters inserted. The second link is tried only when the first succeeded, so the result
        // is the first failure.
        HRESULT hr = Graph->ConnectDirect(Source->Out(), in, nullptr);
        if (SUCCEEDED(hr)) hr = Graph->ConnectDirect(out, end, nullptr);
        in->Release();
        out->Release();
        end->Release();
        return hr;
    }
    void Disconnect() {
        IPin *pins[] = {Source->Out(), PinOf(Grabber, u"Input"), PinOf(Grabber, u"Output"),
                        PinOf(Renderer, u"In")};
        // IPin::Disconnect affects only the pin it is called on, so both ends of each link are
        // disconnected. The graph must already be stopped, as the test arranges.
        for (IPin *pin : pins)
            pin->Disconnect();
        // Starts at 1 because pins[0] came from Out(), which added no reference.
        for (int i = 1; i < 4; i++)
            pins[i]->Release();
    }
    IMediaControl *Control() {
        IMediaControl *control = nullptr;
        Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        // The pointer stays valid only while the graph lives; callers must not Release it.
        control->Release(); // the graph holds it
        return control;
    }
    ~Chain() {
        // Stopping first makes the pins inactive before the filters lose their references; the
        // graph goes first, then the chain's own reference to each filter.
        Control()->Stop();
        Graph->Release();
        Source->Release();
        Grabber->Release();
        Renderer->Release();
    }
};

TEST(SampleGrabber, AcceptedTypeDecidesWhatItTakes) {
    // The cases show the rule. An all-zero major type takes everything. The subtype is compared
    // only when one is set, and the format type only when the subtype is set as well, as the last
    // case shows.
    const GUID none{};
    struct Case {
        const char *what;
        AM_MEDIA_TYPE accepted, input;
        HRESULT expected;
    } cases[] = {
        {"nothing set takes anything", Type(none), Type(MEDIATYPE_Video, MEDIASUBTYPE_RGB32), S_OK},
        {"other major type", Type(MEDIATYPE_Audio), Type(MEDIATYPE_Video), kTypeRefused},
        {"major type only", Type(MEDIATYPE_Audio), Type(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT), S_OK},
        {"PCM refuses float", Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
         Type(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT), kTypeRefused},
        {"PCM with any format", Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
         Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo), S_OK},
        {"other format type", Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx),
         Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo), kTypeRefused},
        {"all three match", Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx),
         Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx), S_OK},
        {"empty subtype leaves the format unchecked", Type(MEDIATYPE_Audio, none, FORMAT_WaveFormatEx),
         Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo), S_OK},
    };
    for (const Case &k : cases) {
        D_CSampleGrabber *g = D_CSampleGrabber::CreateInstance(nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->SetAcceptedType(&k.accepted), S_OK);
        D_CMediaType input;
        // Copies only the three GUIDs and a null format pointer into the base part of input.
        static_cast<AM_MEDIA_TYPE &>(input) = k.input;
        EXPECT_EQ(g->CheckInputType(&input), k.expected) << k.what;
        // Null takes the restriction away again.
        ASSERT_EQ(g->SetAcceptedType(nullptr), S_OK);
        // After the restriction is cleared, the type the case refused is accepted too.
        EXPECT_EQ(g->CheckInputType(&input), S_OK) << k.what;
        // A null type is refused with E_POINTER, with or without an accepted type.
        EXPECT_EQ(g->CheckInputType(nullptr), E_POINTER);
        g->Release();
    }
}

TEST(SampleGrabber, InterfaceAndProposedType) {
    D_CSampleGrabber *g = D_CSampleGrabber::CreateInstance(nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    D_IGrabberSample *grab = nullptr;
    ASSERT_EQ(g->QueryInterface(IID_IGrabberSample, reinterpret_cast<void **>(&grab)), S_OK);
    IBaseFilter *back = nullptr;
    ASSERT_EQ(grab->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&back)), S_OK);
    // COM identity: asking the grabber interface for IBaseFilter gives back the same object as the
    // filter pointer.
    EXPECT_EQ(back, static_cast<IBaseFilter *>(g));
    CLSID clsid;
    back->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_SampleGrabber);
    back->Release();
    AM_MEDIA_TYPE connected;
    // Before any connection there is no type to report.
    EXPECT_EQ(grab->GetConnectedType(&connected), VFW_E_NOT_CONNECTED);
    grab->Release();

    // The input pin proposes one type: the accepted major type alone.
    AM_MEDIA_TYPE audio = Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    g->SetAcceptedType(&audio);
    IPin *in = PinOf(g, u"Input");
    ASSERT_NE(in, nullptr);
    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(in->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE *got[2] = {};
    ULONG fetched = 0;
    // Next asks for two types and gets one, so by the COM enumerator rule it returns S_FALSE with
    // fetched set to 1.
    EXPECT_EQ(types->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0]->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(got[0]->subtype, GUID{});
    EXPECT_EQ(got[0]->formattype, GUID{});
    // The enumerator allocated the type, and DeleteMediaType frees it together with its format
    // block.
    DeleteMediaType(got[0]);
    types->Release();
    in->Release();
    g->Release();
}

// A memory reader over an MP3 and a grabber in a graph: Render puts the
// grabber behind the decoder only when its accepted type is the decoder's.
TEST(SampleGrabber, GraphPlacesItOnlyWhereItsTypeFits) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::vector<uint8_t> mp3 = ReadFile(MakeFixture("mp3", "-b:a 96k -ac 1"));
    ASSERT_FALSE(mp3.empty());
    for (bool pcm : {true, false}) {
        // Made fresh in each pass, so every reader starts at the stream's beginning; the stream
        // must outlive the reader, which is released at the end of the pass.
        D_CMemStream stream(mp3.data(), (LONGLONG)mp3.size());
        AM_MEDIA_TYPE streamType = Type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
        HRESULT hr = S_OK;
        D_CMemReader *reader = new D_CMemReader(&stream, &streamType, &hr);
        reader->AddRef();
        D_CSampleGrabber *g = D_CSampleGrabber::CreateInstance(nullptr, nullptr);
        AM_MEDIA_TYPE accepted = Type(MEDIATYPE_Audio, pcm ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT);
        g->SetAcceptedType(&accepted);
        IGraphBuilder *graph = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&graph)),
                  S_OK);
        // The grabber is already in the graph, so Render can use it while building the path from
        // the reader.
        graph->AddFilter(g, u"SampleGrabber");
        graph->AddFilter(reader, u"MemFile");
        IPin *out = PinOf(reader, u"Output");
        // Render succeeds in both passes: with float accepted, the audio is rendered without the
        // grabber.
        EXPECT_EQ(graph->Render(out), S_OK) << pcm;
        out->Release();
        AM_MEDIA_TYPE connected{};
        if (pcm) {
            ASSERT_EQ(g->GetConnectedType(&connected), S_OK);
            EXPECT_EQ(connected.majortype, MEDIATYPE_Audio);
            EXPECT_EQ(connected.subtype, MEDIASUBTYPE_PCM);
            ASSERT_EQ(connected.formattype, FORMAT_WaveFormatEx);
            // 16 bytes cover nChannels, nSamplesPerSec and wBitsPerSample in WAVEFORMATEX, so the
            // reads below stay inside the format block.
            ASSERT_GE(connected.cbFormat, 16u);
            const WAVEFORMATEX *wave = reinterpret_cast<const WAVEFORMATEX *>(connected.pbFormat);
            EXPECT_EQ(wave->nChannels, 1);
            EXPECT_EQ(wave->nSamplesPerSec, 44100u);
            EXPECT_EQ(wave->wBitsPerSample, 16);
            // GetConnectedType handed over its own format block, which is freed here.
            FreeMediaType(connected);
            // Its output went on to a renderer.
            IPin *gout = PinOf(g, u"Output"), *next = nullptr;
            // ConnectedTo adds a reference to the other pin, which is dropped at once.
            EXPECT_EQ(gout->ConnectedTo(&next), S_OK);
            if (next) next->Release();
            gout->Release();
        } else {
            EXPECT_EQ(g->GetConnectedType(&connected), VFW_E_NOT_CONNECTED);
        }
        graph->Release();
        g->Release();
        reader->Release();
    }
}

TEST(SampleGrabber, CallbackGetsEverySampleWithAbsoluteTimes) {
    // Four buffers of 256 bytes, aligned to 1, with no prefix.
    Chain chain({4, 256, 1, 0});
    ASSERT_EQ(chain.Connected, S_OK);
    Calls calls;
    ASSERT_EQ(chain.Grabber->SetSampleCallback(Record, &calls), S_OK);
    ASSERT_EQ(chain.Control()->Run(), S_OK);
    // From here on the grabber adds 10000000 to every sample time, so the push at 1000 reaches the
    // callback as 10001000 to 10002000.
    ASSERT_EQ(chain.Source->NewSegment(10000000), S_OK);
    const std::vector<std::vector<uint8_t>> sent = {{1, 2, 3}, {4, 5}, {6}};
    for (size_t i = 0; i < sent.size(); i++)
        ASSERT_EQ(chain.Source->Push(sent[i], (REFERENCE_TIME)i * 1000), S_OK);
    ASSERT_EQ(calls.List.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(calls.List[i].Start, 10000000 + (REFERENCE_TIME)i * 1000) << i;
        EXPECT_EQ(calls.List[i].Stop, 10000000 + (REFERENCE_TIME)i * 1000 + 1000) << i;
        // The flag is TRUE only on the first sample after the connection.
        EXPECT_EQ(calls.List[i].TypeChanged, i == 0 ? TRUE : FALSE) << i;
        EXPECT_EQ(calls.List[i].Bytes, sent[i]) << i;
        EXPECT_EQ(calls.List[i].User, &calls);
    }
    // The samples went on downstream unchanged.
    EXPECT_EQ(chain.Renderer->Got, sent);

    // A new connection is a new type: the next sample says so once.
    chain.Control()->Stop();
    chain.Disconnect();
    // Reconnecting is enough to raise the flag again; no new segment is sent.
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Control()->Run(), S_OK);
    chain.Source->Push({7}, 0);
    chain.Source->Push({8}, 1000);
    ASSERT_EQ(calls.List.size(), 5u);
    EXPECT_EQ(calls.List[3].TypeChanged, TRUE);
    EXPECT_EQ(calls.List[4].TypeChanged, FALSE);

    // The callback's failure is the delivery's, and the sample stops there.
    calls.Answer = E_FAIL;
    EXPECT_EQ(chain.Source->Push({9}, 2000), E_FAIL);
    // 3 + 2 samples reached the renderer before; the refused one did not.
    EXPECT_EQ(chain.Renderer->Got.size(), 5u);
    // Without a callback the samples just pass.
    chain.Grabber->SetSampleCallback(nullptr, nullptr);
    EXPECT_EQ(chain.Source->Push({10}, 3000), S_OK);
    // Six: the five accepted samples plus the refused {9}, which Record saw before answering
    // E_FAIL. The sample {10} adds nothing.
    EXPECT_EQ(calls.List.size(), 6u);
    // The renderer now holds six samples, the last being the one pushed without a callback.
    EXPECT_EQ(chain.Renderer->Got.back(), std::vector<uint8_t>{10});
}

TEST(SampleGrabber, DeliveryBufferRefusals) {
    std::vector<BYTE> buffer(4096);
    D_CSampleGrabber *g = D_CSampleGrabber::CreateInstance(nullptr, nullptr);
    // No output pin yet: the pins are made when first asked for.
    EXPECT_EQ(g->SetDeliveryBuffer(1, 4096, 1, 0, buffer.data()), E_POINTER);
    // Asking for a pin creates the pins, so the calls below find the output pin.
    IPin *in = PinOf(g, u"Input");
    IMemInputPin *memIn = nullptr;
    in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&memIn));
    // Only one buffer can be given, so a count of 2 is refused.
    EXPECT_EQ(g->SetDeliveryBuffer(2, 4096, 1, 0, buffer.data()), E_INVALIDARG);
    ALLOCATOR_PROPERTIES props{};
    // The refused calls stored nothing, so the input pin still states no requirements.
    EXPECT_EQ(memIn->GetAllocatorRequirements(&props), E_NOTIMPL); // nothing changed
    EXPECT_EQ(g->SetDeliveryBuffer(1, 4096, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(memIn->GetAllocatorRequirements(&props), E_NOTIMPL);
    ASSERT_EQ(g->SetDeliveryBuffer(1, 4096, 1, 0, buffer.data()), S_OK);
    // Once the buffer is accepted, the input pin asks upstream for exactly that buffer: one of
    // 4096 bytes.
    ASSERT_EQ(memIn->GetAllocatorRequirements(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 1);
    EXPECT_EQ(props.cbBuffer, 4096);
    memIn->Release();
    in->Release();
    {
        Chain chain({1, 4096, 1, 0}, g);
        ASSERT_EQ(chain.Connected, S_OK);
        // A delivery buffer can no longer be set while the grabber is connected.
        EXPECT_EQ(g->SetDeliveryBuffer(1, 4096, 1, 0, buffer.data()), E_INVALIDARG); // connected
    }
    g->Release();
}

TEST(SampleGrabber, DeliveryBufferHoldsTheSamples) {
    struct Case {
        const char *what;
        // The source connects only with a count of 1, cbBuffer no larger than size, the same
        // alignment and the same prefix, as the rows show: 1000 fits in 4096, 8192 does not.
        long size, align, prefix;  // the delivery buffer's
        ALLOCATOR_PROPERTIES want; // what the source asks for
        bool connects;
    } cases[] = {
        {"exactly the buffer", 4096, 1, 0, {1, 4096, 1, 0}, true},
        {"less than the buffer", 4096, 1, 0, {1, 1000, 1, 0}, true},
        {"a prefix", 4000, 1, 16, {1, 4000, 1, 16}, true},
        {"two buffers", 4096, 1, 0, {2, 4096, 1, 0}, false},
        {"more than the buffer", 4096, 1, 0, {1, 8192, 1, 0}, false},
        {"another alignment", 4096, 1, 0, {1, 4096, 4, 0}, false},
        {"another prefix", 4000, 1, 16, {1, 4000, 1, 0}, false},
    };
    for (const Case &k : cases) {
        // Larger than every case's size, and filled with 0xEE so untouched bytes can be
        // recognised.
        std::vector<BYTE> buffer(8192, 0xEE);
        D_CSampleGrabber *g = D_CSampleGrabber::CreateInstance(nullptr, nullptr);
        // Made only to create the pins; without them SetDeliveryBuffer gives E_POINTER.
        IPin *in = PinOf(g, u"Input");
        in->Release();
        ASSERT_EQ(g->SetDeliveryBuffer(1, k.size, k.align, k.prefix, buffer.data()), S_OK) << k.what;
        {
            Chain chain(k.want, g);
            EXPECT_EQ(SUCCEEDED(chain.Connected), k.connects) << k.what;
            if (SUCCEEDED(chain.Connected)) {
                Calls calls;
                g->SetSampleCallback(Record, &calls);
                ASSERT_EQ(chain.Control()->Run(), S_OK);
                for (uint8_t round = 1; round <= 2; round++) {
                    BYTE *where = nullptr;
                    ASSERT_EQ(chain.Source->Push({round, 2, 3}, 0, &where), S_OK) << k.what;
                    // The sample's data starts right after the prefix inside the caller's buffer:
                    // with a prefix of 16, at buffer.data() + 16.
                    EXPECT_EQ(where, buffer.data() + k.prefix) << k.what;
                    // After round 2 the first byte is 2, so the second sample went into the same
                    // memory as the first.
                    EXPECT_EQ(buffer[k.prefix], round) << k.what;
                }
                EXPECT_EQ(calls.List.size(), 2u) << k.what;
                if (k.prefix) {
                    EXPECT_EQ(buffer[0], 0xEE) << k.what; // the prefix is left alone
                }
            }
        }
        g->Release();
    }
}

} // namespace
