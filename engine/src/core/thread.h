// The engine's lock and thread records. Every lock remembers the source file,
// line and thread of its last holder, so that a hang can be traced to the code
// that holds the lock; every thread starts parked and runs its routine only
// once its owner resumes it.
#pragma once

#include "win/winbase.h"

#include <cstdint>

struct DR_CRITICAL_SECTION {
    CRITICAL_SECTION Section; // re-entrant for its owner thread
    char FilePath[512];       // last locker's source file, at most 511 bytes
    int LineNo;
    int ThreadID;
};

struct DR_THREAD;
typedef void (*DR_THREAD_ROUTINE)(DR_THREAD *thread, intptr_t param);

struct DR_THREAD {
    DR_THREAD_ROUTINE Routine;
    intptr_t Param; // pointer-sized, since some owners pass a record's address
    HANDLE ThreadHandle;
    int ThreadID;
};

int CriticalSection_Initialize(DR_CRITICAL_SECTION *cs);
int CriticalSection_Delete(DR_CRITICAL_SECTION *cs);
int CriticalSection_Lock(DR_CRITICAL_SECTION *cs, const char *filePath, int lineNo);
int CriticalSection_Unlock(DR_CRITICAL_SECTION *cs);

// Locks with the caller's source position.
#define CRITICALSECTION_LOCK(cs) CriticalSection_Lock((cs), __FILE__, __LINE__)

int Thread_Create(DR_THREAD *thread, DR_THREAD_ROUTINE routine, intptr_t param);
// 1 when the thread was parked and now runs; 0 when it was running, in which
// case nothing changed and the owner tries again once the thread has parked.
int Thread_Resume(DR_THREAD *thread);
void Thread_SuspendSelf(void);
// 0 lowest, 1 below normal, 2 normal, 3 highest; other levels change nothing.
void Thread_SetPriority(DR_THREAD *thread, int level);
int Thread_Close(DR_THREAD *thread);
int Thread_GetId(DR_THREAD *thread);
int Thread_IsValid(DR_THREAD *thread);
void Thread_Sleep(int milliseconds);
