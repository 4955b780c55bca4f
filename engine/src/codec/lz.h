// The decoder of the engine's own LZ method (codec/lz_format.h gives the
// stream's layout). Only the decoder lives in the engine; tools/pack holds the
// encoder.
#pragma once

#include "codec/lz_format.h"

#include <cstddef>
#include <cstdint>

// Decodes a stream whose header is trusted to describe the source (the
// program's own blobs). With a null destination it only returns the decoded
// size; otherwise the destination must hold that many bytes. Returns the
// decoded size, or -1 when the stream is damaged: no read leaves the encoded
// size the header gives, and no write leaves the decoded size.
int DRA_DecompressLZ(const void *source, void *destination);

// The same for outside data: the stream must fit in sourceSize bytes and its
// decoded size in destinationSize bytes, or the call fails with -1 before
// anything is written.
int DRA_DecompressLZBounded(const void *source, size_t sourceSize, void *destination, size_t destinationSize);

// Reads the two sizes of a header (sourceSize bytes available). Returns 0, or
// -1 when the header is cut off or names sizes that no stream can have.
int DRA_ReadLZHeader(const void *source, size_t sourceSize, uint32_t *decodedSize, uint32_t *encodedSize);
