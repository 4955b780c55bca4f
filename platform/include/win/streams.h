// The DirectShow base-class framework a renderer filter is written on: a
// reference-counted object, a filter with its state, and a renderer with one
// input pin that schedules each sample against the graph's clock before it
// hands it to DoRenderSample. A renderer supplies CheckMediaType and
// DoRenderSample, and may override SetMediaType and PrepareReceive.
//
// Scheduling: stopped, a renderer refuses samples; paused, it renders the
// first sample after a stop or a flush at once (the still picture a paused
// graph shows) and holds the next until the graph runs; running, it renders a
// sample when the clock reaches the run's start plus the sample's start time,
// at once when the graph has no clock. A flush, a pause or a stop wakes a
// held sample.
//
// For filters that sit in the middle of a graph: pins that connect by media
// type and agree on an allocator (D_CBasePin, D_CBaseInputPin,
// D_CBaseOutputPin), the memory allocator and its samples, the
// transform-in-place filter that hands each sample on after changing it where
// it lies, and a source over data in memory (D_CMemStream, D_CMemReader)
// whose output pin a splitter reads through IAsyncReader.
#pragma once

#include "win/dshow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Owned copies of media types: the format block is CoTaskMemAlloc'ed and the
// format owner holds a reference. CopyMediaType gives E_OUTOFMEMORY when the
// block cannot be had; FreeMediaType frees the block, releases the owner and
// clears the format fields; DeleteMediaType also frees a type CreateMediaType
// made.
HRESULT CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource);
void FreeMediaType(AM_MEDIA_TYPE &mt);
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *pSrc);
void DeleteMediaType(AM_MEDIA_TYPE *pmt);

// A media type with the accessors renderers read.
class D_CMediaType : public AM_MEDIA_TYPE {
public:
    const GUID *Type() const { return &majortype; }
    const GUID *Subtype() const { return &subtype; }
    const GUID *FormatType() const { return &formattype; }
    BYTE *Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
};

class D_CBaseObject {
public:
    explicit D_CBaseObject(const char *name) : m_Name(name) {}
    virtual ~D_CBaseObject() = default;

protected:
    const char *m_Name;
};

// The reference count of an object; an outer object, when given, is the one
// the counted references go to.
class D_CUnknown : public D_CBaseObject {
public:
    D_CUnknown(const char *name, IUnknown *outer) : D_CBaseObject(name), m_Outer(outer) {}
    ULONG NonDelegatingAddRef() { return ++m_Ref; }
    ULONG NonDelegatingRelease();
    IUnknown *GetOwner() const { return m_Outer; }

protected:
    std::atomic<ULONG> m_Ref{0};
    IUnknown *m_Outer;
};

class D_CBaseFilter : public IBaseFilter, public D_CUnknown {
public:
    D_CBaseFilter(const char *name, IUnknown *outer, const CLSID &clsid);

    // Interfaces other than the filter's own go to the outer object when
    // there is one; the filter's own are answered here.
    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void **ppv);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassID(CLSID *pClassID) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) override;
    HRESULT SetSyncSource(IReferenceClock *pClock) override;
    HRESULT GetSyncSource(IReferenceClock **pClock) override;
    HRESULT JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    // The pins of GetPin, in order; FindPin by pin name.
    HRESULT EnumPins(IEnumPins **ppEnum) override;
    HRESULT FindPin(LPCWSTR Id, IPin **ppPin) override;

    // The filter's pins (not counted); pins live as long as their filter.
    virtual int GetPinCount() { return 0; }
    virtual IPin *GetPin(int) { return nullptr; }
    // Posts an event to the graph's IMediaEventSink; S_FALSE outside a graph.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    bool IsStopped();
    FILTER_STATE StateNow();

protected:
    ~D_CBaseFilter() override;

    // Guards the state, the clock and the start time; state changes notify
    // m_StateChanged.
    std::mutex m_StateLock;
    std::condition_variable m_StateChanged;
    FILTER_STATE m_State = State_Stopped;
    REFERENCE_TIME m_Start = 0;
    IReferenceClock *m_Clock = nullptr;
    IFilterGraph *m_Graph = nullptr;   // not counted: the graph holds the filter
    IMediaEventSink *m_Sink = nullptr; // the graph's, not counted either
    CLSID m_Clsid;
};

