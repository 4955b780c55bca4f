/*
 * Carves memory regions into blocks and hands out aligned pieces of them under one lock per heap.
 * Each block opens with a tag and carries a guard at its front and at its end. Each region starts
 * with its own information record and a single free block. Heap_Alloc finds a free block through a
 * TLSF index or an address-ordered first-fit list, and Heap_TakeFreeTag marks it used and splits
 * off the rest. Freeing goes through Heap_ReleaseTag, which merges free neighbours in the same
 * region, resets wholly free pages and retires an empty region that came from the page callbacks,
 * keeping some as spares for later growth. When built for address checking, Heap_Hide and
 * Heap_Show mark every byte outside user data as unreadable.
 */
#include "core/heap.h"
#include "core/heap_internal.h"
#include "core/log.h"

#include <algorithm>
#include <cstring>

#ifdef DERAV_HEAP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The name buffer is zeroed first, so the bytes after a shorter name stay zero. A path longer than
// MEMTAG_NAME_LENGTH - 1 keeps its tail, where the file name is, and a null file records "NoName".
void CopyName(MEMTAG *tag, const char *file) {
    Heap_Fill(tag->Name, 0, sizeof tag->Name);
    if (!file) file = "NoName";
    size_t length = std::strlen(file);
    const size_t keep = MEMTAG_NAME_LENGTH - 1;
    if (length > keep) file += length - keep, length = keep;
    Heap_Copy(tag->Name, file, length);
}

void SetLine(MEMTAG *tag, int line) {
    if (line < 0) line = 0;
    tag->Line = (uint16_t)(line & 0xffff);
    tag->Flags = (uint8_t)((tag->Flags & ~MEMTAG_FLAG_LINE_HIGH) | ((line >> 16) & MEMTAG_FLAG_LINE_HIGH));
}

// Size covers the whole block from its tag to the end of its back guard, so when HAS_NEXT is set,
// this address is the next block's tag.
uint8_t *BlockEnd(MEMTAG *tag) {
    return (uint8_t *)tag + tag->Size;
}

// A fresh free block: tag named "Free", both guards filled.
void WriteFreeTag(HEAP *heap, MEMTAG *tag, uint32_t size, uint8_t flags, HEAPMEMINFO *info) {
    // The tag is zeroed so its list links and user fields start null. ID and Time come from the
    // heap's counters, as for a used block.
    Heap_Fill(tag, 0, HEAP_TAG_SIZE);
    tag->MagicID = MEMTAG_MAGIC;
    CopyName(tag, "Free");
    tag->Flags = flags;
    tag->ID = heap->IDCounter++;
    tag->Time = heap->Time;
    tag->Size = size;
    tag->Owner = heap;
    tag->UseHeapMem = info;
    Heap_FillGuards(tag);
}

// A null after inserts at the head. The all-blocks list spans every region, and only the HAS_PREV
// and HAS_NEXT flags, not the links, tell whether a neighbour lies in the same region.
void BlockListInsertAfter(HEAP *heap, MEMTAG *after, MEMTAG *tag) {
    tag->Prev = after;
    tag->Next = after ? after->Next : heap->FirstTag;
    if (tag->Next)
        tag->Next->Prev = tag;
    else
        heap->LastTag = tag;
    if (after)
        after->Next = tag;
    else
        heap->FirstTag = tag;
}

void BlockListUnlink(HEAP *heap, MEMTAG *tag) {
    if (tag->Prev)
        tag->Prev->Next = tag->Next;
    else
        heap->FirstTag = tag->Next;
    if (tag->Next)
        tag->Next->Prev = tag->Prev;
    else
        heap->LastTag = tag->Prev;
    tag->Prev = tag->Next = nullptr;
}

void UsedListInsert(HEAP *heap, MEMTAG *tag) {
    // The nearest used block before it in the region; free blocks never touch,
    // so this walk is short.
    MEMTAG *before = nullptr;
    // The walk stops at the region's first block, which has no HAS_PREV. With no used block before
    // it in the region, the tag goes to the head of the used list.
    for (MEMTAG *t = tag; t->Flags & MEMTAG_FLAG_HAS_PREV;) {
        t = t->Prev;
        if (t->Flags & MEMTAG_FLAG_USED) {
            before = t;
            break;
        }
    }
    tag->ListPrev = before;
    tag->ListNext = before ? before->ListNext : heap->UseFirstTag;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag;
    else
        heap->UseLastTag = tag;
    if (before)
        before->ListNext = tag;
    else
        heap->UseFirstTag = tag;
}

