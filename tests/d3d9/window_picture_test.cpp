// What the window shows of the Direct3D 9 path, taken off an X server as a
// person sees it: from its first picture on, the background colour the
// program chose before start-up. Each run is a process of its own on a server
// of its own.
#include "engine_child.h"
#include "x_server.h"

#include "DeRav.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "win/winuser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace window_picture_test {

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kRed = 40, kGreen = 120, kBlue = 200;

// The first picture a Present put in a window, taken at once, and whether
// graphics were still starting then (the device made, not yet in use).
struct FIRST_PRESENT {
    int Count = 0;
    bool WhileStarting = false;
    std::vector<uint32_t> Shown;
};
FIRST_PRESENT g_first;

void WatchPresent(HWND window) {
    if (g_first.Count++ > 0) return;
    g_first.WhileStarting = GRAPHICS.HardwareInUse == 0;
    POINT origin = {0, 0};
    if (ClientToScreen(window, &origin))
        g_first.Shown = XServer_ShownPixels(origin.x, origin.y, kWidth, kHeight);
}

} // namespace

// The device shows the background colour from its creation on: the first
// picture in the window comes while graphics start, before anything is drawn.
TEST(D3D9WindowPictureChild, DISABLED_FirstPicture) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    SetBackgroundColor(kRed, kGreen, kBlue);
    D3D9_SetPresentWatcher(WatchPresent);
    ASSERT_EQ(InitializeLibrary(), 0);
    D3D9_SetPresentWatcher(nullptr);
    ASSERT_EQ(GraphicsApiKind, 1) << "the engine did not start on Direct3D 9";
    ASSERT_GE(g_first.Count, 1) << "nothing was shown";
    EXPECT_TRUE(g_first.WhileStarting) << "the first picture came only once graphics had started";
    ASSERT_EQ(g_first.Shown.size(), (size_t)kWidth * kHeight) << "the window's picture could not be taken";
    // The face's first present learns whether the window keeps its picture
    // over a swap by turning over the lowest bit of one pixel's blue.
    auto near = [](uint32_t pixel, int shift, int want) {
        const int got = (int)(pixel >> shift & 0xFF);
        return got >= want - 1 && got <= want + 1;
    };
    int wrong = 0;
    size_t first = 0;
    for (size_t i = 0; i < g_first.Shown.size(); i++) {
        const uint32_t p = g_first.Shown[i];
        if (!(near(p, 16, kRed) && near(p, 8, kGreen) && near(p, 0, kBlue)) && wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0) << "first pixel not in the background colour at " << first % kWidth << ","
                        << first / kWidth << ": " << std::hex << g_first.Shown[first];
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D9WindowPicture, StartUpShowsTheBackgroundColour) {
    if (!XServer_Available() || !XServer_HasProgram("ffmpeg")) GTEST_SKIP() << "needs Xvfb and ffmpeg";
    X_SERVER server;
    std::string error;
    ASSERT_TRUE(XServer_Start(&server, "1024x768x24", &error)) << error;
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(EngineChild_Run("D3D9WindowPictureChild.DISABLED_FirstPicture",
                              {"DERAV_TEST_DIR=" + dir, "DERAV_PLATFORM_NO_D3D11=1",
                               "DISPLAY=" + server.Display, "SDL_VIDEODRIVER=x11"}),
              0);
    EngineChild_RemoveDir(dir);
}

} // namespace window_picture_test
