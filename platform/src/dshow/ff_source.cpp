// The file source and decoders of a filter graph over FFmpeg.
#include "dshow/ff_source.h"

#include "dsound/dsound_mixer.h"

#include "dshow/ff_api.h"
#include "dshow/ff_source_hooks.h"

#include <emmintrin.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <deque>
#include <unistd.h>

namespace {

constexpr AVRational kReferenceTimeBase{1, 10000000};
constexpr DWORD kBI_RGB = 0;
// How many packets a seek reads at most to find where it landed: a file whose
// pictures lie further apart than this is taken at its word.
constexpr int kLandingPackets = 1024;

constexpr DWORD FourCCOf(char a, char b, char c, char d) {
    return (DWORD)(uint8_t)a | (DWORD)(uint8_t)b << 8 | (DWORD)(uint8_t)c << 16 | (DWORD)(uint8_t)d << 24;
}

struct KIND_INFO {
    const GUID *Subtype;
    WORD BitCount;
    DWORD Compression;
    AVPixelFormat Format; // what libswscale writes
    int XStep, YStep;     // the picture size must divide by these
};

const KIND_INFO kKinds[FF_VIDEO_KIND_COUNT] = {
    {&MEDIASUBTYPE_RGB32, 32, kBI_RGB, AV_PIX_FMT_BGRA, 1, 1},
    {&MEDIASUBTYPE_RGB24, 24, kBI_RGB, AV_PIX_FMT_BGR24, 1, 1},
    {&MEDIASUBTYPE_YV12, 12, FourCCOf('Y', 'V', '1', '2'), AV_PIX_FMT_YUV420P, 2, 2},
    {&MEDIASUBTYPE_NV12, 12, FourCCOf('N', 'V', '1', '2'), AV_PIX_FMT_NV12, 2, 2},
    {&MEDIASUBTYPE_YUY2, 16, FourCCOf('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422, 2, 1},
    {&MEDIASUBTYPE_UYVY, 16, FourCCOf('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422, 2, 1},
    {&MEDIASUBTYPE_YVYU, 16, FourCCOf('Y', 'V', 'Y', 'U'), AV_PIX_FMT_YVYU422, 2, 1},
    // NV11 has no FFmpeg layout: planar 4:1:1 is written, then its two
    // chroma planes are interleaved.
    {&MEDIASUBTYPE_NV11, 12, FourCCOf('N', 'V', '1', '1'), AV_PIX_FMT_YUV411P, 4, 1},
};

int RgbPitch(int width, int bits) {
    return (width * (bits / 8) + 3) & ~3;
}

// Where sources opened from now on take their decoded frames (a test's
// stand-in; null: FFmpeg's own).
FF_RECEIVE_FRAME g_receiveFrame = nullptr;

struct DECODER {
    int Stream = -1;
    AVCodecContext *Context = nullptr;
    bool Drained = false; // end of data sent
    bool Done = false;    // every frame taken
};

} // namespace

struct FF_SOURCE_STATE {
    std::string Path; // read again from its start when a seek cannot place it
    AVFormatContext *Format = nullptr;
    DECODER Video, Audio;
    AVFrame *Frame = nullptr;
    AVPacket *Packet = nullptr;
    // The picture decoded after the last one given, held until the one after
    // it says where it ends; HeldTime is its media time.
    AVFrame *Held = nullptr;
    bool Holding = false;
    REFERENCE_TIME HeldTime = -1;
    // Packets a seek read to see where it landed, which the decoders still get.
    std::deque<AVPacket *> Peeked;
    // A seek by time failed in this file (its index cannot place pictures):
    // seeks go to the file's start from now on.
    bool SeeksFromStart = false;
    // Picture packets read while the held picture waits for its sound (see
    // WaitsForSound): they go to the decoder after it.
    std::deque<AVPacket *> Ahead;
    size_t AheadBytes = 0;
    // Media time of the end of the sound decoded since the decoders last
    // started over, -1 before the first.
    REFERENCE_TIME SoundDecoded = -1;
    SwsContext *Scaler = nullptr;
    SwrContext *Resampler = nullptr;
    int Width = 0, Height = 0;
    REFERENCE_TIME FrameTime = 0;
    FF_VIDEO_KIND Kind = FF_VIDEO_RGB32;
    std::vector<uint8_t> Chroma411; // the planar 4:1:1 chroma before NV11's interleave
    bool EndOfFile = false;
    FF_RECEIVE_FRAME ReceiveFrame = nullptr;
    // The stream's YUV matrix is another than BT.601's, which is the one the
    // renderer's converters and the engine's YUV graph filter use: only RGB
    // is offered then, converted here with the stream's own matrix.
    bool ForeignMatrix = false;
    AVColorSpace OpenMatrix = AVCOL_SPC_UNSPECIFIED;
    // What the scaler's colour details were set for.
    struct {
        const SwsContext *Scaler = nullptr;
        int Width = 0, Height = 0, Format = -1;
        AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
        bool FullRange = false;
        FF_VIDEO_KIND Kind = FF_VIDEO_KIND_COUNT;
    } Tuned;

    ~FF_SOURCE_STATE() {
        FF.avcodec_free_context(&Video.Context);
        FF.avcodec_free_context(&Audio.Context);
        FF.av_frame_free(&Frame);
        FF.av_frame_free(&Held);
        FF.av_packet_free(&Packet);
        ForgetPeeked();
        DropAhead();
        FF.sws_freeContext(Scaler);
        FF.swr_free(&Resampler);
        FF.avformat_close_input(&Format);
    }

    void ForgetPeeked() {
        for (AVPacket *&p : Peeked)
            FF.av_packet_free(&p);
        Peeked.clear();
    }

    void DropAhead() {
        for (AVPacket *&p : Ahead)
            FF.av_packet_free(&p);
        Ahead.clear();
        AheadBytes = 0;
    }

    // Media time 0 is the container's start, its earliest timestamp, for
    // pictures and sound alike: what the file places together plays
    // together, whichever track starts first.
    int64_t Origin = 0; // in AV_TIME_BASE units

    REFERENCE_TIME ToReference(int64_t ts, AVRational base) const {
        if (ts == AV_NOPTS_VALUE) return -1;
        return FF.av_rescale_q(ts, base, kReferenceTimeBase) -
               FF.av_rescale_q(Origin, AV_TIME_BASE_Q, kReferenceTimeBase);
    }
};

namespace {

// The matrices the BT.601 conversion is right for (an untagged stream is
// taken to be BT.601, as players do for pictures of this size and for
// Theora).
bool IsBt601(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M ||
           matrix == AVCOL_SPC_RGB || matrix == AVCOL_SPC_RESERVED || matrix >= AVCOL_SPC_NB;
}

bool OpenDecoder(AVFormatContext *format, AVMediaType type, DECODER *decoder) {
    const AVCodec *codec = nullptr;
    const int index = FF.av_find_best_stream(format, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return false;
    AVCodecContext *context = FF.avcodec_alloc_context3(codec);
    if (!context) return false;
    if (FF.avcodec_parameters_to_context(context, format->streams[index]->codecpar) < 0) {
        FF.avcodec_free_context(&context);
        return false;
    }
    context->thread_count = 0; // as many as the machine has
    // The decoder moves a frame's time past the samples it leaves out at the
    // start (an Opus or AAC track's priming) only when it knows the base.
    context->pkt_timebase = format->streams[index]->time_base;
    if (FF.avcodec_open2(context, codec, nullptr) < 0) {
        FF.avcodec_free_context(&context);
        return false;
    }
    decoder->Stream = index;
    decoder->Context = context;
    return true;
}

} // namespace

HRESULT FFSource::Open(const std::string &path, std::unique_ptr<FFSource> *out) {
    if (access(path.c_str(), R_OK) != 0)
        return errno == ENOENT ? (HRESULT)0x80070002 : (HRESULT)0x80070005; // file not found, access denied
    if (!FF_Load()) return REGDB_E_CLASSNOTREG;
    std::unique_ptr<FF_SOURCE_STATE> s(new FF_SOURCE_STATE);
    FF.av_log_set_level(AV_LOG_QUIET);
    if (FF.avformat_open_input(&s->Format, path.c_str(), nullptr, nullptr) < 0)
        return VFW_E_UNSUPPORTED_STREAM;
    // Still pictures are no movies: FFmpeg reads picture files (and damaged
    // ones) as one-picture videos, which DirectShow would not play.
    const std::string demuxer = s->Format->iformat->name;
    if (demuxer == "image2" || (demuxer.size() > 5 && demuxer.compare(demuxer.size() - 5, 5, "_pipe") == 0))
        return VFW_E_UNSUPPORTED_STREAM;
    if (FF.avformat_find_stream_info(s->Format, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
    OpenDecoder(s->Format, AVMEDIA_TYPE_VIDEO, &s->Video);
    // A sound file's cover picture is not a picture track.
    if (s->Video.Context && (s->Format->streams[s->Video.Stream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        FF.avcodec_free_context(&s->Video.Context);
    OpenDecoder(s->Format, AVMEDIA_TYPE_AUDIO, &s->Audio);
    if (s->Video.Context) {
        s->Width = s->Video.Context->width;
        s->Height = s->Video.Context->height;
        if (s->Width <= 0 || s->Height <= 0 || s->Width > 16384 || s->Height > 16384)
            FF.avcodec_free_context(&s->Video.Context);
    }
    if (s->Video.Context) {
        AVStream *stream = s->Format->streams[s->Video.Stream];
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        s->FrameTime = rate.num > 0 && rate.den > 0 ? FF.av_rescale(10000000, rate.den, rate.num) : 333333;
        s->OpenMatrix = s->Video.Context->colorspace;
        s->ForeignMatrix = !IsBt601(s->OpenMatrix);
    }
    if (s->Audio.Context) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (FF.swr_alloc_set_opts2(&s->Resampler, &stereo, AV_SAMPLE_FMT_FLT, DSOUND_MIXER_RATE,
                                   &s->Audio.Context->ch_layout, s->Audio.Context->sample_fmt,
                                   s->Audio.Context->sample_rate, 0, nullptr) < 0 ||
            FF.swr_init(s->Resampler) < 0) {
            FF.swr_free(&s->Resampler);
            FF.avcodec_free_context(&s->Audio.Context);
        }
    }
    if (!s->Video.Context && !s->Audio.Context) return VFW_E_UNSUPPORTED_STREAM;
    if (s->Format->start_time != AV_NOPTS_VALUE) s->Origin = s->Format->start_time;
    s->Path = path;
    s->ReceiveFrame = g_receiveFrame ? g_receiveFrame : FF.avcodec_receive_frame;
    s->Frame = FF.av_frame_alloc();
    s->Held = FF.av_frame_alloc();
    s->Packet = FF.av_packet_alloc();
    if (!s->Frame || !s->Held || !s->Packet) return E_OUTOFMEMORY;
    out->reset(new FFSource);
    (*out)->m_State = std::move(s);
    return S_OK;
}

FFSource::~FFSource() = default;

bool FFSource::HasVideo() const {
    return m_State->Video.Context != nullptr;
}
bool FFSource::HasAudio() const {
    return m_State->Audio.Context != nullptr;
}
int FFSource::Width() const {
    return m_State->Width;
}
int FFSource::Height() const {
    return m_State->Height;
}

REFERENCE_TIME FFSource::Duration() const {
    const int64_t d = m_State->Format->duration;
    if (d == AV_NOPTS_VALUE || d < 0) return 0;
    // Matroska and MP4 count the duration from 0: a file that starts before 0
    // lasts as much longer. (One that starts after 0 may be said a little
    // longer than it is, which only holds its last picture.)
    const int64_t before = m_State->Origin < 0 ? -m_State->Origin : 0;
    return FF.av_rescale_q(d + before, AV_TIME_BASE_Q, kReferenceTimeBase);
}

std::vector<FF_VIDEO_KIND> FFSource::OfferedKinds() const {
    std::vector<FF_VIDEO_KIND> kinds;
    if (!HasVideo()) return kinds;
    FF_VIDEO_KIND own = FF_VIDEO_YV12;
    switch (m_State->Video.Context->pix_fmt) {
    case AV_PIX_FMT_NV12:
        own = FF_VIDEO_NV12;
        break;
    case AV_PIX_FMT_YUYV422:
        own = FF_VIDEO_YUY2;
        break;
    case AV_PIX_FMT_UYVY422:
        own = FF_VIDEO_UYVY;
        break;
    case AV_PIX_FMT_YVYU422:
        own = FF_VIDEO_YVYU;
        break;
    case AV_PIX_FMT_YUV411P:
        own = FF_VIDEO_NV11;
        break;
    default:
        // Pictures decoded as RGB (with alpha, perhaps) stay RGB.
        if (const AVPixFmtDescriptor *d = FF.av_pix_fmt_desc_get(m_State->Video.Context->pix_fmt);
            d && (d->flags & AV_PIX_FMT_FLAG_RGB))
            own = FF_VIDEO_RGB32;
        break;
    }
    // The decoder's own layout first, as a decoder offers it, so that a
    // renderer that takes the first type it accepts gets the planes as
    // decoded; the other layouts and RGB after it.
    const FF_VIDEO_KIND order[] = {own,           FF_VIDEO_YV12, FF_VIDEO_NV12,  FF_VIDEO_YUY2, FF_VIDEO_UYVY,
                                   FF_VIDEO_YVYU, FF_VIDEO_NV11, FF_VIDEO_RGB32, FF_VIDEO_RGB24};
    for (FF_VIDEO_KIND k : order) {
        const KIND_INFO &info = kKinds[k];
        if (m_State->ForeignMatrix && k != FF_VIDEO_RGB32 && k != FF_VIDEO_RGB24) continue;
        if (m_State->Width % info.XStep || m_State->Height % info.YStep) continue;
        if (!FF.sws_isSupportedOutput(info.Format)) continue;
        bool listed = false;
        for (FF_VIDEO_KIND l : kinds)
            listed |= l == k;
        if (!listed) kinds.push_back(k);
    }
    return kinds;
}

void FFSource::DescribeKind(FF_VIDEO_KIND kind, AM_MEDIA_TYPE *type, VIDEOINFOHEADER *format) const {
    const KIND_INFO &info = kKinds[kind];
    const int w = m_State->Width, h = m_State->Height;
    std::memset(format, 0, sizeof(*format));
    format->rcSource = format->rcTarget = RECT{0, 0, w, h};
    format->AvgTimePerFrame = m_State->FrameTime;
    BITMAPINFOHEADER &bi = format->bmiHeader;
    bi.biSize = sizeof(BITMAPINFOHEADER);
    bi.biWidth = w;
    // RGB pictures travel bottom-up, as device-independent bitmaps do; the
    // YUV layouts are always top-down.
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = info.BitCount;
    bi.biCompression = info.Compression;
    std::memset(type, 0, sizeof(*type));
    type->majortype = MEDIATYPE_Video;
    type->subtype = *info.Subtype;
    type->bFixedSizeSamples = TRUE;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE *>(format);
    size_t size = 0;
    switch (kind) {
    case FF_VIDEO_RGB32:
    case FF_VIDEO_RGB24:
        size = (size_t)RgbPitch(w, info.BitCount) * h;
        break;
    case FF_VIDEO_YV12:
    case FF_VIDEO_NV12:
        size = (size_t)w * h + (size_t)w * (h / 2);
        break;
    case FF_VIDEO_NV11:
        size = (size_t)w * h + (size_t)(w / 2) * h;
        break;
    default:
        size = (size_t)w * 2 * h;
        break;
    }
    type->lSampleSize = (ULONG)size;
    bi.biSizeImage = (DWORD)size;
}

bool FFSource::SetOutputKind(FF_VIDEO_KIND kind) {
    if (!HasVideo() || kind < 0 || kind >= FF_VIDEO_KIND_COUNT) return false;
    m_State->Kind = kind;
    FF.sws_freeContext(m_State->Scaler);
    m_State->Scaler = nullptr;
    m_State->Tuned.Kind = FF_VIDEO_KIND_COUNT;
    return true;
}

size_t FFSource::SampleSize() const {
    AM_MEDIA_TYPE type;
    VIDEOINFOHEADER format;
    DescribeKind(m_State->Kind, &type, &format);
    return type.lSampleSize;
}

namespace {

// YUV samples leave in full range (as JPEG keeps it), the range the
// renderer's converters and the engine's YUV graph filter read; decoders
// mostly give video range (Y 16 to 235, U and V 16 to 240), which libswscale
// copies as it stands between YUV layouts.
bool FullRange(const AVFrame *frame) {
    const AVPixelFormat f = (AVPixelFormat)frame->format;
    return frame->color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P ||
           f == AV_PIX_FMT_YUVJ444P || f == AV_PIX_FMT_YUVJ411P || f == AV_PIX_FMT_YUVJ440P;
}

struct RANGE_TABLES {
    uint8_t Luma[256], Chroma[256];
    RANGE_TABLES() {
        for (int i = 0; i < 256; i++) {
            const int y = (int)std::floor((i - 16) * 255.0 / 219.0 + 0.5);
            const int c = (int)std::floor((i - 128) * 255.0 / 224.0 + 128.5);
            Luma[i] = (uint8_t)(y < 0 ? 0 : y > 255 ? 255 : y);
            Chroma[i] = (uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c);
        }
    }
};

const RANGE_TABLES kRange;

// Sixteen bytes i to ((i - offset) * k + r) >> Shift, plus 'add', saturated:
// the constants below give exactly the tables' rounded values for every byte
// (madd takes the products whole in 32-bit lanes).
template <int Shift> inline __m128i Stretch16(__m128i bytes, int offset, int k, int r, int add) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), off = _mm_set1_epi16((short)offset);
    const __m128i kr = _mm_set1_epi32((int)((uint32_t)(uint16_t)k | (uint32_t)(uint16_t)r << 16));
    const __m128i plus = _mm_set1_epi16((short)add);
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), off);
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), off);
    const __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(lo, one), kr), Shift);
    const __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(lo, one), kr), Shift);
    const __m128i c = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(hi, one), kr), Shift);
    const __m128i d = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(hi, one), kr), Shift);
    return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(a, b), plus),
                            _mm_add_epi16(_mm_packs_epi32(c, d), plus));
}

