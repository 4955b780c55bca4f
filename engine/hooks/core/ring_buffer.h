// Reached through sound/soft_sound.h.
#pragma once
#include "../../src/core/ring_buffer.h"
