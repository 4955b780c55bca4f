// Movie graphs: a graph loaded from a file that no image decoder takes but a
// movie player does. The movie hands each new picture to the graph through
// the frame callback installed here; every draw of the graph first brings the
// movie up to the current time. The public calls that start, stop and move a
// movie take its graph.
#include "core/log.h"
#include "derav/graphics.h"
#include "file/fileaccess.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "movie/movie_render.h"
#include "movie/theora.h"

#include <cstring>

namespace {

// A view of the left or right half of a picture (right-half alpha movies).
BASEIMAGE HalfView(const BASEIMAGE *image, int right) {
    BASEIMAGE view = *image;
    view.Width = image->Width / 2;
    if (right)
        view.GraphData =
            static_cast<uint8_t *>(image->GraphData) + (size_t)view.Width * image->ColorData.PixelByte;
    return view;
}

// The movie's planes put into the graph as the graph filter that converts
// YUV would draw them, converted on the processor in that filter's steps (the
// same bytes): the device's pass draws the whole picture through a shader
// that a software rasteriser runs on its general path, several times the cost
// of the conversion and the upload of its result. False when the planes are
// of a shape the filter refuses or the picture did not go up.
// The conversion writes every alpha 255, so a device that keeps track of its
// textures' alpha is told so rather than reading every picture through
// again; only these bytes, and only while they go up.
bool PutPlanes(MOVIE_HANDLE_DATA *movie, const MOVIE_PLANES &planes, int graphHandle) {
    // Where the device has memory it sends to the graph's texture, the rows
    // are converted straight into it rather than copied there afterwards.
    BASEIMAGE inPlace;
    if (Graphics_Hardware_LockGraphPicture(graphHandle, planes.Width, planes.Height, &inPlace) == 0) {
        const bool converted = Movie_ConvertPlanesToImage(&planes, &inPlace) == 0;
        if (converted)
            Graphics_AlphaMap_TellOpaque(inPlace.GraphData, (size_t)inPlace.Pitch * (size_t)inPlace.Height);
        const int unlocked = Graphics_Hardware_UnlockGraphPicture(graphHandle, converted);
        Graphics_AlphaMap_TellOpaque(nullptr, 0);
        return unlocked == 0 && converted;
    }
    BASEIMAGE &picture = movie->PlanePicture;
    if (Movie_ConvertPlanesToImage(&planes, &picture) != 0) return false;
    RECT rect{0, 0, planes.Width, planes.Height};
    Graphics_AlphaMap_TellOpaque(picture.GraphData, (size_t)picture.Pitch * (size_t)picture.Height);
    const int result =
        Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, graphHandle, &picture, nullptr, 0, 0, 1, nullptr);
    Graphics_AlphaMap_TellOpaque(nullptr, 0);
    return result >= 0;
}

// A DirectShow picture's planes in its renderer (whose frame lock the
// update holds around the callback).
bool RendererPlanes(const D_CMovieRender *r, MOVIE_PLANES *planes) {
    if (!r || !r->YPlane || !r->UVPlane) return false;
    *planes = {r->YPlane,  r->YPitch,  r->YWidth,   r->YHeight, r->UVPlane,
               r->UVPitch, r->UVWidth, r->UVHeight, 0};
    return true;
}

int MovieOfGraph(int graph) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    return g ? g->MovieHandle : -1;
}

} // namespace

void Graphics_MovieGraph_FrameCallback(MOVIE_HANDLE_DATA *movie, int graphHandle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(graphHandle, 0);
    if (!graph || !graph->OrigImage) return;
    // A texture graph takes a Theora picture as plane graphs that the device
    // converts, where it runs shaders; a picture whose alpha lies in its
    // right half is split on the processor.
    const bool planes =
        Graphics_IsTextureGraph(graph) && GRAPHICS.UseShaders && !movie->OpenSettings.AlphaInRightHalf;
    if (movie->UseTheora) {
        THEORA_DECODER *decoder = movie->TheoraDecoder;
        if (planes) {
            if (Theora_UpdateFrameOutputs(decoder, 0, 1, 0, 0) == 0) return;
            MOVIE_PLANES p;
            if (Theora_GetPlanes(decoder, &p) && PutPlanes(movie, p, graphHandle)) return;
        }
        // Planes that could not be made or converted: the picture from the
        // processor instead.
        if (Theora_UpdateFrameOutputs(decoder, 1, 0, 0, 0) == 0 && !planes) return;
    } else if (!movie->CurrentImage || !movie->CurrentImage->GraphData) {
        // A DirectShow movie whose renderer hands out planes.
        MOVIE_PLANES p;
        if (RendererPlanes(movie->Renderer, &p)) PutPlanes(movie, p, graphHandle);
        return;
    }
    const BASEIMAGE *frame = movie->CurrentImage;
    if (!frame || !frame->GraphData) return;
    if (movie->OpenSettings.AlphaInRightHalf) {
        BASEIMAGE color = HalfView(frame, 0), alpha = HalfView(frame, 1);
        RECT rect{0, 0, color.Width, color.Height};
        Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, graphHandle, &color, &alpha, 0, 0, 1, nullptr);
    } else {
        RECT rect{0, 0, frame->Width, frame->Height};
        Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, graphHandle, frame, nullptr, 0, 0, 1, nullptr);
    }
}

