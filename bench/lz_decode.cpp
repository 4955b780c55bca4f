// The LZ decoder against zlib's inflate, and the LZ encoder against zlib's
// deflate at level 6, on the same 16 MiB of mixed data (text, a structured
// table, runs, noise and a repeated far block). The encoders meet again on
// 4 MiB of noise, which is what already-compressed assets look like to them.
#include "codec/lz.h"
#include "lz_encode.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The same bytes on every run (fixed seed): chunks of five kinds chosen at random, appended until
// size is reached.
std::vector<uint8_t> MakeMixedData(size_t size) {
    std::vector<uint8_t> d;
    d.reserve(size);
    std::mt19937 rng(1234);
    const char *words[] = {"the ",  "engine ",  "draws ",   "graph ",   "handle ", "sound ",
                           "file ", "archive ", "texture ", "window\n", "of ",     "and ",
                           "a ",    "jewel ",   "board ",   "stage "};
    std::vector<uint8_t> farBlock;
    while (d.size() < size) {
        switch (rng() % 5) {
        case 0: // text
            for (int i = 0; i < 2000; i++) {
                const char *w = words[rng() % 16];
                d.insert(d.end(), w, w + std::strlen(w));
            }
            break;
        case 1: // a table of little-endian records with slowly changing fields
            for (uint32_t i = 0; i < 2000; i++) {
                // 16-byte records in host byte order: a counter, a linear function of it, a
                // constant with 4 random low bits, and zero.
                uint32_t rec[4] = {i, i * 3 + 7, 0x00FF0000u | (uint32_t)(rng() & 0xF), 0};
                const uint8_t *p = (const uint8_t *)rec;
                d.insert(d.end(), p, p + sizeof rec);
            }
            break;
        case 2: // runs
            // A run of 1,000 to 20,999 copies of one random byte.
            d.insert(d.end(), 1000 + rng() % 20000, (uint8_t)rng());
            break;
        case 3: // noise
            for (int i = 0; i < 4000; i++)
                d.push_back((uint8_t)rng());
            break;
        default: // a block seen long ago
            // Captured once, the last 30,000 bytes as soon as the data passes 64 KiB; until then
            // this case adds nothing, and later copies lie ever farther back.
            if (farBlock.empty() && d.size() > 65536) farBlock.assign(d.end() - 30000, d.end());
            if (!farBlock.empty()) d.insert(d.end(), farBlock.begin(), farBlock.end());
            break;
        }
    }
    // The last chunk usually overshoots; this trims the data to exactly size bytes.
    d.resize(size);
    return d;
}

const std::vector<uint8_t> &MixedData() {
    static const std::vector<uint8_t> data = MakeMixedData((size_t)16 << 20);
    return data;
}

void BM_LZDecode(benchmark::State &state) {
    const std::vector<uint8_t> &data = MixedData();
    // Compressed once before the loop, so only decoding is timed.
    std::vector<uint8_t> packed = Pack_CompressLZ(data.data(), data.size());
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        // The bounded decoder returns the number of bytes written; anything other than the
        // original size counts as failure.
        int r = DRA_DecompressLZBounded(packed.data(), packed.size(), out.data(), out.size());
        if (r != (int)data.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The round trip is checked after the loop so the comparison is not timed.
    if (out != data) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    // Compressed size over original, so lower is better; e.g. 4 MiB out of 16 MiB is 0.25.
    state.counters["ratio"] = (double)packed.size() / (double)data.size();
}

void BM_ZlibInflate(benchmark::State &state) {
    const std::vector<uint8_t> &data = MixedData();
    // compressBound gives the worst-case output size; compress2 then overwrites packedSize with
    // the actual size, which the resize keeps.
    uLongf packedSize = compressBound(data.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(packedSize);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        // Reset each iteration because uncompress replaces it with the size it decoded.
        uLongf outSize = out.size();
        if (uncompress(out.data(), &outSize, packed.data(), packed.size()) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)packed.size() / (double)data.size();
}

void LZEncode(benchmark::State &state, const std::vector<uint8_t> &data) {
    size_t packed = 0;
    for (auto _ : state) {
        // A fresh output vector per iteration, so the encoder's allocation is part of its time.
        std::vector<uint8_t> out = Pack_CompressLZ(data.data(), data.size());
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)packed / (double)data.size();
}

// The encoder's peer: zlib's deflate at level 6, its default.
void ZlibDeflate6(benchmark::State &state, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> packed(compressBound(data.size()));
    uLongf packedSize = 0;
    for (auto _ : state) {
        // compress2 reads this as the buffer's capacity and writes back the size produced, so it
        // must be reset before each call.
        packedSize = packed.size();
        if (compress2(packed.data(), &packedSize, data.data(), data.size(), 6) != Z_OK)
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)packedSize / (double)data.size();
}

const std::vector<uint8_t> &Noise() {
    static const std::vector<uint8_t> data = [] {
        // 4 MiB of uniformly random bytes, which neither encoder can shrink.
        std::vector<uint8_t> d((size_t)4 << 20);
        std::mt19937 rng(99);
        for (auto &b : d)
            b = (uint8_t)rng();
        return d;
    }();
    return data;
}

void BM_LZEncode(benchmark::State &state) {
    LZEncode(state, MixedData());
}
void BM_ZlibDeflate6(benchmark::State &state) {
    ZlibDeflate6(state, MixedData());
}
void BM_LZEncodeNoise(benchmark::State &state) {
    LZEncode(state, Noise());
}
void BM_ZlibDeflate6Noise(benchmark::State &state) {
    ZlibDeflate6(state, Noise());
}

} // namespace

BENCHMARK(BM_LZDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
// A fixed three iterations for the encoders, since each one compresses the whole 16 MiB.
BENCHMARK(BM_LZEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LZEncodeNoise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibDeflate6Noise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
