// The engine's DirectShow video renderer: the end of every DirectShow movie's
// filter graph. It takes uncompressed pictures in two RGB and six YUV layouts
// and keeps the newest as an RGB picture, or, for YUV pictures the device
// converts by shader, as a Y plane and an interleaved UV plane.
#pragma once

#include "derav/image.h"
#include "win/streams.h"

#include <cstdint>
#include <mutex>

// SubtypeKind values.
enum {
    MOVIE_SUBTYPE_RGB24 = 0,
    MOVIE_SUBTYPE_RGB32 = 1,
    MOVIE_SUBTYPE_YV12 = 2,
    MOVIE_SUBTYPE_NV12 = 3,
    MOVIE_SUBTYPE_YUY2 = 4,
    MOVIE_SUBTYPE_UYVY = 5,
    MOVIE_SUBTYPE_YVYU = 6,
    MOVIE_SUBTYPE_NV11 = 7,
};

class D_CMovieRender : public D_CBaseVideoRenderer {
public:
    // Null when memory runs out.
    static D_CMovieRender *CreateInstance(IUnknown *outer, HRESULT *phr);
    D_CMovieRender(IUnknown *outer, HRESULT *phr);

    HRESULT SetMediaType(const D_CMediaType *pmt) override;
    HRESULT DoRenderSample(IMediaSample *pMediaSample) override;
    HRESULT CheckMediaType(const D_CMediaType *pmt) override;
    void AllocFrameBuffers();

    // Where SetMediaType asks the device's shader model (tests put their own
    // in; null restores GetShaderModelVersion).
    static void SetShaderModelSource(int (*source)(void));

    int MediaTypeSet = 0;
    int CpuConvert = 0;
    BASEIMAGE *ConvertImage = nullptr;
    int SubtypeKind = 0;
    uint8_t *RGBBuffer = nullptr;
    uint8_t *YPlane = nullptr; // start of the plane block
    uint8_t *UVPlane = nullptr;
    int NewFrame = 0;
    // 1 once a sample has been copied into the current buffers: they then
    // hold a picture that can be handed out again.
    int HasFrame = 0;
    // Media time of the picture in the buffers (100 ns), -1 when its sample
    // carried none.
    int64_t FrameStart = -1;
    int BottomUp = 0;
    int FrameWidth = 0, FrameHeight = 0;
    int FramePitch = 0;
    int YWidth = 0, YHeight = 0, YPitch = 0;
    int UVWidth = 0, UVHeight = 0, UVPitch = 0;
    // Held around the copy of a sample into the buffers, around the movie's
    // copy out of them, and around their replacement on a new media type:
    // the streaming thread and the main thread both reach the buffers.
    std::mutex FrameLock;

protected:
    ~D_CMovieRender() override;

private:
    void FreeFrameBuffers();
    // The bytes of one sample of the current type.
    size_t SampleBytes() const;
};
