// Lines on every drawing path: DrawLine lights the same pixels on Direct3D
// 11, Direct3D 9 and the software renderer.
#include "engine_child.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_rules_paths_test {

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCell = 64; // 10 cells across, 7 down
constexpr int kColumns = kWidth / kCell;

enum Path { kDirect3D11, kDirect3D9, kSoftware, kPathCount };
const char *const kPathNames[kPathCount] = {"Direct3D 11", "Direct3D 9", "software"};

using Picture = std::vector<uint32_t>; // 0xRRGGBB, row by row
using Scene = std::function<void()>;

// Starts the engine on one path, draws each scene on the back screen cleared
// to black and reads it back.
std::vector<Picture> DrawOnPath(Path path, const std::vector<Scene> &scenes) {
    EngineTest_Setup("draw rules");
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetHardwareDrawFlag(path == kSoftware ? 0 : 1);
    // Direct3D 9 is had as the engine's own fallback when Direct3D 11 is missing.
    if (path == kDirect3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    const int started = InitializeLibrary();
    if (path == kDirect3D9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    std::vector<Picture> pictures;
    if (started != 0) {
        ADD_FAILURE() << kPathNames[path] << ": start-up failed";
        return pictures;
    }
    // A path that fell back to another would compare nothing.
    const int model = GetShaderModelVersion();
    EXPECT_TRUE(path == kSoftware     ? model == 0
                : path == kDirect3D11 ? model == 500
                                      : model > 0 && model < 500)
        << kPathNames[path] << " was asked for, shader model " << model << " started";
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(0, 0, 0);
    for (const Scene &scene : scenes) {
        SetDrawArea(0, 0, kWidth, kHeight);
        ClearDrawScreen(nullptr);
        scene();
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawArea(0, 0, kWidth, kHeight);
        Picture pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        pictures.push_back(std::move(pixels));
    }
    EndLibrary();
    return pictures;
}

// The scenes on every path, in a folder of their own for the engine's log;
// the working folder is put back afterwards (or /tmp, when an earlier test
// removed it). A path that fails leaves black pictures.
std::vector<std::vector<Picture>> DrawOnEveryPath(const std::vector<Scene> &scenes) {
    std::vector<std::vector<Picture>> pictures(
        kPathCount, std::vector<Picture>(scenes.size(), Picture(kWidth * kHeight)));
    char here[4096];
    const std::string back = getcwd(here, sizeof here) ? here : "/tmp";
    const std::string dir = EngineChild_MakeDir();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "no folder for the log";
        return pictures;
    }
    for (int p = 0; p < kPathCount; p++) {
        std::vector<Picture> drawn = DrawOnPath((Path)p, scenes);
        if (drawn.size() == scenes.size()) pictures[p] = std::move(drawn);
    }
    EXPECT_EQ(chdir(back.c_str()), 0);
    EngineChild_RemoveDir(dir);
    return pictures;
}

uint32_t At(const Picture &picture, int x, int y) {
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight ? picture[(size_t)y * kWidth + x] : 0;
}

// The paths run their own engines; the suite's software and Direct3D 9 runs
// have nothing to add.
bool OtherSuiteRun() {
    for (const char *name : {"DERAV_TEST_SOFTWARE", "DERAV_TEST_D3D9"})
        if (const char *v = std::getenv(name); v && std::string(v) == "1") return true;
    return false;
}

// ---- Lines ----

struct Line {
    int X1, Y1, X2, Y2;
};

// A fan from one point: in every octant a shallow line, a line whose middle
// falls half-way between two pixels at every other step (a tie, taken
// towards the end point), a steeper one, the axes and the diagonals; each in
// both end orders, and a few short lines.
std::vector<Line> Fan() {
    const int ends[][2] = {{28, 0}, {28, 9}, {28, 14}, {28, 28}, {14, 28}, {9, 28}, {1, 0}, {2, 1}};
    std::vector<Line> out;
    for (const auto &e : ends)
        for (int turn = 0; turn < 4; turn++) {
            // e turned by quarter turns: (x, y) -> (-y, x).
            int dx = e[0], dy = e[1];
            for (int t = 0; t < turn; t++) {
                const int k = dx;
                dx = -dy, dy = k;
            }
            out.push_back({0, 0, dx, dy});
            out.push_back({dx, dy, 0, 0});
        }
    return out;
}

// The fan, one line to a cell, each drawn from its cell's middle.
void DrawFan() {
    const std::vector<Line> fan = Fan();
    for (size_t i = 0; i < fan.size(); i++) {
        const int cx = (int)(i % kColumns) * kCell + kCell / 2, cy = (int)(i / kColumns) * kCell + kCell / 2;
        DrawLine(cx + fan[i].X1, cy + fan[i].Y1, cx + fan[i].X2, cy + fan[i].Y2, GetColor(255, 255, 255));
    }
}

// Lines across the screen, long enough that a pixel's distance from half-way
// between two is far below the devices' sub-pixel steps.
const Line kLongLines[] = {{3, 5, 632, 250},  {636, 470, 7, 21}, {5, 474, 600, 9},
                           {620, 3, 17, 478}, {4, 2, 637, 477},  {320, 1, 301, 478}};

// Lines that leave the draw area (100, 80)-(300, 200), and one that passes
// just beside its top-left corner, which the clip pulls into the corner.
const Line kClippedLines[] = {{40, 50, 200, 150},  {200, 150, 360, 260}, {60, 190, 340, 90},
                              {250, 20, 180, 260}, {90, 85, 105, 70},    {330, 120, 150, 120}};

void ExpectSamePixels(const Picture &reference, const Picture &other, const std::string &what) {
    int differ = 0;
    std::string first;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if ((At(reference, x, y) != 0) != (At(other, x, y) != 0) && differ++ == 0)
                first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ")";
    EXPECT_EQ(differ, 0) << what << ": " << differ << " pixels differ" << first;
}

TEST(LinePaths, EveryPathLightsTheSoftwareLinePixels) {
    if (OtherSuiteRun()) GTEST_SKIP();
    std::vector<Scene> scenes = {DrawFan};
    for (const Line &l : kLongLines)
        scenes.push_back([l] { DrawLine(l.X1, l.Y1, l.X2, l.Y2, GetColor(255, 255, 255)); });
    scenes.push_back([] {
        SetDrawArea(100, 80, 300, 200);
        for (const Line &l : kClippedLines)
            DrawLine(l.X1, l.Y1, l.X2, l.Y2, GetColor(255, 255, 255));
    });
    const std::vector<std::vector<Picture>> pictures = DrawOnEveryPath(scenes);

    // The fan on each path: the first pixel, not the end one, and as many
    // pixels as the line's longer side, each line in its own cell.
    const std::vector<Line> fan = Fan();
    for (int p = 0; p < kPathCount; p++) {
        const Picture &picture = pictures[p][0];
        for (size_t i = 0; i < fan.size(); i++) {
            const Line &l = fan[i];
            const int x0 = (int)(i % kColumns) * kCell, y0 = (int)(i / kColumns) * kCell;
            const int cx = x0 + kCell / 2, cy = y0 + kCell / 2;
            int lit = 0;
            for (int y = y0; y < y0 + kCell; y++)
                for (int x = x0; x < x0 + kCell; x++)
                    lit += At(picture, x, y) != 0;
            const std::string what = std::string(kPathNames[p]) + " line (" + std::to_string(l.X1) + "," +
                                     std::to_string(l.Y1) + ")-(" + std::to_string(l.X2) + "," +
                                     std::to_string(l.Y2) + ")";
            EXPECT_NE(At(picture, cx + l.X1, cy + l.Y1), 0u) << what << ": first pixel not drawn";
            EXPECT_EQ(At(picture, cx + l.X2, cy + l.Y2), 0u) << what << ": end pixel drawn";
            EXPECT_EQ(lit, std::max(std::abs(l.X2 - l.X1), std::abs(l.Y2 - l.Y1))) << what;
            // Two steps along, one across: the middle pixel lies half-way
            // between two, and takes the one towards the end point.
            const int dx = l.X2 - l.X1, dy = l.Y2 - l.Y1;
            if (std::max(std::abs(dx), std::abs(dy)) == 2 && std::min(std::abs(dx), std::abs(dy)) == 1) {
                const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
                const bool xMajor = std::abs(dx) == 2;
                EXPECT_NE(At(picture, cx + l.X1 + sx, cy + l.Y1 + sy), 0u) << what << ": tie taken backwards";
                EXPECT_EQ(At(picture, cx + l.X1 + (xMajor ? sx : 0), cy + l.Y1 + (xMajor ? 0 : sy)), 0u)
                    << what;
            }
        }
    }
    // The same pixels on every path, in every scene.
    for (size_t s = 0; s < scenes.size(); s++)
        for (int p = kDirect3D9; p < kPathCount; p++)
            ExpectSamePixels(pictures[kDirect3D11][s], pictures[p][s],
                             std::string(kPathNames[p]) + " against Direct3D 11, scene " + std::to_string(s));
    // The clipped lines stay inside the area, and the line beside its corner
    // lights the corner.
    const Picture &clipped = pictures[kDirect3D11].back();
    int outside = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            outside += (x < 100 || x >= 300 || y < 80 || y >= 200) && At(clipped, x, y) != 0;
    EXPECT_EQ(outside, 0);
    EXPECT_NE(At(clipped, 100, 80), 0u);
}

} // namespace

} // namespace draw_rules_paths_test
