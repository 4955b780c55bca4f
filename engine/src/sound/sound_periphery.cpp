// The passes and module parts that exist for the engine's calls but have no
// work on this platform yet: soft-sound players (none are made) and the end
// of a sound capture (never started).
#include "sound/sound_internal.h"

int SoftSoundPlayer_RefillAll(void) {
    return SOUNDSYS.InitializeFlag ? 0 : -1;
}

int SoftSoundPlayer_PauseResumeAll(int) {
    return SOUNDSYS.InitializeFlag ? 0 : -1;
}

int Sound_EndCapture(void) {
    return SOUNDSYS.CaptureFlag ? 0 : -1;
}
