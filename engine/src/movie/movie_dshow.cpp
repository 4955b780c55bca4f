// The DirectShow movie player: a filter graph that ends in the engine's own
// renderer, built for a movie file (or for a temporary copy of a file that
// DirectShow cannot open by its path, such as an archive member), and the
// per-update hand-over of the renderer's newest picture.
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "file/directfile.h"
#include "file/fileaccess.h"
#include "graphics/graph.h"
#include "movie/movie.h"
#include "movie/movie_render.h"
#include "win/dshow.h"
#include "win/fileapi.h"
#include "win/objbase.h"
#include "win/winbase.h"

#include <cstring>
#include <mutex>

namespace {

constexpr size_t kCopyPiece = 1048576;
// How long an open or a seek waits for the graph's picture: a decoder on a
// busy machine, not a damaged file (whose stream ends), takes this long.
constexpr LONG kPictureWaitMs = 10000;
constexpr int kPathBytes = (int)sizeof(((MOVIE_HANDLE_DATA *)nullptr)->FilePath);
constexpr int kMessageUnits = 512 / sizeof(DR_WCHAR);

template <typename T> void ReleaseInterface(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

void CopyText(DR_WCHAR *to, size_t units, const DR_WCHAR *from) {
    size_t n = 0;
    if (from)
        while (n + 1 < units && from[n])
            to[n] = from[n], n++;
    to[n] = 0;
}

void AppendText(DR_WCHAR *to, size_t units, const DR_WCHAR *from) {
    size_t at = 0;
    while (at < units && to[at])
        at++;
    if (at < units) CopyText(to + at, units - at, from);
}

// Describes the renderer's RGB frame in the movie's FrameImage.
void DescribeRGBFrame(MOVIE_HANDLE_DATA *m, D_CMovieRender *r) {
    BASEIMAGE &image = m->FrameImage;
    if (r->SubtypeKind == MOVIE_SUBTYPE_RGB24)
        CreateFullColorData(&image.ColorData);
    else if (r->SubtypeKind == MOVIE_SUBTYPE_RGB32 && m->OpenSettings.UseSourceAlpha)
        CreateARGB8ColorData(&image.ColorData);
    else
        CreateXRGB8ColorData(&image.ColorData);
    image.Width = r->FrameWidth;
    image.Height = r->FrameHeight;
    image.Pitch = r->FramePitch;
    image.GraphData = r->RGBBuffer;
    image.MipMapCount = 0;
    image.GraphDataCount = 0;
    m->FrameImagePixelsNotOwned = 1;
    m->CurrentImage = &image;
}

// Copies the file through the engine's file access (which also reads archive
// members) into a new temporary file named in m->FilePath. Every piece must be
// read and written whole; a short copy is no movie.
bool CopyToTemporaryFile(MOVIE_HANDLE_DATA *m, const DR_WCHAR *filePath) {
    DR_FILE_HANDLE file = File_Open(filePath, 0, 1, 0);
    if (!file) return false;
    File_Seek(file, 0, SEEK_END);
    const int64_t size = File_Tell(file);
    File_Seek(file, 0, SEEK_SET);
    void *buffer = size >= 0 ? DR_ALLOC(kCopyPiece) : nullptr;
    if (!buffer) {
        File_Close(file);
        return false;
    }
    HANDLE out = CreateTemporaryFile(m->FilePath, kPathBytes);
    if (!out) {
        File_Close(file);
        DR_FREE(buffer);
        return false;
    }
    m->TempFileUsed = 1;
    int64_t written = 0;
    while (written < size) {
        const size_t piece =
            (size_t)(size - written < (int64_t)kCopyPiece ? size - written : (int64_t)kCopyPiece);
        if (File_Read(buffer, piece, 1, file) != 1) break;
        DWORD done = 0;
        if (!WriteFile(out, buffer, (DWORD)piece, &done, nullptr) || done != piece) break;
        written += (int64_t)piece;
    }
    File_Close(file);
    CloseHandle(out);
    DR_FREE(buffer);
    return written == size;
}

} // namespace

int Movie_DirectShow_Open(MOVIE_HANDLE_DATA *movie, const MOVIE_OPEN_SETTINGS *, const DR_WCHAR *filePath,
                          int *width, int *height, int mode, int ASyncThread) {
    movie->TempFileUsed = 0;
    return Movie_DirectShow_BuildGraph(movie, filePath, width, height, mode, ASyncThread) == -1 ? -1 : 0;
}

int Movie_DirectShow_BuildGraph(MOVIE_HANDLE_DATA *m, const DR_WCHAR *filePath, int *width, int *height, int,
                                int ASyncThread) {
    DR_WCHAR message[kMessageUnits];
    m->FrameImage.GraphData = nullptr;
    m->CallbackCalled = 0;
    HRESULT hr = WinAPI_CoCreateInstance_ASync(
        CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
        reinterpret_cast<void **>(&m->GraphBuilder), ASyncThread);
    if (FAILED(hr) || !m->GraphBuilder) {
        m->GraphBuilder = nullptr;
        CopyText(message, kMessageUnits, u"CoCreateInstance Error : CLSID_FilterGraph\n");
        goto failed;
    }
    {
        HRESULT made = S_OK;
        m->Renderer = D_CMovieRender::CreateInstance(nullptr, &made);
        if (!m->Renderer || m->GraphBuilder->AddFilter(m->Renderer, u"MovieRenderer") != S_OK) {
            if (m->Renderer) {
                // Never added: the movie holds the only reference.
                m->Renderer->AddRef();
                m->Renderer->Release();
            }
            m->Renderer = nullptr;
            CopyText(message, kMessageUnits, u"Could not add renderer filter to graph!\n");
            goto failed;
        }
    }
    if (m->GraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&m->BasicAudio)) != S_OK) {
        CopyText(message, kMessageUnits, u"QueryInterface Error : IID_IBasicAudio\n");
        goto failed;
    }
    if (m->GraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&m->MediaControl)) !=
        S_OK) {
        CopyText(message, kMessageUnits, u"QueryInterface Error : IID_IMediaControl\n");
        goto failed;
    }
    if (m->GraphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&m->MediaSeeking)) !=
        S_OK) {
        CopyText(message, kMessageUnits, u"QueryInterface Error : IID_IMediaSeeking\n");
        goto failed;
    }
    CopyText(m->FilePath, sizeof m->FilePath / sizeof m->FilePath[0], filePath);
    for (DR_WCHAR *c = m->FilePath; *c; c++)
        if (*c == u'/') *c = u'\\';
    if (m->GraphBuilder->RenderFile(m->FilePath, nullptr) != S_OK) {
        CopyText(message, kMessageUnits, u"Movie File Open Error : ");
        AppendText(message, kMessageUnits, filePath);
        AppendText(message, kMessageUnits, u"\n");
        if (m->TempFileUsed == 1) goto failed;
        if (!CopyToTemporaryFile(m, filePath)) {
            // A copy that could not be made whole is no use to anyone.
            if (m->TempFileUsed) {
                DeleteFileW(m->FilePath);
                m->TempFileUsed = 0;
            }
            goto failed;
        }
        if (m->GraphBuilder->RenderFile(m->FilePath, nullptr) != S_OK) {
            DeleteFileW(m->FilePath);
            m->TempFileUsed = 0;
            goto failed;
        }
    }
    m->MediaSeeking->GetDuration(&m->Duration);
    if (m->Duration == 0) m->Duration = 166666;
    m->MediaSeeking->GetStopPosition(&m->StopPosition);
    // A stopped movie shows its first picture: the graph is paused, which
    // has the renderer take the first picture and hold it.
    Movie_DirectShow_Pause(m);
    Movie_DirectShow_WaitForPicture(m);
    {
        std::lock_guard<std::mutex> lock(m->Renderer->FrameLock);
        DescribeRGBFrame(m, m->Renderer);
        if (width) *width = m->Renderer->FrameWidth;
        if (height) *height = m->Renderer->FrameHeight;
    }
    return 0;

