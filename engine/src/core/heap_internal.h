// Shared between the heap's files; not for the heap's users.
#pragma once

#include "core/heap.h"

void Heap_FillGuards(MEMTAG *tag);
bool Heap_GuardsIntact(MEMTAG *tag);
MEMTAG *Heap_TagOf(void *memory, int isTag);
void Heap_TakeFreeTag(HEAP *heap, MEMTAG *tag, uint8_t *user, size_t size, size_t aligned, const char *file,
                      int line);
void Heap_ReleaseTag(HEAP *heap, MEMTAG *tag, int keepPrevious);
int Heap_Grow(HEAP *heap, size_t size);
int Heap_AddMemoryLocked(HEAP *heap, void *address, size_t size);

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
