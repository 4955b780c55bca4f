// Drawing through a mask screen, on whichever path the suite runs (Direct3D 11,
// Direct3D 9 in the .d3d9 run and the software renderer in the .software
// run): values written through the
// program's calls decide which pixels a drawing call reaches, the mask screen
// grows with the draw target and survives a device re-creation, and bad
// handles and values are refused with a log line.
#include "graphics_fixture.h"

#include "derav/filter.h"
#include "core/memory.h"
#include "filter/mask.h"

#include <functional>
#include <string>

namespace {

// Each test may leave a mask screen, a reverse flag, a value graph or the use flag off; TearDown
// puts all of these back to their start-up state so the next test begins alike.
class MaskScreenTest : public GraphicsTest {
protected:
    void TearDown() override {
        // The screen is deleted first, and only when one exists, because DeleteMaskScreen without
        // one is refused with a log line.
        if (MASK.CreatedFlag) DeleteMaskScreen();
        SetMaskReverseEffectFlag(0);
        // Handle 0 means no value graph: once its chosen graph is gone, the field reads 0 and the
        // values serve again.
        SetMaskScreenGraph(0);
        SetUseMaskScreenFlag(1);
        // With the screen deleted just above, SetUseMaskScreenFlag is refused (it returns -1
        // without a screen), so the requested use is also written into the field directly.
        MASK.UseRequestFlag = 1;
    }
};

// Both are 0xRRGGBB: this one matches SetBackgroundColor(0x20, 0x40, 0x60), and kDrawn matches
// GetColor(0xE0, 0x10, 0x80).
constexpr uint32_t kOld = 0x204060;   // background before the draw
constexpr uint32_t kDrawn = 0xE01080; // colour of the drawn box

// Mask pattern: a checkerboard of 4 x 4 pixel squares over x 10..50,
// y 20..44; 255 (held back) outside it.
int PatternValue(int x, int y) {
    // Everything outside the 40 x 24 patch holds drawing back.
    if (x < 10 || x >= 50 || y < 20 || y >= 44) return 255;
    // Squares alternate by the parity of the square's column plus row: (12, 20) gives 3 + 5 = 8,
    // so 0 (drawn through); (16, 20) gives 4 + 5 = 9, so 7 (held back).
    return ((x / 4 + y / 4) % 2) ? 7 : 0;
}

// A failed ASSERT here returns only from WritePattern, and the calling test goes on.
void WritePattern() {
    // Filling with 255 first means the per-pixel writes below only have to cover the patch.
    ASSERT_EQ(FillMaskScreen(255), 0);
    // Odd widths and starts make the device copy honour the row pitch.
    for (int y = 20; y < 44; y++)
        for (int x = 10; x < 50; x++)
            ASSERT_EQ(FillMaskScreenRect(x, y, x + 1, y + 1, PatternValue(x, y)), 0);
}

} // namespace

// Runs the same box through the same pattern twice: once as is and once with the reverse flag on.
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
        // The flag is set after the values are written, just before the draw, so it changes only
        // how the values are read.
        ASSERT_EQ(SetMaskReverseEffectFlag(mode.Reverse), 0);
        // The box reaches past the patch on every side, so both the checkerboard and the
        // surrounding 255 area are tested.
        ASSERT_EQ(DrawFillBox(0, 0, 64, 64, GetColor(0xE0, 0x10, 0x80)), 0);
        ASSERT_EQ(DeleteMaskScreen(), 0);
        const std::vector<uint32_t> screen = Screen();
        int wrong = 0;
        // The scan goes six pixels past the box, where nothing may be drawn whatever the mask
        // says.
        for (int y = 0; y < 70; y++)
            for (int x = 0; x < 70; x++) {
                const bool inBox = x < 64 && y < 64;
                // In normal mode only value 0 lets the draw through; reversed, every non-zero
                // value does. For example, (5, 5) has value 255, so it stays old in normal mode
                // and is drawn when reversed.
                const bool through = (PatternValue(x, y) == 0) != (mode.Reverse == 1);
                const uint32_t want = inBox && through ? kDrawn : kOld;
                // Every wrong pixel is counted, but only the first five are reported.
                if (At(screen, x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(screen, x, y)
                                  << ", wanted " << want;
            }
        EXPECT_EQ(wrong, 0);
        // Back to normal before the next mode clears the screen and makes its own mask screen.
        SetMaskReverseEffectFlag(0);
    }
}

