// The mixer's resampler: a voice's frames at its own frequency, read at the
// mixer's rate through a band-limited windowed-sinc kernel. It is stateless
// between mixes (every output frame is computed from the frames around the
// play cursor), so cursor moves, frequency changes and rewritten buffer data
// take effect at once, as the linear reader's did.
#pragma once

#include "dsound/dsound_mixer.h"

#include <cstdint>

// The reader of one mix of one voice. Begin takes the voice's cursor, step
// and the number of frames the mix makes; each Next yields the frame at the current position and advances it
// by the step. The caller advances the voice's own cursor by the same step (and wraps it by whole frames), so
// the two never disagree on the phase.
struct DSOUND_RESAMPLER {
    const DSOUND_VOICE *Voice;
    uint64_t Position; // frames in 32.32 fixed point, not wrapped at the end
    uint64_t Step;
    bool Direct;                // the voice plays at the mixer's rate on whole frames
    float Scale;                // the kernel's width: output rate / voice rate, at most 1
    int Half;                   // source frames on each side of the position that the kernel reads
    int64_t Base;               // source frame (unwrapped) held at Planes' first entry
    int64_t Last;               // the last source frame (unwrapped) that this mix reads
    int Count;                  // frames held
    const float *Value, *Delta; // the kernel's table for this mix, [phase][tap]
    int Side;                   // taps on each side of the cursor
    float *Planes;              // left then right, each Capacity floats
    int Capacity;
};

// Called under the mixer mutex: the scratch planes are shared by every voice.
void DSoundResample_Begin(DSOUND_RESAMPLER *r, const DSOUND_VOICE *voice, uint64_t step, int frames);
void DSoundResample_Next(DSOUND_RESAMPLER *r, float *left, float *right);
