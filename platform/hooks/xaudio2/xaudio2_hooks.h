// What tests may ask of the XAudio2 stand-in beyond the interface itself.
#pragma once

#include "win/xaudio2.h"

// Copies the parameters that a reverb from CreateAudioReverb holds now (the
// last record it accepted) into `parameters`; false when `effect` is not
// such a reverb.
bool XAudio2_GetReverbParameters(IUnknown *effect, XAUDIO2FX_REVERB_PARAMETERS *parameters);
