// The current directory, full and temporary names, and the executable's name,
// all in the Windows view of paths.
#include "common/utf.h"
#include "kernel/file_path.h"
#include "win/fileapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    char cwd[4096];
    // A working directory longer than the 4096-byte buffer also fails here, reported as a missing
    // path.
    if (!getcwd(cwd, sizeof cwd)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return FilePath_CopyOut(FilePath_ToWindows(cwd), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
    std::string path;
    DWORD error = FilePath_FromWindows(lpPathName, &path);
    // For a directory call a missing name is a missing path.
    if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
    // Only a failure of chdir itself goes through errno; errors from the name mapping keep their
    // own code.
    if (error == ERROR_SUCCESS && chdir(path.c_str()) != 0)
        error = errno == ENOTDIR  ? ERROR_DIRECTORY
                : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                  : ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR *lpFilePart) {
    std::string lexical;
    const DWORD error = FilePath_Lexical(lpFileName, &lexical);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    std::u16string full = FilePath_ToWindows(lexical);
    size_t length = 0;
    while (lpFileName[length])
        length++;
    // A name ending in a separator keeps one trailing backslash in the result and gets no file
    // part.
    const bool trailing = lpFileName[length - 1] == u'\\' || lpFileName[length - 1] == u'/';
    if (trailing && full.back() != u'\\') full += u'\\';
    const DWORD result = FilePath_CopyOut(full, lpBuffer, nBufferLength);
    if (lpFilePart) {
        *lpFilePart = nullptr;
        // Set only when the whole name fitted; it points just after the last backslash, e.g. at
        // b.txt in Z:\a\b.txt.
        if (result < nBufferLength && !trailing && lpBuffer) *lpFilePart = lpBuffer + full.rfind(u'\\') + 1;
    }
    return result;
}

// The folder that TMP names, else TEMP, as on Windows, else TMPDIR, the
// setting of Linux programs; each may be written either way (Z:\... or
// /...), and a relative one is taken from the current directory. A setting
// that names no path on drive Z: is passed over.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    for (const char *name : {"TMP", "TEMP", "TMPDIR"}) {
        const char *value = std::getenv(name);
        std::string lexical;
        if (!value || !*value || FilePath_Lexical(Utf_ToUtf16(value).c_str(), &lexical) != ERROR_SUCCESS)
            continue;
        std::u16string folder = FilePath_ToWindows(lexical);
        // Always ends in a backslash, so a file name can be appended directly.
        if (folder.back() != u'\\') folder += u'\\';
        return FilePath_CopyOut(folder, lpBuffer, nBufferLength);
    }
    return FilePath_CopyOut(u"Z:\\tmp\\", lpBuffer, nBufferLength);
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string directory = lpPathName;
    if (!directory.empty() && directory.back() != u'\\' && directory.back() != u'/') directory += u'\\';
    std::u16string prefix = lpPrefixString ? lpPrefixString : u"";
    // At most three units of the prefix are used.
    if (prefix.size() > 3) prefix.resize(3);

    auto nameFor = [&](UINT number) {
        char hex[8];
        // Only the low 16 bits, in upper-case hex without padding: prefix ab and number 0x1A2B
        // give ab1A2B.TMP.
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
        std::u16string name = directory + prefix;
        for (const char *p = hex; *p; p++)
            name += (char16_t)*p;
        return name + u".TMP";
    };
    auto copyOut = [&](const std::u16string &name) {
        // The caller's buffer holds MAX_PATH units.
        if (name.size() >= MAX_PATH) return false;
        FilePath_CopyOut(name, lpTempFileName, MAX_PATH);
        return true;
    };

    // A given number only names a file, without creating or checking it, and comes back cut to 16
    // bits.
    if (uUnique != 0) {
        if (!copyOut(nameFor(uUnique))) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return uUnique & 0xFFFF;
    }
    static std::atomic<UINT> s_counter{0};
    // Each later call in the process starts 7919 numbers further on, so two quick calls do not
    // probe the same numbers first.
    const UINT seed = (UINT)getpid() + s_counter.fetch_add(1) * 7919;
    for (UINT attempt = 0; attempt < 0x10000; attempt++) {
        UINT number = (seed + attempt) & 0xFFFF;
        // 0 is skipped because a 0 result means failure.
        if (number == 0) continue;
        const std::u16string name = nameFor(number);
        // CREATE_NEW fails on an existing name, so claiming a number and creating its file are one
        // step; the empty file stays for the caller.
        HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return 0; // the directory is missing or cannot be written; the error stands
        }
        CloseHandle(file);
        if (!copyOut(name)) {
            // The file exists but its name cannot be handed out, so it is removed again.
            DeleteFileW(name.c_str());
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    // Only the main program is known; any other module handle fails.
    if (hModule && hModule != GetModuleHandleW(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // readlink does not end the text; the size - 1 above leaves room for this terminator.
    exe[length] = 0;
    const std::u16string name = FilePath_ToWindows(exe);
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() + 1 > nSize) {
        // A name too long is cut to fit and terminated, and nSize comes back with the error set.
        std::copy(name.begin(), name.begin() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(name.begin(), name.end(), lpFilename);
    lpFilename[name.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return (DWORD)name.size();
}
