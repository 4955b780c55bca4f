// The Ogg Theora decoder of movie handles: one record per open movie, holding
// the libogg and libtheora states, the tables built by one read of the whole
// stream at open, the stock of pictures that the decoder's own thread keeps
// filled ahead of the wanted one, and the outputs made from the wanted picture.
//
// Two numberings: a data frame is a picture packet in stream order; a time
// frame is a slot of the clock at the stream's frame rate. Several time frames
// can show one data frame (a frame the encoder repeated).
#pragma once

#include "core/thread.h"
#include "derav/image.h"
#include "file/stream.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>

struct MOVIE_PLANES;

struct IDirect3DSurface9;

struct THEORA_PAGE_INFO {
    int64_t FilePos; // offset of the page that completed the entry's first data frame
    int StartFrame;
    int KeyFrame; // the scan leaves it 0: every seek starts from the first entry
    int FrameNum;
};

struct THEORA_MOVIE_INFO {
    double FrameRate;
    int TotalFrame;    // time frames
    int Width, Height; // picture size
};

struct THEORA_STOCK_FRAME {
    int Valid;
    int FrameNo; // data frame
    uint8_t *YBuffer;
    uint8_t *UVBuffer; // pairs U, V
    int YWidth, YHeight, YPitch;
    int UVWidth, UVHeight, UVPitch;
};

// ThreadState values.
enum {
    THEORA_THREAD_IDLE = 0,
    THEORA_THREAD_FILLING = 1,
    THEORA_THREAD_SEEKING = 2,
    THEORA_THREAD_ENDED = 3,
    THEORA_THREAD_PAUSED = 4,
};

struct THEORA_DECODER {
    DR_CRITICAL_SECTION CriticalSection;
    int ThreadState;
    int PauseRequest;
    int EndRequest;
    int SeekRequest;
    int DecodeEnabled;
    int SeekTargetFrame;
    int EndOfData;
    DR_THREAD Thread;
    // Set whenever the decode thread may have work (a new wanted frame, a
    // pause, seek or end request); the thread waits on it when it has none
    // instead of waking every millisecond to look. Null: it sleeps and looks.
    HANDLE WakeEvent;
    // Set by the decode thread after each change the driving thread can wait
    // for (a picture stored, a seek done, the thread paused or ended, the
    // data run out), so that it sleeps until then instead of polling. One
    // thread drives a decoder at a time: it is the event's only waiter.
    HANDLE PictureEvent;
    STREAM_DATA Stream;
    ogg_sync_state OggSync;
    ogg_page OggPage;
    ogg_stream_state OggStream;
    ogg_packet OggPacket;
    theora_info TheoraInfo;
    theora_comment TheoraComment;
    theora_state TheoraState;
    int OggStreamMade;   // OggStream holds buffers of its own
    int TheoraStateMade; // theora_decode_init succeeded
    THEORA_PAGE_INFO *PageInfo;
    int PageInfoNum, PageInfoCapacity;
    int *TimeFrameTable;
    int TimeFrameCapacity;
    unsigned char *KeyFrameTable;
    int64_t KeyFrameCapacity;
    int64_t DataFrameNum;
    int TimeFrameNum;
    int CurrentTimeFrame;
    int WantedDataFrame;
    int DecodeDataFrame;
    int HeaderNum;
    THEORA_STOCK_FRAME *StockFrame;
    int StockFrameNum;
    BASEIMAGE RGBImage; // picture size, cropped from the encoded frame
    int RGBImageMade;
    int YUVSurfaceExists;
    int YUVSurfaceLost;
    uint32_t YUVSurfaceFormat;
    int YUVSurfaceFrameMade;
    int NoPlaneGraphs;
    int YGraphHandle;
    int UVGraphHandle;
    int PlaneGraphsMade;
    // The plane graphs are written when they are asked for
    // (Theora_GetYPlaneGraph, Theora_GetUVPlaneGraph), from the planes of the
    // last transfer, stretched into PlaneWork: the movie graph converts the
    // planes on the processor, so writing them into graphs at every picture
    // (two textures, the luminance one as wide as four bytes a pixel on
    // Direct3D 9) bought nothing. Until the graphs are first asked for, a
    // transfer only notes its stock entry (PlaneSource), and the movie graph
    // converts the entry's planes straight from video range (PlaneDirect:
    // their chroma lines up with the picture's), which the decode thread
    // leaves alone while its frame stays wanted.
    int PlaneGraphsPending;
    int PlaneGraphsAsked;
    int PlaneWidth, PlaneHeight, PlaneUVWidth, PlaneUVHeight;
    const THEORA_STOCK_FRAME *PlaneSource; // the entry of the last transfer
    int PlaneSourceFrame;                  // its data frame then
    int PlaneDirect;
    int PlaneWorkCurrent; // PlaneWork holds the last transfer's planes
    uint8_t *PlaneWork;   // the picture's planes stretched to full range, made once
    size_t PlaneWorkSize;
    IDirect3DSurface9 **YUVSurfaceSlot;
    IDirect3DSurface9 *YUVSurface;
};

