// Files as kernel objects over Linux file descriptors, and the calls that
// make, remove and describe files and directories.
#include "kernel/file_object.h"
#include "kernel/file_path.h"
#include "kernel/kernel_object.h"
#include "win/fileapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

struct FILE_OBJECT {
    KERNEL_OBJECT Header; // first, so that the object and its header share an address
    int Descriptor;
    // The caller's GENERIC_ flags; ReadFile and WriteFile check these rather than the descriptor's
    // open mode.
    DWORD Access;
};

void File_Destroy(KERNEL_OBJECT *object) {
    FILE_OBJECT *file = (FILE_OBJECT *)object;
    // Called through g_FileOps when the kernel object is destroyed; the descriptor closes with it.
    close(file->Descriptor);
    delete file;
}

const KERNEL_OBJECT_OPS g_FileOps = {File_Destroy, nullptr, nullptr};

// The open file behind a handle, with a reference the caller releases.
FILE_OBJECT *File_Reference(HANDLE handle) {
    return (FILE_OBJECT *)Kernel_Reference(handle, KERNEL_OBJECT_FILE);
}

DWORD File_ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        // Any errno not listed reads as access denied.
        return ERROR_ACCESS_DENIED;
    }
}

BOOL File_Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Moves the file position; -1 with the last error set on failure.
int64_t File_Seek(HANDLE handle, int64_t distance, DWORD method) {
    FILE_OBJECT *file = File_Reference(handle);
    if (!file) return -1;
    int64_t result = -1;
    // FILE_BEGIN, FILE_CURRENT and FILE_END map to SEEK_SET, SEEK_CUR and SEEK_END; the target is
    // then worked out here as an absolute offset.
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        off_t from = 0;
        if (whence != SEEK_SET) {
            struct stat st;
            from = whence == SEEK_CUR ? lseek(file->Descriptor, 0, SEEK_CUR)
                                      : (fstat(file->Descriptor, &st) == 0 ? st.st_size : -1);
        }
        // Checked before lseek, so a target below 0 or past INT64_MAX is refused with
        // ERROR_NEGATIVE_SEEK: from 10 with distance -20 would give -10.
        if (from < 0 || (distance < 0 && from + distance < 0) ||
            (distance > 0 && from > INT64_MAX - distance)) {
            SetLastError(ERROR_NEGATIVE_SEEK);
        } else if ((result = lseek(file->Descriptor, from + distance, SEEK_SET)) < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            result = -1;
        } else {
            // Success clears the last error, so a SetFilePointer caller can tell a real position
            // from a failure.
            SetLastError(ERROR_SUCCESS);
        }
    }
    Kernel_Release(&file->Header);
    return result;
}

