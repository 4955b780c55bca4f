// The heap against a shadow model, its damage detection, and the allocator
// front end's choice of heap and its totals.
#include "core/heap.h"
#include "core/heap_internal.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/memory_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int g_pageAllocs = 0, g_pageFrees = 0;

// Passes the heap's request straight to Heap_PageAlloc and returns its result, so the heap behaves
// as with the plain callback while each region it maps is counted; SetUp zeroes both counters
// before every test.
int CountingAlloc(void *param, HEAP_PAGE_RECORD *record, size_t size) {
    g_pageAllocs++;
    return Heap_PageAlloc(param, record, size);
}

// The matching release, counted the same way; comparing g_pageAllocs with g_pageFrees tells how
// many regions are still mapped.
void CountingFree(void *param, HEAP_PAGE_RECORD *record) {
    g_pageFrees++;
    Heap_PageFree(param, record);
}

// Each test gets a TLSF heap with 16-byte alignment, the growth flag on (the first-fit test leaves
// it off) and growth in steps of 1 << 20, mapping regions through the counting callbacks; no
// caller region is given.
struct HeapFixture : ::testing::Test {
    HEAP heap;
    void SetUp() override {
        g_pageAllocs = g_pageFrees = 0;
        ASSERT_EQ(Heap_Initialize(&heap, HEAP_ALLOCATOR_TLSF, 16, 1, 1 << 20, nullptr, CountingAlloc,
                                  Heap_PageAddress, Heap_PageSize, CountingFree, nullptr, 0),
                  0);
    }
    // Tests that end the heap themselves call SetUp again afterwards, so this always has a live
    // heap to end.
    void TearDown() override { Heap_Terminate(&heap); }
};

// What a live block must hold: all of its Size bytes equal to Fill.
struct SHADOW {
    size_t Size;
    uint8_t Fill;
};

void Fill(void *p, const SHADOW &s) {
    std::memset(p, s.Fill, s.Size);
}

// Stops at the first byte that differs; a zero Size counts as intact.
bool Intact(void *p, const SHADOW &s) {
    const uint8_t *bytes = (const uint8_t *)p;
    for (size_t i = 0; i < s.Size; i++)
        if (bytes[i] != s.Fill) return false;
    return true;
}

// Pages of [from, to) that are in memory, counted by the system.
size_t ResidentPages(const void *from, const void *to) {
    // Only pages lying wholly inside the range are asked about: with 4096-byte pages, from 0x1010
    // and to 0x5000 give start 0x2000 and end 0x5000, three pages.
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t start = ((uintptr_t)from + page - 1) & ~(page - 1), end = (uintptr_t)to & ~(page - 1);
    if (end <= start) return 0;
    std::vector<unsigned char> in((end - start) / page);
    // A failed query yields (size_t)-1, which no expected count of zero can match.
    if (mincore((void *)start, end - start, in.data()) != 0) return (size_t)-1;
    size_t count = 0;
    // The low bit of each byte mincore fills marks a page that is in memory.
    for (unsigned char c : in)
        count += c & 1;
    return count;
}

} // namespace

