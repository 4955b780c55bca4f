// The library-wide lock of the public entry points that run the engine as a
// whole: re-entrant for its holder, and handed to waiting threads strictly
// first in, first out.
#pragma once

#include "core/thread.h"

constexpr int API_LOCK_MAX_WAITERS = 4096;

struct API_LOCK_WAITER {
    int ThreadID;
    HANDLE Event; // manual reset; owned by the entry for the lock's whole life
};

struct API_LOCK {
    int LockCount;
    int Busy;
    int OwnerThreadId; // -1 after a release, 0 before the first use
    API_LOCK_WAITER Waiters[API_LOCK_MAX_WAITERS];
    int Created;
    int WaiterCount;
    DR_CRITICAL_SECTION Guard;
};

extern API_LOCK APILock;

void APILock_Lock(void);
void APILock_Unlock(void);
// Closes the waiters' events and deletes the guard; done by the library end
// and the fatal exit. A later APILock_Lock creates the lock again.
void APILock_Destroy(void);
