// Graphs drawn texel for texel onto whole pixels take llvmpipe's fast path
// for screen-aligned quads: the face drops its sub-pixel step for them (and
// on fixed function reads the texel alone when the vertices are white), and
// on the shader path the batch draws white, point-sampled ones with the
// texel-copy shader.
// Each draw below is made twice onto the same screen, once as chosen and once
// with every such choice forbidden: the pictures must be the same to the bit,
// and the choices must be taken where they are allowed. The child runs once
// with shaders and once on fixed function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_shader.h"
#include "engine_child.h"
#include "striped_background.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"

// Named, so that the file's names stay its own where test files are compiled
// together.
namespace whole_quad_test {

constexpr int kWidth = 40, kHeight = 30;

struct WholeCase {
    const char *Name;
    int BlendMode, BlendParam;
    int Bright;       // all three channels
    float X, Y;       // where the 8 x 6 picture goes
    int Filter;       // DX_DRAWMODE_*
    int Kind;         // 0 DrawGraphF, 1 drawn twice as large, 2 turned over, 3 half as large
    bool ExpectWhole; // the face finds whole-pixel rectangles
    bool ExpectTexel; // the shader path draws with the texel-copy shader
    int Picture = 0;  // 0 the 8 x 6 picture, 1 the 37 x 6 one
};

// A background that differs from pixel to pixel, so that any change of what
// a draw keeps of it shows.
void DrawBackground() {
    DrawStripedBackground(8, 5, kHeight, 30, 20);
    GetPixel(0, 0); // the background's batch is drawn before the case's
}

void DrawCase(const WholeCase &c, const int graphs[2]) {
    const int graph = graphs[c.Picture];
    SetDrawBlendMode(c.BlendMode, c.BlendParam);
    SetDrawBright(c.Bright, c.Bright, c.Bright);
    SetDrawFilterMode(c.Filter);
    if (c.Kind == 0) DrawGraphF(c.X, c.Y, graph, 1);
    if (c.Kind == 1) DrawExtendGraph((int)c.X, (int)c.Y, (int)c.X + 16, (int)c.Y + 12, graph, 1);
    if (c.Kind == 2) DrawRotaGraph((int)c.X + 4, (int)c.Y + 3, 1.0, 0.0, graph, 1, 1);
    if (c.Kind == 3) DrawExtendGraph((int)c.X, (int)c.Y, (int)c.X + 4, (int)c.Y + 3, graph, 1);
}

TEST(D3D9WholeQuadChild, DISABLED_WholeTexelDrawsTakeTheFastPathOnlyWherePixelsStayTheSame) {
    const char *fixed = std::getenv("DERAV_TEST_FIXED_FUNCTION");
    const bool shaders = !(fixed && std::string(fixed) == "1");
    if (!shaders) D3D9_SetReportedShaderModel(1);
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1) << "the Direct3D 9 path is in use";
    ASSERT_EQ(GRAPHICS.UseShaders, shaders ? 1 : 0);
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
    int graphs[2] = {CreateGraphFromBaseImage(&image, nullptr, 0), -1};
    ReleaseBaseImage(&image);
    ASSERT_GE(graphs[0], 0);
    // Opaque up to texel 24, half transparent after it: the batch is cut
    // there, and no float times 37 gives 24 back, so the parts' texture
    // coordinates are a rounding off whole texels.
    ASSERT_EQ(CreateARGB8BaseImage(37, 6, &image), 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 37; x++)
            SetPixelBaseImage(&image, x, y, 6 * x + 10, 40 * y + 5, 255 - 6 * x, x < 24 ? 255 : 100);
    graphs[1] = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(graphs[1], 0);

