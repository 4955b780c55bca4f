// String conversion between character-code formats. Equal formats copy units;
// the frequent pairs among Shift-JIS and the UTF formats (and from each of
// them to plain 8-bit text) run through direct converters made from one
// reader and one writer per format, without per-character dispatch; every
// other pair takes the general path through CharCode_ConvertChar.
#include "text/charcode_internal.h"

#include <cstring>

namespace {

// ---- direct converters ----------------------------------------------------

inline uint32_t Conv_Load16(const uint8_t *p, bool be) {
    // Builds one 16-bit unit from two bytes in the given byte order. For example, bytes 0x41 0x00
    // give 0x0041 as little-endian and 0x4100 as big-endian.
    return be ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}

// Builds a 32-bit unit from four bytes the same way, with the first byte most significant when be
// is set.
inline uint32_t Conv_Load32(const uint8_t *p, bool be) {
    return be ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
              : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// Reads one character as Unicode value u; returns its byte length, or 0 at
// the end of the text (the terminator, a byte that cannot start a UTF-8
// character, or a character cut off by the terminator).
template <CHAR_CODE_FORMAT F> int Conv_Read(const uint8_t *p, uint32_t *u, const uint16_t *forward932);

// Lead bytes 0x81 to 0x9F and 0xE0 to 0xFC start a two-byte character, looked up at lead<<8|trail
// in the 65536-entry forward table. Any other byte is a single-byte code looked up by its own
// value. For example, 0x82 0xA0 reads entry 0x82A0.
template <> int Conv_Read<CHARCODE_SHIFTJIS>(const uint8_t *p, uint32_t *u, const uint16_t *forward932) {
    uint32_t b = p[0];
    if (!b) return 0;
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
        // A lead byte followed by the terminator ends the text, so the walk never reads past the
        // terminator.
        if (!p[1]) return 0;
        *u = forward932[b << 8 | p[1]];
        return 2;
    }
    *u = forward932[b];
    return 1;
}

template <bool BE> int Conv_ReadUTF16(const uint8_t *p, uint32_t *u) {
    uint32_t a = Conv_Load16(p, BE);
    if (!a) return 0;
    // Any unit outside 0xD800 to 0xDBFF stands for itself, and that includes a low surrogate met
    // alone.
    if ((a & 0xFC00) != 0xD800) {
        *u = a;
        return 2;
    }
    // A high surrogate takes the next unit as its pair; if that unit is the terminator, the text
    // ends.
    uint32_t b = Conv_Load16(p + 2, BE);
    if (!b) return 0;
    *u = (((a & 0x3FF) << 10) | (b & 0x3FF)) + 0x10000;
    return 4;
}

template <> int Conv_Read<CHARCODE_UTF16LE>(const uint8_t *p, uint32_t *u, const uint16_t *) {
    return Conv_ReadUTF16<false>(p, u);
}
template <> int Conv_Read<CHARCODE_UTF16BE>(const uint8_t *p, uint32_t *u, const uint16_t *) {
    return Conv_ReadUTF16<true>(p, u);
}
template <> int Conv_Read<CHARCODE_UTF32LE>(const uint8_t *p, uint32_t *u, const uint16_t *) {
    *u = Conv_Load32(p, false);
    // A zero unit is the terminator; any other value is passed on as read.
    return *u ? 4 : 0;
}
template <> int Conv_Read<CHARCODE_UTF32BE>(const uint8_t *p, uint32_t *u, const uint16_t *) {
    *u = Conv_Load32(p, true);
    return *u ? 4 : 0;
}

template <> int Conv_Read<CHARCODE_UTF8>(const uint8_t *p, uint32_t *u, const uint16_t *) {
    uint32_t b = p[0];
    // Bytes below 0x80 skip the sequence decoder, and a zero byte returns 0 to end the walk.
    if (b < 0x80) {
        *u = b;
        return b ? 1 : 0;
    }
    // An invalid sequence ends the text like the terminator.
    int n = CharCode_UTF8Sequence(p, u);
    return n > 0 ? n : 0;
}

// Encodes Unicode value u; returns its byte length, or 0 when the destination
// skips the character.
template <CHAR_CODE_FORMAT F> int Conv_Write(uint32_t u, uint8_t *out, const uint16_t *reverse932);

// Plain 8-bit output writes values 0 to 255 as the byte itself and skips anything higher by
// returning 0.
template <> int Conv_Write<CHARCODE_ASCII>(uint32_t u, uint8_t *out, const uint16_t *) {
    if (u > 255) return 0;
    out[0] = (uint8_t)u;
    return 1;
}

// Values above 0xFFFF lie beyond the 65536-entry reverse table, so they are skipped.
template <> int Conv_Write<CHARCODE_SHIFTJIS>(uint32_t u, uint8_t *out, const uint16_t *reverse932) {
    if (u > 0xFFFF) return 0;
    uint32_t c = reverse932[u];
    // Reverse entries below 256 are single-byte codes; larger ones are written lead byte first.
    if (c < 256) {
        out[0] = (uint8_t)c;
        return 1;
    }
    out[0] = (uint8_t)(c >> 8);
    out[1] = (uint8_t)c;
    return 2;
}

template <bool BE> int Conv_WriteUTF16(uint32_t u, uint8_t *out) {
    // Puts the high byte first for big-endian and second for little-endian.
    auto put = [](uint8_t *p, uint32_t v) {
        p[BE ? 0 : 1] = (uint8_t)(v >> 8);
        p[BE ? 1 : 0] = (uint8_t)v;
    };
    // Values beyond U+10FFFF have no UTF-16 form and are skipped.
    if (u > 0x10FFFF) return 0;
    if (u <= 0xFFFF) {
        put(out, u);
        return 2;
    }
    // Splits the offset above 0x10000 into two 10-bit halves, so 0x1F600 becomes 0xD83D, then
    // 0xDE00.
    put(out, 0xD800 | ((u - 0x10000) >> 10));
    put(out + 2, 0xDC00 | (u & 0x3FF));
    return 4;
}

template <> int Conv_Write<CHARCODE_UTF16LE>(uint32_t u, uint8_t *out, const uint16_t *) {
    return Conv_WriteUTF16<false>(u, out);
}
template <> int Conv_Write<CHARCODE_UTF16BE>(uint32_t u, uint8_t *out, const uint16_t *) {
    return Conv_WriteUTF16<true>(u, out);
}
// UTF-32 writes every value unchecked, least significant byte first here and last in the
// big-endian twin.
template <> int Conv_Write<CHARCODE_UTF32LE>(uint32_t u, uint8_t *out, const uint16_t *) {
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(u >> (8 * i));
    return 4;
}
template <> int Conv_Write<CHARCODE_UTF32BE>(uint32_t u, uint8_t *out, const uint16_t *) {
    for (int i = 0; i < 4; i++)
        out[3 - i] = (uint8_t)(u >> (8 * i));
    return 4;
}

template <> int Conv_Write<CHARCODE_UTF8>(uint32_t u, uint8_t *out, const uint16_t *) {
    if (u <= 0x7F) {
        out[0] = (uint8_t)u;
        return 1;
    }
    int n;
    uint8_t tag;
    // Picks the sequence length and lead tag from the value's size. Forms of up to six bytes reach
    // 0x7FFFFFFF, and anything above that is skipped.
    if (u <= 0x7FF)
        n = 2, tag = 0xC0;
    else if (u <= 0xFFFF)
        n = 3, tag = 0xE0;
    else if (u <= 0x1FFFFF)
        n = 4, tag = 0xF0;
    else if (u <= 0x3FFFFFF)
        n = 5, tag = 0xF8;
    else if (u <= 0x7FFFFFFF)
        n = 6, tag = 0xFC;
    else
        return 0;
    // Fills the continuation bytes from the last one backwards, six bits each, and leaves the top
    // bits for the lead byte. For example, U+00E9 gives 0xC3 0xA9.
    for (int i = n - 1; i > 0; i--) {
        out[i] = (uint8_t)(0x80 | (u & 0x3F));
        u >>= 6;
    }
    out[0] = (uint8_t)(tag | u);
    return n;
}

// The destination's terminator width: 2 bytes for UTF-16, 4 for UTF-32 and 1 for the byte formats.
template <CHAR_CODE_FORMAT F> constexpr int Conv_TerminatorSize() {
    return F == CHARCODE_UTF16LE || F == CHARCODE_UTF16BE   ? 2
           : F == CHARCODE_UTF32LE || F == CHARCODE_UTF32BE ? 4
                                                            : 1;
}

// A character is written only when the terminator still fits after it; one
// that does not fit is skipped and the walk goes on.
template <CHAR_CODE_FORMAT From, CHAR_CODE_FORMAT To>
int Conv_Direct(const uint8_t *src, uint8_t *dst, int size, const uint16_t *forward932,
                const uint16_t *reverse932) {
    constexpr int t = Conv_TerminatorSize<To>();
    // Without room for the terminator, nothing is written and 0 is returned.
    if (size < t) return 0;
    const size_t room = (size_t)size;
    size_t l = 0;
    for (;;) {
        uint32_t u = 0;
        int n = Conv_Read<From>(src, &u, forward932);
        if (!n) break;
        src += n;
        // Encodes into scratch space first, because the length is known only afterwards; eight
        // bytes hold the six-byte UTF-8 maximum.
        uint8_t tmp[8];
        int m = Conv_Write<To>(u, tmp, reverse932);
        // A character the destination cannot take, or one too long to fit, is dropped while
        // reading goes on. For example, with size 4 into UTF-8 and text "éé" then "a": the first é
        // takes l to 2, the second needs 2+2+1 = 5 and is dropped, and "a" needs 2+1+1 = 4 and
        // fits.
        if (!m || l + (size_t)m + t > room) continue;
        // A null destination passes the same checks and only advances l, so measuring gives
        // exactly what a real call writes.
        if (dst) std::memcpy(dst + l, tmp, (size_t)m);
        l += (size_t)m;
    }
    if (dst) std::memset(dst + l, 0, t);
    // The count includes the terminator.
    return (int)(l + t);
}

typedef int (*CONV_DIRECT_FUNC)(const uint8_t *, uint8_t *, int, const uint16_t *, const uint16_t *);

// Sets the index order used by the converter grid. Plain 8-bit text is only ever a destination, at
// index 6.
constexpr CHAR_CODE_FORMAT kDirectSources[6] = {CHARCODE_SHIFTJIS, CHARCODE_UTF16LE, CHARCODE_UTF16BE,
                                                CHARCODE_UTF32LE,  CHARCODE_UTF32BE, CHARCODE_UTF8};

int Conv_DirectIndex(CHAR_CODE_FORMAT f) {
    for (int i = 0; i < 6; i++)
        if (kDirectSources[i] == f) return i;
    // Gives 0 to 5 for the direct sources, 6 for plain 8-bit text and -1 for anything else.
    return f == CHARCODE_ASCII ? 6 : -1;
}

// Turns a destination index from Conv_DirectIndex into the converter built for From; index 6 falls
// to plain 8-bit output.
template <CHAR_CODE_FORMAT From> constexpr CONV_DIRECT_FUNC Conv_Row(int to) {
    switch (to) {
    case 0:
        return Conv_Direct<From, CHARCODE_SHIFTJIS>;
    case 1:
        return Conv_Direct<From, CHARCODE_UTF16LE>;
    case 2:
        return Conv_Direct<From, CHARCODE_UTF16BE>;
    case 3:
        return Conv_Direct<From, CHARCODE_UTF32LE>;
    case 4:
        return Conv_Direct<From, CHARCODE_UTF32BE>;
    case 5:
        return Conv_Direct<From, CHARCODE_UTF8>;
    default:
        return Conv_Direct<From, CHARCODE_ASCII>;
    }
}

CONV_DIRECT_FUNC Conv_FindDirect(CHAR_CODE_FORMAT from, CHAR_CODE_FORMAT to) {
    int f = Conv_DirectIndex(from), t = Conv_DirectIndex(to);
    // Plain 8-bit text as a source, formats outside the set and equal indexes get no converter, so
    // such pairs use the other paths.
    if (f < 0 || f > 5 || t < 0 || f == t) return nullptr;
    switch (f) {
    case 0:
        return Conv_Row<CHARCODE_SHIFTJIS>(t);
    case 1:
        return Conv_Row<CHARCODE_UTF16LE>(t);
    case 2:
        return Conv_Row<CHARCODE_UTF16BE>(t);
    case 3:
        return Conv_Row<CHARCODE_UTF32LE>(t);
    case 4:
        return Conv_Row<CHARCODE_UTF32BE>(t);
    default:
        return Conv_Row<CHARCODE_UTF8>(t);
    }
}

// ---- equal formats and the general path ----------------------------------

int Conv_CopyUnits(const uint8_t *src, uint8_t *dst, int size, int unit) {
    if (size < unit) return 0;
    // Keeps one unit free for the terminator. For example, size 10 with 2-byte units allows 4
    // units plus the terminator.
    size_t maxUnits = (size_t)(size / unit) - 1;
    size_t n = 0;
    // Stops at the first all-zero unit, or cuts the text at maxUnits when it is longer than the
    // room.
    while (n < maxUnits) {
        const uint8_t *p = src + n * unit;
        bool zero = true;
        for (int i = 0; i < unit; i++)
            zero = zero && p[i] == 0;
        if (zero) break;
        n++;
    }
    if (dst) {
        // memmove allows the source and destination to overlap.
        std::memmove(dst, src, n * unit);
        std::memset(dst + n * unit, 0, unit);
    }
    return (int)((n + 1) * unit);
}

// Stops at the first character that does not fit (unlike the direct path).
int Conv_General(const uint8_t *src, CHAR_CODE_FORMAT from, uint8_t *dst, int size, CHAR_CODE_FORMAT to) {
    // Measures the destination terminator under the size limit; 0 means not even the terminator
    // fits.
    int t = CharCode_PutCharCode(0, to, nullptr, size);
    if (t == 0) return 0;
    int l = 0;
    for (;;) {
        int bytes = 0;
        uint32_t code = CharCode_GetCharCode(src, from, &bytes);
        if (code == 0) break;
        uint32_t c = CharCode_ConvertChar(code, from, to);
        int room = size - l;
        int n = CharCode_PutCharCode(c, to, dst ? dst + l : nullptr, room);
        // The first character that cannot be encoded, or that leaves no room for the terminator,
        // ends the conversion.
        if (n == 0 || room < n + t) break;
        l += n;
        src += bytes;
        // Stops once only the terminator's room is left, since no character could fit beside it.
        if (size - l <= t) break;
    }
    // Writes the terminator at l, whose room the checks above kept free.
    CharCode_PutCharCode(0, to, dst ? dst + l : nullptr, size - l);
    return l + t;
}

} // namespace

int CharCode_ConvertString(const void *source, CHAR_CODE_FORMAT from, void *destination, int size,
                           CHAR_CODE_FORMAT to) {
    const uint8_t *src = (const uint8_t *)source;
    uint8_t *dst = (uint8_t *)destination;
    // Equal formats copy units without decoding; an unrecognised format gives -1 here.
    if (from == to) {
        int unit = CharCode_GetUnitSize(from);
        if (unit < 0) return -1;
        return Conv_CopyUnits(src, dst, size, unit);
    }
    // Either side being unrecognised gives 0, before any table is built.
    if (CharCode_GetUnitSize(from) < 0 || CharCode_GetUnitSize(to) < 0) return 0;
    if (CONV_DIRECT_FUNC direct = Conv_FindDirect(from, to)) {
        // Every direct call is handed both Shift-JIS tables, so fetching this page builds it on
        // first use even when neither side is Shift-JIS.
        const CHARCODE_PAGE_TABLE *sjis = CharCode_GetPage(CHARCODE_SHIFTJIS);
        return direct(src, dst, size, sjis->Forward, sjis->Reverse);
    }
    // Every remaining pair, including those with the other code pages, is converted one character
    // at a time.
    return Conv_General(src, from, dst, size, to);
}
