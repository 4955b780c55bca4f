// The platform side of the sound buffers: DirectSound secondary buffers,
// their volume and pan in DirectSound's units, and the 3D emulation; or,
// when the device runs on XAudio2, source voices fed from the engine's own
// sample memory by a voice callback.
#include "core/memory.h"
#include "sound/sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// GETCURRENTPOSITION2 gives position reporting, GLOBALFOCUS keeps the buffer audible when the
// window is not in front, and the rest give volume, pan and frequency control.
constexpr DWORD BUFFER_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
// The fallback keeps only volume and pan control, so SetFrequency on such a buffer fails.
constexpr DWORD BUFFER_FLAGS_RETRY = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;

// Converts a gain to hundredths of a decibel, 2000 * log10(gain): 0.5 gives -602 and 1 gives 0. A
// gain of 0 or less gives -10000.
int GainToCentibels(double gain) {
    if (gain <= 0.0) return -10000;
    return (int)(2000.0 * std::log10(gain));
}

bool OnXAudio2() {
    return SOUNDDEVICE.XAudio2 != nullptr;
}

// Feeds a source voice piece by piece from the buffer's samples. Runs on
// the mixer's thread; it touches only the positions and, at the end of the
// data, stops the buffer.
void FeedVoice(SOUNDBUFFER *b, UINT32 required) {
    int submit = SoundBuf_LoadShared(&b->EngineSubmitPosition);
    if (required == 0) return;
    // Each piece holds at most a sixtieth of a second, which is 735 frames at 44100 Hz and never
    // below one frame.
    int limit = (int)b->Format.nSamplesPerSec / 60;
    if (limit < 1) limit = 1;
    const uint8_t *data =
        (const uint8_t *)(b->Samples->SecondArea ? b->Samples->SecondArea : b->Samples->FirstArea);
    // Uses VoiceChannels, not Format.nChannels: a mono source promoted to stereo reads its stereo
    // copy, so each frame is twice the mono size while SampleNum still counts frames.
    UINT32 bytesPerFrame = (UINT32)b->Format.wBitsPerSample * (UINT32)b->VoiceChannels / 8;
    UINT32 sum = 0;
    while (sum < required) {
        // At the end of the data a looping buffer wraps to frame 0. Otherwise the buffer stops,
        // which clears EnginePlaying from this thread.
        if (submit >= b->SampleNum) {
            // An empty buffer would loop here for ever.
            if (!SoundBuf_LoadShared(&b->Loop) || b->SampleNum <= 0) {
                SoundBuf_Stop(b, 0);
                break;
            }
            submit = 0;
        }
        UINT32 frames = (UINT32)std::min(b->SampleNum - submit, limit);
        UINT32 bytes = frames * bytesPerFrame;
        // A piece larger than required is cut to whole frames of required: 1000 bytes of 16-bit
        // stereo is 250 frames, not 735. Less than one frame ends the pass.
        if (bytes > required) {
            frames = required / bytesPerFrame;
            if (frames == 0) break;
            bytes = frames * bytesPerFrame;
        }
        XAUDIO2_BUFFER piece{};
        piece.AudioBytes = bytes;
        piece.pAudioData = data + (size_t)submit * bytesPerFrame;
        piece.pContext = b;
        // A failed submit ends the pass, and the stored submit position covers only the pieces
        // already queued.
        if (FAILED(b->XA2Voice->SubmitSourceBuffer(&piece, nullptr))) break;
        submit += (int)frames;
        sum += bytes;
    }
    // Only the submit position advances here; EnginePosition follows in OnBufferEnd.
    SoundBuf_StoreShared(&b->EngineSubmitPosition, submit);
}

// Channel gains of the engine's volumes and pan.
void ComputeVoiceGains(const SOUNDBUFFER *buffer, float *gains) {
    for (int i = 0; i < SOUND_MAX_CHANNELS; i++)
        gains[i] = (float)std::pow(10.0, buffer->Volume[i] / 2000.0);
    // Pan applies only to mono and stereo, judged by the record's format, so a mono source on a
    // stereo voice is panned too. A pan of -2000 scales the right gain by 0.1, and +2000 scales
    // the left.
    if (buffer->Format.nChannels <= 2) {
        if (buffer->Pan < 0) gains[1] *= (float)std::pow(10.0, buffer->Pan / 2000.0);
        if (buffer->Pan > 0) gains[0] *= (float)std::pow(10.0, -buffer->Pan / 2000.0);
    }
}

