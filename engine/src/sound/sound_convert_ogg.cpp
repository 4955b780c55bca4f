// Ogg Vorbis and Opus through vorbisfile and opusfile, reading the
// converter's stream through callbacks.
#include "core/memory.h"
#include "sound/sound_internal.h"

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

namespace {

// vorbisfile's read callback over the converter's stream; a null source reads nothing.
size_t OggRead(void *destination, size_t size, size_t count, void *source) {
    if (!source) return 0;
    STREAM_DATA *s = (STREAM_DATA *)source;
    return s->Functions.Read(destination, size, count, s->Data);
}

// Seek and tell give -1 for a null source, otherwise the stream's own result.
int OggSeek(void *source, ogg_int64_t offset, int origin) {
    if (!source) return -1;
    STREAM_DATA *s = (STREAM_DATA *)source;
    return s->Functions.Seek(s->Data, offset, origin);
}

long OggTell(void *source) {
    if (!source) return -1;
    STREAM_DATA *s = (STREAM_DATA *)source;
    return (long)s->Functions.Tell(s->Data);
}

// The stream belongs to the converter, so neither library closes it.
int NoClose(void *) {
    return 0;
}

// opusfile asks for a byte count and gets back the bytes read.
int OpusRead(void *source, unsigned char *destination, int bytes) {
    if (!source) return -1;
    STREAM_DATA *s = (STREAM_DATA *)source;
    return (int)s->Functions.Read(destination, 1, (size_t)bytes, s->Data);
}

int OpusSeek(void *source, opus_int64 offset, int origin) {
    return OggSeek(source, offset, origin);
}

opus_int64 OpusTell(void *source) {
    if (!source) return -1;
    STREAM_DATA *s = (STREAM_DATA *)source;
    return s->Functions.Tell(s->Data);
}

OggVorbis_File *VorbisFile(SOUND_CONVERTER *c) {
    return (OggVorbis_File *)c->Vorbis.File;
}

} // namespace

int SoundConvert_Vorbis_Open(SOUND_CONVERTER *c) {
    c->Vorbis.Opened = 0;
    // The decoder state is allocated here and freed here again if the open fails.
    OggVorbis_File *file = (OggVorbis_File *)Memory_AllocZeroed(sizeof(OggVorbis_File), __FILE__, __LINE__);
    if (!file) return -1;
    // One library revision serves both the ordinary and the alternative decoder.
    ov_callbacks callbacks = {OggRead, OggSeek, NoClose, OggTell};
    if (ov_open_callbacks(&c->Stream, file, nullptr, 0, callbacks) != 0) {
        Memory_Free(file);
        return -1;
    }
    // Opened is set before the format checks so SoundConvert_Vorbis_Close can clear a rejected
    // file.
    c->Vorbis.File = file;
    c->Vorbis.Opened = 1;
    vorbis_info *info = ov_info(file, -1);
    // 8-bit output only when 1 is asked for; anything else decodes to 16-bit.
    int bytes = c->VorbisBytesPerSample == 1 ? 1 : 2;
    // Only one to eight channels and a positive rate are accepted.
    if (!info || info->channels < 1 || info->channels > 8 || info->rate <= 0) {
        SoundConvert_Vorbis_Close(c);
        return -1;
    }
    c->Vorbis.BytesPerSample = bytes;
    c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
    c->OutFormat.nChannels = (WORD)info->channels;
    c->OutFormat.nSamplesPerSec = (DWORD)info->rate;
    c->OutFormat.wBitsPerSample = (WORD)(bytes * 8);
    c->OutFormat.nBlockAlign = (WORD)(bytes * info->channels);
    // Stereo 16-bit at 44100 Hz gives a block align of 4 and 176400 bytes per second.
    c->OutFormat.nAvgBytesPerSec = c->OutFormat.nBlockAlign * (DWORD)info->rate;
    c->OutFormat.cbSize = 0;
    c->BlockSize = 4096;
    c->Kind = SOUND_CONVERTER_OGG_VORBIS;
    c->DataSize = SoundConvert_Vorbis_GetTotalSize(c);
    return 0;
}

int SoundConvert_Vorbis_DecodeBlock(SOUND_CONVERTER *c) {
    int bytes = c->Vorbis.BytesPerSample;
    // A hole in the data is read past; a read error ends the source.
    for (int attempt = 0; attempt < 64; attempt++) {
        // ov_read gets little-endian order, the word size, and signed samples only for 16-bit; end
        // of stream (0) or an error returns -1, and after 64 holes in a row the block fails.
        long r =
            ov_read(VorbisFile(c), (char *)c->Block, c->BlockSize, 0, bytes, bytes == 2 ? 1 : 0, nullptr);
        if (r > 0) {
            c->ValidBytes = (int)r;
            return 0;
        }
        if (r != OV_HOLE) return -1;
    }
    return -1;
}

