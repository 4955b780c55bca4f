// DirectMusic: the loader, the performance whose InitAudio hands out the
// DirectSound object that every sound buffer then plays through, the
// DirectMusic object's port list and segments.
#pragma once

#include "win/dsound.h"
#include "win/winbase.h"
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
#define DMUS_MAX_NAME 64
#define DMUS_MAX_CATEGORY 64
#define DMUS_MAX_FILENAME 260

// DMUS_OBJECTDESC::dwValidData
#define DMUS_OBJ_OBJECT 0x00000001
#define DMUS_OBJ_CLASS 0x00000002
#define DMUS_OBJ_NAME 0x00000004
#define DMUS_OBJ_CATEGORY 0x00000008
#define DMUS_OBJ_FILENAME 0x00000010
#define DMUS_OBJ_FULLPATH 0x00000020
#define DMUS_OBJ_URL 0x00000040
#define DMUS_OBJ_VERSION 0x00000080
#define DMUS_OBJ_DATE 0x00000100
#define DMUS_OBJ_LOADED 0x00000200
#define DMUS_OBJ_MEMORY 0x00000400
#define DMUS_OBJ_STREAM 0x00000800

#define DMUS_SEG_REPEAT_INFINITE 0xFFFFFFFF
#define DMUS_SEGF_DEFAULT 0x00004000

// Master volume limits, hundredths of a decibel.
#define DMUS_VOLUME_MAX 2000
#define DMUS_VOLUME_MIN -20000

#define DMUS_E_NOT_INIT ((HRESULT)0x88781184)
#define DMUS_E_NOT_DOWNLOADED_TO_PORT ((HRESULT)0x88781187)
#define DMUS_E_UNSUPPORTED_STREAM ((HRESULT)0x88781209)
#define DMUS_E_LOADER_NOCLASSID ((HRESULT)0x8878120C)
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x88781201)
#define DMUS_E_INVALIDFILE ((HRESULT)0x88781204)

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

struct DMUS_VERSION {
    DWORD dwVersionMS;
    DWORD dwVersionLS;
};

// Describes an object for the loader: here a segment made from a Standard
// MIDI File image in memory (DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY).
struct DMUS_OBJECTDESC {
    DWORD dwSize;
    DWORD dwValidData;
    GUID guidObject;
    GUID guidClass;
    FILETIME ftDate;
    DMUS_VERSION vVersion;
    WCHAR wszName[DMUS_MAX_NAME];
    WCHAR wszCategory[DMUS_MAX_CATEGORY];
    WCHAR wszFileName[DMUS_MAX_FILENAME];
    int64_t llMemLength;
    const BYTE *pbMemData;
    IUnknown *pStream;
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
    // repeats more plays after the first, or DMUS_SEG_REPEAT_INFINITE.
    virtual HRESULT SetRepeats(DWORD repeats) = 0;
    virtual HRESULT GetRepeats(DWORD *repeats) = 0;
    // Length in music time (DMUS_PPQ ticks per quarter note).
    virtual HRESULT GetLength(MUSIC_TIME *length) = 0;
    // Readies the instruments on the performance (or audio path) given.
    virtual HRESULT Download(IUnknown *audioPath) = 0;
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
    // Plays a segment as the primary segment, replacing the one that plays.
    virtual HRESULT PlaySegmentEx(IUnknown *source, WCHAR *segmentName, IUnknown *transition, DWORD flags,
                                  int64_t startTime, IDirectMusicSegmentState **segmentState, IUnknown *from,
                                  IUnknown *audioPath) = 0;
    // The performance clock (REFERENCE_TIME, 100 ns) and music time.
    virtual HRESULT GetTime(REFERENCE_TIME *now, MUSIC_TIME *musicNow) = 0;
    // GUID_PerfMasterVolume: a long, hundredths of a decibel.
    virtual HRESULT SetGlobalParam(REFGUID type, void *data, DWORD size) = 0;
    virtual HRESULT GetGlobalParam(REFGUID type, void *data, DWORD size) = 0;
};

struct IDirectMusicLoader8 : IUnknown {
    virtual HRESULT GetObject(DMUS_OBJECTDESC *desc, REFIID riid, void **out) = 0;
    virtual HRESULT ReleaseObjectByUnknown(IUnknown *object) = 0;
};

extern const CLSID CLSID_DirectMusicLoader;
extern const CLSID CLSID_DirectMusicPerformance;
extern const CLSID CLSID_DirectMusic;
extern const IID IID_IDirectMusicLoader8;
extern const IID IID_IDirectMusicPerformance8;
extern const IID IID_IDirectMusic;
extern const IID IID_IDirectMusic8;
extern const CLSID CLSID_DirectMusicSegment;
extern const IID IID_IDirectMusicSegment8;
extern const GUID GUID_PerfMasterVolume;

#define DMUS_PPQ 768
