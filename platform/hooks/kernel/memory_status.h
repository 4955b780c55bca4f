// The machine's memory as GlobalMemoryStatusEx reports it, for tests of what
// a program does on a smaller machine.
#pragma once

#include "win/windef.h"

// Makes GlobalMemoryStatusEx report 'bytes' of physical memory, all of it
// available, instead of the machine's; 0 reports the machine's again.
void Platform_SetReportedPhysicalMemory(DWORDLONG bytes);