class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer(const CLSID &clsid, const char *name, IUnknown *outer, HRESULT *phr);

    HRESULT FindPin(LPCWSTR Id, IPin **ppPin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    // While paused or running after a stop or flush, waits up to the time
    // given for the first sample to have been rendered (or the stream to
    // end): VFW_S_STATE_INTERMEDIATE when it has not.
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) override;
    int GetPinCount() override { return 1; }
    IPin *GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }

    virtual HRESULT CheckMediaType(const D_CMediaType *pmt) = 0;
    virtual HRESULT SetMediaType(const D_CMediaType *pmt);
    virtual HRESULT DoRenderSample(IMediaSample *pMediaSample) = 0;
    // Called as each sample arrives, before it waits for its time; a failure
    // refuses the sample.
    virtual HRESULT PrepareReceive(IMediaSample *) { return S_OK; }

    // The scheduling of one sample (the input pin's Receive).
    HRESULT Receive(IMediaSample *pSample);
    // Whether the stream has ended since the last run or flush.
    bool IsEndOfStream();

protected:
    ~D_CBaseRenderer() override;

private:
    class InputPin : public IPin, public IMemInputPin {
    public:
        explicit InputPin(D_CBaseRenderer *owner) : m_Owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void **ppv) override;
        ULONG AddRef() override { return m_Owner->AddRef(); }
        ULONG Release() override { return m_Owner->Release(); }
        HRESULT ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
        HRESULT Disconnect() override;
        HRESULT ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
        HRESULT QueryDirection(PIN_DIRECTION *pPinDir) override;
        HRESULT QueryAccept(const AM_MEDIA_TYPE *pmt) override;
        HRESULT EndOfStream() override;
        HRESULT BeginFlush() override;
        HRESULT EndFlush() override;
        HRESULT Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_UNEXPECTED; }
        HRESULT ConnectedTo(IPin **pPin) override;
        HRESULT QueryPinInfo(PIN_INFO *pInfo) override;
        HRESULT EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
        HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
        HRESULT Receive(IMediaSample *pSample) override { return m_Owner->Receive(pSample); }
        // A renderer reads samples where they lie: any allocator will do.
        HRESULT GetAllocator(IMemAllocator **ppAllocator) override;
        HRESULT NotifyAllocator(IMemAllocator *, BOOL) override { return S_OK; }
        HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }

    private:
        D_CBaseRenderer *m_Owner;
    };

    InputPin m_Pin{this};
    bool m_Connected = false;
    IPin *m_Peer = nullptr; // counted; null when the connector was no pin object
    D_CMediaType m_ConnectedType{};
    std::vector<BYTE> m_ConnectedFormat;
    bool m_Flushing = false;
    bool m_EndOfStream = false;
    // A picture has been rendered since the last stop or flush, so a paused
    // renderer holds the next sample instead of showing it.
    bool m_PictureShown = false;
    // That picture has been rendered (DoRenderSample has returned).
    bool m_Cued = false;
    // DoRenderSample is running on the streaming thread.
    bool m_Rendering = false;
};

class D_CBaseVideoRenderer : public D_CBaseRenderer {
public:
    D_CBaseVideoRenderer(const CLSID &clsid, const char *name, IUnknown *outer, HRESULT *phr)
        : D_CBaseRenderer(clsid, name, outer, phr) {}
};

class D_CMemAllocator;

// One buffer of an allocator. Its last Release hands it back to the free list.
class D_CMediaSample : public IMediaSample {
public:
    D_CMediaSample(const char *name, D_CMemAllocator *allocator, HRESULT *phr, BYTE *buffer, LONG length);
    virtual ~D_CMediaSample() = default;

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetPointer(BYTE **ppBuffer) override;
    LONG GetSize() override { return m_cbBuffer; }
    HRESULT GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
    LONG GetActualDataLength() override { return m_lActual; }
    HRESULT SetActualDataLength(LONG length) override;
    D_CMemAllocator *Allocator() const { return m_pAllocator; }

private:
    friend class D_CMemAllocator;
    D_CMemAllocator *m_pAllocator;
    BYTE *m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual;
    bool m_Timed = false;
    REFERENCE_TIME m_Start = 0, m_End = 0;
    std::atomic<ULONG> m_Ref{0};
};

