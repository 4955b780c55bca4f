// The sample grabber filter, its input pin and the allocator that cuts the
// caller's delivery buffer into samples.
#include "sound/sound_sample_grabber.h"

#include <new>

const CLSID CLSID_SampleGrabber = {
    0x2fa4f053, 0x6d60, 0x4cb0, {0x95, 0x03, 0x8e, 0x89, 0x23, 0x4f, 0x3f, 0x73}};
const IID IID_IGrabberSample = {0x6b652fff, 0x11fe, 0x4fce, {0x92, 0xad, 0x02, 0x66, 0xb5, 0xd7, 0xc7, 0x8f}};

namespace {

// A major, sub or format type other than the accepted one.
constexpr HRESULT kTypeRefused = (HRESULT)0x80040248;

// Compares against a value-initialized GUID, the state each field of m_mtAccept is left in when no
// accepted type is set.
bool IsNullGuid(const GUID &g) {
    return g == GUID{};
}

} // namespace

class D_CSampleGrabberInPin;

// Allocator whose samples point into the buffer the input pin received in SetDeliveryBuffer
// instead of memory of its own; on success it always reports the pin's m_allocprops, whatever was
// requested.
class D_CSampleGrabberAllocator : public D_CMemAllocator {
public:
    D_CSampleGrabberAllocator(D_CSampleGrabberInPin *parent, HRESULT *phr)
        : D_CMemAllocator("SampleGrabberAllocator", nullptr, phr), m_pPin(parent) {}

    HRESULT SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override;

protected:
    // The memory is the caller's: the base class must not free it.
    ~D_CSampleGrabberAllocator() override { m_pBuffer = nullptr; }
    HRESULT Alloc() override;

private:
    // Non-owning back pointer, read for the delivery buffer's properties and address.
    D_CSampleGrabberInPin *m_pPin;
};

// Input pin that proposes only the grabber's accepted major type and forwards type enumeration to
// whatever pin 1 is connected to. Once SetDeliveryBuffer has run, it makes upstream use the
// private allocator built over the caller's buffer.
class D_CSampleGrabberInPin : public D_CTransInPlaceInputPin {
public:
    D_CSampleGrabberInPin(D_CSampleGrabber *filter, HRESULT *phr)
        : D_CTransInPlaceInputPin("SampleGrabberInputPin", filter, phr, u"Input"), m_pGrabber(filter) {}
    ~D_CSampleGrabberInPin() override {
        // Released rather than deleted: a pin upstream may still hold it.
        if (m_pPrivateAllocator) m_pPrivateAllocator->Release();
    }

    // The flag is raised before anything can fail, so the next Transform passes TypeChanged TRUE.
    // The copy into m_mt is skipped when pmt already is m_mt, and any copy failure is reported as
    // E_OUTOFMEMORY.
    HRESULT SetMediaType(const D_CMediaType *pmt) override {
        m_bMediaTypeChanged = TRUE;
        if (static_cast<const AM_MEDIA_TYPE *>(pmt) != &m_mt) {
            const HRESULT hr = D_CBasePin::SetMediaType(pmt);
            if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_OUTOFMEMORY;
        }
        return m_pGrabber->SetMediaType(PINDIR_INPUT, pmt);
    }

    // Only position 0 exists: a zeroed type carrying just the accepted major type (all zeros when
    // none is set). Positions 1 and up end the enumeration.
    HRESULT GetMediaType(int iPosition, D_CMediaType *pmt) override {
        if (!pmt) return E_POINTER;
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        static_cast<AM_MEDIA_TYPE &>(*pmt) = AM_MEDIA_TYPE{};
        pmt->majortype = m_pGrabber->AcceptedMajorType();
        return S_OK;
    }

