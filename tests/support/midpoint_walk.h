// The midpoint circle walk step by step, as the software renderer once ran
// it: decision 3 - 2r, in 64 bits so that it runs at any radius. The tests
// trace circles with it point by point and hold the engine's closed form (the
// rows core/circle_walk.h works out one by one) against what it plots, so it
// stays written out here rather than taken from the engine.
#pragma once

#include <cstdint>

// One step of the walk: along the row while d < 0, else down a row too.
inline void MidpointStep(int64_t &x, int64_t &y, int64_t &d) {
    if (d < 0) {
        d += 4 * x + 6;
    } else {
        d += 4 * (x - y) + 10;
        y -= 1;
    }
    x += 1;
}
