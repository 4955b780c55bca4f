// Floating-point text for the formatter's e, E, f, g, G, a and A conversions:
// the exact digits of the value with one rounding at the last printed place
// (an exact half to the even digit), three-digit decimal exponents, and "1.#INF"-style
// texts for infinities and NaNs.
#pragma once

#include "text/charcode.h"

// Writes the converted value at output (room bytes) as characters of format
// and returns the bytes written; no terminator is written, but every
// character leaves room for one. width and precision are negative when
// absent; a precision above FLOATTEXT_MAX_PRECISION is taken as that bound.
int CharCode_FormatFloat(double value, int letter, int alternate, int zeroPad, int left, int plus, int space,
                         int width, int precision, void *output, int room, CHAR_CODE_FORMAT format);

constexpr int FLOATTEXT_MAX_PRECISION = 500;
