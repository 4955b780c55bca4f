// The plane graphs of a movie picture: a texture of one 8-bit channel for the
// luminance and one of two for the colour differences, which the graph
// filter that converts YUV turns into the movie's picture on the device.
#include "graphics/graph.h"
#include "movie/movie.h"

#include <cstring>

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
