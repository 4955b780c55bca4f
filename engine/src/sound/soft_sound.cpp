// SoftSound handles: sample storages made from a format or decoded from a
// sound file, the sample conversions between storages, and the players that
// the refill pass keeps fed from their queues.
#include "sound/soft_sound.h"

#include "core/async_load.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/fileaccess.h"

#include "DeRav.h"

#include <algorithm>
#include <cstring>

namespace {

HANDLE_TYPE_RECORD *SoftSoundType() {
    // The per-type record kept by the handle manager. Its critical section is the lock taken here
    // around player queue, flag and list changes, and around the refill pass.
    return &HandleManageArray[DR_HANDLE_TYPE_SOFTSOUND];
}

void LockType() {
    CriticalSection_Lock(&SoftSoundType()->CriticalSection, __FILE__, __LINE__);
}

void UnlockType() {
    CriticalSection_Unlock(&SoftSoundType()->CriticalSection);
}

SOFTSOUND_HANDLE_DATA *Storage(int handle) {
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(handle, 0);
    // Only a ready storage gets through. A player, or a handle still counted as loading, gives
    // null, so every storage accessor below refuses them.
    return s && !s->IsPlayer ? s : nullptr;
}

SOFTSOUND_HANDLE_DATA *Player(int handle) {
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(handle, 0);
    // The player counterpart of Storage: only a ready player gets through.
    return s && s->IsPlayer ? s : nullptr;
}

int RoundUp(int value, int align) {
    // Rounds up to a multiple of align, which must be positive; e.g. RoundUp(8269, 4) = 8272.
    return (value + align - 1) / align * align;
}

// Writes `bytes` bytes at the two locked regions, starting `offset` bytes in.
void PutRegions(void *p1, DWORD n1, void *p2, DWORD n2, DWORD offset, const uint8_t *from, DWORD bytes) {
    while (bytes > 0) {
        uint8_t *to;
        DWORD room;
        // offset counts from the start of the first region. Past that region, the rest falls in
        // the second one, which is where a lock that wraps round the buffer end continues.
        if (offset < n1) {
            to = (uint8_t *)p1 + offset;
            room = n1 - offset;
        } else {
            to = (uint8_t *)p2 + (offset - n1);
            room = n2 - (offset - n1);
        }
        DWORD now = std::min(room, bytes);
        // When no room is left in either region, the remaining bytes are dropped rather than
        // looping forever.
        if (now == 0) return;
        std::memcpy(to, from, now);
        from += now;
        offset += now;
        bytes -= now;
    }
}

// One refill of a playing player, with the SoftSound type lock held.
int RefillPlayer(SOFTSOUND_HANDLE_DATA *s) {
    // S is the buffer size, W the next byte to write and L the lead, all in bytes. W stays a
    // multiple of a as long as S, L and every write are.
    const int S = s->BufferSize, W = s->WritePosition, L = s->Lead;
    const int a = s->Format.nBlockAlign;
    DWORD play = 0;
    // If the play cursor cannot be read, nothing is written and the caller gets -1.
    if (SoundBuf_GetPosition(&s->Buffer, &play, nullptr) != 0) return -1;
    const int p = (int)play;

    // End tracking: once silence has begun at EndPosition, each refill checks whether the cursor
    // moved past it since the previous refill, whose cursor is kept in LastCursor.
    if (s->EndPosition != -1 && !s->EndReached) {
        const int E = s->EndPosition, l = s->LastCursor;
        // Passed means either the cursor moved forward without wrapping and E lies between, or it
        // wrapped past the buffer end and E lies in the wrapped span; e.g. with S=100, l=90, p=10
        // and E=95 count as passed.
        bool passed = (l < p && l <= E && E <= p) || (p < l && (E >= l || E <= p));
        if (passed)
            s->EndReached = 1;
        else
            s->LastCursor = p;
    }

    // D is L bytes behind W, wrapped into the buffer. A cursor inside [D, W] has at most L
    // unplayed bytes ahead of it, so it is time to write; outside that range the buffer is left
    // untouched.
    int D = W - L;
    if (D < 0) D += S;
    bool inside = D <= W ? (p >= D && p <= W) : (p >= D || p <= W);
    if (!inside) return 0;

    int distance = p >= D ? p - D : p + S - D;
    // The write tops the unplayed span back up to 2L bytes, because L + (p - D) = 2L - (W - p).
    // For example, L=8268, W=20000 and p=15000 give D=11732, distance 3268 and 11536 bytes, which
    // is 2884 frames of 4 bytes; W then becomes 31536, which is 2L ahead of p.
    int n = (L + distance) / a;
    int dataFrames = n, silenceFrames = 0;
    // When fewer frames are queued than wanted, only the queued ones are written and no silence
    // follows them. Only an empty queue turns the whole write into silence.
    if (n > s->QueueFrames) {
        if (s->QueueFrames > 0) {
            dataFrames = s->QueueFrames;
        } else {
            dataFrames = 0;
            silenceFrames = n;
        }
    }
    DWORD bytes = (DWORD)(dataFrames + silenceFrames) * (DWORD)a;
    if (bytes == 0) return 0;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The lock can hand back two regions when the span wraps past the buffer end; PutRegions
    // splits each write across them.
    if (SoundBuf_Lock(&s->Buffer, (DWORD)W, bytes, &p1, &n1, &p2, &n2) != 0) return -1;
    // The first silent write records where the silence starts and where the cursor was, so that
    // later refills can tell when playback reaches it.
    if (silenceFrames && s->EndPosition == -1) {
        s->EndPosition = W;
        s->LastCursor = p;
        s->EndReached = 0;
    }
    // Data written after the end was reached clears the end tracking, so the next silence records
    // a new end.
    if (s->EndReached && dataFrames) {
        s->EndReached = 0;
        s->LastCursor = 0;
        s->EndPosition = -1;
    }
    // The count follows the queue: silence takes nothing from it, so data
    // queued after a gap plays as soon as it arrives.
    s->QueueFrames -= dataFrames;
    DWORD dataBytes = (DWORD)dataFrames * (DWORD)a;
    DWORD offset = 0;
    uint8_t chunk[1024];
    while (offset < dataBytes) {
        int now = (int)std::min<DWORD>(sizeof chunk, dataBytes - offset);
        // A failed queue read writes zeros for that chunk. The span is still filled, and
        // QueueFrames has already been lowered for those frames.
        if (RingBuffer_Read(&s->Queue, chunk, now, 0) != 0) std::memset(chunk, 0, (size_t)now);
        PutRegions(p1, n1, p2, n2, offset, chunk, (DWORD)now);
        offset += (DWORD)now;
    }
    // Float players are silenced with zeros too, rather than left to replay
    // whatever the buffer held a second earlier.
    std::memset(chunk, s->Format.wFormatTag == WAVE_FORMAT_PCM && s->Format.wBitsPerSample == 8 ? 127 : 0,
                sizeof chunk);
    // Pads the rest of the span with the silence byte, which is 127 for 8-bit PCM and 0 otherwise.
    while (offset < bytes) {
        DWORD now = std::min<DWORD>(sizeof chunk, bytes - offset);
        PutRegions(p1, n1, p2, n2, offset, chunk, now);
        offset += now;
    }
    SoundBuf_Unlock(&s->Buffer, p1, n1, p2, n2);
    // The sum is taken in 64 bits before the modulo so that W + bytes cannot overflow; the result
    // wraps the write position round the buffer.
    s->WritePosition = (int)(((int64_t)W + bytes) % S);
    return 0;
}

// ---------------------------------------------------------------- loading

int LoadCore(const SOUND_LOAD_SETTINGS *settings, int handle, const DR_WCHAR *path, const void *image,
             int imageSize) {
    STREAM_DATA stream;
    if (path) {
        if (File_OpenStream(&stream, path) != 0) return -1;
    } else {
        // With no path, a memory image supplies the stream, and it must have a positive size.
        if (!image || imageSize <= 0 || MemStream_OpenStream(&stream, image, (size_t)imageSize) != 0)
            return -1;
    }
    WAVEFORMATEX format;
    void *pcm = nullptr;
    int pcmSize = 0;
    const int decoded =
        SoundConvert_DecodeStream(&stream, settings->SkipFlags, settings->VorbisBytesPerSample,
                                  settings->AltVorbis, &format, &pcm, &pcmSize);
    // -1 means decoding failed and any other nonzero result means an allocation failed. Both are
    // logged and fail the load.
    if (decoded == -1) {
        Log_WriteUTF16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    if (decoded != 0) {
        Log_WriteUTF16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    int align = format.nBlockAlign;
    int result = -1;
    // The frame count is pcmSize / align, so a trailing partial frame is dropped. A zero align is
    // refused before the division.
    if (align > 0 &&
        AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample, (int)format.nSamplesPerSec,
                         format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, pcmSize / align) == 0) {
        // acceptLoading is 1 because an asynchronous load runs this while the handle still counts
        // as loading.
        SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(handle, 1);
        // Copies only the whole frames into the zero-filled storage.
        if (s->FrameNum > 0) std::memcpy(s->Samples, pcm, (size_t)s->FrameNum * (size_t)align);
        result = 0;
    }
    // The decoded buffer is freed whether the storage was made or not.
    if (pcm) Memory_Free(pcm);
    return result;
}

void CreateQueued(ASYNCLOAD_ITEM *item) {
    int offset = 0;
    // The eight ints are read back in the order SoftSound_Create queued them.
    int v[8];
    for (int &x : v)
        x = ASyncLoad_GetInt(item->Data, &offset);
    // v: handle, player flag, channels, bits, rate, frame count, float flag, format source.
    int result = AddSoftSoundData(v[0], v[1], v[2], v[3], v[4], v[6], v[5]);
    Handle_EndASyncLoad(v[0], result != 0);
}

void LoadQueued(ASYNCLOAD_ITEM *item) {
    int offset = 0, size = 0;
    SOUND_LOAD_SETTINGS settings;
    // The fields are read back in exactly the order the put lambda in SoftSound_LoadWithSettings
    // writes them.
    std::memcpy(&settings, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof settings);
    int handle = ASyncLoad_GetInt(item->Data, &offset);
    int hasPath = ASyncLoad_GetInt(item->Data, &offset);
    const char16_t *path = ASyncLoad_GetString(item->Data, &offset);
    const void *image = nullptr;
    // Only the image pointer was queued, not its bytes, so the caller's image must stay valid
    // until this item runs.
    std::memcpy(&image, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof image);
    int imageSize = ASyncLoad_GetInt(item->Data, &offset);
    // hasPath decides the source because a string slot is written even when there is no path.
    int result = LoadCore(&settings, handle, hasPath ? path : nullptr, image, imageSize);
    Handle_EndASyncLoad(handle, result != 0);
}

// Queues an item made by `put` (called once to measure, once to write) for
// the handle; -1 when it cannot be made.
template <typename Put> int Queue(int handle, ASYNCLOAD_PROCESS process, Put put) {
    // The first pass has no item and only measures the size. A negative size means a put failed,
    // so nothing is queued.
    int bytes = put(nullptr);
    ASYNCLOAD_ITEM *item = bytes >= 0 ? ASyncLoad_AllocItem(bytes) : nullptr;
    // The second pass writes into the item; if it fails, the item is freed.
    if (!item || put(item) < 0) {
        if (item) DR_FREE(item);
        return -1;
    }
    item->ProcessFunction = process;
    // The item is added and the handle's async count is raised under the type lock. With the count
    // raised, SoftSound_GetData(handle, 0) rejects the handle.
    LockType();
    int slot = ASyncLoad_AddItem(item);
    Handle_IncrementASyncCount(handle, slot);
    UnlockType();
    return 0;
}

} // namespace

SOFTSOUND_HANDLE_DATA *SoftSound_GetData(int handle, int acceptLoading) {
    HANDLE_HEADER *header = nullptr;
    // Handles whose type bits do not name the SoftSound type are rejected before the handle
    // manager is asked.
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != (DR_HANDLE_TYPE_SOFTSOUND << DR_HANDLE_TYPE_SHIFT))
        return nullptr;
    if (!Handle_CheckValid(handle, &header) || !header) return nullptr;
    // A handle with pending async work counts as absent unless the caller accepts loading handles.
    if (!acceptLoading && header->ASyncLoadCount != 0) return nullptr;
    return (SOFTSOUND_HANDLE_DATA *)header;
}

