// The last decoder the converter tries: the whole MP3 file is copied into
// memory and played, as fast as the decoder runs, through a DirectShow graph
// (memory reader, the system's splitter and decoder, the sample grabber,
// the Null Renderer in place of the audio renderer); the grabber's callback
// collects the PCM, which the converter then hands out from memory.
#include "core/log.h"
#include "core/memory.h"
#include "sound/sound_convert_dshow.h"
#include "sound/sound_internal.h"
#include "sound/sound_sample_grabber.h"
#include "system/system_startup.h"
#include "win/mmreg.h"
#include "win/objbase.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Step by which the PCM buffer grows when a sample no longer fits.
constexpr int kGrowthStep = 1048576;

// The objects of one decoding, all released before the open returns.
struct DSHOW_DECODE {
    // The whole compressed file, the bytes the memory stream serves to the reader; freed with the
    // other objects once decoding ends.
    uint8_t *FileImage = nullptr;
    D_CMemStream *Stream = nullptr;
    D_CMemReader *Reader = nullptr;
    IBaseFilter *NullRenderer = nullptr;
    IGraphBuilder *Graph = nullptr;
    D_CSampleGrabber *Grabber = nullptr;
    IMediaFilter *MediaFilter = nullptr;
    IMediaControl *Control = nullptr;
    IMediaEvent *Event = nullptr;
};

// The graph is stopped before anything is released, then each COM object gives up the one
// reference held here; the stream came from plain new and is deleted. The reset lets a second call
// release nothing.
void ReleaseDecode(DSHOW_DECODE &d) {
    if (d.Control) d.Control->Stop();
    if (d.Event) d.Event->Release();
    if (d.Control) d.Control->Release();
    if (d.MediaFilter) d.MediaFilter->Release();
    if (d.NullRenderer) d.NullRenderer->Release();
    if (d.Grabber) d.Grabber->Release();
    if (d.Graph) d.Graph->Release();
    if (d.Reader) d.Reader->Release();
    delete d.Stream;
    if (d.FileImage) Memory_Free(d.FileImage);
    d = DSHOW_DECODE{};
}

// Releases the decode objects, frees any PCM and clears the converter's DirectShow state;
// returning -1 lets each failure in the open end with a single return.
int Failed(SOUND_CONVERTER *c, DSHOW_DECODE &d, const char16_t *line) {
    if (line) {
        Log_WriteUTF16(line);
        Log_WriteUTF16(u"\n");
    }
    ReleaseDecode(d);
    if (c->Dshow.Pcm) Memory_Free(c->Dshow.Pcm);
    std::memset(&c->Dshow, 0, sizeof(c->Dshow));
    return -1;
}

// The graph's renderer: the first filter with an input pin, no output pin
// and its input pin connected; one reference, or null.
IBaseFilter *FindRenderer(IGraphBuilder *graph) {
    IEnumFilters *filters = nullptr;
    if (graph->EnumFilters(&filters) != S_OK || !filters) return nullptr;
    IBaseFilter *found = nullptr, *filter = nullptr;
    // Each Next hands over one reference: the match keeps it for the caller, and every other
    // filter is released.
    while (!found && filters->Next(1, &filter, nullptr) == S_OK && filter) {
        IPin *in = DirectShow_GetFilterPin(filter, PINDIR_INPUT);
        IPin *out = DirectShow_GetFilterPin(filter, PINDIR_OUTPUT);
        IPin *upstream = nullptr;
        // Only whether the input is connected matters, so the upstream pin's reference is dropped
        // at once.
        if (in && !out && in->ConnectedTo(&upstream) == S_OK && upstream) {
            upstream->Release();
            found = filter;
        } else {
            filter->Release();
        }
        if (in) in->Release();
        if (out) out->Release();
        filter = nullptr;
    }
    filters->Release();
    return found;
}

