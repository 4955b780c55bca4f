// The filter graph manager: the filters a program adds, a file source with
// its decoders (RenderFile) connected to the first added filter whose input
// pin accepts one of the source's picture types, the sound track played by
// the DirectSound mixer, one streaming thread, and the graph's clock.
//
// Graphs of pins (a source's output pin given to Render): the graph puts the
// MPEG audio decoder behind a pull source, connects each output to the first
// filter already in the graph that takes it, ends what is left in the default
// audio renderer, changes the filters' states downstream first, and posts
// EC_COMPLETE once every renderer has had the end of its stream.
//
// Media time: while the graph runs it is the clock minus the run's start;
// while paused or stopped it stands still. Samples carry media times, and
// renderers show them when the clock reaches start plus sample time.
#include "dshow/audio_track.h"
#include "dshow/dshow_classes.h"
#include "dshow/dshow_enum.h"
#include "dshow/ff_api.h"
#include "dshow/ff_source.h"
#include "dshow/filter_graph_hooks.h"
#include "kernel/file_path.h"
#include "win/dshow.h"
#include "win/winbase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

std::atomic<FILTER_GRAPH_PICTURE_GIVEN_BACK> g_PictureGivenBack{nullptr};

// The graph's default clock: the monotonic system clock in 100 ns.
class SystemClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IReferenceClock) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IReferenceClock *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Ref; }
    ULONG Release() override {
        const ULONG left = --m_Ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTime(REFERENCE_TIME *pTime) override {
        if (!pTime) return E_POINTER;
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        *pTime = (REFERENCE_TIME)ts.tv_sec * 10000000 + ts.tv_nsec / 100;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_Ref{1};
};

} // namespace

// The clock the graph hands its filters: another clock run at the graph's
// playback rate. Media times stay as the file has them and renderers compare
// them with this clock, so a rate needs no new time stamps; a change of rate
// bends the clock where it stands, without a jump.
class DShowRateClock final : public IReferenceClock {
public:
    explicit DShowRateClock(IReferenceClock *base, double rate) : m_Base(base), m_Rate(rate) {
        m_Base->AddRef();
        m_Base->GetTime(&m_BaseAnchor);
        m_Anchor = m_BaseAnchor;
    }
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IReferenceClock) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IReferenceClock *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Ref; }
    ULONG Release() override {
        const ULONG left = --m_Ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTime(REFERENCE_TIME *pTime) override {
        if (!pTime) return E_POINTER;
        REFERENCE_TIME base = 0;
        m_Base->GetTime(&base);
        std::lock_guard<std::mutex> lock(m_Lock);
        *pTime = At(base);
        return S_OK;
    }
    void SetRate(double rate) {
        REFERENCE_TIME base = 0;
        m_Base->GetTime(&base);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Anchor = At(base);
        m_BaseAnchor = base;
        m_Rate = rate;
    }
    double Rate() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Rate;
    }

private:
    ~DShowRateClock() { m_Base->Release(); }
    REFERENCE_TIME At(REFERENCE_TIME base) const {
        if (m_Rate == 1.0) return m_Anchor + (base - m_BaseAnchor);
        return m_Anchor + (REFERENCE_TIME)std::llround((double)(base - m_BaseAnchor) * m_Rate);
    }

    std::atomic<ULONG> m_Ref{1};
    IReferenceClock *m_Base;
    std::mutex m_Lock;
    REFERENCE_TIME m_BaseAnchor = 0, m_Anchor = 0;
    double m_Rate;
};

double DShow_ClockRate(IReferenceClock *clock) {
    // Only the graph's own clocks run at another rate.
    DShowRateClock *rated = dynamic_cast<DShowRateClock *>(clock);
    return rated ? rated->Rate() : 1.0;
}

