// Sound: load WAV, Ogg Vorbis, Opus and MP3 files into sound handles and play
// them.
//
// Volumes are levels 0 (silent) to 255 (full). Play types: 0 plays and
// returns when the sound has ended, 1 plays in the background, 3 loops.
#pragma once

#include "derav/types.h"

// Chooses the sound device: 0 DirectSound (the default), 1 and 2 DirectMusic
// (which falls back to 0 where it is missing). Call before the engine starts;
// later calls restart the sound module. -1 for a mode above 2.
int SetSoundDeviceMode(int mode);

// Loads a sound file whole into memory with bufferCount buffers (1 to 10: a
// sound can sound that many times at once). shareHandle is -1. Returns the
// handle, or -1.
int LoadSoundMemFromFile(const DR_WCHAR *path, int bufferCount, int shareHandle);
// The same from a file image in memory, which is not kept.
int LoadSoundMemByMemImage(const void *image, int imageSize, int bufferCount);

// Plays the next of the sound's buffers. fromTop 1 starts at the beginning;
// 0 continues where the sound last stood. 0 or -1.
int PlaySoundHandle(int handle, int playType, int fromTop);
int StopSoundHandle(int handle);
// Level first: 255 is full volume, 128 about -15 dB, 0 silent.
int SetSoundHandleVolume(int level, int handle);
// 1 playing, 0 not, -1 for a bad handle.
int IsSoundHandlePlaying(int handle);
int GetSoundHandleFrequency(int handle);
int GetSoundHandleLengthFrames(int handle);
int GetSoundHandleLengthMs(int handle);

// Deletes a handle of any kind (sound, graph, ...).
int DeleteAnyHandle(int handle);

// Pan from -10000 (left only) to 10000 (right only), in hundredths of a
// decibel taken off the other side; set on every buffer and kept for later
// plays. 0 or -1.
int SetSoundHandlePan(int pan, int handle);
