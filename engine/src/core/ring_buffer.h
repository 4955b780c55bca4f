// A growable byte ring used by stream sound and network sockets. It grows
// only when a writer asks for room, and then unwraps its contents.
#pragma once

#include <cstdint>

struct RINGBUFFER {
    uint8_t *Buffer;
    int32_t ReadOffset;
    int32_t WriteOffset;
    int32_t DataSize;
    int32_t Capacity;
};

int RingBuffer_Initialize(RINGBUFFER *ring);
// Room for count more bytes; -1 (contents kept) when the storage cannot grow.
int RingBuffer_Reserve(RINGBUFFER *ring, int count);
// Appends after RingBuffer_Reserve made room; the two-piece copy at the wrap.
int RingBuffer_Write(RINGBUFFER *ring, const void *data, int count);
// The count oldest bytes; removed unless peek. -1 (nothing copied) when fewer are stored.
int RingBuffer_Read(RINGBUFFER *ring, void *destination, int count, int peek);
int RingBuffer_Terminate(RINGBUFFER *ring);