// A graph derived from a larger one as the draw target: the mask's values are
// in the target's own coordinates, and what gets through lands at the
// derived graph's place in the parent, nowhere else.
TEST_F(MaskScreenTest, ADerivedDrawTargetTakesTheDrawingAtItsPlace) {
    // The parent is filled with the background colour, so each pixel the draw leaves alone
    // compares equal to kOld.
    const int parent = MakeScreen(64, 48, FALSE);
    ASSERT_GT(parent, 0);
    ASSERT_EQ(FillGraph(parent, 0x20, 0x40, 0x60, 255), 0);
    // A 32 x 24 child at (16, 8) in the parent: the mask's rectangle 4..12 x 2..10 lands at 20..28
    // x 10..18 in the parent, as the check below expects.
    const int child = DerivationGraph(16, 8, 32, 24, parent);
    ASSERT_GT(child, 0);
    // The child becomes the draw target before the mask screen is made, and the box below covers
    // the whole child.
    ASSERT_EQ(SetDrawScreen(child), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(255), 0);
    ASSERT_EQ(FillMaskScreenRect(4, 2, 12, 10, 0), 0);
    ASSERT_EQ(DrawFillBox(0, 0, 32, 24, GetColor(0xE0, 0x10, 0x80)), 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    ClearDrawScreen(nullptr);
    // The parent is drawn at the origin without transparency, so screen pixels match parent pixels
    // one for one.
    ASSERT_EQ(DrawGraph(0, 0, parent, FALSE), 0);
    const std::vector<uint32_t> screen = Screen();
    int wrong = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const bool through = x >= 20 && x < 28 && y >= 10 && y < 18;
            const uint32_t want = through ? kDrawn : kOld;
            if (At(screen, x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(screen, x, y)
                              << ", wanted " << want;
        }
    EXPECT_EQ(wrong, 0);
    DeleteGraph(child);
    DeleteGraph(parent);
}

TEST_F(MaskScreenTest, RefusesBadCallsWithTheFailureValueAndALogLine) {
    // Without a mask screen: the use flag keeps the value of start-up.
    EXPECT_EQ(SetUseMaskScreenFlag(0), -1);
    EXPECT_EQ(SetUseMaskScreenFlag(1), -1);
    EXPECT_EQ(GetUseMaskScreenFlag(), 1);
    EXPECT_EQ(Mask_SetUseFlag(0), -1) << "the engine's own call is refused alike";
    EXPECT_EQ(GetUseMaskScreenFlag(), 1);

    // A valid mask that the cases use where a mask handle must be valid.
    const int mask = MakeMask(3, 2);
    ASSERT_GE(mask, 0);
    // A graph handle, passed where a mask handle is expected.
    const int graph = SolidGraph(4, 4, 0xFF00FF00);
    const struct {
        const char *Call;
        std::function<int()> Run;
        const char *Logged;
    } cases[] = {
        {"DeleteMaskScreen without one", [] { return DeleteMaskScreen(); }, "DeleteMaskScreen:"},
        {"FillMaskScreen without one", [] { return FillMaskScreen(0); }, "FillMaskScreen:"},
        {"DrawMask without a screen", [&] { return DrawMask(0, 0, mask, DX_MASKTRANS_NONE); }, "DrawMask:"},
        {"MakeMask of width 0", [] { return MakeMask(0, 5); }, "MakeMask:"},
        {"MakeMask too high", [] { return MakeMask(5, 8193); }, "MakeMask:"},
        {"a graph handle as mask", [&] { return DeleteMask(graph); }, "DeleteMask:"},
        {"a mask of the wrong size",
         [&] {
             // Six bytes fit the 3 x 2 mask, but the size given is 2 x 3, so the dimensions do not
             // match.
             const unsigned char data[6] = {};
             return SetDataToMask(2, 3, data, mask);
         },
         "SetDataToMask:"},
        {"no data", [&] { return SetDataToMask(3, 2, nullptr, mask); }, "SetDataToMask:"},
        {"reverse flag 2", [] { return SetMaskReverseEffectFlag(2); }, "SetMaskReverseEffectFlag:"},
        {"channel 4", [] { return SetMaskScreenGraphUseChannel(4); }, "SetMaskScreenGraphUseChannel:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Call);
        // The search starts at the log's earlier length, so only text written by this call counts;
        // the call's name followed by a colon must appear.
        const size_t logBefore = LogText().size();
        EXPECT_EQ(c.Run(), -1);
        // npos means the name was not found in the new text.
        EXPECT_NE(LogText().find(c.Logged, logBefore), std::string::npos) << "no log line";
    }

    // The cases below are refused because of their arguments, not because no mask screen exists.
    ASSERT_EQ(CreateMaskScreen(), 0);
    const struct {
        const char *Call;
        std::function<int()> Run;
    } withScreen[] = {
        {"value 256", [] { return FillMaskScreen(256); }},
        {"value -1", [] { return FillMaskScreenRect(0, 0, 4, 4, -1); }},
        {"transparency mode 3", [&] { return DrawMask(0, 0, mask, 3); }},
        {"deleted mask",
         [&] {
             // The handle is valid once and then deleted, so DrawMask receives a handle that no
             // longer refers to a mask.
             const int gone = MakeMask(2, 2);
             DeleteMask(gone);
             return DrawMask(0, 0, gone, DX_MASKTRANS_NONE);
         }},
        {"a deleted graph as value graph",
         [&] {
             const int gone = SolidGraph(2, 2, 0xFFFFFFFF);
             DeleteGraph(gone);
             return SetMaskScreenGraph(gone);
         }},
    };
    for (const auto &c : withScreen) {
        SCOPED_TRACE(c.Call);
        const size_t logBefore = LogText().size();
        EXPECT_EQ(c.Run(), -1);
        // Here only the log's growth is checked, not its wording.
        EXPECT_GT(LogText().size(), logBefore) << "no log line";
    }
    // CreateMaskScreen makes every value 0, so 0 here shows the refused fills of 256 and of -1
    // wrote nothing.
    EXPECT_EQ(GetMaskScreenValue(0, 0), 0) << "refused writes change nothing";
    // kWidth is one column past the last, so the read is refused.
    EXPECT_EQ(GetMaskScreenValue(kWidth, 0), -1);
    EXPECT_EQ(DeleteMask(mask), 0);
    DeleteGraph(graph);
}

TEST_F(MaskScreenTest, ValuesAreMadeZeroAndPaddedToFourBytesARow) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    EXPECT_EQ(MASK.ScreenWidth, kWidth);
    EXPECT_EQ(MASK.ScreenHeight, kHeight);
    EXPECT_EQ(MASK.ActiveFlag, 1) << "the use flag is on after start-up";
    EXPECT_EQ(CreateMaskScreen(), 0) << "a second call keeps the screen";
    DeleteMaskScreen();
    // The engine's own creation rounds the pitch up to a multiple of 4.
    const struct { int Width, Height, Pitch; } sizes[] = {{5, 3, 8}, {8, 3, 8}, {1, 1, 4}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << s.Width << "x" << s.Height);
        // This runs with no mask screen, since the one made above was deleted.
        EXPECT_EQ(Mask_CreateOrResizeScreen(0, s.Width, s.Height), 0);
        EXPECT_EQ(MASK.ValueBuffer, nullptr) << "create flag 0 makes nothing";
        ASSERT_EQ(Mask_CreateOrResizeScreen(1, s.Width, s.Height), 0);
        EXPECT_EQ(MASK.ValueBufferPitch, s.Pitch);
        // Padding bytes are checked too: a 5 x 3 screen has 24 bytes, 9 of them padding.
        for (int i = 0; i < s.Pitch * s.Height; i++)
            ASSERT_EQ(MASK.ValueBuffer[i], 0) << "byte " << i;
        Mask_DestroyScreen();
    }
}

TEST_F(MaskScreenTest, MasksByHandleAreDrawnIntoTheValuesByTheirMode) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    const int mask = MakeMask(3, 2);
    ASSERT_GE(mask, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Zeros and non-zeros mixed, so each mode's rule about which bytes it writes shows in the
    // result.
    const unsigned char data[6] = {0, 9, 0, 200, 0, 1};
    ASSERT_EQ(SetDataToMask(3, 2, data, mask), 0);
    const struct {
        const char *Name;
        int Mode;
        // In "none" every byte is copied; in "black" zeros leave the 50 below; in "white"
        // non-zeros do. For example, byte 1 (value 9) gives 9, 9 and 50.
        int Want[6]; // over a screen filled with 50
    } modes[] = {{"none", DX_MASKTRANS_NONE, {0, 9, 0, 200, 0, 1}},
                 {"black", DX_MASKTRANS_BLACK, {50, 9, 50, 200, 50, 1}},
                 {"white", DX_MASKTRANS_WHITE, {0, 50, 0, 50, 0, 50}}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.Name);
        ASSERT_EQ(FillMaskScreen(50), 0);
        ASSERT_EQ(DrawMask(7, 5, mask, m.Mode), 0);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(GetMaskScreenValue(7 + i % 3, 5 + i / 3), m.Want[i]) << "value " << i;
        // One pixel left of the mask and one right of its last column: neither is touched.
        EXPECT_EQ(GetMaskScreenValue(6, 5), 50);
        EXPECT_EQ(GetMaskScreenValue(10, 6), 50);
    }
    // Partly and wholly outside: only the part on the screen is written.
    ASSERT_EQ(FillMaskScreen(50), 0);
    // At x -2 only the mask's third column reaches x 0, and only its first row is on the screen,
    // so (0, kHeight - 1) takes byte 2 (value 0).
    ASSERT_EQ(DrawMask(-2, kHeight - 1, mask, DX_MASKTRANS_NONE), 0);
    EXPECT_EQ(GetMaskScreenValue(0, kHeight - 1), 0);
    EXPECT_EQ(GetMaskScreenValue(0, kHeight - 2), 50);
    // A position at the extremes of int is expected to succeed, not be refused.
    EXPECT_EQ(DrawMask(-2147483647, 2147483647 - 1, mask, DX_MASKTRANS_NONE), 0);
    EXPECT_EQ(DeleteMask(mask), 0);
    // A deleted handle is refused even by the size query.
    EXPECT_EQ(GetMaskSize(&w, &h, mask), -1);

    // The end of the module deletes the masks left over, values and all.
    DeleteMaskScreen();
    // Counted after DeleteMaskScreen, so the screen's own blocks are left out and only the three
    // masks make the difference.
    const int blocksBefore = Memory_GetAllocCount();
    const int left[3] = {MakeMask(4, 4), MakeMask(100, 20), MakeMask(1, 1)};
    for (int handle : left)
        ASSERT_GE(handle, 0);
    EXPECT_GT(Memory_GetAllocCount(), blocksBefore);
    ASSERT_EQ(Mask_Terminate(), 0);
    // The module is started again because the rest of the test and TearDown still call into it.
    ASSERT_EQ(Mask_Initialize(), 0);
    // Back to the earlier count: Terminate freed every block the three masks held.
    EXPECT_EQ(Memory_GetAllocCount(), blocksBefore);
    for (int handle : left)
        EXPECT_EQ(GetMaskSize(nullptr, nullptr, handle), -1);
}

