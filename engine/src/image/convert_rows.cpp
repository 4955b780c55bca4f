// Row loops for the common layout pairs, one per pair, each with its shifts and widths fixed at compile
// time so that it runs at the speed of a plain loop. They compute what the per-pixel rule computes:
// narrowing truncates, widening keeps the maximum the maximum ((v << d) + v * (2^d - 1) / (2^w - 1)), an
// absent source alpha is full, and the destination's unused bits are set.
#include "image/convert_internal.h"

#include <cstring>

// The loops' trip count is the row's width, unknown when compiled; GCC vectorises such loops at -O2 only
// with a cost model that weighs the remainder loop, which these need.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace {

// A packed layout: bytes per pixel, then each channel's width and shift (red, green, blue, alpha; an
// alpha width of 0 means none), and the bits set in every pixel written.
template <int BYTES, int RW, int RS, int GW, int GS, int BW, int BS, int AW, int AS, uint32_t NONE>
struct LAYOUT {
    static constexpr int Bytes = BYTES;
    static constexpr int W[4] = {RW, GW, BW, AW};
    static constexpr int S[4] = {RS, GS, BS, AS};
    static constexpr uint32_t None = NONE;
};

using ARGB8 = LAYOUT<4, 8, 16, 8, 8, 8, 0, 8, 24, 0>;
using XRGB8 = LAYOUT<4, 8, 16, 8, 8, 8, 0, 0, 0, 0xFF000000u>;
using ABGR8 = LAYOUT<4, 8, 0, 8, 8, 8, 16, 8, 24, 0>;
using RGB24 = LAYOUT<3, 8, 16, 8, 8, 8, 0, 0, 0, 0>;
using R5G6B5 = LAYOUT<2, 5, 11, 6, 5, 5, 0, 0, 0, 0>;
using X1R5G5B5 = LAYOUT<2, 5, 10, 5, 5, 5, 0, 0, 0, 0x8000u>;
using A1R5G5B5 = LAYOUT<2, 5, 10, 5, 5, 5, 0, 1, 15, 0>;
using A4R4G4B4 = LAYOUT<2, 4, 8, 4, 4, 4, 0, 4, 12, 0>;

constexpr uint32_t MaxOf(int w) {
    return w >= 32 ? 0xFFFFFFFFu : ((uint32_t)1 << w) - 1;
}

// Widening keeps the maximum the maximum: (v << d) + v * (2^d - 1) / (2^FROM - 1), which is
// floor(v * (2^TO - 1) / (2^FROM - 1)). For the few values v can take that equals (v * M) >> S for the
// smallest shift S that works with M rounded up, found and checked for every v when compiled: one
// multiply and one shift, which vectorise, instead of a division.
struct WIDEN {
    uint32_t Multiplier;
    int Shift;
};

constexpr WIDEN WidenBy(int from, int to) {
    const uint64_t maxFrom = MaxOf(from), maxTo = MaxOf(to);
    for (int shift = 0; shift < 32; shift++) {
        const uint64_t m = ((maxTo << shift) + maxFrom - 1) / maxFrom;
        bool exact = m <= 0xFFFFFFFFu;
        for (uint64_t v = 0; exact && v <= maxFrom; v++)
            exact = ((v * m) >> shift) == (v * maxTo) / maxFrom && v * m <= 0xFFFFFFFFu;
        if (exact) return {(uint32_t)m, shift};
    }
    return {0, -1};
}

template <int FROM, int TO> inline uint32_t Scale(uint32_t v) {
    if constexpr (TO < FROM) {
        return v >> (FROM - TO);
    } else if constexpr (TO == FROM) {
        return v;
    } else {
        constexpr WIDEN w = WidenBy(FROM, TO);
        static_assert(w.Shift >= 0, "no exact multiplier");
        return (v * w.Multiplier) >> w.Shift;
    }
}

