// Stream sounds: up to three pieces decoded while they play into a
// one-second looping buffer that the refill pass writes behind the play
// cursor.
#include "core/log.h"
#include "core/memory.h"
#include "file/fileaccess.h"
#include "sound/sound_internal.h"
#include "system/system_startup.h"

#include "DeRav.h"

#include <cstring>

namespace {

// A negative write position, which no ring offset can take, marks a started stream not yet filled:
// the next refill writes three quarters of a second from offset 0.
constexpr int FIRST_FILL = -800;

// The sound handle type's critical section guards every stream operation. Sound_StartStream calls
// Sound_RefillStream while holding it, so it is taken nested.
void LockSoundType() {
    CriticalSection_Lock(&HandleManageArray[DR_HANDLE_TYPE_SOUND].CriticalSection, __FILE__, __LINE__);
}
void UnlockSoundType() {
    CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_SOUND].CriticalSection);
}

// A zero block align counts as 1, so the rounding helpers never divide by zero.
int Align(const SOUND_HANDLE_DATA *s) {
    return s->Format.nBlockAlign ? s->Format.nBlockAlign : 1;
}
int Avg(const SOUND_HANDLE_DATA *s) {
    return (int)(s->Format.nAvgBytesPerSec & 0xFFFFFF);
}
// Rounds down or up to a multiple of a: Down(11025, 4) = 11024 and Up(11025, 4) = 11028.
int Down(int v, int a) {
    return v / a * a;
}
int Up(int v, int a) {
    return (v + a - 1) / a * a;
}
// b: an eighth of a second; c: three quarters.
int EighthSecond(const SOUND_HANDLE_DATA *s) {
    // For 44.1 kHz 16-bit stereo (176400 bytes per second), 176400 / 8 = 22050 rounds down to
    // 22048. Three quarters is 176400 * 192 / 256 = 132300, already a multiple of 4.
    return Down(Avg(s) / 8, Align(s));
}
int ThreeQuarters(const SOUND_HANDLE_DATA *s) {
    return Down(Avg(s) * 192 / 256, Align(s));
}

int Wrap(int v, int size) {
    // Maps negative offsets into [0, size): Wrap(-100, 1000) = 900.
    v %= size;
    return v < 0 ? v + size : v;
}

// x lies strictly inside the ring interval running forward from `from` to `to`.
bool RingBetween(int x, int from, int to, int size) {
    // Both ends are excluded. With size 1000, from 900 and to 100, x = 950 gives d = 50 < span =
    // 200 (inside), but x = 100 gives d = 200 (outside). When from equals to, span is 0 and
    // nothing is inside.
    int d = Wrap(x - from, size), span = Wrap(to - from, size);
    return d > 0 && d < span;
}

void GuardFromWrite(SOUND_HANDLE_DATA *s) {
    // The guard sits three quarters of a second, rounded up, behind the write position. While the
    // cursor lies forward of the writer up to the guard, more than that much is still queued and
    // refills skip. For example, with W = 100000 and a guard of 132300 in a 176400-byte ring, G =
    // 144100.
    int guard = Up(Avg(s) * 192 / 256, Align(s));
    s->StreamGuardPosition = Wrap(s->StreamWritePosition - guard, s->StreamBufferSize);
}

// Back to the top of the first piece, inactive, with no loop point pending. The write and guard
// positions are left for Sound_StartStream to set, and StreamWrapped and StreamDraining for
// callers to clear.
void ResetPosition(SOUND_HANDLE_DATA *s) {
    s->LoopPointPending = 0;
    s->PiecePosition = 0;
    s->BytesPlayed = 0;
    s->PieceRepetitions = 0;
    s->CurrentPiece = 0;
    s->StreamActive = 0;
    s->StreamEndsAtRingEnd = 0;
}

uint8_t SilenceByte(const SOUND_HANDLE_DATA *s) {
    // 8-bit samples are unsigned and silent near their midpoint (127 here); wider samples are
    // signed and silent at 0.
    return s->Format.wBitsPerSample == 8 ? 127 : 0;
}

// The locked regions of one refill and how much of each is still free.
struct FILL_CURSOR {
    int Start;
    uint8_t *Region[2];
    int Size[2];
    int Remaining[2];
    int Used;
    // Ring offset of the next byte to write. Region 1 is taken to start at ring offset 0, so once
    // region 0 is full the offset counts from there: Size[1] 10000 with Remaining[1] 7000 gives
    // 3000.
    int Current() const { return Remaining[0] > 0 ? Start + Size[0] - Remaining[0] : Size[1] - Remaining[1]; }
    int Left() const { return Remaining[0] + Remaining[1]; }
    // Region 0 is filled completely before region 1. Advance must not pass the room Next returned,
    // and Used totals all bytes written.
    uint8_t *Next(int *room) {
        int r = Remaining[0] > 0 ? 0 : 1;
        *room = Remaining[r];
        return Region[r] + (Size[r] - Remaining[r]);
    }
    void Advance(int n) {
        int r = Remaining[0] > 0 ? 0 : 1;
        Remaining[r] -= n;
        Used += n;
    }
};

