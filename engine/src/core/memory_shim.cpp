// Temporary allocation front end over the C library, with the signatures of the
// real one. It keeps the totals so that callers and tests already see them.
#include "core/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in a 16-byte prefix, which keeps the
// 16-byte alignment the engine relies on.
constexpr size_t kPrefix = 16;

std::atomic<int> g_allocCount{0};
std::atomic<long long> g_allocTotal{0};

} // namespace

void *Memory_Alloc(size_t size, const char *, int) {
    if (size > (size_t)0x7fffffff) return nullptr;
    void *raw = std::aligned_alloc(16, (kPrefix + size + 15) & ~(size_t)15);
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    g_allocCount++;
    g_allocTotal += (long long)size;
    return (char *)raw + kPrefix;
}

void *Memory_AllocZeroed(size_t size, const char *file, int line) {
    void *p = Memory_Alloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void *Memory_Realloc(void *memory, size_t size, const char *file, int line) {
    if (!memory) return Memory_Alloc(size, file, line);
    size_t old;
    std::memcpy(&old, (char *)memory - kPrefix, sizeof old);
    void *fresh = Memory_Alloc(size, file, line);
    if (!fresh) return nullptr;
    std::memcpy(fresh, memory, old < size ? old : size);
    Memory_Free(memory);
    return fresh;
}

int Memory_Free(void *memory) {
    if (!memory) return 0;
    char *raw = (char *)memory - kPrefix;
    size_t size;
    std::memcpy(&size, raw, sizeof size);
    g_allocCount--;
    g_allocTotal -= (long long)size;
    std::free(raw);
    return 0;
}

int Memory_GetAllocCount(void) { return g_allocCount; }
int Memory_GetAllocTotalSize(void) { return (int)g_allocTotal; }
