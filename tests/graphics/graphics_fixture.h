// A running engine for the graphics tests: started once per test suite on
// whichever path the platform offers, in a directory of its own with the log
// on, drawing into the back screen.
#pragma once

#include "DeRav.h"
#include "engine_child.h"
#include "core/handle.h"
#include "core/log.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

class GraphicsTest : public ::testing::Test {
public:
    static constexpr int kWidth = 320, kHeight = 240;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/derav-gfx-XXXXXX";
        const char *dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Dir() = dir;
        ASSERT_EQ(chdir(dir), 0);
        EngineTest_Setup("graphics test");
        SetScreenMode(kWidth, kHeight, 32, 0);
        // The path is the run's own, whatever an earlier suite of the same
        // process chose (the path-agreement suite starts every path in turn).
        SetHardwareDrawFlag(1);
        // DERAV_TEST_SOFTWARE=1 runs the suite on the software renderer.
        if (const char *soft = std::getenv("DERAV_TEST_SOFTWARE"); soft && std::string(soft) == "1") {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            SetHardwareDrawFlag(0);
        }
        // DERAV_TEST_D3D9=1 runs it on Direct3D 9: without Direct3D 11 the
        // engine's own fallback chooses it.
        if (OnDirect3D9Run()) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        }
        ASSERT_EQ(InitializeLibrary(), 0);
        if (OnDirect3D9Run()) {
            ASSERT_EQ(GraphicsApiKind, 1) << "the engine did not start on Direct3D 9";
        }
    }

    static bool OnDirect3D9Run() {
        const char *d3d9 = std::getenv("DERAV_TEST_D3D9");
        return d3d9 && std::string(d3d9) == "1";
    }

    static void TearDownTestSuite() {
        EndLibrary();
        std::system(("rm -rf '" + Dir() + "'").c_str());
    }

    static std::string &Dir() {
        static std::string dir;
        return dir;
    }

    void SetUp() override {
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetDrawArea(0, 0, kWidth, kHeight);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
    }

    // The draw screen as 0xRRGGBB values, row by row.
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }

    static uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
        return screen[(size_t)y * kWidth + x];
    }

    // A picture of one colour (0xAARRGGBB) made in code.
    static int SolidGraph(int width, int height, uint32_t argb) {
        BASEIMAGE image;
        if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
        FillBaseImage(&image, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
        int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
        ReleaseBaseImage(&image);
        return graph;
    }

    // The log so far, as UTF-8.
    static std::string LogText() {
        std::ifstream in(Dir() + "/Log.txt", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned c = (unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8);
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

    static int GraphCount() { return HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num; }

    static void WaitForLoads() {
        while (GetPendingLoadCount() > 0)
            ProcessWindowMessages();
    }
};
