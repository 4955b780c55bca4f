// The per-pixel rules of software drawing, written once and shared by every
// routine that writes software pixels: the 1:1 blit, the box fill, lines,
// circles, the scaled blit, triangles and the rotated blit.
//
// A routine decides its whole variant once (SoftRule), then runs one loop per
// (format, source kind, blend rule, blend image) in which each pixel is
// decoded (Soft_Decode), tested (Soft_Form) and written (Soft_Apply). Every
// rounding here is deliberate: the results are fixed to the bit, including
// the places where two forms of one mode differ by a step.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/memimg.h"

// Blend rules. The public modes keep their numbers; the 1:1 blit's fast forms
// have rule numbers of their own because their results differ.
enum {
    SOFT_RULE_COPY = 0,
    SOFT_RULE_MIX = 1,
    SOFT_RULE_ADD = 2,
    SOFT_RULE_SUB = 3,
    SOFT_RULE_MUL = 4,
    SOFT_RULE_INVMIX = 10,
    SOFT_RULE_MULMIX = 11,
    SOFT_RULE_HALF = 20,   // mode 1 at 128 in the 1:1 blit: halves summed
    SOFT_RULE_LERP63 = 21, // 16-bit mode 1 in the 1:1 blit: 64-step mix
    SOFT_RULE_ADDSAT = 22, // mode 2 at 255 in the 1:1 blit
    SOFT_RULE_SUBSAT = 23, // mode 3 at 255 in the 1:1 blit and the scaled blit
};

// Which routine asks: they treat a few cases differently.
enum SoftRoutine {
    SOFT_ROUTINE_SOLID,    // box, line, circle, flat triangle
    SOFT_ROUTINE_BLIT,     // 1:1 blit
    SOFT_ROUTINE_SCALED,   // scaled blit
    SOFT_ROUTINE_TRIANGLE, // textured triangle, rotated blit, quadrilateral
};

// Forms a pixel is drawn in.
enum { SOFT_SKIP = 0, SOFT_OPAQUE = 1, SOFT_ALPHA = 2 };

// Everything a draw decides once.
struct SoftRule {
    int Rule;                 // SOFT_RULE_*
    int Param;                // blend parameter 0-255
    const int32_t *ParamRow;  // MemImg_Mul255Table[Param]
    const int32_t *SignedRow; // MemImg_ParamMulTable[Param] + 255, indexed by a signed difference
    const uint8_t *Lerp;      // MemImg_Lerp63Table[Param >> 2]
    const int32_t *Bright[3]; // Mul255 rows for blue, green, red; unused without a bright colour
    bool HasBright;           // image sources only: solid colours are prepared beforehand
    bool HasBlend;
    bool HasAlpha;       // direct source whose alpha is used
    bool Trans;          // transparency flag
    bool AlphaZeroDraws; // the triangle's modes 4, 10, 11 never skip alpha 0
    bool FineGreen;      // 16-bit mode 11 alpha form keeps five more green bits
    bool Mmx;            // exact saturating bytes for SOFT_RULE_ADDSAT/SUBSAT
    uint32_t TransColor;
};

// A decoded source pixel: the value as stored (what a whole copy writes),
// its channels blue, green, red before the bright colour, its alpha and the
// value the transparent colour is compared with.
struct SoftTexel {
    uint32_t Raw;
    int C[3];
    int A;
    uint32_t Key;
};

// Low 24 bits all ones mean no bright colour, whatever the top byte.
inline bool Soft_BrightIsNone(uint32_t bright) {
    return (bright & 0xFFFFFF) == 0xFFFFFF;
}

// ---- Pixel formats ----------------------------------------------------------

