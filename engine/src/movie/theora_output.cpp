// Outputs of a Theora decoder's wanted picture: the XRGB image converted on
// the CPU through fixed-point tables, and the plane graphs that the graph
// filter converting YUV turns into colour on the device. The Direct3D 9 YUV
// surface is not made by this engine (no operation creates it); requests for
// it are answered as "nothing to make".
#include "movie/theora.h"

#include "core/clib.h"
#include "core/memory.h"
#include "derav/graphics.h"
#include "image/yuv_simd.h"
#include "movie/movie.h"

namespace {

struct YUV_TABLES {
    uint8_t Clamp[512 + 256 + 512];
    int Y[256], VToRed[256], UToGreen[256], VToGreen[256], UToBlue[256];
};
YUV_TABLES g_tables;
int g_tablesMade = 0;

inline uint8_t Clamp(int v) {
    return g_tables.Clamp[v + 512];
}

void Lock(THEORA_DECODER *d) {
    CRITICALSECTION_LOCK(&d->CriticalSection);
}
void Unlock(THEORA_DECODER *d) {
    CriticalSection_Unlock(&d->CriticalSection);
}

// Theora pictures keep video range (Y 16 to 235, U and V 16 to 240 about
// 128), which the RGB tables take into account; the graph filter reads full
// range, as JPEG keeps it. The planes go into their graphs stretched to full
// range (Yuv_StretchLuma, Yuv_StretchChroma), so that both outputs show the
// same colours.

inline uint8_t ClampFloat(float v) {
    int i = CLib_ftoi(v);
    return (uint8_t)(i < 0 ? 0 : i > 255 ? 255 : i);
}

} // namespace

int Theora_SetupYUVToRGBTables(void) {
    for (int i = -512; i < 768; i++)
        g_tables.Clamp[i + 512] = (uint8_t)(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = 0; i < 256; i++) {
        g_tables.Y[i] = 19070 * (i - 16);
        g_tables.VToRed[i] = 26148 * (i - 128);
        g_tables.UToGreen[i] = -6406 * (i - 128);
        g_tables.VToGreen[i] = -13320 * (i - 128);
        g_tables.UToBlue[i] = 33062 * (i - 128);
    }
    g_tablesMade = 1;
    return 0;
}

