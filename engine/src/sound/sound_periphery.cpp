// The passes and module parts that exist for the engine's calls but have no
// work on this platform yet: the end of a sound capture (never started).
#include "sound/sound_internal.h"

int Sound_EndCapture(void) {
    return SOUNDSYS.CaptureFlag ? 0 : -1;
}