// The settings may come from another record: CreateVoice passes the source, because
// SoundBuf_Create copies the source's settings into the new record only after the platform buffer
// is made.
int ApplyVoiceVolumePan(SOUNDBUFFER *buffer, const SOUNDBUFFER *settings) {
    float gains[SOUND_MAX_CHANNELS];
    ComputeVoiceGains(settings, gains);
    return SUCCEEDED(buffer->XA2Voice->SetChannelVolumes((UINT32)buffer->VoiceChannels, gains, 0)) ? 0 : -1;
}

int SetVoiceFrequency(SOUNDBUFFER *buffer, DWORD frequency) {
    // The ratio is taken to the format's rate, so 22050 on a 44100 Hz format gives 0.5 and 0 gives
    // 1. Voices are created with a maximum ratio of 2.
    float ratio = frequency == 0 ? 1.0f : (float)frequency / (float)buffer->Format.nSamplesPerSec;
    return SUCCEEDED(buffer->XA2Voice->SetFrequencyRatio(ratio, 0)) ? 0 : -1;
}

} // namespace

// The voice callback of one buffer: feeds it at each pass and moves its
// position when a piece has played.
struct SOUNDBUFFER_CALLBACK final : IXAudio2VoiceCallback {
    explicit SOUNDBUFFER_CALLBACK(SOUNDBUFFER *buffer) : Buffer(buffer) {}
    void OnVoiceProcessingPassStart(UINT32 bytesRequired) override { FeedVoice(Buffer, bytesRequired); }
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void *) override {}
    // EnginePosition takes the submit position, which is the end of everything queued so far, not
    // just the end of the piece that finished.
    void OnBufferEnd(void *) override {
        SoundBuf_StoreShared(&Buffer->EnginePosition, SoundBuf_LoadShared(&Buffer->EngineSubmitPosition));
    }
    void OnLoopEnd(void *) override {}
    void OnVoiceError(void *, HRESULT) override {}
    // The callback does not own this record; the buffer owns the callback and deletes it after
    // destroying its voice.
    SOUNDBUFFER *Buffer;
};

