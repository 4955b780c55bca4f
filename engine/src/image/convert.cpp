// The pixel converter: copies a rectangle between any two pixel layouts.
// Every layout change in the engine goes through here. The generic per-pixel
// rule defines the results; the cases before it are the layouts whose results
// differ from it, and the fast paths produce exactly what it would.
#include <cstring>

#include "core/clib.h"
#include "image/baseimage.h"
#include "image/convert_internal.h"

// Brace-initialised with 1 as its first member. ConvertPixelFormatBlt reads CONVERT.FastPaths to
// decide whether the memcpy shortcut for pairs and the row, arithmetic and table paths run at all.
CONVERT_STATE CONVERT = {1};

namespace {

// The three forms a source pixel can take in Px, as ReadSource chooses: packed integers with
// per-channel widths, 16-bit integer channels, or floats.
enum { FORM_PACKED, FORM_U16, FORM_FLOAT };

struct Px {
    int form;
    uint32_t v[4]; // packed: raw channel values; U16: 0..65535
    uint8_t w[4];  // packed: channel widths (0 = absent)
    // Float channel values for FORM_FLOAT.
    float f[4];
};

// The alpha a destination pixel gets. FULL means the destination's maximum; RAW is a value v that
// is w bits wide and is rescaled to the destination's alpha width or range.
struct Alpha {
    enum { FULL, RAW } kind;
    uint32_t v;
    int w;
};

// Little-endian read of 1 to 4 bytes; any other count reads 4.
inline uint32_t ReadLE(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    case 3:
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    default:
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
}

// Little-endian write of the low 1 to 4 bytes of v.
inline void WriteLE(uint8_t *p, int bytes, uint32_t v) {
    p[0] = (uint8_t)v;
    if (bytes > 1) p[1] = (uint8_t)(v >> 8);
    if (bytes > 2) p[2] = (uint8_t)(v >> 16);
    if (bytes > 3) p[3] = (uint8_t)(v >> 24);
}

inline uint32_t MaxOf(int w) {
    // The largest value that fits in w bits. Shifting a 32-bit 1 by 32 is undefined, hence the
    // separate case.
    return w >= 32 ? 0xFFFFFFFFu : (((uint32_t)1 << w) - 1);
}

// Copies the four channel masks in red, green, blue, alpha order, the index order every
// per-channel array in Conv uses.
inline const uint32_t *Masks(const COLORDATA *cd, uint32_t out[4]) {
    out[0] = cd->RedMask;
    out[1] = cd->GreenMask;
    out[2] = cd->BlueMask;
    out[3] = cd->AlphaMask;
    return out;
}

// Widths go to w and bit positions to s, both in red, green, blue, alpha order.
inline void Widths(const COLORDATA *cd, uint8_t w[4], uint8_t s[4]) {
    w[0] = cd->RedWidth;
    w[1] = cd->GreenWidth;
    w[2] = cd->BlueWidth;
    w[3] = cd->AlphaWidth;
    s[0] = cd->RedLoc;
    s[1] = cd->GreenLoc;
    s[2] = cd->BlueLoc;
    s[3] = cd->AlphaLoc;
}

inline uint32_t PaletteValue(const COLORDATA *cd, uint8_t index) {
    // A palette entry as 0xAARRGGBB, the form that the colour key and the transparent colour
    // compare against.
    return ((uint32_t)cd->Palette[index].Alpha << 24) | ((uint32_t)cd->Palette[index].Red << 16) |
           ((uint32_t)cd->Palette[index].Green << 8) | cd->Palette[index].Blue;
}

// Widens or narrows a channel value between widths; narrowing truncates,
// widening keeps the maximum the maximum.
inline uint32_t Rescale(uint32_t v, int from, int to) {
    // A width of 0 means the channel is absent on that side, so it contributes 0.
    if (to == 0) return 0;
    if (from == 0) return 0;
    if (to < from) return v >> (from - to);
    if (to == from) return v;
    int d = to - from;
    // From 5 to 8 bits, v = 31 gives 248 + 31 * 7 / 31 = 255 and v = 16 gives 128 + 112 / 31 =
    // 131, while 0 stays 0.
    uint64_t r = ((uint64_t)v << d) + (uint64_t)v * ((((uint64_t)1) << d) - 1) / MaxOf(from);
    return (uint32_t)r;
}

// Ordered-dither thresholds, indexed by row and column modulo 4; each value from 0 to 15 appears
// once.
const int kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

bool IsChannel16OrFloat(const COLORDATA *cd) {
    // True for channel layouts whose channels are 16-bit integers or floats. These go through case
    // 1 and then the per-pixel rule.
    return cd->ChannelNum != 0 && (cd->ChannelBitDepth == 16 || cd->FloatTypeFlag);
}

// Everything one call of ConvertPixelFormatBlt needs, set up once before any pixel is touched. It
// holds the layouts and their byte counts, the option flags resolved against each other, and each
// side's channel widths (dw, sw), bit positions (ds, ss) and masks (dm, sm) in red, green, blue,
// alpha order.
struct Conv {
    const COLORDATA *dst, *src, *alp;
    int dstBytes, srcBytes, alpBytes;
    bool dstAlpha, srcAlpha, useAlphaImg, tta, black, r2a, key, mirror;
    int dither;
    uint32_t transColor;
    // colour key on the source value
    uint32_t keyMask, keyValue;
    // transparent colour in the source layout (raw r, g, b) for transparent-to-alpha
    uint32_t ttaRGB[3];
    // Per-channel leftover of dropped bits for dither mode 2. It is zeroed once per call and
    // carried from pixel to pixel across the whole rectangle, which is why PerPixel takes Conv by
    // non-const reference.
    uint32_t carry[4];
    // Set in step 9, and only when dithering is requested and some width actually narrows.
    bool ditherActive;
    uint8_t dw[4], ds[4], sw[4], ss[4];
    uint32_t dm[4], sm[4];
};

// Step 1 of the rule: the source pixel in its own form.
void ReadSource(const Conv &c, const uint8_t *p, Px &px) {
    const COLORDATA *cd = c.src;
    // Channel layouts: floats in 16 or 32 bits, 8-bit integers kept packed, and 16 or 32-bit
    // integers as U16.
    if (cd->ChannelNum != 0) {
        int n = cd->ChannelNum;
        if (cd->FloatTypeFlag) {
            px.form = FORM_FLOAT;
            for (int i = 0; i < 4; i++) {
                if (i >= n) {
                    // A float channel the source lacks reads as 1.0 and a missing U16 channel as
                    // 65535, so a missing alpha counts as opaque; a missing 8-bit channel gets
                    // width 0 instead.
                    px.f[i] = 1.0f;
                } else if (cd->ChannelBitDepth == 16) {
                    px.f[i] = ConvertFloat16ToFloat32((uint16_t)ReadLE(p + i * 2, 2));
                } else {
                    std::memcpy(&px.f[i], p + i * 4, 4);
                }
            }
        } else if (cd->ChannelBitDepth == 8) {
            px.form = FORM_PACKED;
            for (int i = 0; i < 4; i++) {
                px.v[i] = i < n ? p[i] : 0;
                px.w[i] = i < n ? 8 : 0;
            }
        } else {
            // 32-bit integer channels keep their top 16 bits.
            px.form = FORM_U16;
            for (int i = 0; i < 4; i++) {
                if (i >= n)
                    px.v[i] = 65535;
                else if (cd->ChannelBitDepth == 16)
                    px.v[i] = ReadLE(p + i * 2, 2);
                else
                    px.v[i] = ReadLE(p + i * 4, 4) >> 16;
            }
        }
        return;
    }
    px.form = FORM_PACKED;
    // A 1-byte packed source is a palette index. The entry gives 8-bit red, green and blue, and
    // alpha only when the layout declares an alpha width.
    if (c.srcBytes == 1) {
        uint32_t v = PaletteValue(cd, *p);
        px.v[0] = (v >> 16) & 0xFF;
        px.v[1] = (v >> 8) & 0xFF;
        px.v[2] = v & 0xFF;
        px.v[3] = cd->AlphaWidth ? v >> 24 : 0;
        px.w[0] = px.w[1] = px.w[2] = 8;
        px.w[3] = cd->AlphaWidth ? 8 : 0;
        return;
    }
    // Other packed sources are split by the source masks and shifts prepared in Conv.
    uint32_t v = ReadLE(p, c.srcBytes);
    for (int i = 0; i < 4; i++) {
        px.v[i] = (v & c.sm[i]) >> c.ss[i];
        px.w[i] = c.sw[i];
    }
}

// The raw value the colour key compares (packed sources only).
inline uint32_t KeyValueOf(const Conv &c, const uint8_t *p) {
    // Palette sources compare their entry's ARGB value, which step 9 masks to the colour bytes;
    // other sources compare the raw pixel value.
    if (c.srcBytes == 1) return PaletteValue(c.src, *p);
    return ReadLE(p, c.srcBytes);
}

// A float channel to 0..max: above 1 is max, NaN and everything below 0 is 0.
uint32_t FloatToUnit(float f, uint32_t max) {
    if (f > 1.0f) return max;
    int n = CLib_ftoi(f * (float)max);
    return n <= 0 ? 0 : (uint32_t)n;
}

// Brings U16 and float pixels to 8 bits per channel: U16 keeps the top byte, so a missing
// channel's 65535 becomes 255, and floats scale to 255. Packed pixels keep their own widths.
void ToPacked(Px &px) {
    if (px.form == FORM_U16) {
        for (int i = 0; i < 4; i++) {
            px.v[i] >>= 8;
            px.w[i] = 8;
        }
    } else if (px.form == FORM_FLOAT) {
        for (int i = 0; i < 4; i++) {
            px.v[i] = FloatToUnit(px.f[i], 255);
            px.w[i] = 8;
        }
    }
    px.form = FORM_PACKED;
}

// A 16-bit value for one channel of the pixel; a missing packed channel counts as full. A 5-bit
// value of 16 becomes 16 * 65535 / 31 = 33824.
uint32_t ChannelToU16(const Px &px, int i) {
    if (px.form == FORM_U16) return px.v[i];
    if (px.form == FORM_FLOAT) {
        return FloatToUnit(px.f[i], 65535);
    }
    if (px.w[i] == 0) return 65535;
    return (uint32_t)((uint64_t)px.v[i] * 65535 / MaxOf(px.w[i]));
}

// A channel in the range 0 to 1; a missing packed channel counts as 1.0.
float ChannelToFloat(const Px &px, int i) {
    if (px.form == FORM_FLOAT) return px.f[i];
    if (px.form == FORM_U16) return (float)px.v[i] / 65535.0f;
    if (px.w[i] == 0) return 1.0f;
    return (float)px.v[i] / (float)MaxOf(px.w[i]);
}

// Whether the pixel's red, green and blue are those of the transparent colour.
bool MatchesTransparent(const Conv &c, const Px &px) {
    // Channel sources are compared, after ToPacked, against the 8-bit bytes of transColor. Packed
    // sources are compared against ttaRGB, which step 9 has put into the source's own channel
    // widths.
    if (px.form != FORM_PACKED) {
        Px q = px;
        ToPacked(q);
        return q.v[0] == ((c.transColor >> 16) & 0xFF) && q.v[1] == ((c.transColor >> 8) & 0xFF) &&
               q.v[2] == (c.transColor & 0xFF);
    }
    return px.v[0] == c.ttaRGB[0] && px.v[1] == c.ttaRGB[1] && px.v[2] == c.ttaRGB[2];
}

// Picks the destination alpha in a fixed order. Red-to-alpha takes the red channel.
// Transparent-to-alpha gives 0 to a matching pixel and full alpha otherwise. An alpha image
// supplies its red channel, with palette entries giving their red byte. Next comes the source's
// own alpha, and with none of these the alpha is full.
Alpha AlphaOf(const Conv &c, const Px &src, const uint8_t *alphaPixel) {
    Alpha a = {Alpha::FULL, 0, 0};
    if (c.r2a) {
        Px q = src;
        ToPacked(q);
        a = {Alpha::RAW, q.v[0], q.w[0]};
        return a;
    }
    if (c.tta) {
        if (MatchesTransparent(c, src)) a = {Alpha::RAW, 0, 8};
        return a;
    }
    if (c.useAlphaImg) {
        if (c.alpBytes == 1) {
            a = {Alpha::RAW, c.alp->Palette[*alphaPixel].Red, 8};
        } else {
            uint32_t v = ReadLE(alphaPixel, c.alpBytes);
            a = {Alpha::RAW, (v & c.alp->RedMask) >> c.alp->RedLoc, c.alp->RedWidth};
        }
        return a;
    }
    if (c.srcAlpha) {
        Px q = src;
        ToPacked(q);
        a = {Alpha::RAW, q.v[3], q.w[3]};
    }
    return a;
}

// Narrows v from from bits to to bits; widening, or an absent side, goes to Rescale. Without
// active dither the dropped bits are simply cut, as in Rescale. Mode 1 rounds up when the dropped
// bits exceed a threshold from the 4x4 matrix: with d = 3 and a matrix entry of 8, the threshold
// is 8 * 8 / 16 = 4, so dropped bits of 5 round up. Mode 2 adds the dropped bits to the channel's
// carry and rounds up each time the carry overflows d bits.
uint32_t DitherChannel(Conv &c, int ch, uint32_t v, int from, int to, int col, int row) {
    int d = from - to;
    if (d <= 0 || to == 0) return Rescale(v, from, to);
    uint32_t dropped = v & MaxOf(d);
    uint32_t out = v >> d;
    if (c.ditherActive) {
        if (c.dither == 1) {
            uint64_t threshold = ((uint64_t)kDitherMatrix[row & 3][col & 3] << d) / 16;
            if (dropped > threshold) out++;
        } else if (c.dither == 2) {
            uint64_t sum = (uint64_t)c.carry[ch] + dropped;
            if (sum > MaxOf(d)) out++;
            c.carry[ch] = (uint32_t)(sum & MaxOf(d));
        }
        // Rounding up the maximum would exceed the width: 255 narrowed to 5 bits is 31, and 32
        // would not fit, so the value is held at 31.
        if (out > MaxOf(to)) out = MaxOf(to);
    }
    return out;
}

// The per-pixel rule. Returns without writing when the colour key skips the pixel.
void PerPixel(Conv &c, const uint8_t *s, const uint8_t *alphaPixel, uint8_t *d, int col, int row) {
    // The colour key compares the raw source value before any conversion, and a keyed pixel leaves
    // the destination as it was; channel sources are never keyed.
    if (c.key && c.src->ChannelNum == 0 && (KeyValueOf(c, s) & c.keyMask) == c.keyValue) return;
    Px px;
    ReadSource(c, s, px);
    Alpha a = AlphaOf(c, px, alphaPixel);
    const COLORDATA *dst = c.dst;
    if (dst->ChannelNum == 0) {
        ToPacked(px);
        uint32_t out = 0;
        // Only colour channels the destination has are written. Black mode zeroes them but leaves
        // alpha to the rule below.
        for (int i = 0; i < 3; i++) {
            if (c.dw[i] == 0) continue;
            uint32_t v = c.black ? 0 : DitherChannel(c, i, px.v[i], px.w[i], c.dw[i], col, row);
            out |= (v << c.ds[i]) & c.dm[i];
        }
        if (c.dw[3]) {
            uint32_t v =
                a.kind == Alpha::FULL ? MaxOf(c.dw[3]) : DitherChannel(c, 3, a.v, a.w, c.dw[3], col, row);
            out |= (v << c.ds[3]) & c.dm[3];
        }
        // NoneMask is ORed in only for 2 and 4-byte destinations.
        if (c.dstBytes == 2 || c.dstBytes == 4) out |= dst->NoneMask;
        WriteLE(d, c.dstBytes, out);
        return;
    }
    // In channel destinations, index 3 is alpha, and channels past ChannelNum are not written.
    int n = dst->ChannelNum;
    for (int i = 0; i < n && i < 4; i++) {
        bool isAlpha = i == 3;
        if (dst->FloatTypeFlag) {
            float f;
            if (isAlpha) {
                // A RAW alpha of width 0 also counts as full.
                f = a.kind == Alpha::FULL ? 1.0f : a.w == 0 ? 1.0f : (float)a.v / (float)MaxOf(a.w);
            } else {
                f = c.black ? 0.0f : ChannelToFloat(px, i);
            }
            if (dst->ChannelBitDepth == 16)
                WriteLE(d + i * 2, 2, ConvertFloat32ToFloat16(f));
            else
                std::memcpy(d + i * 4, &f, 4);
        } else {
            uint32_t v;
            if (isAlpha) {
                v = a.kind == Alpha::FULL || a.w == 0 ? 65535
                                                      : (uint32_t)((uint64_t)a.v * 65535 / MaxOf(a.w));
            } else {
                v = c.black ? 0 : ChannelToU16(px, i);
            }
            // 8-bit channels take the top byte of the 16-bit value. 32-bit integer channels repeat
            // it in both halves: 0xFFFF becomes 0xFFFFFFFF and 0x8000 becomes 0x80008000.
            if (dst->ChannelBitDepth == 16)
                WriteLE(d + i * 2, 2, v);
            else if (dst->ChannelBitDepth == 8)
                d[i] = (uint8_t)(v >> 8);
            else
                WriteLE(d + i * 4, 4, v * 65537u);
        }
    }
}

// True for packed layouts with the same depth and the same four masks, so the bytes of one mean
// the same in the other. Palettes are not compared here, and palette destinations never reach this
// test.
bool SamePacked(const COLORDATA *a, const COLORDATA *b) {
    return a->ChannelNum == 0 && b->ChannelNum == 0 && a->ColorBitDepth == b->ColorBitDepth &&
           a->RedMask == b->RedMask && a->GreenMask == b->GreenMask && a->BlueMask == b->BlueMask &&
           a->AlphaMask == b->AlphaMask;
}

// Whether cd is exactly the packed layout with the given depth and masks. The Is helpers below
// name the layouts that the special pairs handle.
bool Is(const COLORDATA *cd, int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return cd->ChannelNum == 0 && cd->ColorBitDepth == depth && cd->RedMask == r && cd->GreenMask == g &&
           cd->BlueMask == b && cd->AlphaMask == a;
}
bool Is565(const COLORDATA *cd) {
    return Is(cd, 16, 0xF800, 0x07E0, 0x001F, 0);
}
bool IsX555(const COLORDATA *cd) {
    return Is(cd, 16, 0x7C00, 0x03E0, 0x001F, 0);
}
bool IsA1555(const COLORDATA *cd) {
    return Is(cd, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
}
bool IsRGB24(const COLORDATA *cd) {
    return Is(cd, 24, 0xFF0000, 0xFF00, 0xFF, 0);
}
bool IsXRGB32(const COLORDATA *cd) {
    return Is(cd, 32, 0xFF0000, 0xFF00, 0xFF, 0);
}
bool IsARGB32(const COLORDATA *cd) {
    return Is(cd, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}
bool IsABGR32(const COLORDATA *cd) {
    return Is(cd, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
}
// Any 1-byte packed layout counts as a palette.
bool IsPalette8(const COLORDATA *cd) {
    return cd->ChannelNum == 0 && cd->PixelByte == 1;
}
bool IsCh8(const COLORDATA *cd, int n) {
    return cd->ChannelNum == n && cd->ChannelBitDepth == 8 && !cd->FloatTypeFlag;
}

// A special pair: computes the destination value for one source pixel, which the caller writes in
// the destination's byte count.
typedef uint32_t (*PairFn)(const Conv &, const uint8_t *);

uint32_t Pair565ToRGB(const Conv &, const uint8_t *s) {
    uint32_t v = ReadLE(s, 2);
    // Each channel moves to the top of its byte with the low bits zero, so 0xFFFF gives
    // 0x00F8FCF8; the top byte stays 0.
    return (((v >> 11) & 0x1F) << 19) | (((v >> 5) & 0x3F) << 10) | ((v & 0x1F) << 3);
}
uint32_t PairA1555ToABGR(const Conv &, const uint8_t *s) {
    uint32_t v = ReadLE(s, 2);
    // The alpha bit becomes a full or empty alpha byte, and red goes to the low byte.
    return (((v >> 10) & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | ((v & 0x1F) << 19) |
           ((v & 0x8000) ? 0xFF000000u : 0);
}
uint32_t PairX555To565(const Conv &, const uint8_t *s) {
    uint32_t v = ReadLE(s, 2);
    uint32_t g5 = (v >> 5) & 0x1F;
    // Green is widened from 5 to 6 bits as 2g plus its low bit: 31 becomes 63, 1 becomes 3, and 0
    // stays 0.
    return (((v >> 10) & 0x1F) << 11) | ((2 * g5 + (g5 & 1)) << 5) | (v & 0x1F);
}
uint32_t Pair565ToX555(const Conv &, const uint8_t *s) {
    uint32_t v = ReadLE(s, 2);
    // Green drops its lowest bit; red and blue move unchanged.
    return (((v >> 11) & 0x1F) << 10) | (((v >> 6) & 0x1F) << 5) | (v & 0x1F);
}
uint32_t PairCopy32(const Conv &, const uint8_t *s) {
    // ARGB8 to XRGB8 copies the value, alpha byte included.
    return ReadLE(s, 4);
}
uint32_t PairCh1ToCh1(const Conv &, const uint8_t *s) {
    return s[0];
}
uint32_t PairCh1To32(const Conv &, const uint8_t *s) {
    // The grey byte fills all four bytes, alpha included: 0x80 gives 0x80808080.
    return s[0] * 0x01010101u;
}
uint32_t PairCh1ToCh2(const Conv &, const uint8_t *s) {
    // One 8-bit channel into two: the byte is written twice.
    return s[0] * 0x0101u;
}
uint32_t PairCh2ToCh2(const Conv &, const uint8_t *s) {
    return ReadLE(s, 2);
}
uint32_t PairCh2To32(const Conv &, const uint8_t *s) {
    // Two 8-bit channels into a 32-bit value: the pair is written twice.
    return ReadLE(s, 2) * 0x00010001u;
}

// Transparent-to-alpha pairs: the source in its own form against the
// transparent colour in the same form.
uint32_t PairKeyed(const Conv &c, const uint8_t *s) {
    uint32_t r, g, b;
    bool transparent;
    uint32_t t = c.transColor & 0xFFFFFF;
    if (c.srcBytes == 1) {
        uint32_t v = PaletteValue(c.src, *s) & 0xFFFFFF;
        transparent = v == t;
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    } else if (c.srcBytes == 3) {
        uint32_t v = ReadLE(s, 3);
        transparent = v == t;
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    } else {
        // Only 565 reaches this branch. The match uses the top 5 bits of red, green and blue
        // against the matching bits of transColor, while the output keeps green's sixth bit until
        // a 5-bit A1555 write drops it.
        uint32_t v = ReadLE(s, 2);
        uint32_t r5 = (v >> 11) & 0x1F, g5 = (v >> 6) & 0x1F, b5 = v & 0x1F;
        transparent = r5 == ((t >> 19) & 0x1F) && g5 == ((t >> 11) & 0x1F) && b5 == ((t >> 3) & 0x1F);
        r = r5 << 3, g = ((v >> 5) & 0x3F) << 2, b = b5 << 3;
    }
    const COLORDATA *d = c.dst;
    // A1555 destination: each colour keeps its top 5 bits, and the alpha bit is set unless the
    // pixel matched.
    if (d->ColorBitDepth == 16)
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | (transparent ? 0 : 0x8000u);
    uint32_t a = transparent ? 0 : 0xFF000000u;
    // ARGB8 or ABGR8 destination, with alpha 0 for a matching pixel and 0xFF otherwise.
    if (IsABGR32(d)) return a | (b << 16) | (g << 8) | r;
    return a | (r << 16) | (g << 8) | b;
}

// Picks a special pair for the two layouts, or returns null. Mirror, colour key, black,
// red-to-alpha and an alpha image each rule out every pair. With transparent-to-alpha, only
// PairKeyed can be chosen, for palette, RGB8 or 565 sources into A1555, ARGB8 or ABGR8.
PairFn FindPair(const Conv &c) {
    const COLORDATA *s = c.src, *d = c.dst;
    bool options = c.mirror || c.key || c.black || c.r2a || c.useAlphaImg;
    if (options) return nullptr;
    if (c.tta) {
        if ((IsPalette8(s) || IsRGB24(s) || Is565(s)) && (IsA1555(d) || IsARGB32(d) || IsABGR32(d)))
            return PairKeyed;
        return nullptr;
    }
    if (Is565(s) && (IsRGB24(d) || IsXRGB32(d))) return Pair565ToRGB;
    if (IsA1555(s) && IsABGR32(d)) return PairA1555ToABGR;
    if (IsX555(s) && Is565(d)) return PairX555To565;
    if (Is565(s) && IsX555(d)) return Pair565ToX555;
    if (IsARGB32(s) && IsXRGB32(d)) return PairCopy32;
    if (IsCh8(s, 1) && IsCh8(d, 1)) return PairCh1ToCh1;
    if (IsCh8(s, 1) && (IsARGB32(d) || IsABGR32(d))) return PairCh1To32;
    if (IsCh8(s, 1) && IsCh8(d, 2)) return PairCh1ToCh2;
    if (IsCh8(s, 2) && IsCh8(d, 2)) return PairCh2ToCh2;
    if (IsCh8(s, 2) && (IsARGB32(d) || IsABGR32(d))) return PairCh2To32;
    return nullptr;
}

// Fast path for packed sources of up to 8 bits per channel into packed
// destinations without per-pixel options: each channel's contribution to the
// destination value is looked up by its raw value. The tables hold exactly
// what the per-pixel rule computes.
struct ChannelTables {
    // For each channel, the finished contribution of every raw source value, already shifted and
    // masked into the destination.
    uint32_t t[4][256];
    // Bits ORed into every output: the destination's NoneMask and, when the source has no alpha,
    // the constant destination alpha.
    uint32_t pad;
    bool alpha; // the alpha table contributes
};

// Converts the rectangle with one lookup per channel per pixel. The template parameters fix the
// byte counts, the alpha lookup and mirroring at compile time, so the inner loop makes no
// per-pixel choices.
template <int SB, int DB, bool ALPHA, bool MIRROR>
void TableLoop(const Conv &c, const ChannelTables &tab, uint8_t *dest, int destPitch, const uint8_t *src,
               int srcPitch, int w, int h) {
    // Everything the loop reads is copied into locals: the byte stores below
    // could otherwise alias them and force reloads.
    const uint32_t m0 = c.sm[0], m1 = c.sm[1], m2 = c.sm[2], m3 = c.sm[3];
    const int s0 = c.ss[0], s1 = c.ss[1], s2 = c.ss[2], s3 = c.ss[3];
    const uint32_t pad = tab.pad;
    uint32_t t0[256], t1[256], t2[256], t3[256];
    std::memcpy(t0, tab.t[0], sizeof t0);
    std::memcpy(t1, tab.t[1], sizeof t1);
    std::memcpy(t2, tab.t[2], sizeof t2);
    std::memcpy(t3, tab.t[3], sizeof t3);
    for (int y = 0; y < h; y++) {
        const uint8_t *s = src + (size_t)y * srcPitch;
        uint8_t *d = dest + (size_t)y * destPitch;
        for (int x = 0; x < w; x++) {
            uint32_t v;
            if (SB == 4) {
                std::memcpy(&v, s + x * 4, 4);
            } else if (SB == 2) {
                uint16_t v16;
                std::memcpy(&v16, s + x * 2, 2);
                v = v16;
            } else {
                // 3-byte pixels have no native integer type and go through ReadLE.
                v = ReadLE(s + x * SB, SB);
            }
            uint32_t o = pad | t0[(v & m0) >> s0] | t1[(v & m1) >> s1] | t2[(v & m2) >> s2];
            if (ALPHA) o |= t3[(v & m3) >> s3];
            // Mirroring writes each row from its right end.
            const int dx = MIRROR ? w - 1 - x : x;
            if (DB == 4) {
                std::memcpy(d + dx * 4, &o, 4);
            } else if (DB == 2) {
                uint16_t o16 = (uint16_t)o;
                std::memcpy(d + dx * 2, &o16, 2);
            } else {
                // 3-byte destinations take the low 3 bytes of the value.
                WriteLE(d + dx * DB, DB, o);
            }
        }
    }
}

template <int SB, int DB>
void TableLoopFor(const Conv &c, const ChannelTables &tab, uint8_t *dest, int destPitch, const uint8_t *src,
                  int srcPitch, int w, int h) {
    // Picks one of the four instantiations from the alpha and mirror flags.
    if (tab.alpha) {
        if (c.mirror)
            TableLoop<SB, DB, true, true>(c, tab, dest, destPitch, src, srcPitch, w, h);
        else
            TableLoop<SB, DB, true, false>(c, tab, dest, destPitch, src, srcPitch, w, h);
    } else {
        if (c.mirror)
            TableLoop<SB, DB, false, true>(c, tab, dest, destPitch, src, srcPitch, w, h);
        else
            TableLoop<SB, DB, false, false>(c, tab, dest, destPitch, src, srcPitch, w, h);
    }
}

// Arithmetic fast paths for the commonest pairs; both compute exactly what
// the per-pixel rule computes, in a form the compiler can vectorise.
//
// 32-bit sources with 8-bit channels into 16 or 32-bit destinations whose
// channels are at most 8 bits wide: narrowing is a plain shift.
template <int DB>
void NarrowLoop(const Conv &c, uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int w, int h,
                uint32_t pad) {
    // Each source channel is 8 bits wide at ss; shifting by ss + 8 - dw leaves its top dw bits at
    // the bottom. For ARGB8 into 565, red shifts by 16 + 3 = 19, is masked to 31 and moves to bit
    // 11.
    int rs = c.ss[0] + 8 - c.dw[0], gs = c.ss[1] + 8 - c.dw[1], bs = c.ss[2] + 8 - c.dw[2];
    uint32_t rm = MaxOf(c.dw[0]), gm = MaxOf(c.dw[1]), bm = MaxOf(c.dw[2]);
    int rd = c.ds[0], gd = c.ds[1], bd = c.ds[2];
    bool alpha = c.srcAlpha && c.dw[3] != 0;
    // Without an alpha to carry the alpha term is (v >> 0) & 0: nothing.
    int as = alpha ? c.ss[3] + 8 - c.dw[3] : 0, ad = alpha ? c.ds[3] : 0;
    uint32_t am = alpha ? MaxOf(c.dw[3]) : 0;
    for (int y = 0; y < h; y++) {
        const uint8_t *s = src + (size_t)y * srcPitch;
        uint8_t *d = dest + (size_t)y * destPitch;
        for (int x = 0; x < w; x++) {
            uint32_t v;
            std::memcpy(&v, s + x * 4, 4);
            uint32_t o = pad | (((v >> rs) & rm) << rd) | (((v >> gs) & gm) << gd) |
                         (((v >> bs) & bm) << bd) | (((v >> as) & am) << ad);
            if (DB == 2) {
                uint16_t o16 = (uint16_t)o;
                std::memcpy(d + x * 2, &o16, 2);
            } else {
                std::memcpy(d + x * 4, &o, 4);
            }
        }
    }
}

// Widening with the maximum kept: v * 2^d + v * (2^d - 1) / (2^w - 1).
// The division by 2^W - 1 is done as (x + 1 + (x >> W)) >> W, exact for
// every x = v * (2^d - 1) with v below 2^W.
template <int W> inline uint32_t Widen8(uint32_t v) {
    // For W = 5 and v = 31, x = 217 and (217 + 1 + 6) >> 5 = 7, so the result is 248 + 7 = 255. v
    // = 16 gives 128 + 3 = 131, as Rescale does.
    const uint32_t x = v * ((1u << (8 - W)) - 1);
    return (v << (8 - W)) + ((x + 1 + (x >> W)) >> W);
}

// 16-bit 5-6-5 or x-5-5-5 sources without alpha into 32-bit destinations
// with 8-bit channels at bits 16, 8 and 0 (XRGB8 and ARGB8).
template <int RW, int GW, int BW>
void WidenLoop(uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int w, int h, uint32_t pad) {
    // Red sits above green and blue, and green above blue.
    constexpr int RS = GW + BW, GS = BW;
    for (int y = 0; y < h; y++) {
        const uint8_t *s = src + (size_t)y * srcPitch;
        uint8_t *d = dest + (size_t)y * destPitch;
        for (int x = 0; x < w; x++) {
            uint16_t v16;
            std::memcpy(&v16, s + x * 2, 2);
            uint32_t v = v16;
            // The results land at bits 16, 8 and 0; pad adds NoneMask and any constant alpha.
            uint32_t o = pad | (Widen8<RW>((v >> RS) & ((1u << RW) - 1)) << 16) |
                         (Widen8<GW>((v >> GS) & ((1u << GW) - 1)) << 8) | Widen8<BW>(v & ((1u << BW) - 1));
            std::memcpy(d + x * 4, &o, 4);
        }
    }
}

// Runs one of the two arithmetic loops when the layouts fit them and returns true. Returning false
// leaves the rectangle untouched for the table or per-pixel paths. Only packed layouts with no
// options and no active dither qualify, and the destination must have all three colour channels.
bool ArithmeticConvert(Conv &c, uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int w,
                       int h) {
    if (c.src->ChannelNum != 0 || c.dst->ChannelNum != 0 || c.mirror) return false;
    if (c.key || c.tta || c.useAlphaImg || c.black || c.r2a || c.ditherActive) return false;
    for (int i = 0; i < 3; i++)
        if (c.dw[i] == 0) return false;
    // A destination alpha without a source alpha is the constant maximum, placed once in pad.
    uint32_t destAlphaFull = c.dw[3] && !c.srcAlpha ? (MaxOf(c.dw[3]) << c.ds[3]) & c.dm[3] : 0;
    uint32_t pad = ((c.dstBytes == 2 || c.dstBytes == 4) ? c.dst->NoneMask : 0) | destAlphaFull;
    // 32-bit sources with 8-bit colour channels, plus an 8-bit alpha when alpha is carried, into
    // destinations no wider than 8 bits per channel.
    if (c.srcBytes == 4 && (c.dstBytes == 2 || c.dstBytes == 4)) {
        for (int i = 0; i < 3; i++)
            if (c.sw[i] != 8 || c.dw[i] > 8) return false;
        if (c.srcAlpha && c.dw[3] != 0 && (c.sw[3] != 8 || c.dw[3] > 8)) return false;
        if (c.dstBytes == 2)
            NarrowLoop<2>(c, dest, destPitch, src, srcPitch, w, h, pad);
        else
            NarrowLoop<4>(c, dest, destPitch, src, srcPitch, w, h, pad);
        return true;
    }
    // 16-bit sources whose blue is 5 bits at bit 0, with green at bit 5 and 5-bit red directly
    // above green, into 8-bit red, green and blue at bits 16, 8 and 0. Green's width then picks
    // 5-6-5 or x-5-5-5.
    if (c.srcBytes == 2 && c.dstBytes == 4 && !c.srcAlpha && c.dw[0] == 8 && c.dw[1] == 8 && c.dw[2] == 8 &&
        c.ds[0] == 16 && c.ds[1] == 8 && c.ds[2] == 0 && c.sw[0] == 5 && c.sw[2] == 5 && c.ss[2] == 0 &&
        c.ss[1] == 5 && c.ss[0] == 5 + c.sw[1]) {
        if (c.sw[1] == 6)
            WidenLoop<5, 6, 5>(dest, destPitch, src, srcPitch, w, h, pad);
        else if (c.sw[1] == 5)
            WidenLoop<5, 5, 5>(dest, destPitch, src, srcPitch, w, h, pad);
        else
            return false;
        return true;
    }
    return false;
}

bool TableConvert(Conv &c, uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int w, int h) {
    // Requires packed layouts of 2 to 4 bytes on both sides and no options or active dither. No
    // source channel may be wider than 8 bits, so that a 256-entry table covers it.
    if (c.src->ChannelNum != 0 || c.dst->ChannelNum != 0 || c.srcBytes < 2 || c.dstBytes < 2) return false;
    if (c.key || c.tta || c.useAlphaImg || c.black || c.r2a || c.ditherActive) return false;
    for (int i = 0; i < 4; i++)
        if (c.sw[i] > 8) return false;
    // Rectangles of fewer than 4096 pixels are left to the per-pixel rule.
    if ((int64_t)w * h < 4096) return false;
    ChannelTables tab;
    for (int i = 0; i < 4; i++) {
        for (uint32_t v = 0; v < 256; v++) {
            if (i == 3) {
                // Index v is masked to the channel's width first, so entries beyond its range
                // repeat lower ones; the loop's masked lookups never reach them.
                uint32_t a = c.srcAlpha ? Rescale(v & MaxOf(c.sw[3]), c.sw[3], c.dw[3]) : MaxOf(c.dw[3]);
                tab.t[i][v] = c.dw[3] ? (a << c.ds[3]) & c.dm[3] : 0;
            } else {
                tab.t[i][v] =
                    c.dw[i] ? (Rescale(v & MaxOf(c.sw[i]), c.sw[i], c.dw[i]) << c.ds[i]) & c.dm[i] : 0;
            }
        }
    }
    tab.pad = (c.dstBytes == 2 || c.dstBytes == 4) ? c.dst->NoneMask : 0;
    // A destination alpha without a source alpha is a constant.
    tab.alpha = c.srcAlpha && c.dw[3] != 0;
    // Without a source alpha every alpha entry is the same constant, so it goes into pad, and
    // tab.alpha keeps the loop from looking it up.
    if (!c.srcAlpha) tab.pad |= tab.t[3][0];
    // srcBytes * 8 + dstBytes is unique for byte counts of 2 to 4 on each side, and every such
    // combination has a case.
    switch (c.srcBytes * 8 + c.dstBytes) {
    case 4 * 8 + 2:
        TableLoopFor<4, 2>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 2 * 8 + 4:
        TableLoopFor<2, 4>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 4 * 8 + 4:
        TableLoopFor<4, 4>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 2 * 8 + 2:
        TableLoopFor<2, 2>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 3 * 8 + 2:
        TableLoopFor<3, 2>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 3 * 8 + 4:
        TableLoopFor<3, 4>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 4 * 8 + 3:
        TableLoopFor<4, 3>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 2 * 8 + 3:
        TableLoopFor<2, 3>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    case 3 * 8 + 3:
        TableLoopFor<3, 3>(c, tab, dest, destPitch, src, srcPitch, w, h);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

// Converts the srcRect rectangle of the source into the destination at destX, destY, trying the
// numbered cases in order; the first case that applies finishes the call. Returns -1 for an empty
// rectangle or an unsupported 4-bit copy, the largest index copied for a plain palette copy, and 0
// otherwise. The alpha image, when given, is read at the same coordinates as the source.
int ConvertPixelFormatBlt(void *destPixels, int destPitch, const COLORDATA *destColorData,
                          const void *srcPixels, int srcPitch, const COLORDATA *srcColorData,
                          const void *alphaPixels, int alphaPitch, const COLORDATA *alphaColorData, int destX,
                          int destY, const RECT *srcRect, int mirrorFlag, int transToAlphaFlag,
                          uint32_t transColor, int ditherMode, int blackFlag, int redToAlphaFlag,
                          int colorKeyFlag, int paletteRemapFlag) {
    const int w = srcRect->right - srcRect->left;
    const int h = srcRect->bottom - srcRect->top;
    // Rectangles are not clipped here; the rectangle and the destination position must fit both
    // buffers.
    if (w <= 0 || h <= 0) return -1;
    const COLORDATA *dst = destColorData, *src = srcColorData;

    Conv c;
    // Zeroes the carries, the key values and ttaRGB, along with everything else not set below.
    std::memset(&c, 0, sizeof c);
    c.dst = dst;
    c.src = src;
    c.alp = alphaColorData;
    c.dstBytes = dst->PixelByte;
    c.srcBytes = src->PixelByte;
    c.alpBytes = alphaColorData ? alphaColorData->PixelByte : 0;
    c.dstAlpha = ColorData_HasAlpha(dst);
    c.srcAlpha = ColorData_HasAlpha(src);
    bool haveAlphaImg = alphaPixels != nullptr && alphaColorData != nullptr;
    // Whether something already supplies the destination alpha: an alpha image or the source's own
    // alpha.
    bool alphaSource = c.dstAlpha && (haveAlphaImg || c.srcAlpha);
    // The alpha image is used only when the destination has alpha and the source has none.
    c.useAlphaImg = c.dstAlpha && !c.srcAlpha && haveAlphaImg;
    c.r2a = redToAlphaFlag == 1;
    // Transparent-to-alpha applies only when the destination has an alpha that no other source
    // fills and red-to-alpha is off.
    c.tta = transToAlphaFlag != 0 && c.dstAlpha && !alphaSource && !c.r2a;
    c.black = blackFlag != 0;
    c.mirror = mirrorFlag != 0;
    // The colour key is dropped when mirroring.
    c.key = colorKeyFlag != 0 && !c.mirror;
    c.dither = ditherMode;
    c.transColor = transColor;
    Masks(dst, c.dm);
    Masks(src, c.sm);
    Widths(dst, c.dw, c.ds);
    Widths(src, c.sw, c.ss);

    const uint8_t *srcBase =
        (const uint8_t *)srcPixels + (size_t)srcRect->top * srcPitch + (size_t)srcRect->left * c.srcBytes;
    const uint8_t *alphaBase = haveAlphaImg
                                   ? (const uint8_t *)alphaPixels + (size_t)srcRect->top * alphaPitch +
                                         (size_t)srcRect->left * c.alpBytes
                                   : nullptr;
    // destX and destY are destination pixel coordinates, scaled here by the destination's byte
    // count.
    uint8_t *destBase = (uint8_t *)destPixels + (size_t)destY * destPitch + (size_t)destX * c.dstBytes;

    // 1. 16-bit integer or float channels.
    if (IsChannel16OrFloat(dst) || IsChannel16OrFloat(src)) {
        // Identical channel layouts with no alpha-changing option copy their rows as bytes. Any
        // other mix falls through to the pairs and the per-pixel rule.
        bool same = dst->ChannelNum == src->ChannelNum && dst->ChannelBitDepth == src->ChannelBitDepth &&
                    dst->FloatTypeFlag == src->FloatTypeFlag && dst->PixelByte == src->PixelByte;
        if (same && !c.tta && !c.useAlphaImg && !c.black && !c.r2a) {
            for (int y = 0; y < h; y++)
                std::memcpy(destBase + (size_t)y * destPitch, srcBase + (size_t)y * srcPitch,
                            (size_t)w * c.srcBytes);
            return 0;
        }
    } else if (dst->ChannelNum == 0 && dst->ColorBitDepth == 4) {
        // 2. Two pixels to a byte: the first in the low nibble.
        if (c.srcBytes != 1 || src->ChannelNum != 0 || (destX & 1)) return -1;
        // The 4-bit case needs 1-byte packed sources and an even destX, so that destX / 2 lands on
        // a whole byte. Indices 0x03 and 0x0A become the byte 0xA3, and an odd last pixel writes
        // its source byte as it stands.
        uint8_t *drow = (uint8_t *)destPixels + (size_t)destY * destPitch + destX / 2;
        for (int y = 0; y < h; y++) {
            const uint8_t *s = srcBase + (size_t)y * srcPitch;
            uint8_t *d = drow + (size_t)y * destPitch;
            int x = 0;
            for (; x + 1 < w; x += 2)
                *d++ = (uint8_t)((s[x] & 0xF) | ((s[x + 1] & 0xF) << 4));
            if (x < w) *d = s[x];
        }
        return 0;
    } else {
        bool src8 = IsPalette8(src), dst8 = IsPalette8(dst);
        // 3. Palette to palette through the colours.
        if (src8 && dst8 && paletteRemapFlag && !c.mirror &&
            std::memcmp(src->Palette, dst->Palette, sizeof src->Palette) != 0) {
            // Only differing palettes are remapped; equal ones fall through to the plain index
            // copy of case 4.
            uint8_t map[256];
            // Each source index maps to the destination index that GetColorCodeByColorData gives
            // for its colour.
            for (int i = 0; i < 256; i++)
                map[i] = (uint8_t)GetColorCodeByColorData(dst, src->Palette[i].Red, src->Palette[i].Green,
                                                          src->Palette[i].Blue, src->Palette[i].Alpha);
            for (int y = 0; y < h; y++) {
                const uint8_t *s = srcBase + (size_t)y * srcPitch;
                uint8_t *d = destBase + (size_t)y * destPitch;
                for (int x = 0; x < w; x++)
                    d[x] = map[s[x]];
            }
            return 0;
        }
        // 4. Into a palette.
        if (dst8) {
            if (src8 && !c.mirror && !c.black && !c.r2a && !c.key) {
                // A plain index copy that also returns the highest index seen, or 0 when every
                // index is 0.
                int maxIndex = 0;
                for (int y = 0; y < h; y++) {
                    const uint8_t *s = srcBase + (size_t)y * srcPitch;
                    uint8_t *d = destBase + (size_t)y * destPitch;
                    std::memcpy(d, s, (size_t)w);
                    for (int x = 0; x < w; x++)
                        if (s[x] > maxIndex) maxIndex = s[x];
                }
                return maxIndex;
            }
            if (!c.r2a && !c.mirror) {
                // Packed 2 to 4-byte sources are matched by colour code, with each channel passed
                // as its raw value at the source's width rather than scaled to 8 bits. Other
                // sources return 0 without writing.
                if (src->ChannelNum != 0 || (c.srcBytes != 2 && c.srcBytes != 3 && c.srcBytes != 4)) return 0;
                for (int y = 0; y < h; y++) {
                    const uint8_t *s = srcBase + (size_t)y * srcPitch;
                    uint8_t *d = destBase + (size_t)y * destPitch;
                    for (int x = 0; x < w; x++, s += c.srcBytes) {
                        uint32_t v = ReadLE(s, c.srcBytes);
                        d[x] = (uint8_t)GetColorCodeByColorData(
                            dst, (int)((v & c.sm[0]) >> c.ss[0]), (int)((v & c.sm[1]) >> c.ss[1]),
                            (int)((v & c.sm[2]) >> c.ss[2]), (int)((v & c.sm[3]) >> c.ss[3]));
                    }
                }
                return 0;
            }
        } else if (SamePacked(src, dst) && !c.tta && !c.useAlphaImg && !c.black && !c.r2a) {
            // 5. Same layout.
            const int bpp = c.srcBytes;
            // Keying compares the pixel's own bytes with the low bytes of transColor; 4-byte
            // pixels compare all 32 bits, alpha included.
            uint32_t keyMask = bpp == 3 ? 0xFFFFFF : bpp == 2 ? 0xFFFF : 0xFFFFFFFF;
            for (int y = 0; y < h; y++) {
                const uint8_t *s = srcBase + (size_t)y * srcPitch;
                uint8_t *d = destBase + (size_t)y * destPitch;
                if (!c.mirror && !c.key) {
                    std::memcpy(d, s, (size_t)w * bpp);
                } else if (c.mirror) {
                    for (int x = 0; x < w; x++)
                        std::memcpy(d + (size_t)(w - 1 - x) * bpp, s + (size_t)x * bpp, bpp);
                } else {
                    // Keyed pixels leave the destination as it was.
                    for (int x = 0; x < w; x++)
                        if ((ReadLE(s + x * bpp, bpp) & keyMask) != (transColor & keyMask))
                            std::memcpy(d + x * bpp, s + x * bpp, bpp);
                }
            }
            return 0;
        } else if (c.key && IsXRGB32(src) && IsARGB32(dst) && !c.black && !c.r2a && !c.useAlphaImg) {
            // 6. Colour key from XRGB8 to ARGB8.
            for (int y = 0; y < h; y++) {
                const uint8_t *s = srcBase + (size_t)y * srcPitch;
                uint8_t *d = destBase + (size_t)y * destPitch;
                for (int x = 0; x < w; x++) {
                    uint32_t v = ReadLE(s + x * 4, 4);
                    // Colour-keyed XRGB8 pixels leave the destination alone, and the rest are
                    // written with alpha 0xFF.
                    if ((v & 0xFFFFFF) != (transColor & 0xFFFFFF)) WriteLE(d + x * 4, 4, v | 0xFF000000u);
                }
            }
            return 0;
        } else if (c.tta && src->ChannelNum == 0 && c.srcBytes >= 2 &&
                   src->ColorBitDepth == dst->ColorBitDepth && src->RedMask == dst->RedMask &&
                   src->GreenMask == dst->GreenMask && src->BlueMask == dst->BlueMask && !c.black && !c.key) {
            // 7. Transparent-to-alpha between layouts with the same colour bits.
            uint32_t rgbMask = dst->RedMask | dst->GreenMask | dst->BlueMask;
            // The transparent colour is converted into the destination layout and cut to its
            // colour bits. Because the masks are shared, these are the same bits in the source.
            uint32_t keyValue = GetColorCodeByColorData(dst, (transColor >> 16) & 0xFF,
                                                        (transColor >> 8) & 0xFF, transColor & 0xFF, 255) &
                                rgbMask;
            const int bpp = c.srcBytes;
            for (int y = 0; y < h; y++) {
                const uint8_t *s = srcBase + (size_t)y * srcPitch;
                uint8_t *d = destBase + (size_t)y * destPitch;
                for (int x = 0; x < w; x++) {
                    uint32_t v = ReadLE(s + x * bpp, bpp);
                    // Colour bits, and any bits outside the masks, come from the source, and the
                    // alpha bits are all set unless the colour matches. An ARGB8 pixel 0x12FF00FF
                    // with transColor 0xFF00FF becomes 0x00FF00FF.
                    uint32_t out = (v & ~dst->AlphaMask) | ((v & rgbMask) == keyValue ? 0 : dst->AlphaMask);
                    int dx = c.mirror ? w - 1 - x : x;
                    WriteLE(d + dx * bpp, bpp, out);
                }
            }
            return 0;
        }
    }

    // 8. The special pairs.
    if (PairFn pair = FindPair(c)) {
        // Channel pictures into the same layout (a movie's planes, every
        // picture) and 32-bit pictures into the same layout without alpha
        // (a movie's pictures on Direct3D 9) are their rows as they are.
        if (CONVERT.FastPaths && (pair == PairCh1ToCh1 || pair == PairCh2ToCh2 || pair == PairCopy32) &&
            c.srcBytes == c.dstBytes) {
            for (int y = 0; y < h; y++)
                std::memcpy(destBase + (size_t)y * destPitch, srcBase + (size_t)y * srcPitch,
                            (size_t)w * c.srcBytes);
            return 0;
        }
        // The remaining pairs compute each destination value from one source pixel.
        for (int y = 0; y < h; y++) {
            const uint8_t *s = srcBase + (size_t)y * srcPitch;
            uint8_t *d = destBase + (size_t)y * destPitch;
            for (int x = 0; x < w; x++, s += c.srcBytes, d += c.dstBytes)
                WriteLE(d, c.dstBytes, pair(c, s));
        }
        return 0;
    }

    // 9. The per-pixel rule.
    if (c.key && src->ChannelNum == 0) {
        // For packed sources the key is a raw pixel value in the source layout, not an RGB colour:
        // every channel bit is compared, and bits outside the masks are ignored.
        c.keyMask = c.sm[0] | c.sm[1] | c.sm[2] | c.sm[3];
        if (c.srcBytes == 1) {
            // Palette sources compare the entry's colour bytes with the low 24 bits of transColor.
            c.keyMask = 0xFFFFFF;
            c.keyValue = transColor & 0xFFFFFF;
        } else {
            // transColor is cut to the source depth and then to the channel bits.
            c.keyValue = transColor & MaxOf(src->ColorBitDepth) & c.keyMask;
        }
    }
    if (c.tta && src->ChannelNum == 0) {
        // Here the transparent colour is an RGB value. For packed sources it is turned into the
        // source layout and split into raw channels, so MatchesTransparent compares at the
        // source's own widths; palette sources keep its 8-bit bytes.
        uint32_t k = c.srcBytes == 1
                         ? transColor & 0xFFFFFF
                         : GetColorCodeByColorData(src, (transColor >> 16) & 0xFF, (transColor >> 8) & 0xFF,
                                                   transColor & 0xFF, 255);
        if (c.srcBytes == 1) {
            c.ttaRGB[0] = (k >> 16) & 0xFF;
            c.ttaRGB[1] = (k >> 8) & 0xFF;
            c.ttaRGB[2] = k & 0xFF;
        } else {
            for (int i = 0; i < 3; i++)
                c.ttaRGB[i] = (k & c.sm[i]) >> c.ss[i];
        }
    }
    // Dithering is turned on only when a width changes: red or green between the two layouts, or
    // the alpha image's red against the destination alpha.
    c.ditherActive = c.dither != 0 && dst->ChannelNum == 0 && src->ChannelNum == 0 &&
                     (src->RedWidth != dst->RedWidth || src->GreenWidth != dst->GreenWidth ||
                      (c.useAlphaImg && alphaColorData->RedWidth != dst->AlphaWidth));
    // Palette sources have 8-bit channels, so dithering is active whenever the destination's red
    // or green is not 8 bits wide.
    if (c.srcBytes == 1 && src->ChannelNum == 0) {
        // palette entries are 8 bits per channel
        c.ditherActive =
            c.dither != 0 && dst->ChannelNum == 0 && (dst->RedWidth != 8 || dst->GreenWidth != 8);
    }

    // The fast paths, chosen once for the whole rectangle: a row loop of a common pair, else arithmetic
    // or table loops for other packed layouts. Each gives exactly what the per-pixel rule below gives.
    if (CONVERT.FastPaths) {
        // The row loops cover only conversions with no options at all.
        const bool plain =
            !c.key && !c.tta && !c.useAlphaImg && !c.black && !c.r2a && !c.ditherActive && !c.mirror;
        // Convert_ChooseRow gives a row routine for the layout pair, or null when it has none.
        if (CONVERT_ROW row = plain ? Convert_ChooseRow(src, dst) : nullptr) {
            for (int y = 0; y < h; y++)
                row(destBase + (size_t)y * destPitch, srcBase + (size_t)y * srcPitch, w);
            return 0;
        }
        // The arithmetic loops are tried only on rectangles of 4096 pixels or more; TableConvert
        // applies the same bound itself.
        if ((int64_t)w * h >= 4096 && ArithmeticConvert(c, destBase, destPitch, srcBase, srcPitch, w, h))
            return 0;
        if (TableConvert(c, destBase, destPitch, srcBase, srcPitch, w, h)) return 0;
    }

    // The per-pixel rule. The col and row passed to PerPixel are source coordinates within the
    // rectangle, so the ordered-dither pattern follows the source even when mirrored.
    for (int y = 0; y < h; y++) {
        const uint8_t *s = srcBase + (size_t)y * srcPitch;
        const uint8_t *a = alphaBase ? alphaBase + (size_t)y * alphaPitch : nullptr;
        uint8_t *d = destBase + (size_t)y * destPitch;
        for (int x = 0; x < w; x++) {
            int dx = c.mirror ? w - 1 - x : x;
            PerPixel(c, s + (size_t)x * c.srcBytes, a ? a + (size_t)x * c.alpBytes : nullptr,
                     d + (size_t)dx * c.dstBytes, x, y);
        }
    }
    return 0;
}
