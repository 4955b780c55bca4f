// Loading a 2048 x 2048 DXT5 DDS (kept compressed) and decompressing it to
// ARGB8 through the engine, beside a plain C decompression loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/baseimage.h"
#include "image/load.h"

namespace {

// 2048 is a multiple of 4, so the picture divides exactly into 4 x 4 blocks: 512 x 512 = 262,144
// of them.
constexpr int kSide = 2048;
constexpr size_t kBlocks = (size_t)(kSide / 4) * (kSide / 4);

const std::vector<uint8_t> &File() {
    // Built once: a 128-byte DDS header, then kBlocks blocks of 16 bytes (4 MiB) of random data
    // right after it.
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f(128 + kBlocks * 16, 0);
        // The header starts with the "DDS " tag; put writes a 32-bit field at a byte offset in
        // host order.
        std::memcpy(f.data(), "DDS ", 4);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
        put(4, 124);
        put(8, 0x1007);
        // Height and width both kSide.
        put(12, kSide);
        put(16, kSide);
        put(76, 32);
        put(80, 0x4);
        // The four-character code that marks the data as DXT5.
        std::memcpy(&f[84], "DXT5", 4);
        put(108, 0x1000);
        uint32_t seed = 7;
        // Random bytes make both alpha endpoint orders and every index value occur, so both alpha
        // palettes are exercised.
        for (size_t i = 128; i < f.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            f[i] = (uint8_t)(seed >> 24);
        }
        return f;
    }();
    return file;
}

// Times the whole path a caller pays: parsing the file, allocating the image, decompressing every
// block and freeing it again.
void BM_Dxt5_EngineLoadAndDecompress(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    for (auto _ : state) {
        BASEIMAGE im;
        // A nonzero result from either call is taken as failure; the decompression only runs when
        // the load succeeded.
        if (LoadBaseImage(nullptr, file.data(), (int)file.size(), 1, &im, 0) != 0 ||
            DecompressDXTBaseImage(&im, 1))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(im.GraphData);
        // Released inside the loop so each iteration also pays for the allocation the next load
        // makes.
        ReleaseBaseImage(&im);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Dxt5_EngineLoadAndDecompress)->Unit(benchmark::kMillisecond);

// The load alone (the DDS decoder keeps the blocks compressed), to separate
// reading from decompressing.
void BM_Dxt5_EngineLoadOnly(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    for (auto _ : state) {
        BASEIMAGE im;
        if (LoadBaseImage(nullptr, file.data(), (int)file.size(), 1, &im, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(im.GraphData);
        ReleaseBaseImage(&im);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Dxt5_EngineLoadOnly)->Unit(benchmark::kMillisecond);

// The engine's block decoder over every block into a buffer made once: the
// decompression without the heap's cost of a fresh 16 MB block.
void BM_Dxt5_EngineBlocksOnly(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    // The 16 MiB output (2048 * 2048 * 4 bytes) is allocated once, outside the timed loop.
    std::vector<uint8_t> out((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        // Skips the 128-byte header; blocks follow left to right, top to bottom.
        const uint8_t *src = file.data() + 128;
        uint8_t block[64];
        for (int by = 0; by < kSide / 4; by++)
            for (int bx = 0; bx < kSide / 4; bx++, src += 16) {
                // The block decoder writes 64 bytes: four rows of four 4-byte pixels.
                BaseImage_DecodeDXTBlock(5, src, block);
                for (int row = 0; row < 4; row++)
                    std::memcpy(&out[((size_t)(by * 4 + row) * kSide + bx * 4) * 4], block + row * 16, 16);
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Dxt5_EngineBlocksOnly)->Unit(benchmark::kMillisecond);

// The same decompression written as one plain loop over the blocks.
void PlainDxt5(const uint8_t *src, uint8_t *dst) {
    for (int by = 0; by < kSide / 4; by++) {
        for (int bx = 0; bx < kSide / 4; bx++, src += 16) {
            // The two alpha endpoints are the first two bytes; the other six palette entries
            // follow.
            int a[8] = {src[0], src[1]};
            // When a0 > a1 the six entries are steps of a seventh between them, e.g. 210 and 0
            // give 180, 150, 120, 90, 60, 30.
            if (a[0] > a[1]) {
                for (int k = 1; k <= 6; k++)
                    a[k + 1] = ((7 - k) * a[0] + k * a[1]) / 7;
            } else {
                // Otherwise four steps of a fifth, then 0 and 255, e.g. 0 and 100 give 20, 40, 60,
                // 80, 0, 255.
                for (int k = 1; k <= 4; k++)
                    a[k + 1] = ((5 - k) * a[0] + k * a[1]) / 5;
                a[6] = 0, a[7] = 255;
            }
            // 48 bits of 3-bit alpha indices, little-endian; pixel i uses bits 3i to 3i + 2.
            uint64_t abits = 0;
            for (int i = 0; i < 6; i++)
                abits |= (uint64_t)src[2 + i] << (8 * i);
            // The two colour endpoints, 16-bit little-endian 565 values.
            unsigned c0 = src[8] | (src[9] << 8), c1 = src[10] | (src[11] << 8);
            int col[4][3];
            // Each field is scaled to 0..255 by * 255 / 31 or / 63, e.g. c0 = 0xF800 gives {0, 0,
            // 255}.
            col[0][0] = (c0 & 31) * 255 / 31, col[0][1] = ((c0 >> 5) & 63) * 255 / 63,
            col[0][2] = (c0 >> 11) * 255 / 31;
            col[1][0] = (c1 & 31) * 255 / 31, col[1][1] = ((c1 >> 5) & 63) * 255 / 63,
            col[1][2] = (c1 >> 11) * 255 / 31;
            // The two middle colours lie a third and two thirds of the way from colour 0 to colour
            // 1; every block uses this four-colour palette.
            for (int ch = 0; ch < 3; ch++) {
                col[2][ch] = (2 * col[0][ch] + col[1][ch]) / 3;
                col[3][ch] = (col[0][ch] + 2 * col[1][ch]) / 3;
            }
            // 32 bits of 2-bit colour indices; pixel i uses bits 2i and 2i + 1.
            uint32_t idx = src[12] | (src[13] << 8) | (src[14] << 16) | ((uint32_t)src[15] << 24);
            for (int i = 0; i < 16; i++) {
                // Pixel i of the block is row i / 4, column i % 4.
                uint8_t *p = dst + ((size_t)(by * 4 + i / 4) * kSide + bx * 4 + i % 4) * 4;
                const int *c = col[(idx >> (2 * i)) & 3];
                p[0] = (uint8_t)c[0], p[1] = (uint8_t)c[1], p[2] = (uint8_t)c[2];
                p[3] = (uint8_t)a[(abits >> (3 * i)) & 7];
            }
        }
    }
}

void BM_Dxt5_PlainLoop(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    std::vector<uint8_t> out((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        // Skips the 128-byte header, as the engine's block loop does.
        PlainDxt5(file.data() + 128, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kSide * kSide);
}
BENCHMARK(BM_Dxt5_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
