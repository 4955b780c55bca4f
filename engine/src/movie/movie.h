// Movie handles (type 6): one record per open movie. An Ogg Theora stream
// plays through the engine's own decoder; the graph that shows a movie takes
// each new picture through the frame callback it installs on the handle.
#pragma once

#include "core/handle.h"
#include "derav/image.h"

#include <cstdint>

struct THEORA_DECODER;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IBasicAudio;
class D_CMovieRender;

// The settings a graph load hands to a new movie (from the current global
// settings, 0 at start).
struct MOVIE_OPEN_SETTINGS {
    int AlphaInRightHalf; // each picture: colour in the left half, alpha in the right
    int UseSourceAlpha;   // 32-bit RGB frames keep their fourth byte as alpha
    int Reserved;
};

struct MOVIE_HANDLE_DATA;
typedef void (*MOVIE_FRAME_CALLBACK)(MOVIE_HANDLE_DATA *movie, int param);

struct MOVIE_HANDLE_DATA {
    HANDLE_HEADER Header;
    int PlayType; // 1 once; the bit of value 2 loops
    int UseTheora;
    THEORA_DECODER *TheoraDecoder;
    uint64_t PrevClock; // microseconds
    uint64_t PlayTime;  // microseconds of movie time
    int MovieLengthMs;
    void *StreamData;
    int StreamIsMemory;
    double FrameRate;
    int SoundLonger;
    int SoundHandle;
    int SoundFrequency;
    int SoundLengthMs;
    double PlayRate;
    int LastFrameChangeMs;
    int64_t StopPosition;
    int Width, Height;
    MOVIE_OPEN_SETTINGS OpenSettings;
    int Playing;
    int Paused;
    int CallbackCalled;
    int PictureKind;
    BASEIMAGE FrameImage;
    int FrameImagePixelsNotOwned;
    int FrameUpdated;
    BASEIMAGE *CurrentImage;
    int YGraphHandle, UVGraphHandle;
    // DirectShow plane graphs are written when asked for
    // (Movie_DirectShow_WritePlaneGraphs), from the renderer's current
    // planes: the movie graph converts the planes on the processor.
    int PlaneGraphsPending;
    // The planes' picture converted on the processor for a graph that takes
    // planes (Movie_ConvertPlanesToImage), kept from picture to picture.
    BASEIMAGE PlanePicture;
    MOVIE_FRAME_CALLBACK FrameCallback;
    int FrameCallbackParam;
    // DirectShow movies: the filter graph's interfaces (null when not held),
    // the renderer inside it (not a counted reference), and the file it plays.
    IGraphBuilder *GraphBuilder;
    IMediaControl *MediaControl;
    IMediaSeeking *MediaSeeking;
    IBasicAudio *BasicAudio;
    D_CMovieRender *Renderer;
    int64_t Duration; // 100 ns
    int TempFileUsed; // FilePath names a temporary copy to delete
    DR_WCHAR FilePath[1536];
};

// Start-up and shut-down.
int Theora_SetupYUVToRGBTables(void);
int Movie_Initialize(void);
int Movie_Terminate(void);

// Engine hooks: window (de)activation and device re-creation.
int Movie_PauseAll(void);
int Movie_ResumeAll(void);
int Movie_InvalidateDecodeSurface(int movieHandle);

// The graph front end's side.
void Movie_InitOpenSettingsFromCurrent(MOVIE_OPEN_SETTINGS *settings);
int Movie_Open(const MOVIE_OPEN_SETTINGS *settings, const DR_WCHAR *filePath, const void *fileImage,
               int fileImageSize, int *width, int *height, int mode, int ASyncThread);
