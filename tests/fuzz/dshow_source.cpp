// Fuzz target over the DirectShow stand-in's readers of outside data: the
// memory reader's reads at any position and length, the MPEG audio decoder
// reading a pull source through it, and a file given to RenderFile (the
// source's checks of what FFmpeg found, its picture conversion and sound).
// Every graph must finish, with the end of its stream or an error, within a
// bound; a read must give exactly the bytes that lie there. The first byte of
// the input chooses the paths; the first eight also choose the reads.
#include "win/objbase.h"
#include "win/streams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A hang or a wrong read is a fault the driver must see.
void Check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "dshow_source: %s\n", what);
    std::abort();
}

void CheckReads(const uint8_t *data, size_t size) {
    D_CMemStream stream(const_cast<BYTE *>(data), (LONGLONG)size);
    std::vector<BYTE> buffer(size + 64);
    for (size_t i = 0; i + 1 < 8 && i + 1 < size; i += 2) {
        // Positions and lengths around the data's edges, some past them.
        const LONGLONG position = (LONGLONG)(data[i] * (size + 32) / 255) - 16;
        const LONG length = (LONG)(data[i + 1] * (size + 32) / 255) - 8;
        LONG read = -1;
        const HRESULT hr = stream.Read(position, length, buffer.data(), &read);
        if (position < 0 || length < 0) {
            Check(hr == E_INVALIDARG && read == 0, "a negative read was not refused");
            continue;
        }
        const LONGLONG left = position >= (LONGLONG)size ? 0 : (LONGLONG)size - position;
        const LONG want = (LONG)(left < length ? left : length);
        Check(read == want, "a read gave another count than the data holds");
        Check(hr == (want == length ? S_OK : S_FALSE), "a short read was not told");
        Check(want == 0 || std::memcmp(buffer.data(), data + position, (size_t)want) == 0,
              "a read gave other bytes");
    }
}

// Runs a graph without a clock to its end; false when it did not end.
bool RunToEnd(IGraphBuilder *graph) {
    IMediaFilter *filter = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
    filter->SetSyncSource(nullptr);
    control->Run();
    long code = 0;
    // Generous: a busy machine and a sanitizer slow every step.
    const bool ended = events->WaitForCompletion(20000, &code) == S_OK;
    control->Stop();
    events->Release();
    control->Release();
    filter->Release();
    return ended;
}

IGraphBuilder *NewGraph() {
    IGraphBuilder *graph = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void **>(&graph));
    return graph;
}

void PullSource(const uint8_t *data, size_t size) {
    IGraphBuilder *graph = NewGraph();
    if (!graph) return;
    D_CMemStream stream(const_cast<BYTE *>(data), (LONGLONG)size);
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = MEDIASUBTYPE_MPEG1Audio;
    HRESULT hr = E_FAIL;
    D_CMemReader *reader = new D_CMemReader(&stream, &type, &hr);
    reader->AddRef();
    IPin *out = nullptr;
    if (hr == S_OK && graph->AddFilter(reader, u"MemFile") == S_OK &&
        reader->FindPin(u"Output", &out) == S_OK) {
        if (graph->Render(out) == S_OK) Check(RunToEnd(graph), "a pull graph did not end");
        out->Release();
    }
    graph->Release();
    Check(reader->Release() == 0, "the graph kept the reader");
}

void FileSource(const uint8_t *data, size_t size) {
    char path[] = "/tmp/derav-fuzz-dshow-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    const bool written = write(fd, data, size) == (ssize_t)size;
    close(fd);
    IGraphBuilder *graph = written ? NewGraph() : nullptr;
    IBaseFilter *renderer = nullptr;
    if (graph && CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(&renderer)) == S_OK) {
        graph->AddFilter(renderer, u"Null");
        const std::string name(path);
        const std::u16string wide(name.begin(), name.end());
        if (SUCCEEDED(graph->RenderFile(wide.c_str(), nullptr)))
            Check(RunToEnd(graph), "a file graph did not end");
        renderer->Release();
    }
    if (graph) graph->Release();
    unlink(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A file's sound track opens the mixer: no sound device is wanted.
    static const bool quiet = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;
    (void)quiet;
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t mode = data[0];
    CheckReads(data + 1, size - 1);
    if (mode & 1) PullSource(data + 1, size - 1);
    if (mode & 2) FileSource(data + 1, size - 1);
    return 0;
}
