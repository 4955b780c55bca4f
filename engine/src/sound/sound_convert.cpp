// The sound converter: opens a source through the decoders in their fixed
// order and hands out integer PCM block by block, with seeking by frame. The
// RIFF/WAVE reader is here; the other decoders have their own files.
#include "core/memory.h"
#include "sound/sound_internal.h"

#include <cstring>

namespace {

int g_SoundConvertStarted = 0;

inline uint32_t Le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t Le16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

int64_t Tell(SOUND_CONVERTER *c) {
    return c->Stream.Functions.Tell(c->Stream.Data);
}
int Seek(SOUND_CONVERTER *c, int64_t offset, int origin) {
    return c->Stream.Functions.Seek(c->Stream.Data, offset, origin);
}
size_t Read(SOUND_CONVERTER *c, void *buffer, size_t bytes) {
    return c->Stream.Functions.Read(buffer, 1, bytes, c->Stream.Data);
}

// Reads chunk headers until one named id, skipping the others with their pad
// byte. The size of the found chunk goes to size; -1 at the end of the stream.
int FindChunk(SOUND_CONVERTER *c, const char *id, uint32_t *size) {
    for (;;) {
        uint8_t header[8];
        if (Read(c, header, 8) != 8) return -1;
        uint32_t n = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = n;
            return 0;
        }
        if (Seek(c, (int64_t)n + (n & 1), 1) != 0) return -1;
    }
}

// The tail that every WAVEFORMATEXTENSIBLE sub-format GUID of a plain format
// tag shares (the tag itself is the GUID's first two bytes).
const uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The tag that says how a format's samples are stored: the format tag, or for
// WAVE_FORMAT_EXTENSIBLE the tag of its sub-format (0 when the extension is
// cut short, claims more valid bits than its container, or names a GUID that
// is no plain format tag).
uint16_t SampleTag(const uint8_t *contents, uint32_t size) {
    uint16_t tag = Le16(contents);
    if (tag != WAVE_FORMAT_EXTENSIBLE) return tag;
    if (size < 40 || Le16(contents + 16) < 22) return 0;
    uint16_t validBits = Le16(contents + 18), bits = Le16(contents + 14);
    if (validBits > bits) return 0;
    if (std::memcmp(contents + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) return 0;
    return Le16(contents + 24);
}

// Bytes of sample data from the stream's position to its end, the position
// kept; -1 when the stream cannot tell.
int64_t BytesLeft(SOUND_CONVERTER *c) {
    int64_t here = Tell(c);
    if (here < 0 || Seek(c, 0, 2) != 0) return -1;
    int64_t end = Tell(c);
    if (Seek(c, here, 0) != 0 || end < here) return -1;
    return end - here;
}

void FreeWaveState(SOUND_CONVERTER *c) {
    if (c->Wave.FloatBuffer) Memory_Free(c->Wave.FloatBuffer);
    c->Wave.FloatBuffer = nullptr;
    c->Wave.FloatBufferSize = 0;
}

} // namespace

int SoundConvert_Initialize(void) {
    if (g_SoundConvertStarted) return -1;
    if (SoundConvert_Platform_Initialize() != 0) return -1;
    g_SoundConvertStarted = 1;
    return 0;
}

int SoundConvert_Terminate(void) {
    if (!g_SoundConvertStarted) return -1;
    if (SoundConvert_Platform_Terminate() != 0) return -1;
    g_SoundConvertStarted = 0;
    return 0;
}

int SoundConvert_CheckWaveFormat(const uint8_t *contents, uint32_t size) {
    if (size < 16) return -1;
    uint16_t tag = SampleTag(contents, size), channels = Le16(contents + 2), align = Le16(contents + 12),
             bits = Le16(contents + 14);
    uint32_t rate = Le32(contents + 4), avg = Le32(contents + 8);
    // Our own ceiling on the rate keeps every size computed from it (a second
    // of output, the float buffer) far from overflow. A format that says it
    // has no bytes per second or no bytes per block is damaged, even where the
    // field could be computed again.
    if (channels == 0 || channels > 8 || rate == 0 || rate > SOUND_MAX_SAMPLE_RATE || align == 0 || avg == 0)
        return -1;
    if (tag == WAVE_FORMAT_PCM) {
        if (size == 16) bits = (uint16_t)(align / channels * 8);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
        if (align != channels * bits / 8) return -1;
        return 0;
    }
    // Float formats are written with and without the extra-size field.
    if (tag == WAVE_FORMAT_IEEE_FLOAT) return bits == 32 && align == channels * 4 ? 0 : -1;
    if (size < 18) return -1;
    uint16_t extra = Le16(contents + 16);
    if (size < 18u + extra) return -1;
    return 0;
}

