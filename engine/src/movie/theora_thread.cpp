// The Theora decode thread and its frame stock. The thread that drives the
// movie only moves the wanted frame and reads pictures out of the stock; every
// stream read and every libtheora call after open happen on the decode
// thread, which it is told about through request flags under the decoder's
// lock and answers through ThreadState.
#include "movie/theora.h"

#include "core/log.h"
#include "core/memory.h"
#include "image/yuv_simd.h"

#include <cstdlib>
#include <cstring>

namespace {

void Lock(THEORA_DECODER *d) {
    CRITICALSECTION_LOCK(&d->CriticalSection);
}
void Unlock(THEORA_DECODER *d) {
    CriticalSection_Unlock(&d->CriticalSection);
}

size_t ReadBlock(THEORA_DECODER *d) {
    char *buffer = ogg_sync_buffer(&d->OggSync, 4096);
    if (!buffer) return 0;
    size_t n = d->Stream.Functions.Read(buffer, 1, 4096, d->Stream.Data);
    ogg_sync_wrote(&d->OggSync, (long)n);
    return n;
}

void Restart(THEORA_DECODER *d, int64_t filePos) {
    ogg_sync_reset(&d->OggSync);
    ogg_stream_reset(&d->OggStream);
    d->Stream.Functions.Seek(d->Stream.Data, filePos, 0);
}

// Waits until told there may be work, at most a while (a request made
// without a wake-up is then still seen); without an event, a millisecond.
void WaitForWork(THEORA_DECODER *d) {
    constexpr DWORD kLongestIdleMs = 20;
    if (d->WakeEvent)
        WaitForSingleObject(d->WakeEvent, kLongestIdleMs);
    else
        Thread_Sleep(1);
}

// Tells the driving thread that something it may wait for has changed.
void TellDriver(THEORA_DECODER *d) {
    if (d->PictureEvent) SetEvent(d->PictureEvent);
}

void DecodeThreadMain(DR_THREAD *, intptr_t param) {
    THEORA_DECODER *d = reinterpret_cast<THEORA_DECODER *>(param);
    while (Theora_DecodeThreadStep(d) != 2) {
    }
}

// Copies the decoder's picture into a free stock entry (lock not held).
// -1 when a plane cannot be allocated; the entry then stays free.
int StorePicture(THEORA_DECODER *d, THEORA_STOCK_FRAME *e) {
    yuv_buffer yuv;
    if (theora_decode_YUVout(&d->TheoraState, &yuv) != 0) return -1;
    // The library may hand its planes out bottom-up (a negative stride from
    // the top row): rows are copied one by one, and the pitch is the stride's
    // size.
    const int yPitch = std::abs(yuv.y_stride), uvStride = std::abs(yuv.uv_stride);
    const int uvPitch = 2 * uvStride;
    if (e->YPitch != yPitch || e->YWidth != yuv.y_width || e->YHeight != yuv.y_height) {
        DR_FREE(e->YBuffer);
        e->YBuffer = nullptr;
    }
    if (e->UVPitch != uvPitch || e->UVWidth != yuv.uv_width || e->UVHeight != yuv.uv_height) {
        DR_FREE(e->UVBuffer);
        e->UVBuffer = nullptr;
    }
    e->YWidth = yuv.y_width;
    e->YHeight = yuv.y_height;
    e->YPitch = yPitch;
    e->UVWidth = yuv.uv_width;
    e->UVHeight = yuv.uv_height;
    e->UVPitch = uvPitch;
    if (!e->YBuffer) e->YBuffer = (uint8_t *)DR_ALLOC((size_t)yPitch * (size_t)yuv.y_height);
    if (!e->UVBuffer) e->UVBuffer = (uint8_t *)DR_ALLOC((size_t)uvPitch * (size_t)yuv.uv_height);
    if (!e->YBuffer || !e->UVBuffer) return -1;
    for (int r = 0; r < yuv.y_height; r++)
        std::memcpy(e->YBuffer + (size_t)r * yPitch, yuv.y + (ptrdiff_t)r * yuv.y_stride,
                    (size_t)yuv.y_width);
    for (int r = 0; r < yuv.uv_height; r++) {
        const uint8_t *u = yuv.u + (ptrdiff_t)r * yuv.uv_stride;
        const uint8_t *v = yuv.v + (ptrdiff_t)r * yuv.uv_stride;
        Yuv_InterleaveRow(u, v, e->UVBuffer + (size_t)r * uvPitch, yuv.uv_width);
    }
    return 0;
}

int FindEntry(THEORA_DECODER *d, int frame) {
    for (int i = 0; i < d->StockFrameNum; i++)
        if (d->StockFrame[i].Valid && d->StockFrame[i].FrameNo == frame) return i;
    return -1;
}

// Pass step 3: the seek, entered with the lock held; returns with it released.
int Seek(THEORA_DECODER *d) {
    d->ThreadState = THEORA_THREAD_SEEKING;
    const int target = d->SeekTargetFrame;
    Unlock(d);
    int found = -1;
    for (int i = 0; i < d->PageInfoNum; i++)
        if (d->PageInfo[i].StartFrame + d->PageInfo[i].FrameNum > target) {
            found = i;
            break;
        }
    if (found < 0) {
        Thread_Sleep(1);
        return -1;
    }
    // Every seek starts from the first page: the scan marks no key-frame pages.
    Restart(d, d->PageInfo[0].FilePos);
    d->DecodeDataFrame = d->PageInfo[0].StartFrame;
    int result = Theora_DecodeFrames(d, target - d->PageInfo[0].StartFrame + 1);
    Lock(d);
    for (int i = 0; i < d->StockFrameNum; i++)
        d->StockFrame[i].Valid = 0;
    d->DecodeDataFrame = target;
    // A seek asked for while this one ran (its caller saw the state this
    // pass left before it) is kept for the next pass.
    if (d->SeekTargetFrame == target) d->SeekRequest = 0;
    // A picture the stream could not deliver is not waited for.
    d->EndOfData = result < 0 ? 1 : 0;
    Unlock(d);
    TellDriver(d);
    return 0;
}

// Pass step 7 with the lock held: brings the decoder to the next picture
// wanted in the stock and stores it in the free entry. -1 when the stream ran
// out (EndOfData set, nothing stored).
int FillEntry(THEORA_DECODER *d, int freeEntry) {
    const int w = d->WantedDataFrame;
    int &p = d->DecodeDataFrame;
    const bool haveP = FindEntry(d, p) >= 0, haveW = FindEntry(d, w) >= 0;
    if (haveP || w > p) {
        const int n = (!haveW && w > p) ? w - p : 1;
        Unlock(d);
        int result;
        if ((int64_t)p + n >= d->DataFrameNum) {
            // Past the last picture: the stream is read again from its start.
            Restart(d, d->PageInfo[0].FilePos);
            p = 0;
            result = Theora_DecodeFrames(d, 1);
            p = 0;
        } else {
            result = Theora_DecodeFrames(d, n);
        }
        Lock(d);
        if (result < 0) {
            d->EndOfData = 1;
            return -1;
        }
    }
    Unlock(d);
    THEORA_STOCK_FRAME *e = &d->StockFrame[freeEntry];
    int stored = StorePicture(d, e);
    Lock(d);
    if (stored != 0) {
        // Out of memory: waiting outputs give up instead of hanging.
        d->EndOfData = 1;
        return -1;
    }
    e->Valid = 1;
    e->FrameNo = p;
    return 0;
}

} // namespace