// count buffers of size bytes, each prefix bytes into a slot of size +
// prefix rounded up to the alignment, cut from one block. SetProperties
// takes effect at the next Commit; GetBuffer waits for a free buffer and
// fails once the allocator is decommitted. Each buffer handed out holds a
// reference to the allocator until it comes back.
class D_CMemAllocator : public IMemAllocator, public D_CUnknown {
public:
    D_CMemAllocator(const char *name, IUnknown *outer, HRESULT *phr);

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override { return NonDelegatingAddRef(); }
    ULONG Release() override { return NonDelegatingRelease(); }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES *pProps) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime, REFERENCE_TIME *pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample *pBuffer) override;

protected:
    ~D_CMemAllocator() override;
    // Makes the buffers for the current properties (under m_Lock).
    virtual HRESULT Alloc();
    // Deletes the samples, which must all be free (the block stays).
    void FreeSamples();

    std::recursive_mutex m_Lock;
    std::condition_variable_any m_Freed;
    std::vector<D_CMediaSample *> m_Free;
    long m_lAllocated = 0; // samples made for the current block
    long m_lCount = 0, m_lSize = 0, m_lAlignment = 0, m_lPrefix = 0;
    bool m_bChanged = false, m_bCommitted = false;
    BYTE *m_pBuffer = nullptr; // std::malloc'ed; a derived allocator may hold foreign memory here
};

class D_CBasePin : public IPin {
public:
    D_CBasePin(const char *objectName, D_CBaseFilter *filter, HRESULT *phr, LPCWSTR pinName,
               PIN_DIRECTION direction);
    virtual ~D_CBasePin();

    // A pin's references are its filter's.
    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }

    HRESULT Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    HRESULT ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin **pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    HRESULT QueryPinInfo(PIN_INFO *pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION *pPinDir) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    virtual HRESULT CheckMediaType(const D_CMediaType *pmt) = 0;
    // Keeps an owned copy of the connection type.
    virtual HRESULT SetMediaType(const D_CMediaType *pmt);
    // The pin's own types, position 0 up: S_OK with an owned format block
    // (freed with FreeMediaType), VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int iPosition, D_CMediaType *pMediaType);
    virtual HRESULT CheckConnect(IPin *pPin);
    virtual HRESULT CompleteConnect(IPin *) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }

    bool IsConnected();
    IPin *GetConnected() { return m_Connected; } // not counted
    const AM_MEDIA_TYPE &CurrentMediaType() const { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    const std::u16string &Name() const { return m_Name; }

protected:
    // Tries one type on the receiving pin; undoes everything when it fails.
    HRESULT AttemptConnection(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt);

    D_CBaseFilter *m_pFilter;
    std::recursive_mutex m_PinLock;
    IPin *m_Connected = nullptr; // counted
    AM_MEDIA_TYPE m_mt{};        // owned format block
    PIN_DIRECTION m_dir;
    std::u16string m_Name;
    REFERENCE_TIME m_tStart = 0, m_tStop = 0x7FFFFFFFFFFFFFFF;
    double m_dRate = 1.0;
};

class D_CBaseInputPin : public D_CBasePin, public IMemInputPin {
public:
    D_CBaseInputPin(const char *objectName, D_CBaseFilter *filter, HRESULT *phr, LPCWSTR pinName);
    ~D_CBaseInputPin() override;

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }

    // Hands out the allocator notified last, else a new memory allocator.
    HRESULT GetAllocator(IMemAllocator **ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    // The checks every Receive starts with: S_OK to go on, S_FALSE while
    // flushing, VFW_E_WRONG_STATE while stopped, VFW_E_NOT_CONNECTED.
    HRESULT Receive(IMediaSample *pSample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;

    IMemAllocator *PeekAllocator() { return m_pAllocator; } // not counted
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsFlushing() const { return m_bFlushing; }

protected:
    IMemAllocator *m_pAllocator = nullptr; // counted
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
};

class D_CBaseOutputPin : public D_CBasePin {
public:
    D_CBaseOutputPin(const char *objectName, D_CBaseFilter *filter, HRESULT *phr, LPCWSTR pinName);
    ~D_CBaseOutputPin() override;

    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;
    // Asks the receiving pin for its allocator and requirements, falling back
    // on a memory allocator of this pin's own.
    virtual HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc);
    // Sets the allocator's properties from the receiver's requirements.
    virtual HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) = 0;

    HRESULT GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd,
                              DWORD flags);
    HRESULT Deliver(IMediaSample *pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Commit and decommit the allocator as the filter leaves or enters Stopped.
    HRESULT Active();
    HRESULT Inactive();
    IMemAllocator *PeekAllocator() { return m_pAllocator; } // not counted

protected:
    IMemAllocator *m_pAllocator = nullptr; // counted
    IMemInputPin *m_pInputPin = nullptr;   // counted
};

