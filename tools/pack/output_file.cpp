/*
 * Writes into a hidden temporary file in the output's own directory and later moves it over the
 * output path, so the move is a rename within one directory. Pack_BeginOutput must succeed before
 * Pack_FinishOutput, which returns false when no file is open.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool Pack_BeginOutput(const std::string &path, PACK_OUTPUT_FILE *out, std::string *error) {
    std::signal(SIGXFSZ, SIG_IGN);
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For example "out/a.bin" gives "out/.a.bin.XXXXXX", and "a.bin" gives ".a.bin.XXXXXX" in the
    // current directory.
    std::string pattern = (slash == std::string::npos ? "" : directory) + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; the output gets the permissions of a newly created file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    out->File = fdopen(descriptor, "wb");
    out->Path = path;
    out->TempPath = name.data();
    if (!out->File) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        close(descriptor);
        unlink(out->TempPath.c_str());
        return false;
    }
    return true;
}

bool Pack_FinishOutput(PACK_OUTPUT_FILE *out, bool ok, std::string *error) {
    if (!out->File) return false;
    int savedErrno = 0;
    // errno is saved right after the failing call, before fclose or unlink can change it.
    if (ok && (std::fflush(out->File) != 0 || std::ferror(out->File))) ok = false, savedErrno = errno;
    // The stream is closed even when ok is already false, so the descriptor is always released.
    if (std::fclose(out->File) != 0 && ok) ok = false, savedErrno = errno;
    out->File = nullptr;
    if (ok && std::rename(out->TempPath.c_str(), out->Path.c_str()) != 0) ok = false, savedErrno = errno;
    if (!ok) {
        unlink(out->TempPath.c_str());
        // A message the caller already set is kept.
        if (error->empty())
            *error = "cannot write " + out->Path +
                     (savedErrno ? std::string(": ") + std::strerror(savedErrno) : "");
    }
    return ok;
}