    // When pin 1 is connected, upstream is offered the downstream pin's own types, and the
    // reference ConnectedTo added is dropped after the call. Otherwise the base enumerator, built
    // from GetMediaType, is used, with any failure reported as E_OUTOFMEMORY.
    HRESULT EnumMediaTypes(IEnumMediaTypes **ppEnum) override {
        if (!ppEnum) return E_POINTER;
        IPin *out = m_pGrabber->GetPin(1);
        IPin *downstream = nullptr;
        if (out && out->ConnectedTo(&downstream) == S_OK && downstream) {
            const HRESULT hr = downstream->EnumMediaTypes(ppEnum);
            downstream->Release();
            return hr;
        }
        const HRESULT hr = D_CBasePin::EnumMediaTypes(ppEnum);
        return FAILED(hr) ? E_OUTOFMEMORY : hr;
    }

    // With a delivery buffer set, upstream is handed the private allocator with one more
    // reference. Otherwise the base pin's allocator rules apply.
    HRESULT GetAllocator(IMemAllocator **ppAllocator) override {
        if (m_pPrivateAllocator) {
            if (!ppAllocator) return E_POINTER;
            m_pPrivateAllocator->AddRef();
            *ppAllocator = m_pPrivateAllocator;
            return S_OK;
        }
        return D_CTransInPlaceInputPin::GetAllocator(ppAllocator);
    }

    // With a delivery buffer set, any other allocator is refused, as is a read-only one when the
    // grabber reports that it modifies data.
    HRESULT NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override {
        if (m_pPrivateAllocator) {
            if (pAllocator != m_pPrivateAllocator) return E_FAIL;
            if (bReadOnly && m_pGrabber->ModifiesData()) return E_FAIL;
        }
        return D_CTransInPlaceInputPin::NotifyAllocator(pAllocator, bReadOnly);
    }

    // Reports the delivery buffer's own properties, so upstream asks for what the private
    // allocator's SetProperties accepts.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override {
        if (!pProps) return E_POINTER;
        if (m_pPrivateAllocator) {
            *pProps = m_allocprops;
            return S_OK;
        }
        return D_CTransInPlaceInputPin::GetAllocatorRequirements(pProps);
    }

    // Replaces any earlier allocator. If the new one cannot be allocated, the pin is left without
    // a private allocator and the base allocator rules apply again, though the properties and
    // buffer stay stored.
    HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE *buffer) {
        m_allocprops = props;
        m_pBuffer = buffer;
        if (m_pPrivateAllocator) m_pPrivateAllocator->Release();
        HRESULT hr = S_OK;
        m_pPrivateAllocator = new (std::nothrow) D_CSampleGrabberAllocator(this, &hr);
        if (!m_pPrivateAllocator) return E_OUTOFMEMORY;
        // The pin's own reference, dropped in the destructor or on the next SetDeliveryBuffer.
        m_pPrivateAllocator->AddRef();
        return S_OK;
    }

    // Read and clear, so the flag is TRUE for one call only after each SetMediaType.
    BOOL TakeTypeChanged() {
        const BOOL changed = m_bMediaTypeChanged;
        m_bMediaTypeChanged = FALSE;
        return changed;
    }
    BOOL TypeChanged() const { return m_bMediaTypeChanged; }

    // Null until SetDeliveryBuffer runs; each pin method checks it to choose between the private
    // and the base allocator paths.
    D_CSampleGrabberAllocator *m_pPrivateAllocator = nullptr; // counted
    ALLOCATOR_PROPERTIES m_allocprops{};
    BYTE *m_pBuffer = nullptr; // the caller's
    BOOL m_bMediaTypeChanged = FALSE;

private:
    D_CSampleGrabber *m_pGrabber;
};

// ---- Private allocator ----

HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                                                 ALLOCATOR_PROPERTIES *pActual) {
    // The current fields are saved first so that a request the caller's buffer cannot hold leaves
    // the allocator exactly as it was after the base class has already applied it.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const long count = m_lCount, size = m_lSize, alignment = m_lAlignment, prefix = m_lPrefix;
    const bool changed = m_bChanged;
    HRESULT hr = D_CMemAllocator::SetProperties(pRequest, pActual);
    if (FAILED(hr)) return hr;
    const ALLOCATOR_PROPERTIES &own = m_pPin->m_allocprops;
    // Alignment and prefix must match the delivery buffer exactly; size and count may be smaller
    // but never larger. For example, with own = {1 buffer, 4096 bytes, align 1, prefix 0}, a
    // request for 2048 bytes succeeds and reports 4096, while a request for 8192 bytes fails with
    // E_FAIL.
    if (pRequest->cbAlign != own.cbAlign)
        hr = VFW_E_BADALIGN;
    else if (pRequest->cbPrefix != own.cbPrefix || pRequest->cbBuffer > own.cbBuffer ||
             pRequest->cBuffers > own.cBuffers)
        hr = E_FAIL;
    if (FAILED(hr)) {
        // The request never reaches the buffers cut from the caller's memory.
        m_lCount = count;
        m_lSize = size;
        m_lAlignment = alignment;
        m_lPrefix = prefix;
        m_bChanged = changed;
        return hr;
    }
    *pActual = own;
    m_lCount = own.cBuffers;
    m_lSize = own.cbBuffer;
    m_lAlignment = own.cbAlign;
    m_lPrefix = own.cbPrefix;
    return S_OK;
}

HRESULT D_CSampleGrabberAllocator::Alloc() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Zero or negative properties (an alignment of 0 passed to SetDeliveryBuffer, for instance)
    // stop Alloc here.
    if (m_lCount < 1 || m_lSize < 1 || m_lAlignment < 1) return VFW_E_SIZENOTSET;
    if (!m_bChanged && m_lAllocated > 0) return S_OK;
    // Samples still held downstream point into the old layout, so the allocator rebuilds only when
    // every sample is back in m_Free.
    if ((long)m_Free.size() != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    FreeSamples();
    m_pBuffer = m_pPin->m_pBuffer;
    // Each slot is the prefix plus the data, rounded up to the alignment. For example, size 1000,
    // prefix 0 and alignment 16 give (1000 + 15) / 16 * 16 = 1008. The grabber only allows a count
    // of 1, so its one sample starts at buffer + prefix.
    long slot = m_lSize + m_lPrefix;
    if (m_lAlignment > 1) slot = (slot + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
    for (long i = 0; i < m_lCount; i++) {
        D_CMediaSample *sample = new (std::nothrow)
            D_CMediaSample("SampleGrabberSample", this, nullptr, m_pBuffer + i * slot + m_lPrefix, m_lSize);
        // Samples already made stay in m_Free and m_bChanged stays set, so a later Alloc frees
        // them and tries again.
        if (!sample) return E_OUTOFMEMORY;
        m_Free.push_back(sample);
        m_lAllocated++;
    }
    m_bChanged = false;
    return S_OK;
}

// ---- Filter ----

D_CSampleGrabber::D_CSampleGrabber(IUnknown *outer, HRESULT *phr)
    : D_CTransInPlaceFilter("SampleGrabber", outer, CLSID_SampleGrabber, phr, false) {
    HRESULT hr = S_OK;
    // m_pInput is the grabber's own pin class, which Transform and SetDeliveryBuffer cast back to.
    // A failed allocation leaves it null and is reported only through *phr.
    m_pInput = new (std::nothrow) D_CSampleGrabberInPin(this, &hr);
    if (!m_pInput && phr) *phr = E_OUTOFMEMORY;
}

D_CSampleGrabber::~D_CSampleGrabber() {
    // Releases the format block of the accepted-type copy made by SetAcceptedType.
    FreeMediaType(m_mtAccept);
}

// Returns the filter holding one reference. When the constructor reported failure, the
// AddRef/Release pair destroys the object, so the caller gets null together with that HRESULT.
D_CSampleGrabber *D_CSampleGrabber::CreateInstance(IUnknown *outer, HRESULT *phr) {
    HRESULT hr = S_OK;
    D_CSampleGrabber *grabber = new (std::nothrow) D_CSampleGrabber(outer, &hr);
    if (!grabber) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    grabber->AddRef();
    if (FAILED(hr)) {
        grabber->Release();
        grabber = nullptr;
    }
    if (phr) *phr = hr;
    return grabber;
}

HRESULT D_CSampleGrabber::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    // The grabber interface is answered here with the D_IGrabberSample base pointer; every other
    // IID goes to the base filter.
    if (riid == IID_IGrabberSample) {
        *ppv = static_cast<D_IGrabberSample *>(this);
        AddRef();
        return S_OK;
    }
    return D_CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT D_CSampleGrabber::CheckInputType(const D_CMediaType *pmt) {
    if (!pmt) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Each level is compared only if the level above matched and this one is set. A null major
    // type accepts everything, and a set major type with a null subtype accepts any subtype and
    // format.
    if (IsNullGuid(m_mtAccept.majortype)) return S_OK;
    if (m_mtAccept.majortype != pmt->majortype) return kTypeRefused;
    if (IsNullGuid(m_mtAccept.subtype)) return S_OK;
    if (m_mtAccept.subtype != pmt->subtype) return kTypeRefused;
    if (IsNullGuid(m_mtAccept.formattype)) return S_OK;
    if (m_mtAccept.formattype != pmt->formattype) return kTypeRefused;
    return S_OK;
}

HRESULT D_CSampleGrabber::Transform(IMediaSample *pSample) {
    if (!pSample) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Without a callback, samples pass through untouched.
    if (!m_Callback) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    D_CSampleGrabberInPin *in = static_cast<D_CSampleGrabberInPin *>(m_pInput);
    // Sample times are relative to the segment start and are made absolute here: a sample at 0.5 s
    // in a segment starting at 2 s reaches the callback as 2.5 s (25,000,000 in 100 ns units).
    start += in->CurrentStartTime();
    stop += in->CurrentStartTime();
    // The callback runs with m_Lock held, so SetSampleCallback or SetAcceptedType from another
    // thread waits until it returns. The flag is cleared afterwards whatever the callback returns.
    const HRESULT hr = m_Callback(pSample, &start, &stop, in->TypeChanged(), m_UserData);
    in->TakeTypeChanged();
    return hr;
}

// A null type resets to the zeroed type, which accepts everything. Otherwise the copy is made
// before the old type is freed, so a failed copy keeps the previous type.
HRESULT D_CSampleGrabber::SetAcceptedType(const AM_MEDIA_TYPE *pType) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!pType) {
        FreeMediaType(m_mtAccept);
        m_mtAccept = AM_MEDIA_TYPE{};
        return S_OK;
    }
    AM_MEDIA_TYPE copy{};
    const HRESULT hr = CopyMediaType(&copy, pType);
    if (FAILED(hr)) return hr;
    FreeMediaType(m_mtAccept);
    m_mtAccept = copy;
    return S_OK;
}

