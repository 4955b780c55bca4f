// Operations on base images: clipping, fills, pixel access, views, turning,
// scaling and the 2x2 reduction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "image/baseimage.h"

namespace {

// Owns an ARGB8 base image for one test and releases it at scope exit; at and set address pixel
// (x, y) at byte y * Pitch + x * 4, so rows follow Pitch, not Width.
struct Image {
    BASEIMAGE im;
    Image(int w, int h, uint32_t fill = 0) {
        CreateARGB8BaseImage(w, h, &im);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                set(x, y, fill);
    }
    ~Image() { ReleaseBaseImage(&im); }
    uint32_t at(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, (uint8_t *)im.GraphData + y * im.Pitch + x * 4, 4);
        return v;
    }
    void set(int x, int y, uint32_t v) { std::memcpy((uint8_t *)im.GraphData + y * im.Pitch + x * 4, &v, 4); }
};

// Counts the pixels of `image` equal to `value` inside and outside a rectangle.
bool OnlyRectIs(const Image &image, int x0, int y0, int x1, int y1, uint32_t value) {
    for (int y = 0; y < image.im.Height; y++)
        for (int x = 0; x < image.im.Width; x++) {
            // The rectangle is half-open; with x0 == x1 nothing is inside, so every pixel must
            // differ from value, which is how a row says nothing was drawn.
            bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if ((image.at(x, y) == value) != inside) return false;
        }
    return true;
}

} // namespace

TEST(BaseImageOps, BltClipping) {
    struct Row {
        int sx, sy, w, h, dx, dy;
        int x0, y0, x1, y1; // where the copy lands in the 10 x 10 destination
    } rows[] = {
        {0, 0, 4, 4, 2, 2, 2, 2, 6, 6},   {-3, 0, 6, 2, 5, 0, 8, 0, 10, 2},
        {0, 0, 8, 8, -5, -6, 0, 0, 3, 2}, {4, 4, 10, 10, 6, 6, 6, 6, 10, 10},
        {0, 0, 8, 8, 10, 0, 0, 0, 0, 0},  {-8, 0, 8, 8, 0, 0, 0, 0, 0, 0},
    };
    // In the second row, source columns -3..2 lose the three negative ones, which moves the
    // destination start from 5 to 8, and the right edge then keeps only columns 8 and 9. The last
    // two rows land wholly outside yet still expect 0.
    for (const Row &r : rows) {
        Image src(8, 8, 0xFF112233), dst(10, 10, 0);
        EXPECT_EQ(BltBaseImage(r.sx, r.sy, r.w, r.h, r.dx, r.dy, &src.im, &dst.im), 0);
        EXPECT_TRUE(OnlyRectIs(dst, r.x0, r.y0, r.x1, r.y1, 0xFF112233))
            << r.sx << "," << r.sy << " " << r.w << "x" << r.h << " -> " << r.dx << "," << r.dy;
    }
    // The source offset moves with the clipping: a negative destination x
    // skips that many source columns.
    Image src(4, 1), dst(4, 1, 0);
    for (int x = 0; x < 4; x++)
        src.set(x, 0, (uint32_t)x + 1);
    // Source holds 1..4; landing at x = -2 drops source columns 0 and 1, so the destination gets 3
    // and 4 and column 2 keeps its 0.
    BltBaseImage(0, 0, 4, 1, -2, 0, &src.im, &dst.im);
    EXPECT_EQ(dst.at(0, 0), 3u);
    EXPECT_EQ(dst.at(1, 0), 4u);
    EXPECT_EQ(dst.at(2, 0), 0u);
}

