// Reads through a STREAM_DATA for the decoders. Every read counts bytes, so a
// short read is seen as one even where the stream rounds up a partial element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/stream.h"

inline bool ImageStream_Read(STREAM_DATA *s, void *buffer, size_t bytes) {
    if (bytes == 0) return true;
    return s->Functions.Read(buffer, 1, bytes, s->Data) == bytes;
}

inline int64_t ImageStream_Tell(STREAM_DATA *s) {
    return s->Functions.Tell(s->Data);
}

inline int ImageStream_Seek(STREAM_DATA *s, int64_t offset, int origin) {
    return s->Functions.Seek(s->Data, offset, origin);
}

// The stream's total length; the position is left where it was.
inline int64_t ImageStream_Size(STREAM_DATA *s) {
    int64_t here = ImageStream_Tell(s);
    ImageStream_Seek(s, 0, 2);
    int64_t size = ImageStream_Tell(s);
    ImageStream_Seek(s, here, 0);
    return size;
}

inline uint32_t ImageStream_U32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint16_t ImageStream_U16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
