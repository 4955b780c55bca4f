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
// One "sequencer" device plays a Standard MIDI File through the same
// synthesiser as DirectMusic. A play with MCI_NOTIFY posts MM_MCINOTIFY
// (winuser.h) to its callback window, or to the calling thread when the
// window is null, with wParam MCI_NOTIFY_SUCCESSFUL at the end or
// MCI_NOTIFY_ABORTED when a stop or close cuts it, and lParam the device id.
// Times are milliseconds, the only time format offered. A play without
// MCI_FROM starts from the top or from where the device stands at the top;
// this sequencer does not seek into a file, so other starts are refused.
// MCI_SYSINFO with MCI_SYSINFO_QUANTITY answers how many devices of a type
// there are (one sequencer); asked about the sequencer, it also reads the
// sound font that the sequencer plays with, once a process (up to a second
// for a large font), so that a caller that asks ahead of its first play
// spares the play that wait. It may come from any thread.

typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808
#define MCI_SET 0x080D
#define MCI_SYSINFO 0x0810
#define MCI_STATUS 0x0814

#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L
#define MCI_OPEN_SHAREABLE 0x00000100L
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_ALIAS 0x00000400L
#define MCI_OPEN_TYPE 0x00002000L
#define MCI_STATUS_ITEM 0x00000100L
#define MCI_SET_TIME_FORMAT 0x00000400L
#define MCI_SYSINFO_QUANTITY 0x00000100L

#define MCI_STATUS_LENGTH 0x00000001L
#define MCI_STATUS_POSITION 0x00000002L
#define MCI_STATUS_MODE 0x00000004L
#define MCI_ALL_DEVICE_ID ((MCIDEVICEID)-1)
#define MCI_DEVTYPE_SEQUENCER 523
#define MCI_FORMAT_MILLISECONDS 0
#define MCI_MODE_STOP 525
#define MCI_MODE_PLAY 526

#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_PARAM_OVERFLOW (MCIERR_BASE + 12)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_BAD_TIME_FORMAT (MCIERR_BASE + 37)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_SEQ_PORT_INUSE (MCIERR_BASE + 81)

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};

struct MCI_OPEN_PARMSW {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCWSTR lpstrDeviceType;
    LPCWSTR lpstrElementName;
    LPCWSTR lpstrAlias;
};

struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};

struct MCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};

struct MCI_SET_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwTimeFormat;
    DWORD dwAudio;
};

// With MCI_SYSINFO_QUANTITY, lpstrReturn points to the DWORD that receives the count.
struct MCI_SYSINFO_PARMSW {
    DWORD_PTR dwCallback;
    LPWSTR lpstrReturn;
    DWORD dwRetSize;
    DWORD dwNumber;
    UINT wDeviceType;
};

MCIERROR WINAPI mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
// The same commands as text: "open FILE [type sequencer] [alias NAME]",
// "play NAME [from 0] [notify]", "stop NAME", "close NAME|all",
// "status NAME position|mode|length", "set NAME time format milliseconds".
// A status answer is written as text into returnString.
MCIERROR WINAPI mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback);
