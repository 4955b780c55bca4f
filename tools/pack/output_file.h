// Writing a tool's output file so that a failed write never leaves a partial file where the output
// belongs: the bytes go to a temporary file beside it, renamed over it only once everything is written
// and closed, and removed on any failure.
#pragma once

#include <cstdio>
#include <string>

struct PACK_OUTPUT_FILE {
    FILE *File = nullptr;
    std::string Path, TempPath;
};

// Opens the temporary file beside path. Also makes a write past the file-size limit fail with an error
// instead of killing the process, so that the temporary file is still removed.
bool Pack_BeginOutput(const std::string &path, PACK_OUTPUT_FILE *out, std::string *error);
// Closes the temporary file; when ok and every write and the close succeeded, renames it to the path,
// otherwise removes it. Returns whether the output is in place.
bool Pack_FinishOutput(PACK_OUTPUT_FILE *out, bool ok, std::string *error);
