// Reached through graphics/graph.h.
#pragma once
#include "../../src/core/async_load.h"
