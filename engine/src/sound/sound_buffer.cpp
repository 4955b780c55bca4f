// The engine's sound buffers: each keeps its settings (pan, eight channel
// volumes, frequency, length, format, 3D values) in its record and hands
// every change to the platform buffer. In no-device mode the samples and the
// play state stay in engine memory.
#include "core/memory.h"
#include "sound/sound_internal.h"

#include <cmath>
#include <cstring>

namespace {

// True when the sound system runs without a device; the functions below then keep samples,
// position and play state in the record only and skip the platform layer.
inline bool NoDevice() {
    return SOUNDSYS.NoDevice != 0;
}

// Each axis is allowed 0.001 of difference, so {1, 2, 3} and {1.0005, 2, 3} count as equal and the
// 3D setters treat the new vector as no change.
inline bool Close3(const float *a, const float *b) {
    return std::fabs(a[0] - b[0]) < 0.001f && std::fabs(a[1] - b[1]) < 0.001f &&
           std::fabs(a[2] - b[2]) < 0.001f;
}

} // namespace

// One block holds the header, then the sample areas, each rounded up to 16 bytes. Without a second
// area, size + 32 bytes are asked for; with one, size * 3 + 64, which leaves room for a stereo
// copy twice the mono size. For size 1000 the first area starts at most 15 bytes past the header
// and the second at first + 1008, so at worst 3023 of the 3064 bytes are used. A negative size
// gives null, and the count starts at 1.
SOUNDBUFFER_SAMPLES *SoundBuf_AllocSamples(int size, int secondArea) {
    if (size < 0) return nullptr;
    size_t total = secondArea ? (size_t)size * 3 + 64 : (size_t)size + 32;
    uint8_t *block = (uint8_t *)Memory_AllocZeroed(total + sizeof(SOUNDBUFFER_SAMPLES), __FILE__, __LINE__);
    if (!block) return nullptr;
    SOUNDBUFFER_SAMPLES *samples = (SOUNDBUFFER_SAMPLES *)block;
    uintptr_t first = ((uintptr_t)block + sizeof(SOUNDBUFFER_SAMPLES) + 15) & ~(uintptr_t)15;
    samples->FirstArea = (void *)first;
    samples->SecondArea = nullptr;
    if (secondArea) samples->SecondArea = (void *)((first + (uintptr_t)size + 15) & ~(uintptr_t)15);
    samples->Size = size;
    samples->RefCount = 1;
    return samples;
}

// There is no null check here; both callers test source->Samples first. The count is a plain
// increment.
SOUNDBUFFER_SAMPLES *SoundBuf_AddSamplesRef(SOUNDBUFFER_SAMPLES *samples) {
    samples->RefCount++;
    return samples;
}

// Drops this buffer's hold on the samples, and the last holder frees the block. The pointer is
// cleared, so a second call does nothing.
static void ReleaseSamples(SOUNDBUFFER *buffer) {
    if (!buffer->Samples) return;
    if (--buffer->Samples->RefCount == 0) Memory_Free(buffer->Samples);
    buffer->Samples = nullptr;
}

// Fails on a buffer already marked valid, so the record's Valid must start at 0. Valid is set only
// on success, so any failure leaves the buffer unusable rather than half built.
int SoundBuf_Create(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source,
                    int is3D) {
    if (buffer->Valid) return -1;
    buffer->Samples = nullptr;
    buffer->StopState = 0;
    buffer->StopTime = 0;
    buffer->Is3D = is3D;
    if (NoDevice()) {
        if (source) {
            if (!source->Samples) return -1;
            buffer->Samples = SoundBuf_AddSamplesRef(source->Samples);
        } else {
            buffer->Samples = SoundBuf_AllocSamples(size, 0);
            if (!buffer->Samples) return -1;
        }
    } else if (SoundBufferPlatform_Create(buffer, size, format, source, is3D) != 0) {
        return -1;
    }
    buffer->EnginePlaying = 0;
    buffer->EnginePosition = 0;
    buffer->EngineSubmitPosition = 0;
    buffer->Loop = 0;
    // Settings are copied only after the platform buffer exists. Without a source, format must not
    // be null; volume 0 is full level, Frequency -1 means the format's own rate, and 44100 * 4
    // bytes with a 4-byte block gives a SampleNum of 44100.
    if (source) {
        buffer->Pan = source->Pan;
        std::memcpy(buffer->Volume, source->Volume, sizeof(buffer->Volume));
        buffer->Frequency = source->Frequency;
        buffer->SampleNum = source->SampleNum;
        buffer->Format = source->Format;
    } else {
        buffer->Pan = 0;
        std::memset(buffer->Volume, 0, sizeof(buffer->Volume));
        buffer->Frequency = -1;
        buffer->SampleNum = format->nBlockAlign ? size / format->nBlockAlign : 0;
        buffer->Format = *format;
    }
    if (!is3D) {
        buffer->Valid = 1;
        return 0;
    }
    buffer->Changed3D = 1;
    // If the 3D setup fails, both the samples and the platform buffer are released while Valid is
    // still 0.
    if (!NoDevice() && SoundBufferPlatform_Init3D(buffer, source, is3D) != 0) {
        ReleaseSamples(buffer);
        SoundBufferPlatform_Release(buffer);
        return -1;
    }
    if (source) {
        std::memcpy(buffer->Position3D, source->Position3D, sizeof(buffer->Position3D));
        std::memcpy(buffer->Front3D, source->Front3D, sizeof(buffer->Front3D));
        std::memcpy(buffer->Top3D, source->Top3D, sizeof(buffer->Top3D));
        std::memcpy(buffer->Velocity3D, source->Velocity3D, sizeof(buffer->Velocity3D));
    } else {
        const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0};
        std::memset(buffer->Position3D, 0, sizeof(buffer->Position3D));
        std::memcpy(buffer->Front3D, front, sizeof(front));
        std::memcpy(buffer->Top3D, top, sizeof(top));
        std::memset(buffer->Velocity3D, 0, sizeof(buffer->Velocity3D));
    }
    buffer->Valid = 1;
    return 0;
}

