// Models drawn on Direct3D 11 and read back from the screen: a lit cube's
// faces where and in the colours the lighting rule gives, bones that move
// their vertices (four and eight per vertex, and skinned on the processor,
// which must agree with the shaders), textures, two materials, the toon
// outline, and the per-draw state the draw leaves behind.
#include "model_fixture.h"

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "model/model_d3d11.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rotation about y by `degrees` followed by a move, in the compact form.
MATRIX_3X4_D RotateYThenMove(double degrees, double x, double y, double z) {
    const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    MATRIX_3X4_D m = Build_Translation(x, y, z);
    m.m[0][0] = c, m.m[0][2] = s;
    m.m[2][0] = -s, m.m[2][2] = c;
    return m;
}

VECTOR_D Apply(const MATRIX_3X4_D &m, double x, double y, double z) {
    return VECTOR_D{m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3],
                    m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3],
                    m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]};
}

int Channel(uint32_t pixel, int shift) {
    return (int)((pixel >> shift) & 0xFF);
}

class D3D11DrawTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (GraphicsApiKind != 2) GTEST_SKIP() << "the engine runs without Direct3D 11";
        MDL_SetHardwareOverride(nullptr); // the real back end
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetBackgroundColor(0, 0, 0);
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 0, -4}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
        // The default near plane lies 10 units out: these models are a unit across.
        GRAPHICS.ProjectionNear = 0.5;
        GRAPHICS.ProjectionFar = 100;
        Graphics_Camera_RefreshProjectionMatrix();
        SetLightingEnable(1);
        SetLightEnable(1);
        SetLightDirection(kLight);
        SetLightDifColor(COLOR_F{1, 1, 1, 1});
        SetLightSpcColor(COLOR_F{0, 0, 0, 0});
        SetLightAmbColor(COLOR_F{0, 0, 0, 0});
        SetGlobalAmbientLight(COLOR_F{0, 0, 0, 0});
        ClearDrawScreen(nullptr);
    }

    void TearDown() override {
        ModelTest::TearDown();
        SetLightDirection(VECTOR{1, -1, 1});
        SetDrawScreen(DX_SCREEN_BACK); // the default camera again
    }

    // The base (with its buffers) and one instance of a description.
    int Make(const ModelDesc &desc) {
        const int base = Build_ModelBase(desc);
        if (base < 0 || MDL_Hardware_CreateVertexBuffers(base, 0) != 0) return -1;
        return Build_Model(base, desc);
    }

    static void Draw(int model) {
        ClearDrawScreen(nullptr);
        ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
    }

    // The draw screen as 0xRRGGBB values.
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }

    // With DERAV_MODEL_SHOTS set to a folder, the screen as a BMP file there
    // (to look at what a test saw).
    static void Shot(const std::vector<uint32_t> &screen, const char *name) {
        const char *dir = std::getenv("DERAV_MODEL_SHOTS");
        if (!dir) return;
        const std::vector<uint8_t> file =
            Build_BmpFile(kWidth, kHeight, [&](int x, int y) { return screen[(size_t)y * kWidth + x]; });
        if (FILE *f = std::fopen((std::string(dir) + "/" + name + ".bmp").c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }

    static uint32_t At(const std::vector<uint32_t> &screen, double x, double y) {
        const int ix = (int)std::floor(x), iy = (int)std::floor(y);
        if (ix < 0 || iy < 0 || ix >= kWidth || iy >= kHeight) return 0xDEADu;
        return screen[(size_t)iy * kWidth + ix];
    }

    // The screen pixel of a world point.
    static uint32_t AtWorld(const std::vector<uint32_t> &screen, const VECTOR_D &p) {
        VECTOR_D s;
        TransformWorldToScreenD(&s, p.x, p.y, p.z);
        return At(screen, s.x, s.y);
    }

    static void ExpectColor(uint32_t pixel, const float rgb[3], const char *what, int tolerance = 3) {
        EXPECT_NEAR(Channel(pixel, 16), rgb[0], tolerance) << what << std::hex << " pixel " << pixel;
        EXPECT_NEAR(Channel(pixel, 8), rgb[1], tolerance) << what << std::hex << " pixel " << pixel;
        EXPECT_NEAR(Channel(pixel, 0), rgb[2], tolerance) << what << std::hex << " pixel " << pixel;
    }

    static constexpr VECTOR kLight = {-0.6f, 0.0f, 0.8f};
};

constexpr VECTOR D3D11DrawTest::kLight;

TEST_F(D3D11DrawTest, LitCubeFacesShowWhereAndInTheColoursTheLightGives) {
    ModelDesc desc = Build_CubeDesc();
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::memcpy(desc.materials[0].diffuse, diffuse, sizeof diffuse);
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    // Turned by 30 degrees about y: the faces -z and -x look at the camera.
    const MATRIX_3X4_D world = RotateYThenMove(30, 0, 0, 0);
    Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, world);
    Draw(model);
    const std::vector<uint32_t> screen = Screen();
    Shot(screen, "cube");
    static const double kNormals[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    int seen = 0;
    for (const auto &n : kNormals) {
        const VECTOR_D centre = Apply(world, 0.5 * n[0], 0.5 * n[1], 0.5 * n[2]);
        const VECTOR_D origin = Apply(world, 0, 0, 0);
        const VECTOR_D normal = {centre.x - origin.x, centre.y - origin.y, centre.z - origin.z};
        const double toCamera[3] = {-centre.x, -centre.y, -4 - centre.z};
        if (normal.x * toCamera[0] + normal.y * toCamera[1] + normal.z * toCamera[2] <= 0.05) continue;
        const double nl =
            std::max(0.0, -(normal.x * kLight.x + normal.y * kLight.y + normal.z * kLight.z) * 2.0);
        const float expected[3] = {(float)(255 * diffuse[0] * nl), (float)(255 * diffuse[1] * nl),
                                   (float)(255 * diffuse[2] * nl)};
        ExpectColor(AtWorld(screen, centre), expected, "face centre");
        seen++;
    }
    EXPECT_EQ(seen, 2) << "two faces turn toward the camera";
    EXPECT_EQ(At(screen, 5, 5), 0u) << "outside the cube";
    EXPECT_EQ(At(screen, kWidth - 5, kHeight - 5), 0u) << "outside the cube";
}

} // namespace
