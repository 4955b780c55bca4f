// The base classes of filters in the middle of a graph: samples and the
// memory allocator, pins that connect by media type, input pins that take
// samples and output pins that deliver them in the agreed allocator's buffers.
#include "dshow/dshow_enum.h"
#include "win/streams.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// True only for a positive value with exactly one bit set. For example, 1, 2 and 16 pass, while 0,
// negatives and 12 fail (12 & 11 is 8). SetProperties uses it to refuse an alignment with
// VFW_E_BADALIGN.
bool PowerOfTwo(long v) {
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

// ---- Samples ----

D_CMediaSample::D_CMediaSample(const char *, D_CMemAllocator *allocator, HRESULT *phr, BYTE *buffer,
                               LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length), m_lActual(length) {
    // The sample always reports success. It takes the buffer and length as given, and its actual
    // data length starts at the full buffer length.
    if (phr) *phr = S_OK;
}

// Only IUnknown and IMediaSample are answered. Each success adds a reference that the caller must
// release.
HRESULT D_CMediaSample::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IMediaSample) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IMediaSample *>(this);
    AddRef();
    return S_OK;
}

ULONG D_CMediaSample::AddRef() {
    return ++m_Ref;
}

// At zero references the sample is not deleted. It goes back to its allocator's free list through
// ReleaseBuffer, and the allocator later deletes it in FreeSamples.
ULONG D_CMediaSample::Release() {
    const ULONG left = --m_Ref;
    if (left == 0) m_pAllocator->ReleaseBuffer(this);
    return left;
}

HRESULT D_CMediaSample::GetPointer(BYTE **ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

HRESULT D_CMediaSample::GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    // Times count only once SetTime has been given a start. GetBuffer clears m_Timed each time it
    // hands the sample out, so times never carry over from an earlier use.
    if (!m_Timed) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    *pTimeEnd = m_End;
    return S_OK;
}

HRESULT D_CMediaSample::SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) {
    // A null start clears the timed flag. A start with a null end makes the end equal the start,
    // so a start of 500 with no end gives 500..500.
    m_Timed = pTimeStart != nullptr;
    if (pTimeStart) m_Start = *pTimeStart;
    m_End = pTimeEnd ? *pTimeEnd : m_Start;
    return S_OK;
}

HRESULT D_CMediaSample::SetActualDataLength(LONG length) {
    // The length must fit the buffer. With m_cbBuffer 4096, both 0 and 4096 are accepted, while -1
    // or 4097 give E_INVALIDARG and keep the earlier length.
    if (length < 0 || length > m_cbBuffer) return E_INVALIDARG;
    m_lActual = length;
    return S_OK;
}

// ---- Memory allocator ----

D_CMemAllocator::D_CMemAllocator(const char *name, IUnknown *outer, HRESULT *phr) : D_CUnknown(name, outer) {
    if (phr) *phr = S_OK;
}

D_CMemAllocator::~D_CMemAllocator() {
    // Deletes the samples on the free list first, then frees the single block that backs all their
    // buffers.
    FreeSamples();
    std::free(m_pBuffer);
}

HRESULT D_CMemAllocator::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IMemAllocator) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IMemAllocator *>(this);
    AddRef();
    return S_OK;
}

// Properties change only while decommitted and with every allocated sample back on the free list.
// The request is taken as it stands and echoed into pActual, and m_bChanged makes the next Commit
// reallocate.
HRESULT D_CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // The free list holds as many samples as were allocated only when no caller still holds one.
    if ((long)m_Free.size() != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    if (!PowerOfTwo(pRequest->cbAlign)) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = true;
    *pActual = *pRequest;
    return S_OK;
}

HRESULT D_CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES *pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    *pProps = ALLOCATOR_PROPERTIES{m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    return S_OK;
}

// Allocation happens on the first commit or after the properties change. Committing while already
// committed returns S_OK and does nothing, and a failed Alloc leaves the allocator decommitted.
HRESULT D_CMemAllocator::Commit() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_bCommitted) return S_OK;
    if (m_bChanged || m_lAllocated == 0) {
        const HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT D_CMemAllocator::Decommit() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_bCommitted = false;
    // Wakes every GetBuffer waiting for a free sample, and each then returns VFW_E_NOT_COMMITTED.
    // Samples and memory stay allocated, so a later Commit reuses them unless the properties
    // changed.
    m_Freed.notify_all();
    return S_OK;
}

