// System facts, version queries, debugger output and process exit. The
// stand-in reports Windows 10.0 (build 19045) and the real processor count.
#include "win/winbase.h"

#include "common/utf.h"
#include "kernel/memory_status.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;

void FillVersion(OSVERSIONINFOW *info, DWORD major, DWORD minor, DWORD build) {
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
}

bool Compare(DWORD ours, DWORD theirs, BYTE condition) {
    switch (condition) {
    case VER_EQUAL:
        return ours == theirs;
    case VER_GREATER:
        return ours > theirs;
    case VER_GREATER_EQUAL:
        return ours >= theirs;
    case VER_LESS:
        return ours < theirs;
    case VER_LESS_EQUAL:
        return ours <= theirs;
    default:
        return false;
    }
}

BYTE ConditionOf(ULONGLONG mask, int bitIndex) {
    return (BYTE)((mask >> (bitIndex * 3)) & 7);
}

// The user-mode address space of a 64-bit process.
constexpr DWORDLONG kUserAddressSpace = 0x7FFFFFFE0000ull;

std::atomic<DWORDLONG> g_reportedPhysical{0};

// Bytes of address space the process has mapped now (the first figure of
// /proc/self/statm, in pages); 0 when unknown.
DWORDLONG MappedBytes(void) {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = 0;
    const long page = sysconf(_SC_PAGESIZE);
    return (DWORDLONG)std::strtoull(text, nullptr, 10) * (DWORDLONG)(page > 0 ? page : 4096);
}

} // namespace

void Platform_SetReportedPhysicalMemory(DWORDLONG bytes) {
    g_reportedPhysical = bytes;
}

void GetSystemInfo(SYSTEM_INFO *lpSystemInfo) {
    if (!lpSystemInfo) return;
    std::memset(lpSystemInfo, 0, sizeof *lpSystemInfo);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) processors = (long)std::thread::hardware_concurrency();
    if (processors < 1) processors = 1;
    lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    lpSystemInfo->dwPageSize = (DWORD)sysconf(_SC_PAGESIZE);
    lpSystemInfo->lpMinimumApplicationAddress = (LPVOID)0x10000;
    lpSystemInfo->lpMaximumApplicationAddress = (LPVOID)0x7FFFFFFEFFFFull;
    lpSystemInfo->dwNumberOfProcessors = (DWORD)processors;
    lpSystemInfo->dwActiveProcessorMask =
        processors >= 64 ? ~(DWORD_PTR)0 : (((DWORD_PTR)1 << processors) - 1);
    lpSystemInfo->dwProcessorType = 8664;
    lpSystemInfo->dwAllocationGranularity = 65536;
    lpSystemInfo->wProcessorLevel = 6;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *lpBuffer) {
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) return FALSE;
    const DWORDLONG unit = info.mem_unit ? info.mem_unit : 1;
    std::memset(lpBuffer, 0, sizeof *lpBuffer);
    lpBuffer->dwLength = sizeof(MEMORYSTATUSEX);
    lpBuffer->ullTotalPhys = (DWORDLONG)info.totalram * unit;
    // Page cache and buffers can be given back at once, as Windows counts standby memory as available.
    lpBuffer->ullAvailPhys = ((DWORDLONG)info.freeram + info.bufferram) * unit;
    if (lpBuffer->ullAvailPhys > lpBuffer->ullTotalPhys) lpBuffer->ullAvailPhys = lpBuffer->ullTotalPhys;
    lpBuffer->ullTotalPageFile = lpBuffer->ullTotalPhys + (DWORDLONG)info.totalswap * unit;
    lpBuffer->ullAvailPageFile = lpBuffer->ullAvailPhys + (DWORDLONG)info.freeswap * unit;
    if (const DWORDLONG reported = g_reportedPhysical.load()) {
        lpBuffer->ullTotalPhys = lpBuffer->ullAvailPhys = reported;
        lpBuffer->ullTotalPageFile = lpBuffer->ullAvailPageFile = reported;
    }
    // The process's own address space, as Windows reports it: an address-space
    // limit set on the process is its size, and what is mapped already is not
    // available.
    lpBuffer->ullTotalVirtual = kUserAddressSpace;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (DWORDLONG)limit.rlim_cur < kUserAddressSpace)
        lpBuffer->ullTotalVirtual = (DWORDLONG)limit.rlim_cur;
    const DWORDLONG mapped = MappedBytes();
    lpBuffer->ullAvailVirtual = mapped < lpBuffer->ullTotalVirtual ? lpBuffer->ullTotalVirtual - mapped : 0;
    if (lpBuffer->ullTotalPhys)
        lpBuffer->dwMemoryLoad = (DWORD)(100 - lpBuffer->ullAvailPhys * 100 / lpBuffer->ullTotalPhys);
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW *lpVersionInformation) {
    if (!lpVersionInformation) return FALSE;
    // A program without a compatibility manifest is told 6.2 on Windows 10.
    FillVersion(lpVersionInformation, 6, 2, 9200);
    return TRUE;
}

LONG WINAPI RtlGetVersion(RTL_OSVERSIONINFOW *lpVersionInformation) {
    if (!lpVersionInformation) return (LONG)0xC000000D; // STATUS_INVALID_PARAMETER
    FillVersion(lpVersionInformation, kMajor, kMinor, kBuild);
    return 0;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
    for (int bit = 0; bit < 8; bit++) {
        if (TypeMask & (1u << bit)) {
            ConditionMask &= ~((ULONGLONG)7 << (bit * 3));
            ConditionMask |= (ULONGLONG)(Condition & 7) << (bit * 3);
        }
    }
    return ConditionMask;
}

// Major, minor and build compare as one version number, under the condition
// given for the most significant of them, as the platform does.
BOOL WINAPI VerifyVersionInfoW(OSVERSIONINFOEXW *lpVersionInformation, DWORD dwTypeMask,
                               ULONGLONG dwlConditionMask) {
    if (!lpVersionInformation || !(dwTypeMask & (VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD ours[3] = {kMajor, kMinor, kBuild};
    const DWORD theirs[3] = {lpVersionInformation->dwMajorVersion, lpVersionInformation->dwMinorVersion,
                             lpVersionInformation->dwBuildNumber};
    const DWORD fields[3] = {VER_MAJORVERSION, VER_MINORVERSION, VER_BUILDNUMBER};
    const int bits[3] = {1, 0, 2};
    BYTE condition = 0;
    int order = 0; // sign of ours - theirs over the fields present
    for (int i = 0; i < 3; i++) {
        if (!(dwTypeMask & fields[i])) continue;
        if (!condition) condition = ConditionOf(dwlConditionMask, bits[i]);
        if (order == 0 && ours[i] != theirs[i]) order = ours[i] > theirs[i] ? 1 : -1;
    }
    bool ok = Compare((DWORD)(order + 1), 1, condition);
    if (!ok) SetLastError(1150); // ERROR_OLD_WIN_VERSION
    return ok ? TRUE : FALSE;
}

UINT GetACP(void) {
    return 932;
}
UINT GetOEMCP(void) {
    return 932;
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
    if (!lpOutputString) return;
    const char *flag = std::getenv("DERAV_DEBUG_OUTPUT");
    if (!flag || std::strcmp(flag, "1") != 0) return;
    const std::string text = Utf_ToUtf8(lpOutputString);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void ExitProcess(UINT uExitCode) {
    std::fflush(nullptr);
    _exit((int)uExitCode);
}