namespace {

// One picture handed to a renderer; the graph owns it and reuses it.
class PictureSample final : public IMediaSample {
public:
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IMediaSample) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IMediaSample *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE **ppBuffer) override {
        if (!ppBuffer) return E_POINTER;
        *ppBuffer = Data->data();
        return S_OK;
    }
    LONG GetSize() override { return (LONG)Data->size(); }
    HRESULT GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override {
        if (!pTimeStart || !pTimeEnd) return E_POINTER;
        if (Start < 0) return VFW_E_SAMPLE_TIME_NOT_SET;
        *pTimeStart = Start;
        *pTimeEnd = End;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override {
        Start = pTimeStart ? *pTimeStart : -1;
        End = pTimeEnd ? *pTimeEnd : Start;
        return S_OK;
    }
    LONG GetActualDataLength() override { return (LONG)Data->size(); }
    HRESULT SetActualDataLength(LONG length) override {
        return length >= 0 && (size_t)length <= Data->size() ? S_OK : E_INVALIDARG;
    }

    std::vector<uint8_t> *Data = nullptr;
    REFERENCE_TIME Start = -1, End = -1;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IBasicAudio,
                          public IMediaFilter,
                          public IMediaEvent,
                          public IMediaEventSink {
public:
    FilterGraph() {
        SystemClock *system = new SystemClock;
        m_Clock = new DShowRateClock(system, 1.0);
        system->Release();
    }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
            *ppv = static_cast<IGraphBuilder *>(this);
        else if (riid == IID_IMediaControl)
            *ppv = static_cast<IMediaControl *>(this);
        else if (riid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking *>(this);
        else if (riid == IID_IBasicAudio)
            *ppv = static_cast<IBasicAudio *>(this);
        else if (riid == IID_IMediaFilter || riid == IID_IPersist)
            *ppv = static_cast<IMediaFilter *>(this);
        else if (riid == IID_IMediaEvent)
            *ppv = static_cast<IMediaEvent *>(this);
        else if (riid == IID_IMediaEventSink)
            *ppv = static_cast<IMediaEventSink *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Ref; }
    ULONG Release() override {
        const ULONG left = --m_Ref;
        if (left == 0) delete this;
        return left;
    }

    // ---- IFilterGraph, IGraphBuilder ----
    HRESULT AddFilter(IBaseFilter *pFilter, LPCWSTR pName) override {
        if (!pFilter) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const FILTER &f : m_Filters)
            if (f.Filter == pFilter) return E_INVALIDARG;
        m_Filters.push_back(FILTER{pFilter, pName ? std::u16string(pName) : std::u16string()});
        pFilter->AddRef();
        pFilter->JoinFilterGraph(this, pName);
        pFilter->SetSyncSource(m_Clock);
        return S_OK;
    }

    HRESULT RemoveFilter(IBaseFilter *pFilter) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (size_t i = 0; i < m_Filters.size(); i++) {
            if (m_Filters[i].Filter != pFilter) continue;
            // The renderer the stream runs into stays while the graph lives.
            if (pFilter == m_VideoFilter) return VFW_E_WRONG_STATE;
            pFilter->Stop();
            DisconnectAll(pFilter);
            pFilter->JoinFilterGraph(nullptr, nullptr);
            pFilter->Release();
            m_Filters.erase(m_Filters.begin() + (ptrdiff_t)i);
            return S_OK;
        }
        return VFW_E_NOT_FOUND;
    }

    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter **ppFilter) override {
        if (!pName || !ppFilter) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const FILTER &f : m_Filters) {
            if (f.Name != pName) continue;
            *ppFilter = f.Filter;
            f.Filter->AddRef();
            return S_OK;
        }
        *ppFilter = nullptr;
        return VFW_E_NOT_FOUND;
    }

    HRESULT EnumFilters(IEnumFilters **ppEnum) override {
        if (!ppEnum) return E_POINTER;
        return DShow_NewFilterEnum(Snapshot(), ppEnum);
    }

    HRESULT ConnectDirect(IPin *ppinOut, IPin *ppinIn, const AM_MEDIA_TYPE *pmt) override {
        if (!ppinOut || !ppinIn) return E_POINTER;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        return ppinOut->Connect(ppinIn, pmt);
    }

    HRESULT Connect(IPin *ppinOut, IPin *ppinIn) override {
        if (!ppinOut || !ppinIn) return E_POINTER;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        HRESULT hr = ppinOut->Connect(ppinIn, nullptr);
        if (SUCCEEDED(hr)) return hr;
        // A pull source reaches the pin through the decoder.
        IBaseFilter *decoder = nullptr;
        IPin *decoded = AddDecoderBehind(ppinOut, &decoder);
        if (!decoded) return VFW_E_CANNOT_CONNECT;
        hr = decoded->Connect(ppinIn, nullptr);
        decoded->Release();
        if (FAILED(hr)) RemoveFilter(decoder);
        decoder->Release();
        return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
    }

    HRESULT Render(IPin *ppinOut) override {
        if (!ppinOut) return E_POINTER;
        PIN_DIRECTION direction;
        if (ppinOut->QueryDirection(&direction) != S_OK || direction != PINDIR_OUTPUT) return E_INVALIDARG;
        IPin *peer = nullptr;
        if (ppinOut->ConnectedTo(&peer) == S_OK) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        return RenderFrom(ppinOut, 0);
    }

    // ---- IMediaEvent, IMediaEventSink ----
    HRESULT WaitForCompletion(long msTimeout, long *pEvCode) override {
        if (!pEvCode) return E_POINTER;
        *pEvCode = 0;
        std::unique_lock<std::mutex> lock(m_EventLock);
        auto ended = [this] { return !m_Events.empty(); };
        if (msTimeout < 0)
            m_EventArrived.wait(lock, ended);
        else if (!m_EventArrived.wait_for(lock, std::chrono::milliseconds(msTimeout), ended))
            return E_ABORT;
        *pEvCode = m_Events.front();
        m_Events.pop_front();
        return S_OK;
    }

    HRESULT Notify(long EventCode, LONG_PTR param1, LONG_PTR) override {
        if (EventCode == EC_DSHOW_SAMPLE_TAKEN) {
            // Posted on the streaming thread, from inside the Receive it
            // called, so the sample's times are this picture's.
            if (reinterpret_cast<IMediaSample *>(param1) == &m_Picture && m_Picture.End > 0)
                m_Taken.store(std::max(m_Taken.load(), m_Picture.End));
            return S_OK;
        }
        std::lock_guard<std::mutex> lock(m_EventLock);
        if (EventCode == EC_COMPLETE) {
            if (++m_Completed != m_Renderers) return S_OK;
        } else if (EventCode != EC_ERRORABORT && EventCode != EC_USERABORT) {
            return S_OK;
        }
        m_Events.push_back(EventCode);
        m_EventArrived.notify_all();
        return S_OK;
    }

    HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) override {
        if (!lpcwstrFile) return E_POINTER;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Source || m_Rendering) return VFW_E_WRONG_STATE; // one file per graph
            m_Rendering = true;
        }
        const HRESULT hr = Render(lpcwstrFile);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Rendering = false;
        return hr;
    }

    // ---- IMediaControl ----
    HRESULT Run() override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_State == State_Running) return S_OK;
        if (m_State == State_Stopped) StartEventsLocked();
        m_Start = ClockNow() - m_Position;
        m_State = State_Running;
        for (IBaseFilter *f : DownstreamFirstLocked())
            f->Run(m_Start);
        m_Wake.notify_all();
        return S_OK;
    }

    HRESULT Pause() override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_State == State_Running) m_Position = PositionLocked();
        if (m_State == State_Stopped) StartEventsLocked();
        m_State = State_Paused;
        for (IBaseFilter *f : DownstreamFirstLocked())
            f->Pause();
        m_Wake.notify_all();
        return S_OK;
    }

    HRESULT Stop() override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_State == State_Running) m_Position = PositionLocked();
        m_State = State_Stopped;
        for (IBaseFilter *f : DownstreamFirstLocked())
            f->Stop();
        // The next pause or run streams again from the position kept.
        RequestSeekLocked(m_Position);
        return S_OK;
    }

    HRESULT GetState(LONG msTimeout, OAFilterState *pfs) override {
        if (!pfs) return E_POINTER;
        // The graph has reached its state once every filter has: a paused
        // renderer once it holds its first picture. The filters are asked
        // outside the graph's lock, which the streaming thread needs.
        std::vector<IBaseFilter *> filters = Snapshot();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
        HRESULT hr = S_OK;
        for (IBaseFilter *f : filters) {
            DWORD wait = INFINITE;
            if (msTimeout >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                wait = left.count() > 0 ? (DWORD)left.count() : 0;
            }
            FILTER_STATE state;
            if (f->GetState(wait, &state) == VFW_S_STATE_INTERMEDIATE) hr = VFW_S_STATE_INTERMEDIATE;
        }
        ReleaseAll(filters);
        std::lock_guard<std::mutex> lock(m_Lock);
        *pfs = m_State;
        return hr;
    }

    // ---- IMediaFilter (the graph's own: its clock) ----
    HRESULT GetClassID(CLSID *pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD, FILTER_STATE *State) override {
        if (!State) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        *State = m_State;
        return S_OK;
    }
    // Null runs the graph without a clock: every sample is shown as soon as
    // it is decoded, and sound is dropped.
    HRESULT SetSyncSource(IReferenceClock *pClock) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
        // The filters get the clock run at the graph's rate.
        DShowRateClock *rated = pClock ? new DShowRateClock(pClock, m_Rate) : nullptr;
        if (m_Clock) m_Clock->Release();
        m_Clock = rated;
        for (const FILTER &f : m_Filters)
            f.Filter->SetSyncSource(m_Clock);
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock **pClock) override {
        if (!pClock) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        *pClock = m_Clock;
        if (m_Clock) m_Clock->AddRef();
        return S_OK;
    }

    // ---- IMediaSeeking ----
    HRESULT GetDuration(LONGLONG *pDuration) override {
        if (!pDuration) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Source) return VFW_E_NOT_CONNECTED;
        *pDuration = m_Duration;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG *pStop) override {
        if (!pStop) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Source) return VFW_E_NOT_CONNECTED;
        *pStop = m_Stop;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG *pCurrent) override {
        if (!pCurrent) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Source) return VFW_E_NOT_CONNECTED;
        *pCurrent = PositionLocked();
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Source) return VFW_E_NOT_CONNECTED;
        if (pCurrent) *pCurrent = PositionLocked();
        if (pStop) *pStop = m_Stop;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                         DWORD dwStopFlags) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Source) return VFW_E_NOT_CONNECTED;
        const DWORD currentHow = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
        const DWORD stopHow = dwStopFlags & AM_SEEKING_PositioningBitsMask;
        if ((currentHow != AM_SEEKING_NoPositioning && !pCurrent) ||
            (stopHow != AM_SEEKING_NoPositioning && !pStop))
            return E_POINTER;
        if (stopHow == AM_SEEKING_AbsolutePositioning) m_Stop = std::clamp<LONGLONG>(*pStop, 0, m_Duration);
        if (stopHow == AM_SEEKING_RelativePositioning)
            m_Stop = std::clamp<LONGLONG>(m_Stop + *pStop, 0, m_Duration);
        if (currentHow == AM_SEEKING_AbsolutePositioning || currentHow == AM_SEEKING_RelativePositioning) {
            LONGLONG to =
                currentHow == AM_SEEKING_AbsolutePositioning ? *pCurrent : PositionLocked() + *pCurrent;
            to = std::clamp<LONGLONG>(to, 0, m_Duration);
            m_Position = to;
            if (m_State == State_Running) {
                m_Start = ClockNow() - to;
                for (const FILTER &f : m_Filters)
                    f.Filter->Run(m_Start);
            }
            RequestSeekLocked(to);
        }
        return S_OK;
    }

    HRESULT SetRate(double dRate) override {
        if (!(dRate > 0) || !std::isfinite(dRate)) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Rate = dRate;
        if (m_Clock) m_Clock->SetRate(dRate);
        return S_OK;
    }
    HRESULT GetRate(double *pdRate) override {
        if (!pdRate) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Lock);
        *pdRate = m_Rate;
        return S_OK;
    }

    // ---- IBasicAudio ----
    HRESULT put_Volume(long lVolume) override {
        if (lVolume < -10000 || lVolume > 0) return E_INVALIDARG;
        return SetSound(lVolume, m_Balance);
    }
    HRESULT get_Volume(long *plVolume) override {
        if (!plVolume) return E_POINTER;
        if (!m_Audio) return E_NOTIMPL; // no sound track rendered
        *plVolume = m_Volume;
        return S_OK;
    }
    HRESULT put_Balance(long lBalance) override {
        if (lBalance < -10000 || lBalance > 10000) return E_INVALIDARG;
        return SetSound(m_Volume, lBalance);
    }
    HRESULT get_Balance(long *plBalance) override {
        if (!plBalance) return E_POINTER;
        if (!m_Audio) return E_NOTIMPL;
        *plBalance = m_Balance;
        return S_OK;
    }

