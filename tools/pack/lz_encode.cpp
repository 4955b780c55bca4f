// LZ encoder. Three sources of matches are tried at each position, cheapest
// first:
//  - the previous match's distance, which the format names without a distance
//    field (two bytes a token), so structured data that repeats with a gap of
//    a few changed bytes costs little;
//  - a table of the newest position of each 8-byte prefix, which reaches the
//    whole 16 MiB the format can name and finds long repeats at any distance;
//  - hash chains over 4-byte prefixes in a 128 KiB window, walked to a bounded
//    depth, for the short near matches of text and tables.
// The tables are a few MiB whatever the input size: fresh memory costs more to
// touch than the search itself saves.
#include "lz_encode.h"

#include "codec/lz_format.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 8195;
constexpr size_t kMaxDistance = (size_t)1 << 24;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

constexpr int kChainWindowBits = 17;
constexpr int kChainHeadBits = 16;
constexpr int kLongTableBits = 19;
// Past a match this long only its first and last positions enter the tables:
// the middle of a long repeat is found again through its source.
constexpr size_t kIndexedEnds = 32;
// Before a match shorter than this the search also tries two bytes on.
constexpr size_t kLookFurtherBelow = 16;
// Output grows by this much at a time inside one reservation.
constexpr size_t kOutputStep = (size_t)256 << 10;

inline uint32_t PackLZ_Read32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t PackLZ_Read64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t PackLZ_HashShort(const uint8_t *p, int bits) {
    return (PackLZ_Read32(p) * 2654435761u) >> (32 - bits);
}

inline uint32_t PackLZ_HashLong(const uint8_t *p, int bits) {
    return (uint32_t)((PackLZ_Read64(p) * 0x9E3779B185EBCA87ull) >> (64 - bits));
}

