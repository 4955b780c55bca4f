// SIGTERM, as a session's end or `kill` sends it: a program with a window on
// screen hears it as the close of its windows and ends through its own path
// (its sound stopped, its files saved); a process with no window of ours, or
// one asked a second time, ends by the default action.
#include "user/user_internal.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_endRequested{false};
std::atomic<bool> g_endDelivered{false};
// Top-level windows on screen; read by the handler, so kept apart from the
// locked window table.
std::atomic<int> g_endWindowCount{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read in a signal handler");

void OnEndSignal(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    if (g_endWindowCount.load() == 0) {
        // Nobody would read the request: the default action, once the
        // handler returns and the signal is unblocked.
        raise(signalNumber);
        return;
    }
    g_endRequested.store(true);
}

} // namespace

void User_InstallEndSignal(void) {
    struct sigaction current;
    // A program's own handler stays.
    if (sigaction(SIGTERM, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL)
        return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void User_CountEndWindow(int change) {
    g_endWindowCount.fetch_add(change);
}

bool User_EndRequested(void) {
    return g_endRequested.load();
}

bool User_TakeEndRequest(void) {
    return g_endRequested.load() && !g_endDelivered.exchange(true);
}