struct SoftFmt32 {
    static constexpr int kBytes = 4;
    static constexpr bool k16 = false;
    static int Bits(int) { return 8; }
    static int Max(int) { return 255; }
    static uint32_t Load(const uint8_t *p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
    static void Split(uint32_t v, int c[3]) {
        c[0] = v & 0xFF;
        c[1] = (v >> 8) & 0xFF;
        c[2] = (v >> 16) & 0xFF;
    }
    // Writes blue, green and red; the fourth byte keeps its value. One
    // word store: byte stores after the channels' word writes stall.
    static void StoreChannels(uint8_t *p, const int c[3]) {
        Store(p, (Load(p) & 0xFF000000) | ((uint32_t)c[0] & 0xFF) | (((uint32_t)c[1] & 0xFF) << 8) |
                     (((uint32_t)c[2] & 0xFF) << 16));
    }
};

struct SoftFmt16 {
    static constexpr int kBytes = 2;
    static constexpr bool k16 = true;
    static int Bits(int ch) { return ch == 1 ? 6 : 5; }
    static int Max(int ch) { return ch == 1 ? 63 : 31; }
    static uint32_t Load(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
    static void Store(uint8_t *p, uint32_t v) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    }
    static void Split(uint32_t v, int c[3]) {
        c[0] = v & 0x1F;
        c[1] = (v >> 5) & 0x3F;
        c[2] = (v >> 11) & 0x1F;
    }
    static uint32_t Pack(const int c[3]) {
        return (uint32_t)c[0] | ((uint32_t)c[1] << 5) | ((uint32_t)c[2] << 11);
    }
    static void StoreChannels(uint8_t *p, const int c[3]) { Store(p, Pack(c)); }
};

// ---- Packed add and subtract ------------------------------------------------
// Three channels in one integer with guard bits: blue is exact, green and red
// work on their upper bits and take their lowest bit from an OR (add) or from
// the borrow below (subtract). The results are kept as they are.

inline uint32_t Soft_PackedAdd32(uint32_t d, uint32_t a) {
    uint32_t t = (d & 0x00FEFEFF) + (a & 0x00FEFEFF);
    uint32_t f = t & 0x01010100;
    return (f - (f >> 8)) | t | ((d | a) & 0x00010100);
}
inline uint32_t Soft_PackedSub32(uint32_t d, uint32_t s) {
    uint32_t t = (d | 0x01010100) - (s & 0xFEFEFEFF);
    uint32_t f = t & 0x01010100;
    return t & (f - (f >> 8));
}
inline uint32_t Soft_PackedAdd16(uint32_t d, uint32_t a) {
    d &= 0xFFFF;
    a &= 0xFFFF;
    uint32_t t = (d & 0xF7DEF7DF) + (a & 0xF7DEF7DF);
    uint32_t f = t & 0x08210820;
    return ((f - (f >> 5)) | t | ((d | a) & 0x0820)) & 0xFFFF;
}
inline uint32_t Soft_PackedSub16(uint32_t d, uint32_t s) {
    d &= 0xFFFF;
    s &= 0xFFFF;
    uint32_t t = (d | 0x08210820) - (s & 0xF7DEF7DF);
    uint32_t f = t & 0x08210820;
    return (t & (f - (f >> 5))) & 0xFFFF;
}
// The 1:1 blit's fast forms at parameter 255.
inline uint32_t Soft_SatAdd32(uint32_t d, uint32_t s) {
    uint32_t r = 0;
    for (int k = 0; k < 32; k += 8) {
        uint32_t v = ((d >> k) & 0xFF) + ((s >> k) & 0xFF);
        r |= (v > 255 ? 255 : v) << k;
    }
    return r;
}
inline uint32_t Soft_SatSub32(uint32_t d, uint32_t s) {
    uint32_t r = 0;
    for (int k = 0; k < 32; k += 8) {
        int v = (int)((d >> k) & 0xFF) - (int)((s >> k) & 0xFF);
        r |= (uint32_t)(v < 0 ? 0 : v) << k;
    }
    return r;
}
// Without the processor's byte instructions: the packed add loses its final
// OR term, the packed subtract masks the source with 0x00FEFEFF.
inline uint32_t Soft_PackedAddNoOr32(uint32_t d, uint32_t a) {
    uint32_t t = (d & 0x00FEFEFF) + (a & 0x00FEFEFF);
    uint32_t f = t & 0x01010100;
    return (f - (f >> 8)) | t;
}
inline uint32_t Soft_PackedSubMasked32(uint32_t d, uint32_t s) {
    uint32_t t = (d | 0x01010100) - (s & 0x00FEFEFF);
    uint32_t f = t & 0x01010100;
    return t & (f - (f >> 8));
}
inline uint32_t Soft_PackedAddNoOr16(uint32_t d, uint32_t a) {
    uint32_t t = ((d & 0xFFFF) & 0xF7DF) + ((a & 0xFFFF) & 0xF7DF);
    uint32_t f = t & 0x10820;
    return ((f - (f >> 5)) | t) & 0xFFFF;
}
// Two 16-bit pixels in one word (low half first in memory). The carry or
// borrow out of the word stands for the upper pixel's red; the upper pixel's
// blue takes the lower pixel's red guard bit as its lowest bit.
inline uint32_t Soft_PackedAddPair16(uint32_t d, uint32_t a) {
    uint64_t t = (uint64_t)(d & 0xF7DEF7DF) + (a & 0xF7DEF7DF);
    uint64_t f = t & 0x108210820ull;
    return (uint32_t)((f - (f >> 5)) | t);
}
inline uint32_t Soft_PackedSubPair16(uint32_t d, uint32_t s) {
    uint64_t t = ((uint64_t)d | 0x108210820ull) - (s & 0xF7DEF7DF);
    uint64_t f = t & 0x108210820ull;
    return (uint32_t)(t & (f - (f >> 5)));
}

// ---- Channel arithmetic ------------------------------------------------------

// d moved toward x by weight/2^shift, floored: (d*2^shift + (x-d)*weight) >> shift.
// The sum is never negative; 64 bits hold the four-factor products.
inline int Soft_Mix(int d, int x, int64_t weight, int shift) {
    return (int)((((int64_t)d << shift) + (int64_t)(x - d) * weight) >> shift);
}

// The toward-target mixes of modes 1, 10 and 11: the 16-bit form without
// blend image or alpha divides by 255 and truncates (signed table).
template <class F>
inline int Soft_MixParam(int d, int x, int w, int a, bool blend, bool alphaForm, const SoftRule &r) {
    int p = r.Param;
    if (!blend && !alphaForm) return F::k16 ? d + r.SignedRow[x - d] : Soft_Mix(d, x, p, 8);
    if (blend && alphaForm) return Soft_Mix(d, x, (int64_t)w * a * p, 24);
    return Soft_Mix(d, x, (int64_t)(blend ? w : a) * p, 16);
}

inline int Soft_Br(const SoftRule &r, int ch, int v) {
    return r.HasBright ? r.Bright[ch][v] : v;
}

// Blue, green and red of a 32-bit pixel each moved toward the target's by
// weight/2^shift, floored, in two wide lanes at once: the same results as
// Soft_Mix per channel (each lane holds d*(2^shift - weight) + x*weight, below
// 2^32). The fourth byte of d is kept.
inline uint32_t Soft_MixPacked32(uint32_t d, uint32_t x, uint32_t weight, int shift) {
    if (shift == 8) {
        // Lanes of 16 bits suffice: each sum stays below 255 * 256.
        const uint32_t keep8 = 256 - weight;
        const uint32_t rb = (((d & 0xFF00FF) * keep8 + (x & 0xFF00FF) * weight) >> 8) & 0xFF00FF;
        const uint32_t g = (((d & 0xFF00) * keep8 + (x & 0xFF00) * weight) >> 8) & 0xFF00;
        return (d & 0xFF000000) | rb | g;
    }
    const uint64_t keep = ((uint64_t)1 << shift) - weight;
    const uint64_t drb = (d & 0xFF) | ((uint64_t)(d & 0xFF0000) << 16),
                   xrb = (x & 0xFF) | ((uint64_t)(x & 0xFF0000) << 16);
    const uint64_t rb = ((drb * keep + xrb * weight) >> shift) & 0x000000FF000000FFull;
    const uint32_t g =
        (uint32_t)((((uint64_t)(d >> 8) & 0xFF) * keep + ((uint64_t)(x >> 8) & 0xFF) * weight) >> shift);
    return (d & 0xFF000000) | (uint32_t)rb | (uint32_t)(rb >> 16) | (g << 8);
}

// The texel's blue, green and red after the bright colour, packed.
inline uint32_t Soft_BrightPacked32(const SoftTexel &t, const SoftRule &r) {
    if (!r.HasBright) return t.Raw & 0xFFFFFF;
    return (uint32_t)r.Bright[0][t.C[0]] | ((uint32_t)r.Bright[1][t.C[1]] << 8) |
           ((uint32_t)r.Bright[2][t.C[2]] << 16);
}

// The toward-target mixes of modes 1, 10 and 11 on a whole 32-bit pixel:
// Soft_MixParam's weights for every channel at once.
template <bool BLEND>
inline uint32_t Soft_MixParam32(uint32_t d, uint32_t target, int w, int a, bool alphaForm,
                                const SoftRule &r) {
    const uint32_t p = (uint32_t)r.Param;
    if (BLEND && alphaForm) return Soft_MixPacked32(d, target, (uint32_t)w * (uint32_t)a * p, 24);
    if (BLEND || alphaForm) return Soft_MixPacked32(d, target, (uint32_t)(BLEND ? w : a) * p, 16);
    return Soft_MixPacked32(d, target, p, 8);
}

// ---- The rule of one pixel ---------------------------------------------------

// Writes the destination pixel at dp from texel t. w is the blend weight (used
// when BLEND), alphaForm says the source alpha is a factor.
template <class F, int RULE, bool BLEND>
inline void Soft_Apply(uint8_t *dp, const SoftTexel &t, int w, bool alphaForm, const SoftRule &r) {
    const int a = t.A;
    const uint32_t D = F::Load(dp);
    int d[3], out[3];
    if (RULE == SOFT_RULE_COPY) {
        if (!BLEND && !alphaForm) {
            if (!r.HasBright) {
                F::Store(dp, t.Raw);
                return;
            }
#pragma GCC unroll 3
            for (int ch = 0; ch < 3; ch++)
                out[ch] = r.Bright[ch][t.C[ch]];
            F::StoreChannels(dp, out);
            return;
        }
        if (!F::k16) {
            uint32_t x = Soft_BrightPacked32(t, r);
            if (BLEND && alphaForm)
                F::Store(dp, Soft_MixPacked32(D, x, (uint32_t)(w * a), 16));
            else
                F::Store(dp, Soft_MixPacked32(D, x, (uint32_t)(BLEND ? w : a), 8));
            return;
        }
        F::Split(D, d);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            int s = Soft_Br(r, ch, t.C[ch]);
            if (BLEND && alphaForm)
                out[ch] = Soft_Mix(d[ch], s, (int64_t)w * a, 16);
            else
                out[ch] = Soft_Mix(d[ch], s, BLEND ? w : a, 8);
        }
        F::StoreChannels(dp, out);
    } else if (RULE == SOFT_RULE_MIX || RULE == SOFT_RULE_INVMIX) {
        if (!F::k16) {
            SoftTexel x = t;
            if (RULE == SOFT_RULE_INVMIX) {
#pragma GCC unroll 3
                for (int ch = 0; ch < 3; ch++)
                    x.C[ch] = 255 - t.C[ch];
                x.Raw = ~t.Raw;
            }
            const uint32_t target = Soft_BrightPacked32(x, r);
            F::Store(dp, Soft_MixParam32<BLEND>(D, target, w, a, alphaForm, r));
            return;
        }
        F::Split(D, d);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            int s = RULE == SOFT_RULE_MIX ? Soft_Br(r, ch, t.C[ch]) : Soft_Br(r, ch, F::Max(ch) - t.C[ch]);
            out[ch] = Soft_MixParam<F>(d[ch], s, w, a, BLEND, alphaForm, r);
        }
        F::StoreChannels(dp, out);
    } else if (RULE == SOFT_RULE_MULMIX) {
        F::Split(D, d);
        if (!F::k16) {
            // The products, then the mix of mode 1 toward them.
            uint32_t target = 0;
#pragma GCC unroll 3
            for (int ch = 0; ch < 3; ch++)
                target |= (uint32_t)((Soft_Br(r, ch, t.C[ch]) * d[ch]) >> 8) << (8 * ch);
            F::Store(dp, Soft_MixParam32<BLEND>(D, target, w, a, alphaForm, r));
            return;
        }
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            int s = Soft_Br(r, ch, t.C[ch]);
            if (F::k16 && ch == 1 && r.FineGreen && alphaForm && !BLEND) {
                int fine = (s * d[1]) >> 1;
                out[1] = (int)((((int64_t)d[1] << 21) + (int64_t)(fine - 32 * d[1]) * a * r.Param) >> 21);
                continue;
            }
            int prod = (s * d[ch]) >> F::Bits(ch);
            out[ch] = Soft_MixParam<F>(d[ch], prod, w, a, BLEND, alphaForm, r);
        }
        F::StoreChannels(dp, out);
    } else if (RULE == SOFT_RULE_MUL) {
        F::Split(D, d);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            uint64_t s = (uint64_t)Soft_Br(r, ch, t.C[ch]);
            int k = F::Bits(ch);
            if (BLEND && alphaForm)
                out[ch] = (int)((s * w * a * d[ch]) >> (k + 16));
            else if (BLEND || alphaForm)
                out[ch] = (int)((s * (BLEND ? w : a) * d[ch]) >> (k + 8));
            else
                out[ch] = (int)((s * d[ch]) >> k);
        }
        F::StoreChannels(dp, out);
    } else if (RULE == SOFT_RULE_ADD || RULE == SOFT_RULE_SUB) {
        int amt[3];
        const uint64_t p = (uint64_t)r.Param;
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            int c = t.C[ch];
            if (!BLEND && !alphaForm) {
                amt[ch] = r.ParamRow[Soft_Br(r, ch, c)];
            } else if (!F::k16) {
                uint64_t s = (uint64_t)Soft_Br(r, ch, c);
                if (BLEND && alphaForm)
                    amt[ch] = (int)((s * a * w * p) >> 24);
                else
                    amt[ch] = (int)((s * (BLEND ? w : a) * p) >> 16);
            } else if (BLEND && alphaForm) {
                amt[ch] = r.ParamRow[(Soft_Br(r, ch, c) * a * w) >> 16];
            } else if (BLEND) {
                amt[ch] = r.ParamRow[(Soft_Br(r, ch, c) * w) >> 8];
            } else {
                // 16-bit alpha form without blend image: alpha before the bright colour.
                amt[ch] = r.ParamRow[Soft_Br(r, ch, (c * a) >> 8)];
            }
        }
        uint32_t A = F::k16 ? SoftFmt16::Pack(amt)
                            : (uint32_t)amt[0] | ((uint32_t)amt[1] << 8) | ((uint32_t)amt[2] << 16);
        if (RULE == SOFT_RULE_ADD)
            F::Store(dp, F::k16 ? Soft_PackedAdd16(D, A) : Soft_PackedAdd32(D, A));
        else
            F::Store(dp, F::k16 ? Soft_PackedSub16(D, A) : Soft_PackedSub32(D, A));
    } else if (RULE == SOFT_RULE_HALF) {
        if (F::k16) {
            F::Split(D, d);
#pragma GCC unroll 3
            for (int ch = 0; ch < 3; ch++)
                out[ch] = (t.C[ch] >> 1) + (d[ch] >> 1);
            F::Store(dp, SoftFmt16::Pack(out));
        } else {
            // Both halves in one word; the fourth byte ends as 0.
            F::Store(dp, ((t.Raw >> 1) & 0x007F7F7F) + ((D >> 1) & 0x007F7F7F));
        }
    } else if (RULE == SOFT_RULE_LERP63) {
        F::Split(D, d);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++)
            out[ch] = r.Lerp[t.C[ch] * 64 + d[ch]];
        F::StoreChannels(dp, out);
    } else if (RULE == SOFT_RULE_ADDSAT) {
        if (F::k16)
            F::Store(dp, Soft_PackedAddNoOr16(D, t.Raw));
        else
            F::Store(dp, r.Mmx ? Soft_SatAdd32(D, t.Raw) : Soft_PackedAddNoOr32(D, t.Raw));
    } else if (RULE == SOFT_RULE_SUBSAT) {
        if (F::k16)
            F::Store(dp, Soft_PackedSub16(D, t.Raw));
        else
            F::Store(dp, r.Mmx ? Soft_SatSub32(D, t.Raw) : Soft_PackedSubMasked32(D, t.Raw));
    }
}