// Open and close (the stream stays the caller's).
THEORA_DECODER *Theora_Open(const STREAM_FUNCTIONS *functions, void *streamData, int stockSize, int reserved,
                            int noPlaneGraphs, int ASyncThread);
int Theora_Close(THEORA_DECODER *decoder);
int Theora_GetInfo(THEORA_DECODER *decoder, THEORA_MOVIE_INFO *info);
int Theora_GetCurrentFrame(THEORA_DECODER *decoder);
BASEIMAGE *Theora_GetBaseImage(THEORA_DECODER *decoder);

// The decode thread and the frame stock.
int Theora_AdvanceFrame(THEORA_DECODER *decoder, int count);
int Theora_SeekFrame(THEORA_DECODER *decoder, int timeFrame);
int Theora_StartDecodeThread(THEORA_DECODER *decoder);
// Asks the decode thread to end and waits until it has; a waiting output
// request then gives up. Nothing to do when the thread is not running.
void Theora_StopDecodeThread(THEORA_DECODER *decoder);
int Theora_DecodeThreadStep(THEORA_DECODER *decoder);
int Theora_DecodeFrames(THEORA_DECODER *decoder, int count);
// Whether a stock entry of data frame f survives the pruning pass with the
// wanted frame w, the decoder's frame p, stock size s and d data frames.
int Theora_StockEntryKept(int f, int w, int p, int s, int64_t d);
// Tells the decode thread to look at its requests and the wanted frame.
void Theora_WakeDecodeThread(THEORA_DECODER *decoder);
// On the driving thread, lock not held: sleeps until the decode thread has
// changed something (PictureEvent; at most 20 ms), or a millisecond without
// the event.
void Theora_WaitForDecodeThread(THEORA_DECODER *decoder);

// Outputs of the wanted picture.
int Theora_SetupYUVToRGBTables(void);
int Theora_UpdateFrameOutputs(THEORA_DECODER *decoder, int makeRGB, int makePlanes, int makeSurface,
                              int ASyncThread);
// The plane graphs' handles (-1 when not made), written first with the
// planes of the last transfer when they do not hold them yet.
int Theora_GetYPlaneGraph(THEORA_DECODER *decoder);
int Theora_GetUVPlaneGraph(THEORA_DECODER *decoder);
// The planes of the last transfer as they are in memory: their stretched
// copy when it is made (what the plane graphs hold once written), else the
// stock entry's own planes of video range, which hold only while the wanted
// frame stays where it is; false before any transfer or after the frame
// moved without one.
bool Theora_GetPlanes(THEORA_DECODER *decoder, MOVIE_PLANES *planes);
IDirect3DSurface9 *Theora_GetYUVSurface(THEORA_DECODER *decoder);
int Theora_InvalidateYUVSurface(THEORA_DECODER *decoder);
int Theora_ReleaseYUVSurface(THEORA_DECODER *decoder, int ASyncThread);
int Theora_ClearYUVSurfaceInfo(THEORA_DECODER *decoder);
// Converts one picture into the decoder's RGB image (picture offset and size
// from the identification header).
int Theora_ConvertFrameToRGB(THEORA_DECODER *decoder, const THEORA_STOCK_FRAME *frame);
// Takes one picture's planes for the plane graphs (made when missing,
// written when asked for), stretched from video range to the full range the
// graph filter reads; 0 or -1.
int Theora_TransferPlaneGraphs(THEORA_DECODER *decoder, const THEORA_STOCK_FRAME *frame);
// One pixel through the fixed-point tables and through the floating-point
// formula: blue, green, red in the low three bytes, 0xFF000000 set.
uint32_t Theora_YUVToXRGB_Fixed(int y, int u, int v);
uint32_t Theora_YUVToXRGB_Float(int y, int u, int v);