TEST_F(MaskScreenTest, NestedAreasCopyInAtTheFirstBeginAndMergeAtTheLastEnd) {
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // Three nested areas; the test name says the target's pixels are copied in only at the first
    // begin.
    Mask_BeginDrawArea(RECT{0, 0, 100, 100});
    Mask_BeginDrawArea(RECT{10, 10, 20, 20});
    Mask_BeginDrawArea(RECT{0, 0, 5, 5});
    DrawFillBox(0, 0, 100, 100, GetColor(0xE0, 0x10, 0x80));
    // Inner ends only lower the nesting count; the box drawn over 0..100 is not merged at them, as
    // the scan shows (0, 0) still old.
    Mask_EndDrawArea(RECT{0, 0, 5, 5});
    Mask_EndDrawArea(RECT{10, 10, 20, 20});
    EXPECT_EQ(MASK.NestCount, 1);
    // Only the end that brings the count to zero merges, and it uses the rectangle it is given
    // here, not one from a begin.
    Mask_EndDrawArea(RECT{30, 40, 60, 50});
    EXPECT_EQ(MASK.NestCount, 0);
    // An area outside the draw area merges nothing but still counts.
    Mask_BeginDrawArea(RECT{400, 0, 500, 10});
    Mask_EndDrawArea(RECT{400, 0, 500, 10});
    EXPECT_EQ(MASK.NestCount, 0);
    DeleteMaskScreen();
    const std::vector<uint32_t> screen = Screen();
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) {
            // Only 30..60 x 40..50 shows the box, even though it was drawn over 100 x 100 and the
            // mask screen's values are all 0.
            const bool merged = x >= 30 && x < 60 && y >= 40 && y < 50;
            ASSERT_EQ(At(screen, x, y), merged ? kDrawn : kOld) << "(" << x << ", " << y << ")";
        }
}

