// The mixer behind DirectSound: every playing secondary buffer is read at its
// own frequency, scaled by its volume and pan and summed into one stereo
// float stream that the single SDL audio device plays. The SDL callback takes
// only the mixer's own mutex, never a lock of the engine.
#pragma once

#include "win/mmreg.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

constexpr int DSOUND_MIXER_RATE = 44100;
constexpr int DSOUND_MIXER_CHANNELS = 2;

struct DSOUND_NOTIFY_POSITION {
    uint32_t Offset; // byte offset, or DSBPN_OFFSETSTOP
    void *Event;
};

// One secondary buffer's samples and play state; every field after Data's
// contents is guarded by the mixer mutex.
struct DSOUND_VOICE {
    std::shared_ptr<std::vector<uint8_t>> Data; // shared with duplicates
    WAVEFORMATEX Format;
    uint32_t Size;      // bytes
    uint32_t Frames;    // Size / block align
    uint32_t Frequency; // Hz
    int Volume;         // hundredths of a decibel, -10000..0
    int Pan;            // -10000..10000
    float GainLeft, GainRight;
    bool Playing;
    bool Looping;
    uint64_t Position; // frames in 32.32 fixed point
    std::vector<DSOUND_NOTIFY_POSITION> Notify;
};

// Opens the SDL audio device on the first call (a failing driver falls back
// to SDL's dummy driver, so that the mixer still runs); each call needs one
// DSoundMixer_Release. Returns false when no device at all can be opened.
bool DSoundMixer_Acquire(void);
void DSoundMixer_Release(void);
// Keeps SDL's audio as it is, started or not, until the unlock: no acquire or
// release starts or ends it meanwhile. For a thread that asks SDL about its
// audio devices (FluidSynth's settings list them) while another may acquire
// or release the mixer. Never taken under the mixer mutex.
void DSoundMixer_LockDevice(void);
void DSoundMixer_UnlockDevice(void);

// Adds or removes a voice from the set that the mixer reads; removal waits
// for a running mix to end, so the caller may free the voice afterwards.
void DSoundMixer_AddVoice(DSOUND_VOICE *voice);
void DSoundMixer_RemoveVoice(DSOUND_VOICE *voice);

// The mixer mutex, for the buffer methods that read or change a voice.
void DSoundMixer_Lock(void);
void DSoundMixer_Unlock(void);

// Left and right gains of a DirectSound volume and pan: volume and the
// attenuated side are 10^(centibels / 2000); -10000 is silence.
void DSoundMixer_ComputeGains(int volume, int pan, float *left, float *right);

// A producer of samples beside the buffers (the MIDI synthesiser, XAudio2
// voices): Render adds `frames` stereo float frames into out. It runs under
// the mixer mutex, so whoever changes the source's state takes
// DSoundMixer_Lock; the mutex is recursive, so a render may call code that
// takes it again.
struct DSOUND_SOURCE {
    void (*Render)(void *context, float *out, int frames);
    void *Context;
    // Sources of a later stage render after every source of an earlier one
    // in each pass (an XAudio2 submix voice after the voices that send to it).
    int Stage;
};

// Adds or removes a source; removal waits for a running mix to end.
void DSoundMixer_AddSource(DSOUND_SOURCE *source);
void DSoundMixer_RemoveSource(DSOUND_SOURCE *source);

// Mixes the next frames of every playing voice into out (stereo floats),
// advancing their play cursors. The SDL callback runs this; in manual mode
// (tests) the callback writes silence and only explicit calls advance time.
void DSoundMixer_Mix(float *out, int frames);
void DSoundMixer_SetManual(int manual);

// One channel of a PCM (8 to 32 bits) or float frame as a float in -1..1;
// the DirectSound and XAudio2 mixers read their voices with it.
inline float DSoundMixer_ReadSample(const WAVEFORMATEX &f, const uint8_t *frame, int channel) {
    int bytes = f.wBitsPerSample / 8;
    const uint8_t *s = frame + channel * bytes;
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        float v;
        std::memcpy(&v, s, 4);
        return v;
    }
    switch (bytes) {
    case 1:
        return ((int)s[0] - 128) * (1.0f / 128.0f);
    case 2: {
        int16_t v;
        std::memcpy(&v, s, 2);
        return v * (1.0f / 32768.0f);
    }
    case 3: {
        int32_t v = (int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24);
        return (float)(v / 2147483648.0);
    }
    default: {
        int32_t v;
        std::memcpy(&v, s, 4);
        return (float)(v / 2147483648.0);
    }
    }
}
