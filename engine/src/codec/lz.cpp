// LZ decoder. Every token is checked against the end of the body, and every
// match against the start and the end of the output, so that a damaged stream
// fails with -1 instead of reading or writing outside its buffers.
#include "codec/lz.h"

#include <climits>
#include <cstring>

namespace {

uint32_t LZ_ReadU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Repeats len bytes from dist bytes back. Non-overlapping matches are one
// block copy; overlapping ones double the block each time, copying from one
// block back, which keeps the pattern of period dist.
inline uint8_t *LZ_CopyMatch(uint8_t *out, size_t dist, size_t len, const uint8_t *outEnd) {
    const uint8_t *from = out - dist;
    if (dist >= 16 && (size_t)(outEnd - out) >= len + 16) {
        // Wide copies may write up to 15 bytes past the match; they stay inside
        // the output and are overwritten by what follows.
        uint8_t *end = out + len;
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
        return end;
    }
    if (dist >= len) {
        std::memcpy(out, from, len);
        return out + len;
    }
    if (dist == 1) {
        std::memset(out, *from, len);
        return out + len;
    }
    size_t block = dist;
    while (len > block) {
        std::memcpy(out, out - block, block);
        out += block;
        len -= block;
        block *= 2;
    }
    std::memcpy(out, out - block, len);
    return out + len;
}

int LZ_DecodeBody(const uint8_t *in, const uint8_t *inEnd, uint8_t escape, uint8_t *outStart,
                  size_t outSize) {
    uint8_t *out = outStart;
    uint8_t *const outEnd = outStart + outSize;
    size_t lastDist = 1;
    while (in < inEnd) {
        // Literals run up to the next escape byte.
        const uint8_t *esc = (const uint8_t *)std::memchr(in, escape, (size_t)(inEnd - in));
        const uint8_t *runEnd = esc ? esc : inEnd;
        size_t run = (size_t)(runEnd - in);
        if (run) {
            if (run > (size_t)(outEnd - out)) return -1;
            std::memcpy(out, in, run);
            out += run;
            in = runEnd;
            if (!esc) break;
        }
        if (inEnd - in < 2) return -1;
        unsigned code = in[1];
        in += 2;
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
            continue;
        }
        if (code > escape) code--;
        size_t lenField = code >> 3;
        if (code & 4) {
            if (in == inEnd) return -1;
            lenField |= (size_t)*in++ << 5;
        }
        size_t len = lenField + 4;
        size_t dist;
        switch (code & 3) {
        case 0:
            if (inEnd - in < 1) return -1;
            dist = (size_t)in[0] + 1;
            in += 1;
            break;
        case 1:
            if (inEnd - in < 2) return -1;
            dist = ((size_t)in[0] | (size_t)in[1] << 8) + 1;
            in += 2;
            break;
        case 2:
            if (inEnd - in < 3) return -1;
            dist = ((size_t)in[0] | (size_t)in[1] << 8 | (size_t)in[2] << 16) + 1;
            in += 3;
            break;
        default:
            // No distance field: the previous match's distance again.
            dist = lastDist;
            break;
        }
        lastDist = dist;
        if (dist > (size_t)(out - outStart) || len > (size_t)(outEnd - out)) return -1;
        out = LZ_CopyMatch(out, dist, len, outEnd);
    }
    return out == outEnd ? (int)outSize : -1;
}

} // namespace

int DRA_ReadLZHeader(const void *source, size_t sourceSize, uint32_t *decodedSize, uint32_t *encodedSize) {
    if (!source || sourceSize < LZ_HEADER_SIZE) return -1;
    const uint8_t *s = (const uint8_t *)source;
    uint32_t decoded = LZ_ReadU32(s);
    uint32_t encoded = LZ_ReadU32(s + 4);
    if (encoded < LZ_HEADER_SIZE || decoded > (uint32_t)INT_MAX) return -1;
    if (decodedSize) *decodedSize = decoded;
    if (encodedSize) *encodedSize = encoded;
    return 0;
}

int DRA_DecompressLZBounded(const void *source, size_t sourceSize, void *destination,
                            size_t destinationSize) {
    uint32_t decoded, encoded;
    if (DRA_ReadLZHeader(source, sourceSize, &decoded, &encoded) < 0) return -1;
    if (encoded > sourceSize) return -1;
    if (!destination) return (int)decoded;
    if (decoded > destinationSize) return -1;
    const uint8_t *s = (const uint8_t *)source;
    return LZ_DecodeBody(s + LZ_HEADER_SIZE, s + encoded, s[8], (uint8_t *)destination, decoded);
}

int DRA_DecompressLZ(const void *source, void *destination) {
    uint32_t decoded, encoded;
    if (DRA_ReadLZHeader(source, LZ_HEADER_SIZE, &decoded, &encoded) < 0) return -1;
    return DRA_DecompressLZBounded(source, encoded, destination, decoded);
}