namespace {

// A buffer shares its source's format and length when it copies one, else
// takes the format given; false when there is neither.
bool ChooseFormat(const WAVEFORMATEX *format, const SOUNDBUFFER *source, WAVEFORMATEX *f, int *size) {
    if (source) {
        *f = source->Format;
        *size = source->Format.nBlockAlign * source->SampleNum;
        return true;
    }
    if (!format) return false;
    *f = *format;
    return true;
}

// The submix is destroyed before the effect it holds is released. Both pointers are cleared, so a
// repeated call does nothing.
void ReleaseReverbSubmix(SOUNDBUFFER *buffer) {
    if (buffer->XA2Submix) buffer->XA2Submix->DestroyVoice();
    if (buffer->XA2Reverb) buffer->XA2Reverb->Release();
    buffer->XA2Submix = nullptr;
    buffer->XA2Reverb = nullptr;
}

// A 3D voice's reverb: a submix voice of the voice's channels whose effect
// holds preset 0, switched off until the voice plays.
bool CreateReverbSubmix(SOUNDBUFFER *buffer, int channels) {
    // Without the reverb factory this fails, and so does the creation of any 3D voice.
    if (!SOUNDDEVICE.CreateAudioReverbFunc || FAILED(SOUNDDEVICE.CreateAudioReverbFunc(&buffer->XA2Reverb)))
        return false;
    XAUDIO2_EFFECT_DESCRIPTOR effect = {buffer->XA2Reverb, TRUE, (UINT32)channels};
    XAUDIO2_EFFECT_CHAIN chain = {1, &effect};
    // The submix has the voice's channel count and runs at the output rate. The effect starts
    // enabled in the chain and is disabled below once its parameters are set.
    if (FAILED(SOUNDDEVICE.XAudio2->CreateSubmixVoice(&buffer->XA2Submix, (UINT32)channels,
                                                      (UINT32)SOUNDSYS.OutputSampleRate, 0, 0, nullptr,
                                                      &chain))) {
        ReleaseReverbSubmix(buffer);
        return false;
    }
    // Each buffer holds its own copy of the preset's parameters.
    buffer->XA2ReverbParams = SOUNDDEVICE.ReverbPresets[0];
    if (FAILED(buffer->XA2Submix->SetEffectParameters(0, &buffer->XA2ReverbParams,
                                                      sizeof(buffer->XA2ReverbParams), 0))) {
        ReleaseReverbSubmix(buffer);
        return false;
    }
    // SoundBufferPlatform_Play enables the effect, and Stop or CheckReverbStop disables it again.
    buffer->XA2Submix->DisableEffect(0, 0);
    return true;
}

// Steps run in this order: format, the reverb submix for 3D, mono promotion, samples, callback,
// then the source voice. A failed voice creation undoes the callback, the samples and the submix.
int CreateVoice(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source, int is3D) {
    WAVEFORMATEX f;
    if (!ChooseFormat(format, source, &f, &size)) return -1;
    // A mono source plays as stereo, the unlock writing the stereo copy; a 3D
    // voice keeps its channels, which the 3D matrix places.
    int secondArea = 0;
    if (is3D && !CreateReverbSubmix(buffer, f.nChannels)) return -1;
    if (f.nChannels == 1 && !is3D) {
        f.nChannels = 2;
        // 16-bit mono at 44100 Hz becomes a 4-byte block and 176400 bytes a second, while the
        // record keeps the mono format.
        f.nBlockAlign = (WORD)(f.wBitsPerSample * 2 / 8);
        f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
        // A second area of twice the size holds the stereo copy that the unlock writes and the
        // feeding reads.
        secondArea = 1;
    }
    buffer->VoiceChannels = f.nChannels;
    if (source) {
        if (!source->Samples) return -1;
        buffer->Samples = SoundBuf_AddSamplesRef(source->Samples);
    } else {
        buffer->Samples = SoundBuf_AllocSamples(size, secondArea);
        if (!buffer->Samples) return -1;
    }
    buffer->XA2Callback = new (std::nothrow) SOUNDBUFFER_CALLBACK(buffer);
    IXAudio2SourceVoice *voice = nullptr;
    XAUDIO2_SEND_DESCRIPTOR targets[2] = {{XAUDIO2_SEND_USEFILTER, SOUNDDEVICE.MasteringVoice},
                                          {XAUDIO2_SEND_USEFILTER, buffer->XA2Submix}};
    // Only a 3D voice gets these sends, to the mastering voice and to its reverb submix; other
    // voices use the default output.
    XAUDIO2_VOICE_SENDS sends = {2, targets};
    if (!buffer->XA2Callback ||
        FAILED(SOUNDDEVICE.XAudio2->CreateSourceVoice(&voice, &f, 0, 2.0f, buffer->XA2Callback,
                                                      is3D ? &sends : nullptr, nullptr))) {
        delete buffer->XA2Callback;
        buffer->XA2Callback = nullptr;
        if (--buffer->Samples->RefCount == 0) Memory_Free(buffer->Samples);
        buffer->Samples = nullptr;
        ReleaseReverbSubmix(buffer);
        return -1;
    }
    buffer->XA2Voice = voice;
    buffer->DSBuffer = nullptr;
    // A factor of 1 and a side of 0 leave the gains unchanged in
    // SoundBufferPlatform_ComputeVolumePan.
    buffer->Volume3DFactor = 1.0f;
    buffer->Side3D = 0.0f;
    // A voice made from a source takes the source's pan, volumes and frequency, while a fresh one
    // keeps the voice's defaults.
    if (source) {
        ApplyVoiceVolumePan(buffer, source);
        SetVoiceFrequency(buffer, source->Frequency == -1 ? 0 : (DWORD)source->Frequency);
    }
    return 0;
}

} // namespace

