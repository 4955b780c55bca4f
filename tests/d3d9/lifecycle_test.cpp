// The engine on Direct3D 9 from start-up to EndLibrary: it is chosen when
// Direct3D 11 is missing, graphs and the screen hold and show their pixels,
// a screen-mode change keeps them, and the end leaves no object of the face.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "DeRav.h"
#include "d3d9/d3d9_graph_texture.h"
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

int SolidGraph(int width, int height, uint32_t argb) {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
    FillBaseImage(&image, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

class Direct3D9Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = EngineChild_MakeDir();
        ASSERT_FALSE(m_dir.empty());
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
        EngineTest_Setup("d3d9 lifecycle");
        SetScreenMode(kWidth, kHeight, 32, 0);
    }
    void TearDown() override {
        unsetenv("DERAV_PLATFORM_NO_D3D11");
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        EngineChild_RemoveDir(m_dir);
    }
    std::string m_dir, m_cwd;
};

TEST_F(Direct3D9Lifecycle, StartsWithoutDirect3D11KeepsGraphsAcrossAModeChangeAndEndsWithNoObjectLeft) {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1) << "Direct3D 9 is the fallback when Direct3D 11 is missing";
    EXPECT_EQ(GRAPHICS.HardwareInUse, 1);
    EXPECT_GT(D3D9_LiveObjectCount(), 0);

    const int picture = SolidGraph(20, 10, 0xFF30A050);
    const int screen = MakeScreen(32, 16, 0);
    ASSERT_GE(picture, 0);
    ASSERT_GE(screen, 0);
    // A screen graph is drawable: the back end fills its texture in place. A
    // loaded picture is not: the back end answers 2 and leaves it alone (the
    // front end then fills it through a transfer).
    EXPECT_EQ(Graphics_Hardware_FillGraph(screen, 200, 100, 50, 255), 0);
    EXPECT_EQ(Graphics_Hardware_FillGraph(picture, 1, 2, 3, 255), 2);

    auto expectScene = [&](const char *when) {
        SCOPED_TRACE(when);
        SetDrawScreen(DX_SCREEN_BACK);
        SetBackgroundColor(10, 20, 30);
        ClearDrawScreen(nullptr);
        DrawGraph(5, 5, picture, 0);
        DrawGraph(60, 40, screen, 0);
        EXPECT_EQ(GetPixel(5, 5) & 0xFFFFFF, 0x30A050u);
        EXPECT_EQ(GetPixel(24, 14) & 0xFFFFFF, 0x30A050u);
        EXPECT_EQ(GetPixel(25, 5) & 0xFFFFFF, 0x0A141Eu) << "right of the picture";
        EXPECT_EQ(GetPixel(60, 40) & 0xFFFFFF, 0xC86432u) << "the filled screen graph";
        EXPECT_EQ(GetPixel(91, 55) & 0xFFFFFF, 0xC86432u);
        EXPECT_EQ(GetPixel(92, 55) & 0xFFFFFF, 0x0A141Eu);
    };
    expectScene("as made");
    // Drawing into the screen graph and reading it back through the pool.
    ASSERT_EQ(SetDrawScreen(screen), 0);
    SetBackgroundColor(0, 0, 255);
    RECT corner = {0, 0, 4, 4};
    ClearDrawScreen(&corner);
    EXPECT_EQ(GetPixel(3, 3) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(GetPixel(4, 4) & 0xFFFFFF, 0xC86432u);
    FillGraph(screen, 200, 100, 50, 255);
    EXPECT_EQ(FlipScreen(), 0);

    // Away to another size and back: the device is made anew and every graph
    // shows what it showed.
    ASSERT_EQ(SetScreenMode(100, 80, 32, 0), 0);
    EXPECT_EQ(GraphicsApiKind, 1);
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    EXPECT_EQ(GraphicsApiKind, 1);
    expectScene("after a screen-mode change");
    EXPECT_EQ(FlipScreen(), 0);

    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D9_LiveObjectCount(), 0) << "every object of the face is released";
    EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 0);
    EXPECT_EQ(D3D9SYSMEM.TextureUsedNum, 0);
}

