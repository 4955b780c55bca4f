/*
 * Serializes every allocation through one lock and two TLSF heaps held in the global MEMORY, sends
 * each request to a heap by its size, and keeps a block count and byte total alongside. The first
 * allocation or Memory_StartHeaps creates both heaps, and after Memory_EndHeaps the next
 * allocation builds fresh ones. Public entries take the lock, and the helpers named Locked expect
 * it already held. A failed allocation logs the blocks in use and runs the heap checks before
 * returning null.
 */
#include "core/memory.h"
#include "core/log.h"
#include "core/memory_state.h"
#include "core/system_time.h"

#include <cstring>
#include <mutex>

MEMORY_STATE MEMORY;

namespace {

// The lock is created on first use by whichever thread allocates first.
void LockAllocator() {
    // call_once lets exactly one thread initialize the critical section when several allocate at
    // once; the others wait until it is ready and only then lock.
    static std::once_flag created;
    std::call_once(created, [] {
        CriticalSection_Initialize(&MEMORY.Lock);
        MEMORY.LockCreated = 1;
    });
    CRITICALSECTION_LOCK(&MEMORY.Lock);
}

void UnlockAllocator() {
    CriticalSection_Unlock(&MEMORY.Lock);
}

int StartHeapsLocked() {
    if (MEMORY.Started) return 0;
    if (Heap_Initialize(&MEMORY.SmallHeap, HEAP_ALLOCATOR_TLSF, 16, 1, MEMORY_SMALL_HEAP_GROWTH, nullptr,
                        Heap_PageAlloc, Heap_PageAddress, Heap_PageSize, Heap_PageFree, nullptr, 0) < 0)
        return -1;
    if (Heap_Initialize(&MEMORY.LargeHeap, HEAP_ALLOCATOR_TLSF, 16, 1, MEMORY_LARGE_HEAP_GROWTH, nullptr,
                        Heap_PageAlloc, Heap_PageAddress, Heap_PageSize, Heap_PageFree, nullptr, 0) < 0) {
        // The heaps start together or not at all: when the large one fails, the small one is
        // ended, Started stays 0 and the next call retries both.
        Heap_Terminate(&MEMORY.SmallHeap);
        return -1;
    }
    MEMORY.Started = 1;
    return 0;
}

void *AllocLocked(size_t size, const char *file, int line) {
    if (StartHeapsLocked() < 0) return nullptr;
    // The limit is inclusive: a 65536-byte request goes to the small heap and a 65537-byte one to
    // the large heap.
    HEAP *heap = size <= MEMORY_SMALL_BLOCK_LIMIT ? &MEMORY.SmallHeap : &MEMORY.LargeHeap;
    void *p = Heap_Alloc(heap, size, 0, 0, file, line);
    if (!p) {
        // Both calls take the lock a second time on this thread while it is still held here.
        Memory_DumpAlloc();
        Memory_CheckHeaps();
        return nullptr;
    }
    // The total grows by the size the heap reports for the block, the same measure Memory_Free
    // subtracts.
    MEMORY.TotalSize += (long long)GetAllocSize(p, 0);
    MEMORY.BlockCount++;
    return p;
}

} // namespace

void *Memory_Alloc(size_t size, const char *file, int line) {
    LockAllocator();
    void *p = AllocLocked(size, file, line);
    UnlockAllocator();
    return p;
}

void *Memory_AllocZeroed(size_t size, const char *file, int line) {
    LockAllocator();
    void *p = AllocLocked(size, file, line);
    if (p) std::memset(p, 0, size);
    UnlockAllocator();
    return p;
}

void *Memory_Realloc(void *memory, size_t size, const char *file, int line) {
    // A null block becomes a fresh allocation that raises BlockCount; otherwise the count stays
    // put and only the byte total moves by the size difference.
    if (!memory) return Memory_Alloc(size, file, line);
    LockAllocator();
    long long oldSize = (long long)GetAllocSize(memory, 0);
    void *p = ReallocMemory(memory, 0, size, 0, file, line);
    if (p)
        MEMORY.TotalSize += (long long)size - oldSize;
    else
        Memory_DumpAlloc();
    UnlockAllocator();
    return p;
}

int Memory_Free(void *memory) {
    if (!memory) return 0;
    LockAllocator();
    MEMORY.TotalSize -= (long long)GetAllocSize(memory, 0);
    MEMORY.BlockCount--;
    FreeMemory(memory, 0);
    UnlockAllocator();
    return 0;
}

int Memory_GetAllocCount(void) {
    LockAllocator();
    int count = MEMORY.BlockCount;
    UnlockAllocator();
    return count;
}

int Memory_GetAllocTotalSize(void) {
    LockAllocator();
    int total = (int)MEMORY.TotalSize;
    UnlockAllocator();
    return total;
}

int Memory_StartHeaps(void) {
    LockAllocator();
    int result = StartHeapsLocked();
    UnlockAllocator();
    return result;
}

int Memory_CheckHeaps(void) {
    LockAllocator();
    if (MEMORY.Started) {
        HeapErrorCheck(&MEMORY.SmallHeap);
        HeapErrorCheck(&MEMORY.LargeHeap);
    }
    UnlockAllocator();
    return 0;
}

int Memory_PrintTotals(void) {
    LockAllocator();
    int total = (int)MEMORY.TotalSize;
    int count = MEMORY.BlockCount;
    // The pair is read under the lock and logged after it is released; 3072 bytes prints as
    // 3.000kb.
    UnlockAllocator();
    Log_PrintfUTF16(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", total, (double)((float)total / 1024.0f), count);
    return 0;
}

int Memory_DumpAlloc(void) {
    LockAllocator();
    Log_WriteUTF16(u"\n");
    Log_WriteUTF16(u"Alloc memory dump\n");
    if (MEMORY.Started) {
        Heap_DumpUsed(&MEMORY.SmallHeap);
        Heap_DumpUsed(&MEMORY.LargeHeap);
    }
    Memory_PrintTotals();
    Log_WriteUTF16(u"\n");
    UnlockAllocator();
    return 0;
}

int Memory_FrameUpdate(void) {
    LockAllocator();
    if (MEMORY.Started) {
        int seconds = GetMillisecondCount() / 1000;
        Heap_SetTime(&MEMORY.SmallHeap, seconds);
        Heap_SetTime(&MEMORY.LargeHeap, seconds);
    }
    UnlockAllocator();
    return 0;
}

int Memory_EndHeaps(void) {
    LockAllocator();
    if (MEMORY.Started) {
        // Started is cleared before the heaps end, so a later allocation builds new heaps instead
        // of using the ended ones.
        MEMORY.Started = 0;
        Heap_Terminate(&MEMORY.SmallHeap);
        Heap_Terminate(&MEMORY.LargeHeap);
    }
    UnlockAllocator();
    return 0;
}