void WriteSilence(SOUND_HANDLE_DATA *s, FILL_CURSOR *f, int bytes) {
    // Silence past the end of the locked regions is dropped.
    while (bytes > 0 && f->Left() > 0) {
        int room;
        uint8_t *p = f->Next(&room);
        int n = bytes < room ? bytes : room;
        std::memset(p, SilenceByte(s), (size_t)n);
        f->Advance(n);
        bytes -= n;
    }
}

// The current piece has yielded no more data: the next repetition, the next
// piece, the jump back to the first piece, or the drain. -1 ends the fill.
int PieceEnd(SOUND_HANDLE_DATA *s, FILL_CURSOR *f, int playCursor) {
    SOUND_STREAM_PIECE *piece = &s->Pieces[s->CurrentPiece];
    int a = Align(s);
    // Counts passes of the current piece; the comparison below runs after the increment.
    s->PieceRepetitions++;
    // A loop count of -1 jumps back to the piece's LoopStart frame without end. The ring offset of
    // the jump and its byte position are recorded so Sound_UpdateStreamPosition can reset
    // BytesPlayed when the cursor crosses it.
    if (piece->LoopCount == -1) {
        // Only one loop point can be pending, so a second jump before the cursor has passed the
        // first ends this fill instead of overwriting it.
        if (s->LoopPointPending) return -1;
        s->PiecePosition = piece->LoopStart * a;
        s->LoopStartBytes = s->PiecePosition;
        s->LoopPointOffset = f->Current();
        s->LoopPointPending = 1;
        SoundConvert_Seek(&piece->Converter, piece->LoopStart);
        return 0;
    }
    // A piece with loop count n plays n + 1 times. With n = 2, passes 1 and 2 restart it and pass
    // 3 moves on; with n = 0 it plays once.
    if (s->PieceRepetitions <= piece->LoopCount) {
        s->PiecePosition = 0;
        SoundConvert_Seek(&piece->Converter, 0);
        return 0;
    }
    // The last piece of a play type 3 stream would wrap to piece 0 as a new loop point, so it
    // waits, as above, while one is pending.
    if (s->CurrentPiece == s->PieceNum - 1 && s->StreamPlayType == 3 && s->LoopPointPending) return -1;
    s->PieceRepetitions = 0;
    s->CurrentPiece++;
    if (s->CurrentPiece >= s->PieceNum) {
        s->StreamWrapped = 1;
        // Play type 3 loops back to piece 0, recorded as a loop point at byte 0. Other types stay
        // on the last piece, mark where the data ends and where the cursor stood, and append an
        // eighth of a second of silence.
        if (s->StreamPlayType == 3) {
            s->CurrentPiece = 0;
            s->LoopStartBytes = 0;
            s->LoopPointOffset = f->Current();
            s->LoopPointPending = 1;
            s->PiecePosition = 0;
            SoundConvert_Seek(&s->Pieces[0].Converter, 0);
            return 0;
        }
        s->CurrentPiece = s->PieceNum - 1;
        s->StreamDraining = 1;
        s->EndOffset = f->Current();
        s->EndPlayCursor = playCursor;
        WriteSilence(s, f, EighthSecond(s));
        return 0;
    }
    s->PiecePosition = 0;
    SoundConvert_Seek(&s->Pieces[s->CurrentPiece].Converter, 0);
    return 0;
}

// Past its end an ended stream's ring still holds what it played before. A
// writer kept from running for as long as the ring lasts (a busy machine)
// would let the cursor come round to those samples, and the end check, which
// sees only where the cursor stands, would take them for sound still to play.
// So once what is left to play runs up to the end without crossing the ring's
// end, the ring past the end is made silent and the buffer plays it once: it
// stops by itself at the ring's end however late the writer comes.
void EndAtRingEnd(SOUND_HANDLE_DATA *s, SOUNDBUFFER *b, int playCursor) {
    const int size = s->StreamBufferSize;
    // Applied once, only by a sound owning its buffer, and only while the cursor has not passed
    // the end on this lap (playCursor <= EndOffset) and the end lies inside the ring.
    if (s->StreamEndsAtRingEnd || s->StreamShareHandle != -1 || playCursor > s->EndOffset ||
        s->EndOffset >= size)
        return;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (SoundBuf_Lock(b, (DWORD)s->EndOffset, (DWORD)(size - s->EndOffset), &p1, &n1, &p2, &n2) != 0) return;
    std::memset(p1, SilenceByte(s), n1);
    if (p2) std::memset(p2, SilenceByte(s), n2);
    SoundBuf_Unlock(b, p1, n1, p2, n2);
    s->StreamEndsAtRingEnd = 1;
    if (SoundBuf_IsPlaying(b) != 1) return;
    // The argument chooses looping (1) or playing once (0), as Sound_PlayStream passes it.
    SoundBuf_Play(b, 0);
    // A cursor that went round the ring's end meanwhile would play the ring
    // once more from its start: the buffer loops on as before.
    DWORD now = 0;
    SoundBuf_GetPosition(b, &now, nullptr);
    // A position below the cursor seen before the switch means the cursor wrapped in between, so
    // looping is restored and the flag cleared.
    if ((int)now < playCursor) {
        SoundBuf_Play(b, 1);
        s->StreamEndsAtRingEnd = 0;
    }
}

