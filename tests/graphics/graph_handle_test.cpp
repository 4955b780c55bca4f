// Graph handles as a program meets them: refused values, derived graphs, the
// blend graph, which ends when cleared or deleted, and the handle churn of
// DrawGraphRectF.
#include "graphics_fixture.h"

#include <functional>

namespace {

using GraphsTest = GraphicsTest;

// Every public call that takes a graph, with the value it must answer for a
// handle it refuses.
struct GraphCall {
    // Shown in failure messages so the call that did not refuse can be found.
    const char *Name;
    // Takes only the handle; every other argument is fixed inside the lambda.
    std::function<int(int)> Call;
};

const std::vector<GraphCall> &GraphCalls() {
    // Built once as a function-local static and shared by every use of ExpectAllRefuse.
    static const std::vector<GraphCall> calls = {
        {"DrawGraph", [](int g) { return DrawGraph(0, 0, g, 1); }},
        {"DrawGraphF", [](int g) { return DrawGraphF(0.5f, 0.5f, g, 1); }},
        {"DrawGraphToRect", [](int g) { return DrawGraphToRect(0, 0, 10, 10, g, 1); }},
        {"DrawGraphToRectF", [](int g) { return DrawGraphToRectF(0, 0, 10, 10, g, 1); }},
        {"DrawGraphMirrored", [](int g) { return DrawGraphMirrored(0, 0, g, 1); }},
        {"DrawRotatedGraphF", [](int g) { return DrawRotatedGraphF(20, 20, 1.0, 0.5, g, 1, 0); }},
        {"DrawGraphToQuadF", [](int g) { return DrawGraphToQuadF(0, 0, 9, 0, 9, 9, 0, 9, g, 1); }},
        {"DrawGraphRect", [](int g) { return DrawGraphRect(0, 0, 0, 0, 4, 4, g, 1, 0); }},
        {"DrawGraphRect turned", [](int g) { return DrawGraphRect(0, 0, 0, 0, 4, 4, g, 1, 1); }},
        {"DrawGraphRectF", [](int g) { return DrawGraphRectF(0, 0, 0, 0, 4, 4, g, 1, 0); }},
        {"DrawGraphRectToRectF", [](int g) { return DrawGraphRectToRectF(0, 0, 8, 8, 0, 0, 4, 4, g, 1); }},
        {"DerivationGraph", [](int g) { return DerivationGraph(0, 0, 4, 4, g); }},
        {"FillGraph", [](int g) { return FillGraph(g, 1, 2, 3, 4); }},
        {"GetGraphTextureSize", [](int g) { return GetGraphTextureSize(g, nullptr, nullptr); }},
        {"SetGraphDeletedFlagPointer", [](int g) { return SetGraphDeletedFlagPointer(g, nullptr); }},
        {"CopyDrawScreenToGraph", [](int g) { return CopyDrawScreenToGraph(0, 0, 16, 16, g); }},
        {"SetBlendGraphParam", [](int g) { return SetBlendGraphParam(g, 0, 128); }},
        {"SetDrawScreen", [](int g) { return SetDrawScreen(g); }},
    };
    return calls;
}

// Calls each entry of the table with the handle and expects -1 from every one of them, then
// expects IsValidGraphHandle to report 0; `why` labels each failure message.
void ExpectAllRefuse(int handle, const char *why) {
    for (const GraphCall &call : GraphCalls())
        EXPECT_EQ(call.Call(handle), -1) << call.Name << " with " << why;
    EXPECT_EQ(IsValidGraphHandle(handle), 0) << why;
}

TEST_F(GraphsTest, EveryGraphCallRefusesWrongTypeStaleAndLoadingHandles) {
    const int live = SolidGraph(16, 16, 0xFF336699);
    ASSERT_GE(live, 0);
    // Taken before the three cases so that the end of the test can show that none of them left a
    // handle behind.
    const int count = GraphCount();

    // The same slot and check number under another type's bits.
    const int otherType = (live & ~DR_HANDLE_TYPEBITS_MASK) | (DR_HANDLE_TYPE_SOUND << DR_HANDLE_TYPE_SHIFT);
    ExpectAllRefuse(otherType, "a Sound type");
    // GetGraphSize is checked apart from the table because it answers differently for a loading
    // graph further down.
    EXPECT_EQ(GetGraphSize(otherType, nullptr, nullptr), -1);

    // The slot of a deleted graph reused by a new one: the old value is stale.
    const int stale = SolidGraph(16, 16, 0xFF000000);
    ASSERT_EQ(DeleteGraph(stale), 0);
    // The new graph is expected to take the freed slot, so the old value differs from it only in
    // its check number; DeleteGraph on the old value must fail while the new one still deletes.
    const int reuse = SolidGraph(16, 16, 0xFF000000);
    ASSERT_GE(reuse, 0);
    ExpectAllRefuse(stale, "a stale check number");
    EXPECT_EQ(GetGraphSize(stale, nullptr, nullptr), -1);
    EXPECT_EQ(DeleteGraph(stale), -1);
    EXPECT_EQ(DeleteGraph(reuse), 0);

    // A graph held in the loading state the way a queued load holds it.
    const int loading = SolidGraph(16, 16, 0xFF000000);
    // Raising the asynchronous count puts the handle in the loading state; the table must refuse
    // it, yet GetGraphSize and SetGraphNonRestorableFlag still answer 0 until the count is lowered
    // again.
    ASSERT_EQ(Handle_IncrementASyncCount(loading, -1), 0);
    ExpectAllRefuse(loading, "a loading graph");
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(loading, &w, &h), 0) << "the size of a loading graph is known";
    EXPECT_EQ(w, 16);
    EXPECT_EQ(SetGraphNonRestorableFlag(loading, 1), 0);
    ASSERT_EQ(Handle_DecrementASyncCount(loading), 0);
    EXPECT_EQ(IsValidGraphHandle(loading), 1);
    EXPECT_EQ(DeleteGraph(loading), 0);

