// What every command-line tool shares: one style of message on standard error,
// "tool: what went wrong", and one meaning of the exit status: 0 done, 1 the
// work failed, 2 the command line was wrong or an input could not be read.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

struct TOOL_INFO {
    const char *Name;  // as the user types it
    const char *Usage; // the --help text, ending in a line feed
};

inline void Tool_Message(const TOOL_INFO &tool, const char *format, va_list args) {
    std::fprintf(stderr, "%s: ", tool.Name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// The work itself failed: 1.
inline int Tool_Fail(const TOOL_INFO &tool, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Tool_Message(tool, format, args);
    va_end(args);
    return 1;
}

// The command line or an input is wrong: 2, with a pointer to --help.
inline int Tool_UsageError(const TOOL_INFO &tool, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Tool_Message(tool, format, args);
    va_end(args);
    std::fprintf(stderr, "Try '%s --help'.\n", tool.Name);
    return 2;
}

// An input that cannot be taken as it is: 2.
inline int Tool_BadInput(const TOOL_INFO &tool, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Tool_Message(tool, format, args);
    va_end(args);
    return 2;
}

// An input that is missing or unreadable: 2.
inline int Tool_InputError(const TOOL_INFO &tool, const char *path, const char *why) {
    return Tool_BadInput(tool, "cannot read %s: %s", path, why);
}

// An input file looked at before anything opens it: a folder or a special
// file (a FIFO would block its reader until a writer comes) is refused with
// the reason, 'what' naming what the tool wanted ("a picture"). 0 when the
// path names a regular file or nothing at all (*onDisk tells which), else
// the tool's exit status with the message written.
inline int Tool_CheckInputFile(const TOOL_INFO &tool, const char *path, const char *what, bool *onDisk) {
    struct stat info {};
    *onDisk = stat(path, &info) == 0;
    if (*onDisk && S_ISDIR(info.st_mode))
        return Tool_BadInput(tool, "cannot read %s: is a folder, not %s", path, what);
    if (*onDisk && !S_ISREG(info.st_mode)) return Tool_InputError(tool, path, "is not a regular file");
    return 0;
}

// True when the arguments ask for the usage text (which is then printed).
inline bool Tool_HelpRequested(const TOOL_INFO &tool, int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--")) break;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(tool.Usage, stdout);
            return true;
        }
    }
    return false;
}
