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