// Size and format come from the source, through ChooseFormat on the device side and the settings
// copy in SoundBuf_Create.
int SoundBuf_Duplicate(SOUNDBUFFER *buffer, SOUNDBUFFER *source, int is3D) {
    return SoundBuf_Create(buffer, 0, nullptr, source, is3D);
}

int SoundBuf_Release(SOUNDBUFFER *buffer) {
    // Releasing a buffer that is not valid returns -1, so a second release is harmless.
    if (!buffer->Valid) return -1;
    if (!NoDevice()) SoundBufferPlatform_Release(buffer);
    ReleaseSamples(buffer);
    buffer->Valid = 0;
    return 0;
}

int SoundBuf_IsPlaying(SOUNDBUFFER *buffer) {
    if (!buffer->Valid) return -1;
    if (NoDevice()) return buffer->EnginePlaying;
    return SoundBufferPlatform_IsPlaying(buffer);
}

int SoundBuf_GetPosition(SOUNDBUFFER *buffer, DWORD *play, DWORD *write) {
    if (!buffer->Valid) return -1;
    int r = NoDevice() ? 2 : SoundBufferPlatform_GetPosition(buffer, play, write);
    // A result of 2 means the engine keeps the position itself, either with no device or on
    // XAudio2. Play and write are then both the frame position in bytes: frame 1000 with a 4-byte
    // block gives 4000.
    if (r == 2) {
        DWORD p = (DWORD)SoundBuf_LoadShared(&buffer->EnginePosition) * buffer->Format.nBlockAlign;
        if (play) *play = p;
        if (write) *write = p;
        return 0;
    }
    return r;
}

int SoundBuf_SetPosition(SOUNDBUFFER *buffer, DWORD position) {
    if (!buffer->Valid) return -1;
    if (NoDevice()) {
        // Bytes become whole frames, rounding down (4003 / 4 = 1000). Both the played and the
        // submitted position move, so feeding restarts from there.
        buffer->EnginePosition = buffer->EngineSubmitPosition =
            buffer->Format.nBlockAlign ? (int)(position / buffer->Format.nBlockAlign) : 0;
        return 0;
    }
    return SoundBufferPlatform_SetPosition(buffer, position);
}

int SoundBuf_GetFrequency(SOUNDBUFFER *buffer, DWORD *frequency) {
    if (!buffer->Valid) return -1;
    int r = NoDevice() ? 2 : SoundBufferPlatform_GetFrequency(buffer, frequency);
    if (r == 2) {
        *frequency = buffer->Frequency == -1 ? buffer->Format.nSamplesPerSec : (DWORD)buffer->Frequency;
        return 0;
    }
    return r;
}

int SoundBuf_SetFrequency(SOUNDBUFFER *buffer, DWORD frequency) {
    if (!buffer->Valid) return -1;
    // A frequency of 0 is stored as -1, the native rate. The record changes even if the platform
    // call then fails.
    buffer->Frequency = frequency == 0 ? -1 : (int)frequency;
    if (NoDevice()) return 0;
    return SoundBufferPlatform_SetFrequency(buffer, frequency);
}

int SoundBuf_ApplyVolumePan(SOUNDBUFFER *buffer) {
    if (!buffer->Valid) return -1;
    if (NoDevice()) return 0;
    return SoundBufferPlatform_ApplyVolumePan(buffer);
}

int SoundBuf_SetPan(SOUNDBUFFER *buffer, int pan) {
    if (!buffer->Valid) return -1;
    // Pan is clamped to ±10000, so 12000 is stored as 10000.
    buffer->Pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    return SoundBuf_ApplyVolumePan(buffer);
}

