// The MPEG audio splitter and decoder the graph puts behind a pull source
// (IAsyncReader): libavformat reads the stream through the source's pin,
// libavcodec decodes it, and the output pin delivers 16-bit PCM at the
// stream's own rate and channels, timed from the first sample, on a
// streaming thread of its own while the filter is paused or running.
//
// Only MPEG audio layers I to III are taken. Frames the codec cannot decode
// are skipped; a stream that gave nothing but such frames ends with
// EC_ERRORABORT instead of the end of the stream.
#include "dshow/dshow_classes.h"
#include "dshow/ff_api.h"
#include "win/mmreg.h"
#include "win/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

// Turns a pull source's bytes into timed PCM samples. Connecting the input pin runs Open, which
// drives libavformat over the source's IAsyncReader through ReadPacket and SeekStream, accepts
// only an MP1, MP2 or MP3 stream of one or two channels, and fixes the 16-bit output format that
// the output pin offers and checks against. Pause from stopped activates the output pin and starts
// a thread running Stream. Stream decodes packets into m_Pending and has Flush hand them on as
// allocator-sized, timestamped samples. Stop raises m_Quit, deactivates the output and joins the
// thread; a later run seeks back to the start first.
const CLSID kDecoderClsid = {0x4a2286e0, 0x7bef, 0x11ce, {0x9b, 0xd9, 0x00, 0x00, 0xe2, 0x02, 0x59, 0x9c}};
// Bytes in the buffer given to avio_alloc_context, which libavformat fills through ReadPacket.
constexpr int kIoBufferSize = 32768;

class MpegAudioDecoder;

class DecoderInputPin final : public D_CBasePin {
public:
    DecoderInputPin(D_CBaseFilter *filter, MpegAudioDecoder *decoder)
        : D_CBasePin("decoder input", filter, nullptr, u"Input", PINDIR_INPUT), m_Decoder(decoder) {}
    // Any byte stream is accepted by major type alone; whether it holds MPEG audio is decided in
    // CompleteConnect by opening it.
    HRESULT CheckMediaType(const D_CMediaType *pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CompleteConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;

private:
    MpegAudioDecoder *m_Decoder;
};

class DecoderOutputPin final : public D_CBaseOutputPin {
public:
    DecoderOutputPin(D_CBaseFilter *filter, MpegAudioDecoder *decoder)
        : D_CBaseOutputPin("decoder output", filter, nullptr, u"Output"), m_Decoder(decoder) {}
    HRESULT CheckMediaType(const D_CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, D_CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

private:
    MpegAudioDecoder *m_Decoder;
};

class MpegAudioDecoder final : public D_CBaseFilter {
public:
    MpegAudioDecoder()
        : D_CBaseFilter("MPEG audio decoder", nullptr, kDecoderClsid), m_In(this, this), m_Out(this, this) {}

    int GetPinCount() override { return 2; }
    IPin *GetPin(int n) override {
        if (n == 0) return &m_In;
        if (n == 1) return &m_Out;
        return nullptr;
    }

    // m_Quit is set before the output pin goes inactive, so a delivery that fails after that
    // counts as Quiet and the thread ends without EC_ERRORABORT. The join then waits for Stream to
    // return.
    HRESULT Stop() override {
        D_CBaseFilter::Stop();
        m_Quit = true;
        if (m_Out.IsConnected()) m_Out.Inactive();
        if (m_Thread.joinable()) m_Thread.join();
        return S_OK;
    }
    HRESULT Pause() override {
        // Only a stopped filter with a connected output and an opened stream starts streaming; in
        // any other case Pause just changes the base state.
        if (IsStopped() && m_Out.IsConnected() && m_Format) {
            const HRESULT hr = m_Out.Active();
            if (FAILED(hr)) {
                // No stream will come: whoever waits for its end hears why.
                Abort(hr);
                return hr;
            }
            // A thread left from an earlier run that ended on its own is joined before the handle
            // is reused, since assigning to a joinable std::thread terminates the program.
            if (m_Thread.joinable()) m_Thread.join();
            m_Quit = false;
            D_CBaseFilter::Pause();
            m_Thread = std::thread([this] { Stream(); });
            return S_OK;
        }
        return D_CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME tStart) override {
        // From stopped, Run goes through Pause first, so the output pin is active and the
        // streaming thread exists before running.
        if (IsStopped()) {
            const HRESULT hr = Pause();
            if (FAILED(hr)) return hr;
        }
        return D_CBaseFilter::Run(tStart);
    }

