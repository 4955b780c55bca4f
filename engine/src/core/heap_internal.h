// Shared between the heap's files; not for the heap's users.
#pragma once

#include "core/heap.h"

#include <cstddef>

// In address-sanitizer builds the heap's own files are compiled without address checks and with
// DERAV_HEAP_POISON set: they tell the sanitizer which bytes belong to users (a block's user bytes) and
// which are the heap's (tags, guards, padding, free space), so that a user's overrun faults where it
// happens. Those files copy and fill through the helpers below, which the sanitizer does not check.
void Heap_Fill(void *to, int byte, size_t size);
void Heap_Copy(void *to, const void *from, size_t size);
// Marks bytes as the heap's own (no user may touch them) or as a user's.
void Heap_Hide(const void *address, size_t size);
void Heap_Show(const void *address, size_t size);
// Hides a whole block, then shows a used block's user bytes again.
void Heap_HideBlock(MEMTAG *tag);
// Copies of a tag and of a region's record, for tests that look inside (the originals may be hidden).
MEMTAG Heap_ReadTag(const MEMTAG *tag);
HEAPMEMINFO Heap_ReadRegionInfo(const HEAPMEMINFO *info);

void Heap_FillGuards(MEMTAG *tag);
bool Heap_GuardsIntact(MEMTAG *tag);
MEMTAG *Heap_TagOf(void *memory, int isTag);
void Heap_TakeFreeTag(HEAP *heap, MEMTAG *tag, uint8_t *user, size_t size, size_t aligned, const char *file,
                      int line);
void Heap_ReleaseTag(HEAP *heap, MEMTAG *tag, int keepPrevious);
int Heap_Grow(HEAP *heap, size_t size);
int Heap_AddMemoryLocked(HEAP *heap, void *address, size_t size);
// Takes an empty region out of the heap; one of the heap's own pages goes back to the system, or with
// keepSpare is kept for reuse within the spare bound.
void Heap_RetireRegion(HEAP *heap, HEAPMEMINFO *info, int keepSpare);
bool Heap_TakeSpare(HEAP *heap, HEAP_PAGE_RECORD *record, size_t size);

// TLSF classes: FLI is the size's highest set bit, SLI the five bits below it.
void Heap_TLSFClass(uint32_t size, int *fli, int *sli);
void Heap_TLSFInsert(HEAP *heap, MEMTAG *tag);
void Heap_TLSFUnlink(HEAP *heap, MEMTAG *tag);
// The first block of the lowest non-empty class above the class of size.
MEMTAG *Heap_TLSFFindAbove(HEAP *heap, uint32_t size);

// Writes one block's dump line to the log.
void Heap_DumpTagLine(MEMTAG *tag);
// Damage was found and logged: the heap must not be used again.
[[noreturn]] void Heap_Stop(void);
