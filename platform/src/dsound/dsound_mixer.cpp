#include "dsound/dsound_mixer.h"
#include "common/sdl_subsystem.h"
#include "dsound/dsound_resample.h"

#include "win/dsound.h"
#include "win/winbase.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct DSOUND_MIXER {
    // Guards Voices, Sources and every voice's play state. Recursive: a
    // source's render calls back into code that changes sources.
    std::recursive_mutex Lock;
    std::mutex DeviceLock;
    std::vector<DSOUND_VOICE *> Voices;
    std::vector<DSOUND_SOURCE *> Sources;
    SDL_AudioDeviceID Device = 0;
    int Users = 0;
    std::atomic<int> Manual{0};
};

DSOUND_MIXER MIXER;

// Signals the notifications whose offsets lie in the bytes [from, to) that
// the cursor passed, to < from meaning that it wrapped; a wrap that ends at
// or past its start passed every offset.
void FireNotifications(DSOUND_VOICE *voice, uint32_t from, uint32_t to, bool wrapped) {
    for (const DSOUND_NOTIFY_POSITION &n : voice->Notify) {
        if (n.Offset == DSBPN_OFFSETSTOP) continue;
        bool passed = (wrapped && to >= from) || (from <= to ? (n.Offset >= from && n.Offset < to)
                                                             : (n.Offset >= from || n.Offset < to));
        if (passed) SetEvent(n.Event);
    }
}

void FireStopNotifications(DSOUND_VOICE *voice) {
    for (const DSOUND_NOTIFY_POSITION &n : voice->Notify)
        if (n.Offset == DSBPN_OFFSETSTOP) SetEvent(n.Event);
}

void MixVoice(DSOUND_VOICE *voice, float *out, int frames) {
    uint32_t total = voice->Frames;
    if (total == 0) {
        voice->Playing = false;
        return;
    }
    uint64_t step = ((uint64_t)voice->Frequency << 32) / DSOUND_MIXER_RATE;
    uint64_t end = (uint64_t)total << 32;
    uint32_t startByte = (uint32_t)(voice->Position >> 32) * voice->Format.nBlockAlign;
    float gl = voice->GainLeft, gr = voice->GainRight;
    bool wrapped = false;
    DSOUND_RESAMPLER resampler;
    DSoundResample_Begin(&resampler, voice, step, frames);
    for (int i = 0; i < frames; i++) {
        float l0, r0;
        DSoundResample_Next(&resampler, &l0, &r0);
        out[2 * i] += l0 * gl;
        out[2 * i + 1] += r0 * gr;
        voice->Position += step;
        if (voice->Position >= end) {
            if (voice->Looping) {
                voice->Position -= end;
                wrapped = true;
            } else {
                // A one-shot buffer stops at its end with the cursor back at the start.
                voice->Position = 0;
                voice->Playing = false;
                if (!voice->Notify.empty()) {
                    FireNotifications(voice, startByte, voice->Size, false);
                    FireStopNotifications(voice);
                }
                return;
            }
        }
    }
    if (!voice->Notify.empty()) {
        uint32_t endByte = (uint32_t)(voice->Position >> 32) * voice->Format.nBlockAlign;
        if (wrapped || endByte != startByte) FireNotifications(voice, startByte, endByte, wrapped);
    }
}

void SDLCALL AudioCallback(void *, Uint8 *stream, int len) {
    float *out = (float *)stream;
    int frames = len / (int)(sizeof(float) * DSOUND_MIXER_CHANNELS);
    if (MIXER.Manual.load(std::memory_order_acquire)) {
        std::memset(stream, 0, (size_t)len);
        return;
    }
    DSoundMixer_Mix(out, frames);
}

SDL_AudioDeviceID OpenDevice(void) {
    SDL_AudioSpec want{}, have{};
    want.freq = DSOUND_MIXER_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = DSOUND_MIXER_CHANNELS;
    want.samples = 512;
    want.callback = AudioCallback;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

// A program that ends with exit() while the device is open: SDL's audio
// thread would go on mixing while the process's objects are destroyed. This
// runs before them (it is registered after they were made) and closing joins
// that thread; a later release finds nothing left to do.
void CloseDeviceAtExit() {
    std::lock_guard<std::mutex> guard(MIXER.DeviceLock);
    if (MIXER.Users == 0) return;
    SDL_CloseAudioDevice(MIXER.Device);
    MIXER.Device = 0;
    MIXER.Users = 0;
}

} // namespace