TEST_F(HeapFixture, RandomAllocReallocFreeAgreesWithShadowModel) {
    std::mt19937 rng(12345);
    std::map<void *, SHADOW> shadow;
    // About 60% of sizes are up to 256 bytes, 30% up to 64 KB and 10% up to 3 MB.
    auto randomSize = [&]() -> size_t {
        int kind = (int)(rng() % 10);
        if (kind < 6) return 1 + rng() % 256;
        if (kind < 9) return 1 + rng() % 65536;
        return 1 + rng() % (3 << 20); // larger than the growth unit
    };
    for (int op = 0; op < 4000; op++) {
        // 0 allocates, 1 frees and 2 resizes; with no live block an allocation is forced.
        int what = (int)(rng() % 3);
        if (what == 0 || shadow.empty()) {
            SHADOW s{randomSize(), (uint8_t)(rng() & 0xff)};
            void *p = Heap_Alloc(&heap, s.Size, 0, 0, "model.cpp", op);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((uintptr_t)p % 16, 0u);
            // An address already in the map means two live blocks would share memory.
            ASSERT_EQ(shadow.count(p), 0u) << "a live block handed out twice";
            Fill(p, s);
            shadow[p] = s;
        } else {
            auto it = shadow.begin();
            std::advance(it, rng() % shadow.size());
            // Checking a block's bytes just before it is freed or resized catches writes from
            // neighbouring blocks or from the heap's own bookkeeping.
            ASSERT_TRUE(Intact(it->first, it->second)) << "contents changed behind the owner's back";
            if (what == 1) {
                EXPECT_EQ(GetAllocSize(it->first, 0), it->second.Size);
                FreeMemory(it->first, 0);
                shadow.erase(it);
            } else {
                SHADOW s{randomSize(), (uint8_t)(rng() & 0xff)};
                // Only the shorter of the two sizes has to survive: a 300-byte block resized to
                // 120 keeps its first 120 bytes.
                size_t kept = std::min(s.Size, it->second.Size);
                void *p = ReallocMemory(it->first, 0, s.Size, 0, "model.cpp", op);
                ASSERT_NE(p, nullptr);
                // The old shadow is copied out before erase invalidates the iterator, and erased
                // before the new entry is stored because the resized block may keep its address.
                SHADOW old = it->second;
                shadow.erase(it);
                old.Size = kept;
                ASSERT_TRUE(Intact(p, old)) << "realloc lost the kept contents";
                Fill(p, s);
                shadow[p] = s;
            }
        }
        // Forty full checks over the run, each comparing the heap's count of used tags and every
        // block's recorded size with the model.
        if (op % 100 == 99) {
            ASSERT_EQ(HeapErrorCheck(&heap), 0);
            EXPECT_EQ(heap.UseTagNum, (int)shadow.size());
            // Through the heap's interface: its tags are off limits to users in sanitizer builds.
            for (auto &entry : shadow)
                ASSERT_EQ(GetAllocSize(entry.first, 0), entry.second.Size);
        }
    }
    for (auto &entry : shadow) {
        ASSERT_TRUE(Intact(entry.first, entry.second));
        FreeMemory(entry.first, 0);
    }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    EXPECT_EQ(heap.UseTagNum, 0);
    EXPECT_EQ(heap.FirstMemInfo, nullptr) << "every region of the heap's own leaves it when empty";
    EXPECT_EQ(heap.TotalFreeSize, 0u);
    // More than one mapping shows the large sizes made the heap grow past its first region.
    EXPECT_GT(g_pageAllocs, 1);
    EXPECT_LE(g_pageAllocs - g_pageFrees, HEAP_SPARE_REGIONS) << "only the spares are still mapped";
    Heap_Terminate(&heap);
    // Ending the heap releases the spares too, leaving every mapping matched by a release.
    EXPECT_EQ(g_pageFrees, g_pageAllocs);
    SetUp(); // for TearDown
}

TEST_F(HeapFixture, SmallBlockSplitsTheRegionAndFreeingMergesAndReturnsIt) {
    void *p = Heap_Alloc(&heap, 16, 0, 0, "a.cpp", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_pageAllocs, 1);
    EXPECT_EQ(heap.UseTagNum, 1);
    EXPECT_EQ(heap.FreeTagNum, 1); // the rest of the region, split off
    // The only used block; its flags say it is in use and that another tag, the split-off free
    // remainder, follows it in the region.
    MEMTAG tag = Heap_ReadTag(heap.UseFirstTag);
    EXPECT_EQ(tag.UserAddress, p);
    EXPECT_EQ(tag.Flags & (MEMTAG_FLAG_USED | MEMTAG_FLAG_HAS_NEXT), MEMTAG_FLAG_USED | MEMTAG_FLAG_HAS_NEXT);
    EXPECT_EQ(heap.UseFirstTag, Heap_ReadRegionInfo(heap.FirstMemInfo).FirstTag);
    FreeMemory(p, 0);
    EXPECT_EQ(heap.FreeTagNum, 0);
    EXPECT_EQ(heap.FirstMemInfo, nullptr);
    EXPECT_EQ(heap.TotalFreeSize, 0u) << "a spare region is not the heap's free space";
    EXPECT_EQ(g_pageFrees, 0) << "kept for reuse";
    Heap_Terminate(&heap);
    // Ending the heap releases the spare region kept above.
    EXPECT_EQ(g_pageFrees, 1);
    SetUp();
}

