// The allocator front end's state, for the heap tests and the engine core.
#pragma once

#include "core/heap.h"

struct MEMORY_STATE {
    long long TotalSize; // requested sizes of all blocks in use
    int BlockCount;
    int Started;
    HEAP SmallHeap;
    HEAP LargeHeap;
    int LockCreated;
    DR_CRITICAL_SECTION Lock;
};

extern MEMORY_STATE MEMORY;

constexpr size_t MEMORY_SMALL_BLOCK_LIMIT = 65536;
constexpr uint32_t MEMORY_SMALL_HEAP_GROWTH = 4194304;
constexpr uint32_t MEMORY_LARGE_HEAP_GROWTH = 33554432;
