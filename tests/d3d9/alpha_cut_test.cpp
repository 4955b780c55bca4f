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
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/graphics.h"

// Named, so that the file's names stay its own where test files are compiled
// together.
namespace alpha_cut_test {

constexpr int kWidth = 64, kHeight = 48;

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

std::string Kinds(const void *texture) {
    const GRAPHICS_ALPHA_MAP_ENTRY *e = texture ? Graphics_AlphaMap_Find(texture) : nullptr;
    if (!e) return "none";
    std::string s;
    for (int by = 0; by < e->BlocksHigh; by++) {
        if (by) s += '/';
        for (int bx = 0; bx < e->BlocksWide; bx++)
            s += ".co"[e->Kind(bx, by)]; // mixed, clear, opaque
    }
    return s;
}

// 32 x 16: blocks transparent, opaque, mixed, transparent over opaque,
// transparent, mixed, opaque; every texel of another colour.
int MakePicture() {
    const char *layout[2] = {"comc", "ocmo"};
    BASEIMAGE image;
    if (CreateARGB8BaseImage(32, 16, &image) != 0) return -1;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            const char kind = layout[y / 8][x / 8];
            const int alpha = kind == 'c' ? 0 : kind == 'o' ? 255 : (x + y) % 3 * 120;
            SetPixelBaseImage(&image, x, y, 7 * x + 5, 15 * y, 255 - 7 * x, alpha);
        }
    }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

int MakeOpaquePicture() {
    BASEIMAGE solid;
    if (CreateARGB8BaseImage(16, 16, &solid) != 0) return -1;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            SetPixelBaseImage(&solid, x, y, 200 - 12 * y, 14 * x, 90, 255);
    const int graph = CreateGraphFromBaseImage(&solid, nullptr, 0);
    ReleaseBaseImage(&solid);
    return graph;
}

// A background that differs from pixel to pixel, so that any change of what
// a draw keeps of it shows.
void DrawBackground() {
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    SetDrawBright(255, 255, 255);
    SetDrawFilterMode(DX_DRAWMODE_NEAREST);
    SetBackgroundColor(40, 80, 120);
    ClearDrawScreen(nullptr);
    for (int i = 0; i < 16; i++)
        DrawFillBox(i * 4, 0, i * 4 + 3, kHeight, GetColor(15 * i, 200 - 10 * i, 90));
    GetPixel(0, 0); // the background's batch is drawn before the case's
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
    EXPECT_EQ(Kinds(texture), "co.c/oc.o");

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
        EXPECT_EQ(Kinds(texture), c.After);
    }

    // A lock that may write into the texture: nothing of it is known any more.
    const RECT all = {0, 0, 32, 16};
    BASEIMAGE locked;
    ASSERT_EQ(Graphics_Screen_LockDrawScreen(&all, &locked, picture, 0, 0, 0), 0);
    Graphics_Screen_UnlockDrawScreen();
    EXPECT_EQ(Kinds(texture), "..../....");

    // Only pictures whose every write the engine sees are followed; a deleted
    // graph's texture is forgotten.
    EXPECT_EQ(Kinds(TextureOf(source)), "none") << "a draw target";
    ASSERT_EQ(DeleteGraph(picture), 0);
    EXPECT_EQ(Kinds(texture), "none");
    EXPECT_EQ(EndLibrary(), 0);
}

namespace alpha_cut_test {

struct CutCase {
    const char *Name;
    int BlendMode, BlendParam;
    bool Opaque; // the all-opaque picture, else the one of every kind of block
    int Kind;    // 0 DrawGraph, 1 a part not on block edges, 2 overlapping parts, 3 off the screen's corner,
                 // 4 drawn twice as large
    bool ExpectCut;
};

void DrawCase(const CutCase &c, int picture, int opaque) {
    SetDrawBlendMode(c.BlendMode, c.BlendParam);
    const int graph = c.Opaque ? opaque : picture;
    if (c.Kind == 0) DrawGraph(5, 7, graph, 1);
    if (c.Kind == 1) DrawRectGraph(9, 4, 3, 2, 12, 11, graph, 1, 0);
    if (c.Kind == 2) {
        // The opaque block, a mixed one over it, the opaque one again: the
        // batch's order must stay.
        DrawRectGraph(10, 10, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(13, 12, 16, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(15, 14, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(30, 20, 0, 0, 32, 16, graph, 1, 0);
    }
    if (c.Kind == 3) DrawGraph(-3, -2, graph, 1);
    if (c.Kind == 4) DrawExtendGraph(4, 4, 68, 36, graph, 1);
}

// Draws the case as the batch chooses, then whole, and compares the
// screens; true when the cut was taken.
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

    const CutCase cases[] = {
        {"no blend mode: alpha blended as the picture has alpha", DX_BLENDMODE_NOBLEND, 0, false, 0, true},
        {"a part that cuts blocks", DX_BLENDMODE_ALPHA, 255, false, 1, true},
        {"added: transparent blocks add nothing", DX_BLENDMODE_ADD, 255, false, 0, true},
        {"overlapping parts keep their order", DX_BLENDMODE_ALPHA, 255, false, 2, true},
        {"off the screen's corner", DX_BLENDMODE_ALPHA, 255, false, 3, true},
        {"half alpha: no texel copy", DX_BLENDMODE_ALPHA, 128, false, 0, false},
        {"multiplied: a transparent texel darkens", DX_BLENDMODE_MUL, 255, false, 0, false},
        {"twice as large: no texel copy", DX_BLENDMODE_ALPHA, 255, false, 4, false},
        {"opaque picture, alpha blended: drawn without blending", DX_BLENDMODE_NOBLEND, 0, true, 0, true},
        {"opaque part", DX_BLENDMODE_ALPHA, 255, true, 1, true},
        {"opaque picture added: blending stays", DX_BLENDMODE_ADD, 255, true, 0, false},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CutMatchesWhole(c, picture, opaque), c.ExpectCut);
    }

    // The picture's pixels replaced from the screen: the map measures them
    // again (the screen is opaque, so every block is now opaque).
    DrawBackground();
    ASSERT_EQ(GetDrawScreenGraph(0, 0, 32, 16, picture), 0);
    for (const CutCase &c : cases) {
        if (c.Opaque) continue;
        SCOPED_TRACE(std::string("after the screen's pixels: ") + c.Name);
        CutMatchesWhole(c, picture, opaque);
    }

    // Drawn into a drawable graph, whose alpha the blend writes too; the
    // graph then goes onto the screen with its alpha.
    const int fresh = MakePicture();
    const int target = MakeScreen(kWidth, kHeight, 1);
    ASSERT_GE(fresh, 0);
    ASSERT_GE(target, 0);
    std::vector<uint32_t> first;
    for (int cut = 1; cut >= 0; cut--) {
        SCOPED_TRACE(cut ? "cut into a graph" : "whole into a graph");
        D3D9BATCH.CutOff = !cut;
        const int before = D3D9BATCH.CutDraws;
        SetDrawScreen(target);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        FillGraph(target, 20, 40, 60, 90);
        DrawGraph(3, 3, opaque, 1);
        DrawGraph(30, 20, fresh, 1);
        SetDrawScreen(DX_SCREEN_BACK);
        EXPECT_EQ(D3D9BATCH.CutDraws != before, cut == 1);
        DrawBackground();
        DrawGraph(0, 0, target, 1);
        if (cut)
            first = EngineChild_ReadScreen(kWidth, kHeight);
        else
            EXPECT_EQ(EngineChild_ReadScreen(kWidth, kHeight), first);
    }
    D3D9BATCH.CutOff = 0;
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