// An emptied region waits for the next growth instead of being unmapped, within a bound: a program that
// frees everything between steps maps its pages once.
TEST_F(HeapFixture, FreedLargeBlocksAndSpareRegionsGiveTheirPagesBack) {
    // The two 64-byte blocks on either side keep the region in use and the large block inside it,
    // so freeing the large block leaves a free span in a live region.
    constexpr size_t kBig = 4 << 20;
    const size_t pages = kBig / (size_t)sysconf(_SC_PAGESIZE);
    void *keep = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 1); // keeps the region in use
    uint8_t *big = (uint8_t *)Heap_Alloc(&heap, kBig, 0, 0, "a.cpp", 2);
    void *after = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 3);
    ASSERT_TRUE(keep && big && after);
    std::memset(big, 0x5A, kBig);
    // The pattern is written first so every page of the block is in memory before the free.
    ASSERT_GE(ResidentPages(big, big + kBig), pages - 1); // all but a page cut by the block's ends
    FreeMemory(big, 0);
    // A 64 KB margin is left at each end, since pages at the edges of the freed span may still
    // hold tags of the neighbouring blocks.
    EXPECT_EQ(ResidentPages(big + (64 << 10), big + kBig - (64 << 10)), 0u);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    // The freed span is usable again when it is handed out afresh.
    uint8_t *again = (uint8_t *)Heap_Alloc(&heap, kBig / 2, 0, 0, "a.cpp", 4);
    ASSERT_NE(again, nullptr);
    std::memset(again, 0x33, kBig / 2);
    EXPECT_EQ(again[kBig / 4], 0x33);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(again, 0);
    FreeMemory(after, 0);
    FreeMemory(keep, 0);
    // The emptied region waits as a spare, holding its addresses but not its pages.
    ASSERT_EQ(heap.FirstMemInfo, nullptr);
    // Every spare region kept must have given back its pages while keeping its address range.
    ASSERT_GE(heap.SpareCount, 1);
    for (int i = 0; i < heap.SpareCount; i++) {
        uint8_t *spare = (uint8_t *)Heap_PageAddress(nullptr, &heap.Spare[i]);
        EXPECT_EQ(ResidentPages(spare, spare + Heap_PageSize(nullptr, &heap.Spare[i])), 0u) << i;
    }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

// A block between two small ones is resized three times without moving; the pattern i * 7 + i /
// 4096 changes from page to page (byte 0 is 0, byte 4096 is 1), so data shifted by whole pages is
// caught too.
TEST_F(HeapFixture, ResizingALargeBlockInPlaceKeepsItsData) {
    constexpr size_t kSize = 2 << 20;
    void *keep = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 1);
    uint8_t *p = (uint8_t *)Heap_Alloc(&heap, kSize, 0, 0, "a.cpp", 2);
    void *after = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 3);
    ASSERT_TRUE(keep && p && after);
    for (size_t i = 0; i < kSize; i++)
        p[i] = (uint8_t)(i * 7 + i / 4096);
    size_t kept = kSize;
    // The sizes go down, up to kSize - 100 and down again; kept stays at the smallest size so far,
    // because bytes cut off by an earlier shrink need not come back.
    for (size_t size : {kSize / 2, kSize - 100, kSize / 4}) {
        ASSERT_EQ(ReallocMemory(p, 0, size, 0, "b.cpp", 4), p) << size;
        kept = std::min(kept, size);
        size_t wrong = 0;
        for (size_t i = 0; i < kept; i++)
            wrong += p[i] != (uint8_t)(i * 7 + i / 4096);
        EXPECT_EQ(wrong, 0u) << size;
    }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(p, 0);
    FreeMemory(after, 0);
    FreeMemory(keep, 0);
}