// Disconnects the graph's renderer and connects what fed it to the Null
// Renderer; the old renderer stays in the graph, unconnected.
bool ReplaceRenderer(IGraphBuilder *graph, IBaseFilter *nullRenderer) {
    IBaseFilter *renderer = FindRenderer(graph);
    if (!renderer) return false;
    IPin *in = DirectShow_GetFilterPin(renderer, PINDIR_INPUT);
    // Only the renderer's input pin is needed, so the filter's reference goes at once.
    renderer->Release();
    if (!in) return false;
    IPin *upstream = nullptr;
    in->ConnectedTo(&upstream);
    // Both ends of the link are disconnected before the upstream pin is connected to the Null
    // Renderer's input.
    bool ok = upstream && upstream->Disconnect() == S_OK && in->Disconnect() == S_OK;
    in->Release();
    IPin *nullIn = ok ? DirectShow_GetFilterPin(nullRenderer, PINDIR_INPUT) : nullptr;
    ok = nullIn && graph->Connect(upstream, nullIn) == S_OK;
    if (nullIn) nullIn->Release();
    if (upstream) upstream->Release();
    return ok;
}

} // namespace

int IsDifferentGUID(const GUID &first, const GUID &second) {
    return std::memcmp(&first, &second, sizeof(GUID)) != 0 ? 1 : 0;
}

IPin *DirectShow_GetFilterPin(IBaseFilter *filter, int direction) {
    IEnumPins *pins = nullptr;
    // A null filter or a failed enumeration gives null.
    if (!filter || filter->EnumPins(&pins) != S_OK || !pins) return nullptr;
    IPin *pin = nullptr, *found = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
        PIN_DIRECTION d;
        // Direction is compared as an int with PIN_DIRECTION, input 0 and output 1; the first
        // match is kept and ends the loop, and every other pin is released.
        if (!found && pin->QueryDirection(&d) == S_OK && (int)d == direction) {
            found = pin;
        } else {
            pin->Release();
        }
        pin = nullptr;
        if (found) break;
    }
    pins->Release();
    return found;
}

HRESULT SoundConvert_DirectShowMP3_OnSample(IMediaSample *pSample, REFERENCE_TIME *, REFERENCE_TIME *, BOOL,
                                            void *UserData) {
    // UserData is the converter passed to SetSampleCallback. Once Pcm is null after a failed
    // growth, later samples are dropped, and the open fails when the graph completes.
    SOUND_CONVERTER_DSHOW_STATE &s = static_cast<SOUND_CONVERTER *>(UserData)->Dshow;
    if (!s.Pcm || !pSample) return 0;
    BYTE *data = nullptr;
    pSample->GetPointer(&data);
    const int length = (int)pSample->GetActualDataLength();
    if (!data || length <= 0) return 0;
    // Capacity grows in whole 1 MiB steps until the sample fits: Capacity 10,000,000, Size
    // 9,999,000 and a 4608-byte sample give 11,048,576. Above INT_MAX the growth fails.
    if ((int64_t)s.Size + length > s.Capacity) {
        int64_t capacity = s.Capacity;
        while ((int64_t)s.Size + length > capacity)
            capacity += kGrowthStep;
        uint8_t *grown =
            capacity > INT_MAX ? nullptr : (uint8_t *)Memory_Alloc((size_t)capacity, __FILE__, __LINE__);
        if (!grown) {
            Memory_Free(s.Pcm);
            s.Pcm = nullptr;
            return 0;
        }
        std::memcpy(grown, s.Pcm, (size_t)s.Size);
        Memory_Free(s.Pcm);
        s.Pcm = grown;
        s.Capacity = (int)capacity;
    }
    std::memcpy(s.Pcm + s.Size, data, (size_t)length);
    s.Size += length;
    return 0;
}