private:
    struct FILTER {
        IBaseFilter *Filter;
        std::u16string Name;
    };

    ~FilterGraph() override {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Quit = true;
            m_State = State_Stopped;
            for (IBaseFilter *f : DownstreamFirstLocked())
                f->Stop();
            if (m_VideoPin) m_VideoPin->BeginFlush();
            m_Wake.notify_all();
        }
        if (m_Thread.joinable()) m_Thread.join();
        m_Audio.reset();
        if (m_VideoPin) {
            m_VideoPin->Disconnect();
            m_VideoPin->Release();
        }
        if (m_VideoInput) m_VideoInput->Release();
        // Connected pins hold their peers: the connections go first.
        for (const FILTER &f : m_Filters)
            DisconnectAll(f.Filter);
        for (const FILTER &f : m_Filters) {
            f.Filter->SetSyncSource(nullptr);
            f.Filter->JoinFilterGraph(nullptr, nullptr);
            f.Filter->Release();
        }
        if (m_Clock) m_Clock->Release();
    }

    bool IsStopped() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_State == State_Stopped;
    }

    std::vector<IBaseFilter *> Snapshot() {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::vector<IBaseFilter *> filters;
        for (const FILTER &f : m_Filters) {
            f.Filter->AddRef();
            filters.push_back(f.Filter);
        }
        return filters;
    }

    static void ReleaseAll(std::vector<IBaseFilter *> &filters) {
        for (IBaseFilter *f : filters)
            f->Release();
        filters.clear();
    }

    // The pins of a filter, one reference each.
    static std::vector<IPin *> PinsOf(IBaseFilter *filter) {
        std::vector<IPin *> pins;
        IEnumPins *e = nullptr;
        if (filter->EnumPins(&e) != S_OK || !e) return pins;
        IPin *pin = nullptr;
        while (e->Next(1, &pin, nullptr) == S_OK && pin) {
            pins.push_back(pin);
            pin = nullptr;
        }
        e->Release();
        return pins;
    }

    static void ReleasePins(std::vector<IPin *> &pins) {
        for (IPin *p : pins)
            p->Release();
        pins.clear();
    }

    static PIN_DIRECTION DirectionOf(IPin *pin) {
        PIN_DIRECTION d = PINDIR_INPUT;
        pin->QueryDirection(&d);
        return d;
    }

    static void DisconnectAll(IBaseFilter *filter) {
        std::vector<IPin *> pins = PinsOf(filter);
        for (IPin *pin : pins) {
            IPin *peer = nullptr;
            if (pin->ConnectedTo(&peer) == S_OK && peer) {
                peer->Disconnect();
                peer->Release();
            }
            pin->Disconnect();
        }
        ReleasePins(pins);
    }

    // The filters in the order their states change: every filter after the
    // filters its output pins deliver to, so that nothing is delivered to a
    // filter still stopped; filters without such links keep the order they
    // were added in.
    std::vector<IBaseFilter *> DownstreamFirstLocked() {
        std::map<IBaseFilter *, std::vector<IBaseFilter *>> below;
        for (const FILTER &f : m_Filters) {
            std::vector<IPin *> pins = PinsOf(f.Filter);
            for (IPin *pin : pins) {
                IPin *peer = nullptr;
                if (DirectionOf(pin) != PINDIR_OUTPUT || pin->ConnectedTo(&peer) != S_OK || !peer) continue;
                PIN_INFO info{};
                if (peer->QueryPinInfo(&info) == S_OK && info.pFilter) {
                    below[f.Filter].push_back(info.pFilter);
                    info.pFilter->Release();
                }
                peer->Release();
            }
            ReleasePins(pins);
        }
        std::vector<IBaseFilter *> order;
        std::map<IBaseFilter *, int> mark; // 1 visiting, 2 placed
        std::function<void(IBaseFilter *)> place = [&](IBaseFilter *f) {
            if (mark[f]) return;
            mark[f] = 1;
            for (IBaseFilter *d : below[f])
                place(d);
            mark[f] = 2;
            order.push_back(f);
        };
        for (const FILTER &f : m_Filters)
            place(f.Filter);
        // Filters outside the graph that a pin reaches are not the graph's to change.
        std::vector<IBaseFilter *> ours;
        for (IBaseFilter *f : order)
            for (const FILTER &g : m_Filters)
                if (g.Filter == f) ours.push_back(f);
        return ours;
    }

    // Counts the renderers (filters with a connected input pin and no output
    // pin) whose end completes the graph, and forgets earlier events.
    void StartEventsLocked() {
        int renderers = 0;
        for (const FILTER &f : m_Filters) {
            std::vector<IPin *> pins = PinsOf(f.Filter);
            bool output = false, connectedInput = false;
            for (IPin *pin : pins) {
                if (DirectionOf(pin) == PINDIR_OUTPUT) {
                    output = true;
                    continue;
                }
                IPin *peer = nullptr;
                if (pin->ConnectedTo(&peer) == S_OK && peer) {
                    connectedInput = true;
                    peer->Release();
                }
            }
            ReleasePins(pins);
            // The picture renderer of a file is connected without a pin
            // of the graph's on the other side.
            if ((connectedInput || f.Filter == m_VideoFilter) && !output) renderers++;
        }
        // A file's sound track completes as a renderer of its own.
        if (m_Audio) renderers++;
        std::lock_guard<std::mutex> lock(m_EventLock);
        m_Events.clear();
        m_Completed = 0;
        m_Renderers = renderers;
    }

    // Adds the decoder behind a pull source's pin; its output pin (one
    // reference) or null.
    IPin *AddDecoderBehind(IPin *source, IBaseFilter **decoderOut) {
        IAsyncReader *reader = nullptr;
        if (source->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)) != S_OK)
            return nullptr;
        reader->Release();
        IBaseFilter *decoder = nullptr;
        if (MpegAudioDecoder_Create(&decoder) != S_OK) return nullptr;
        if (AddFilter(decoder, u"MPEG Audio Decoder") != S_OK) {
            decoder->Release();
            return nullptr;
        }
        IPin *input = nullptr, *output = nullptr;
        decoder->FindPin(u"Input", &input);
        decoder->FindPin(u"Output", &output);
        const bool connected = input && output && source->Connect(input, nullptr) == S_OK;
        if (input) input->Release();
        if (!connected) {
            if (output) output->Release();
            RemoveFilter(decoder);
            decoder->Release();
            return nullptr;
        }
        *decoderOut = decoder;
        return output;
    }

    // Connects an output pin to the rest of the graph (Render).
    HRESULT RenderFrom(IPin *out, int depth) {
        if (depth > 16) return VFW_E_CANNOT_RENDER;
        PIN_INFO own{};
        out->QueryPinInfo(&own);
        if (own.pFilter) own.pFilter->Release();
        // The filters already in the graph, in the order they were added.
        std::vector<IBaseFilter *> filters = Snapshot();
        for (IBaseFilter *f : filters) {
            if (f == own.pFilter) continue;
            std::vector<IPin *> pins = PinsOf(f);
            bool rendered = false;
            for (IPin *pin : pins) {
                IPin *peer = nullptr;
                if (DirectionOf(pin) != PINDIR_INPUT) continue;
                if (pin->ConnectedTo(&peer) == S_OK) {
                    peer->Release();
                    continue;
                }
                if (out->Connect(pin, nullptr) != S_OK) continue;
                // A filter whose output goes nowhere is taken out again.
                if (SUCCEEDED(RenderOutputsOf(f, depth))) {
                    rendered = true;
                    break;
                }
                out->Disconnect();
                pin->Disconnect();
            }
            ReleasePins(pins);
            if (rendered) {
                ReleaseAll(filters);
                return S_OK;
            }
        }
        ReleaseAll(filters);
        // A pull source: the decoder, then whatever takes its output.
        IBaseFilter *decoder = nullptr;
        if (IPin *decoded = AddDecoderBehind(out, &decoder)) {
            HRESULT hr = RenderFrom(decoded, depth + 1);
            decoded->Release();
            if (FAILED(hr)) {
                IPin *input = nullptr;
                if (decoder->FindPin(u"Input", &input) == S_OK) {
                    out->Disconnect();
                    input->Disconnect();
                    input->Release();
                }
                RemoveFilter(decoder);
            }
            decoder->Release();
            return hr;
        }
        // Sound with nowhere else to go: the default audio renderer.
        IBaseFilter *renderer = nullptr;
        if (AudioRenderer_Create(&renderer) != S_OK) return VFW_E_CANNOT_RENDER;
        HRESULT hr = AddFilter(renderer, u"Default DirectSound Device");
        IPin *input = nullptr;
        if (hr == S_OK && renderer->FindPin(u"In", &input) == S_OK && input) {
            hr = out->Connect(input, nullptr);
            input->Release();
        } else {
            hr = VFW_E_CANNOT_RENDER;
        }
        if (FAILED(hr)) RemoveFilter(renderer);
        renderer->Release();
        return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_RENDER;
    }

    HRESULT RenderOutputsOf(IBaseFilter *filter, int depth) {
        std::vector<IPin *> pins = PinsOf(filter);
        HRESULT hr = S_OK;
        for (IPin *pin : pins) {
            IPin *peer = nullptr;
            if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
            if (pin->ConnectedTo(&peer) == S_OK) {
                peer->Release();
                continue;
            }
            hr = RenderFrom(pin, depth + 1);
            if (FAILED(hr)) break;
        }
        ReleasePins(pins);
        return hr;
    }

    // Opens the file and connects what it holds. The mixer's lock is taken
    // before the graph's by the sound track's render, so the track is made
    // outside the graph's lock.
    HRESULT Render(LPCWSTR file) {
        std::string path;
        const DWORD error = FilePath_FromWindows(file, &path);
        if (error != ERROR_SUCCESS) return (HRESULT)(0x80070000u | (error & 0xFFFF));
        std::unique_ptr<FFSource> source;
        const HRESULT opened = FFSource::Open(path, &source);
        if (FAILED(opened)) return opened;
        std::unique_ptr<AudioTrack> track;
        if (source->HasAudio()) {
            track.reset(new AudioTrack(MediaTimeOf, this));
            if (!track->IsPlaying()) track.reset();
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        const bool videoRendered = source->HasVideo() && ConnectVideo(source.get());
        const bool audioRendered = track != nullptr;
        if (!videoRendered && !audioRendered) return VFW_E_CANNOT_RENDER;
        if (track) track->SetVolume(m_Volume, m_Balance);
        m_Audio = std::move(track);
        m_Source = std::move(source);
        m_Duration = m_Source->Duration();
        m_Stop = m_Duration;
        m_Thread = std::thread([this] { Stream(); });
        const bool whole = videoRendered == m_Source->HasVideo() && audioRendered == m_Source->HasAudio();
        return whole ? S_OK : VFW_S_PARTIAL_RENDER;
    }

    // Offers the source's picture types to each added filter's input pin in
    // turn; the first filter that takes one gets the pictures.
    bool ConnectVideo(FFSource *source) {
        for (const FILTER &f : m_Filters) {
            IPin *pin = nullptr;
            if (f.Filter->FindPin(u"In", &pin) != S_OK || !pin) continue;
            IMemInputPin *input = nullptr;
            PIN_DIRECTION direction = PINDIR_OUTPUT;
            if (pin->QueryDirection(&direction) != S_OK || direction != PINDIR_INPUT ||
                pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)) != S_OK) {
                pin->Release();
                continue;
            }
            for (FF_VIDEO_KIND kind : source->OfferedKinds()) {
                AM_MEDIA_TYPE type;
                VIDEOINFOHEADER format;
                source->DescribeKind(kind, &type, &format);
                if (pin->ReceiveConnection(nullptr, &type) != S_OK) continue;
                source->SetOutputKind(kind);
                m_VideoPin = pin;
                m_VideoInput = input;
                m_VideoFilter = f.Filter;
                return true;
            }
            input->Release();
            pin->Release();
        }
        return false;
    }

    REFERENCE_TIME ClockNow() const {
        REFERENCE_TIME now = 0;
        if (m_Clock) m_Clock->GetTime(&now);
        return now;
    }

    // While pictures are still to come, the position waits for them: a
    // decoder that falls behind the clock (a busy machine) holds the graph's
    // position at the end of the last picture the renderer took, so that no
    // picture is lost past the end and a program that stops at the stop
    // position has seen the last one. A picture counts from the moment the
    // renderer takes it, not from when the streaming thread gets back from
    // handing it over, which a busy machine may delay past the picture's
    // own time.
    REFERENCE_TIME PositionLocked() const {
        if (m_State != State_Running || !m_Clock) return m_Position;
        REFERENCE_TIME now = std::clamp<REFERENCE_TIME>(ClockNow() - m_Start, 0, m_Stop);
        const REFERENCE_TIME shown = std::max(m_Shown, m_Taken.load());
        if (m_VideoInput && !m_Ended && now > shown) now = std::max(shown, m_Position);
        return now;
    }

    static bool MediaTimeOf(void *context, REFERENCE_TIME *now, double *rate) {
        FilterGraph *g = static_cast<FilterGraph *>(context);
        std::lock_guard<std::mutex> lock(g->m_Lock);
        if (g->m_State != State_Running || !g->m_Clock) return false;
        *now = g->ClockNow() - g->m_Start;
        *rate = g->m_Rate;
        return true;
    }

    void RequestSeekLocked(REFERENCE_TIME to) {
        m_Shown = to;
        m_SeekPending = true;
        m_SeekTarget = to;
        m_Ended = false;
        m_SoundEnding = false;
        {
            // The stream's end is counted again from the new position.
            std::lock_guard<std::mutex> lock(m_EventLock);
            m_Completed = 0;
        }
        if (m_VideoPin) m_VideoPin->BeginFlush();
        // A take the renderer posted before the flush (under the lock the
        // flush waits for) belongs to the old position.
        m_Taken = 0;
        m_Wake.notify_all();
    }

    HRESULT SetSound(long volume, long balance) {
        if (!m_Audio) return E_NOTIMPL;
        m_Volume = volume;
        m_Balance = balance;
        m_Audio->SetVolume((int)volume, (int)balance);
        return S_OK;
    }

    // Whether a graph without pictures has decoded far enough ahead of its
    // media time (the pictures pace a graph that has them).
    bool SoundFarAhead() {
        if (m_VideoInput || !m_Audio) return false;
        const int64_t end = m_Audio->QueuedEnd();
        if (end < 0) return false;
        REFERENCE_TIME now;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (!m_Clock) return false;
            now = PositionLocked();
        }
        return end - now * DSOUND_MIXER_RATE / 10000000 > DSOUND_MIXER_RATE / 2;
    }

    // The streaming thread: decodes while the graph is paused or running,
    // and hands each picture to the renderer, which holds it until its time.
    void Stream() {
        std::vector<uint8_t> picture;
        std::vector<float> sound;
        PictureSample &sample = m_Picture;
        sample.Data = &picture;
        REFERENCE_TIME prerollUntil = 0;
        // The last picture that only led up to a seek's target: a target at
        // or past the end shows it, as playing to the end does.
        std::vector<uint8_t> led;
        REFERENCE_TIME ledTime = -1, ledEnd = -1;
        // The last picture the source gave (in 'led' when it only led up to
        // a target, else in 'picture'), from lastTime to lastEnd, lastTime -1
        // when the decoders started over since: a seek within it shows it
        // again without decoding, and a seek a little further on decodes on
        // from it.
        REFERENCE_TIME lastTime = -1, lastEnd = -1;
        bool lastInLed = false;
        // A seek within the last picture is waiting to show it.
        bool showAgain = false;
        auto deliver = [&](REFERENCE_TIME time, REFERENCE_TIME end) {
            sample.SetTime(&time, &end);
            const bool taken = m_VideoInput->Receive(&sample) == S_OK;
            if (FILTER_GRAPH_PICTURE_GIVEN_BACK given = g_PictureGivenBack.load()) given(time, end);
            // A renderer that posts no take counts its picture here.
            if (taken && end > 0) {
                std::lock_guard<std::mutex> lock(m_Lock);
                if (!m_SeekPending) m_Shown = std::max(m_Shown, end);
            }
        };
        for (;;) {
            bool seek = false;
            REFERENCE_TIME seekTo = 0;
            bool withClock = true;
            {
                std::unique_lock<std::mutex> lock(m_Lock);
                m_Wake.wait(lock, [this] {
                    return m_Quit || m_SeekPending || (m_State != State_Stopped && !m_Ended) ||
                           (m_SoundEnding && m_State == State_Running);
                });
                if (m_Quit) return;
                if (!m_SeekPending && m_Ended && m_SoundEnding) {
                    // Decoding is over; the sound track ends when its last
                    // frame has played.
                    if (m_Clock && PositionLocked() < m_SoundEnd) {
                        m_Wake.wait_for(lock, std::chrono::milliseconds(10));
                        continue;
                    }
                    m_SoundEnding = false;
                    lock.unlock();
                    Notify(EC_COMPLETE, S_OK, 0);
                    continue;
                }
                seek = m_SeekPending;
                seekTo = m_SeekTarget;
                m_SeekPending = false;
                withClock = m_Clock != nullptr;
            }
            if (seek) {
                showAgain = m_VideoInput && lastTime >= 0 && seekTo >= lastTime && seekTo < lastEnd;
                const bool on = !showAgain && m_Source->Seek(seekTo);
                if (showAgain || on) {
                    // The decoders stand where they stood: the sound queued
                    // goes on, and the last picture comes first.
                    if (lastInLed) std::swap(picture, led);
                    lastInLed = false;
                    if (m_Audio) m_Audio->Resync();
                } else {
                    lastTime = -1;
                    if (m_Audio) m_Audio->Clear();
                }
                prerollUntil = showAgain ? 0 : seekTo;
                ledTime = -1;
                if (on && lastTime >= 0) {
                    // It leads up to the target, which may lie past the end.
                    std::swap(picture, led);
                    lastInLed = true;
                    ledTime = lastTime;
                    ledEnd = lastEnd;
                }
                std::lock_guard<std::mutex> lock(m_Lock);
                if (!m_SeekPending && m_VideoPin) m_VideoPin->EndFlush();
                continue;
            }
            if (showAgain) {
                // Shown once the graph pauses or runs, as a decoded one is.
                showAgain = false;
                deliver(lastTime, lastEnd);
                continue;
            }
            if (SoundFarAhead()) {
                std::unique_lock<std::mutex> lock(m_Lock);
                m_Wake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            sound.clear();
            REFERENCE_TIME time = -1, end = -1;
            int64_t soundStart = 0;
            const FFSource::Item item =
                m_Source->Next(&picture, &time, &end, &sound, &soundStart, m_Audio && withClock);
            if (item == FFSource::ITEM_VIDEO) {
                if (!m_VideoInput) continue;
                // Pictures that end by a seek's target (where the next one
                // starts) only lead the decoder up to it.
                if (time >= 0 && end <= prerollUntil) {
                    std::swap(picture, led);
                    ledTime = lastTime = time;
                    ledEnd = lastEnd = end;
                    lastInLed = true;
                    continue;
                }
                ledTime = -1;
                lastTime = time;
                lastEnd = end;
                lastInLed = false;
                prerollUntil = 0;
                deliver(time, end);
            } else if (item == FFSource::ITEM_AUDIO) {
                m_Audio->Push(sound.data(), sound.size() / 2, soundStart);
            } else {
                if (m_VideoInput && ledTime >= 0) {
                    // Sought at or past the last picture: that one shows.
                    std::swap(picture, led);
                    lastInLed = false;
                    deliver(ledTime, ledEnd);
                    ledTime = -1;
                }
                if (m_VideoPin) m_VideoPin->EndOfStream();
                const int64_t soundEnd = m_Audio ? m_Audio->QueuedEnd() : -1;
                std::lock_guard<std::mutex> lock(m_Lock);
                // A seek that came meanwhile streams again from its place:
                // this end is not the stream's.
                if (m_SeekPending) continue;
                m_Ended = true;
                if (m_Audio) {
                    m_SoundEnding = true;
                    m_SoundEnd = soundEnd < 0 ? 0 : soundEnd * 10000000 / DSOUND_MIXER_RATE;
                    // The position stops at the stop position, which a
                    // track a little longer than the file says never reaches.
                    if (m_Stop > 0) m_SoundEnd = std::min(m_SoundEnd, m_Stop);
                }
            }
        }
    }

    std::atomic<ULONG> m_Ref{1};
    // Guards everything below except the source, which only the streaming
    // thread uses once RenderFile has started it.
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::vector<FILTER> m_Filters;
    DShowRateClock *m_Clock = nullptr; // null: no clock
    double m_Rate = 1.0;
    std::unique_ptr<FFSource> m_Source;
    std::unique_ptr<AudioTrack> m_Audio;
    IBaseFilter *m_VideoFilter = nullptr;
    IPin *m_VideoPin = nullptr;
    IMemInputPin *m_VideoInput = nullptr;
    FILTER_STATE m_State = State_Stopped;
    REFERENCE_TIME m_Start = 0, m_Position = 0, m_Duration = 0, m_Stop = 0;
    bool m_SeekPending = false, m_Ended = false, m_Quit = false, m_Rendering = false;
    bool m_SoundEnding = false; // decoded to the end; EC_COMPLETE once m_SoundEnd has played
    REFERENCE_TIME m_SoundEnd = 0;
    REFERENCE_TIME m_SeekTarget = 0;
    REFERENCE_TIME m_Shown = 0; // end of the last picture the renderer gave back
    // The picture the streaming thread hands the renderer, and the end of the
    // last one the renderer took since the last seek (0: none).
    PictureSample m_Picture;
    std::atomic<REFERENCE_TIME> m_Taken{0};
    long m_Volume = 0, m_Balance = 0;
    std::thread m_Thread;
    // Events for IMediaEvent; taken on the filters' streaming threads.
    std::mutex m_EventLock;
    std::condition_variable m_EventArrived;
    std::deque<long> m_Events;
    int m_Renderers = 0, m_Completed = 0;
};

} // namespace

HRESULT FilterGraph_CreateInstance(REFIID riid, void **out) {
    FilterGraph *graph = new (std::nothrow) FilterGraph;
    if (!graph) return E_OUTOFMEMORY;
    const HRESULT hr = graph->QueryInterface(riid, out);
    graph->Release();
    return hr;
}

void FilterGraph_SetPictureGivenBackHook(FILTER_GRAPH_PICTURE_GIVEN_BACK given) {
    g_PictureGivenBack = given;
}

bool FilterGraph_IsAvailable(void) {
    const char *off = std::getenv("DERAV_PLATFORM_NO_DSHOW");
    // Without FFmpeg's libraries the class is not there, as on a system
    // whose DirectShow is not installed.
    return !(off && std::strcmp(off, "1") == 0) && FF_Load();
}
