// Reached through graphics/graph.h.
#pragma once
#include "../../src/movie/movie.h"