TEST(BaseImageOps, FillAndClearClipping) {
    struct Row {
        int x, y, w, h, result, x0, y0, x1, y1;
    } rows[] = {
        {-10, 2, 1000, 3, 0, 0, 2, 100, 5}, {98, 8, 5, 5, 0, 98, 8, 100, 10}, {100, 0, 5, 5, -1, 0, 0, 0, 0},
        {0, 10, 5, 5, -1, 0, 0, 0, 0},      {5, 5, 0, 5, -1, 0, 0, 0, 0},     {-20, 0, 10, 5, -1, 0, 0, 0, 0},
        {0, -9, 5, 5, -1, 0, 0, 0, 0},
    };
    // The first row's 1000-wide fill from x = -10 is cut to columns 0..99. Rows expecting -1 start
    // past an edge, have zero width or end before 0, and then nothing is written.
    for (const Row &r : rows) {
        Image im(100, 10, 0);
        // The arguments 1, 2, 3, 4 come out as 0x04010203: the fourth goes to the top byte, then
        // the first three in order.
        EXPECT_EQ(FillRectBaseImage(&im.im, r.x, r.y, r.w, r.h, 1, 2, 3, 4), r.result);
        EXPECT_TRUE(OnlyRectIs(im, r.x0, r.y0, r.x1, r.y1, 0x04010203)) << r.x << "," << r.y;
        Image im2(100, 10, 0xFFFFFFFF);
        EXPECT_EQ(ClearRectBaseImage(&im2.im, r.x, r.y, r.w, r.h), r.result);
        EXPECT_TRUE(OnlyRectIs(im2, r.x0, r.y0, r.x1, r.y1, 0)) << r.x << "," << r.y;
    }
    // For a palette image the red argument is the index stored.
    BASEIMAGE pal;
    COLORDATA cd;
    CreatePaletteColorData(&cd);
    CreateBaseImageByColorData(3, 2, &cd, &pal);
    FillBaseImage(&pal, 7, 200, 200, 0);
    // Offset Pitch + 2 is row 1, column 2, the last pixel, at one byte per pixel.
    EXPECT_EQ(((uint8_t *)pal.GraphData)[pal.Pitch + 2], 7);
    ReleaseBaseImage(&pal);
}

