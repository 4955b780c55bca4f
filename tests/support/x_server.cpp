/*
 * Manages a private Xvfb server for a test, and the programs the test runs on it. XServer_Start
 * forks the server with -displayfd, reads the chosen number through a pipe and records the pid and
 * ":N" display in an X_SERVER. XServer_Stop, which X_SERVER's destructor also calls, terminates
 * and reaps it. XServer_Shell, XServer_FindWindow and XServer_StartProgram run commands or
 * programs with that server's DISPLAY, and XServer_WaitProgram polls for a child's end.
 * XServer_ShownPixels instead captures from whatever DISPLAY the current process has, through
 * ffmpeg.
 */
#include "x_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Builds an argv/envp-style array of char pointers into strings, ending in nullptr. The pointers
// stay valid only while strings is alive and unchanged. The reference is non-const because
// posix_spawn takes char *.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

} // namespace

bool XServer_HasProgram(const char *program) {
    // std::system returns 0 only when the shell's command -v found program; its output and errors
    // are discarded.
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// Reads the display number the server writes to its display descriptor once
// it listens; a loaded machine may take a while to get there.
int ReadDisplayNumber(int fd, pid_t server, std::string *error) {
    std::string text;
    // A steady-clock deadline, so time spent in read and waitpid counts toward the minute and
    // wall-clock changes do not.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        // EINTR only starts another round; other poll errors end the wait with the timeout
        // message.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char buffer[32];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file means the server exited and closed the write end, because the parent
            // already closed its copy.
            if (n <= 0) {
                *error = "the X server ended before it reported its display";
                return -1;
            }
            text.append(buffer, (size_t)n);
            // Bytes accumulate until the newline; atoi stops there, so "7\n" yields 7.
            if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
        }
        int status;
        // Reaps a server that exited, so the failure shows within one round.
        if (waitpid(server, &status, WNOHANG) == server) {
            *error = "the X server ended before it reported its display";
            return -1;
        }
    }
    *error = "the X server reported no display within a minute";
    return -1;
}

} // namespace

bool XServer_Available(void) {
    return XServer_HasProgram("Xvfb");
}

bool XServer_Start(X_SERVER *server, const std::string &screen, std::string *error,
                   const std::vector<std::string> &options) {
    std::string ignored;
    if (!error) error = &ignored;
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The read end is close-on-exec so the server does not hold it; the write end must stay open
    // across exec, since -displayfd names it.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::string fdText = std::to_string(fds[1]);
    // These pointers refer to fdText, screen and the option strings, which all outlive the fork.
    // Options come after the fixed arguments: {"-bs"} ends up last before nullptr.
    std::vector<const char *> args = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                                      screen.c_str(), "-nolisten",  "tcp",          "-noreset"};
    for (const std::string &option : options)
        args.push_back(option.c_str());
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // A test killed by its timeout takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent already exited before prctl, no death signal would come, so the child
        // exits instead of serving an orphaned display.
        if (getppid() != parent) _exit(127);
        // Nothing of the test's own output stays open in the server.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // execvp searches PATH, the same lookup XServer_HasProgram relies on.
        execvp("Xvfb", (char *const *)args.data());
        _exit(127);
    }
    close(fds[1]);
    const int number = ReadDisplayNumber(fds[0], pid, error);
    close(fds[0]);
    // Stored before the result is checked, so XServer_Stop can stop and reap a server that never
    // reported.
    server->Pid = pid;
    if (number < 0) {
        XServer_Stop(server);
        return false;
    }
    // For example, number 7 becomes ":7".
    server->Display = ":" + std::to_string(number);
    return true;
}

// The server lives in a local X_SERVER, so its destructor stops it on every return, including a
// failed spawn.
int XServer_Run(const std::string &command, const std::string &screen, std::string *error) {
    X_SERVER server;
    if (!XServer_Start(&server, screen, error)) return -1;
    // The command sees this display only, with no authority file of another
    // server's (the server takes local connections without one).
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "XAUTHORITY=", 11) != 0)
            env.push_back(*e);
    env.push_back("DISPLAY=" + server.Display);
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    std::vector<char *> argp = Pointers(args), envp = Pointers(env);
    pid_t pid;
    // With no file actions, the command inherits this process's standard streams.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argp.data(), envp.data()) != 0) {
        if (error) *error = "the command did not start";
        return -1;
    }
    int status = -1;
    // Retried on EINTR; status is the raw wait status, as std::system returns it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The Pid <= 0 check and the reset to -1 make repeated calls harmless, such as the destructor