int SoundBufferPlatform_Create(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source,
                               int is3D) {
    // XAudio2 is used first when present; with neither device the call fails.
    if (OnXAudio2()) return CreateVoice(buffer, size, format, source, is3D);
    if (!SOUNDDEVICE.DirectSound) return -1;
    WAVEFORMATEX f;
    if (!ChooseFormat(format, source, &f, &size)) return -1;
    // A copy of a sound plays the same samples: a duplicate shares them with
    // its source instead of holding a second copy, yet plays, stops, pans and
    // changes volume on its own. When the device cannot duplicate, a fresh
    // buffer of the same size and format takes its place.
    IDirectSoundBuffer *ds = nullptr;
    if (!source || !source->DSBuffer ||
        FAILED(SOUNDDEVICE.DirectSound->DuplicateSoundBuffer(source->DSBuffer, &ds))) {
        // Software buffers are used when the device asks for them, otherwise static buffers.
        DWORD location = SOUNDDEVICE.SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = BUFFER_FLAGS | location;
        desc.dwBufferBytes = (DWORD)size;
        desc.lpwfxFormat = &f;
        ds = nullptr;
        // If the full set of capabilities is refused, one retry asks only for volume and pan
        // control.
        if (FAILED(SOUNDDEVICE.DirectSound->CreateSoundBuffer(&desc, &ds, nullptr))) {
            desc.dwFlags = BUFFER_FLAGS_RETRY | location;
            if (FAILED(SOUNDDEVICE.DirectSound->CreateSoundBuffer(&desc, &ds, nullptr))) return -1;
        }
    }
    buffer->DSBuffer = ds;
    // There is no mono promotion on this path, so the voice channels are the format's.
    buffer->VoiceChannels = f.nChannels;
    buffer->Volume3DFactor = 1.0f;
    buffer->Side3D = 0.0f;
    return 0;
}

int SoundBufferPlatform_Release(SOUNDBUFFER *buffer) {
    if (buffer->XA2Voice) {
        // Destroying waits for a running pass, so the callback is unused after.
        buffer->XA2Voice->DestroyVoice();
        buffer->XA2Voice = nullptr;
        delete buffer->XA2Callback;
        buffer->XA2Callback = nullptr;
        ReleaseReverbSubmix(buffer);
    }
    if (buffer->DSBuffer) {
        buffer->DSBuffer->Release();
        buffer->DSBuffer = nullptr;
    }
    return 0;
}

int SoundBufferPlatform_IsValid(SOUNDBUFFER *buffer) {
    return buffer->DSBuffer || buffer->XA2Voice ? 1 : 0;
}

int SoundBufferPlatform_IsPlaying(SOUNDBUFFER *buffer) {
    // On XAudio2 this reads the flag set by Play, Stop and FeedVoice at the end of the data; on
    // DirectSound it reads the buffer's status.
    if (buffer->XA2Voice) return SoundBuf_LoadShared(&buffer->EnginePlaying);
    if (!buffer->DSBuffer) return -1;
    DWORD status = 0;
    if (FAILED(buffer->DSBuffer->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int SoundBufferPlatform_Lock(SOUNDBUFFER *buffer, DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2,
                             DWORD *n2) {
    // A result of 2 tells SoundBuf_Lock to hand out pointers into the engine's FirstArea.
    if (buffer->XA2Voice) return 2;
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Lock(offset, bytes, p1, n1, p2, n2, 0)) ? 0 : -1;
}

namespace {

// The stereo copy of mono samples of B bytes: each sample twice.
template <int B> void DuplicateSamples(const uint8_t *from, DWORD bytes, uint8_t *to) {
    // A trailing partial sample is skipped; with B = 2, samples a b c in 6 bytes become a a b b c
    // c in 12.
    for (DWORD i = 0; i + B <= bytes; i += B) {
        std::memcpy(to + 2 * i, from + i, B);
        std::memcpy(to + 2 * i + B, from + i, B);
    }
}

} // namespace

int SoundBufferPlatform_Unlock(SOUNDBUFFER *buffer, void *p1, DWORD n1, void *p2, DWORD n2) {
    // On XAudio2 the caller wrote mono samples into FirstArea. If a second area exists, each
    // written region is copied to twice its offset there, so FirstArea + 100 goes to SecondArea +
    // 200; without one, the voice reads FirstArea and nothing is done.
    if (buffer->XA2Voice) {
        SOUNDBUFFER_SAMPLES *samples = buffer->Samples;
        if (!samples || !samples->SecondArea) return 0;
        const uint8_t *first = (const uint8_t *)samples->FirstArea;
        void *regions[2] = {p1, p2};
        DWORD sizes[2] = {n1, n2};
        for (int r = 0; r < 2; r++) {
            if (!regions[r]) continue;
            const uint8_t *from = (const uint8_t *)regions[r];
            size_t at = (size_t)(from - first);
            uint8_t *to = (uint8_t *)samples->SecondArea + 2 * at;
            // Only 8, 16, 24 and 32 bits are copied; any other depth leaves the stereo copy
            // unchanged.
            switch (buffer->Format.wBitsPerSample) {
            case 8:
                DuplicateSamples<1>(from, sizes[r], to);
                break;
            case 16:
                DuplicateSamples<2>(from, sizes[r], to);
                break;
            case 24:
                DuplicateSamples<3>(from, sizes[r], to);
                break;
            case 32:
                DuplicateSamples<4>(from, sizes[r], to);
                break;
            }
        }
        return 0;
    }
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Unlock(p1, n1, p2, n2)) ? 0 : -1;
}

int SoundBufferPlatform_Play(SOUNDBUFFER *buffer, int loop) {
    if (buffer->XA2Voice) {
        // The flag is raised before Start. If it were set after, a first pass that hits the end of
        // the data and clears it would be overwritten, leaving the buffer reported as playing.
        SoundBuf_StoreShared(&buffer->EnginePlaying, 1);
        if (FAILED(buffer->XA2Voice->Start(0, 0))) return -1;
        // The voice loops by the Loop field that FeedVoice reads, not by the loop argument.
        // StopState 1 arms the reverb tail check.
        if (buffer->XA2Submix) buffer->XA2Submix->EnableEffect(0, 0);
        buffer->StopState = 1;
        return 0;
    }
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? 0 : -1;
}

int SoundBufferPlatform_Stop(SOUNDBUFFER *buffer, int reverbToo) {
    if (buffer->XA2Voice) {
        // Queued pieces stay queued, since only SetPosition flushes them. Without reverbToo the
        // reverb rings on until CheckReverbStop turns it off.
        buffer->XA2Voice->Stop(0, 0);
        if (reverbToo && buffer->XA2Submix) buffer->XA2Submix->DisableEffect(0, 0);
        SoundBuf_StoreShared(&buffer->EnginePlaying, 0);
        return 0;
    }
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Stop()) ? 0 : -1;
}

