// Opening and closing a Theora decoder: the header read, the one read of the
// whole stream that builds the page, key-frame and time-frame tables, and the
// release of everything the decoder owns.
#include "movie/theora.h"

#include "core/clib.h"
#include "core/log.h"
#include "core/memory.h"
#include "derav/core.h"

#include <cstring>

namespace {

// The bytes asked of the stream per read.
constexpr int kBlockSize = 4096;
// A packet whose time lies further past the previous one than this, or a
// movie longer than this many time frames (155 hours at 30 per second), is
// taken for damage: the time-frame table would otherwise grow without bound
// from values read out of the file.
constexpr int64_t kMaxTimeFrameGap = 1 << 20;
constexpr int64_t kMaxTimeFrames = 1 << 24;

// Reads one block of the stream into the page reader; the count read.
size_t ReadBlock(THEORA_DECODER *d) {
    // ogg_sync_buffer gives room for kBlockSize bytes, and ogg_sync_wrote records how many were
    // filled. A count of 0 marks the end of the data and ends the callers' loops.
    char *buffer = ogg_sync_buffer(&d->OggSync, kBlockSize);
    if (!buffer) return 0;
    size_t n = d->Stream.Functions.Read(buffer, 1, kBlockSize, d->Stream.Data);
    ogg_sync_wrote(&d->OggSync, (long)n);
    return n;
}

// Returns 1 once three Theora headers are decoded, -1 otherwise. The first loop walks the
// beginning-of-stream pages and tries each stream's first packet as a Theora header. The first
// page that is not a beginning page ends that search.
int ReadHeaders(THEORA_DECODER *d) {
    // Find the Theora stream among the streams that begin the file.
    for (bool found = false; !found;) {
        if (ReadBlock(d) == 0) break;
        while (ogg_sync_pageout(&d->OggSync, &d->OggPage) == 1) {
            if (!ogg_page_bos(&d->OggPage)) {
                // The first data page goes to the chosen stream. libogg refuses a page whose
                // serial number differs.
                if (d->OggStreamMade) ogg_stream_pagein(&d->OggStream, &d->OggPage);
                found = true;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&d->OggPage));
            ogg_stream_pagein(&test, &d->OggPage);
            // HeaderNum == 0 means only the first Theora stream found is taken.
            if (ogg_stream_packetout(&test, &d->OggPacket) == 1 && d->HeaderNum == 0 &&
                theora_decode_header(&d->TheoraInfo, &d->TheoraComment, &d->OggPacket) >= 0) {
                d->HeaderNum = 1;
                // The state's buffers pass to OggStream with the copy.
                std::memcpy(&d->OggStream, &test, sizeof test);
                d->OggStreamMade = 1;
                found = true;
                break;
            }
            // A stream that is not taken gives back its buffers.
            ogg_stream_clear(&test);
        }
    }
    if (!d->OggStreamMade) return -1;
    // Pulls the two remaining header packets. When packets run out it takes the next page, or
    // reads another block; the data ending first gives -1.
    while (d->HeaderNum < 3) {
        for (;;) {
            int r = ogg_stream_packetout(&d->OggStream, &d->OggPacket);
            if (r == 0) break;
            if (r < 0 || theora_decode_header(&d->TheoraInfo, &d->TheoraComment, &d->OggPacket) < 0)
                return -1;
            if (++d->HeaderNum == 3) break;
        }
        if (ogg_sync_pageout(&d->OggSync, &d->OggPage) > 0)
            ogg_stream_pagein(&d->OggStream, &d->OggPage);
        else if (ReadBlock(d) == 0)
            return -1;
    }
    return 1;
}

// Grows a table to hold at least 'need' entries of 'size' bytes; doubling
// keeps a long movie's scan linear. -1 when memory runs out.
template <class T, class N> int Grow(T **table, N *capacity, int64_t need) {
    // Grows to the largest of double the capacity, need and 1000: a capacity of 1000 with a need
    // of 1001 becomes 2000. Sizes past the int range are refused because some capacities are int.
    if (need <= (int64_t)*capacity) return 0;
    int64_t next = (int64_t)*capacity * 2;
    if (next < need) next = need;
    if (next < 1000) next = 1000;
    if (next > 0x7FFFFFFF) return -1;
    T *grown = (T *)DR_REALLOC(*table, (size_t)next * sizeof(T));
    if (!grown) return -1;
    *table = grown;
    *capacity = (N)next;
    return 0;
}