template <int BYTES> inline uint32_t Load(const uint8_t *p) {
    if constexpr (BYTES == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (BYTES == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    }
}

template <int BYTES> inline void Store(uint8_t *p, uint32_t v) {
    if constexpr (BYTES == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (BYTES == 2) {
        const uint16_t v16 = (uint16_t)v;
        std::memcpy(p, &v16, 2);
    } else {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
    }
}

template <class S, class D, int I> inline uint32_t Channel(uint32_t v) {
    constexpr int sw = S::W[I], dw = D::W[I];
    if constexpr (dw == 0) {
        return 0;
    } else if constexpr (sw == 0) {
        return MaxOf(dw) << D::S[I]; // only alpha can be absent: full
    } else {
        return Scale<sw, dw>((v >> S::S[I]) & MaxOf(sw)) << D::S[I];
    }
}

template <class S, class D> void Row(uint8_t *dest, const uint8_t *src, int width) {
    for (int x = 0; x < width; x++) {
        const uint32_t v = Load<S::Bytes>(src + (size_t)x * S::Bytes);
        const uint32_t out = Channel<S, D, 0>(v) | Channel<S, D, 1>(v) | Channel<S, D, 2>(v) |
                             Channel<S, D, 3>(v) | (D::Bytes == 3 ? 0 : D::None);
        Store<D::Bytes>(dest + (size_t)x * D::Bytes, out);
    }
}

enum LAYOUT_ID { L_ARGB8, L_XRGB8, L_ABGR8, L_RGB24, L_R5G6B5, L_X1R5G5B5, L_A1R5G5B5, L_A4R4G4B4, L_COUNT };

struct LAYOUT_ROW {
    int Depth;
    uint32_t Red, Green, Blue, Alpha, None;
};

const LAYOUT_ROW kLayouts[L_COUNT] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0}, {32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0}, {24, 0xFF0000, 0xFF00, 0xFF, 0, 0},
    {16, 0xF800, 0x07E0, 0x001F, 0, 0},          {16, 0x7C00, 0x03E0, 0x001F, 0, 0x8000},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0},     {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0},
};

int LayoutOf(const COLORDATA *cd) {
    if (cd->ChannelNum != 0) return -1;
    for (int i = 0; i < L_COUNT; i++) {
        const LAYOUT_ROW &l = kLayouts[i];
        if (cd->ColorBitDepth == l.Depth && cd->PixelByte == l.Depth / 8 && cd->RedMask == l.Red &&
            cd->GreenMask == l.Green && cd->BlueMask == l.Blue && cd->AlphaMask == l.Alpha &&
            (l.Depth == 24 || cd->NoneMask == l.None))
            return i;
    }
    return -1;
}

template <class S> constexpr CONVERT_ROW RowsFrom(int dest) {
    switch (dest) {
    case L_ARGB8:
        return Row<S, ARGB8>;
    case L_XRGB8:
        return Row<S, XRGB8>;
    case L_ABGR8:
        return Row<S, ABGR8>;
    case L_RGB24:
        return Row<S, RGB24>;
    case L_R5G6B5:
        return Row<S, R5G6B5>;
    case L_X1R5G5B5:
        return Row<S, X1R5G5B5>;
    case L_A1R5G5B5:
        return Row<S, A1R5G5B5>;
    default:
        return Row<S, A4R4G4B4>;
    }
}

// kRows[from][to]; pairs without a 32-bit side, and a layout to itself, are left to the other paths.
struct ROW_TABLE {
    CONVERT_ROW Rows[L_COUNT][L_COUNT];
    ROW_TABLE() : Rows() {
        for (int to = 0; to < L_COUNT; to++) {
            Rows[L_ARGB8][to] = RowsFrom<ARGB8>(to);
            Rows[L_XRGB8][to] = RowsFrom<XRGB8>(to);
            Rows[L_ABGR8][to] = RowsFrom<ABGR8>(to);
        }
        for (int to = L_ARGB8; to <= L_ABGR8; to++) {
            Rows[L_RGB24][to] = RowsFrom<RGB24>(to);
            Rows[L_R5G6B5][to] = RowsFrom<R5G6B5>(to);
            Rows[L_X1R5G5B5][to] = RowsFrom<X1R5G5B5>(to);
            Rows[L_A1R5G5B5][to] = RowsFrom<A1R5G5B5>(to);
            Rows[L_A4R4G4B4][to] = RowsFrom<A4R4G4B4>(to);
        }
        for (int i = 0; i < L_COUNT; i++)
            Rows[i][i] = nullptr;
    }
};

const ROW_TABLE kRows;

} // namespace

CONVERT_ROW Convert_ChooseRow(const COLORDATA *src, const COLORDATA *dest) {
    const int from = LayoutOf(src), to = LayoutOf(dest);
    return from < 0 || to < 0 ? nullptr : kRows.Rows[from][to];
}
