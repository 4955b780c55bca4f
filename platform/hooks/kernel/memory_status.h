// The machine's memory as GlobalMemoryStatusEx reports it, for tests of what
// a program does on a smaller machine or in a smaller control group.
#pragma once

#include "win/windef.h"

// Makes GlobalMemoryStatusEx report 'bytes' of physical memory, all of it
// available, instead of the machine's; 0 reports the machine's again. A
// control group's memory limit still applies when it is smaller.
void Platform_SetReportedPhysicalMemory(DWORDLONG bytes);

// Makes GlobalMemoryStatusEx read the process's control groups from the file
// 'membership' (in place of /proc/self/cgroup) and the groups' files from
// the folder 'root' (in place of /sys/fs/cgroup); null for both reads the
// system's again.
void Platform_SetControlGroupFiles(const char *membership, const char *root);