TEST_F(MaskScreenTest, PicturesAndBlendsKeepThePixelsTheMaskHoldsBackExactly) {
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    const int picture = SolidGraph(32, 32, 0xFF3070B0);
    ASSERT_GE(picture, 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // Value 1, the smallest non-zero, must hold back as fully as 255 does.
    ASSERT_EQ(FillMaskScreen(1), 0);
    ASSERT_EQ(FillMaskScreenRect(8, 8, 24, 24, 0), 0);
    EXPECT_EQ(DrawGraph(0, 0, picture, TRUE), 0);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    // Drawn while the mask holds back the whole box, so this draw must leave no trace.
    EXPECT_EQ(DrawFillBox(40, 0, 80, 40, GetColor(255, 255, 255)), 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    ASSERT_EQ(FillMaskScreenRect(48, 8, 64, 24, 0), 0);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    // With 48..64 x 8..24 now open, only that part takes this half-white box. If the first box had
    // leaked, (50, 10) would be blended twice (about 199 red), outside the tolerance.
    EXPECT_EQ(DrawFillBox(40, 0, 80, 40, GetColor(255, 255, 255)), 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DeleteMaskScreen();
    DeleteGraph(picture);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 8, 8), 0x3070B0u);
    EXPECT_EQ(At(screen, 23, 23), 0x3070B0u);
    EXPECT_EQ(At(screen, 7, 8), kOld);
    EXPECT_EQ(At(screen, 24, 23), kOld);
    // Half white over the old colour, within a step of rounding.
    const uint32_t mixed = At(screen, 50, 10);
    // (0x20 + 255) / 2 is 143 for red; green gives 159 and blue 175.
    EXPECT_NEAR((int)(mixed >> 16), (0x20 + 255) / 2, 2);
    EXPECT_NEAR((int)(mixed >> 8 & 0xFF), (0x40 + 255) / 2, 2);
    EXPECT_NEAR((int)(mixed & 0xFF), (0x60 + 255) / 2, 2);
    EXPECT_EQ(At(screen, 45, 10), kOld);
    EXPECT_EQ(At(screen, 50, 30), kOld);
}

TEST_F(MaskScreenTest, ValuesWrittenOutsideTheDrawAreaHoldWhenItWidens) {
    // The device's copy of the values covers the whole mask screen, whatever
    // part of it the draw area shows when they are written.
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // The draw area shows only 10 x 10 while the values are written well outside it.
    ASSERT_EQ(SetDrawArea(0, 0, 10, 10), 0);
    ASSERT_EQ(FillMaskScreen(255), 0);
    ASSERT_EQ(FillMaskScreenRect(20, 20, 30, 30, 0), 0);
    ASSERT_EQ(SetDrawArea(0, 0, kWidth, kHeight), 0);
    // Drawn once the area is full-size again: the open square must let the box through, even
    // though it lay outside the area when written.
    EXPECT_EQ(DrawFillBox(0, 0, 40, 40, GetColor(0xE0, 0x10, 0x80)), 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 20, 20), kDrawn);
    EXPECT_EQ(At(screen, 29, 29), kDrawn);
    EXPECT_EQ(At(screen, 5, 5), kOld);
    // Inside the box but with value 255 there, so it stays old.
    EXPECT_EQ(At(screen, 15, 15), kOld);
    EXPECT_EQ(At(screen, 35, 25), kOld);
}

