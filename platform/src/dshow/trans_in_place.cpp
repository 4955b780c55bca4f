// The transform-in-place filter: samples arrive on the input pin in the
// allocator of the pin downstream (when it offers one), are changed where
// they lie and are handed on as they are.
#include "win/streams.h"

#include <new>

namespace {

// Implements a pass-through filter whose input and output share one media type and, when possible,
// one allocator. The input pin asks the downstream pin for its allocator and requirements. Receive
// runs each sample through Transform and delivers it in the same buffer, and end-of-stream, flush
// and new-segment calls are forwarded downstream. The output pin offers only the input's current
// type and accepts a type whose major type, subtype and format type match it, as SameType checks.
// Pins are made on the first GetPin call, and the output only once the input exists.
bool SameType(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype;
}

} // namespace

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char *name, IUnknown *outer, const CLSID &clsid,
                                             HRESULT *phr, bool bModifiesData)
    : D_CBaseFilter(name, outer, clsid), m_bModifiesData(bModifiesData) {
    // Only S_OK is ever reported; no pins are made here.
    if (phr) *phr = S_OK;
}

D_CTransInPlaceFilter::~D_CTransInPlaceFilter() {
    delete m_pInput;
    delete m_pOutput;
}

IPin *D_CTransInPlaceFilter::GetPin(int n) {
    // Pins come into being on first request. If the input cannot be allocated, the output is not
    // attempted and both indexes return null.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) D_CTransInPlaceInputPin("transform input", this, &hr, u"Input");
    }
    if (m_pInput && !m_pOutput) {
        HRESULT hr = S_OK;
        m_pOutput = new (std::nothrow) D_CTransInPlaceOutputPin("transform output", this, &hr, u"Output");
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT D_CTransInPlaceFilter::Stop() {
    // Only a connected output is deactivated, and this happens before the base state changes to
    // stopped.
    if (m_pOutput && m_pOutput->IsConnected()) m_pOutput->Inactive();
    return D_CBaseFilter::Stop();
}

HRESULT D_CTransInPlaceFilter::Pause() {
    // Leaving the stopped state activates a connected output first. If that fails, the filter
    // stays stopped and the error is returned.
    if (IsStopped() && m_pOutput && m_pOutput->IsConnected()) {
        const HRESULT hr = m_pOutput->Active();
        if (FAILED(hr)) return hr;
    }
    return D_CBaseFilter::Pause();
}

HRESULT D_CTransInPlaceFilter::Run(REFERENCE_TIME tStart) {
    // Run from stopped passes through Pause, so the output is active before running.
    if (IsStopped()) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    return D_CBaseFilter::Run(tStart);
}

HRESULT D_CTransInPlaceFilter::Receive(IMediaSample *pSample) {
    const HRESULT hr = Transform(pSample);
    // S_FALSE from Transform drops the sample while telling upstream all is well. With no
    // connected output, the sample is also dropped with success.
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;
    return m_pOutput->Deliver(pSample);
}

// ---- Input pin ----

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char *objectName, D_CTransInPlaceFilter *filter,
                                                 HRESULT *phr, LPCWSTR pinName)
    : D_CBaseInputPin(objectName, filter, phr, pinName), m_pTIPFilter(filter) {}

HRESULT D_CTransInPlaceInputPin::CheckMediaType(const D_CMediaType *pmt) {
    return m_pTIPFilter->CheckInputType(pmt);
}

HRESULT D_CTransInPlaceInputPin::SetMediaType(const D_CMediaType *pmt) {
    const HRESULT hr = D_CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTIPFilter->SetMediaType(PINDIR_INPUT, pmt);
}

// Upstream is handed the downstream pin's allocator, so the buffers it fills are the ones
// delivered onward. The base allocator serves only when no output is connected or the peer lacks
// IMemInputPin.
HRESULT D_CTransInPlaceInputPin::GetAllocator(IMemAllocator **ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    if (out && out->IsConnected()) {
        IMemInputPin *downstream = nullptr;
        if (out->GetConnected()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&downstream)) ==
            S_OK) {
            const HRESULT hr = downstream->GetAllocator(ppAllocator);
            downstream->Release();
            return hr;
        }
    }
    return D_CBaseInputPin::GetAllocator(ppAllocator);
}

HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) {
    if (!pProps) return E_POINTER;
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    if (out && out->IsConnected()) {
        IMemInputPin *downstream = nullptr;
        if (out->GetConnected()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&downstream)) ==
            S_OK) {
            const HRESULT hr = downstream->GetAllocatorRequirements(pProps);
            downstream->Release();
            return hr;
        }
    }
    // With no downstream pin to ask there are no requirements to state.
    return E_NOTIMPL;
}

