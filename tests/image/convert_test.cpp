// The pixel converter and DXT decompression.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/convert_internal.h"

namespace {

COLORDATA Packed(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLORDATA cd;
    CreateColorData(&cd, depth, r, g, b, a);
    return cd;
}

int Convert(void *dst, int dstPitch, const COLORDATA &dcd, const void *src, int srcPitch,
            const COLORDATA &scd, int w, int h, int mirror = 0, int tta = 0, uint32_t trans = 0,
            int dither = 0, int key = 0, int destX = 0) {
    RECT r = {0, 0, w, h};
    return ConvertPixelFormatBlt(dst, dstPitch, &dcd, src, srcPitch, &scd, nullptr, 0, nullptr, destX, 0, &r,
                                 mirror, tta, trans, dither, 0, 0, key, 0);
}

} // namespace

// Narrow packed layouts survive a trip through every wider layout unchanged:
// catches shift, mask and "maximum stays maximum" mistakes in one sweep.
TEST(ConvertPixelFormat, NarrowToWideRoundTrip) {
    const COLORDATA narrow[] = {
        Packed(16, 0xF800, 0x07E0, 0x001F, 0),      Packed(16, 0x7C00, 0x03E0, 0x001F, 0),
        Packed(16, 0x7C00, 0x03E0, 0x001F, 0x8000), Packed(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
        Packed(32, 0x3FF00000, 0xFFC00, 0x3FF, 0),
    };
    COLORDATA argb, xrgb;
    CreateARGB8ColorData(&argb);
    CreateXRGB8ColorData(&xrgb);
    const COLORDATA wide[] = {argb, xrgb, Packed(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
                              Packed(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)};
    std::mt19937 rng(7);
    // 96 x 64 takes the table paths, 7 x 3 the per-pixel rule.
    for (int size : {0, 1}) {
        int w = size ? 96 : 7, h = size ? 64 : 3;
        for (const COLORDATA &n : narrow) {
            for (const COLORDATA &wd : wide) {
                bool narrowHasAlpha = n.AlphaWidth != 0;
                if (narrowHasAlpha && wd.AlphaWidth < n.AlphaWidth) continue;
                if (n.RedWidth > wd.RedWidth) continue;
                int bpp = n.PixelByte;
                std::vector<uint8_t> src((size_t)w * h * bpp), mid((size_t)w * h * 4), back(src.size(), 0xEE);
                uint32_t used = n.RedMask | n.GreenMask | n.BlueMask | n.AlphaMask;
                for (size_t i = 0; i < src.size() / bpp; i++) {
                    uint32_t v = ((uint32_t)rng() & used) | n.NoneMask;
                    std::memcpy(&src[i * bpp], &v, bpp);
                }
                ASSERT_EQ(Convert(mid.data(), w * 4, wd, src.data(), w * bpp, n, w, h), 0);
                ASSERT_EQ(Convert(back.data(), w * bpp, n, mid.data(), w * 4, wd, w, h), 0);
                ASSERT_EQ(src, back) << "narrow red mask " << std::hex << n.RedMask << " wide red mask "
                                     << wd.RedMask << " size " << w;
            }
        }
    }
}

// The fast paths give what the per-pixel rule gives: a large block (table
// paths) against the same pixels converted row by row (per-pixel rule).
TEST(ConvertPixelFormat, FastPathsMatchPerPixelRule) {
    COLORDATA argb, xrgb, c565, full;
    CreateARGB8ColorData(&argb);
    CreateXRGB8ColorData(&xrgb);
    CreateFullColorData(&full);
    c565 = Packed(16, 0xF800, 0x07E0, 0x001F, 0);
    COLORDATA a4444 = Packed(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    struct Pair {
        COLORDATA s, d;
    } pairs[] = {{argb, c565}, {c565, argb}, {full, a4444}, {a4444, argb}, {argb, a4444}, {xrgb, a4444}};
    const int w = 512, h = 520;
    std::mt19937 rng(3);
    for (const Pair &p : pairs) {
        std::vector<uint8_t> src((size_t)w * h * 4);
        for (auto &b : src)
            b = (uint8_t)rng();
        int sp = w * p.s.PixelByte, dp = w * p.d.PixelByte;
        std::vector<uint8_t> fast((size_t)dp * h), slow((size_t)dp * h);
        Convert(fast.data(), dp, p.d, src.data(), sp, p.s, w, h);
        for (int y = 0; y < h; y++)
            Convert(slow.data() + (size_t)y * dp, dp, p.d, src.data() + (size_t)y * sp, sp, p.s, w, 1);
        ASSERT_EQ(fast, slow) << "source red mask " << std::hex << p.s.RedMask << " bytes "
                              << (int)p.s.PixelByte;
    }
}

// Differential test of every fast path against the per-pixel rule: the common layouts to and from the
// 32-bit ones, on random pixels and on every 16-bit value, with odd widths, padded pitches and a
// destination offset. The fast paths are switched off to get the reference.
TEST(ConvertPixelFormat, CommonPairsAreBitIdenticalToThePerPixelRule) {
    COLORDATA argb, xrgb, full;
    CreateARGB8ColorData(&argb);
    CreateXRGB8ColorData(&xrgb);
    CreateFullColorData(&full);
    const COLORDATA layouts[] = {
        argb,
        xrgb,
        Packed(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), // ABGR8
        full,
        Packed(16, 0xF800, 0x07E0, 0x001F, 0),
        Packed(16, 0x7C00, 0x03E0, 0x001F, 0),
        Packed(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
        Packed(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
        Packed(16, 0x0F00, 0x00F0, 0x000F, 0), // not a common layout: other paths
    };
    std::mt19937 rng(11);
    const int w = 257, h = 259; // 66563 pixels: every 16-bit value, then random ones
    int chosen = 0;
    for (const COLORDATA &s : layouts) {
        for (const COLORDATA &d : layouts) {
            const int sp = w * s.PixelByte + 5, dp = (w + 3) * d.PixelByte + 7;
            std::vector<uint8_t> src((size_t)sp * h);
            for (auto &b : src)
                b = (uint8_t)rng();
            if (s.PixelByte == 2)
                for (int i = 0; i < 65536; i++) {
                    uint8_t *p = &src[(size_t)(i / w) * sp + (size_t)(i % w) * 2];
                    p[0] = (uint8_t)i;
                    p[1] = (uint8_t)(i >> 8);
                }
            std::vector<uint8_t> fast((size_t)dp * h, 0x5A), slow((size_t)dp * h, 0x5A);
            const bool common = s.PixelByte != 2 || s.NoneMask != 0xF000; // the last layout is not common
            if (Convert_ChooseRow(&s, &d)) chosen++;
            ASSERT_EQ(Convert(fast.data(), dp, d, src.data(), sp, s, w, h, 0, 0, 0, 0, 0, 3), 0);
            CONVERT.FastPaths = 0;
            const int result = Convert(slow.data(), dp, d, src.data(), sp, s, w, h, 0, 0, 0, 0, 0, 3);
            CONVERT.FastPaths = 1;
            ASSERT_EQ(result, 0);
            ASSERT_TRUE(fast == slow)
                << "from " << std::hex << s.RedMask << "/" << s.AlphaMask << " (" << (int)s.PixelByte
                << " bytes) to " << d.RedMask << "/" << d.AlphaMask << " (" << (int)d.PixelByte << " bytes)"
                << (common ? "" : ", other path");
        }
    }
    // Every pair with a 32-bit side among the eight common layouts has its row loop.
    EXPECT_EQ(chosen, 3 * 7 + 5 * 3);
}

// Pictures of one or two 8-bit channels into the same layout: the bytes as
// they are, with the fast paths on and off, at odd widths, padded pitches and
// a destination offset.
TEST(ConvertPixelFormat, ChannelPicturesIntoTheirOwnLayoutKeepTheirBytes) {
    std::mt19937 rng(5);
    for (int channels = 1; channels <= 2; channels++) {
        COLORDATA cd;
        CreateColorData(&cd, channels * 8, 0, 0, 0, 0, channels, 8, 0);
        const int w = 37, h = 9, sp = w * channels + 3, dp = (w + 2) * channels + 5, destX = 2;
        std::vector<uint8_t> src((size_t)sp * h);
        for (auto &b : src)
            b = (uint8_t)rng();
        for (int fastPaths = 1; fastPaths >= 0; fastPaths--) {
            SCOPED_TRACE(testing::Message() << channels << " channels, fast paths " << fastPaths);
            std::vector<uint8_t> dst((size_t)dp * h, 0x5A);
            CONVERT.FastPaths = fastPaths;
            const int result = Convert(dst.data(), dp, cd, src.data(), sp, cd, w, h, 0, 0, 0, 0, 0, destX);
            CONVERT.FastPaths = 1;
            ASSERT_EQ(result, 0);
            for (int y = 0; y < h; y++)
                for (int i = 0; i < dp; i++) {
                    const int x = i - destX * channels;
                    const uint8_t want = x >= 0 && x < w * channels ? src[(size_t)y * sp + x] : 0x5A;
                    ASSERT_EQ(dst[(size_t)y * dp + i], want) << "byte " << i << " of row " << y;
                }
        }
    }
}

TEST(ConvertPixelFormat, SpecialPairsAndStatedResults) {
    COLORDATA argb, xrgb, full, c565 = Packed(16, 0xF800, 0x07E0, 0x001F, 0);
    COLORDATA x555 = Packed(16, 0x7C00, 0x03E0, 0x001F, 0),
              a1555 = Packed(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    COLORDATA abgr = Packed(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    CreateARGB8ColorData(&argb);
    CreateXRGB8ColorData(&xrgb);
    CreateFullColorData(&full);
    uint16_t white565 = 0xFFFF;
    uint32_t out = 0xDEADBEEF;
    Convert(&out, 4, xrgb, &white565, 2, c565, 1, 1);
    EXPECT_EQ(out, 0x00F8FCF8u);
    Convert(&out, 4, argb, &white565, 2, c565, 1, 1);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    uint16_t a = 0x8000 | (31 << 10), b = 0x001F;
    Convert(&out, 4, abgr, &a, 2, a1555, 1, 1);
    EXPECT_EQ(out, 0xFF0000F8u);
    Convert(&out, 4, abgr, &b, 2, a1555, 1, 1);
    EXPECT_EQ(out, 0x00F80000u);
    uint16_t g5 = 1 << 5, o16 = 0;
    Convert(&o16, 2, c565, &g5, 2, x555, 1, 1);
    EXPECT_EQ(o16, 3 << 5); // green's lowest bit repeated
    uint16_t g6 = 3 << 5;
    Convert(&o16, 2, x555, &g6, 2, c565, 1, 1);
    EXPECT_EQ(o16, 1 << 5);
    uint32_t withAlpha = 0x7F102030;
    Convert(&out, 4, xrgb, &withAlpha, 4, argb, 1, 1);
    EXPECT_EQ(out, 0x7F102030u); // copied unchanged, alpha into the pad byte
    uint32_t x = 0x00102030;
    Convert(&out, 4, argb, &x, 4, xrgb, 1, 1);
    EXPECT_EQ(out, 0xFF102030u);
    // 1-bit alpha to 8-bit alpha gives 0 or 255.
    uint16_t twoA[2] = {0x8000 | 0x1F, 0x1F};
    uint32_t two[2];
    Convert(two, 8, argb, twoA, 4, a1555, 2, 1);
    EXPECT_EQ(two[0] >> 24, 255u);
    EXPECT_EQ(two[1] >> 24, 0u);
    // 24 to 24 copies all six bytes of each 2-pixel row.
    uint8_t s24[2][8] = {{1, 2, 3, 4, 5, 6, 9, 9}, {7, 8, 9, 10, 11, 12, 9, 9}}, d24[2][8] = {};
    Convert(d24, 8, full, s24, 8, full, 2, 2);
    EXPECT_EQ(std::memcmp(d24[0], s24[0], 6), 0);
    EXPECT_EQ(std::memcmp(d24[1], s24[1], 6), 0);
    EXPECT_EQ(d24[0][6], 0);
}

// Float channels outside 0..1, infinite or NaN give a defined pixel on every path that narrows them:
// to 8-bit packed, to 16-bit channels, and through the base image's pixel read.
TEST(ConvertPixelFormat, FloatsOutOfRangeAndNaNGiveDefinedPixels) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;
        uint32_t to8, to16;
        int read; // GetPixelBaseImage: value * 255 by the checked conversion
    } rows[] = {
        {0.5f, 127, 32767, 127},   {1.0f, 255, 65535, 255},      {2.0f, 255, 65535, 510},
        {-0.25f, 0, 0, -63},       {inf, 255, 65535, INT32_MIN}, {-inf, 0, 0, INT32_MIN},
        {nan, 0, 0, INT32_MIN},    {-nan, 0, 0, INT32_MIN},      {1e30f, 255, 65535, INT32_MIN},
        {-1e30f, 0, 0, INT32_MIN},
    };
    COLORDATA argb, f32, u16;
    CreateARGB8ColorData(&argb);
    CreateColorData(&f32, 0, 0, 0, 0, 0, 4, 32, 1);
    CreateColorData(&u16, 0, 0, 0, 0, 0, 4, 16, 0);
    for (const Row &r : rows) {
        // The value in red; green, blue and alpha hold fixed values so the channel order is checked too.
        float px[4] = {r.value, 0.0f, 1.0f, 1.0f};
        uint32_t out8 = 0x12345678;
        ASSERT_EQ(Convert(&out8, 4, argb, px, 16, f32, 1, 1), 0);
        EXPECT_EQ(out8, 0xFF0000FFu | (r.to8 << 16)) << r.value;
        uint16_t out16[4] = {1, 2, 3, 4};
        ASSERT_EQ(Convert(out16, 8, u16, px, 16, f32, 1, 1), 0);
        EXPECT_EQ(out16[0], r.to16) << r.value;
        EXPECT_EQ(out16[1], 0) << r.value;
        EXPECT_EQ(out16[2], 65535) << r.value;

        BASEIMAGE im;
        ASSERT_EQ(CreateBaseImageByColorData(1, 1, &f32, &im), 0);
        std::memcpy(im.GraphData, px, sizeof px);
        int red = 0, green = 0, blue = 0, alpha = 0;
        EXPECT_EQ(GetPixelBaseImage(&im, 0, 0, &red, &green, &blue, &alpha), 0);
        EXPECT_EQ(red, r.read) << r.value;
        EXPECT_EQ(blue, 255) << r.value;
        ReleaseBaseImage(&im);
    }
}

TEST(ConvertPixelFormat, OptionsAndRefusals) {
    COLORDATA argb, xrgb, pal;
    CreateARGB8ColorData(&argb);
    CreateXRGB8ColorData(&xrgb);
    CreatePaletteColorData(&pal);
    // Transparent-to-alpha: alpha 0 exactly where the colour is magenta.
    uint32_t src[3] = {0x00FF00FF, 0xFFFF00FF, 0x00FF00FE}, dst[3];
    Convert(dst, 12, argb, src, 12, xrgb, 3, 1, 0, 1, 0xFF00FF);
    EXPECT_EQ(dst[0], 0x00FF00FFu);
    EXPECT_EQ(dst[1], 0x00FF00FFu);
    EXPECT_EQ(dst[2], 0xFFFF00FEu);
    // Colour key: keyed pixels are not written.
    uint32_t keyed[3] = {1, 2, 3};
    Convert(keyed, 12, argb, src, 12, xrgb, 3, 1, 0, 0, 0xFF00FF, 0, 1);
    EXPECT_EQ(keyed[0], 1u);
    EXPECT_EQ(keyed[1], 2u);
    EXPECT_EQ(keyed[2], 0xFFFF00FEu);
    // Mirror writes the row right to left.
    uint32_t row[3] = {1, 2, 3}, mirrored[3];
    Convert(mirrored, 12, argb, row, 12, argb, 3, 1, 1);
    EXPECT_EQ(mirrored[0], 3u);
    EXPECT_EQ(mirrored[2], 1u);
    // The 8-bit copy returns the highest index copied.
    uint8_t idx[18], idxOut[18];
    for (int i = 0; i < 18; i++)
        idx[i] = (uint8_t)(17 - i);
    EXPECT_EQ(Convert(idxOut, 18, pal, idx, 18, pal, 18, 1), 17);
    EXPECT_EQ(std::memcmp(idx, idxOut, 18), 0);
    // A 4-bit destination packs two pixels per byte, but not from an odd x.
    COLORDATA four;
    std::memset(&four, 0, sizeof four);
    four.ColorBitDepth = 4;
    uint8_t nib[2] = {0, 0};
    uint8_t pair[2] = {0x3, 0x5};
    EXPECT_EQ(Convert(nib, 2, four, pair, 2, pal, 2, 1), 0);
    EXPECT_EQ(nib[0], 0x53);
    EXPECT_EQ(Convert(nib, 2, four, pair, 2, pal, 2, 1, 0, 0, 0, 0, 0, 1), -1);
    // An empty rectangle does nothing.
    EXPECT_EQ(Convert(dst, 12, argb, src, 12, xrgb, 0, 1), -1);
}

TEST(ConvertPixelFormat, DitherKeepsTheMeanOfAFlatField) {
    COLORDATA argb, c565 = Packed(16, 0xF800, 0x07E0, 0x001F, 0);
    CreateARGB8ColorData(&argb);
    const int n = 64;
    std::vector<uint32_t> src(n * n, 0xFF000000u | (0x85 << 16) | (0x43 << 8) | 0x13);
    for (int mode : {1, 2}) {
        std::vector<uint16_t> out(n * n);
        Convert(out.data(), n * 2, c565, src.data(), n * 4, argb, n, n, 0, 0, 0, mode);
        double red = 0, green = 0;
        for (uint16_t v : out) {
            red += (v >> 11) * 8.0;
            green += ((v >> 5) & 0x3F) * 4.0;
        }
        EXPECT_NEAR(red / (n * n), 0x85, 1.0) << "mode " << mode;
        EXPECT_NEAR(green / (n * n), 0x43, 1.0) << "mode " << mode;
    }
    // Ordered dither, first pixels: dropped red bits 0x85 & 7 = 5 against m * 8 / 16.
    std::vector<uint16_t> out(16);
    Convert(out.data(), 8, c565, src.data(), n * 4, argb, 4, 4, 0, 0, 0, 1);
    // m = 0, 8, 2, 10 on row 0 and 12 on row 1: thresholds 0, 4, 1, 5, 6.
    EXPECT_EQ(out[0] >> 11, 17);
    EXPECT_EQ(out[1] >> 11, 17);
    EXPECT_EQ(out[2] >> 11, 17);
    EXPECT_EQ(out[3] >> 11, 16);
    EXPECT_EQ(out[4] >> 11, 16);
}

TEST(DecompressDXT, HandBuiltBlocks) {
    auto decode = [](int kind, std::vector<uint8_t> block) {
        std::vector<uint8_t> out(64);
        BaseImage_DecodeDXTBlock(kind, block.data(), out.data());
        return out;
    };
    // DXT1, c0 = c1 = pure red: indices 0..2 red, index 3 transparent.
    auto px = decode(1, {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0, 0, 0});
    EXPECT_EQ(px[0 * 4 + 2], 255);
    EXPECT_EQ(px[0 * 4 + 3], 255);
    EXPECT_EQ(px[2 * 4 + 2], 255);
    EXPECT_EQ(px[3 * 4 + 2], 255);
    EXPECT_EQ(px[3 * 4 + 3], 0);
    // DXT1, c0 white > c1 black: index 2 = 2/3, index 3 = 1/3.
    px = decode(1, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0});
    EXPECT_EQ(px[2 * 4 + 0], 170);
    EXPECT_EQ(px[3 * 4 + 1], 85);
    EXPECT_EQ(px[3 * 4 + 3], 255);
    // DXT3 explicit alpha: 4-bit values expanded.
    px = decode(3, {0xF0, 0x7F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(px[0 * 4 + 3], 0);
    EXPECT_EQ(px[1 * 4 + 3], 255);
    EXPECT_EQ(px[2 * 4 + 3], 255);
    EXPECT_EQ(px[3 * 4 + 3], 7 * 255 / 15);
    // DXT5, a0 = 255 > a1 = 0: index 2 gives 218; a0 <= a1 mode: 6 -> 0, 7 -> 255.
    px = decode(5, {255, 0, 0x02, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    EXPECT_EQ(px[0 * 4 + 3], 218);
    EXPECT_EQ(px[1 * 4 + 3], 255);
    // a0 = 0 <= a1 = 255: pixels 0, 1, 2 use indices 6, 7, 2.
    px = decode(5, {0, 255, 0xBE, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    EXPECT_EQ(px[0 * 4 + 3], 0);
    EXPECT_EQ(px[1 * 4 + 3], 255);
    EXPECT_EQ(px[2 * 4 + 3], 51);
    // DXT2 divides premultiplied colour back by alpha, and alpha 0 gives black.
    px = decode(2, {0x88, 0x00, 0, 0, 0, 0, 0, 0, 0xEF, 0x7B, 0xEF, 0x7B, 0, 0, 0, 0});
    EXPECT_EQ(px[0 * 4 + 3], 136);
    EXPECT_EQ(px[0 * 4 + 2], 123 * 255 / 136);
    EXPECT_EQ(px[2 * 4 + 3], 0);
    EXPECT_EQ(px[2 * 4 + 2], 0);
}

TEST(DecompressDXT, ImageOfPartialBlocksAndCubeFaces) {
    // 6 x 6 DXT1: four blocks, stored block-rounded; the partial blocks on
    // the right and bottom are cut to the picture, not dropped.
    BASEIMAGE im = {};
    im.ColorData.Kind = 1;
    im.Width = im.Height = 6;
    uint8_t *data = (uint8_t *)Memory_AllocZeroed(4 * 8, __FILE__, __LINE__);
    const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::memcpy(data + 3 * 8, white, 8); // bottom-right block
    im.GraphData = data;
    ASSERT_EQ(DecompressDXTBaseImage(&im, 1), 0);
    EXPECT_EQ(im.Pitch, 24);
    EXPECT_EQ(im.ColorData.Kind, 0);
    EXPECT_EQ(GetPixelARGB8BaseImage(&im, 3, 3), 0xFF000000u);
    EXPECT_EQ(GetPixelARGB8BaseImage(&im, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(GetPixelARGB8BaseImage(&im, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(GetPixelARGB8BaseImage(&im, 5, 3), 0xFF000000u);
    ReleaseBaseImage(&im);

    // Cube map with two mip levels per face: each face's level 0 is found
    // after all levels of the faces before it.
    BASEIMAGE cube = {};
    cube.ColorData.Kind = 1;
    cube.Width = cube.Height = 4;
    cube.MipMapCount = 2;
    cube.GraphDataCount = 6;
    data = (uint8_t *)Memory_AllocZeroed(6 * 2 * 8, __FILE__, __LINE__);
    for (int f = 0; f < 6; f++) {
        uint16_t c = (uint16_t)(f << 11); // red = f
        data[f * 16 + 0] = data[f * 16 + 2] = (uint8_t)c;
        data[f * 16 + 1] = data[f * 16 + 3] = (uint8_t)(c >> 8);
        data[f * 16 + 8] = 0xFF; // level 1: must not be read as a face
    }
    cube.GraphData = data;
    ASSERT_EQ(DecompressDXTBaseImage(&cube, 1), 0);
    for (int f = 0; f < 6; f++) {
        uint32_t v;
        std::memcpy(&v, (uint8_t *)cube.GraphData + f * 64, 4);
        EXPECT_EQ((v >> 16) & 0xFF, (uint32_t)(f * 255 / 31)) << "face " << f;
    }
    ReleaseBaseImage(&cube);
}

// Channel formats: 8-bit packed pictures survive a trip through 16-bit
// integer channels, and through half-float and float channels within the
// truncation of each step; channels a format lacks read full.
TEST(ConvertPixelFormat, ChannelFormatsRoundTrip) {
    COLORDATA argb;
    CreateARGB8ColorData(&argb);
    struct Row {
        int channels, bits, isFloat;
    } rows[] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}};
    std::mt19937 rng(5);
    const int w = 16, h = 3;
    std::vector<uint32_t> src(w * h);
    for (uint32_t &p : src)
        p = (uint32_t)rng();
    src[0] = 0xFFFFFFFF;
    src[1] = 0;
    for (const Row &r : rows) {
        COLORDATA ch;
        CreateColorData(&ch, 0, 0, 0, 0, 0, r.channels, r.bits, r.isFloat);
        std::vector<uint8_t> mid((size_t)w * h * ch.PixelByte);
        std::vector<uint32_t> back(w * h, 0x12345678);
        ASSERT_EQ(Convert(mid.data(), w * ch.PixelByte, ch, src.data(), w * 4, argb, w, h), 0);
        ASSERT_EQ(Convert(back.data(), w * 4, argb, mid.data(), w * ch.PixelByte, ch, w, h), 0);
        // Integers come back exactly; floats are narrowed and read back by
        // truncation, so a channel may come back one below.
        for (int i = 0; i < w * h; i++) {
            for (int k = 0; k < 32; k += 8) {
                int a = (int)((src[i] >> k) & 0xFF), b = (int)((back[i] >> k) & 0xFF);
                if (r.isFloat) {
                    ASSERT_TRUE(b == a || b == a - 1) << r.bits << "-bit float: " << a << " -> " << b;
                } else {
                    ASSERT_EQ(b, a) << "16-bit integer";
                }
            }
        }
        if (r.isFloat) {
            EXPECT_EQ(back[0], 0xFFFFFFFFu) << r.bits; // 1.0 stays full
        }
    }
    // One 16-bit channel: green and blue are missing and read as full.
    COLORDATA l16;
    CreateColorData(&l16, 0, 0, 0, 0, 0, 1, 16, 0);
    uint16_t lum = 0x8000;
    uint32_t out = 0;
    Convert(&out, 4, argb, &lum, 2, l16, 1, 1);
    EXPECT_EQ(out, 0xFF80FFFFu); // red 0x80, green and blue full
    // 8-bit channel pairs to ARGB8 give (c0, c1, c0, c1).
    COLORDATA two8;
    CreateColorData(&two8, 0, 0, 0, 0, 0, 2, 8, 0);
    uint8_t pair[2] = {0x11, 0x22};
    Convert(&out, 4, argb, pair, 2, two8, 1, 1);
    EXPECT_EQ(out, 0x22112211u);
}
