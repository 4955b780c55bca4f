// How many rasterizer threads Mesa's software driver runs under the stand-in:
// the count the platform chooses must reach the driver, which reads it once
// as it loads, and a count the user gives must stand. Each case runs in a
// process of its own, limited to a number of processors, because the driver
// loads once per process.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine_child.h"
#include "gpu_kit.h"

namespace driver_threads_test {

const int kNotTheSoftwareDriver = 250, kNoDevice = 251, kTooFewProcessors = 252;

struct THREAD_SEEN {
    std::string Id, Name;
    char State; // as /proc reports it: R runnable, S sleeping, ...
};

// This process's threads, their names and states.
std::vector<THREAD_SEEN> Threads() {
    std::vector<THREAD_SEEN> threads;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return threads;
    while (dirent *e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string name, stat;
        std::getline(std::ifstream(task + "/comm"), name);
        std::getline(std::ifstream(task + "/stat"), stat);
        // The state follows the name, which is in parentheses and may hold any character.
        const size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        threads.push_back({e->d_name, name, state});
    }
    closedir(tasks);
    return threads;
}

// A thread names itself once it runs, which on a busy machine can come well
// after the call that started it returned; the driver also starts helper
// threads that never name themselves. Waits (up to 60 s) until every thread
// started since `before` either has a name of its own or has run and gone to
// sleep under the process's name, which a rasterizer thread only does after
// naming itself. The answer must hold twice in a row, 10 ms apart, since a
// thread can also sleep for a moment on a lock on its way to naming itself.
void WaitForNewThreadsToNameThemselves(const std::vector<THREAD_SEEN> &before) {
    std::string own;
    std::getline(std::ifstream("/proc/self/comm"), own);
    int settled = 0;
    for (int waited = 0; waited < 60000 && settled < 2; waited += 10) {
        bool starting = false;
        for (const THREAD_SEEN &thread : Threads()) {
            bool old = false;
            for (const THREAD_SEEN &b : before)
                old = old || b.Id == thread.Id;
            starting = starting || (!old && thread.Name == own && thread.State != 'S');
        }
        settled = starting ? 0 : settled + 1;
        if (settled < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The driver's rasterizer threads are named "llvmpipe-N".
int RasterizerThreads() {
    int count = 0;
    for (const THREAD_SEEN &thread : Threads())
        if (thread.Name.rfind("llvmpipe-", 0) == 0) count++;
    return count;
}

// Processors this process may run on.
int AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The child: keeps the first DERAV_TEST_CPUS allowed processors, sets
// LP_NUM_THREADS to DERAV_TEST_LP ("unset" clears it), makes a device and
// exits with the driver's rasterizer thread count.
TEST(DriverThreadsChild, DISABLED_CountThreads) {
    const char *cpusText = std::getenv("DERAV_TEST_CPUS"), *value = std::getenv("DERAV_TEST_LP");
    if (!cpusText || !value) std::_Exit(kNoDevice);
    cpu_set_t set, kept;
    CPU_ZERO(&kept);
    if (sched_getaffinity(0, sizeof set, &set) != 0) std::_Exit(kTooFewProcessors);
    int left = std::atoi(cpusText);
    for (int c = 0; c < CPU_SETSIZE && left > 0; c++)
        if (CPU_ISSET(c, &set)) CPU_SET(c, &kept), left--;
    if (left > 0 || sched_setaffinity(0, sizeof kept, &kept) != 0) std::_Exit(kTooFewProcessors);
    if (std::strcmp(value, "unset") == 0)
        unsetenv("LP_NUM_THREADS");
    else
        setenv("LP_NUM_THREADS", value, 1);
    const auto before = Threads();
    GPUKIT_DEVICE device;
    if (FAILED(GpuKit_CreateDevice(&device))) std::_Exit(kNoDevice);
    WaitForNewThreadsToNameThemselves(before);
    using GetString = const unsigned char *(*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *renderer = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!renderer || !std::strstr((const char *)renderer, "llvmpipe")) std::_Exit(kNotTheSoftwareDriver);
    const int threads = RasterizerThreads();
    std::_Exit(threads < 0 ? 253 : threads);
}

struct THREAD_CASE {
    int Cpus;
    const char *Value; // "unset": the user says nothing
    int Threads;
};

// Unasked, the driver runs no rasterizer thread on any number of processors
// and draws on the calling thread. A user's count stands.
TEST(DriverThreads, ThePlatformsCountReachesTheDriverAndTheUsersStands) {
    const THREAD_CASE cases[] = {
        {1, "unset", 0}, {2, "unset", 0}, {8, "unset", 0}, {2, "3", 3}, {2, "1", 1}, {1, "0", 0},
    };
    const int allowed = AllowedProcessors();
    int ran = 0;
    for (const THREAD_CASE &c : cases) {
        if (c.Cpus > allowed) continue;
        SCOPED_TRACE(testing::Message() << c.Cpus << " processors, LP_NUM_THREADS " << c.Value);
        const int threads = EngineChild_Run(
            "DriverThreadsChild.DISABLED_CountThreads",
            {"DERAV_TEST_CPUS=" + std::to_string(c.Cpus), std::string("DERAV_TEST_LP=") + c.Value});
        if (threads == kNotTheSoftwareDriver) GTEST_SKIP() << "the GL driver is not llvmpipe";
        EXPECT_EQ(threads, c.Threads);
        ran++;
    }
    EXPECT_GE(ran, 4) << "this machine lets the test run on " << allowed << " processors";
}

} // namespace driver_threads_test
