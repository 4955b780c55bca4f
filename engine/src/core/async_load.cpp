/*
 * Runs queued load items on a fixed set of worker threads and lets those workers hand calls back
 * to the main thread. All state sits in ASYNCLOAD under one lock, and ThreadResumeNum counts
 * workers not parked against the run limit. A worker takes the oldest free item, runs it with the
 * lock released, then frees it. When nothing is left, it marks itself parked and suspends. A
 * worker that needs the main thread queues a request and parks. ASyncLoad_ProcessMainThread runs
 * the queued requests, resumes the callers and tops up the number of running workers.
 * ASyncLoad_ResumeWorker picks which parked worker goes on.
 */
#include "core/async_load.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/system_time.h"

#include <cstddef>
#include <cstring>

ASYNCLOAD_STATE ASYNCLOAD;
void (*ASyncLoad_FatalErrorFunction)(const char16_t *text) = nullptr;

[[noreturn]] void ASyncLoad_FatalError(const char16_t *text) {
    // If the installed function returns, the reason is still logged and the process still ends.
    if (ASyncLoad_FatalErrorFunction) ASyncLoad_FatalErrorFunction(text);
    // No system layer installed (before start-up): log the reason and end.
    Log_WriteUTF16(text);
    Log_WriteUTF16(u"\n");
    ExitProcess((UINT)-1);
}

namespace {

void Lock() {
    CRITICALSECTION_LOCK(&ASYNCLOAD.Lock);
}
void Unlock() {
    CriticalSection_Unlock(&ASYNCLOAD.Lock);
}

// Earlier time first; the times are millisecond counts that wrap at 2^31.
bool Earlier(int a, int b) {
    // Comparing the difference instead of the values keeps the order across the wrap, so
    // Earlier(INT_MAX, INT_MIN) is true.
    return (int)((unsigned)a - (unsigned)b) < 0;
}

int FindCaller() {
    int id = (int)GetCurrentThreadId();
    for (int i = 0; i < ASYNCLOAD.ThreadNum; i++)
        if (ASYNCLOAD.Threads[i].Thread.ThreadID == id) return i;
    return -1;
}

// The worker is counted as parked here, while the lock is still held, before it actually suspends.
// ResumeWorker can therefore pick it in between; its Thread_Resume then returns 0, and it retries.
void ParkLocked(ASYNCLOAD_THREAD *worker) {
    worker->SuspendFlag = 1;
    worker->SuspendStartTime = GetMillisecondCount();
    ASYNCLOAD.ThreadResumeNum--;
}

void Worker(DR_THREAD *, intptr_t param) {
    ASYNCLOAD_THREAD *self = &ASYNCLOAD.Threads[param];
    for (;;) {
        Lock();
        // The lock is kept through the exit code below so that ExitFlag and the count change
        // together.
        if (ASYNCLOAD.EndFlag == 1) break; // leaves with the lock held
        if (ASYNCLOAD.ItemHighWater != 0) {
            ASYNCLOAD_ITEM *oldest = nullptr;
            for (int i = 0; i < ASYNCLOAD.ItemHighWater; i++) {
                ASYNCLOAD_ITEM *item = ASYNCLOAD.Items[i];
                // Ties go to the later slot.
                if (item && !item->Running && (!oldest || !Earlier(oldest->QueueTime, item->QueueTime)))
                    oldest = item;
            }
            if (oldest) {
                oldest->Running = 1;
                self->JobFlag = 1;
                self->Job = oldest;
                Unlock();
                // The item runs without the lock, so other workers and the main thread go on
                // meanwhile.
                oldest->ProcessFunction(oldest);
                Lock();
                // Passing 0 frees the item even though it is still marked running.
                ASyncLoad_ReleaseItem(oldest->Index, 0);
                self->JobFlag = 0;
                self->Job = nullptr;
                Unlock();
                continue;
            }
            if (ASYNCLOAD.ItemNum > 0) {
                // Every item runs on another worker: let one whose request the
                // main thread has served go on (this worker still counts).
                Unlock();
                ASyncLoad_ResumeWorker(1);
                Lock();
            }
        }
        ParkLocked(self);
        Unlock();
        Thread_SuspendSelf();
    }
    // ASyncLoad_Terminate waits for this flag before it waits on the thread handle.
    self->ExitFlag = 1;
    ASYNCLOAD.ThreadResumeNum--;
    Unlock();
}

} // namespace

