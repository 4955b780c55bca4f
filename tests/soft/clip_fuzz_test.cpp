// Random primitives and blits with coordinates anywhere (huge, negative, NaN
// turned into INT32_MIN by CLib_ftoi) and draw areas that may reach past the
// image: no pixel outside the draw area changes, and under AddressSanitizer
// no access leaves any image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/clib.h"
#include "soft_fixture.h"

namespace {

// Deterministic source of test values: mt19937 with a fixed seed, so every run draws the same 3000
// cases and a failure can be reproduced from its iteration number.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    // Uniform integer in [lo, hi] with both ends included, as std::uniform_int_distribution
    // defines it, so Range(INT32_MIN, INT32_MAX) can return any int.
    int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    // Mostly near the image, sometimes far away or at the int limits.
    int Coord() {
        // Cases 0 to 3 each come up one time in ten. The other six in ten give -40..80, which
        // straddles destinations at most 40 pixels wide and so reaches every edge.
        switch (Range(0, 9)) {
        case 0:
            return Range(INT32_MIN, INT32_MAX);
        case 1:
            return Range(-20000, 20000);
        case 2:
            return CLib_ftoi(std::numeric_limits<float>::quiet_NaN());
        case 3:
            // Floats well past the int range in either sign, converted by CLib_ftoi the way the
            // drawing code would receive them.
            return CLib_ftoi(Range(0, 1) ? 3e9f : -3e9f);
        default:
            return Range(-40, 80);
        }
    }
    // Angle or scale for the rotated blit: NaN, infinity, 1e30 and zero each one time in eight,
    // otherwise uniform in [-7, 7).
    float Real() {
        switch (Range(0, 7)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return 1e30f;
        case 3:
            return 0.0f;
        default:
            return std::uniform_real_distribution<float>(-7.0f, 7.0f)(gen);
        }
    }
};

} // namespace

TEST(SoftClip, RandomDrawsStayInsideTheAreaAndTheImage) {
    Rng rng(20261214);
    // Blend modes drawn from. The array has seven entries, so the Range(0, 6) index below stays
    // inside it.
    const int kModes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int iter = 0; iter < 3000; iter++) {
        // Resets the fixture's drawing state before this iteration's settings are applied.
        SoftReset();
        int format = rng.Range(0, 1);
        int dw = rng.Range(1, 40), dh = rng.Range(1, 40);
        Img dest(dw, dh, format);
        // The sentinel matches the pixel size: 32 bits for format 1 and 16 bits for format 0, so
        // Get can compare it exactly.
        uint32_t sentinel = format ? 0xA5C3E1F0u : 0xA5C3u;
        dest.Fill(sentinel);
        // Either an area inside the image, or one reaching past it.
        RECT area;
        // Three times in four the area lies inside the image. Right and bottom are drawn upward
        // from left and top, so the area is empty when they are equal.
        if (rng.Range(0, 3)) {
            area.left = rng.Range(0, dw);
            area.top = rng.Range(0, dh);
            area.right = rng.Range(area.left, dw);
            area.bottom = rng.Range(area.top, dh);
        } else {
            // Otherwise the area starts up to 50 pixels before the image and ends up to 60 past
            // it, so the routines must clip against the image as well as the area.
            area = {rng.Range(-50, 5), rng.Range(-50, 5), rng.Range(dw, dw + 60), rng.Range(dh, dh + 60)};
        }
        MemImg_SetDrawArea(&area);
        MemImg_SetBlendMode(kModes[rng.Range(0, 6)], rng.Range(0, 255));
        // Half the time 0xFFFFFF, which means no bright colour; otherwise any 24-bit colour.
        MemImg_SetDrawBright(rng.Range(0, 1) ? 0xFFFFFF : (uint32_t)rng.Range(0, 0xFFFFFF));

        int sw = rng.Range(1, 12), sh = rng.Range(1, 12);
        int kind = rng.Range(0, 2); // direct, alpha, palette
        Img src(sw, sh, format, kind == 2, kind == 1, rng.Range(0, 3));
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++)
                src.Set(x, y,
                        kind == 2 ? (uint32_t)rng.Range(0, 3) : (uint32_t)rng.Range(INT32_MIN, INT32_MAX));
        if (kind == 2)
            for (int i = 0; i < 4; i++)
                src.SetPalette(i, (uint32_t)rng.Range(0, 0xFFFFFF));
        // The blend image may be too small: routines then draw nothing.
        int bw = sw + rng.Range(-1, 1);
        // A width of zero is raised to 1. Blend images use format 2.
        Img blend(bw > 0 ? bw : 1, sh, 2);
        // The blend image is passed one time in three.
        const MEMIMG *b = rng.Range(0, 2) == 0 ? &blend.m : nullptr;
        int trans = rng.Range(0, 2);
        uint32_t color = (uint32_t)rng.Range(INT32_MIN, INT32_MAX);

        // Picks one of nine routines; the choice is reported with the iteration number on failure.
        int which = rng.Range(0, 8);
        switch (which) {
        case 0:
            MemImg_DrawImage(&dest.m, &src.m, rng.Coord(), rng.Coord(), trans, b);
            break;
        case 1: {
            RECT r = {rng.Coord(), rng.Coord(), rng.Coord(), rng.Coord()};
            // One box in ten gets a null rectangle.
            MemImg_FillBox(&dest.m, rng.Range(0, 9) ? &r : nullptr, color);
            break;
        }
        case 2:
            MemImg_DrawLine(&dest.m, rng.Coord(), rng.Coord(), rng.Coord(), rng.Coord(), color);
            break;
        case 3: {
            MEMIMG_LINE lines[3];
            for (MEMIMG_LINE &l : lines)
                l = {rng.Coord(), rng.Coord(), rng.Coord(), rng.Coord(), (int32_t)color, 0};
            // Counts run from -1 to 3, so both a negative count and the full array are tried.
            MemImg_DrawLineList(&dest.m, lines, rng.Range(-1, 3));
            break;
        }
        case 4:
            MemImg_DrawCircle(&dest.m, rng.Coord(), rng.Coord(),
                              rng.Range(0, 4) ? rng.Range(-3, 60) : rng.Coord(), color, rng.Range(0, 1));
            break;
        case 5: {
            RECT r = {rng.Coord(), rng.Coord(), rng.Coord(), rng.Coord()};
            MemImg_DrawImageScaled(&dest.m, &src.m, &r, trans, b);
            break;
        }
        case 6: {
            MEMIMG_TRIANGLE_VERTEX v[3];
            for (auto &p : v)
                p = {rng.Coord(), rng.Coord(), rng.Range(-20, 20), rng.Range(-20, 20)};
            // One triangle in four is drawn with no texture.
            MemImg_DrawTexturedTriangle(&dest.m, rng.Range(0, 3) ? &src.m : nullptr, v, trans, b, color);
            break;
        }
        case 7: {
            int corners[8];
            for (int &c : corners)
                c = rng.Coord();
            MemImg_DrawImageQuad(&dest.m, &src.m, corners, trans, b);
            break;
        }
        case 8:
            MemImg_DrawImageRotated(&dest.m, &src.m, rng.Coord(), rng.Coord(), rng.Real(), rng.Real(), trans,
                                    rng.Range(0, 1), b);
            break;
        }
        // Only pixels outside the area are checked. The area's edges may lie outside the image,
        // and the test compares against them exactly as drawn.
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                if (!inside) {
                    // ASSERT ends the test at the first stray pixel and reports the routine and
                    // the iteration.
                    ASSERT_EQ(dest.Get(x, y), sentinel) << "draw " << which << " iteration " << iter;
                }
            }
    }
}
