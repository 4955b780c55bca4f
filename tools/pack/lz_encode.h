// LZ encoder: writes exactly the stream the engine's DRA_DecompressLZ reads
// (9-byte header, escape byte, literals, escaped escapes, matches with one-,
// two- or three-byte distances or the previous match's distance, and lengths
// up to 8195).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PACK_LZ_OPTIONS {
    int MaxChain = 16;       // near candidates examined per position
    size_t NiceLength = 256; // a match this long ends the search at once
    size_t GoodLength = 32;  // past a match this long, a quarter of the chain is left
    bool Lazy = true;        // try later positions before taking a match
};

// Compresses size bytes. Returns the whole stream, header included, or an
// empty vector when the input is too large for the header's 32-bit sizes.
std::vector<uint8_t> Pack_CompressLZ(const void *data, size_t size, const PACK_LZ_OPTIONS &options = {});

// The byte that occurs least often in the data (the lowest such value).
uint8_t Pack_ChooseLZEscape(const uint8_t *data, size_t size);
