// The system libraries that the engine loads by name at run time and that the
// stand-in provides: the multimedia timer, kernel32's version checks, ntdll's
// version query and COM.
#include "kernel/modules.h"
#include "win/mmsystem.h"
#include "win/objbase.h"

namespace {

// PROC turns a function into an entry pairing its name as a string, made by the preprocessor's #
// operator, with its address, so each entry's name is always the function's own C++ name.
#define PROC(name)                                                                                           \
    { #name, Platform_ProcAddress(&name) }

const PLATFORM_PROC kWinmmProcs[] = {
    PROC(timeGetTime),    PROC(timeGetDevCaps), PROC(timeBeginPeriod), PROC(timeEndPeriod),
    PROC(joyGetDevCapsW), PROC(joyGetPosEx),    PROC(mciSendCommandW), PROC(mciSendStringW),
};

// Only these four kernel32 functions are listed; other functions the program defines, such as
// GetSystemInfo, are not in this table.
const PLATFORM_PROC kKernel32Procs[] = {
    PROC(GetModuleHandleW),
    PROC(GlobalMemoryStatusEx),
    PROC(VerifyVersionInfoW),
    PROC(VerSetConditionMask),
};

const PLATFORM_PROC kNtdllProcs[] = {
    PROC(RtlGetVersion),
};

const PLATFORM_PROC kOle32Procs[] = {
    PROC(CoCreateInstance), PROC(CoTaskMemAlloc),        PROC(CoTaskMemFree),
    PROC(CoInitializeEx),   PROC(CoFreeUnusedLibraries), PROC(CoUninitialize),
};

#undef PROC

// Count reads the element count from the array's type, so each module's count stays equal to its
// table's length when entries change; kKernel32Procs has four, so it gives 4.
template <size_t N> constexpr int Count(const PLATFORM_PROC (&)[N]) {
    return (int)N;
}

} // namespace

// Each module pairs a library name with its table and that table's length.
extern const PLATFORM_MODULE g_WinmmModule = {"winmm.dll", kWinmmProcs, Count(kWinmmProcs), nullptr};
extern const PLATFORM_MODULE g_Kernel32Module = {"kernel32.dll", kKernel32Procs, Count(kKernel32Procs),
                                                 nullptr};
extern const PLATFORM_MODULE g_NtdllModule = {"ntdll.dll", kNtdllProcs, Count(kNtdllProcs), nullptr};
extern const PLATFORM_MODULE g_Ole32Module = {"ole32.dll", kOle32Procs, Count(kOle32Procs), nullptr};
