// Multimedia timer functions of winmm.dll. The engine reaches them through
// LoadLibraryW/GetProcAddress; they are declared here with their types.
#pragma once

#include "win/windef.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

// Milliseconds of the monotonic clock, wrapping at 2^32.
DWORD WINAPI timeGetTime(void);
MMRESULT WINAPI timeGetDevCaps(TIMECAPS *ptc, UINT cbtc);
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);
