// A picture drawn 1:1 and read back while the process may run on one
// processor only, as on a small machine. The GL driver then takes other
// routes for some draws, its fast route for screen-aligned rectangles among
// them, and a route that mixes up blue-first and red-first pictures shows as
// red taken from blue in 64-pixel tiles. Each path draws in a child of its
// own, since the driver looks at the processors once, when it loads.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"

namespace one_processor_picture_test {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kNoProcessor = 3, kNoEngine = 4, kWrongPath = 5, kNoGraph = 6, kNoRead = 7;

// Red and blue differ almost everywhere, so a picture read with the two
// swapped differs from it.
uint32_t Pattern(int x, int y) {
    return (uint32_t)(x * 255 / kWidth) << 16 | (uint32_t)(y * 255 / kHeight) << 8 |
           (uint32_t)((x ^ y) & 255);
}

// The child: keeps the first processor it may run on, starts the engine on
// DERAV_TEST_PATH, draws the pattern 1:1 onto the back screen and reads the
// whole screen back; exits 0 when every pixel is the pattern's, 1 when not
// (the first wrong pixel in wrong.txt), or a code above saying why it could
// not draw.
TEST(OnOneProcessorChild, DISABLED_DrawAndRead) {
    cpu_set_t allowed, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::_Exit(kNoProcessor);
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &one);
            break;
        }
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(kNoProcessor);
    const std::string path = std::getenv("DERAV_TEST_PATH") ? std::getenv("DERAV_TEST_PATH") : "";
    if (path == "d3d9") setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    if (!EngineChild_Prepare(kWidth, kHeight)) std::_Exit(kNoEngine);
    if (path == "software") SetHardwareDrawFlag(0);
    if (InitializeLibrary() != 0) std::_Exit(kNoEngine);
    // The shader model tells the path: 400 and up Direct3D 11, 200 and 300
    // Direct3D 9, 0 the software renderer.
    const int model = GetShaderModelVersion();
    const bool onPath = path == "d3d11"  ? model >= 400
                        : path == "d3d9" ? model > 0 && model < 400
                                         : model == 0;
    if (!onPath) std::_Exit(kWrongPath);

    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | Pattern(x, y);
    BASEIMAGE image = {};
    CreateXRGB8ColorData(&image.ColorData);
    image.Width = kWidth;
    image.Height = kHeight;
    image.Pitch = kWidth * 4;
    image.GraphData = pixels.data();
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    if (graph < 0) std::_Exit(kNoGraph);
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, graph, 0);
    std::vector<uint32_t> read((size_t)kWidth * kHeight);
    if (ReadDrawScreenPixels(0, 0, kWidth, kHeight, read.data(), kWidth * 4) != 0) std::_Exit(kNoRead);
    int wrong = 0;
    char first[96] = "";
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const uint32_t got = read[(size_t)y * kWidth + x] & 0xFFFFFFu;
            if (got == Pattern(x, y)) continue;
            if (wrong++ == 0)
                std::snprintf(first, sizeof first, "%d pixels wrong; at %d,%d %06X for %06X", 0, x, y,
                              (unsigned)got, (unsigned)Pattern(x, y));
        }
    if (wrong) {
        std::string text = first;
        text.replace(0, 1, std::to_string(wrong));
        if (FILE *f = std::fopen("wrong.txt", "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }
    EndLibrary();
    std::_Exit(wrong ? 1 : 0);
}

TEST(OnOneProcessor, APictureDrawnOneToOneReadsBackAsItIsOnEveryPath) {
    // The suite's other runs (one path each) would only repeat this one.
    if (std::getenv("DERAV_TEST_D3D9") || std::getenv("DERAV_TEST_SOFTWARE")) GTEST_SKIP();
    for (const char *path : {"d3d11", "d3d9", "software"}) {
        SCOPED_TRACE(path);
        const std::string dir = EngineChild_MakeDir();
        const int code = EngineChild_Run("OnOneProcessorChild.DISABLED_DrawAndRead",
                                         {"DERAV_TEST_DIR=" + dir, std::string("DERAV_TEST_PATH=") + path,
                                          "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
        std::string why;
        if (FILE *f = std::fopen((dir + "/wrong.txt").c_str(), "r")) {
            char line[128] = "";
            if (std::fgets(line, sizeof line, f)) why = line;
            std::fclose(f);
        }
        EXPECT_EQ(code, 0) << why;
        EngineChild_RemoveDir(dir);
    }
}

} // namespace one_processor_picture_test