// n bytes of one row stretched from 'from' into 'to'.
void StretchRow(const uint8_t *from, uint8_t *to, int n, bool luma) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i bytes = _mm_loadu_si128((const __m128i *)(const void *)(from + x));
        _mm_storeu_si128((__m128i *)(void *)(to + x), luma ? Stretch16<11>(bytes, 16, 2385, 986, 0)
                                                           : Stretch16<12>(bytes, 128, 4663, 2064, 128));
    }
    const uint8_t *table = luma ? kRange.Luma : kRange.Chroma;
    for (; x < n; x++)
        to[x] = table[from[x]];
}

// A planar 4:2:0 picture of the sample's size goes into a YV12 sample row by
// row, stretched on the way when it is in video range: libswscale would only
// copy it, and the stretch would read it all again.
bool CopyYuv420(const AVFrame *frame, uint8_t *base, int w, int h, bool full) {
    if (w % 2 || h % 2) return false;
    uint8_t *v = base + (size_t)w * h, *u = v + (size_t)(w / 2) * (h / 2);
    struct {
        const uint8_t *From;
        int Stride;
        uint8_t *To;
        int Width, Height;
        bool Luma;
    } planes[] = {{frame->data[0], frame->linesize[0], base, w, h, true},
                  {frame->data[1], frame->linesize[1], u, w / 2, h / 2, false},
                  {frame->data[2], frame->linesize[2], v, w / 2, h / 2, false}};
    for (const auto &p : planes)
        for (int row = 0; row < p.Height; row++) {
            const uint8_t *from = p.From + (ptrdiff_t)row * p.Stride;
            uint8_t *to = p.To + (size_t)row * p.Width;
            if (full)
                std::memcpy(to, from, (size_t)p.Width);
            else
                StretchRow(from, to, p.Width, p.Luma);
        }
    return true;
}

