// XAudio2 over the DirectSound mixer: the engine object holds the mixer's
// device, the mastering voice scales everything, and each source voice is a
// mixer source that plays the caller's queued buffers at its own frequency
// ratio and channel volumes, through an output matrix and a low-pass filter
// per send, to the mastering voice and to submix voices. A submix voice is a
// mixer source of a later stage: it runs what its senders added in the same
// pass through its effect (the reverb is the one effect there is). The voice
// callbacks run on the mixer's thread, inside a pass, under the mixer mutex
// (which is recursive, so they may submit, start and stop).
#include "dsound/dsound_mixer.h"
#include "kernel/modules.h"
#include "xaudio2/xaudio2_hooks.h"

#include "win/winerror.h"
#include "win/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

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

// The reverb's ranges as XAudio2 checks them; NaN is in no range. The
// decay time has no upper bound.
bool IsValidReverb(const XAUDIO2FX_REVERB_PARAMETERS &p) {
    auto within = [](float v, float low, float high) { return v >= low && v <= high; };
    return within(p.WetDryMix, 0, 100) && p.ReflectionsDelay <= 300 && p.ReverbDelay <= 85 &&
           p.RearDelay <= 5 && p.PositionLeft <= 30 && p.PositionRight <= 30 && p.PositionMatrixLeft <= 30 &&
           p.PositionMatrixRight <= 30 && p.EarlyDiffusion <= 15 && p.LateDiffusion <= 15 &&
           p.LowEQGain <= 12 && p.LowEQCutoff <= 9 && p.HighEQGain <= 8 && p.HighEQCutoff <= 14 &&
           within(p.RoomFilterFreq, 20, 20000) && within(p.RoomFilterMain, -100, 0) &&
           within(p.RoomFilterHF, -100, 0) && within(p.ReflectionsGain, -100, 20) &&
           within(p.ReverbGain, -100, 20) && p.DecayTime >= 0.1f && within(p.Density, 0, 100) &&
           within(p.RoomSize, 1, 100) && (p.DisableLateField == 0 || p.DisableLateField == 1);
}