int SoftSound_OnHandleDelete(HANDLE_HEADER *header) {
    SOFTSOUND_HANDLE_DATA *s = (SOFTSOUND_HANDLE_DATA *)header;
    // A storage owns only its sample memory.
    if (!s->IsPlayer) {
        if (s->Samples) Memory_Free(s->Samples);
        s->Samples = nullptr;
        return 0;
    }
    // A player releases its queue and buffer, then leaves the player list.
    RingBuffer_Terminate(&s->Queue);
    if (s->Buffer.Valid) SoundBuf_Release(&s->Buffer);
    // The handle manager calls this with the type's lock held, the lock that
    // guards the player list.
    if (s->PlayerList.Next) HandleList_Unlink(&s->PlayerList);
    // Cleared so that the node is never unlinked a second time.
    s->PlayerList.Next = s->PlayerList.Prev = nullptr;
    return 0;
}

int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int frameNum) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(handle, 1);
    // A handle that already has samples or a buffer is refused, so its data is set up at most
    // once.
    if (!s || s->Samples || s->Buffer.Valid) return -1;
    if (channels < 1 || channels > SOUND_MAX_CHANNELS || rate <= 0 || (uint32_t)rate > SOUND_MAX_SAMPLE_RATE)
        return -1;
    // Integer formats allow only 8 or 16 bits. Float always stores 32-bit samples, whatever bits
    // was passed.
    if (!isFloat && bits != 8 && bits != 16) return -1;
    s->IsPlayer = isPlayer ? 1 : 0;
    WAVEFORMATEX &f = s->Format;
    f.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.wBitsPerSample = (WORD)(isFloat ? 32 : bits);
    f.nChannels = (WORD)channels;
    f.nSamplesPerSec = (DWORD)rate;
    // Bytes per frame; e.g. 2 channels of 16 bits give 4.
    f.nBlockAlign = (WORD)(channels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    const int align = f.nBlockAlign;

    if (!isPlayer) {
        // The product is taken in 64 bits so the size check sees the true size.
        int64_t bytes = (int64_t)frameNum * align;
        // Negative counts and sizes above SOFTSOUND_MAX_BYTES get no memory. Zero frames still
        // allocate one byte, so Samples is never null for a made storage.
        void *samples = frameNum >= 0 && bytes <= SOFTSOUND_MAX_BYTES
                            ? Memory_Alloc((size_t)std::max<int64_t>(bytes, 1), __FILE__, __LINE__)
                            : nullptr;
        if (!samples) {
            Log_WriteUTF16(
                u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
            return -1;
        }
        std::memset(samples, 0, (size_t)std::max<int64_t>(bytes, 1));
        s->FrameNum = frameNum;
        s->Samples = samples;
        return 0;
    }

    s->QueueFrames = 0;
    RingBuffer_Initialize(&s->Queue);
    // One second of audio, rounded up to whole frames; e.g. 44100 Hz, stereo, 16-bit gives 176400
    // bytes.
    int size = RoundUp((int)(f.nAvgBytesPerSec & 0xFFFFFF), align);
    if (SoundBuf_Create(&s->Buffer, size, &f, nullptr, 0) != 0) {
        Log_WriteUTF16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
        return -1;
    }
    s->BufferSize = size;
    s->WritePosition = 0;
    s->EndPosition = -1;
    s->LastCursor = 0;
    s->EndReached = 0;
    s->PlayFlag = 0;
    // The lead is 12/256 of a second in bytes, rounded up to frames; e.g. 176400 * 12 / 256 =
    // 8268, which is already a multiple of 4.
    s->Lead = RoundUp((int)((int64_t)f.nAvgBytesPerSec * 12 / 256), align);
    // The player joins the list under the type lock, the same lock RefillAll and PauseResumeAll
    // hold while walking it.
    LockType();
    HandleList_InsertAfter(&SOUNDSYS.PlayerListFirst, &s->PlayerList, handle, s);
    UnlockType();
    return 0;
}

int SoftSound_Create(int isPlayer, int channels, int bits, int rate, int frameNum, int isFloat,
                     int formatSourceHandle, int ASyncLoadFlag) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    // A format source overrides the four format arguments, and it must be a ready handle.
    if (formatSourceHandle != -1) {
        SOFTSOUND_HANDLE_DATA *source = SoftSound_GetData(formatSourceHandle, 0);
        if (!source) return -1;
        channels = source->Format.nChannels;
        bits = source->Format.wBitsPerSample;
        rate = (int)source->Format.nSamplesPerSec;
        isFloat = source->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    }
    int handle = Handle_Create(DR_HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    // In async mode the eight values are queued for CreateQueued, and the handle is returned at
    // once while its data is still to be made.
    if (ASyncLoadFlag) {
        int values[8] = {handle, isPlayer, channels, bits, rate, frameNum, isFloat, formatSourceHandle};
        auto put = [&](ASYNCLOAD_ITEM *item) {
            int offset = 0;
            for (int v : values)
                ASyncLoad_PutInt(item, &offset, v);
            return offset;
        };
        // If queuing fails, the new handle is deleted so nothing half-made is left.
        if (Queue(handle, CreateQueued, put) != 0) {
            Handle_Delete(handle);
            return -1;
        }
        return handle;
    }
    if (AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, frameNum) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int SoftSound_CreateStorage(int channels, int bits, int rate, int frameNum, int isFloat) {
    return SoftSound_Create(0, channels, bits, rate, frameNum, isFloat, -1, GetAsyncLoadByDefault());
}

int SoftSound_LoadWithSettings(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, const void *image,
                               int imageSize, int ASyncLoadFlag) {
    if (!SOUNDSYS.InitializeFlag || !settings) return -1;
    // A path, or an image with a positive size, is required.
    if (!path && (!image || imageSize <= 0)) return -1;
    DR_WCHAR full[1024];
    // The full path is built before queuing, so the queued item carries the converted string.
    if (path && ConvertToFullPath(path, full, sizeof(full), nullptr) != 0) return -1;
    int handle = Handle_Create(DR_HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    if (ASyncLoadFlag) {
        auto put = [&](ASYNCLOAD_ITEM *item) {
            int offset = 0;
            if (ASyncLoad_PutBlock(item, &offset, settings, (int)sizeof *settings) != 0) return -1;
            ASyncLoad_PutInt(item, &offset, handle);
            ASyncLoad_PutInt(item, &offset, path ? 1 : 0);
            // Without a path, an empty string still fills the slot so that the read order in
            // LoadQueued stays fixed.
            if (ASyncLoad_PutString(item, &offset, path ? full : u"") != 0) return -1;
            if (ASyncLoad_PutBlock(item, &offset, &image, (int)sizeof image) != 0) return -1;
            ASyncLoad_PutInt(item, &offset, imageSize);
            return offset;
        };
        if (Queue(handle, LoadQueued, put) != 0) {
            Handle_Delete(handle);
            return -1;
        }
        return handle;
    }
    if (LoadCore(settings, handle, path ? full : nullptr, image, imageSize) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int SoftSound_GetFormat(int handle, int *channels, int *bits, int *rate, int *isFloat) {
    SOFTSOUND_HANDLE_DATA *s = Storage(handle);
    if (!s) return -1;
    if (channels) *channels = s->Format.nChannels;
    if (bits) *bits = s->Format.wBitsPerSample;
    if (rate) *rate = (int)s->Format.nSamplesPerSec;
    if (isFloat) *isFloat = s->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    return 0;
}

int SoftSound_GetFrameCount(int handle) {
    SOFTSOUND_HANDLE_DATA *s = Storage(handle);
    return s ? s->FrameNum : -1;
}

void *SoftSound_GetSamples(int handle) {
    SOFTSOUND_HANDLE_DATA *s = Storage(handle);
    return s ? s->Samples : nullptr;
}

int SoftSound_Delete(int handle) {
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(handle, 1);
    // Only storages can be deleted here; players are refused. Storages that are still loading are
    // accepted.
    if (!s || s->IsPlayer) return -1;
    return Handle_Delete(handle);
}

// ---------------------------------------------------------------- conversions

int SoftSound_FloatToInt(int source, int destination) {
    SOFTSOUND_HANDLE_DATA *src = Storage(source), *dst = Storage(destination);
    // The two storages must match frame for frame and channel for channel.
    if (!src || !dst || src->FrameNum != dst->FrameNum || src->Format.nChannels != dst->Format.nChannels)
        return -1;
    if (src->Format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT || dst->Format.wFormatTag != WAVE_FORMAT_PCM)
        return -1;
    const float *in = (const float *)src->Samples;
    size_t count = (size_t)src->FrameNum * src->Format.nChannels;
    // Limited before the truncation, so that no float (NaN counts as 0) is
    // converted outside the integer's range.
    if (dst->Format.wBitsPerSample == 16) {
        int16_t *out = (int16_t *)dst->Samples;
        for (size_t i = 0; i < count; i++) {
            // For example, 0.5 gives 16384, and 1.0 gives 32768, which is clamped to 32767.
            float v = in[i] * 32768.0f;
            out[i] = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v == v ? (int16_t)v : 0;
        }
    } else if (dst->Format.wBitsPerSample == 8) {
        uint8_t *out = (uint8_t *)dst->Samples;
        for (size_t i = 0; i < count; i++) {
            // For example, 0.0 gives 127, 1.0 gives 255, and -1.0 gives -1, which is clamped to 0.
            float v = in[i] * 128.0f + 127.0f;
            out[i] = v >= 255.0f ? 255 : v <= 0.0f ? 0 : v == v ? (uint8_t)v : 127;
        }
    }
    return 0;
}

int SoftSound_IntToFloat(int source, int destination) {
    SOFTSOUND_HANDLE_DATA *src = Storage(source), *dst = Storage(destination);
    if (!src || !dst || src->FrameNum != dst->FrameNum || src->Format.nChannels != dst->Format.nChannels)
        return -1;
    if (src->Format.wFormatTag != WAVE_FORMAT_PCM || dst->Format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT)
        return -1;
    float *out = (float *)dst->Samples;
    size_t count = (size_t)src->FrameNum * src->Format.nChannels;
    if (src->Format.wBitsPerSample == 16) {
        // For example, -32768 gives -1.0 and 16384 gives 0.5.
        const int16_t *in = (const int16_t *)src->Samples;
        for (size_t i = 0; i < count; i++)
            out[i] = in[i] * (1.0f / 32768.0f);
    } else if (src->Format.wBitsPerSample == 8) {
        // For example, 255 gives 1.0, 127 gives 0.0 and 0 gives -0.9921875.
        const uint8_t *in = (const uint8_t *)src->Samples;
        for (size_t i = 0; i < count; i++)
            out[i] = (in[i] - 127) * (1.0f / 128.0f);
    }
    return 0;
}

int SoftSound_Copy(int source, int destination) {
    SOFTSOUND_HANDLE_DATA *src = Storage(source), *dst = Storage(destination);
    if (!src || !dst || src->FrameNum != dst->FrameNum || src->Format.nChannels != dst->Format.nChannels ||
        src->Format.wBitsPerSample != dst->Format.wBitsPerSample ||
        src->Format.wFormatTag != dst->Format.wFormatTag)
        return -1;
    // When source and destination are the same handle, nothing is copied; memmove is used for the
    // copy.
    if (src != dst) std::memmove(dst->Samples, src->Samples, (size_t)src->FrameNum * src->Format.nBlockAlign);
    return 0;
}

// ---------------------------------------------------------------- players

int SoftSoundPlayer_AddData(int handle, const void *data, int frameNum) {
    SOFTSOUND_HANDLE_DATA *s = Player(handle);
    if (!s || !data || frameNum < 0) return -1;
    // The size is checked in 64 bits before any int cast.
    int64_t bytes = (int64_t)frameNum * s->Format.nBlockAlign;
    if (bytes > SOFTSOUND_MAX_BYTES) return -1;
    LockType();
    int result = -1;
    // Done under the type lock because RefillPlayer reads the queue and QueueFrames under the same
    // lock. QueueFrames rises only when the reserve and the write both succeed and the sum cannot
    // overflow.
    if (RingBuffer_Reserve(&s->Queue, (int)bytes) == 0 &&
        RingBuffer_Write(&s->Queue, data, (int)bytes) == 0 && s->QueueFrames <= INT32_MAX - frameNum) {
        s->QueueFrames += frameNum;
        result = 0;
    }
    UnlockType();
    return result;
}

int SoftSoundPlayer_Start(int handle) {
    SOFTSOUND_HANDLE_DATA *s = Player(handle);
    if (!s) return -1;
    LockType();
    int result = 0;
    // A player that is already started is left as it is.
    if (!s->PlayFlag) {
        s->PlayFlag = 1;
        // The first refill fills the buffer, with data or silence, before it plays looped. If
        // either step fails, PlayFlag is cleared again.
        if (RefillPlayer(s) != 0 || SoundBuf_Play(&s->Buffer, 1) != 0) {
            s->PlayFlag = 0;
            result = -1;
        }
    }
    UnlockType();
    return result;
}

int SoftSoundPlayer_Stop(int handle) {
    SOFTSOUND_HANDLE_DATA *s = Player(handle);
    if (!s) return -1;
    LockType();
    // PlayFlag is cleared so the refill pass skips this player from now on.
    s->PlayFlag = 0;
    int result = SoundBuf_Stop(&s->Buffer, 1);
    UnlockType();
    return result;
}

int SoftSoundPlayer_RefillAll(void) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    LockType();
    for (HANDLE_LIST_NODE *node = SOUNDSYS.PlayerListFirst.Next; node && node->Next; node = node->Next) {
        SOFTSOUND_HANDLE_DATA *s = (SOFTSOUND_HANDLE_DATA *)node->Data;
        // Only started players are refilled. A failed refill is neither reported nor allowed to
        // stop the others.
        if (s->PlayFlag) RefillPlayer(s);
    }
    UnlockType();
    return 0;
}

int SoftSoundPlayer_PauseResumeAll(int pause) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    LockType();
    for (HANDLE_LIST_NODE *node = SOUNDSYS.PlayerListFirst.Next; node && node->Next; node = node->Next) {
        SOFTSOUND_HANDLE_DATA *s = (SOFTSOUND_HANDLE_DATA *)node->Data;
        SOUNDBUFFER *b = &s->Buffer;
        if (pause) {
            // Skips invalid buffers and players already paused by this call, so a second pause
            // keeps the first recorded state.
            if (!b->Valid || !SoundBufferPlatform_IsValid(b) || s->PausedBySystem) continue;
            int playing = SoundBuf_IsPlaying(b);
            if (playing == -1) continue;
            s->PausedBySystem = 1;
            // Records whether the player was playing, so that resume restarts only those.
            s->WasPlaying = playing;
            if (playing) SoundBuf_Stop(b, 1);
        } else {
            // Restarts only a player that is still started, was paused here and was playing, using
            // the buffer's own loop setting.
            if (s->PlayFlag && s->PausedBySystem && s->WasPlaying) SoundBuf_Play(b, b->Loop);
            // Resume clears the pause mark on every player, restarted or not.
            s->PausedBySystem = 0;
        }
    }
    UnlockType();
    return 0;
}
