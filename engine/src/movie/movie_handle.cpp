// Movie handles: opening a movie from a file or a memory image, advancing a
// Theora movie by its clock, pausing and resuming every movie with the main
// window, and releasing what a movie owns.
#include "movie/movie.h"

#include "core/clib.h"
#include "core/log.h"
#include "core/memory.h"
#include "derav/core.h"
#include "derav/sound.h"
#include "file/fileaccess.h"
#include "file/stream.h"
#include "movie/movie_render.h"
#include "movie/theora.h"
#include "win/dshow.h"
#include "sound/sound_internal.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Pictures a Theora movie's decode thread keeps ready around the one shown:
// twenty, which carry a movie over a long stall of the thread that draws it.
constexpr int kTheoraStockPictures = 20;

int g_movieInitialized = 0;
MOVIE_OPEN_SETTINGS g_openSettings = {0, 0, 0};
MOVIE_CLOCK g_clock = nullptr;

uint64_t Now() {
    return g_clock ? g_clock() : GetMicrosecondCount();
}

// a * b / divisor without overflow of the product.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t divisor) {
    uint32_t product[4];
    CLib_umul128(&a, &b, product);
    uint64_t quotient;
    CLib_udiv128(product, &divisor, &quotient);
    return quotient;
}

void CloseStream(MOVIE_HANDLE_DATA *m) {
    if (!m->StreamData) return;
    if (m->StreamIsMemory)
        MemStream_Close(static_cast<MEMSTREAM *>(m->StreamData));
    else
        File_Close((DR_FILE_HANDLE)(uintptr_t)m->StreamData);
    m->StreamData = nullptr;
}

// One pass of a Theora movie's pictures, in microseconds.
uint64_t TheoraLoopUs(MOVIE_HANDLE_DATA *m) {
    THEORA_MOVIE_INFO info;
    Theora_GetInfo(m->TheoraDecoder, &info);
    const uint64_t us = (uint64_t)(int64_t)CLib_dtoi(1000000.0 / m->FrameRate * info.TotalFrame);
    return us ? us : 1;
}

// Puts a Theora movie's sound at the place of its movie time (PlayTime) and,
// when 'play' is set, plays it from there: after a seek, a change of rate
// or a pause the sound goes on in step with the picture. A sound not longer
// than the picture starts over with each pass of a looping movie; a longer
// one loops by itself.
void PlaceTheoraSound(MOVIE_HANDLE_DATA *m, bool play) {
    if (m->SoundHandle == -1 || m->SoundFrequency <= 0) return;
    uint64_t t = m->PlayTime;
    const bool loop = (m->PlayType & 2) != 0;
    const uint64_t soundUs = m->SoundLengthMs > 0 ? (uint64_t)m->SoundLengthMs * 1000 : 0;
    if (loop && m->SoundLonger != 1)
        t %= TheoraLoopUs(m);
    else if (loop && soundUs)
        t %= soundUs;
    if (t >= soundUs) {
        // Its sound is over; the picture goes on alone.
        StopSoundHandle(m->SoundHandle);
        return;
    }
    Sound_SetFrame(m->SoundHandle, (int)MulDiv(t, (uint64_t)m->SoundFrequency, 1000000));
    if (play) PlaySoundHandle(m->SoundHandle, m->SoundLonger == 1 ? m->PlayType : 1, 0);
}

// Starts a stopped or paused Theora movie as resume does: the clock from now,
// the position from the start of the picture shown, the sound from the same
// place. Whole passes of a looping movie are kept, as is a position past the
// last picture while a longer sound plays on, so that the sound keeps its
// place.
void StartTheora(MOVIE_HANDLE_DATA *m) {
    m->PrevClock = Now();
    const uint64_t start =
        (uint64_t)(int64_t)CLib_dtoi(1000000.0 / m->FrameRate * Theora_GetCurrentFrame(m->TheoraDecoder));
    const uint64_t loopUs = TheoraLoopUs(m);
    if (m->PlayType & 2)
        m->PlayTime = m->PlayTime / loopUs * loopUs + start;
    else if (m->PlayTime < loopUs)
        m->PlayTime = start;
    PlaceTheoraSound(m, true);
}

