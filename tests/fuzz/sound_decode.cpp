// Fuzz target over the sound decoders: the converter's set-up tries the
// WAVE reader, Ogg Vorbis, Opus, the compressed WAVE and the MP3 scanner
// with the ACM behind them; whatever takes the data is read to its end, sought
// backwards and forwards, and read again.
#include "sound/sound.h"
#include "sound/sound_convert.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = SoundConvert_Initialize() == 0;
    (void)started;
    if (size > (1u << 16)) return 0;
    STREAM_DATA stream;
    if (MemStream_OpenStream(&stream, data, size) != 0) return 0;
    SOUND_CONVERTER c;
    int skip = size > 0 ? (data[size - 1] & 0x40 ? SOUND_SKIP_WAVE : 0) : 0;
    if (SoundConvert_Setup(&c, &stream, skip, size & 1 ? 1 : 2, 0) == 0) {
        std::vector<uint8_t> out(8192);
        int total = 0;
        // A bounded read: a damaged header may claim more than the data holds.
        for (int n; total < (4 << 20) && (n = SoundConvert_Read(&c, out.data(), (int)out.size())) > 0;)
            total += n;
        WAVEFORMATEX f;
        SoundConvert_GetFormat(&c, &f);
        SoundConvert_GetTotalSize(&c);
        int frames = f.nBlockAlign ? total / f.nBlockAlign : 0;
        SoundConvert_Seek(&c, frames / 2);
        SoundConvert_Read(&c, out.data(), 4096);
        SoundConvert_Seek(&c, 0);
        SoundConvert_Read(&c, out.data(), 4096);
        SoundConvert_Release(&c);
    }
    stream.Functions.Close(stream.Data);
    return 0;
}
