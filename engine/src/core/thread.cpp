/*
 * Wraps the system's critical sections and threads for the engine. A lock writes the caller's
 * source position and thread id after entering. Unlocking leaves that record in place, so it names
 * the last holder. A thread is created running, parks itself in its entry point, and calls the
 * owner's routine only after Thread_Resume. Thread_Close drops the handle, and Thread_IsValid then
 * reports 0.
 */
#include "core/thread.h"

#include <cstring>

namespace {

DWORD WINAPI Thread_EntryPoint(LPVOID param) {
    DR_THREAD *thread = (DR_THREAD *)param;
    // Park at once: the owner's first successful resume starts the routine.
    SuspendThread(GetCurrentThread());
    thread->Routine(thread, thread->Param);
    ExitThread(0);
}

} // namespace

int CriticalSection_Initialize(DR_CRITICAL_SECTION *cs) {
    InitializeCriticalSection(&cs->Section);
    cs->FilePath[0] = '\0';
    cs->LineNo = 0;
    cs->ThreadID = 0;
    return 0;
}

int CriticalSection_Delete(DR_CRITICAL_SECTION *cs) {
    DeleteCriticalSection(&cs->Section);
    return 0;
}

int CriticalSection_Lock(DR_CRITICAL_SECTION *cs, const char *filePath, int lineNo) {
    // The id is read before entering, but the record is written only once the section is held, so
    // two lockers never write it at the same time.
    int threadId = (int)GetCurrentThreadId();
    EnterCriticalSection(&cs->Section);
    size_t length = filePath ? std::strlen(filePath) : 0;
    // A 600-byte path keeps its first 511 bytes, with the terminator in byte 511; a null path
    // stores an empty string.
    if (length > sizeof cs->FilePath - 1) length = sizeof cs->FilePath - 1;
    if (length) std::memcpy(cs->FilePath, filePath, length);
    cs->FilePath[length] = '\0';
    cs->LineNo = lineNo;
    cs->ThreadID = threadId;
    return 0;
}

int CriticalSection_Unlock(DR_CRITICAL_SECTION *cs) {
    LeaveCriticalSection(&cs->Section);
    return 0;
}

int Thread_Create(DR_THREAD *thread, DR_THREAD_ROUTINE routine, intptr_t param) {
    thread->Routine = routine;
    thread->Param = param;
    DWORD id = 0;
    // The new thread gets the caller's DR_THREAD itself, so that record must stay in place for as
    // long as the routine may read it.
    thread->ThreadHandle = CreateThread(nullptr, 0, Thread_EntryPoint, thread, 0, &id);
    if (!thread->ThreadHandle) return -1;
    thread->ThreadID = (int)id;
    return 0;
}

int Thread_Resume(DR_THREAD *thread) {
    DWORD previous = ResumeThread(thread->ThreadHandle);
    return previous != 0 ? 1 : 0;
}

void Thread_SuspendSelf(void) {
    SuspendThread(GetCurrentThread());
}

void Thread_SetPriority(DR_THREAD *thread, int level) {
    static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                      THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST};
    if (level < 0 || level > 3) return;
    // Level 2, for example, picks THREAD_PRIORITY_NORMAL.
    SetThreadPriority(thread->ThreadHandle, kPriorities[level]);
}

int Thread_Close(DR_THREAD *thread) {
    int result = CloseHandle(thread->ThreadHandle);
    // The handle is cleared even when CloseHandle fails and returns 0, so Thread_IsValid reports 0
    // afterwards.
    thread->ThreadHandle = nullptr;
    return result;
}

int Thread_GetId(DR_THREAD *thread) {
    return thread->ThreadID;
}

int Thread_IsValid(DR_THREAD *thread) {
    return thread->ThreadHandle != nullptr ? 1 : 0;
}

void Thread_Sleep(int milliseconds) {
    // Negative times become 0, and Sleep(0) only gives up the rest of the time slice.
    Sleep((DWORD)(milliseconds < 0 ? 0 : milliseconds));
}