// A stream sound ready for the public operations (not loading).
SOUND_HANDLE_DATA *StreamSound(int handle) {
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    return s && s->Kind == 1 ? s : nullptr;
}

// A stream sound's record, also while a queued load fills it.
SOUND_HANDLE_DATA *StreamRecord(int handle) {
    HANDLE_HEADER *header = nullptr;
    // The handle's type bits must name a sound before its header is cast to a sound record.
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != (DR_HANDLE_TYPE_SOUND << DR_HANDLE_TYPE_SHIFT)) return nullptr;
    if (!Handle_CheckValid(handle, &header) || !header) return nullptr;
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)header;
    return s->Kind == 1 ? s : nullptr;
}

} // namespace

int Sound_ReadWholeStream(STREAM_DATA *stream, void **data, int *size) {
    // Seeks to the end to learn the length, then back to the start. The length cap keeps length +
    // 1 within int range.
    stream->Functions.Seek(stream->Data, 0, 2);
    int64_t length = stream->Functions.Tell(stream->Data);
    stream->Functions.Seek(stream->Data, 0, 0);
    if (length < 0 || length > 0x7FFFFFF0) return -1;
    void *block = Memory_Alloc((size_t)length + 1, __FILE__, __LINE__);
    if (!block) {
        Log_WriteUTF16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    *size = (int)stream->Functions.Read(block, 1, (size_t)length, stream->Data);
    *data = block;
    return 0;
}

int AddSreamSound(const SOUND_LOAD_SETTINGS *settings, STREAM_DATA *stream, int loopCount, int handle,
                  int sourceType, int *ownsStream, int shareHandle, int ASyncThread) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    if (!s) return -1;
    // Later pieces may be added only to a stream sound that is not playing and has a free piece
    // slot.
    if (s->PieceNum > 0) {
        if (s->Kind != 1) {
            Log_WriteUTF16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SOUNDBUFFER *b = nullptr;
        LockSoundType();
        bool playing = Sound_GetStreamBuffer(handle, s, &b, 0) == 0 && SoundBuf_IsPlaying(b) == 1;
        UnlockSoundType();
        if (playing) {
            Log_WriteUTF16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (s->PieceNum >= SOUND_STREAM_MAX_PIECES) {
            Log_WriteUTF16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    // The piece is built at index PieceNum but counted only at the end, so a refill never reads a
    // half-built piece.
    SOUND_STREAM_PIECE *piece = &s->Pieces[s->PieceNum];
    std::memset(piece, 0, sizeof(*piece));
    piece->SourceType = sourceType;
    piece->LoopEnd = -1;
    stream->Functions.Seek(stream->Data, 0, 0);
    // A nonzero *ownsStream tells the caller it still owns the stream and must close it; only
    // source type 3 keeps the stream and clears it.
    if (ownsStream) *ownsStream = 1;
    // Type 2 copies the whole stream into an image owned by the piece. Type 3 decodes straight
    // from the caller's stream. Any other type decodes everything to PCM and wraps it as a wave
    // image, so that path too ends reading from piece->Image.
    if (sourceType == 2) {
        if (Sound_ReadWholeStream(stream, &piece->Image, &piece->ImageSize) != 0) {
            Log_WriteUTF16(u"音声データのオープンに失敗しました");
            return -1;
        }
        if (MemStream_OpenStream(&piece->Stream, piece->Image, (size_t)piece->ImageSize) != 0 ||
            SoundConvert_Setup(&piece->Converter, &piece->Stream, settings->SkipFlags,
                               settings->VorbisBytesPerSample, settings->AltVorbis) != 0) {
            if (piece->Stream.Data) piece->Stream.Functions.Close(piece->Stream.Data);
            Memory_Free(piece->Image);
            std::memset(piece, 0, sizeof(*piece));
            Log_WriteUTF16(u"音声データのオープンに失敗しました");
            return -1;
        }
    } else if (sourceType == 3) {
        if (SoundConvert_Setup(&piece->Converter, stream, settings->SkipFlags, settings->VorbisBytesPerSample,
                               settings->AltVorbis) != 0) {
            Log_WriteUTF16(u"音声データのオープンに失敗しました");
            return -1;
        }
        if (ownsStream) *ownsStream = 0;
    } else {
        void *file = nullptr;
        int fileSize = 0;
        if (Sound_ReadWholeStream(stream, &file, &fileSize) != 0) {
            Log_WriteUTF16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        STREAM_DATA memory;
        SOUND_CONVERTER whole;
        WAVEFORMATEX format;
        void *pcm = nullptr;
        int pcmSize = 0;
        bool decoded = false;
        if (MemStream_OpenStream(&memory, file, (size_t)fileSize) == 0) {
            if (SoundConvert_Setup(&whole, &memory, settings->SkipFlags, settings->VorbisBytesPerSample,
                                   settings->AltVorbis) == 0) {
                decoded = SoundConvert_ConvertAll(&whole, &format, &pcm, &pcmSize) == 0;
                SoundConvert_Release(&whole);
            }
            memory.Functions.Close(memory.Data);
        }
        Memory_Free(file);
        if (!decoded) {
            Log_WriteUTF16(u"音声データの変換に失敗しました");
            return -1;
        }
        int built = Sound_BuildWaveImage(&piece->Image, &piece->ImageSize, &format, 18, pcm, pcmSize);
        Memory_Free(pcm);
        if (built != 0) return -1;
        if (MemStream_OpenStream(&piece->Stream, piece->Image, (size_t)piece->ImageSize) != 0 ||
            SoundConvert_Setup(&piece->Converter, &piece->Stream, settings->SkipFlags,
                               settings->VorbisBytesPerSample, settings->AltVorbis) != 0) {
            if (piece->Stream.Data) piece->Stream.Functions.Close(piece->Stream.Data);
            Memory_Free(piece->Image);
            std::memset(piece, 0, sizeof(*piece));
            Log_WriteUTF16(u"音声データのオープンに失敗しました");
            return -1;
        }
    }
    WAVEFORMATEX format;
    SoundConvert_GetFormat(&piece->Converter, &format);
    auto releasePiece = [&]() {
        SoundConvert_Release(&piece->Converter);
        if (piece->Stream.Data) piece->Stream.Functions.Close(piece->Stream.Data);
        if (piece->Image) Memory_Free(piece->Image);
        std::memset(piece, 0, sizeof(*piece));
    };
    // A zero block align or byte rate would make the refill sizes meaningless and its division by
    // the byte rate fail.
    if (format.nBlockAlign == 0 || format.nAvgBytesPerSec == 0) {
        releasePiece();
        return -1;
    }
    // The first piece fixes the format. With a share handle that owns its buffer and has the same
    // format, this sound joins the stream list and uses that buffer, counted in the owner's
    // StreamSharerNum; otherwise it creates a buffer of its own.
    if (s->PieceNum == 0) {
        s->Format = format;
        SOUND_HANDLE_DATA *share = shareHandle != -1 ? StreamSound(shareHandle) : nullptr;
        if (share && share->StreamShareHandle == -1 && std::memcmp(&share->Format, &format, 18) == 0) {
            CriticalSection_Lock(&SOUNDSYS.LockStream, __FILE__, __LINE__);
            s->Kind = 1;
            s->BufferNum = 1;
            HandleList_InsertAfter(&SOUNDSYS.StreamListFirst, &s->StreamList, handle, s);
            CriticalSection_Unlock(&SOUNDSYS.LockStream);
            s->StreamShareHandle = shareHandle;
            share->StreamSharerNum++;
            s->StreamBufferSize = share->StreamBufferSize;
        } else {
            if (Sound_CreateBuffers(&format, 0, 1, 1, handle, -1, ASyncThread) != 0) {
                releasePiece();
                return -1;
            }
            s->StreamShareHandle = -1;
            s->Frequency = (int)format.nSamplesPerSec;
        }
        s->StreamSharerNum = 0;
        s->StreamCurrentUser = -1;
        s->StreamDeleteWhenUnshared = 0;
    } else if (std::memcmp(&format, &s->Format, 18) != 0) {
        releasePiece();
        Log_WriteUTF16(u"フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    // The refill pass sees the piece only once it is counted.
    LockSoundType();
    piece->LoopCount = loopCount;
    s->PieceNum++;
    // Total frames across all pieces, clamped to the int range.
    int64_t frames = 0;
    for (int i = 0; i < s->PieceNum; i++)
        frames += SoundConvert_GetTotalSize(&s->Pieces[i].Converter) / Align(s);
    s->StreamTotalFrames = frames > 0x7FFFFFFF ? 0x7FFFFFFF : (int)frames;
    UnlockSoundType();
    return 0;
}

int Sound_AddStreamFile(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, int loopCount, int handle,
                        int sourceType, int shareHandle, int ASyncThread) {
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    if (!s) return -1;
    STREAM_DATA file;
    if (File_OpenStream(&file, path) != 0) {
        Log_PrintfUTF16(u"Sound File Open Error : %s \n", path);
        return -1;
    }
    // The index is taken before AddSreamSound increments PieceNum.
    int index = s->PieceNum, owns = 1;
    if (AddSreamSound(settings, &file, loopCount, handle, sourceType, &owns, shareHandle, ASyncThread) != 0) {
        file.Functions.Close(file.Data);
        Log_PrintfUTF16(u"Sound File Setup Error : %s \n", path);
        return -1;
    }
    // A kept stream (type 3) is stored with the handle so Sound_ReleaseStreamPieces closes it;
    // otherwise the file is closed here.
    if (owns) {
        file.Functions.Close(file.Data);
    } else {
        s->PieceFile[index] = file;
        s->PieceClosesFile[index] = 1;
    }
    return 0;
}

int Sound_AddStreamMemImage(const SOUND_LOAD_SETTINGS *settings, const void *image, int size, int loopCount,
                            int handle, int sourceType, int shareHandle, int ASyncThread) {
    STREAM_DATA stream;
    if (MemStream_OpenStream(&stream, image, (size_t)size) != 0) {
        Log_WriteUTF16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    int owns = 1;
    // Type 3 is turned into 2 so the piece copies the image, letting the temporary memory stream
    // be closed just below.
    int r = AddSreamSound(settings, &stream, loopCount, handle, sourceType == 3 ? 2 : sourceType, &owns,
                          shareHandle, ASyncThread);
    stream.Functions.Close(stream.Data);
    if (r != 0) {
        Log_WriteUTF16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    return 0;
}

void Sound_ReleaseStreamPieces(SOUND_HANDLE_DATA *s) {
    for (int i = 0; i < s->PieceNum; i++) {
        SOUND_STREAM_PIECE *piece = &s->Pieces[i];
        SoundConvert_Release(&piece->Converter);
        if (piece->Image) Memory_Free(piece->Image);
        // Only a type 3 piece that stored the opened file closes it here.
        if (s->PieceClosesFile[i] && piece->SourceType == 3 && s->PieceFile[i].Data)
            s->PieceFile[i].Functions.Close(s->PieceFile[i].Data);
        if (piece->Stream.Data) piece->Stream.Functions.Close(piece->Stream.Data);
        std::memset(piece, 0, sizeof(*piece));
    }
    s->PieceNum = 0;
}

int Sound_GetStreamBuffer(int handle, SOUND_HANDLE_DATA *s, SOUNDBUFFER **buffer, int takeOver) {
    // Non-stream sounds always use their own first buffer.
    if (s->Kind != 1) {
        *buffer = &s->Buffer[0];
        return 0;
    }
    SOUND_HANDLE_DATA *owner = s;
    if (s->StreamShareHandle != -1) {
        owner = StreamSound(s->StreamShareHandle);
        if (!owner) return -1;
    }
    // A shared buffer serves one sound at a time. With takeOver, its current user is stopped
    // first; otherwise the call fails. The caller becomes the current user.
    if (owner->StreamCurrentUser != -1 && owner->StreamCurrentUser != handle) {
        if (!takeOver) return -1;
        Sound_StopStream(owner->StreamCurrentUser);
    }
    owner->StreamCurrentUser = handle;
    *buffer = &owner->Buffer[0];
    return 0;
}

int Sound_UpdateStreamPosition(int handle, int playCursor, int) {
    SOUND_HANDLE_DATA *s = StreamRecord(handle);
    if (!s || !s->StreamActive) return 0;
    SOUNDBUFFER *b;
    if (Sound_GetStreamBuffer(handle, s, &b, 0) != 0) return 0;
    int q = playCursor;
    if (q == -1) {
        DWORD p = 0;
        SoundBuf_GetPosition(b, &p, nullptr);
        q = (int)p;
    }
    int l = s->LastPlayCursor, size = s->StreamBufferSize;
    if (q == l) return 0;
    // A cursor below the last one is taken as one wrap of the ring. The loop point counts as
    // passed when it lies in (l, q] on that lap.
    bool wrapped = q < l;
    bool passedLoop = s->LoopPointPending && (wrapped ? (s->LoopPointOffset > l || s->LoopPointOffset <= q)
                                                      : (s->LoopPointOffset > l && s->LoopPointOffset <= q));
    if (passedLoop) {
        // For example, with size 1000, l = 900, q = 100 and the loop point at 950, distance is 100
        // − 950 + 1000 = 150, so BytesPlayed becomes 150 + LoopStartBytes. Without a loop point it
        // would grow by 100 + 1000 − 900 = 200.
        int distance = q - s->LoopPointOffset;
        if (distance < 0) distance += size;
        s->BytesPlayed = distance + s->LoopStartBytes;
        s->LoopPointPending = 0;
    } else {
        s->BytesPlayed += wrapped ? q + size - l : q - l;
    }
    s->LastPlayCursor = q;
    return 0;
}

int Sound_RefillStream(int handle, int ASyncThread) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = StreamRecord(handle);
    SOUNDBUFFER *b;
    if (!s || !s->StreamActive || s->PieceNum == 0 || Sound_GetStreamBuffer(handle, s, &b, 0) != 0) {
        UnlockSoundType();
        return -1;
    }
    const int size = s->StreamBufferSize, a = Align(s), eighth = EighthSecond(s);
    // Run first so a loop point the cursor has passed is cleared before this fill may need to set
    // a new one.
    Sound_UpdateStreamPosition(handle, -1, ASyncThread);
    DWORD cursor = 0;
    SoundBuf_GetPosition(b, &cursor, nullptr);
    int p = (int)cursor;
    int W = s->StreamWritePosition, G = s->StreamGuardPosition;
    int amount = 0, start = W;
    bool silenceOnly = false;
    if (s->StreamDraining) {
        // An end written where the cursor stood (a sound with no data, or a
        // writer the cursor had caught up with) leaves nothing to be heard:
        // the interval that runs from it round to the same place is the whole
        // ring but the end itself.
        bool passed = s->EndOffset == s->EndPlayCursor ? p != s->EndOffset
                                                       : RingBetween(p, s->EndOffset, s->EndPlayCursor, size);
        // A buffer playing once that stopped by itself reached the ring's end.
        if (s->StreamEndsAtRingEnd && !s->PausedBySystem[0] && SoundBuf_IsPlaying(b) != 1) passed = true;
        // The end has played: the buffer stops and the stream returns to its top, inactive.
        if (passed) {
            SoundBuf_Stop(b, 0);
            s->StreamWrapped = 0;
            s->StreamDraining = 0;
            ResetPosition(s);
            UnlockSoundType();
            return 0;
        }
        EndAtRingEnd(s, b, p);
        // While more than the guard's worth is still queued, nothing is written.
        if (RingBetween(p, W, G, size)) {
            UnlockSoundType();
            return 0;
        }
        // After the end, each refill appends only silence, an eighth of a second at a time, until
        // the cursor passes the end.
        amount = eighth;
        silenceOnly = true;
    } else if (SoundBuf_IsPlaying(b) == 1 && W != FIRST_FILL) {
        if (RingBetween(p, W, G, size)) {
            UnlockSoundType();
            return 0;
        }
        // ahead is the forward distance from the cursor to the writer. With an unwrapped guard (W
        // < G), a cursor at or past W has the writer a lap ahead.
        int ahead = W - p;
        if (W < G && p >= W) ahead += size;
        // t is the queued time in 1/512 s. For example, 44100 bytes queued at 176400 bytes per
        // second gives t = 128, and the fill tops up to 192/512 = 0.375 s: (192 − 128) * 176400 /
        // 512 = 22050, rounded down to 22048. From 0.375 s on, an eighth of a second is written.
        int t = (int)((int64_t)ahead * 512 / Avg(s));
        // A cursor that overtook the writer catches up by at most 0.375 s.
        if (t < 0) t = 0;
        amount = t < 192 ? Down((int)((int64_t)(192 - t) * Avg(s) / 512), a) : eighth;
    } else if (W == FIRST_FILL) {
        amount = ThreeQuarters(s);
        start = 0;
    } else {
        UnlockSoundType();
        return 0;
    }
    if (amount <= 0) {
        UnlockSoundType();
        return 0;
    }
    if (amount > size) amount = size;
    FILL_CURSOR f{};
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A lock running past the ring's end returns a second region at the ring's start.
    if (SoundBuf_Lock(b, (DWORD)start, (DWORD)amount, &p1, &n1, &p2, &n2) != 0) {
        UnlockSoundType();
        return -1;
    }
    f.Start = start;
    f.Region[0] = (uint8_t *)p1;
    f.Region[1] = (uint8_t *)p2;
    f.Size[0] = f.Remaining[0] = (int)n1;
    f.Size[1] = f.Remaining[1] = p2 ? (int)n2 : 0;
    if (silenceOnly) {
        WriteSilence(s, &f, amount);
    } else {
        int emptyReads = 0;
        while (!s->StreamDraining && f.Left() > 0) {
            SOUND_STREAM_PIECE *piece = &s->Pieces[s->CurrentPiece];
            int room;
            uint8_t *dest = f.Next(&room);
            // A loop end caps the read so the piece stops at that frame. The next pass, with no
            // room left, reads nothing and runs PieceEnd.
            if (piece->LoopEnd >= 0) {
                int left = piece->LoopEnd * a - s->PiecePosition;
                if (left < room) room = left > 0 ? left : 0;
            }
            int got = room > 0 ? SoundConvert_Read(&piece->Converter, dest, room) : 0;
            if (got > 0) {
                f.Advance(got);
                s->PiecePosition += got;
                emptyReads = 0;
                if (piece->LoopEnd >= 0 && s->PiecePosition >= piece->LoopEnd * a) break;
                continue;
            }
            // A piece that yields nothing even after its jump back ends the fill.
            if (++emptyReads > 2 * SOUND_STREAM_MAX_PIECES + 2) break;
            if (PieceEnd(s, &f, p) != 0) break;
        }
    }
    SoundBuf_Unlock(b, p1, n1, p2, n2);
    // Only the bytes actually written advance the writer, which may be fewer than requested when
    // the fill stopped early. After the first fill the guard is set to 0 instead of being derived
    // from W.
    int written = f.Used;
    if (W == FIRST_FILL) {
        s->StreamWritePosition = written % size;
        s->StreamGuardPosition = 0;
    } else {
        s->StreamWritePosition = Wrap(W + written, size);
        GuardFromWrite(s);
    }
    // A drain begun in this fill may already allow the end to be moved to the ring's end.
    if (s->StreamDraining) EndAtRingEnd(s, b, p);
    UnlockSoundType();
    return 0;
}

int Sound_RefillStreamsAll(void) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    LockSoundType();
    CriticalSection_Lock(&SOUNDSYS.LockStream, __FILE__, __LINE__);
    // The node whose Next is null is never visited, so the list's last node serves as its end
    // marker.
    for (HANDLE_LIST_NODE *node = SOUNDSYS.StreamListFirst.Next; node && node->Next; node = node->Next) {
        SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)node->Data;
        if (s->StreamActive) Sound_RefillStream(node->Handle, 0);
    }
    CriticalSection_Unlock(&SOUNDSYS.LockStream);
    UnlockSoundType();
    return 0;
}

int Sound_StartStream(int handle, int ASyncThread) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    SOUNDBUFFER *b;
    if (!s || s->Kind != 1 || s->PieceNum == 0 || Sound_GetStreamBuffer(handle, s, &b, 0) != 0 ||
        (!ASyncThread && SoundBuf_IsPlaying(b) == 1) || s->StreamActive) {
        UnlockSoundType();
        return 0;
    }
    SoundBuf_SetPosition(b, 0);
    // Marking the first fill makes the refill below write three quarters of a second from offset
    // 0.
    s->StreamWritePosition = FIRST_FILL;
    s->StreamGuardPosition = -1;
    s->LastPlayCursor = 0;
    s->StreamDraining = 0;
    s->StreamEndsAtRingEnd = 0;
    // The converter seeks to the stored piece position, so a stream moved by Sound_SetFrame starts
    // at that frame.
    SoundConvert_Seek(&s->Pieces[s->CurrentPiece].Converter, s->PiecePosition / Align(s));
    s->StreamActive = 1;
    Sound_RefillStream(handle, ASyncThread);
    UnlockSoundType();
    return 0;
}

int Sound_StopStream(int handle) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = StreamSound(handle);
    if (!s) {
        UnlockSoundType();
        return -1;
    }
    // Updated first so BytesPlayed includes what played before the stop.
    Sound_UpdateStreamPosition(handle, -1, 0);
    SOUND_HANDLE_DATA *owner = s->StreamShareHandle != -1 ? StreamSound(s->StreamShareHandle) : s;
    // A shared buffer currently used by another sound is not this sound's to stop.
    if (!owner || (owner->StreamCurrentUser != -1 && owner->StreamCurrentUser != handle)) {
        UnlockSoundType();
        return 0;
    }
    SOUNDBUFFER *b = &owner->Buffer[0];
    // StreamActive stays set, so a later play without a reset carries on with the ring and write
    // position as they are.
    if (owner != s) owner->StreamCurrentUser = -1;
    // Stopped here, not at the ring's end: it loops again when it goes on.
    s->StreamEndsAtRingEnd = 0;
    if (SoundBuf_IsPlaying(b) == 1) {
        SoundBuf_Stop(b, 1);
        owner->PausedBySystem[0] = 0;
        owner->WasPlaying[0] = 0;
    }
    UnlockSoundType();
    return 0;
}

int Sound_PlayStream(int handle, int playType, int fromTop) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = StreamSound(handle);
    SOUNDBUFFER *b;
    // Playing takes the shared buffer over from its current user.
    if (!s || Sound_GetStreamBuffer(handle, s, &b, 1) != 0) {
        UnlockSoundType();
        return -1;
    }
    if (!fromTop && SoundBuf_IsPlaying(b) == 1) {
        UnlockSoundType();
        return -1;
    }
    Sound_StopStream(handle);
    // Switching the 2 bit of the play type after the stream has wrapped starts it again from the
    // top.
    if (((playType ^ s->StreamPlayType) & 2) && s->StreamWrapped) {
        ResetPosition(s);
        s->StreamWrapped = 0;
    }
    if (fromTop) {
        s->StreamWrapped = 0;
        if (s->BytesPlayed != 0) ResetPosition(s);
    }
    s->StreamPlayType = playType;
    Sound_StartStream(handle, 0);
    // Only a sound owning its buffer applies its volume, pan and frequency here.
    if (s->StreamShareHandle == -1) {
        for (int ch = 0; ch < SOUND_MAX_CHANNELS; ch++)
            b->Volume[ch] = s->Volume[ch];
        SoundBuf_SetPan(b, s->Pan);
        int frequency = s->FrequencyScaleFlag ? (int)(s->Frequency * s->FrequencyScale) : s->Frequency;
        SoundBuf_SetFrequency(b, frequency < 0 ? 0 : (DWORD)frequency);
    }
    // A stream whose end already sits at the ring's end plays once instead of looping.
    int r = SoundBuf_Play(b, s->StreamEndsAtRingEnd ? 0 : 1);
    UnlockSoundType();
    if (r != 0) return -1;
    if (playType == 0) {
        // Play type 0 blocks until playback ends, processing messages every millisecond, and
        // returns early when System_ProcessMessages reports nonzero.
        while (IsSoundHandlePlaying(handle) == 1 && System_ProcessMessages() == 0)
            Thread_Sleep(1);
    }
    return 0;
}

int SetStreamSoundLoopCount(int loopCount, int handle) {
    if (!SoundDevice_IsReady() || loopCount < -1) return -1;
    LockSoundType();
    SOUND_HANDLE_DATA *s = StreamSound(handle);
    SOUNDBUFFER *b = nullptr;
    if (!s || (Sound_GetStreamBuffer(handle, s, &b, 0) == 0 && SoundBuf_IsPlaying(b) == 1)) {
        UnlockSoundType();
        return -1;
    }
    // The same count is given to every piece; -1 loops without end.
    for (int i = 0; i < s->PieceNum; i++)
        s->Pieces[i].LoopCount = loopCount;
    // The buffer already holds the passes of the old count (loading fills it
    // ahead): the next play starts from the top and fills it again.
    ResetPosition(s);
    s->StreamWrapped = 0;
    s->StreamDraining = 0;
    UnlockSoundType();
    return 0;
}

int Sound_IsStreamPlaying(int handle) {
    LockSoundType();
    int answer = -1;
    SOUND_HANDLE_DATA *s = StreamSound(handle);
    if (s) {
        SOUND_HANDLE_DATA *owner = s->StreamShareHandle != -1 ? StreamSound(s->StreamShareHandle) : s;
        // Returns −1 for no stream sound and 0 while another sound holds the shared buffer. A
        // sound paused by the system reports the state saved at the pause.
        if (!owner || (owner->StreamCurrentUser != -1 && owner->StreamCurrentUser != handle))
            answer = 0;
        else if (owner->PausedBySystem[0])
            answer = owner->WasPlaying[0];
        else
            answer = SoundBuf_IsPlaying(&owner->Buffer[0]) == 1 ? 1 : 0;
    }
    UnlockSoundType();
    return answer;
}

int Sound_SetFrame(int handle, int frame) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || frame < 0) {
        UnlockSoundType();
        return -1;
    }
    if (s->Kind != 1) {
        for (int i = 0; i < s->BufferNum; i++)
            SoundBuf_SetPosition(&s->Buffer[i], (DWORD)frame * (DWORD)Align(s));
        UnlockSoundType();
        return 0;
    }
    if (s->PieceNum == 0) {
        UnlockSoundType();
        return -1;
    }
    // Stopped and emptied: the next play starts the stream at the frame
    // instead of going on with what the buffer still holds.
    const bool playing = Sound_IsStreamPlaying(handle) == 1;
    Sound_StopStream(handle);
    ResetPosition(s);
    s->StreamDraining = 0;
    s->StreamWrapped = 0;
    // After the reset the current piece is 0, so the frame counts within the first piece. The
    // result, 1 if it was playing, tells the caller to start it again.
    s->PiecePosition = frame * Align(s);
    s->BytesPlayed = s->PiecePosition;
    UnlockSoundType();
    return playing ? 1 : 0;
}

int Sound_SetFrequency(int handle, int frequency) {
    LockSoundType();
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || frequency <= 0) {
        UnlockSoundType();
        return -1;
    }
    s->Frequency = frequency;
    const int applied = s->FrequencyScaleFlag ? (int)(frequency * s->FrequencyScale) : frequency;
    int result = 0;
    if (s->Kind == 1) {
        SOUNDBUFFER *b;
        // A buffer shared with another sound takes the frequency when this
        // sound plays through it next.
        if (Sound_GetStreamBuffer(handle, s, &b, 0) == 0 && SoundBuf_SetFrequency(b, (DWORD)applied) != 0)
            result = -1;
    } else {
        for (int i = 0; i < s->BufferNum; i++)
            if (SoundBuf_SetFrequency(&s->Buffer[i], (DWORD)applied) != 0) result = -1;
    }
    UnlockSoundType();
    return result;
}
