// The sound converter alone: the decode benchmark and the sound fuzz target.
#pragma once
#include "../../src/sound/sound_convert.h"
