// Running the decoders over bytes in memory and reading what they stored.
#pragma once

#include <cstdint>

#include "fixtures.h"
#include "image/baseimage.h"
#include "image/load.h"

// Runs one decoder (or, with null, the whole chain) over the bytes; -2 when
// the memory stream cannot be opened.
int Decode(const Bytes &b, BASEIMAGE *im, BASEIMAGE_LOADER loader = nullptr, int sizeOnly = 0);

// The stored pixel at (x, y) of the first level, PixelByte bytes wide.
uint32_t At(const BASEIMAGE &im, int x, int y);

// A picture released when the test leaves its scope.
struct Released {
    BASEIMAGE im = {};
    ~Released() { ReleaseBaseImage(&im); }
};
