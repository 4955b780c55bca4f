// BMP, PNG, JPEG and TIFF decoding; PNG, JPEG and TIFF fixtures come from the
// libraries' own encoders.
#include <gtest/gtest.h>

#include <cstring>

#include "decoded.h"
#include "fixtures.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/load.h"

namespace {

// The picture as 0xAARRGGBB values through the engine's own pixel reader.
uint32_t Argb(BASEIMAGE &im, int x, int y) {
    int r = 0, g = 0, b = 0, a = 0;
    GetPixelBaseImage(&im, x, y, &r, &g, &b, &a);
    return ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
}

} // namespace

TEST(BmpDecoder, EveryDepthAndDirection) {
    const std::vector<uint32_t> bw = {0x000000, 0xFFFFFF};
    // 1 bit, bottom-up, 3 x 2: file rows are bottom first.
    Released one;
    ASSERT_EQ(Decode(MakeBmp(3, 2, 1, 0, bw, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}), &one.im, LoadBmpImage), 0);
    EXPECT_EQ(one.im.ColorData.PixelByte, 1);
    EXPECT_EQ(one.im.ColorData.MaxPaletteNo, 15);
    EXPECT_EQ(one.im.Pitch, 4);
    EXPECT_EQ(At(one.im, 1, 0), 1u);
    EXPECT_EQ(At(one.im, 0, 0), 0u);
    EXPECT_EQ(At(one.im, 0, 1), 1u);
    EXPECT_EQ(At(one.im, 2, 1), 1u);
    EXPECT_EQ(one.im.ColorData.Palette[1].Red, 255);
    EXPECT_EQ(one.im.ColorData.Palette[1].Alpha, 0);
    // 4 bits, top-down.
    std::vector<uint32_t> sixteen(16, 0);
    sixteen[5] = 0x123456;
    Released four;
    ASSERT_EQ(Decode(MakeBmp(3, -1, 4, 0, sixteen, {0x05, 0x50, 0, 0}), &four.im, LoadBmpImage), 0);
    EXPECT_EQ(At(four.im, 0, 0), 0u);
    EXPECT_EQ(At(four.im, 1, 0), 5u);
    EXPECT_EQ(At(four.im, 2, 0), 5u);
    EXPECT_EQ(Argb(four.im, 1, 0) & 0xFFFFFF, 0x123456u);
    // 24 bits, 3 x 2 bottom-up: stride 12, and the first row is the file's last.
    Bytes rows24 = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0};
    Released full;
    ASSERT_EQ(Decode(MakeBmp(3, 2, 24, 0, {}, rows24), &full.im, LoadBmpImage), 0);
    EXPECT_EQ(full.im.Pitch, 12);
    EXPECT_EQ(At(full.im, 0, 0), 0x040404u);
    EXPECT_EQ(At(full.im, 2, 1), 0x030303u);
    // 32 bits whose fourth bytes are all 0 load fully transparent.
    Released clear;
    ASSERT_EQ(Decode(MakeBmp(1, 1, 32, 0, {}, {1, 2, 3, 0}), &clear.im, LoadBmpImage), 0);
    EXPECT_TRUE(ColorData_IsARGB8(&clear.im.ColorData));
    EXPECT_EQ(At(clear.im, 0, 0), 0x00030201u);
    // 8 bits, 256-entry table.
    std::vector<uint32_t> grey(256);
    for (int i = 0; i < 256; i++)
        grey[i] = (uint32_t)i * 0x010101;
    Released eight;
    ASSERT_EQ(Decode(MakeBmp(2, 1, 8, 0, grey, {7, 9, 0, 0}), &eight.im, LoadBmpImage), 0);
    EXPECT_EQ(At(eight.im, 1, 0), 9u);
    EXPECT_EQ(eight.im.ColorData.MaxPaletteNo, 255);
    // 16-bit 5-5-5 and 32-bit bit fields come out 24-bit through GDI.
    Released five;
    ASSERT_EQ(Decode(MakeBmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}), &five.im, LoadBmpImage), 0);
    EXPECT_EQ(five.im.ColorData.PixelByte, 3);
    EXPECT_EQ(At(five.im, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(five.im, 1, 0), 0x0000FFu);
    Released fields;
    ASSERT_EQ(Decode(MakeBmp(1, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000}, {0x11, 0x22, 0x33, 0}), &fields.im,
                     LoadBmpImage),
              0);
    EXPECT_EQ(fields.im.ColorData.PixelByte, 3);
    EXPECT_EQ(At(fields.im, 0, 0), 0x112233u);
    // Short pixel data fails.
    Released shortData;
    EXPECT_EQ(Decode(MakeBmp(3, 2, 24, 0, {}, {1, 2, 3}), &shortData.im, LoadBmpImage), -1);
}

