// XAudio2 over the DirectSound mixer: the engine object holds the mixer's
// device, the mastering voice scales everything, and each source voice is a
// mixer source that plays the caller's queued buffers at its own frequency
// ratio and channel volumes. The voice callbacks run on the mixer's thread,
// inside a pass, under the mixer mutex (which is recursive, so they may
// submit, start and stop). Submix voices, effects and 3D are not provided.
#include "dsound/dsound_mixer.h"
#include "kernel/modules.h"

#include "win/winerror.h"
#include "win/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

const CLSID CLSID_XAudio2_7 = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
const IID IID_IXAudio2_7 = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

namespace {

constexpr int MAX_QUEUED = XAUDIO2_MAX_QUEUED_BUFFERS;

class Engine;

struct QUEUED_BUFFER {
    const uint8_t *Data;
    uint32_t Frames;
    void *Context;
};

bool IsPlayableFormat(const WAVEFORMATEX *f) {
    if (!f || (f->wFormatTag != WAVE_FORMAT_PCM && f->wFormatTag != WAVE_FORMAT_IEEE_FLOAT)) return false;
    if (f->nChannels < 1 || f->nChannels > 8 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 200000)
        return false;
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? f->wBitsPerSample != 32
                                                : (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 &&
                                                   f->wBitsPerSample != 24 && f->wBitsPerSample != 32))
        return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

class MasteringVoice final : public IXAudio2MasteringVoice {
public:
    explicit MasteringVoice(Engine *engine) : Owner(engine) {}
    HRESULT SetVolume(float volume, UINT32) override;
    void GetVolume(float *volume) override;
    HRESULT SetChannelVolumes(UINT32, const float *, UINT32) override { return XAUDIO2_E_INVALID_CALL; }
    void GetChannelVolumes(UINT32 channels, float *volumes) override {
        for (UINT32 i = 0; i < channels; i++)
            volumes[i] = 1.0f;
    }
    HRESULT SetOutputMatrix(IXAudio2Voice *, UINT32, UINT32, const float *, UINT32) override {
        return XAUDIO2_E_INVALID_CALL;
    }
    HRESULT SetOutputFilterParameters(IXAudio2Voice *, const XAUDIO2_FILTER_PARAMETERS *, UINT32) override {
        return XAUDIO2_E_INVALID_CALL;
    }
    HRESULT EnableEffect(UINT32, UINT32) override { return XAUDIO2_E_INVALID_CALL; }
    HRESULT DisableEffect(UINT32, UINT32) override { return XAUDIO2_E_INVALID_CALL; }
    HRESULT SetEffectParameters(UINT32, const void *, UINT32, UINT32) override {
        return XAUDIO2_E_INVALID_CALL;
    }
    void DestroyVoice() override;
    HRESULT GetChannelMask(DWORD *mask) override {
        if (!mask) return E_POINTER;
        *mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        return S_OK;
    }

private:
    Engine *Owner;
};

class SourceVoice final : public IXAudio2SourceVoice {
public:
    SourceVoice(Engine *engine, const WAVEFORMATEX &format, float maxRatio, IXAudio2VoiceCallback *callback)
        : Owner(engine), Format(format), MaxRatio(maxRatio), Callback(callback) {
        Format.cbSize = 0;
        for (float &v : Volumes)
            v = 1.0f;
        Source.Render = [](void *context, float *out, int frames) {
            static_cast<SourceVoice *>(context)->Render(out, frames);
        };
        Source.Context = this;
    }
    void Attach() { DSoundMixer_AddSource(&Source); }