// ---- Source pixels -----------------------------------------------------------

// What a loop needs of its source image, taken once per call.
struct SoftSource {
    const uint8_t *Palette; // palette entries in the source's format, or null
    int Bytes;              // bytes per source pixel
    bool AlphaPixel;        // 16-bit pixels are {u16, alpha, pad}; 32-bit have alpha in byte 3
};

template <class F, bool PAL> inline void Soft_Decode(const uint8_t *sp, const SoftSource &src, SoftTexel *t) {
    if (PAL) {
        uint32_t idx = *sp;
        t->Key = idx;
        t->Raw = F::Load(src.Palette + idx * F::kBytes);
        t->A = 255;
    } else {
        t->Raw = F::Load(sp);
        t->Key = t->Raw;
        t->A = F::k16 ? sp[2] : (int)(t->Raw >> 24);
    }
    F::Split(t->Raw, t->C);
}

// The transparency and alpha test: which form the pixel takes.
inline int Soft_Form(const SoftTexel &t, const SoftRule &r) {
    if (r.HasAlpha) {
        if (!r.Trans) return SOFT_ALPHA;
        if (t.A == 255) return SOFT_OPAQUE;
        if (t.A == 0 && !r.AlphaZeroDraws) return SOFT_SKIP;
        return SOFT_ALPHA;
    }
    return r.Trans && t.Key == r.TransColor ? SOFT_SKIP : SOFT_OPAQUE;
}

