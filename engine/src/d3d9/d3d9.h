// Direct3D 9 back end services that the rest of the engine calls: its
// start-up, the DirectDraw vertical-blank timing that the
// Direct3D 9 path and the software path share, and the start of the
// front-screen refresh timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "win/windef.h"
#include "d3d9/d3d9_entry.h"

struct IDirectDraw7;

struct DIRECTDRAW_STATE {
    IDirectDraw7 *Object;
    // Microseconds; -1 while not measured. Written by the measuring thread.
    std::atomic<int64_t> RefreshPeriod;
    uint64_t LastVSyncTime; // GetMicrosecondCount of the last blank waited for
    // The measurement times blanks beside the main thread, so that start-up
    // and a display-mode change do not wait the dozen blanks it takes.
    std::thread Measurer;
    std::atomic<bool> StopMeasuring;
    // Joins a measurement still running at exit (a joinable thread would end
    // the program there).
    ~DIRECTDRAW_STATE();
};
extern DIRECTDRAW_STATE DIRECTDRAW;

constexpr UINT_PTR kFrontScreenRefreshTimerId = 0x7FFF;
constexpr UINT kFrontScreenRefreshPeriodMs = 32;

// Starts the timer that keeps showing the front screen while it is the draw
// target (its procedure is the graphics front end's).
int Graphics_D3D9_SetupFrontScreenRefreshTimer(int startFlag);
