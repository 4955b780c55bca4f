// A source filter over data in memory: one output pin of a fixed media type
// that the filter downstream pulls bytes from through IAsyncReader.
#include "win/streams.h"

#include <cstring>
#include <new>

// Serves a block of bytes held in memory to a downstream filter. D_CMemStream answers positioned
// reads by copying from the block, and a negative length is clamped to zero. D_CMemReader makes a
// single OutputPin that exposes those reads through IAsyncReader and offers exactly one media
// type. The pin passes its reference counting to the filter, so the pin and the type it copied
// live as long as the filter does. The filter keeps only a pointer to the stream, so the stream
// has to stay valid while the pin can be read.
D_CMemStream::D_CMemStream(BYTE *pbData, LONGLONG llLength, DWORD)
    : m_pbData(pbData), m_llLength(llLength < 0 ? 0 : llLength) {}

// Copies at most length bytes from position, and fewer when the block ends first. With 100 bytes,
// Read(90, 20) copies 10, sets *read to 10 and returns S_FALSE. Read(100, 20), or any position
// past the end, copies nothing and also returns S_FALSE. A zero length returns S_OK.
HRESULT D_CMemStream::Read(LONGLONG position, LONG length, BYTE *buffer, LONG *read) {
    if (!buffer || !read) return E_POINTER;
    *read = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    const LONGLONG left = position >= m_llLength ? 0 : m_llLength - position;
    const LONG n = (LONG)(left < length ? left : length);
    if (n > 0) std::memcpy(buffer, m_pbData + position, (size_t)n);
    *read = n;
    return n == length ? S_OK : S_FALSE;
}

namespace {
const CLSID kMemReaderClsid = {0x2b1b7ff5, 0x6a4c, 0x4d2e, {0x9a, 0x6b, 0x51, 0x7d, 0x0e, 0x3c, 0x88, 0x20}};
} // namespace

class D_CMemReader::OutputPin final : public D_CBasePin, public IAsyncReader {
public:
    OutputPin(D_CMemReader *filter, D_CMemStream *stream, const AM_MEDIA_TYPE *type, HRESULT *phr)
        : D_CBasePin("memory reader output", filter, phr, u"Output", PINDIR_OUTPUT), m_Stream(stream) {
        // A failed copy is reported through phr as E_OUTOFMEMORY, whatever CopyMediaType returned.
        if (type && CopyMediaType(&m_Type, type) != S_OK && phr) *phr = E_OUTOFMEMORY;
    }
    ~OutputPin() override { FreeMediaType(m_Type); }

    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IAsyncReader) {
            *ppv = static_cast<IAsyncReader *>(this);
            AddRef();
            return S_OK;
        }
        return D_CBasePin::QueryInterface(riid, ppv);
    }
    // The pin has no count of its own: references on it keep the filter alive, and the filter
    // keeps the pin.
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }

    // Only the major type and subtype are compared; the format block of the offered type is not
    // looked at.
    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        return pmt->majortype == m_Type.majortype && pmt->subtype == m_Type.subtype ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int iPosition, D_CMediaType *pmt) override {
        if (!pmt) return E_POINTER;
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(pmt, &m_Type);
    }
    // The reader pushes nothing: whoever connects reads.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // The byte count is dropped. A read that runs past the end still copies what exists and
    // returns S_FALSE, so callers must go by the result and not assume a full buffer.
    HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE *pBuffer) override {
        LONG read = 0;
        return m_Stream->Read(llPosition, lLength, pBuffer, &read);
    }
    // Everything is already in memory, so total and available are the same size.
    HRESULT Length(LONGLONG *pTotal, LONGLONG *pAvailable) override {
        if (!pTotal || !pAvailable) return E_POINTER;
        *pTotal = *pAvailable = m_Stream->Size();
        return S_OK;
    }

private:
    D_CMemStream *m_Stream;
    AM_MEDIA_TYPE m_Type{};
};

D_CMemReader::D_CMemReader(D_CMemStream *pStream, const AM_MEDIA_TYPE *pmt, HRESULT *phr)
    : D_CBaseFilter("memory reader", nullptr, kMemReaderClsid) {
    HRESULT hr = pStream ? S_OK : E_POINTER;
    // The pin reports into hr, so a failed type copy inside its constructor reaches the caller
    // too. With no stream, no pin is made and GetPin(0) returns null.
    m_Pin = pStream ? new (std::nothrow) OutputPin(this, pStream, pmt, &hr) : nullptr;
    if (pStream && !m_Pin) hr = E_OUTOFMEMORY;
    if (phr) *phr = hr;
}

D_CMemReader::~D_CMemReader() {
    delete m_Pin;
}

// Only index 0 exists; any other index gives null.
IPin *D_CMemReader::GetPin(int n) {
    return n == 0 ? m_Pin : nullptr;
}
