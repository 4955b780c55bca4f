// A virtual X server of one test's own, and programs run on it. Xvfb picks a
// free display number itself (-displayfd) and reports it, so tests that run
// side by side under ctest -j never share a display.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct X_SERVER;
void XServer_Stop(X_SERVER *server);

// Stopped when it goes out of scope, so a failed assertion leaves no server.
struct X_SERVER {
    pid_t Pid = -1;
    std::string Display; // ":N"
    X_SERVER() = default;
    X_SERVER(const X_SERVER &) = delete;
    X_SERVER &operator=(const X_SERVER &) = delete;
    ~X_SERVER() { XServer_Stop(this); }
};

// True when an X server for tests (Xvfb) is installed.
bool XServer_Available(void);

// False when Xvfb is missing or does not come up within a minute, with why in
// *error when given. The server ends with the test even when the test is
// killed. screen is as Xvfb takes it, "WIDTHxHEIGHTxDEPTH"; options are
// further Xvfb arguments (say "-bs", a server without backing store).
bool XServer_Start(X_SERVER *server, const std::string &screen = "1024x768x24", std::string *error = nullptr,
                   const std::vector<std::string> &options = {});

// Runs command through /bin/sh on a server of its own, then stops the server.
// Returns the command's wait status as std::system does (0 for a clean exit);
// -1 when the server did not start, with why in *error when given.
int XServer_Run(const std::string &command, const std::string &screen = "1024x768x24",
                std::string *error = nullptr);

// Runs a shell command with DISPLAY set to the server; its standard output.
// status receives the shell's exit code, or -1.
std::string XServer_Shell(const X_SERVER &server, const std::string &command, int *status = nullptr);

// The first window `xdotool search <arguments>` finds within `seconds`, or "".
// Searched again and again rather than with --sync: xdotool gives up when a
// window it lists goes away before it is asked about (a program's start-up
// makes and drops windows).
std::string XServer_FindWindow(const X_SERVER &server, const std::string &arguments, double seconds);

// Starts argv in dir with the environment plus extra entries ("NAME=value"),
// which replace inherited variables of the same name (DISPLAY is the
// server's, SDL_VIDEODRIVER is dropped), its standard output and error going
// to files in dir; the child's pid or -1.
pid_t XServer_StartProgram(const X_SERVER &server, const std::vector<std::string> &argv,
                           const std::string &dir, const std::vector<std::string> &environment);

// Waits up to `seconds` for the child; true with its wait status when it ended.
bool XServer_WaitProgram(pid_t pid, double seconds, int *status);

// True when the program is on the PATH.
bool XServer_HasProgram(const char *program);

// What the X display of this process (DISPLAY) shows in the rectangle of
// width x height at (x, y), as a person sees it (ffmpeg's x11grab): 0xRRGGBB
// a pixel, rows top first; empty when it cannot be taken.
std::vector<uint32_t> XServer_ShownPixels(int x, int y, int width, int height);
