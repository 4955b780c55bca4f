// The base classes of a renderer filter: reference counts, filter state, the
// input pin and the scheduling of samples against the graph's clock.
#include "dshow/dshow_classes.h"
#include "dshow/dshow_enum.h"
#include "win/streams.h"
#include "win/winbase.h"

#include <chrono>
#include <new>
#include <cstring>
#include <string_view>

namespace {

// Held samples wake at least this often to look at the clock again: a
// graph's clock may be moved by a seek without the renderer being told.
constexpr REFERENCE_TIME kLongestWait = 100000; // 10 ms

} // namespace

ULONG D_CUnknown::NonDelegatingRelease() {
    const ULONG left = --m_Ref;
    if (left == 0) delete this;
    return left;
}

// ---- Filter ----

D_CBaseFilter::D_CBaseFilter(const char *name, IUnknown *outer, const CLSID &clsid)
    : D_CUnknown(name, outer), m_Clsid(clsid) {}

D_CBaseFilter::~D_CBaseFilter() {
    if (m_Clock) m_Clock->Release();
}

HRESULT D_CBaseFilter::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (m_Outer && riid != IID_IUnknown && riid != IID_IBaseFilter && riid != IID_IMediaFilter &&
        riid != IID_IPersist)
        return m_Outer->QueryInterface(riid, ppv);
    return NonDelegatingQueryInterface(riid, ppv);
}

HRESULT D_CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
        *ppv = static_cast<IBaseFilter *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG D_CBaseFilter::AddRef() {
    return NonDelegatingAddRef();
}

ULONG D_CBaseFilter::Release() {
    return NonDelegatingRelease();
}

HRESULT D_CBaseFilter::GetClassID(CLSID *pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = m_Clsid;
    return S_OK;
}

HRESULT D_CBaseFilter::Stop() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State = State_Stopped;
    m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseFilter::Pause() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State = State_Paused;
    m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseFilter::Run(REFERENCE_TIME tStart) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_Start = tStart;
    m_State = State_Running;
    m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseFilter::GetState(DWORD, FILTER_STATE *State) {
    if (!State) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_StateLock);
    *State = m_State;
    return S_OK;
}

HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock *pClock) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    if (pClock) pClock->AddRef();
    if (m_Clock) m_Clock->Release();
    m_Clock = pClock;
    m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseFilter::GetSyncSource(IReferenceClock **pClock) {
    if (!pClock) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_StateLock);
    *pClock = m_Clock;
    if (m_Clock) m_Clock->AddRef();
    return S_OK;
}

HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR) {
    // The graph's event sink is kept uncounted, as the graph is: a filter's
    // thread that counted the graph while posting an event could let go of
    // the graph's last reference there, and the graph would be taken down
    // on a thread it waits for.
    IMediaEventSink *sink = nullptr;
    if (pGraph && pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)) == S_OK)
        sink->Release();
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_Graph = pGraph;
    m_Sink = sink;
    return S_OK;
}

HRESULT D_CBaseFilter::EnumPins(IEnumPins **ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<IPin *> pins;
    for (int i = 0; i < GetPinCount(); i++) {
        IPin *pin = GetPin(i);
        if (!pin) continue;
        pin->AddRef();
        pins.push_back(pin);
    }
    return DShow_NewPinEnum(std::move(pins), ppEnum);
}

HRESULT D_CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return VFW_E_NOT_FOUND;
    for (int i = 0; i < GetPinCount(); i++) {
        IPin *pin = GetPin(i);
        PIN_INFO info;
        if (!pin || pin->QueryPinInfo(&info) != S_OK) continue;
        if (info.pFilter) info.pFilter->Release();
        if (std::u16string_view(info.achName) == std::u16string_view(Id)) {
            pin->AddRef();
            *ppPin = pin;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT D_CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink *sink;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        sink = m_Sink;
    }
    // The graph stops its filters, and so ends their threads, before it
    // lets them go: the sink outlives every call made here.
    return sink ? sink->Notify(code, param1, param2) : S_FALSE;
}

bool D_CBaseFilter::IsStopped() {
    return StateNow() == State_Stopped;
}

FILTER_STATE D_CBaseFilter::StateNow() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State;
}

// ---- Renderer ----

