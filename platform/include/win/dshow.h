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
};

// An input pin that takes samples pushed by the streaming thread.
struct IMemInputPin : IUnknown {
    virtual HRESULT Receive(IMediaSample *pSample) = 0;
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
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter *pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter *pFilter) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter **ppFilter) = 0;
};

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState *pfs) = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetDuration(LONGLONG *pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG *pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG *pCurrent) = 0;
    virtual HRESULT SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) = 0;
};

// Volume in hundredths of a decibel (-10000 to 0), balance -10000 to 10000.
struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(long lVolume) = 0;
    virtual HRESULT get_Volume(long *plVolume) = 0;
    virtual HRESULT put_Balance(long lBalance) = 0;
    virtual HRESULT get_Balance(long *plBalance) = 0;
};