// Reads the whole stream once; -1 with the failing table's message logged.
int ScanStream(THEORA_DECODER *d) {
    int64_t offset = 0, pageStart = 0;
    bool newPage = false;
    int64_t cursor = 0;
    for (;;) {
        while (ogg_stream_packetout(&d->OggStream, &d->OggPacket) != 1) {
            if (ogg_sync_pageout(&d->OggSync, &d->OggPage) > 0) {
                // A page's offset is the sum of the header and body lengths of the pages taken
                // before it, counted from the rewound start.
                pageStart = offset;
                offset += d->OggPage.header_len + d->OggPage.body_len;
                newPage = true;
                ogg_stream_pagein(&d->OggStream, &d->OggPage);
            } else if (ReadBlock(d) == 0) {
                return 0;
            }
        }
        int key = theora_packet_iskeyframe(&d->OggPacket);
        // A negative result marks a non-picture packet such as a header, which is not counted as a
        // data frame.
        if (key < 0) continue;
        if (d->OggPacket.granulepos >= 0) {
            // The frame index the granule position names. (Its time, divided
            // by the frame duration, is the end of the picture in streams of
            // bitstream 3.2.1 on: every picture would come one slot late.)
            const int64_t frame = theora_granule_frame(&d->TheoraState, d->OggPacket.granulepos);
            if (frame < 0 || frame > (int64_t)d->TimeFrameNum + kMaxTimeFrameGap || frame >= kMaxTimeFrames) {
                Log_WriteUTF16(
                    u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            // Packets without a granule position follow the previous one, one time frame later.
            cursor = frame;
        }
        if (newPage) {
            if (Grow(&d->PageInfo, &d->PageInfoCapacity, d->PageInfoNum + 1) != 0) {
                Log_WriteUTF16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            // StartFrame is the data frame this page entry begins with, and FrameNum counts the
            // packets assigned to the entry.
            THEORA_PAGE_INFO *page = &d->PageInfo[d->PageInfoNum++];
            page->FilePos = pageStart;
            page->StartFrame = (int)d->DataFrameNum;
            page->KeyFrame = 0;
            page->FrameNum = 0;
            newPage = false;
        }
        if (Grow(&d->KeyFrameTable, &d->KeyFrameCapacity, d->DataFrameNum + 1) != 0) {
            Log_WriteUTF16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        d->KeyFrameTable[d->DataFrameNum] = key == 1 ? 1 : 0;
        // Every time slot up to the cursor shows this data frame: with 5 slots filled and a cursor
        // of 7, slots 5, 6 and 7 map to it. A cursor behind the filled slots adds none.
        while (cursor >= d->TimeFrameNum) {
            if (Grow(&d->TimeFrameTable, &d->TimeFrameCapacity, (int64_t)d->TimeFrameNum + 1) != 0) {
                Log_WriteUTF16(
                    u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            d->TimeFrameTable[d->TimeFrameNum++] = (int)d->DataFrameNum;
        }
        cursor++;
        d->DataFrameNum++;
        if (d->PageInfoNum > 0) d->PageInfo[d->PageInfoNum - 1].FrameNum++;
        // Kept below the int range because StartFrame and the time-frame entries are int.
        if (d->DataFrameNum >= 0x7FFFFFFF) return -1;
    }
}

void Lock(THEORA_DECODER *d) {
    CRITICALSECTION_LOCK(&d->CriticalSection);
}
void Unlock(THEORA_DECODER *d) {
    CriticalSection_Unlock(&d->CriticalSection);
}

} // namespace

THEORA_DECODER *Theora_Open(const STREAM_FUNCTIONS *functions, void *streamData, int stockSize, int reserved,
                            int noPlaneGraphs, int ASyncThread) {
    (void)reserved;
    char magic[4];
    // Checks for the Ogg capture pattern in the first four bytes, then rewinds.
    if (functions->Read(magic, 1, 4, streamData) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    functions->Seek(streamData, 0, 0);

    THEORA_DECODER *d = (THEORA_DECODER *)DR_CALLOC(sizeof(THEORA_DECODER));
    if (!d) {
        Log_WriteUTF16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    // The slot points into the decoder itself.
    d->YUVSurfaceSlot = &d->YUVSurface;
    CriticalSection_Initialize(&d->CriticalSection);
    // Auto-reset events that start unset. A failed creation leaves null, which the decoder handles
    // by sleeping and looking instead.
    d->WakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d->PictureEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // -1: no frame is wanted or shown yet.
    d->WantedDataFrame = d->CurrentTimeFrame = -1;
    d->YGraphHandle = d->UVGraphHandle = -1;
    d->NoPlaneGraphs = noPlaneGraphs;
    ogg_sync_init(&d->OggSync);
    theora_info_init(&d->TheoraInfo);
    theora_comment_init(&d->TheoraComment);
    d->Stream.Functions = *functions;
    d->Stream.Data = streamData;

    if (ReadHeaders(d) != 1) {
        Theora_Close(d);
        return nullptr;
    }
    Lock(d);
    if (theora_decode_init(&d->TheoraState, &d->TheoraInfo) != 0) {
        Unlock(d);
        Theora_Close(d);
        return nullptr;
    }
    d->TheoraStateMade = 1;
    // Everything is rewound so that ScanStream reads the whole file from byte 0. The header
    // packets are read again there and skipped.
    ogg_sync_reset(&d->OggSync);
    ogg_stream_reset(&d->OggStream);
    d->Stream.Functions.Seek(d->Stream.Data, 0, 0);

    const char16_t *failure = nullptr;
    // Each table starts with room for 1000 entries.
    if (Grow(&d->PageInfo, &d->PageInfoCapacity, 1000) != 0)
        failure = u"Theora ページ情報格納用メモリの確保に失敗しました\n";
    else if (Grow(&d->KeyFrameTable, &d->KeyFrameCapacity, 1000) != 0)
        failure = u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
    else if (Grow(&d->TimeFrameTable, &d->TimeFrameCapacity, 1000) != 0)
        failure = u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
    if (failure) Log_WriteUTF16(failure);
    // A stream of headers without pictures has nothing to show: refused.
    if (failure || ScanStream(d) != 0 || d->TimeFrameNum == 0 || d->PageInfoNum == 0) {
        Unlock(d);
        Theora_Close(d);
        return nullptr;
    }
    // Seeks start from the first entry, so reading from there starts at the file's beginning,
    // headers included.
    d->PageInfo[0].FilePos = 0;
    Unlock(d);
    Theora_ReleaseYUVSurface(d, ASyncThread);
    Lock(d);
    const theora_info &ti = d->TheoraInfo;
    // The picture rectangle must be non-empty and must lie inside the encoded frame, because
    // RGBImage gets the picture's size.
    if (ti.frame_width == 0 || ti.frame_height == 0 || ti.offset_x + ti.frame_width > ti.width ||
        ti.offset_y + ti.frame_height > ti.height ||
        CreateXRGB8BaseImage((int)ti.frame_width, (int)ti.frame_height, &d->RGBImage) != 0) {
        Log_WriteUTF16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        Unlock(d);
        Theora_Close(d);
        return nullptr;
    }
    // A stock size below 1 is taken as 1.
    d->StockFrameNum = stockSize < 1 ? 1 : stockSize;
    d->StockFrame = (THEORA_STOCK_FRAME *)DR_CALLOC(sizeof(THEORA_STOCK_FRAME) * (size_t)d->StockFrameNum);
    if (!d->StockFrame) {
        Log_WriteUTF16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        Unlock(d);
        Theora_Close(d);
        return nullptr;
    }
    if (Theora_StartDecodeThread(d) != 0) {
        Unlock(d);
        Theora_Close(d);
        return nullptr;
    }
    Unlock(d);
    // The first frame is wanted before decoding is enabled and the thread woken, and its outputs
    // are then made.
    Theora_SeekFrame(d, 0);
    Lock(d);
    d->DecodeEnabled = 1;
    Unlock(d);
    Theora_WakeDecodeThread(d);
    Theora_UpdateFrameOutputs(d, 1, 1, 1, ASyncThread);
    return d;
}

// Also undoes a partial open. The thread is stopped first so nothing else reaches the buffers, and
// the library states are cleared only when their made flags say they exist.
int Theora_Close(THEORA_DECODER *d) {
    Theora_StopDecodeThread(d);
    if (d->StockFrame) {
        for (int i = 0; i < d->StockFrameNum; i++) {
            DR_FREE(d->StockFrame[i].YBuffer);
            DR_FREE(d->StockFrame[i].UVBuffer);
        }
        DR_FREE(d->StockFrame);
    }
    Theora_ReleaseYUVSurface(d, 0);
    DR_FREE(d->PageInfo);
    DR_FREE(d->KeyFrameTable);
    DR_FREE(d->TimeFrameTable);
    if (d->RGBImage.GraphData) ReleaseBaseImage(&d->RGBImage);
    if (d->YGraphHandle >= 0) DeleteAnyHandle(d->YGraphHandle);
    if (d->UVGraphHandle >= 0) DeleteAnyHandle(d->UVGraphHandle);
    d->YGraphHandle = d->UVGraphHandle = -1;
    DR_FREE(d->PlaneWork);
    if (d->OggStreamMade) ogg_stream_clear(&d->OggStream);
    if (d->TheoraStateMade) theora_clear(&d->TheoraState);
    theora_comment_clear(&d->TheoraComment);
    theora_info_clear(&d->TheoraInfo);
    ogg_sync_clear(&d->OggSync);
    CriticalSection_Delete(&d->CriticalSection);
    if (d->WakeEvent) CloseHandle(d->WakeEvent);
    if (d->PictureEvent) CloseHandle(d->PictureEvent);
    DR_FREE(d);
    return 0;
}

int Theora_GetInfo(THEORA_DECODER *d, THEORA_MOVIE_INFO *info) {
    // For example, 30000 / 1001 gives about 29.97.
    info->FrameRate =
        (double)(uint32_t)d->TheoraInfo.fps_numerator / (double)(uint32_t)d->TheoraInfo.fps_denominator;
    // Time frames, not data frames.
    info->TotalFrame = d->TimeFrameNum;
    info->Width = (int)d->TheoraInfo.frame_width;
    info->Height = (int)d->TheoraInfo.frame_height;
    return 0;
}

int Theora_GetCurrentFrame(THEORA_DECODER *d) {
    return d->CurrentTimeFrame;
}

// Points into the decoder, so it stays valid until Theora_Close.
BASEIMAGE *Theora_GetBaseImage(THEORA_DECODER *d) {
    return &d->RGBImage;
}
