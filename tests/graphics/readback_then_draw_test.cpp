// Drawing goes on after the draw screen has been read back: every batch drawn
// afterwards reaches the screen, not only the first.
#include "graphics_fixture.h"

namespace {

class ReadBackThenDrawTest : public GraphicsTest {};

TEST_F(ReadBackThenDrawTest, EveryLaterBatchReachesTheScreen) {
    Screen();
    DrawFillBox(10, 10, 30, 30, GetColor(255, 0, 0));
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255); // a new batch
    DrawFillBox(40, 10, 60, 30, GetColor(0, 255, 0));
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawFillBox(70, 10, 90, 30, GetColor(0, 0, 255));
    std::vector<uint32_t> s = Screen();
    EXPECT_EQ(At(s, 20, 20), 0xFF0000u);
    EXPECT_EQ(At(s, 50, 20), 0x00FF00u);
    EXPECT_EQ(At(s, 80, 20), 0x0000FFu);
}

} // namespace

namespace {

// Reads of the draw screen one after another, of every size and place: the
// device keeps what it reads through (a staging copy, a render target) from
// one read to the next, and each read must still give its own rectangle as
// it is now, also after a draw between two reads of the same size.
TEST_F(ReadBackThenDrawTest, ReadsOfAnySizeAfterEachOtherGiveTheirOwnPixels) {
    const int w = 67, h = 45;
    BASEIMAGE image;
    ASSERT_EQ(CreateXRGB8BaseImage(w, h, &image), 0);
    auto pattern = [](int x, int y) {
        return (uint32_t)(x * 3 + 1) << 16 | (uint32_t)(y * 5 + 2) << 8 | (x ^ y);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ((uint32_t *)((uint8_t *)image.GraphData + (size_t)y * image.Pitch))[x] = pattern(x, y);
    const int picture = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(picture, 0);
    const int target = MakeScreen(w, h, FALSE);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawScreen(target), 0);
    ASSERT_EQ(DrawGraph(0, 0, picture, FALSE), 0);

    const RECT reads[] = {{0, 0, w, h}, {5, 7, 9, 8},   {60, 0, 67, 45},  {0, 44, 67, 45},
                          {0, 0, w, h}, {1, 2, 66, 44}, {30, 20, 31, 21}, {0, 0, w, h}};
    for (int pass = 0; pass < 2; pass++) {
        // The second time round a box covers a corner: no read may give back
        // the pixels of an earlier one.
        const RECT box{10, 5, 40, 30};
        if (pass == 1) DrawFillBox(box.left, box.top, box.right, box.bottom, GetColor(9, 8, 7));
        for (const RECT &r : reads) {
            const int rw = r.right - r.left, rh = r.bottom - r.top;
            std::vector<uint32_t> got((size_t)rw * rh);
            ASSERT_EQ(ReadDrawScreenPixels(r.left, r.top, r.right, r.bottom, got.data(), rw * 4), 0);
            int wrong = 0;
            for (int y = 0; y < rh; y++)
                for (int x = 0; x < rw; x++) {
                    const int gx = r.left + x, gy = r.top + y;
                    const bool boxed =
                        pass == 1 && gx >= box.left && gx < box.right && gy >= box.top && gy < box.bottom;
                    const uint32_t want = boxed ? 0x090807u : pattern(gx, gy);
                    if ((got[(size_t)y * rw + x] & 0xFFFFFF) != want && wrong++ < 3)
                        ADD_FAILURE() << "pass " << pass << ", read (" << r.left << "," << r.top << ")-("
                                      << r.right << "," << r.bottom << ") at " << gx << "," << gy;
                }
        }
    }
    SetDrawScreen(DX_SCREEN_BACK);
    DeleteGraph(target);
    DeleteGraph(picture);
}

} // namespace
