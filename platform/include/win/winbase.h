// Kernel interfaces of the stand-in: modules, threads, synchronisation,
// virtual memory, time, system information and process exit. Files are in
// win/fileapi.h. Only what the engine calls is declared.
#pragma once

#include "win/windef.h"

typedef intptr_t(WINAPI *FARPROC)();

// Modules resolve by name against the stand-in's own in-process modules
// (d3d11.dll, dxgi.dll, winmm.dll, ...); names compare without regard to ASCII
// case and an optional ".dll" suffix. Unknown modules give null, as an absent
// DLL would.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// Null gives the process's own module; a name gives that module when it exists.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

// ---- Handles and waiting -------------------------------------------------

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// Closes any kernel handle: thread, event or file.
BOOL CloseHandle(HANDLE hObject);
// Threads are signalled when they end, events when set.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// ---- Threads ---------------------------------------------------------------

typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

#define CREATE_SUSPENDED 0x00000004u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

// A thread keeps a suspend count: CREATE_SUSPENDED starts it at 1, and it runs
// only while the count is 0. ResumeThread returns the previous count and
// lowers it when above 0; at 0 it changes nothing, so a resume is never
// banked for a later suspension. SuspendThread works on the calling thread
// only (raises the count and waits until another thread brings it back to 0);
// on another thread it fails with (DWORD)-1 and ERROR_NOT_SUPPORTED.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    DWORD *lpThreadId);
HANDLE GetCurrentThread(void); // a pseudo-handle that means "the calling thread"
DWORD GetCurrentThreadId(void);
DWORD GetThreadId(HANDLE Thread);
DWORD GetCurrentProcessId(void);
DWORD SuspendThread(HANDLE hThread);
DWORD ResumeThread(HANDLE hThread);
// Levels below normal lower the thread's scheduling priority; higher levels are
// hints that change nothing. Always TRUE for a valid thread handle.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
[[noreturn]] void ExitThread(DWORD dwExitCode);
BOOL GetExitCodeThread(HANDLE hThread, DWORD *lpExitCode);
void Sleep(DWORD dwMilliseconds);

// ---- Events and critical sections -----------------------------------------

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Re-entrant for its owner thread: each Enter needs one Leave.
struct CRITICAL_SECTION {
    alignas(16) unsigned char Opaque[64];
};
typedef CRITICAL_SECTION *LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- Virtual memory ----------------------------------------------------------

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_FREE 0x00010000u
#define MEM_RESET 0x00080000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

struct MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

// Regions come from mmap; committed pages read as zero.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
SIZE_T VirtualQuery(LPCVOID lpAddress, MEMORY_BASIC_INFORMATION *lpBuffer, SIZE_T dwLength);

// ---- Time --------------------------------------------------------------------

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 (UTC unless said local).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The counter runs in nanoseconds of the monotonic clock (frequency 10^9).
BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);
void GetLocalTime(SYSTEMTIME *lpSystemTime);
void GetSystemTime(SYSTEMTIME *lpSystemTime);
BOOL FileTimeToLocalFileTime(const FILETIME *lpFileTime, FILETIME *lpLocalFileTime);
BOOL FileTimeToSystemTime(const FILETIME *lpFileTime, SYSTEMTIME *lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime, FILETIME *lpFileTime);

// ---- System information ------------------------------------------------------

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
#define PROCESSOR_ARCHITECTURE_AMD64 9
void GetSystemInfo(SYSTEM_INFO *lpSystemInfo);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64, "MEMORYSTATUSEX layout");
// Physical memory from the kernel's own figures; FALSE when dwLength is not the record's size.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *lpBuffer);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW RTL_OSVERSIONINFOW;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

#define VER_MINORVERSION 0x0000001u
#define VER_MAJORVERSION 0x0000002u
#define VER_BUILDNUMBER 0x0000004u
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5

// The stand-in reports Windows 10.0 on the NT platform. GetVersionExW answers
// as a manifest-less program would see it on that system: 6.2.
BOOL GetVersionExW(OSVERSIONINFOW *lpVersionInformation);
// Reached through LoadLibraryW/GetProcAddress ("ntdll.dll", "kernel32.dll").
LONG WINAPI RtlGetVersion(RTL_OSVERSIONINFOW *lpVersionInformation);
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
BOOL WINAPI VerifyVersionInfoW(OSVERSIONINFOEXW *lpVersionInformation, DWORD dwTypeMask,
                               ULONGLONG dwlConditionMask);

UINT GetACP(void);   // 932
UINT GetOEMCP(void); // 932

// ---- Debugger output and process exit ------------------------------------------

// Writes the text as UTF-8 to standard error, only when the environment
// variable DERAV_DEBUG_OUTPUT is 1.
void OutputDebugStringW(LPCWSTR lpOutputString);
[[noreturn]] void ExitProcess(UINT uExitCode);