// after an explicit stop. A server that ignores SIGTERM for ten seconds is killed and reaped.
void XServer_Stop(X_SERVER *server) {
    if (server->Pid <= 0) return;
    kill(server->Pid, SIGTERM);
    int status;
    if (!XServer_WaitProgram(server->Pid, 10, &status)) {
        kill(server->Pid, SIGKILL);
        waitpid(server->Pid, &status, 0);
    }
    server->Pid = -1;
}

// The DISPLAY= prefix is a shell assignment, so it covers only the first simple command in
// command. status gets the exit code only on a normal exit, and -1 when killed by a signal or when
// popen fails.
std::string XServer_Shell(const X_SERVER &server, const std::string &command, int *status) {
    const std::string line = "DISPLAY=" + server.Display + " " + command;
    FILE *pipe = popen(line.c_str(), "r");
    std::string out;
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

// The do-while searches at least once even when seconds is 0. After an empty or non-numeric answer
// it waits 300 ms and searches again.
std::string XServer_FindWindow(const X_SERVER &server, const std::string &arguments, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        const std::string found = XServer_Shell(server, "xdotool search " + arguments + " 2>/dev/null");
        const size_t digits = found.find_first_not_of("0123456789");
        // Keeps the leading digits: "4194305\n4194310\n" yields "4194305". Output that is all
        // digits makes digits npos, and the whole string is returned.
        if (digits != 0 && !found.empty()) return found.substr(0, digits);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (std::chrono::steady_clock::now() < end);
    return "";
}

pid_t XServer_StartProgram(const X_SERVER &server, const std::vector<std::string> &argv,
                           const std::string &dir, const std::vector<std::string> &environment) {
    // The caller's entries take the place of inherited ones of the same name:
    // getenv finds the first of two, which would be the inherited one.
    std::vector<std::string> given = environment;
    // DISPLAY joins the caller's entries, so an inherited DISPLAY is replaced like any other given
    // name.
    given.push_back("DISPLAY=" + server.Display);
    const auto replaced = [&given](const char *entry) {
        // The tests' own headless driver would keep the program off the server.
        if (std::strncmp(entry, "SDL_VIDEODRIVER=", 16) == 0) return true;
        for (const std::string &g : given) {
            const size_t name = g.find('=');
            // The comparison includes the '=', so a given "PATH=…" removes an inherited PATH but
            // not PATHX.
            if (name != std::string::npos && std::strncmp(entry, g.c_str(), name + 1) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (!replaced(*e)) env.push_back(*e);
    // The given entries come last, after the inherited ones that survived.
    env.insert(env.end(), given.begin(), given.end());
    std::vector<std::string> args = argv;
    std::vector<char *> argp = Pointers(args), envp = Pointers(env);
    // Both files are truncated on each start, so they hold only this run's output.
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // posix_spawn_file_actions_addchdir_np is a glibc extension. The actions run in order, so the
    // directory changes before the files open.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Polls every 20 ms without blocking and checks at least once. It returns false on timeout or when
// waitpid fails, for example for a pid that is not this process's child. On true the child has
// been reaped.
bool XServer_WaitProgram(pid_t pid, double seconds, int *status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid) return true;
        if (got < 0 || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<uint32_t> XServer_ShownPixels(int x, int y, int width, int height) {
    const char *display = std::getenv("DISPLAY");
    // Answers empty when DISPLAY is unset or the rectangle has no area.
    if (!display || width <= 0 || height <= 0) return {};
    // One frame, taken without the probing of several more that would make
    // each call last most of a second.
    const std::string command = "ffmpeg -loglevel error -probesize 32 -analyzeduration 0 -f x11grab "
                                "-draw_mouse 0 -video_size " +
                                std::to_string(width) + "x" + std::to_string(height) + " -i '" + display +
                                "+" + std::to_string(x) + "," + std::to_string(y) +
                                "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    // The first factor is cast to size_t, so the product is computed in size_t rather than int.
    std::vector<uint8_t> bytes((size_t)width * height * 3);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    // A short read means ffmpeg failed or produced less than one frame; nothing partial is
    // returned.
    if (got != bytes.size()) return {};
    std::vector<uint32_t> pixels((size_t)width * height);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint32_t)bytes[i * 3] << 16 | (uint32_t)bytes[i * 3 + 1] << 8 | bytes[i * 3 + 2];
    return pixels;
}
