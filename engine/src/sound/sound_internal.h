// The records shared by the sound module's files: the module state, the
// Sound handle, the engine's sound buffer and the decoders behind the sound
// converter (whose own record is in sound/sound_convert.h).
#pragma once

#include "core/handle.h"
#include "core/thread.h"
#include "file/stream.h"
#include "sound/sound.h"
#include "sound/sound_convert.h"
#include "win/dmusic.h"
#include "win/dsound.h"
#include "win/mmreg.h"
#include "win/msacm.h"
#include "win/xaudio2.h"

#include <atomic>
#include <cstdint>

constexpr int SOUND_MAX_BUFFERS = 10;
constexpr int SOUND_MAX_CHANNELS = 8;
constexpr int SOUND_MAX_HANDLES = 32768;
constexpr int SOFTSOUND_MAX_HANDLES = 8192;
constexpr int MUSIC_MAX_HANDLES = 256;
// Decoded sounds longer than this many seconds play as streams.
constexpr int SOUND_STREAM_THRESHOLD_SECONDS = 180;
// The highest sample rate a WAVE header may give.
constexpr uint32_t SOUND_MAX_SAMPLE_RATE = 384000;

// ---------------------------------------------------------------- buffers

// Sample memory the engine keeps for a buffer (no-device mode), shared by
// reference count with its duplicates. One allocation: this record, then
// the areas on 16-byte boundaries.
struct SOUNDBUFFER_SAMPLES {
    void *FirstArea;
    void *SecondArea;
    int Size;
    int RefCount;
};

struct SOUNDBUFFER_CALLBACK;

struct SOUNDBUFFER {
    int Valid;
    int Pan;
    int Volume[SOUND_MAX_CHANNELS];
    int Frequency; // -1: the format's rate
    int SampleNum; // length in frames
    WAVEFORMATEX Format;
    SOUNDBUFFER_SAMPLES *Samples;
    // Engine-side play state (no-device mode and XAudio2). On XAudio2 the
    // voice callback writes the playing flag and the positions from the
    // mixer's thread: read and write them with SoundBuf_LoadShared and
    // SoundBuf_StoreShared.
    int EnginePlaying;
    int EnginePosition;
    int EngineSubmitPosition;
    int Loop;
    int StopState;
    int StopTime;
    int Is3D;
    float Position3D[3];
    float Front3D[3];
    float Top3D[3];
    float Velocity3D[3];
    float Platform3D[4];
    float Radius3D;
    float Further3D;
    int Changed3D;
    // Platform part.
    float Volume3DFactor;
    float Side3D;
    IDirectSoundBuffer *DSBuffer;
    IXAudio2SourceVoice *XA2Voice;
    SOUNDBUFFER_CALLBACK *XA2Callback;
    int VoiceChannels;
    // XAudio2 3D: the submix voice with its reverb, the reverb's parameters
    // (preset 0), and the emitter with its cone and channel azimuths.
    IXAudio2SubmixVoice *XA2Submix;
    IUnknown *XA2Reverb;
    XAUDIO2FX_REVERB_PARAMETERS XA2ReverbParams;
    X3DAUDIO_EMITTER Emitter;
    X3DAUDIO_CONE EmitterCone;
    float EmitterAzimuths[8];
};