int SoundConvert_Wave_Open(SOUND_CONVERTER *c) {
    uint8_t head[12];
    if (Read(c, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t fmtSize = 0;
    if (FindChunk(c, "fmt ", &fmtSize) != 0) return -1;
    // Our own limit: no format chunk a PCM reader needs is this large.
    if (fmtSize > 0x10000) return -1;
    c->FormatPosition = (uint32_t)Tell(c);
    c->FormatSize = fmtSize;
    uint8_t *contents = (uint8_t *)Memory_AllocZeroed(fmtSize + 18, __FILE__, __LINE__);
    if (!contents) return -1;
    if (Read(c, contents, fmtSize) != fmtSize) {
        Memory_Free(contents);
        return -1;
    }
    if (fmtSize & 1) Seek(c, 1, 1);
    std::memset(&c->Wave, 0, sizeof(c->Wave));
    std::memset(&c->OutFormat, 0, sizeof(c->OutFormat));
    uint16_t tag = SampleTag(contents, fmtSize);
    if ((tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) ||
        SoundConvert_CheckWaveFormat(contents, fmtSize) != 0) {
        Memory_Free(contents);
        return -1;
    }
    if (tag == WAVE_FORMAT_PCM) {
        std::memcpy(&c->OutFormat, contents, fmtSize < 18 ? fmtSize : 18);
        // An extensible format's samples are plain PCM in their containers.
        c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
        if (fmtSize == 16) {
            c->OutFormat.wBitsPerSample = (WORD)(c->OutFormat.nBlockAlign / c->OutFormat.nChannels * 8);
            c->OutFormat.cbSize = 0;
        }
        // The reader trusts no header field it can compute.
        c->OutFormat.nAvgBytesPerSec = c->OutFormat.nSamplesPerSec * c->OutFormat.nBlockAlign;
        c->OutFormat.cbSize = 0;
    } else {
        WAVEFORMATEX source;
        std::memcpy(&source, contents, 18);
        c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
        c->OutFormat.nChannels = source.nChannels;
        c->OutFormat.nSamplesPerSec = source.nSamplesPerSec;
        c->OutFormat.wBitsPerSample = 16;
        c->OutFormat.nBlockAlign = (WORD)(source.nChannels * 2);
        c->OutFormat.nAvgBytesPerSec = c->OutFormat.nBlockAlign * source.nSamplesPerSec;
        c->OutFormat.cbSize = 0;
        // Sized from the frame size rather than the header's bytes per second,
        // so that one read never yields more frames than the block holds.
        int floatSize = source.nChannels * 4 * (int)source.nSamplesPerSec;
        c->Wave.FloatBuffer = (uint8_t *)Memory_Alloc((size_t)floatSize, __FILE__, __LINE__);
        if (!c->Wave.FloatBuffer) {
            Memory_Free(contents);
            return -1;
        }
        c->Wave.FloatBufferSize = floatSize;
    }
    std::memcpy(&c->Wave.SourceFormat, contents, fmtSize < 18 ? fmtSize : 18);
    if (fmtSize < 18) c->Wave.SourceFormat.cbSize = 0;
    Memory_Free(contents);
    uint32_t dataSize = 0;
    if (FindChunk(c, "data", &dataSize) != 0) {
        FreeWaveState(c);
        return -1;
    }
    c->DataStart = (int)Tell(c);
    // The size field may promise more than the file holds (a writer that could
    // not seek back leaves 0xFFFFFFFF, or the file was cut): only the bytes
    // that are there count, in whole source frames.
    int64_t left = BytesLeft(c);
    if (left >= 0 && left < (int64_t)dataSize) {
        uint32_t sourceAlign = c->Wave.FloatBuffer ? c->OutFormat.nChannels * 4u : c->OutFormat.nBlockAlign;
        dataSize = (uint32_t)left / sourceAlign * sourceAlign;
        // Data promised and not one frame of it there: no sound, not an
        // empty one (a file that says its data is empty stays loadable).
        if (dataSize == 0) {
            FreeWaveState(c);
            return -1;
        }
    }
    c->DataSize = dataSize > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)dataSize;
    c->Kind = SOUND_CONVERTER_WAVE;
    c->BlockSize = (int)c->OutFormat.nAvgBytesPerSec;
    return 0;
}

int SoundConvert_Wave_DecodeBlock(SOUND_CONVERTER *c) {
    int64_t consumed = Tell(c) - c->DataStart;
    if (consumed >= c->DataSize) return -1;
    int64_t left = c->DataSize - consumed;
    if (!c->Wave.FloatBuffer) {
        size_t want = (size_t)(left < c->BlockSize ? left : c->BlockSize);
        size_t got = Read(c, c->Block, want);
        if (got == 0) return -1;
        c->ValidBytes = (int)got;
        return 0;
    }
    size_t want = (size_t)(left < c->Wave.FloatBufferSize ? left : c->Wave.FloatBufferSize);
    size_t got = Read(c, c->Wave.FloatBuffer, want);
    if (got == 0) return -1;
    int channels = c->OutFormat.nChannels;
    size_t frames = got / ((size_t)channels * 4);
    int16_t *out = (int16_t *)c->Block;
    for (size_t i = 0; i < frames * channels; i++) {
        float f;
        std::memcpy(&f, c->Wave.FloatBuffer + i * 4, 4);
        float scaled = f * 32768.0f;
        int v;
        if (!(scaled == scaled))
            v = 0;
        else if (scaled >= 32767.0f)
            v = 32767;
        else if (scaled <= -32768.0f)
            v = -32768;
        else
            v = (int)scaled;
        out[i] = (int16_t)v;
    }
    c->ValidBytes = (int)(frames * c->OutFormat.nBlockAlign);
    return 0;
}

int SoundConvert_Wave_Seek(SOUND_CONVERTER *c, int frame) {
    int sourceAlign = c->Wave.FloatBuffer ? c->OutFormat.nChannels * 4 : c->OutFormat.nBlockAlign;
    Seek(c, c->DataStart + (int64_t)frame * sourceAlign, 0);
    c->OutPosition = frame * c->OutFormat.nBlockAlign;
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    return 0;
}

int SoundConvert_Setup(SOUND_CONVERTER *c, STREAM_DATA *stream, int skipFlags, int vorbisBytesPerSample,
                       int altVorbis) {
    std::memset(c, 0, sizeof(*c));
    c->VorbisBytesPerSample = vorbisBytesPerSample;
    c->AltVorbis = altVorbis;
    c->Stream = *stream;
    Seek(c, 0, 0);
    bool taken = false;
    if (!(skipFlags & SOUND_SKIP_WAVE)) {
        if (SoundConvert_Wave_Open(c) == 0)
            taken = true;
        else
            Seek(c, 0, 0);
    }
    if (!taken && !(skipFlags & SOUND_SKIP_OGG_VORBIS)) {
        if (SoundConvert_Vorbis_Open(c) == 0)
            taken = true;
        else
            Seek(c, 0, 0);
    }
    if (!taken && !(skipFlags & SOUND_SKIP_OPUS)) {
        if (SoundConvert_Opus_Open(c) == 0)
            taken = true;
        else
            Seek(c, 0, 0);
    }
    if (!taken && SoundConvert_Platform_Open(c, stream, skipFlags) == 0) taken = true;
    if (!taken) return -1;
    c->EndFlag = 0;
    c->Block = c->BlockSize > 0 ? (uint8_t *)Memory_Alloc((size_t)c->BlockSize, __FILE__, __LINE__) : nullptr;
    if (!c->Block && c->BlockSize > 0) {
        c->SetupFlag = 1;
        SoundConvert_Release(c);
        return -1;
    }
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    c->OutPosition = 0;
    c->SetupFlag = 1;
    return 0;
}

static int DecodeBlock(SOUND_CONVERTER *c) {
    switch (c->Kind) {
    case SOUND_CONVERTER_WAVE:
        return SoundConvert_Wave_DecodeBlock(c);
    case SOUND_CONVERTER_OGG_VORBIS:
        return SoundConvert_Vorbis_DecodeBlock(c);
    case SOUND_CONVERTER_OPUS:
        return SoundConvert_Opus_DecodeBlock(c);
    default:
        return SoundConvert_Platform_DecodeBlock(c);
    }
}

int SoundConvert_Read(SOUND_CONVERTER *c, void *destination, int bytes) {
    if (!c->SetupFlag) return -1;
    if (c->EndFlag || bytes <= 0) return 0;
    uint8_t *out = (uint8_t *)destination;
    int copied = 0;
    while (bytes > 0) {
        if (c->ValidBytes == 0) {
            c->ReadOffset = 0;
            if (c->BlockSize <= 0 || DecodeBlock(c) != 0 || c->ValidBytes <= 0) {
                c->ValidBytes = 0;
                c->EndFlag = 1;
                return copied;
            }
        }
        int n = bytes < c->ValidBytes ? bytes : c->ValidBytes;
        std::memcpy(out + copied, c->Block + c->ReadOffset, (size_t)n);
        c->ReadOffset += n;
        c->OutPosition += n;
        c->ValidBytes -= n;
        bytes -= n;
        copied += n;
    }
    return copied;
}

int SoundConvert_Seek(SOUND_CONVERTER *c, int frame) {
    int target = frame * c->OutFormat.nBlockAlign;
    int distance = target - c->OutPosition;
    if (distance < 0) distance = -distance;
    if (distance < 16) return 0;
    int r;
    switch (c->Kind) {
    case SOUND_CONVERTER_WAVE:
        r = SoundConvert_Wave_Seek(c, frame);
        break;
    case SOUND_CONVERTER_OGG_VORBIS:
        r = SoundConvert_Vorbis_Seek(c, frame);
        break;
    case SOUND_CONVERTER_OPUS:
        r = SoundConvert_Opus_Seek(c, frame);
        break;
    default:
        r = SoundConvert_Platform_Seek(c, frame);
        break;
    }
    c->EndFlag = 0;
    return r;
}

int SoundConvert_GetFormat(SOUND_CONVERTER *c, WAVEFORMATEX *format) {
    std::memcpy(format, &c->OutFormat, sizeof(WAVEFORMATEX));
    return 0;
}

int SoundConvert_GetTotalSize(SOUND_CONVERTER *c) {
    switch (c->Kind) {
    case SOUND_CONVERTER_WAVE:
        if (!c->Wave.FloatBuffer) return c->DataSize;
        return c->DataSize / (c->Wave.SourceFormat.wBitsPerSample / 16);
    case SOUND_CONVERTER_OGG_VORBIS:
        return SoundConvert_Vorbis_GetTotalSize(c);
    case SOUND_CONVERTER_OPUS:
        return SoundConvert_Opus_GetTotalSize(c);
    default:
        return SoundConvert_Platform_GetTotalSize(c);
    }
}

int SoundConvert_DecodeStream(STREAM_DATA *stream, int skipFlags, int vorbisBytesPerSample, int altVorbis,
                              WAVEFORMATEX *format, void **data, int *size) {
    SOUND_CONVERTER converter;
    if (SoundConvert_Setup(&converter, stream, skipFlags, vorbisBytesPerSample, altVorbis) != 0) {
        stream->Functions.Close(stream->Data);
        return -1;
    }
    int converted = SoundConvert_ConvertAll(&converter, format, data, size);
    SoundConvert_Release(&converter);
    stream->Functions.Close(stream->Data);
    return converted != 0 ? -2 : 0;
}

int SoundConvert_ConvertAll(SOUND_CONVERTER *c, WAVEFORMATEX *format, void **data, int *size) {
    int total = SoundConvert_GetTotalSize(c);
    if (total < 0) return -1;
    void *block = Memory_Alloc((size_t)total + 16, __FILE__, __LINE__);
    if (!block) return -1;
    SoundConvert_Seek(c, 0);
    int got;
    if (c->Kind == SOUND_CONVERTER_WAVE && !c->Wave.FloatBuffer) {
        got = (int)Read(c, block, (size_t)total);
    } else {
        got = SoundConvert_Read(c, block, total);
        if (got < 0) got = 0;
    }
    std::memcpy(format, &c->OutFormat, sizeof(WAVEFORMATEX));
    *data = block;
    *size = got;
    return 0;
}

int SoundConvert_Release(SOUND_CONVERTER *c) {
    if (!c->SetupFlag) return -1;
    if (c->Block) Memory_Free(c->Block);
    c->Block = nullptr;
    switch (c->Kind) {
    case SOUND_CONVERTER_WAVE:
        FreeWaveState(c);
        break;
    case SOUND_CONVERTER_OGG_VORBIS:
        SoundConvert_Vorbis_Close(c);
        break;
    case SOUND_CONVERTER_OPUS:
        SoundConvert_Opus_Close(c);
        break;
    default:
        SoundConvert_Platform_Close(c);
        break;
    }
    c->SetupFlag = 0;
    return 0;
}
