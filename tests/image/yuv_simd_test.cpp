// The register forms of the movie pictures' YUV steps against the rules
// written out here: the range stretch as rounded division, the conversion as
// the YUV graph filter's 15-bit sums. Rows of every remainder, pairs serving
// blocks of 1, 2 and 4 pixels with a last partial block, sources at odd
// addresses, and the values where rounding and clamping turn (0, 16, 235,
// 240, 255, the chroma extremes); bytes past a row must stay untouched.
#include "image/yuv_simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace yuv_simd_test {

// Video range to full range, rounded halves up and clamped.
int StretchedLuma(int i) {
    const double y = std::floor((i - 16) * 255.0 / 219.0 + 0.5);
    return y < 0 ? 0 : y > 255 ? 255 : (int)y;
}
int StretchedChroma(int i) {
    const double c = std::floor((i - 128) * 255.0 / 224.0 + 128.5);
    return c < 0 ? 0 : c > 255 ? 255 : (int)c;
}

// One channel as the graph filter sums it: 15 fractional bits, clamped.
uint8_t FilterChannel(int y, int term) {
    const int s = (y << 15) + term;
    return (uint8_t)(s < 0 ? 0 : s >= (256 << 15) ? 255 : s >> 15);
}

// Blue, green, red, alpha of one pixel.
void FilterPixel(int y, int u, int v, uint8_t *out) {
    u -= 128, v -= 128;
    out[0] = FilterChannel(y, 58064 * u);
    out[1] = FilterChannel(y, -11272 * u - 23396 * v);
    out[2] = FilterChannel(y, 45940 * v);
    out[3] = 255;
}

// Bytes where the rules turn, then a spread of the rest.
const uint8_t kEdges[] = {0, 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 239, 240, 241, 254, 255};

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = i % 3 == 0 ? kEdges[(seed >> 16) % sizeof kEdges] : (uint8_t)(seed >> 16);
    }
    return b;
}

TEST(YuvRules, StretchAndOffsetsGiveTheRoundedAndFilteredValuesForEveryByte) {
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(Yuv_StretchLuma(i), StretchedLuma(i)) << i;
        EXPECT_EQ(Yuv_StretchChroma(i), StretchedChroma(i)) << i;
    }
    // The offsets added to the luminance give the filter's sums for every
    // luminance and pair.
    int wrong = 0;
    for (int u = 0; u < 256; u++)
        for (int v = 0; v < 256; v++) {
            const int r = Yuv_RedOffset(v), g = Yuv_GreenOffset(u, v), b = Yuv_BlueOffset(u);
            for (int y = 0; y < 256; y++) {
                uint8_t want[4];
                FilterPixel(y, u, v, want);
                if (Yuv_Saturate(y + b) != want[0] || Yuv_Saturate(y + g) != want[1] ||
                    Yuv_Saturate(y + r) != want[2]) {
                    ASSERT_LT(++wrong, 1) << "y " << y << " u " << u << " v " << v;
                }
            }
        }
}

TEST(YuvRows, StretchAndInterleaveMatchTheRulesOnEveryRemainder) {
    for (int n = 0; n <= 70; n++)
        for (int shift = 0; shift < 2; shift++) {
            const std::string where = std::to_string(n) + " bytes from offset " + std::to_string(shift);
            const std::vector<uint8_t> from = Bytes((size_t)n + 1, 77u + (uint32_t)n);
            const uint8_t *src = from.data() + shift;
            const int count = n;
            std::vector<uint8_t> luma((size_t)count + 8, 0xA5), chroma((size_t)count + 8, 0xA5);
            Yuv_StretchLumaRow(src, luma.data() + 1, count);
            Yuv_StretchChromaRow(src, chroma.data() + 1, count);
            for (int i = 0; i < count; i++) {
                ASSERT_EQ(luma[i + 1], StretchedLuma(src[i])) << where << " at " << i;
                ASSERT_EQ(chroma[i + 1], StretchedChroma(src[i])) << where << " at " << i;
            }
            for (size_t i : {(size_t)0, (size_t)count + 1})
                ASSERT_TRUE(luma[i] == 0xA5 && chroma[i] == 0xA5) << where << ": wrote outside at " << i;
            // In place, as a decoder's own buffer is stretched.
            std::vector<uint8_t> same(src, src + count);
            Yuv_StretchChromaRow(same.data(), same.data(), count);
            for (int i = 0; i < count; i++)
                ASSERT_EQ(same[i], StretchedChroma(src[i])) << where << " in place at " << i;

            const std::vector<uint8_t> v = Bytes((size_t)n + 1, 991u + (uint32_t)n);
            std::vector<uint8_t> uv((size_t)count * 2 + 2, 0xA5);
            Yuv_InterleaveRow(src, v.data() + shift, uv.data(), count);
            for (int i = 0; i < count; i++)
                ASSERT_TRUE(uv[2 * i] == src[i] && uv[2 * i + 1] == v[i + shift]) << where << " at " << i;
            ASSERT_TRUE(uv[2 * count] == 0xA5 && uv[2 * count + 1] == 0xA5) << where;
        }
}

