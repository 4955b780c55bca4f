// Asynchronous loading: 32 worker threads of the lowest priority take queued
// loads, oldest first, at most a run limit of them at a time (one fewer than
// the logical processors, at least one). Work that must happen on the main
// thread is handed back as a request that the main thread's pump runs while
// the worker waits parked.
#pragma once

#include "core/thread.h"

#include <cstdint>
#include <initializer_list>

constexpr int ASYNCLOAD_WORKER_COUNT = 32;
constexpr int ASYNCLOAD_MAX_ITEMS = 32768;
constexpr int ASYNCLOAD_MAX_REQUESTS = 32;
// Serialised strings and blocks carry 16-bit lengths; longer ones are refused.
constexpr int ASYNCLOAD_MAX_ENTRY = 65535;

struct ASYNCLOAD_ITEM;
typedef void (*ASYNCLOAD_PROCESS)(ASYNCLOAD_ITEM *item);

struct ASYNCLOAD_ITEM {
    int Index;   // slot in the item table, given when queued
    int Running; // 1 once a worker has taken it
    int QueueTime;
    ASYNCLOAD_PROCESS ProcessFunction;
    alignas(16) uint8_t Data[1]; // the serialised arguments follow
};

struct ASYNCLOAD_MAINTHREAD_REQUEST;
typedef int (*ASYNCLOAD_MAINTHREAD_FUNCTION)(ASYNCLOAD_MAINTHREAD_REQUEST *request);

// Built on the worker's own stack. Arguments are pointer-sized slots; a float
// is bit-copied into the low 32 bits, a 16-byte GUID takes two slots.
struct ASYNCLOAD_MAINTHREAD_REQUEST {
    ASYNCLOAD_MAINTHREAD_FUNCTION Function;
    int ThreadIndex;
    int Result;
    uintptr_t Arg[16];
};

struct ASYNCLOAD_THREAD {
    DR_THREAD Thread;
    int ExitFlag;
    int JobFlag; // running an item
    int MainThreadRequest;
    int SuspendFlag;
    int SuspendStartTime;
    ASYNCLOAD_ITEM *Job;
};

struct ASYNCLOAD_STATE {
    int Initialized;
    int MainThreadID;
    int EndFlag;
    int ThreadNum;
    int ThreadMaxResumeNum; // the run limit
    ASYNCLOAD_THREAD Threads[ASYNCLOAD_WORKER_COUNT];
    int ThreadResumeNum; // workers not parked
    DR_CRITICAL_SECTION Lock;
    ASYNCLOAD_MAINTHREAD_REQUEST *MainThreadRequests[ASYNCLOAD_MAX_REQUESTS];
    int MainThreadRequestNum;
    ASYNCLOAD_ITEM *Items[ASYNCLOAD_MAX_ITEMS];
    int ItemNum;
    int ItemHighWater; // one past the highest slot used
};

extern ASYNCLOAD_STATE ASYNCLOAD;

// The fatal exit of the loader's overflows and misuse: start-up installs the
// system layer's System_FatalErrorUTF16; until then the reason is logged and
// the process ends with -1.
extern void (*ASyncLoad_FatalErrorFunction)(const char16_t *text);
[[noreturn]] void ASyncLoad_FatalError(const char16_t *text);

int ASyncLoad_Initialize(int mainThreadId);
int ASyncLoad_StartThreads(int processorCount);
int ASyncLoad_SetThreadLimit(int n);
int ASyncLoad_Terminate(void);
int ASyncLoad_DeleteLock(void);
int ASyncLoad_IsMainThread(void);

ASYNCLOAD_ITEM *ASyncLoad_AllocItem(int argumentBytes);
// With a null item they only advance the offset (the measuring pass). A string
// or block too long for its 16-bit length gives -1 and writes nothing.
int ASyncLoad_PutInt(ASYNCLOAD_ITEM *item, int *offset, int value);
int ASyncLoad_PutString(ASYNCLOAD_ITEM *item, int *offset, const char16_t *text);
int ASyncLoad_PutBlock(ASYNCLOAD_ITEM *item, int *offset, const void *data, int size);
int ASyncLoad_GetInt(uint8_t *data, int *offset);
const char16_t *ASyncLoad_GetString(uint8_t *data, int *offset);
void *ASyncLoad_GetBlock(uint8_t *data, int *offset, int *size);

// The item's slot (>= 0), or -1 for a null item. A full table ends the process.
int ASyncLoad_AddItem(ASYNCLOAD_ITEM *item);
// 0 when the item was taken out and freed; -1 for an empty slot; -2 when it
// runs and onlyIfNotRunning asked to leave running items alone.
int ASyncLoad_ReleaseItem(int slot, int onlyIfNotRunning);
int ASyncLoad_CallMainThread(ASYNCLOAD_MAINTHREAD_REQUEST *request);
// The same with a request made here: words become Arg[0], Arg[1], ... (at
// most 16); the function's result is returned once the main thread ran it.
int ASyncLoad_CallMainThreadWith(ASYNCLOAD_MAINTHREAD_FUNCTION function,
                                 std::initializer_list<uintptr_t> words);
int ASyncLoad_ProcessMainThread(void);
void ASyncLoad_ResumeWorker(int extra);