D_CBaseRenderer::D_CBaseRenderer(const CLSID &clsid, const char *name, IUnknown *outer, HRESULT *phr)
    : D_CBaseFilter(name, outer, clsid) {
    if (phr) *phr = S_OK;
}

D_CBaseRenderer::~D_CBaseRenderer() {
    if (m_Peer) m_Peer->Release();
}

HRESULT D_CBaseRenderer::SetMediaType(const D_CMediaType *) {
    return S_OK;
}

HRESULT D_CBaseRenderer::FindPin(LPCWSTR Id, IPin **ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id || std::u16string_view(Id) != u"In") return VFW_E_NOT_FOUND;
    *ppPin = &m_Pin;
    m_Pin.AddRef();
    return S_OK;
}

HRESULT D_CBaseRenderer::Stop() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State = State_Stopped;
    m_PictureShown = false;
    m_Cued = false;
    m_EndOfStream = false;
    m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseRenderer::Pause() {
    std::unique_lock<std::mutex> lock(m_StateLock);
    m_State = State_Paused;
    m_StateChanged.notify_all();
    // A picture found due while the graph ran may still be on its way to the
    // screen: it is finished before the pause returns, so that what a paused
    // renderer shows (and the position it tells) no longer changes after it.
    m_StateChanged.wait(lock, [this] { return !m_Rendering; });
    return S_OK;
}

HRESULT D_CBaseRenderer::Run(REFERENCE_TIME tStart) {
    return D_CBaseFilter::Run(tStart);
}

HRESULT D_CBaseRenderer::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) {
    if (!State) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_StateLock);
    // Nothing to wait for while stopped, unconnected or at the stream's end.
    auto settled = [this] {
        return m_State == State_Stopped || !m_Connected || (!m_Flushing && (m_Cued || m_EndOfStream));
    };
    if (dwMilliSecsTimeout == INFINITE)
        m_StateChanged.wait(lock, settled);
    else
        m_StateChanged.wait_for(lock, std::chrono::milliseconds(dwMilliSecsTimeout), settled);
    *State = m_State;
    return settled() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

bool D_CBaseRenderer::IsEndOfStream() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_EndOfStream;
}

HRESULT D_CBaseRenderer::Receive(IMediaSample *pSample) {
    if (!pSample) return E_POINTER;
    REFERENCE_TIME sampleStart = 0, sampleEnd = 0;
    const bool timed = pSample->GetTime(&sampleStart, &sampleEnd) == S_OK;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        if (!m_Connected) return VFW_E_NOT_CONNECTED;
        if (m_Flushing) return S_FALSE;
        if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
    }
    const HRESULT prepared = PrepareReceive(pSample);
    if (FAILED(prepared)) return prepared;
    std::unique_lock<std::mutex> lock(m_StateLock);
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    bool shown = false;
    for (;;) {
        if (m_Flushing) return S_FALSE;
        if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
        bool due = false;
        if (m_State == State_Paused) {
            // The first picture after a stop or flush is shown while paused.
            if (!m_PictureShown && !shown) due = true;
        } else if (shown) {
            return S_OK; // shown while paused; now running, it is on screen already
        } else if (!m_Clock || !timed) {
            due = true;
        } else {
            REFERENCE_TIME now = 0;
            m_Clock->GetTime(&now);
            const REFERENCE_TIME wait = m_Start + sampleStart - now;
            if (wait <= 0) {
                due = true;
            } else {
                const REFERENCE_TIME slice = wait < kLongestWait ? wait : kLongestWait;
                m_StateChanged.wait_for(lock, std::chrono::microseconds(slice / 10 + 1));
                continue;
            }
        }
        if (due) {
            m_PictureShown = true;
            shown = true;
            m_Rendering = true;
            // The graph learns of the picture before it is on screen, so
            // that its position never lags what a program can see.
            if (m_Sink) m_Sink->Notify(EC_DSHOW_SAMPLE_TAKEN, reinterpret_cast<LONG_PTR>(pSample), 0);
            lock.unlock();
            const HRESULT hr = DoRenderSample(pSample);
            lock.lock();
            m_Rendering = false;
            m_StateChanged.notify_all();
            if (!m_Flushing && SUCCEEDED(hr)) {
                m_Cued = true;
                m_StateChanged.notify_all();
            }
            if (m_State != State_Paused || FAILED(hr)) return hr;
            continue; // hold it until the graph runs, stops or flushes
        }
        m_StateChanged.wait(lock);
    }
}

