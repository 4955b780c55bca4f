// Converting a 4096 x 4096 ARGB8 picture to R5G6B5 and back through the
// engine's pixel converter, beside plain C loops doing the same.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/baseimage.h"

namespace {

// Each picture has 4096 x 4096 = 16,777,216 pixels, so the ARGB8 buffer is 64 MiB and the R5G6B5
// one 32 MiB, far larger than any cache.
constexpr int kSide = 4096;

// Both pictures and their format descriptions, shared by all four benchmarks; the 565-to-ARGB8
// runs write into argb, so later runs convert whatever the previous one left there rather than the
// seeded noise.
struct Pictures {
    std::vector<uint32_t> argb;
    std::vector<uint16_t> rgb565;
    COLORDATA argbData, rgb565Data;
    Pictures() : argb((size_t)kSide * kSide), rgb565((size_t)kSide * kSide) {
        uint32_t seed = 3;
        // A fixed-seed linear congruential generator gives the same noise on every run, with every
        // bit of every channel varying.
        for (uint32_t &p : argb)
            p = seed = seed * 1664525u + 1013904223u;
        CreateARGB8ColorData(&argbData);
        // 16 bits per pixel with red in the top 5 bits (0xF800), green in the middle 6 (0x07E0)
        // and blue in the low 5 (0x001F).
        CreateColorData(&rgb565Data, 16, 0xF800, 0x07E0, 0x001F, 0);
    }
};
// Function-local static: the first call builds the pictures; each benchmark makes that call before
// its timed loop, so the set-up is not timed.
Pictures &P() {
    static Pictures p;
    return p;
}

void BM_Argb8To565_Engine(benchmark::State &state) {
    Pictures &p = P();
    RECT r = {0, 0, kSide, kSide};
    for (auto _ : state) {
        // Pitches are in bytes, 4096 * 2 for a 565 row and 4096 * 4 for an ARGB8 row; the
        // rectangle covers the whole picture.
        ConvertPixelFormatBlt(p.rgb565.data(), kSide * 2, &p.rgb565Data, p.argb.data(), kSide * 4,
                              &p.argbData, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(p.rgb565.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Argb8To565_Engine)->Unit(benchmark::kMillisecond);

void BM_565ToArgb8_Engine(benchmark::State &state) {
    Pictures &p = P();
    RECT r = {0, 0, kSide, kSide};
    for (auto _ : state) {
        ConvertPixelFormatBlt(p.argb.data(), kSide * 4, &p.argbData, p.rgb565.data(), kSide * 2,
                              &p.rgb565Data, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(p.argb.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_565ToArgb8_Engine)->Unit(benchmark::kMillisecond);

void BM_Argb8To565_PlainLoop(benchmark::State &state) {
    Pictures &p = P();
    for (auto _ : state) {
        const uint32_t *s = p.argb.data();
        uint16_t *d = p.rgb565.data();
        for (size_t i = 0; i < (size_t)kSide * kSide; i++) {
            uint32_t v = s[i];
            // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha, e.g.
            // 0x00FF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
            d[i] = (uint16_t)(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
        }
        benchmark::DoNotOptimize(p.rgb565.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Argb8To565_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_565ToArgb8_PlainLoop(benchmark::State &state) {
    Pictures &p = P();
    for (auto _ : state) {
        const uint16_t *s = p.rgb565.data();
        uint32_t *d = p.argb.data();
        for (size_t i = 0; i < (size_t)kSide * kSide; i++) {
            // r and b are 5-bit and g 6-bit fields of the 565 pixel.
            uint32_t v = s[i], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            // Widens each field by repeating its top bits below it, so 31 becomes 248 | 7 = 255
            // and 0 stays 0; alpha is set to opaque.
            d[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
        benchmark::DoNotOptimize(p.argb.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_565ToArgb8_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
