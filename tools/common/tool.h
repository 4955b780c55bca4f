// What every command-line tool shares: one style of message on standard error,
// "tool: what went wrong", and one meaning of the exit status: 0 done, 1 the
// work failed, 2 the command line was wrong or an input could not be read.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// An input that is missing or unreadable: 2.
inline int Tool_InputError(const TOOL_INFO &tool, const char *path, const char *why) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", tool.Name, path, why);
    return 2;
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
