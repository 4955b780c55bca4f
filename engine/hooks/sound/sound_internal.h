// Reached through sound/soft_sound.h.
#pragma once
#include "../../src/sound/sound_internal.h"
