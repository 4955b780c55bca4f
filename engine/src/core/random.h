// The process-wide MT19937 generator with its 1998 reference seeding.
#pragma once

#include "derav/core.h"

#include <cstdint>

void Random_Seed(uint32_t seed);
uint32_t Random_Next32(void);
int CPU_HasMMX(void);
