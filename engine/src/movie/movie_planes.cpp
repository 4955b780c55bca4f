// The plane graphs of a movie picture: a texture of one 8-bit channel for the
// luminance and one of two for the colour differences, which the graph
// filter that converts YUV turns into the movie's picture on the device.
#include "derav/image.h"
#include "graphics/graph.h"
#include "image/yuv_simd.h"
#include "movie/movie.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The pixels a colour-difference sample covers along a side of 'size'
// pixels whose plane has 'samples' of them; 0 for a size the filter refuses.
int MoviePlanes_Block(int samples, int size) {
    return samples == size ? 1 : samples == size / 2 ? 2 : samples == size / 4 ? 4 : 0;
}

} // namespace

int Movie_MakePlaneGraph(int *handle, int width, int height, int channels) {
    if (*handle >= 0) return 0;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam(&param);
    Graphics_InitCreateGraphParam_Texture(&param, 32, 0, 0);
    param.ChannelNum = channels;
    param.ChannelBitDepth = 8;
    *handle = CreateBlankGraph_UseParam(&param, width, height, 1, 0, 0, 0, nullptr);
    if (*handle < 0) return -1;
    Handle_SetDeleteFlagPointer(*handle, handle);
    return 0;
}

int Movie_SendPlaneGraph(int handle, int width, int height, int pitch, const uint8_t *pixels, int channels) {
    if (handle < 0) return -1;
    BASEIMAGE plane;
    std::memset(&plane, 0, sizeof plane);
    CreateColorData(&plane.ColorData, channels * 8, 0, 0, 0, 0, channels, 8, 0);
    plane.Width = width;
    plane.Height = height;
    plane.Pitch = pitch;
    plane.GraphData = const_cast<uint8_t *>(pixels);
    RECT rect{0, 0, width, height};
    return Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, handle, &plane, nullptr, 0, 0, 1, nullptr) < 0 ? -1
                                                                                                          : 0;
}

int Movie_ConvertPlanesToImage(const MOVIE_PLANES *planes, BASEIMAGE *image) {
    const int w = planes->Width, h = planes->Height;
    if (!planes->Y || !planes->UV || w <= 0 || h <= 0 || planes->UVWidth <= 0 || planes->UVHeight <= 0)
        return -1;
    const int bw = MoviePlanes_Block(planes->UVWidth, w), bh = MoviePlanes_Block(planes->UVHeight, h);
    if (bw == 0 || bh == 0) return -1;
    if (image->GraphData && (image->Width != w || image->Height != h)) ReleaseBaseImage(image);
    // Every pixel is written opaque: said so, the picture goes into a
    // blue-first texture as it is.
    if (!image->GraphData && CreateARGB8BaseImage(w, h, image) != 0) return -1;
    // The colour offsets of each pixel of a row, worked out once for the rows
    // that share a sample row; a last partial block takes the last sample.
    std::vector<int16_t> offsets((size_t)w * 3);
    int16_t *red = offsets.data(), *green = red + w, *blue = green + w;
    // Video-range rows are stretched one at a time into rows that stay in
    // the cache, instead of whole planes written out and read back.
    std::vector<uint8_t> stretched(planes->VideoRange ? (size_t)w + (size_t)planes->UVWidth * 2 : 0);
    uint8_t *lumaRow = stretched.data(), *pairRow = lumaRow + w;
    int offsetsRow = -1;
    for (int y = 0; y < h; y++) {
        const int uy = std::min(y / bh, planes->UVHeight - 1);
        if (uy != offsetsRow) {
            const uint8_t *pairs = planes->UV + (size_t)uy * planes->UVPitch;
            if (planes->VideoRange) {
                Yuv_StretchChromaRow(pairs, pairRow, planes->UVWidth * 2);
                pairs = pairRow;
            }
            Yuv_RowOffsets(pairs, planes->UVWidth, bw, w, red, green, blue);
            offsetsRow = uy;
        }
        const uint8_t *luma = planes->Y + (size_t)y * planes->YPitch;
        if (planes->VideoRange) {
            Yuv_StretchLumaRow(luma, lumaRow, w);
            luma = lumaRow;
        }
        Yuv_RowToBGRA(luma, red, green, blue, w,
                      static_cast<uint8_t *>(image->GraphData) + (size_t)y * image->Pitch);
    }
    return 0;
}
