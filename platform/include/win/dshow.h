// DirectShow: the filter graph manager (CLSID_FilterGraph through
// CoCreateInstance), its control, seeking and audio interfaces, media types
// and samples, and the pin and filter interfaces a renderer filter answers.
// Only what the engine and its renderer use is declared; the GUIDs and result
// codes are the real ones.
#pragma once

#include "win/windef.h"
#include "win/wingdi.h"
#include "win/winerror.h"

typedef int64_t REFERENCE_TIME; // 100-nanosecond units
typedef LONG OAFilterState;

#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242)
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004022D)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022F)
#define VFW_E_SAMPLE_TIME_NOT_SET ((HRESULT)0x80040249)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265)
#define VFW_S_NO_MORE_ITEMS ((HRESULT)0x00040103)
#define VFW_E_INVALIDMEDIATYPE ((HRESULT)0x80040200)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204)
#define VFW_E_NO_ALLOCATOR ((HRESULT)0x8004020A)
#define VFW_E_BADALIGN ((HRESULT)0x8004020E)
#define VFW_E_ALREADY_COMMITTED ((HRESULT)0x8004020F)
#define VFW_E_BUFFERS_OUTSTANDING ((HRESULT)0x80040210)
#define VFW_E_NOT_COMMITTED ((HRESULT)0x80040211)
#define VFW_E_SIZENOTSET ((HRESULT)0x80040212)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224)

// Event codes of IMediaEvent.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IPersist;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IMemInputPin;
extern const IID IID_IMediaSample;
extern const IID IID_IReferenceClock;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IBasicAudio;
extern const IID IID_IMemAllocator;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumFilters;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventSink;
extern const IID IID_IAsyncReader;
extern const CLSID CLSID_NullRenderer;

extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_YV12;
extern const GUID MEDIASUBTYPE_NV12;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID MEDIASUBTYPE_UYVY;
extern const GUID MEDIASUBTYPE_YVYU;
extern const GUID MEDIASUBTYPE_NV11;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID MEDIASUBTYPE_IEEE_FLOAT;
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_MPEG1Audio;
extern const GUID TIME_FORMAT_MEDIA_TIME;

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown *pUnk;
    ULONG cbFormat;
    BYTE *pbFormat;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// IMediaSeeking capabilities and positioning flags.
#define AM_SEEKING_NoPositioning 0x0u
#define AM_SEEKING_AbsolutePositioning 0x1u
#define AM_SEEKING_RelativePositioning 0x2u
#define AM_SEEKING_IncrementalPositioning 0x3u
#define AM_SEEKING_PositioningBitsMask 0x3u

struct IReferenceClock;
struct IFilterGraph;
struct IBaseFilter;
struct IPin;
struct IEnumMediaTypes;

struct ALLOCATOR_PROPERTIES {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    long cbPrefix;
};

struct PIN_INFO {
    IBaseFilter *pFilter; // one reference, released by the caller
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

// One buffer of stream data on its way from a decoder to a renderer.
struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE **ppBuffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
};

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME *pTime) = 0;
};

// The buffers a pin delivers samples in. GetBuffer waits for a free one.
struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES *pProps) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime, REFERENCE_TIME *pEndTime,
                              DWORD dwFlags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample *pBuffer) = 0;
};

// Media types handed out by an enumerator are CoTaskMemAlloc'ed with their
// format blocks (DeleteMediaType in win/streams.h frees them).
struct IEnumMediaTypes : IUnknown {
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes **ppEnum) = 0;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins **ppEnum) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG cFilters, IBaseFilter **ppFilter, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters **ppEnum) = 0;
};

// Byte access to a source's data, offered by the output pin of a file or
// memory source that a splitter pulls from.
struct IAsyncReader : IUnknown {
    virtual HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE *pBuffer) = 0;
    virtual HRESULT Length(LONGLONG *pTotal, LONGLONG *pAvailable) = 0;
};

// A filter's connection point. The graph connects its decoders' output to a
// filter's input pin with ReceiveConnection (the stand-in's decoder pins are
// not objects, so the connector may be null).
struct IPin : IUnknown {
    virtual HRESULT ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION *pPinDir) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // An output pin connects itself to pReceivePin (with pmt, or with a type
    // the two agree on when pmt is null).
    virtual HRESULT Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT ConnectedTo(IPin **pPin) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO *pInfo) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes **ppEnum) = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

// An input pin that takes samples pushed by the streaming thread, in buffers
// of the allocator the two pins agreed on when they connected.
struct IMemInputPin : IUnknown {
    virtual HRESULT Receive(IMediaSample *pSample) = 0;
    virtual HRESULT GetAllocator(IMemAllocator **ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID *pClassID) = 0;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock *pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock **pClock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT FindPin(LPCWSTR Id, IPin **ppPin) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) = 0;
    virtual HRESULT EnumPins(IEnumPins **ppEnum) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter *pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter *pFilter) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter **ppFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters **ppEnum) = 0;
    // Connects the two pins with no filter between them.
    virtual HRESULT ConnectDirect(IPin *ppinOut, IPin *ppinIn, const AM_MEDIA_TYPE *pmt) = 0;
};

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    // Connects the pins directly, or through the decoders the graph adds.
    virtual HRESULT Connect(IPin *ppinOut, IPin *ppinIn) = 0;
    // Builds the rest of the graph from an output pin: the decoders it needs,
    // then the filters already in the graph that accept what comes out, and a
    // renderer at the end.
    virtual HRESULT Render(IPin *ppinOut) = 0;
};

// Events the graph's renderers post (EC_COMPLETE when every renderer has
// had the end of its stream, EC_ERRORABORT when streaming failed).
struct IMediaEvent : IUnknown {
    // S_OK with the event code, or E_ABORT when the time ran out first.
    virtual HRESULT WaitForCompletion(long msTimeout, long *pEvCode) = 0;
};

// What a filter posts its events to (the graph, through JoinFilterGraph).
struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // S_OK, or VFW_S_STATE_INTERMEDIATE when a renderer of a paused (or
    // just sought) graph has not had its first picture within msTimeout
    // (INFINITE waits).
    virtual HRESULT GetState(LONG msTimeout, OAFilterState *pfs) = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetDuration(LONGLONG *pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG *pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG *pCurrent) = 0;
    virtual HRESULT SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) = 0;
    // Playback rate, 1.0 normal; E_INVALIDARG for a rate that is not above 0.
    // The sound track plays at the same rate (its pitch follows).
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double *pdRate) = 0;
};

// Volume in hundredths of a decibel (-10000 to 0), balance -10000 to 10000.
struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(long lVolume) = 0;
    virtual HRESULT get_Volume(long *plVolume) = 0;
    virtual HRESULT put_Balance(long lBalance) = 0;
    virtual HRESULT get_Balance(long *plBalance) = 0;
};
