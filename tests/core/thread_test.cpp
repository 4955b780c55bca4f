// Threads, events, critical sections and the engine's lock and thread records.
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Atomic because the worker thread increments it while the test reads it.
std::atomic<int> g_ran{0};

// Exit code 7 lets the test tell the thread's own return value apart from a default code.
DWORD WINAPI CountRun(LPVOID) {
    g_ran++;
    return 7;
}

// Parks itself once, then reports that it got past the park.
std::atomic<int> g_stage{0};
// g_stage 1 means the thread is about to park itself; 2 means a resume let it past the park.
DWORD WINAPI ParkOnce(LPVOID) {
    g_stage = 1;
    SuspendThread(GetCurrentThread());
    g_stage = 2;
    return 0;
}

// Waits at a gate, then parks itself once.
HANDLE g_gate = nullptr;
// Waiting at the gate first keeps the thread from parking until the test has made its early
// resume.
DWORD WINAPI ParkAfterGate(LPVOID) {
    WaitForSingleObject(g_gate, INFINITE);
    g_stage = 1;
    SuspendThread(GetCurrentThread());
    g_stage = 2;
    return 0;
}

// Polls each millisecond for up to 5000 tries, about five seconds, and fails when the value never
// arrives; the ASSERT only leaves this helper, so the caller goes on.
void WaitFor(const std::atomic<int> &value, int wanted) {
    for (int i = 0; i < 5000 && value.load() != wanted; i++)
        Sleep(1);
    ASSERT_EQ(value.load(), wanted);
}

} // namespace

TEST(KernelThread, CreateSuspendedRunsOnlyAfterResume) {
    g_ran = 0;
    DWORD id = 0;
    // CREATE_SUSPENDED starts the thread with a suspend count of 1, so the 30 ms wait times out
    // before CountRun runs.
    HANDLE thread = CreateThread(nullptr, 0, CountRun, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(g_ran.load(), 0);
    // ResumeThread returns the count before the call, here 1; at 0 the thread runs.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran.load(), 1);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
    // A second close of the same handle fails and sets ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

namespace {

// ExitThread ends the thread at once with code 5.
DWORD WINAPI ExitEarly(void *) {
    ExitThread(5);
    return 9; // never reached
}

} // namespace

// A thread that ends through ExitThread reports the code it gave, not its function's return value.
TEST(KernelThread, ExitThreadSetsTheExitCode) {
    HANDLE thread = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(KernelThread, ResumeOfARunningThreadIsNotBanked) {
    g_stage = 0;
    HANDLE thread = CreateThread(nullptr, 0, ParkOnce, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitFor(g_stage, 1);
    // Either the thread has not parked yet (count 0: nothing changes) or it
    // has (count 1). A resume at count 0 must not let a later park pass.
    DWORD previous = 0;
    // ResumeThread returns 0 while the thread has not parked yet, which changes nothing; the loop
    // retries each millisecond until it meets the park and returns 1.
    for (int i = 0; i < 5000 && (previous = ResumeThread(thread)) == 0; i++)
        Sleep(1);
    EXPECT_EQ(previous, 1u);
    // After that resume the thread gets past its park and ends within five seconds.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(g_stage.load(), 2);
    CloseHandle(thread);
}

TEST(KernelThread, EarlyResumeLeavesTheSelfParkedThreadParked) {
    g_stage = 0;
    g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ParkAfterGate, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_EQ(ResumeThread(thread), 1u); // starts it; it waits at the gate
    EXPECT_EQ(ResumeThread(thread), 0u); // at count 0: changes nothing
    // The gate opens only after the count-0 resume, so the park surely comes after it.
    SetEvent(g_gate);
    WaitFor(g_stage, 1);
    // A 50 ms timeout shows the earlier resume at count 0 was dropped and did not let this park
    // pass.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT) << "the early resume was banked";
    EXPECT_EQ(g_stage.load(), 1);
    DWORD previous = 0;
    for (int i = 0; i < 5000 && (previous = ResumeThread(thread)) == 0; i++)
        Sleep(1);
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(g_gate);
}

// Only a thread parking itself is supported: suspending another one returns -1 with
// ERROR_NOT_SUPPORTED.
TEST(KernelThread, SuspendingAnotherThreadIsRefused) {
    HANDLE thread = CreateThread(nullptr, 0, CountRun, nullptr, CREATE_SUSPENDED, nullptr);
    SetLastError(0);
    EXPECT_EQ(SuspendThread(thread), (DWORD)-1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    // The resume lets the thread run and end so that it can be waited on and closed.
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // After CloseHandle the handle no longer names a thread, so ResumeThread returns -1.
    EXPECT_EQ(ResumeThread(thread), (DWORD)-1);
}

TEST(KernelEvent, ManualAndAutoReset) {
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The auto-reset event starts set and the manual one unset.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    // The first wait on the auto-reset event succeeds and takes its signal.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT); // consumed
    HANDLE both[2] = {manual, automatic};
    SetEvent(automatic);
    // Only automatic is set, so the wait returns its index, WAIT_OBJECT_0 + 1; that wait resets
    // it, and the next one times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 100), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(automatic);
    // A wait on a closed handle fails with WAIT_FAILED.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}

TEST(KernelMemory, VirtualAllocCommitsZeroedPagesAndReleasesThem) {
    // Three pages plus 100 bytes, 12388 in all, so the region reaches into a fourth page; both
    // ends read zero.
    const SIZE_T size = 3 * 4096 + 100;
    unsigned char *p = (unsigned char *)VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    p[size - 1] = 1;
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.AllocationBase, p);
    EXPECT_EQ(info.State, MEM_COMMIT);
    // RegionSize covers at least the 12388 bytes asked for.
    EXPECT_GE(info.RegionSize, size);
    // MEM_RELEASE with size 0 needs the allocation base; an address one page in is refused.
    EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE)); // not the base
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    // After the release VirtualQuery returns 0 for the freed address.
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info), 0u);
}

TEST(KernelTime, ClocksAndDates) {
    LARGE_INTEGER frequency, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The counter runs at 10^9 ticks a second, so a 2 ms sleep spans at least 2000000 ticks.
    EXPECT_EQ(frequency.QuadPart, 1000000000LL);
    QueryPerformanceCounter(&a);
    Sleep(2);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 2000000LL);
    // 2001-09-09 01:46:40.123 UTC is 1,000,000,000.123 s after 1970.
    FILETIME ft;
    // FILETIME counts 100 ns units from 1601: 116444736000000000 units reach 1970, 10^16 units are
    // 10^9 s, and 1230000 units are 0.123 s.
    uint64_t value = 116444736000000000ULL + 10000000000000000ULL + 1230000ULL;
    ft.dwLowDateTime = (DWORD)value;
    ft.dwHighDateTime = (DWORD)(value >> 32);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 2001);
    EXPECT_EQ(st.wMonth, 9);
    EXPECT_EQ(st.wDay, 9);
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wMinute, 46);
    EXPECT_EQ(st.wSecond, 40);
    EXPECT_EQ(st.wMilliseconds, 123);
    FILETIME back;
    // Converting back must give both halves unchanged, since the value holds whole milliseconds.
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(back.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime);
}

