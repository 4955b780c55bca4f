// Sound: load WAV, Ogg Vorbis, Opus and MP3 files into sound handles and play
// them; MIDI music in music handles.
//
// Volumes are levels 0 (silent) to 255 (full). Play types: 0 plays and
// returns when the sound has ended, 1 plays in the background, 3 loops.
// Sound and music handles are deleted with DeleteAnyHandle (derav/core.h).
// A null path or file image is refused with -1.
#pragma once

#include "derav/types.h"

// Chooses the sound device: 0 DirectSound (the default), 1 and 2 DirectMusic
// (which falls back to 0 where it is missing). Call before the engine starts;
// later calls restart the sound module. -1 for a mode above 2.
int SetSoundDeviceMode(int mode);

// How the loaders below keep a sound: 0 decoded whole into memory (the
// default), 2 the file image in memory, decoded while it plays, 3 decoded
// while it plays from the file, kept open. A sound kept in memory that lasts
// more than 180 s, or whose buffers cannot be made, is decoded while it plays
// too (a stream sound, with one buffer). Set once the engine has started; a
// restart of the sound module sets 0 again. 0, or -1 for another type.
int SetCreateSoundDataType(int type);
// Loads a sound file with bufferCount buffers (1 to 10: a sound can sound
// that many times at once). shareHandle is -1. Returns the handle, or -1.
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
// The play position, in sample frames, of the buffer the sound played last
// (it falls back to 0 each time a loop starts over); -1 for a bad handle or
// a stream sound.
int GetSoundHandlePosition(int handle);
// A looping sound plays on to the end of its current pass and stops there,
// without a gap or a restart. 0, or -1 for a bad handle or a stream sound.
int EndSoundHandleLoop(int handle);
// A stream sound plays loopCount + 1 times at each play, each pass joined to
// the last without a gap, then stops (as a play that is not type 3 does);
// -1 loops until stopped. The next play starts from the top. 0, or -1 for a
// bad handle, a sound kept in memory, a sound playing or a count below -1.
int SetStreamSoundLoopCount(int loopCount, int handle);

// Pan from -10000 (left only) to 10000 (right only), in hundredths of a
// decibel taken off the other side; set on every buffer and kept for later
// plays. 0 or -1.
int SetSoundHandlePan(int pan, int handle);

// ---- Music ------------------------------------------------------------------
// MIDI music (Standard MIDI Files) plays through DirectMusic in device modes
// 1 and 2 (SetSoundDeviceMode), and through the MCI sequencer in mode 0,
// which plays one music at a time from a temporary file and reports its end
// to the main window. The instruments come from a General MIDI sound font:
// $DERAV_SOUNDFONT, else the system's; without one the DirectMusic loaders
// answer -1 and log why, and in mode 0 the play does. A font file is read
// once a process, by the first load of MIDI music (PlayMusic's included) in
// any mode, which may take seconds for a large font; the play of a loaded
// music does not wait for it, and later loads, in either mode and after a
// restart of the sound module, use it without reading it again. In mode 0 a
// load refuses only data that is not MIDI at all (a damaged file fails to
// play), the volume is kept but not heard, and a playing music counts as the
// handle's whatever handle is asked. A music has ended (CheckMusicMem and
// CheckMusic answer 0) once its last event has played; the release of its
// last notes still sounds for a moment after, in every mode, unless the next
// play cuts it.

// Loads a MIDI file (or a file image in memory, which is not kept) into a
// Music handle. -1 for a damaged file or when MIDI cannot play.
int LoadMusicMem(const DR_WCHAR *path);
int LoadMusicMemByMemImage(const void *image, int imageSize);
// Plays a Music handle from its beginning: play type 0 returns when it has
// ended, 1 plays in the background, 3 loops. Another playing music stops.
int PlayMusicMem(int handle, int playType);
int StopMusicMem(int handle);
// 1 playing, 0 not, -1 for a bad handle.
int CheckMusicMem(int handle);
// Level 0..255 as for sounds (255 at load).
int SetVolumeMusicMem(int level, int handle);
// Milliseconds since the music began, repeats included; 0 when it is not
// playing; -1 for a bad handle.
int GetMusicMemPosition(int handle);

// The current music: PlayMusic stops and deletes the current music, then
// loads the file (a MIDI file as a Music handle, any other sound file as a
// Sound handle) and plays it as the new current music. StopMusic stops and
// deletes it; CheckMusic answers 1 while it plays; SetVolumeMusic sets its
// level.
int PlayMusic(const DR_WCHAR *path, int playType);
int PlayMusicByMemImage(const void *image, int imageSize, int playType);
int StopMusic(void);
int CheckMusic(void);
int SetVolumeMusic(int level);