int ASyncLoad_Initialize(int mainThreadId) {
    if (ASYNCLOAD.Initialized) return -1;
    ASYNCLOAD.MainThreadID = mainThreadId;
    CriticalSection_Initialize(&ASYNCLOAD.Lock);
    ASYNCLOAD.Initialized = 1;
    return 0;
}

int ASyncLoad_IsMainThread(void) {
    return (int)GetCurrentThreadId() == ASYNCLOAD.MainThreadID ? 1 : 0;
}

int ASyncLoad_SetThreadLimit(int n) {
    if (!ASYNCLOAD.Initialized) {
        ASYNCLOAD.ThreadMaxResumeNum = n;
        return 0;
    }
    // The limit is clamped to between 1 and the worker count. Before initialisation, the raw value
    // is only stored, and ASyncLoad_StartThreads clamps it later.
    int workers = ASYNCLOAD.ThreadNum > 0 ? ASYNCLOAD.ThreadNum : ASYNCLOAD_WORKER_COUNT;
    if (n < 1) n = 1;
    if (n > workers) n = workers;
    Lock();
    ASYNCLOAD.ThreadMaxResumeNum = n;
    Unlock();
    return 0;
}

int ASyncLoad_StartThreads(int processorCount) {
    ASYNCLOAD.ThreadNum = ASYNCLOAD_WORKER_COUNT;
    if (ASYNCLOAD.ThreadMaxResumeNum > 0)
        ASyncLoad_SetThreadLimit(ASYNCLOAD.ThreadMaxResumeNum);
    else
        ASyncLoad_SetThreadLimit(processorCount < 2 ? 1 : processorCount - 1);
    Lock();
    std::memset(ASYNCLOAD.Threads, 0, sizeof ASYNCLOAD.Threads);
    ASYNCLOAD.ThreadResumeNum = 0;
    int result = 0;
    for (int i = 0; i < ASYNCLOAD.ThreadNum; i++) {
        ASYNCLOAD_THREAD *worker = &ASYNCLOAD.Threads[i];
        // Each worker starts recorded as parked with no job, so ASyncLoad_ResumeWorker's second
        // pass can wake it.
        worker->SuspendFlag = 1;
        worker->SuspendStartTime = GetMillisecondCount();
        if (Thread_Create(&worker->Thread, Worker, i) < 0) {
            worker->ExitFlag = 1;
            result = -1;
            break;
        }
        Thread_SetPriority(&worker->Thread, 0);
    }
    Unlock();
    if (result < 0) return -1;
    Thread_Sleep(16);
    return 0;
}

int ASyncLoad_Terminate(void) {
    if (!ASYNCLOAD.Initialized) return 0;
    Lock();
    ASYNCLOAD.EndFlag = 1;
    Unlock();
    // While waiting, this thread keeps serving main-thread requests, because a worker parked on
    // one could never finish otherwise. When no worker runs, it resumes one so that it sees
    // EndFlag.
    for (int i = 0; i < ASYNCLOAD.ThreadNum; i++) {
        ASYNCLOAD_THREAD *worker = &ASYNCLOAD.Threads[i];
        if (!Thread_IsValid(&worker->Thread)) continue;
        for (;;) {
            Lock();
            bool ended = worker->ExitFlag != 0;
            int running = ASYNCLOAD.ThreadResumeNum;
            Unlock();
            if (ended) break;
            ASyncLoad_ProcessMainThread();
            if (running == 0) ASyncLoad_ResumeWorker(0);
            Thread_Sleep(1);
        }
        // The thread has left its loop; it ends on its own.
        WaitForSingleObject(worker->Thread.ThreadHandle, INFINITE);
        Thread_Close(&worker->Thread);
    }
    Lock();
    // EndFlag is cleared so that workers started later run again.
    ASYNCLOAD.EndFlag = 0;
    Unlock();
    return 0;
}