TEST(BmpDecoder, RunLengthEncoding) {
    std::vector<uint32_t> table(256, 0);
    // RLE8, 6 x 3 bottom-up: run of 3, absolute run of 3 (odd, padded), end of line,
    // delta (+2 columns, +1 row), run of 2, end of picture.
    Bytes rle8 = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 1};
    Released r8;
    ASSERT_EQ(Decode(MakeBmp(6, 3, 8, 1, table, rle8), &r8.im, LoadBmpImage), 0);
    EXPECT_EQ(r8.im.Pitch, 8);
    // File row 0 is the bottom row (image row 2).
    EXPECT_EQ(At(r8.im, 0, 2), 7u);
    EXPECT_EQ(At(r8.im, 3, 2), 1u);
    EXPECT_EQ(At(r8.im, 5, 2), 3u);
    EXPECT_EQ(At(r8.im, 1, 0), 0u);
    EXPECT_EQ(At(r8.im, 2, 0), 9u); // delta from (0, row 1) by (+2, +1)
    EXPECT_EQ(At(r8.im, 3, 0), 9u);
    EXPECT_EQ(At(r8.im, 4, 0), 0u);
    // RLE4: a run alternating nibbles, then an absolute run of 3 nibbles.
    Released r4;
    ASSERT_EQ(Decode(MakeBmp(7, -1, 4, 2, std::vector<uint32_t>(16, 0), {4, 0x12, 0, 3, 0x34, 0x50, 0, 1}),
                     &r4.im, LoadBmpImage),
              0);
    uint32_t expected[7] = {1, 2, 1, 2, 3, 4, 5};
    for (int x = 0; x < 7; x++)
        EXPECT_EQ(At(r4.im, x, 0), expected[x]) << x;
    // Runs and deltas that leave the picture are cut, never written outside.
    Released wild;
    EXPECT_EQ(Decode(MakeBmp(2, 2, 8, 1, table, {255, 1, 0, 2, 250, 250, 255, 2, 0, 0, 200, 5}), &wild.im,
                     LoadBmpImage),
              0);
}

