// Preloaded into a test's child (LD_PRELOAD): holds the GL driver's
// rasterizer threads (llvmpipe names them "llvmpipe-N") for a while at every
// condition-variable broadcast, as a busy machine may hold them, and catches
// the program freeing the memory of a condition variable that one of them is
// still about to broadcast on.
//
// The driver's thread signals a fence with its lock held: count, broadcast,
// unlock. A waiter that reads the count without the lock may free the fence
// in between; the hold here widens that gap from a few instructions to
// DERAV_DRIVER_HOLD_US microseconds (default 200), so that a program that
// lets it happen does so within a second. Such a free is not done (the block
// is leaked, so the run goes on unharmed) but counted: each is one line
// "freed while held" in the file DERAV_DRIVER_HOLD_REPORT, which also gets
// "loaded" at start and "holding <thread>" at the first hold of each thread.
//
// Not for sanitizer builds: their runtime must come first and keeps its own
// free.
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" void __libc_free(void *block);

namespace {

constexpr int kHeldSlots = 64;

// Condition variables a held thread is about to broadcast on; null slots are free.
std::atomic<pthread_cond_t *> g_held[kHeldSlots];
std::atomic<int> g_heldCount{0};
long g_holdMicroseconds = 200;
int g_report = -1;
int (*g_broadcast)(pthread_cond_t *) = nullptr;
thread_local bool t_announced = false;

void Report(const char *a, const char *b = "") {
    if (g_report < 0) return;
    char line[128];
    size_t n = 0;
    for (const char *s : {a, b, "\n"})
        for (; *s && n < sizeof line; s++)
            line[n++] = *s;
    // One write a line, appended: the lines of two threads do not mix.
    if (write(g_report, line, n) < 0) return;
}

__attribute__((constructor)) void DriverHold_Start() {
    if (const char *us = std::getenv("DERAV_DRIVER_HOLD_US")) g_holdMicroseconds = std::atol(us);
    if (const char *path = std::getenv("DERAV_DRIVER_HOLD_REPORT"))
        g_report = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The default version is the one the driver links against.
    g_broadcast = reinterpret_cast<int (*)(pthread_cond_t *)>(
        dlvsym(RTLD_NEXT, "pthread_cond_broadcast", "GLIBC_2.3.2"));
    Report("loaded");
}

// The thread's name, read each time: a thread names itself after it starts.
bool OnRasterizerThread(char (&name)[17]) {
    std::memset(name, 0, sizeof name);
    return prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && std::strncmp(name, "llvmpipe-", 9) == 0;
}

} // namespace

extern "C" int pthread_cond_broadcast(pthread_cond_t *cond) {
    char name[17];
    if (g_holdMicroseconds > 0 && OnRasterizerThread(name)) {
        if (!t_announced) {
            t_announced = true;
            Report("holding ", name);
        }
        int slot = -1;
        for (int i = 0; i < kHeldSlots && slot < 0; i++) {
            pthread_cond_t *expected = nullptr;
            if (g_held[i].compare_exchange_strong(expected, cond)) slot = i;
        }
        g_heldCount.fetch_add(1);
        const timespec pause = {g_holdMicroseconds / 1000000, (g_holdMicroseconds % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        g_heldCount.fetch_sub(1);
        if (slot >= 0) g_held[slot].store(nullptr);
    }
    return g_broadcast ? g_broadcast(cond) : 0;
}

extern "C" void free(void *block) {
    if (block && g_heldCount.load() > 0) {
        const uintptr_t start = (uintptr_t)block, end = start + malloc_usable_size(block);
        for (int i = 0; i < kHeldSlots; i++) {
            const uintptr_t held = (uintptr_t)g_held[i].load();
            if (held >= start && held < end) {
                Report("freed while held");
                return;
            }
        }
    }
    __libc_free(block);
}
