// The renderers the graph offers besides the program's own: the Null
// Renderer, which takes anything and drops it, and the default audio
// renderer a PCM stream ends in when Render finds no filter for it.
#include "dshow/dshow_classes.h"
#include "win/mmreg.h"
#include "win/streams.h"

#include <new>

namespace {

const CLSID kAudioRendererClsid = {
    0x79376820, 0x07d0, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

class NullRenderer final : public D_CBaseRenderer {
public:
    NullRenderer(HRESULT *phr) : D_CBaseRenderer(CLSID_NullRenderer, "Null Renderer", nullptr, phr) {}
    HRESULT CheckMediaType(const D_CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
};

// Takes 16-bit PCM of one or two channels and holds each sample until its
// time on the graph's clock. The sound itself is not played: the only graph
// that ends in it (an MP3 decode) puts the Null Renderer in its place.
class AudioRenderer final : public D_CBaseRenderer {
public:
    AudioRenderer(HRESULT *phr) : D_CBaseRenderer(kAudioRendererClsid, "Audio Renderer", nullptr, phr) {}
    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
            *pmt->FormatType() != FORMAT_WaveFormatEx || !pmt->Format() || pmt->FormatLength() < 16)
            return E_FAIL;
        const WAVEFORMATEX *wave = reinterpret_cast<const WAVEFORMATEX *>(pmt->Format());
        return wave->wBitsPerSample == 16 && (wave->nChannels == 1 || wave->nChannels == 2) ? S_OK : E_FAIL;
    }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
};

} // namespace

HRESULT NullRenderer_CreateInstance(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    NullRenderer *renderer = new (std::nothrow) NullRenderer(&hr);
    if (!renderer) return E_OUTOFMEMORY;
    renderer->AddRef();
    hr = renderer->QueryInterface(riid, out);
    renderer->Release();
    return hr;
}

HRESULT AudioRenderer_Create(IBaseFilter **out) {
    if (!out) return E_POINTER;
    HRESULT hr = S_OK;
    AudioRenderer *renderer = new (std::nothrow) AudioRenderer(&hr);
    *out = renderer;
    if (!renderer) return E_OUTOFMEMORY;
    renderer->AddRef();
    return S_OK;
}
