// The vector forms of the blur, MONO and HSB loops against their rules, on
// every width remainder the vectors leave (one to three pixels, and the
// eight-byte step after the sixteen-byte one of the blur), on random bytes
// and on the extremes where a lane would overflow first. The blur's rule is
// written out here over the four neighbours of each distance; MONO's with
// its clamps; HSB's vector form is held to the one-pixel form over a grid of
// colours and settings.
#include <gtest/gtest.h>

#include "filter/filter_simd.h"
#include "filter/graph_filter.h"

#include <string>
#include <vector>

namespace filter_simd_test {

uint32_t Next(uint32_t &seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

enum Fill { RANDOM, WHITE, STRIPES };

// The blur of byte j of a padded line (reach pixels of margin on each side),
// written from its definition.
uint8_t BlurRule(const std::vector<uint8_t> &padded, int reach, int j, const int *weight, int half) {
    const int c = reach * 4 + j;
    int sum = 0;
    for (int k = 1; k < half; k++) {
        const int near = 4 * (2 * k - 1), far = 4 * 2 * k;
        sum += (padded[c - near] + padded[c - far] + padded[c + near] + padded[c + far]) * weight[k];
    }
    return (uint8_t)((padded[c] * weight[0] + (sum >> 1)) >> 16);
}

TEST(FilterSimd, GaussianLineFormsGiveTheRule) {
    struct Kernel {
        int pixelWidth;
        float param;
    };
    // Narrow and wide bells, and one so narrow that the centre weighs 65536.
    const Kernel kernels[] = {{8, 1.0f}, {8, 0.01f}, {16, 4.0f}, {16, 50.0f}, {32, 9.0f}, {32, 1000.0f}};
    uint32_t seed = 5;
    for (const Kernel &kernel : kernels) {
        const int half = GraphFilter_GaussKernelWidth(kernel.pixelWidth) / 2, reach = 2 * (half - 1);
        const float *weights = GraphFilter_GaussWeights(kernel.pixelWidth, kernel.param);
        FILTER_GAUSS_LINE line;
        line.Half = half;
        for (int k = 0; k < half; k++)
            line.Weight[k] = (int)(weights[k] * 65536.0f);
        ASSERT_TRUE(Filter_GaussWeightsFit(line.Weight, half)) << kernel.pixelWidth << " " << kernel.param;
        for (Fill fill : {RANDOM, WHITE, STRIPES})
            for (int width = 1; width <= 13; width++) {
                const int n = width * 4;
                std::vector<uint8_t> padded((size_t)(width + 2 * reach) * 4);
                for (size_t i = 0; i < padded.size(); i++)
                    padded[i] = fill == WHITE     ? 255
                                : fill == STRIPES ? (i / 4 % 2 ? 255 : 0)
                                                  : (uint8_t)Next(seed);
                std::vector<uint16_t> pairs(padded.size() - 4);
                Filter_PairSums(padded.data(), padded.data() + 4, pairs.data(), (int)pairs.size());
                line.Centre = padded.data() + reach * 4;
                for (int k = 1; k < half; k++) {
                    line.Left[k] = pairs.data() + (reach - 2 * k) * 4;
                    line.Right[k] = pairs.data() + (reach + 2 * k - 1) * 4;
                }
                std::vector<uint8_t> sse2(n), avx2(n);
                Filter_GaussLineSse2(line, sse2.data(), n);
                if (Filter_HasAvx2()) Filter_GaussLineAvx2(line, avx2.data(), n);
                for (int j = 0; j < n; j++) {
                    const int rule = BlurRule(padded, reach, j, line.Weight, half);
                    const std::string where = "width " + std::to_string(kernel.pixelWidth) + " param " +
                                              std::to_string(kernel.param) + " fill " + std::to_string(fill) +
                                              " pixels " + std::to_string(width) + " byte " +
                                              std::to_string(j);
                    ASSERT_EQ(Filter_GaussOne(line, j), rule) << where;
                    ASSERT_EQ(sse2[j], rule) << "SSE2 " << where;
                    if (Filter_HasAvx2()) {
                        ASSERT_EQ(avx2[j], rule) << "AVX2 " << where;
                    }
                }
            }
    }
}

TEST(FilterSimd, MonoRowGivesTheRule) {
    // Tint offsets in 1/4096 of a step: none, the largest both ways, mixed.
    const int offsets[][3] = {
        {0, 0, 0}, {925000, 186000, 731000}, {-925000, -186000, -731000}, {400000, -50000, -300000}};
    uint32_t seed = 17;
    for (const auto &offset : offsets)
        for (int width = 1; width <= 9; width++) {
            std::vector<uint8_t> source((size_t)width * 4), out(source.size());
            for (uint8_t &b : source)
                b = (uint8_t)Next(seed);
            if (width == 9) std::fill(source.begin(), source.end(), 255);
            Filter_MonoRow(source.data(), out.data(), width, offset);
            for (int x = 0; x < width; x++) {
                const uint8_t *s = &source[(size_t)x * 4];
                const int y = 1224 * s[2] + 2404 * s[1] + 466 * s[0];
                for (int c = 0; c < 3; c++) {
                    const int v = std::min(std::max((y + offset[c]) >> 12, 0), 255);
                    ASSERT_EQ(out[(size_t)x * 4 + c], v)
                        << "pixels " << width << " pixel " << x << " channel " << c;
                }
                ASSERT_EQ(out[(size_t)x * 4 + 3], s[3]) << "alpha is kept";
            }
        }
}

TEST(FilterSimd, HsbRowGivesTheOnePixelForm) {
    struct Setting {
        int hueType;
        float hue, saturation, bright;
    };
    // Turned both ways and set, saturation out and up to the limit, darker
    // and lighter, the brightness extremes.
    const Setting settings[] = {{0, 40, 60, 30},         {0, -180, -100, -100}, {0, 180, 100, 100},
                                {1, 200, 23.5f, -11.7f}, {1, 360, 0, 0},        {1, 0, -50, 50},
                                {0, -7, 100, -100},      {0, 90, 11.7f, 0.4f}};
    for (const Setting &setting : settings) {
        FILTER_HSB_STEPS h;
        GraphFilter_HsbSetup(setting.hueType, setting.hue, setting.saturation, setting.bright, &h.E, &h.K,
                             &h.G);
        h.SetHue = setting.hueType == 1;
        // Every colour on a grid of fives and its neighbours one step
        // up (equal channels, one channel the largest by one), in rows
        // whose lengths take every remainder.
        std::vector<uint8_t> source;
        for (int r = 0; r < 256; r += 5)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; b += 5)
                    for (int step : {0, 1}) {
                        const uint8_t pixel[4] = {(uint8_t)b, (uint8_t)std::min(g + step, 255), (uint8_t)r,
                                                  (uint8_t)(r ^ g)};
                        source.insert(source.end(), pixel, pixel + 4);
                    }
        std::vector<uint8_t> out(source.size());
        const int total = (int)(source.size() / 4);
        for (int x = 0, width = 1; x < total; x += width, width = width % 7 + 1) {
            const int n = std::min(width, total - x);
            Filter_HsbRow(&source[(size_t)x * 4], &out[(size_t)x * 4], n, h);
        }
        for (int x = 0; x < total; x++) {
            uint8_t one[4];
            Filter_HsbOne(&source[(size_t)x * 4], one, h);
            for (int c = 0; c < 4; c++)
                ASSERT_EQ(out[(size_t)x * 4 + c], one[c])
                    << "hue type " << setting.hueType << " hue " << setting.hue << " saturation "
                    << setting.saturation << " bright " << setting.bright << " pixel " << x << " channel "
                    << c;
        }
    }
}

} // namespace filter_simd_test
