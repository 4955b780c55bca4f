// The software renderer and the Direct3D 11 path (Direct3D 9 in the suite's
// Direct3D 9 run) agree on where draws land
// when draw targets change often: seeded random runs of target switches (the
// screen, drawable graphs and a graph derived from one of them), whole and
// partial clears, filled and outlined boxes, pixels, draw areas, and pictures
// drawn from one target into another (whole, or a part turned or not), with
// pixels read back along the way. Only calls whose pixels both paths define
// exactly are used, so the pictures must match pixel for pixel.
#include "engine_child.h"

#include "DeRav.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace target_sequence_test {

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr int kRuns = 40, kStepsPerRun = 60;

struct Outcome {
    std::vector<uint32_t> Screens; // every run's final picture, one after another
    std::vector<int> Pixels;       // what GetPixel answered along the way
};

// One run: random steps, then every target drawn side by side on the screen.
// Every value is drawn from the generator in its own statement, so that both
// paths see the same steps whatever order arguments are evaluated in.
void Run(std::mt19937 &random, const int (&targets)[4], bool blending, Outcome &out) {
    auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
    auto coordinate = [&](int span) { return pick(span + 40) - 20; };
    auto colour = [&] {
        const int r = pick(256), g = pick(256), b = pick(256);
        return GetColor(r, g, b);
    };
    auto background = [&] {
        const int r = pick(256), g = pick(256), b = pick(256);
        SetBackgroundColor(r, g, b);
    };
    auto rect = [&](int w, int h) {
        RECT r;
        r.left = coordinate(w);
        r.top = coordinate(h);
        r.right = coordinate(w);
        r.bottom = coordinate(h);
        return r;
    };
    int current = 0; // index into targets
    // Whether a draw into the current target may read the picture of another
    // target: not when both are drawn in one texture (the wide graph and the
    // cell cut from it), since a texture cannot be read by a draw that writes
    // it. The back screen is never a picture.
    auto readable = [&](int from) {
        const bool inWide = from == targets[1] || from == targets[3];
        const bool intoWide = targets[current] == targets[1] || targets[current] == targets[3];
        return from != targets[current] && !(inWide && intoWide);
    };
    SetDrawScreen(targets[current]);
    for (int step = 0; step < kStepsPerRun; step++) {
        int w = kWidth, h = kHeight;
        if (targets[current] != DX_SCREEN_BACK) GetGraphSize(targets[current], &w, &h);
        if (blending && pick(6) == 0) {
            const int modes[] = {DX_BLENDMODE_NOBLEND, DX_BLENDMODE_ALPHA, DX_BLENDMODE_ADD,
                                 DX_BLENDMODE_SUB};
            const int mode = modes[pick(4)], parameter = pick(256);
            SetDrawBlendMode(mode, parameter);
            const int r = pick(256), g = pick(256), b = pick(256);
            if (pick(2))
                SetDrawBright(r, g, b);
            else
                SetDrawBright(255, 255, 255);
        }
        switch (pick(11)) {
        case 0:
            current = pick(4);
            SetDrawScreen(targets[current]);
            break;
        case 1:
            background();
            ClearDrawScreen(nullptr);
            // What a clear wrote is what the next read finds.
            out.Pixels.push_back(GetPixel(w / 2, h / 2) & 0xFFFFFF);
            EXPECT_EQ((uint32_t)out.Pixels.back(), GRAPHICS.BackgroundColor) << "a whole clear read back";
            break;
        case 2: {
            background();
            const RECT part = rect(w, h);
            if (part.left < part.right && part.top < part.bottom) ClearDrawScreen(&part);
            break;
        }
        case 3:
        case 4: {
            const RECT box = rect(w, h);
            DrawFillBox(box.left, box.top, box.right, box.bottom, colour());
            break;
        }
        case 5: {
            const int x = pick(w), y = pick(h);
            DrawPixel(x, y, colour());
            break;
        }
        case 6: {
            // A picture of another target.
            const int from = targets[1 + pick(3)];
            const int x = coordinate(w), y = coordinate(h);
            if (readable(from)) DrawGraph(x, y, from, 0);
            break;
        }
        case 7: {
            const int x1 = pick(w), y1 = pick(h);
            const int x2 = x1 + 1 + pick(w), y2 = y1 + 1 + pick(h);
            SetDrawArea(x1, y1, x2, y2);
            DrawFillBox(0, 0, w, h, colour());
            SetDrawArea(0, 0, w, h);
            break;
        }
        case 9: {
            const RECT box = rect(w, h);
            // Corners in either order; outlines one pixel wide or high are
            // drawn by each path's own rule (four lines, four quads).
            const unsigned c = colour();
            if (std::abs(box.right - box.left) > 1 && std::abs(box.bottom - box.top) > 1)
                DrawLineBox(box.left, box.top, box.right, box.bottom, c);
            break;
        }
        case 10: {
            // A rectangle of another target's picture, turned or not.
            const int from = targets[1 + pick(3)];
            int fw = 0, fh = 0;
            GetGraphSize(from, &fw, &fh);
            const int x = coordinate(w), y = coordinate(h);
            const int sx = pick(fw), sy = pick(fh);
            const int sw = 1 + pick(fw - sx), sh = 1 + pick(fh - sy);
            const int turn = pick(2);
            if (readable(from)) DrawRectGraph(x, y, sx, sy, sw, sh, from, 0, turn);
            break;
        }
        default: {
            const int x = pick(w), y = pick(h);
            out.Pixels.push_back(GetPixel(x, y) & 0xFFFFFF);
            break;
        }
        }
    }
    SetDrawScreen(DX_SCREEN_BACK);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    SetDrawBright(255, 255, 255);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, targets[1], 0);
    DrawGraph(70, 0, targets[2], 0);
    DrawGraph(70, 60, targets[3], 0);
    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
    for (uint32_t p : pixels)
        out.Screens.push_back(p & 0xFFFFFF);
}

