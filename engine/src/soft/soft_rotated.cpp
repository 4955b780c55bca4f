// The rotated blit: the whole source scaled and turned about its centre,
// placed on a destination pixel. Each destination pixel of the picture's
// clipped bounding box is mapped back into the source in 14.18 fixed point;
// a mirrored (turned) draw goes to the quadrilateral mapper instead.
#include <algorithm>
#include <cmath>

#include "core/clib.h"
#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_pixel.h"

namespace {

// Positions, sizes and offsets beyond this wrap the 14.18 arithmetic.
constexpr int kRotLimit = 8191;
constexpr int64_t kFixLimit = (int64_t)kRotLimit << 18;

struct RotDraw {
    uint8_t *Dest;
    ptrdiff_t DestPitch;
    int BoxW, Rows;
    uint32_t U0, V0, DuDx, DvDx, DuDy, DvDy, LimitU, LimitV;
    const uint8_t *Src;
    ptrdiff_t SrcPitch;
    const uint8_t *Blend;
    ptrdiff_t BlendPitch;
    SoftSource Source;
    const SoftRule *Rule;
};

template <class F, bool PAL, int RULE, bool BLEND> void Rot_Scan(const RotDraw &s) {
    // Local copies: pixel writes through byte pointers could otherwise alias
    // the settings and force them to be read again for every pixel.
    const SoftRule r = *s.Rule;
    const SoftSource source = s.Source;
    uint8_t *drow = s.Dest;
    for (int row = 0; row < s.Rows; row++, drow += s.DestPitch) {
        // Wrapping 32-bit arithmetic, as the steps were made.
        uint32_t u = s.U0 + (uint32_t)row * s.DuDy, v = s.V0 + (uint32_t)row * s.DvDy;
        uint8_t *dp = drow;
        for (int i = 0; i < s.BoxW; i++, dp += F::kBytes, u += s.DuDx, v += s.DvDx) {
            if (u >= s.LimitU || v >= s.LimitV) continue;
            int tx = (int)(u >> 18), ty = (int)(v >> 18);
            SoftTexel t;
            Soft_Decode<F, PAL>(s.Src + (ptrdiff_t)ty * s.SrcPitch + (ptrdiff_t)tx * source.Bytes, source,
                                &t);
            int form = Soft_Form(t, r);
            if (form == SOFT_SKIP) continue;
            int w = BLEND ? MemImg_BlendGraphBorderTable[s.Blend[(ptrdiff_t)ty * s.BlendPitch + tx]] : 0;
            Soft_Apply<F, RULE, BLEND>(dp, t, w, form == SOFT_ALPHA, r);
        }
    }
}

} // namespace

