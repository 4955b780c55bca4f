// DirectMusic: the loader, the performance whose InitAudio hands out the
// DirectSound object that every sound buffer then plays through, the
// DirectMusic object's port list and segments.
#pragma once

#include "win/dsound.h"
#include "win/windef.h"

#define DMUS_APATH_SHARED_STEREOPLUSREVERB 1
#define DMUS_APATH_DYNAMIC_3D 6
#define DMUS_APATH_DYNAMIC_MONO 7
#define DMUS_APATH_DYNAMIC_STEREO 8

#define DMUS_AUDIOF_3D 0x1
#define DMUS_AUDIOF_ENVIRON 0x2
#define DMUS_AUDIOF_EAX 0x4
#define DMUS_AUDIOF_DMOS 0x8
#define DMUS_AUDIOF_STREAMING 0x10
#define DMUS_AUDIOF_BUFFERS 0x20
#define DMUS_AUDIOF_ALL 0x3F

#define DMUS_AUDIOPARAMS_FEATURES 0x00000001
#define DMUS_AUDIOPARAMS_VOICES 0x00000002
#define DMUS_AUDIOPARAMS_SAMPLERATE 0x00000004
#define DMUS_AUDIOPARAMS_DEFAULTSYNTH 0x00000008

#define DMUS_PC_INPUTCLASS 0
#define DMUS_PC_OUTPUTCLASS 1

#define DMUS_MAX_DESCRIPTION 128

typedef int64_t MUSIC_TIME64;
typedef int32_t MUSIC_TIME;
typedef int64_t REFERENCE_TIME;

struct DMUS_AUDIOPARAMS {
    DWORD dwSize;
    BOOL fInitNow;
    DWORD dwValidData;
    DWORD dwFeatures;
    DWORD dwVoices;
    DWORD dwSampleRate;
    CLSID clsidDefaultSynth;
};

struct DMUS_PORTCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidPort;
    DWORD dwClass;
    DWORD dwType;
    DWORD dwMemorySize;
    DWORD dwMaxChannelGroups;
    DWORD dwMaxVoices;
    DWORD dwMaxAudioChannels;
    DWORD dwEffectFlags;
    WCHAR wszDescription[DMUS_MAX_DESCRIPTION];
};

struct IDirectMusic : IUnknown {
    virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS *caps) = 0;
};

struct IDirectMusic8 : IDirectMusic {};

struct IDirectMusicSegment8 : IUnknown {
    virtual HRESULT Unload(IUnknown *audioPath) = 0;
};

struct IDirectMusicSegmentState;

struct IDirectMusicPerformance8 : IUnknown {
    virtual HRESULT InitAudio(IDirectMusic **music, IDirectSound **sound, HWND window, DWORD defaultPathType,
                              DWORD performanceChannels, DWORD flags, DMUS_AUDIOPARAMS *params) = 0;
    virtual HRESULT IsPlaying(IDirectMusicSegment8 *segment, IDirectMusicSegmentState *state) = 0;
    virtual HRESULT StopEx(IUnknown *objectToStop, int64_t stopTime, DWORD flags) = 0;
    virtual HRESULT Stop(IDirectMusicSegment8 *segment, IDirectMusicSegmentState *state, MUSIC_TIME stopTime,
                         DWORD flags) = 0;
    virtual HRESULT CloseDown() = 0;
};

struct IDirectMusicLoader8 : IUnknown {
    virtual HRESULT ReleaseObjectByUnknown(IUnknown *object) = 0;
};

extern const CLSID CLSID_DirectMusicLoader;
extern const CLSID CLSID_DirectMusicPerformance;
extern const CLSID CLSID_DirectMusic;
extern const IID IID_IDirectMusicLoader8;
extern const IID IID_IDirectMusicPerformance8;
extern const IID IID_IDirectMusic;
extern const IID IID_IDirectMusic8;
