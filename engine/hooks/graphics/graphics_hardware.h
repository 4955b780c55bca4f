// Reached through graphics/graphics.h.
#pragma once
#include "../../src/graphics/graphics_hardware.h"
