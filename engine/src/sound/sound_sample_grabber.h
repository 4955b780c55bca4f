// The sample grabber: a transform-in-place filter that hands every sample
// passing through it to a callback, with its times made absolute by the
// segment start, optionally accepting only one media type and optionally
// making its input pin deliver into a buffer the caller owns.
#pragma once

#include "win/streams.h"

extern const CLSID CLSID_SampleGrabber;
extern const IID IID_IGrabberSample;

// Called on the graph's streaming thread with the grabber's own lock held.
typedef HRESULT (*SAMPLEGRABBER_CALLBACK)(IMediaSample *pSample, REFERENCE_TIME *StartTime,
                                          REFERENCE_TIME *StopTime, BOOL TypeChanged, void *UserData);

struct D_IGrabberSample : IUnknown {
    // A copy of the type, or null for any type.
    virtual HRESULT SetAcceptedType(const AM_MEDIA_TYPE *pType) = 0;
    // The input pin's connection type (an owned copy; FreeMediaType), or
    // VFW_E_NOT_CONNECTED.
    virtual HRESULT GetConnectedType(AM_MEDIA_TYPE *pType) = 0;
    virtual HRESULT SetSampleCallback(SAMPLEGRABBER_CALLBACK Callback, void *UserData) = 0;
    // Samples go into the caller's buffer: one buffer only, set while both
    // pins are unconnected.
    virtual HRESULT SetDeliveryBuffer(long BufferCount, long BufferSize, long Alignment, long Prefix,
                                      BYTE *pBuffer) = 0;
};

class D_CSampleGrabberInPin;

class D_CSampleGrabber : public D_CTransInPlaceFilter, public D_IGrabberSample {
public:
    // A new grabber with one reference, or null with E_OUTOFMEMORY in *phr.
    static D_CSampleGrabber *CreateInstance(IUnknown *outer, HRESULT *phr);

    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        return D_CBaseFilter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return D_CBaseFilter::AddRef(); }
    ULONG Release() override { return D_CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    HRESULT CheckInputType(const D_CMediaType *pmt) override;
    HRESULT Transform(IMediaSample *pSample) override;

    HRESULT SetAcceptedType(const AM_MEDIA_TYPE *pType) override;
    HRESULT GetConnectedType(AM_MEDIA_TYPE *pType) override;
    HRESULT SetSampleCallback(SAMPLEGRABBER_CALLBACK Callback, void *UserData) override;
    HRESULT SetDeliveryBuffer(long BufferCount, long BufferSize, long Alignment, long Prefix,
                              BYTE *pBuffer) override;

    // The accepted major type (the input pin's one proposed type).
    GUID AcceptedMajorType();

protected:
    D_CSampleGrabber(IUnknown *outer, HRESULT *phr);
    ~D_CSampleGrabber() override;

private:
    friend class D_CSampleGrabberInPin;
    AM_MEDIA_TYPE m_mtAccept{};
    SAMPLEGRABBER_CALLBACK m_Callback = nullptr;
    std::recursive_mutex m_Lock; // apart from the filter's state lock
    void *m_UserData = nullptr;
};