int SoundConvert_Vorbis_Seek(SOUND_CONVERTER *c, int frame) {
    ov_pcm_seek(VorbisFile(c), frame);
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    // Output positions stay in bytes: frame 1000 of stereo 16-bit is byte 4000.
    c->OutPosition = frame * c->OutFormat.nBlockAlign;
    return 0;
}

int SoundConvert_Vorbis_GetTotalSize(SOUND_CONVERTER *c) {
    ogg_int64_t frames = ov_pcm_total(VorbisFile(c), -1);
    if (frames < 0) return 0;
    // Frames times channels times bytes per sample, clamped to 0x7FFFFFF0; a negative total gives
    // 0.
    int64_t bytes = frames * c->OutFormat.nChannels * c->Vorbis.BytesPerSample;
    return bytes > 0x7FFFFFF0 ? 0x7FFFFFF0 : (int)bytes;
}

int SoundConvert_Vorbis_Close(SOUND_CONVERTER *c) {
    if (c->Vorbis.Opened) {
        ov_clear(VorbisFile(c));
        Memory_Free(c->Vorbis.File);
        c->Vorbis.File = nullptr;
        c->Vorbis.Opened = 0;
    }
    return 0;
}

int SoundConvert_Opus_Open(SOUND_CONVERTER *c) {
    c->Opus.Opened = 0;
    OpusFileCallbacks callbacks = {OpusRead, OpusSeek, OpusTell, NoClose};
    int error = 0;
    // op_open_callbacks allocates the decoder itself and returns null on failure.
    OggOpusFile *file = op_open_callbacks(&c->Stream, &callbacks, nullptr, 0, &error);
    if (!file) return -1;
    c->Opus.File = file;
    c->Opus.Opened = 1;
    const OpusHead *head = op_head(file, -1);
    if (!head || head->channel_count < 1 || head->channel_count > 8) {
        SoundConvert_Opus_Close(c);
        return -1;
    }
    c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
    c->OutFormat.nChannels = (WORD)head->channel_count;
    // Opus always decodes to 48000 Hz 16-bit here, whatever rate the stream was made at.
    c->OutFormat.nSamplesPerSec = 48000;
    c->OutFormat.wBitsPerSample = 16;
    c->OutFormat.nBlockAlign = (WORD)(head->channel_count * 2);
    c->OutFormat.nAvgBytesPerSec = c->OutFormat.nBlockAlign * 48000u;
    c->OutFormat.cbSize = 0;
    // Kept for DecodeBlock, Seek and GetTotalSize.
    c->Opus.BlockAlign = c->OutFormat.nBlockAlign;
    c->BlockSize = 4096;
    c->Kind = SOUND_CONVERTER_OPUS;
    c->DataSize = SoundConvert_Opus_GetTotalSize(c);
    return 0;
}

int SoundConvert_Opus_DecodeBlock(SOUND_CONVERTER *c) {
    // op_read counts its buffer in 16-bit values (BlockSize / 2 = 2048) and returns samples per
    // channel: 960 stereo samples are 3840 bytes.
    int r = op_read((OggOpusFile *)c->Opus.File, (opus_int16 *)c->Block, c->BlockSize / 2, nullptr);
    if (r <= 0) return -1;
    c->ValidBytes = r * c->Opus.BlockAlign;
    return 0;
}

int SoundConvert_Opus_Seek(SOUND_CONVERTER *c, int frame) {
    op_pcm_seek((OggOpusFile *)c->Opus.File, frame);
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    // Frame 48000 in stereo is byte 192000.
    c->OutPosition = frame * c->Opus.BlockAlign;
    return 0;
}

int SoundConvert_Opus_GetTotalSize(SOUND_CONVERTER *c) {
    ogg_int64_t frames = op_pcm_total((OggOpusFile *)c->Opus.File, -1);
    if (frames < 0) return 0;
    // Frames times BlockAlign, clamped to 0x7FFFFFF0; a negative total gives 0.
    int64_t bytes = frames * c->Opus.BlockAlign;
    return bytes > 0x7FFFFFF0 ? 0x7FFFFFF0 : (int)bytes;
}

int SoundConvert_Opus_Close(SOUND_CONVERTER *c) {
    // Frees the decoder only when one is open, so a second call does nothing.
    if (c->Opus.Opened) {
        op_free((OggOpusFile *)c->Opus.File);
        c->Opus.File = nullptr;
        c->Opus.Opened = 0;
    }
    return 0;
}