// Each 3 MB block takes a whole new region and empties it on free; the loop checks that all twenty
// rounds reuse the one spare.
TEST_F(HeapFixture, EmptiedRegionsAreReusedWithinTheBound) {
    for (int i = 0; i < 20; i++) {
        void *p = Heap_Alloc(&heap, 3 << 20, 0, 0, "a.cpp", 1);
        ASSERT_NE(p, nullptr);
        std::memset(p, i, 3 << 20);
        FreeMemory(p, 0);
        ASSERT_EQ(heap.FirstMemInfo, nullptr);
    }
    EXPECT_EQ(g_pageAllocs, 1);
    EXPECT_EQ(g_pageFrees, 0);
    // A larger request does not fit the spare: a new region, and the spare stays for later.
    void *big = Heap_Alloc(&heap, 8 << 20, 0, 0, "a.cpp", 2);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(g_pageAllocs, 2);
    // The 1 MB block fits in the room left in the 8 MB region, so only the second 8 MB block maps
    // a third region.
    void *small = Heap_Alloc(&heap, 1 << 20, 0, 0, "a.cpp", 3);
    void *third = Heap_Alloc(&heap, 8 << 20, 0, 0, "a.cpp", 4);
    EXPECT_EQ(g_pageAllocs, 3) << "the 1 MB block fits the big region";
    (void)small;
    // Three regions empty at once: only HEAP_SPARE_REGIONS of them are kept.
    FreeMemory(small, 0);
    FreeMemory(big, 0);
    FreeMemory(third, 0);
    EXPECT_EQ(heap.FirstMemInfo, nullptr);
    EXPECT_EQ(g_pageAllocs - g_pageFrees, HEAP_SPARE_REGIONS);
    // A region above the byte bound goes straight back.
    g_pageFrees = g_pageAllocs = 0;
    // The request plus the growth step makes a region larger than HEAP_SPARE_BYTES, so freeing it
    // releases the mapping at once.
    void *huge = Heap_Alloc(&heap, HEAP_SPARE_BYTES - (512 << 10), 0, 0, "a.cpp", 5); // + 1 MB growth
    ASSERT_NE(huge, nullptr);
    FreeMemory(huge, 0);
    EXPECT_EQ(g_pageFrees, 1);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

// The used blocks before and after the 4096-byte block keep the region alive and stop the tail
// freed by shrinking from merging with the space behind.
TEST_F(HeapFixture, ShrinkingKeepsThePointerAndFreesTheTail) {
    void *keep = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 1); // keeps the region alive
    void *p = Heap_Alloc(&heap, 4096, 0, 0, "a.cpp", 2);
    void *after = Heap_Alloc(&heap, 64, 0, 0, "a.cpp", 3); // the block behind stays used
    std::memset(p, 7, 100);
    int freeBefore = heap.FreeTagNum;
    void *q = ReallocMemory(p, 0, 100, 0, "b.cpp", 4);
    EXPECT_EQ(q, p);
    EXPECT_EQ(GetAllocSize(q, 0), 100u);
    EXPECT_EQ(heap.FreeTagNum, freeBefore + 1) << "the freed tail becomes a free block";
    EXPECT_EQ(((uint8_t *)q)[99], 7);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    // Growing into the free tail keeps the pointer as well.
    q = ReallocMemory(q, 0, 2000, 0, "b.cpp", 5);
    EXPECT_EQ(q, p);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(q, 0);
    FreeMemory(after, 0);
    FreeMemory(keep, 0);
}