    // The three cases together must bring the handle count back to what it was, before the live
    // graph is deleted.
    EXPECT_EQ(GraphCount(), count);
    EXPECT_EQ(DeleteGraph(live), 0);
}

TEST_F(GraphsTest, DerivedGraphOutlivesItsSourceAndClipsToIt) {
    BASEIMAGE image;
    // A 64 x 64 picture whose columns 0 to 31 are red and columns 32 to 63 are blue.
    ASSERT_EQ(CreateARGB8BaseImage(64, 64, &image), 0);
    FillBaseImage(&image, 255, 0, 0, 255);
    FillRectBaseImage(&image, 32, 0, 32, 64, 0, 0, 255, 255);
    const int source = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(source, 0);

    int w = 0, h = 0;
    // The requested width of 50 at x 30 is cut to 64 - 30 = 34; the height of 50 fits within the
    // source's 64 and is kept.
    const int cut = DerivationGraph(30, 0, 50, 50, source);
    ASSERT_GE(cut, 0);
    ASSERT_EQ(GetGraphSize(cut, &w, &h), 0);
    EXPECT_EQ(w, 34) << "cut to what remains right of x 30";
    EXPECT_EQ(h, 50);
    // At x 64 no source column remains, so the call is refused; a negative x is refused as well.
    EXPECT_EQ(DerivationGraph(64, 0, 4, 4, source), -1) << "x equal to the width";
    EXPECT_EQ(DerivationGraph(-1, 0, 4, 4, source), -1);

    // The source is deleted before the cut is drawn, so the cut must still hold the source's
    // pixels.
    ASSERT_EQ(DeleteGraph(source), 0);
    ASSERT_EQ(DrawGraph(10, 10, cut, 0), 0);
    const auto screen = Screen();
    // Drawn at x 10, screen column 10 shows source column 30, so columns 10 and 11 are red and 12
    // is blue; the last derived column lands at 43, and y 59 shows row 49, the last row.
    EXPECT_EQ(At(screen, 10, 10), 0xFF0000u) << "columns 30 and 31 of the source were red";
    EXPECT_EQ(At(screen, 11, 10), 0xFF0000u);
    EXPECT_EQ(At(screen, 12, 10), 0x0000FFu) << "column 32 on was blue";
    EXPECT_EQ(At(screen, 43, 59), 0x0000FFu);
    EXPECT_EQ(At(screen, 44, 10), 0u) << "nothing beyond the derived width";
    EXPECT_EQ(DeleteGraph(cut), 0);
}

