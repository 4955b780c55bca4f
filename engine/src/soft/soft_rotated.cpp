// The rotated blit: the whole source scaled and turned about its centre,
// placed on a destination pixel. Each destination pixel of the picture's
// clipped bounding box is mapped back into the source in 14.18 fixed point;
// a mirrored (turned) draw goes to the quadrilateral mapper instead. The
// arithmetic is 64-bit, so that a picture whose centre or corners lie far
// outside the destination shows its part in the draw area.
#include <algorithm>
#include <cmath>

#include "core/clib.h"
#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_pixel.h"

namespace {

// Corners within this (whole pixels) take their bounding box from the
// single-precision corners alone; farther ones, whose single-precision
// values may be thousands of pixels off, from double-precision ones.
constexpr int64_t kNearLimit = (int64_t)8191 << 18;
// Source positions and steps are held within this (14.18): far beyond any
// source, yet a scan of them cannot leave 64 bits. Steps that large come
// only with a picture far smaller than a pixel, whose box is a few pixels.
constexpr int64_t kMapLimit = (int64_t)1 << 52;

struct RotDraw {
    uint8_t *Dest;
    ptrdiff_t DestPitch;
    int BoxW, Rows;
    int64_t U0, V0, DuDx, DvDx, DuDy, DvDy, LimitU, LimitV;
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
        int64_t u = s.U0 + row * s.DuDy, v = s.V0 + row * s.DvDy;
        uint8_t *dp = drow;
        for (int i = 0; i < s.BoxW; i++, dp += F::kBytes, u += s.DuDx, v += s.DvDx) {
            if ((uint64_t)u >= (uint64_t)s.LimitU || (uint64_t)v >= (uint64_t)s.LimitV) continue;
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
    if (w < 1 || h < 1) return 0;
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
    // Top-left, bottom-left, bottom-right, top-right of the source, turned:
    // offsets from the centre.
    const float off[4][2] = {
        {-cw + sh, -(ch + sw)}, {-cw - sh, ch - sw}, {cw - sh, ch + sw}, {cw + sh, sw - ch}};
    const double fixLimit = (double)(MEMIMG_FAR_LIMIT << 18);
    int64_t P[4][2];
    bool near = true;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++) {
            // A scale so large that a corner lies beyond the limit (or
            // beyond any float) draws nothing.
            if (!(std::fabs(off[i][k]) < fixLimit)) return 0;
            P[i][k] = (int64_t)off[i][k] + (k ? Y0 : X0);
            near = near && P[i][k] >= -kNearLimit && P[i][k] <= kNearLimit;
        }
    if (!near) {
        const double hwd = (double)w * scale * 0.5, hhd = (double)h * scale * 0.5;
        const double cwd = CP * hwd, swd = SP * hwd, chd = CP * hhd, shd = SP * hhd;
        const double offd[4][2] = {{-cwd + shd, -(chd + swd)},
                                   {-cwd - shd, chd - swd},
                                   {cwd - shd, chd + swd},
                                   {cwd + shd, swd - chd}};
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 2; k++)
                P[i][k] = MemImg_Trunc64(offd[i][k], MEMIMG_FAR_LIMIT << 18) + (k ? Y0 : X0);
    }

    if (turnFlag) {
        int64_t corners[8];
        const int order[4] = {3, 0, 2, 1};
        for (int i = 0; i < 4; i++) {
            corners[2 * i] = P[order[i]][0] / 262144;
            corners[2 * i + 1] = P[order[i]][1] / 262144;
        }
        return MemImg_DrawImageQuad64(dest, src, corners, transFlag, blendImage);
    }

    const int64_t dudx = MemImg_Trunc64((float)CP / scale, kMapLimit),
                  dvdx = MemImg_Trunc64((float)SN / scale, kMapLimit);
    int64_t minX = P[0][0], maxX = P[0][0], minY = P[0][1], maxY = P[0][1];
    for (auto &p : P) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    auto clampInt = [](int64_t v) {
        return (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
    };
    RECT box = {clampInt(minX / 262144 - 2), clampInt(minY / 262144 - 2), clampInt(maxX / 262144 + 4),
                clampInt(maxY / 262144 + 4)};
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&box, &area);
    if (box.left >= box.right || box.top >= box.bottom) return 0;
    const int boxW = box.right - box.left, rows = box.bottom - box.top;

    // Source position of a destination pixel's offset from the centre.
    auto mapU = [&](int64_t dx, int64_t dy) {
        const int64_t t = dx * CN - dy * SN;
        return MemImg_Trunc64((float)t / scale, kMapLimit) + ((int64_t)(w >> 1) << 18);
    };
    auto mapV = [&](int64_t dx, int64_t dy) {
        const int64_t t = dy * CN + dx * SN;
        return MemImg_Trunc64((float)t / scale, kMapLimit) + ((int64_t)(h >> 1) << 18);
    };
    RotDraw d;
    const int64_t dx = (int64_t)box.left - x, top = (int64_t)box.top - y, bottom = (int64_t)box.bottom - y;
    d.U0 = mapU(dx, top);
    d.V0 = mapV(dx, top);
    d.DuDy = (mapU(dx, bottom) - d.U0) / rows;
    d.DvDy = (mapV(dx, bottom) - d.V0) / rows;
    d.DuDx = dudx;
    d.DvDx = dvdx;
    d.LimitU = (int64_t)w << 18;
    d.LimitV = (int64_t)h << 18;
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
