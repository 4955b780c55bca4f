// The platform side of the sound buffers: DirectSound secondary buffers,
// their volume and pan in DirectSound's units, and the 3D emulation.
#include "sound/sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr DWORD BUFFER_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
constexpr DWORD BUFFER_FLAGS_RETRY = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;

int GainToCentibels(double gain) {
    if (gain <= 0.0) return -10000;
    return (int)(2000.0 * std::log10(gain));
}

} // namespace

int SoundBufferPlatform_Create(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source,
                               int) {
    if (!SOUNDDEVICE.DirectSound) return -1;
    WAVEFORMATEX f;
    if (source) {
        f = source->Format;
        size = source->Format.nBlockAlign * source->SampleNum;
    } else {
        if (!format) return -1;
        f = *format;
    }
    DWORD location = SOUNDDEVICE.SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = BUFFER_FLAGS | location;
    desc.dwBufferBytes = (DWORD)size;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer *ds = nullptr;
    if (FAILED(SOUNDDEVICE.DirectSound->CreateSoundBuffer(&desc, &ds, nullptr))) {
        desc.dwFlags = BUFFER_FLAGS_RETRY | location;
        if (FAILED(SOUNDDEVICE.DirectSound->CreateSoundBuffer(&desc, &ds, nullptr))) return -1;
    }
    // A duplicate is a fresh buffer; the loader copies the samples into each.
    buffer->DSBuffer = ds;
    buffer->VoiceChannels = f.nChannels;
    buffer->Volume3DFactor = 1.0f;
    buffer->Side3D = 0.0f;
    return 0;
}

int SoundBufferPlatform_Release(SOUNDBUFFER *buffer) {
    if (buffer->DSBuffer) {
        buffer->DSBuffer->Release();
        buffer->DSBuffer = nullptr;
    }
    return 0;
}

int SoundBufferPlatform_IsValid(SOUNDBUFFER *buffer) {
    return buffer->DSBuffer ? 1 : 0;
}

int SoundBufferPlatform_IsPlaying(SOUNDBUFFER *buffer) {
    if (!buffer->DSBuffer) return -1;
    DWORD status = 0;
    if (FAILED(buffer->DSBuffer->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int SoundBufferPlatform_Lock(SOUNDBUFFER *buffer, DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2,
                             DWORD *n2) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Lock(offset, bytes, p1, n1, p2, n2, 0)) ? 0 : -1;
}

int SoundBufferPlatform_Unlock(SOUNDBUFFER *buffer, void *p1, DWORD n1, void *p2, DWORD n2) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Unlock(p1, n1, p2, n2)) ? 0 : -1;
}

int SoundBufferPlatform_Play(SOUNDBUFFER *buffer, int loop) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? 0 : -1;
}

int SoundBufferPlatform_Stop(SOUNDBUFFER *buffer, int) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->Stop()) ? 0 : -1;
}

int SoundBufferPlatform_GetPosition(SOUNDBUFFER *buffer, DWORD *play, DWORD *write) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->GetCurrentPosition(play, write)) ? 0 : -1;
}

int SoundBufferPlatform_SetPosition(SOUNDBUFFER *buffer, DWORD position) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->SetCurrentPosition(position)) ? 0 : -1;
}

int SoundBufferPlatform_GetFrequency(SOUNDBUFFER *buffer, DWORD *frequency) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->GetFrequency(frequency)) ? 0 : -1;
}

int SoundBufferPlatform_SetFrequency(SOUNDBUFFER *buffer, DWORD frequency) {
    if (!buffer->DSBuffer) return -1;
    return SUCCEEDED(buffer->DSBuffer->SetFrequency(frequency)) ? 0 : -1;
}

void SoundBufferPlatform_ComputeVolumePan(const SOUNDBUFFER *buffer, int *volume, int *pan) {
    int channels = std::min<int>(buffer->Format.nChannels, SOUND_MAX_CHANNELS);
    if (channels >= 3) {
        *volume = std::clamp(buffer->Volume[0], -10000, 0);
        *pan = buffer->Pan;
        return;
    }
    int l = buffer->Volume[0], r = buffer->Volume[1];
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
    if (buffer->Pan < 0) {
        leftScale = 10000;
        rightScale = buffer->Pan + 10000;
    } else {
        leftScale = 10000 - buffer->Pan;
        rightScale = 10000;
    }
    int lp = (l + 10000) * leftScale / 10000, rp = (r + 10000) * rightScale / 10000;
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
    if (!buffer->DSBuffer) return -1;
    int volume, pan;
    SoundBufferPlatform_ComputeVolumePan(buffer, &volume, &pan);
    if (FAILED(buffer->DSBuffer->SetPan(pan))) return -1;
    if (FAILED(buffer->DSBuffer->SetVolume(volume))) return -1;
    return 0;
}

int SoundBufferPlatform_Init3D(SOUNDBUFFER *buffer, SOUNDBUFFER *source, int is3D) {
    if (!is3D) return 0;
    if (source) {
        std::memcpy(buffer->Platform3D, source->Platform3D, sizeof(buffer->Platform3D));
        buffer->Radius3D = source->Radius3D;
        buffer->Further3D = source->Further3D;
        return 0;
    }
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
int SoundBufferPlatform_Set3DVelocity(SOUNDBUFFER *, const float *) {
    return 0;
}
int SoundBufferPlatform_Set3DRadius(SOUNDBUFFER *, float) {
    return 0;
}

int SoundBufferPlatform_Apply3D(SOUNDBUFFER *buffer) {
    const SOUND_LISTENER &l = SOUNDSYS.Listener;
    float d[3] = {buffer->Position3D[0] - l.Position[0], buffer->Position3D[1] - l.Position[1],
                  buffer->Position3D[2] - l.Position[2]};
    float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (r < 1e-13f) r = 1e-13f;
    float distance = r <= buffer->Radius3D ? 1.0f - r / buffer->Radius3D : 0.0f;
    float n[3] = {d[0] / r, d[1] / r, d[2] / r};
    float dot = std::clamp(n[0] * l.Front[0] + n[1] * l.Front[1] + n[2] * l.Front[2], -1.0f, 1.0f);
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
    buffer->Side3D = std::clamp(side, -0.8f, 0.8f);
    return SoundBufferPlatform_ApplyVolumePan(buffer);
}

int SoundBufferPlatform_CheckReverbStop(SOUNDBUFFER *) {
    return -1; // only XAudio2 buffers have a reverb tail
}