HRESULT D_CTransInPlaceInputPin::Receive(IMediaSample *pSample) {
    const HRESULT hr = D_CBaseInputPin::Receive(pSample);
    // Any result other than S_OK from the base check is returned without the sample being
    // transformed.
    if (hr != S_OK) return hr;
    return m_pTIPFilter->Receive(pSample);
}

HRESULT D_CTransInPlaceInputPin::EndOfStream() {
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    // End of stream during a flush is swallowed, as is one with nothing connected downstream.
    if (m_bFlushing || !out || !out->IsConnected()) return S_OK;
    return out->DeliverEndOfStream();
}

HRESULT D_CTransInPlaceInputPin::BeginFlush() {
    // This pin's own flush state is set before the flush is passed downstream; EndFlush keeps the
    // same order.
    D_CBaseInputPin::BeginFlush();
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    return out && out->IsConnected() ? out->DeliverBeginFlush() : S_OK;
}

HRESULT D_CTransInPlaceInputPin::EndFlush() {
    D_CBaseInputPin::EndFlush();
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    return out && out->IsConnected() ? out->DeliverEndFlush() : S_OK;
}

HRESULT D_CTransInPlaceInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // The segment is recorded on this pin and passed on unchanged.
    D_CBasePin::NewSegment(tStart, tStop, dRate);
    D_CTransInPlaceOutputPin *out = m_pTIPFilter->m_pOutput;
    return out && out->IsConnected() ? out->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

// ---- Output pin ----

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char *objectName, D_CTransInPlaceFilter *filter,
                                                   HRESULT *phr, LPCWSTR pinName)
    : D_CBaseOutputPin(objectName, filter, phr, pinName), m_pTIPFilter(filter) {}

HRESULT D_CTransInPlaceOutputPin::CheckMediaType(const D_CMediaType *pmt) {
    D_CTransInPlaceInputPin *in = m_pTIPFilter->m_pInput;
    // The output can only be typed once the input has a type to compare against.
    if (!in || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Only the major type, subtype and format type must match the input's; the filter's
    // CheckInputType then has the last word.
    if (!SameType(*pmt, in->CurrentMediaType())) return VFW_E_TYPE_NOT_ACCEPTED;
    return m_pTIPFilter->CheckInputType(pmt);
}

HRESULT D_CTransInPlaceOutputPin::GetMediaType(int iPosition, D_CMediaType *pMediaType) {
    if (!pMediaType) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    D_CTransInPlaceInputPin *in = m_pTIPFilter->m_pInput;
    // The only type offered is the input's current one.
    if (iPosition > 0 || !in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(pMediaType, &in->CurrentMediaType());
}

// Samples pass through in the input's allocator: the pin downstream is told
// of it, read-only when the filter changes the data it holds.
HRESULT D_CTransInPlaceOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) {
    D_CTransInPlaceInputPin *in = m_pTIPFilter->m_pInput;
    IMemAllocator *upstream = in ? in->PeekAllocator() : nullptr;
    // If the downstream pin takes the input's allocator, samples travel on in the buffers upstream
    // filled; otherwise the base negotiation picks one.
    if (upstream && pPin->NotifyAllocator(upstream, FALSE) == S_OK) {
        // The reference returned through ppAlloc is the caller's to release.
        upstream->AddRef();
        *ppAlloc = upstream;
        return S_OK;
    }
    return D_CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT D_CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) {
    ALLOCATOR_PROPERTIES upstream{};
    D_CTransInPlaceInputPin *in = m_pTIPFilter->m_pInput;
    if (in && in->PeekAllocator()) in->PeekAllocator()->GetProperties(&upstream);
    // Each count is raised to at least the upstream allocator's, then to a floor of one buffer of
    // 65536 bytes when still unset. With upstream 4 × 17640 and a request of 2 × 0, the result is
    // 4 × 17640.
    if (pRequest->cBuffers < upstream.cBuffers) pRequest->cBuffers = upstream.cBuffers;
    if (pRequest->cbBuffer < upstream.cbBuffer) pRequest->cbBuffer = upstream.cbBuffer;
    if (pRequest->cBuffers < 1) pRequest->cBuffers = 1;
    if (pRequest->cbBuffer < 1) pRequest->cbBuffer = 65536;
    // What the allocator actually grants is not checked; only the SetProperties result is
    // returned.
    ALLOCATOR_PROPERTIES actual;
    return pAlloc->SetProperties(pRequest, &actual);
}