int SoundBufferPlatform_GetPosition(SOUNDBUFFER *buffer, DWORD *play, DWORD *write) {
    if (buffer->XA2Voice) return 2;
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->GetCurrentPosition(play, write)) ? 0 : -1;
}

int SoundBufferPlatform_SetPosition(SOUNDBUFFER *buffer, DWORD position) {
    if (buffer->XA2Voice) {
        // 4000 bytes with a 4-byte block gives frame 1000. The flush drops queued pieces, so the
        // next pass feeds from there.
        int frame = buffer->Format.nBlockAlign ? (int)(position / buffer->Format.nBlockAlign) : 0;
        SoundBuf_StoreShared(&buffer->EnginePosition, frame);
        SoundBuf_StoreShared(&buffer->EngineSubmitPosition, frame);
        return SUCCEEDED(buffer->XA2Voice->FlushSourceBuffers()) ? 0 : -1;
    }
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->SetCurrentPosition(position)) ? 0 : -1;
}

int SoundBufferPlatform_GetFrequency(SOUNDBUFFER *buffer, DWORD *frequency) {
    if (buffer->XA2Voice) return 2;
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->GetFrequency(frequency)) ? 0 : -1;
}

int SoundBufferPlatform_SetFrequency(SOUNDBUFFER *buffer, DWORD frequency) {
    if (buffer->XA2Voice) return SetVoiceFrequency(buffer, frequency);
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->SetFrequency(frequency)) ? 0 : -1;
}