// The reverb: the room filter (main level and a one-pole high cut at the
// room filter frequency), early reflections as one tap at the reflections
// delay, and a late field of four feedback combs tuned so that it falls by
// 60 dB in the decay time, smeared by two all-passes as the late diffusion
// asks, entering after the reverb delay. The EQs, the rear delay, the
// positions, the density and the late field switch are not modelled.
class Reverb final : public IUnknown {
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
    // Under the mixer mutex. A record of the wrong size or with a value out
    // of range is refused whole, and the effect keeps what it had.
    bool SetParameters(const void *data, UINT32 size) {
        XAUDIO2FX_REVERB_PARAMETERS p;
        if (!data || size != sizeof(p)) return false;
        std::memcpy(&p, data, size);
        if (!IsValidReverb(p)) return false;
        Params = p;
        Prepare();
        return true;
    }
    const XAUDIO2FX_REVERB_PARAMETERS &Parameters() const { return Params; }
    void Reset() {
        std::fill(Line.begin(), Line.end(), 0.0f);
        for (auto &c : Combs)
            std::fill(c.begin(), c.end(), 0.0f);
        for (auto &a : AllPasses)
            std::fill(a.begin(), a.end(), 0.0f);
        Low = 0;
    }
    float Process(float x) {
        float dry = x;
        Low += LowStep * (x - Low);
        float room = (Low + HighGain * (x - Low)) * RoomGain;
        Line[At] = room;
        float early = Line[(At + Line.size() - EarlyDelay) % Line.size()] * EarlyGain;
        float in = Line[(At + Line.size() - LateDelay) % Line.size()];
        At = (At + 1) % Line.size();
        float late = 0;
        for (int k = 0; k < 4; k++) {
            std::vector<float> &c = Combs[k];
            float y = c[CombAt[k]];
            c[CombAt[k]] = in + CombGain[k] * y;
            CombAt[k] = (CombAt[k] + 1) % c.size();
            late += y;
        }
        late *= 0.25f;
        for (int k = 0; k < 2; k++) {
            std::vector<float> &a = AllPasses[k];
            float stored = a[PassAt[k]];
            float v = late + PassGain * stored;
            a[PassAt[k]] = v;
            PassAt[k] = (PassAt[k] + 1) % a.size();
            late = stored - PassGain * v;
        }
        float wet = early + late * LateGain;
        return wet * Mix + dry * (1.0f - Mix);
    }

private:
    ~Reverb() override = default;
    static float Level(float decibels) { return std::pow(10.0f, decibels / 20.0f); }
    void Prepare() {
        const float rate = DSOUND_MIXER_RATE;
        Mix = Params.WetDryMix / 100.0f;
        RoomGain = Level(Params.RoomFilterMain);
        HighGain = Level(Params.RoomFilterHF);
        LowStep = 1.0f - std::exp(-2.0f * (float)M_PI * Params.RoomFilterFreq / rate);
        EarlyGain = Level(Params.ReflectionsGain);
        LateGain = Level(Params.ReverbGain);
        EarlyDelay = (size_t)(Params.ReflectionsDelay * rate / 1000) + 1;
        LateDelay = EarlyDelay + (size_t)(Params.ReverbDelay * rate / 1000);
        Line.assign(LateDelay + 1, 0.0f);
        At = 0;
        // Comb lengths about 25 to 31 ms in a room of 100 feet, scaled by its size.
        // Every stage of the late field must ring out well within the decay
        // time, or its own decay is what a short room hears (the all-passes
        // alone take 0.17 s to fall by 60 dB): below half a second the combs
        // and the all-passes shorten with the decay time, so that a comb
        // loses no more than about 4 dB a round trip and the all-passes fall
        // by 60 dB within about a third of the decay time.
        const int base[4] = {1116, 1188, 1277, 1356};
        float scale = std::clamp(Params.RoomSize / 100.0f, 0.05f, 1.0f);
        float shorten = std::min(1.0f, Params.DecayTime / 0.5f);
        for (int k = 0; k < 4; k++) {
            size_t length = std::max<size_t>(16, (size_t)(base[k] * scale * shorten));
            Combs[k].assign(length, 0.0f);
            CombAt[k] = 0;
            // Each round trip loses its share of 60 dB over the decay time.
            CombGain[k] = std::pow(10.0f, -3.0f * (float)length / (Params.DecayTime * rate));
        }
        const int passes[2] = {556, 441};
        for (int k = 0; k < 2; k++) {
            size_t length = std::max<size_t>(8, (size_t)(passes[k] * shorten));
            AllPasses[k].assign(length, 0.0f);
            PassAt[k] = 0;
        }
        PassGain = 0.6f * Params.LateDiffusion / 15.0f;
        Low = 0;
    }

    std::atomic<ULONG> Refs{1};
    XAUDIO2FX_REVERB_PARAMETERS Params{};
    float Mix = 1, RoomGain = 1, HighGain = 1, LowStep = 1, EarlyGain = 0, LateGain = 0, PassGain = 0;
    float Low = 0;
    std::vector<float> Line;
    size_t At = 0, EarlyDelay = 1, LateDelay = 1;
    std::vector<float> Combs[4], AllPasses[2];
    size_t CombAt[4] = {}, PassAt[2] = {};
    float CombGain[4] = {};
};

// The low-pass of one send, per destination channel: XAudio2's state-variable
// filter, whose frequency is 2 sin(pi fc / rate). The top, 1.0, passes all:
// it is the default, and there the filter would sit on the edge of ringing
// for ever; a value a rounding away from it (2 sin(pi / 6) in floats) counts
// as the top.
struct SEND_FILTER {
    float Frequency = 1.0f, OneOverQ = 1.0f;
    float Low[8] = {}, Band[8] = {};
    float Apply(int channel, float x) {
        if (Frequency >= 0.9999f) return x;
        float low = Low[channel] + Frequency * Band[channel];
        float high = x - low - OneOverQ * Band[channel];
        Band[channel] += Frequency * high;
        Low[channel] = low;
        return low;
    }
};