int ASyncLoad_DeleteLock(void) {
    if (!ASYNCLOAD.Initialized) return -1;
    CriticalSection_Delete(&ASYNCLOAD.Lock);
    ASYNCLOAD.Initialized = 0;
    return 0;
}

ASYNCLOAD_ITEM *ASyncLoad_AllocItem(int argumentBytes) {
    // The item is the header up to Data plus the argument bytes. A negative count is refused: the
    // failure is logged and null is returned.
    int size = (int)offsetof(ASYNCLOAD_ITEM, Data) + (argumentBytes > 0 ? argumentBytes : 0);
    ASYNCLOAD_ITEM *item = argumentBytes >= 0 ? (ASYNCLOAD_ITEM *)DR_ALLOC((size_t)size) : nullptr;
    if (!item) {
        Log_PrintfUTF16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", size);
        return nullptr;
    }
    item->Index = -1;
    item->Running = 0;
    item->QueueTime = 0;
    item->ProcessFunction = nullptr;
    return item;
}

int ASyncLoad_PutInt(ASYNCLOAD_ITEM *item, int *offset, int value) {
    // An int is stored as 4 raw bytes in host order, unaligned.
    if (item) std::memcpy(item->Data + *offset, &value, 4);
    *offset += 4;
    return 0;
}

int ASyncLoad_PutString(ASYNCLOAD_ITEM *item, int *offset, const char16_t *text) {
    int units = 0;
    if (text)
        while (text[units])
            units++;
    // The 16-bit length counts itself, the text and its terminator, so "ab" takes 2 + 4 + 2 = 8
    // bytes. A null text takes 2 bytes alone, which ASyncLoad_GetString turns back into null,
    // while "" takes 4.
    long long length = text ? 2 + 2LL * units + 2 : 2;
    if (length > ASYNCLOAD_MAX_ENTRY) return -1;
    if (item) {
        uint16_t l = (uint16_t)length;
        std::memcpy(item->Data + *offset, &l, 2);
        if (text) std::memcpy(item->Data + *offset + 2, text, (size_t)(length - 2));
    }
    *offset += (int)length;
    return 0;
}

int ASyncLoad_PutBlock(ASYNCLOAD_ITEM *item, int *offset, const void *data, int size) {
    // The length counts the 2-byte field itself, so a 10-byte block takes 12 bytes, and
    // ASyncLoad_GetBlock reports 12 - 2.
    long long length = (long long)size + 2;
    if (size < 0 || length > ASYNCLOAD_MAX_ENTRY) return -1;
    if (item) {
        uint16_t l = (uint16_t)length;
        std::memcpy(item->Data + *offset, &l, 2);
        if (size) std::memcpy(item->Data + *offset + 2, data, (size_t)size);
    }
    *offset += (int)length;
    return 0;
}

int ASyncLoad_GetInt(uint8_t *data, int *offset) {
    int value;
    std::memcpy(&value, data + *offset, 4);
    *offset += 4;
    return value;
}

const char16_t *ASyncLoad_GetString(uint8_t *data, int *offset) {
    uint16_t length;
    std::memcpy(&length, data + *offset, 2);
    // This returns a pointer into the item's data, not a copy, so it is valid only while the item
    // lives.
    const char16_t *text = length == 2 ? nullptr : (const char16_t *)(data + *offset + 2);
    *offset += length;
    return text;
}

void *ASyncLoad_GetBlock(uint8_t *data, int *offset, int *size) {
    uint16_t length;
    std::memcpy(&length, data + *offset, 2);
    void *block = data + *offset + 2;
    if (size) *size = length - 2;
    *offset += length;
    return block;
}