int64_t File_Size(HANDLE handle) {
    FILE_OBJECT *file = File_Reference(handle);
    if (!file) return -1;
    struct stat st;
    int64_t size = fstat(file->Descriptor, &st) == 0 ? (int64_t)st.st_size : -1;
    if (size < 0) SetLastError(ERROR_INVALID_HANDLE);
    Kernel_Release(&file->Header);
    return size;
}

} // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
    std::string path;
    // Success means the name exists; ERROR_FILE_NOT_FOUND means it does not yet, which creation
    // can fill; any other error ends the call.
    DWORD error = FilePath_FromWindows(lpFileName, &path);
    const bool exists = error == ERROR_SUCCESS;
    if (!exists && error != ERROR_FILE_NOT_FOUND) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    const bool read = (dwDesiredAccess & GENERIC_READ) != 0, write = (dwDesiredAccess & GENERIC_WRITE) != 0;
    // With neither flag the file opens read-only, but the stored Access then refuses both ReadFile
    // and WriteFile.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        if (exists) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // O_EXCL also fails if the file appears between the check above and open.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // These two dispositions need an existing file.
    if (!exists && (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A directory cannot be opened as a file.
    if (exists && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // New files get 0666, cut down by the process umask.
    const int descriptor = open(path.c_str(), flags, 0666);
    if (descriptor < 0) {
        SetLastError(File_ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    FILE_OBJECT *file = new FILE_OBJECT;
    file->Descriptor = descriptor;
    file->Access = dwDesiredAccess;
    HANDLE handle = Kernel_OpenHandle(&file->Header, KERNEL_OBJECT_FILE, &g_FileOps);
    const bool reported =
        exists && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS);
    // An existing file opened with OPEN_ALWAYS or CREATE_ALWAYS succeeds yet reports
    // ERROR_ALREADY_EXISTS; every other success clears the error.
    SetLastError(reported ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD *lpNumberOfBytesRead,
              OVERLAPPED *lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    // Overlapped I/O is refused outright.
    if (lpOverlapped) return File_Fail(ERROR_NOT_SUPPORTED);
    FILE_OBJECT *file = File_Reference(hFile);
    if (!file) return FALSE;
    BOOL ok = TRUE;
    DWORD done = 0;
    if (!(file->Access & GENERIC_READ)) {
        ok = File_Fail(ERROR_ACCESS_DENIED);
    } else {
        // Reads until the count is met or the file ends, retrying interrupted reads; at end of
        // file the call still succeeds with fewer bytes.
        while (done < nNumberOfBytesToRead) {
            const ssize_t got = read(file->Descriptor, (char *)lpBuffer + done, nNumberOfBytesToRead - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = File_Fail(File_ErrorFromErrno(errno));
                break;
            }
            if (got == 0) break;
            done += (DWORD)got;
        }
    }
    // Bytes already read are reported even when a later read fails.
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    Kernel_Release(&file->Header);
    return ok;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, DWORD *lpNumberOfBytesWritten,
               OVERLAPPED *lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    if (lpOverlapped) return File_Fail(ERROR_NOT_SUPPORTED);
    FILE_OBJECT *file = File_Reference(hFile);
    if (!file) return FALSE;
    BOOL ok = TRUE;
    DWORD done = 0;
    if (!(file->Access & GENERIC_WRITE)) {
        ok = File_Fail(ERROR_ACCESS_DENIED);
    } else {
        while (done < nNumberOfBytesToWrite) {
            const ssize_t put =
                write(file->Descriptor, (const char *)lpBuffer + done, nNumberOfBytesToWrite - done);
            if (put < 0 && errno == EINTR) continue;
            // A write that moves nothing also counts as a failure, so the loop cannot spin.
            if (put <= 0) {
                ok = File_Fail(
                    put < 0 && errno == ENOSPC ? 112L /* ERROR_DISK_FULL */ : File_ErrorFromErrno(errno));
                break;
            }
            done += (DWORD)put;
        }
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    Kernel_Release(&file->Header);
    return ok;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG *lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    // With the high half, the two 32-bit halves form one 64-bit distance: high 1 and low 0 give 4
    // GiB. Without it the LONG is taken signed, so -1 moves back one byte.
    int64_t distance =
        lpDistanceToMoveHigh
            ? (int64_t)(((uint64_t)(uint32_t)*lpDistanceToMoveHigh << 32) | (uint32_t)lDistanceToMove)
            : (int64_t)lDistanceToMove;
    const int64_t position = File_Seek(hFile, distance, dwMoveMethod);
    if (position < 0) return INVALID_SET_FILE_POINTER;
    // 0xFFFFFFFF itself is INVALID_SET_FILE_POINTER, so 0xFFFFFFFE is the largest position
    // returned this way.
    if (!lpDistanceToMoveHigh && position > (int64_t)0xFFFFFFFE) {
        // The position does not fit the result without the high half.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = (LONG)(position >> 32);
    return (DWORD)position;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER *lpNewFilePointer,
                      DWORD dwMoveMethod) {
    const int64_t position = File_Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod);
    if (position < 0) return FALSE;
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, DWORD *lpFileSizeHigh) {
    const int64_t size = File_Size(hFile);
    if (size < 0) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = (DWORD)(size >> 32);
    // A size whose low half is 0xFFFFFFFF equals INVALID_FILE_SIZE; the cleared error tells the
    // caller it is a size.
    SetLastError(ERROR_SUCCESS);
    return (DWORD)size;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER *lpFileSize) {
    const int64_t size = File_Size(hFile);
    if (size < 0) return FALSE;
    // lpFileSize must not be null.
    lpFileSize->QuadPart = size;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    FILE_OBJECT *file = File_Reference(hFile);
    if (!file) return FALSE;
    // EINVAL from fsync, given by a descriptor that cannot be synced, counts as success; other
    // failures read as access denied.
    const BOOL ok = fsync(file->Descriptor) == 0 || errno == EINVAL ? TRUE : File_Fail(ERROR_ACCESS_DENIED);
    Kernel_Release(&file->Header);
    return ok;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    std::string path;
    const DWORD error = FilePath_FromWindows(lpFileName, &path);
    if (error != ERROR_SUCCESS) return File_Fail(error);
    struct stat st;
    // lstat does not follow links, so a link to a directory is unlinked as a link while a real
    // directory is refused.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return File_Fail(ERROR_ACCESS_DENIED);
    if (unlink(path.c_str()) != 0) return File_Fail(File_ErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    std::string path;
    const DWORD error = FilePath_FromWindows(lpPathName, &path);
    // A successful mapping means something already has that name.
    if (error == ERROR_SUCCESS) return File_Fail(ERROR_ALREADY_EXISTS);
    if (error != ERROR_FILE_NOT_FOUND) return File_Fail(error);
    if (mkdir(path.c_str(), 0777) != 0)
        return File_Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : File_ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    std::string path;
    const DWORD error = FilePath_FromWindows(lpPathName, &path);
    if (error != ERROR_SUCCESS) return File_Fail(error);
    if (rmdir(path.c_str()) != 0)
        return File_Fail(errno == ENOTDIR ? ERROR_DIRECTORY : File_ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    std::string path;
    const DWORD error = FilePath_FromWindows(lpFileName, &path);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return FileObject_Attributes(path);
}

DWORD FileObject_Attributes(const std::string &path) {
    struct stat st;
    // stat follows links, so a link reports its target's attributes.
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(File_ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Read-only when this process may not write the path, not from the mode bits as in search
    // data.
    if (access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}