class SubmixVoice final : public IXAudio2SubmixVoice {
public:
    SubmixVoice(Engine *engine, int channels, Reverb *effect, bool enabled)
        : Owner(engine), Channels(channels), Effect(effect), Enabled(enabled) {
        Source.Render = [](void *context, float *out, int frames) {
            static_cast<SubmixVoice *>(context)->Render(out, frames);
        };
        Source.Context = this;
        Source.Stage = 1;
        DSoundMixer_AddSource(&Source);
    }
    HRESULT SetVolume(float volume, UINT32) override {
        DSoundMixer_Lock();
        Gain = volume;
        DSoundMixer_Unlock();
        return S_OK;
    }
    void GetVolume(float *volume) override {
        DSoundMixer_Lock();
        *volume = Gain;
        DSoundMixer_Unlock();
    }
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
    HRESULT EnableEffect(UINT32 index, UINT32) override { return Switch(index, true); }
    HRESULT DisableEffect(UINT32 index, UINT32) override { return Switch(index, false); }
    HRESULT SetEffectParameters(UINT32 index, const void *parameters, UINT32 size, UINT32) override {
        if (index != 0 || !Effect) return XAUDIO2_E_INVALID_CALL;
        DSoundMixer_Lock();
        bool ok = Effect->SetParameters(parameters, size);
        DSoundMixer_Unlock();
        return ok ? S_OK : E_INVALIDARG;
    }
    void DestroyVoice() override;
    // What a sender adds in this pass, channel-interleaved; under the mixer mutex.
    float *Input(int frames) {
        size_t need = (size_t)frames * (size_t)Channels;
        if (Pending.size() < need) Pending.resize(need, 0.0f);
        return Pending.data();
    }
    int ChannelCount() const { return Channels; }
    Engine *Owner;

private:
    ~SubmixVoice() = default;
    HRESULT Switch(UINT32 index, bool on) {
        if (index != 0 || !Effect) return XAUDIO2_E_INVALID_CALL;
        DSoundMixer_Lock();
        // A reverb switched on starts from a quiet room.
        if (on && !Enabled) Effect->Reset();
        Enabled = on;
        DSoundMixer_Unlock();
        return S_OK;
    }
    void Render(float *out, int frames);

    int Channels;
    Reverb *Effect;
    bool Enabled;
    float Gain = 1.0f;
    DSOUND_SOURCE Source{};
    std::vector<float> Pending;
};