int MemImg_DrawImageRotated(MEMIMG *dest, const MEMIMG *src, int x, int y, float angle, float scale,
                            int transFlag, int turnFlag, const MEMIMG *blendImage) {
    if (!Soft_ImageUsable(dest) || !Soft_ImageUsable(src)) return 0;
    const MEMIMG_BASE *sb = src->Base;
    MEMIMG_BASE *db = dest->Base;
    if (sb->Format != db->Format || db->PaletteFlag || db->AlphaFlag || (db->Format != 0 && db->Format != 1))
        return 0;
    const int w = src->Width, h = src->Height;
    if (w < 1 || h < 1 || w > kRotLimit || h > kRotLimit) return 0;
    if (x < -kRotLimit || x > kRotLimit || y < -kRotLimit || y > kRotLimit) return 0;
    if (blendImage && !Soft_BlendImageCovers(blendImage, w, h)) return 0;

    // A picture of no size, or of no defined size or direction, shows nothing.
    if (!std::isfinite(angle) || !std::isfinite(scale) || scale == 0.0f) return 0;
    float s, c;
    CLib_sincosf(-angle, &s, &c);
    const int32_t CN = CLib_ftoi(c * 262144.0f), SN = CLib_ftoi(s * 262144.0f);
    CLib_sincosf(angle, &s, &c);
    const int32_t CP = CLib_ftoi(c * 262144.0f), SP = CLib_ftoi(s * 262144.0f);

    const int64_t X0 = (int64_t)x * 262144, Y0 = (int64_t)y * 262144;
    const float hw = (float)(uint32_t)w * scale * 0.5f, hh = (float)(uint32_t)h * scale * 0.5f;
    const float cw = (float)CP * hw, sw = (float)SP * hw, ch = (float)CP * hh, sh = (float)SP * hh;
    // Top-left, bottom-left, bottom-right, top-right of the source, turned.
    int64_t P[4][2] = {{CLib_ftoi(-cw + sh) + X0, CLib_ftoi(-(ch + sw)) + Y0},
                       {CLib_ftoi(-cw - sh) + X0, CLib_ftoi(ch - sw) + Y0},
                       {CLib_ftoi(cw - sh) + X0, CLib_ftoi(ch + sw) + Y0},
                       {CLib_ftoi(cw + sh) + X0, CLib_ftoi(sw - ch) + Y0}};
    // A scale that is NaN, infinite or too large gives corners past the limit.
    for (auto &p : P)
        if (p[0] < -kFixLimit || p[0] > kFixLimit || p[1] < -kFixLimit || p[1] > kFixLimit) return 0;

    if (turnFlag) {
        int corners[8];
        const int order[4] = {3, 0, 2, 1};
        for (int i = 0; i < 4; i++) {
            corners[2 * i] = (int)(P[order[i]][0] / 262144);
            corners[2 * i + 1] = (int)(P[order[i]][1] / 262144);
        }
        return MemImg_DrawImageQuad(dest, src, corners, transFlag, blendImage);
    }

    const int32_t dudx = CLib_ftoi((float)CP / scale), dvdx = CLib_ftoi((float)SN / scale);
    int64_t minX = P[0][0], maxX = P[0][0], minY = P[0][1], maxY = P[0][1];
    for (auto &p : P) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    RECT box = {(int)(minX / 262144 - 2), (int)(minY / 262144 - 2), (int)(maxX / 262144 + 4),
                (int)(maxY / 262144 + 4)};
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return 0;
    const int boxW = box.right - box.left, rows = box.bottom - box.top;

    // Source position of a destination pixel's offset from the centre.
    auto mapU = [&](int dx, int dy) {
        int32_t t = (int32_t)((uint32_t)dx * (uint32_t)CN - (uint32_t)dy * (uint32_t)SN);
        return (uint32_t)CLib_ftoi((float)t / scale) + ((uint32_t)(w >> 1) << 18);
    };
    auto mapV = [&](int dx, int dy) {
        int32_t t = (int32_t)((uint32_t)dy * (uint32_t)CN + (uint32_t)dx * (uint32_t)SN);
        return (uint32_t)CLib_ftoi((float)t / scale) + ((uint32_t)(h >> 1) << 18);
    };
    RotDraw d;
    d.U0 = mapU(box.left - x, box.top - y);
    d.V0 = mapV(box.left - x, box.top - y);
    d.DuDy = (uint32_t)((int32_t)(mapU(box.left - x, box.bottom - y) - d.U0) / rows);
    d.DvDy = (uint32_t)((int32_t)(mapV(box.left - x, box.bottom - y) - d.V0) / rows);
    d.DuDx = (uint32_t)dudx;
    d.DvDx = (uint32_t)dvdx;
    d.LimitU = (uint32_t)w << 18;
    d.LimitV = (uint32_t)h << 18;
    d.BoxW = boxW;
    d.Rows = rows;
    d.Dest = dest->UseImage + (ptrdiff_t)box.top * db->Pitch + (ptrdiff_t)box.left * (db->Format ? 4 : 2);
    d.DestPitch = db->Pitch;
    d.Src = src->UseImage;
    d.SrcPitch = sb->Pitch;
    d.Blend = blendImage ? blendImage->UseImage : nullptr;
    d.BlendPitch = blendImage ? blendImage->Base->Pitch : 0;
    d.Source = Soft_SourceOf(src);
    if (sb->PaletteFlag) {
        int used = std::min(std::max(sb->UsePaletteNum, 0), 256);
        std::memset(MemImg_PaletteWork, 0, sizeof MemImg_PaletteWork);
        if (sb->Palette) CLib_memcpy(MemImg_PaletteWork, sb->Palette, (size_t)used * (sb->Format ? 4 : 2));
    }

    SoftRule rule;
    if (!Soft_SetupRule(&rule, SOFT_ROUTINE_TRIANGLE, src, blendImage != nullptr, transFlag)) return 0;
    d.Rule = &rule;
    db->RunTableValidFlag = 0;
    Soft_Dispatch(db->Format == 0, sb->PaletteFlag != 0, rule.Rule, rule.HasBlend,
                  [&](auto f, auto pal, auto rl, auto b) {
                      Rot_Scan<decltype(f), decltype(pal)::value, decltype(rl)::value, decltype(b)::value>(d);
                  });
    return 0;
}
