// The memory stream and its stock operations table.
#include "file/stream.h"

#include "core/memory.h"

#include <cstring>

namespace {

// Adapters that cast the stream's data pointer back to a MEMSTREAM.
int64_t MemStream_StreamTell(void *data) {
    return MemStream_Tell((MEMSTREAM *)data);
}
int MemStream_StreamSeek(void *data, int64_t offset, int origin) {
    return MemStream_Seek((MEMSTREAM *)data, offset, origin);
}
size_t MemStream_StreamRead(void *buffer, size_t size, size_t count, void *data) {
    return MemStream_Read(buffer, size, count, (MEMSTREAM *)data);
}
int MemStream_StreamEof(void *data) {
    return MemStream_Eof((MEMSTREAM *)data);
}
int MemStream_StreamIdleCheck(void *data) {
    return MemStream_IdleCheck((MEMSTREAM *)data);
}
int MemStream_StreamClose(void *data) {
    return MemStream_Close((MEMSTREAM *)data);
}

const STREAM_FUNCTIONS g_MemStreamFunctions = {
    MemStream_StreamTell, MemStream_StreamSeek,      MemStream_StreamRead,
    MemStream_StreamEof,  MemStream_StreamIdleCheck, MemStream_StreamClose,
};

} // namespace

const STREAM_FUNCTIONS *File_GetMemStreamFunctions(void) {
    return &g_MemStreamFunctions;
}

MEMSTREAM *MemStream_Open(const void *base, size_t size) {
    // Position and EndFlag are not set here, so they keep whatever DR_CALLOC returns.
    MEMSTREAM *stream = (MEMSTREAM *)DR_CALLOC(sizeof(MEMSTREAM));
    if (!stream) return nullptr;
    stream->Base = (const uint8_t *)base;
    // With a null base the size is 0, so the first read reports the end.
    stream->Size = base ? size : 0;
    return stream;
}

int MemStream_Close(MEMSTREAM *stream) {
    DR_FREE(stream);
    return 0;
}

int64_t MemStream_Tell(MEMSTREAM *stream) {
    return (int64_t)stream->Position;
}

int MemStream_Seek(MEMSTREAM *stream, int64_t offset, int origin) {
    // Work in a signed width wide enough for any size plus any offset without
    // overflow: clamp the offset first.
    const int64_t size = (int64_t)stream->Size;
    // Clamping the offset to plus or minus size + 1 keeps every sum below within int64_t while
    // still landing outside [0, size]. For example, size 10, position 4, origin 1 and offset -100
    // give offset -11, target -7, then 0.
    if (offset > size) offset = size + 1;
    if (offset < -size - 1) offset = -size - 1;
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = (int64_t)stream->Position + offset;
        break;
    case 2:
        target = size + offset;
        break;
    default:
        // An unknown origin seeks to 0 and still returns 0.
        target = 0;
        break;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    stream->Position = (size_t)target;
    stream->EndFlag = 0;
    return 0;
}

size_t MemStream_Read(void *buffer, size_t size, size_t count, MEMSTREAM *stream) {
    // The end test comes first, so a read at the end sets the flag even when count is 0. A size of
    // 0 reports count elements without copying anything.
    if (stream->Position >= stream->Size) {
        stream->EndFlag = 1;
        return 0;
    }
    if (count == 0) return 0;
    if (size == 0) return count;
    const size_t left = stream->Size - stream->Position;
    if (count > left / size) count = left / size;
    // When less than one element is left, those bytes are copied and counted as one element. For
    // example, size 8 with 3 bytes left copies 3 bytes and returns 1.
    size_t bytes = count != 0 ? count * size : left;
    std::memcpy(buffer, stream->Base + stream->Position, bytes);
    stream->Position += bytes;
    stream->EndFlag = 0;
    return count != 0 ? count : 1;
}

int MemStream_Eof(MEMSTREAM *stream) {
    return stream->EndFlag;
}

// Memory reads finish immediately, so nothing is ever pending.
int MemStream_IdleCheck(MEMSTREAM *) {
    return 1;
}

int MemStream_OpenStream(STREAM_DATA *stream, const void *base, size_t size) {
    MEMSTREAM *memory = MemStream_Open(base, size);
    if (!memory) return -1;
    stream->Functions = g_MemStreamFunctions;
    stream->Data = memory;
    return 0;
}
