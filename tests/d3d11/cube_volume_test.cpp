// Textures beyond plain 2D pictures on the Direct3D 11 path: a DDS cube map
// loaded into a graph keeps the pixels of each of its six faces (sampled by
// a pixel shader of the program's own, also after a device re-creation), a
// drawable cube map takes what is drawn into each face, and the
// colour-lookup volume texture holds every colour at full brightness.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace cube_volume_test {

namespace {

constexpr int kWidth = 32, kHeight = 16, kFace = 4;

// The colour of texel (x, y) of a face: every texel of every face differs.
uint32_t FaceTexel(int face, int x, int y) {
    return (uint32_t)(face * 40 + 10) << 16 | (uint32_t)(x * 60 + 5) << 8 | (uint32_t)(y * 60 + 7);
}

// A DDS file of kFace x kFace 32-bit faces, six of them when caps2 says so;
// with mip levels each face holds its smaller levels (filled with another
// colour) before the next face begins.
std::vector<uint8_t> CubeMapFile(uint32_t caps2, int mipLevels = 0) {
    std::vector<uint8_t> f(128, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = (uint8_t)(v >> (8 * i));
    };
    auto putPixel = [&](uint32_t argb) {
        for (int i = 0; i < 4; i++)
            f.push_back((uint8_t)(argb >> (8 * i)));
    };
    std::memcpy(f.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | (mipLevels ? 0x20000 : 0));
    put32(12, kFace);
    put32(16, kFace);
    put32(28, (uint32_t)mipLevels);
    put32(76, 32);
    put32(80, 0x41); // RGB with alpha
    put32(88, 32);
    put32(92, 0x00FF0000);
    put32(96, 0x0000FF00);
    put32(100, 0x000000FF);
    put32(104, 0xFF000000);
    put32(108, 0x1008 | (mipLevels ? 0x400000 : 0)); // texture, complex, mip map
    put32(112, caps2);
    for (int face = 0; face < 6; face++) {
        for (int y = 0; y < kFace; y++)
            for (int x = 0; x < kFace; x++)
                putPixel(0xFF000000u | FaceTexel(face, x, y));
        for (int level = 1, size = kFace / 2; level<mipLevels; level++, size = size> 1 ? size / 2 : 1)
            for (int i = 0; i < size * size; i++)
                putPixel(0xFF123456u);
    }
    return f;
}

// Samples the cube map in slot 0 at the centre of texel (u, v) of the face
// named by the vertex colour's red (face x 40): the directions of the
// standard cube-face layout (+X, -X, +Y, -Y, +Z, -Z; v runs down each face).
const char kCubeShader[] = "layout(binding = DR_TEXTURE(0)) uniform samplerCube Cube;\n"
                           "layout(location = 0) in vec4 vDiffuse;\n"
                           "layout(location = 2) in vec2 vUV0;\n"
                           "layout(location = 0) out vec4 Out0;\n"
                           "void main() {\n"
                           "    int face = int(vDiffuse.r * 255.0 / 40.0 + 0.5);\n"
                           "    float s = vUV0.x * 2.0 - 1.0, t = vUV0.y * 2.0 - 1.0;\n"
                           "    vec3 d;\n"
                           "    if (face == 0) d = vec3(1.0, -t, -s);\n"
                           "    else if (face == 1) d = vec3(-1.0, -t, s);\n"
                           "    else if (face == 2) d = vec3(s, 1.0, t);\n"
                           "    else if (face == 3) d = vec3(s, -1.0, -t);\n"
                           "    else if (face == 4) d = vec3(s, -t, 1.0);\n"
                           "    else d = vec3(-s, -t, -1.0);\n"
                           "    Out0 = vec4(texture(Cube, d).rgb, 1.0);\n"
                           "}\n";

// Draws face f of the cube map as a kFace x kFace square at (f x kFace, 0)
// and reads the screen back; true when every pixel is the face's texel.
::testing::AssertionResult FacesKeepTheirPixels(int cube, int shader) {
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    if (SetUserPixelShader(shader) != 0 || SetShaderTexture(0, cube) != 0)
        return ::testing::AssertionFailure() << "shader set-up refused";
    for (int face = 0; face < 6; face++) {
        const float x0 = (float)(face * kFace), x1 = x0 + kFace;
        VERTEX2D v[4] = {};
        const float corners[4][4] = {{x0, 0, 0, 0}, {x1, 0, 1, 0}, {x0, kFace, 0, 1}, {x1, kFace, 1, 1}};
        for (int i = 0; i < 4; i++) {
            v[i].pos = VECTOR{corners[i][0], corners[i][1], 0};
            v[i].rhw = 1;
            v[i].dif = COLOR_U8{0, 0, (unsigned char)(face * 40), 255};
            v[i].u = corners[i][2];
            v[i].v = corners[i][3];
        }
        if (DrawPrimitive2DToShader(v, 4, DX_PRIMTYPE_TRIANGLESTRIP) != 0)
            return ::testing::AssertionFailure() << "face " << face << " not drawn";
    }
    std::vector<uint32_t> screen((size_t)kWidth * kHeight);
    ReadDrawScreenPixels(0, 0, kWidth, kHeight, screen.data(), kWidth * 4);
    SetShaderTexture(0, -1);
    for (int face = 0; face < 6; face++)
        for (int y = 0; y < kFace; y++)
            for (int x = 0; x < kFace; x++) {
                const uint32_t got = screen[(size_t)y * kWidth + face * kFace + x] & 0xFFFFFF;
                if (got != FaceTexel(face, x, y))
                    return ::testing::AssertionFailure()
                           << "face " << face << " texel " << x << "," << y << ": " << std::hex << got
                           << " instead of " << FaceTexel(face, x, y);
            }
    return ::testing::AssertionSuccess();
}

// The volume texture's texels as bytes (made by asking for its view), read
// through a staging copy made with the device itself.
std::vector<uint8_t> ReadVolume() {
    if (!Graphics_D3D11_RGBToMaxBrightnessView()) return {};
    ID3D11Texture3D *volume = D3D11_RGB_TO_MAX_BRIGHTNESS.Texture;
    if (!volume) return {};
    D3D11_TEXTURE3D_DESC d = {};
    volume->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D *staging = nullptr;
    if (D3D11.Device->CreateTexture3D(&d, nullptr, &staging) != S_OK) return {};
    D3D11.ImmediateContext->CopyResource(staging, volume);
    D3D11_MAPPED_SUBRESOURCE m = {};
    std::vector<uint8_t> texels;
    if (D3D11.ImmediateContext->Map(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
        for (UINT z = 0; z < d.Depth; z++)
            for (UINT y = 0; y < d.Height; y++) {
                const uint8_t *row = (const uint8_t *)m.pData + z * m.DepthPitch + y * m.RowPitch;
                texels.insert(texels.end(), row, row + d.Width * 4);
            }
        D3D11.ImmediateContext->Unmap(staging, 0);
    }
    staging->Release();
    return texels;
}

::testing::AssertionResult VolumeHoldsFullBrightness() {
    const std::vector<uint8_t> texels = ReadVolume();
    const int n = D3D11_VOLUME_TEXTURE_SIZE;
    if (texels.size() != (size_t)n * n * n * 4) return ::testing::AssertionFailure() << "no volume texture";
    auto texel = [&](int x, int y, int z) {
        const uint8_t *p = &texels[(((size_t)z * n + y) * n + x) * 4];
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    };
    // Hand-made points, as bytes blue, green, red, alpha: (128, 64, 0) is
    // (255, 127, 0) at full brightness; (254, 0, 0) pure red; (30, 60, 90)
    // is (85, 170, 255); every colour with all channels below 16 is white.
    const struct {
        int X, Y, Z;
        uint32_t BGRA;
    } points[] = {{64, 32, 0, 0x007FFFFF},     {127, 0, 0, 0x0000FFFF}, {15, 30, 45, 0xFFAA55FF},
                  {0, 0, 0, 0xFFFFFFFF},       {7, 7, 7, 0xFFFFFFFF},   {8, 0, 0, 0x0000FFFF},
                  {127, 127, 127, 0xFFFFFFFF}, {0, 0, 100, 0xFF0000FF}};
    for (const auto &p : points)
        if (texel(p.X, p.Y, p.Z) != p.BGRA)
            return ::testing::AssertionFailure() << "texel " << p.X << "," << p.Y << "," << p.Z << " is "
                                                 << std::hex << texel(p.X, p.Y, p.Z);
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                uint8_t r = 255, g = 255, b = 255;
                if (x >= 8 || y >= 8 || z >= 8)
                    Graphics_RGBToMaxBrightnessRGB(x * 2, y * 2, z * 2, &r, &g, &b);
                const uint32_t want = (uint32_t)b << 24 | (uint32_t)g << 16 | (uint32_t)r << 8 | 0xFF;
                if (texel(x, y, z) != want)
                    return ::testing::AssertionFailure() << "texel " << x << "," << y << "," << z;
            }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(D3D11CubeVolumeChild, DISABLED_CubeMapAndVolume) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500);
    // Nothing at start-up needs the volume: it is made when first asked for.
    EXPECT_EQ(D3D11_RGB_TO_MAX_BRIGHTNESS.Texture, nullptr);
    EXPECT_TRUE(VolumeHoldsFullBrightness());

