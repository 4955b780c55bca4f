// The 1:1 blit: a whole software image drawn unscaled at (x, y), clipped to
// the draw area, walked pixel by pixel or through the source's run table.
#include <algorithm>

#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_pixel.h"
#include "soft/soft_simd.h"

namespace {

struct BlitWalk {
    uint8_t *Dest;
    const uint8_t *Src;
    const uint8_t *Blend;
    int Width, Height;
    ptrdiff_t DestPitch, SrcPitch, BlendPitch;
    SoftSource Source;
    const SoftRule *Rule;
    const uint8_t *RunTable; // non-null: walk the run table instead of testing pixels
};

// Whether the rectangles the walk reads and writes share memory (an image
// drawn onto itself): then pixels must be taken one at a time, in order.
bool Blit_Overlaps(const BlitWalk &b, int destBytes) {
    const uint8_t *d0 = b.Dest,
                  *d1 = b.Dest + (ptrdiff_t)(b.Height - 1) * b.DestPitch + (ptrdiff_t)b.Width * destBytes;
    const uint8_t *s0 = b.Src,
                  *s1 = b.Src + (ptrdiff_t)(b.Height - 1) * b.SrcPitch + (ptrdiff_t)b.Width * b.Source.Bytes;
    return d0 < s1 && s0 < d1;
}

// The plain draw of a 32-bit picture with alpha (mode 0, transparency on,
// nothing else): skip, copy or mix by alpha, decided per pixel.
void Blit_AlphaCopy32(const BlitWalk &b) {
    uint8_t *drow = b.Dest;
    const uint8_t *srow = b.Src;
    if (!Blit_Overlaps(b, 4)) {
        for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch)
            Soft_AlphaCopyRow32(drow, srow, b.Width);
        return;
    }
    for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch) {
        for (int x = 0; x < b.Width; x++) {
            uint32_t s;
            std::memcpy(&s, srow + 4 * x, 4);
            uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a != 255) {
                uint32_t d;
                std::memcpy(&d, drow + 4 * x, 4);
                s = Soft_MixPacked32(d, s, a, 8);
            }
            std::memcpy(drow + 4 * x, &s, 4);
        }
    }
}

// The sprite draws of a 32-bit picture with alpha and transparency, four
// pixels at a time: mode 0 with or without a bright colour and mode 1. False
// when the rule has no such form (the general loops draw it then).
bool Blit_Alpha32(const BlitWalk &b, const SoftRule &rule) {
    if (rule.Rule == SOFT_RULE_COPY && !rule.HasBright) {
        Blit_AlphaCopy32(b);
        return true;
    }
    const bool mix = rule.Rule == SOFT_RULE_MIX && rule.Param >= 1 && rule.Param <= 254;
    if (!(mix || (rule.Rule == SOFT_RULE_COPY && rule.HasBright)) || Blit_Overlaps(b, 4)) return false;
    const __m128i mul = Soft_BrightLanes(MEMIMG_DRAW.DrawBright);
    const int p = rule.Param;
    auto rows = [&](auto form) {
        uint8_t *drow = b.Dest;
        const uint8_t *srow = b.Src;
        for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch)
            Soft_AlphaRow32(drow, srow, b.Width, form);
    };
    if (!mix)
        rows([&](__m128i d, __m128i s) { return Soft_BrightCopyAlpha4(d, s, mul); });
    else if (rule.HasBright)
        rows([&](__m128i d, __m128i s) { return Soft_MixAlpha4<true>(d, s, p, mul); });
    else
        rows([&](__m128i d, __m128i s) { return Soft_MixAlpha4<false>(d, s, p, mul); });
    return true;
}

// How a walk tests its pixels, when fixed for the whole call: by the
// transparent colour or not, by alpha with or without transparency.
enum {
    BLIT_FORM_ANY = -1,
    BLIT_FORM_ALL = 0,
    BLIT_FORM_KEY = 1,
    BLIT_FORM_ALPHA = 2,
    BLIT_FORM_ALPHA_TRANS = 3
};

// FORM and BRIGHT (0 or 1; -1: as the rule says) pin the rule's flags in the
// local copy, so the tests they decide drop out of the loop.
template <class F, bool PAL, int RULE, bool BLEND, int FORM = BLIT_FORM_ANY, int BRIGHT = -1>
void Blit_PerPixel(const BlitWalk &b) {
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    SoftRule r = *b.Rule;
    if (FORM != BLIT_FORM_ANY) {
        r.HasAlpha = FORM >= BLIT_FORM_ALPHA;
        r.Trans = (FORM & 1) != 0;
    }
    if (BRIGHT >= 0) r.HasBright = BRIGHT != 0;
    const SoftSource source = b.Source;
    uint8_t *drow = b.Dest;
    const uint8_t *srow = b.Src, *brow = b.Blend;
    for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch, brow += b.BlendPitch) {
        uint8_t *dp = drow;
        const uint8_t *sp = srow;
        for (int x = 0; x < b.Width; x++, dp += F::kBytes, sp += source.Bytes) {
            SoftTexel t;
            Soft_Decode<F, PAL>(sp, source, &t);
            int form = Soft_Form(t, r);
            if (form == SOFT_SKIP) continue;
            int w = BLEND ? MemImg_BlendGraphBorderTable[brow[x]] : 0;
            Soft_Apply<F, RULE, BLEND>(dp, t, w, form == SOFT_ALPHA, r);
        }
    }
}