// Where a source voice sends: the mastering voice (null) or a submix voice,
// with its matrix (source channel major) and filter.
struct VOICE_SEND {
    SubmixVoice *Submix;
    int Channels; // destination channels
    float Matrix[8 * 8];
    bool UseFilter;
    SEND_FILTER Filter;
};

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
    SourceVoice(Engine *engine, const WAVEFORMATEX &format, float maxRatio, IXAudio2VoiceCallback *callback,
                const std::vector<VOICE_SEND> &sends)
        : Owner(engine), Format(format), MaxRatio(maxRatio), Callback(callback), Sends(sends) {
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
    HRESULT SetOutputMatrix(IXAudio2Voice *destination, UINT32 sourceChannels, UINT32 destinationChannels,
                            const float *levels, UINT32) override {
        VOICE_SEND *send = FindSend(destination);
        if (!send || !levels || sourceChannels != Format.nChannels ||
            (int)destinationChannels != send->Channels)
            return XAUDIO2_E_INVALID_CALL;
        Locked([&] { std::copy(levels, levels + sourceChannels * destinationChannels, send->Matrix); });
        return S_OK;
    }
    HRESULT SetOutputFilterParameters(IXAudio2Voice *destination, const XAUDIO2_FILTER_PARAMETERS *parameters,
                                      UINT32) override {
        VOICE_SEND *send = FindSend(destination);
        if (!send || !parameters || !send->UseFilter || parameters->Type != LowPassFilter ||
            !(parameters->Frequency >= 0.0f && parameters->Frequency <= 1.0f) ||
            !(parameters->OneOverQ > 0.0f && parameters->OneOverQ <= 1.5f))
            return XAUDIO2_E_INVALID_CALL;
        Locked([&] {
            send->Filter.Frequency = parameters->Frequency;
            send->Filter.OneOverQ = parameters->OneOverQ;
        });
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
    VOICE_SEND *FindSend(IXAudio2Voice *destination) {
        for (VOICE_SEND &send : Sends)
            if ((send.Submix == nullptr && (destination == nullptr || destination == MasterVoice())) ||
                (send.Submix && destination == send.Submix))
                return &send;
        return nullptr;
    }
    IXAudio2Voice *MasterVoice();

    Engine *Owner;
    WAVEFORMATEX Format;
    float MaxRatio;
    IXAudio2VoiceCallback *Callback;
    std::vector<VOICE_SEND> Sends; // fixed at creation; matrices and filters under the mixer mutex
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
                              IXAudio2VoiceCallback *callback, const XAUDIO2_VOICE_SENDS *sends,
                              const XAUDIO2_EFFECT_CHAIN *effects) override {
        if (!voice) return E_POINTER;
        *voice = nullptr;
        if (!Master) return XAUDIO2_E_INVALID_CALL;
        if (!IsPlayableFormat(format) || (effects && effects->EffectCount > 0)) return E_INVALIDARG;
        if (!(maxRatio > 0.0f)) maxRatio = 2.0f;
        std::vector<VOICE_SEND> routes;
        if (!sends) {
            routes.push_back(DefaultSend(nullptr, format->nChannels, false));
        } else {
            if (sends->SendCount > 0 && !sends->pSends) return E_INVALIDARG;
            for (UINT32 i = 0; i < sends->SendCount; i++) {
                const XAUDIO2_SEND_DESCRIPTOR &d = sends->pSends[i];
                bool filter = (d.Flags & XAUDIO2_SEND_USEFILTER) != 0;
                if (d.pOutputVoice == Master) {
                    routes.push_back(DefaultSend(nullptr, format->nChannels, filter));
                    continue;
                }
                SubmixVoice *submix = AsSubmix(d.pOutputVoice);
                if (!submix) return E_INVALIDARG;
                routes.push_back(DefaultSend(submix, format->nChannels, filter));
            }
        }
        SourceVoice *v = new (std::nothrow)
            SourceVoice(this, *format, std::min(maxRatio, XAUDIO2_MAX_FREQ_RATIO), callback, routes);
        if (!v) return E_OUTOFMEMORY;
        v->Attach();
        *voice = v;
        return S_OK;
    }
    // Submix voices run at the mixer's rate and send to the mastering voice;
    // their chain holds at most one effect, a reverb from CreateAudioReverb
    // that keeps the voice's channel count.
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice **voice, UINT32 channels, UINT32 sampleRate, UINT32, UINT32,
                              const XAUDIO2_VOICE_SENDS *sends,
                              const XAUDIO2_EFFECT_CHAIN *effects) override {
        if (!voice) return E_POINTER;
        *voice = nullptr;
        if (!Master) return XAUDIO2_E_INVALID_CALL;
        if (channels < 1 || channels > 8 || (sampleRate != 0 && sampleRate != DSOUND_MIXER_RATE))
            return E_INVALIDARG;
        if (sends && (sends->SendCount != 1 || !sends->pSends || sends->pSends[0].pOutputVoice != Master))
            return E_INVALIDARG;
        Reverb *effect = nullptr;
        bool enabled = false;
        if (effects && effects->EffectCount > 0) {
            if (effects->EffectCount > 1 || !effects->pEffectDescriptors) return E_INVALIDARG;
            const XAUDIO2_EFFECT_DESCRIPTOR &d = effects->pEffectDescriptors[0];
            effect = dynamic_cast<Reverb *>(d.pEffect);
            if (!effect || d.OutputChannels != channels) return E_INVALIDARG;
            effect->AddRef();
            enabled = d.InitialState != 0;
        }
        SubmixVoice *v = new (std::nothrow) SubmixVoice(this, (int)channels, effect, enabled);
        if (!v) {
            if (effect) effect->Release();
            return E_OUTOFMEMORY;
        }
        DSoundMixer_Lock();
        Submixes.push_back(v);
        DSoundMixer_Unlock();
        *voice = v;
        return S_OK;
    }
    void SubmixDestroyed(SubmixVoice *v) {
        DSoundMixer_Lock();
        Submixes.erase(std::remove(Submixes.begin(), Submixes.end(), v), Submixes.end());
        DSoundMixer_Unlock();
    }
    IXAudio2MasteringVoice *MasterVoice() const { return Master; }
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
    SubmixVoice *AsSubmix(IXAudio2Voice *voice) {
        DSoundMixer_Lock();
        SubmixVoice *found = nullptr;
        for (SubmixVoice *v : Submixes)
            if (static_cast<IXAudio2Voice *>(v) == voice) found = v;
        DSoundMixer_Unlock();
        return found;
    }
    // Without a matrix of the caller's, channel 0 goes left and 1 right (a
    // mono voice to both sides) towards the master, and channel c to channel
    // c of a submix.
    static VOICE_SEND DefaultSend(SubmixVoice *submix, int sourceChannels, bool filter) {
        VOICE_SEND send{};
        send.Submix = submix;
        send.Channels = submix ? submix->ChannelCount() : 2;
        send.UseFilter = filter;
        for (int c = 0; c < sourceChannels; c++)
            for (int d = 0; d < send.Channels; d++)
                send.Matrix[c * send.Channels + d] =
                    submix ? (c == d ? 1.0f : 0.0f) : (sourceChannels == 1 || c == d ? 1.0f : 0.0f);
        return send;
    }
    std::atomic<ULONG> Refs{1};
    bool Opened = false;
    MasteringVoice *Master = nullptr;
    std::vector<SubmixVoice *> Submixes; // under the mixer mutex
};

