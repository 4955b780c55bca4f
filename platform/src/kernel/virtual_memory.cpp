// VirtualAlloc and friends over mmap. Each reservation is remembered with its
// size, so that a release of its base address unmaps all of it and a query
// reports the region's extent.
#include "win/winbase.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct REGION {
    size_t Size;
    DWORD Protect;
    bool Committed;
};

std::mutex g_regionLock;
std::map<uintptr_t, REGION> g_regions; // by base address

size_t PageSize() {
    static const size_t size = (size_t)sysconf(_SC_PAGESIZE);
    return size;
}

int ProtectionFlags(DWORD protect) {
    if (protect == PAGE_READWRITE) return PROT_READ | PROT_WRITE;
    if (protect == PAGE_READONLY) return PROT_READ;
    return PROT_NONE;
}

std::map<uintptr_t, REGION>::iterator FindRegion(uintptr_t address) {
    auto it = g_regions.upper_bound(address);
    if (it == g_regions.begin()) return g_regions.end();
    --it;
    if (address >= it->first + it->second.Size) return g_regions.end();
    return it;
}

// The process heap gives freed memory back to the system, as Windows' heap
// decommits free blocks. The C library's own rule does not: each large block
// it frees raises the amount of free memory it keeps at the heap's top (to
// twice that block, up to 64 MB), so a program that loads its pictures and
// sounds at start kept megabytes of load-time buffers for good. Fixed
// thresholds hold it: large blocks (128 KB and more) stay mapped blocks of
// their own, unmapped when freed, and at most 4 MB of free memory stays at the
// heap's top. That much is the working set the GL driver takes and gives back
// every frame (its scene blocks, 64 KB each): a smaller threshold gave it back
// to the system at the end of every frame and faulted it in again during the
// next, a quarter of a Direct3D 9 frame's processor time. A user's
// MALLOC_TRIM_THRESHOLD_ or MALLOC_MMAP_THRESHOLD_ stands.
const bool g_heapTrimSet = [] {
    if (std::getenv("MALLOC_TRIM_THRESHOLD_") || std::getenv("MALLOC_MMAP_THRESHOLD_")) return false;
    return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1 && mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024) == 1;
}();

} // namespace

LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
    if (flAllocationType == MEM_RESET) {
        // The caller no longer needs the contents: the pages stay committed and
        // usable, but the system may drop them (they read as zero afterwards).
        std::lock_guard<std::mutex> guard(g_regionLock);
        auto it = FindRegion((uintptr_t)lpAddress);
        uintptr_t start = (uintptr_t)lpAddress & ~(PageSize() - 1);
        uintptr_t end = ((uintptr_t)lpAddress + dwSize + PageSize() - 1) & ~(PageSize() - 1);
        if (dwSize == 0 || it == g_regions.end() || !it->second.Committed ||
            end > it->first + it->second.Size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        madvise((void *)start, end - start, MADV_DONTNEED);
        return lpAddress;
    }
    if (dwSize == 0 || !(flAllocationType & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t size = (dwSize + PageSize() - 1) & ~(PageSize() - 1);
    std::lock_guard<std::mutex> guard(g_regionLock);
    if (lpAddress) {
        // Committing pages of an earlier reservation.
        auto it = FindRegion((uintptr_t)lpAddress);
        if (it == g_regions.end() || !(flAllocationType & MEM_COMMIT)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        uintptr_t start = (uintptr_t)lpAddress & ~(PageSize() - 1);
        if (start + size > it->first + it->second.Size ||
            mprotect((void *)start, size, ProtectionFlags(flProtect)) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        it->second.Committed = true;
        return (LPVOID)start;
    }
    bool commit = (flAllocationType & MEM_COMMIT) != 0;
    void *p = mmap(nullptr, size, commit ? ProtectionFlags(flProtect) : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    g_regions[(uintptr_t)p] = REGION{size, flProtect, commit};
    return p;
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
    std::lock_guard<std::mutex> guard(g_regionLock);
    auto it = FindRegion((uintptr_t)lpAddress);
    if (it == g_regions.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwFreeType & MEM_RELEASE) {
        if (it->first != (uintptr_t)lpAddress || dwSize != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(lpAddress, it->second.Size);
        g_regions.erase(it);
        return TRUE;
    }
    if (dwFreeType & MEM_DECOMMIT) {
        uintptr_t start = (uintptr_t)lpAddress & ~(PageSize() - 1);
        size_t size = dwSize ? ((dwSize + PageSize() - 1) & ~(PageSize() - 1)) : it->second.Size;
        if (start + size > it->first + it->second.Size) size = it->first + it->second.Size - start;
        madvise((void *)start, size, MADV_DONTNEED);
        mprotect((void *)start, size, PROT_NONE);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

SIZE_T VirtualQuery(LPCVOID lpAddress, MEMORY_BASIC_INFORMATION *lpBuffer, SIZE_T dwLength) {
    if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_regionLock);
    auto it = FindRegion((uintptr_t)lpAddress);
    if (it == g_regions.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uintptr_t page = (uintptr_t)lpAddress & ~(PageSize() - 1);
    lpBuffer->BaseAddress = (LPVOID)page;
    lpBuffer->AllocationBase = (LPVOID)it->first;
    lpBuffer->AllocationProtect = it->second.Protect;
    lpBuffer->RegionSize = it->first + it->second.Size - page;
    lpBuffer->State = it->second.Committed ? MEM_COMMIT : MEM_RESERVE;
    lpBuffer->Protect = it->second.Committed ? it->second.Protect : PAGE_NOACCESS;
    lpBuffer->Type = 0x20000; // MEM_PRIVATE
    return sizeof(MEMORY_BASIC_INFORMATION);
}
