/*
 * Tests MEMSTREAM reading over a fixed ten-byte array: fread-style element reads that count a
 * trailing partial element, positions that clamp to the data, and the function table that
 * MemStream_OpenStream fills in. Each test opens its own stream and closes it. The end flag is
 * only seen after a read that returns nothing, and the checks show that a seek clears it.
 */
#include "file/stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemStream, ReadsWholeElementsThenTrailingPartThenEnd) {
    MEMSTREAM *s = MemStream_Open(kTen, sizeof kTen);
    ASSERT_NE(s, nullptr);
    uint8_t buf[32];
    std::memset(buf, 0xEE, sizeof buf);
    // Five elements of 4 bytes are asked for from 10 bytes. Only two whole elements (8 bytes) come
    // back, and buf[8] keeps its 0xEE fill.
    EXPECT_EQ(MemStream_Read(buf, 4, 5, s), 2u);
    EXPECT_EQ(MemStream_Tell(s), 8);
    EXPECT_EQ(0, std::memcmp(buf, kTen, 8));
    EXPECT_EQ(buf[8], 0xEE);
    EXPECT_EQ(MemStream_Eof(s), 0);

    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(MemStream_Read(buf, 4, 5, s), 1u); // the trailing 2 bytes count as one element
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(buf[2], 0xEE);
    EXPECT_EQ(MemStream_Tell(s), 10);
    EXPECT_EQ(MemStream_Eof(s), 0);

    // Only this empty read raises the end flag; the earlier short reads did not.
    EXPECT_EQ(MemStream_Read(buf, 4, 5, s), 0u);
    EXPECT_NE(MemStream_Eof(s), 0);
    EXPECT_EQ(MemStream_Seek(s, 0, 1), 0);
    EXPECT_EQ(MemStream_Eof(s), 0);
    EXPECT_EQ(MemStream_Close(s), 0);
}

TEST(MemStream, ZeroCountAndZeroSize) {
    MEMSTREAM *s = MemStream_Open(kTen, sizeof kTen);
    uint8_t buf[4] = {};
    EXPECT_EQ(MemStream_Read(buf, 4, 0, s), 0u);
    // With a size of zero, the full count is reported and the position does not move.
    EXPECT_EQ(MemStream_Read(buf, 0, 7, s), 7u);
    EXPECT_EQ(MemStream_Tell(s), 0);
    // A huge count must not overflow size * count into a small copy.
    uint8_t all[10];
    // The product 2 * (SIZE_MAX / 2 + 3) wraps to 4, which would copy 4 bytes and return 2. The
    // expected 5 shows that the 10 bytes left bound the read.
    EXPECT_EQ(MemStream_Read(all, 2, SIZE_MAX / 2 + 3, s), 5u);
    EXPECT_EQ(MemStream_Tell(s), 10);
    MemStream_Close(s);
}

TEST(MemStream, SeekClampsAndIgnoresUnknownOrigin) {
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. For example,
    // {4, -9, 1, 0} gives 4 - 9 = -5, which clamps to 0. {0, 11, 0, 10} clamps to the size.
    // INT64_MAX and INT64_MIN offsets must clamp without overflowing.
    struct Row {
        int64_t start, offset;
        int origin;
        int64_t expected;
    } rows[] = {
        {0, -3, 2, 7},  {0, 5, 2, 10}, {4, 0, 7, 0},          {4, 3, 1, 7},         {4, -9, 1, 0},
        {0, 11, 0, 10}, {0, -1, 0, 0}, {3, INT64_MAX, 1, 10}, {3, INT64_MIN, 2, 0}, {0, 6, 0, 6},
    };
    MEMSTREAM *s = MemStream_Open(kTen, sizeof kTen);
    for (const Row &r : rows) {
        MemStream_Seek(s, r.start, 0);
        uint8_t b;
        MemStream_Read(&b, 1, 0, s);
        EXPECT_EQ(MemStream_Seek(s, r.offset, r.origin), 0);
        EXPECT_EQ(MemStream_Tell(s), r.expected) << r.start << " " << r.offset << " " << r.origin;
    }
    MemStream_Close(s);
}

TEST(MemStream, StockTableReadsThroughStreamData) {
    STREAM_DATA stream;
    ASSERT_EQ(MemStream_OpenStream(&stream, kTen, sizeof kTen), 0);
    uint8_t buf[3];
    // The table's functions take stream.Data as their stream. Seeking -3 from the end lands on
    // byte 7.
    EXPECT_EQ(stream.Functions.Seek(stream.Data, -3, 2), 0);
    EXPECT_EQ(stream.Functions.Read(buf, 1, 3, stream.Data), 3u);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(stream.Functions.Tell(stream.Data), 10);
    EXPECT_EQ(stream.Functions.Read(buf, 1, 1, stream.Data), 0u);
    EXPECT_NE(stream.Functions.Eof(stream.Data), 0);
    EXPECT_EQ(stream.Functions.IdleCheck(stream.Data), 1);
    EXPECT_EQ(stream.Functions.Close(stream.Data), 0);
}

} // namespace