bool DSoundMixer_Acquire(void) {
    std::lock_guard<std::mutex> guard(MIXER.DeviceLock);
    if (MIXER.Users > 0) {
        MIXER.Users++;
        return true;
    }
    if (Platform_InitSdlSubSystem(SDL_INIT_AUDIO) != 0) {
        if (SDL_AudioInit("dummy") != 0) return false;
    }
    SDL_AudioDeviceID device = OpenDevice();
    if (device == 0) {
        // No usable output: keep the mixer running on SDL's dummy driver, so
        // that buffers still play and their cursors still move.
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") == 0) device = OpenDevice();
    }
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    MIXER.Device = device;
    MIXER.Users = 1;
    static const bool registered = std::atexit(CloseDeviceAtExit) == 0;
    (void)registered;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void DSoundMixer_Release(void) {
    std::lock_guard<std::mutex> guard(MIXER.DeviceLock);
    if (MIXER.Users == 0 || --MIXER.Users > 0) return;
    // Closing joins SDL's audio thread, so no callback runs afterwards.
    SDL_CloseAudioDevice(MIXER.Device);
    MIXER.Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void DSoundMixer_LockDevice(void) {
    MIXER.DeviceLock.lock();
}

void DSoundMixer_UnlockDevice(void) {
    MIXER.DeviceLock.unlock();
}

void DSoundMixer_AddVoice(DSOUND_VOICE *voice) {
    std::lock_guard<std::recursive_mutex> guard(MIXER.Lock);
    MIXER.Voices.push_back(voice);
}

void DSoundMixer_RemoveVoice(DSOUND_VOICE *voice) {
    std::lock_guard<std::recursive_mutex> guard(MIXER.Lock);
    MIXER.Voices.erase(std::remove(MIXER.Voices.begin(), MIXER.Voices.end(), voice), MIXER.Voices.end());
}

void DSoundMixer_AddSource(DSOUND_SOURCE *source) {
    std::lock_guard<std::recursive_mutex> guard(MIXER.Lock);
    auto later = std::find_if(MIXER.Sources.begin(), MIXER.Sources.end(),
                              [&](const DSOUND_SOURCE *s) { return s->Stage > source->Stage; });
    MIXER.Sources.insert(later, source);
}

void DSoundMixer_RemoveSource(DSOUND_SOURCE *source) {
    std::lock_guard<std::recursive_mutex> guard(MIXER.Lock);
    MIXER.Sources.erase(std::remove(MIXER.Sources.begin(), MIXER.Sources.end(), source), MIXER.Sources.end());
}

void DSoundMixer_Lock(void) {
    MIXER.Lock.lock();
}
void DSoundMixer_Unlock(void) {
    MIXER.Lock.unlock();
}

void DSoundMixer_ComputeGains(int volume, int pan, float *left, float *right) {
    volume = std::clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    pan = std::clamp(pan, DSBPAN_LEFT, DSBPAN_RIGHT);
    if (volume <= DSBVOLUME_MIN) {
        *left = *right = 0.0f;
        return;
    }
    double gain = std::pow(10.0, volume / 2000.0);
    double l = gain, r = gain;
    if (pan < 0) r *= pan <= DSBPAN_LEFT ? 0.0 : std::pow(10.0, pan / 2000.0);
    if (pan > 0) l *= pan >= DSBPAN_RIGHT ? 0.0 : std::pow(10.0, -pan / 2000.0);
    *left = (float)l;
    *right = (float)r;
}

void DSoundMixer_Mix(float *out, int frames) {
    std::memset(out, 0, sizeof(float) * DSOUND_MIXER_CHANNELS * (size_t)frames);
    std::lock_guard<std::recursive_mutex> guard(MIXER.Lock);
    for (DSOUND_VOICE *voice : MIXER.Voices)
        if (voice->Playing) MixVoice(voice, out, frames);
    // By index: a render may add a source (never remove one) while it runs.
    for (size_t i = 0; i < MIXER.Sources.size(); i++)
        MIXER.Sources[i]->Render(MIXER.Sources[i]->Context, out, frames);
}

void DSoundMixer_SetManual(int manual) {
    MIXER.Manual.store(manual ? 1 : 0, std::memory_order_release);
}