void Resume(MOVIE_HANDLE_DATA *m) {
    m->FrameUpdated = 0;
    m->Paused = 0;
    m->PlayType = m->PlayType ? m->PlayType : 1;
    m->Playing = 1;
    if (m->UseTheora)
        StartTheora(m);
    else
        Movie_DirectShow_Play(m, m->PlayType, 1);
}

void PauseTheora(MOVIE_HANDLE_DATA *m) {
    if (m->SoundHandle != -1) StopSoundHandle(m->SoundHandle);
    Movie_UpdateFrame(m->Header.Handle, 0);
    m->Paused = 1;
}

} // namespace

int Movie_Initialize(void) {
    if (g_movieInitialized) return -1;
    Handle_InitializeType(DR_HANDLE_TYPE_MOVIE, sizeof(MOVIE_HANDLE_DATA), 100, Movie_InitHandleCallback,
                          Movie_DeleteHandleCallback, u"Movie");
    g_movieInitialized = 1;
    return 0;
}

int Movie_Terminate(void) {
    if (!g_movieInitialized) return -1;
    Handle_TerminateType(DR_HANDLE_TYPE_MOVIE);
    g_movieInitialized = 0;
    return 0;
}

void Movie_SetClock(MOVIE_CLOCK clock) {
    g_clock = clock;
}

int Movie_SetOpenSettings(int alphaInRightHalf, int useSourceAlpha, int reserved) {
    g_openSettings = MOVIE_OPEN_SETTINGS{alphaInRightHalf, useSourceAlpha, reserved};
    return 0;
}

void Movie_InitOpenSettingsFromCurrent(MOVIE_OPEN_SETTINGS *settings) {
    *settings = g_openSettings;
}

MOVIE_HANDLE_DATA *Movie_GetHandleData(int movieHandle) {
    if (!g_movieInitialized) return nullptr;
    HANDLE_HEADER *header = nullptr;
    HANDLE_TYPE_RECORD *type = Handle_CheckValid(movieHandle, &header);
    if (!type || type != &HandleManageArray[DR_HANDLE_TYPE_MOVIE] || header->ASyncLoadCount != 0)
        return nullptr;
    return reinterpret_cast<MOVIE_HANDLE_DATA *>(header);
}

int Movie_InitHandleCallback(HANDLE_HEADER *header) {
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(header);
    m->YGraphHandle = m->UVGraphHandle = -1;
    m->SoundHandle = -1;
    return 0;
}

int Movie_DeleteHandleCallback(HANDLE_HEADER *header) {
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(header);
    if (m->YGraphHandle >= 0) DeleteAnyHandle(m->YGraphHandle);
    if (m->UVGraphHandle >= 0) DeleteAnyHandle(m->UVGraphHandle);
    m->YGraphHandle = m->UVGraphHandle = -1;
    Movie_DirectShow_Release(m);
    if (m->TheoraDecoder) Theora_Close(m->TheoraDecoder);
    CloseStream(m);
    if (m->SoundHandle != -1) DeleteAnyHandle(m->SoundHandle);
    m->SoundHandle = -1;
    m->TheoraDecoder = nullptr;
    m->UseTheora = 0;
    if (m->FrameImage.GraphData && !m->FrameImagePixelsNotOwned) DR_FREE(m->FrameImage.GraphData);
    m->FrameImage.GraphData = nullptr;
    if (m->PlanePicture.GraphData) ReleaseBaseImage(&m->PlanePicture);
    m->PlanePicture.GraphData = nullptr;
    return 0;
}

