// The file-access operations table, its wrappers, the stock stream table over
// files and the conversion of paths into full paths.
#include "file/fileaccess.h"

#include "file/archive_dir.h"
#include "file/file_handle.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// The default set, which every file call uses until File_SetAccessFunctions installs another.
const FILEACCESS_FUNCTIONS g_ArchiveAwareFunctions = {
    DRA_DIR_OpenFile,
    DRA_DIR_CloseFile,
    DRA_DIR_TellFile,
    DRA_DIR_SeekFile,
    DRA_DIR_ReadFile,
    DRA_DIR_EofFile,
    DRA_DIR_IdleCheckFile,
    DRA_DIR_ChangeDirectory,
    DRA_DIR_GetCurrentDirectory,
    DRA_DIR_GetCurrentDirectorySized,
    DRA_DIR_FindFirstFile,
    DRA_DIR_FindNextFile,
    DRA_DIR_FindCloseFile,
};

// A mutable copy, and File_GetAccessFunctions hands out its address, so editing a slot through
// that pointer changes every later File_* call.
FILEACCESS_FUNCTIONS g_FileAccess = g_ArchiveAwareFunctions;
// A caller's own set, reached through the forwarders below.
FILEACCESS_FUNCTIONS g_UserFunctions;

// The calls through a table, written once: File_* below go through the
// installed table, the forwarders through a caller's own set. A set without
// the sized current-directory call falls back on the unsized one.
template <FILEACCESS_FUNCTIONS *Set>
DR_FILE_HANDLE Through_Open(const WCHAR *path, int useCache, int reserved, int asynchronous) {
    return Set->Open(path, useCache, reserved, asynchronous);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_Close(DR_FILE_HANDLE file) {
    return Set->Close(file);
}
template <FILEACCESS_FUNCTIONS *Set> int64_t Through_Tell(DR_FILE_HANDLE file) {
    return Set->Tell(file);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_Seek(DR_FILE_HANDLE file, int64_t offset, int origin) {
    return Set->Seek(file, offset, origin);
}
template <FILEACCESS_FUNCTIONS *Set>
size_t Through_Read(void *buffer, size_t size, size_t count, DR_FILE_HANDLE file) {
    return Set->Read(buffer, size, count, file);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_Eof(DR_FILE_HANDLE file) {
    return Set->Eof(file);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_IdleCheck(DR_FILE_HANDLE file) {
    return Set->IdleCheck(file);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_ChangeDirectory(const WCHAR *path) {
    return Set->ChangeDirectory(path);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_GetCurrentDirectorySized(WCHAR *buffer, int bufferBytes) {
    // The unsized fallback cannot respect bufferBytes.
    if (Set->GetCurrentDirectorySized) return Set->GetCurrentDirectorySized(buffer, bufferBytes);
    return Set->GetCurrentDirectory(buffer);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_GetCurrentDirectory(WCHAR *buffer) {
    return Through_GetCurrentDirectorySized<Set>(buffer, INT_MAX);
}
template <FILEACCESS_FUNCTIONS *Set>
DR_FIND_HANDLE Through_FindFirst(const WCHAR *pattern, FILE_FINDINFO *info) {
    return Set->FindFirst(pattern, info);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_FindNext(DR_FIND_HANDLE find, FILE_FINDINFO *info) {
    return Set->FindNext(find, info);
}
template <FILEACCESS_FUNCTIONS *Set> int Through_FindClose(DR_FIND_HANDLE find) {
    return Set->FindClose(find);
}

// Copied into g_FileAccess when a caller installs a set. Its sized current-directory slot is never
// null, even when the caller's is.
const FILEACCESS_FUNCTIONS g_ForwardFunctions = {
    Through_Open<&g_UserFunctions>,
    Through_Close<&g_UserFunctions>,
    Through_Tell<&g_UserFunctions>,
    Through_Seek<&g_UserFunctions>,
    Through_Read<&g_UserFunctions>,
    Through_Eof<&g_UserFunctions>,
    Through_IdleCheck<&g_UserFunctions>,
    Through_ChangeDirectory<&g_UserFunctions>,
    Through_GetCurrentDirectory<&g_UserFunctions>,
    Through_GetCurrentDirectorySized<&g_UserFunctions>,
    Through_FindFirst<&g_UserFunctions>,
    Through_FindNext<&g_UserFunctions>,
    Through_FindClose<&g_UserFunctions>,
};

// The stream's data pointer carries the file handle as an integer, and each operation goes through
// the currently installed table.
int64_t FileStream_Tell(void *data) {
    return File_Tell((DR_FILE_HANDLE)data);
}
int FileStream_Seek(void *data, int64_t offset, int origin) {
    return File_Seek((DR_FILE_HANDLE)data, offset, origin);
}
size_t FileStream_Read(void *buffer, size_t size, size_t count, void *data) {
    return File_Read(buffer, size, count, (DR_FILE_HANDLE)data);
}
int FileStream_Eof(void *data) {
    return File_Eof((DR_FILE_HANDLE)data);
}
int FileStream_IdleCheck(void *data) {
    return File_IdleCheck((DR_FILE_HANDLE)data);
}
int FileStream_Close(void *data) {
    return File_Close((DR_FILE_HANDLE)data);
}

// The entries follow the slot order of STREAM_FUNCTIONS: Tell, Seek, Read, Eof, IdleCheck, Close.
const STREAM_FUNCTIONS g_FileStreamFunctions = {
    FileStream_Tell, FileStream_Seek, FileStream_Read, FileStream_Eof, FileStream_IdleCheck, FileStream_Close,
};

// Atomic so that the exchange in File_Initialize lets only one caller win.
std::atomic<int> g_FileInitialized{0};

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}
bool IsHighSurrogate(WCHAR c) {
    // Covers 0xD800 to 0xDBFF, the first unit of a surrogate pair.
    return c >= 0xD800 && c < 0xDC00;
}

// The result being built, bounded by the destination; Overflow records a cut.
struct PATH_BUILDER {
    WCHAR *Text;
    size_t Capacity; // units, terminator included
    size_t Length;
    bool Overflow;

    void Append(const WCHAR *units, size_t count) {
        // An append either fits whole, with its terminator, or leaves the text unchanged and sets
        // Overflow. For example, Capacity 5, Length 3 and count 2 need 6 units, so nothing is
        // written.
        if (Length + count + 1 > Capacity) {
            Overflow = true;
            return;
        }
        std::memcpy(Text + Length, units, count * sizeof(WCHAR));
        Length += count;
        Text[Length] = 0;
    }
    void Append(WCHAR unit) { Append(&unit, 1); }
};

void ApplyComponent(PATH_BUILDER &result, const WCHAR *component, size_t length) {
    if (length == 1 && component[0] == u'.') return;
    // For example, "C:\a\b" becomes "C:\a", then "C:", and further ".." components leave "C:"
    // unchanged because the ':' stops the loop.
    if (length == 2 && component[0] == u'.' && component[1] == u'.') {
        // Remove back to the previous separator (and it), stopping at a ':'.
        while (result.Length > 0) {
            const WCHAR last = result.Text[result.Length - 1];
            if (last == u':') break;
            result.Length--;
            if (IsSeparator(last)) break;
        }
        // Re-terminates after Length shrank. The Capacity test keeps a zero-sized builder from
        // being written.
        if (result.Capacity > 0) result.Text[result.Length] = 0;
        return;
    }
    // The separator goes only between components. A result that is just "\" therefore becomes
    // "\\server" for the component "server".
    if (result.Length > 0) result.Append(u'\\');
    result.Append(component, length);
}

} // namespace

int File_SetAccessFunctions(const FILEACCESS_FUNCTIONS *functions) {
    // Null restores the archive-aware set.
    if (!functions) {
        g_FileAccess = g_ArchiveAwareFunctions;
        return 0;
    }
    // The caller's set is copied, so the caller's structure need not outlive this call.
    g_UserFunctions = *functions;
    g_FileAccess = g_ForwardFunctions;
    return 0;
}

FILEACCESS_FUNCTIONS *File_GetAccessFunctions(void) {
    return &g_FileAccess;
}

DR_FILE_HANDLE File_Open(const WCHAR *path, int useCache, int reserved, int asynchronous) {
    // File_* calls go through g_FileAccess, so they follow whichever set is installed.
    return Through_Open<&g_FileAccess>(path, useCache, reserved, asynchronous);
}
int File_Close(DR_FILE_HANDLE file) {
    return Through_Close<&g_FileAccess>(file);
}
int64_t File_Tell(DR_FILE_HANDLE file) {
    return Through_Tell<&g_FileAccess>(file);
}
int File_Seek(DR_FILE_HANDLE file, int64_t offset, int origin) {
    return Through_Seek<&g_FileAccess>(file, offset, origin);
}
size_t File_Read(void *buffer, size_t size, size_t count, DR_FILE_HANDLE file) {
    return Through_Read<&g_FileAccess>(buffer, size, count, file);
}
int File_Eof(DR_FILE_HANDLE file) {
    return Through_Eof<&g_FileAccess>(file);
}
int File_IdleCheck(DR_FILE_HANDLE file) {
    return Through_IdleCheck<&g_FileAccess>(file);
}
int File_ChangeDirectory(const WCHAR *path) {
    return Through_ChangeDirectory<&g_FileAccess>(path);
}
int File_GetCurrentDirectory(WCHAR *buffer, int bufferBytes) {
    // Uses the sized call when the installed set has one, otherwise the unsized call, which
    // ignores bufferBytes.
    return Through_GetCurrentDirectorySized<&g_FileAccess>(buffer, bufferBytes);
}

const STREAM_FUNCTIONS *File_GetStreamFunctions(void) {
    return &g_FileStreamFunctions;
}

int File_OpenStream(STREAM_DATA *stream, const WCHAR *path) {
    // The arguments are no cache, reserved 1 and not asynchronous. A handle of 0 means the open
    // failed and the stream is left untouched.
    const DR_FILE_HANDLE file = File_Open(path, 0, 1, 0);
    if (file == 0) return -1;
    // The stream gets its own copy of the table, so later changes to the file-access table do not
    // alter it.
    stream->Functions = g_FileStreamFunctions;
    stream->Data = (void *)file;
    return 0;
}

int File_Initialize(void) {
    // A second call gets -1. If registration fails, the flag is cleared so a later call can try
    // again.
    if (g_FileInitialized.exchange(1)) return -1;
    if (FileHandle_InitializeType() < 0) {
        g_FileInitialized = 0;
        return -1;
    }
    return 0;
}

int File_Terminate(void) {
    // Terminating ends the handle type, which deletes the file records still open.
    if (!g_FileInitialized.load()) return -1;
    FileHandle_TerminateType();
    g_FileInitialized = 0;
    return 0;
}

int ConvertToFullPath(const WCHAR *path, WCHAR *destination, size_t destinationBytes,
                      const WCHAR *currentDirectory) {
    // 1536 units, which sizeof reports as 3072 bytes in the call below.
    WCHAR current[1536];
    if (!currentDirectory) {
        current[0] = 0;
        if (g_FileAccess.GetCurrentDirectorySized)
            g_FileAccess.GetCurrentDirectorySized(current, (int)sizeof current);
        else
            g_FileAccess.GetCurrentDirectory(current);
        // Forces a terminator in case the table left the buffer unterminated or cut off.
        current[1535] = 0;
        currentDirectory = current;
    }
    // destinationBytes is turned into units here, and an odd trailing byte is dropped.
    PATH_BUILDER result = {destination, destinationBytes / sizeof(WCHAR), 0, false};
    if (result.Capacity == 0) return -1;
    destination[0] = 0;
    size_t currentLength = 0;
    while (currentDirectory[currentLength])
        currentLength++;

    // A null path yields the current directory unchanged.
    if (!path) {
        result.Append(currentDirectory, currentLength);
        return result.Overflow ? -1 : 0;
    }

    size_t i = 0;
    // A leading double separator starts a "\\" prefix, and the components after it are appended
    // behind it.
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        result.Append(u'\\');
        i = 2;
    } else if (IsSeparator(path[0])) {
        // A single leading separator keeps only the current directory's first two units, normally
        // its drive. For example, with current "C:\dir", "\x" becomes "C:\x".
        result.Append(currentDirectory, currentLength < 2 ? currentLength : 2);
    } else {
        size_t run = 0;
        // Collects a run of ASCII letters, digits and surrogate pairs. If ':' follows the run,
        // that run plus the ':' is kept as the prefix. For example, "C:foo" becomes "C:" and then
        // "C:\foo".
        while (path[run] &&
               ((path[run] >= u'a' && path[run] <= u'z') || (path[run] >= u'A' && path[run] <= u'Z') ||
                (path[run] >= u'0' && path[run] <= u'9') || IsHighSurrogate(path[run]) ||
                (run > 0 && IsHighSurrogate(path[run - 1]))))
            run++;
        if (run > 0 && path[run] == u':') {
            result.Append(path, run + 1);
            i = run + 1;
            if (IsSeparator(path[i])) i++;
        } else {
            size_t length = currentLength;
            // Drops one trailing separator so that ApplyComponent's own separator does not double
            // it. For example, current "C:\dir\" with "a\..\b" goes "C:\dir", then "C:\dir\a",
            // then "C:\dir", then "C:\dir\b".
            if (length > 0 && IsSeparator(currentDirectory[length - 1])) length--;
            result.Append(currentDirectory, length);
        }
    }

    // Components, each at most 1,536 units (the component buffer's 3,072 bytes).
    while (path[i]) {
        // Runs of separators are skipped, so "a//b" yields two components.
        while (IsSeparator(path[i]))
            i++;
        const size_t start = i;
        while (path[i] && !IsSeparator(path[i]))
            i++;
        // Reached when the path ends in separators.
        if (i == start) break;
        if (i - start >= 1536) return -1;
        ApplyComponent(result, path + start, i - start);
        if (result.Overflow) return -1;
    }
    return result.Overflow ? -1 : 0;
}
