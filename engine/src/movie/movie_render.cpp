// The engine's DirectShow video renderer: which picture layouts it takes, the
// frame buffers of the layout taken, and the copy of each sample into them.
#include "movie/movie_render.h"

#include "core/memory.h"
#include "derav/graphics.h"
#include "image/yuv.h"

#include <cstring>
#include <new>

namespace {

// The class id handed to the base renderer by the constructor.
const CLSID kMovieRenderClsid = {
    0x71771540, 0x2017, 0x11cf, {0xae, 0x26, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

// Null until SetShaderModelSource sets it; ShaderModel then falls back to GetShaderModelVersion.
int (*g_shaderModelSource)(void) = nullptr;

int ShaderModel() {
    return g_shaderModelSource ? g_shaderModelSource() : GetShaderModelVersion();
}

// Checked in this order; the first match gives the kind.
struct SUBTYPE_ENTRY {
    const GUID *Subtype;
    int Kind;
};
// CheckMediaType stores the matching Kind in SubtypeKind, and SetMediaType then reads that value,
// so SetMediaType depends on CheckMediaType having been called for the same type first.
const SUBTYPE_ENTRY kSubtypes[] = {
    {&MEDIASUBTYPE_NV11, MOVIE_SUBTYPE_NV11},   {&MEDIASUBTYPE_YVYU, MOVIE_SUBTYPE_YVYU},
    {&MEDIASUBTYPE_UYVY, MOVIE_SUBTYPE_UYVY},   {&MEDIASUBTYPE_YUY2, MOVIE_SUBTYPE_YUY2},
    {&MEDIASUBTYPE_NV12, MOVIE_SUBTYPE_NV12},   {&MEDIASUBTYPE_YV12, MOVIE_SUBTYPE_YV12},
    {&MEDIASUBTYPE_RGB32, MOVIE_SUBTYPE_RGB32}, {&MEDIASUBTYPE_RGB24, MOVIE_SUBTYPE_RGB24},
};

typedef int (*TO_XRGB)(const uint8_t *, int, int, BASEIMAGE *);
typedef int (*TO_PLANES)(const uint8_t *, int, int, uint8_t *, uint8_t *);
// Indexed by SubtypeKind, so the order must follow the MOVIE_SUBTYPE values. The two RGB slots are
// null: CpuConvert is set only in SetMediaType's YUV branch, so DoRenderSample never calls them.
const TO_XRGB kToXRGB[8] = {nullptr,           nullptr,           ConvertYV12ToXRGB, ConvertNV12ToXRGB,
                            ConvertYUY2ToXRGB, ConvertUYVYToXRGB, ConvertYVYUToXRGB, ConvertNV11ToXRGB};
// Called only when YPlane exists, and AllocFrameBuffers makes YPlane only for kinds from YV12 up,
// so the null RGB slots are never reached.
const TO_PLANES kToPlanes[8] = {nullptr,
                                nullptr,
                                ConvertYV12ToYPlane_UVPlane,
                                ConvertNV12ToYPlane_UVPlane,
                                ConvertYUY2ToYPlane_UVPlane,
                                ConvertUYVYToYPlane_UVPlane,
                                ConvertYVYUToYPlane_UVPlane,
                                ConvertNV11ToYPlane_UVPlane};

// Bounds each side so that a row of four bytes a pixel (16384 * 4 = 65536) and a whole buffer
// still fit the int and size_t arithmetic below.
constexpr int kLargestSide = 16384;

} // namespace

void D_CMovieRender::SetShaderModelSource(int (*source)(void)) {
    g_shaderModelSource = source;
}

D_CMovieRender *D_CMovieRender::CreateInstance(IUnknown *outer, HRESULT *phr) {
    // Returns null instead of throwing when the allocation fails.
    return new (std::nothrow) D_CMovieRender(outer, phr);
}

D_CMovieRender::D_CMovieRender(IUnknown *outer, HRESULT *phr)
    : D_CBaseVideoRenderer(kMovieRenderClsid, nullptr, outer, phr) {
    if (phr) *phr = S_OK;
}

D_CMovieRender::~D_CMovieRender() {
    FreeFrameBuffers();
}

// The Y and UV planes share one block that starts at YPlane, so only YPlane is freed; UVPlane is
// cleared with it.
void D_CMovieRender::FreeFrameBuffers() {
    if (RGBBuffer) DR_FREE(RGBBuffer);
    RGBBuffer = nullptr;
    if (YPlane) DR_FREE(YPlane);
    YPlane = UVPlane = nullptr;
    if (ConvertImage) {
        ReleaseBaseImage(ConvertImage);
        DR_FREE(ConvertImage);
        ConvertImage = nullptr;
    }
}

// The format check comes first and gives E_INVALIDARG; a type that is not video, or a subtype not
// in the table, gives E_FAIL.
HRESULT D_CMovieRender::CheckMediaType(const D_CMediaType *pmt) {
    if (!pmt) return E_POINTER;
    if (*pmt->FormatType() != FORMAT_VideoInfo) return E_INVALIDARG;
    if (*pmt->Type() != MEDIATYPE_Video) return E_FAIL;
    for (const SUBTYPE_ENTRY &e : kSubtypes) {
        if (*pmt->Subtype() != *e.Subtype) continue;
        SubtypeKind = e.Kind;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT D_CMovieRender::SetMediaType(const D_CMediaType *pmt) {
    if (!pmt) return E_POINTER;
    // The format block comes from the upstream filter: it must hold a whole
    // VIDEOINFOHEADER and a size the buffers below can be made for.
    if (!pmt->Format() || pmt->FormatLength() < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
    VIDEOINFOHEADER info;
    std::memcpy(&info, pmt->Format(), sizeof info);
    const int64_t w = info.bmiHeader.biWidth;
    // Negative biHeight marks top-down rows. The negation is done in 64 bits so that even the most
    // negative LONG cannot overflow.
    const int64_t h =
        info.bmiHeader.biHeight < 0 ? -(int64_t)info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    if (w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide) return E_INVALIDARG;
    // The YUV splitters and converters walk whole chroma groups with rows of
    // the picture's width; a size that splits a group would overrun the
    // plane block.
    const int kind = SubtypeKind;
    // Every kind from YV12 up is YUV. These need an even width, and NV11 (one chroma sample per
    // four pixels) needs a multiple of four: 1281 fails for YUY2, and 1282 fails for NV11 because
    // 1282 % 4 = 2.
    if (kind >= MOVIE_SUBTYPE_YV12 && (w % (kind == MOVIE_SUBTYPE_NV11 ? 4 : 2) != 0)) return E_INVALIDARG;
    // These two kinds also halve the chroma vertically, so an odd height would leave half a chroma
    // row.
    if ((kind == MOVIE_SUBTYPE_YV12 || kind == MOVIE_SUBTYPE_NV12) && h % 2 != 0) return E_INVALIDARG;

    std::lock_guard<std::mutex> lock(FrameLock);
    FrameWidth = (int)w;
    // Both branches give the same FrameHeight. Positive biHeight means the rows arrive bottom-up,
    // and DoRenderSample flips them.
    if (info.bmiHeader.biHeight < 0) {
        BottomUp = 0;
        FrameHeight = (int)h;
    } else {
        BottomUp = 1;
        FrameHeight = (int)h;
    }
    // The conversion picture has the old size. AllocFrameBuffers makes it again if the new type
    // converts on the processor.
    if (ConvertImage) {
        ReleaseBaseImage(ConvertImage);
        DR_FREE(ConvertImage);
        ConvertImage = nullptr;
    }
    const unsigned uw = (unsigned)FrameWidth, uh = (unsigned)FrameHeight;
    switch (kind) {
    // An RGB type after a YUV one converted on the processor is copied as it
    // comes, not through the old conversion picture.
    case MOVIE_SUBTYPE_RGB24:
        // RGB24 rows are padded to four bytes: a width of 101 gives (303 + 3) & ~3 = 304.
        FramePitch = (int)((uw * 3 + 3) & ~3u);
        CpuConvert = 0;
        break;
    case MOVIE_SUBTYPE_RGB32:
        FramePitch = (int)(uw * 4);
        CpuConvert = 0;
        break;
    default:
        // YUV rows are always taken top-down. FramePitch is the XRGB row that a processor
        // conversion produces.
        BottomUp = 0;
        FramePitch = (int)(uw * 4);
        CpuConvert = ShaderModel() < 200 ? 1 : 0;
        YWidth = (int)uw;
        YHeight = (int)uh;
        YPitch = (int)uw;
        if (kind == MOVIE_SUBTYPE_YV12 || kind == MOVIE_SUBTYPE_NV12) {
            // Half width and half height, with U and V interleaved, so the pitch is two bytes per
            // pair: 640x480 gives 320x240 pairs and a pitch of 640.
            UVWidth = (int)(uw >> 1);
            UVHeight = (int)(uh >> 1);
            UVPitch = (int)(uw & ~1u);
        } else if (kind == MOVIE_SUBTYPE_NV11) {
            // Quarter width and full height: a width of 640 gives 160 pairs and a pitch of 320.
            UVWidth = (int)(uw >> 2);
            UVHeight = (int)uh;
            UVPitch = (int)((uw >> 2) * 2);
        } else {
            // Packed 4:2:2 layouts: half width and full height.
            UVWidth = (int)(uw >> 1);
            UVHeight = (int)uh;
            UVPitch = (int)((uw >> 1) * 2);
        }
        break;
    }
    // The old buffers are freed so AllocFrameBuffers remakes them at the new size. The cleared
    // flags then say that no picture is held.
    if (RGBBuffer) DR_FREE(RGBBuffer);
    RGBBuffer = nullptr;
    if (YPlane) DR_FREE(YPlane);
    YPlane = UVPlane = nullptr;
    MediaTypeSet = 1;
    AllocFrameBuffers();
    NewFrame = 0;
    HasFrame = 0;
    return S_OK;
}

// Does nothing before a type is set. Each buffer is made only when it is missing, so the call in
// DoRenderSample on every sample retries an allocation that failed, which leaves its pointer null.
void D_CMovieRender::AllocFrameBuffers() {
    if (!MediaTypeSet) return;
    if (CpuConvert && !ConvertImage) {
        BASEIMAGE *image = static_cast<BASEIMAGE *>(DR_CALLOC(sizeof(BASEIMAGE)));
        // A failed picture creation frees the block, and ConvertImage stays null.
        if (image && CreateXRGB8BaseImage(FrameWidth, FrameHeight, image) == 0) {
            ConvertImage = image;
        } else if (image) {
            DR_FREE(image);
        }
    }
    if (!RGBBuffer && (CpuConvert || SubtypeKind <= MOVIE_SUBTYPE_RGB32))
        RGBBuffer = static_cast<uint8_t *>(DR_ALLOC((size_t)FramePitch * FrameHeight));
    if (!YPlane && !CpuConvert && SubtypeKind >= MOVIE_SUBTYPE_YV12) {
        const size_t ySize = (size_t)YHeight * YPitch;
        // One block with the Y plane first and UV after it: 640x480 NV12 gives 307200 + 640 * 240
        // = 460800 bytes.
        YPlane = static_cast<uint8_t *>(DR_ALLOC((size_t)UVPitch * UVHeight + ySize));
        UVPlane = YPlane ? YPlane + ySize : nullptr;
    }
}

// The least a sample must hold. For example, YV12 at 640x480 needs 307200 + 2 * 320 * 240 = 460800
// bytes, and the packed 4:2:2 default needs two bytes a pixel.
size_t D_CMovieRender::SampleBytes() const {
    const size_t w = (size_t)FrameWidth, h = (size_t)FrameHeight;
    switch (SubtypeKind) {
    case MOVIE_SUBTYPE_RGB24:
    case MOVIE_SUBTYPE_RGB32:
        return (size_t)FramePitch * h;
    case MOVIE_SUBTYPE_YV12:
        return w * h + 2 * (w / 2) * (h / 2);
    case MOVIE_SUBTYPE_NV12:
        return w * h + w * (h / 2);
    case MOVIE_SUBTYPE_NV11:
        return w * h + (w / 2) * h;
    default:
        return w * 2 * h;
    }
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample *pMediaSample) {
    if (!pMediaSample) return E_POINTER;
    std::lock_guard<std::mutex> lock(FrameLock);
    AllocFrameBuffers();
    // No buffer could be made, so the sample is dropped while still reporting success.
    if (!RGBBuffer && !YPlane) return S_OK;
    BYTE *data = nullptr;
    if (pMediaSample->GetPointer(&data) != S_OK || !data) return E_POINTER;
    // A short sample would be read past its end.
    const LONG length = pMediaSample->GetActualDataLength();
    if (length < 0 || (size_t)length < SampleBytes()) return E_INVALIDARG;
    if (RGBBuffer) {
        const uint8_t *source = data;
        if (CpuConvert) {
            // The conversion picture could not be made, so the sample is dropped.
            if (!ConvertImage) return S_OK;
            kToXRGB[SubtypeKind](data, FrameWidth, FrameHeight, ConvertImage);
            source = static_cast<const uint8_t *>(ConvertImage->GraphData);
        }
        // Row y lands at row FrameHeight-1-y, so RGBBuffer is always top-down: with a height of
        // 480, source row 0 goes to row 479.
        if (BottomUp) {
            for (int y = 0; y < FrameHeight; y++)
                std::memcpy(RGBBuffer + (size_t)(FrameHeight - 1 - y) * FramePitch,
                            source + (size_t)y * FramePitch, (size_t)FramePitch);
        } else {
            std::memcpy(RGBBuffer, source, (size_t)FramePitch * FrameHeight);
        }
    } else {
        kToPlanes[SubtypeKind](data, YWidth, YHeight, YPlane, UVPlane);
    }
    REFERENCE_TIME start = -1, end = -1;
    // Only S_OK counts. Any other return, a success code included, leaves -1.
    FrameStart = pMediaSample->GetTime(&start, &end) == S_OK ? start : -1;
    NewFrame = 1;
    HasFrame = 1;
    return S_OK;
}