int Movie_Open(const MOVIE_OPEN_SETTINGS *settings, const DR_WCHAR *filePath, const void *fileImage,
               int fileImageSize, int *width, int *height, int mode, int ASyncThread) {
    if (!g_movieInitialized) return -1;
    const int handle = Handle_Create(DR_HANDLE_TYPE_MOVIE, ASyncThread, -1);
    if (handle == -1) return -1;
    HANDLE_HEADER *header = nullptr;
    Handle_CheckValid(handle, &header);
    MOVIE_HANDLE_DATA *m = reinterpret_cast<MOVIE_HANDLE_DATA *>(header);
    m->OpenSettings = *settings;

    const STREAM_FUNCTIONS *functions = nullptr;
    if (filePath) {
        DR_FILE_HANDLE file = File_Open(filePath, 0, 1, 0);
        if (file) {
            m->StreamData = reinterpret_cast<void *>((uintptr_t)file);
            functions = File_GetStreamFunctions();
        }
        m->StreamIsMemory = 0;
    } else if (fileImage && fileImageSize > 0) {
        m->StreamData = MemStream_Open(fileImage, (size_t)fileImageSize);
        functions = File_GetMemStreamFunctions();
        m->StreamIsMemory = 1;
    }
    if (m->StreamData) {
        m->TheoraDecoder = Theora_Open(functions, m->StreamData, kTheoraStockPictures,
                                       m->OpenSettings.Reserved, 0, ASyncThread);
        if (!m->TheoraDecoder) CloseStream(m);
    }
    if (!m->TheoraDecoder) {
        // A memory image is never tried with DirectShow, which plays files.
        const bool failed =
            !filePath || Movie_DirectShow_Open(m, settings, filePath, width, height, mode, ASyncThread) == -1;
        if (failed) {
            Log_WriteUTF16(filePath ? u"ムービーファイルオープン処理時にエラーが発生しました\n"
                                    : u"ムービーファイルオープン処理時に失敗しました\n");
            if (ASyncThread) Handle_DecrementASyncCount(handle);
            Handle_Delete(handle);
            return -1;
        }
        m->Width = m->FrameImage.Width;
        m->Height = m->FrameImage.Height;
        if (width) *width = m->Width;
        if (height) *height = m->Height;
        m->CurrentImage = &m->FrameImage;
        m->FrameUpdated = 0;
        m->Paused = 1;
        m->Playing = 0;
        m->PlayType = 1;
        if (ASyncThread) Handle_DecrementASyncCount(handle);
        return handle;
    }

    THEORA_MOVIE_INFO info;
    Theora_GetInfo(m->TheoraDecoder, &info);
    m->Width = info.Width;
    m->Height = info.Height;
    if (width) *width = info.Width;
    if (height) *height = info.Height;
    m->FrameRate = info.FrameRate;
    m->MovieLengthMs = CLib_dtoi(1000.0 / info.FrameRate * info.TotalFrame);

    SOUND_LOAD_SETTINGS sound;
    Sound_InitLoadSettingsFromCurrent(&sound);
    sound.KeepOnDeleteAll = 1;
    sound.AltVorbis = 1;
    sound.SkipFlags = -3; // Ogg Vorbis only
    sound.DataType = filePath ? 3 : 2;
    m->SoundHandle = filePath ? LoadSoundMemFromFileWithSettings(&sound, filePath, 1, -1, 0, ASyncThread)
                              : LoadSoundMemByMemImageWithSettings(&sound, 1, -1, fileImage, fileImageSize, 1,
                                                                   -1, 0, ASyncThread);
    if (m->SoundHandle < 0) m->SoundHandle = -1;
    m->SoundLengthMs = m->SoundHandle == -1 ? -1 : GetSoundHandleLengthMs(m->SoundHandle);
    m->SoundFrequency = m->SoundHandle == -1 ? -1 : GetSoundHandleFrequency(m->SoundHandle);
    m->PlayRate = 1.0;
    m->UseTheora = 1;
    m->SoundLonger = m->SoundLengthMs > m->MovieLengthMs;
    m->CurrentImage = Theora_GetBaseImage(m->TheoraDecoder);
    m->PictureKind = 0;

    m->FrameUpdated = 0;
    m->Paused = 1;
    m->Playing = 0;
    m->PlayType = 1;
    if (ASyncThread) Handle_DecrementASyncCount(handle);
    return handle;
}

int Movie_DeleteHandle(int movieHandle) {
    if (!Movie_GetHandleData(movieHandle)) return -1;
    return Handle_Delete(movieHandle);
}

int Movie_SetFrameCallback(int movieHandle, MOVIE_FRAME_CALLBACK callback, int param) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    m->FrameCallback = callback;
    m->FrameCallbackParam = param;
    return 0;
}

