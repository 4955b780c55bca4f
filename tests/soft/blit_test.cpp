// The 1:1 blit: clipping with the source and blend image kept aligned, the
// run-table walk against the pixel-by-pixel walk, the two-pixel fast form,
// and its refusals.
#include <gtest/gtest.h>

#include "soft_fixture.h"

namespace {

// A 4x3 32-bit source with distinct pixels; pixel (1, 1) is the transparent colour.
void MakeSource(Img &src) {
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            src.Set(x, y, Bgra(10 + x * 40, 20 + y * 50, 200 - x * 30, 0x80 + x));
    src.Set(1, 1, src.m.Base->TransColor);
}

uint32_t G0() {
    return Bgra(40, 40, 40, 0x11);
}

} // namespace

TEST(SoftBlit, ClippedDrawKeepsSourceAndBlendAligned) {
    SoftReset();
    Img src(4, 3, 1, 0, 0, 0x00FF00FF);
    MakeSource(src);
    Img blend(4, 3, 2);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            blend.Set(x, y, (uint32_t)(x * 60 + y * 20));
    // Draw at (-1, -1) into an area starting at (0, 0): source pixel (i, j)
    // lands at (i - 1, j - 1) and is weighted by blend pixel (i, j).
    for (const MEMIMG *b : {(const MEMIMG *)nullptr, (const MEMIMG *)&blend.m}) {
        Img dest(5, 5, 1);
        dest.Fill(G0());
        MemImg_DrawImage(&dest.m, &src.m, -1, -1, 1, b);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++) {
                int sx = x + 1, sy = y + 1;
                uint32_t expect = G0();
                if (sx < 4 && sy < 3 && !(sx == 1 && sy == 1)) {
                    uint32_t s = src.Get(sx, sy);
                    if (!b) {
                        expect = s;
                    } else {
                        int w = (int)blend.Get(sx, sy);
                        uint32_t e = expect & 0xFF000000;
                        for (int k = 0; k < 24; k += 8) {
                            int sc = (s >> k) & 0xFF, dc = (G0() >> k) & 0xFF;
                            e |= (uint32_t)((dc * 256 + (sc - dc) * w) >> 8) << k;
                        }
                        expect = e;
                    }
                }
                EXPECT_EQ(dest.Get(x, y), expect) << x << "," << y << (b ? " blend" : "");
            }
    }
}

TEST(SoftBlit, RunTableMatchesPixelWalkExceptTheHalvingForm) {
    // A 4x1 palette-free 32-bit source: a skipped pixel, then three opaque.
    Img src(4, 1, 1, 0, 0, 0x12345678, 1);
    src.Set(0, 0, 0x12345678);
    src.Set(1, 0, Bgra(1, 3, 5, 0));
    src.Set(2, 0, Bgra(255, 255, 255, 0));
    src.Set(3, 0, Bgra(101, 7, 9, 0));
    const uint8_t codes[] = {0x00, 0x42, 0xC0};
    std::memcpy(src.m.Base->RunTable, codes, sizeof codes);
    src.m.Base->RunTableValidFlag = 1;

    struct Row {
        int mode, param;
        bool same;
    } rows[] = {{0, 0, true}, {2, 100, true}, {1, 128, false}};
    for (const Row &r : rows) {
        SoftReset();
        MemImg_SetBlendMode(r.mode, r.param);
        Img whole(4, 1, 1), flag2(4, 1, 1);
        whole.Fill(Bgra(3, 3, 3, 9));
        flag2.Fill(Bgra(3, 3, 3, 9));
        MemImg_DrawImage(&whole.m, &src.m, 0, 0, 1, nullptr); // run table
        MemImg_DrawImage(&flag2.m, &src.m, 0, 0, 2, nullptr); // tested pixel by pixel
        EXPECT_EQ(whole.Get(0, 0), Bgra(3, 3, 3, 9)) << r.mode;
        EXPECT_EQ(flag2.Get(0, 0), Bgra(3, 3, 3, 9)) << r.mode;
        EXPECT_EQ(whole.Pixels() == flag2.Pixels(), r.same) << r.mode;
    }
    // Halving: 1 over 3 gives 0 + 1 by the fast form, 2 by the mix.
    Img whole(4, 1, 1), flag2(4, 1, 1);
    whole.Fill(Bgra(3, 3, 3, 9));
    flag2.Fill(Bgra(3, 3, 3, 9));
    MemImg_DrawImage(&whole.m, &src.m, 0, 0, 1, nullptr);
    MemImg_DrawImage(&flag2.m, &src.m, 0, 0, 2, nullptr);
    EXPECT_EQ(whole.Get(1, 0), Bgra(2, 3, 4, 9));
    EXPECT_EQ(flag2.Get(1, 0), Bgra(1, 2, 3, 0));
}