IXAudio2Voice *SourceVoice::MasterVoice() {
    return Owner->MasterVoice();
}

void SubmixVoice::Render(float *out, int frames) {
    float *in = Input(frames);
    float gain = Gain * Owner->MasterGain;
    for (int i = 0; i < frames; i++) {
        const float *frame = in + (size_t)i * (size_t)Channels;
        float l = frame[0], r = Channels >= 2 ? frame[1] : frame[0];
        if (Effect && Enabled) {
            // The reverb hears the voice's channels as one and answers on each.
            float sum = 0;
            for (int c = 0; c < Channels; c++)
                sum += frame[c];
            l = r = Effect->Process(sum / (float)Channels);
        }
        out[2 * i] += l * gain;
        out[2 * i + 1] += r * gain;
    }
    std::fill(in, in + (size_t)frames * (size_t)Channels, 0.0f);
}

void SubmixVoice::DestroyVoice() {
    // Removal waits for a running pass, so nothing renders it afterwards.
    DSoundMixer_RemoveSource(&Source);
    Owner->SubmixDestroyed(this);
    if (Effect) Effect->Release();
    delete this;
}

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
    float gains[8];
    for (int c = 0; c < channels; c++)
        gains[c] = Volumes[c] * Gain;
    std::vector<float *> inputs(Sends.size(), nullptr);
    for (size_t k = 0; k < Sends.size(); k++)
        if (Sends[k].Submix) inputs[k] = Sends[k].Submix->Input(frames);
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
        float v[8];
        for (int c = 0; c < channels; c++)
            v[c] = DSoundMixer_ReadSample(Format, frame, c);
        uint32_t fraction = (uint32_t)Position;
        if (fraction != 0) {
            // The next frame for the interpolation, from the next buffer at the edge.
            const uint8_t *next = frame;
            if (index + 1 < head.Frames)
                next = frame + Format.nBlockAlign;
            else if (Count > 1)
                next = Queue[(Head + 1) % MAX_QUEUED].Data;
            float frac = (float)fraction * (1.0f / 4294967296.0f);
            for (int c = 0; c < channels; c++)
                v[c] += (DSoundMixer_ReadSample(Format, next, c) - v[c]) * frac;
        }
        for (int c = 0; c < channels; c++)
            v[c] *= gains[c];
        for (size_t k = 0; k < Sends.size(); k++) {
            VOICE_SEND &send = Sends[k];
            for (int d = 0; d < send.Channels; d++) {
                float x = 0;
                for (int c = 0; c < channels; c++)
                    x += v[c] * send.Matrix[c * send.Channels + d];
                if (send.UseFilter) x = send.Filter.Apply(d, x);
                if (send.Submix)
                    inputs[k][(size_t)i * (size_t)send.Channels + (size_t)d] += x;
                else
                    out[2 * i + d] += x * Owner->MasterGain;
            }
        }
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

