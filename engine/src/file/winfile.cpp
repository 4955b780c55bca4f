// The Windows layer of plain files: direct calls on the calling thread, or a
// file-access thread that runs posted commands and keeps a read-ahead cache.
#include "file/directfile.h"

#include "core/memory.h"
#include "core/system_time.h"
#include "file/file_log.h"
#include "win/fileapi.h"

#include <algorithm>
#include <cstring>

namespace {

// Read access, shared only with other readers, for an existing file only.
HANDLE WinFile_OpenForRead(const WCHAR *path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Waits for the previous command, fills in the next and wakes the thread.
void WinFile_Post(DIRECTFILE_THREAD *thread, int command) {
    // Waiting on DoneEvent allows one command at a time. DoneEvent is cleared before RequestEvent
    // is set, so a caller that waits on DoneEvent next cannot see a stale signal from the previous
    // command.
    WaitForSingleObject(thread->DoneEvent, INFINITE);
    thread->Command = command;
    ResetEvent(thread->DoneEvent);
    SetEvent(thread->RequestEvent);
}

// Reads up to bytes at the file's current position; the bytes read.
uint64_t WinFile_ReadDirect(HANDLE file, void *buffer, uint64_t bytes) {
    // Reads in pieces of at most 2^30 bytes so each count fits a DWORD. The loop stops at a failed
    // read or a zero-byte read, which is the end of the file.
    uint64_t done = 0;
    while (done < bytes) {
        const DWORD chunk = (DWORD)std::min<uint64_t>(bytes - done, 0x40000000);
        DWORD got = 0;
        if (!ReadFile(file, (uint8_t *)buffer + done, chunk, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

bool WinFile_SeekDirect(HANDLE file, uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)position;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Extends the cache from CachePosition + CacheValid until it holds 131072 bytes. For example, with
// 32768 bytes valid it asks for up to 98304 more. It does nothing when the file is closed or the
// cache is full.
void WinFile_TopUpCache(DIRECTFILE_THREAD *thread) {
    if (!thread->File || thread->CacheValid >= DIRECTFILE_CACHE_SIZE) return;
    if (!WinFile_SeekDirect(thread->File, thread->CachePosition + thread->CacheValid)) return;
    thread->CacheValid += WinFile_ReadDirect(thread->File, thread->Cache + thread->CacheValid,
                                             DIRECTFILE_CACHE_SIZE - thread->CacheValid);
}

void WinFile_RunRead(DIRECTFILE_THREAD *thread) {
    uint8_t *destination = (uint8_t *)thread->ReadDestination;
    uint64_t position = thread->ReadPosition;
    uint64_t wanted = thread->ReadCount;
    uint64_t delivered = 0;
    // The cache is used only when it starts exactly at the requested position. The bytes taken are
    // removed and the rest are moved to the front.
    if (thread->Cache && thread->CacheValid > 0 && thread->CachePosition == position) {
        const uint64_t take = std::min(wanted, thread->CacheValid);
        std::memcpy(destination, thread->Cache, (size_t)take);
        destination += take;
        position += take;
        wanted -= take;
        delivered += take;
        thread->CachePosition += take;
        thread->CacheValid -= take;
        std::memmove(thread->Cache, thread->Cache + take, (size_t)thread->CacheValid);
    }
    if (wanted > 0) {
        uint64_t got = 0;
        if (thread->File && WinFile_SeekDirect(thread->File, position))
            got = WinFile_ReadDirect(thread->File, destination, wanted);
        delivered += got;
        // After a direct read the cache restarts empty just past the data delivered, so idle
        // top-ups keep reading ahead in sequence. For example, with a cache at 1000 holding 500
        // bytes, a read at 1000 for 800 takes 500 from the cache and 300 from the file, and the
        // cache restarts at 1800.
        if (thread->Cache) {
            thread->CachePosition = position + got;
            thread->CacheValid = 0;
        }
    }
    // The caller reads the bytes delivered back from ReadCount.
    thread->ReadCount = (uint32_t)delivered;
}

DWORD WINAPI WinFile_AccessThread(LPVOID parameter) {
    DIRECTFILE_THREAD *thread = (DIRECTFILE_THREAD *)parameter;
    for (;;) {
        if (thread->Cache) {
            // With a cache, the thread wakes every 100 ms when no command arrives and uses that
            // idle time to top the cache up.
            if (WaitForSingleObject(thread->RequestEvent, 100) == WAIT_TIMEOUT) {
                WinFile_TopUpCache(thread);
                continue;
            }
        } else {
            WaitForSingleObject(thread->RequestEvent, INFINITE);
        }
        // RequestEvent is manual reset, so it is cleared before the command runs.
        ResetEvent(thread->RequestEvent);
        switch (thread->Command) {
        case DIRECTFILE_COMMAND_OPEN:
            thread->File = WinFile_OpenForRead(thread->Path);
            // On a failed open the thread signals DoneEvent and exits at once. WinFile_Open then
            // sees OpenFailed and waits for the exit.
            if (thread->File == INVALID_HANDLE_VALUE) {
                thread->File = nullptr;
                thread->OpenFailed = 1;
                thread->Ended = 1;
                SetEvent(thread->DoneEvent);
                return 0;
            }
            break;
        case DIRECTFILE_COMMAND_CLOSE_HANDLE:
            if (thread->File) CloseHandle(thread->File);
            thread->File = nullptr;
            break;
        case DIRECTFILE_COMMAND_READ:
            WinFile_RunRead(thread);
            break;
        case DIRECTFILE_COMMAND_SEEK:
            if (thread->File) WinFile_SeekDirect(thread->File, thread->SeekPosition);
            // A seek empties the cache and re-anchors it at the new position.
            if (thread->Cache) {
                thread->CachePosition = thread->SeekPosition;
                thread->CacheValid = 0;
            }
            break;
        case DIRECTFILE_COMMAND_END:
            if (thread->File) CloseHandle(thread->File);
            thread->File = nullptr;
            thread->Ended = 1;
            SetEvent(thread->DoneEvent);
            return 0;
        default:
            break;
        }
        SetEvent(thread->DoneEvent);
    }
}

// Frees the cache and events only. The thread handle is closed by WinFile_WaitForExit.
void WinFile_ReleaseThreadResources(DIRECTFILE_THREAD *thread) {
    DR_FREE(thread->Cache);
    thread->Cache = nullptr;
    if (thread->RequestEvent) CloseHandle(thread->RequestEvent);
    if (thread->DoneEvent) CloseHandle(thread->DoneEvent);
    thread->RequestEvent = thread->DoneEvent = nullptr;
}

void WinFile_WaitForExit(DIRECTFILE_THREAD *thread) {
    DWORD code = STILL_ACTIVE;
    // Polls every millisecond until the thread's exit code is no longer STILL_ACTIVE.
    while (GetExitCodeThread(thread->Thread, &code) && code == STILL_ACTIVE)
        Sleep(1);
    CloseHandle(thread->Thread);
    thread->Thread = nullptr;
}

} // namespace

int WinFile_Open(DIRECTFILE *file, const WCHAR *path, int useCache) {
    // A thread is used when caching or asynchronous access is asked for. Otherwise every call runs
    // directly on the caller's thread.
    file->Threaded = useCache || file->Asynchronous;
    file->UseCache = useCache;
    HANDLE handle = WinFile_OpenForRead(path);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    // The size is taken once here. In threaded mode this first handle is closed afterwards and the
    // thread opens its own.
    if (!GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return -1;
    }
    file->Size = (uint64_t)size.QuadPart;
    if (!file->Threaded) {
        file->File = handle;
        return 0;
    }
    CloseHandle(handle);

    DIRECTFILE_THREAD *thread = &file->Thread;
    if (useCache) {
        thread->Cache = (uint8_t *)DR_ALLOC(DIRECTFILE_CACHE_SIZE);
        if (!thread->Cache) {
            File_LogMessage(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    size_t length = 0;
    while (path[length])
        length++;
    // The path plus its terminator must fit the thread's 1536-unit buffer.
    if (length >= sizeof thread->Path / sizeof(WCHAR)) {
        WinFile_ReleaseThreadResources(thread);
        return -1;
    }
    std::memcpy(thread->Path, path, (length + 1) * sizeof(WCHAR));
    thread->RequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // DoneEvent starts set, so the first WinFile_Post does not block.
    thread->DoneEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (thread->RequestEvent && thread->DoneEvent)
        thread->Thread = CreateThread(nullptr, 0, WinFile_AccessThread, thread, 0, &thread->ThreadId);
    if (!thread->Thread) {
        WinFile_ReleaseThreadResources(thread);
        File_LogMessage(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    SetThreadPriority(thread->Thread, THREAD_PRIORITY_LOWEST);

    // Open waits for the thread's own open to finish before returning.
    WinFile_Post(thread, DIRECTFILE_COMMAND_OPEN);
    WaitForSingleObject(thread->DoneEvent, INFINITE);
    if (thread->OpenFailed) {
        WinFile_ReleaseThreadResources(thread);
        WinFile_WaitForExit(thread);
        File_LogMessage(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    return 0;
}

uint64_t WinFile_Read(void *buffer, uint64_t bytes, DIRECTFILE *file) {
    if (!file->Threaded) return WinFile_ReadDirect(file->File, buffer, bytes);
    DIRECTFILE_THREAD *thread = &file->Thread;
    // A command carries at most 32 bits of count; larger reads go in pieces.
    uint64_t done = 0;
    while (done < bytes) {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(bytes - done, 0x40000000);
        // The request fields are written only once the previous command has finished, because the
        // thread reads them while it runs.
        WaitForSingleObject(thread->DoneEvent, INFINITE);
        thread->ReadDestination = (uint8_t *)buffer + done;
        // Each piece carries its own file position, so pieces do not depend on where the thread's
        // file pointer was left.
        thread->ReadPosition = file->Position + done;
        thread->ReadCount = piece;
        WinFile_Post(thread, DIRECTFILE_COMMAND_READ);
        // In asynchronous mode a piece counts as done without waiting. The buffer must stay valid
        // until WinFile_IdleCheck returns 1.
        if (file->Asynchronous) {
            done += piece;
            continue;
        }
        WaitForSingleObject(thread->DoneEvent, INFINITE);
        done += thread->ReadCount;
        // A short synchronous piece means the end of the file was reached, so no further pieces
        // are posted.
        if (thread->ReadCount < piece) break;
    }
    return done;
}

int WinFile_Seek(DIRECTFILE *file, uint64_t position) {
    if (!file->Threaded) {
        LARGE_INTEGER to;
        to.QuadPart = (LONGLONG)position;
        return SetFilePointerEx(file->File, to, nullptr, FILE_BEGIN) ? 0 : -1;
    }
    // The threaded seek is posted and 0 is returned without waiting for the thread to perform it.
    WaitForSingleObject(file->Thread.DoneEvent, INFINITE);
    file->Thread.SeekPosition = position;
    WinFile_Post(&file->Thread, DIRECTFILE_COMMAND_SEEK);
    return 0;
}

int WinFile_IdleCheck(DIRECTFILE *file) {
    if (!file->Threaded) return 1;
    // DoneEvent is set exactly when no command is running.
    return WaitForSingleObject(file->Thread.DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int WinFile_Close(DIRECTFILE *file) {
    if (!file->Threaded) return CloseHandle(file->File) ? 0 : -1;
    DIRECTFILE_THREAD *thread = &file->Thread;
    // The END command closes the thread's handle and ends the thread. Its resources are released
    // only after the thread has exited.
    WinFile_Post(thread, DIRECTFILE_COMMAND_END);
    WaitForSingleObject(thread->DoneEvent, INFINITE);
    WinFile_WaitForExit(thread);
    WinFile_ReleaseThreadResources(thread);
    return 0;
}

void WinFile_FillFindInfo(const void *findData, FILE_FINDINFO *info) {
    const WIN32_FIND_DATAW *data = (const WIN32_FIND_DATAW *)findData;
    size_t length = 0;
    // Up to 259 units plus a terminator fit the 260-unit Name, and longer names are cut.
    while (length < 259 && data->cFileName[length])
        length++;
    std::memcpy(info->Name, data->cFileName, length * sizeof(WCHAR));
    info->Name[length] = 0;
    info->DirFlag = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    // For example, high 1 and low 5 give 4294967301.
    info->Size = ((uint64_t)data->nFileSizeHigh << 32) | data->nFileSizeLow;
    System_FileTimeToLocalDateTime(&data->ftCreationTime, &info->CreationTime);
    System_FileTimeToLocalDateTime(&data->ftLastWriteTime, &info->LastWriteTime);
}

int WinFile_GetCurrentDirectory(WCHAR *buffer, int bufferBytes) {
    // bufferBytes is turned into units. 0 is returned whatever the call reports.
    GetCurrentDirectoryW((DWORD)(bufferBytes / 2), buffer);
    return 0;
}

HANDLE CreateTemporaryFile(WCHAR *path, int pathBytes) {
    WCHAR directory[1536];
    DWORD length = GetTempPathW(1536, directory);
    // The directory must leave room for the trailing backslash that may be added below.
    if (length == 0 || length >= 1535) return nullptr;
    if (directory[length - 1] != u'\\') {
        directory[length++] = u'\\';
        directory[length] = 0;
    }
    WCHAR name[MAX_PATH];
    // With a unique value of 0, GetTempFileNameW creates an empty file under a new name.
    if (GetTempFileNameW(directory, u"tmp", 0, name) == 0) return nullptr;
    WCHAR full[1536];
    if (ConvertToFullPath(name, full, sizeof full, nullptr) < 0) {
        DeleteFileW(name);
        return nullptr;
    }
    // That file is deleted and then recreated with CREATE_NEW for exclusive writing. If the
    // recreation fails, null is returned.
    DeleteFileW(full);
    HANDLE file = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (path && pathBytes >= 2) {
        size_t units = 0;
        while (full[units])
            units++;
        // The copy is cut to fit. For example, pathBytes 20 leaves room for 9 units and the
        // terminator.
        const size_t room = (size_t)pathBytes / 2 - 1;
        units = std::min(units, room);
        std::memcpy(path, full, units * sizeof(WCHAR));
        path[units] = 0;
    }
    return file;
}

int OutputFile_Close(HANDLE file) {
    CloseHandle(file);
    return 0;
}

int OutputFile_Seek(HANDLE file, int64_t offset, int origin) {
    // Origin 1 maps to the current position, 2 to the end, and any other value to the start. Only
    // the low 32 bits of offset are passed, as a signed distance.
    const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    SetFilePointer(file, (LONG)(int32_t)(uint32_t)offset, nullptr, method);
    return 0;
}

int OutputFile_Write(HANDLE file, const void *buffer, DWORD size, DWORD *written) {
    DWORD done = 0;
    // 0 is returned whatever WriteFile reports. The count written is stored only when written is
    // non-null.
    WriteFile(file, buffer, size, &done, nullptr);
    if (written) *written = done;
    return 0;
}