HRESULT D_CSampleGrabber::GetConnectedType(AM_MEDIA_TYPE *pType) {
    if (!pType) return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The caller owns the returned copy and frees it with FreeMediaType.
    return m_pInput->ConnectionMediaType(pType);
}

HRESULT D_CSampleGrabber::SetSampleCallback(SAMPLEGRABBER_CALLBACK Callback, void *UserData) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Both fields are set under the same lock Transform holds, so a callback is never paired with
    // another callback's user data.
    m_Callback = Callback;
    m_UserData = UserData;
    return S_OK;
}

HRESULT D_CSampleGrabber::SetDeliveryBuffer(long BufferCount, long BufferSize, long Alignment, long Prefix,
                                            BYTE *pBuffer) {
    if (!m_pInput || !m_pOutput) return E_POINTER;
    // The allocator is agreed on at connection, so the buffer can change only while both pins are
    // unconnected.
    if (m_pInput->IsConnected() || m_pOutput->IsConnected()) return E_INVALIDARG;
    if (BufferCount != 1) return E_INVALIDARG;
    if (!pBuffer) return E_POINTER;
    // The arguments fill ALLOCATOR_PROPERTIES in its field order: count, size, alignment, prefix.
    return static_cast<D_CSampleGrabberInPin *>(m_pInput)->SetDeliveryBuffer(
        ALLOCATOR_PROPERTIES{BufferCount, BufferSize, Alignment, Prefix}, pBuffer);
}

GUID D_CSampleGrabber::AcceptedMajorType() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_mtAccept.majortype;
}
