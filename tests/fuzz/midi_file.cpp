// Fuzz target over the Standard MIDI File reader that guards the
// synthesiser: a damaged file must be refused without reading outside it,
// and an accepted one must have a length that is not negative.
#include "dmusic/dmusic_midi_file.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    MIDI_FILE_INFO info{};
    if (MidiFile_Parse(image.data(), image.size(), &info)) {
        if (info.LengthTicks < 0 || info.LengthMicroseconds < 0 || info.TrackCount < 1) std::abort();
    }
    return 0;
}
