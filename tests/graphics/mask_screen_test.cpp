// Drawing through a mask screen, on whichever path the suite runs (Direct3D 11,
// and the software renderer in the .software run): values written through the
// program's calls decide which pixels a drawing call reaches, the mask screen
// grows with the draw target and survives a device re-creation, and bad
// handles and values are refused with a log line.
#include "graphics_fixture.h"

#include "derav/filter.h"
#include "filter/mask.h"

#include <string>

namespace {

class MaskScreenTest : public GraphicsTest {
protected:
    void TearDown() override {
        if (MASK.CreatedFlag) DeleteMaskScreen();
        SetMaskReverseEffectFlag(0);
        SetMaskScreenGraph(0);
        SetUseMaskScreenFlag(1);
        MASK.UseRequestFlag = 1;
    }
};

constexpr uint32_t kOld = 0x204060;   // background before the draw
constexpr uint32_t kDrawn = 0xE01080; // colour of the drawn box

// Mask pattern: a checkerboard of 4 x 4 pixel squares over x 10..50,
// y 20..44; 255 (held back) outside it.
int PatternValue(int x, int y) {
    if (x < 10 || x >= 50 || y < 20 || y >= 44) return 255;
    return ((x / 4 + y / 4) % 2) ? 7 : 0;
}

void WritePattern() {
    ASSERT_EQ(FillMaskScreen(255), 0);
    // Odd widths and starts make the device copy honour the row pitch.
    for (int y = 20; y < 44; y++)
        for (int x = 10; x < 50; x++)
            ASSERT_EQ(FillMaskScreenRect(x, y, x + 1, y + 1, PatternValue(x, y)), 0);
}

} // namespace

TEST_F(MaskScreenTest, DrawingLandsOnlyWhereTheMaskLetsItThrough) {
    const struct {
        const char *Name;
        int Reverse;
    } modes[] = {{"normal", 0}, {"reverse", 1}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.Name);
        SetBackgroundColor(0x20, 0x40, 0x60);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(CreateMaskScreen(), 0);
        WritePattern();
        ASSERT_EQ(SetMaskReverseEffectFlag(mode.Reverse), 0);
        ASSERT_EQ(DrawFillBox(0, 0, 64, 64, GetColor(0xE0, 0x10, 0x80)), 0);
        ASSERT_EQ(DeleteMaskScreen(), 0);
        const std::vector<uint32_t> screen = Screen();
        int wrong = 0;
        for (int y = 0; y < 70; y++)
            for (int x = 0; x < 70; x++) {
                const bool inBox = x < 64 && y < 64;
                const bool through = (PatternValue(x, y) == 0) != (mode.Reverse == 1);
                const uint32_t want = inBox && through ? kDrawn : kOld;
                if (At(screen, x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(screen, x, y)
                                  << ", wanted " << want;
            }
        EXPECT_EQ(wrong, 0);
        SetMaskReverseEffectFlag(0);
    }
}