TEST_F(Direct3D9Lifecycle, APictureFilledByTheFrontEndGoesThroughTheTransfer) {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1);
    const int picture = SolidGraph(20, 10, 0xFF30A050);
    ASSERT_GE(picture, 0);
    EXPECT_EQ(FillGraph(picture, 1, 2, 3, 255), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, picture, 0);
    EXPECT_EQ(GetPixel(0, 0) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(GetPixel(19, 9) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D9_LiveObjectCount(), 0);
}

TEST_F(Direct3D9Lifecycle, ProgramShadersBuffersAndConstantsComeBackWithANewDevice) {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 1);
    ASSERT_NE(GetShaderModelVersion(), 0);
    // The text is handed over without a terminating zero, as a file's is.
    static const char kConstant[] = "layout(std140, binding = DR_CBUFFER(5)) uniform C { vec4 Color; };\n"
                                    "layout(location = 0) out vec4 Out0;\n"
                                    "void main() { Out0 = Color; }\n";
    static const char kVertexColor[] = "layout(location = 0) in vec4 vDiffuse;\n"
                                       "layout(location = 0) out vec4 Out0;\n"
                                       "void main() { Out0 = vDiffuse; }\n";
    const int constantPs = CreatePixelShaderFromMem(kConstant, (int)sizeof kConstant - 1);
    const int colorPs = CreatePixelShaderFromMem(kVertexColor, (int)sizeof kVertexColor - 1);
    const int cb = CreateShaderConstantBuffer(16);
    const int vb = CreateVertexBuffer(4, DX_VERTEX_TYPE_2D);
    ASSERT_GT(constantPs, 0);
    ASSERT_GT(colorPs, 0);
    ASSERT_GT(cb, 0);
    ASSERT_GT(vb, 0);
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::memcpy(GetBufferShaderConstantBuffer(cb), color, sizeof color);
    ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 5), 0);
    VERTEX2D corners[4];
    const float xs[4] = {10, 30, 10, 30}, ys[4] = {10, 10, 30, 30};
    for (int i = 0; i < 4; i++) {
        corners[i] = VERTEX2D{};
        corners[i].pos = VECTOR{xs[i], ys[i], 0.0f};
        corners[i].rhw = 1.0f;
        corners[i].dif = COLOR_U8{0, 255, 0, 255};
    }
    ASSERT_EQ(SetVertexBufferData(0, corners, 4, vb), 0);
    VERTEX2D quad[4];
    std::memcpy(quad, corners, sizeof quad);
    for (VERTEX2D &v : quad)
        v.pos.x += 40;

    auto expectScene = [&](const char *when) {
        SCOPED_TRACE(when);
        SetDrawScreen(DX_SCREEN_BACK);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(SetUserPixelShader(colorPs), 0);
        ASSERT_EQ(DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLESTRIP, 0, 4), 0);
        ASSERT_EQ(SetUserPixelShader(constantPs), 0);
        ASSERT_EQ(DrawPrimitive2DToShader(quad, 4, DX_PRIMTYPE_TRIANGLESTRIP), 0);
        EXPECT_EQ(GetPixel(20, 20) & 0xFFFFFF, 0x00FF00u) << "the vertex buffer's contents";
        EXPECT_EQ(GetPixel(60, 20) & 0xFFFFFF, 0x336699u) << "the constant buffer's colour";
        EXPECT_EQ(GetPixel(60, 35) & 0xFFFFFF, 0u);
    };
    expectScene("as made");
    // The device made anew (as after its loss or a window-mode change): a
    // restart of graphics (SetScreenMode) would delete these handles instead.
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    ASSERT_EQ(GraphicsApiKind, 1);
    expectScene("after the device is made again");
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D9_LiveObjectCount(), 0) << "the shaders and buffers of the handles are released";
}

} // namespace