    // Opens the stream behind the reader; false when it holds no MPEG audio.
    bool Open(IAsyncReader *reader) {
        // Closing first lets a reconnect drop the previous reader and contexts. Every failure
        // below goes through Fail, which closes again, so a false return leaves nothing open.
        Close();
        FF.av_log_set_level(AV_LOG_QUIET);
        LONGLONG available = 0;
        // A reader whose Length fails or reports an empty stream is refused before any reference
        // is taken.
        if (reader->Length(&m_Length, &available) != S_OK || m_Length <= 0) return false;
        m_Reader = reader;
        // The decoder keeps its own reference, because CompleteConnect releases the one it queried
        // right after this returns.
        m_Reader->AddRef();
        m_Position = 0;
        uint8_t *buffer = static_cast<uint8_t *>(FF.av_malloc(kIoBufferSize));
        if (!buffer) return Fail();
        // Read-only I/O (write flag 0) with this decoder as opaque, so ReadPacket and SeekStream
        // serve libavformat from m_Position.
        m_Io = FF.avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, SeekStream);
        if (!m_Io) {
            // Until the context exists the buffer is owned here; after that, Close frees it
            // through m_Io->buffer.
            FF.av_free(buffer);
            return Fail();
        }
        m_Format = FF.avformat_alloc_context();
        if (!m_Format) return Fail();
        m_Format->pb = m_Io;
        // The custom-I/O flag keeps avformat_close_input from freeing m_Io, which Close frees
        // itself.
        m_Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (FF.avformat_open_input(&m_Format, nullptr, nullptr, nullptr) < 0) {
            m_Format = nullptr; // freed by the failed open
            return Fail();
        }
        if (FF.avformat_find_stream_info(m_Format, nullptr) < 0) return Fail();
        const AVCodec *codec = nullptr;
        // Gives a stream index or a negative error, and sets codec to the decoder it chose.
        m_Stream = FF.av_find_best_stream(m_Format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_Stream < 0 || !codec) return Fail();
        const AVCodecID id = codec->id;
        // Only MPEG audio layers I, II and III are accepted, even when libavformat finds another
        // audio stream.
        if (id != AV_CODEC_ID_MP1 && id != AV_CODEC_ID_MP2 && id != AV_CODEC_ID_MP3) return Fail();
        m_Codec = FF.avcodec_alloc_context3(codec);
        if (!m_Codec ||
            FF.avcodec_parameters_to_context(m_Codec, m_Format->streams[m_Stream]->codecpar) < 0 ||
            FF.avcodec_open2(m_Codec, codec, nullptr) < 0)
            return Fail();
        const int channels = m_Codec->ch_layout.nb_channels;
        // Only mono or stereo with a positive rate pass. The converter then changes only the
        // sample format, to interleaved signed 16-bit, and keeps layout and rate.
        if (channels < 1 || channels > 2 || m_Codec->sample_rate <= 0) return Fail();
        if (FF.swr_alloc_set_opts2(&m_Convert, &m_Codec->ch_layout, AV_SAMPLE_FMT_S16, m_Codec->sample_rate,
                                   &m_Codec->ch_layout, m_Codec->sample_fmt, m_Codec->sample_rate, 0,
                                   nullptr) < 0 ||
            FF.swr_init(m_Convert) < 0)
            return Fail();
        // The output format follows from the decoded one: 44100 Hz stereo gives a block of 2 × 2 =
        // 4 bytes and 44100 × 4 = 176400 bytes a second.
        m_Wave = WAVEFORMATEX{};
        m_Wave.wFormatTag = WAVE_FORMAT_PCM;
        m_Wave.nChannels = (WORD)channels;
        m_Wave.nSamplesPerSec = (DWORD)m_Codec->sample_rate;
        m_Wave.wBitsPerSample = 16;
        m_Wave.nBlockAlign = (WORD)(channels * 2);
        m_Wave.nAvgBytesPerSec = m_Wave.nSamplesPerSec * m_Wave.nBlockAlign;
        return true;
    }

    void Close() {
        // Each free call nulls its pointer, so Close can run any number of times, including after
        // a partial Open.
        FF.swr_free(&m_Convert);
        FF.avcodec_free_context(&m_Codec);
        if (m_Format) FF.avformat_close_input(&m_Format);
        if (m_Io) {
            // The buffer is freed through m_Io->buffer because libavformat may have replaced the
            // one given in Open.
            FF.av_freep(&m_Io->buffer);
            FF.avio_context_free(&m_Io);
        }
        if (m_Reader) m_Reader->Release();
        m_Reader = nullptr;
        m_Stream = -1;
    }

