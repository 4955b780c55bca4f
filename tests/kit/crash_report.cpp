// Linked into every test executable: a test process that dies on a fault
// prints its stack first, so that a crash seen only on another machine can be
// found from the log alone. Sanitizer builds print better reports of their own.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRASH_REPORT_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CRASH_REPORT_OFF 1
#endif
#endif

namespace {

#ifndef CRASH_REPORT_OFF
void CrashReport_Handler(int signal) {
    static const char header[] = "\n*** the test process received a fatal signal; its stack:\n";
    (void)!write(STDERR_FILENO, header, sizeof header - 1);
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // The handler was reset on entry: the signal now ends the process as usual.
    raise(signal);
}

struct CRASH_REPORT {
    CRASH_REPORT() {
        // An overflowed stack has no room for the handler: it runs on its own.
        static char alternate[64 * 1024];
        stack_t stack = {};
        stack.ss_sp = alternate;
        stack.ss_size = sizeof alternate;
        sigaltstack(&stack, nullptr);
        // backtrace loads its unwinder on first use, which must not happen
        // inside the handler.
        void *warm[1];
        backtrace(warm, 1);
        struct sigaction action = {};
        action.sa_handler = CrashReport_Handler;
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            sigaction(signal, &action, nullptr);
    }
};
CRASH_REPORT CRASH_REPORT_INSTALLED;
#endif

} // namespace
