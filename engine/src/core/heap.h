// A heap of blocks carved from large page regions. Every block carries a tag
// (magic number, size, owner, the caller's file and line, serial ID, time) and
// two 16-byte guards that are checked whenever the block is freed or resized;
// free blocks are found in constant time by a two-level segregated fit
// (TLSF). Damage that the heap detects is logged and stops the process.
#pragma once

#include "core/thread.h"

#include <cstddef>
#include <cstdint>

struct HEAP;
struct HEAPMEMINFO;

enum {
    HEAP_ALLOCATOR_FIRST_FIT = 0,
    HEAP_ALLOCATOR_TLSF = 1,
};

// What the alloc-pages callback fills and the other page callbacks read.
struct HEAP_PAGE_RECORD {
    void *Address;
    size_t Size;
    uint8_t Reserved[16];
};
static_assert(sizeof(HEAP_PAGE_RECORD) == 32, "page record");

typedef int (*HEAP_ALLOC_PAGES)(void *param, HEAP_PAGE_RECORD *record, size_t size);
typedef void *(*HEAP_PAGE_ADDRESS)(void *param, HEAP_PAGE_RECORD *record);
typedef size_t (*HEAP_PAGE_SIZE)(void *param, HEAP_PAGE_RECORD *record);
typedef void (*HEAP_FREE_PAGES)(void *param, HEAP_PAGE_RECORD *record);

constexpr uint32_t MEMTAG_MAGIC = 0x4D454D44; // "DMEM"
constexpr int MEMTAG_NAME_LENGTH = 18;
constexpr int MEMTAG_GUARD_SIZE = 16;
constexpr uint8_t MEMTAG_GUARD_BYTE = 0xAA;

enum {
    MEMTAG_FLAG_LINE_HIGH = 0x03, // bits 16 and 17 of the line
    MEMTAG_FLAG_USED = 0x04,
    MEMTAG_FLAG_HAS_NEXT = 0x08, // another block follows in the region
    MEMTAG_FLAG_HAS_PREV = 0x10, // another block precedes it in the region
};

struct MEMTAG {
    uint32_t MagicID;
    char Name[MEMTAG_NAME_LENGTH];
    uint8_t Flags;
    uint8_t Zero;
    uint8_t FLI, SLI;
    uint16_t ID, Time, Line;
    uint32_t Size; // the whole block, tag and guards included; a multiple of 16
    void *AllocAddress;
    void *UserAddress;
    uint32_t UserSize;
    MEMTAG *Prev, *Next;         // block list
    MEMTAG *ListPrev, *ListNext; // used list or free list
    HEAP *Owner;
    HEAPMEMINFO *UseHeapMem;
    uint8_t FrontGuard[MEMTAG_GUARD_SIZE];
};

struct HEAPMEMINFO {
    void *RawAddress;
    size_t RawSize;
    void *AlignedAddress;
    size_t AlignedSize;
    void *FirstTagAddress;
    size_t UsableSize;
    int UseMemTagCount;
    MEMTAG *FirstTag;
    HEAPMEMINFO *Prev, *Next;
    int Flags; // bit 0: the heap allocated the region itself
    HEAP_PAGE_RECORD PageRecord;
};

constexpr size_t Heap_Round16(size_t n) {
    return (n + 15) & ~(size_t)15;
}

// Layout figures, derived from the records (A1): a used block's tag and front
// guard, the room before the user data, the extra room a request's class
// asks for, the smallest block worth splitting off, the smallest region.
constexpr size_t HEAP_TAG_SIZE = sizeof(MEMTAG);
constexpr size_t HEAP_USER_OFFSET_MIN = HEAP_TAG_SIZE + sizeof(uint32_t);
constexpr size_t HEAP_CLASS_EXTRA = Heap_Round16(HEAP_TAG_SIZE + 56);
constexpr size_t HEAP_MIN_SPLIT = Heap_Round16(HEAP_TAG_SIZE + 56);
constexpr size_t HEAP_MIN_REGION = Heap_Round16(sizeof(HEAPMEMINFO)) + HEAP_MIN_SPLIT;
static_assert(HEAP_TAG_SIZE % 16 == 0, "tags stay 16-byte aligned");