inline size_t PackLZ_MatchLength(const uint8_t *a, const uint8_t *b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x = PackLZ_Read64(a + n), y = PackLZ_Read64(b + n);
        if (x != y) return n + (size_t)(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

inline int PackLZ_DistanceBytes(size_t dist) {
    size_t field = dist - 1;
    return field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
}

// A repeated-distance token with the extra length byte and a low length field
// of 31 would be code 0xFF, which no escape can shift out of the way.
inline bool PackLZ_RepLengthEncodable(size_t len) {
    return len - kMinMatch <= 31 || ((len - kMinMatch) & 31) != 31;
}

struct PACK_LZ_MATCH {
    size_t Length = 0;
    size_t Distance = 0;
    long Gain = 0; // bytes saved against literals
};

// The tables stay with the thread between calls: a packer compresses member
// after member, and clearing a table it already has is far cheaper than
// having the system hand over fresh pages each time.
struct PACK_LZ_TABLES {
    std::vector<uint32_t> Head; // newest position of each 4-byte hash
    std::vector<uint32_t> Prev; // per position in the window: the one before it
    std::vector<uint32_t> Long; // newest position of each 8-byte hash
};

thread_local PACK_LZ_TABLES PACK_LZ;

uint32_t *PackLZ_ClearTable(std::vector<uint32_t> &table, int bits) {
    size_t n = (size_t)1 << bits;
    if (table.size() < n) table.resize(n);
    std::fill_n(table.data(), n, kEmpty);
    return table.data();
}

struct PACK_LZ_STATE {
    const uint8_t *Data;
    size_t Size;
    size_t Indexable; // positions below this have 8 bytes to hash
    size_t Inserted;  // positions below this are in the tables (or skipped)
    int HeadBits;
    int LongBits;
    size_t WindowMask;
    uint32_t *Head;
    uint32_t *Prev;
    uint32_t *Long;
    PACK_LZ_OPTIONS Options;
};

void PackLZ_InsertUpTo(PACK_LZ_STATE &st, size_t pos) {
    pos = std::min(pos, st.Indexable);
    for (size_t i = st.Inserted; i < pos; i++) {
        const uint8_t *p = st.Data + i;
        uint32_t h = PackLZ_HashShort(p, st.HeadBits);
        st.Prev[i & st.WindowMask] = st.Head[h];
        st.Head[h] = (uint32_t)i;
        st.Long[PackLZ_HashLong(p, st.LongBits)] = (uint32_t)i;
    }
    st.Inserted = std::max(st.Inserted, pos);
}

// Keeps the match that saves the most bytes (the longer one on a tie).
inline void PackLZ_Consider(PACK_LZ_MATCH &best, size_t len, size_t dist, size_t rep) {
    bool isRep = dist == rep;
    if (isRep && !PackLZ_RepLengthEncodable(len)) len--;
    long cost = 2 + (len - kMinMatch > 31 ? 1 : 0) + (isRep ? 0 : PackLZ_DistanceBytes(dist));
    long gain = (long)len - cost;
    if (gain > best.Gain || (gain == best.Gain && len > best.Length)) {
        best.Length = len;
        best.Distance = dist;
        best.Gain = gain;
    }
}

PACK_LZ_MATCH PackLZ_FindMatch(PACK_LZ_STATE &st, size_t pos, size_t rep) {
    PACK_LZ_MATCH best;
    if (pos + kMinMatch > st.Size) return best;
    const size_t limit = std::min(kMaxMatch, st.Size - pos);
    const size_t nice = std::min(st.Options.NiceLength, limit);
    const uint8_t *cur = st.Data + pos;
    const uint32_t prefix = PackLZ_Read32(cur);

    if (rep <= pos && PackLZ_Read32(cur - rep) == prefix) {
        PackLZ_Consider(best, PackLZ_MatchLength(cur, cur - rep, limit), rep, rep);
        if (best.Length >= nice) return best;
    }
    if (pos >= st.Indexable) return best.Gain > 0 ? best : PACK_LZ_MATCH{};
    PackLZ_InsertUpTo(st, pos);

    uint32_t cand = st.Long[PackLZ_HashLong(cur, st.LongBits)];
    if (cand != kEmpty && pos - cand <= kMaxDistance && PackLZ_Read64(st.Data + cand) == PackLZ_Read64(cur)) {
        PackLZ_Consider(best, PackLZ_MatchLength(cur, st.Data + cand, limit), pos - cand, rep);
        if (best.Length >= nice) return best;
    }

    const size_t window = st.WindowMask + 1;
    int chain = st.Options.MaxChain;
    bool shortened = false;
    cand = st.Head[PackLZ_HashShort(cur, st.HeadBits)];
    while (cand != kEmpty && pos - cand < window && chain-- > 0) {
        const uint8_t *ref = st.Data + cand;
        // Only a candidate that beats the best length at its last byte can win.
        if (PackLZ_Read32(ref) == prefix && ref[best.Length] == cur[best.Length]) {
            PackLZ_Consider(best, PackLZ_MatchLength(cur, ref, limit), pos - cand, rep);
            if (best.Length >= nice) break;
            if (best.Length >= st.Options.GoodLength && !shortened) {
                chain >>= 2;
                shortened = true;
            }
        }
        // Links only lead back; anything else is a slot reused by a newer
        // position, and the walk ends there.
        uint32_t next = st.Prev[cand & st.WindowMask];
        if (next >= cand) break;
        cand = next;
    }
    return best.Gain > 0 ? best : PACK_LZ_MATCH{};
}

// The output grows inside one reservation that no valid parse can exceed, so
// the bytes already written never move and fresh pages are touched only as
// they fill.
struct PACK_LZ_OUTPUT {
    std::vector<uint8_t> Bytes;
    size_t Used = 0;
};

inline uint8_t *PackLZ_Room(PACK_LZ_OUTPUT &out, size_t need) {
    if (out.Bytes.size() - out.Used < need)
        out.Bytes.resize(
            std::max(out.Used + need, std::min(out.Bytes.capacity(), out.Bytes.size() + kOutputStep)));
    return out.Bytes.data() + out.Used;
}

// Literals go out in runs between escape bytes, each escape doubled.
void PackLZ_PutLiterals(PACK_LZ_OUTPUT &out, const uint8_t *p, size_t n, uint8_t escape) {
    while (n) {
        const uint8_t *esc = (const uint8_t *)std::memchr(p, escape, n);
        size_t run = esc ? (size_t)(esc - p) + 1 : n;
        uint8_t *o = PackLZ_Room(out, run + 1);
        std::memcpy(o, p, run);
        o[run] = escape;
        out.Used += run + (esc ? 1 : 0);
        p += run;
        n -= run;
    }
}

// Pulls a match back over the pending literals before it while they equal
// the bytes before its source: a search that skipped ahead in literals, or a
// match found through a later prefix, still starts where the repeat does.
void PackLZ_ExtendBack(const uint8_t *src, size_t anchor, size_t &pos, PACK_LZ_MATCH &m, size_t rep) {
    size_t back = 0;
    while (pos - back > anchor && pos - back > m.Distance && m.Length + back < kMaxMatch &&
           src[pos - back - 1] == src[pos - back - 1 - m.Distance])
        back++;
    if (back && m.Distance == rep && !PackLZ_RepLengthEncodable(m.Length + back)) back--;
    pos -= back;
    m.Length += back;
}

void PackLZ_PutMatch(PACK_LZ_OUTPUT &out, size_t len, size_t dist, size_t rep, uint8_t escape) {
    size_t lenField = len - kMinMatch;
    size_t distField = dist - 1;
    int distBytes = dist == rep ? 0 : PackLZ_DistanceBytes(dist);
    // The low two bits give the distance field's size; 3 means none, the
    // previous match's distance again.
    unsigned code = (unsigned)((lenField & 31) << 3) | (unsigned)(distBytes ? distBytes - 1 : 3);
    if (lenField > 31) code |= 4;
    // Codes at or above the escape value move up by one so that none equals it.
    if (code >= escape) code++;
    uint8_t *o = PackLZ_Room(out, 6);
    uint8_t *start = o;
    *o++ = escape;
    *o++ = (uint8_t)code;
    if (lenField > 31) *o++ = (uint8_t)(lenField >> 5);
    for (int i = 0; i < distBytes; i++)
        *o++ = (uint8_t)(distField >> (8 * i));
    out.Used += (size_t)(o - start);
}

void PackLZ_PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

int PackLZ_TableBits(size_t size, int most) {
    int bits = 8;
    while (bits < most && ((size_t)1 << bits) < size)
        bits++;
    return bits;
}

} // namespace

uint8_t Pack_ChooseLZEscape(const uint8_t *data, size_t size) {
    // Four tables so that runs of one value do not wait on one counter.
    size_t count[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        count[0][data[i]]++;
        count[1][data[i + 1]]++;
        count[2][data[i + 2]]++;
        count[3][data[i + 3]]++;
    }
    for (; i < size; i++)
        count[0][data[i]]++;
    int best = 0;
    size_t bestCount = SIZE_MAX;
    for (int b = 0; b < 256; b++) {
        size_t n = count[0][b] + count[1][b] + count[2][b] + count[3][b];
        if (n < bestCount) {
            best = b;
            bestCount = n;
        }
    }
    return (uint8_t)best;
}

std::vector<uint8_t> Pack_CompressLZ(const void *data, size_t size, const PACK_LZ_OPTIONS &options) {
    if (size > 0x7FFFFFFFu) return {};
    const uint8_t *src = (const uint8_t *)data;
    const uint8_t escape = Pack_ChooseLZEscape(src, size);

    // Every match saves bytes, and only the escape value, the rarest byte,
    // takes two bytes as a literal: the stream never exceeds this.
    PACK_LZ_OUTPUT out;
    out.Bytes.reserve(LZ_HEADER_SIZE + size + size / 256 + 16);
    PackLZ_Room(out, LZ_HEADER_SIZE);
    out.Bytes[8] = escape;
    out.Used = LZ_HEADER_SIZE;

    const int windowBits = PackLZ_TableBits(size, kChainWindowBits);
    const int headBits = PackLZ_TableBits(size, kChainHeadBits);
    const int longBits = PackLZ_TableBits(size, kLongTableBits);
    PACK_LZ_STATE st{src,
                     size,
                     size >= 8 ? size - 7 : 0,
                     0,
                     headBits,
                     longBits,
                     ((size_t)1 << windowBits) - 1,
                     PackLZ_ClearTable(PACK_LZ.Head, headBits),
                     PackLZ_ClearTable(PACK_LZ.Prev, windowBits),
                     PackLZ_ClearTable(PACK_LZ.Long, longBits),
                     options};
    st.Options.MaxChain = std::max(st.Options.MaxChain, 1);
    st.Options.NiceLength = std::max(st.Options.NiceLength, kMinMatch);

    size_t pos = 0;
    size_t anchor = 0; // literals from here to pos are not written yet
    size_t rep = 1;    // the decoder's previous distance before any match
    PACK_LZ_MATCH m;
    bool haveMatch = false; // m already holds the search at pos
    size_t literalRun = 0;  // literals since the last match
    while (pos < size) {
        if (!haveMatch) m = PackLZ_FindMatch(st, pos, rep);
        haveMatch = false;
        if (!m.Length) {
            // In data that does not compress, search less and less often (a
            // match is still found within 16 bytes once the data repeats).
            size_t step = std::min<size_t>({1 + (literalRun >> 6), 16, size - pos});
            pos += step;
            literalRun += step;
            continue;
        }
        literalRun = 0;
        if (st.Options.Lazy && m.Length < st.Options.NiceLength) {
            PACK_LZ_MATCH next = PackLZ_FindMatch(st, pos + 1, rep);
            if (next.Gain > m.Gain) {
                pos++;
                m = next;
                haveMatch = true;
                continue;
            }
            // A short match may hide a better one two bytes on, where a
            // longer word starts. A repeated-distance match is cheap enough
            // to keep as it is.
            if (m.Length < kLookFurtherBelow && m.Distance != rep) {
                next = PackLZ_FindMatch(st, pos + 2, rep);
                if (next.Gain > m.Gain + 1) {
                    pos += 2;
                    m = next;
                    haveMatch = true;
                    continue;
                }
            }
        }
        PackLZ_ExtendBack(src, anchor, pos, m, rep);
        PackLZ_PutLiterals(out, src + anchor, pos - anchor, escape);
        PackLZ_PutMatch(out, m.Length, m.Distance, rep, escape);
        rep = m.Distance;
        size_t end = pos + m.Length;
        if (m.Length > 2 * kIndexedEnds) {
            PackLZ_InsertUpTo(st, pos + kIndexedEnds);
            st.Inserted = std::max(st.Inserted, end - kIndexedEnds);
        }
        pos = anchor = end;
    }
    PackLZ_PutLiterals(out, src + anchor, size - anchor, escape);
    out.Bytes.resize(out.Used);
    PackLZ_PutU32(out.Bytes.data(), (uint32_t)size);
    PackLZ_PutU32(out.Bytes.data() + 4, (uint32_t)out.Bytes.size());
    return std::move(out.Bytes);
}