    // Fail clears m_Codec, so this holds only after an Open that returned true.
    bool IsOpen() const { return m_Codec != nullptr; }
    const WAVEFORMATEX &Wave() const { return m_Wave; }
    // The result borrows wave for its format block and owns nothing. lSampleSize is one frame,
    // such as 4 bytes for stereo.
    void DescribeOutput(AM_MEDIA_TYPE *type, const WAVEFORMATEX *wave) const {
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = MEDIASUBTYPE_PCM;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = m_Wave.nBlockAlign;
        type->formattype = FORMAT_WaveFormatEx;
        type->cbFormat = sizeof(WAVEFORMATEX);
        type->pbFormat = reinterpret_cast<BYTE *>(const_cast<WAVEFORMATEX *>(wave));
    }

protected:
    ~MpegAudioDecoder() override {
        Stop();
        Close();
    }

private:
    bool Fail() {
        Close();
        return false;
    }

    // Serves libavformat from the reader at m_Position. With 1000 bytes and m_Position 990, a
    // request for 32768 reads 10 and the next call returns AVERROR_EOF. A failed SyncRead becomes
    // an I/O error.
    static int ReadPacket(void *opaque, uint8_t *buffer, int size) {
        MpegAudioDecoder *d = static_cast<MpegAudioDecoder *>(opaque);
        const LONGLONG left = d->m_Length - d->m_Position;
        if (left <= 0) return AVERROR_EOF;
        const LONG n = (LONG)std::min<LONGLONG>(left, size);
        if (FAILED(d->m_Reader->SyncRead(d->m_Position, n, buffer))) return AVERROR(EIO);
        d->m_Position += n;
        return n;
    }

    static int64_t SeekStream(void *opaque, int64_t offset, int whence) {
        MpegAudioDecoder *d = static_cast<MpegAudioDecoder *>(opaque);
        // AVSEEK_SIZE asks for the total size instead of moving.
        if (whence & AVSEEK_SIZE) return d->m_Length;
        int64_t to;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = d->m_Position + offset;
            break;
        case SEEK_END:
            to = d->m_Length + offset;
            break;
        default:
            return -1;
        }
        // Seeking before the start or past the end fails and leaves the position as it was;
        // seeking exactly to the end is allowed.
        if (to < 0 || to > d->m_Length) return -1;
        d->m_Position = to;
        return to;
    }