int Movie_UpdateFrame(int movieHandle, int) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (!m->UseTheora) return Movie_DirectShow_UpdateFrame(m, 0), 0;
    THEORA_MOVIE_INFO info;
    Theora_GetInfo(m->TheoraDecoder, &info);
    const int count = info.TotalFrame;
    if (!m->Paused) {
        const uint64_t now = Now();
        const uint64_t elapsed = now - m->PrevClock;
        if (m->PlayRate >= 0.999999999 && m->PlayRate <= 1.0000000001)
            m->PlayTime += elapsed;
        else
            m->PlayTime += MulDiv(elapsed, (uint64_t)(int64_t)CLib_dtoi(m->PlayRate * 65536), 65536);
        m->PrevClock = now;
        // Whole 64-bit frame numbers, so that a movie looping for years
        // still lands on the right picture.
        const uint64_t whole =
            MulDiv(m->PlayTime, (uint64_t)(int64_t)CLib_dtoi(m->FrameRate * 65536), 65536000000ull);
        const bool loop = (m->PlayType & 2) != 0;
        int frame;
        if (whole >= (uint64_t)count)
            frame = loop ? (int)(whole % (uint64_t)count) : count - 1;
        else
            frame = (int)whole;
        const int current = Theora_GetCurrentFrame(m->TheoraDecoder);
        if (frame != current) {
            m->FrameUpdated = 1;
            int step;
            if (frame < current) {
                step = count - current + frame;
                if (m->SoundLonger == 0 && m->SoundHandle != -1) PlaySoundHandle(m->SoundHandle, 1, 1);
            } else {
                step = frame - current;
            }
            Theora_AdvanceFrame(m->TheoraDecoder, step);
            m->LastFrameChangeMs = (int)((int64_t)now / 1000);
        } else if (frame == count - 1 && !loop) {
            if (m->SoundHandle == -1 || IsSoundHandlePlaying(m->SoundHandle) != 1) {
                m->Playing = 0;
                m->Paused = 1;
            }
        }
    }
    if (m->FrameCallback) {
        m->FrameCallback(m, m->FrameCallbackParam);
        m->CallbackCalled = 1;
    }
    return 0;
}

int Movie_PauseAll(void) {
    if (!g_movieInitialized) return -1;
    HANDLE_TYPE_RECORD *type = &HandleManageArray[DR_HANDLE_TYPE_MOVIE];
    for (int i = type->AreaMin; type->Handle && i <= type->AreaMax; i++) {
        if (!type->Handle[i]) continue;
        MOVIE_HANDLE_DATA *m = Movie_GetHandleData(type->Handle[i]->Handle);
        if (!m || m->Paused == 1) continue;
        if (m->UseTheora)
            PauseTheora(m);
        else if (Movie_DirectShow_Pause(m) >= 0)
            m->Paused = 1;
    }
    return 0;
}

int Movie_ResumeAll(void) {
    if (!g_movieInitialized) return -1;
    HANDLE_TYPE_RECORD *type = &HandleManageArray[DR_HANDLE_TYPE_MOVIE];
    for (int i = type->AreaMin; type->Handle && i <= type->AreaMax; i++) {
        if (!type->Handle[i]) continue;
        MOVIE_HANDLE_DATA *m = Movie_GetHandleData(type->Handle[i]->Handle);
        if (!m || m->Paused == 0 || m->Playing == 0) continue;
        Resume(m);
    }
    return 0;
}

int Movie_InvalidateDecodeSurface(int movieHandle) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (m->UseTheora) Theora_InvalidateYUVSurface(m->TheoraDecoder);
    // The graph's textures go with the device: the picture is written again
    // at the next draw, even when the movie stands still.
    Movie_RefreshFrameOutputs(movieHandle);
    return 0;
}

int Movie_RefreshFrameOutputs(int movieHandle) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (m->UseTheora) {
        THEORA_DECODER *d = m->TheoraDecoder;
        CRITICALSECTION_LOCK(&d->CriticalSection);
        d->RGBImageMade = d->PlaneGraphsMade = d->YUVSurfaceFrameMade = 0;
        CriticalSection_Unlock(&d->CriticalSection);
    } else if (m->Renderer) {
        // A paused or ended DirectShow movie delivers no new picture: the one
        // it holds is handed out again.
        std::lock_guard<std::mutex> lock(m->Renderer->FrameLock);
        if (m->Renderer->HasFrame) m->Renderer->NewFrame = 1;
    }
    return 0;
}

