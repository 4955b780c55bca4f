// Helpers that both device back ends use.
#pragma once

#include <cstdint>

#include "win/windef.h"
#include "win/winuser.h"

struct IUnknown;

// Releases any COM interface and returns the new reference count (callers
// test for null first).
ULONG Direct3D9_ObjectRelease(void *object);
// The colour of the same hue at maximum brightness; black gives white.
void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, uint8_t *outRed, uint8_t *outGreen,
                                    uint8_t *outBlue);
// The window timer that refreshes the front screen while it is the target.
void CALLBACK Graphics_FrontScreenRefreshTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