// The direct-colour 32-bit walk without blend image, the sprite draw: one
// loop per pixel test and bright colour, since the tests otherwise cost as
// much as the rule itself.
template <int RULE> void Blit_PerPixel32(const BlitWalk &b) {
    using F = SoftFmt32;
    const SoftRule &r = *b.Rule;
    const int form = r.HasAlpha ? (r.Trans ? BLIT_FORM_ALPHA_TRANS : BLIT_FORM_ALPHA)
                                : (r.Trans ? BLIT_FORM_KEY : BLIT_FORM_ALL);
    auto run = [&](auto bright) {
        constexpr int BR = decltype(bright)::value;
        switch (form) {
        case BLIT_FORM_ALL:
            return Blit_PerPixel<F, false, RULE, false, BLIT_FORM_ALL, BR>(b);
        case BLIT_FORM_KEY:
            return Blit_PerPixel<F, false, RULE, false, BLIT_FORM_KEY, BR>(b);
        case BLIT_FORM_ALPHA:
            return Blit_PerPixel<F, false, RULE, false, BLIT_FORM_ALPHA, BR>(b);
        default:
            return Blit_PerPixel<F, false, RULE, false, BLIT_FORM_ALPHA_TRANS, BR>(b);
        }
    };
    if (r.HasBright)
        run(SoftInt<1>());
    else
        run(SoftInt<0>());
}

// The run table says in advance which pixels to skip and which are opaque or
// translucent, so no pixel is tested.
template <class F, bool PAL, int RULE, bool BLEND> void Blit_Runs(const BlitWalk &b) {
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    const SoftRule r = *b.Rule;
    const SoftSource source = b.Source;
    const uint8_t *code = b.RunTable;
    uint8_t *drow = b.Dest;
    const uint8_t *srow = b.Src, *brow = b.Blend;
    for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch, brow += b.BlendPitch) {
        int x = 0;
        for (uint8_t c; (c = *code++) != 0xC0;) {
            int n = std::min((c & 0x3F) + 1, b.Width - x);
            if (c >> 6) {
                bool alphaForm = (c >> 6) == 2 && r.HasAlpha;
                for (int i = x; i < x + n; i++) {
                    SoftTexel t;
                    Soft_Decode<F, PAL>(srow + (ptrdiff_t)i * source.Bytes, source, &t);
                    int w = BLEND ? MemImg_BlendGraphBorderTable[brow[i]] : 0;
                    Soft_Apply<F, RULE, BLEND>(drow + (ptrdiff_t)i * F::kBytes, t, w, alphaForm, r);
                }
            }
            x += n;
        }
    }
}

// Add and subtract at parameter 255 in 16 bits work on two pixels per word;
// a pair with a skipped pixel falls back to the one-pixel forms.
template <bool PAL, bool ADD> void Blit_Pairs16(const BlitWalk &b) {
    using F = SoftFmt16;
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    const SoftRule r = *b.Rule;
    const SoftSource source = b.Source;
    uint8_t *drow = b.Dest;
    const uint8_t *srow = b.Src;
    for (int y = 0; y < b.Height; y++, drow += b.DestPitch, srow += b.SrcPitch) {
        for (int x = 0; x < b.Width; x += 2) {
            uint8_t *dp = drow + (ptrdiff_t)x * 2;
            SoftTexel t0, t1;
            Soft_Decode<F, PAL>(srow + (ptrdiff_t)x * source.Bytes, source, &t0);
            bool draw0 = Soft_Form(t0, r) != SOFT_SKIP, draw1 = false;
            if (x + 1 < b.Width) {
                Soft_Decode<F, PAL>(srow + (ptrdiff_t)(x + 1) * source.Bytes, source, &t1);
                draw1 = Soft_Form(t1, r) != SOFT_SKIP;
            }
            if (draw0 && draw1) {
                uint32_t d = F::Load(dp) | (F::Load(dp + 2) << 16), s = t0.Raw | (t1.Raw << 16);
                uint32_t v = ADD ? Soft_PackedAddPair16(d, s) : Soft_PackedSubPair16(d, s);
                F::Store(dp, v & 0xFFFF);
                F::Store(dp + 2, v >> 16);
                continue;
            }
            if (draw0)
                F::Store(dp, ADD ? Soft_PackedAddNoOr16(F::Load(dp), t0.Raw)
                                 : Soft_PackedSub16(F::Load(dp), t0.Raw));
            if (draw1)
                F::Store(dp + 2, ADD ? Soft_PackedAddNoOr16(F::Load(dp + 2), t1.Raw)
                                     : Soft_PackedSub16(F::Load(dp + 2), t1.Raw));
        }
    }
}