TEST_F(GraphsTest, DeletedFlagPointerAndDrawScreenFollowDeletion) {
    const int screen = MakeScreen(32, 32, 0);
    ASSERT_GE(screen, 0);
    // Starts at 7 so that registering the pointer is seen to clear it to 0.
    int deleted = 7;
    ASSERT_EQ(SetGraphDeletedFlagPointer(screen, &deleted), 0);
    EXPECT_EQ(deleted, 0) << "cleared at once";
    ASSERT_EQ(SetDrawScreen(screen), 0);
    EXPECT_EQ(GetDrawScreen(), screen);
    ASSERT_EQ(DeleteGraph(screen), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(GetDrawScreen(), DX_SCREEN_FRONT) << "a deleted draw screen leaves the front screen";
}

TEST_F(GraphsTest, TheBlendGraphEndsWhenClearedAndWhenDeleted) {
    // A picture drawn plainly and a string added onto black: the pixels each
    // paints.
    auto drawScene = [](int picture) {
        ClearDrawScreen(nullptr);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        EXPECT_EQ(DrawGraph(4, 4, picture, 0), 0);
        SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
        EXPECT_EQ(DrawStringWithFont(4, 30, u"HHHH", GetColor(255, 255, 255), -2, 0, 0), 0);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        const std::vector<uint32_t> screen = Screen();
        int picturePixels = 0, textPixels = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 100; x++)
                (y < 28 ? picturePixels : textPixels) += At(screen, x, y) != 0;
        return std::make_pair(picturePixels, textPixels);
    };
    const int picture = SolidGraph(16, 16, 0xFFFFFFFF);
    // Every byte 0: below the wipe's border everywhere, so nothing drawn
    // through it shows.
    const int blend = SolidGraph(kWidth, kHeight, 0x00000000);
    ASSERT_GE(picture, 0);
    ASSERT_GE(blend, 0);
    const std::pair<int, int> plain = drawScene(picture);
    // The 16 x 16 white picture covers rows 4 to 19, all above row 28, so exactly 256 of its
    // pixels count.
    ASSERT_EQ(plain.first, 16 * 16);
    ASSERT_GT(plain.second, 0) << "the string is drawn";
    // While this all-zero graph is set as the blend graph, neither the picture nor the string may
    // show.
    ASSERT_EQ(SetBlendGraphWipe(blend, 128, 0), 0);
    EXPECT_EQ(drawScene(picture), std::make_pair(0, 0)) << "the blend graph hides both";
    // Graph 0 clears the blend graph, so the scene must match the plain draw pixel for pixel.
    ASSERT_EQ(SetBlendGraphWipe(0, 128, 0), 0);
    EXPECT_EQ(drawScene(picture), plain) << "drawn through a blend graph cleared by graph 0";
    ASSERT_EQ(SetBlendGraphWipe(blend, 128, 0), 0);
    EXPECT_EQ(drawScene(picture), std::make_pair(0, 0)) << "the blend graph set again";
    // Deleting the blend graph must end it just as clearing does.
    ASSERT_EQ(DeleteGraph(blend), 0);
    EXPECT_EQ(drawScene(picture), plain) << "drawn through a deleted blend graph";
    DeleteGraph(picture);
}

// Runs 400 draws per frame over 1000 frames and checks the handle count after every frame, so even
// a single handle left behind by one call is caught in the frame where it happens.
TEST_F(GraphsTest, ManyDrawGraphRectFCallsLeaveTheHandleCountAsItWas) {
    const int sheet = SolidGraph(64, 64, 0xFF80C040);
    ASSERT_GE(sheet, 0);
    const int before = GraphCount();
    for (int frame = 0; frame < 1000; frame++) {
        for (int i = 0; i < 400; i++)
            ASSERT_EQ(DrawGraphRectF((float)(i % 20) * 16, (float)(i / 20) * 12, (i % 4) * 16, 0, 16, 16,
                                     sheet, 1, i & 1),
                      0);
        ASSERT_EQ(GraphCount(), before) << "frame " << frame;
    }
    // A source width of 0 must be refused with -1.
    EXPECT_EQ(DrawGraphRectF(0, 0, 0, 0, 0, 16, sheet, 1, 0), -1) << "an empty source rectangle";
    EXPECT_EQ(DeleteGraph(sheet), 0);
}

} // namespace