    const WholeCase cases[] = {
        {"alpha at full strength", DX_BLENDMODE_ALPHA, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true, true},
        {"no blend mode: alpha blended as the picture has alpha", DX_BLENDMODE_NOBLEND, 0, 255, 3, 2,
         DX_DRAWMODE_NEAREST, 0, true, true},
        {"added at full strength", DX_BLENDMODE_ADD, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true, true},
        {"subtracted at full strength", DX_BLENDMODE_SUB, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true, true},
        {"multiplied", DX_BLENDMODE_MUL, 255, 255, 5, 7, DX_DRAWMODE_NEAREST, 0, true, true},
        {"half alpha: one colour over the rectangle, not white", DX_BLENDMODE_ALPHA, 128, 255, 5, 7,
         DX_DRAWMODE_NEAREST, 0, true, false},
        {"darkened", DX_BLENDMODE_ALPHA, 255, 200, 5, 7, DX_DRAWMODE_NEAREST, 0, true, false},
        {"cut at the screen's corner: the cut runs through pixel centres", DX_BLENDMODE_ALPHA, 255, 255, -3,
         -2, DX_DRAWMODE_NEAREST, 0, false, true},
        {"half a pixel off: samples on texel edges", DX_BLENDMODE_ALPHA, 255, 255, 5.5f, 7,
         DX_DRAWMODE_NEAREST, 0, false, false},
        {"half a pixel off downwards", DX_BLENDMODE_ALPHA, 255, 255, 5, 7.5f, DX_DRAWMODE_NEAREST, 0, false,
         false},
        {"half a pixel off, filtered", DX_BLENDMODE_ALPHA, 255, 255, 5, 7.5f, DX_DRAWMODE_BILINEAR, 0, false,
         false},
        {"filtered at whole pixels: the step and the alpha test stay", DX_BLENDMODE_ALPHA, 255, 255, 5, 7,
         DX_DRAWMODE_BILINEAR, 0, false, false},
        {"twice as large: pixel centres between texel centres", DX_BLENDMODE_ALPHA, 255, 255, 4, 4,
         DX_DRAWMODE_NEAREST, 1, false, false},
        {"half as large: pixel centres on texel edges", DX_BLENDMODE_ALPHA, 255, 255, 4, 4,
         DX_DRAWMODE_NEAREST, 3, false, false},
        {"turned over", DX_BLENDMODE_ALPHA, 255, 255, 6, 6, DX_DRAWMODE_NEAREST, 2, false, false},
        {"cut where the texture coordinate is a rounding", DX_BLENDMODE_ALPHA, 255, 255, 1, 9,
         DX_DRAWMODE_NEAREST, 0, true, true, 1},
    };
    int wholeCount = 0, texelCount = 0;
    for (const WholeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        DrawBackground();
        const int wholeBefore = D3D9_WholeQuadDrawCount(), texelBefore = D3D9BATCH.TexelCopyDraws;
        DrawCase(c, graphs);
        const std::vector<uint32_t> chosen = EngineChild_ReadScreen(kWidth, kHeight);
        const bool whole = D3D9_WholeQuadDrawCount() > wholeBefore;
        const bool texel = D3D9BATCH.TexelCopyDraws > texelBefore;
        EXPECT_EQ(whole, c.ExpectWhole);
        EXPECT_EQ(texel, shaders && c.ExpectTexel);
        wholeCount += whole;
        texelCount += texel;

        D3D9_SetWholeQuadsAllowed(false);
        IDirect3DPixelShader9 *texelShader = D3D9SHADER.Texel;
        D3D9SHADER.Texel = nullptr; // the set-up's own shader, whatever the vertices
        DrawBackground();
        DrawCase(c, graphs);
        const std::vector<uint32_t> full = EngineChild_ReadScreen(kWidth, kHeight);
        D3D9SHADER.Texel = texelShader;
        D3D9_SetWholeQuadsAllowed(true);
        for (int i = 0; i < kWidth * kHeight; i++)
            ASSERT_EQ(chosen[i], full[i]) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    EXPECT_EQ(wholeCount, 8);
    EXPECT_EQ(texelCount, shaders ? 7 : 0);
    EXPECT_EQ(EndLibrary(), 0);
}

class D3D9WholeQuad : public ::testing::TestWithParam<bool> {};

TEST_P(D3D9WholeQuad, WholeTexelDrawsTakeTheFastPathOnlyWherePixelsStayTheSame) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run(
                  "D3D9WholeQuadChild.DISABLED_WholeTexelDrawsTakeTheFastPathOnlyWherePixelsStayTheSame",
                  {"DERAV_TEST_DIR=" + dir, "DERAV_PLATFORM_NO_D3D11=1",
                   std::string("DERAV_TEST_FIXED_FUNCTION=") + (GetParam() ? "1" : "0")}),
              0)
        << EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Paths, D3D9WholeQuad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "FixedFunction" : "Shaders";
                         });

} // namespace whole_quad_test
