// XAudio2 (the 2.8 library, "XAudio2_8.dll"): the engine object, the
// mastering voice and source voices fed by the caller's buffers through a
// voice callback. The engine takes XAudio2Create, CreateAudioReverb,
// X3DAudioInitialize and X3DAudioCalculate from the library by name.
#pragma once

#include "win/mmreg.h"
#include "win/windef.h"

#define XAUDIO2_DEFAULT_PROCESSOR 0x00000001
#define XAUDIO2_DEFAULT_CHANNELS 0
#define XAUDIO2_DEFAULT_SAMPLERATE 0
#define XAUDIO2_MAX_BUFFER_BYTES 0x80000000u
#define XAUDIO2_MAX_QUEUED_BUFFERS 64
#define XAUDIO2_MAX_FREQ_RATIO 1024.0f
#define XAUDIO2_COMMIT_NOW 0
#define XAUDIO2_END_OF_STREAM 0x0040
#define XAUDIO2_SEND_USEFILTER 0x0080
#define XAUDIO2_VOICE_NOPITCH 0x0002
#define XAUDIO2_VOICE_NOSRC 0x0004
#define XAUDIO2_PLAY_TAILS 0x0020

#define XAUDIO2_E_INVALID_CALL ((HRESULT)0x88960001)
#define XAUDIO2_E_XMA_DECODER_ERROR ((HRESULT)0x88960002)
#define XAUDIO2_E_DEVICE_INVALIDATED ((HRESULT)0x88960004)

#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8

typedef uint32_t UINT32;

enum AUDIO_STREAM_CATEGORY {
    AudioCategory_Other = 0,
    AudioCategory_ForegroundOnlyMedia = 1,
    AudioCategory_Communications = 3,
    AudioCategory_Alerts = 4,
    AudioCategory_SoundEffects = 5,
    AudioCategory_GameEffects = 6,
    AudioCategory_GameMedia = 7,
};

struct XAUDIO2_BUFFER {
    UINT32 Flags;
    UINT32 AudioBytes;
    const BYTE *pAudioData;
    UINT32 PlayBegin;
    UINT32 PlayLength;
    UINT32 LoopBegin;
    UINT32 LoopLength;
    UINT32 LoopCount;
    void *pContext;
};

struct XAUDIO2_VOICE_STATE {
    void *pCurrentBufferContext;
    UINT32 BuffersQueued;
    uint64_t SamplesPlayed;
};

struct IXAudio2Voice;

struct XAUDIO2_SEND_DESCRIPTOR {
    UINT32 Flags;
    IXAudio2Voice *pOutputVoice;
};

struct XAUDIO2_VOICE_SENDS {
    UINT32 SendCount;
    XAUDIO2_SEND_DESCRIPTOR *pSends;
};

struct XAUDIO2_EFFECT_DESCRIPTOR {
    IUnknown *pEffect;
    BOOL InitialState;
    UINT32 OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
    UINT32 EffectCount;
    XAUDIO2_EFFECT_DESCRIPTOR *pEffectDescriptors;
};

enum XAUDIO2_FILTER_TYPE { LowPassFilter, BandPassFilter, HighPassFilter, NotchFilter };

struct XAUDIO2_FILTER_PARAMETERS {
    XAUDIO2_FILTER_TYPE Type;
    float Frequency;
    float OneOverQ;
};

