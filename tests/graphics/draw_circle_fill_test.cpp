// A filled circle is a disc whatever line thickness the call passes: the
// thickness shapes outlines only. Read back on each drawing path.
#include "graphics_fixture.h"

namespace {

using DrawCircleFillTest = GraphicsTest;

TEST_F(DrawCircleFillTest, AFilledCircleIgnoresTheThickness) {
    const unsigned colour = GetColor(40, 200, 120);
    const int cx = 100, cy = 90, radius = 30;
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawCircle(cx, cy, radius, colour, 1, 1), 0);
    const std::vector<uint32_t> disc = Screen();
    ASSERT_EQ(At(disc, cx, cy), 0x28C878u) << "the centre of the disc";
    ASSERT_EQ(At(disc, cx + radius - 2, cy), 0x28C878u);
    ASSERT_EQ(At(disc, cx + radius + 2, cy), 0u);

    for (int thickness : {0, 2, 3, 9, 40}) {
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawCircle(cx, cy, radius, colour, 1, thickness), 0) << "thickness " << thickness;
        const std::vector<uint32_t> screen = Screen();
        EXPECT_EQ(At(screen, cx, cy), 0x28C878u) << "the centre, thickness " << thickness;
        int differing = 0;
        for (size_t i = 0; i < screen.size(); i++)
            differing += screen[i] != disc[i];
        EXPECT_EQ(differing, 0) << "thickness " << thickness << " changed " << differing
                                << " pixels of the disc";
    }

    // An outline of the same thickness leaves the centre empty: the thickness
    // does reach the outline draws.
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawCircle(cx, cy, radius, colour, 0, 9), 0);
    const std::vector<uint32_t> ring = Screen();
    EXPECT_EQ(At(ring, cx, cy), 0u);
    EXPECT_EQ(At(ring, cx + radius, cy), 0x28C878u);
}

} // namespace
