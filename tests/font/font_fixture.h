// The engine, started once per test program, for the font tests: a 640 x 240
// window of its own, and the draw screen read back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"

// Screen size shared by SetScreenMode, SetDrawArea, the pixel readback and the Ink box's starting
// corners.
constexpr int kWidth = 640, kHeight = 240;

class FontTest : public ::testing::Test {
public:
    // Runs once per suite: makes a temporary directory and enters it before the engine starts.
    // Success is stored in Started rather than asserted, so each test's SetUp reports a failed
    // start. An early ASSERT return leaves Started false.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/derav-font-XXXXXX";
        const char *dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Dir() = dir;
        ASSERT_EQ(chdir(dir), 0);
        EngineTest_Setup("font test");
        SetScreenMode(kWidth, kHeight, 32, 0);
        Started() = InitializeLibrary() == 0;
    }
    static bool &Started() {
        static bool started = false;
        return started;
    }
    // Ends the engine before removing the temporary directory with rm -rf.
    static void TearDownTestSuite() {
        EndLibrary();
        std::system(("rm -rf '" + Dir() + "'").c_str());
    }
    static std::string &Dir() {
        static std::string dir;
        return dir;
    }
    // Resets the draw target, area, blend, brightness and background before each test, so state
    // left by an earlier test does not change what this one reads back.
    void SetUp() override {
        ASSERT_TRUE(Started()) << "the engine did not start";
        SetDrawScreen(DX_SCREEN_BACK);
        SetDrawArea(0, 0, kWidth, kHeight);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
    }
    // Reads 32-bit pixels with a pitch of kWidth * 4 bytes and masks off the top byte, so pixels
    // compare as 0xRRGGBB whatever alpha the screen holds.
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
    // The box around every lit pixel.
    struct Ink {
        // Starts inverted, so the first lit pixel sets all four edges; an empty screen leaves
        // Count 0 and Right below Left.
        int Left = kWidth, Top = kHeight, Right = -1, Bottom = -1, Count = 0;
    };
    // Any nonzero pixel counts as ink, which relies on SetUp clearing the screen to black.
    static Ink InkOf(const std::vector<uint32_t> &screen) {
        Ink ink;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!screen[static_cast<size_t>(y) * kWidth + x]) continue;
                ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y);
                ++ink.Count;
            }
        }
        return ink;
    }
    // Writes the screen as a PPM picture when DERAV_FONT_TEST_SHOT names a file.
    static void Shot(const std::vector<uint32_t> &screen) {
        const char *path = std::getenv("DERAV_FONT_TEST_SHOT");
        if (!path) return;
        FILE *f = std::fopen(path, "wb");
        if (!f) return;
        // Binary PPM: each pixel is written as R, G, B bytes, so 0x0000FF becomes 0, 0, 255.
        std::fprintf(f, "P6 %d %d 255\n", kWidth, kHeight);
        for (uint32_t p : screen) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
};

inline const char16_t kGothic[] = u"ＭＳ ゴシック";