TEST(KernelSystem, ReportsWindows10AndProcessors) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    RTL_OSVERSIONINFOW version;
    // RtlGetVersion returns 0 and reports 10.0.
    EXPECT_EQ(RtlGetVersion(&version), 0);
    EXPECT_EQ(version.dwMajorVersion, 10u);
    EXPECT_EQ(version.dwMinorVersion, 0u);
    OSVERSIONINFOEXW query = {};
    query.dwMajorVersion = 10;
    query.dwMinorVersion = 0;
    // greater asks for major and minor above the query's; atLeast for at or above them.
    ULONGLONG greater = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER),
                                            VER_MINORVERSION, VER_GREATER);
    ULONGLONG atLeast = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
                                            VER_MINORVERSION, VER_GREATER_EQUAL);
    // Against 10.0 greater fails and atLeast holds; against 6.3 greater holds.
    EXPECT_FALSE(VerifyVersionInfoW(&query, VER_MAJORVERSION | VER_MINORVERSION, greater));
    EXPECT_TRUE(VerifyVersionInfoW(&query, VER_MAJORVERSION | VER_MINORVERSION, atLeast));
    query.dwMajorVersion = 6;
    query.dwMinorVersion = 3;
    EXPECT_TRUE(VerifyVersionInfoW(&query, VER_MAJORVERSION | VER_MINORVERSION, greater));
    // Names with and without the extension both load, and each library gives the entry point
    // named.
    EXPECT_NE(GetProcAddress(LoadLibraryW(u"WINMM.DLL"), "timeGetTime"), nullptr);
    EXPECT_NE(GetProcAddress(LoadLibraryW(u"ntdll"), "RtlGetVersion"), nullptr);
}

