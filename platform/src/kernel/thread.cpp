// Threads of the stand-in: a std::thread with a control block that keeps the
// Windows suspend count. Suspension works on the calling thread only, which is
// all the engine needs (workers park themselves and are woken by others).
#include "kernel/kernel_object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct THREAD_OBJECT {
    KERNEL_OBJECT Header;
    std::mutex Mutex;
    std::condition_variable Changed;
    DWORD SuspendCount = 0;
    bool Started = false; // the thread has published its id
    bool Finished = false;
    DWORD ExitCode = STILL_ACTIVE;
    DWORD Id = 0;
    int Priority = THREAD_PRIORITY_NORMAL;
    LPTHREAD_START_ROUTINE Start = nullptr;
    LPVOID Parameter = nullptr;
};

// Thrown by ExitThread and caught at the bottom of the thread, so that the
// stack unwinds as it does when the routine returns.
struct THREAD_EXIT {
    DWORD Code;
};

const HANDLE kCurrentThreadPseudoHandle = (HANDLE)(intptr_t)-2;

thread_local THREAD_OBJECT *t_self = nullptr;

void Thread_Destroy(KERNEL_OBJECT *object) {
    delete (THREAD_OBJECT *)object;
}

DWORD Thread_Wait(KERNEL_OBJECT *object, DWORD milliseconds) {
    THREAD_OBJECT *thread = (THREAD_OBJECT *)object;
    std::unique_lock<std::mutex> lock(thread->Mutex);
    if (milliseconds == INFINITE) {
        thread->Changed.wait(lock, [&] { return thread->Finished; });
        return WAIT_OBJECT_0;
    }
    bool finished = thread->Changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return thread->Finished; });
    return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL Thread_TryAcquire(KERNEL_OBJECT *object) {
    THREAD_OBJECT *thread = (THREAD_OBJECT *)object;
    std::lock_guard<std::mutex> lock(thread->Mutex);
    return thread->Finished ? TRUE : FALSE;
}

const KERNEL_OBJECT_OPS kThreadOps = {Thread_Destroy, Thread_Wait, Thread_TryAcquire};

DWORD CurrentKernelThreadId() {
    return (DWORD)syscall(SYS_gettid);
}

// Nice values for the levels below normal; the others run at normal.
int NiceForPriority(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    if (priority == THREAD_PRIORITY_LOWEST) return 10;
    if (priority == THREAD_PRIORITY_BELOW_NORMAL) return 5;
    return 0;
}

void ThreadMain(THREAD_OBJECT *thread) {
    t_self = thread;
    {
        std::unique_lock<std::mutex> lock(thread->Mutex);
        thread->Id = CurrentKernelThreadId();
        thread->Started = true;
        thread->Changed.notify_all();
        thread->Changed.wait(lock, [&] { return thread->SuspendCount == 0; });
    }
    DWORD code = 0;
    try {
        code = thread->Start(thread->Parameter);
    } catch (const THREAD_EXIT &exit) {
        code = exit.Code;
    }
    {
        std::lock_guard<std::mutex> lock(thread->Mutex);
        thread->ExitCode = code;
        thread->Finished = true;
        thread->Changed.notify_all();
    }
    t_self = nullptr;
    Kernel_Release(&thread->Header);
}

// The control block of the calling thread; a thread that the stand-in did not
// start (the main thread) gets one on first use.
THREAD_OBJECT *SelfObject() {
    if (!t_self) {
        thread_local THREAD_OBJECT own;
        own.Header.RefCount.store(1);
        own.Header.Type = KERNEL_OBJECT_THREAD;
        own.Header.Ops = &kThreadOps;
        own.Id = CurrentKernelThreadId();
        own.Started = true;
        t_self = &own;
    }
    return t_self;
}

// The thread behind a handle with one reference taken, or null. The pseudo
// handle names the calling thread and takes no reference.
THREAD_OBJECT *ThreadFromHandle(HANDLE handle, bool &referenced) {
    referenced = false;
    if (handle == kCurrentThreadPseudoHandle) return SelfObject();
    KERNEL_OBJECT *object = Kernel_Reference(handle, KERNEL_OBJECT_THREAD);
    if (!object) return nullptr;
    referenced = true;
    return (THREAD_OBJECT *)object;
}