// Called on the engine's processing thread; none of them may block.
struct IXAudio2VoiceCallback {
    virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void *context) = 0;
    virtual void OnBufferEnd(void *context) = 0;
    virtual void OnLoopEnd(void *context) = 0;
    virtual void OnVoiceError(void *context, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

struct IXAudio2Voice {
    virtual HRESULT SetVolume(float volume, UINT32 operationSet) = 0;
    virtual void GetVolume(float *volume) = 0;
    virtual HRESULT SetChannelVolumes(UINT32 channels, const float *volumes, UINT32 operationSet) = 0;
    virtual void GetChannelVolumes(UINT32 channels, float *volumes) = 0;
    virtual HRESULT SetOutputMatrix(IXAudio2Voice *destination, UINT32 sourceChannels,
                                    UINT32 destinationChannels, const float *levels, UINT32 operationSet) = 0;
    virtual HRESULT SetOutputFilterParameters(IXAudio2Voice *destination,
                                              const XAUDIO2_FILTER_PARAMETERS *parameters,
                                              UINT32 operationSet) = 0;
    virtual HRESULT EnableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual HRESULT DisableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual HRESULT SetEffectParameters(UINT32 index, const void *parameters, UINT32 size,
                                        UINT32 operationSet) = 0;
    // Waits for a processing pass that uses the voice to end, then frees it.
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

struct IXAudio2SourceVoice : IXAudio2Voice {
    virtual HRESULT Start(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT Stop(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER *buffer, const void *bufferWma) = 0;
    virtual HRESULT FlushSourceBuffers() = 0;
    virtual void GetState(XAUDIO2_VOICE_STATE *state, UINT32 flags) = 0;
    virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;
    virtual void GetFrequencyRatio(float *ratio) = 0;
};

struct IXAudio2SubmixVoice : IXAudio2Voice {};

struct IXAudio2MasteringVoice : IXAudio2Voice {
    virtual HRESULT GetChannelMask(DWORD *channelMask) = 0;
};

struct IXAudio2 : IUnknown {
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice **voice, const WAVEFORMATEX *format, UINT32 flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback *callback,
                                      const XAUDIO2_VOICE_SENDS *sends,
                                      const XAUDIO2_EFFECT_CHAIN *effects) = 0;
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice **voice, UINT32 channels, UINT32 sampleRate,
                                      UINT32 flags, UINT32 processingStage, const XAUDIO2_VOICE_SENDS *sends,
                                      const XAUDIO2_EFFECT_CHAIN *effects) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice **voice, UINT32 channels, UINT32 sampleRate,
                                         UINT32 flags, LPCWSTR deviceId, const XAUDIO2_EFFECT_CHAIN *effects,
                                         AUDIO_STREAM_CATEGORY category) = 0;
    virtual HRESULT StartEngine() = 0;
    virtual void StopEngine() = 0;
    virtual HRESULT CommitChanges(UINT32 operationSet) = 0;
};

typedef HRESULT(WINAPI *XAUDIO2CREATE)(IXAudio2 **xaudio2, UINT32 flags, UINT32 processor);
typedef HRESULT(WINAPI *CREATEAUDIOREVERB)(IUnknown **effect);

// X3DAudio: the instance made by X3DAudioInitialize.
#define X3DAUDIO_HANDLE_BYTESIZE 20
typedef BYTE X3DAUDIO_HANDLE[X3DAUDIO_HANDLE_BYTESIZE];
#define X3DAUDIO_SPEED_OF_SOUND 343.5f

typedef HRESULT(WINAPI *X3DAUDIOINITIALIZE)(UINT32 speakerChannelMask, float speedOfSound,
                                            X3DAUDIO_HANDLE instance);

// X3DAudio's records; the coordinate system is left-handed (x right, y up,
// z ahead of an unturned listener).
struct X3DAUDIO_VECTOR {
    float x, y, z;
};

struct X3DAUDIO_DISTANCE_CURVE_POINT {
    float Distance; // normalised: the distance over the curve distance scaler
    float DSPSetting;
};

struct X3DAUDIO_DISTANCE_CURVE {
    X3DAUDIO_DISTANCE_CURVE_POINT *pPoints;
    UINT32 PointCount;
};

struct X3DAUDIO_CONE {
    float InnerAngle, OuterAngle;   // radians, 0..2 pi
    float InnerVolume, OuterVolume; // volume scalers
    float InnerLPF, OuterLPF;
    float InnerReverb, OuterReverb;
};

struct X3DAUDIO_LISTENER {
    X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
    X3DAUDIO_CONE *pCone;
};

