// A display that cannot be opened is asked once for the whole process: window
// creation, display queries and message boxes after the first failure get the
// same failure at once, and the standard error holds one line about it. (An X
// server that refuses the program makes the X library write its refusal at
// every attempt, so a second attempt would show there.) The child runs on
// the X11 driver with a display number where no server listens, which fails
// at once without any server of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_child.h"
#include "user/video_start.h"
#include "win/winuser.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace video_start_test {

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

TEST(VideoStartChild, DISABLED_EveryCallerAfterAFailedStartFailsAtOnce) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    ASSERT_NE(dir, nullptr);
    // The standard error goes to a file for the parent to read while the
    // calls run, and back where it was before the process ends, so that what
    // a sanitizer reports at the exit stays out of the file.
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    struct Restore {
        int Fd;
        ~Restore() {
            dup2(Fd, 2);
            close(Fd);
        }
    } restore{saved};
    const int err = open((std::string(dir) + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    ASSERT_EQ(dup2(err, 2), 2);
    close(err);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"DeRavVideoStartTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    auto makeWindow = [&] {
        return CreateWindowExW(0, wc.lpszClassName, u"video start", WS_POPUP | WS_CAPTION, 0, 0, 64, 48,
                               nullptr, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(makeWindow(), nullptr);
    EXPECT_EQ(Platform_VideoStartAttempts(), 1);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EXPECT_FALSE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    RECT work{};
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 0);
    EXPECT_EQ(MessageBoxW(nullptr, u"no display", u"video start", MB_OK), 0);
    EXPECT_EQ(makeWindow(), nullptr);
    EXPECT_EQ(Platform_VideoStartAttempts(), 1) << "a caller tried the display again";
}

TEST(VideoStart, ADisplayThatCannotBeOpenedIsAskedOnce) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(EngineChild_Run(
                  "VideoStartChild.DISABLED_EveryCallerAfterAFailedStartFailsAtOnce",
                  {"DERAV_TEST_DIR=" + dir, "SDL_VIDEODRIVER=x11", "DISPLAY=:4711", "WAYLAND_DISPLAY="}),
              0);
    std::ifstream in(dir + "/err.txt");
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot show windows: the display \":4711\" could not be opened"), std::string::npos)
        << err;
    EngineChild_RemoveDir(dir);
}

} // namespace video_start_test
