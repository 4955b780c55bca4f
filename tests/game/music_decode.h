// The game tests' reading of its music: a file's bytes, and the piece decoded
// whole by the engine's converter as the game hears it.
#pragma once

#include "file/stream.h"
#include "sound/sound_convert.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gamemusic {

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 16-bit stereo samples; empty when the converter refuses the piece or gives
// another layout, or another rate than `rate` when one is asked for.
inline std::vector<int16_t> DecodeWhole(const std::vector<uint8_t> &mp3, uint32_t rate = 0) {
    std::vector<int16_t> out;
    STREAM_DATA stream{};
    if (MemStream_OpenStream(&stream, mp3.data(), mp3.size()) != 0) return out;
    SOUND_CONVERTER converter{};
    if (SoundConvert_Setup(&converter, &stream, 0, 2, 0) == 0) {
        WAVEFORMATEX format{};
        SoundConvert_GetFormat(&converter, &format);
        if (format.nChannels == 2 && format.wBitsPerSample == 16 &&
            (rate == 0 || format.nSamplesPerSec == rate)) {
            std::vector<int16_t> chunk(4096);
            int n;
            while ((n = SoundConvert_Read(&converter, chunk.data(), 8192)) > 0)
                out.insert(out.end(), chunk.begin(), chunk.begin() + n / 2);
        }
        SoundConvert_Release(&converter);
    }
    stream.Functions.Close(stream.Data);
    return out;
}

} // namespace gamemusic
