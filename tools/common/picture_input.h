// The input picture of imginfo and imgconv, read whole once: a plain file or
// a member of an archive on the path (through the engine's file access), so
// that the decoders tried one after another look at bytes in memory instead
// of unpacking a member again for each. Folders and special files are
// refused before anything opens them (Tool_CheckInputFile).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/utf.h"
#include "file/fileaccess.h"
#include "file/stream.h"
#include "tool.h"

// 0 with the bytes in *out, else the tool's exit status with the message
// written.
inline int Tool_ReadPicture(const TOOL_INFO &tool, const char *path, std::vector<uint8_t> *out) {
    bool onDisk = false;
    if (const int status = Tool_CheckInputFile(tool, path, "a picture", &onDisk)) return status;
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
