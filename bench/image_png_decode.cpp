// Decoding a 2048 x 2048 RGBA PNG through the engine's loader, beside the
// same file decoded by libpng alone.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "image/baseimage.h"
#include "image/load.h"

namespace {

constexpr int kSide = 2048;

// libpng write callback: appends each piece of encoded output to the vector given as the I/O
// pointer.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}
// Nothing to flush, since the output lives in memory.
void Flush(png_structp) {}

// A picture with smooth areas and some noise, so that it compresses like art.
const std::vector<uint8_t> &File() {
    // Encoded once on first use; each benchmark calls File() before its timed loop, so the
    // encoding is never timed.
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> out, row(kSide * 4);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, Append, Flush);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        uint32_t seed = 1;
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) {
                seed = seed * 1664525u + 1013904223u;
                // The first two channels are ramps that step every 8 pixels (0 to 255 over 2048),
                // giving long smooth areas.
                row[x * 4] = (uint8_t)(x / 8);
                row[x * 4 + 1] = (uint8_t)(y / 8);
                // x XOR y plus 0 to 3 of noise from the generator's top two bits; the cast wraps
                // the sum into a byte.
                row[x * 4 + 2] = (uint8_t)((x ^ y) + ((seed >> 28) & 3));
                // Alpha alternates between 255 and 128 in a checkerboard of 64-pixel squares.
                row[x * 4 + 3] = (uint8_t)(((x / 64 + y / 64) & 1) ? 255 : 128);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

void BM_PngDecode_Engine(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    for (auto _ : state) {
        BASEIMAGE im;
        // Each iteration allocates and frees its own image, so allocation is part of the engine's
        // time.
        if (LoadBaseImage(nullptr, file.data(), (int)file.size(), 1, &im, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(im.GraphData);
        ReleaseBaseImage(&im);
    }
    // Bytes counted are the decoded 4-byte pixels (16 MiB per iteration) for both benchmarks, so
    // their throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PngDecode_Engine)->Unit(benchmark::kMillisecond);

// A read cursor over the in-memory file; pos never exceeds size.
struct Reader {
    const uint8_t *data;
    size_t size, pos;
};
void ReadMem(png_structp png, png_bytep out, png_size_t n) {
    Reader *r = (Reader *)png_get_io_ptr(png);
    // Asking for more than remains raises a libpng error, which jumps back to the setjmp in the
    // benchmark; size - pos cannot underflow because pos <= size.
    if (n > r->size - r->pos) png_error(png, "short");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void BM_PngDecode_LibpngAlone(benchmark::State &state) {
    const std::vector<uint8_t> &file = File();
    // The output and its row pointers are set up once; row y starts kSide * 4 bytes after row y -
    // 1.
    std::vector<uint8_t> pixels((size_t)kSide * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; y++)
        rows[y] = &pixels[(size_t)y * kSide * 4];
    for (auto _ : state) {
        Reader r = {file.data(), file.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // The jump target must be set before any libpng call that can fail; on error the
        // structures are destroyed and the loop is left.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("decode failed");
            break;
        }
        png_set_read_fn(png, &r, ReadMem);
        png_read_info(png, info);
        // Swaps red and blue in the output; png_read_update_info must follow so the change takes
        // effect before the rows are read.
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PngDecode_LibpngAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