TEST(SoftBlit, SixteenBitAddAtFullParameterWorksOnPairs) {
    SoftReset();
    MemImg_SetBlendMode(2, 255);
    // Lower pixel's red overflows: in a pair its carry becomes the upper
    // pixel's lowest blue bit; a lone pixel has nowhere to put it.
    Img src(3, 1, 0, 0, 0, 0xFFFF);
    src.Set(0, 0, Rgb16(20, 0, 0));
    src.Set(1, 0, Rgb16(0, 0, 2));
    src.Set(2, 0, Rgb16(20, 0, 0));
    Img dest(3, 1, 0);
    dest.Fill(Rgb16(20, 0, 0));
    dest.Set(1, 0, 0);
    MemImg_DrawImage(&dest.m, &src.m, 0, 0, 0, nullptr);
    EXPECT_EQ(dest.Get(0, 0), Rgb16(31, 0, 0));
    EXPECT_EQ(dest.Get(1, 0), Rgb16(0, 0, 3));
    EXPECT_EQ(dest.Get(2, 0), Rgb16(31, 0, 0));
    // With the middle pixel transparent each pixel is drawn alone.
    dest.Fill(Rgb16(20, 0, 0));
    dest.Set(1, 0, 0);
    src.Set(1, 0, 0xFFFF);
    MemImg_DrawImage(&dest.m, &src.m, 0, 0, 1, nullptr);
    EXPECT_EQ(dest.Get(1, 0), 0u);
}

TEST(SoftBlit, Refusals) {
    SoftReset();
    Img src32(2, 2, 1), src16(2, 2, 0), dest32(2, 2, 1), destAlpha(2, 2, 1, 0, 1), destPal(2, 2, 1, 1);
    src32.Fill(Bgra(1, 2, 3, 4));
    src16.Fill(0x1234);
    Img small(1, 2, 2);
    struct Row {
        const char *what;
        Img *dest;
        Img *src;
        const MEMIMG *blend;
    } rows[] = {
        {"formats differ", &dest32, &src16, nullptr},
        {"destination with alpha", &destAlpha, &src32, nullptr},
        {"destination with palette", &destPal, &src32, nullptr},
        {"blend image smaller than the source", &dest32, &src32, &small.m},
    };
    for (const Row &r : rows) {
        std::vector<uint32_t> before = r.dest->Pixels();
        MemImg_DrawImage(&r.dest->m, &r.src->m, 0, 0, 0, r.blend);
        EXPECT_EQ(r.dest->Pixels(), before) << r.what;
    }
    RECT empty = {1, 1, 1, 2};
    MemImg_SetDrawArea(&empty);
    MemImg_DrawImage(&dest32.m, &src32.m, 0, 0, 0, nullptr);
    EXPECT_EQ(dest32.Get(1, 1), 0u) << "zero-width area";
}

TEST(SoftBlit, DrawIntoImageInvalidatesItsRunTable) {
    SoftReset();
    Img src(2, 2, 1), dest(2, 2, 1, 0, 0, 0, 1);
    dest.m.Base->RunTableValidFlag = 1;
    MemImg_DrawImage(&dest.m, &src.m, 0, 0, 0, nullptr);
    EXPECT_EQ(dest.m.Base->RunTableValidFlag, 0);
    dest.m.Base->RunTableValidFlag = 1;
    MemImg_FillBox(&dest.m, nullptr, 0);
    EXPECT_EQ(dest.m.Base->RunTableValidFlag, 0);
}
