// The graphics state (its software draw target): the front-end benchmark.
#pragma once
#include "../../src/graphics/graphics.h"