// DirectSound takes one volume and one pan, so the channel volumes are folded into them. Three or
// more channels use only Volume[0], clamped to -10000..0, and Pan.
void SoundBufferPlatform_ComputeVolumePan(const SOUNDBUFFER *buffer, int *volume, int *pan) {
    int channels = std::min<int>(buffer->Format.nChannels, SOUND_MAX_CHANNELS);
    if (channels >= 3) {
        *volume = std::clamp(buffer->Volume[0], -10000, 0);
        *pan = buffer->Pan;
        return;
    }
    int l = buffer->Volume[0], r = buffer->Volume[1];
    // For 3D, the side and distance factor scale linear gains. Side3D -0.5 halves the left gain,
    // and with a factor of 0.5 a full-level left ends at 0.25, which is -1204.
    if (buffer->Is3D) {
        double gl = std::pow(10.0, l / 2000.0), gr = std::pow(10.0, r / 2000.0);
        if (buffer->Side3D < 0) gl *= 1.0 + buffer->Side3D;
        if (buffer->Side3D > 0) gr *= 1.0 - buffer->Side3D;
        gl *= buffer->Volume3DFactor;
        gr *= buffer->Volume3DFactor;
        l = GainToCentibels(gl);
        r = GainToCentibels(gr);
    }
    l = std::clamp(l, -10000, 0);
    r = std::clamp(r, -10000, 0);
    int leftScale, rightScale;
    // The pan shrinks the other side's scale, measured up from -10000. With both sides at -1000
    // and pan 5000, the left gives 9000 * 5000 / 10000 = 4500 and the right gives 9000.
    if (buffer->Pan < 0) {
        leftScale = 10000;
        rightScale = buffer->Pan + 10000;
    } else {
        leftScale = 10000 - buffer->Pan;
        rightScale = 10000;
    }
    int lp = (l + 10000) * leftScale / 10000, rp = (r + 10000) * rightScale / 10000;
    // The louder side becomes the volume and the ratio of the two becomes the pan; the divisor is
    // the larger value, so it is above 0. The example above gives volume -1000 and pan 10000 -
    // 10000 / 9000 * 4500 = 5000, and l 0, r -2000, pan 0 gives volume 0 and pan -2000.
    if (rp < lp) {
        *volume = lp - 10000;
        *pan = (int)(10000.0f / (float)lp * (float)rp) - 10000;
    } else if (lp < rp) {
        *volume = rp - 10000;
        *pan = 10000 - (int)(10000.0f / (float)rp * (float)lp);
    } else {
        *volume = lp - 10000;
        *pan = 0;
    }
}

int SoundBufferPlatform_ApplyVolumePan(SOUNDBUFFER *buffer) {
    // XAudio2 uses per-channel gains. DirectSound gets the pan first, and a failed pan skips the
    // volume.
    if (buffer->XA2Voice) return ApplyVoiceVolumePan(buffer, buffer);
    if (!buffer->DSBuffer) return -1;
    int volume, pan;
    SoundBufferPlatform_ComputeVolumePan(buffer, &volume, &pan);
    if (FAILED(buffer->DSBuffer->SetPan(pan))) return -1;
    if (FAILED(buffer->DSBuffer->SetVolume(volume))) return -1;
    return 0;
}

