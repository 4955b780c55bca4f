// The software renderer's blend rules in pixels per second: a 256x256 image
// drawn 1:1 (MemImg_DrawImage) under each blend mode, beside a plain per-pixel
// loop doing the same arithmetic on the same buffers (the peer: what a
// straightforward implementation of the rule costs).
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/memimg.h"
#include "soft/soft.h"

namespace {

// Side of the square test image in pixels; each iteration touches N*N = 65536 pixels.
const int N = 256;

// Holds a source and a destination image filled with the same pseudo-random pixels on every
// construction, and sets the global draw state that both benchmarks rely on; the destructor
// releases both images.
struct Images {
    MEMIMG src = {}, dest = {};
    Images(bool alpha) {
        // The blend tables are set up before any image is created or drawn.
        MemImg_SetupBlendTables();
        // The source differs from the destination in its fifth argument and in the alpha flag
        // taken from the benchmark argument.
        MemImg_Create(&src, N, N, -1, 0xFFFFFFFF, 1, 0, alpha ? 1 : 0, 0, nullptr);
        MemImg_Create(&dest, N, N, -1, 0, 1, 0, 0, 0, nullptr);
        // A fixed seed, so every run, engine or plain loop, starts from identical pixels.
        uint32_t seed = 7;
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                // A linear congruential step; the whole 32-bit state becomes one 4-byte pixel.
                seed = seed * 1103515245u + 12345u;
                // Rows are addressed through the image's Pitch, not N*4, because a row may be
                // padded.
                std::memcpy(src.UseImage + y * src.Base->Pitch + x * 4, &seed, 4);
                // XOR with a fixed mask makes the destination differ from the source while using
                // the same sequence.
                uint32_t d = seed ^ 0x5A5A5A5A;
                std::memcpy(dest.UseImage + y * dest.Base->Pitch + x * 4, &d, 4);
            }
        // The draw area covers the whole image and the brightness is full white, so the draw is
        // neither clipped nor tinted.
        RECT area = {0, 0, N, N};
        MemImg_SetDrawArea(&area);
        MemImg_SetDrawBright(0xFFFFFF);
    }
    ~Images() {
        MemImg_Release(&src);
        MemImg_Release(&dest);
    }
};

// state.range(0): blend mode; range(1): 1 when the source has alpha.
void BM_SoftBlendRule(benchmark::State &state) {
    Images im(state.range(1) != 0);
    // 200 is the blend parameter, the same p that the plain loop uses.
    MemImg_SetBlendMode((int)state.range(0), 200);
    for (auto _ : state) {
        // The destination is never restored, so each iteration blends onto the previous result;
        // the plain loop does the same.
        MemImg_DrawImage(&im.dest, &im.src, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
    }
    // 65536 pixels per iteration, so items per second reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * N * N);
}

// The peer: the same rule written as one plain loop per pixel and channel.
void BM_PlainLoop(benchmark::State &state) {
    Images im(state.range(1) != 0);
    const int mode = (int)state.range(0), p = 200;
    const bool alpha = state.range(1) != 0;
    for (auto _ : state) {
        for (int y = 0; y < N; y++) {
            const uint8_t *s = im.src.UseImage + y * im.src.Base->Pitch;
            uint8_t *d = im.dest.UseImage + y * im.dest.Base->Pitch;
            for (int x = 0; x < N; x++, s += 4, d += 4) {
                // Byte 3 is taken as alpha; without alpha every pixel counts as fully opaque.
                int a = alpha ? s[3] : 255;
                // Fully transparent source pixels leave the destination untouched.
                if (alpha && a == 0) continue;
                for (int c = 0; c < 3; c++) {
                    int sc = s[c], dc = d[c], v;
                    switch (mode) {
                    case 0:
                        // Example: sc=200, dc=100, a=128 gives 100+100*128/256 = 150.
                        v = alpha ? dc + (sc - dc) * a / 256 : sc;
                        break;
                    case 1:
                        // With p=200 and a=255 the weight is 51000/65536; sc=200, dc=100 gives
                        // 100+5100000/65536 = 177.
                        v = dc + (sc - dc) * p * a / 65536;
                        break;
                    case 2:
                        // Divides by 255*255; sc=200, dc=100, a=255 gives 100+156 = 256, which is
                        // clamped to 255.
                        v = dc + sc * p * a / 65025;
                        v = v > 255 ? 255 : v;
                        break;
                    case 3:
                        v = dc - sc * p * a / 65025;
                        v = v < 0 ? 0 : v;
                        break;
                    case 4:
                        // p is not used here; sc=200, dc=100, a=255 gives 5100000/65280 = 78.
                        v = sc * dc * a / 65280;
                        break;
                    case 10:
                        // Interpolates from dc toward 255-sc, so v stays within 0..255.
                        v = dc + (255 - sc - dc) * p * a / 65536;
                        break;
                    default:
                        // Mode 11 from Modes reaches this branch.
                        v = dc + (sc * dc / 256 - dc) * p * a / 65536;
                        break;
                    }
                    // Only channels 0..2 are written; byte 3 of the destination keeps its value.
                    d[c] = (uint8_t)v;
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N * N);
}

// Registers 14 argument pairs, each of seven modes with and without source alpha, in the order
// range(0), range(1).
void Modes(benchmark::internal::Benchmark *b) {
    for (int alpha : {0, 1})
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            b->Args({mode, alpha});
    b->ArgNames({"mode", "alpha"});
}

} // namespace

BENCHMARK(BM_SoftBlendRule)->Apply(Modes);
BENCHMARK(BM_PlainLoop)->Apply(Modes);
BENCHMARK_MAIN();
