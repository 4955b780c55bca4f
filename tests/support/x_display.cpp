/*
 * Starts a private Xvfb server, learns which display number it chose, runs one shell command
 * against that display, then stops the server. XDisplay_Run drives the whole sequence. FindOnPath
 * locates the server binary, a pipe carries the server's -displayfd report back to
 * ReadDisplayNumber, and StopServer ends and reaps the server on every path after the fork
 * succeeds. The server child is tied to this process by a death signal, so a killed test does not
 * leave it running.
 */
#include "x_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// The process environment, copied below (without DISPLAY and XAUTHORITY) into the command's envp.
extern char **environ;

namespace {

// Tries each PATH entry in order and returns the first executable candidate, or "" when none is
// found. An empty entry means the current directory: PATH "a::b" tries a/Xvfb, ./Xvfb, b/Xvfb.
// Without PATH it searches /usr/bin and /bin.
std::string FindOnPath(const char *program) {
    const char *path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets the last entry be tried, including the empty one after a trailing colon: for
    // "a:" the second round has start 2 == size and tries "./Xvfb".
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(start, end - start);
        if (candidate.empty()) candidate = ".";
        candidate += "/";
        candidate += program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Reads the display number the server writes to its display descriptor once
// it listens; a loaded machine may take a while to get there.
int ReadDisplayNumber(int fd, pid_t server, std::string *error) {
    std::string text;
    const int kWaitMilliseconds = 60000;
    // The minute is counted in poll intervals: 600 rounds of up to 100 ms each.
    for (int waited = 0; waited < kWaitMilliseconds;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        waited += 100;
        // A signal interrupting poll only starts another round; any other poll error ends the wait
        // with the timeout message.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char buffer[32];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file means the server exited and closed the write end, since the parent
            // closed its own copy; a read error is treated the same.
            if (n <= 0) {
                *error = "the X server ended before it reported its display";
                return -1;
            }
            text.append(buffer, (size_t)n);
            // The number can arrive in pieces, so bytes accumulate until the newline; atoi stops
            // there, so "12\n" yields 12.
            if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
        }
        int status;
        // Also reaps a server that exited, so the failure shows within one round even if poll saw
        // nothing.
        if (waitpid(server, &status, WNOHANG) == server) {
            *error = "the X server ended before it reported its display";
            return -1;
        }
    }
    *error = "the X server reported no display within a minute";
    return -1;
}

// Sends SIGTERM and polls up to 100 times 50 ms (about five seconds), then SIGKILL and a blocking
// wait, so the server is reaped on return.
void StopServer(pid_t server) {
    kill(server, SIGTERM);
    for (int i = 0; i < 100; i++) {
        int status;
        if (waitpid(server, &status, WNOHANG) == server) return;
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
}

} // namespace

bool XDisplay_Available(void) {
    return !FindOnPath("Xvfb").empty();
}

int XDisplay_Run(const std::string &command, const std::string &screen, std::string *error) {
    std::string ignored;
    if (!error) error = &ignored;
    const std::string server = FindOnPath("Xvfb");
    if (server.empty()) {
        *error = "Xvfb is not installed";
        return -1;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    // The read end is close-on-exec so the server does not hold it. The write end must survive
    // exec, because its number is handed to the server in -displayfd.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::string fdText = std::to_string(pipeFds[1]);
    const char *serverArgs[] = {server.c_str(), "-displayfd", fdText.c_str(), "-screen",  "0",
                                screen.c_str(), "-nolisten",  "tcp",          "-noreset", nullptr};
    // Taken before fork so the child can tell whether its parent already died before prctl took
    // effect.
    const pid_t parent = getpid();
    const pid_t serverPid = fork();
    if (serverPid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (serverPid == 0) {
        // A test killed by its timeout takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that exited between fork and prctl would never send the death signal, so the
        // child gives up rather than run an orphaned server.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(server.c_str(), (char *const *)serverArgs);
        // Reached only when exec fails; the parent then reads end of file and reports that the
        // server ended.
        _exit(127);
    }
    // Closing the parent's write copy is what makes end of file arrive once the server exits.
    close(pipeFds[1]);
    const int number = ReadDisplayNumber(pipeFds[0], serverPid, error);
    close(pipeFds[0]);
    if (number < 0) {
        StopServer(serverPid);
        return -1;
    }

    // The command sees this display only, with no authority file of another
    // server's (the server takes local connections without one).
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "XAUTHORITY=", 11) != 0)
            env.push_back(*e);
    env.push_back("DISPLAY=:" + std::to_string(number));
    std::vector<char *> envp;
    // These pointers point into env's strings, so env must not change until execve has run.
    for (std::string &s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    const char *shellArgs[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const pid_t commandPid = fork();
    // Stays -1 when the command's fork fails.
    int status = -1;
    if (commandPid == 0) {
        execve("/bin/sh", (char *const *)shellArgs, envp.data());
        _exit(127);
    }
    if (commandPid > 0) {
        while (waitpid(commandPid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        *error = std::string("fork: ") + std::strerror(errno);
    }
    // The server is stopped whether or not the command ran.
    StopServer(serverPid);
    return status;
}
