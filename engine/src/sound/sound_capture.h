// Sound capture: a 16-bit stereo 44100 Hz WAVE file written as the sound is
// made. Beginning leaves room for the 46-byte header, the frames go after it,
// and the end writes the header with the frame count and closes the file.
// Nothing in the engine begins a capture yet; the module's end ends one that
// runs (Sound_EndCapture, sound/sound.h).
#pragma once

#include <cstdint>

#include "win/windef.h"

struct SOUND_CAPTURE {
    HANDLE File;     // the output file, null when no capture runs
    uint32_t Frames; // sample frames written after the header
};
extern SOUND_CAPTURE SOUNDCAPTURE;

// The header's size at the start of the file.
constexpr int kSoundCaptureHeaderSize = 46;

// Starts a capture into a file opened for writing, which it then owns: 0, or
// -1 when a capture already runs or the file is null.
int Sound_BeginCapture(HANDLE file);
// Appends frames of interleaved left/right 16-bit samples: 0, or -1 when no
// capture runs.
int Sound_WriteCaptureFrames(const int16_t *samples, uint32_t frames);
