// The passes and module parts that exist for the engine's calls but have no
// work on this platform yet: music handles and MIDI (no Music handle is made),
// and the end of a sound capture (never started).
#include "sound/sound_internal.h"

int Music_StopAndDeleteCurrent(void) {
    return 0;
}

int Music_RefreshPlayStateAll(void) {
    return 0;
}

int Music_OnMciNotify(void) {
    return 0;
}

int Sound_EndCapture(void) {
    return SOUNDSYS.CaptureFlag ? 0 : -1;
}