TEST_F(MaskScreenTest, GrowsWithALargerDrawTargetKeepingItsValues) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    // Value 9 in the last 20 columns and 40 rows of the original screen.
    ASSERT_EQ(FillMaskScreenRect(300, 200, 320, 240, 9), 0);
    const int target = MakeScreen(400, 150, FALSE);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawScreen(target), 0);
    // Only the width grows, to 400; a target height of 150 is smaller, so the height stays
    // kHeight.
    EXPECT_EQ(MASK.ScreenWidth, 400);
    EXPECT_EQ(MASK.ScreenHeight, kHeight);
    // 400 is already a multiple of 4, so the pitch equals the width.
    EXPECT_EQ(MASK.ValueBufferPitch, 400);
    EXPECT_EQ(GetMaskScreenValue(319, 239), 9);
    EXPECT_EQ(GetMaskScreenValue(299, 239), 0);
    EXPECT_EQ(GetMaskScreenValue(320, 239), 0) << "the new columns hold 0";
    EXPECT_EQ(GetMaskScreenValue(399, 0), 0);
    EXPECT_EQ(MASK.ActiveFlag, 1);

    // Drawing into the larger target goes through the grown mask.
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(FillMaskScreen(3), 0);
    // Only 330..340 x 100..110 is open, so drawing through it needs the grown part of the mask.
    ASSERT_EQ(FillMaskScreenRect(330, 100, 340, 110, 0), 0);
    EXPECT_EQ(DrawFillBox(0, 0, 400, 150, GetColor(0xE0, 0x10, 0x80)), 0);
    // A smaller target changes nothing.
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    // A smaller target does not shrink the screen back.
    EXPECT_EQ(MASK.ScreenWidth, 400);
    DeleteMaskScreen();
    ClearDrawScreen(nullptr);
    // Drawn at x -300, target column 330 lands on screen column 30, so the open square shows at
    // 30..40 x 100..110.
    EXPECT_EQ(DrawGraph(-300, 0, target, FALSE), 0);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 30, 100), kDrawn);
    EXPECT_EQ(At(screen, 39, 109), kDrawn);
    EXPECT_EQ(At(screen, 29, 100), kOld);
    EXPECT_EQ(At(screen, 40, 109), kOld);
    EXPECT_EQ(At(screen, 30, 110), kOld);
    DeleteGraph(target);
}