HRESULT WINAPI CreateAudioReverb(IUnknown **effect) {
    if (!effect) return E_POINTER;
    Reverb *r = new (std::nothrow) Reverb();
    *effect = r;
    if (!r) return E_OUTOFMEMORY;
    // The room of the default parameters until the caller sets its own.
    XAUDIO2FX_REVERB_PARAMETERS p{};
    p.WetDryMix = 100;
    p.ReflectionsDelay = 5;
    p.ReverbDelay = 5;
    p.LateDiffusion = p.EarlyDiffusion = 15;
    p.RoomFilterFreq = 5000;
    p.RoomFilterMain = 0;
    p.RoomFilterHF = 0;
    p.ReflectionsGain = 0;
    p.ReverbGain = 0;
    p.DecayTime = 1;
    p.Density = 100;
    p.RoomSize = 100;
    r->SetParameters(&p, sizeof(p));
    return S_OK;
}

bool XAudio2_GetReverbParameters(IUnknown *effect, XAUDIO2FX_REVERB_PARAMETERS *parameters) {
    Reverb *r = dynamic_cast<Reverb *>(effect);
    if (!r || !parameters) return false;
    DSoundMixer_Lock();
    *parameters = r->Parameters();
    DSoundMixer_Unlock();
    return true;
}