HRESULT D_CMemAllocator::Alloc() {
    // The mutex is recursive, so Commit can call this, and this can call FreeSamples, while the
    // lock is already held.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    if ((long)m_Free.size() != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    FreeSamples();
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    // A slot holds the prefix and then the buffer, rounded up to the alignment. With size 1001,
    // prefix 8 and alignment 16, 1009 rounds to 1024, and sample 1's data starts at byte 1024 + 8
    // = 1032 of the block.
    int64_t slot = (int64_t)m_lSize + m_lPrefix;
    if (m_lAlignment > 1) slot = (slot + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
    const int64_t total = slot * m_lCount;
    // The size is computed in 64 bits so that count times slot cannot wrap. Totals above
    // 0x7FFFFFFF are refused.
    if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;
    m_pBuffer = static_cast<BYTE *>(std::malloc((size_t)total));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    // Each sample is counted as it is created, so the free list size still matches m_lAllocated if
    // creation stops partway.
    for (long i = 0; i < m_lCount; i++) {
        D_CMediaSample *sample = new (std::nothrow)
            D_CMediaSample("memory sample", this, nullptr, m_pBuffer + i * slot + m_lPrefix, m_lSize);
        if (!sample) return E_OUTOFMEMORY;
        m_Free.push_back(sample);
        m_lAllocated++;
    }
    m_bChanged = false;
    return S_OK;
}

// Deletes only samples on the free list. Alloc calls it only after checking that none are
// outstanding.
void D_CMemAllocator::FreeSamples() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (D_CMediaSample *sample : m_Free)
        delete sample;
    m_Free.clear();
    m_lAllocated = 0;
}

// Blocks while committed and the free list is empty. ReleaseBuffer returning a sample or Decommit
// wakes it. The time and flag arguments are ignored.
HRESULT D_CMemAllocator::GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *, REFERENCE_TIME *, DWORD) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    std::unique_lock<std::recursive_mutex> lock(m_Lock);
    for (;;) {
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        if (!m_Free.empty()) break;
        m_Freed.wait(lock);
    }
    // The most recently returned sample is handed out first.
    D_CMediaSample *sample = m_Free.back();
    m_Free.pop_back();
    // Clears whatever the previous user left: timing off, actual length back to the full buffer,
    // and one reference owned by the new caller.
    sample->m_Timed = false;
    sample->m_lActual = sample->m_cbBuffer;
    sample->m_Ref = 1;
    // Each sample out on loan holds the allocator alive, so the sample's final Release can always
    // reach ReleaseBuffer.
    AddRef(); // given back by ReleaseBuffer
    *ppBuffer = sample;
    return S_OK;
}

HRESULT D_CMemAllocator::ReleaseBuffer(IMediaSample *pBuffer) {
    if (!pBuffer) return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Free.push_back(static_cast<D_CMediaSample *>(pBuffer));
        m_Freed.notify_all();
    }
    // The reference GetBuffer took is dropped only after the lock scope ends, because this Release
    // may delete the allocator together with its mutex.
    Release();
    return S_OK;
}

// ---- Pins ----

D_CBasePin::D_CBasePin(const char *, D_CBaseFilter *filter, HRESULT *phr, LPCWSTR pinName,
                       PIN_DIRECTION direction)
    : m_pFilter(filter), m_dir(direction), m_Name(pinName ? pinName : u"") {
    // A null pin name becomes an empty name.
    if (phr) *phr = S_OK;
}

D_CBasePin::~D_CBasePin() {
    if (m_Connected) m_Connected->Release();
    FreeMediaType(m_mt);
}

HRESULT D_CBasePin::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IPin) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IPin *>(this);
    AddRef();
    return S_OK;
}

bool D_CBasePin::IsConnected() {
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    return m_Connected != nullptr;
}

HRESULT D_CBasePin::CheckConnect(IPin *pPin) {
    PIN_DIRECTION other;
    // A null pin, or one whose QueryDirection fails, gives E_POINTER. Two inputs or two outputs
    // give E_INVALIDARG.
    if (!pPin || pPin->QueryDirection(&other) != S_OK) return E_POINTER;
    return other == m_dir ? E_INVALIDARG : S_OK;
}

