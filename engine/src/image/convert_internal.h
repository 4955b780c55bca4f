// Shared between the pixel converter's files and its tests: the common layout pairs' row loops.
#pragma once

#include "image/baseimage.h"

#include <cstdint>

// Converts one row of width pixels between two fixed layouts, exactly as the per-pixel rule would
// without options (no key, mirror, dither, alpha image or special flags).
typedef void (*CONVERT_ROW)(uint8_t *dest, const uint8_t *src, int width);

// The row loop of a common pair (32-bit ARGB, XRGB and ABGR, 24-bit RGB, 5-6-5, x-5-5-5, 1-5-5-5 and
// 4-4-4-4, to and from the 32-bit layouts); null for any other pair.
CONVERT_ROW Convert_ChooseRow(const COLORDATA *src, const COLORDATA *dest);

struct CONVERT_STATE {
    // Off, only the per-pixel rule runs (the reference the fast paths are tested against).
    int FastPaths;
};
extern CONVERT_STATE CONVERT;
