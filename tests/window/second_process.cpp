/*
 * Starts copies of the running test binary, each running a single disabled test.
 * SecondProcess_Start launches DISABLED_HoldWindow, passes the class name through the environment,
 * and joins two pipes to the child at descriptors 100 and 101. The child writes 'R' on 100 once
 * its window exists, then blocks on 101 until SecondProcess_Stop closes the parent's end; Stop
 * then waits for the child to exit. SecondProcess_RunTest runs any named test with extra
 * environment entries and returns its exit status. Utf8 and Utf16 carry the class name through the
 * environment.
 */
#include "second_process.h"

#include "win/winuser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// Each UTF-16 unit is encoded on its own in one to three bytes. For example, 0x3042 becomes E3 81
// 82: 0xE0 | 3, then 0x80 | 0x01, then 0x80 | 0x02.
std::string Utf8(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string Utf16(const char *s) {
    std::u16string out;
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        if (*p < 0x80) {
            out.push_back(*p++);
        } else if ((*p >> 5) == 6) {
            out.push_back((char16_t)(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else {
            out.push_back((char16_t)(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        }
    }
    return out;
}
} // namespace

bool SecondProcess_Start(const std::u16string &className, SECOND_PROCESS *process) {
    int ready[2], hold[2];
    // Both pipes are close-on-exec, so the child inherits none of the parent's ends. The dup2
    // copies at 100 and 101 are not close-on-exec and survive the exec. If the child also held the
    // write end of hold, it would never see end of file on 101.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 100);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 101);
    std::string cls = "DERAV_SECOND_PROCESS_CLASS=" + Utf8(className);
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    env.push_back(cls);
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back((char *)s.c_str());
    envp.push_back(nullptr);
    const char *argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=SecondProcess.DISABLED_HoldWindow", nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, (char *const *)argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After the spawn, the parent keeps only its own ends. The read on ReadyFd then sees end of
    // file if the child dies, and the parent holds the only write end of hold.
    close(ready[1]);
    close(hold[0]);
    if (rc != 0) {
        close(ready[0]);
        close(hold[1]);
        return false;
    }
    process->Pid = pid;
    process->ReadyFd = ready[0];
    process->HoldFd = hold[1];
    // Waits up to 20 seconds for the 'R' byte. A timeout, end of file or any other byte returns
    // false, but the pid and descriptors are already stored so that SecondProcess_Stop can still
    // clean up.
    pollfd p{process->ReadyFd, POLLIN, 0};
    char byte = 0;
    return poll(&p, 1, 20000) == 1 && read(process->ReadyFd, &byte, 1) == 1 && byte == 'R';
}

void SecondProcess_Stop(SECOND_PROCESS *process) {
    // Closing HoldFd first ends the child's read loop. Waiting for the child before this would
    // block forever.
    if (process->HoldFd >= 0) close(process->HoldFd);
    if (process->ReadyFd >= 0) close(process->ReadyFd);
    if (process->Pid > 0) {
        int status;
        waitpid(process->Pid, &status, 0);
    }
    *process = SECOND_PROCESS{};
}

// Returns -1 if the spawn fails or the child does not exit normally; otherwise it returns the
// child's exit code, which is 0 when the gtest run passed.
int SecondProcess_RunTest(const char *testName, const std::vector<std::string> &environment) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    for (const std::string &e : environment)
        env.push_back(e);
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back((char *)s.c_str());
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + testName;
    const char *argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests", filter.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, (char *const *)argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The other copy: creates a window of the class, reports on fd 100, and keeps
// the window until fd 101 reaches its end.
TEST(SecondProcess, DISABLED_HoldWindow) {
    const char *cls = std::getenv("DERAV_SECOND_PROCESS_CLASS");
    ASSERT_NE(cls, nullptr);
    std::u16string className = Utf16(cls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND w = CreateWindowExW(0, className.c_str(), className.c_str(), WS_POPUP, 0, 0, 64, 64, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The report is sent only after the window exists, so a true result from SecondProcess_Start
    // means the window is there.
    ASSERT_EQ(write(100, "R", 1), 1);
    char byte;
    // The loop ends when read returns 0 (the parent closed its end) or fails.
    while (read(101, &byte, 1) > 0) {
    }
    DestroyWindow(w);
    UnregisterClassW(className.c_str(), nullptr);
}
