// Soft-sound storage, resampling and time stretch: their benchmark.
#pragma once
#include "../../src/sound/soft_sound.h"