failed:
    ReleaseInterface(m->GraphBuilder);
    ReleaseInterface(m->MediaControl);
    ReleaseInterface(m->MediaSeeking);
    ReleaseInterface(m->BasicAudio);
    // The renderer went with the graph.
    m->Renderer = nullptr;
    Log_WriteWide(message);
    return -1;
}

int Movie_DirectShow_Pause(MOVIE_HANDLE_DATA *m) {
    if (!m->MediaControl) return -1;
    m->MediaControl->Pause();
    return 0;
}

int Movie_DirectShow_WaitForPicture(MOVIE_HANDLE_DATA *m) {
    if (!m->MediaControl) return -1;
    OAFilterState state;
    return m->MediaControl->GetState(kPictureWaitMs, &state) == S_OK ? 0 : -1;
}

int Movie_DirectShow_Play(MOVIE_HANDLE_DATA *m, int, int) {
    if (m->MediaControl) m->MediaControl->Run();
    return 0;
}

int Movie_DirectShow_Release(MOVIE_HANDLE_DATA *m) {
    if (m->TempFileUsed == 1) {
        DeleteFileW(m->FilePath);
        m->TempFileUsed = 0;
    }
    ReleaseInterface(m->BasicAudio);
    ReleaseInterface(m->MediaSeeking);
    ReleaseInterface(m->MediaControl);
    ReleaseInterface(m->GraphBuilder);
    m->Renderer = nullptr;
    // The renderer's buffers went with it.
    if (m->FrameImagePixelsNotOwned) m->FrameImage.GraphData = nullptr;
    return 0;
}