namespace {

// These X3DAudio distance curves map distance / CurveDistanceScaler to a factor. Volume falls
// linearly to 0 at the scaler, so with a scaler of 14 a sound 7 away is at 0.5; LFE is gone by a
// quarter, and reverb rises from 0.5 to 1 at 0.75, then falls to 0.
X3DAUDIO_DISTANCE_CURVE_POINT kVolumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE_POINT kLfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE_POINT kReverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE kVolumeCurve = {kVolumePoints, 2};
X3DAUDIO_DISTANCE_CURVE kLfeCurve = {kLfePoints, 3};
X3DAUDIO_DISTANCE_CURVE kReverbCurve = {kReverbPoints, 3};

// The emitter's cone and azimuth pointers point into this buffer's record, so a copied emitter
// must be re-pointed, as Init3D does. ChannelCount comes from Format, which SoundBuf_Create sets
// before it calls Init3D.
void InitEmitter(SOUNDBUFFER *buffer) {
    X3DAUDIO_EMITTER &e = buffer->Emitter;
    e = X3DAUDIO_EMITTER{};
    buffer->EmitterCone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    e.pCone = &buffer->EmitterCone;
    e.OrientFront = {0, 0, 1};
    e.OrientTop = {0, 1, 0};
    e.InnerRadius = 2.0f;
    e.InnerRadiusAngle = (float)M_PI / 4.0f;
    e.ChannelCount = buffer->Format.nChannels;
    e.ChannelRadius = 0.1f;
    std::fill(buffer->EmitterAzimuths, buffer->EmitterAzimuths + 8, 0.0f);
    e.pChannelAzimuths = buffer->EmitterAzimuths;
    e.pVolumeCurve = &kVolumeCurve;
    e.pLFECurve = &kLfeCurve;
    e.pReverbCurve = &kReverbCurve;
    e.CurveDistanceScaler = 14.0f;
    e.DopplerScaler = 1.0f;
}

// X3DAudio's answer for the buffer's emitter as the listener hears it:
// the Doppler factor as the frequency ratio, the matrix towards the
// mastering voice, the reverb level towards the submix and both filters.
int ApplyVoice3D(SOUNDBUFFER *buffer) {
    if (!SOUNDDEVICE.X3DAudioCalculateFunc) return -1;
    X3DAUDIO_EMITTER &e = buffer->Emitter;
    e.Position = {buffer->Position3D[0], buffer->Position3D[1], buffer->Position3D[2]};
    e.Velocity = {buffer->Velocity3D[0], buffer->Velocity3D[1], buffer->Velocity3D[2]};
    // Radius3D is the curve scaler, and a value of 0 or less falls back to 14.
    e.CurveDistanceScaler = buffer->Radius3D > 0 ? buffer->Radius3D : 14.0f;
    // The device listener is refreshed from the engine's listener on each call; its top vector is
    // not set here.
    X3DAUDIO_LISTENER &l = SOUNDDEVICE.Listener;
    const SOUND_LISTENER &engine = SOUNDSYS.Listener;
    l.Position = {engine.Position[0], engine.Position[1], engine.Position[2]};
    l.OrientFront = {engine.Front[0], engine.Front[1], engine.Front[2]};
    l.Velocity = {engine.Velocity[0], engine.Velocity[1], engine.Velocity[2]};
    float matrix[256] = {};
    float delays[8] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    dsp.pDelayTimes = delays;
    dsp.SrcChannelCount = buffer->Format.nChannels;
    dsp.DstChannelCount = (UINT32)SOUNDDEVICE.OutputChannels;
    // The Doppler factor is asked for too, since it becomes the frequency ratio.
    UINT32 flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DELAY | X3DAUDIO_CALCULATE_LPF_DIRECT |
                   X3DAUDIO_CALCULATE_LPF_REVERB | X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
    // Low frequencies go to the LFE speaker only when the output has one.
    if (SOUNDDEVICE.OutputChannelMask & SPEAKER_LOW_FREQUENCY) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
    SOUNDDEVICE.X3DAudioCalculateFunc(SOUNDDEVICE.X3DInstance, &l, &e, flags, &dsp);
    IXAudio2SourceVoice *v = buffer->XA2Voice;
    // The Doppler factor replaces the ratio that SetVoiceFrequency set, so a 3D voice's frequency
    // follows Doppler after each apply.
    if (FAILED(v->SetFrequencyRatio(dsp.DopplerFactor, 0))) return -1;
    if (FAILED(v->SetOutputMatrix(SOUNDDEVICE.MasteringVoice, dsp.SrcChannelCount, dsp.DstChannelCount,
                                  matrix, 0)))
        return -1;
    if (buffer->XA2Submix) {
        float reverb[64];
        UINT32 n = dsp.SrcChannelCount;
        // Every source channel feeds every submix channel at the same reverb level; 64 floats hold
        // n * n for up to 8 channels.
        std::fill(reverb, reverb + n * n, dsp.ReverbLevel);
        v->SetOutputMatrix(buffer->XA2Submix, n, n, reverb, 0);
        // A coefficient c becomes the filter frequency 2 sin(π/6 * c), so 1 gives 1.0, 0.5 gives
        // about 0.52 and 0 gives 0. The results of the submix calls are ignored; only the ratio
        // and the direct matrix can fail this function.
        XAUDIO2_FILTER_PARAMETERS wet = {
            LowPassFilter, 2.0f * std::sin((float)M_PI / 6.0f * dsp.LPFReverbCoefficient), 1.0f};
        v->SetOutputFilterParameters(buffer->XA2Submix, &wet, 0);
    }
    XAUDIO2_FILTER_PARAMETERS direct = {LowPassFilter,
                                        2.0f * std::sin((float)M_PI / 6.0f * dsp.LPFDirectCoefficient), 1.0f};
    v->SetOutputFilterParameters(SOUNDDEVICE.MasteringVoice, &direct, 0);
    return 0;
}

} // namespace

int SoundBufferPlatform_Init3D(SOUNDBUFFER *buffer, SOUNDBUFFER *source, int is3D) {
    if (!is3D) return 0;
    // The emitter is copied whole, then its cone and azimuth pointers are moved to this record;
    // left alone, they would point into the source.
    if (source) {
        std::memcpy(buffer->Platform3D, source->Platform3D, sizeof(buffer->Platform3D));
        buffer->Radius3D = source->Radius3D;
        buffer->Further3D = source->Further3D;
        buffer->Emitter = source->Emitter;
        buffer->EmitterCone = source->EmitterCone;
        std::memcpy(buffer->EmitterAzimuths, source->EmitterAzimuths, sizeof(buffer->EmitterAzimuths));
        buffer->Emitter.pCone = &buffer->EmitterCone;
        buffer->Emitter.pChannelAzimuths = buffer->EmitterAzimuths;
        return 0;
    }
    InitEmitter(buffer);
    // Cone inner and outer angle, inner and outer volume.
    buffer->Platform3D[0] = 0.0f;
    buffer->Platform3D[1] = 0.0f;
    buffer->Platform3D[2] = 0.0f;
    buffer->Platform3D[3] = 1.0f;
    buffer->Radius3D = 14.0f;
    buffer->Further3D = 2.0f;
    return 0;
}

