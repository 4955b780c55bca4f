// Streams: the six-operation table through which every decoder reads, bound
// to its data pointer, and the stream over a block of memory. Decoders never
// learn whether their bytes come from a plain file, an archive member or
// memory.
#pragma once

#include <cstddef>
#include <cstdint>

// The stream operations, in this order. Origins of Seek: 0 from the start,
// 1 from the current position, 2 from the end.
struct STREAM_FUNCTIONS {
    int64_t (*Tell)(void *data);
    int (*Seek)(void *data, int64_t offset, int origin);                 // 0, -1 on failure
    size_t (*Read)(void *buffer, size_t size, size_t count, void *data); // elements read
    int (*Eof)(void *data);       // non-zero once a read has met the end
    int (*IdleCheck)(void *data); // 1 when no asynchronous operation is pending
    int (*Close)(void *data);     // 0
};

// A stream: a copy of one of the stock tables and the data it works on (a
// file handle from File_Open, stored as a pointer-sized integer, or a
// MEMSTREAM).
struct STREAM_DATA {
    STREAM_FUNCTIONS Functions;
    void *Data;
};

// A stream over a block of memory that it does not own. Size and position are
// pointer-sized so that no block is too large to describe.
struct MEMSTREAM {
    const uint8_t *Base;
    size_t Size;
    size_t Position; // 0 to Size
    int EndFlag;     // set by a read attempted at the end; cleared by a seek and by a read that returns data
};

// The stock table over memory streams.
const STREAM_FUNCTIONS *File_GetMemStreamFunctions(void);

// Opens a stream over [base, base + size); null when memory runs out. The
// caller keeps the block alive until MemStream_Close.
MEMSTREAM *MemStream_Open(const void *base, size_t size);
// Frees the record, never the memory it reads. 0.
int MemStream_Close(MEMSTREAM *stream);
int64_t MemStream_Tell(MEMSTREAM *stream);
// Clamps the target to [0, size] instead of failing; an unknown origin seeks
// to 0. Clears the end flag. 0.
int MemStream_Seek(MEMSTREAM *stream, int64_t offset, int origin);
// Reads whole elements; when less than one element is left, those bytes are
// delivered and counted as one element. 0 at the end, which sets the end flag.
size_t MemStream_Read(void *buffer, size_t size, size_t count, MEMSTREAM *stream);
int MemStream_Eof(MEMSTREAM *stream);
int MemStream_IdleCheck(MEMSTREAM *stream); // always 1

// Binds a STREAM_DATA to a new memory stream over [base, base + size): the
// memory table and the MEMSTREAM as data. 0, or -1 when memory runs out.
int MemStream_OpenStream(STREAM_DATA *stream, const void *base, size_t size);