// Whole pictures through the two row forms, as the movie graphs convert
// their planes: every width remainder, blocks of 1, 2 and 4 with and
// without a last partial block, rows wider than the picture.
TEST(YuvRows, ConvertedPicturesAreTheFiltersPixels) {
    struct Case {
        int Width, Block, Pairs, YPad, UVPad;
    };
    std::vector<Case> cases;
    for (int w = 1; w <= 48; w++)
        for (int block : {1, 2, 4}) {
            if (w / block == 0) continue;
            cases.push_back({w, block, w / block, w % 5, (w * 7) % 3});
        }
    // 720p rows, and a last block served by the previous pair.
    cases.push_back({1280, 2, 640, 0, 0});
    cases.push_back({1281, 2, 640, 3, 1});
    cases.push_back({131, 4, 32, 1, 2});
    for (const Case &c : cases) {
        const std::string where = std::to_string(c.Width) + " pixels, blocks of " + std::to_string(c.Block) +
                                  ", " + std::to_string(c.Pairs) + " pairs";
        const int height = 3, yPitch = c.Width + c.YPad, uvPitch = c.Pairs * 2 + c.UVPad;
        const std::vector<uint8_t> y = Bytes((size_t)yPitch * height + 1, 5u + (uint32_t)c.Width);
        const std::vector<uint8_t> uv = Bytes((size_t)uvPitch * height + 1, 9u + (uint32_t)c.Block);
        std::vector<int16_t> red((size_t)c.Width), green((size_t)c.Width), blue((size_t)c.Width);
        const int outPitch = c.Width * 4 + 8;
        std::vector<uint8_t> out((size_t)outPitch * height, 0xA5);
        for (int row = 0; row < height; row++) {
            // Odd addresses for both planes.
            Yuv_RowOffsets(uv.data() + 1 + (size_t)row * uvPitch, c.Pairs, c.Block, c.Width, red.data(),
                           green.data(), blue.data());
            Yuv_RowToBGRA(y.data() + 1 + (size_t)row * yPitch, red.data(), green.data(), blue.data(), c.Width,
                          out.data() + (size_t)row * outPitch);
        }
        for (int row = 0; row < height; row++) {
            const uint8_t *got = out.data() + (size_t)row * outPitch;
            for (int x = 0; x < c.Width; x++) {
                const int pair = std::min(x / c.Block, c.Pairs - 1);
                const uint8_t *p = uv.data() + 1 + (size_t)row * uvPitch + 2 * pair;
                uint8_t want[4];
                FilterPixel(y[1 + (size_t)row * yPitch + x], p[0], p[1], want);
                for (int k = 0; k < 4; k++)
                    ASSERT_EQ(got[4 * x + k], want[k])
                        << where << ": row " << row << " pixel " << x << " byte " << k;
            }
            for (int k = c.Width * 4; k < outPitch; k++)
                ASSERT_EQ(got[k], 0xA5) << where << ": row " << row << " written past its end at byte " << k;
        }
    }
}

// A video-range pixel as the Theora decoder's 14-bit tables give it.
void TablePixel(int y, int u, int v, uint8_t *out) {
    const int yy = 19070 * (y - 16);
    u -= 128, v -= 128;
    out[0] = Yuv_Saturate((yy + 33062 * u) >> 14);
    out[1] = Yuv_Saturate((yy - 6406 * u - 13320 * v) >> 14);
    out[2] = Yuv_Saturate((yy + 26148 * v) >> 14);
    out[3] = 255;
}

TEST(YuvRules, VideoRangeTermsGiveTheTablesValuesForEveryPixel) {
    int wrong = 0;
    for (int u = 0; u < 256; u++)
        for (int v = 0; v < 256; v++)
            for (int y = 0; y < 256; y++) {
                uint8_t want[4];
                TablePixel(y, u, v, want);
                if (Yuv_VideoRangeChannel(y, Yuv_VideoRangeBlueTerm(u)) != want[0] ||
                    Yuv_VideoRangeChannel(y, Yuv_VideoRangeGreenTerm(u, v)) != want[1] ||
                    Yuv_VideoRangeChannel(y, Yuv_VideoRangeRedTerm(v)) != want[2]) {
                    ASSERT_LT(++wrong, 1) << "y " << y << " u " << u << " v " << v;
                }
            }
}

TEST(YuvRows, VideoRangeRowsAreTheTablesPixels) {
    for (int width = 1; width <= 70; width++) {
        const int pairs = (width + 1) / 2;
        const std::vector<uint8_t> y = Bytes((size_t)width + 1, 31u + (uint32_t)width);
        const std::vector<uint8_t> uv = Bytes((size_t)pairs * 2 + 1, 57u + (uint32_t)width);
        std::vector<uint8_t> out((size_t)width * 4 + 8, 0xA5);
        Yuv_VideoRangeRowToBGRA(y.data() + 1, uv.data() + 1, width, out.data());
        for (int x = 0; x < width; x++) {
            uint8_t want[4];
            TablePixel(y[1 + x], uv[1 + 2 * (x / 2)], uv[2 + 2 * (x / 2)], want);
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(out[4 * x + k], want[k]) << width << " pixels: pixel " << x << " byte " << k;
        }
        for (size_t k = (size_t)width * 4; k < out.size(); k++)
            ASSERT_EQ(out[k], 0xA5) << width << " pixels: written past the row at byte " << k;
    }
}

} // namespace yuv_simd_test
