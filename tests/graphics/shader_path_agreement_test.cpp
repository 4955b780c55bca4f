// The program's own shaders give the same picture on Direct3D 11 and on
// Direct3D 9: the engine is started on each device path in turn, the same
// shader files draw the same calls, and the two pictures are compared pixel
// by pixel.
#include "engine_child.h"

#include "DeRav.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace shader_path_agreement_test {

namespace {

constexpr int kWidth = 160, kHeight = 120;

std::u16string ShaderPath(const char *name) {
    std::string path = std::string(DERAV_TEST_SHADER_DIR) + "/" + name + ".shader";
    return std::u16string(path.begin(), path.end());
}

VERTEX2D Vertex(float x, float y, int r, int g, int b, float u, float v) {
    VERTEX2D vertex;
    vertex.pos = VECTOR{x, y, 0.0f};
    vertex.rhw = 1.0f;
    vertex.dif = COLOR_U8{(unsigned char)b, (unsigned char)g, (unsigned char)r, 255};
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// A 16 by 16 picture whose every texel differs from its neighbours.
int RampGraph() {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(16, 16, &image) != 0) return -1;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            SetPixelBaseImage(&image, x, y, x * 16, y * 16, (x + y) * 8, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

// Starts the engine on a device path, draws with the program's shaders and
// reads the picture back; empty when that path does not start.
std::vector<uint32_t> DrawWithShaders(bool direct3D9) {
    EngineTest_Setup("shader path agreement");
    SetScreenMode(kWidth, kHeight, 32, 0);
    if (direct3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    const int started = InitializeLibrary();
    if (direct3D9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    std::vector<uint32_t> pixels;
    if (started != 0) return pixels;
    if (GraphicsApiKind != (direct3D9 ? 1 : 2) || GetShaderModelVersion() == 0) {
        EndLibrary();
        return pixels;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(20, 40, 60);
    ClearDrawScreen(nullptr);

    const int constantPs = LoadPixelShader(ShaderPath("constant_ps").c_str());
    const int colorPs = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    const int texturePs = LoadPixelShader(ShaderPath("texture_ps").c_str());
    const int clipVs = LoadVertexShader(ShaderPath("clip_vs").c_str());
    const int cb = CreateShaderConstantBuffer(16);
    const int ramp = RampGraph();
    EXPECT_GT(constantPs, 0);
    EXPECT_GT(colorPs, 0);
    EXPECT_GT(texturePs, 0);
    EXPECT_GT(clipVs, 0);
    EXPECT_GT(cb, 0);
    EXPECT_GE(ramp, 0);

    // A colour from a constant buffer.
    const float color[4] = {0.8f, 0.3f, 0.55f, 1.0f};
    std::memcpy(GetBufferShaderConstantBuffer(cb), color, sizeof color);
    UpdateShaderConstantBuffer(cb);
    SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4);
    SetUserPixelShader(constantPs);
    VERTEX2D quad[4] = {Vertex(4, 4, 0, 0, 0, 0, 0), Vertex(36, 4, 0, 0, 0, 1, 0),
                        Vertex(4, 36, 0, 0, 0, 0, 1), Vertex(36, 36, 0, 0, 0, 1, 1)};
    EXPECT_EQ(DrawPrimitive2DToShader(quad, 4, DX_PRIMTYPE_TRIANGLESTRIP), 0);

    // Vertex colours interpolated across a quad.
    SetUserPixelShader(colorPs);
    VERTEX2D shaded[4] = {Vertex(44, 4, 255, 0, 0, 0, 0), Vertex(108, 4, 0, 255, 0, 1, 0),
                          Vertex(44, 56, 0, 0, 255, 0, 1), Vertex(108, 56, 255, 255, 255, 1, 1)};
    EXPECT_EQ(DrawPrimitive2DToShader(shaded, 4, DX_PRIMTYPE_TRIANGLESTRIP), 0);

    // A picture sampled texel by texel, twice its size.
    SetShaderTexture(0, ramp);
    SetUserPixelShader(texturePs);
    VERTEX2D textured[4] = {Vertex(4, 64, 255, 255, 255, 0, 0), Vertex(36, 64, 255, 255, 255, 1, 0),
                            Vertex(4, 96, 255, 255, 255, 0, 1), Vertex(36, 96, 255, 255, 255, 1, 1)};
    EXPECT_EQ(DrawPrimitive2DToShader(textured, 4, DX_PRIMTYPE_TRIANGLESTRIP), 0);
    SetShaderTexture(0, -1);

    // Indexed triangles from buffers.
    SetUserPixelShader(colorPs);
    const int vb = CreateVertexBuffer(4, DX_VERTEX_TYPE_2D);
    const int ib = CreateIndexBuffer(6, DX_INDEX_TYPE_16BIT);
    const VERTEX2D corners[4] = {Vertex(116, 4, 255, 255, 0, 0, 0), Vertex(156, 4, 0, 255, 255, 0, 0),
                                 Vertex(116, 44, 255, 0, 255, 0, 0), Vertex(156, 44, 90, 90, 90, 0, 0)};
    const unsigned short indices[6] = {0, 1, 2, 2, 1, 3};
    SetVertexBufferData(0, corners, 4, vb);
    SetIndexBufferData(0, indices, 6, ib);
    EXPECT_EQ(DrawPrimitiveIndexedToShader_UseVertexBuffer(vb, ib, DX_PRIMTYPE_TRIANGLELIST, 0, 6), 0);

    // A program's vertex shader placing a quad in clip space: the lower right
    // corner of the screen.
    SetUserVertexShader(clipVs);
    VERTEX2D clip[4] = {Vertex(0.5f, -0.25f, 0, 200, 100, 0, 0), Vertex(1.0f, -0.25f, 0, 200, 100, 0, 0),
                        Vertex(0.5f, -1.0f, 0, 200, 100, 0, 0), Vertex(1.0f, -1.0f, 0, 200, 100, 0, 0)};
    EXPECT_EQ(DrawPrimitive2DToShader(clip, 4, DX_PRIMTYPE_TRIANGLESTRIP), 0);
    SetUserVertexShader(0);

    // A triangle of shader 3D vertices through the camera.
    VERTEX3DSHADER v[3];
    std::memset(v, 0, sizeof v);
    const float xs[3] = {60, 100, 80}, ys[3] = {40, 40, 5};
    const unsigned char reds[3] = {255, 0, 0}, greens[3] = {0, 255, 0};
    for (int i = 0; i < 3; i++) {
        v[i].pos = VECTOR{xs[i], ys[i], 0};
        v[i].dif = COLOR_U8{0, greens[i], reds[i], 255};
    }
    EXPECT_EQ(DrawPrimitive3DToShader(v, 3, DX_PRIMTYPE_TRIANGLELIST), 0);

    pixels.resize((size_t)kWidth * kHeight);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
    EndLibrary();
    return pixels;
}

TEST(ShaderPathAgreement, ProgramShadersDrawAlikeOnDirect3D11AndDirect3D9) {
    // The paths are started here: the suite's other runs have nothing to add.
    for (const char *name : {"DERAV_TEST_SOFTWARE", "DERAV_TEST_D3D9"})
        if (const char *value = std::getenv(name); value && std::string(value) == "1") GTEST_SKIP();
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::vector<uint32_t> d3d11 = DrawWithShaders(false);
    const std::vector<uint32_t> d3d9 = DrawWithShaders(true);
    EngineChild_RemoveDir(dir);
    if (d3d11.empty()) GTEST_SKIP() << "no Direct3D 11 device with shaders here";
    ASSERT_FALSE(d3d9.empty()) << "the Direct3D 9 path did not start with shaders";

    int straying = 0, worst = 0, painted = 0;
    for (size_t i = 0; i < d3d11.size(); i++) {
        const uint32_t a = d3d11[i] & 0xFFFFFF, b = d3d9[i] & 0xFFFFFF;
        if (a != 0x14283C) painted++;
        int diff = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
            diff = d > diff ? d : diff;
        }
        // Direct3D 9 takes a pixel's colour at its corner, Direct3D 11 at its
        // centre: a steep gradient differs by half a pixel's step (up to 7
        // here). The 3D triangle's edges, through the projection, agree.
        if (diff > 8) straying++;
        worst = diff > worst ? diff : worst;
    }
    EXPECT_GT(painted, kWidth * kHeight / 5) << "the draws reached the screen";
    EXPECT_EQ(straying, 0) << straying << " pixels differ, up to " << worst;
}

} // namespace

} // namespace shader_path_agreement_test