TEST_F(HeapFixture, RefusesZeroSizesAndTooSmallCallerRegions) {
    EXPECT_EQ(Heap_Alloc(&heap, 0, 0, 0, "a.cpp", 1), nullptr);
    void *p = Heap_Alloc(&heap, 10, 0, 0, "a.cpp", 1);
    // A resize to zero returns null and, as the next check shows, leaves the block and its size
    // unchanged.
    EXPECT_EQ(ReallocMemory(p, 0, 0, 0, "a.cpp", 2), nullptr);
    EXPECT_EQ(GetAllocSize(p, 0), 10u) << "a failed resize leaves the block";
    FreeMemory(p, 0);
    // Static and 16-byte aligned, with room to spare; a region 16 bytes under HEAP_MIN_REGION is
    // refused and one of exactly that size accepted.
    alignas(16) static uint8_t region[HEAP_MIN_REGION + 64];
    EXPECT_EQ(Heap_AddMemory(&heap, region, HEAP_MIN_REGION - 16), -1);
    EXPECT_EQ(Heap_AddMemory(&heap, region, HEAP_MIN_REGION), 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapFixture, TagRecordsFileLineAndNameTail) {
    // 0x31234 does not fit the tag's Line: the low 16 bits, 0x1234, go there and the high part, 3,
    // into the MEMTAG_FLAG_LINE_HIGH bits.
    void *p = Heap_Alloc(&heap, 32, 0, 0, "engine/src/core/some_long_file_name.cpp", 0x31234);
    MEMTAG tag = Heap_ReadTag(heap.UseFirstTag);
    EXPECT_STREQ(tag.Name, "ong_file_name.cpp"); // the last 17 characters
    EXPECT_EQ(tag.Line, 0x1234);
    EXPECT_EQ(tag.Flags & MEMTAG_FLAG_LINE_HIGH, 3);
    FreeMemory(p, 0);
    // A null file name is recorded as "NoName" and a negative line as 0.
    p = Heap_Alloc(&heap, 32, 0, 0, nullptr, -5);
    tag = Heap_ReadTag(heap.UseFirstTag);
    EXPECT_STREQ(tag.Name, "NoName");
    EXPECT_EQ(tag.Line, 0);
    FreeMemory(p, 0);
}

// A first-fit heap over a caller's 64 KB array; the fourth argument of Heap_Alloc picks the
// region's top (1) or bottom (0).
TEST(HeapFirstFit, BottomAndTopPlacementInACallersRegion) {
    alignas(16) static uint8_t region[65536];
    HEAP heap;
    ASSERT_EQ(Heap_Initialize(&heap, HEAP_ALLOCATOR_FIRST_FIT, 16, 0, 0, nullptr, nullptr, nullptr, nullptr,
                              nullptr, region, sizeof region),
              0);
    uint8_t *low = (uint8_t *)Heap_Alloc(&heap, 100, 0, 0, "ff.cpp", 1);
    uint8_t *high = (uint8_t *)Heap_Alloc(&heap, 100, 0, 1, "ff.cpp", 2);
    uint8_t *low2 = (uint8_t *)Heap_Alloc(&heap, 100, 0, 0, "ff.cpp", 3);
    ASSERT_TRUE(low && high && low2);
    EXPECT_LT(low, low2);
    EXPECT_GT(high, low2);
    EXPECT_GE(high + 100, region + sizeof region - 64) << "the top block sits at the region's end";
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    // The growth flag is 0 here, so a request the size of the whole region cannot be met.
    EXPECT_EQ(Heap_Alloc(&heap, sizeof region, 0, 0, "ff.cpp", 4), nullptr) << "no growth without the flag";
    FreeMemory(low2, 0);
    FreeMemory(high, 0);
    FreeMemory(low, 0);
    // Freed in an order that needs merging on both sides, the three blocks and the free space
    // between them end as one free block.
    EXPECT_EQ(heap.FreeTagNum, 1);
    EXPECT_EQ(heap.UseTagNum, 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    Heap_Terminate(&heap);
}

// ---- Damage stops the process with the heap's message --------------------------

namespace {

// A named way of damaging a heap and the message the heap must stop with.
struct DAMAGE_CASE {
    const char *Name;
    void (*Damage)(HEAP *heap);
    const char *Message;
};

// 40 bytes round up to 48, so index 48 is the first byte past the user area.
void WritePastEnd(HEAP *heap) {
    Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
    uint8_t *p = (uint8_t *)Heap_Alloc(heap, 40, 0, 0, "a.cpp", 2);
    p[48] = 0; // past the 16-byte rounded user area, into the back guard
    FreeMemory(p, 0);
}

void FreeTwice(HEAP *heap) {
    Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
    void *p = Heap_Alloc(heap, 40, 0, 0, "a.cpp", 2);
    FreeMemory(p, 0);
    FreeMemory(p, 0);
}

void ReallocFreed(HEAP *heap) {
    Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
    void *p = Heap_Alloc(heap, 40, 0, 0, "a.cpp", 2);
    FreeMemory(p, 0);
    ReallocMemory(p, 0, 80, 0, "a.cpp", 3);
}

// p + 16 lies inside a live block, where the heap finds no valid tag.
void ForgedPointer(HEAP *heap) {
    uint8_t *p = (uint8_t *)Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
    FreeMemory(p + 16, 0);
}

// The use total no longer matches the used tags, and HeapErrorCheck is called to compare them.
void CorruptTotals(HEAP *heap) {
    Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
    heap->TotalUseSize += 16;
    HeapErrorCheck(heap);
}

const DAMAGE_CASE kDamage[] = {
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the write itself faults (see below), before the guard check can see it.
    {"WritePastEnd", WritePastEnd, "FreeMemory Error : デバッグ領域の破壊を確認しました"},
#endif
    {"FreeTwice", FreeTwice, "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
    {"ReallocFreed", ReallocFreed, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
    {"ForgedPointer", ForgedPointer, "FreeMemory Error : メモリタグの MagicID が不正です"},
    {"CorruptTotals", CorruptTotals, "HeapErrorCheck Error : 総メモリサイズが一致しません"},
};

} // namespace

class HeapDamage : public ::testing::TestWithParam<DAMAGE_CASE> {};

TEST_P(HeapDamage, StopsWithTheMessage) {
    // The threadsafe style starts the child as a new run of the test binary rather than forking
    // this process, which may have threads from other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DAMAGE_CASE &c = GetParam();
    // The child must end with code 255 and print the case's message; std::exit(0) is reached only
    // if the damage went unnoticed, which fails the exit-code match.
    EXPECT_EXIT(
        {
            setenv("DERAV_DEBUG_OUTPUT", "1", 1);
            SetLogFileOutput(1);
            HEAP heap;
            Heap_Initialize(&heap, HEAP_ALLOCATOR_TLSF, 16, 1, 1 << 20, nullptr, Heap_PageAlloc,
                            Heap_PageAddress, Heap_PageSize, Heap_PageFree, nullptr, 0);
            c.Damage(&heap);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), c.Message);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, HeapDamage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DAMAGE_CASE> &info) { return info.param.Name; });

#ifdef __SANITIZE_ADDRESS__
// The heap tells AddressSanitizer which bytes are users': touching anything else of an engine block
// faults at the instruction, not later at a guard check.
namespace {

struct OVERRUN_CASE {
    const char *Name;
    void (*Touch)(HEAP *heap);
};

// The read goes through a volatile pointer into a volatile local, so the compiler keeps the access
// even though the value is unused.
template <typename T> void Touch(const T *p) {
    volatile T sink = *(const volatile T *)p;
    (void)sink;
}

const OVERRUN_CASE kOverruns[] = {
    {"ReadOneBytePastTheEnd",
     [](HEAP *heap) {
         uint8_t *p = (uint8_t *)Heap_Alloc(heap, 40, 0, 0, "a.cpp", 1);
         // A 40-byte block ends at p + 39, so p + 40 is the first byte outside it.
         Touch(p + 40);
     }},
    {"ReadOneByteBeforeTheStart",
     [](HEAP *heap) {
         uint8_t *p = (uint8_t *)Heap_Alloc(heap, 48, 0, 0, "a.cpp", 1);
         Touch(p - 1);
     }},
    {"WriteIntoTheGuard", WritePastEnd},
    {"ReadAfterFree",
     [](HEAP *heap) {
         // keep stays live so freeing p does not empty the region; the read then hits a freed
         // block inside a region still mapped.
         uint8_t *keep = (uint8_t *)Heap_Alloc(heap, 64, 0, 0, "a.cpp", 1);
         uint8_t *p = (uint8_t *)Heap_Alloc(heap, 64, 0, 0, "a.cpp", 2);
         FreeMemory(p, 0);
         Touch(p);
         (void)keep;
     }},
    {"ReadPastAShrunkBlock",
     [](HEAP *heap) {
         uint8_t *p = (uint8_t *)Heap_Alloc(heap, 200, 0, 0, "a.cpp", 1);
         // After shrinking from 200 to 33 bytes, p + 33 is the first byte past the block even if
         // it was inside the old one.
         p = (uint8_t *)ReallocMemory(p, 0, 33, 0, "a.cpp", 2);
         Touch(p + 33);
     }},
};

} // namespace

class HeapOverrun : public ::testing::TestWithParam<OVERRUN_CASE> {};

TEST_P(HeapOverrun, FaultsUnderAddressSanitizer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OVERRUN_CASE &c = GetParam();
    HEAP heap;
    ASSERT_EQ(Heap_Initialize(&heap, HEAP_ALLOCATOR_TLSF, 16, 1, 1 << 20, nullptr, Heap_PageAlloc,
                              Heap_PageAddress, Heap_PageSize, Heap_PageFree, nullptr, 0),
              0);
    // In bounds, the same accesses are clean.
    uint8_t *p = (uint8_t *)Heap_Alloc(&heap, 40, 0, 0, "a.cpp", 1);
    Touch(p);
    Touch(p + 39);
    FreeMemory(p, 0);
    EXPECT_DEATH(c.Touch(&heap), "AddressSanitizer: use-after-poison");
    Heap_Terminate(&heap);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapOverrun, ::testing::ValuesIn(kOverruns),
                         [](const ::testing::TestParamInfo<OVERRUN_CASE> &info) { return info.param.Name; });
#endif

// ---- Allocator front end -------------------------------------------------------------

TEST(Memory, ChoosesTheHeapBySizeAndKeepsTotals) {
    // The front end is shared by the whole process, so the totals are compared against the values
    // found here rather than against zero.
    int count = Memory_GetAllocCount();
    int total = Memory_GetAllocTotalSize();
    // 65536 bytes is the largest request that goes to the small heap; one byte more goes to the
    // large heap.
    void *small = DR_ALLOC(65536);
    void *large = DR_ALLOC(65537);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Heap_GetOwner(small), &MEMORY.SmallHeap);
    EXPECT_EQ(Heap_GetOwner(large), &MEMORY.LargeHeap);
    EXPECT_EQ(Memory_GetAllocCount(), count + 2);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + 65536 + 65537);
    // Growing to 1 MB, above the small heap's limit, still leaves the block owned by the small
    // heap.
    void *grown = DR_REALLOC(small, 1 << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(Heap_GetOwner(grown), &MEMORY.SmallHeap) << "a block stays in the heap that holds it";
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + (1 << 20) + 65537);
    // A resize to zero fails and leaves grown allocated; it is freed below.
    EXPECT_EQ(DR_REALLOC(grown, 0), nullptr);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + (1 << 20) + 65537) << "a failed resize changes nothing";
    // DR_CALLOC zeroes the block; its first and last bytes are checked.
    unsigned char *zeroed = (unsigned char *)DR_CALLOC(300);
    EXPECT_EQ(zeroed[0] | zeroed[299], 0);
    DR_FREE(zeroed);
    DR_FREE(grown);
    DR_FREE(large);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total);
    // A zero-byte request returns null and leaves the count unchanged.
    EXPECT_EQ(DR_ALLOC(0), nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(Memory_CheckHeaps(), 0);
}

