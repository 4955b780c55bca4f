// The converter's start and end: the decode benchmark and the sound fuzz target.
#pragma once
#include "../../src/sound/sound.h"