bool SoftwareSuite() {
    const char *soft = std::getenv("DERAV_TEST_SOFTWARE");
    return soft && std::string(soft) == "1";
}

bool Direct3D9Suite() {
    const char *d3d9 = std::getenv("DERAV_TEST_D3D9");
    return d3d9 && std::string(d3d9) == "1";
}

Outcome RunAll(bool software, bool blending) {
    EngineTest_Setup("target sequences");
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetHardwareDrawFlag(software ? 0 : 1);
    // Without Direct3D 11 the engine's own fallback starts Direct3D 9.
    const bool d3d9 = !software && Direct3D9Suite();
    if (d3d9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    Outcome out;
    const int started = InitializeLibrary();
    if (d3d9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    if (started != 0) {
        ADD_FAILURE() << "start-up failed";
        return out;
    }
    EXPECT_EQ(GRAPHICS.HardwareInUse, software ? 0 : 1);
    if (d3d9) {
        EXPECT_EQ(GraphicsApiKind, 1) << "the hardware run is on Direct3D 9";
    }
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    const int wide = MakeScreen(64, 48, 0), square = MakeScreen(40, 40, 0);
    const int cell = DerivationGraph(12, 8, 30, 24, wide);
    EXPECT_GE(wide, 0);
    EXPECT_GE(square, 0);
    EXPECT_GE(cell, 0);
    const int targets[4] = {DX_SCREEN_BACK, wide, square, cell};
    for (int run = 0; run < kRuns; run++) {
        std::mt19937 random(1000u + (unsigned)run);
        Run(random, targets, blending, out);
    }
    EndLibrary();
    return out;
}

// Runs the sequences on both paths and compares them: every channel within
// tolerance, and the reads along the way alike when the tolerance is 0.
void CompareRuns(bool blending, int tolerance) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const Outcome hardware = RunAll(false, blending);
    const Outcome software = RunAll(true, blending);
    EngineChild_RemoveDir(dir);
    ASSERT_EQ(hardware.Screens.size(), (size_t)kRuns * kWidth * kHeight);
    ASSERT_EQ(software.Screens.size(), hardware.Screens.size());
    if (tolerance == 0) {
        EXPECT_EQ(software.Pixels, hardware.Pixels) << "GetPixel along the way";
    }
    const size_t perRun = (size_t)kWidth * kHeight;
    for (int run = 0; run < kRuns; run++) {
        int differing = 0, firstX = -1, firstY = -1;
        for (size_t i = 0; i < perRun; i++) {
            const uint32_t a = hardware.Screens[run * perRun + i], b = software.Screens[run * perRun + i];
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
            if (worst <= tolerance) continue;
            if (differing++ == 0) firstX = (int)(i % kWidth), firstY = (int)(i / kWidth);
        }
        EXPECT_EQ(differing, 0) << "run " << run << ": first at " << firstX << "," << firstY;
    }
}

// Both paths are started by each test: the suite's software run has nothing
// to add.
TEST(PathAgreement, RandomDrawTargetSequencesLandAlike) {
    if (SoftwareSuite()) GTEST_SKIP();
    CompareRuns(false, 0);
}

// The same with blend modes, blend parameters and bright colours changing
// along the way: each path rounds its blending its own way, and a rounding
// step compounds over the draws of a run, so channels may stray a little; a
// setting one path failed to apply would stray far more.
TEST(PathAgreement, RandomBlendedSequencesLandAlike) {
    if (SoftwareSuite()) GTEST_SKIP();
    CompareRuns(true, 8);
}

} // namespace

} // namespace target_sequence_test
