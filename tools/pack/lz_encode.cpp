// LZ encoder with hash chains over 4-byte prefixes and one step of lazy
// matching. The window reaches 16 MiB back, the longest distance a match
// token can name.
#include "lz_encode.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 8195;
constexpr size_t kMaxDistance = (size_t)1 << 24;

uint32_t PackLZ_Read32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t PackLZ_Hash(const uint8_t *p, int bits) {
    return (PackLZ_Read32(p) * 2654435761u) >> (32 - bits);
}

size_t PackLZ_MatchLength(const uint8_t *a, const uint8_t *b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + (size_t)(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

int PackLZ_DistanceBytes(size_t dist) {
    size_t field = dist - 1;
    return field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
}

// Bytes a match token takes.
int PackLZ_MatchCost(size_t len, size_t dist) {
    return 2 + (len - kMinMatch > 31 ? 1 : 0) + PackLZ_DistanceBytes(dist);
}

struct PACK_LZ_MATCH {
    size_t Length = 0;
    size_t Distance = 0;
    long Gain = 0; // bytes saved against literals
};

// One chain link per position: the previous position with the same hash and
// the 4 bytes at this position, so that a hash collision is rejected without
// reading the data far back.
struct PACK_LZ_LINK {
    int32_t Prev;
    uint32_t Prefix;
};

struct PACK_LZ_STATE {
    const uint8_t *Data;
    size_t Size;
    std::vector<int32_t> Head;
    std::vector<PACK_LZ_LINK> Chain;
    int HashBits;
    size_t Inserted = 0; // positions below this are in the chains
    PACK_LZ_OPTIONS Options;
};

void PackLZ_InsertUpTo(PACK_LZ_STATE &st, size_t pos) {
    size_t last = st.Size >= kMinMatch ? st.Size - kMinMatch : 0;
    if (pos > last + 1) pos = last + 1;
    for (size_t i = st.Inserted; i < pos; i++) {
        uint32_t h = PackLZ_Hash(st.Data + i, st.HashBits);
        st.Chain[i] = PACK_LZ_LINK{st.Head[h], PackLZ_Read32(st.Data + i)};
        st.Head[h] = (int32_t)i;
    }
    if (pos > st.Inserted) st.Inserted = pos;
}

PACK_LZ_MATCH PackLZ_FindMatch(PACK_LZ_STATE &st, size_t pos) {
    PACK_LZ_MATCH best;
    if (pos + kMinMatch > st.Size) return best;
    PackLZ_InsertUpTo(st, pos);
    size_t limit = std::min(kMaxMatch, st.Size - pos);
    const uint8_t *cur = st.Data + pos;
    const uint32_t prefix = PackLZ_Read32(cur);
    int32_t cand = st.Head[PackLZ_Hash(cur, st.HashBits)];
    int chain = st.Options.MaxChain;
    bool shortened = false;
    while (cand >= 0 && chain-- > 0) {
        size_t dist = pos - (size_t)cand;
        if (dist > kMaxDistance) break;
        const PACK_LZ_LINK link = st.Chain[cand];
        const uint8_t *ref = st.Data + cand;
        // Only a candidate that beats the best length at its last byte can win.
        if (link.Prefix == prefix && best.Length < limit && ref[best.Length] == cur[best.Length]) {
            size_t len = PackLZ_MatchLength(cur, ref, limit);
            if (len >= kMinMatch) {
                long gain = (long)len - PackLZ_MatchCost(len, dist);
                if (gain > best.Gain || (gain == best.Gain && len > best.Length)) {
                    best.Length = len;
                    best.Distance = dist;
                    best.Gain = gain;
                    if (len >= st.Options.NiceLength || len == limit) break;
                    if (len >= st.Options.GoodLength && !shortened) {
                        chain >>= 2;
                        shortened = true;
                    }
                }
            }
        }
        cand = link.Prev;
    }
    if (best.Gain <= 0) best = PACK_LZ_MATCH{};
    return best;
}

void PackLZ_PutLiteral(std::vector<uint8_t> &out, uint8_t byte, uint8_t escape) {
    out.push_back(byte);
    if (byte == escape) out.push_back(escape);
}

void PackLZ_PutMatch(std::vector<uint8_t> &out, size_t len, size_t dist, uint8_t escape) {
    size_t lenField = len - kMinMatch;
    size_t distField = dist - 1;
    int distBytes = PackLZ_DistanceBytes(dist);
    unsigned code = (unsigned)((lenField & 31) << 3) | (unsigned)(distBytes - 1);
    if (lenField > 31) code |= 4;
    // Codes at or above the escape value move up by one so that none equals it.
    if (code >= escape) code++;
    out.push_back(escape);
    out.push_back((uint8_t)code);
    if (lenField > 31) out.push_back((uint8_t)(lenField >> 5));
    for (int i = 0; i < distBytes; i++)
        out.push_back((uint8_t)(distField >> (8 * i)));
}

void PackLZ_PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace

uint8_t Pack_ChooseLZEscape(const uint8_t *data, size_t size) {
    size_t count[256] = {};
    for (size_t i = 0; i < size; i++)
        count[data[i]]++;
    int best = 0;
    for (int b = 1; b < 256; b++)
        if (count[b] < count[best]) best = b;
    return (uint8_t)best;
}

std::vector<uint8_t> Pack_CompressLZ(const void *data, size_t size, const PACK_LZ_OPTIONS &options) {
    std::vector<uint8_t> out;
    if (size > 0x7FFFFFFFu) return out;
    const uint8_t *src = (const uint8_t *)data;
    uint8_t escape = Pack_ChooseLZEscape(src, size);

    out.reserve(size / 2 + 64);
    out.resize(9);
    out[8] = escape;

    // About one chain head per 16 input bytes, between 2^12 and 2^20 heads.
    int hashBits = 12;
    while (hashBits < 20 && ((size_t)1 << (hashBits + 4)) < size)
        hashBits++;
    PACK_LZ_STATE st{src,
                     size,
                     std::vector<int32_t>((size_t)1 << hashBits, -1),
                     std::vector<PACK_LZ_LINK>(size),
                     hashBits,
                     0,
                     options};
    size_t pos = 0;
    PACK_LZ_MATCH m;
    bool haveMatch = false; // m already holds the search at pos
    size_t literalRun = 0;  // literals since the last match
    while (pos < size) {
        if (!haveMatch) m = PackLZ_FindMatch(st, pos);
        haveMatch = false;
        if (!m.Length) {
            // In data that does not compress, search less and less often (a
            // match is still found within 16 bytes once the data repeats).
            size_t step = std::min<size_t>(1 + (literalRun >> 6), 16);
            for (size_t k = 0; k < step && pos < size; k++)
                PackLZ_PutLiteral(out, src[pos++], escape);
            literalRun += step;
            continue;
        }
        literalRun = 0;
        if (options.Lazy && m.Length < options.NiceLength) {
            PACK_LZ_MATCH next = PackLZ_FindMatch(st, pos + 1);
            if (next.Gain > m.Gain) {
                PackLZ_PutLiteral(out, src[pos], escape);
                pos++;
                m = next;
                haveMatch = true;
                continue;
            }
        }
        PackLZ_PutMatch(out, m.Length, m.Distance, escape);
        pos += m.Length;
    }
    if (out.size() > 0xFFFFFFFFu) return {};
    PackLZ_PutU32(out.data(), (uint32_t)size);
    PackLZ_PutU32(out.data() + 4, (uint32_t)out.size());
    return out;
}
