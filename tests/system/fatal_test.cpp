// The fatal exit: on the main thread it logs, ends the engine and exits with
// -1; on a worker it logs and exits at once. The asynchronous loader reaches
// it through the hook that start-up installs.
#include "core/async_load.h"
#include "system/system_fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(FatalExit, OnTheMainThreadLogsEndsAndExitsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DERAV_DEBUG_OUTPUT", "1", 1);
            System_FatalErrorPrintfUTF16(u"致命的 %d %s", 42, u"エラー");
        },
        ::testing::ExitedWithCode(255), "致命的 42 エラー");
}

TEST(FatalExit, OnAWorkerLogsAndExitsWithoutTheShutDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DERAV_DEBUG_OUTPUT", "1", 1);
            ASyncLoad_Initialize((int)GetCurrentThreadId());
            HANDLE worker = CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { System_FatalErrorUTF16(u"ワーカーからの終了"); }, nullptr,
                0, nullptr);
            // The main thread keeps waiting: the worker's exit must not wait for it.
            WaitForSingleObject(worker, INFINITE);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "ワーカーからの終了");
}

namespace {
void ExitSeven(const char16_t *) {
    std::_Exit(7);
}
int MainRequest(ASYNCLOAD_MAINTHREAD_REQUEST *) {
    return 0;
}
} // namespace

// The loader's misuse ends through whatever exit is installed, not its own.
TEST(FatalExit, LoaderErrorsGoThroughTheInstalledExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ASyncLoad_FatalErrorFunction = ExitSeven;
            ASyncLoad_Initialize((int)GetCurrentThreadId());
            ASYNCLOAD_MAINTHREAD_REQUEST request;
            std::memset(&request, 0, sizeof request);
            request.Function = MainRequest;
            ASyncLoad_CallMainThread(&request);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
