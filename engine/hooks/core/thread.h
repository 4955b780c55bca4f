// Reached through sound/sound_internal.h.
#pragma once
#include "../../src/core/thread.h"
