// The sound converters: the decode benchmark and the sound fuzz target.
#pragma once
#include "../../src/sound/sound_internal.h"
