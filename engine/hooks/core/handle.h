// Reached through sound/sound_internal.h.
#pragma once
#include "../../src/core/handle.h"