HRESULT D_CBasePin::SetMediaType(const D_CMediaType *pmt) {
    AM_MEDIA_TYPE copy{};
    // The deep copy is made before the old type is freed, so a failed copy leaves m_mt as it was.
    const HRESULT hr = CopyMediaType(&copy, pmt);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    FreeMediaType(m_mt);
    m_mt = copy;
    return S_OK;
}

HRESULT D_CBasePin::GetMediaType(int iPosition, D_CMediaType *) {
    // The base pin proposes no types; position 0 already ends the list. Connect then moves on to
    // the peer's types, and EnumMediaTypes yields an empty enumerator.
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Steps run in order: check the type, record and count the peer, store the type, let the peer
// accept through ReceiveConnection, then CompleteConnect. Any failure after the peer is recorded
// is unwound below, leaving the pin unconnected.
HRESULT D_CBasePin::AttemptConnection(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
    D_CMediaType type;
    static_cast<AM_MEDIA_TYPE &>(type) = *pmt;
    if (CheckMediaType(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        m_Connected = pReceivePin;
        pReceivePin->AddRef();
    }
    HRESULT hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = pReceivePin->ReceiveConnection(this, pmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return S_OK;
        // Reached only after the peer accepted, so its side is disconnected too.
        pReceivePin->Disconnect();
    }
    BreakConnect();
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    m_mt = AM_MEDIA_TYPE{};
    return hr;
}

HRESULT D_CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
    if (!pReceivePin) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    // Connections change only while the owning filter is stopped.
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    // A caller-given type is tried alone, and its failure is returned unchanged.
    if (pmt) return AttemptConnection(pReceivePin, pmt);
    // This pin's own types first, then those the receiving pin proposes.
    for (int i = 0;; i++) {
        D_CMediaType type;
        static_cast<AM_MEDIA_TYPE &>(type) = AM_MEDIA_TYPE{};
        if (GetMediaType(i, &type) != S_OK) break;
        hr = AttemptConnection(pReceivePin, &type);
        // Each proposed type is freed after its attempt. SetMediaType keeps its own deep copy.
        FreeMediaType(type);
        if (SUCCEEDED(hr)) return hr;
    }
    IEnumMediaTypes *types = nullptr;
    if (pReceivePin->EnumMediaTypes(&types) == S_OK && types) {
        AM_MEDIA_TYPE *type = nullptr;
        // Types from Next belong to the caller and are freed with DeleteMediaType. The enumerator
        // is released whether a type succeeds or the list runs out.
        while (types->Next(1, &type, nullptr) == S_OK && type) {
            hr = AttemptConnection(pReceivePin, type);
            DeleteMediaType(type);
            type = nullptr;
            if (SUCCEEDED(hr)) {
                types->Release();
                return hr;
            }
        }
        types->Release();
    }
    // Also returned when the peer cannot enumerate its types.
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT D_CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) return hr;
    D_CMediaType type;
    static_cast<AM_MEDIA_TYPE &>(type) = *pmt;
    // The connector fixes the type, so nothing is enumerated here. A rejected type fails before
    // any state changes.
    if (CheckMediaType(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        m_Connected = pConnector;
        pConnector->AddRef();
    }
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
    // Failures after the peer is recorded are unwound as in AttemptConnection.
    BreakConnect();
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    m_mt = AM_MEDIA_TYPE{};
    return hr;
}

HRESULT D_CBasePin::Disconnect() {
    // S_FALSE when unconnected. The peer is not told to disconnect; each side is disconnected on
    // its own.
    if (!IsConnected()) return S_FALSE;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    // Runs before the peer is cleared, so derived pins can still release per-connection state such
    // as the allocator.
    BreakConnect();
    IPin *peer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        peer = m_Connected;
        m_Connected = nullptr;
        FreeMediaType(m_mt);
        m_mt = AM_MEDIA_TYPE{};
    }
    // The peer is released outside the pin lock.
    if (peer) peer->Release();
    return S_OK;
}