// At most this many empty regions, of at most HEAP_SPARE_BYTES together, wait for reuse.
constexpr int HEAP_SPARE_REGIONS = 2;
constexpr size_t HEAP_SPARE_BYTES = (size_t)96 << 20;
// Freed blocks of at least HEAP_DISCARD_MIN bytes give their whole pages back to the
// system; HEAP_DISCARD_UNIT stands in for a page size the system does not tell.
constexpr size_t HEAP_DISCARD_MIN = (size_t)256 << 10;
constexpr size_t HEAP_DISCARD_UNIT = (size_t)64 << 10;

struct HEAP {
    int GrowthFlag;
    uint32_t GrowthUnit;
    void *CallbackParam;
    HEAP_ALLOC_PAGES AllocPages;
    HEAP_PAGE_ADDRESS PageAddress;
    HEAP_PAGE_SIZE PageSize;
    HEAP_FREE_PAGES FreePages;
    int AllocatorType;
    uint32_t Aligned;
    uint16_t IDCounter;
    uint16_t Time;
    int UseSeparateInfo;
    HEAPMEMINFO *FirstMemInfo;
    int FreeTagNum;
    size_t TotalFreeSize;
    MEMTAG *FirstTag, *LastTag;
    int UseTagNum;
    size_t TotalUseSize;
    MEMTAG *UseFirstTag, *UseLastTag;
    DR_CRITICAL_SECTION Lock;
    uint32_t FLBitmap;
    uint32_t SLBitmap[32];
    MEMTAG *FreeHeads[32][32];
    MEMTAG *FreeFirstTag, *FreeLastTag; // first fit only
    // Regions of the heap's own that emptied, kept (outside every figure the heap reports) to be
    // reused by the next growth instead of going back to the system and being mapped again.
    HEAP_PAGE_RECORD Spare[HEAP_SPARE_REGIONS];
    int SpareCount;
};

int Heap_Initialize(HEAP *heap, int allocatorType, uint32_t alignment, int growthFlag, uint32_t growthUnit,
                    void *callbackParam, HEAP_ALLOC_PAGES allocPages, HEAP_PAGE_ADDRESS pageAddress,
                    HEAP_PAGE_SIZE pageSize, HEAP_FREE_PAGES freePages, void *firstRegion,
                    size_t firstRegionSize);
int Heap_Terminate(HEAP *heap);
int Heap_AddMemory(HEAP *heap, void *address, size_t size);
int SubHeapMemory(HEAP *heap, void *rawAddress);
void *Heap_Alloc(HEAP *heap, size_t size, uint32_t alignment, int fromTop, const char *file, int line);
int FreeMemory(void *memory, int isTag);
void *ReallocMemory(void *memory, int isTag, size_t size, uint32_t alignment, const char *file, int line);
size_t GetAllocSize(void *memory, int isTag);
int HeapErrorCheck(HEAP *heap);
int Heap_DumpUsed(HEAP *heap);
int Heap_DumpTag(void *memory, int isTag);
int Heap_SetTime(HEAP *heap, int seconds);
// The heap that owns a user block (read from its tag), or null for a pointer
// that does not lead to a tag.
HEAP *Heap_GetOwner(void *memory);

// The engine's page callbacks: regions from VirtualAlloc.
int Heap_PageAlloc(void *param, HEAP_PAGE_RECORD *record, size_t size);
void *Heap_PageAddress(void *param, HEAP_PAGE_RECORD *record);
size_t Heap_PageSize(void *param, HEAP_PAGE_RECORD *record);
void Heap_PageFree(void *param, HEAP_PAGE_RECORD *record);