int SoundBuf_SetChannelVolume(SOUNDBUFFER *buffer, int channel, int volume) {
    if (!buffer->Valid || channel < 0 || channel >= SOUND_MAX_CHANNELS) return -1;
    buffer->Volume[channel] = volume;
    return SoundBuf_ApplyVolumePan(buffer);
}

int SoundBuf_SetVolumeAll(SOUNDBUFFER *buffer, int volume) {
    if (!buffer->Valid) return -1;
    for (int &v : buffer->Volume)
        v = volume;
    return SoundBuf_ApplyVolumePan(buffer);
}

int SoundBuf_Play(SOUNDBUFFER *buffer, int loop) {
    if (!buffer->Valid) return -1;
    // A voice's feeding reads the flag on the mixer's thread while it plays.
    SoundBuf_StoreShared(&buffer->Loop, loop);
    // With no device only the flag changes; nothing in this file advances EnginePosition.
    if (NoDevice()) {
        buffer->EnginePlaying = 1;
        return 0;
    }
    return SoundBufferPlatform_Play(buffer, loop);
}

int SoundBuf_Stop(SOUNDBUFFER *buffer, int effectToo) {
    if (!buffer->Valid) return -1;
    if (NoDevice()) {
        buffer->EnginePlaying = 0;
        return 0;
    }
    return SoundBufferPlatform_Stop(buffer, effectToo);
}

int SoundBuf_Lock(SOUNDBUFFER *buffer, DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2,
                  DWORD *n2) {
    if (!buffer->Valid) return -1;
    // A result of 2 means the samples live in FirstArea and the range wraps around its end. With
    // 100 frames of 4 bytes, offset 360 and 80 bytes: frame 90 plus 20 frames passes 100, so 40
    // bytes are given at area + 360 and 40 more at the start. A block align of 0 is read as 1.
    int r = NoDevice() ? 2 : SoundBufferPlatform_Lock(buffer, offset, bytes, p1, n1, p2, n2);
    if (r != 2) return r;
    if (!buffer->Samples) return -1;
    DWORD a = buffer->Format.nBlockAlign ? buffer->Format.nBlockAlign : 1;
    DWORD length = (DWORD)buffer->SampleNum;
    uint8_t *area = (uint8_t *)buffer->Samples->FirstArea;
    *p1 = area + offset;
    if (offset / a + bytes / a > length) {
        *n1 = a * (length - offset / a);
        *p2 = area;
        *n2 = (bytes / a + offset / a - length) * a;
    } else {
        *n1 = bytes;
        *p2 = nullptr;
        *n2 = 0;
    }
    return 0;
}

int SoundBuf_Unlock(SOUNDBUFFER *buffer, void *p1, DWORD n1, void *p2, DWORD n2) {
    if (!buffer->Valid) return -1;
    // With no device the caller already wrote straight into engine memory, so nothing is left to
    // do.
    if (NoDevice()) return 0;
    return SoundBufferPlatform_Unlock(buffer, p1, n1, p2, n2);
}

// A playing buffer sends its 3D values to the platform now and clears Changed3D. A valid buffer
// that is not playing keeps Changed3D at 1. The function always returns 0.
static int Commit3D(SOUNDBUFFER *buffer) {
    buffer->Changed3D = 1;
    if (!buffer->Valid || SoundBuf_IsPlaying(buffer) == 1) {
        if (!NoDevice()) SoundBufferPlatform_Apply3D(buffer);
        buffer->Changed3D = 0;
    }
    return 0;
}

int SoundBuf_Set3DPosition(SOUNDBUFFER *buffer, const float *position) {
    if (!buffer->Is3D) return -1;
    // The new value is compared with the stored one, not the last one passed. Steps of 0.0004 are
    // therefore ignored until the third call, which is 0.0012 from the stored position.
    if (Close3(position, buffer->Position3D)) return 0;
    std::memcpy(buffer->Position3D, position, sizeof(buffer->Position3D));
    // The record is written before the platform call, so the new position stays stored even if
    // that call fails.
    if (!NoDevice() && SoundBufferPlatform_Set3DPosition(buffer, position) != 0) return -1;
    return Commit3D(buffer);
}

int SoundBuf_Set3DVelocity(SOUNDBUFFER *buffer, const float *velocity) {
    if (!buffer->Is3D) return -1;
    if (Close3(velocity, buffer->Velocity3D)) return 0;
    std::memcpy(buffer->Velocity3D, velocity, sizeof(buffer->Velocity3D));
    if (!NoDevice() && SoundBufferPlatform_Set3DVelocity(buffer, velocity) != 0) return -1;
    return Commit3D(buffer);
}

int SoundBuf_Set3DRadius(SOUNDBUFFER *buffer, float radius) {
    if (!buffer->Is3D) return -1;
    if (std::fabs(radius - buffer->Radius3D) < 0.001f) return 0;
    buffer->Radius3D = radius;
    if (!NoDevice() && SoundBufferPlatform_Set3DRadius(buffer, radius) != 0) return -1;
    return Commit3D(buffer);
}