HRESULT D_CBasePin::ConnectedTo(IPin **pPin) {
    if (!pPin) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    *pPin = m_Connected;
    // Writes null before failing, so the caller never reads a stale pointer.
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    if (!m_Connected) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets a deep copy to free. When unconnected it gets a zeroed type instead.
    return CopyMediaType(pmt, &m_mt);
}

HRESULT D_CBasePin::QueryPinInfo(PIN_INFO *pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The filter is counted for the caller, who must release pInfo->pFilter.
    m_pFilter->AddRef();
    pInfo->dir = m_dir;
    std::memset(pInfo->achName, 0, sizeof pInfo->achName);
    // At most 127 characters are copied into the zeroed array.
    std::memcpy(pInfo->achName, m_Name.data(), std::min<size_t>(m_Name.size(), 127) * sizeof(WCHAR));
    return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION *pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt) {
    if (!pmt) return E_POINTER;
    D_CMediaType type;
    static_cast<AM_MEDIA_TYPE &>(type) = *pmt;
    // A rejected type gives S_FALSE, not an error code.
    return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<AM_MEDIA_TYPE> types;
    for (int i = 0;; i++) {
        D_CMediaType type;
        static_cast<AM_MEDIA_TYPE &>(type) = AM_MEDIA_TYPE{};
        // Snapshots the types GetMediaType offers at the time of the call.
        if (GetMediaType(i, &type) != S_OK) break;
        types.push_back(type);
    }
    return DShow_NewTypeEnum(std::move(types), ppEnum);
}

HRESULT D_CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // Only records the segment on this pin.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

// ---- Input pin ----

D_CBaseInputPin::D_CBaseInputPin(const char *objectName, D_CBaseFilter *filter, HRESULT *phr, LPCWSTR pinName)
    : D_CBasePin(objectName, filter, phr, pinName, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

// Adds IMemInputPin on top of the base pin's interfaces.
HRESULT D_CBaseInputPin::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin *>(this);
        AddRef();
        return S_OK;
    }
    return D_CBasePin::QueryInterface(riid, ppv);
}

// Creates a D_CMemAllocator on the first call and keeps it. The pin holds one reference, and each
// call hands the caller another, until NotifyAllocator replaces it.
HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        D_CMemAllocator *allocator = new (std::nothrow) D_CMemAllocator("input allocator", nullptr, &hr);
        if (!allocator) {
            *ppAllocator = nullptr;
            return E_OUTOFMEMORY;
        }
        allocator->AddRef();
        m_pAllocator = allocator;
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) {
    if (!pAllocator) return E_POINTER;
    // The reference is taken before the swap, so passing in the current allocator cannot drop it
    // to zero. The old one is released outside the lock.
    pAllocator->AddRef();
    IMemAllocator *old;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        old = m_pAllocator;
        m_pAllocator = pAllocator;
        m_bReadOnly = bReadOnly != 0;
    }
    if (old) old->Release();
    return S_OK;
}

HRESULT D_CBaseInputPin::Receive(IMediaSample *pSample) {
    if (!pSample) return E_POINTER;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // While flushing, samples are refused with S_FALSE so that upstream drops them without
    // treating it as an error.
    if (m_bFlushing) return S_FALSE;
    if (m_pFilter->IsStopped()) return VFW_E_WRONG_STATE;
    return S_OK;
}

HRESULT D_CBaseInputPin::BeginFlush() {
    m_bFlushing = true;
    return S_OK;
}

HRESULT D_CBaseInputPin::EndFlush() {
    m_bFlushing = false;
    return S_OK;
}

// Decommits before releasing, so any GetBuffer blocked on this allocator returns.
HRESULT D_CBaseInputPin::BreakConnect() {
    IMemAllocator *old;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        old = m_pAllocator;
        m_pAllocator = nullptr;
    }
    if (old) {
        old->Decommit();
        old->Release();
    }
    return S_OK;
}

// ---- Output pin ----

D_CBaseOutputPin::D_CBaseOutputPin(const char *objectName, D_CBaseFilter *filter, HRESULT *phr,
                                   LPCWSTR pinName)
    : D_CBasePin(objectName, filter, phr, pinName, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

// Besides checking direction, the peer must expose IMemInputPin, through which samples are
// delivered. The probe reference is released at once.
HRESULT D_CBaseOutputPin::CheckConnect(IPin *pPin) {
    HRESULT hr = D_CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IMemInputPin *input = nullptr;
    if (pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)) != S_OK || !input)
        return E_NOINTERFACE;
    input->Release();
    return S_OK;
}