void StretchToFullRange(FF_VIDEO_KIND kind, uint8_t *sample, int w, int h) {
    const RANGE_TABLES &tables = kRange;
    const size_t luma = (size_t)w * h;
    switch (kind) {
    case FF_VIDEO_YV12:
    case FF_VIDEO_NV12:
    case FF_VIDEO_NV11: {
        const size_t chroma = kind == FF_VIDEO_NV11 ? (size_t)(w / 2) * h : (size_t)w * (h / 2);
        for (size_t i = 0; i < luma; i++)
            sample[i] = tables.Luma[sample[i]];
        for (size_t i = luma; i < luma + chroma; i++)
            sample[i] = tables.Chroma[sample[i]];
        break;
    }
    default: {
        // Packed 4:2:2: Y at the even bytes (YUY2, YVYU) or the odd ones (UYVY).
        const size_t first = kind == FF_VIDEO_UYVY ? 1 : 0;
        for (size_t i = 0; i < luma * 2; i++)
            sample[i] = (i & 1) == first ? tables.Luma[sample[i]] : tables.Chroma[sample[i]];
        break;
    }
    }
}

// Converts one decoded picture into the sample layout of 'kind'.
bool ConvertPicture(FF_SOURCE_STATE *s, const AVFrame *frame, std::vector<uint8_t> *out, size_t size) {
    const KIND_INFO &info = kKinds[s->Kind];
    const int w = s->Width, h = s->Height;
    if (s->Kind == FF_VIDEO_YV12 && frame->width == w && frame->height == h &&
        (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P)) {
        out->resize(size);
        return CopyYuv420(frame, out->data(), w, h, FullRange(frame));
    }
    s->Scaler = FF.sws_getCachedContext(s->Scaler, frame->width, frame->height, (AVPixelFormat)frame->format,
                                        w, h, info.Format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s->Scaler) return false;
    // RGB is made with the picture's own matrix and range; the YUV layouts
    // keep the samples as decoded (the range is stretched below).
    const bool rgb = s->Kind == FF_VIDEO_RGB32 || s->Kind == FF_VIDEO_RGB24;
    AVColorSpace matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : s->OpenMatrix;
    if (IsBt601(matrix)) matrix = AVCOL_SPC_SMPTE170M;
    const bool full = FullRange(frame);
    if (rgb && (s->Tuned.Scaler != s->Scaler || s->Tuned.Width != frame->width ||
                s->Tuned.Height != frame->height || s->Tuned.Format != frame->format ||
                s->Tuned.Matrix != matrix || s->Tuned.FullRange != full || s->Tuned.Kind != s->Kind)) {
        FF.sws_setColorspaceDetails(s->Scaler, FF.sws_getCoefficients((int)matrix), full ? 1 : 0,
                                    FF.sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        s->Tuned.Scaler = s->Scaler;
        s->Tuned.Width = frame->width;
        s->Tuned.Height = frame->height;
        s->Tuned.Format = frame->format;
        s->Tuned.Matrix = matrix;
        s->Tuned.FullRange = full;
        s->Tuned.Kind = s->Kind;
    }
    out->resize(size);
    uint8_t *base = out->data();
    uint8_t *planes[4] = {};
    int strides[4] = {};
    switch (s->Kind) {
    case FF_VIDEO_RGB32:
    case FF_VIDEO_RGB24: {
        // Bottom-up: the first row written is the sample's last.
        const int pitch = RgbPitch(w, info.BitCount);
        planes[0] = base + (size_t)pitch * (h - 1);
        strides[0] = -pitch;
        break;
    }
    case FF_VIDEO_YV12: // Y, then V, then U
        planes[0] = base;
        strides[0] = w;
        planes[2] = base + (size_t)w * h;
        planes[1] = planes[2] + (size_t)(w / 2) * (h / 2);
        strides[1] = strides[2] = w / 2;
        break;
    case FF_VIDEO_NV12:
        planes[0] = base;
        strides[0] = w;
        planes[1] = base + (size_t)w * h;
        strides[1] = w;
        break;
    case FF_VIDEO_NV11:
        s->Chroma411.resize((size_t)(w / 4) * h * 2);
        planes[0] = base;
        strides[0] = w;
        planes[1] = s->Chroma411.data();
        planes[2] = planes[1] + (size_t)(w / 4) * h;
        strides[1] = strides[2] = w / 4;
        break;
    default:
        planes[0] = base;
        strides[0] = w * 2;
        break;
    }
    if (FF.sws_scale(s->Scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != h)
        return false;
    if (s->Kind == FF_VIDEO_NV11) {
        const uint8_t *u = planes[1], *v = planes[2];
        uint8_t *uv = base + (size_t)w * h;
        for (size_t i = 0, n = (size_t)(w / 4) * h; i < n; i++) {
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
        }
    }
    if (!rgb && !full) StretchToFullRange(s->Kind, base, w, h);
    return true;
}

} // namespace

namespace {

// How far past a picture's time its sound is decoded before the picture is
// given: more than the mixer takes at once, with the time the streaming
// thread takes to come back from a picture it held to decoding.
constexpr REFERENCE_TIME kSoundAhead = 2500000; // 0.25 s
// The picture packets read ahead of the picture decoder, at most: a file that
// keeps its sound further behind, or has no more of it, gives its pictures
// without waiting for it.
constexpr size_t kMostAheadPackets = 128;
constexpr size_t kMostAheadBytes = 16 << 20;

// Whether the held picture waits for sound before it is given: the graph
// holds each picture until its time on its one streaming thread, and a file
// may keep a picture's sound behind the pictures that follow it, which would
// then be decoded only once the picture is due.
bool WaitsForSound(const FF_SOURCE_STATE *s) {
    return s->Holding && s->HeldTime >= 0 && s->Audio.Context && !s->Audio.Done &&
           s->SoundDecoded < s->HeldTime + kSoundAhead && s->Ahead.size() < kMostAheadPackets &&
           s->AheadBytes < kMostAheadBytes;
}

// The next packet of the file (one a seek read first, if any): 0, or below 0
// at the end of the file.
int ReadPacket(FF_SOURCE_STATE *s) {
    if (s->Peeked.empty()) return FF.av_read_frame(s->Format, s->Packet);
    AVPacket *p = s->Peeked.front();
    s->Peeked.pop_front();
    FF.av_packet_move_ref(s->Packet, p);
    FF.av_packet_free(&p);
    return 0;
}

} // namespace

FFSource::Item FFSource::Next(std::vector<uint8_t> *picture, REFERENCE_TIME *time, REFERENCE_TIME *end,
                              std::vector<float> *sound, int64_t *soundStart, bool wantSound) {
    FF_SOURCE_STATE *s = m_State.get();
    // Gives the picture in s->Frame, which starts at 'from' and ends at 'to'.
    auto give = [&](REFERENCE_TIME from, REFERENCE_TIME to) {
        const bool ok = ConvertPicture(s, s->Frame, picture, SampleSize());
        FF.av_frame_unref(s->Frame);
        *time = from;
        *end = to;
        return ok;
    };
    for (;;) {
        // Pictures and sound already decoded come first. A picture is given
        // once the next one is decoded, whose start is where it ends (a
        // container that keeps whole milliseconds puts pictures a fraction
        // of a millisecond off their nominal length), and once the sound to
        // a little past its time has been decoded too, when sound is wanted.
        const bool soundFirst = wantSound && WaitsForSound(s);
        if (s->Video.Context && !s->Video.Done && !soundFirst) {
            const int r = s->ReceiveFrame(s->Video.Context, s->Frame);
            if (r == 0) {
                const AVStream *stream = s->Format->streams[s->Video.Stream];
                const REFERENCE_TIME t = s->ToReference(s->Frame->best_effort_timestamp, stream->time_base);
                std::swap(s->Frame, s->Held);
                const bool held = s->Holding;
                const REFERENCE_TIME from = s->HeldTime;
                s->Holding = true;
                s->HeldTime = t;
                if (!held) continue;
                const REFERENCE_TIME to = from < 0 ? -1 : t > from ? t : from + s->FrameTime;
                if (give(from, to)) return ITEM_VIDEO;
                continue;
            }
            if (r == AVERROR_EOF) s->Video.Done = true;
        }
        if (s->Holding && s->Video.Done && !soundFirst) {
            // The last picture lasts its nominal length.
            std::swap(s->Frame, s->Held);
            s->Holding = false;
            if (give(s->HeldTime, s->HeldTime < 0 ? -1 : s->HeldTime + s->FrameTime)) return ITEM_VIDEO;
            continue;
        }
        if (s->Audio.Context && !s->Audio.Done) {
            const int r = s->ReceiveFrame(s->Audio.Context, s->Frame);
            if (r == 0) {
                const AVStream *stream = s->Format->streams[s->Audio.Stream];
                const REFERENCE_TIME t = s->ToReference(s->Frame->best_effort_timestamp, stream->time_base);
                if (s->Frame->sample_rate > 0)
                    s->SoundDecoded = (t >= 0 ? t : std::max<REFERENCE_TIME>(s->SoundDecoded, 0)) +
                                      FF.av_rescale(s->Frame->nb_samples, 10000000, s->Frame->sample_rate);
                bool made = false;
                if (wantSound) {
                    const int room = FF.swr_get_out_samples(s->Resampler, s->Frame->nb_samples);
                    if (room > 0) {
                        const size_t at = sound->size();
                        sound->resize(at + (size_t)room * 2);
                        uint8_t *dst = reinterpret_cast<uint8_t *>(sound->data() + at);
                        const int n =
                            FF.swr_convert(s->Resampler, &dst, room,
                                           (const uint8_t **)s->Frame->extended_data, s->Frame->nb_samples);
                        sound->resize(at + (size_t)(n > 0 ? n : 0) * 2);
                        *soundStart = t < 0 ? 0 : t * DSOUND_MIXER_RATE / 10000000;
                        made = n > 0;
                    }
                }
                FF.av_frame_unref(s->Frame);
                if (made) return ITEM_AUDIO;
                continue;
            }
            if (r == AVERROR_EOF) s->Audio.Done = true;
        }
        const bool videoOver = !s->Video.Context || s->Video.Done;
        const bool audioOver = !s->Audio.Context || s->Audio.Done;
        if (videoOver && audioOver) return ITEM_END;
        // Picture packets read ahead go to the decoder before any further one.
        const bool pictureFed = !soundFirst && s->Ahead.empty();
        if (!soundFirst && !s->Ahead.empty()) {
            AVPacket *p = s->Ahead.front();
            s->Ahead.pop_front();
            s->AheadBytes -= (size_t)p->size;
            FF.avcodec_send_packet(s->Video.Context, p);
            FF.av_packet_free(&p);
            continue;
        }
        if (s->EndOfFile) {
            // Both decoders have had their end; a decoder that still answers
            // EAGAIN after that has nothing more to give. The picture decoder
            // has its end once its packets read ahead have gone in.
            if (s->Video.Context && !s->Video.Done && s->Video.Drained && pictureFed) s->Video.Done = true;
            if (s->Audio.Context && !s->Audio.Done && s->Audio.Drained) s->Audio.Done = true;
            for (DECODER *d : {&s->Video, &s->Audio}) {
                if (d->Context && !d->Drained && (d == &s->Audio || pictureFed)) {
                    FF.avcodec_send_packet(d->Context, nullptr);
                    d->Drained = true;
                }
            }
            continue;
        }
        const int r = ReadPacket(s);
        if (r < 0) {
            s->EndOfFile = true;
            continue;
        }
        if (s->Packet->stream_index == s->Video.Stream && s->Video.Context && !pictureFed) {
            // Read past a picture waiting for its sound: decoded after it.
            if (AVPacket *kept = FF.av_packet_alloc()) {
                FF.av_packet_move_ref(kept, s->Packet);
                s->AheadBytes += (size_t)kept->size;
                s->Ahead.push_back(kept);
            }
            FF.av_packet_unref(s->Packet);
            continue;
        }
        DECODER *d = s->Packet->stream_index == s->Video.Stream   ? &s->Video
                     : s->Packet->stream_index == s->Audio.Stream ? &s->Audio
                                                                  : nullptr;
        // A damaged packet is dropped; the decoder goes on with the next.
        if (d && d->Context) FF.avcodec_send_packet(d->Context, s->Packet);
        FF.av_packet_unref(s->Packet);
    }
}

namespace {

// Media time 'time' in the picture stream's own time base, rounded down: in
// a coarse time base (an AVI file's, one unit a picture) a time late in a
// picture would round to the next one, whose key picture may follow it.
int64_t PictureStreamTime(const FF_SOURCE_STATE *s, REFERENCE_TIME time) {
    const AVStream *stream = s->Format->streams[s->Video.Stream];
    return FF.av_rescale_q_rnd(time + FF.av_rescale_q(s->Origin, AV_TIME_BASE_Q, kReferenceTimeBase),
                               kReferenceTimeBase, stream->time_base, AV_ROUND_DOWN);
}

// The time of the key picture that a seek to 'time' starts from (the file's
// index, as av_seek_frame reads it), or AV_NOPTS_VALUE when the file has no
// index to say.
int64_t KeyPictureBefore(FF_SOURCE_STATE *s, REFERENCE_TIME time) {
    const AVIndexEntry *key = FF.avformat_index_get_entry_from_timestamp(
        s->Format->streams[s->Video.Stream], PictureStreamTime(s, time), AVSEEK_FLAG_BACKWARD);
    return key ? key->timestamp : AV_NOPTS_VALUE;
}

// Whether the picture decoder can reach 'time' by decoding on: it still has
// pictures to give, the next one starts at or before 'time', and the file's
// index puts no key picture between the two (decoding on past one would cost
// more than starting at it). A file sought from its start always decodes on.
bool DecodesOnTo(FF_SOURCE_STATE *s, REFERENCE_TIME time) {
    const DECODER &v = s->Video;
    if (!v.Context || v.Drained || v.Done || s->EndOfFile || !s->Holding || s->HeldTime < 0 ||
        time < s->HeldTime)
        return false;
    if (s->SeeksFromStart) return true;
    const int64_t from = KeyPictureBefore(s, s->HeldTime);
    return from != AV_NOPTS_VALUE && from == KeyPictureBefore(s, time);
}

// Whether the file, just sought for the picture shown at 'time', stands at a
// key picture no later than that one: reads up to the first picture packet,
// keeping what it reads for the decoders. A demuxer may land past the target
// and say nothing (Matroska's index leaves out key pictures before 0). Before
// the first picture, the first is the right place.
bool LandedFor(FF_SOURCE_STATE *s, REFERENCE_TIME time) {
    const AVStream *stream = s->Format->streams[s->Video.Stream];
    for (int n = 0; n < kLandingPackets; n++) {
        AVPacket *p = FF.av_packet_alloc();
        if (!p) return true;
        if (FF.av_read_frame(s->Format, p) < 0) {
            FF.av_packet_free(&p);
            return false; // at the end: no picture to show
        }
        s->Peeked.push_back(p);
        if (p->stream_index != s->Video.Stream) continue;
        const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        return at == AV_NOPTS_VALUE || at <= PictureStreamTime(s, time) ||
               (stream->start_time != AV_NOPTS_VALUE && at <= stream->start_time);
    }
    return true;
}

// Opens the file again, at its start, in place of the current context;
// false (the context kept) when it cannot be read as it was.
bool OpenAgain(FF_SOURCE_STATE *s) {
    AVFormatContext *format = nullptr;
    if (FF.avformat_open_input(&format, s->Path.c_str(), nullptr, nullptr) < 0) return false;
    bool same =
        FF.avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == s->Format->nb_streams;
    for (const DECODER *d : {&s->Video, &s->Audio})
        same = same && (!d->Context || format->streams[d->Stream]->codecpar->codec_id ==
                                           s->Format->streams[d->Stream]->codecpar->codec_id);
    if (!same) {
        FF.avformat_close_input(&format);
        return false;
    }
    FF.avformat_close_input(&s->Format);
    s->Format = format;
    return true;
}

} // namespace

bool FFSource::Seek(REFERENCE_TIME time) {
    FF_SOURCE_STATE *s = m_State.get();
    if (time < 0) time = 0;
    if (DecodesOnTo(s, time)) return true;
    s->ForgetPeeked();
    s->DropAhead();
    s->SoundDecoded = -1;
    bool placed = false;
    if (!s->SeeksFromStart) {
        const int r =
            s->Video.Context
                ? FF.av_seek_frame(s->Format, s->Video.Stream, PictureStreamTime(s, time),
                                   AVSEEK_FLAG_BACKWARD)
                : FF.av_seek_frame(s->Format, -1,
                                   FF.av_rescale_q(time, kReferenceTimeBase, AV_TIME_BASE_Q) + s->Origin,
                                   AVSEEK_FLAG_BACKWARD);
        // A failed seek leaves the file wherever the demuxer's search left
        // it, often at its end; a file whose index fails once fails again.
        if (r < 0)
            s->SeeksFromStart = true;
        else
            placed = !s->Video.Context || LandedFor(s, time);
    }
    bool ended = false;
    if (!placed) {
        s->ForgetPeeked();
        // The pictures before the target lead up to it from the start; a file
        // that cannot be opened again (gone, or changed) ends here.
        ended = !OpenAgain(s);
    }
    for (DECODER *d : {&s->Video, &s->Audio}) {
        if (!d->Context) continue;
        FF.avcodec_flush_buffers(d->Context);
        d->Drained = d->Done = false;
    }
    if (s->Resampler) FF.swr_init(s->Resampler);
    FF.av_frame_unref(s->Held);
    s->Holding = false;
    s->HeldTime = -1;
    s->EndOfFile = ended;
    return false;
}

FF_RECEIVE_FRAME FFSource_SetReceiveFrame(FF_RECEIVE_FRAME receive) {
    g_receiveFrame = receive;
    return FF_Load() ? FF.avcodec_receive_frame : nullptr;
}