TEST(PngDecoder, LayoutsTransparencyAndInterlace) {
    // 16-bit RGB: stripped to 8 bits, stored blue, green, red.
    Bytes rgb16 = {0x12, 0x00, 0x34, 0x00, 0x56, 0x00};
    Released deep;
    ASSERT_EQ(Decode(EncodePng(1, 1, 16, 2, {rgb16}), &deep.im, LoadPngImage), 0);
    EXPECT_EQ(deep.im.ColorData.PixelByte, 3);
    EXPECT_EQ(At(deep.im, 0, 0), 0x123456u);
    // 2-bit palette: one byte per pixel; tRNS with 3 entries.
    std::vector<uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0x101010};
    Released p;
    ASSERT_EQ(Decode(EncodePng(4, 1, 2, 3, {{0x1B}}, false, pal, {0, 128, 200}), &p.im, LoadPngImage), 0);
    EXPECT_EQ(p.im.ColorData.PixelByte, 1);
    EXPECT_EQ(At(p.im, 0, 0), 0u);
    EXPECT_EQ(At(p.im, 3, 0), 3u);
    EXPECT_EQ(p.im.ColorData.Palette[0].Red, 255);
    EXPECT_EQ(p.im.ColorData.Palette[0].Alpha, 0);
    EXPECT_EQ(p.im.ColorData.Palette[1].Alpha, 128);
    EXPECT_EQ(p.im.ColorData.Palette[2].Alpha, 200);
    EXPECT_EQ(p.im.ColorData.Palette[3].Alpha, 255);
    EXPECT_EQ(p.im.ColorData.AlphaMask, 0xFF000000u);
    // Grey with alpha becomes ARGB8.
    Released ga;
    ASSERT_EQ(Decode(EncodePng(1, 1, 8, 4, {{0x40, 0x80}}), &ga.im, LoadPngImage), 0);
    EXPECT_EQ(At(ga.im, 0, 0), 0x80404040u);
    // Grey: the grey palette.
    Released g;
    ASSERT_EQ(Decode(EncodePng(2, 1, 4, 0, {{0xF0}}), &g.im, LoadPngImage), 0);
    EXPECT_EQ(g.im.ColorData.PixelByte, 1);
    EXPECT_EQ(At(g.im, 0, 0), 255u);
    // Interlaced decodes to the same pixels as plain.
    std::vector<Bytes> rows;
    for (int y = 0; y < 9; y++) {
        Bytes row;
        for (int x = 0; x < 11; x++)
            row.insert(row.end(), {(uint8_t)(x * 20), (uint8_t)(y * 25), 7, (uint8_t)(x + y)});
        rows.push_back(row);
    }
    Released plain, laced;
    ASSERT_EQ(Decode(EncodePng(11, 9, 8, 6, rows, false), &plain.im, LoadPngImage), 0);
    ASSERT_EQ(Decode(EncodePng(11, 9, 8, 6, rows, true), &laced.im, LoadPngImage), 0);
    ASSERT_TRUE(ColorData_IsARGB8(&laced.im.ColorData));
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 11; x++)
            ASSERT_EQ(At(laced.im, x, y), At(plain.im, x, y));
    EXPECT_EQ(At(plain.im, 10, 8), (uint32_t)((18u << 24) | (200u << 16) | (200u << 8) | 7u));
    // A file that ends early fails ("Read Error") and the chain goes on.
    Bytes cut = EncodePng(11, 9, 8, 6, rows);
    cut.resize(cut.size() / 2);
    Released broken;
    EXPECT_EQ(Decode(cut, &broken.im, LoadPngImage), -1);
    EXPECT_EQ(Decode(cut, &broken.im), -1);
}