    HRESULT SetVolume(float volume, UINT32) override {
        Locked([&] { Gain = volume; });
        return S_OK;
    }
    void GetVolume(float *volume) override {
        Locked([&] { *volume = Gain; });
    }
    HRESULT SetChannelVolumes(UINT32 channels, const float *volumes, UINT32) override {
        if (channels != Format.nChannels || !volumes) return XAUDIO2_E_INVALID_CALL;
        Locked([&] { std::copy(volumes, volumes + channels, Volumes); });
        return S_OK;
    }
    void GetChannelVolumes(UINT32 channels, float *volumes) override {
        Locked([&] { std::copy(Volumes, Volumes + std::min<UINT32>(channels, 8), volumes); });
    }
    // Only the default routing exists: the first two channels to left and right.
    HRESULT SetOutputMatrix(IXAudio2Voice *, UINT32, UINT32, const float *, UINT32) override { return S_OK; }
    HRESULT SetOutputFilterParameters(IXAudio2Voice *, const XAUDIO2_FILTER_PARAMETERS *, UINT32) override {
        return S_OK;
    }
    HRESULT EnableEffect(UINT32, UINT32) override { return XAUDIO2_E_INVALID_CALL; }
    HRESULT DisableEffect(UINT32, UINT32) override { return XAUDIO2_E_INVALID_CALL; }
    HRESULT SetEffectParameters(UINT32, const void *, UINT32, UINT32) override {
        return XAUDIO2_E_INVALID_CALL;
    }
    void DestroyVoice() override {
        // Removal waits for a running pass, so no callback follows.
        DSoundMixer_RemoveSource(&Source);
        delete this;
    }

    HRESULT Start(UINT32, UINT32) override {
        Locked([&] {
            Started = true;
            StopAfterPass = false;
        });
        return S_OK;
    }
    // From inside the voice's own callback the stop takes effect when the
    // pass ends, so that what the pass asked for still sounds.
    HRESULT Stop(UINT32, UINT32) override {
        Locked([&] {
            if (InPass)
                StopAfterPass = true;
            else
                Started = false;
        });
        return S_OK;
    }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER *buffer, const void *) override {
        if (!buffer || !buffer->pAudioData || buffer->AudioBytes == 0) return XAUDIO2_E_INVALID_CALL;
        if (buffer->AudioBytes % Format.nBlockAlign != 0) return XAUDIO2_E_INVALID_CALL;
        HRESULT hr = S_OK;
        Locked([&] {
            if (Count == MAX_QUEUED) {
                hr = XAUDIO2_E_INVALID_CALL;
                return;
            }
            QUEUED_BUFFER &q = Queue[(Head + Count) % MAX_QUEUED];
            q.Data = buffer->pAudioData;
            q.Frames = buffer->AudioBytes / Format.nBlockAlign;
            q.Context = buffer->pContext;
            Count++;
        });
        return hr;
    }
    // A started voice keeps the buffer it is playing.
    HRESULT FlushSourceBuffers() override {
        Locked([&] {
            if (Started && Count > 0 && Position > 0) {
                Count = 1;
            } else {
                Count = 0;
                Position = 0;
            }
        });
        return S_OK;
    }
    void GetState(XAUDIO2_VOICE_STATE *state, UINT32) override {
        Locked([&] {
            state->pCurrentBufferContext = Count ? Queue[Head].Context : nullptr;
            state->BuffersQueued = (UINT32)Count;
            state->SamplesPlayed = Played;
        });
    }
    HRESULT SetFrequencyRatio(float ratio, UINT32) override {
        if (!(ratio > 0.0f)) return XAUDIO2_E_INVALID_CALL;
        Locked([&] { Ratio = std::min(ratio, MaxRatio); });
        return S_OK;
    }
    void GetFrequencyRatio(float *ratio) override {
        Locked([&] { *ratio = Ratio; });
    }

private:
    ~SourceVoice() = default;
    template <typename F> void Locked(F f) {
        DSoundMixer_Lock();
        f();
        DSoundMixer_Unlock();
    }
    uint64_t QueuedFrames() const {
        uint64_t frames = 0;
        for (int i = 0; i < Count; i++)
            frames += Queue[(Head + i) % MAX_QUEUED].Frames;
        return frames;
    }
    void PopHead() {
        void *context = Queue[Head].Context;
        Head = (Head + 1) % MAX_QUEUED;
        Count--;
        if (Callback) Callback->OnBufferEnd(context);
    }
    void Render(float *out, int frames);