void UsedListUnlink(HEAP *heap, MEMTAG *tag) {
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->UseFirstTag = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag->ListPrev;
    else
        heap->UseLastTag = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

// First fit keeps one free list in address order.
void FirstFitInsert(HEAP *heap, MEMTAG *tag) {
    MEMTAG *before = nullptr;
    // Searching backward from the highest free block finds the last free block at a lower address.
    // This keeps the list sorted, so the first fit is always the lowest address.
    for (MEMTAG *t = heap->FreeLastTag; t; t = t->ListPrev) {
        if ((uint8_t *)t < (uint8_t *)tag) {
            before = t;
            break;
        }
    }
    tag->ListPrev = before;
    tag->ListNext = before ? before->ListNext : heap->FreeFirstTag;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag;
    else
        heap->FreeLastTag = tag;
    if (before)
        before->ListNext = tag;
    else
        heap->FreeFirstTag = tag;
}

void FirstFitUnlink(HEAP *heap, MEMTAG *tag) {
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->FreeFirstTag = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag->ListPrev;
    else
        heap->FreeLastTag = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

void FreeInsert(HEAP *heap, MEMTAG *tag) {
    if (heap->AllocatorType == HEAP_ALLOCATOR_TLSF)
        Heap_TLSFInsert(heap, tag);
    else
        FirstFitInsert(heap, tag);
}

void FreeUnlink(HEAP *heap, MEMTAG *tag) {
    if (heap->AllocatorType == HEAP_ALLOCATOR_TLSF)
        Heap_TLSFUnlink(heap, tag);
    else
        FirstFitUnlink(heap, tag);
}

// alignment must be a power of two: p 0x1009 with alignment 16 gives 0x1010.
uint8_t *AlignUp(uint8_t *p, uint32_t alignment) {
    return (uint8_t *)(((uintptr_t)p + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

// The 4 bytes just below the returned address receive the distance back to the tag, which
// Heap_TagOf reads.
uint8_t *UserAddressFor(MEMTAG *tag, uint32_t alignment) {
    return AlignUp((uint8_t *)tag + HEAP_USER_OFFSET_MIN, alignment);
}

// Room for user data from the user address to the back guard.
size_t RoomFrom(MEMTAG *tag, uint8_t *user) {
    uint8_t *limit = BlockEnd(tag) - MEMTAG_GUARD_SIZE;
    // A user address past the back guard gives 0, never a wrapped size.
    return limit > user ? (size_t)(limit - user) : 0;
}

uint32_t EffectiveAlignment(HEAP *heap, uint32_t alignment) {
    // 0 picks the heap's default set at initialization, which is 16 unless another value was
    // given.
    if (alignment == 0) return heap->Aligned;
    return (uint32_t)Heap_Round16(alignment);
}

// Largest request the 32-bit block sizes can describe with room to spare.
constexpr size_t kMaxRequest = 0x7fffffffu - (1u << 20);

void *TLSFAlloc(HEAP *heap, size_t size, uint32_t alignment, const char *file, int line) {
    // Example: size 100 with alignment 16 gives aligned 112. classSize adds HEAP_CLASS_EXTRA and 2
    // * alignment - 1 before rounding, so a block from the class found should hold aligned bytes
    // after its user address is aligned; the check below stops the program if it does not.
    size_t aligned = (size + alignment - 1) & ~(size_t)(alignment - 1);
    size_t classSize = (aligned + HEAP_CLASS_EXTRA + 2 * (size_t)alignment - 1) & ~(size_t)(alignment - 1);
    // Two tries: the first miss grows the heap by the request plus GrowthUnit and searches again.
    // Refused growth or a second miss gives null.
    for (int attempt = 0; attempt < 2; attempt++) {
        MEMTAG *tag = Heap_TLSFFindAbove(heap, (uint32_t)classSize);
        if (tag) {
            uint8_t *user = UserAddressFor(tag, alignment);
            if (RoomFrom(tag, user) < aligned) {
                Log_PrintfUTF16(u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", (int)tag->Size);
                Heap_Stop();
            }
            Heap_TakeFreeTag(heap, tag, user, size, aligned, file, line);
            return user;
        }
        if (attempt == 0 && !Heap_Grow(heap, aligned + heap->GrowthUnit)) return nullptr;
    }
    return nullptr;
}

void *FirstFitAlloc(HEAP *heap, size_t size, uint32_t alignment, int fromTop, const char *file, int line) {
    size_t aligned = (size + alignment - 1) & ~(size_t)(alignment - 1);
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!fromTop) {
            // Low placement takes the lowest free block whose aligned room fits the request.
            for (MEMTAG *tag = heap->FreeFirstTag; tag; tag = tag->ListNext) {
                uint8_t *user = UserAddressFor(tag, alignment);
                if (RoomFrom(tag, user) >= aligned) {
                    Heap_TakeFreeTag(heap, tag, user, size, aligned, file, line);
                    return user;
                }
            }
        } else {
            for (MEMTAG *tag = heap->FreeLastTag; tag; tag = tag->ListPrev) {
                // The highest place: the block's tail becomes the new block
                // and the free block in front keeps the rest.
                uint8_t *end = BlockEnd(tag);
                // Top placement puts the user address on the highest alignment boundary that
                // leaves aligned bytes, 15 bytes of slack and the back guard before the block's
                // end. The new tag goes on a 16-byte boundary at least HEAP_USER_OFFSET_MIN below
                // it.
                uint8_t *user = (uint8_t *)(((uintptr_t)(end - MEMTAG_GUARD_SIZE - aligned - 15)) &
                                            ~(uintptr_t)(alignment - 1));
                uint8_t *newTag = (uint8_t *)(((uintptr_t)(user - HEAP_USER_OFFSET_MIN)) & ~(uintptr_t)15);
                // A tag that would start before the block means this block is too small.
                if (newTag < (uint8_t *)tag) continue;
                // A front piece under HEAP_MIN_SPLIT is not split off. The block is used from its
                // low end instead, if the request fits there.
                if (newTag - (uint8_t *)tag < (ptrdiff_t)HEAP_MIN_SPLIT) {
                    uint8_t *low = UserAddressFor(tag, alignment);
                    if (RoomFrom(tag, low) < aligned) continue;
                    Heap_TakeFreeTag(heap, tag, low, size, aligned, file, line);
                    return low;
                }
                // Split the front off as its own free block first.
                MEMTAG *tail = (MEMTAG *)newTag;
                uint32_t frontSize = (uint32_t)(newTag - (uint8_t *)tag);
                uint8_t hasNext = tag->Flags & MEMTAG_FLAG_HAS_NEXT;
                // The tail inherits the block's HAS_NEXT and gains HAS_PREV. The front keeps its
                // own HAS_PREV, gains HAS_NEXT and gets a new back guard at its shortened end.
                WriteFreeTag(heap, tail, tag->Size - frontSize, (uint8_t)(MEMTAG_FLAG_HAS_PREV | hasNext),
                             tag->UseHeapMem);
                tag->Size = frontSize;
                tag->Flags |= MEMTAG_FLAG_HAS_NEXT;
                Heap_FillGuards(tag);
                BlockListInsertAfter(heap, tag, tail);
                // The tail is counted as a free block here; Heap_TakeFreeTag then either splits it
                // again or takes that count back.
                heap->FreeTagNum++;
                FirstFitInsert(heap, tail);
                Heap_TakeFreeTag(heap, tail, user, size, aligned, file, line);
                return user;
            }
        }
        if (attempt == 0 && !Heap_Grow(heap, aligned + heap->GrowthUnit)) return nullptr;
    }
    return nullptr;
}

} // namespace

#ifdef DERAV_HEAP_POISON
// Byte at a time through volatile pointers, so that the compiler does not turn the loops back into the
// checked library calls.
void Heap_Fill(void *to, int byte, size_t size) {
    volatile uint8_t *p = (volatile uint8_t *)to;
    for (size_t i = 0; i < size; i++)
        p[i] = (uint8_t)byte;
}

void Heap_Copy(void *to, const void *from, size_t size) {
    volatile uint8_t *p = (volatile uint8_t *)to;
    const volatile uint8_t *q = (const volatile uint8_t *)from;
    for (size_t i = 0; i < size; i++)
        p[i] = q[i];
}

void Heap_Hide(const void *address, size_t size) {
    __asan_poison_memory_region(address, size); // the macros are empty in a file built unchecked
}

void Heap_Show(const void *address, size_t size) {
    __asan_unpoison_memory_region(address, size);
}
#else
void Heap_Fill(void *to, int byte, size_t size) {
    std::memset(to, byte, size);
}

void Heap_Copy(void *to, const void *from, size_t size) {
    std::memcpy(to, from, size);
}

void Heap_Hide(const void *, size_t) {}
void Heap_Show(const void *, size_t) {}
#endif

// The whole block, tag and guards included, is hidden first, then only a used block's user bytes
// are shown again. Any touch of a tag, guard or padding is then reported under address checking.
void Heap_HideBlock(MEMTAG *tag) {
    Heap_Hide(tag, tag->Size);
    if (tag->Flags & MEMTAG_FLAG_USED) Heap_Show(tag->UserAddress, tag->UserSize);
}

// Read through Heap_Copy, like every other access this file makes to hidden bytes.
MEMTAG Heap_ReadTag(const MEMTAG *tag) {
    MEMTAG copy;
    Heap_Copy(&copy, tag, sizeof copy);
    return copy;
}

HEAPMEMINFO Heap_ReadRegionInfo(const HEAPMEMINFO *info) {
    HEAPMEMINFO copy;
    Heap_Copy(&copy, info, sizeof copy);
    return copy;
}

void Heap_FillGuards(MEMTAG *tag) {
    // The front guard lies inside the tag and the back guard in the block's last MEMTAG_GUARD_SIZE
    // bytes. Both must be rewritten whenever Size changes, since the back guard moves with the
    // block's end.
    Heap_Fill(tag->FrontGuard, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_SIZE);
    Heap_Fill(BlockEnd(tag) - MEMTAG_GUARD_SIZE, MEMTAG_GUARD_BYTE, MEMTAG_GUARD_SIZE);
}

bool Heap_GuardsIntact(MEMTAG *tag) {
    const uint8_t *back = BlockEnd(tag) - MEMTAG_GUARD_SIZE;
    for (int i = 0; i < MEMTAG_GUARD_SIZE; i++) {
        // Any byte of either guard that differs from MEMTAG_GUARD_BYTE counts as damage.
        if (tag->FrontGuard[i] != MEMTAG_GUARD_BYTE || back[i] != MEMTAG_GUARD_BYTE) return false;
    }
    return true;
}

MEMTAG *Heap_TagOf(void *memory, int isTag) {
    // With isTag set, the pointer is the tag itself. Otherwise the 32-bit distance stored just
    // below the user address leads back to the tag: user 0x1040 with distance 0x40 gives tag
    // 0x1000.
    if (isTag) return (MEMTAG *)memory;
    uint32_t distance;
    Heap_Copy(&distance, (uint8_t *)memory - sizeof distance, sizeof distance);
    return (MEMTAG *)((uint8_t *)memory - distance);
}

void Heap_TakeFreeTag(HEAP *heap, MEMTAG *tag, uint8_t *user, size_t size, size_t aligned, const char *file,
                      int line) {
    // The counts are raised and the block taken out of the free index before any split, so the
    // split-off rest can be inserted as a new free block.
    heap->UseTagNum++;
    tag->UseHeapMem->UseMemTagCount++;
    FreeUnlink(heap, tag);
    tag->UserAddress = user;
    tag->UserSize = (uint32_t)size;
    uint32_t distance = (uint32_t)(user - (uint8_t *)tag);
    Heap_Copy(user - sizeof distance, &distance, sizeof distance);
    tag->Flags |= MEMTAG_FLAG_USED;
    tag->MagicID = MEMTAG_MAGIC;
    CopyName(tag, file);
    SetLine(tag, line);
    tag->ID = heap->IDCounter++;
    tag->Time = heap->Time;
    UsedListInsert(heap, tag);

    // The new end is user + aligned + 16 rounded up to 16 bytes: user 0x1040 with aligned 112
    // gives 0x10C0. The rest becomes a free block only when at least HEAP_MIN_SPLIT bytes remain.
    uint8_t *end = (uint8_t *)(((uintptr_t)(user + aligned + 31)) & ~(uintptr_t)15);
    uint8_t *oldEnd = BlockEnd(tag);
    if (oldEnd >= end && (size_t)(oldEnd - end) >= HEAP_MIN_SPLIT) {
        MEMTAG *rest = (MEMTAG *)end;
        uint8_t hasNext = tag->Flags & MEMTAG_FLAG_HAS_NEXT;
        WriteFreeTag(heap, rest, (uint32_t)(oldEnd - end), (uint8_t)(MEMTAG_FLAG_HAS_PREV | hasNext),
                     tag->UseHeapMem);
        BlockListInsertAfter(heap, tag, rest);
        FreeInsert(heap, rest);
        tag->Flags |= MEMTAG_FLAG_HAS_NEXT;
        tag->Size = (uint32_t)(end - (uint8_t *)tag);
        Heap_FillGuards(tag);
        // The split-off block stays free: one free block became one used and
        // one free block.
        Heap_HideBlock(rest);
    } else {
        // Without a split, the heap has one free block fewer.
        heap->FreeTagNum--;
        Heap_FillGuards(tag);
    }
    // The totals move by the block's final size, measured after the split.
    heap->TotalFreeSize -= tag->Size;
    heap->TotalUseSize += tag->Size;
    Heap_HideBlock(tag);
}

// Pages of a region of ours that hold no tag, guard or user data any more are
// handed back to the system: a large picture or sound decoded at load time and
// freed afterwards would otherwise stay resident for the rest of the run. The
// range is narrowed to whole pages so that no byte outside it is touched.
static void Heap_DiscardPages(HEAPMEMINFO *info, uint8_t *from, uint8_t *to) {
    // Only regions obtained through the page callbacks (flag bit 0) are reset; memory the caller
    // supplied is left alone.
    if (!(info->Flags & 1)) return;
    static const uintptr_t page = [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        // The page size is read once. A reported size under 4096 is replaced by HEAP_DISCARD_UNIT.
        return system.dwPageSize >= 4096 ? (uintptr_t)system.dwPageSize : (uintptr_t)HEAP_DISCARD_UNIT;
    }();
    // The start rounds up and the end rounds down to whole pages: with 4096-byte pages, 0x10010 to
    // 0x13020 resets 0x11000 to 0x13000, which is 8192 bytes. MEM_RESET keeps the pages committed
    // but lets the system drop their contents.
    uintptr_t start = ((uintptr_t)from + page - 1) & ~(page - 1);
    uintptr_t end = (uintptr_t)to & ~(page - 1);
    if (end > start) VirtualAlloc((void *)start, end - start, MEM_RESET, PAGE_READWRITE);
}

// keepPrevious, which ReallocMemory uses, leaves the block's start in place. It skips the merge
// with the block before, the page reset and the region retirement, so the data survives for the
// retake that follows.
void Heap_ReleaseTag(HEAP *heap, MEMTAG *tag, int keepPrevious) {
    HEAPMEMINFO *info = tag->UseHeapMem;
    uint8_t *releasedStart = (uint8_t *)tag, *releasedEnd = BlockEnd(tag);
    heap->UseTagNum--;
    info->UseMemTagCount--;
    // The block first counts as one more free block; each merge below takes one away again.
    heap->FreeTagNum++;
    heap->TotalUseSize -= tag->Size;
    heap->TotalFreeSize += tag->Size;
    tag->Flags &= (uint8_t)~MEMTAG_FLAG_USED;
    UsedListUnlink(heap, tag);
    CopyName(tag, "Free");

    MEMTAG *hand = tag;
    bool merged = false;
    // A free block in front absorbs this one, and from here on the freed span belongs to that
    // block.
    if (!keepPrevious && (tag->Flags & MEMTAG_FLAG_HAS_PREV) && !(tag->Prev->Flags & MEMTAG_FLAG_USED)) {
        MEMTAG *previous = tag->Prev;
        FreeUnlink(heap, previous);
        previous->Size += tag->Size;
        previous->Flags =
            (uint8_t)((previous->Flags & ~MEMTAG_FLAG_HAS_NEXT) | (tag->Flags & MEMTAG_FLAG_HAS_NEXT));
        BlockListUnlink(heap, tag);
        heap->FreeTagNum--;
        hand = previous;
        merged = true;
    }
    // A free block after it is absorbed into whichever block now holds the freed span.
    if ((hand->Flags & MEMTAG_FLAG_HAS_NEXT) && !(hand->Next->Flags & MEMTAG_FLAG_USED)) {
        MEMTAG *next = hand->Next;
        FreeUnlink(heap, next);
        hand->Size += next->Size;
        hand->Flags = (uint8_t)((hand->Flags & ~MEMTAG_FLAG_HAS_NEXT) | (next->Flags & MEMTAG_FLAG_HAS_NEXT));
        BlockListUnlink(heap, next);
        heap->FreeTagNum--;
        merged = true;
    }
    (void)merged;
    Heap_FillGuards(hand);
    FreeInsert(heap, hand);
    // Only the released block's own span can hold dirty pages: free
    // neighbours were given back when they were freed. A resize keeps its data.
    if (!keepPrevious && (size_t)(releasedEnd - releasedStart) >= HEAP_DISCARD_MIN) {
        uint8_t *inside = (uint8_t *)hand + HEAP_TAG_SIZE, *insideEnd = BlockEnd(hand) - MEMTAG_GUARD_SIZE;
        Heap_DiscardPages(info, std::max(inside, releasedStart), std::min(insideEnd, releasedEnd));
    }
    Heap_HideBlock(hand);

    // A callback region with no used block left is retired, and it is kept as a spare when it fits
    // the spare bounds.
    if (info->UseMemTagCount == 0 && !keepPrevious && (info->Flags & 1)) Heap_RetireRegion(heap, info, 1);
}

int Heap_Grow(HEAP *heap, size_t size) {
    // Returns 1 when a region was added and 0 otherwise.
    return Heap_AddMemoryLocked(heap, nullptr, size) == 0;
}

int Heap_AddMemoryLocked(HEAP *heap, void *address, size_t size) {
    HEAP_PAGE_RECORD record;
    Heap_Fill(&record, 0, sizeof record);
    uint8_t *raw;
    size_t rawSize;
    int flags = 0;
    // Caller-supplied memory keeps region flag 0, so it is never passed to the page callbacks. It
    // needs HEAP_MIN_REGION bytes after both ends are aligned to 16.
    if (address) {
        uint8_t *alignedStart = AlignUp((uint8_t *)address, 16);
        uint8_t *alignedEnd = (uint8_t *)((uintptr_t)((uint8_t *)address + size) & ~(uintptr_t)15);
        size_t alignedSize = alignedEnd > alignedStart ? (size_t)(alignedEnd - alignedStart) : 0;
        if (alignedSize < HEAP_MIN_REGION) {
            Log_PrintfUTF16(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
                            (int)alignedSize, (int)HEAP_MIN_REGION);
            return -1;
        }
        raw = (uint8_t *)address;
        rawSize = size;
    } else {
        // Growth needs GrowthFlag. The request is at least GrowthUnit, then gains 16 to 31 bytes
        // and is rounded to 16: 1000 becomes 1024.
        if (!heap->GrowthFlag) return -1;
        size_t request = size > heap->GrowthUnit ? size : heap->GrowthUnit;
        request = (request + 31) & ~(size_t)15;
        if (request < HEAP_MIN_REGION) {
            Log_PrintfUTF16(u"ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
                            (int)request, (int)HEAP_MIN_REGION);
            return -1;
        }
        // A large enough spare from a retired region is tried before the page callback. Requests
        // within 64 bytes of 4 GiB are refused, since block sizes are 32-bit.
        if (request <= 0xffffffffu - 64 && Heap_TakeSpare(heap, &record, request)) {
            // an emptied region of ours, mapped and touched already
        } else if (request > 0xffffffffu - 64 || !heap->AllocPages ||
                   heap->AllocPages(heap->CallbackParam, &record, request) < 0) {
            Log_PrintfUTF16(u"ヒープ用メモリの確保に失敗しました");
            return -1;
        }
        raw = (uint8_t *)heap->PageAddress(heap->CallbackParam, &record);
        rawSize = heap->PageSize(heap->CallbackParam, &record);
        flags = 1;
    }
    uint8_t *alignedStart = AlignUp(raw, 16);
    uint8_t *rawEnd = raw + rawSize;
    // The region record sits at the 16-byte aligned start and the first tag at the next 16-byte
    // boundary after it. The usable size runs from there to the aligned end, capped at 0xfffffff0.
    HEAPMEMINFO *info = (HEAPMEMINFO *)alignedStart;
    Heap_Fill(info, 0, sizeof *info);
    info->RawAddress = raw;
    info->RawSize = rawSize;
    info->AlignedAddress = alignedStart;
    info->AlignedSize = (size_t)(((uintptr_t)rawEnd & ~(uintptr_t)15) - (uintptr_t)alignedStart);
    uint8_t *first = AlignUp(alignedStart + sizeof(HEAPMEMINFO), 16);
    size_t usable = (size_t)(rawEnd - first) & ~(size_t)15;
    if (usable > 0xfffffff0u) usable = 0xfffffff0u; // block sizes are 32-bit
    info->FirstTagAddress = first;
    info->UsableSize = usable;
    info->Flags = flags;
    info->PageRecord = record;
    // Regions are added at the head of the region list.
    info->Next = heap->FirstMemInfo;
    if (heap->FirstMemInfo) heap->FirstMemInfo->Prev = info;
    heap->FirstMemInfo = info;

    MEMTAG *tag = (MEMTAG *)first;
    // The region's single free block has neither HAS_PREV nor HAS_NEXT, so merges and the
    // used-list walk never cross into another region.
    WriteFreeTag(heap, tag, (uint32_t)usable, 0, info);
    info->FirstTag = tag;
    BlockListInsertAfter(heap, nullptr, tag);
    FreeInsert(heap, tag);
    heap->FreeTagNum++;
    heap->TotalFreeSize += usable;
    // Everything from the region record to the end of the block stays hidden until blocks are
    // handed out.
    Heap_Hide(alignedStart, (size_t)(first + usable - alignedStart));
    return 0;
}

int Heap_Initialize(HEAP *heap, int allocatorType, uint32_t alignment, int growthFlag, uint32_t growthUnit,
                    void *callbackParam, HEAP_ALLOC_PAGES allocPages, HEAP_PAGE_ADDRESS pageAddress,
                    HEAP_PAGE_SIZE pageSize, HEAP_FREE_PAGES freePages, void *firstRegion,
                    size_t firstRegionSize) {
    Heap_Fill(heap, 0, sizeof *heap);
    CriticalSection_Initialize(&heap->Lock);
    heap->AllocatorType = allocatorType;
    // An alignment of 0 means 16.
    heap->Aligned = alignment == 0 ? 16 : (uint32_t)Heap_Round16(alignment);
    heap->GrowthFlag = growthFlag;
    heap->GrowthUnit = growthUnit;
    heap->CallbackParam = callbackParam;
    heap->AllocPages = allocPages;
    heap->PageAddress = pageAddress;
    heap->PageSize = pageSize;
    heap->FreePages = freePages;
    // The first region, if one is given, is added with the lock taken.
    if (firstRegion && firstRegionSize) return Heap_AddMemory(heap, firstRegion, firstRegionSize);
    return 0;
}

int Heap_Terminate(HEAP *heap) {
    CRITICALSECTION_LOCK(&heap->Lock);
    HEAPMEMINFO *info = heap->FirstMemInfo;
    while (info) {
        HEAPMEMINFO *next = info->Next;
        // Every region is shown again before release. Only callback regions and spares go back
        // through FreePages; caller memory stays with the caller.
        Heap_Show(info->RawAddress, info->RawSize);
        if ((info->Flags & 1) && heap->FreePages) {
            HEAP_PAGE_RECORD record = info->PageRecord;
            heap->FreePages(heap->CallbackParam, &record);
        }
        info = next;
    }
    for (int i = 0; i < heap->SpareCount; i++)
        if (heap->FreePages) heap->FreePages(heap->CallbackParam, &heap->Spare[i]);
    CriticalSection_Unlock(&heap->Lock);
    CriticalSection_Delete(&heap->Lock);
    // After the wipe the heap is unusable until Heap_Initialize runs again.
    Heap_Fill(heap, 0, sizeof *heap);
    return 0;
}

int Heap_AddMemory(HEAP *heap, void *address, size_t size) {
    CRITICALSECTION_LOCK(&heap->Lock);
    int result = Heap_AddMemoryLocked(heap, address, size);
    CriticalSection_Unlock(&heap->Lock);
    return result;
}

void Heap_RetireRegion(HEAP *heap, HEAPMEMINFO *info, int keepSpare) {
    MEMTAG *first = info->FirstTag;
    // Each failed check stops the program. A region may be retired only while it holds exactly one
    // block, which must be free and recorded as belonging to it.
    if (info->UseMemTagCount != 0) {
        Log_PrintfUTF16(
            u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
            u"HeapMemInfo->UseMemTagCount:%d",
            info->UseMemTagCount);
        Heap_Stop();
    }
    if (first->Flags & MEMTAG_FLAG_USED) {
        Log_PrintfUTF16(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
        Heap_Stop();
    }
    if (first->UseHeapMem != info) {
        Log_PrintfUTF16(u"SubHeapMemory Error : "
                        u"ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
                        u"MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                        (unsigned long long)(uintptr_t)first->UseHeapMem,
                        (unsigned long long)(uintptr_t)info);
        Heap_Stop();
    }
    if (first->Next && first->Next->UseHeapMem == info) {
        Log_PrintfUTF16(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
        Heap_Stop();
    }
    BlockListUnlink(heap, first);
    FreeUnlink(heap, first);
    heap->FreeTagNum--;
    heap->TotalFreeSize -= first->Size;
    if (info->Prev)
        info->Prev->Next = info->Next;
    else
        heap->FirstMemInfo = info->Next;
    if (info->Next) info->Next->Prev = info->Prev;
    Heap_Show(info->RawAddress, info->RawSize);
    // Caller-supplied regions end here, unlinked and shown again but not released.
    if (!(info->Flags & 1)) return;
    HEAP_PAGE_RECORD record = info->PageRecord;
    // Spares are bounded by HEAP_SPARE_REGIONS entries and HEAP_SPARE_BYTES in total. The oldest,
    // at index 0, goes back first, and the newest is appended.
    if (keepSpare && heap->PageSize) {
        // Kept when it fits the bound; otherwise the oldest spare goes back first.
        size_t size = heap->PageSize(heap->CallbackParam, &record);
        if (size <= HEAP_SPARE_BYTES) {
            auto total = [&] {
                size_t sum = 0;
                for (int i = 0; i < heap->SpareCount; i++)
                    sum += heap->PageSize(heap->CallbackParam, &heap->Spare[i]);
                return sum;
            };
            while (heap->SpareCount > 0 &&
                   (heap->SpareCount == HEAP_SPARE_REGIONS || total() + size > HEAP_SPARE_BYTES)) {
                if (heap->FreePages) heap->FreePages(heap->CallbackParam, &heap->Spare[0]);
                heap->SpareCount--;
                std::memmove(heap->Spare, heap->Spare + 1, sizeof heap->Spare[0] * heap->SpareCount);
            }
            heap->Spare[heap->SpareCount++] = record;
            // A spare keeps its address range, not its pages; it is written afresh when reused.
            Heap_DiscardPages(info, (uint8_t *)info->RawAddress, (uint8_t *)info->RawAddress + info->RawSize);
            return;
        }
    }
    // A region too large to keep, or one retired without keepSpare, goes straight back through
    // FreePages.
    if (heap->FreePages) heap->FreePages(heap->CallbackParam, &record);
}

// Hands out the smallest spare region that holds size bytes.
bool Heap_TakeSpare(HEAP *heap, HEAP_PAGE_RECORD *record, size_t size) {
    if (!heap->PageSize) return false;
    int best = -1;
    size_t bestSize = 0;
    for (int i = 0; i < heap->SpareCount; i++) {
        size_t have = heap->PageSize(heap->CallbackParam, &heap->Spare[i]);
        // Best fit: the smallest spare holding at least size bytes, with ties kept by the earlier
        // entry. The removal below keeps the rest in age order.
        if (have >= size && (best < 0 || have < bestSize)) best = i, bestSize = have;
    }
    if (best < 0) return false;
    *record = heap->Spare[best];
    heap->SpareCount--;
    std::memmove(heap->Spare + best, heap->Spare + best + 1,
                 sizeof heap->Spare[0] * (heap->SpareCount - best));
    return true;
}

int SubHeapMemory(HEAP *heap, void *rawAddress) {
    CRITICALSECTION_LOCK(&heap->Lock);
    // rawAddress must be the address first passed to Heap_AddMemory, since the region record is
    // found at its 16-byte aligned form. The region is released and never kept as a spare.
    Heap_RetireRegion(heap, (HEAPMEMINFO *)AlignUp((uint8_t *)rawAddress, 16), 0);
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}

void *Heap_Alloc(HEAP *heap, size_t size, uint32_t alignment, int fromTop, const char *file, int line) {
    // Zero and oversized requests return null before the lock is taken.
    if (size == 0 || size > kMaxRequest) return nullptr;
    CRITICALSECTION_LOCK(&heap->Lock);
    uint32_t a = EffectiveAlignment(heap, alignment);
    void *result = heap->AllocatorType == HEAP_ALLOCATOR_TLSF
                       ? TLSFAlloc(heap, size, a, file, line)
                       : FirstFitAlloc(heap, size, a, fromTop, file, line);
    CriticalSection_Unlock(&heap->Lock);
    return result;
}

int FreeMemory(void *memory, int isTag) {
    if (!memory) return 0;
    MEMTAG *tag = Heap_TagOf(memory, isTag);
    // The magic is checked before locking because the heap to lock is read from the tag itself.
    if (tag->MagicID != MEMTAG_MAGIC) {
        Log_PrintfUTF16(u"FreeMemory Error : メモリタグの MagicID "
                        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
        Heap_Stop();
    }
    HEAP *heap = tag->Owner;
    CRITICALSECTION_LOCK(&heap->Lock);
    // Damaged guards, or a block that is already free, stop the program after the tag is dumped.
    if (!Heap_GuardsIntact(tag)) {
        Log_PrintfUTF16(
            u"FreeMemory Error : "
            u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
        Heap_DumpTagLine(tag);
        Heap_Stop();
    }
    if (!(tag->Flags & MEMTAG_FLAG_USED)) {
        Log_PrintfUTF16(u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
        Heap_DumpTagLine(tag);
        Heap_Stop();
    }
    Heap_ReleaseTag(heap, tag, 0);
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}

void *ReallocMemory(void *memory, int isTag, size_t size, uint32_t alignment, const char *file, int line) {
    // A null pointer returns null without allocating.
    if (!memory) return nullptr;
    MEMTAG *tag = Heap_TagOf(memory, isTag);
    if (tag->MagicID != MEMTAG_MAGIC) {
        Log_PrintfUTF16(u"ReallocMemory Error : メモリタグの MagicID "
                        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
        Heap_Stop();
    }
    HEAP *heap = tag->Owner;
    CRITICALSECTION_LOCK(&heap->Lock);
    void *result = nullptr;
    if (size == 0 || size > kMaxRequest) {
        CriticalSection_Unlock(&heap->Lock);
        return nullptr;
    }
    // The same size on a used block with intact guards only refreshes the tag's name, line, ID and
    // time.
    if (size == tag->UserSize && Heap_GuardsIntact(tag) && (tag->Flags & MEMTAG_FLAG_USED)) {
        CopyName(tag, file);
        SetLine(tag, line);
        tag->ID = heap->IDCounter++;
        tag->Time = heap->Time;
        CriticalSection_Unlock(&heap->Lock);
        return tag->UserAddress;
    }
    if (!Heap_GuardsIntact(tag)) {
        Log_PrintfUTF16(
            u"ReallocMemory Error : "
            u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
        Heap_DumpTagLine(tag);
        Heap_Stop();
    }
    if (!(tag->Flags & MEMTAG_FLAG_USED)) {
        Log_PrintfUTF16(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
        Heap_DumpTagLine(tag);
        Heap_Stop();
    }
    uint32_t a = EffectiveAlignment(heap, alignment);
    size_t aligned = (size + a - 1) & ~(size_t)(a - 1);
    uint8_t *user = (uint8_t *)tag->UserAddress;
    // Room is counted up to the back guard and rounded down to the alignment. A free block right
    // after adds its whole size.
    size_t room = RoomFrom(tag, user) & ~(size_t)(a - 1);
    size_t roomWithNext = room;
    if ((tag->Flags & MEMTAG_FLAG_HAS_NEXT) && !(tag->Next->Flags & MEMTAG_FLAG_USED))
        roomWithNext = (RoomFrom(tag, user) + tag->Next->Size) & ~(size_t)(a - 1);
    // In place: the block is released without moving its start, which merges any free block after
    // it. It is then taken again at the same user address, keeping the data and splitting off what
    // is not needed.
    if (room >= aligned || roomWithNext >= aligned) {
        Heap_ReleaseTag(heap, tag, 1);
        Heap_TakeFreeTag(heap, tag, user, size, aligned, file, line);
        result = user;
    } else {
        // Otherwise a new block is allocated from the low end, the old data is copied up to the
        // new size, and the old block is freed. If the allocation fails, the old block stays and
        // null is returned.
        size_t oldRoom = RoomFrom(tag, user);
        void *fresh = heap->AllocatorType == HEAP_ALLOCATOR_TLSF
                          ? TLSFAlloc(heap, size, a, file, line)
                          : FirstFitAlloc(heap, size, a, 0, file, line);
        if (fresh) {
            Heap_Copy(fresh, user, oldRoom < size ? oldRoom : size);
            Heap_ReleaseTag(heap, tag, 0);
            result = fresh;
        }
    }
    CriticalSection_Unlock(&heap->Lock);
    return result;
}

size_t GetAllocSize(void *memory, int isTag) {
    MEMTAG *tag = Heap_TagOf(memory, isTag);
    if (tag->MagicID != MEMTAG_MAGIC) {
        Log_PrintfUTF16(u"GetAllocSize Error : メモリタグの MagicID "
                        u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
        Heap_Stop();
    }
    if (!(tag->Flags & MEMTAG_FLAG_USED)) {
        Log_PrintfUTF16(
            u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
        Heap_DumpTagLine(tag);
        Heap_Stop();
    }
    // Returns the size that was requested, not the block's size.
    return tag->UserSize;
}

HEAP *Heap_GetOwner(void *memory) {
    MEMTAG *tag = Heap_TagOf(memory, 0);
    // Takes no lock and checks no guards; a magic that does not match gives null.
    return tag->MagicID == MEMTAG_MAGIC ? tag->Owner : nullptr;
}

int Heap_SetTime(HEAP *heap, int seconds) {
    CRITICALSECTION_LOCK(&heap->Lock);
    // Only the low 16 bits are kept, and every tag written afterwards records this value.
    heap->Time = (uint16_t)(seconds & 0xffff);
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}

int Heap_PageAlloc(void *, HEAP_PAGE_RECORD *record, size_t size) {
    void *p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!p) return -1;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(p, &info, sizeof info) == 0) {
        VirtualFree(p, 0, MEM_RELEASE);
        return -1;
    }
    record->Address = p;
    // VirtualQuery reports the region size in whole pages, so PageSize can exceed the request. A
    // failed query releases the pages and reports failure.
    record->Size = info.RegionSize;
    return 0;
}

void *Heap_PageAddress(void *, HEAP_PAGE_RECORD *record) {
    return record->Address;
}
size_t Heap_PageSize(void *, HEAP_PAGE_RECORD *record) {
    return record->Size;
}
void Heap_PageFree(void *, HEAP_PAGE_RECORD *record) {
    // MEM_RELEASE with size 0 frees the whole allocation that Heap_PageAlloc made.
    VirtualFree(record->Address, 0, MEM_RELEASE);
}
