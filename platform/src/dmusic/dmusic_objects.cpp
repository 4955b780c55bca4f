// DirectMusic: a performance whose audio is our DirectSound, a loader, and
// the DirectMusic object with one software output port. No segment is ever
// loaded here (the engine plays no MIDI data through DirectMusic), so the
// performance's segment queries answer "not playing".
#include "dmusic/dmusic_objects.h"
#include "dsound/dsound_objects.h"

#include "win/dmusic.h"

#include <atomic>
#include <cstring>
#include <new>

const CLSID CLSID_DirectMusicLoader = {
    0xd2ac2892, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
const CLSID CLSID_DirectMusicPerformance = {
    0xd2ac2881, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
const CLSID CLSID_DirectMusic = {
    0x636b9f10, 0x0c7d, 0x11d1, {0x95, 0xb2, 0x00, 0x20, 0xaf, 0xdc, 0x74, 0x21}};
const IID IID_IDirectMusicLoader8 = {
    0x19e7c08c, 0x0a44, 0x4e6a, {0xa1, 0x16, 0x59, 0x5a, 0x7c, 0xd5, 0xde, 0x8c}};
const IID IID_IDirectMusicPerformance8 = {
    0x679c4137, 0xc62e, 0x4147, {0xb2, 0xb4, 0x9d, 0x56, 0x9a, 0xcb, 0x25, 0x4c}};
const IID IID_IDirectMusic = {0x6536115a, 0x7b2d, 0x11d2, {0xba, 0x18, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};
const IID IID_IDirectMusic8 = {0x2d3629f7, 0x813d, 0x4939, {0x85, 0x08, 0xf0, 0x5c, 0x6b, 0x75, 0xfd, 0x97}};
static const IID IID_IUnknownLocal = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

template <typename Interface> class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;
    HRESULT Answer(bool match, void **out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!match) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<Interface *>(this);
        return S_OK;
    }

private:
    std::atomic<ULONG> Refs{1};
};

class Loader final : public RefCounted<IDirectMusicLoader8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusicLoader8 || riid == IID_IUnknownLocal, out);
    }
    HRESULT ReleaseObjectByUnknown(IUnknown *object) override { return object ? S_FALSE : E_POINTER; }
};

class Music final : public RefCounted<IDirectMusic8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusic8 || riid == IID_IDirectMusic || riid == IID_IUnknownLocal,
                      out);
    }
    HRESULT EnumPort(DWORD index, DMUS_PORTCAPS *caps) override {
        if (!caps) return E_POINTER;
        if (index > 0) return S_FALSE;
        DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(*caps));
        caps->dwSize = size;
        caps->dwClass = DMUS_PC_OUTPUTCLASS;
        caps->dwMaxChannelGroups = 1000;
        caps->dwMaxVoices = 1000;
        caps->dwMaxAudioChannels = 2;
        const char16_t name[] = u"DeRav Software Synthesizer";
        std::memcpy(caps->wszDescription, name, sizeof(name));
        return S_OK;
    }
};

class Performance final : public RefCounted<IDirectMusicPerformance8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusicPerformance8 || riid == IID_IUnknownLocal, out);
    }
    HRESULT InitAudio(IDirectMusic **music, IDirectSound **sound, HWND, DWORD pathType, DWORD channels, DWORD,
                      DMUS_AUDIOPARAMS *params) override {
        if (Sound) return DSERR_ALREADYINITIALIZED;
        if (params && params->dwSize < sizeof(DMUS_AUDIOPARAMS)) return E_INVALIDARG;
        if (pathType != 0 && pathType != DMUS_APATH_SHARED_STEREOPLUSREVERB &&
            pathType != DMUS_APATH_DYNAMIC_3D && pathType != DMUS_APATH_DYNAMIC_MONO &&
            pathType != DMUS_APATH_DYNAMIC_STEREO)
            return E_INVALIDARG;
        if (pathType != 0 && channels == 0) return E_INVALIDARG;
        IDirectSound *ds = nullptr;
        HRESULT hr = DirectSound_CreateInstance(IID_IDirectSound, (void **)&ds);
        if (FAILED(hr)) return hr;
        hr = ds->Initialize(nullptr);
        if (FAILED(hr)) {
            ds->Release();
            return hr;
        }
        ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        Sound = ds;
        if (sound) {
            ds->AddRef();
            *sound = ds;
        }
        if (music) {
            IDirectMusic8 *m = nullptr;
            DirectMusic_CreateInstance(IID_IDirectMusic8, (void **)&m);
            *music = m;
        }
        return S_OK;
    }
    HRESULT IsPlaying(IDirectMusicSegment8 *, IDirectMusicSegmentState *) override {
        return Sound ? S_FALSE : E_FAIL;
    }
    HRESULT StopEx(IUnknown *, int64_t, DWORD) override { return S_OK; }
    HRESULT Stop(IDirectMusicSegment8 *, IDirectMusicSegmentState *, MUSIC_TIME, DWORD) override {
        return S_OK;
    }
    HRESULT CloseDown() override {
        if (Sound) Sound->Release();
        Sound = nullptr;
        return S_OK;
    }

private:
    ~Performance() override { CloseDown(); }
    IDirectSound *Sound = nullptr;
};

template <typename T> HRESULT Create(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T *object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}

} // namespace

HRESULT DirectMusicLoader_CreateInstance(REFIID riid, void **out) {
    return Create<Loader>(riid, out);
}
HRESULT DirectMusicPerformance_CreateInstance(REFIID riid, void **out) {
    return Create<Performance>(riid, out);
}
HRESULT DirectMusic_CreateInstance(REFIID riid, void **out) {
    return Create<Music>(riid, out);
}
