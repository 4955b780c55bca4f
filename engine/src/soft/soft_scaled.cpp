// The scaled blit: the whole source stretched or shrunk into a rectangle,
// mirrored when its corners are reversed. Each destination pixel takes one
// whole texel chosen by 16.16 error terms; the columns and rows are worked out
// once per call, then every pixel is a table look-up and the pixel rule. The
// terms are 64-bit: a rectangle may reach from one end of int to the other,
// and only its part in the draw area is walked.
#include <algorithm>
#include <vector>

#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_pixel.h"

namespace {

// Source index for each of the count destination pixels from offset ox past
// the rectangle's near edge, for a rectangle of extent destinations pixels
// showing size texels, walking the source by dir from its near edge. strict:
// the fast variants stop advancing on an exact zero.
void Scaled_Walk(std::vector<int> &out, int count, int64_t ox, int64_t extent, int size, bool mirror,
                 bool strict) {
    out.resize((size_t)count);
    const int64_t step = extent * 65536 / size;
    if (step == 0) {
        // A shrink by more than 65536 times: each pixel takes the texel under
        // its left (top) edge.
        for (int i = 0; i < count; i++) {
            const int64_t index = (ox + i) * size / extent;
            out[(size_t)i] = (int)(mirror ? size - 1 - index : index);
        }
        return;
    }
    const int dir = mirror ? -1 : 1;
    const int64_t first = ox * 65536 / step;
    int64_t err = step - ox * 65536 % step;
    int64_t index = mirror ? size - 1 - first : first;
    for (int i = 0; i < count; i++) {
        out[(size_t)i] = (int)std::min<int64_t>(std::max<int64_t>(index, 0), size - 1);
        err -= 65536;
        if (err > 0) continue;
        do {
            index += dir;
            err += step;
        } while (strict ? err < 0 : err <= 0);
    }
}

struct ScaledDraw {
    uint8_t *Dest;
    ptrdiff_t DestPitch;
    const uint8_t *Src;
    ptrdiff_t SrcPitch;
    const uint8_t *Blend;
    ptrdiff_t BlendPitch;
    std::vector<int> Cols, Rows;
    SoftSource Source;
    const SoftRule *Rule;
};

template <class F, bool PAL, int RULE, bool BLEND> void Scaled_Loop(const ScaledDraw &s) {
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    const SoftRule r = *s.Rule;
    const SoftSource source = s.Source;
    const int cw = (int)s.Cols.size();
    uint8_t *drow = s.Dest;
    for (int row : s.Rows) {
        const uint8_t *srow = s.Src + (ptrdiff_t)row * s.SrcPitch;
        const uint8_t *brow = BLEND ? s.Blend + (ptrdiff_t)row * s.BlendPitch : nullptr;
        uint8_t *dp = drow;
        for (int i = 0; i < cw; i++, dp += F::kBytes) {
            int col = s.Cols[(size_t)i];
            SoftTexel t;
            Soft_Decode<F, PAL>(srow + (ptrdiff_t)col * source.Bytes, source, &t);
            int form = Soft_Form(t, r);
            if (form == SOFT_SKIP) continue;
            int w = BLEND ? MemImg_BlendGraphBorderTable[brow[col]] : 0;
            Soft_Apply<F, RULE, BLEND>(dp, t, w, form == SOFT_ALPHA, r);
        }
        drow += s.DestPitch;
    }
}

} // namespace

int MemImg_DrawImageScaled(MEMIMG *dest, const MEMIMG *src, const RECT *destRect, int transFlag,
                           const MEMIMG *blendImage) {
    if (!Soft_ImageUsable(dest) || !Soft_ImageUsable(src) || !destRect) return 0;
    const MEMIMG_BASE *sb = src->Base;
    MEMIMG_BASE *db = dest->Base;
    const int sw = src->Width, sh = src->Height;
    if (sw < 1 || sh < 1) return 0;
    // Pixels are written in the source's format: the destination must share it.
    if ((sb->Format != 0 && sb->Format != 1) || db->Format != sb->Format || db->PaletteFlag || db->AlphaFlag)
        return 0;
    if (blendImage && !Soft_BlendImageCovers(blendImage, sw, sh)) return 0;

    const int64_t x1 = destRect->left, y1 = destRect->top, x2 = destRect->right, y2 = destRect->bottom;
    const bool mirrorX = x1 > x2, mirrorY = y1 > y2;
    const int64_t L = std::min(x1, x2), T = std::min(y1, y2), W = std::max(x1, x2) - L,
                  H = std::max(y1, y2) - T;
    if (W == 0 || H == 0) return 0;
    if (W == sw && H == sh && !mirrorX && !mirrorY)
        return MemImg_DrawImage(dest, src, (int)L, (int)T, transFlag, blendImage);

    RECT clip = {(int)L, (int)T, (int)(L + W), (int)(H + T)};
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&clip, &area);
    const int cw = clip.right - clip.left, ch = clip.bottom - clip.top;
    if (cw <= 0 || ch <= 0) return 0;

    // The palette's copy: the used entries, zero past them.
    if (sb->PaletteFlag) {
        int used = std::min(std::max(sb->UsePaletteNum, 0), 256);
        int entry = sb->Format ? 4 : 2;
        std::memset(MemImg_PaletteWork, 0, sizeof MemImg_PaletteWork);
        if (sb->Palette) std::memcpy(MemImg_PaletteWork, sb->Palette, (size_t)used * entry);
    }

    SoftRule rule;
    if (!Soft_SetupRule(&rule, SOFT_ROUTINE_SCALED, src, blendImage != nullptr, transFlag)) return 0;
    // The fast variants take the texel raw and stop their advance on an exact zero.
    const bool plain = !rule.HasBlend && !rule.HasBright && !rule.HasAlpha;
    if (plain && rule.Rule == SOFT_RULE_SUB && rule.Param == 255) rule.Rule = SOFT_RULE_SUBSAT;
    const bool strict = plain && (rule.Rule == SOFT_RULE_COPY || rule.Rule == SOFT_RULE_SUBSAT);

    ScaledDraw s;
    Scaled_Walk(s.Cols, cw, clip.left - L, W, sw, mirrorX, strict);
    Scaled_Walk(s.Rows, ch, clip.top - T, H, sh, mirrorY, strict);
    s.Source = Soft_SourceOf(src);
    if (sb->PaletteFlag) s.Source.Palette = MemImg_PaletteWork;
    s.Dest = dest->UseImage + (ptrdiff_t)clip.top * db->Pitch + (ptrdiff_t)clip.left * (db->Format ? 4 : 2);
    s.DestPitch = db->Pitch;
    s.Src = src->UseImage;
    s.SrcPitch = sb->Pitch;
    s.Blend = blendImage ? blendImage->UseImage : nullptr;
    s.BlendPitch = blendImage ? blendImage->Base->Pitch : 0;
    s.Rule = &rule;
    db->RunTableValidFlag = 0;
    Soft_Dispatch(db->Format == 0, sb->PaletteFlag != 0, rule.Rule, rule.HasBlend,
                  [&](auto f, auto pal, auto rl, auto b) {
                      Scaled_Loop<decltype(f), decltype(pal)::value, decltype(rl)::value, decltype(b)::value>(
                          s);
                  });
    return 0;
}