int SoundConvert_DirectShowMP3_Open(SOUND_CONVERTER *c) {
    std::memset(&c->Dshow, 0, sizeof(c->Dshow));
    DSHOW_DECODE d;
    STREAM_DATA *stream = &c->Stream;
    stream->Functions.Seek(stream->Data, 0, SEEK_END);
    const int64_t fileSize = stream->Functions.Tell(stream->Data);
    stream->Functions.Seek(stream->Data, 0, SEEK_SET);
    // The PCM buffer starts at ten times the file size as an int, so the file may be at most
    // INT_MAX / 10 bytes.
    if (fileSize <= 0 || fileSize > INT_MAX / 10) return Failed(c, d, nullptr);
    d.FileImage = (uint8_t *)Memory_Alloc((size_t)fileSize, __FILE__, __LINE__);
    if (!d.FileImage) return Failed(c, d, nullptr);
    if (stream->Functions.Read(d.FileImage, 1, (size_t)fileSize, stream->Data) != (size_t)fileSize)
        return Failed(c, d, nullptr);

    d.Stream = new (std::nothrow) D_CMemStream(d.FileImage, fileSize);
    if (!d.Stream) return Failed(c, d, u"MP3変換用 D_CMemStream の作成に失敗しました");
    AM_MEDIA_TYPE streamType{};
    streamType.majortype = MEDIATYPE_Stream;
    streamType.subtype = MEDIASUBTYPE_MPEG1Audio;
    HRESULT hr = S_OK;
    // The reader serves the file as an MPEG-1 audio stream; the AddRef is the reference
    // ReleaseDecode later gives up.
    d.Reader = new (std::nothrow) D_CMemReader(d.Stream, &streamType, &hr);
    if (d.Reader) d.Reader->AddRef();
    if (!d.Reader || FAILED(hr)) return Failed(c, d, u"MP3変換用 D_CMemReader の作成に失敗しました");
    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&d.NullRenderer))))
        return Failed(c, d, u"MP3変換用 NullRender の作成に失敗しました");
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void **>(&d.Graph))))
        return Failed(c, d, u"MP3変換用 IGraphBuilder の作成に失敗しました");
    d.Grabber = D_CSampleGrabber::CreateInstance(nullptr, &hr);
    if (!d.Grabber) return Failed(c, d, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");

    // The grabber accepts only PCM audio and is in the graph before Render builds the path from
    // the reader's output.
    AM_MEDIA_TYPE pcm{};
    pcm.majortype = MEDIATYPE_Audio;
    pcm.subtype = MEDIASUBTYPE_PCM;
    if (FAILED(d.Grabber->SetAcceptedType(&pcm)))
        return Failed(c, d, u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
    if (FAILED(d.Graph->AddFilter(d.Grabber, u"SampleGrabber")))
        return Failed(c, d, u"サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (FAILED(d.Graph->AddFilter(d.Reader, u"MemFile")))
        return Failed(c, d, u"メモリファイルフィルタのグラフへの追加に失敗しました");
    IPin *readerOut = DirectShow_GetFilterPin(d.Reader, PINDIR_OUTPUT);
    hr = readerOut ? d.Graph->Render(readerOut) : E_FAIL;
    if (readerOut) readerOut->Release();
    if (FAILED(hr)) return Failed(c, d, u"グラフの構築に失敗しました");
    // The renderer Render attached is swapped for the Null Renderer.
    if (FAILED(d.Graph->AddFilter(d.NullRenderer, u"File Renderer")))
        return Failed(c, d, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    if (!ReplaceRenderer(d.Graph, d.NullRenderer))
        return Failed(c, d, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    AM_MEDIA_TYPE connected{};
    // The grabber's connected type gives the PCM format the decoder produces.
    if (FAILED(d.Grabber->GetConnectedType(&connected)))
        return Failed(c, d, u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    WAVEFORMATEX wave{};
    // Only a WAVEFORMATEX block of at least 16 bytes is accepted; at most sizeof wave bytes are
    // copied, so a 16-byte block leaves cbSize zero.
    const bool waveFormat = !IsDifferentGUID(connected.formattype, FORMAT_WaveFormatEx) &&
                            connected.pbFormat && connected.cbFormat >= 16;
    if (waveFormat)
        std::memcpy(&wave, connected.pbFormat,
                    connected.cbFormat < sizeof wave ? connected.cbFormat : sizeof wave);
    // The format block is freed whether or not it was usable.
    FreeMediaType(connected);
    if (!waveFormat) return Failed(c, d, u"サポート外のストリームフォーマットです。");
    if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0)
        return Failed(c, d, u"サポート外のオーディオフォーマットです。");

    std::memset(&c->OutFormat, 0, sizeof(c->OutFormat));
    c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
    c->OutFormat.nChannels = wave.nChannels;
    c->OutFormat.nSamplesPerSec = wave.nSamplesPerSec;
    c->OutFormat.nBlockAlign = wave.nBlockAlign;
    // Rates come from the block: a block align of 4 at 44100 Hz gives 176400 bytes per second and,
    // over 2 channels, 16 bits per sample.
    c->OutFormat.nAvgBytesPerSec = (DWORD)wave.nBlockAlign * wave.nSamplesPerSec;
    c->OutFormat.wBitsPerSample = (WORD)(wave.nBlockAlign * 8 / wave.nChannels);
    c->OutFormat.cbSize = 0;

    if (FAILED(d.Grabber->SetSampleCallback(SoundConvert_DirectShowMP3_OnSample, c)))
        return Failed(c, d, u"コールバック関数を設定できません");
    // 5 MB of MP3 starts with a 50 MB buffer; OnSample grows it when the PCM runs longer.
    c->Dshow.Capacity = (int)fileSize * 10;
    c->Dshow.Pcm = (uint8_t *)Memory_Alloc((size_t)c->Dshow.Capacity, __FILE__, __LINE__);
    if (!c->Dshow.Pcm) return Failed(c, d, u"PCMデータを格納するメモリ領域の確保に失敗しました");

    if (FAILED(d.Graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&d.MediaFilter))))
        return Failed(c, d, u"IMediaFilter の取得に失敗しました");
    // Without a reference clock, the graph passes samples on as fast as it decodes rather than in
    // real time.
    d.MediaFilter->SetSyncSource(nullptr);
    if (FAILED(d.Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&d.Control))))
        return Failed(c, d, u"IMediaControl の取得に失敗しました");
    if (FAILED(d.Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&d.Event))))
        return Failed(c, d, u"IMediaEvent の取得に失敗しました");

    // The wait is split into 100 ms slices with the application's messages processed between them;
    // a non-zero result from System_ProcessMessages abandons the decoding.
    d.Control->Run();
    if (System_ProcessMessages() != 0) return Failed(c, d, u"MP3変換の途中でソフトが終了しました");
    for (;;) {
        long code = 0;
        if (d.Event->WaitForCompletion(100, &code) == S_OK) {
            if (code == EC_ERRORABORT) return Failed(c, d, u"MP3変換の途中でエラーが発生しました");
            // A completed graph with no Pcm means a growth in OnSample failed.
            if (code == EC_COMPLETE) {
                if (!c->Dshow.Pcm)
                    return Failed(c, d, u"PCMデータを格納するメモリ領域の再確保に失敗しました");
                break;
            }
        }
        if (System_ProcessMessages() != 0) return Failed(c, d, u"MP3変換の途中でソフトが終了しました");
    }

    // Blocks of one second are handed out; the graph and the file image are released, while the
    // decoded PCM stays in the converter.
    c->Kind = SOUND_CONVERTER_DSHOW;
    c->BlockSize = (int)c->OutFormat.nAvgBytesPerSec;
    c->Dshow.ReadPosition = 0;
    ReleaseDecode(d);
    return 0;
}

