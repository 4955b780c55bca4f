// Text on the software path: glyphs are written straight into the draw
// target from the byte cache, turned for vertical text, and image glyphs are
// drawn from their graph's own image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"
#include "scratch_dir.h"
#include "font/font.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace software_font_test {

namespace {

constexpr int kScreenW = 320, kScreenH = 120;

class SoftwareFontTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(Scratch().Enter("derav-softfont"));
        EngineTest_Setup("software font test");
        SetHardwareDrawFlag(0);
        SetScreenMode(kScreenW, kScreenH, 32, 0);
        Started() = InitializeLibrary() == 0;
    }
    static void TearDownTestSuite() {
        EndLibrary();
        // The drawing path outlives the engine's run: the suites that follow
        // in this process start on the default path, where they were.
        SetHardwareDrawFlag(1);
        Scratch().Leave();
    }
    static bool &Started() {
        static bool started = false;
        return started;
    }
    static ScratchDir &Scratch() {
        static ScratchDir scratch;
        return scratch;
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(static_cast<size_t>(kScreenW) * kScreenH);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kScreenW, kScreenH, pixels.data(), kScreenW * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
};

// Vertical text is the horizontal text turned clockwise: (x + u, y + v)
// lands on (x' + L - 1 - v, y' + u), L the line height less the leading
// compensation. The image glyph stays upright, right-aligned in its column.
TEST_F(SoftwareFontTest, VerticalTextIsHorizontalTextTurned) {
    ASSERT_TRUE(Started());
    SetDrawScreen(DX_SCREEN_BACK);
    const int font = CreateFontToHandle(u"ＭＳ ゴシック", 20, 6, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA *data = Font_GetData(font);
    ASSERT_EQ(data->UsesTexture, 0) << "the font caches into a byte image";
    const int L = data->LineHeight - 2 * (data->LeadingComp / 2);
    const int x = 10, y = 30, vx = 200, vy = 5, w = 80, h = 30;
    ClearDrawScreen(nullptr);
    DrawStringWithFont(x, y, u"Ag字", GetColor(255, 255, 0), font, 0, 0);
    DrawStringWithFont(vx, vy, u"Ag字", GetColor(255, 255, 0), font, 0, 1);
    const auto screen = Screen();
    int ink = 0, wrong = 0;
    for (int v = -4; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const uint32_t across = screen[static_cast<size_t>(y + v) * kScreenW + x + u];
            const uint32_t down = screen[static_cast<size_t>(vy + u) * kScreenW + vx + L - 1 - v];
            ink += across != 0;
            wrong += across != down;
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(wrong, 0);

    const int square = MakeGraph(3, 5, 0);
    ASSERT_NE(square, -1);
    FillGraph(square, 255, 255, 255, 255);
    ASSERT_EQ(AddFontImageGlyph(font, u"■", square, 0, 0, 6), 0);
    ClearDrawScreen(nullptr);
    DrawStringWithFont(50, 40, u"■", GetColor(0, 255, 0), font, 0, 0);
    const auto one = Screen();
    int green = 0, left = kScreenW, top = kScreenH;
    for (int py = 0; py < kScreenH; ++py)
        for (int px = 0; px < kScreenW; ++px)
            if (one[static_cast<size_t>(py) * kScreenW + px]) {
                green += one[static_cast<size_t>(py) * kScreenW + px] == 0x00FF00u;
                left = std::min(left, px), top = std::min(top, py);
            }
    EXPECT_EQ(green, 3 * 5) << "the graph in the text colour";
    EXPECT_EQ(left, 50);
    EXPECT_EQ(top, 40 - data->LeadingComp / 2);
    DeleteGraph(square);
    Handle_Delete(font);
}

// Antialiased text, and text under a blend mode, goes through a work image
// before it reaches the target; it must land where the direct path puts it
// (the line's top moved up by half the leading compensation), for every size
// and both directions. The box of the square glyph's solid part, drawn direct
// with a plain font of the same size, is the reference (the face's grey levels
// cover the same pixels; supersampled types rasterise another outline).
TEST_F(SoftwareFontTest, TextThroughTheWorkImageLandsWhereDirectTextDoes) {
    ASSERT_TRUE(Started());
    SetDrawScreen(DX_SCREEN_BACK);
    struct Box {
        int Left = kScreenW, Top = kScreenH, Right = -1, Bottom = -1;
        bool operator==(const Box &o) const {
            return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
        }
    };
    // Draws the square and boxes the pixels at least half lit.
    auto boxOf = [&](int font, int blend, int vertical) {
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        ClearDrawScreen(nullptr);
        SetDrawBlendMode(blend, 255);
        DrawStringWithFont(60, 30, u"■", GetColor(0, 255, 0), font, 0, vertical);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        const auto screen = Screen();
        Box b;
        for (int py = 0; py < kScreenH; ++py)
            for (int px = 0; px < kScreenW; ++px)
                if (((screen[static_cast<size_t>(py) * kScreenW + px] >> 8) & 0xFF) >= 128) {
                    b.Left = std::min(b.Left, px), b.Right = std::max(b.Right, px);
                    b.Top = std::min(b.Top, py), b.Bottom = std::max(b.Bottom, py);
                }
        return b;
    };
    const struct {
        int Type, Blend;
    } ways[] = {{FONTTYPE_NORMAL, DX_BLENDMODE_ADD},
                {FONTTYPE_ANTIALIAS, DX_BLENDMODE_NOBLEND},
                {FONTTYPE_ANTIALIAS, DX_BLENDMODE_ALPHA}};
    int lifted = 0;
    for (int size : {16, 24, 30, 36, 48}) {
        const int plain = CreateFontToHandle(u"ＭＳ ゴシック", size, 6, FONTTYPE_NORMAL, -1, -1, 0, -1);
        ASSERT_NE(plain, -1);
        lifted += Font_GetData(plain)->LeadingComp / 2 > 0;
        for (int vertical = 0; vertical < 2; ++vertical) {
            const Box direct = boxOf(plain, DX_BLENDMODE_NOBLEND, vertical);
            ASSERT_GT(direct.Right - direct.Left, size / 3) << "size " << size;
            for (const auto &w : ways) {
                const int font = CreateFontToHandle(u"ＭＳ ゴシック", size, 6, w.Type, -1, -1, 0, -1);
                ASSERT_NE(font, -1);
                const Box worked = boxOf(font, w.Blend, vertical);
                EXPECT_TRUE(worked == direct)
                    << "size " << size << " type " << w.Type << (vertical ? " vertical" : "") << ": ("
                    << worked.Left << ", " << worked.Top << ")-(" << worked.Right << ", " << worked.Bottom
                    << ") for (" << direct.Left << ", " << direct.Top << ")-(" << direct.Right << ", "
                    << direct.Bottom << ")";
                DeleteAnyHandle(font);
            }
        }
        DeleteAnyHandle(plain);
    }
    EXPECT_GT(lifted, 0) << "some size has a leading compensation to undo";
}

} // namespace

} // namespace software_font_test
