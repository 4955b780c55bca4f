// The engine's allocation front end. Every block names the caller's source
// file and line so that the dump at shut-down can say where it was made.
// Blocks up to 64 KiB come from the small-block heap, larger ones from the
// large-block heap; both grow by page regions and check their blocks' guards.
#pragma once

#include <cstddef>

void *Memory_Alloc(size_t size, const char *file, int line);
void *Memory_AllocZeroed(size_t size, const char *file, int line);
void *Memory_Realloc(void *memory, size_t size, const char *file, int line);
int Memory_Free(void *memory);
int Memory_GetAllocCount(void);
int Memory_GetAllocTotalSize(void);

// Housekeeping: the dump of blocks in use, the totals line, the heaps' clock
// (once per frame) and the end of the heaps at shut-down.
int Memory_DumpAlloc(void);
int Memory_PrintTotals(void);
int Memory_FrameUpdate(void);
int Memory_EndHeaps(void);
int Memory_StartHeaps(void);
// Runs both heaps' consistency checks; 0 when sound (damage stops the process).
int Memory_CheckHeaps(void);

#define DR_ALLOC(size) Memory_Alloc((size), __FILE__, __LINE__)
#define DR_CALLOC(size) Memory_AllocZeroed((size), __FILE__, __LINE__)
#define DR_REALLOC(memory, size) Memory_Realloc((memory), (size), __FILE__, __LINE__)
#define DR_FREE(memory) Memory_Free(memory)
