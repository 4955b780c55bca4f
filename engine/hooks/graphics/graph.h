// Reached through graphics/graphics.h.
#pragma once
#include "../../src/graphics/graph.h"
