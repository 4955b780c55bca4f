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

// ---- Joysticks (the SDL joysticks and game controllers, ids from 0 in the
// order they were first seen) ----

#define JOYERR_NOERROR 0u
#define JOYERR_PARMS 165u
#define JOYERR_UNPLUGGED 167u
#define JOYCAPS_HASZ 0x0001u
#define JOYCAPS_HASR 0x0002u
#define JOYCAPS_HASU 0x0004u
#define JOYCAPS_HASV 0x0008u
#define JOYCAPS_HASPOV 0x0010u
#define JOY_RETURNALL 0x000000FFu
#define JOY_POVCENTERED ((WORD)-1)
#define MAXPNAMELEN 32
#define MAX_JOYSTICKOEMVXDNAME 260

struct JOYCAPSW {
    WORD wMid;
    WORD wPid;
    WCHAR szPname[MAXPNAMELEN];
    UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
    UINT wNumButtons;
    UINT wPeriodMin, wPeriodMax;
    UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
    UINT wCaps;
    UINT wMaxAxes, wNumAxes, wMaxButtons;
    WCHAR szRegKey[MAXPNAMELEN];
    WCHAR szOEMVxD[MAX_JOYSTICKOEMVXDNAME];
};

struct JOYINFOEX {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos; // 0 to 65535
    DWORD dwButtons;
    DWORD dwButtonNumber;
    DWORD dwPOV; // hundredths of a degree, JOY_POVCENTERED when centred
    DWORD dwReserved1, dwReserved2;
};

MMRESULT WINAPI joyGetDevCapsW(UINT_PTR uJoyID, JOYCAPSW *pjc, UINT cbjc);
MMRESULT WINAPI joyGetPosEx(UINT uJoyID, JOYINFOEX *pji);

// ---- MCI (the MIDI sequencer of device mode 0) -----------------------------

typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L

struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};
