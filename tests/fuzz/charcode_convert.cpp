// Fuzz target for string conversion and the character walks: any bytes, in
// any of the 12 formats, converted to any format into an exact-size buffer,
// must stay inside the text (up to its zero unit) and the destination.
#include "text/charcode.h"
#include "text/string_functions.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const CHAR_CODE_FORMAT formats[12] = {932,   936,  949,  950,   1252,  32764,
                                                 32765, 1200, 1201, 32766, 32767, 65001};
    if (size < 2) return 0;
    CHAR_CODE_FORMAT from = formats[data[0] % 12], to = formats[(data[0] / 12) % 12];
    int destSize = data[1];
    // Eight zero bytes hold a zero unit of every unit size whatever the
    // length of the text before them.
    std::vector<uint8_t> text(data + 2, data + size);
    text.insert(text.end(), 8, 0);
    std::vector<uint8_t> dest(destSize > 0 ? destSize : 1);

    int measured = CharCode_ConvertString(text.data(), from, nullptr, destSize, to);
    int written = CharCode_ConvertString(text.data(), from, dest.data(), destSize, to);
    if (from != to && measured != written) __builtin_trap();
    if (written > destSize) __builtin_trap();

    int count = CharCode_GetCharNum(text.data(), from);
    if (CharCode_GetCharAddress(text.data(), from, count + 1) != nullptr) __builtin_trap();
    std::vector<uint32_t> codes((size_t)count + 1);
    if (CharCode_StringToCodeArray(text.data(), from, codes.data()) != 4 * (count + 1)) __builtin_trap();
    CharCode_strchr(from, text.data(), '/');
    CharCode_strupr(from, text.data());
    return 0;
}