int Graphics_SetupMovieGraph(GRAPH_LOAD_PARAM *p, ASYNCLOAD_ITEM *current) {
    int width = 0, height = 0;
    const int movie = Movie_Open(&p->Settings.MovieSettings, p->FileName, p->RgbMemImage, p->RgbMemImageSize,
                                 &width, &height, p->SurfaceMode, current != nullptr);
    if (movie == -1) {
        Log_PrintfUTF16(u"Image File Load Error : %s \n", p->FileName ? p->FileName : u"");
        return -1;
    }
    GRAPH_CREATE_PARAM *param = &p->Settings.CreateParam;
    param->ColorBitDepth = GRAPHICS.ScreenColorBits ? GRAPHICS.ScreenColorBits : 16;
    param->ChannelNum = param->ChannelBitDepth = 0;
    param->AlphaTestFlag = param->CubeMapFlag = param->UseManagedTextureFlag = 0;
    param->BackendOption1 = 1;
    param->BackendOption2 = 0;
    param->MipMapCount = 0;
    param->NotReadFlag = 1;
    const int alphaRight = p->Settings.MovieSettings.AlphaInRightHalf != 0;
    // A DirectShow movie of 32-bit RGB pictures brings its own alpha when
    // the open settings ask for it.
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movie);
    const int sourceAlpha = m && !m->UseTheora && m->OpenSettings.UseSourceAlpha && m->Renderer &&
                            m->Renderer->SubtypeKind == MOVIE_SUBTYPE_RGB32;
    param->AlphaChFlag = alphaRight || sourceAlpha;
    // Every picture goes up from the processor (see PutPlanes), so the
    // graph is never a draw target: a texture that is only sampled is kept
    // in the layout a software rasteriser copies from fastest, and the
    // device knows an opaque picture for one.
    param->DrawValidFlag = 0;
    const int graphWidth = alphaRight ? width / 2 : width;
    if (Graphics_SetupGraphOrigImage(param, p->GrHandle, graphWidth, height, p->TextureFlag,
                                     param->AlphaChFlag, 0, 0, 0, 1, current) != 0) {
        Log_PrintfUTF16(u"Graph Handle Setup Error : %s", p->FileName ? p->FileName : u"");
        Movie_DeleteHandle(movie);
        return -1;
    }
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(p->GrHandle, 1);
    graph->MovieHandle = movie;
    Movie_SetFrameCallback(movie, Graphics_MovieGraph_FrameCallback, p->GrHandle);
    // The movie made its first picture at open, before the graph existed.
    Movie_RefreshFrameOutputs(movie);
    return 0;
}

// ---- The public calls on movie graphs ----

int PlayMovieToGraph(int graph, int playType) {
    return Movie_Play(MovieOfGraph(graph), playType);
}

int PauseMovieToGraph(int graph) {
    return Movie_Pause(MovieOfGraph(graph));
}

int SeekMovieToGraph(int graph, int timeMs) {
    return Movie_Seek(MovieOfGraph(graph), timeMs);
}

int TellMovieToGraph(int graph) {
    return Movie_Tell(MovieOfGraph(graph));
}

int GetMovieStateToGraph(int graph) {
    return Movie_GetState(MovieOfGraph(graph));
}

int SetPlaySpeedRateMovieToGraph(int graph, double rate) {
    return Movie_SetPlayRate(MovieOfGraph(graph), rate);
}

int SetMovieOpenSettings(int alphaInRightHalf, int useSourceAlpha) {
    MOVIE_OPEN_SETTINGS current;
    Movie_InitOpenSettingsFromCurrent(&current);
    return Movie_SetOpenSettings(alphaInRightHalf, useSourceAlpha, current.Reserved);
}
