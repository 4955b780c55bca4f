// On Direct3D 9 too, texel copies from pictures whose alpha the engine
// measured on the way up leave out blocks that are all transparent, and draw
// all-opaque pictures without blending. The map follows what the transfers
// put into a graph's texture; each draw below is made twice onto the same
// screen, once as the batch chooses and once drawn whole: the pictures must
// be the same to the bit, and the cut must be taken where it is allowed. The
// children run once with shaders and once on fixed function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "d3d9/d3d9_batch.h"
#include "alpha_cut_cases.h"
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/graphics.h"

// Named, so that the file's names stay its own where test files are compiled
// together.
namespace alpha_cut_test {

using namespace alpha_cut_cases;

// The path the child was asked for: shaders, or fixed function.
bool StartPath() {
    const char *fixed = std::getenv("DERAV_TEST_FIXED_FUNCTION");
    const bool shaders = !(fixed && std::string(fixed) == "1");
    if (!shaders) D3D9_SetReportedShaderModel(1);
    return shaders;
}

// The texture of a graph's first tile.
const void *TextureOf(int graph) {
    const GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    return g && g->OrigImage && g->OrigImage->Tiles ? Graphics_D3D9_TileTexture(&g->OrigImage->Tiles[0])
                                                    : nullptr;
}

} // namespace alpha_cut_test

using namespace alpha_cut_test;

TEST(D3D9AlphaMapChild, DISABLED_BlocksFollowWhatTheTransfersPutUp) {
    StartPath();
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1) << "the Direct3D 9 path is in use";
    const int picture = MakePicture();
    ASSERT_GE(picture, 0);
    const void *texture = TextureOf(picture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "co.c/oc.o");

    // Pixels of an opaque drawable graph replace parts of the picture: the
    // blocks a part covers whole are measured again, those it touches become
    // unknown.
    const int source = MakeScreen(32, 16, 1);
    ASSERT_GE(source, 0);
    ASSERT_EQ(FillGraph(source, 10, 20, 30, 255), 0);
    struct Copy {
        const char *Name;
        int X1, Y1, X2, Y2, DestX, DestY;
        const char *After;
    };
    const Copy copies[] = {
        {"a whole block", 0, 0, 8, 8, 16, 8, "co.c/ocoo"},
        {"a part over two blocks in part: both unknown", 0, 0, 8, 4, 4, 0, "...c/ocoo"},
        {"two whole blocks", 0, 0, 16, 8, 0, 0, "oo.c/ocoo"},
    };
    for (const Copy &c : copies) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(BltDrawValidGraph(source, c.X1, c.Y1, c.X2, c.Y2, c.DestX, c.DestY, picture), 0);
        EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), c.After);
    }

    // A lock that may write into the texture: nothing of it is known any more.
    const RECT all = {0, 0, 32, 16};
    BASEIMAGE locked;
    ASSERT_EQ(Graphics_Screen_LockDrawScreen(&all, &locked, picture, 0, 0, 0), 0);
    Graphics_Screen_UnlockDrawScreen();
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "..../....");

    // Only pictures whose every write the engine sees are followed; a deleted
    // graph's texture is forgotten.
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(TextureOf(source))), "none") << "a draw target";
    ASSERT_EQ(DeleteGraph(picture), 0);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "none");
    EXPECT_EQ(EndLibrary(), 0);
}

namespace alpha_cut_test {

// Draws the case as the batch chooses, then whole, and compares the
// screens; true when the cut was taken. A draw that ignores the picture's
// alpha is cut too: only its opaque blocks go the texel-copy way.
bool CutMatchesWhole(const CutCase &c, int picture, int opaque) {
    DrawBackground();
    const int before = D3D9BATCH.CutDraws;
    DrawCase(c, picture, opaque);
    const std::vector<uint32_t> cut = EngineChild_ReadScreen(kWidth, kHeight);
    const bool taken = D3D9BATCH.CutDraws != before;

    D3D9BATCH.CutOff = 1;
    DrawBackground();
    DrawCase(c, picture, opaque);
    const std::vector<uint32_t> whole = EngineChild_ReadScreen(kWidth, kHeight);
    D3D9BATCH.CutOff = 0;
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight && wrong < 8; i++) {
        EXPECT_EQ(cut[i], whole[i]) << "pixel " << i % kWidth << "," << i / kWidth;
        wrong += cut[i] != whole[i];
    }
    return taken;
}

} // namespace alpha_cut_test

TEST(D3D9AlphaCutChild, DISABLED_CutDrawsLandAsWholeOnes) {
    const bool shaders = StartPath();
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1) << "the Direct3D 9 path is in use";
    ASSERT_EQ(GRAPHICS.UseShaders, shaders ? 1 : 0);
    const int picture = MakePicture(), opaque = MakeOpaquePicture();
    ASSERT_GE(picture, 0);
    ASSERT_GE(opaque, 0);

    RunIgnoredAlphaCases(
        picture, opaque, [&](const CutCase &c) { return CutMatchesWhole(c, picture, opaque); },
        [](bool whole) { D3D9BATCH.CutOff = whole; });
    D3D9BATCH.CutOff = 0;
    RunCases(picture, [&](const CutCase &c) { return CutMatchesWhole(c, picture, opaque); });
    // The picture is opaque now: a fresh one goes into the graph.
    const int before = D3D9BATCH.CutDraws;
    DrawIntoGraphBothWays(MakePicture(), opaque, [](bool whole) { D3D9BATCH.CutOff = whole; });
    D3D9BATCH.CutOff = 0;
    EXPECT_GT(D3D9BATCH.CutDraws, before) << "the draws into the graph were cut";
    EXPECT_EQ(EndLibrary(), 0);
}

namespace alpha_cut_test {

class D3D9AlphaCut : public ::testing::TestWithParam<bool> {
protected:
    void RunChild(const char *name) {
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(
            EngineChild_Run(name, {"DERAV_TEST_DIR=" + dir, "DERAV_PLATFORM_NO_D3D11=1",
                                   std::string("DERAV_TEST_FIXED_FUNCTION=") + (GetParam() ? "1" : "0")}),
            0)
            << EngineChild_LogText(dir);
        EngineChild_RemoveDir(dir);
    }
};

TEST_P(D3D9AlphaCut, BlocksFollowWhatTheTransfersPutUp) {
    RunChild("D3D9AlphaMapChild.DISABLED_BlocksFollowWhatTheTransfersPutUp");
}

TEST_P(D3D9AlphaCut, CutDrawsLandAsWholeOnes) {
    RunChild("D3D9AlphaCutChild.DISABLED_CutDrawsLandAsWholeOnes");
}

INSTANTIATE_TEST_SUITE_P(Paths, D3D9AlphaCut, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "FixedFunction" : "Shaders";
                         });

} // namespace alpha_cut_test
