/*
 * Implements the API lock as a use count and owner id under a critical section, with a
 * first-in-first-out array of waiter slots that each own a manual-reset event. A thread takes the
 * lock when it already owns it, when the lock is free and nobody queues, or when it heads the
 * queue. Otherwise it appends itself and blocks on its slot's event. The last unlock signals the
 * head's event, and the woken head loops back and takes the lock.
 */
#include "core/api_lock.h"

#include <mutex>

API_LOCK APILock;

namespace {

// Creation happens once per life of the lock; the first callers may race.
std::mutex g_createLock;

void CreateIfNeeded() {
    std::lock_guard<std::mutex> guard(g_createLock);
    if (APILock.Created) return;
    APILock.Created = 1;
    // Every slot's event is created manual-reset and unsignalled, so a waiter must reset it itself
    // after waking.
    for (API_LOCK_WAITER &waiter : APILock.Waiters)
        waiter.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CriticalSection_Initialize(&APILock.Guard);
}

} // namespace

void APILock_Lock(void) {
    CreateIfNeeded();
    int self = (int)GetCurrentThreadId();
    for (;;) {
        CRITICALSECTION_LOCK(&APILock.Guard);
        bool take = false;
        if (APILock.Busy == 1) {
            take = APILock.OwnerThreadId == self;
        } else if (APILock.WaiterCount == 0 || APILock.OwnerThreadId == self) {
            take = true;
        } else if (APILock.Waiters[0].ThreadID == self) {
            // Leave the head of the queue; its event goes to the free end.
            if (APILock.WaiterCount > 1) {
                // Shifting the queue copies each event down one slot, so the head's event is put
                // into the freed last slot to keep each event in exactly one slot.
                HANDLE kept = APILock.Waiters[0].Event;
                for (int i = 1; i < APILock.WaiterCount; i++)
                    APILock.Waiters[i - 1] = APILock.Waiters[i];
                APILock.Waiters[APILock.WaiterCount - 1].Event = kept;
                APILock.Waiters[APILock.WaiterCount - 1].ThreadID = 0;
            }
            APILock.WaiterCount--;
            take = true;
        }
        if (take) {
            APILock.LockCount++;
            APILock.Busy = 1;
            APILock.OwnerThreadId = self;
            CriticalSection_Unlock(&APILock.Guard);
            return;
        }
        // With all 4096 slots in use, the thread polls every millisecond instead of queueing.
        if (APILock.WaiterCount == API_LOCK_MAX_WAITERS) {
            CriticalSection_Unlock(&APILock.Guard);
            Sleep(1);
            continue;
        }
        API_LOCK_WAITER *entry = &APILock.Waiters[APILock.WaiterCount];
        entry->ThreadID = self;
        HANDLE event = entry->Event;
        APILock.WaiterCount++;
        CriticalSection_Unlock(&APILock.Guard);
        WaitForSingleObject(event, INFINITE);
        ResetEvent(event);
    }
}

void APILock_Unlock(void) {
    CRITICALSECTION_LOCK(&APILock.Guard);
    HANDLE wake = nullptr;
    // Only the outermost release of a re-entrant holder frees the lock and wakes the head.
    if (APILock.LockCount == 1) {
        APILock.Busy = 0;
        APILock.OwnerThreadId = -1;
        if (APILock.WaiterCount >= 1) wake = APILock.Waiters[0].Event;
    }
    APILock.LockCount--;
    CriticalSection_Unlock(&APILock.Guard);
    if (wake) {
        SetEvent(wake);
        Sleep(0);
    }
}

void APILock_Destroy(void) {
    std::lock_guard<std::mutex> guard(g_createLock);
    if (!APILock.Created) return;
    APILock.Created = 0;
    for (API_LOCK_WAITER &waiter : APILock.Waiters) {
        if (waiter.Event) CloseHandle(waiter.Event);
        waiter.Event = nullptr;
    }
    CriticalSection_Delete(&APILock.Guard);
}