// Mode 0 without anything to test or weigh: rows are block copies.
void Blit_CopyRows(const BlitWalk &b, int destBytes) {
    uint8_t *d = b.Dest;
    const uint8_t *s = b.Src;
    for (int y = 0; y < b.Height; y++, d += b.DestPitch, s += b.SrcPitch)
        std::memcpy(d, s, (size_t)b.Width * destBytes);
}

} // namespace

int MemImg_DrawImage(MEMIMG *dest, const MEMIMG *src, int x, int y, int transFlag, const MEMIMG *blendImage) {
    if (!Soft_ImageUsable(dest) || !Soft_ImageUsable(src)) return 0;
    const MEMIMG_BASE *sb = src->Base;
    MEMIMG_BASE *db = dest->Base;
    if (sb->Format != db->Format || db->PaletteFlag || db->AlphaFlag) return 0;
    if (db->Format != 0 && db->Format != 1) return 0;

    // Corners far outside the int range are clamped first; the clip then
    // keeps them inside the draw area.
    auto clampInt = [](int64_t v) {
        return (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
    };
    RECT r = {x, y, clampInt((int64_t)x + src->Width), clampInt((int64_t)y + src->Height)};
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&r, &area);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return 0;
    int sx = (int)((int64_t)r.left - x), sy = (int)((int64_t)r.top - y);
    if (blendImage && !Soft_BlendImageCovers(blendImage, sx + w, sy + h)) return 0;

    SoftRule rule;
    if (!Soft_SetupRule(&rule, SOFT_ROUTINE_BLIT, src, blendImage != nullptr, transFlag)) return 0;
    // Mode 0 copies an alpha source as stored when nothing else asks for the alpha.
    if (rule.Rule == SOFT_RULE_COPY && rule.HasAlpha && !rule.Trans && !rule.HasBright && !rule.HasBlend)
        rule.HasAlpha = false;

    BlitWalk b;
    b.Source = Soft_SourceOf(src);
    b.Width = w;
    b.Height = h;
    b.DestPitch = db->Pitch;
    b.SrcPitch = sb->Pitch;
    b.Dest = dest->UseImage + (ptrdiff_t)r.top * db->Pitch + (ptrdiff_t)r.left * (db->Format ? 4 : 2);
    b.Src = src->UseImage + (ptrdiff_t)sy * sb->Pitch + (ptrdiff_t)sx * b.Source.Bytes;
    b.Blend = blendImage ? blendImage->UseImage + (ptrdiff_t)sy * blendImage->Base->Pitch + sx : nullptr;
    b.BlendPitch = blendImage ? blendImage->Base->Pitch : 0;
    b.Rule = &rule;
    b.RunTable = nullptr;
    if (transFlag == 1 && sb->RunTableValidFlag && sb->RunTable && w == src->Width && h == src->Height &&
        src->Width == sb->Width && src->Height == sb->Height)
        b.RunTable = sb->RunTable;

    // The fast forms of the pixel-by-pixel walk give results of their own.
    bool plain = !b.RunTable && !rule.HasAlpha && !rule.HasBright && !rule.HasBlend;
    bool is16 = db->Format == 0;
    if (plain && rule.Rule == SOFT_RULE_MIX)
        rule.Rule = rule.Param == 128 ? SOFT_RULE_HALF : is16 ? SOFT_RULE_LERP63 : SOFT_RULE_MIX;
    if (plain && rule.Param == 255 && rule.Rule == SOFT_RULE_ADD) rule.Rule = SOFT_RULE_ADDSAT;
    if (plain && rule.Param == 255 && rule.Rule == SOFT_RULE_SUB) rule.Rule = SOFT_RULE_SUBSAT;

    db->RunTableValidFlag = 0;
    bool palette = sb->PaletteFlag != 0;
    if (is16 && (rule.Rule == SOFT_RULE_ADDSAT || rule.Rule == SOFT_RULE_SUBSAT)) {
        bool add = rule.Rule == SOFT_RULE_ADDSAT;
        if (palette)
            add ? Blit_Pairs16<true, true>(b) : Blit_Pairs16<true, false>(b);
        else
            add ? Blit_Pairs16<false, true>(b) : Blit_Pairs16<false, false>(b);
        return 0;
    }
    if (plain && rule.Rule == SOFT_RULE_COPY && !rule.Trans && !palette && b.Source.Bytes == (is16 ? 2 : 4)) {
        Blit_CopyRows(b, is16 ? 2 : 4);
        return 0;
    }
    if (!is16 && !palette && !b.RunTable && rule.HasAlpha && rule.Trans && !rule.HasBlend &&
        Blit_Alpha32(b, rule))
        return 0;
    Soft_Dispatch(is16, palette, rule.Rule, rule.HasBlend, [&](auto f, auto pal, auto rl, auto blend) {
        using F = decltype(f);
        constexpr bool P = decltype(pal)::value;
        constexpr int R = decltype(rl)::value;
        constexpr bool B = decltype(blend)::value;
        if (b.RunTable)
            Blit_Runs<F, P, R, B>(b);
        else if constexpr (!F::k16 && !P && !B)
            Blit_PerPixel32<R>(b);
        else
            Blit_PerPixel<F, P, R, B>(b);
    });
    return 0;
}
