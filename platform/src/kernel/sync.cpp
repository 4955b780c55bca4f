// Events and critical sections.
#include "kernel/kernel_object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Header comes first, so the KERNEL_OBJECT pointer registered by Kernel_OpenHandle is also the
// event's address, which the ops cast back. Mutex guards Signalled, and Changed is notified when
// Signalled becomes true.
struct EVENT_OBJECT {
    KERNEL_OBJECT Header;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool ManualReset = true;
    bool Signalled = false;
};

void Event_Destroy(KERNEL_OBJECT *object) {
    delete (EVENT_OBJECT *)object;
}

DWORD Event_Wait(KERNEL_OBJECT *object, DWORD milliseconds) {
    EVENT_OBJECT *event = (EVENT_OBJECT *)object;
    std::unique_lock<std::mutex> lock(event->Mutex);
    if (milliseconds == INFINITE) {
        // The predicate form rechecks Signalled after each wake. A spurious wakeup, or a waiter
        // beaten to an auto-reset event, goes back to waiting.
        event->Changed.wait(lock, [&] { return event->Signalled; });
    } else if (!event->Changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                        [&] { return event->Signalled; })) {
        return WAIT_TIMEOUT;
    }
    // Clearing under the same mutex lets exactly one waiter pass for each SetEvent on an
    // auto-reset event.
    if (!event->ManualReset) event->Signalled = false;
    return WAIT_OBJECT_0;
}

BOOL Event_TryAcquire(KERNEL_OBJECT *object) {
    EVENT_OBJECT *event = (EVENT_OBJECT *)object;
    std::lock_guard<std::mutex> lock(event->Mutex);
    if (!event->Signalled) return FALSE;
    if (!event->ManualReset) event->Signalled = false;
    return TRUE;
}

const KERNEL_OBJECT_OPS kEventOps = {Event_Destroy, Event_Wait, Event_TryAcquire};

BOOL SetEventState(HANDLE hEvent, bool signalled) {
    // The type check makes SetEvent on a thread or file handle fail with ERROR_INVALID_HANDLE.
    KERNEL_OBJECT *object = Kernel_Reference(hEvent, KERNEL_OBJECT_EVENT);
    if (!object) return FALSE;
    EVENT_OBJECT *event = (EVENT_OBJECT *)object;
    {
        std::lock_guard<std::mutex> lock(event->Mutex);
        event->Signalled = signalled;
        // Only setting the event wakes anyone, since no waiter waits for the unsignalled state. An
        // auto-reset event wakes one waiter, because the first to pass clears it again.
        if (signalled) {
            if (event->ManualReset)
                event->Changed.notify_all();
            else
                event->Changed.notify_one();
        }
    }
    Kernel_Release(object);
    return TRUE;
}

// The mutex lives inside the caller's CRITICAL_SECTION storage, so both its size and its alignment
// must fit.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::Opaque), "critical section storage");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "critical section alignment");

std::recursive_mutex *MutexOf(LPCRITICAL_SECTION section) {
    // launder yields a usable pointer to the mutex that placement new built in that storage.
    return std::launder(reinterpret_cast<std::recursive_mutex *>(section->Opaque));
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR) {
    EVENT_OBJECT *event = new (std::nothrow) EVENT_OBJECT;
    if (!event) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->ManualReset = bManualReset != FALSE;
    event->Signalled = bInitialState != FALSE;
    return Kernel_OpenHandle(&event->Header, KERNEL_OBJECT_EVENT, &kEventOps);
}

BOOL SetEvent(HANDLE hEvent) {
    return SetEventState(hEvent, true);
}
BOOL ResetEvent(HANDLE hEvent) {
    return SetEventState(hEvent, false);
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // Must come before any other call on the section, with DeleteCriticalSection last. The mutex
    // is built in place, with no heap allocation.
    new (lpCriticalSection->Opaque) std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    MutexOf(lpCriticalSection)->~recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // The mutex is recursive, so the owning thread may enter again, but it must leave as many
    // times as it entered.
    MutexOf(lpCriticalSection)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return MutexOf(lpCriticalSection)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    MutexOf(lpCriticalSection)->unlock();
}
