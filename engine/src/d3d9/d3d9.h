// Direct3D 9 back end services that the rest of the engine calls: its
// start-up, the DirectDraw vertical-blank timing that the
// Direct3D 9 path and the software path share, and the start of the
// front-screen refresh timer.
#pragma once

#include <cstdint>

#include "win/windef.h"
#include "d3d9/d3d9_entry.h"

struct IDirectDraw7;

struct DIRECTDRAW_STATE {
    IDirectDraw7 *Object;
    int64_t RefreshPeriod;  // microseconds; -1 while not measured
    uint64_t LastVSyncTime; // GetMicrosecondCount of the last blank waited for
};
extern DIRECTDRAW_STATE DIRECTDRAW;

constexpr UINT_PTR kFrontScreenRefreshTimerId = 0x7FFF;
constexpr UINT kFrontScreenRefreshPeriodMs = 32;

// Starts the timer that keeps showing the front screen while it is the draw
// target (its procedure is the graphics front end's).
int Graphics_D3D9_SetupFrontScreenRefreshTimer(int startFlag);
