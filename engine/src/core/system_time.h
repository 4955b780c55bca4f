// The engine's clocks, the local date and time, and the system facts that
// start-up records and logs.
#pragma once

#include "derav/core.h"
#include "win/winbase.h"

#include <cstdint>

// Timer choice and system facts. Start-up fills them (the window start-up
// runs the counter's precision test); the clocks and the workers read them.
struct SYSTEMINFO_STATE {
    int UsePerformanceCounter;
    int64_t PerformanceFrequency;
    int ProcessorCount;
    int OSVersionCode;
    int MMXAvailable;
};

extern SYSTEMINFO_STATE SYSTEMINFO;

// Operating-system codes compared by other parts.
enum {
    OSVERSION_NT_FAMILY = 0x104,
    OSVERSION_2000 = 0x106,
    OSVERSION_VISTA = 0x108,
    OSVERSION_10 = 0x10C,
};

int System_FileTimeToLocalDateTime(const FILETIME *fileTime, LOCAL_DATE_TIME *out);
void System_OutputSystemInfo(void);
// The microsecond value of a performance-counter reading, without overflow.
uint64_t System_CounterToMicroseconds(uint64_t counter, uint64_t frequency);
// The system's name ("Windows10", ...) and code from version facts; the build
// number is -1 when unknown. Used by System_OutputSystemInfo.
int System_NameOSVersion(DR_WCHAR *name, int nameUnits, int *code, int *build, DR_WCHAR *service,
                         int serviceUnits);
// 0 no CPUID, 1 CPUID, 3 MMX, 4 SSE, 5 SSE2.
int System_GetProcessorLevel(void);