int Movie_DeleteHandle(int movieHandle);
MOVIE_HANDLE_DATA *Movie_GetHandleData(int movieHandle);
int Movie_SetFrameCallback(int movieHandle, MOVIE_FRAME_CALLBACK callback, int param);
int Movie_UpdateFrame(int movieHandle, int ignored);
// Makes the next update hand the current picture out again, changed or not (a
// new graph, or one whose textures were re-created).
int Movie_RefreshFrameOutputs(int movieHandle);
// The plane graphs: *handle made when it is -1 (a texture of 'channels' 8-bit
// channels, registered to go back to -1 when deleted elsewhere), and a plane
// of 'channels' bytes a pixel written into one at (0, 0); 0 or -1.
int Movie_MakePlaneGraph(int *handle, int width, int height, int channels);
int Movie_SendPlaneGraph(int handle, int width, int height, int pitch, const uint8_t *pixels, int channels);
// A picture's planes in memory: the luminance (one byte a pixel) and the
// colour differences (U then V, two bytes a sample), each sample serving a
// block of 1, 2 or 4 pixels each way, as the plane graphs hold them. Planes
// of video range (VideoRange 1) are stretched to the full range the plane
// graphs hold (Yuv_StretchLuma, Yuv_StretchChroma) on the way.
struct MOVIE_PLANES {
    const uint8_t *Y;
    int YPitch, Width, Height;
    const uint8_t *UV;
    int UVPitch, UVWidth, UVHeight;
    int VideoRange;
};
// The planes converted into an ARGB8 picture of the luminance's size, every
// pixel opaque, in the integer steps of the graph filter that converts a Y
// and a UV graph (the same bytes as that filter gives; for video-range
// planes, what it gives of their stretched planes). 'image' is made on
// first use and when the size changes, and kept for the next picture (freed
// with ReleaseBaseImage);
// -1 for a plane size the filter refuses or no memory.
int Movie_ConvertPlanesToImage(const MOVIE_PLANES *planes, BASEIMAGE *image);
int Movie_InitHandleCallback(HANDLE_HEADER *header);
int Movie_DeleteHandleCallback(HANDLE_HEADER *header);

// Starting, stopping and moving one movie (the public calls on movie graphs
// are built on these).
int Movie_Play(int movieHandle, int playType);
int Movie_Pause(int movieHandle);
int Movie_Seek(int movieHandle, int timeMs);
int Movie_Tell(int movieHandle);
int Movie_GetState(int movieHandle);
int Movie_SetPlayRate(int movieHandle, double rate);

// The microsecond clock the Theora movies advance by; tests put a clock of
// their own in (null restores the system's).
typedef uint64_t (*MOVIE_CLOCK)(void);
void Movie_SetClock(MOVIE_CLOCK clock);

// The DirectShow player.
int Movie_DirectShow_Open(MOVIE_HANDLE_DATA *movie, const MOVIE_OPEN_SETTINGS *settings,
                          const DR_WCHAR *filePath, int *width, int *height, int mode, int ASyncThread);
int Movie_DirectShow_BuildGraph(MOVIE_HANDLE_DATA *movie, const DR_WCHAR *filePath, int *width, int *height,
                                int mode, int ASyncThread);
int Movie_DirectShow_Pause(MOVIE_HANDLE_DATA *movie);
int Movie_DirectShow_Play(MOVIE_HANDLE_DATA *movie, int playType, int flag);
// Waits until the renderer holds the picture of the graph's position (after
// an open, a pause or a seek); 0, or -1 when it did not come in time.
int Movie_DirectShow_WaitForPicture(MOVIE_HANDLE_DATA *movie);
int Movie_DirectShow_Release(MOVIE_HANDLE_DATA *movie);
int Movie_DirectShow_UpdateFrame(MOVIE_HANDLE_DATA *movie, int ignored);
// Writes the renderer's current planes into the plane graphs when they do not
// hold them yet; 0, or -1 when there are none to write.
int Movie_DirectShow_WritePlaneGraphs(MOVIE_HANDLE_DATA *movie);

// The global movie-open settings.
int Movie_SetOpenSettings(int alphaInRightHalf, int useSourceAlpha, int reserved);