TEST(BaseImageOps, PixelAccess) {
    BASEIMAGE im;
    COLORDATA c565;
    CreateColorData(&c565, 16, 0xF800, 0x07E0, 0x001F, 0);
    CreateBaseImageByColorData(2, 2, &c565, &im);
    // Green 128 is stored in the 6-bit field as 32 and reads back as 32 * 255 / 63 = 129; red 255
    // reads back whole.
    EXPECT_EQ(SetPixelBaseImage(&im, 1, 1, 255, 128, 0, 0), 0);
    int r, g, b, a;
    EXPECT_EQ(GetPixelBaseImage(&im, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 32 * 255 / 63);
    EXPECT_EQ(b, 0);
    // The ARGB8 read shifts fields up rather than rescaling: red 31 gives 0xF8, green 32 gives
    // 0x80, and alpha is 0 with no alpha mask.
    EXPECT_EQ(GetPixelARGB8BaseImage(&im, 1, 1), 0x00F88000u);
    EXPECT_EQ(GetPixelBaseImage(&im, -1, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(SetPixelBaseImage(&im, 0, 2, 0, 0, 0, 0), -1);
    ReleaseBaseImage(&im);

    // Half-float pixels are read without clamping.
    COLORDATA half;
    CreateColorData(&half, 0, 0, 0, 0, 0, 4, 16, 1);
    CreateBaseImageByColorData(1, 1, &half, &im);
    SetPixelBaseImage(&im, 0, 0, 255, 51, 0, 255);
    EXPECT_EQ(((uint16_t *)im.GraphData)[0], 0x3C00);
    GetPixelBaseImage(&im, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 255);
    ReleaseBaseImage(&im);

    // Reading a pixel of a DXT image leaves it decompressed.
    BASEIMAGE dxt = {};
    // A 4 x 4 image of kind 1 over a zeroed 8-byte buffer; reading converts it in place, leaving a
    // Pitch of 16, four 4-byte pixels per row.
    dxt.ColorData.Kind = 1;
    dxt.Width = dxt.Height = 4;
    dxt.GraphData = Memory_AllocZeroed(8, __FILE__, __LINE__);
    EXPECT_EQ(GetPixelBaseImage(&dxt, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(dxt.ColorData.Kind, 0);
    EXPECT_EQ(dxt.ColorData.AlphaMask, 0xFF000000u);
    EXPECT_EQ(dxt.Pitch, 16);
    ReleaseBaseImage(&dxt);
}

TEST(BaseImageOps, DeriveMirrorRotate) {
    Image im(4, 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            im.set(x, y, (uint32_t)(y * 10 + x));
    BASEIMAGE view;
    // The view keeps the parent's Pitch, so it addresses the parent's pixels: its (1, 1) is the
    // parent's (2, 2), value 22. A right edge of 5 past width 4, or zero width, gives -1.
    ASSERT_EQ(DeriveBaseImage(&im.im, 1, 1, 3, 3, &view), 0);
    EXPECT_EQ(view.Width, 2);
    EXPECT_EQ(view.Pitch, im.im.Pitch);
    EXPECT_EQ(GetPixelARGB8BaseImage(&view, 1, 1), 22u);
    EXPECT_EQ(DeriveBaseImage(&im.im, 1, 1, 5, 3, &view), -1);
    EXPECT_EQ(DeriveBaseImage(&im.im, 2, 0, 2, 3, &view), -1);

    // After the half turn (0, 0) holds the old (3, 2), 23; each row is reversed and the row order
    // flipped.
    ASSERT_EQ(Rotate180BaseImage(&im.im), 0);
    EXPECT_EQ(im.at(0, 0), 23u);
    EXPECT_EQ(im.at(3, 2), 0u);
    EXPECT_EQ(im.at(0, 1), 13u); // the middle row reversed
    EXPECT_EQ(im.at(3, 1), 10u);
    // Row 0 reads 23 22 21 20 after the turn, so mirroring puts 20 first.
    ASSERT_EQ(MirrorBaseImage(&im.im), 0);
    EXPECT_EQ(im.at(0, 0), 20u);
    BASEIMAGE empty = {};
    EXPECT_EQ(MirrorBaseImage(&empty), -1);
}

TEST(BaseImageOps, HalfScaleAndScaling) {
    COLORDATA argb;
    CreateARGB8ColorData(&argb);
    uint32_t src[2][2] = {{0x10203040, 0x30405060}, {0x50607080, 0x70809000}}, out[2] = {0, 0};
    // Each channel of the 2 x 2 block is averaged: alpha (0x10 + 0x30 + 0x50 + 0x70) / 4 = 0x40,
    // red 0x140 / 4 = 0x50.
    EXPECT_EQ(GraphHalfScaleBlt(&argb, out, 8, src, 8, 0, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(out[0], 0x40506048u); // blue: (0x40 + 0x60 + 0x80 + 0x00) / 4
    uint32_t col[2][1] = {{0x00000010}, {0x00000021}};
    // A 1 x 2 column averages the pair, dropping the half: (0x10 + 0x21) / 2 = 0x18.
    EXPECT_EQ(GraphHalfScaleBlt(&argb, out, 8, col, 4, 0, 0, 0, 0, 1, 2), 0);
    EXPECT_EQ(out[0], 0x18u);
    EXPECT_EQ(GraphHalfScaleBlt(&argb, out, 8, src, 8, 0, 0, 0, 0, 3, 2), -1);
    COLORDATA full;
    CreateFullColorData(&full);
    EXPECT_EQ(GraphHalfScaleBlt(&full, out, 8, src, 8, 0, 0, 0, 0, 2, 2), -1);

    // 2 x 1 stretched to 4 x 1: nearest repeats; bilinear blends and the
    // neighbour past the last column is the edge pixel, never outside memory.
    Image s(2, 1), d(4, 1, 0);
    s.set(0, 0, 0xFF000000);
    s.set(1, 0, 0xFFFFFFFF);
    ASSERT_EQ(ScalingBltBaseImage(0, 0, 2, 1, &s.im, 0, 0, 4, 1, &d.im, 0), 0);
    EXPECT_EQ(d.at(1, 0), 0xFF000000u);
    EXPECT_EQ(d.at(2, 0), 0xFFFFFFFFu);
    ASSERT_EQ(ScalingBltBaseImage(0, 0, 2, 1, &s.im, 0, 0, 4, 1, &d.im, 1), 0);
    EXPECT_EQ(d.at(0, 0) & 0xFF, 0u);
    EXPECT_NEAR((double)(d.at(1, 0) & 0xFF), 127, 1);
    EXPECT_GE(d.at(3, 0) & 0xFF, 254u);
    EXPECT_EQ(ScalingBltBaseImage(0, 0, 3, 1, &s.im, 0, 0, 4, 1, &d.im, 0), -1);
    EXPECT_EQ(ScalingBltBaseImage(0, 0, 2, 1, &s.im, 2, 0, 2, 1, &d.im, 0), -1);
}
