/*
 * Runs single tests of this same program in child processes and reads back what they leave behind.
 * The parent makes a directory with EngineChild_MakeDir and starts a child through
 * EngineChild_Run, or through EngineChild_Start and then EngineChild_WaitFor. It then reads the
 * child's log with EngineChild_LogText, searches it with EngineChild_ObjectTotals or
 * EngineChild_Count, and removes the directory with EngineChild_RemoveDir. The child calls
 * EngineChild_Prepare to enter the directory named by DERAV_TEST_DIR, and hands data back through
 * EngineChild_WriteFile, which the parent reads with EngineChild_ReadFile.
 */
#include "engine_child.h"

#include "DeRav.h"
#include "common/utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t EngineChild_Start(const std::string &testName, const std::vector<std::string> &environment) {
    // An entry the caller gives replaces the inherited one of the same name:
    // the child's getenv would find the first of two.
    auto given = [&](const char *entry) {
        const char *eq = std::strchr(entry, '=');
        // The length includes the '=', so an inherited "HOME=/x" (length 5) is dropped only by a
        // given entry starting "HOME=", never by "HOMEDIR=". An entry without '=' is compared in
        // full.
        const size_t length = eq ? (size_t)(eq - entry) + 1 : std::strlen(entry);
        for (const std::string &e : environment)
            if (e.compare(0, length, entry, length) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (!given(*e)) env.push_back(*e);
    // Frames need not wait for a display that nobody watches.
    env.push_back("DERAV_PLATFORM_NO_VSYNC=1");
    env.insert(env.end(), environment.begin(), environment.end());
    // envp points into the strings held by env, so env must stay unchanged and alive until
    // posix_spawn has returned.
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + testName;
    // Re-runs this program's own binary: the filter picks the one test, and the flag lets a
    // DISABLED_ test run.
    const char *argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests", filter.c_str(), nullptr};
    // The child starts in /tmp: another test may have removed this process's
    // working directory, and the test framework refuses to run without one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, "/tmp");
    pid_t pid;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, (char *const *)argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int EngineChild_Run(const std::string &testName, const std::vector<std::string> &environment) {
    const pid_t pid = EngineChild_Start(testName, environment);
    if (pid < 0) return -1;
    int status = 0;
    // A child killed by a signal, a crash for example, also gives -1, as does a failed waitpid;
    // only a normal exit yields its code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool EngineChild_WaitFor(pid_t pid, std::chrono::milliseconds limit, int *status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        // Polls every 10 ms; a waitpid error ends the wait early and goes on to the kill.
        if (done < 0 || std::chrono::steady_clock::now() >= end) break;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // Reaps the killed child so no zombie is left, and *status then describes the kill.
    waitpid(pid, status, 0);
    return false;
}

std::string EngineChild_MakeDir(void) {
    char pattern[] = "/tmp/derav-child-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

void EngineChild_RemoveDir(const std::string &dir) {
    // Only paths with EngineChild_MakeDir's prefix are removed, so an empty or stray string
    // deletes nothing.
    if (dir.rfind("/tmp/derav-child-", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

std::string EngineChild_LogText(const std::string &dir) {
    std::ifstream in(dir + "/Log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Skips the leading two bytes and joins each later pair low byte first; an odd final byte is
    // dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    return Utf_ToUtf8(text.c_str());
}

std::vector<int> EngineChild_ObjectTotals(const std::string &log) {
    const std::string key = "Direct3D11 のオブジェクト合計数 : ";
    std::vector<int> totals;
    // The search resumes one byte past each find, and atoi reads the digits after the key, giving
    // 0 when none follow.
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        totals.push_back(std::atoi(log.c_str() + at + key.size()));
    return totals;
}

int EngineChild_Count(const std::string &log, const std::string &text) {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        count++;
    return count;
}

bool EngineChild_Prepare(int width, int height) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    // The chdir comes before the setup so that the log file is written into the directory the
    // parent reads.
    if (!dir || chdir(dir) != 0) return false;
    EngineTest_Setup("child");
    SetScreenMode(width, height, 32, 0);
    return true;
}

void EngineTest_Setup(const char *name) {
    SetLogFileOutput(1);
    ChangeWindowMode(1);
    std::u16string caption = u"DeRav ";
    for (const char *c = name; *c; c++)
        caption.push_back((char16_t)(unsigned char)*c);
    caption.push_back(u' ');
    for (char c : std::to_string(getpid()))
        caption.push_back((char16_t)c);
    SetMainWindowText(caption.c_str());
}

bool EngineChild_WriteFile(const std::string &path, const std::vector<uint32_t> &data) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)data.data(), (std::streamsize)(data.size() * sizeof(uint32_t)));
    return (bool)out;
}

std::vector<uint32_t> EngineChild_ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Trailing bytes short of a full uint32_t are dropped; a missing or empty file gives an empty
    // vector.
    std::vector<uint32_t> data(bytes.size() / sizeof(uint32_t));
    if (!data.empty()) std::copy(bytes.begin(), bytes.begin() + data.size() * 4, (char *)data.data());
    return data;
}

std::vector<uint32_t> EngineChild_ReadScreen(int width, int height) {
    std::vector<uint32_t> pixels((size_t)width * height);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, width, height, pixels.data(), width * 4), 0);
    for (uint32_t &p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}
