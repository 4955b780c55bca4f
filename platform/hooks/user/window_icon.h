// What a window shows as its icon: the picture the stand-in last gave to the
// SDL window under hwnd (SDL has no way to read it back), for tests.
#pragma once

#include "win/windef.h"

#include <cstdint>
#include <vector>

// Width, height and ARGB pixels (top row first) of the icon of hwnd; false
// when the window shows no icon of the program's own.
bool Platform_GetWindowIconPixels(HWND hwnd, int *width, int *height, std::vector<uint32_t> *argb);