// ---- The engine's records -------------------------------------------------------

namespace {

// These record what Routine received, so the test can check it ran once with the parameter given.
std::atomic<int> g_routineRuns{0};
intptr_t g_routineParam = 0;

void Routine(DR_THREAD *, intptr_t param) {
    g_routineParam = param;
    g_routineRuns++;
}

} // namespace

TEST(Thread, RoutineWaitsForTheFirstSuccessfulResume) {
    g_routineRuns = 0;
    DR_THREAD thread;
    int marker = 0;
    // Thread_Create returns 0 on success and holds the thread back, so Routine does not run until
    // a resume succeeds.
    ASSERT_EQ(Thread_Create(&thread, Routine, (intptr_t)&marker), 0);
    EXPECT_EQ(Thread_IsValid(&thread), 1);
    EXPECT_NE(Thread_GetId(&thread), 0);
    // Priority 4 leaves THREAD_PRIORITY_NORMAL, while 0 lowers it to THREAD_PRIORITY_LOWEST.
    Thread_SetPriority(&thread, 4); // changes nothing
    EXPECT_EQ(GetThreadPriority(thread.ThreadHandle), THREAD_PRIORITY_NORMAL);
    Thread_SetPriority(&thread, 0);
    EXPECT_EQ(GetThreadPriority(thread.ThreadHandle), THREAD_PRIORITY_LOWEST);
    // 20 ms later the routine still has not run.
    Sleep(20);
    EXPECT_EQ(g_routineRuns.load(), 0);
    // Thread_Resume returns 0 until a resume takes effect; the loop retries each millisecond for
    // up to five seconds.
    for (int i = 0; i < 5000 && Thread_Resume(&thread) == 0; i++)
        Sleep(1);
    EXPECT_EQ(WaitForSingleObject(thread.ThreadHandle, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(g_routineRuns.load(), 1);
    EXPECT_EQ(g_routineParam, (intptr_t)&marker);
    // Thread_Close returns 1 and leaves the record invalid.
    EXPECT_EQ(Thread_Close(&thread), 1);
    EXPECT_EQ(Thread_IsValid(&thread), 0);
}

TEST(CriticalSection, RecordsTheLastLockerAndIsReentrant) {
    DR_CRITICAL_SECTION cs;
    CriticalSection_Initialize(&cs);
    EXPECT_STREQ(cs.FilePath, "");
    // A 600-character path with an 'x' at index 510 shows the stored path cut to 511 characters,
    // the 'x' being the last one kept.
    std::string longName(600, 'f');
    longName[510] = 'x';
    CriticalSection_Lock(&cs, longName.c_str(), 42);
    EXPECT_EQ(std::strlen(cs.FilePath), 511u);
    EXPECT_EQ(cs.FilePath[510], 'x');
    EXPECT_EQ(cs.LineNo, 42);
    EXPECT_EQ(cs.ThreadID, (int)GetCurrentThreadId());
    // The owner locking again does not block, and the macro records its own __LINE__.
    CRITICALSECTION_LOCK(&cs); // re-entered by its owner
    EXPECT_EQ(cs.LineNo, __LINE__ - 1);
    std::atomic<int> entered{0};
    void *args[2] = {&cs, &entered};
    // The other thread locks the same section, counts its entry and unlocks; it can enter only
    // once both of the owner's locks are released.
    HANDLE other = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            DR_CRITICAL_SECTION *section = (DR_CRITICAL_SECTION *)((void **)p)[0];
            CriticalSection_Lock(section, "other", 1);
            (*(std::atomic<int> *)((void **)p)[1])++;
            CriticalSection_Unlock(section);
            return 0;
        },
        (LPVOID)args, 0, nullptr);
    // One unlock of two leaves the section held, so 20 ms later the other thread has still not
    // entered.
    CriticalSection_Unlock(&cs);
    Sleep(20);
    EXPECT_EQ(entered.load(), 0); // still held once
    // The second unlock frees the section; the other thread then enters, and its lock records
    // "other" as the path.
    CriticalSection_Unlock(&cs);
    EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(entered.load(), 1);
    EXPECT_STREQ(cs.FilePath, "other");
    CloseHandle(other);
    // The section is deleted only after the other thread has ended and unlocked it.
    CriticalSection_Delete(&cs);
}