struct THREAD_REF {
    THREAD_OBJECT *Thread;
    bool Referenced;
    explicit THREAD_REF(HANDLE handle) { Thread = ThreadFromHandle(handle, Referenced); }
    ~THREAD_REF() {
        if (Referenced) Kernel_Release(&Thread->Header);
    }
};

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, DWORD *lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    THREAD_OBJECT *thread = new THREAD_OBJECT;
    thread->Start = lpStartAddress;
    thread->Parameter = lpParameter;
    thread->SuspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    HANDLE handle = Kernel_OpenHandle(&thread->Header, KERNEL_OBJECT_THREAD, &kThreadOps);
    Kernel_AddRef(&thread->Header); // the running thread's own reference
    try {
        std::thread(ThreadMain, thread).detach();
    } catch (...) {
        Kernel_Release(&thread->Header);
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is known once the thread runs; wait for it, as Windows hands it
    // back from this call.
    std::unique_lock<std::mutex> lock(thread->Mutex);
    thread->Changed.wait(lock, [&] { return thread->Started; });
    if (lpThreadId) *lpThreadId = thread->Id;
    return handle;
}

HANDLE GetCurrentThread(void) {
    return kCurrentThreadPseudoHandle;
}

DWORD GetCurrentThreadId(void) {
    thread_local DWORD id = CurrentKernelThreadId();
    return id;
}

DWORD GetCurrentProcessId(void) {
    return (DWORD)getpid();
}

DWORD GetThreadId(HANDLE Thread) {
    THREAD_REF ref(Thread);
    if (!ref.Thread) return 0;
    std::lock_guard<std::mutex> lock(ref.Thread->Mutex);
    return ref.Thread->Id;
}

DWORD SuspendThread(HANDLE hThread) {
    THREAD_REF ref(hThread);
    if (!ref.Thread) return (DWORD)-1;
    if (ref.Thread != SelfObject()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return (DWORD)-1;
    }
    THREAD_OBJECT *thread = ref.Thread;
    std::unique_lock<std::mutex> lock(thread->Mutex);
    DWORD previous = thread->SuspendCount++;
    thread->Changed.wait(lock, [&] { return thread->SuspendCount == 0; });
    return previous;
}

DWORD ResumeThread(HANDLE hThread) {
    THREAD_REF ref(hThread);
    if (!ref.Thread) return (DWORD)-1;
    THREAD_OBJECT *thread = ref.Thread;
    std::lock_guard<std::mutex> lock(thread->Mutex);
    DWORD previous = thread->SuspendCount;
    if (previous > 0 && --thread->SuspendCount == 0) thread->Changed.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    THREAD_REF ref(hThread);
    if (!ref.Thread) return FALSE;
    DWORD id;
    {
        std::lock_guard<std::mutex> lock(ref.Thread->Mutex);
        ref.Thread->Priority = nPriority;
        id = ref.Thread->Id;
    }
    // Lowering a thread's priority needs no privilege; restoring it may be
    // refused, which leaves the thread lower than asked and is harmless.
    setpriority(PRIO_PROCESS, (id_t)id, NiceForPriority(nPriority));
    return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
    THREAD_REF ref(hThread);
    if (!ref.Thread) return 0x7fffffff; // THREAD_PRIORITY_ERROR_RETURN
    std::lock_guard<std::mutex> lock(ref.Thread->Mutex);
    return ref.Thread->Priority;
}

void ExitThread(DWORD dwExitCode) {
    if (t_self && t_self->Start) throw THREAD_EXIT{dwExitCode};
    // A thread that the stand-in did not start has nothing to unwind to.
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD *lpExitCode) {
    THREAD_REF ref(hThread);
    if (!ref.Thread || !lpExitCode) return FALSE;
    std::lock_guard<std::mutex> lock(ref.Thread->Mutex);
    *lpExitCode = ref.Thread->Finished ? ref.Thread->ExitCode : STILL_ACTIVE;
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
