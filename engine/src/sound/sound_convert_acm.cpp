// Compressed WAVE and MP3 through the Audio Compression Manager: the engine
// reads the compressed data into memory once (scanning MP3 frames itself)
// and converts it piece by piece into the converter's block.
#include "core/memory.h"
#include "file/stream.h"
#include "sound/sound_internal.h"
#include "win/winbase.h"

#include <algorithm>
#include <cstring>

namespace {

// Functions resolved from msacm32.dll by SoundConvert_Platform_Initialize; a null Module means the
// library is not loaded, which is all Loaded() tests.
struct ACM_ENTRY_POINTS {
    HMODULE Module;
    ACMFORMATSUGGEST FormatSuggest;
    ACMSTREAMOPEN StreamOpen;
    ACMSTREAMCLOSE StreamClose;
    ACMMETRICS Metrics;
    ACMSTREAMPREPAREHEADER StreamPrepareHeader;
    ACMSTREAMCONVERT StreamConvert;
    ACMSTREAMUNPREPAREHEADER StreamUnprepareHeader;
    ACMSTREAMSIZE StreamSize;
};

// One table shared by every converter; it is filled only when all eight functions resolve, and
// SoundConvert_Platform_Terminate zeroes it again.
ACM_ENTRY_POINTS ACM;

// At most this many compressed bytes go into each conversion in DecodeAcmBlock, so one call fills
// Block with only the PCM that slice yields.
constexpr int ACM_SOURCE_SLICE = 2048;

// Little-endian 32-bit value, the way RIFF chunk sizes are stored: bytes 10 00 00 00 give 16.
inline uint32_t Le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int64_t Tell(STREAM_DATA *s) {
    return s->Functions.Tell(s->Data);
}
int Seek(STREAM_DATA *s, int64_t offset, int origin) {
    return s->Functions.Seek(s->Data, offset, origin);
}
// Reads `bytes` items of size 1, so the result is the number of bytes read; the Seek origins 0, 1
// and 2 used below are start, current position and end.
size_t Read(STREAM_DATA *s, void *buffer, size_t bytes) {
    return s->Functions.Read(buffer, 1, bytes, s->Data);
}

bool Loaded() {
    return ACM.Module != nullptr;
}

// Every field is checked before it is released, so this also clears a half-built state after a
// failed open. Data is freed only when OwnsData marks a private copy, never when it points into a
// memory stream; after the memset a second call releases nothing.
void CloseAcm(SOUND_CONVERTER *c) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    if (a.MainStream) ACM.StreamClose(a.MainStream, 0);
    if (a.SpareStream) ACM.StreamClose(a.SpareStream, 0);
    if (a.SourceFormat) Memory_Free(a.SourceFormat);
    if (a.Data && a.OwnsData) Memory_Free(const_cast<uint8_t *>(a.Data));
    std::memset(&a, 0, sizeof(a));
}

