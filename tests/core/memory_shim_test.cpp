/*
 * Checks that DR_ALLOC gives 16-byte-aligned blocks, that the allocation count and total size
 * follow each allocation, reallocation and free, and that DR_REALLOC keeps the old contents.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(Memory, BlocksAreAlignedCountedAndKeepContentsOnRealloc) {
    int count = Memory_GetAllocCount();
    int total = Memory_GetAllocTotalSize();
    char *a = (char *)DR_ALLOC(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((uintptr_t)a % 16, 0u);
    std::memcpy(a, "abcdefghij", 10);
    EXPECT_EQ(Memory_GetAllocCount(), count + 1);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + 10);
    // Growing from 10 to 100000 bytes replaces the counted size instead of adding to it.
    char *b = (char *)DR_REALLOC(a, 100000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(b, "abcdefghij", 10), 0);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + 100000);
    EXPECT_EQ(DR_FREE(b), 0);
    EXPECT_EQ(DR_FREE(nullptr), 0);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total);
}
