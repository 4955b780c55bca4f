// The input picture of imginfo and imgconv, read whole once: a plain file or
// a member of an archive on the path (through the engine's file access), so
// that the decoders tried one after another look at bytes in memory instead
// of unpacking a member again for each. Folders and special files (a FIFO
// would block its reader until a writer comes) are refused before anything
// opens them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/utf.h"
#include "file/fileaccess.h"
#include "file/stream.h"
#include "tool.h"

// 0 with the bytes in *out, else the tool's exit status with the message
// written.
inline int Tool_ReadPicture(const TOOL_INFO &tool, const char *path, std::vector<uint8_t> *out) {
    struct stat info {};
    const bool onDisk = stat(path, &info) == 0;
    if (onDisk && S_ISDIR(info.st_mode)) return Tool_InputError(tool, path, "is a folder, not a picture");
    if (onDisk && !S_ISREG(info.st_mode)) return Tool_InputError(tool, path, "is not a regular file");
    STREAM_DATA stream;
    if (File_OpenStream(&stream, Utf_ToUtf16(path).c_str()) != 0) {
        // Nothing on disk and no archive member of that name either.
        return Tool_InputError(tool, path, onDisk ? "cannot be opened" : "no such file or archive member");
    }
    int64_t size = -1;
    if (stream.Functions.Seek(stream.Data, 0, 2) == 0) size = stream.Functions.Tell(stream.Data);
    const bool sized = size >= 0 && stream.Functions.Seek(stream.Data, 0, 0) == 0;
    // The engine's loader takes the size as an int.
    if (!sized || size > INT32_MAX) {
        stream.Functions.Close(stream.Data);
        return Tool_InputError(tool, path, sized ? "too large for the picture decoders" : "cannot be read");
    }
    out->resize((size_t)size);
    const size_t got = size ? stream.Functions.Read(out->data(), 1, (size_t)size, stream.Data) : 0;
    stream.Functions.Close(stream.Data);
    if (got != (size_t)size) return Tool_InputError(tool, path, "cannot be read to its end");
    return 0;
}