TEST(JpegDecoder, GreyCmykAndEarlyEnd) {
    Bytes greySamples(16 * 8);
    for (size_t i = 0; i < greySamples.size(); i++)
        greySamples[i] = 100;
    Released grey;
    ASSERT_EQ(Decode(EncodeJpeg(16, 8, 1, greySamples), &grey.im, LoadJpegImage), 0);
    EXPECT_EQ(grey.im.ColorData.PixelByte, 1);
    EXPECT_EQ(grey.im.Pitch, 16);
    EXPECT_EQ(grey.im.ColorData.Palette[77].Red, 77);
    EXPECT_NEAR((double)At(grey.im, 5, 5), 100, 2);
    // CMYK: each of c0..c2 multiplied by k / 255 (the library stores Adobe-inverted values).
    Bytes cmyk;
    for (int i = 0; i < 8 * 8; i++)
        cmyk.insert(cmyk.end(), {200, 100, 50, 128});
    Released c;
    ASSERT_EQ(Decode(EncodeJpeg(8, 8, 4, cmyk), &c.im, LoadJpegImage), 0);
    EXPECT_EQ(c.im.ColorData.PixelByte, 3);
    uint32_t v = At(c.im, 3, 3);
    EXPECT_NEAR((double)((v >> 16) & 0xFF), 200 * 128 / 255, 3);
    EXPECT_NEAR((double)((v >> 8) & 0xFF), 100 * 128 / 255, 3);
    EXPECT_NEAR((double)(v & 0xFF), 50 * 128 / 255, 3);
    // RGB stored as blue, green, red.
    Bytes rgb;
    for (int i = 0; i < 8 * 8; i++)
        rgb.insert(rgb.end(), {250, 10, 10});
    Released col;
    ASSERT_EQ(Decode(EncodeJpeg(8, 8, 3, rgb), &col.im, LoadJpegImage), 0);
    EXPECT_GT((At(col.im, 1, 1) >> 16) & 0xFF, 240u);
    EXPECT_LT(At(col.im, 1, 1) & 0xFF, 20u);
    // A file cut short decodes to its full size with the rest filled in.
    Bytes big(64 * 64, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (uint8_t)(i * 13);
    Bytes cut = EncodeJpeg(64, 64, 1, big, 90);
    cut.resize(cut.size() * 2 / 3);
    Released partial;
    ASSERT_EQ(Decode(cut, &partial.im, LoadJpegImage), 0);
    EXPECT_EQ(partial.im.Width, 64);
    EXPECT_EQ(partial.im.Height, 64);
    // Only the header of a JPEG: refused with the failure value.
    Released empty;
    EXPECT_EQ(Decode(Bytes{0xFF, 0xD8}, &empty.im, LoadJpegImage), -1);
}

TEST(TiffDecoder, StripsOfEveryShape) {
    const int w = 5, h = 7;
    Bytes rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            rgba.insert(rgba.end(), {(uint8_t)(x * 50), (uint8_t)(y * 30), 9, 255});
    for (int rowsPerStrip : {3, 1, 7, 1000}) {
        Released t;
        ASSERT_EQ(Decode(EncodeTiff(w, h, rgba, rowsPerStrip), &t.im, LoadTiffImage), 0) << rowsPerStrip;
        EXPECT_TRUE(ColorData_IsARGB8(&t.im.ColorData));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(At(t.im, x, y),
                          0xFF000009u | ((uint32_t)(x * 50) << 16) | ((uint32_t)(y * 30) << 8))
                    << rowsPerStrip << " at " << x << "," << y;
    }
    Bytes cut = EncodeTiff(w, h, rgba, 3);
    cut.resize(40);
    Released broken;
    EXPECT_EQ(Decode(cut, &broken.im, LoadTiffImage), -1);
}

// Straight alpha loads straight: the colour of a half-transparent pixel is the colour stored, not one
// darkened by its alpha (within the rounding of the library's multiply); premultiplied files keep their
// values; a colour under alpha 0 reads 0.
TEST(TiffDecoder, StraightAlphaStaysStraight) {
    const struct {
        uint8_t r, g, b, a;
    } pixels[] = {{200, 100, 50, 128}, {255, 255, 255, 64}, {10, 240, 130, 200},
                  {90, 90, 90, 0},     {33, 66, 99, 255},   {255, 128, 1, 1}};
    const int w = (int)(sizeof pixels / sizeof pixels[0]);
    Bytes rgba;
    for (const auto &p : pixels)
        rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    Released straight, associated;
    ASSERT_EQ(Decode(EncodeTiff(w, 1, rgba, 1, 2), &straight.im, LoadTiffImage), 0);
    ASSERT_EQ(Decode(EncodeTiff(w, 1, rgba, 1, 1), &associated.im, LoadTiffImage), 0);
    for (int x = 0; x < w; x++) {
        const auto &p = pixels[x];
        const uint32_t s = At(straight.im, x, 0), a = At(associated.im, x, 0);
        EXPECT_EQ(s >> 24, p.a);
        // The library rounds c * a / 255 to a byte; dividing back is exact to within 255 / (2a).
        const int slack = p.a ? 255 / (2 * p.a) + 1 : 0;
        const uint8_t want[3] = {p.r, p.g, p.b};
        for (int i = 0; i < 3; i++) {
            const int got = (int)((s >> (16 - 8 * i)) & 0xFF);
            if (p.a == 0) {
                EXPECT_EQ(got, 0) << x;
            } else {
                EXPECT_NEAR(got, want[i], slack) << x << " channel " << i;
            }
            EXPECT_EQ((int)((a >> (16 - 8 * i)) & 0xFF), want[i]) << "premultiplied kept, " << x;
        }
    }
}
