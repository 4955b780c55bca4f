// The DirectShow base-class framework a renderer filter is written on: a
// reference-counted object, a filter with its state, and a renderer with one
// input pin that schedules each sample against the graph's clock before it
// hands it to DoRenderSample. A renderer supplies CheckMediaType and
// DoRenderSample, and may override SetMediaType.
//
// Scheduling: stopped, a renderer refuses samples; paused, it renders the
// first sample after a stop or a flush at once (the still picture a paused
// graph shows) and holds the next until the graph runs; running, it renders a
// sample when the clock reaches the run's start plus the sample's start time,
// at once when the graph has no clock. A flush, a pause or a stop wakes a
// held sample.
#pragma once

#include "win/dshow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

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

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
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

protected:
    ~D_CBaseFilter() override;

    // Guards the state, the clock and the start time; state changes notify
    // m_StateChanged.
    std::mutex m_StateLock;
    std::condition_variable m_StateChanged;
    FILTER_STATE m_State = State_Stopped;
    REFERENCE_TIME m_Start = 0;
    IReferenceClock *m_Clock = nullptr;
    IFilterGraph *m_Graph = nullptr; // not counted: the graph holds the filter
    CLSID m_Clsid;
};

class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer(const CLSID &clsid, const char *name, IUnknown *outer, HRESULT *phr);

    HRESULT FindPin(LPCWSTR Id, IPin **ppPin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    virtual HRESULT CheckMediaType(const D_CMediaType *pmt) = 0;
    virtual HRESULT SetMediaType(const D_CMediaType *pmt);
    virtual HRESULT DoRenderSample(IMediaSample *pMediaSample) = 0;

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
        HRESULT Receive(IMediaSample *pSample) override { return m_Owner->Receive(pSample); }

    private:
        D_CBaseRenderer *m_Owner;
    };

    InputPin m_Pin{this};
    bool m_Connected = false;
    D_CMediaType m_ConnectedType{};
    std::vector<BYTE> m_ConnectedFormat;
    bool m_Flushing = false;
    bool m_EndOfStream = false;
    // A picture has been rendered since the last stop or flush, so a paused
    // renderer holds the next sample instead of showing it.
    bool m_PictureShown = false;
};

class D_CBaseVideoRenderer : public D_CBaseRenderer {
public:
    D_CBaseVideoRenderer(const CLSID &clsid, const char *name, IUnknown *outer, HRESULT *phr)
        : D_CBaseRenderer(clsid, name, outer, phr) {}
};

typedef IBaseFilter D_IBaseFilter;
typedef IMediaFilter D_IMediaFilter;