// Copies the next BlockSize bytes, or what remains, out of the decoded PCM; -1 once everything has
// been handed out.
int SoundConvert_DirectShowMP3_DecodeBlock(SOUND_CONVERTER *c) {
    SOUND_CONVERTER_DSHOW_STATE &s = c->Dshow;
    if (s.ReadPosition >= s.Size) return -1;
    int n = s.Size - s.ReadPosition;
    if (n > c->BlockSize) n = c->BlockSize;
    std::memcpy(c->Block, s.Pcm + s.ReadPosition, (size_t)n);
    c->ValidBytes = n;
    s.ReadPosition += n;
    return 0;
}

int SoundConvert_DirectShowMP3_Seek(SOUND_CONVERTER *c, int frame) {
    // The byte offset is clamped to 0..INT_MAX: frame 1000 at a block align of 4 is byte 4000. A
    // position past Size makes the next block return -1.
    const int64_t position = (int64_t)frame * c->OutFormat.nBlockAlign;
    const int clamped = position < 0 ? 0 : position > INT_MAX ? INT_MAX : (int)position;
    c->Dshow.ReadPosition = clamped;
    c->OutPosition = clamped;
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    return 0;
}

int SoundConvert_DirectShowMP3_GetTotalSize(SOUND_CONVERTER *c) {
    // Bytes of PCM decoded.
    return c->Dshow.Size;
}

int SoundConvert_DirectShowMP3_Close(SOUND_CONVERTER *c) {
    if (c->Dshow.Pcm) Memory_Free(c->Dshow.Pcm);
    std::memset(&c->Dshow, 0, sizeof(c->Dshow));
    return 0;
}