    const int shader = CreatePixelShaderFromMem(kCubeShader, (int)std::strlen(kCubeShader));
    ASSERT_GT(shader, 0);
    // Without and with mip levels in the file: each face is found past the
    // levels of the faces before it (the graph samples level 0).
    const std::vector<uint8_t> file = CubeMapFile(0x200 | 0xFC00);
    const std::vector<uint8_t> mipFile = CubeMapFile(0x200 | 0xFC00, 3);
    const int cube = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
    const int mipCube = CreateGraphFromMem(mipFile.data(), (int)mipFile.size(), nullptr, 0, 1, 0);
    const int plainTarget = MakeScreen(kFace, kFace, 1);
    ASSERT_GE(cube, 0);
    ASSERT_GE(mipCube, 0);
    ASSERT_GE(plainTarget, 0);
    int w = 0, h = 0;
    GetGraphSize(cube, &w, &h);
    EXPECT_EQ(w, kFace);
    EXPECT_EQ(h, kFace);
    EXPECT_TRUE(FacesKeepTheirPixels(cube, shader));
    EXPECT_TRUE(FacesKeepTheirPixels(mipCube, shader)) << "with mip levels";

    // A drawable cube map (made from creation parameters: no public call asks
    // for one) is drawn into face by face as render target 0.
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 1);
    param.CubeMapFlag = 1;
    const int drawn = CreateBlankGraph_UseParam(&param, kFace, kFace, 1, 0, 0, 0, nullptr);
    ASSERT_GE(drawn, 0);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    for (int face = 0; face < 6; face++) {
        ASSERT_EQ(SetRenderTarget(0, drawn, face), 0) << "face " << face;
        for (int y = 0; y < kFace; y++)
            for (int x = 0; x < kFace; x++) {
                const uint32_t c = FaceTexel(face, x, y);
                DrawPixel(x, y, GetColor((int)(c >> 16), (int)(c >> 8) & 0xFF, (int)c & 0xFF));
            }
    }
    EXPECT_EQ(SetRenderTarget(0, drawn, 6), -1) << "a cube map has six faces";
    EXPECT_EQ(SetRenderTarget(0, plainTarget, 1), -1) << "a plain graph has one";
    EXPECT_TRUE(FacesKeepTheirPixels(drawn, shader)) << "drawn face by face";

    // A file that lacks one face bit is a plain picture of the first face.
    const std::vector<uint8_t> flat = CubeMapFile(0x200 | 0xF800);
    const int plain = CreateGraphFromMem(flat.data(), (int)flat.size(), nullptr, 0, 1, 0);
    ASSERT_GE(plain, 0);
    ClearDrawScreen(nullptr);
    SetUserPixelShader(-1);
    ASSERT_EQ(DrawGraph(0, 0, plain, FALSE), 0);
    EXPECT_EQ(GetPixel(3, 2) & 0xFFFFFF, (int)FaceTexel(0, 3, 2));

    // A re-created device gets the cube map back from its file, and its own
    // volume texture when asked.
    ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
    EXPECT_EQ(D3D11_RGB_TO_MAX_BRIGHTNESS.Texture, nullptr);
    EXPECT_TRUE(FacesKeepTheirPixels(cube, shader)) << "after a re-creation";
    EXPECT_TRUE(VolumeHoldsFullBrightness()) << "after a re-creation";
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D11_RGB_TO_MAX_BRIGHTNESS.Texture, nullptr);
}

TEST(D3D11CubeVolume, CubeMapFacesAndVolumeTexelsAndNoObjectLeft) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11CubeVolumeChild.DISABLED_CubeMapAndVolume", {"DERAV_TEST_DIR=" + dir}),
              0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_EQ(log.find("ボリュームテクスチャ"), std::string::npos) << "no failure line";
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_GE(totals.size(), 2u);
    for (int total : totals)
        EXPECT_EQ(total, 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace cube_volume_test