inline int SoundBuf_LoadShared(const int *field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}
inline void SoundBuf_StoreShared(int *field, int value) {
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

int SoundBuf_Create(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source, int is3D);
int SoundBuf_Duplicate(SOUNDBUFFER *buffer, SOUNDBUFFER *source, int is3D);
int SoundBuf_Release(SOUNDBUFFER *buffer);
int SoundBuf_IsPlaying(SOUNDBUFFER *buffer);
int SoundBuf_GetPosition(SOUNDBUFFER *buffer, DWORD *play, DWORD *write);
int SoundBuf_SetPosition(SOUNDBUFFER *buffer, DWORD position);
int SoundBuf_GetFrequency(SOUNDBUFFER *buffer, DWORD *frequency);
int SoundBuf_SetFrequency(SOUNDBUFFER *buffer, DWORD frequency);
int SoundBuf_SetPan(SOUNDBUFFER *buffer, int pan);
int SoundBuf_SetChannelVolume(SOUNDBUFFER *buffer, int channel, int volume);
int SoundBuf_SetVolumeAll(SOUNDBUFFER *buffer, int volume);
int SoundBuf_ApplyVolumePan(SOUNDBUFFER *buffer);
int SoundBuf_Play(SOUNDBUFFER *buffer, int loop);
int SoundBuf_Stop(SOUNDBUFFER *buffer, int effectToo);
int SoundBuf_Lock(SOUNDBUFFER *buffer, DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2, DWORD *n2);
int SoundBuf_Unlock(SOUNDBUFFER *buffer, void *p1, DWORD n1, void *p2, DWORD n2);
int SoundBuf_Set3DPosition(SOUNDBUFFER *buffer, const float *position);
int SoundBuf_Set3DRadius(SOUNDBUFFER *buffer, float radius);
int SoundBuf_Set3DVelocity(SOUNDBUFFER *buffer, const float *velocity);
SOUNDBUFFER_SAMPLES *SoundBuf_AllocSamples(int size, int secondArea);
SOUNDBUFFER_SAMPLES *SoundBuf_AddSamplesRef(SOUNDBUFFER_SAMPLES *samples);

// Platform layer (DirectSound). Results: 0, -1, or 2 = the engine answers.
int SoundBufferPlatform_Create(SOUNDBUFFER *buffer, int size, const WAVEFORMATEX *format, SOUNDBUFFER *source,
                               int is3D);
int SoundBufferPlatform_Release(SOUNDBUFFER *buffer);
int SoundBufferPlatform_IsValid(SOUNDBUFFER *buffer);
int SoundBufferPlatform_IsPlaying(SOUNDBUFFER *buffer);
int SoundBufferPlatform_Lock(SOUNDBUFFER *buffer, DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2,
                             DWORD *n2);
int SoundBufferPlatform_Unlock(SOUNDBUFFER *buffer, void *p1, DWORD n1, void *p2, DWORD n2);
int SoundBufferPlatform_Play(SOUNDBUFFER *buffer, int loop);
int SoundBufferPlatform_Stop(SOUNDBUFFER *buffer, int effectToo);
int SoundBufferPlatform_GetPosition(SOUNDBUFFER *buffer, DWORD *play, DWORD *write);
int SoundBufferPlatform_SetPosition(SOUNDBUFFER *buffer, DWORD position);
int SoundBufferPlatform_GetFrequency(SOUNDBUFFER *buffer, DWORD *frequency);
int SoundBufferPlatform_SetFrequency(SOUNDBUFFER *buffer, DWORD frequency);
int SoundBufferPlatform_ApplyVolumePan(SOUNDBUFFER *buffer);
int SoundBufferPlatform_Init3D(SOUNDBUFFER *buffer, SOUNDBUFFER *source, int is3D);
int SoundBufferPlatform_Set3DPosition(SOUNDBUFFER *buffer, const float *position);
int SoundBufferPlatform_Set3DRadius(SOUNDBUFFER *buffer, float radius);
int SoundBufferPlatform_Set3DVelocity(SOUNDBUFFER *buffer, const float *velocity);
int SoundBufferPlatform_Apply3D(SOUNDBUFFER *buffer);
int SoundBufferPlatform_CheckReverbStop(SOUNDBUFFER *buffer);
// The DirectSound volume and pan that a buffer's channel volumes and pan give
// (for mono and stereo formats).
void SoundBufferPlatform_ComputeVolumePan(const SOUNDBUFFER *buffer, int *volume, int *pan);

// ---------------------------------------------------------------- converter

int SoundConvert_Wave_Open(SOUND_CONVERTER *c);
int SoundConvert_Wave_DecodeBlock(SOUND_CONVERTER *c);
int SoundConvert_Wave_Seek(SOUND_CONVERTER *c, int frame);
// Whether a "fmt " chunk's fields can be decoded without a division by zero
// or a read past the chunk: the checks every WAVE reader applies first.
int SoundConvert_CheckWaveFormat(const uint8_t *contents, uint32_t size);

int SoundConvert_Vorbis_Open(SOUND_CONVERTER *c);
int SoundConvert_Vorbis_DecodeBlock(SOUND_CONVERTER *c);
int SoundConvert_Vorbis_Seek(SOUND_CONVERTER *c, int frame);
int SoundConvert_Vorbis_GetTotalSize(SOUND_CONVERTER *c);
int SoundConvert_Vorbis_Close(SOUND_CONVERTER *c);
int SoundConvert_Opus_Open(SOUND_CONVERTER *c);
int SoundConvert_Opus_DecodeBlock(SOUND_CONVERTER *c);
int SoundConvert_Opus_Seek(SOUND_CONVERTER *c, int frame);
int SoundConvert_Opus_GetTotalSize(SOUND_CONVERTER *c);
int SoundConvert_Opus_Close(SOUND_CONVERTER *c);

int SoundConvert_Platform_Initialize(void);
int SoundConvert_Platform_Terminate(void);
int SoundConvert_Platform_Open(SOUND_CONVERTER *c, STREAM_DATA *stream, int skipFlags);
int SoundConvert_Platform_DecodeBlock(SOUND_CONVERTER *c);
int SoundConvert_Platform_Seek(SOUND_CONVERTER *c, int frame);
int SoundConvert_Platform_GetTotalSize(SOUND_CONVERTER *c);
int SoundConvert_Platform_Close(SOUND_CONVERTER *c);

// MP3 decoded whole through DirectShow (kind 4); the open logs its failures.
int SoundConvert_DirectShowMP3_Open(SOUND_CONVERTER *c);
int SoundConvert_DirectShowMP3_DecodeBlock(SOUND_CONVERTER *c);
int SoundConvert_DirectShowMP3_Seek(SOUND_CONVERTER *c, int frame);
int SoundConvert_DirectShowMP3_GetTotalSize(SOUND_CONVERTER *c);
int SoundConvert_DirectShowMP3_Close(SOUND_CONVERTER *c);

struct MP3_FRAME_INFO {
    uint8_t Layer;   // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t Version; // 0 MPEG-1, 1 MPEG-2
    uint8_t BitrateIndex;
    uint8_t SampleRateIndex;
    uint8_t Padding;
    uint8_t Channels;
    uint32_t SampleRate;
    uint32_t Bitrate; // kbit/s
    uint32_t FrameLength;
    uint32_t SamplesPerFrame;
};
int SoundConvert_ParseMP3FrameHeader(const uint8_t *header, MP3_FRAME_INFO *info);

// ---------------------------------------------------------------- handles

struct SOUND_LOAD_SETTINGS {
    int KeepOnDeleteAll;
    int Is3D;
    int DataType; // 0 decode whole, 2 image decoded while playing, 3 file decoded while playing
    int PitchChange;
    float PitchRate;
    int TimeStretch;
    float TimeStretchRate;
    int SkipFlags;
    int VorbisBytesPerSample;
    int AltVorbis;
};

struct SOUND_STREAM_PIECE {
    int LoopCount;  // -1 endless; n plays the piece n + 1 times
    int SourceType; // 0 WAVE image of the decoded data, 2 file image, 3 the open file
    void *Image;
    int ImageSize;
    STREAM_DATA Stream; // over the image; Data null when none
    int LoopStart;      // frames
    int LoopEnd;        // frames, -1 none
    SOUND_CONVERTER Converter;
};

constexpr int SOUND_STREAM_MAX_PIECES = 3;

struct SOUND_HANDLE_DATA {
    HANDLE_HEADER Header;
    HANDLE_LIST_NODE List3D;
    int Is3D;
    int InPlayCheckList;
    HANDLE_LIST_NODE PlayCheckList;
    int DeleteWhenFinished;
    HANDLE_LIST_NODE DeleteWhenFinishedList;
    int KeepOnDeleteAll;
    int BufferNum;
    int PausedBySystem[SOUND_MAX_BUFFERS];
    int WasPlaying[SOUND_MAX_BUFFERS];
    SOUNDBUFFER Buffer[SOUND_MAX_BUFFERS];
    WAVEFORMATEX Format;
    int Kind; // 0 memory, 1 stream
    // Stream state.
    int StreamPlayType;
    int StreamShareHandle; // the stream sound whose buffer this one plays through, -1 its own
    int StreamSharerNum;   // sounds that play through this one's buffer
    int StreamCurrentUser; // the sound playing through this one's buffer now, -1 none
    int StreamDeleteWhenUnshared;
    int StreamBufferSize;    // S
    int StreamWritePosition; // W; -800 before the first fill
    int StreamGuardPosition; // G
    SOUND_STREAM_PIECE Pieces[SOUND_STREAM_MAX_PIECES];
    uint8_t PieceClosesFile[SOUND_STREAM_MAX_PIECES];
    STREAM_DATA PieceFile[SOUND_STREAM_MAX_PIECES]; // a file the piece reads while it plays
    int PieceNum;
    int CurrentPiece;
    int PieceRepetitions;
    int PiecePosition; // P, bytes
    int StreamTotalFrames;
    int BytesPlayed;
    int LastPlayCursor;
    uint8_t StreamActive, StreamDraining, LoopPointPending, StreamWrapped;
    // Ended, with the ring past the end silent and the buffer playing once:
    // it stops by itself at the ring's end.
    uint8_t StreamEndsAtRingEnd;
    int LoopStartBytes;
    int EndOffset;
    int EndPlayCursor;
    int LoopPointOffset;
    HANDLE_LIST_NODE StreamList;
    // Memory data.
    int DataSize;
    void *Data;
    int *DataRefCount;
    int LastPlayedBuffer;
    // Playback parameters.
    int Volume[SOUND_MAX_CHANNELS];
    int Pan;
    int Frequency;
    float Position3D[3];
    float Radius3D;
    float Velocity3D[3];
    int FrequencyScaleFlag;
    float FrequencyScale;
    // Next-play overrides (nothing sets them).
    uint8_t NextVolumeFlag[SOUND_MAX_CHANNELS];
    uint8_t NextPanFlag, NextFrequencyFlag, NextPositionFlag, NextRadiusFlag, NextVelocityFlag;
    int NextVolume[SOUND_MAX_CHANNELS];
    int NextPan;
    int NextFrequency;
    float NextPosition[3];
    float NextRadius;
    float NextVelocity[3];
};

struct SOUND_LISTENER {
    float Position[3];
    float Front[3];
    float Velocity[3];
    float InnerAngle, OuterAngle, InnerVolume, OuterVolume;
    float Side[3];
};

struct SOUNDSYSTEM_STATE {
    int InitializeFlag;
    int OutputSampleRate;
    int DeviceMode;
    SOUND_LOAD_SETTINGS LoadSettings; // the first field unused
    int Create3DFlag;
    SOUND_LISTENER Listener;
    int AltVolumeCurve;
    int NoDevice;
    int CaptureFlag;
    int MusicHandle;
    int MusicIsSound;
    HANDLE_LIST_NODE List3DFirst, List3DLast;
    HANDLE_LIST_NODE StreamListFirst, StreamListLast;
    HANDLE_LIST_NODE PlayerListFirst, PlayerListLast;
    HANDLE_LIST_NODE DeleteWhenFinishedFirst, DeleteWhenFinishedLast;
    HANDLE_LIST_NODE PlayCheckFirst, PlayCheckLast;
    DR_CRITICAL_SECTION Lock3D, LockPlayCheck, LockStream;
    int16_t SineTable[65536]; // filled at its first use (Sound_SineTable)
};

extern SOUNDSYSTEM_STATE SOUNDSYS;

// The resampler's sine table, filled by the first call: entry i is
// sin(i x 2 pi / 65536) x 16384 in single precision, truncated. Only pitch
// changes and time stretches read it, so a program that makes none never
// holds it.
const int16_t *Sound_SineTable(void);

int Sound_CreateHandle(int is3D, int keep, int ASyncThread);
int Sound_InitLoadSettingsFromCurrent(SOUND_LOAD_SETTINGS *settings);
SOUND_HANDLE_DATA *Sound_GetHandleData(int handle);
int Sound_LevelToVolume(int level);
int Sound_PrepareNextBuffer(SOUND_HANDLE_DATA *sound, int fromTop);
int Sound_CreateBuffers(const WAVEFORMATEX *format, int size, int streamFlag, int bufferNum, int handle,
                        int sourceHandle, int ASyncThread);
int LoadSoundMemByMemImageBase(const SOUND_LOAD_SETTINGS *settings, int handle, const void *image,
                               int imageSize, int bufferNum, int shareHandle, int ASyncThread);
int Sound_LoadFromFileCore(const SOUND_LOAD_SETTINGS *settings, int handle, const DR_WCHAR *path,
                           int bufferNum, int shareHandle, int ASyncThread);
int Sound_ReadWholeFile(const DR_WCHAR *path, void **data, int *size);

// ---------------------------------------------------------------- music

// The data of a Music handle: MIDI music, a DirectMusic segment in device
// modes 1 and 2.
struct MUSIC_HANDLE_DATA {
    HANDLE_HEADER Header;
    int PlayFlag;
    int StartedFlag;
    int Volume; // level 0..255
    void *MidiData;
    int MidiDataSize;
    IDirectMusicSegment8 *Segment;
    int64_t PlayStartTime; // performance time of the play request, 100 ns
};

// The MIDI side's module state (MCI in device mode 0).
struct MUSIC_MIDI_STATE {
    unsigned MciDeviceId;
    int LoopRequested;
    int MciPlayFlag;
    int TempFileFlag;
    DR_WCHAR TempFileName[260];
};

extern MUSIC_MIDI_STATE MIDI;

int Music_OnHandleInit(HANDLE_HEADER *header);
int Music_OnHandleDelete(HANDLE_HEADER *header);
MUSIC_HANDLE_DATA *Music_GetHandleData(int handle);
int Music_IsPlaying(int handle);
int Music_Stop(int handle);
int Music_Platform_IsPlaying(MUSIC_HANDLE_DATA *music);
int Music_Platform_RefreshPlayState(MUSIC_HANDLE_DATA *music);
int Music_Platform_Stop(MUSIC_HANDLE_DATA *music);
int Music_Platform_Release(MUSIC_HANDLE_DATA *music);
// Deletes the temporary MIDI file when there is one (the device end).
void Music_DeleteTempFile(void);

// ---------------------------------------------------------------- device

struct SOUND_DEVICE_STATE {
    IDirectSound *DirectSound;
    IDirectSoundBuffer *PrimaryBuffer;
    IDirectSoundBuffer *SilentBuffer;
    int UseXAudio2;
    int SoftwareBuffers;
    IDirectMusicLoader8 *MusicLoader;
    IDirectMusicPerformance8 *MusicPerformance;
    // XAudio2 (the use-XAudio2 setting on, device mode 0).
    IXAudio2 *XAudio2;
    IXAudio2MasteringVoice *MasteringVoice;
    HMODULE XAudio2Module;
    XAUDIO2CREATE XAudio2CreateFunc;
    CREATEAUDIOREVERB CreateAudioReverbFunc;
    X3DAUDIOINITIALIZE X3DAudioInitializeFunc;
    X3DAUDIOCALCULATE X3DAudioCalculateFunc;
    DWORD OutputChannelMask;
    int OutputChannels;
    X3DAUDIO_HANDLE X3DInstance;
    X3DAUDIO_LISTENER Listener;
    X3DAUDIO_CONE ListenerCone;
    // The 30 reverb presets as the reverb effect takes them.
    XAUDIO2FX_REVERB_PARAMETERS ReverbPresets[30];
    std::atomic<int> ThreadStopState; // 0 running, 1 asked to stop, 2 stopped
    int ThreadStarted;
    // Test seam: the processor count the thread decision uses (0 = the system's).
    int ProcessorCountOverride;
};

extern SOUND_DEVICE_STATE SOUNDDEVICE;

int SoundDevice_Initialize(void);
int SoundDevice_StartThread(void);
int SoundDevice_StopThread(void);
int SoundDevice_Terminate(void);
int SoundDevice_IsReady(void);
int SoundDevice_GetPresetReverbParam(void *parameters, int preset);

// An entry point taken by name, as the function type it is called with
// (through the generic function pointer type, which any function type
// converts to and from).
template <typename F> inline F Sound_ProcAs(FARPROC proc) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(proc));
}