struct X3DAUDIO_EMITTER {
    X3DAUDIO_CONE *pCone;
    X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
    float InnerRadius, InnerRadiusAngle;
    UINT32 ChannelCount;
    float ChannelRadius;
    float *pChannelAzimuths;
    X3DAUDIO_DISTANCE_CURVE *pVolumeCurve, *pLFECurve, *pLPFDirectCurve, *pLPFReverbCurve, *pReverbCurve;
    float CurveDistanceScaler, DopplerScaler;
};

struct X3DAUDIO_DSP_SETTINGS {
    float *pMatrixCoefficients; // source channels x destination channels, source-major
    float *pDelayTimes;         // milliseconds per destination channel
    UINT32 SrcChannelCount, DstChannelCount;
    float LPFDirectCoefficient, LPFReverbCoefficient, ReverbLevel, DopplerFactor, EmitterToListenerAngle;
    float EmitterToListenerDistance, EmitterVelocityComponent, ListenerVelocityComponent;
};

#define X3DAUDIO_CALCULATE_MATRIX 0x00000001
#define X3DAUDIO_CALCULATE_DELAY 0x00000002
#define X3DAUDIO_CALCULATE_LPF_DIRECT 0x00000004
#define X3DAUDIO_CALCULATE_LPF_REVERB 0x00000008
#define X3DAUDIO_CALCULATE_REVERB 0x00000010
#define X3DAUDIO_CALCULATE_DOPPLER 0x00000020
#define X3DAUDIO_CALCULATE_EMITTER_ANGLE 0x00000040
#define X3DAUDIO_CALCULATE_REDIRECT_TO_LFE 0x00020000

typedef void(WINAPI *X3DAUDIOCALCULATE)(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER *listener,
                                        const X3DAUDIO_EMITTER *emitter, UINT32 flags,
                                        X3DAUDIO_DSP_SETTINGS *settings);

// The reverb effect's parameters (CreateAudioReverb's effect takes them
// through SetEffectParameters, 56 bytes). Delays in milliseconds, gains in
// decibels, the decay time in seconds, the room size in feet.
#pragma pack(push, 1)
struct XAUDIO2FX_REVERB_PARAMETERS {
    float WetDryMix; // percent of reverb in the effect's output
    UINT32 ReflectionsDelay;
    BYTE ReverbDelay, RearDelay, PositionLeft, PositionRight, PositionMatrixLeft, PositionMatrixRight;
    BYTE EarlyDiffusion, LateDiffusion, LowEQGain, LowEQCutoff, HighEQGain, HighEQCutoff;
    float RoomFilterFreq, RoomFilterMain, RoomFilterHF, ReflectionsGain, ReverbGain, DecayTime, Density,
        RoomSize;
    BOOL DisableLateField;
};
#pragma pack(pop)
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 56, "the 2.8 reverb parameter record");

// The XAudio2 2.7 class and interface, created through COM (not registered
// on this platform).
extern const CLSID CLSID_XAudio2_7;
extern const IID IID_IXAudio2_7;

// XAudio2_8.dll's entry points.
HRESULT WINAPI XAudio2Create(IXAudio2 **xaudio2, UINT32 flags, UINT32 processor);
HRESULT WINAPI X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance);
// Mono and multi-channel emitters over the instance's speakers: the matrix
// pans each emitter channel by its direction seen from the listener between
// the two front speakers at equal power (a channel straight ahead gets 0.707
// on each, one to the side all on that side), scaled by the volume curve and
// the cones' volumes; inside the inner radius the direction fades towards
// the centre. Cone low-pass values are taken off the low-pass coefficients,
// cone reverb values scale the reverb level; a cone of outer angle 0 is none.
// The Doppler factor is (c + D vl) / (c - D ve), with c the instance's speed
// of sound, D the emitter's Doppler scaler and vl, ve the listener's and the
// emitter's speeds towards each other (each held below c / 2 in size).
void WINAPI X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER *listener,
                              const X3DAUDIO_EMITTER *emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS *settings);
// An XAudio2 reverb effect for a submix voice's effect chain.
HRESULT WINAPI CreateAudioReverb(IUnknown **effect);
