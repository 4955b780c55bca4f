// The stand-in's in-process modules, reached through LoadLibraryW and
// GetProcAddress. Each module lists its exports; module_table.cpp names them all.
#pragma once

#include "win/winbase.h"

struct PLATFORM_PROC {
    const char *Name;
    FARPROC Address;
};

struct PLATFORM_MODULE {
    const char *Name; // lower-case file name, e.g. "d3d11.dll"
    const PLATFORM_PROC *Procs;
    int ProcCount;
    // Null, or a check run at every load: false makes LoadLibraryW fail as
    // if the DLL were absent (environment switches, no OpenGL).
    bool (*IsAvailable)(void);
};

// Null-terminated list of every module of the stand-in.
extern const PLATFORM_MODULE *const g_PlatformModules[];

template <typename F> inline FARPROC Platform_ProcAddress(F *function) {
    // Through void (*)(void), the generic function pointer type.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(function));
}
