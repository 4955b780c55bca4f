// WAVE file images built in memory around decoded PCM, so that the ordinary
// decoder path reads them like a file.
#include "core/log.h"
#include "core/memory.h"
#include "sound/sound_internal.h"

#include <cstring>

namespace {

// Stores v as four little-endian bytes, the byte order RIFF chunk sizes use.
void Put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

} // namespace

int Sound_BuildWaveImage(void **image, int *size, const void *format, int formatSize, const void *data,
                         int dataSize) {
    if (formatSize < 0 || dataSize < 0) return -1;
    // The headers take 28 bytes: RIFF, its size and WAVE make 12, and the fmt and data chunk
    // headers 8 each. So formatSize 16 and dataSize 1000 give 1044.
    int64_t total = (int64_t)dataSize + formatSize + 28;
    // A total past 0x7FFFFFFF would not fit the int size out-parameter, so it is handled as a
    // failed allocation.
    uint8_t *p = total <= 0x7FFFFFFF ? (uint8_t *)Memory_Alloc((size_t)total, __FILE__, __LINE__) : nullptr;
    if (!p) {
        Log_WriteUTF16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 1036 in the example above.
    Put32(p + 4, (uint32_t)(total - 8));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    Put32(p + 16, (uint32_t)formatSize);
    std::memcpy(p + 20, format, (size_t)formatSize);
    std::memcpy(p + 20 + formatSize, "data", 4);
    Put32(p + 24 + formatSize, (uint32_t)dataSize);
    if (dataSize > 0) std::memcpy(p + 28 + formatSize, data, (size_t)dataSize);
    *image = p;
    *size = (int)total;
    return 0;
}