int SoundBufferPlatform_Set3DPosition(SOUNDBUFFER *, const float *) {
    return 0; // the record holds the position the emulation reads
}
// The record already holds the velocity. XAudio2 reads it in ApplyVoice3D, while the DirectSound
// emulation uses only position.
int SoundBufferPlatform_Set3DVelocity(SOUNDBUFFER *, const float *) {
    return 0;
}
int SoundBufferPlatform_Set3DRadius(SOUNDBUFFER *, float) {
    return 0;
}

int SoundBufferPlatform_Apply3D(SOUNDBUFFER *buffer) {
    // In the DirectSound emulation, distance falls linearly to 0 at Radius3D, so r 7 with radius
    // 14 gives 0.5.
    if (buffer->XA2Voice) return ApplyVoice3D(buffer);
    const SOUND_LISTENER &l = SOUNDSYS.Listener;
    float d[3] = {buffer->Position3D[0] - l.Position[0], buffer->Position3D[1] - l.Position[1],
                  buffer->Position3D[2] - l.Position[2]};
    float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The floor keeps the division defined; a sound on the listener gets n = 0, dot 0 and an angle
    // of π.
    if (r < 1e-13f) r = 1e-13f;
    float distance = r <= buffer->Radius3D ? 1.0f - r / buffer->Radius3D : 0.0f;
    float n[3] = {d[0] / r, d[1] / r, d[2] / r};
    float dot = std::clamp(n[0] * l.Front[0] + n[1] * l.Front[1] + n[2] * l.Front[2], -1.0f, 1.0f);
    // The angle is doubled to compare with the listener's full cone angles, so 60° off front gives
    // 120° (2.094). With inner π/2, outer π and volumes 1 and 0.5, the cone gain is 1 - 0.333 *
    // 0.5 = 0.833.
    float a = 2.0f * std::acos(dot);
    float cone;
    if (a < l.InnerAngle)
        cone = l.InnerVolume;
    else if (a > l.OuterAngle)
        cone = l.OuterVolume;
    else
        cone = l.InnerVolume +
               (a - l.InnerAngle) / (l.OuterAngle - l.InnerAngle) * (l.OuterVolume - l.InnerVolume);
    buffer->Volume3DFactor = cone * distance;
    float side = n[0] * l.Side[0] + n[1] * l.Side[1] + n[2] * l.Side[2];
    // Clamping to ±0.8 means ComputeVolumePan never scales an ear below 0.2.
    buffer->Side3D = std::clamp(side, -0.8f, 0.8f);
    return SoundBufferPlatform_ApplyVolumePan(buffer);
}

// A stopped 3D voice's reverb rings on for 3 seconds, then is switched off.
int SoundBufferPlatform_CheckReverbStop(SOUNDBUFFER *buffer) {
    // StopState is 0 when idle, 1 when armed by Play, and 2 while counting from StopTime. The
    // function returns 0 while playing or waiting, and -1 when there is nothing to watch or the
    // effect was just switched off.
    if (!buffer->XA2Voice || !buffer->XA2Submix || buffer->StopState == 0) return -1;
    if (SoundBuf_LoadShared(&buffer->EnginePlaying)) return 0;
    int now = (int)timeGetTime();
    // The 3 seconds count from the first check that sees the voice stopped: seen at 10000 ms, a
    // check at 12500 waits and one at 13000 disables the effect.
    if (buffer->StopState == 1) {
        buffer->StopState = 2;
        buffer->StopTime = now;
        return 0;
    }
    int64_t elapsed = (int64_t)now - buffer->StopTime;
    if (elapsed < 0) elapsed += 0x7FFFFFFF;
    if (elapsed < 3000) return 0;
    buffer->StopState = 0;
    buffer->XA2Submix->DisableEffect(0, 0);
    return -1;
}