TEST_F(MaskScreenTest, DeletingTheScreenKeepsTheUseFlagForTheNextOne) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    // Turning use off takes effect at once on the existing screen.
    ASSERT_EQ(SetUseMaskScreenFlag(0), 0);
    EXPECT_EQ(MASK.ActiveFlag, 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // The request outlives the deleted screen and applies to the next one.
    EXPECT_EQ(GetUseMaskScreenFlag(), 0);
    EXPECT_EQ(MASK.ActiveFlag, 0) << "made with its use off";
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    EXPECT_EQ(MASK.ActiveFlag, 1);

    // While its use is off, drawing is not masked.
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    // Value 255 everywhere would hold back all drawing while the mask is in use.
    ASSERT_EQ(FillMaskScreen(255), 0);
    ASSERT_EQ(SetUseMaskScreenFlag(0), 0);
    // Use is off, so this box is drawn despite the 255 values.
    DrawFillBox(0, 0, 10, 10, GetColor(0xE0, 0x10, 0x80));
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    DrawFillBox(10, 0, 20, 10, GetColor(0xE0, 0x10, 0x80));
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 5, 5), kDrawn);
    EXPECT_EQ(At(screen, 15, 5), kOld);
}

TEST_F(MaskScreenTest, SurvivesADeviceRecreationWithItsValuesStartedAgain) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(200), 0);
    const int target = MakeScreen(100, 60, FALSE);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawScreen(target), 0);
    // The device is made again, as after a lost device.
    ASSERT_EQ(Graphics_Screen_ResetMode(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(MASK.CreatedFlag, 1);
    EXPECT_EQ(MASK.ActiveFlag, 1);
    ASSERT_NE(MASK.ValueBuffer, nullptr);
    // Devices lose the values with the device and remake the screen at the current target's size
    // with zeros; the software path keeps both.
    if (GRAPHICS.HardwareInUse) {
        // The values went with the device, and the screen has the size of
        // the draw target now.
        EXPECT_EQ(MASK.ScreenWidth, 100);
        EXPECT_EQ(MASK.ScreenHeight, 60);
        EXPECT_EQ(GetMaskScreenValue(0, 0), 0);
        EXPECT_EQ(GetMaskScreenValue(99, 59), 0);
    } else {
        EXPECT_EQ(GetMaskScreenValue(0, 0), 200) << "the software path keeps its values";
    }
    // The mask works on the new device.
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    // The screen is now the back screen again, and a 3 x 3 opening must work on the remade device.
    ASSERT_EQ(FillMaskScreen(5), 0);
    ASSERT_EQ(FillMaskScreenRect(3, 3, 6, 6, 0), 0);
    DrawFillBox(0, 0, 10, 10, GetColor(0xE0, 0x10, 0x80));
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 3, 3), kDrawn);
    EXPECT_EQ(At(screen, 5, 5), kDrawn);
    EXPECT_EQ(At(screen, 2, 3), kOld);
    EXPECT_EQ(At(screen, 6, 5), kOld);
    DeleteGraph(target);

    // A change of screen mode restarts graphics: the mask screen and the
    // masks end with it, and drawing is unmasked afterwards.
    const int mask = MakeMask(2, 2);
    ASSERT_GE(mask, 0);
    // Changing the mode and changing it back restarts graphics, so the mask screen and mask
    // handles end.
    ASSERT_EQ(SetScreenMode(200, 100, 32, 0), 0);
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    // The draw screen is chosen again after the restart.
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    EXPECT_EQ(MASK.CreatedFlag, 0);
    EXPECT_EQ(MASK.ActiveFlag, 0);
    // With no mask screen left, filling it is refused.
    EXPECT_EQ(FillMaskScreen(0), -1);
    EXPECT_EQ(GetMaskSize(nullptr, nullptr, mask), -1);
    ClearDrawScreen(nullptr);
    DrawFillBox(0, 0, 10, 10, GetColor(0xE0, 0x10, 0x80));
    screen = Screen();
    EXPECT_EQ(At(screen, 0, 0), kDrawn);
    EXPECT_EQ(At(screen, 9, 9), kDrawn);
}

