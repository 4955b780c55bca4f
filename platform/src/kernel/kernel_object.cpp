/*
 * Keeps the set of open handles and counts references to the objects behind them.
 * Kernel_OpenHandle registers a new object holding the handle's one reference. Kernel_Reference
 * lends that object to each call that takes a handle, and each such call ends with Kernel_Release.
 * CloseHandle removes the handle from the set and gives up its reference, so the object's Destroy
 * runs once the last borrower releases. One mutex guards the set, while reference counts are
 * atomic and change outside it.
 */
#include "kernel/kernel_object.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Function-local statics are built on first use, so they exist even when reached during another
// file's static initialization.
std::mutex &HandleTableLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<KERNEL_OBJECT *> &HandleTable() {
    static std::unordered_set<KERNEL_OBJECT *> table;
    return table;
}

} // namespace

HANDLE Kernel_OpenHandle(KERNEL_OBJECT *object, int type, const KERNEL_OBJECT_OPS *ops) {
    object->Type = type;
    object->Ops = ops;
    object->RefCount.store(1);
    std::lock_guard<std::mutex> guard(HandleTableLock());
    HandleTable().insert(object);
    return (HANDLE)object;
}

KERNEL_OBJECT *Kernel_Reference(HANDLE handle, int type) {
    KERNEL_OBJECT *object = (KERNEL_OBJECT *)handle;
    std::lock_guard<std::mutex> guard(HandleTableLock());
    // Membership is checked and the count raised under the same lock CloseHandle uses to erase. An
    // object found here therefore still holds the handle's reference and cannot be destroyed
    // between the check and the increment.
    if (!handle || HandleTable().count(object) == 0 || (type != 0 && object->Type != type)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    object->RefCount.fetch_add(1);
    return object;
}

void Kernel_AddRef(KERNEL_OBJECT *object) {
    object->RefCount.fetch_add(1);
}

void Kernel_Release(KERNEL_OBJECT *object) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (object->RefCount.fetch_sub(1) == 1) object->Ops->Destroy(object);
}

BOOL CloseHandle(HANDLE hObject) {
    KERNEL_OBJECT *object = (KERNEL_OBJECT *)hObject;
    {
        std::lock_guard<std::mutex> guard(HandleTableLock());
        // erase returns 0 for a handle never opened or already closed, so closing the same value
        // twice fails instead of releasing twice.
        if (!hObject || HandleTable().erase(object) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // The release happens after the lock is dropped, so Destroy never runs while the table is
    // held.
    Kernel_Release(object);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    KERNEL_OBJECT *object = Kernel_Reference(hHandle, 0);
    if (!object) return WAIT_FAILED;
    DWORD result = WAIT_FAILED;
    if (object->Ops->Wait)
        result = object->Ops->Wait(object, dwMilliseconds);
    else
        SetLastError(ERROR_INVALID_HANDLE);
    Kernel_Release(object);
    return result;
}

// Polls the objects: the engine waits on few objects and rarely, so a
// millisecond of latency is of no concern here.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    // Zero handles, more than 64, or a null array is refused.
    if (nCount == 0 || nCount > 64 || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<KERNEL_OBJECT *> objects;
    for (DWORD i = 0; i < nCount; i++) {
        KERNEL_OBJECT *object = Kernel_Reference(lpHandles[i], 0);
        // Every handle must support TryAcquire. At the first that does not, the references already
        // taken are returned before failing.
        if (!object || !object->Ops->TryAcquire) {
            if (object) Kernel_Release(object);
            for (KERNEL_OBJECT *o : objects)
                Kernel_Release(o);
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(object);
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<bool> done(nCount, false);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        bool all = true;
        for (DWORD i = 0; i < nCount; i++) {
            // Each pass tries only objects not yet acquired, and an acquired object stays counted
            // for wait-all. Without wait-all, the first index in array order that acquires ends
            // the pass, and later objects are not tried, so they keep their state.
            if (!done[i] && objects[i]->Ops->TryAcquire(objects[i])) done[i] = true;
            if (done[i] && !bWaitAll) {
                result = WAIT_OBJECT_0 + i;
                break;
            }
            all = all && done[i];
        }
        if (result != WAIT_TIMEOUT) break;
        if (bWaitAll && all) {
            result = WAIT_OBJECT_0;
            break;
        }
        auto waited = std::chrono::steady_clock::now() - start;
        // The timeout is checked only after a full pass, so a timeout of 0 still tries every
        // object once before returning WAIT_TIMEOUT.
        if (dwMilliseconds != INFINITE && waited >= std::chrono::milliseconds(dwMilliseconds)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (KERNEL_OBJECT *o : objects)
        Kernel_Release(o);
    return result;
}