// ---- Set-up ------------------------------------------------------------------

// Fills rule from the draw settings for one call. source is null for solid
// colours. Returns false when the call draws nothing (blend modes 5-9 and
// above 11, and the zero-parameter gates).
bool Soft_SetupRule(SoftRule *rule, SoftRoutine routine, const MEMIMG *source, bool blend, int transFlag);

// The source's pixel access for loops.
SoftSource Soft_SourceOf(const MEMIMG *source);

// The draw area met with the destination's own bounds, so that no routine
// writes outside the image whatever the area says.
RECT Soft_ClipArea(const MEMIMG *dest);

// Draws nothing into a record that is not a live image with pixels.
bool Soft_ImageUsable(const MEMIMG *image);

// A blend image is read at the source's coordinates; one smaller than the
// source would be read past its end.
bool Soft_BlendImageCovers(const MEMIMG *blend, int width, int height);

// Solid colour after the shift rule of the box, line and circle.
uint32_t Soft_BrightShift(uint32_t color, int is16);
// Solid colour after the table rule of the flat triangle.
uint32_t Soft_BrightTable(uint32_t color, int is16);

// Calls fn with the format type, palette flag, rule and blend flag as
// compile-time constants, so each combination gets its own loop.
template <class Fn> inline void Soft_Dispatch(bool is16, bool palette, int rule, bool blend, Fn &&fn);

#include "soft/soft_dispatch.h"
