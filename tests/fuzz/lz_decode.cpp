// Fuzz target for the LZ decoder (and the text-blob decoder that feeds it):
// any input must decode or fail with -1 without touching memory outside the
// exact-size buffers.
#include "codec/lz.h"
#include "codec/textblob.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> src(data, data + size);
    uint32_t decoded = 0, encoded = 0;
    if (DRA_ReadLZHeader(src.data(), src.size(), &decoded, &encoded) == 0) {
        // Large claims are still checked, against a smaller destination.
        size_t cap = decoded < (1u << 16) ? decoded : (1u << 16);
        std::vector<uint8_t> dst(cap);
        int r = DRA_DecompressLZBounded(src.data(), src.size(), dst.data(), dst.size());
        if (r != -1 && (r < 0 || (size_t)r != decoded || decoded > cap)) __builtin_trap();
        if (encoded <= src.size() && decoded <= cap) {
            std::vector<uint8_t> dst2(decoded);
            int r2 = DRA_DecompressLZ(src.data(), dst2.data());
            if (r2 != r || (r > 0 && std::memcmp(dst.data(), dst2.data(), decoded) != 0)) __builtin_trap();
        }
    }
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    int n = DecodeTextEncodedData(text.data(), nullptr);
    if (n >= 0 && n <= (1 << 16)) {
        std::vector<uint8_t> out(n);
        if (DecodeTextEncodedData(text.data(), out.data()) != n) __builtin_trap();
    }
    return 0;
}