int ASyncLoad_AddItem(ASYNCLOAD_ITEM *item) {
    if (!item) return -1;
    Lock();
    if (ASYNCLOAD.ItemNum >= ASYNCLOAD_MAX_ITEMS) {
        Unlock();
        ASyncLoad_FatalError(u"非同期読み込みデータの数が許容量を越えました終了します");
    }
    // New items go one past the highest used slot. Once that reaches the table's end, the first
    // free slot is scanned for. One must exist, since ItemNum was checked just above.
    int slot = ASYNCLOAD.ItemHighWater;
    if (slot >= ASYNCLOAD_MAX_ITEMS)
        for (slot = 0; ASYNCLOAD.Items[slot]; slot++) {
        }
    item->Index = slot;
    item->Running = 0;
    item->QueueTime = GetMillisecondCount();
    ASYNCLOAD.Items[slot] = item;
    ASYNCLOAD.ItemNum++;
    if (slot == ASYNCLOAD.ItemHighWater) ASYNCLOAD.ItemHighWater++;
    // The caller holds the loader lock here, and ASyncLoad_ResumeWorker takes the same lock again,
    // so the lock must let its holder re-enter.
    ASyncLoad_ResumeWorker(0);
    Unlock();
    return slot;
}

int ASyncLoad_ReleaseItem(int slot, int onlyIfNotRunning) {
    if (slot < 0 || slot >= ASYNCLOAD_MAX_ITEMS) return -1;
    Lock();
    ASYNCLOAD_ITEM *item = ASYNCLOAD.Items[slot];
    if (!item) {
        Unlock();
        return -1;
    }
    if (item->Running && onlyIfNotRunning) {
        Unlock();
        return -2;
    }
    ASYNCLOAD.ItemNum--;
    ASYNCLOAD.Items[slot] = nullptr;
    // The high-water mark drops past every empty slot below a released top slot. For example, with
    // slots 0 and 3 used and the mark at 4, releasing slot 3 scans slots 2 and 1 and stops at 0,
    // so the mark becomes 1.
    if (slot == ASYNCLOAD.ItemHighWater - 1) {
        int i = slot - 1;
        while (i >= 0 && !ASYNCLOAD.Items[i])
            i--;
        ASYNCLOAD.ItemHighWater = i + 1;
    }
    DR_FREE(item);
    Unlock();
    return 0;
}

int GetPendingLoadCount(void) {
    if (!ASYNCLOAD.Initialized) return 0;
    Lock();
    int count = ASYNCLOAD.ItemNum;
    Unlock();
    return count;
}

// One worker is resumed at most, and only while fewer than limit plus extra run. First choice is a
// parked worker holding a job whose main-thread request was served, oldest job first. Otherwise,
// the idle worker parked longest is chosen.
void ASyncLoad_ResumeWorker(int extra) {
    Lock();
    for (;;) {
        if (ASYNCLOAD.ThreadResumeNum >= ASYNCLOAD.ThreadMaxResumeNum + extra) break;
        int chosen = -1;
        for (int i = 0; i < ASYNCLOAD.ThreadNum; i++) {
            ASYNCLOAD_THREAD *w = &ASYNCLOAD.Threads[i];
            if (w->ExitFlag || !w->SuspendFlag || !w->JobFlag || w->MainThreadRequest) continue;
            if (chosen < 0 || Earlier(w->Job->QueueTime, ASYNCLOAD.Threads[chosen].Job->QueueTime))
                chosen = i;
        }
        if (chosen < 0) {
            for (int i = 0; i < ASYNCLOAD.ThreadNum; i++) {
                ASYNCLOAD_THREAD *w = &ASYNCLOAD.Threads[i];
                if (w->ExitFlag || !w->SuspendFlag || w->MainThreadRequest) continue;
                if (chosen < 0 || Earlier(w->SuspendStartTime, ASYNCLOAD.Threads[chosen].SuspendStartTime))
                    chosen = i;
            }
        }
        if (chosen < 0) break;
        ASYNCLOAD_THREAD *worker = &ASYNCLOAD.Threads[chosen];
        if (Thread_Resume(&worker->Thread) == 0) {
            // It has marked itself parked but not parked yet: try again.
            Sleep(0);
            continue;
        }
        worker->SuspendFlag = 0;
        ASYNCLOAD.ThreadResumeNum++;
        break;
    }
    Unlock();
}