    // Hands the bytes waiting in m_Pending on in buffers of the allocator's
    // size (all of them when 'all'); false when the stream is to end.
    bool Flush(bool all, int64_t *frames) {
        ALLOCATOR_PROPERTIES props{};
        // Without an allocator and its properties there is nothing to deliver in, so streaming
        // ends with an error.
        if (!m_Out.PeekAllocator() || m_Out.PeekAllocator()->GetProperties(&props) != S_OK)
            return Abort(VFW_E_NO_ALLOCATOR);
        const size_t align = m_Wave.nBlockAlign;
        // room rounds the buffer size down to whole frames: 17642 bytes with 4-byte frames gives
        // 17640. A buffer smaller than one frame gives 0 and ends the stream.
        size_t room = (size_t)std::max<long>(props.cbBuffer, 0) / align * align;
        if (room == 0) return Abort(VFW_E_SIZENOTSET);
        size_t offset = 0;
        // Without 'all', a tail shorter than room stays pending for the next call; with 'all' it
        // goes out in a last, shorter sample.
        while (m_Pending.size() - offset >= room || (all && offset < m_Pending.size())) {
            const size_t n = std::min(room, m_Pending.size() - offset);
            IMediaSample *sample = nullptr;
            HRESULT hr = m_Out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            // A failure while stopping or flushing ends quietly, and anything else is reported as
            // EC_ERRORABORT. Either way, false ends the loop in Stream.
            if (FAILED(hr)) return Quiet(hr) ? false : Abort(hr);
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, m_Pending.data() + offset, n);
            sample->SetActualDataLength((LONG)n);
            const int64_t count = (int64_t)(n / align);
            // Times are in 100 ns units counted from the first frame: at 44100 Hz, frames 44100 to
            // 48510 give 10000000 to 11000000.
            REFERENCE_TIME start = *frames * 10000000 / m_Wave.nSamplesPerSec;
            REFERENCE_TIME end = (*frames + count) * 10000000 / m_Wave.nSamplesPerSec;
            sample->SetTime(&start, &end);
            hr = m_Out.Deliver(sample);
            sample->Release();
            // Any result but S_OK, including S_FALSE from downstream, stops delivery; the sample
            // reference is dropped first either way.
            if (hr != S_OK) return Quiet(hr) ? false : Abort(hr);
            *frames += count;
            offset += n;
        }
        // Only what was delivered is removed; the undelivered tail moves to the front.
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + (ptrdiff_t)offset);
        return true;
    }

    // A delivery that failed because the graph is stopping or flushing ends
    // the stream without an error.
    bool Quiet(HRESULT hr) const {
        return m_Quit || hr == S_FALSE || hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED;
    }

    bool Abort(HRESULT hr) {
        // Posts EC_ERRORABORT with the cause as its first parameter, and returns false so callers
        // can end streaming in one expression.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return false;
    }

    // Appends the frames the codec has ready; false on a failed conversion.
    bool Drain(AVFrame *frame, int64_t *decoded) {
        // Each decoded frame grows m_Pending by its sample count times the block size, is
        // converted straight into it, and is then cut to what swr_convert actually wrote. For
        // example, 1152 stereo samples reserve 4608 bytes.
        while (FF.avcodec_receive_frame(m_Codec, frame) == 0) {
            const size_t start = m_Pending.size();
            m_Pending.resize(start + (size_t)frame->nb_samples * m_Wave.nBlockAlign);
            uint8_t *out = m_Pending.data() + start;
            const int got = FF.swr_convert(m_Convert, &out, frame->nb_samples,
                                           (const uint8_t **)frame->extended_data, frame->nb_samples);
            FF.av_frame_unref(frame);
            if (got < 0) return false;
            m_Pending.resize(start + (size_t)got * m_Wave.nBlockAlign);
            *decoded += got;
        }
        return true;
    }

    void Stream() {
        // A second or later run starts over: the demuxer seeks back to time 0 and the codec drops
        // what it buffered, so every run plays from the start.
        if (m_Streamed) {
            FF.av_seek_frame(m_Format, m_Stream, 0, AVSEEK_FLAG_BACKWARD);
            FF.avcodec_flush_buffers(m_Codec);
        }
        m_Streamed = true;
        m_Pending.clear();
        // libavformat's duration is in microseconds, so multiplying by 10 gives 100 ns units. An
        // unknown duration gives the largest 64-bit time as the segment stop.
        m_Out.DeliverNewSegment(0, m_Format->duration > 0 ? m_Format->duration * 10 : 0x7FFFFFFFFFFFFFFF,
                                1.0);
        AVPacket *packet = FF.av_packet_alloc();
        AVFrame *frame = FF.av_frame_alloc();
        int64_t frames = 0, decoded = 0, damaged = 0;
        bool going = packet && frame;
        // Without a packet or a frame, the stream ends with an error and the loop below never
        // runs; both free calls at the end accept null.
        if (!going) Abort(E_OUTOFMEMORY);
        while (going && !m_Quit) {
            const int read = FF.av_read_frame(m_Format, packet);
            if (read < 0) break; // the end, or data that cannot be read any further
            if (packet->stream_index == m_Stream) {
                // A packet the codec refuses counts as damaged and is skipped, and decoding goes
                // on with the next one.
                if (FF.avcodec_send_packet(m_Codec, packet) < 0) damaged++;
                if (!Drain(frame, &decoded)) going = Abort(E_FAIL);
            }
            FF.av_packet_unref(packet);
            // Only whole buffers go out here; the rest waits for more data or the final flush.
            if (going) going = Flush(false, &frames);
        }
        // After a stop nothing more is sent: no drain and no end-of-stream.
        if (going && !m_Quit) {
            // A null packet puts the codec into draining mode, so Drain collects the frames it
            // still held back.
            FF.avcodec_send_packet(m_Codec, nullptr);
            going = Drain(frame, &decoded) ? Flush(true, &frames) : Abort(E_FAIL);
            // A stream in which some packets failed and not one sample decoded is reported as an
            // invalid file instead of ending. A single decoded sample is enough to end normally.
            if (going && decoded == 0 && damaged > 0) going = Abort(VFW_E_INVALID_FILE_FORMAT);
            if (going) m_Out.DeliverEndOfStream();
        }
        FF.av_packet_free(&packet);
        FF.av_frame_free(&frame);
    }

    DecoderInputPin m_In;
    DecoderOutputPin m_Out;
    IAsyncReader *m_Reader = nullptr;
    // m_Position is the next byte ReadPacket reads, and m_Length is the size the reader's Length
    // reported.
    LONGLONG m_Length = 0, m_Position = 0;
    AVIOContext *m_Io = nullptr;
    AVFormatContext *m_Format = nullptr;
    AVCodecContext *m_Codec = nullptr;
    SwrContext *m_Convert = nullptr;
    int m_Stream = -1;
    WAVEFORMATEX m_Wave{};
    // Converted PCM not yet delivered, always a whole number of frames.
    std::vector<uint8_t> m_Pending;
    std::thread m_Thread;
    // Written by Stop and Pause on the caller's thread and read by Stream on its own thread, hence
    // atomic.
    std::atomic<bool> m_Quit{false};
    // Set by the first Stream; later runs use it to seek back before decoding.
    bool m_Streamed = false;
};