// A device loss releases the mask's surfaces before the device is made again;
// when that fails the program may call CreateMaskScreen, which makes them
// again instead of answering for a mask screen that holds nothing.
TEST_F(MaskScreenTest, CreatingAgainAfterTheSurfacesWereReleasedMakesThemAgain) {
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(200), 0);
    // This releases only the surfaces; the mask screen still counts as created.
    ASSERT_EQ(Mask_ReleaseScreenSurfaces(), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // 0 rather than 200 shows CreateMaskScreen made fresh, zeroed values instead of answering for
    // the released ones.
    EXPECT_EQ(GetMaskScreenValue(0, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetBackgroundColor(0x20, 0x40, 0x60);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(FillMaskScreen(5), 0);
    ASSERT_EQ(FillMaskScreenRect(3, 3, 6, 6, 0), 0);
    DrawFillBox(0, 0, 10, 10, GetColor(0xE0, 0x10, 0x80));
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 4, 4), kDrawn);
    EXPECT_EQ(At(screen, 2, 4), kOld);
}

TEST_F(MaskScreenTest, AValueGraphBlendsByItsChannel) {
    // Alpha 128 in the alpha channel, 64 in red, 255 in green, 0 in blue.
    const int graph = SolidGraph(kWidth, kHeight, 0x8040FF00);
    ASSERT_GE(graph, 0);
    const struct {
        const char *Name;
        int Channel, Reverse;
        // The channel's value v holds back v / 255 of the draw, and reversing turns that into v /
        // 255 let through. For red, 64 gives weight 0.749, and the red want is 224 × 0.749 + 32 ×
        // 0.251, about 176.
        double Weight; // of the drawn colour
    } cases[] = {{"alpha", DX_MASKGRAPH_CH_A, 0, 1 - 128 / 255.0},
                 {"alpha reversed", DX_MASKGRAPH_CH_A, 1, 128 / 255.0},
                 {"red", DX_MASKGRAPH_CH_R, 0, 1 - 64 / 255.0},
                 {"green", DX_MASKGRAPH_CH_G, 0, 0.0},
                 {"blue", DX_MASKGRAPH_CH_B, 0, 1.0},
                 {"blue reversed", DX_MASKGRAPH_CH_B, 1, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SetBackgroundColor(0x20, 0x40, 0x60);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(CreateMaskScreen(), 0);
        // The value graph replaces these 255 values, so any drawing at all shows the graph is in
        // use.
        ASSERT_EQ(FillMaskScreen(255), 0) << "the value graph stands in for the values";
        ASSERT_EQ(SetMaskScreenGraph(graph), 0);
        ASSERT_EQ(SetMaskScreenGraphUseChannel(c.Channel), 0);
        ASSERT_EQ(SetMaskReverseEffectFlag(c.Reverse), 0);
        DrawFillBox(0, 0, 20, 20, GetColor(0xE0, 0x10, 0x80));
        ASSERT_EQ(DeleteMaskScreen(), 0);
        // (5, 5) lies inside the 20 x 20 box.
        const uint32_t p = Screen()[5 * kWidth + 5];
        const int old[3] = {0x20, 0x40, 0x60}, drawn[3] = {0xE0, 0x10, 0x80};
        for (int k = 0; k < 3; k++) {
            const double want = drawn[k] * c.Weight + old[k] * (1 - c.Weight);
            // k = 0 reads red (shift 16), k = 1 green (shift 8), k = 2 blue.
            EXPECT_NEAR((int)(p >> (16 - 8 * k) & 0xFF), want, 2.0) << "channel " << k;
        }
        EXPECT_EQ(Screen()[25 * kWidth + 25], kOld) << "outside the box nothing changes";
        // Both settings go back to their defaults, which the check after the loop relies on.
        SetMaskReverseEffectFlag(0);
        SetMaskScreenGraphUseChannel(DX_MASKGRAPH_CH_A);
    }
    // A value graph deleted while chosen: the values serve again.
    ClearDrawScreen(nullptr);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(255), 0);
    ASSERT_EQ(FillMaskScreenRect(0, 0, 5, 5, 0), 0);
    ASSERT_EQ(SetMaskScreenGraph(graph), 0);
    // Deleted while still chosen as the value graph, before the draw.
    DeleteGraph(graph);
    DrawFillBox(0, 0, 20, 20, GetColor(0xE0, 0x10, 0x80));
    // After the draw the chosen handle reads 0, and the values decide again: (2, 2) has value 0
    // and is drawn, (10, 10) has 255 and stays old.
    EXPECT_EQ(MASK.ValueGraphHandle, 0);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 2, 2), kDrawn);
    EXPECT_EQ(At(screen, 10, 10), kOld);
}
