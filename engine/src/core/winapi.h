// System functions looked up by name at run time. The program imports only
// the core system libraries; everything else is found here, so that it starts
// where a library or an entry point is missing, and each user tests an entry
// for null before calling it.
#pragma once

#include "win/mmsystem.h"
#include "win/objbase.h"
#include "win/winbase.h"

#include <atomic>

struct ASYNCLOAD_MAINTHREAD_REQUEST;

// Entry points whose declarations live with other parts of the stand-in are
// kept as FARPROC; their users cast them to the function type they call.
struct WINAPI_ENTRY_TABLE {
    HMODULE Ws2_32DLL;
    FARPROC WSAGetLastErrorFunc, WSAStartupFunc, WSACleanupFunc, WSAAsyncSelectFunc, getaddrinfoFunc,
        gethostbyaddrFunc, gethostbynameFunc, gethostnameFunc, ntohsFunc, htonsFunc, connectFunc, socketFunc,
        sendFunc, sendtoFunc, recvfromFunc, acceptFunc, closesocketFunc, shutdownFunc, listenFunc, bindFunc,
        inet_addrFunc, recvFunc;
    FARPROC freeaddrinfoFunc; // releases what getaddrinfo gave

    HMODULE Imm32DLL;
    FARPROC ImmGetContextFunc, ImmReleaseContextFunc, ImmGetOpenStatusFunc, ImmGetConversionStatusFunc,
        ImmNotifyIMEFunc, ImmSetOpenStatusFunc, ImmGetCandidateListWFunc, ImmGetCandidateListCountWFunc,
        ImmGetCompositionStringWFunc, ImmSetCompositionStringWFunc;

    HMODULE WinMMDLL;
    FARPROC timeSetEventFunc, timeKillEventFunc;
    MMRESULT(WINAPI *timeBeginPeriodFunc)(UINT);
    MMRESULT(WINAPI *timeEndPeriodFunc)(UINT);
    DWORD(WINAPI *timeGetTimeFunc)(void);
    MMRESULT(WINAPI *timeGetDevCapsFunc)(TIMECAPS *, UINT);
    FARPROC joyGetPosExFunc, joyGetDevCapsWFunc, mciSendCommandWFunc;

    HMODULE Kernel32DLL;
    HMODULE(WINAPI *GetModuleHandleWFunc)(LPCWSTR);
    BOOL(WINAPI *VerifyVersionInfoWFunc)(OSVERSIONINFOEXW *, DWORD, ULONGLONG);
    ULONGLONG(WINAPI *VerSetConditionMaskFunc)(ULONGLONG, DWORD, BYTE);
    BOOL(WINAPI *GlobalMemoryStatusExFunc)(MEMORYSTATUSEX *);

    HMODULE Ole32DLL;
    HRESULT(WINAPI *CoCreateInstanceFunc)(REFCLSID, IUnknown *, DWORD, REFIID, LPVOID *);
    LPVOID(WINAPI *CoTaskMemAllocFunc)(SIZE_T);
    void(WINAPI *CoTaskMemFreeFunc)(LPVOID);
    HRESULT(WINAPI *CoInitializeExFunc)(LPVOID, DWORD);
    void(WINAPI *CoFreeUnusedLibrariesFunc)(void);
    void(WINAPI *CoUninitializeFunc)(void);

    HMODULE Comctl32DLL;
    FARPROC InitCommonControlsFunc;

    HMODULE User32DLL;
    FARPROC WINNLSEnableIMEFunc, UpdateLayeredWindowFunc, CreateWindowExWFunc, EnumDisplayDevicesWFunc,
        CloseTouchInputHandleFunc, GetTouchInputInfoFunc, IsTouchWindowFunc, RegisterTouchWindowFunc,
        UnregisterTouchWindowFunc;

    HMODULE Gdi32DLL;
    FARPROC AddFontMemResourceExFunc, RemoveFontMemResourceExFunc;

    HMODULE NtDllDLL;
    LONG(WINAPI *RtlGetVersionFunc)(RTL_OSVERSIONINFOW *);

    HMODULE DwmapiDLL;
    FARPROC DwmEnableCompositionFunc;
};

extern WINAPI_ENTRY_TABLE WinAPI;

int WinAPI_LoadEntryPoints(void);
int WinAPI_FreeEntryPoints(void);
// Loads the table when the multimedia timer is not in it yet; safe from any
// thread. Returns 1 when the timer library is there afterwards.
int WinAPI_EnsureTimerLoaded(void);

HRESULT WinAPI_CoCreateInstance_ASync(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID *ppv, int ASyncThread);
int WinAPI_CoCreateInstance_ASyncCallback(ASYNCLOAD_MAINTHREAD_REQUEST *request);