class D_CTransInPlaceInputPin;
class D_CTransInPlaceOutputPin;

// A filter with one input and one output pin of the same media type that
// changes each sample where it lies (Transform) and hands it on downstream.
// Its pins are made on first use by GetPin unless a derived constructor
// made its own input pin first.
class D_CTransInPlaceFilter : public D_CBaseFilter {
public:
    D_CTransInPlaceFilter(const char *name, IUnknown *outer, const CLSID &clsid, HRESULT *phr,
                          bool bModifiesData = true);

    int GetPinCount() override { return 2; }
    IPin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    virtual HRESULT CheckInputType(const D_CMediaType *mtIn) = 0;
    // S_OK hands the sample on, S_FALSE drops it, a failure stops the stream.
    virtual HRESULT Transform(IMediaSample *pSample) = 0;
    virtual HRESULT SetMediaType(PIN_DIRECTION, const D_CMediaType *) { return S_OK; }
    virtual HRESULT Receive(IMediaSample *pSample);
    bool ModifiesData() const { return m_bModifiesData; }

protected:
    ~D_CTransInPlaceFilter() override;

    friend class D_CTransInPlaceInputPin;
    friend class D_CTransInPlaceOutputPin;
    D_CTransInPlaceInputPin *m_pInput = nullptr;   // owned
    D_CTransInPlaceOutputPin *m_pOutput = nullptr; // owned
    bool m_bModifiesData;
};

class D_CTransInPlaceInputPin : public D_CBaseInputPin {
public:
    D_CTransInPlaceInputPin(const char *objectName, D_CTransInPlaceFilter *filter, HRESULT *phr,
                            LPCWSTR pinName);

    HRESULT CheckMediaType(const D_CMediaType *pmt) override;
    HRESULT SetMediaType(const D_CMediaType *pmt) override;
    // While the output is connected, the allocator and requirements are
    // those of the pin downstream, so samples pass through unchanged.
    HRESULT GetAllocator(IMemAllocator **ppAllocator) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    HRESULT Receive(IMediaSample *pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    D_CTransInPlaceFilter *m_pTIPFilter;
};

class D_CTransInPlaceOutputPin : public D_CBaseOutputPin {
public:
    D_CTransInPlaceOutputPin(const char *objectName, D_CTransInPlaceFilter *filter, HRESULT *phr,
                             LPCWSTR pinName);

    // The output offers and takes only the input's connection type.
    HRESULT CheckMediaType(const D_CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, D_CMediaType *pMediaType) override;
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

protected:
    D_CTransInPlaceFilter *m_pTIPFilter;
};

// Data in memory that a D_CMemReader offers; the caller keeps the data.
class D_CMemStream {
public:
    D_CMemStream(BYTE *pbData, LONGLONG llLength, DWORD dwKBPerSec = 0xFFFFFFFFu);
    // S_OK, or S_FALSE when fewer bytes than asked are left.
    HRESULT Read(LONGLONG position, LONG length, BYTE *buffer, LONG *read);
    LONGLONG Size() const { return m_llLength; }

private:
    BYTE *m_pbData;
    LONGLONG m_llLength;
};

// A source filter over a D_CMemStream with one output pin of the given media
// type, read through IAsyncReader by the filter it connects to.
class D_CMemReader : public D_CBaseFilter {
public:
    D_CMemReader(D_CMemStream *pStream, const AM_MEDIA_TYPE *pmt, HRESULT *phr);
    int GetPinCount() override { return 1; }
    IPin *GetPin(int n) override;

protected:
    ~D_CMemReader() override;

private:
    class OutputPin;
    OutputPin *m_Pin;
};

typedef IBaseFilter D_IBaseFilter;
typedef IMediaFilter D_IMediaFilter;
