// The plane graphs of a movie picture: a texture of one 8-bit channel for the
// luminance and one of two for the colour differences, which the graph
// filter that converts YUV turns into the movie's picture on the device.
#include "derav/image.h"
#include "graphics/graph.h"
#include "movie/movie.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The filter's rounding: 15 fractional bits, clamped to a byte (every value
// from 255 << 15 up gives 255). Without branches, so that a row's loop runs
// straight through.
inline uint32_t MoviePlanes_Clamp(int t) {
    return (uint32_t)(std::min(std::max(t, 0), (256 << 15) - 1) >> 15);
}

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

// The row loop's trip count is the picture's width, unknown when compiled;
// GCC vectorises such loops at -O2 only with a cost model that weighs the
// remainder loop. Scoped to this function: the file may share a unity batch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif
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
    // The colour-difference terms of each pixel of a row, worked out once for
    // the rows that share a sample row; a last partial block takes the last
    // sample.
    std::vector<int> terms((size_t)w * 3);
    int *red = terms.data(), *green = red + w, *blue = green + w;
    int termsRow = -1;
    for (int y = 0; y < h; y++) {
        const int uy = std::min(y / bh, planes->UVHeight - 1);
        if (uy != termsRow) {
            const uint8_t *pairs = planes->UV + (size_t)uy * planes->UVPitch;
            for (int x = 0; x < w; x++) {
                const uint8_t *c = pairs + (size_t)std::min(x / bw, planes->UVWidth - 1) * 2;
                const int u = c[0] - 128, v = c[1] - 128;
                red[x] = 45940 * v, green[x] = -11272 * u - 23396 * v, blue[x] = 58064 * u;
            }
            termsRow = uy;
        }
        const uint8_t *luma = planes->Y + (size_t)y * planes->YPitch;
        uint32_t *out =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(image->GraphData) + (size_t)y * image->Pitch);
        for (int x = 0; x < w; x++) {
            const int yy = luma[x] << 15;
            out[x] = 0xFF000000u | MoviePlanes_Clamp(yy + red[x]) << 16 |
                     MoviePlanes_Clamp(yy + green[x]) << 8 | MoviePlanes_Clamp(yy + blue[x]);
        }
    }
    return 0;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
