// Kernel objects behind HANDLE values: threads, events and (in file*.cpp)
// files. A HANDLE is the object's address; the table of open handles lets
// every call refuse a closed or forged handle with ERROR_INVALID_HANDLE.
#pragma once

#include "win/winbase.h"

#include <atomic>

struct KERNEL_OBJECT;

struct KERNEL_OBJECT_OPS {
    // Frees the object once its last reference is gone.
    void (*Destroy)(KERNEL_OBJECT *object);
    // Null for objects that cannot be waited on. Returns WAIT_OBJECT_0 or
    // WAIT_TIMEOUT; an auto-reset object is consumed by a successful wait.
    DWORD (*Wait)(KERNEL_OBJECT *object, DWORD milliseconds);
    // Null, or a non-blocking test used by WaitForMultipleObjects; consumes
    // like Wait when it reports TRUE.
    BOOL (*TryAcquire)(KERNEL_OBJECT *object);
};

enum KERNEL_OBJECT_TYPE {
    KERNEL_OBJECT_THREAD = 1,
    KERNEL_OBJECT_EVENT = 2,
    KERNEL_OBJECT_FILE = 3,
    KERNEL_OBJECT_FIND = 4,
};

struct KERNEL_OBJECT {
    int Type;
    const KERNEL_OBJECT_OPS *Ops;
    std::atomic<int> RefCount; // the open handle, plus any internal holder
};

// Sets up the header with one reference (the handle's), registers the handle
// and returns it.
HANDLE Kernel_OpenHandle(KERNEL_OBJECT *object, int type, const KERNEL_OBJECT_OPS *ops);
// The object behind an open handle of the given type (0: any type) with one
// more reference, or null (last error ERROR_INVALID_HANDLE). Each successful
// call needs one Kernel_Release.
KERNEL_OBJECT *Kernel_Reference(HANDLE handle, int type);
void Kernel_AddRef(KERNEL_OBJECT *object);
void Kernel_Release(KERNEL_OBJECT *object);
