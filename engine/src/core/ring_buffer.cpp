/*
 * Keeps bytes in a circular array of Capacity bytes, where DataSize tells a full ring from an
 * empty one when ReadOffset equals WriteOffset. Writers call RingBuffer_Reserve first, which may
 * reallocate and unwrap the contents to start at offset 0, because RingBuffer_Write never grows
 * the storage. A copy that ends exactly at the array's end leaves its offset equal to Capacity,
 * and each operation folds such offsets back to 0 before using them.
 */
#include "core/ring_buffer.h"
#include "core/log.h"
#include "core/memory.h"

#include <cstring>

namespace {

void WrapOffsets(RINGBUFFER *ring) {
    if (ring->ReadOffset == ring->Capacity) ring->ReadOffset = 0;
    if (ring->WriteOffset == ring->Capacity) ring->WriteOffset = 0;
}

} // namespace

int RingBuffer_Initialize(RINGBUFFER *ring) {
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

int RingBuffer_Reserve(RINGBUFFER *ring, int count) {
    if (count < 0) return -1;
    WrapOffsets(ring);
    if ((int64_t)ring->Capacity >= (int64_t)ring->DataSize + count) return 0;
    // Computed in 64 bits: a capacity past INT32_MAX is refused, not wrapped.
    int64_t capacity = (int64_t)ring->DataSize * 3 / 2 + count + 1000;
    uint8_t *storage =
        capacity <= INT32_MAX ? (uint8_t *)Memory_Alloc((size_t)capacity, "DrRingBuffer", __LINE__) : nullptr;
    if (!storage) {
        // The stored bytes stay where they are; the caller decides.
        Log_PrintfUTF16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                        capacity <= INT32_MAX ? (int)capacity : -1);
        return -1;
    }
    if (ring->DataSize > 0) {
        // The bytes from ReadOffset to the array's end come first and the rest follow from offset
        // 0, so the new array holds them oldest first.
        int first = ring->Capacity - ring->ReadOffset;
        if (first >= ring->DataSize) {
            std::memcpy(storage, ring->Buffer + ring->ReadOffset, (size_t)ring->DataSize);
        } else {
            std::memcpy(storage, ring->Buffer + ring->ReadOffset, (size_t)first);
            std::memcpy(storage + first, ring->Buffer, (size_t)(ring->DataSize - first));
        }
    }
    Memory_Free(ring->Buffer);
    ring->Buffer = storage;
    ring->ReadOffset = 0;
    ring->WriteOffset = ring->DataSize;
    ring->Capacity = (int32_t)capacity;
    return 0;
}

int RingBuffer_Write(RINGBUFFER *ring, const void *data, int count) {
    // Checked before anything is copied, so a write that does not fit leaves the ring as it was.
    if (count < 0 || (int64_t)ring->DataSize + count > ring->Capacity) return -1;
    // A ring grows with what arrives, so an empty one may have no storage yet.
    if (count == 0) return 0;
    WrapOffsets(ring);
    const uint8_t *bytes = (const uint8_t *)data;
    int first = ring->Capacity - ring->WriteOffset;
    if (first >= count) {
        std::memcpy(ring->Buffer + ring->WriteOffset, bytes, (size_t)count);
        ring->WriteOffset += count;
    } else {
        std::memcpy(ring->Buffer + ring->WriteOffset, bytes, (size_t)first);
        std::memcpy(ring->Buffer, bytes + first, (size_t)(count - first));
        ring->WriteOffset = count - first;
    }
    ring->DataSize += count;
    return 0;
}

int RingBuffer_Read(RINGBUFFER *ring, void *destination, int count, int peek) {
    if (count < 0 || ring->DataSize < count) return -1;
    WrapOffsets(ring);
    uint8_t *out = (uint8_t *)destination;
    if (ring->ReadOffset + count > ring->Capacity) {
        int first = ring->Capacity - ring->ReadOffset;
        std::memcpy(out, ring->Buffer + ring->ReadOffset, (size_t)first);
        std::memcpy(out + first, ring->Buffer, (size_t)(count - first));
        if (!peek) ring->ReadOffset = ring->ReadOffset + count - ring->Capacity;
    } else {
        // A zero count skips memcpy, since a ring that never grew has a null Buffer.
        if (count) std::memcpy(out, ring->Buffer + ring->ReadOffset, (size_t)count);
        if (!peek) ring->ReadOffset += count;
    }
    if (!peek) ring->DataSize -= count;
    return 0;
}

int RingBuffer_Terminate(RINGBUFFER *ring) {
    Memory_Free(ring->Buffer);
    std::memset(ring, 0, sizeof *ring);
    return 0;
}