    Engine *Owner;
    WAVEFORMATEX Format;
    float MaxRatio;
    IXAudio2VoiceCallback *Callback;
    DSOUND_SOURCE Source{};
    // Everything below is guarded by the mixer mutex.
    float Volumes[8];
    float Gain = 1.0f;
    float Ratio = 1.0f;
    bool Started = false, StopAfterPass = false, InPass = false;
    QUEUED_BUFFER Queue[MAX_QUEUED];
    int Head = 0, Count = 0;
    uint64_t Position = 0; // frames into the head buffer, 32.32 fixed point
    uint64_t Played = 0;
};

class Engine final : public IXAudio2 {
public:
    HRESULT QueryInterface(REFIID, void **out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateSourceVoice(IXAudio2SourceVoice **voice, const WAVEFORMATEX *format, UINT32, float maxRatio,
                              IXAudio2VoiceCallback *callback, const XAUDIO2_VOICE_SENDS *,
                              const XAUDIO2_EFFECT_CHAIN *effects) override {
        if (!voice) return E_POINTER;
        *voice = nullptr;
        if (!Master) return XAUDIO2_E_INVALID_CALL;
        if (!IsPlayableFormat(format) || (effects && effects->EffectCount > 0)) return E_INVALIDARG;
        if (!(maxRatio > 0.0f)) maxRatio = 2.0f;
        SourceVoice *v = new (std::nothrow)
            SourceVoice(this, *format, std::min(maxRatio, XAUDIO2_MAX_FREQ_RATIO), callback);
        if (!v) return E_OUTOFMEMORY;
        v->Attach();
        *voice = v;
        return S_OK;
    }
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice **voice, UINT32, UINT32, UINT32, UINT32,
                              const XAUDIO2_VOICE_SENDS *, const XAUDIO2_EFFECT_CHAIN *) override {
        if (voice) *voice = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice **voice, UINT32, UINT32, UINT32, LPCWSTR,
                                 const XAUDIO2_EFFECT_CHAIN *, AUDIO_STREAM_CATEGORY) override {
        if (!voice) return E_POINTER;
        *voice = nullptr;
        if (Master) return XAUDIO2_E_INVALID_CALL;
        Master = new (std::nothrow) MasteringVoice(this);
        if (!Master) return E_OUTOFMEMORY;
        *voice = Master;
        return S_OK;
    }
    HRESULT StartEngine() override { return S_OK; }
    void StopEngine() override {}
    HRESULT CommitChanges(UINT32) override { return S_OK; }

    bool Open() { return Opened = DSoundMixer_Acquire(); }
    void MasterDestroyed() {
        DSoundMixer_Lock();
        Master = nullptr;
        MasterGain = 1.0f;
        DSoundMixer_Unlock();
    }
    float MasterGain = 1.0f; // guarded by the mixer mutex

private:
    ~Engine() {
        if (Opened) DSoundMixer_Release();
    }
    std::atomic<ULONG> Refs{1};
    bool Opened = false;
    MasteringVoice *Master = nullptr;
};

HRESULT MasteringVoice::SetVolume(float volume, UINT32) {
    DSoundMixer_Lock();
    Owner->MasterGain = volume;
    DSoundMixer_Unlock();
    return S_OK;
}

void MasteringVoice::GetVolume(float *volume) {
    DSoundMixer_Lock();
    *volume = Owner->MasterGain;
    DSoundMixer_Unlock();
}

void MasteringVoice::DestroyVoice() {
    Owner->MasterDestroyed();
    delete this;
}