// Keeps the IMemInputPin reference from QueryInterface and the allocator from DecideAllocator for
// the life of the connection. BreakConnect releases both.
HRESULT D_CBaseOutputPin::CompleteConnect(IPin *pReceivePin) {
    IMemInputPin *input = nullptr;
    if (pReceivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)) != S_OK)
        return E_NOINTERFACE;
    IMemAllocator *allocator = nullptr;
    const HRESULT hr = DecideAllocator(input, &allocator);
    if (FAILED(hr)) {
        input->Release();
        return hr;
    }
    std::lock_guard<std::recursive_mutex> lock(m_PinLock);
    m_pInputPin = input;
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT D_CBaseOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) {
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES wanted{};
    // The result is ignored. If the input fills nothing in, sizing starts from zeros, with
    // alignment raised to 1.
    pPin->GetAllocatorRequirements(&wanted);
    if (wanted.cbAlign == 0) wanted.cbAlign = 1;
    IMemAllocator *allocator = nullptr;
    // The input pin's allocator is preferred. If DecideBufferSize fails on it or the input refuses
    // it, a new D_CMemAllocator owned by this pin is tried instead.
    if (pPin->GetAllocator(&allocator) == S_OK && allocator) {
        ALLOCATOR_PROPERTIES props = wanted;
        if (SUCCEEDED(DecideBufferSize(allocator, &props)) &&
            pPin->NotifyAllocator(allocator, FALSE) == S_OK) {
            *ppAlloc = allocator;
            return S_OK;
        }
        allocator->Release();
    }
    HRESULT hr = S_OK;
    D_CMemAllocator *own = new (std::nothrow) D_CMemAllocator("output allocator", nullptr, &hr);
    if (!own) return E_OUTOFMEMORY;
    own->AddRef();
    ALLOCATOR_PROPERTIES props = wanted;
    hr = DecideBufferSize(own, &props);
    // FALSE tells the input pin that samples it receives are not read-only.
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(own, FALSE);
    if (FAILED(hr)) {
        own->Release();
        return hr;
    }
    *ppAlloc = own;
    return S_OK;
}

HRESULT D_CBaseOutputPin::BreakConnect() {
    IMemAllocator *allocator;
    IMemInputPin *input;
    {
        std::lock_guard<std::recursive_mutex> lock(m_PinLock);
        allocator = m_pAllocator;
        input = m_pInputPin;
        m_pAllocator = nullptr;
        m_pInputPin = nullptr;
    }
    // Decommitting wakes any GetDeliveryBuffer blocked in GetBuffer before the reference goes.
    if (allocator) {
        allocator->Decommit();
        allocator->Release();
    }
    if (input) input->Release();
    return S_OK;
}

HRESULT D_CBaseOutputPin::GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStart,
                                            REFERENCE_TIME *pEnd, DWORD flags) {
    // Before a connection there is no allocator. Otherwise the call may block until a sample is
    // free or the allocator is decommitted.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStart, pEnd, flags);
}

HRESULT D_CBaseOutputPin::Deliver(IMediaSample *pSample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    // Returns the input pin's Receive result unchanged, so S_FALSE during a flush reaches the
    // caller.
    return m_pInputPin->Receive(pSample);
}

HRESULT D_CBaseOutputPin::DeliverEndOfStream() {
    IPin *peer = GetConnected();
    // VFW_E_NOT_CONNECTED when GetConnected gives null.
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverBeginFlush() {
    IPin *peer = GetConnected();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverEndFlush() {
    IPin *peer = GetConnected();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // The segment is recorded on this pin before it is passed downstream.
    NewSegment(tStart, tStop, dRate);
    IPin *peer = GetConnected();
    return peer ? peer->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::Active() {
    // Committing lets GetDeliveryBuffer hand out samples. Inactive decommits, which wakes any
    // GetBuffer that is blocked.
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT D_CBaseOutputPin::Inactive() {
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}