uint32_t Theora_YUVToXRGB_Fixed(int y, int u, int v) {
    if (!g_tablesMade) Theora_SetupYUVToRGBTables();
    const int yy = g_tables.Y[y];
    const uint8_t r = Clamp((yy + g_tables.VToRed[v]) >> 14);
    const uint8_t g = Clamp((yy + g_tables.UToGreen[u] + g_tables.VToGreen[v]) >> 14);
    const uint8_t b = Clamp((yy + g_tables.UToBlue[u]) >> 14);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

uint32_t Theora_YUVToXRGB_Float(int y, int u, int v) {
    const float yy = (float)(y - 16) * 1.164f;
    const float uu = (float)(u - 128), vv = (float)(v - 128);
    const uint8_t r = ClampFloat(vv * 1.596f + yy);
    const uint8_t g = ClampFloat(yy - uu * 0.391f - vv * 0.813f);
    const uint8_t b = ClampFloat(uu * 2.018f + yy);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

int Theora_ConvertFrameToRGB(THEORA_DECODER *d, const THEORA_STOCK_FRAME *f) {
    if (!g_tablesMade) Theora_SetupYUVToRGBTables();
    BASEIMAGE &out = d->RGBImage;
    // The picture is the part of the encoded frame that the identification
    // header names; the padding around it is never shown.
    const int ox = (int)d->TheoraInfo.offset_x, oy = (int)d->TheoraInfo.offset_y;
    int width = out.Width, height = out.Height;
    if (width > f->YWidth - ox) width = f->YWidth - ox;
    if (height > f->YHeight - oy) height = f->YHeight - oy;
    const bool quarter = f->YWidth == 2 * f->UVWidth && f->YHeight == 2 * f->UVHeight;
    for (int r = 0; r < height; r++) {
        const int sy = r + oy;
        const uint8_t *yRow = f->YBuffer + (size_t)sy * f->YPitch;
        uint32_t *dest =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(out.GraphData) + (size_t)r * out.Pitch);
        if (quarter && ox % 2 == 0) {
            // Pixel x takes pair (ox + x) / 2, sixteen pixels a step.
            Yuv_VideoRangeRowToBGRA(yRow + ox, f->UVBuffer + (size_t)(sy >> 1) * f->UVPitch + ox, width,
                                    reinterpret_cast<uint8_t *>(dest));
        } else if (quarter) {
            // The chroma terms once a pair of pixels, as the pair shares them.
            const uint8_t *uvRow = f->UVBuffer + (size_t)(sy >> 1) * f->UVPitch;
            auto pixel = [](int yy, int r, int g, int b) {
                return 0xFF000000u | (uint32_t)Clamp((yy + r) >> 14) << 16 |
                       (uint32_t)Clamp((yy + g) >> 14) << 8 | Clamp((yy + b) >> 14);
            };
            int x = 0;
            for (; x < width;) {
                const int sx = x + ox;
                const uint8_t *uv = uvRow + 2 * (sx >> 1);
                const int r = g_tables.VToRed[uv[1]], g = g_tables.UToGreen[uv[0]] + g_tables.VToGreen[uv[1]],
                          b = g_tables.UToBlue[uv[0]];
                dest[x] = pixel(g_tables.Y[yRow[sx]], r, g, b);
                // The second pixel of the pair, when the picture has it.
                if ((sx & 1) == 0 && x + 1 < width) {
                    dest[x + 1] = pixel(g_tables.Y[yRow[sx + 1]], r, g, b);
                    x += 2;
                } else {
                    x += 1;
                }
            }
        } else {
            // 4:2:2 and 4:4:4: the chroma pair that covers the pixel.
            const int cy = (int)((int64_t)sy * f->UVHeight / f->YHeight);
            const uint8_t *uvRow = f->UVBuffer + (size_t)cy * f->UVPitch;
            for (int x = 0; x < width; x++) {
                const int sx = x + ox;
                const uint8_t *uv = uvRow + 2 * (int)((int64_t)sx * f->UVWidth / f->YWidth);
                dest[x] = Theora_YUVToXRGB_Float(yRow[sx], uv[0], uv[1]);
            }
        }
    }
    return 0;
}

namespace {

// The transfer's planes stretched into PlaneWork from its stock entry, at
// the plane sizes the transfer chose; -1 without memory.
int StretchPlanes(THEORA_DECODER *d) {
    const THEORA_STOCK_FRAME *f = d->PlaneSource;
    const int ox = (int)d->TheoraInfo.offset_x, oy = (int)d->TheoraInfo.offset_y;
    const int w = d->PlaneWidth, h = d->PlaneHeight, uw = d->PlaneUVWidth, uh = d->PlaneUVHeight;
    const int sx = f->YWidth / f->UVWidth, sy = f->YHeight / f->UVHeight;
    const bool halfAcross = sx == 2 && uw != w, halfDown = sy == 2 && uh != h;
    const size_t ySize = (size_t)w * h, need = ySize + (size_t)uw * 2 * uh;
    if (d->PlaneWorkSize < need) {
        DR_FREE(d->PlaneWork);
        d->PlaneWork = (uint8_t *)DR_ALLOC(need);
        d->PlaneWorkSize = d->PlaneWork ? need : 0;
        if (!d->PlaneWork) return -1;
    }
    uint8_t *y = d->PlaneWork, *uv = d->PlaneWork + ySize;
    for (int r = 0; r < h; r++)
        Yuv_StretchLumaRow(f->YBuffer + (size_t)(oy + r) * f->YPitch + ox, y + (size_t)r * w, w);
    for (int r = 0; r < uh; r++) {
        // The frame row of the plane's row r, then the chroma row covering it.
        const int frameRow = halfDown ? oy + 2 * r : oy + r;
        const uint8_t *from = f->UVBuffer + (size_t)(frameRow / sy) * f->UVPitch;
        uint8_t *to = uv + (size_t)r * uw * 2;
        if (halfAcross || sx == 1) {
            // Pair x is the frame's pair ox / sx + x: a run of pairs.
            Yuv_StretchChromaRow(from + (size_t)(ox / sx) * 2, to, uw * 2);
            continue;
        }
        for (int x = 0; x < uw; x++) {
            const uint8_t *pair = from + (size_t)((ox + x) / sx) * 2;
            to[2 * x] = Yuv_StretchChroma(pair[0]);
            to[2 * x + 1] = Yuv_StretchChroma(pair[1]);
        }
    }
    d->PlaneWorkCurrent = 1;
    return 0;
}

} // namespace

// The plane graphs of one picture: the picture's part of the encoded frame
// (from the header's offset, at the picture size) and the chroma that covers
// it. Chroma samples keep their place in the encoded frame, whatever the
// offset: frame pixel x takes pair x / 2 where chroma is halved across. A
// half-size chroma plane shows that only when the picture starts and ends on
// a pair's edge; otherwise (an odd offset or size in a halved direction) the
// plane is made at the picture's size there, each pixel with its own pair,
// which the graph filter takes as well.
int Theora_TransferPlaneGraphs(THEORA_DECODER *d, const THEORA_STOCK_FRAME *f) {
    const int ox = (int)d->TheoraInfo.offset_x, oy = (int)d->TheoraInfo.offset_y;
    const int w = d->RGBImage.Width, h = d->RGBImage.Height;
    if (f->UVWidth <= 0 || f->UVHeight <= 0 || ox + w > f->YWidth || oy + h > f->YHeight) return -1;
    const int sx = f->YWidth / f->UVWidth, sy = f->YHeight / f->UVHeight;
    if ((sx != 1 && sx != 2) || (sy != 1 && sy != 2)) return -1;
    const bool halfAcross = sx == 2 && ox % 2 == 0 && w % 2 == 0;
    const bool halfDown = sy == 2 && oy % 2 == 0 && h % 2 == 0;
    const int uw = halfAcross ? w / 2 : w, uh = halfDown ? h / 2 : h;
    d->PlaneWidth = w, d->PlaneHeight = h, d->PlaneUVWidth = uw, d->PlaneUVHeight = uh;
    d->PlaneSource = f;
    d->PlaneSourceFrame = f->FrameNo;
    d->PlaneDirect = (halfAcross || sx == 1) && (halfDown || sy == 1);
    d->PlaneWorkCurrent = 0;
    if ((!d->PlaneDirect || d->PlaneGraphsAsked) && StretchPlanes(d) != 0) return -1;
    Movie_MakePlaneGraph(&d->YGraphHandle, w, h, 1);
    Movie_MakePlaneGraph(&d->UVGraphHandle, uw, uh, 2);
    d->PlaneGraphsPending = 1;
    return d->YGraphHandle >= 0 && d->UVGraphHandle >= 0 ? 0 : -1;
}

namespace {

void SendPendingPlaneGraphs(THEORA_DECODER *d) {
    d->PlaneGraphsAsked = 1;
    if (!d->PlaneGraphsPending || !d->PlaneSource) return;
    if (!d->PlaneWorkCurrent) {
        // Asked for the first time. The entry of a transfer whose frame is no
        // longer wanted may be refilled by now: the wanted picture's planes
        // are taken instead (which the next draw shows).
        if (d->PlaneSourceFrame != d->WantedDataFrame) {
            d->PlaneGraphsMade = 0;
            Theora_UpdateFrameOutputs(d, 0, 1, 0, 0);
        }
        if (!d->PlaneWorkCurrent && (d->PlaneSourceFrame != d->WantedDataFrame || StretchPlanes(d) != 0))
            return;
    }
    d->PlaneGraphsPending = 0;
    const int w = d->PlaneWidth, h = d->PlaneHeight, uw = d->PlaneUVWidth, uh = d->PlaneUVHeight;
    Movie_SendPlaneGraph(d->YGraphHandle, w, h, w, d->PlaneWork, 1);
    Movie_SendPlaneGraph(d->UVGraphHandle, uw, uh, uw * 2, d->PlaneWork + (size_t)w * h, 2);
}

} // namespace

bool Theora_GetPlanes(THEORA_DECODER *d, MOVIE_PLANES *planes) {
    if (!d->PlaneSource || d->PlaneWidth <= 0 || d->PlaneUVWidth <= 0) return false;
    const int w = d->PlaneWidth, h = d->PlaneHeight;
    if (d->PlaneWorkCurrent) {
        *planes = {
            d->PlaneWork,     w, w, h, d->PlaneWork + (size_t)w * h, d->PlaneUVWidth * 2, d->PlaneUVWidth,
            d->PlaneUVHeight, 0};
        return true;
    }
    if (!d->PlaneDirect || d->PlaneSourceFrame != d->WantedDataFrame) return false;
    const THEORA_STOCK_FRAME *f = d->PlaneSource;
    const int ox = (int)d->TheoraInfo.offset_x, oy = (int)d->TheoraInfo.offset_y;
    const int sx = f->YWidth / f->UVWidth, sy = f->YHeight / f->UVHeight;
    *planes = {f->YBuffer + (size_t)oy * f->YPitch + ox,
               f->YPitch,
               w,
               h,
               f->UVBuffer + (size_t)(oy / sy) * f->UVPitch + (size_t)(ox / sx) * 2,
               f->UVPitch,
               d->PlaneUVWidth,
               d->PlaneUVHeight,
               1};
    return true;
}

int Theora_UpdateFrameOutputs(THEORA_DECODER *d, int makeRGB, int makePlanes, int makeSurface,
                              int ASyncThread) {
    (void)makeSurface; // no surface is ever made
    // Graphs are made and written on the main thread only: a loading worker
    // leaves the planes to the first request the graph makes there.
    if (ASyncThread) makePlanes = 0;
    const bool planes = makePlanes && !d->PlaneGraphsMade && !d->NoPlaneGraphs;
    if (!planes && (!makeRGB || d->RGBImageMade)) return 0;
    Lock(d);
    int index;
    for (;;) {
        // A posted seek counts as one under way: it empties the stock, so an
        // entry found before it is taken could be refilled while being read.
        while (d->ThreadState == THEORA_THREAD_SEEKING ||
               (d->SeekRequest && d->ThreadState != THEORA_THREAD_ENDED)) {
            Unlock(d);
            Theora_WaitForDecodeThread(d);
            Lock(d);
        }
        if (d->ThreadState == THEORA_THREAD_ENDED) {
            Unlock(d);
            return 0;
        }
        index = -1;
        for (int i = 0; i < d->StockFrameNum; i++)
            if (d->StockFrame[i].Valid && d->StockFrame[i].FrameNo == d->WantedDataFrame) {
                index = i;
                break;
            }
        if (index >= 0) break;
        if (d->EndOfData) {
            Unlock(d);
            return 0;
        }
        // The decode thread tells when it has stored a picture or run out.
        Unlock(d);
        Theora_WaitForDecodeThread(d);
        Lock(d);
    }
    Unlock(d);
    // The decode thread leaves the wanted picture's entry alone while it stays
    // wanted, and only this thread moves it: read without the lock.
    if (planes && GetShaderModelVersion() >= 200) {
        Theora_TransferPlaneGraphs(d, &d->StockFrame[index]);
        d->PlaneGraphsMade = 1;
    }
    if (makeRGB && !d->RGBImageMade) {
        Theora_ConvertFrameToRGB(d, &d->StockFrame[index]);
        d->RGBImageMade = 1;
    }
    return 1;
}

int Theora_GetYPlaneGraph(THEORA_DECODER *d) {
    SendPendingPlaneGraphs(d);
    return d->YGraphHandle;
}

int Theora_GetUVPlaneGraph(THEORA_DECODER *d) {
    SendPendingPlaneGraphs(d);
    return d->UVGraphHandle;
}

IDirect3DSurface9 *Theora_GetYUVSurface(THEORA_DECODER *) {
    return nullptr;
}

int Theora_InvalidateYUVSurface(THEORA_DECODER *d) {
    d->YUVSurfaceLost = 1;
    return 0;
}

int Theora_ClearYUVSurfaceInfo(THEORA_DECODER *d) {
    d->YUVSurfaceFormat = 0;
    d->YUVSurfaceExists = 0;
    return 0;
}

// No surface is ever made (see the file's head), so there is nothing to hand
// to the main thread or to release.
int Theora_ReleaseYUVSurface(THEORA_DECODER *d, int ASyncThread) {
    (void)ASyncThread;
    d->YUVSurfaceLost = 0;
    *d->YUVSurfaceSlot = nullptr;
    return Theora_ClearYUVSurfaceInfo(d);
}