HRESULT DecoderInputPin::CheckConnect(IPin *pPin) {
    // The base checks run first. The peer must then also offer IAsyncReader, whose reference is
    // only probed and released.
    HRESULT hr = D_CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IAsyncReader *reader = nullptr;
    if (pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)) != S_OK)
        return E_NOINTERFACE;
    reader->Release();
    return S_OK;
}

HRESULT DecoderInputPin::CompleteConnect(IPin *pPin) {
    IAsyncReader *reader = nullptr;
    if (pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)) != S_OK)
        return E_NOINTERFACE;
    // Open takes its own reference, so releasing the queried one here balances it; a stream Open
    // refuses fails the connection.
    const bool opened = m_Decoder->Open(reader);
    reader->Release();
    return opened ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

HRESULT DecoderInputPin::BreakConnect() {
    // Dropping the connection closes the demuxer and codec and releases the reader.
    m_Decoder->Close();
    return S_OK;
}

HRESULT DecoderOutputPin::CheckMediaType(const D_CMediaType *pmt) {
    // Before the input is connected there is no format to match.
    if (!m_Decoder->IsOpen()) return VFW_E_NOT_CONNECTED;
    // At least the 16 bytes of a WAVEFORMATEX without cbSize are required.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat || pmt->cbFormat < 16)
        return S_FALSE;
    const WAVEFORMATEX &ours = m_Decoder->Wave();
    WAVEFORMATEX theirs{};
    // The copy is limited to the smaller of the block and the struct; nAvgBytesPerSec and cbSize
    // are not compared.
    std::memcpy(&theirs, pmt->pbFormat, std::min<size_t>(pmt->cbFormat, sizeof theirs));
    return theirs.wFormatTag == ours.wFormatTag && theirs.nChannels == ours.nChannels &&
                   theirs.nSamplesPerSec == ours.nSamplesPerSec &&
                   theirs.wBitsPerSample == ours.wBitsPerSample && theirs.nBlockAlign == ours.nBlockAlign
               ? S_OK
               : S_FALSE;
}

HRESULT DecoderOutputPin::GetMediaType(int iPosition, D_CMediaType *pmt) {
    if (!pmt) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    // The only type offered is the decoder's own format, and only once a stream is open.
    if (iPosition > 0 || !m_Decoder->IsOpen()) return VFW_S_NO_MORE_ITEMS;
    AM_MEDIA_TYPE type;
    m_Decoder->DescribeOutput(&type, &m_Decoder->Wave());
    return CopyMediaType(pmt, &type);
}

// A tenth of a second a buffer, four buffers, unless the receiver asks for
// something else.
HRESULT DecoderOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) {
    const WAVEFORMATEX &wave = m_Decoder->Wave();
    // Fields the receiver left at zero or below get defaults: 44100 Hz stereo gives 17640 bytes a
    // buffer. A rate so low that a tenth of a second is under one frame still gets one frame.
    if (pRequest->cBuffers <= 0) pRequest->cBuffers = 4;
    if (pRequest->cbBuffer <= 0)
        pRequest->cbBuffer = (long)std::max<DWORD>(wave.nAvgBytesPerSec / 10, wave.nBlockAlign);
    if (pRequest->cbAlign <= 0) pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than was asked. Less than one frame is refused, because Flush
    // needs room for at least one.
    return actual.cbBuffer >= wave.nBlockAlign ? S_OK : E_FAIL;
}

} // namespace

HRESULT MpegAudioDecoder_Create(IBaseFilter **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Without the libraries loaded the filter cannot be made, and it reports itself as not
    // registered.
    if (!FF_Load()) return REGDB_E_CLASSNOTREG;
    MpegAudioDecoder *decoder = new (std::nothrow) MpegAudioDecoder;
    *out = decoder;
    if (!decoder) return E_OUTOFMEMORY;
    // The caller receives the one reference taken here.
    decoder->AddRef();
    return S_OK;
}