namespace {

struct VECTOR3 {
    float x, y, z;
};

VECTOR3 V(const X3DAUDIO_VECTOR &v) {
    return {v.x, v.y, v.z};
}
VECTOR3 Sub(VECTOR3 a, VECTOR3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
VECTOR3 Add(VECTOR3 a, VECTOR3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
VECTOR3 Scale(VECTOR3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float Dot(VECTOR3 a, VECTOR3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
VECTOR3 Cross(VECTOR3 a, VECTOR3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(VECTOR3 a) {
    return std::sqrt(Dot(a, a));
}

// A piecewise-linear curve over normalised distance; the last point's value
// holds beyond it. Without a curve, `fallback`.
float Curve(const X3DAUDIO_DISTANCE_CURVE *curve, float distance, float fallback) {
    if (!curve || !curve->pPoints || curve->PointCount == 0) return fallback;
    const X3DAUDIO_DISTANCE_CURVE_POINT *p = curve->pPoints;
    if (distance <= p[0].Distance) return p[0].DSPSetting;
    for (UINT32 i = 1; i < curve->PointCount; i++)
        if (distance <= p[i].Distance) {
            float span = p[i].Distance - p[i - 1].Distance;
            float t = span > 0 ? (distance - p[i - 1].Distance) / span : 1.0f;
            return p[i - 1].DSPSetting + t * (p[i].DSPSetting - p[i - 1].DSPSetting);
        }
    return p[curve->PointCount - 1].DSPSetting;
}

// A cone's value at angle a between the axis and the direction: inner inside
// the inner angle's half, outer outside the outer angle's half, linear between.
float ConeValue(const X3DAUDIO_CONE *cone, float a, float inner, float outer) {
    float in = cone->InnerAngle * 0.5f, out = cone->OuterAngle * 0.5f;
    if (a <= in) return inner;
    if (a >= out || out <= in) return outer;
    return inner + (a - in) / (out - in) * (outer - inner);
}

} // namespace

void WINAPI X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER *listener,
                              const X3DAUDIO_EMITTER *emitter, UINT32 flags,
                              X3DAUDIO_DSP_SETTINGS *settings) {
    if (!instance || !listener || !emitter || !settings) return;
    UINT32 mask;
    float speedOfSound;
    std::memcpy(&mask, instance, 4);
    std::memcpy(&speedOfSound, instance + 4, 4);
    const UINT32 sources = std::min<UINT32>(emitter->ChannelCount, 8);
    const UINT32 destinations = settings->DstChannelCount;
    // The listener's frame: ahead, up and, in the left-handed system, right.
    VECTOR3 front = V(listener->OrientFront), top = V(listener->OrientTop);
    VECTOR3 right = Cross(top, front);
    VECTOR3 toEmitter = Sub(V(emitter->Position), V(listener->Position));
    float distance = Length(toEmitter);
    VECTOR3 direction = distance > 1e-7f ? Scale(toEmitter, 1.0f / distance) : front;
    float scaler = emitter->CurveDistanceScaler > 0 ? emitter->CurveDistanceScaler : 1.0f;
    float normalised = distance / scaler;
    // Without a volume curve the level falls with the inverse of the distance.
    float volume = Curve(emitter->pVolumeCurve, normalised, normalised <= 1.0f ? 1.0f : 1.0f / normalised);
    float directLpf = Curve(emitter->pLPFDirectCurve, normalised, 1.0f);
    float reverbLpf = Curve(emitter->pLPFReverbCurve, normalised, 1.0f);
    float reverb = Curve(emitter->pReverbCurve, normalised, 1.0f);
    // The emitter's cone, seen along the line to the listener.
    float emitterAngle;
    // Volume and reverb values of a cone scale, its low-pass values are taken
    // off the coefficient. A cone without extent (outer angle 0) is none: the
    // emitter sounds alike in every direction.
    emitterAngle = std::acos(std::clamp(Dot(V(emitter->OrientFront), Scale(direction, -1.0f)), -1.0f, 1.0f));
    if (emitter->pCone && emitter->pCone->OuterAngle > 0) {
        const X3DAUDIO_CONE *c = emitter->pCone;
        volume *= ConeValue(c, emitterAngle, c->InnerVolume, c->OuterVolume);
        directLpf -= ConeValue(c, emitterAngle, c->InnerLPF, c->OuterLPF);
        reverbLpf -= ConeValue(c, emitterAngle, c->InnerLPF, c->OuterLPF);
        reverb *= ConeValue(c, emitterAngle, c->InnerReverb, c->OuterReverb);
    }
    // The listener's cone, seen along the line to the emitter.
    float listenerAngle = std::acos(std::clamp(Dot(front, direction), -1.0f, 1.0f));
    if (listener->pCone && listener->pCone->OuterAngle > 0) {
        const X3DAUDIO_CONE *c = listener->pCone;
        volume *= ConeValue(c, listenerAngle, c->InnerVolume, c->OuterVolume);
        directLpf -= ConeValue(c, listenerAngle, c->InnerLPF, c->OuterLPF);
        reverbLpf -= ConeValue(c, listenerAngle, c->InnerLPF, c->OuterLPF);
        reverb *= ConeValue(c, listenerAngle, c->InnerReverb, c->OuterReverb);
    }
    if ((flags & X3DAUDIO_CALCULATE_MATRIX) && settings->pMatrixCoefficients) {
        float *m = settings->pMatrixCoefficients;
        std::fill(m, m + sources * destinations, 0.0f);
        // The front speakers: the first two of the mask's channels.
        int left = -1, rightSpeaker = -1, lfe = -1, channel = 0;
        for (UINT32 bit = 1; bit && channel < (int)destinations; bit <<= 1) {
            if (!(mask & bit)) continue;
            if (bit == SPEAKER_FRONT_LEFT) left = channel;
            if (bit == SPEAKER_FRONT_RIGHT) rightSpeaker = channel;
            if (bit == SPEAKER_LOW_FREQUENCY) lfe = channel;
            channel++;
        }
        VECTOR3 emitterRight = Cross(V(emitter->OrientTop), V(emitter->OrientFront));
        for (UINT32 c = 0; c < sources; c++) {
            VECTOR3 at = V(emitter->Position);
            if (sources > 1 && emitter->pChannelAzimuths) {
                float azimuth = emitter->pChannelAzimuths[c];
                at = Add(at, Scale(Add(Scale(emitterRight, std::sin(azimuth)),
                                       Scale(V(emitter->OrientFront), std::cos(azimuth))),
                                   emitter->ChannelRadius));
            }
            VECTOR3 to = Sub(at, V(listener->Position));
            float d = Length(to);
            // Left -1 to right 1; inside the inner radius the direction fades
            // towards the centre, so a voice at the listener is heard in both.
            float side = d > 1e-7f ? Dot(Scale(to, 1.0f / d), right) : 0.0f;
            if (emitter->InnerRadius > 0 && d < emitter->InnerRadius) side *= d / emitter->InnerRadius;
            float angle = ((std::clamp(side, -1.0f, 1.0f) + 1.0f) * 0.25f) * (float)M_PI;
            if (left >= 0 && rightSpeaker >= 0) {
                m[c * destinations + (UINT32)left] = std::cos(angle) * volume;
                m[c * destinations + (UINT32)rightSpeaker] = std::sin(angle) * volume;
            } else if (destinations > 0) {
                m[c * destinations] = volume;
            }
            if (lfe >= 0 && (flags & X3DAUDIO_CALCULATE_REDIRECT_TO_LFE))
                m[c * destinations + (UINT32)lfe] = Curve(emitter->pLFECurve, normalised, 1.0f) * volume;
        }
    }
    if ((flags & X3DAUDIO_CALCULATE_DELAY) && settings->pDelayTimes) {
        // The far ear hears a side voice up to 0.7 ms later.
        float side = Dot(direction, right);
        for (UINT32 d = 0; d < destinations; d++)
            settings->pDelayTimes[d] = 0.0f;
        if (destinations >= 2) settings->pDelayTimes[side < 0 ? 1 : 0] = std::fabs(side) * 0.7f;
    }
    if (flags & X3DAUDIO_CALCULATE_LPF_DIRECT)
        settings->LPFDirectCoefficient = std::clamp(directLpf, 0.0f, 1.0f);
    if (flags & X3DAUDIO_CALCULATE_LPF_REVERB)
        settings->LPFReverbCoefficient = std::clamp(reverbLpf, 0.0f, 1.0f);
    if (flags & X3DAUDIO_CALCULATE_REVERB) settings->ReverbLevel = std::clamp(reverb, 0.0f, 2.0f);
    // Speeds along the line between them, positive when they close in.
    float emitterSpeed = -Dot(V(emitter->Velocity), direction);
    float listenerSpeed = Dot(V(listener->Velocity), direction);
    settings->EmitterVelocityComponent = emitterSpeed;
    settings->ListenerVelocityComponent = listenerSpeed;
    if (flags & X3DAUDIO_CALCULATE_DOPPLER) {
        float limit = speedOfSound * 0.5f, scale = emitter->DopplerScaler;
        float ve = std::clamp(emitterSpeed * scale, -limit, limit);
        float vl = std::clamp(listenerSpeed * scale, -limit, limit);
        settings->DopplerFactor = (speedOfSound + vl) / (speedOfSound - ve);
    }
    if (flags & X3DAUDIO_CALCULATE_EMITTER_ANGLE) settings->EmitterToListenerAngle = emitterAngle;
    settings->EmitterToListenerDistance = distance;
}

namespace {

#define PROC(name)                                                                                           \
    { #name, Platform_ProcAddress(&name) }

const PLATFORM_PROC kXAudio28Procs[] = {PROC(XAudio2Create), PROC(CreateAudioReverb),
                                        PROC(X3DAudioInitialize), PROC(X3DAudioCalculate)};

#undef PROC

} // namespace

extern const PLATFORM_MODULE g_XAudio28Module = {
    "xaudio2_8.dll", kXAudio28Procs, (int)(sizeof(kXAudio28Procs) / sizeof(kXAudio28Procs[0])), nullptr};