// ---- Input pin ----

HRESULT D_CBaseRenderer::InputPin::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin *>(this);
    } else if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin *>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) {
    if (!pmt) return E_POINTER;
    D_CMediaType type;
    static_cast<AM_MEDIA_TYPE &>(type) = *pmt;
    if (m_Owner->CheckMediaType(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    {
        std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
        if (m_Owner->m_State != State_Stopped) return VFW_E_WRONG_STATE;
        m_Owner->m_ConnectedFormat.assign(pmt->pbFormat, pmt->pbFormat + (pmt->pbFormat ? pmt->cbFormat : 0));
        m_Owner->m_ConnectedType = type;
        m_Owner->m_ConnectedType.pbFormat = m_Owner->m_ConnectedFormat.data();
        m_Owner->m_ConnectedType.pUnk = nullptr;
    }
    const HRESULT hr = m_Owner->SetMediaType(&m_Owner->m_ConnectedType);
    if (FAILED(hr)) return hr;
    if (pConnector) pConnector->AddRef();
    IPin *old;
    {
        std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
        m_Owner->m_Connected = true;
        old = m_Owner->m_Peer;
        m_Owner->m_Peer = pConnector;
    }
    if (old) old->Release();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::Disconnect() {
    IPin *peer;
    {
        std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
        if (!m_Owner->m_Connected) return S_FALSE;
        m_Owner->m_Connected = false;
        peer = m_Owner->m_Peer;
        m_Owner->m_Peer = nullptr;
    }
    if (peer) peer->Release();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::ConnectedTo(IPin **pPin) {
    if (!pPin) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
    *pPin = m_Owner->m_Connected ? m_Owner->m_Peer : nullptr;
    if (!*pPin) return VFW_E_NOT_CONNECTED;
    (*pPin)->AddRef();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::QueryPinInfo(PIN_INFO *pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_Owner;
    m_Owner->AddRef();
    pInfo->dir = PINDIR_INPUT;
    std::memset(pInfo->achName, 0, sizeof pInfo->achName);
    std::memcpy(pInfo->achName, u"In", 2 * sizeof(char16_t));
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::EnumMediaTypes(IEnumMediaTypes **ppEnum) {
    return DShow_NewTypeEnum({}, ppEnum); // a renderer proposes nothing; it checks what it is offered
}

HRESULT D_CBaseRenderer::InputPin::GetAllocator(IMemAllocator **ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    HRESULT hr = S_OK;
    D_CMemAllocator *allocator = new (std::nothrow) D_CMemAllocator("renderer allocator", nullptr, &hr);
    *ppAllocator = allocator;
    if (!allocator) return E_OUTOFMEMORY;
    allocator->AddRef();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::ConnectionMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
    if (!m_Owner->m_Connected) return VFW_E_NOT_CONNECTED;
    *pmt = m_Owner->m_ConnectedType;
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::QueryDirection(PIN_DIRECTION *pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = PINDIR_INPUT;
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::QueryAccept(const AM_MEDIA_TYPE *pmt) {
    if (!pmt) return E_POINTER;
    D_CMediaType type;
    static_cast<AM_MEDIA_TYPE &>(type) = *pmt;
    return m_Owner->CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBaseRenderer::InputPin::EndOfStream() {
    {
        std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
        // The end of a stream being flushed (a seek) is no end.
        if (m_Owner->m_Flushing) return S_FALSE;
        m_Owner->m_EndOfStream = true;
        m_Owner->m_StateChanged.notify_all();
    }
    // The graph completes once every renderer has had the end of its stream.
    m_Owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::BeginFlush() {
    std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
    m_Owner->m_Flushing = true;
    m_Owner->m_Cued = false;
    m_Owner->m_StateChanged.notify_all();
    return S_OK;
}

HRESULT D_CBaseRenderer::InputPin::EndFlush() {
    std::lock_guard<std::mutex> lock(m_Owner->m_StateLock);
    m_Owner->m_Flushing = false;
    m_Owner->m_PictureShown = false;
    m_Owner->m_Cued = false;
    m_Owner->m_EndOfStream = false;
    return S_OK;
}
