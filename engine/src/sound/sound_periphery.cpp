// Sound capture into a WAVE file: begun with an output file, fed with frames,
// and finished with its header written over the start of the file.
#include "file/directfile.h"
#include "sound/sound_capture.h"
#include "sound/sound_internal.h"

#include <cstring>

SOUND_CAPTURE SOUNDCAPTURE = {};

namespace {

void Put16(uint8_t *at, uint32_t v) {
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

void Put32(uint8_t *at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

// The header for n frames of 16-bit stereo at 44100 Hz.
void BuildHeader(uint8_t (&h)[kSoundCaptureHeaderSize], uint32_t frames) {
    const uint32_t data = 4 * frames;
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, data + 38);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 18);
    Put16(h + 20, 1);      // integer PCM
    Put16(h + 22, 2);      // channels
    Put32(h + 24, 44100);  // samples per second
    Put32(h + 28, 176400); // bytes per second
    Put16(h + 32, 4);      // block align
    Put16(h + 34, 16);     // bits per sample
    Put16(h + 36, 0);      // extra size
    std::memcpy(h + 38, "data", 4);
    Put32(h + 42, data);
}

} // namespace

int Sound_BeginCapture(HANDLE file) {
    if (SOUNDSYS.CaptureFlag || !file) return -1;
    // Room for the header, which the end writes again with the real count.
    uint8_t header[kSoundCaptureHeaderSize];
    BuildHeader(header, 0);
    OutputFile_Write(file, header, sizeof header, nullptr);
    SOUNDCAPTURE.File = file;
    SOUNDCAPTURE.Frames = 0;
    SOUNDSYS.CaptureFlag = 1;
    return 0;
}

int Sound_WriteCaptureFrames(const int16_t *samples, uint32_t frames) {
    if (!SOUNDSYS.CaptureFlag || !SOUNDCAPTURE.File) return -1;
    // The RIFF sizes are 32 bits: frames past what they can count are dropped.
    const uint32_t room = (0xFFFFFFFFu - 38) / 4 - SOUNDCAPTURE.Frames;
    if (frames > room) frames = room;
    if (frames == 0) return 0;
    uint8_t bytes[4096];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = frames - done < sizeof bytes / 4 ? frames - done : (uint32_t)(sizeof bytes / 4);
        for (uint32_t i = 0; i < 2 * n; i++)
            Put16(bytes + 2 * i, (uint16_t)samples[2 * done + i]);
        DWORD written = 0;
        OutputFile_Write(SOUNDCAPTURE.File, bytes, 4 * n, &written);
        SOUNDCAPTURE.Frames += written / 4;
        if (written != 4 * n) break;
        done += n;
    }
    return 0;
}

int Sound_EndCapture(void) {
    if (!SOUNDSYS.CaptureFlag) return -1;
    if (SOUNDCAPTURE.File) {
        uint8_t header[kSoundCaptureHeaderSize];
        BuildHeader(header, SOUNDCAPTURE.Frames);
        OutputFile_Seek(SOUNDCAPTURE.File, 0, 0);
        OutputFile_Write(SOUNDCAPTURE.File, header, sizeof header, nullptr);
        OutputFile_Close(SOUNDCAPTURE.File);
    }
    SOUNDCAPTURE.File = nullptr;
    SOUNDCAPTURE.Frames = 0;
    SOUNDSYS.CaptureFlag = 0;
    return 0;
}