// Output format, the compressed data in memory and the two streams.
int FinishOpen(SOUND_CONVERTER *c, STREAM_DATA *stream) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    // The preset PCM tag together with ACM_FORMATSUGGESTF_WFORMATTAG asks ACM for a PCM format the
    // source converts to, leaving the other fields for ACM to fill.
    std::memset(&c->OutFormat, 0, sizeof(c->OutFormat));
    c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
    if (ACM.FormatSuggest(nullptr, (WAVEFORMATEX *)a.SourceFormat, &c->OutFormat, sizeof(WAVEFORMATEX),
                          ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
        return -1;
    // Later offsets are frame times nBlockAlign, so a zero block align or channel count is refused
    // here.
    if (c->OutFormat.wFormatTag != WAVE_FORMAT_PCM || c->OutFormat.nBlockAlign == 0 ||
        c->OutFormat.nChannels == 0)
        return -1;
    if (c->DataSize <= 0) return -1;
    // A memory stream is recognised by its Read function being the memory stream's own.
    if (stream->Data && stream->Functions.Read == File_GetMemStreamFunctions()->Read) {
        // A stream over memory outlives its converter (the other decoders
        // read theirs as they play), so its bytes are read in place: a copy
        // held the compressed sound twice, half a megabyte a minute of MP3.
        const MEMSTREAM *memory = static_cast<const MEMSTREAM *>(stream->Data);
        // Both ends are clamped to the memory block: with Size 1000, DataStart 44 and DataSize
        // 2000 the data runs from byte 44 for 956 bytes, and a DataStart past the end leaves 0
        // bytes.
        const size_t start = std::min((size_t)c->DataStart, memory->Size);
        a.Data = memory->Base + start;
        a.DataSize = (int)std::min((size_t)c->DataSize, memory->Size - start);
        a.OwnsData = 0;
    } else {
        // Otherwise the data is read into a private copy; DataSize becomes the bytes actually
        // read, so a file shorter than its header claims gives a shorter source.
        uint8_t *copy = (uint8_t *)Memory_Alloc((size_t)c->DataSize, __FILE__, __LINE__);
        if (!copy) return -1;
        Seek(stream, c->DataStart, 0);
        a.DataSize = (int)Read(stream, copy, (size_t)c->DataSize);
        a.Data = copy;
        a.OwnsData = 1;
    }
    Seek(stream, c->DataStart, 0);
    a.ReadPosition = 0;
    // Two identical streams: MainStream converts, while SpareStream stays unused so SeekAcm can
    // restart from byte 0 by swapping it in. On failure any stream already opened stays in the
    // state for CloseAcm.
    if (ACM.StreamOpen(&a.MainStream, nullptr, (WAVEFORMATEX *)a.SourceFormat, &c->OutFormat, nullptr, 0, 0,
                       ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return -1;
    if (ACM.StreamOpen(&a.SpareStream, nullptr, (WAVEFORMATEX *)a.SourceFormat, &c->OutFormat, nullptr, 0, 0,
                       ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return -1;
    return 0;
}

int OpenWave(SOUND_CONVERTER *c, STREAM_DATA *stream) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    // TotalFrames -1 marks the length as unknown, which makes SoundConvert_Platform_GetTotalSize
    // ask ACM for the output size instead.
    std::memset(&a, 0, sizeof(a));
    a.TotalFrames = -1;
    uint8_t head[12];
    if (Read(stream, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    uint8_t chunk[8];
    if (Read(stream, chunk, 8) != 8) return -1;
    // One "bext" chunk before "fmt " is stepped over by its size from the current position; any
    // other chunk there fails the open.
    if (std::memcmp(chunk, "bext", 4) == 0) {
        Seek(stream, Le32(chunk + 4), 1);
        if (Read(stream, chunk, 8) != 8) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    uint32_t size = Le32(chunk + 4);
    if (size > 0x10000) return -1;
    c->FormatPosition = (uint32_t)Tell(stream);
    c->FormatSize = size;
    // At least 18 bytes, the size of WAVEFORMATEX, so a 16-byte PCM format read into the zeroed
    // buffer can be used as a WAVEFORMATEX with cbSize 0.
    a.SourceFormat = (uint8_t *)Memory_AllocZeroed(size < 18 ? 18 : size, __FILE__, __LINE__);
    if (!a.SourceFormat) return -1;
    if (Read(stream, a.SourceFormat, size) != size || SoundConvert_CheckWaveFormat(a.SourceFormat, size) != 0)
        return -1;
    WAVEFORMATEX *f = (WAVEFORMATEX *)a.SourceFormat;
    // A 16-byte PCM format gets its bits per sample from the block: nBlockAlign 4 with 2 channels
    // gives 16.
    if (f->wFormatTag == WAVE_FORMAT_PCM && size == 16) {
        f->wBitsPerSample = (WORD)(f->nBlockAlign / f->nChannels * 8);
        f->cbSize = 0;
    }
    // RIFF chunks are padded to even length, so an odd format size skips one pad byte.
    if (size & 1) Seek(stream, 1, 1);
    // Every chunk before "data" is skipped with its pad byte; running out of chunks or a failed
    // seek fails the open.
    for (;;) {
        if (Read(stream, chunk, 8) != 8) return -1;
        uint32_t n = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            c->DataStart = (int)Tell(stream);
            // Sizes above INT_MAX are clamped, since the converter keeps sizes as int.
            c->DataSize = n > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)n;
            break;
        }
        if (Seek(stream, (int64_t)n + (n & 1), 1) != 0) return -1;
    }
    if (FinishOpen(c, stream) != 0) return -1;
    // Each decoded block holds up to one second of output.
    c->BlockSize = (int)c->OutFormat.nAvgBytesPerSec;
    c->Kind = SOUND_CONVERTER_ACM;
    return 0;
}

// Whether a valid frame header starts at `at` (which must lie before the end
// of the audio); leaves the stream where it was.
bool NextFrameFollows(STREAM_DATA *stream, int64_t at, int64_t audioEnd) {
    if (at + 4 > audioEnd) return false;
    // The caller's position is restored because OpenMP3's scan carries on from it.
    int64_t back = Tell(stream);
    uint8_t b[4];
    MP3_FRAME_INFO info;
    Seek(stream, at, 0);
    bool valid =
        Read(stream, b, 4) == 4 && SoundConvert_ParseMP3FrameHeader(b, &info) == 0 && info.FrameLength != 0;
    Seek(stream, back, 0);
    return valid;
}

int OpenMP3(SOUND_CONVERTER *c, STREAM_DATA *stream) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    std::memset(&a, 0, sizeof(a));
    // Counts PCM samples per channel, summed over every frame.
    a.TotalFrames = 0;
    Seek(stream, 0, 2);
    int64_t fileSize = Tell(stream);
    Seek(stream, 0, 0);
    int64_t tagLength = 0;
    uint8_t id3[10];
    // An ID3v2 size is four 7-bit bytes plus the 10-byte header: size bytes 00 00 02 01 give (2 <<
    // 7 | 1) + 10 = 267. A version 4 tag with the footer flag carries 10 more bytes.
    if (Read(stream, id3, 3) == 3 && std::memcmp(id3, "ID3", 3) == 0 && Read(stream, id3 + 3, 7) == 7) {
        tagLength = 10 + ((int64_t)(id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 |
                          (id3[9] & 0x7F));
        if (id3[3] == 4 && (id3[5] & 0x10)) tagLength += 10;
    }
    int64_t trailing = 0;
    // An ID3v1 tag is the last 128 bytes, starting "TAG"; they are left out of the audio.
    if (fileSize > 128) {
        uint8_t tag[3];
        Seek(stream, fileSize - 128, 0);
        if (Read(stream, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) trailing = 128;
    }
    int64_t audioEnd = fileSize - trailing;
    Seek(stream, tagLength, 0);
    int64_t dataStart = -1, dataEnd = -1;
    uint64_t totalFrames = 0;
    // The scan reads byte by byte until 0xFF is followed by a byte with its top four bits set. A
    // sync pair whose header does not parse, or parses to length zero, fails the whole open, even
    // before the first frame is found.
    for (;;) {
        uint8_t b[4];
        if (Read(stream, b, 1) != 1) break;
        if (b[0] != 0xFF) continue;
        if (Read(stream, b + 1, 1) != 1) break;
        if ((b[1] & 0xF0) != 0xF0) continue;
        if (Read(stream, b + 2, 2) != 2) break;
        MP3_FRAME_INFO info;
        if (SoundConvert_ParseMP3FrameHeader(b, &info) != 0 || info.FrameLength == 0) return -1;
        int64_t start = Tell(stream) - 4;
        if (dataStart < 0) {
            // Any data holds byte pairs that look like a frame sync: a first
            // frame counts only where the audio begins with it or where the
            // next frame's header follows it at once.
            if (start != tagLength && !NextFrameFollows(stream, start + info.FrameLength, audioEnd)) {
                // Not the first frame: the search resumes one byte after this 0xFF.
                Seek(stream, start + 1, 0);
                continue;
            }
            dataStart = start;
        }
        // 1000 MPEG-1 Layer III frames add up to 1000 × 1152 = 1,152,000 samples.
        totalFrames += info.SamplesPerFrame;
        int64_t end = start + info.FrameLength;
        dataEnd = end;
        // Frames are followed by their length; the frame reaching audioEnd ends the scan with
        // dataEnd cut back to audioEnd, so a truncated last frame or one running into the ID3v1
        // tag stops there. A failed read also ends the scan.
        if (end < audioEnd) {
            Seek(stream, end, 0);
            continue;
        }
        dataEnd = end < audioEnd ? end : audioEnd;
        break;
    }
    if (dataStart < 0) return -1;
    if (totalFrames > 0x7FFFFFFF) return -1;
    a.TotalFrames = (int)totalFrames;
    uint8_t first[4];
    Seek(stream, dataStart, 0);
    MP3_FRAME_INFO info;
    // Only the first frame's header describes the stream to ACM.
    if (Read(stream, first, 4) != 4 || SoundConvert_ParseMP3FrameHeader(first, &info) != 0) return -1;
    // ACM's largest format size; if acmMetrics fails, the 32 stays.
    DWORD maxFormat = 32;
    ACM.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxFormat);
    // Never smaller than the layer-3 format written into it.
    if (maxFormat < sizeof(MPEGLAYER3WAVEFORMAT)) maxFormat = sizeof(MPEGLAYER3WAVEFORMAT);
    a.SourceFormat = (uint8_t *)Memory_AllocZeroed(maxFormat, __FILE__, __LINE__);
    if (!a.SourceFormat) return -1;
    MPEGLAYER3WAVEFORMAT *f = (MPEGLAYER3WAVEFORMAT *)a.SourceFormat;
    f->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f->wfx.nChannels = info.Channels;
    f->wfx.nSamplesPerSec = info.SampleRate;
    // Bitrate is in kbit/s: 128 gives 16000 bytes per second.
    f->wfx.nAvgBytesPerSec = info.Bitrate * 1000 / 8;
    f->wfx.nBlockAlign = 1;
    f->wfx.wBitsPerSample = 0;
    f->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    f->wID = MPEGLAYER3_ID_MPEG;
    f->fdwFlags = info.Padding ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_ISO;
    f->nBlockSize = (WORD)info.FrameLength;
    f->nFramesPerBlock = 1;
    f->nCodecDelay = 700;
    c->DataStart = (int)dataStart;
    int64_t dataSize = dataEnd - dataStart;
    if (dataSize <= 0 || dataSize > 0x7FFFFFFF) return -1;
    c->DataSize = (int)dataSize;
    if (FinishOpen(c, stream) != 0) return -1;
    // The output block holds a third more than one second of PCM: 44.1 kHz stereo 16-bit gives
    // 176400 × 4 / 3 = 235200 bytes.
    c->BlockSize = (int)(c->OutFormat.nAvgBytesPerSec * 4 / 3);
    c->Kind = SOUND_CONVERTER_ACM;
    return 0;
}

// With ACM_STREAMCONVERTF_BLOCKALIGN only whole source blocks are converted; cbSrcLengthUsed
// advances ReadPosition, so an unconverted tail starts the next slice.
int DecodeAcmBlock(SOUND_CONVERTER *c) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    if (a.ReadPosition >= a.DataSize) return -1;
    ACMSTREAMHEADER header;
    std::memset(&header, 0, sizeof(header));
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<uint8_t *>(a.Data) + a.ReadPosition; // read only
    // The slice is the smaller of 2048 and the bytes left.
    header.cbSrcLength = (DWORD)(a.DataSize - a.ReadPosition < ACM_SOURCE_SLICE ? a.DataSize - a.ReadPosition
                                                                                : ACM_SOURCE_SLICE);
    header.pbDst = c->Block;
    header.cbDstLength = (DWORD)c->BlockSize;
    if (ACM.StreamPrepareHeader(a.MainStream, &header, 0) != MMSYSERR_NOERROR) return -1;
    // The outcome is read from the used lengths in the header rather than from the call's return
    // value.
    ACM.StreamConvert(a.MainStream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    c->ValidBytes = (int)header.cbDstLengthUsed;
    a.ReadPosition += (int)header.cbSrcLengthUsed;
    ACM.StreamUnprepareHeader(a.MainStream, &header, 0);
    // A call that yields no PCM is taken as the end: ReadPosition jumps to DataSize so every later
    // call returns -1 at once.
    if (c->ValidBytes == 0) {
        a.ReadPosition = a.DataSize;
        return -1;
    }
    return 0;
}

int SeekAcm(SOUND_CONVERTER *c, int frame) {
    SOUND_CONVERTER_ACM_STATE &a = c->Acm;
    // Frame times nBlockAlign gives the output byte offset: frame 1000 at a block align of 4 is
    // byte 4000. OutPosition is the output offset of Block[ReadOffset], with ValidBytes available
    // from there.
    int target = frame * c->OutFormat.nBlockAlign;
    // A target inside the bytes already decoded only moves ReadOffset within the block.
    if (target >= c->OutPosition && target <= c->OutPosition + c->ValidBytes) {
        int skip = target - c->OutPosition;
        c->ReadOffset += skip;
        c->ValidBytes -= skip;
        c->OutPosition = target;
        return 0;
    }
    // Going back means decoding from byte 0 again: the unused spare becomes the main stream, so
    // decoding restarts on a stream that has converted nothing, and a new spare is opened; if that
    // open fails, the spare stays null.
    if (target < c->OutPosition) {
        HACMSTREAM old = a.MainStream;
        a.MainStream = a.SpareStream;
        a.SpareStream = nullptr;
        a.ReadPosition = 0;
        c->OutPosition = 0;
        c->ValidBytes = 0;
        c->ReadOffset = 0;
        ACM.StreamClose(old, 0);
        if (ACM.StreamOpen(&a.SpareStream, nullptr, (WAVEFORMATEX *)a.SourceFormat, &c->OutFormat, nullptr, 0,
                           0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
            a.SpareStream = nullptr;
    }
    // Blocks are decoded and passed over until one reaches the target; running out of data sets
    // EndFlag and still returns 0 with no bytes available.
    while (c->OutPosition + c->ValidBytes < target) {
        c->OutPosition += c->ValidBytes;
        c->ValidBytes = 0;
        c->ReadOffset = 0;
        if (DecodeAcmBlock(c) != 0) {
            c->EndFlag = 1;
            c->ValidBytes = 0;
            return 0;
        }
    }
    int skip = target - c->OutPosition;
    c->ReadOffset += skip;
    c->ValidBytes -= skip;
    c->OutPosition = target;
    return 0;
}

} // namespace

// Returns -2 when b has no frame sync, leaving info untouched; -1 for a reserved layer, bitrate or
// sample-rate field; and 0 with info filled.
int SoundConvert_ParseMP3FrameHeader(const uint8_t *b, MP3_FRAME_INFO *info) {
    static const uint16_t kBitrates[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2 Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2 Layers II, III
    };
    static const uint32_t kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -2;
    std::memset(info, 0, sizeof(*info));
    // Version 0 is MPEG-1, 1 is MPEG-2.
    info->Version = (b[1] & 0x08) ? 0 : 1;
    // Layer bits 3, 2 and 1 map to Layer 0, 1 and 2, meaning Layers I, II and III; 0 is reserved.
    int layerBits = (b[1] >> 1) & 3;
    if (layerBits == 0) return -1;
    info->Layer = (uint8_t)(3 - layerBits);
    info->BitrateIndex = b[2] >> 4;
    if (info->BitrateIndex == 15) return -1;
    int row = info->Version == 0 ? info->Layer : (info->Layer == 0 ? 3 : 4);
    info->Bitrate = kBitrates[row][info->BitrateIndex];
    info->SampleRateIndex = (b[2] >> 2) & 3;
    if (info->SampleRateIndex == 3) return -1;
    info->SampleRate = kRates[info->Version][info->SampleRateIndex];
    info->Padding = (b[2] >> 1) & 1;
    // Channel mode 3 is mono; every other mode gives two channels.
    info->Channels = ((b[3] >> 6) & 3) == 3 ? 1 : 2;
    if (info->Layer == 0) {
        info->FrameLength = (12000 * info->Bitrate / info->SampleRate + info->Padding) * 4;
        info->SamplesPerFrame = 384;
    } else if (info->Layer == 2 && info->Version == 1) {
        // MPEG-2 Layer III: 64 kbit/s at 22050 Hz gives 4608000 / 22050, truncated to 208, plus
        // padding.
        info->FrameLength = 72000 * info->Bitrate / info->SampleRate + info->Padding;
        info->SamplesPerFrame = 576;
    } else {
        // 128 kbit/s at 44100 Hz gives 18432000 / 44100, truncated to 417, or 418 with padding.
        info->FrameLength = 144000 * info->Bitrate / info->SampleRate + info->Padding;
        info->SamplesPerFrame = 1152;
    }
    return 0;
}

// A second call while loaded returns 0. If any of the eight functions is missing, the library is
// freed and -1 returned; the table reaches ACM only once all resolved, so Loaded() never sees a
// partial table.
int SoundConvert_Platform_Initialize(void) {
    if (Loaded()) return 0;
    HMODULE module = LoadLibraryW(u"msacm32.dll");
    if (!module) return -1;
    ACM_ENTRY_POINTS e{};
    e.Module = module;
    e.FormatSuggest = Sound_ProcAs<ACMFORMATSUGGEST>(GetProcAddress(module, "acmFormatSuggest"));
    e.StreamOpen = Sound_ProcAs<ACMSTREAMOPEN>(GetProcAddress(module, "acmStreamOpen"));
    e.StreamClose = Sound_ProcAs<ACMSTREAMCLOSE>(GetProcAddress(module, "acmStreamClose"));
    e.Metrics = Sound_ProcAs<ACMMETRICS>(GetProcAddress(module, "acmMetrics"));
    e.StreamPrepareHeader =
        Sound_ProcAs<ACMSTREAMPREPAREHEADER>(GetProcAddress(module, "acmStreamPrepareHeader"));
    e.StreamConvert = Sound_ProcAs<ACMSTREAMCONVERT>(GetProcAddress(module, "acmStreamConvert"));
    e.StreamUnprepareHeader =
        Sound_ProcAs<ACMSTREAMUNPREPAREHEADER>(GetProcAddress(module, "acmStreamUnprepareHeader"));
    e.StreamSize = Sound_ProcAs<ACMSTREAMSIZE>(GetProcAddress(module, "acmStreamSize"));
    if (!e.FormatSuggest || !e.StreamOpen || !e.StreamClose || !e.Metrics || !e.StreamPrepareHeader ||
        !e.StreamConvert || !e.StreamUnprepareHeader || !e.StreamSize) {
        FreeLibrary(module);
        return -1;
    }
    ACM = e;
    return 0;
}

// Works whether or not the library was loaded; afterwards Loaded() is false.
int SoundConvert_Platform_Terminate(void) {
    if (ACM.Module) FreeLibrary(ACM.Module);
    std::memset(&ACM, 0, sizeof(ACM));
    return 0;
}

// Tries ACM WAVE, then ACM MP3, then DirectShow MP3, each unless its skip flag is set; the ACM
// attempts also need the library loaded. A failed ACM attempt releases its state and rewinds the
// stream so the next parser starts at byte 0. The DirectShow decoder reads the converter's own
// Stream, not the argument.
int SoundConvert_Platform_Open(SOUND_CONVERTER *c, STREAM_DATA *stream, int skipFlags) {
    if (!(skipFlags & SOUND_SKIP_ACM_WAVE) && Loaded()) {
        if (OpenWave(c, stream) == 0) return 0;
        CloseAcm(c);
        Seek(stream, 0, 0);
    }
    if (!(skipFlags & SOUND_SKIP_ACM_MP3) && Loaded()) {
        if (OpenMP3(c, stream) == 0) return 0;
        CloseAcm(c);
        Seek(stream, 0, 0);
    }
    if (!(skipFlags & SOUND_SKIP_DSHOW_MP3)) {
        if (SoundConvert_DirectShowMP3_Open(c) == 0) return 0;
    }
    return -1;
}

int SoundConvert_Platform_DecodeBlock(SOUND_CONVERTER *c) {
    if (c->Kind == SOUND_CONVERTER_ACM) return DecodeAcmBlock(c);
    if (c->Kind == SOUND_CONVERTER_DSHOW) return SoundConvert_DirectShowMP3_DecodeBlock(c);
    return -1;
}

int SoundConvert_Platform_Seek(SOUND_CONVERTER *c, int frame) {
    if (c->Kind == SOUND_CONVERTER_ACM) return SeekAcm(c, frame);
    if (c->Kind == SOUND_CONVERTER_DSHOW) return SoundConvert_DirectShowMP3_Seek(c, frame);
    return -1;
}

// Total PCM bytes, clamped to 0x7FFFFFF0. MP3 knows its sample count: 1,152,000 samples at a block
// align of 4 give 4,608,000 bytes. A WAVE source (TotalFrames -1) asks ACM how much output the
// whole compressed data yields, or gives 0 when that fails.
int SoundConvert_Platform_GetTotalSize(SOUND_CONVERTER *c) {
    if (c->Kind == SOUND_CONVERTER_DSHOW) return SoundConvert_DirectShowMP3_GetTotalSize(c);
    if (c->Kind != SOUND_CONVERTER_ACM) return 0;
    if (c->Acm.TotalFrames >= 0) {
        int64_t bytes = (int64_t)c->Acm.TotalFrames * c->OutFormat.nBlockAlign;
        return bytes > 0x7FFFFFF0 ? 0x7FFFFFF0 : (int)bytes;
    }
    DWORD out = 0;
    if (ACM.StreamSize(c->Acm.MainStream, (DWORD)c->Acm.DataSize, &out, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        return 0;
    return out > 0x7FFFFFF0u ? 0x7FFFFFF0 : (int)out;
}

// Releases only the state of the converter's own kind.
int SoundConvert_Platform_Close(SOUND_CONVERTER *c) {
    if (c->Kind == SOUND_CONVERTER_ACM) CloseAcm(c);
    if (c->Kind == SOUND_CONVERTER_DSHOW) SoundConvert_DirectShowMP3_Close(c);
    return 0;
}