void SourceVoice::Render(float *out, int frames) {
    if (!Started) return;
    uint64_t step = (uint64_t)((double)Format.nSamplesPerSec * Ratio / DSOUND_MIXER_RATE * 4294967296.0);
    // What this pass reads, one frame more for the interpolation.
    uint64_t needed = ((step * (uint64_t)frames + Position) >> 32) + 2;
    uint64_t queued = QueuedFrames();
    uint32_t required = needed > queued ? (uint32_t)std::min<uint64_t>((needed - queued) * Format.nBlockAlign,
                                                                       XAUDIO2_MAX_BUFFER_BYTES - 1)
                                        : 0;
    InPass = true;
    if (Callback) Callback->OnVoiceProcessingPassStart(required);
    const int channels = Format.nChannels;
    const float left = Volumes[0] * Gain * Owner->MasterGain;
    const float right = (channels >= 2 ? Volumes[1] : Volumes[0]) * Gain * Owner->MasterGain;
    uint64_t consumed = 0;
    for (int i = 0; i < frames && Started && Count > 0;) {
        const QUEUED_BUFFER &head = Queue[Head];
        uint32_t index = (uint32_t)(Position >> 32);
        if (index >= head.Frames) {
            Position -= (uint64_t)head.Frames << 32;
            PopHead();
            continue;
        }
        const uint8_t *frame = head.Data + (size_t)index * Format.nBlockAlign;
        float l = DSoundMixer_ReadSample(Format, frame, 0);
        float r = channels >= 2 ? DSoundMixer_ReadSample(Format, frame, 1) : l;
        uint32_t fraction = (uint32_t)Position;
        if (fraction != 0) {
            // The next frame for the interpolation, from the next buffer at the edge.
            const uint8_t *next = frame;
            if (index + 1 < head.Frames)
                next = frame + Format.nBlockAlign;
            else if (Count > 1)
                next = Queue[(Head + 1) % MAX_QUEUED].Data;
            float frac = (float)fraction * (1.0f / 4294967296.0f);
            float l1 = DSoundMixer_ReadSample(Format, next, 0);
            float r1 = channels >= 2 ? DSoundMixer_ReadSample(Format, next, 1) : l1;
            l += (l1 - l) * frac;
            r += (r1 - r) * frac;
        }
        out[2 * i] += l * left;
        out[2 * i + 1] += r * right;
        uint64_t before = Position >> 32;
        Position += step;
        consumed += (Position >> 32) - before;
        i++;
    }
    // A buffer that this pass read to its end is finished now.
    if (Count > 0 && (Position >> 32) >= Queue[Head].Frames) {
        Position -= (uint64_t)Queue[Head].Frames << 32;
        PopHead();
    }
    Played += consumed;
    if (Callback) Callback->OnVoiceProcessingPassEnd();
    InPass = false;
    if (StopAfterPass) {
        Started = false;
        StopAfterPass = false;
    }
}

} // namespace

HRESULT WINAPI XAudio2Create(IXAudio2 **xaudio2, UINT32 flags, UINT32) {
    if (!xaudio2) return E_POINTER;
    *xaudio2 = nullptr;
    if (flags != 0) return E_INVALIDARG;
    Engine *engine = new (std::nothrow) Engine();
    if (!engine) return E_OUTOFMEMORY;
    if (!engine->Open()) {
        engine->Release();
        return XAUDIO2_E_DEVICE_INVALIDATED;
    }
    *xaudio2 = engine;
    return S_OK;
}

HRESULT WINAPI X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance) {
    if (!instance || speakerChannelMask == 0 || !(speedOfSound > 0.0f)) return E_INVALIDARG;
    std::memset(instance, 0, X3DAUDIO_HANDLE_BYTESIZE);
    std::memcpy(instance, &speakerChannelMask, 4);
    std::memcpy(instance + 4, &speedOfSound, 4);
    return S_OK;
}

namespace {

#define PROC(name)                                                                                           \
    { #name, Platform_ProcAddress(&name) }

const PLATFORM_PROC kXAudio28Procs[] = {PROC(XAudio2Create), PROC(X3DAudioInitialize)};

#undef PROC

} // namespace

extern const PLATFORM_MODULE g_XAudio28Module = {
    "xaudio2_8.dll", kXAudio28Procs, (int)(sizeof(kXAudio28Procs) / sizeof(kXAudio28Procs[0])), nullptr};
