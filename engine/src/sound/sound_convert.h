// The sound converter: one decoder (WAVE, Ogg Vorbis, Opus, or an ACM or
// DirectShow codec) chosen for a stream, read as PCM block by block. Its own
// header, apart from the rest of the module's records, because the decode
// benchmark and the sound fuzz target drive it alone.
#pragma once

#include "file/stream.h"
#include "win/mmreg.h"
#include "win/msacm.h"

#include <cstdint>

// Decoder-skip bits of the load settings and of SoundConvert_Setup.
enum {
    SOUND_SKIP_WAVE = 1,
    SOUND_SKIP_OGG_VORBIS = 2,
    SOUND_SKIP_OPUS = 4,
    SOUND_SKIP_ACM_WAVE = 8,
    SOUND_SKIP_ACM_MP3 = 16,
    SOUND_SKIP_DSHOW_MP3 = 32,
};

// Converter decoder kinds.
enum {
    SOUND_CONVERTER_WAVE = 0,
    SOUND_CONVERTER_OGG_VORBIS = 1,
    SOUND_CONVERTER_OPUS = 2,
    SOUND_CONVERTER_ACM = 3,
    SOUND_CONVERTER_DSHOW = 4,
};

struct SOUND_CONVERTER_WAVE_STATE {
    uint8_t *FloatBuffer; // raw 32-bit float samples; null for integer PCM
    int FloatBufferSize;
    WAVEFORMATEX SourceFormat;
};

struct SOUND_CONVERTER_VORBIS_STATE {
    int Opened;
    void *File; // OggVorbis_File, owned
    int BytesPerSample;
};

struct SOUND_CONVERTER_OPUS_STATE {
    int Opened;
    void *File; // OggOpusFile
    int BlockAlign;
};

struct SOUND_CONVERTER_ACM_STATE {
    uint8_t *SourceFormat; // compressed WAVEFORMATEX and its extra bytes
    HACMSTREAM MainStream;
    HACMSTREAM SpareStream;
    const uint8_t *Data; // the compressed data: a copy, or the bytes of a memory stream
    int OwnsData;
    int DataSize;
    int ReadPosition;
    int TotalFrames; // -1: not counted
};

// PCM decoded whole through DirectShow at open time. The grabber's callback
// writes it on the graph's streaming thread; the converter reads it only
// after the graph has completed.
struct SOUND_CONVERTER_DSHOW_STATE {
    uint8_t *Pcm; // null after a failed growth
    int Capacity;
    int Size;
    int ReadPosition;
};

struct SOUND_CONVERTER {
    int SetupFlag;
    int EndFlag;
    int Kind;
    STREAM_DATA Stream;
    uint32_t FormatPosition;
    uint32_t FormatSize;
    int DataStart;
    int DataSize;
    WAVEFORMATEX OutFormat;
    SOUND_CONVERTER_WAVE_STATE Wave;
    SOUND_CONVERTER_VORBIS_STATE Vorbis;
    SOUND_CONVERTER_OPUS_STATE Opus;
    SOUND_CONVERTER_ACM_STATE Acm;
    SOUND_CONVERTER_DSHOW_STATE Dshow;
    uint8_t *Block;
    int BlockSize;
    int ValidBytes;
    int ReadOffset;
    int OutPosition;
    int VorbisBytesPerSample;
    int AltVorbis;
};

int SoundConvert_Setup(SOUND_CONVERTER *c, STREAM_DATA *stream, int skipFlags, int vorbisBytesPerSample,
                       int altVorbis);
int SoundConvert_Read(SOUND_CONVERTER *c, void *destination, int bytes);
int SoundConvert_Seek(SOUND_CONVERTER *c, int frame);
int SoundConvert_GetFormat(SOUND_CONVERTER *c, WAVEFORMATEX *format);
int SoundConvert_GetTotalSize(SOUND_CONVERTER *c);
int SoundConvert_ConvertAll(SOUND_CONVERTER *c, WAVEFORMATEX *format, void **data, int *size);
int SoundConvert_Release(SOUND_CONVERTER *c);
// Decodes a whole stream to PCM and closes the stream: 0, -1 when no decoder
// takes it, -2 when decoding or the memory for the result failed.
int SoundConvert_DecodeStream(STREAM_DATA *stream, int skipFlags, int vorbisBytesPerSample, int altVorbis,
                              WAVEFORMATEX *format, void **data, int *size);