int Theora_StockEntryKept(int f, int w, int p, int s, int64_t d) {
    if (f < w) return (int64_t)w + s - d >= f;
    return !(f > p && f > w + s);
}

void Theora_WakeDecodeThread(THEORA_DECODER *d) {
    if (d->WakeEvent) SetEvent(d->WakeEvent);
}

void Theora_WaitForDecodeThread(THEORA_DECODER *d) {
    // The timeout is a safety net only: a change that ever went untold
    // would cost the driving thread 20 ms, not the program.
    if (d->PictureEvent)
        WaitForSingleObject(d->PictureEvent, 20);
    else
        Thread_Sleep(1);
}

void Theora_StopDecodeThread(THEORA_DECODER *d) {
    if (!Thread_IsValid(&d->Thread)) return;
    Lock(d);
    d->EndRequest = 1;
    Unlock(d);
    Theora_WakeDecodeThread(d);
    // Its end, not only its last state: the thread touches the record until
    // it returns.
    WaitForSingleObject(d->Thread.ThreadHandle, INFINITE);
    Thread_Close(&d->Thread);
}

int Theora_StartDecodeThread(THEORA_DECODER *d) {
    d->PauseRequest = 1;
    d->ThreadState = THEORA_THREAD_IDLE;
    if (Thread_Create(&d->Thread, DecodeThreadMain, reinterpret_cast<intptr_t>(d)) != 0) {
        Log_WriteUTF16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    while (Thread_Resume(&d->Thread) != 1)
        Thread_Sleep(0);
    return 0;
}

int Theora_DecodeThreadStep(THEORA_DECODER *d) {
    Lock(d);
    // What the driving thread may be waiting on as this pass finds it: the
    // pass tells it whenever it leaves either changed or stores a picture.
    const int stateBefore = d->ThreadState, endBefore = d->EndOfData;
    if (d->EndRequest) {
        d->ThreadState = THEORA_THREAD_ENDED;
        Unlock(d);
        TellDriver(d);
        return 2;
    }
    if (d->PauseRequest) {
        d->ThreadState = THEORA_THREAD_PAUSED;
        Unlock(d);
        if (stateBefore != THEORA_THREAD_PAUSED) TellDriver(d);
        WaitForWork(d);
        return 0;
    }
    if (d->SeekRequest) return Seek(d);
    int filled = 1; // no entry filled in this pass
    if (d->DecodeEnabled) {
        const int w = d->WantedDataFrame, s = d->StockFrameNum;
        int &p = d->DecodeDataFrame;
        if (!d->EndOfData)
            for (int i = 0; i < s; i++) {
                THEORA_STOCK_FRAME *e = &d->StockFrame[i];
                if (e->Valid && !Theora_StockEntryKept(e->FrameNo, w, p, s, d->DataFrameNum)) e->Valid = 0;
            }
        int freeEntry = -1;
        for (int i = 0; i < s; i++)
            if (!d->StockFrame[i].Valid) {
                freeEntry = i;
                break;
            }
        if (freeEntry < 0) {
            if (FindEntry(d, w) >= 0)
                d->ThreadState = THEORA_THREAD_IDLE;
            else
                for (int i = 0; i < s; i++)
                    d->StockFrame[i].Valid = 0;
        } else {
            d->ThreadState = THEORA_THREAD_FILLING;
            if (!d->EndOfData) filled = FillEntry(d, freeEntry);
        }
    }
    const bool changed = filled == 0 || d->ThreadState != stateBefore || d->EndOfData != endBefore;
    const int idle = d->ThreadState == THEORA_THREAD_IDLE || d->EndOfData;
    Unlock(d);
    if (changed) TellDriver(d);
    if (filled < 0)
        Thread_Sleep(1);
    else if (idle)
        WaitForWork(d);
    else
        Thread_Sleep(0);
    return 0;
}

int Theora_DecodeFrames(THEORA_DECODER *d, int count) {
    int &p = d->DecodeDataFrame;
    int last = -1, prev = -1;
    for (int f = p; f < p + count; f++)
        if (f >= 0 && f < d->DataFrameNum && d->KeyFrameTable[f]) {
            prev = last;
            last = f;
        }
    int key = 0;
    for (int i = 0; i < count;) {
        while (ogg_stream_packetout(&d->OggStream, &d->OggPacket) != 1) {
            if (ogg_sync_pageout(&d->OggSync, &d->OggPage) > 0) {
                ogg_stream_pagein(&d->OggStream, &d->OggPage);
            } else {
                if (d->Stream.Functions.Eof(d->Stream.Data) || ReadBlock(d) == 0) return -1;
            }
        }
        key = theora_packet_iskeyframe(&d->OggPacket);
        if (key < 0) continue; // header packets met again after a return to the start
        if (prev == -1 || p >= prev) theora_decode_packetin(&d->TheoraState, &d->OggPacket);
        if (d->OggPacket.granulepos >= 0) {
            ogg_int64_t granule = d->OggPacket.granulepos;
            theora_control(&d->TheoraState, TH_DECCTL_SET_GRANPOS, &granule, sizeof granule);
        }
        p++;
        i++;
    }
    return key == 1 ? 1 : 0;
}

int Theora_AdvanceFrame(THEORA_DECODER *d, int count) {
    if (count <= 0) return 0;
    Lock(d);
    d->CurrentTimeFrame += count;
    if (d->CurrentTimeFrame >= d->TimeFrameNum) d->CurrentTimeFrame -= d->TimeFrameNum;
    // A count beyond a whole movie would still be past the end: wrapped again.
    if (d->CurrentTimeFrame >= d->TimeFrameNum) d->CurrentTimeFrame %= d->TimeFrameNum;
    d->WantedDataFrame = d->TimeFrameTable[d->CurrentTimeFrame];
    d->RGBImageMade = d->YUVSurfaceFrameMade = d->PlaneGraphsMade = 0;
    Unlock(d);
    Theora_WakeDecodeThread(d);
    return 0;
}

int Theora_SeekFrame(THEORA_DECODER *d, int timeFrame) {
    Lock(d);
    if (timeFrame < 0) timeFrame = 0;
    if (timeFrame > d->TimeFrameNum - 1) timeFrame = d->TimeFrameNum - 1;
    const int target = d->TimeFrameTable[timeFrame];
    if (target == d->WantedDataFrame) {
        Unlock(d);
        return 0;
    }
    d->RGBImageMade = d->YUVSurfaceFrameMade = d->PlaneGraphsMade = 0;
    d->PauseRequest = 1;
    Unlock(d);
    Theora_WakeDecodeThread(d);
    for (;;) {
        Lock(d);
        const int state = d->ThreadState;
        Unlock(d);
        if (state == THEORA_THREAD_PAUSED || state == THEORA_THREAD_ENDED) break;
        Theora_WaitForDecodeThread(d);
    }
    Lock(d);
    d->WantedDataFrame = d->SeekTargetFrame = target;
    d->CurrentTimeFrame = timeFrame;
    d->SeekRequest = 1;
    d->PauseRequest = 0;
    Unlock(d);
    Theora_WakeDecodeThread(d);
    return 0;
}
