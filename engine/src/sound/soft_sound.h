// SoftSound handles: sample storage that the program reads and writes
// itself, and players fed from a queue into a looping one-second buffer;
// the resampler and the time stretcher that work on storages.
#pragma once

#include "core/ring_buffer.h"
#include "sound/sound_internal.h"

struct SOFTSOUND_HANDLE_DATA {
    HANDLE_HEADER Header;
    int IsPlayer;
    WAVEFORMATEX Format; // tag 1 (8 or 16 bits) or 3 (32-bit float), extra size 0
    // Storage.
    int FrameNum;
    void *Samples;
    // Player.
    HANDLE_LIST_NODE PlayerList;
    int QueueFrames;
    RINGBUFFER Queue;
    int PausedBySystem;
    int WasPlaying;
    SOUNDBUFFER Buffer;
    int BufferSize;    // S
    int WritePosition; // W
    int EndPosition;   // -1 none
    int LastCursor;
    int EndReached;
    int Lead; // L, bytes
    int PlayFlag;
};

// Largest sample storage in bytes, so that sizes stay within int arithmetic.
constexpr int64_t SOFTSOUND_MAX_BYTES = 0x7FFFFFF0;

int SoftSound_OnHandleDelete(HANDLE_HEADER *header);
// The data of a valid SoftSound handle (a loading one only when acceptLoading).
SOFTSOUND_HANDLE_DATA *SoftSound_GetData(int handle, int acceptLoading);

int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int frameNum);
int SoftSound_Create(int isPlayer, int channels, int bits, int rate, int frameNum, int isFloat,
                     int formatSourceHandle, int ASyncLoadFlag);
int SoftSound_CreateStorage(int channels, int bits, int rate, int frameNum, int isFloat);
int SoftSound_LoadWithSettings(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, const void *image,
                               int imageSize, int ASyncLoadFlag);
int SoftSound_GetFormat(int handle, int *channels, int *bits, int *rate, int *isFloat);
int SoftSound_GetFrameCount(int handle);
int SoftSound_Delete(int handle);
// The samples of a storage handle (null for a player or a bad handle).
void *SoftSound_GetSamples(int handle);

int SoftSound_FloatToInt(int source, int destination);
int SoftSound_IntToFloat(int source, int destination);
int SoftSound_Copy(int source, int destination);

// Feeding a player: the frames are appended to its queue; Start primes the
// buffer with the first refill and plays it looped, Stop halts it. Nothing in
// the engine calls them; they are the program's side of a player.
int SoftSoundPlayer_AddData(int handle, const void *data, int frameNum);
int SoftSoundPlayer_Start(int handle);
int SoftSoundPlayer_Stop(int handle);

int SoftSound_Resample(int source, int destination);
int SoftSound_TimeStretch(int source, int destination);
int Sound_ConvertSoftSoundToSound(int handle, const SOUND_LOAD_SETTINGS *settings, int softSound,
                                  int bufferNum, int ASyncThread);
