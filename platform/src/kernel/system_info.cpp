// System facts, version queries, debugger output and process exit. The
// stand-in reports Windows 10.0 (build 19045) and the real processor count.
#include "win/winbase.h"

#include "common/utf.h"
#include "kernel/memory_status.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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

// Where the process's control groups are read when a test points them at
// folders of its own; empty for the system's.
struct GroupFiles {
    std::mutex Lock;
    std::string Membership, Root;
};
GroupFiles &TestGroupFiles(void) {
    static GroupFiles files;
    return files;
}

// The text of a small file such as a control group's; false when it cannot be read.
bool ReadSmallFile(const std::string &path, std::string *text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text->clear();
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text->size() < 65536)
        text->append(buffer, (size_t)got);
    close(fd);
    return got >= 0;
}

// A byte count alone on a file's one line; false for anything else ("max",
// an empty or unreadable file, a number too large for 64 bits).
bool ReadByteCount(const std::string &path, DWORDLONG *bytes) {
    std::string text;
    if (!ReadSmallFile(path, &text)) return false;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *bytes = value;
    return true;
}

constexpr DWORDLONG kNoLimit = ~(DWORDLONG)0;

// The memory the control groups allow the process, and what is left of it:
// kNoLimit when no group sets a limit.
struct GroupMemory {
    DWORDLONG Limit = kNoLimit;
    DWORDLONG Left = kNoLimit;
};

// The group at 'group' below 'mount' and each of its ancestors up to the
// mount: every one of their limits binds the process. A container may name
// the process's group by the host's path while it mounts its own group at
// the top; folders that are not there are skipped, and the top is read. A
// limit of 0 cannot hold the running process and is taken for none; what a
// group uses is counted as nothing when it cannot be read.
void TakeGroupLimits(const std::string &mount, std::string group, const char *limitFile,
                     const char *usageFile, GroupMemory *memory) {
    while (!group.empty() && group.back() == '/')
        group.pop_back();
    for (;;) {
        const std::string dir = mount + group + "/";
        DWORDLONG limit = 0, used = 0;
        if (ReadByteCount(dir + limitFile, &limit) && limit > 0) {
            ReadByteCount(dir + usageFile, &used);
            if (limit < memory->Limit) memory->Limit = limit;
            const DWORDLONG left = used < limit ? limit - used : 0;
            if (left < memory->Left) memory->Left = left;
        }
        const size_t slash = group.rfind('/');
        if (group.empty() || slash == std::string::npos) break;
        group.resize(slash);
    }
}

// The limits of cgroup v2 (the process's group from the "0::" line,
// memory.max, where "max" is none) and of cgroup v1's memory controller
// (memory.limit_in_bytes, where none reads as a number larger than any
// machine's). On a machine that has both, the smaller binds.
GroupMemory ControlGroupMemory(void) {
    std::string membership = "/proc/self/cgroup", root = "/sys/fs/cgroup";
    {
        GroupFiles &files = TestGroupFiles();
        std::lock_guard<std::mutex> lock(files.Lock);
        if (!files.Membership.empty()) membership = files.Membership;
        if (!files.Root.empty()) root = files.Root;
    }
    GroupMemory memory;
    std::string text;
    if (!ReadSmallFile(membership, &text)) return memory;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // "hierarchy:controllers:group", the group's path starting with '/'.
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || line.compare(second + 1, 1, "/") != 0) continue;
        const std::string hierarchy = line.substr(0, first);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string group = line.substr(second + 1);
        if (hierarchy == "0" && controllers == ",,")
            TakeGroupLimits(root, group, "memory.max", "memory.current", &memory);
        else if (controllers.find(",memory,") != std::string::npos)
            TakeGroupLimits(root + "/memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes",
                            &memory);
    }
    return memory;
}

} // namespace

void Platform_SetReportedPhysicalMemory(DWORDLONG bytes) {
    g_reportedPhysical = bytes;
}

void Platform_SetControlGroupFiles(const char *membership, const char *root) {
    GroupFiles &files = TestGroupFiles();
    std::lock_guard<std::mutex> lock(files.Lock);
    files.Membership = membership ? membership : "";
    files.Root = root ? root : "";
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
    // A program in a control group with a memory limit is killed past the
    // limit, whatever the machine has: the smaller is its physical memory, and
    // what the group has left bounds what is available.
    const GroupMemory group = ControlGroupMemory();
    if (group.Limit < lpBuffer->ullTotalPhys) lpBuffer->ullTotalPhys = group.Limit;
    if (group.Left < lpBuffer->ullAvailPhys) lpBuffer->ullAvailPhys = group.Left;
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
