// File searches: the matching names of one directory, read at once and handed
// out one by one.
#include "common/utf.h"
#include "kernel/file_object.h"
#include "kernel/file_path.h"
#include "kernel/kernel_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Header comes first so that the KERNEL_OBJECT pointer handed back by the handle calls converts to
// the whole object.
struct FIND_OBJECT {
    KERNEL_OBJECT Header;
    std::vector<WIN32_FIND_DATAW> Entries;
    // Index of the entry the next FindNextFileW hands out.
    size_t Next;
};

void Find_Destroy(KERNEL_OBJECT *object) {
    delete (FIND_OBJECT *)object;
}

const KERNEL_OBJECT_OPS g_FindOps = {Find_Destroy, nullptr, nullptr};

FILETIME Find_FileTime(int64_t seconds, int64_t nanoseconds) {
    // 100-nanosecond ticks since 1601-01-01.
    const uint64_t ticks = (uint64_t)(seconds + 11644473600LL) * 10000000ULL + (uint64_t)nanoseconds / 100;
    FILETIME time;
    time.dwLowDateTime = (DWORD)ticks;
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    return time;
}

} // namespace

bool FileObject_FillFindData(const std::string &path, const std::string &name, WIN32_FIND_DATAW *data) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    const std::u16string wide = Utf_ToUtf16(name);
    // A name of MAX_PATH units or more does not fit cFileName and is left out of the search.
    if (wide.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = S_ISDIR(sx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Read-only only when no write bit is set for owner, group or others.
    if (!(sx.stx_mode & 0222)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    const bool born = (sx.stx_mask & STATX_BTIME) != 0;
    // Creation time falls back to the modification time when the file system reports no birth
    // time.
    data->ftCreationTime = born ? Find_FileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                : Find_FileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    data->ftLastAccessTime = Find_FileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    data->ftLastWriteTime = Find_FileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Directories report size 0.
    const uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    data->nFileSizeLow = (DWORD)size;
    // The memset above supplies the terminator.
    std::copy(wide.begin(), wide.end(), data->cFileName);
    return true;
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, WIN32_FIND_DATAW *lpFindFileData) {
    std::string lexical;
    DWORD error = FilePath_Lexical(lpFileName, &lexical);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // The pattern is the caller's last component (a trailing separator leaves
    // no pattern, which matches nothing).
    size_t length = 0;
    while (lpFileName[length])
        length++;
    if (lpFileName[length - 1] == u'\\' || lpFileName[length - 1] == u'/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const size_t cut = lexical.rfind('/');
    // For Z:\dir\*.txt the pattern is *.txt and the directory the part before the last slash; a
    // name right under the root gives cut 0 and the directory /.
    std::string pattern = lexical.substr(cut + 1);
    std::string directory;
    // Any failure to resolve the directory reports a missing path.
    error = FilePath_Resolve(cut == 0 ? std::string("/") : lexical.substr(0, cut), &directory);
    if (error != ERROR_SUCCESS) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool root = directory == "/";
    const bool wild = pattern.find_first_of("*?") != std::string::npos;

    std::vector<std::string> names;
    if (wild) {
        DIR *dir = opendir(directory.c_str());
        if (!dir) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        while (struct dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The root lists no parent entry.
            if (root && name == "..") continue;
            if (FilePath_MatchWildcard(pattern, name)) names.push_back(name);
        }
        closedir(dir);
        // "." and ".." sort before any other name in byte order.
        std::sort(names.begin(), names.end());
    } else {
        std::string real;
        // Without wildcards the one name is resolved, and the entry is named by the last component
        // as the resolved path spells it.
        if (FilePath_Resolve(directory + (root ? "" : "/") + pattern, &real) == ERROR_SUCCESS)
            names.push_back(real.substr(real.rfind('/') + 1));
    }

    FIND_OBJECT *find = new FIND_OBJECT;
    find->Next = 0;
    for (const std::string &name : names) {
        WIN32_FIND_DATAW data;
        // Entries whose data cannot be read, or whose name is too long, are dropped; if none
        // remain the search fails.
        if (FileObject_FillFindData(directory + (root ? "" : "/") + name, name, &data))
            find->Entries.push_back(data);
    }
    if (find->Entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = Kernel_OpenHandle(&find->Header, KERNEL_OBJECT_FIND, &g_FindOps);
    // The first entry is handed out through FindNextFileW, which moves Next to 1.
    FindNextFileW(handle, lpFindFileData);
    return handle;
}

BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW *lpFindFileData) {
    // Fails on a handle that is not a search.
    FIND_OBJECT *find = (FIND_OBJECT *)Kernel_Reference(hFindFile, KERNEL_OBJECT_FIND);
    if (!find) return FALSE;
    BOOL ok = TRUE;
    // Once the entries run out, every later call fails with ERROR_NO_MORE_FILES.
    if (find->Next >= find->Entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        ok = FALSE;
    } else {
        if (lpFindFileData) *lpFindFileData = find->Entries[find->Next];
        find->Next++;
    }
    Kernel_Release(&find->Header);
    return ok;
}

BOOL FindClose(HANDLE hFindFile) {
    KERNEL_OBJECT *find = Kernel_Reference(hFindFile, KERNEL_OBJECT_FIND);
    // The reference only checks that the handle is a search, and is given back before the handle
    // is closed.
    if (!find) return FALSE;
    Kernel_Release(find);
    return CloseHandle(hFindFile);
}
