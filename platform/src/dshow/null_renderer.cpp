// The renderers the graph offers besides the program's own: the Null
// Renderer, which takes anything and drops it, and the default audio
// renderer a PCM stream ends in when Render finds no filter for it, which
// plays it.
#include "dshow/audio_track.h"
#include "dshow/dshow_classes.h"
#include "dshow/ff_api.h"
#include "win/mmreg.h"
#include "win/streams.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

const CLSID kAudioRendererClsid = {
    0x79376820, 0x07d0, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

class NullRenderer final : public D_CBaseRenderer {
public:
    NullRenderer(HRESULT *phr) : D_CBaseRenderer(CLSID_NullRenderer, "Null Renderer", nullptr, phr) {}
    HRESULT CheckMediaType(const D_CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
};

// Takes 16-bit PCM of one or two channels and plays it through the
// DirectSound mixer as a sound track (see audio_track.h): each sample is
// queued, converted to the mixer's stereo floats, as it arrives, and the
// mixer plays the frames of the graph's media time. The sample itself is
// held until its time on the clock, which keeps the decoder about one sample
// ahead of what is heard. A graph without a clock plays no sound.
class AudioRenderer final : public D_CBaseRenderer {
public:
    AudioRenderer(HRESULT *phr) : D_CBaseRenderer(kAudioRendererClsid, "Audio Renderer", nullptr, phr) {}
    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        const WAVEFORMATEX *wave = PcmFormat(pmt);
        return wave && wave->wBitsPerSample == 16 && (wave->nChannels == 1 || wave->nChannels == 2) &&
                       wave->nSamplesPerSec > 0 && wave->nBlockAlign == wave->nChannels * 2
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT SetMediaType(const D_CMediaType *pmt) override {
        const WAVEFORMATEX *wave = PcmFormat(pmt);
        if (!wave) return E_FAIL;
        std::lock_guard<std::mutex> lock(m_ConvertLock);
        m_Wave = *wave;
        FF.swr_free(&m_Convert);
        if (!FF_Load()) return S_OK; // heard nothing, as without a device
        AVChannelLayout from, stereo = AV_CHANNEL_LAYOUT_STEREO;
        from = wave->nChannels == 1 ? (AVChannelLayout)AV_CHANNEL_LAYOUT_MONO : stereo;
        if (FF.swr_alloc_set_opts2(&m_Convert, &stereo, AV_SAMPLE_FMT_FLT, DSOUND_MIXER_RATE, &from,
                                   AV_SAMPLE_FMT_S16, (int)wave->nSamplesPerSec, 0, nullptr) < 0 ||
            FF.swr_init(m_Convert) < 0)
            FF.swr_free(&m_Convert);
        return S_OK;
    }
    HRESULT PrepareReceive(IMediaSample *sample) override {
        REFERENCE_TIME start = 0, end = 0;
        {
            std::lock_guard<std::mutex> lock(m_StateLock);
            if (!m_Clock) return S_OK; // shown at once, heard not at all
        }
        if (sample->GetTime(&start, &end) != S_OK) return S_OK;
        BYTE *data = nullptr;
        const LONG length = sample->GetActualDataLength();
        if (sample->GetPointer(&data) != S_OK || !data || length <= 0) return S_OK;
        std::lock_guard<std::mutex> lock(m_ConvertLock);
        if (!m_Convert) return S_OK;
        // The mixer is taken with the first sound to play, not at connection:
        // a graph built only to be taken apart again (a decode whose
        // renderer is replaced) opens no sound device.
        if (!m_Track && !m_TrackTried) {
            m_TrackTried = true;
            m_Track.reset(new AudioTrack(MediaTimeOf, this));
            if (!m_Track->IsPlaying()) m_Track.reset();
        }
        if (!m_Track) return S_OK;
        const int frames = (int)(length / m_Wave.nBlockAlign);
        const int room = FF.swr_get_out_samples(m_Convert, frames);
        if (room <= 0) return S_OK;
        m_Frames.resize((size_t)room * 2);
        uint8_t *out = reinterpret_cast<uint8_t *>(m_Frames.data());
        const uint8_t *in = data;
        const int made = FF.swr_convert(m_Convert, &out, room, &in, frames);
        if (made > 0)
            m_Track->Push(m_Frames.data(), (size_t)made,
                          (start < 0 ? 0 : start) * DSOUND_MIXER_RATE / 10000000);
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
    HRESULT Stop() override {
        const HRESULT hr = D_CBaseRenderer::Stop();
        // The next run streams from the start again: what was queued is
        // gone, and so is what the converter held back.
        std::lock_guard<std::mutex> lock(m_ConvertLock);
        if (m_Track) m_Track->Clear();
        if (m_Convert) FF.swr_init(m_Convert);
        return hr;
    }

protected:
    ~AudioRenderer() override {
        // The mixer calls back into this filter until the track is gone.
        m_Track.reset();
        FF.swr_free(&m_Convert);
    }

private:
    static const WAVEFORMATEX *PcmFormat(const D_CMediaType *pmt) {
        if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
            *pmt->FormatType() != FORMAT_WaveFormatEx || !pmt->Format() || pmt->FormatLength() < 16)
            return nullptr;
        return reinterpret_cast<const WAVEFORMATEX *>(pmt->Format());
    }

    // The media time the mixer plays: the clock since the run's start.
    static bool MediaTimeOf(void *context, REFERENCE_TIME *now, double *rate) {
        AudioRenderer *r = static_cast<AudioRenderer *>(context);
        std::lock_guard<std::mutex> lock(r->m_StateLock);
        if (r->m_State != State_Running || !r->m_Clock) return false;
        REFERENCE_TIME clock = 0;
        r->m_Clock->GetTime(&clock);
        *now = clock - r->m_Start;
        *rate = DShow_ClockRate(r->m_Clock);
        return true;
    }

    std::mutex m_ConvertLock; // the track, the converter and its format
    std::unique_ptr<AudioTrack> m_Track;
    bool m_TrackTried = false;
    WAVEFORMATEX m_Wave{};
    SwrContext *m_Convert = nullptr;
    std::vector<float> m_Frames;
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
