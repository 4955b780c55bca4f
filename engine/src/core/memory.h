// The engine's allocation front end. Every block names the caller's source
// file and line so that the dump at shut-down can say where it was made.
#pragma once

#include <cstddef>

void *Memory_Alloc(size_t size, const char *file, int line);
void *Memory_AllocZeroed(size_t size, const char *file, int line);
void *Memory_Realloc(void *memory, size_t size, const char *file, int line);
int Memory_Free(void *memory);
int Memory_GetAllocCount(void);
int Memory_GetAllocTotalSize(void);

#define DR_ALLOC(size) Memory_Alloc((size), __FILE__, __LINE__)
#define DR_CALLOC(size) Memory_AllocZeroed((size), __FILE__, __LINE__)
#define DR_REALLOC(memory, size) Memory_Realloc((memory), (size), __FILE__, __LINE__)
#define DR_FREE(memory) Memory_Free(memory)
