// The engine's own LZ method: a 9-byte header {decoded size u32, encoded size
// u32, escape byte} and a body of literals, escaped escapes and matches. The
// decoder lives in the engine (codec/lz.h), the encoder in tools/pack; both
// take the header's layout from here.
#pragma once

#include <cstddef>

// Size of the stream header that precedes every body.
constexpr size_t LZ_HEADER_SIZE = 9;
