// Draws whose vertices are all white and opaque may go through the
// simple-transfer shader, which the software rasterizer draws far faster.
// Each draw below is made twice onto the same screen, once as the batch
// chooses and once with that choice forbidden: the pictures must be the same
// to the bit, and the choice must be taken where it is allowed.
#include "engine_child.h"
#include "striped_background.h"

#include "DeRav.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace plain_copy_test {

namespace {

constexpr int kWidth = 40, kHeight = 30;

struct PlainCase {
    const char *Name;
    int BlendMode, BlendParam;
    int Bright;       // all three channels
    float X, Y;       // where the 8 x 6 picture goes
    int Filter;       // DX_DRAWMODE_*
    int Kind;         // 0 DrawGraphF, 1 drawn twice as large, 2 turned over
    bool ExpectPlain; // the simple-transfer shader draws it
};

// A background that differs from pixel to pixel, so that any change of what
// a draw keeps of it shows.
void DrawBackground() {
    DrawStripedBackground(8, 5, kHeight, 30, 20);
}

void DrawCase(const PlainCase &c, int graph) {
    SetDrawBlendMode(c.BlendMode, c.BlendParam);
    SetDrawBright(c.Bright, c.Bright, c.Bright);
    SetDrawFilterMode(c.Filter);
    if (c.Kind == 0) DrawGraphF(c.X, c.Y, graph, 1);
    if (c.Kind == 1) DrawExtendGraph((int)c.X, (int)c.Y, (int)c.X + 16, (int)c.Y + 12, graph, 1);
    if (c.Kind == 2) DrawRotaGraph((int)c.X + 4, (int)c.Y + 3, 1.0, 0.0, graph, 1, 1);
}

} // namespace

TEST(D3D11PlainCopyChild, DISABLED_WhiteDrawsTakeTheSimpleShaderOnlyWherePixelsStayTheSame) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    // Texels fully transparent, half transparent and opaque, every one of
    // another colour.
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(8, 6, &image), 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            SetPixelBaseImage(&image, x, y, 30 * x + 10, 40 * y + 5, 255 - 25 * x,
                              (x + y) % 3 == 0   ? 0
                              : (x + y) % 3 == 1 ? 100
                                                 : 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(graph, 0);

    const PlainCase cases[] = {
        {"no blend mode: alpha blended as the picture has alpha", DX_BLENDMODE_NOBLEND, 0, 255, 3, 2,
         DX_DRAWMODE_NEAREST, 0, true},
        {"alpha at full strength", DX_BLENDMODE_ALPHA, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true},
        {"added at full strength", DX_BLENDMODE_ADD, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true},
        {"subtracted at full strength", DX_BLENDMODE_SUB, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true},
        {"half alpha", DX_BLENDMODE_ALPHA, 128, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, false},
        {"darkened", DX_BLENDMODE_ALPHA, 255, 200, 5, 7, DX_DRAWMODE_NEAREST, 0, false},
        {"multiplied: neither shader drops a transparent texel", DX_BLENDMODE_MUL, 255, 255, 5, 7,
         DX_DRAWMODE_NEAREST, 0, true},
        {"half a pixel off: samples on texel edges", DX_BLENDMODE_ALPHA, 255, 255, 5.5f, 7,
         DX_DRAWMODE_NEAREST, 0, false},
        {"half a pixel off, filtered", DX_BLENDMODE_ALPHA, 255, 255, 5, 7.5f, DX_DRAWMODE_BILINEAR, 0, false},
        {"filtered at whole pixels: the alpha test stays", DX_BLENDMODE_ALPHA, 255, 255, 5, 7,
         DX_DRAWMODE_BILINEAR, 0, false},
        {"twice as large", DX_BLENDMODE_ALPHA, 255, 255, 4, 4, DX_DRAWMODE_NEAREST, 1, false},
        {"turned over", DX_BLENDMODE_ALPHA, 255, 255, 6, 6, DX_DRAWMODE_NEAREST, 2, false},
    };
    int plainCount = 0;
    for (const PlainCase &c : cases) {
        SCOPED_TRACE(c.Name);
        DrawBackground();
        DrawCase(c, graph);
        const std::vector<uint32_t> chosen = EngineChild_ReadScreen(kWidth, kHeight);
        const bool plain = D3D11_STATE.PixelShader == D3D11_SHADERS.TransferPS;
        EXPECT_EQ(plain, c.ExpectPlain);
        plainCount += plain;

        DrawBackground();
        DrawCase(c, graph);
        D3D11_BATCH.PlainFor = nullptr; // the set-up's own shader, whatever the vertices
        const std::vector<uint32_t> full = EngineChild_ReadScreen(kWidth, kHeight);
        EXPECT_NE(D3D11_STATE.PixelShader, D3D11_SHADERS.TransferPS);
        for (int i = 0; i < kWidth * kHeight; i++)
            ASSERT_EQ(chosen[i], full[i]) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    EXPECT_EQ(plainCount, 5);

    // Drawn with the picture's alpha ignored (the vertices give it), into a
    // target that keeps alpha: the simple transfer, which writes the texel's
    // alpha, only for a picture opaque all over.
    ASSERT_EQ(CreateARGB8BaseImage(8, 6, &image), 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            SetPixelBaseImage(&image, x, y, 30 * x + 10, 40 * y + 5, 255 - 25 * x, 255);
    const int opaque = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(opaque, 0);
    const int target = MakeScreen(kWidth, kHeight, 1);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawScreen(target), 0);
    const struct {
        const char *Name;
        int Graph;
        bool ExpectPlain;
    } ignored[] = {{"opaque picture", opaque, true}, {"picture with transparent texels", graph, false}};
    for (const auto &c : ignored) {
        SCOPED_TRACE(c.Name);
        std::vector<uint32_t> chosen((size_t)kWidth * kHeight), full(chosen.size());
        for (int pass = 0; pass < 2; pass++) {
            DrawBackground();
            ASSERT_EQ(DrawGraph(3, 2, c.Graph, 0), 0);
            if (pass == 1) D3D11_BATCH.PlainFor = nullptr;
            std::vector<uint32_t> &read = pass == 0 ? chosen : full;
            ASSERT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, read.data(), kWidth * 4), 0);
            if (pass == 0) {
                EXPECT_EQ(D3D11_STATE.PixelShader == D3D11_SHADERS.TransferPS, c.ExpectPlain);
            }
        }
        for (int i = 0; i < kWidth * kHeight; i++)
            ASSERT_EQ(chosen[i], full[i]) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11PlainCopy, WhiteDrawsTakeTheSimpleShaderOnlyWherePixelsStayTheSame) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run(
                  "D3D11PlainCopyChild.DISABLED_WhiteDrawsTakeTheSimpleShaderOnlyWherePixelsStayTheSame",
                  {"DERAV_TEST_DIR=" + dir}),
              0)
        << EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
}

} // namespace plain_copy_test