// The request waits in order. The caller asks for another worker to be resumed, with one extra
// allowed because it still counts until it parks, and then parks. The main thread writes Result
// before resuming it.
int ASyncLoad_CallMainThread(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    Lock();
    if (ASYNCLOAD.MainThreadRequestNum >= ASYNCLOAD_MAX_REQUESTS) {
        Unlock();
        ASyncLoad_FatalError(
            u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    }
    ASYNCLOAD.MainThreadRequests[ASYNCLOAD.MainThreadRequestNum] = request;
    request->Result = 0;
    int index = FindCaller();
    if (index < 0) {
        Unlock();
        ASyncLoad_FatalError(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    }
    request->ThreadIndex = index;
    ASYNCLOAD_THREAD *worker = &ASYNCLOAD.Threads[index];
    worker->MainThreadRequest = 1;
    ASYNCLOAD.MainThreadRequestNum++;
    ASyncLoad_ResumeWorker(1);
    ParkLocked(worker);
    Unlock();
    Thread_SuspendSelf();
    return request->Result;
}

int ASyncLoad_CallMainThreadWith(ASYNCLOAD_MAINTHREAD_FUNCTION function,
                                 std::initializer_list<uintptr_t> words) {
    ASYNCLOAD_MAINTHREAD_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.Function = function;
    int i = 0;
    for (uintptr_t w : words) {
        if (i == (int)(sizeof request.Arg / sizeof request.Arg[0])) break;
        request.Arg[i++] = w;
    }
    return ASyncLoad_CallMainThread(&request);
}

int ASyncLoad_ProcessMainThread(void) {
    if (!ASYNCLOAD.Initialized || !ASyncLoad_IsMainThread()) return -1;
    Lock();
    if (ASYNCLOAD.MainThreadRequestNum > 0) {
        int start = GetMillisecondCount();
        int ran = 0;
        // The first request always runs, since zero time has passed. Further ones run only while
        // about 2 ms of this call have gone by, and the rest are moved to the front for the next
        // call.
        while (ran < ASYNCLOAD.MainThreadRequestNum && GetMillisecondCount() - start <= 2) {
            ASYNCLOAD_MAINTHREAD_REQUEST *request = ASYNCLOAD.MainThreadRequests[ran];
            int result = request->Function(request);
            int worker = request->ThreadIndex;
            request->Result = result;
            // Clearing the flag makes this worker eligible for ASyncLoad_ResumeWorker's first
            // pass.
            ASYNCLOAD.Threads[worker].MainThreadRequest = 0;
            ran++;
            // The request lives on the worker's stack: not touched after this.
            ASyncLoad_ResumeWorker(0);
        }
        int left = ASYNCLOAD.MainThreadRequestNum - ran;
        for (int i = 0; i < left; i++)
            ASYNCLOAD.MainThreadRequests[i] = ASYNCLOAD.MainThreadRequests[ran + i];
        ASYNCLOAD.MainThreadRequestNum = left;
    }
    if (ASYNCLOAD.ItemNum > 0) {
        int limit = ASYNCLOAD.ThreadMaxResumeNum;
        // The target is one fewer than the limit, with a limit of 1 still wanting 1, and at most
        // the item count. For example, a limit of 4 with 10 items and 1 worker running gives a
        // target of 3, so two workers are resumed.
        int wanted = limit == 1 ? 1 : limit - 1;
        if (ASYNCLOAD.ItemNum < wanted) wanted = ASYNCLOAD.ItemNum;
        for (int missing = wanted - ASYNCLOAD.ThreadResumeNum; missing > 0; missing--)
            ASyncLoad_ResumeWorker(0);
    }
    Unlock();
    return 0;
}