// Eight threads allocate, resize and free at once through the front end; each
// checks its own blocks' contents, and the totals come back at the end.
TEST(Memory, ConcurrentUseKeepsBlocksAndTotals) {
    int count = Memory_GetAllocCount();
    int total = Memory_GetAllocTotalSize();
    std::atomic<int> damaged{0};
    auto work = [](LPVOID param) -> DWORD {
        std::atomic<int> *bad = (std::atomic<int> *)param;
        // Seeding from the thread id gives each thread its own sequence of operations.
        std::mt19937 rng((unsigned)GetCurrentThreadId());
        std::vector<std::pair<uint8_t *, size_t>> blocks;
        for (int op = 0; op < 3000; op++) {
            if (blocks.empty() || rng() % 3 == 0) {
                // One size in eight is drawn up to 200000 bytes, the rest up to 2000, so both
                // heaps are used at once.
                size_t size = 1 + rng() % (rng() % 8 == 0 ? 200000 : 2000);
                uint8_t *p = (uint8_t *)DR_ALLOC(size);
                // Filling with the low byte of the size lets the check know each byte's value from
                // the recorded size alone.
                std::memset(p, (int)(size & 0xff), size);
                blocks.push_back({p, size});
                continue;
            }
            size_t i = rng() % blocks.size();
            auto &b = blocks[i];
            // Every 97th byte is sampled to keep the check quick while still reaching the whole
            // block.
            for (size_t k = 0; k < b.second; k += 97)
                if (b.first[k] != (uint8_t)(b.second & 0xff)) (*bad)++;
            if (rng() % 2) {
                DR_FREE(b.first);
                blocks.erase(blocks.begin() + (long)i);
            } else {
                // Resizes draw up to 5000 bytes, so blocks in the large heap are often shrunk, and
                // they stay in the heap that holds them.
                size_t size = 1 + rng() % 5000;
                uint8_t *p = (uint8_t *)DR_REALLOC(b.first, size);
                std::memset(p, (int)(size & 0xff), size);
                b = {p, size};
            }
        }
        for (auto &b : blocks)
            DR_FREE(b.first);
        return 0;
    };
    HANDLE threads[8];
    for (HANDLE &t : threads)
        t = CreateThread(nullptr, 0, work, &damaged, 0, nullptr);
    // All eight threads must finish before the totals are compared with the values taken at the
    // start.
    EXPECT_EQ(WaitForMultipleObjects(8, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total);
    EXPECT_EQ(Memory_CheckHeaps(), 0);
}