int Movie_DirectShow_WritePlaneGraphs(MOVIE_HANDLE_DATA *m) {
    D_CMovieRender *r = m->Renderer;
    if (!r) return -1;
    std::unique_lock<std::mutex> lock(r->FrameLock);
    if (!r->YPlane || !r->UVPlane) return -1;
    if (!m->PlaneGraphsPending) return 0;
    m->PlaneGraphsPending = 0;
    const int y = Movie_SendPlaneGraph(m->YGraphHandle, r->YWidth, r->YHeight, r->YPitch, r->YPlane, 1);
    const int uv = Movie_SendPlaneGraph(m->UVGraphHandle, r->UVWidth, r->UVHeight, r->UVPitch, r->UVPlane, 2);
    return y == 0 && uv == 0 ? 0 : -1;
}

namespace {

// Takes the picture the renderer got since the last update, if any.
void TakeNewFrame(MOVIE_HANDLE_DATA *m) {
    D_CMovieRender *r = m->Renderer;
    if (!r) return;
    std::unique_lock<std::mutex> lock(r->FrameLock);
    if (!r->NewFrame) return;
    m->FrameUpdated = 1;
    r->NewFrame = 0;
    if (!m->FrameCallback) return;
    if (r->RGBBuffer) {
        DescribeRGBFrame(m, r);
        m->FrameCallback(m, m->FrameCallbackParam);
    } else if (r->YPlane) {
        Movie_MakePlaneGraph(&m->YGraphHandle, r->YWidth, r->YHeight, 1);
        Movie_MakePlaneGraph(&m->UVGraphHandle, r->UVWidth, r->UVHeight, 2);
        m->PlaneGraphsPending = 1;
        m->FrameCallback(m, m->FrameCallbackParam);
    }
}

} // namespace

int Movie_DirectShow_UpdateFrame(MOVIE_HANDLE_DATA *m, int) {
    TakeNewFrame(m);
    if (m->MediaSeeking && m->MediaControl) {
        LONGLONG now = 0;
        m->MediaSeeking->GetCurrentPosition(&now);
        if (now >= m->StopPosition) {
            if (m->PlayType & 2) {
                LONGLONG zero = 0;
                m->MediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning);
                m->MediaControl->Run();
            } else {
                m->MediaControl->Pause();
                m->Playing = 0;
                m->Paused = 1;
                // The graph counts the last picture once the renderer has
                // taken it, which may be while it is still being copied;
                // the pause waits for the copy, and a program that stops
                // here has then seen that picture.
                TakeNewFrame(m);
            }
        }
    }
    return 0;
}