// A WAVE file image around the format record and the data; the caller frees it.
int Sound_BuildWaveImage(void **image, int *size, const void *format, int formatSize, const void *data,
                         int dataSize);

// Stream sounds.
int AddSreamSound(const SOUND_LOAD_SETTINGS *settings, STREAM_DATA *stream, int loopCount, int handle,
                  int sourceType, int *ownsStream, int shareHandle, int ASyncThread);
int Sound_AddStreamFile(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, int loopCount, int handle,
                        int sourceType, int shareHandle, int ASyncThread);
int Sound_AddStreamMemImage(const SOUND_LOAD_SETTINGS *settings, const void *image, int size, int loopCount,
                            int handle, int sourceType, int shareHandle, int ASyncThread);
int Sound_ReadWholeStream(STREAM_DATA *stream, void **data, int *size);
int Sound_StartStream(int handle, int ASyncThread);
int Sound_PlayStream(int handle, int playType, int fromTop);
int Sound_StopStream(int handle);
int Sound_GetStreamBuffer(int handle, SOUND_HANDLE_DATA *sound, SOUNDBUFFER **buffer, int takeOver);
int Sound_IsStreamPlaying(int handle);
int Sound_RefillStream(int handle, int ASyncThread);
int Sound_UpdateStreamPosition(int handle, int playCursor, int ASyncThread);
// Puts a sound at 'frame' of its data (a stream sound: of its first piece),
// stopping it; the next play without 'from top' starts there. 1 when it was
// playing, 0 when not, -1 for a bad handle.
int Sound_SetFrame(int handle, int frame);
// Sets the frequency the sound plays at (a higher one plays it faster), now
// and for later plays; 0 or -1 (a frequency the buffer refuses).
int Sound_SetFrequency(int handle, int frequency);
// Releases a stream sound's pieces (its handle's deletion).
void Sound_ReleaseStreamPieces(SOUND_HANDLE_DATA *sound);

// The loaders with explicit settings (the movie player uses them).
int LoadSoundMemFromFileWithSettings(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, int bufferNum,
                                     int shareHandle, int ASyncLoadFlag, int ASyncThread);
int LoadSoundMemByMemImageWithSettings(const SOUND_LOAD_SETTINGS *settings, int createFlag, int handle,
                                       const void *image, int imageSize, int bufferNum, int shareHandle,
                                       int ASyncLoadFlag, int ASyncThread);