// ---- One movie ----

int Movie_Play(int movieHandle, int playType) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    m->PlayType = playType;
    if (m->Playing && !m->Paused) return 0;
    Resume(m);
    return 0;
}

int Movie_Pause(int movieHandle) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (m->Paused == 0 && m->UseTheora) PauseTheora(m);
    if (!m->UseTheora) Movie_DirectShow_Pause(m);
    m->Playing = 0;
    m->Paused = 1;
    return 0;
}

int Movie_Seek(int movieHandle, int timeMs) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (timeMs < 0) timeMs = 0;
    if (!m->UseTheora) {
        if (!m->MediaSeeking) return -1;
        LONGLONG to = (LONGLONG)timeMs * 10000;
        // A playing movie stands while the decoder reaches the sought picture
        // and plays on from it once it is there: a clock that ran on
        // meanwhile would put the movie ahead of the sought picture at once
        // (and its sound with it).
        const bool playing = m->Playing && !m->Paused;
        if (playing) Movie_DirectShow_Pause(m);
        m->MediaSeeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        // The sought picture is in the renderer when the seek returns.
        Movie_DirectShow_WaitForPicture(m);
        if (playing) Movie_DirectShow_Play(m, m->PlayType, 1);
        m->FrameUpdated = 1;
        return 0;
    }
    const int frame = CLib_dtoi((double)timeMs * m->FrameRate / 1000.0);
    Theora_SeekFrame(m->TheoraDecoder, frame);
    // The clock goes on from the start of the picture now shown, and the
    // sound from the same place.
    m->PlayTime =
        (uint64_t)(int64_t)CLib_dtoi(1000000.0 / m->FrameRate * Theora_GetCurrentFrame(m->TheoraDecoder));
    m->PrevClock = Now();
    m->FrameUpdated = 1;
    PlaceTheoraSound(m, m->Paused == 0);
    return 0;
}

int Movie_Tell(int movieHandle) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    if (!m->UseTheora) {
        // The start of the picture the renderer holds, as for Theora; the
        // graph's position before the first picture comes, and while the
        // movie stands before it (a picture track that starts after the
        // sound shows its first picture from the start).
        LONGLONG now = 0;
        if (!m->MediaSeeking || m->MediaSeeking->GetCurrentPosition(&now) != S_OK) return -1;
        if (m->Renderer) {
            std::lock_guard<std::mutex> lock(m->Renderer->FrameLock);
            if (m->Renderer->HasFrame && m->Renderer->FrameStart >= 0 && m->Renderer->FrameStart < now)
                now = m->Renderer->FrameStart;
        }
        return (int)(now / 10000);
    }
    return CLib_dtoi(1000.0 / m->FrameRate * Theora_GetCurrentFrame(m->TheoraDecoder));
}

int Movie_GetState(int movieHandle) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m) return -1;
    return m->Playing && !m->Paused ? 1 : 0;
}

int Movie_SetPlayRate(int movieHandle, double rate) {
    MOVIE_HANDLE_DATA *m = Movie_GetHandleData(movieHandle);
    if (!m || !(rate > 0) || !std::isfinite(rate)) return -1;
    if (!m->UseTheora) {
        if (!m->MediaSeeking || m->MediaSeeking->SetRate(rate) != S_OK) return -1;
        m->PlayRate = rate;
        return 0;
    }
    // The time played so far at the old rate is kept.
    if (!m->Paused) Movie_UpdateFrame(movieHandle, 0);
    m->PlayRate = rate;
    // The sound plays as much faster, its pitch going up with it, as
    // DirectShow's sound does; the buffer's frequency is held within what
    // it takes.
    if (m->SoundHandle != -1 && m->SoundFrequency > 0) {
        double frequency = m->SoundFrequency * rate;
        frequency = frequency < DSBFREQUENCY_MIN   ? DSBFREQUENCY_MIN
                    : frequency > DSBFREQUENCY_MAX ? DSBFREQUENCY_MAX
                                                   : frequency;
        Sound_SetFrequency(m->SoundHandle, (int)(frequency + 0.5));
    }
    return 0;
}
