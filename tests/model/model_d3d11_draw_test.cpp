// Models drawn on Direct3D 11 and read back from the screen: a lit cube's
// faces where and in the colours the lighting rule gives, bones that move
// their vertices (four and eight per vertex, and skinned on the processor,
// which must agree with the shaders), textures, two materials, the toon
// outline, and the per-draw state the draw leaves behind.
#include "model_fixture.h"

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_user.h"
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
    desc.meshes[0].cullMode = 1; // back faces culled: the near faces must be front faces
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

// A strip two units wide facing the camera, its left edge on bone 0, its
// middle on bones 0 and 1 by half, its right edge on bone 1, stored as the
// given kind (eight-bone vertices spread each bone's weight over four
// pairs, so that both halves of the layout count).
ModelDesc StripDesc(int kind) {
    ModelDesc d;
    BuildFrame frame;
    frame.boneCount = 2;
    frame.noBoxCulling = 1;
    MODELBASE_NORMAL n{};
    n.Normal = {0, 0, -1};
    frame.normals = {n};
    BuildMesh mesh;
    BuildList list;
    list.vertexType = kind;
    list.palette = {0, 1};
    list.maxBoneWeights = 2;
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 3; col++) {
            frame.positions.push_back({(float)(col - 1), row - 0.5f, 0});
            BuildVertex v;
            v.position = (int)frame.positions.size() - 1;
            mesh.vertices.push_back(v);
            list.vertices.push_back(v.position);
            const float right = 0.5f * col; // weight of bone 1
            BuildSkin skin;
            if (kind == MODEL_VERTEX_SKIN8) {
                for (int k = 0; k < 8; k++) {
                    skin.bones[k] = k % 2;
                    skin.weights[k] = (k % 2 ? right : 1 - right) / 4;
                }
            } else if (right == 1.0f) {
                skin.bones[0] = 1;
                skin.weights[0] = 1;
            } else {
                skin.bones[0] = 0, skin.weights[0] = 1 - right;
                skin.bones[1] = 1, skin.weights[1] = right;
            }
            list.skin.push_back(skin);
        }
    // Two quads, clockwise as the camera sees them.
    list.indices = {0, 4, 1, 0, 3, 4, 1, 5, 2, 1, 4, 5};
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    d.materials.push_back(BuildMaterial{});
    return d;
}

TEST_F(D3D11DrawTest, BonesMoveTheirVerticesAlikeOnTheShadersAndOnTheProcessor) {
    SetLightDirection(VECTOR{0, 0, 1});
    struct Kind {
        const char *name;
        int kind;
    } kinds[] = {{"four bones", MODEL_VERTEX_SKIN4},
                 {"eight bones", MODEL_VERTEX_SKIN8},
                 {"on the processor", MODEL_VERTEX_SKIN_CPU}};
    std::vector<uint32_t> first;
    for (const Kind &k : kinds) {
        const int model = Make(StripDesc(k.kind));
        ASSERT_GE(model, 0) << k.name;
        MODEL_FRAME &frame = Data(model)->Frames[0];
        Draw(model);
        const std::vector<uint32_t> rest = Screen();
        // Bone 1 moves up by 0.6: the right edge with it, the middle by half.
        Build_SetMatrix(frame.BoneMatrices[1], Build_Translation(0, 0.6, 0));
        Draw(model);
        const std::vector<uint32_t> posed = Screen();
        Shot(posed, k.name);
        const uint32_t white = 0xFFFFFF;
        EXPECT_EQ(AtWorld(rest, {-0.9, 0, 0}), white) << k.name << ": bone 0 alone";
        EXPECT_EQ(AtWorld(posed, {-0.9, 0, 0}), white) << k.name << ": bone 0 alone stays";
        EXPECT_EQ(AtWorld(rest, {0.9, 0.8, 0}), 0u) << k.name << ": above the strip at rest";
        EXPECT_EQ(AtWorld(posed, {0.9, 0.8, 0}), white) << k.name << ": the right end moved up";
        EXPECT_EQ(AtWorld(rest, {0.9, -0.3, 0}), white) << k.name;
        EXPECT_EQ(AtWorld(posed, {0.9, -0.3, 0}), 0u) << k.name << ": the right end left its place";
        // The middle column moved by half of it: 0.3.
        EXPECT_EQ(AtWorld(posed, {0, 0.75, 0}), white) << k.name << ": the middle moved by half";
        EXPECT_EQ(AtWorld(posed, {0, 0.85, 0}), 0u) << k.name << ": the middle moved by half only";
        if (first.empty()) {
            first = posed;
            continue;
        }
        int differing = 0;
        for (size_t i = 0; i < posed.size(); i++)
            differing += posed[i] != first[i];
        EXPECT_LE(differing, 4) << k.name << " against four bones on the shaders";
    }
}

TEST_F(D3D11DrawTest, FarFromTheOriginDoublePrecisionFoldsTheViewIntoTheWorldMatrix) {
    // A frame ten million units out, the camera four units before it: in
    // floats the world and view matrices alone lose the cube's size.
    GRAPHICS.ModelMatrixDoublePrecision = 1;
    const double far = 1e7;
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, Build_Translation(far, 0, 0));
    SetCameraPositionAndTargetAndUpVec(VECTOR{(float)far, 0, -4}, VECTOR{(float)far, 0, 0}, VECTOR{0, 1, 0});
    Graphics_Camera_RefreshProjectionMatrix();
    Draw(model);
    const std::vector<uint32_t> screen = Screen();
    GRAPHICS.ModelMatrixDoublePrecision = 0;
    Shot(screen, "far");
    // The face toward the camera, lit head-on by (-0.6, 0, 0.8): 0.8 x white.
    const float lit[3] = {204, 204, 204};
    ExpectColor(At(screen, kWidth / 2.0, kHeight / 2.0), lit, "centre of the near face");
    // Its edges where a cube at the origin would have them.
    VECTOR_D edge;
    TransformWorldToScreenD(&edge, far + 0.5, 0, -0.5);
    EXPECT_NE(At(screen, edge.x - 2, kHeight / 2.0), 0u) << "inside the right edge";
    EXPECT_EQ(At(screen, edge.x + 2, kHeight / 2.0), 0u) << "outside the right edge";
    // The device's view matrix is the front end's again after the draw.
    const MATRIX *view = Graphics_D3D11_GetViewMatrix();
    EXPECT_EQ(std::memcmp(view, &GRAPHICS.ViewMatrixF, sizeof(MATRIX)), 0);
}

// Two unit cubes side by side, x = -0.8 and x = 0.8: the left one of
// material 0, the right one of material 1.
ModelDesc TwoCubesDesc() {
    ModelDesc d = Build_CubeDesc(1);
    d.frames[0].noBoxCulling = 1;
    d.frames.push_back(d.frames[0]);
    BuildMesh right = d.meshes[0];
    right.frame = 1;
    right.material = 1;
    d.meshes.push_back(right);
    d.materials.push_back(BuildMaterial{});
    return d;
}

uint32_t Quadrant(int x, int y) {
    static const uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};
    return colours[y / 2][x / 2];
}

TEST_F(D3D11DrawTest, EachMaterialDrawsItsMeshAndATextureShows) {
    SetLightingEnable(0); // colours exactly as the texture and material give them
    ModelDesc desc = TwoCubesDesc();
    BuildTexture texture;
    texture.colorFile = Build_BmpFile(4, 4, Quadrant);
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    const float purple[4] = {0.5f, 0.0f, 1.0f, 1.0f};
    std::memcpy(desc.materials[1].diffuse, purple, sizeof purple);
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    Build_SetMatrix(&m->Frames[0].LocalWorldMatrix, Build_Translation(-0.8, 0, 0));
    Build_SetMatrix(&m->Frames[1].LocalWorldMatrix, Build_Translation(0.8, 0, 0));
    Draw(model);
    const std::vector<uint32_t> screen = Screen();
    Shot(screen, "materials");
    // The near face (z = -0.5) of the left cube: texture coordinates u = x +
    // 0.5, v = y + 0.5 on the cube, v = 0 at the picture's top.
    for (double x : {-0.25, 0.25})
        for (double y : {-0.25, 0.25}) {
            const uint32_t expected = Quadrant((int)((x + 0.5) * 4), (int)((y + 0.5) * 4));
            EXPECT_EQ(AtWorld(screen, {x - 0.8, y, -0.5}), expected) << "texture at " << x << ", " << y;
        }
    const float purpleRgb[3] = {127.5f, 0, 255};
    ExpectColor(AtWorld(screen, {0.8, 0, -0.5}), purpleRgb, "the second material's colour", 1);

    // A 2D draw right after the model sets its own state again.
    ASSERT_EQ(DrawBox(4, 4, 20, 20, GetColor(0, 255, 255), 1), 0);
    EXPECT_EQ(At(Screen(), 10, 10), 0x00FFFFu) << "an ordinary draw after the model";
}

TEST_F(D3D11DrawTest, ToonMaterialsShadeByTheirRampAndShowTheirOutline) {
    SetLightDirection(VECTOR{0.8f, 0, 0.6f}); // the near face gets 0.6 of the light
    struct Case {
        const char *what;
        int type;
        int noOutline;
        float centre; // grey of the near face
        bool outline;
    } cases[] = {
        // 0.6 falls on the third step (0xAA) of the built-in four-step ramp.
        {"toon", 1, 0, 170, true},
        {"toon without outline", 1, 1, 170, false},
        {"plain", 0, 0, 153, false},
    };
    for (const Case &c : cases) {
        ModelDesc desc = Build_CubeDesc();
        desc.frames[0].noBoxCulling = 1;
        desc.meshes[0].lists[0].outline = desc.meshes[0].lists[0].indices;
        desc.materials[0].type = c.type;
        desc.materials[0].outlineWidth = 0.1f;
        const float green[4] = {0, 1, 0, 1};
        std::memcpy(desc.materials[0].outlineColor, green, sizeof green);
        const int model = Make(desc);
        ASSERT_GE(model, 0) << c.what;
        Data(model)->NoOutline = c.noOutline;
        Draw(model);
        const std::vector<uint32_t> screen = Screen();
        Shot(screen, c.what);
        const float grey[3] = {c.centre, c.centre, c.centre};
        ExpectColor(AtWorld(screen, {0, 0, -0.5}), grey, c.what);
        // Just outside the near face's right edge the pushed-out hull shows.
        VECTOR_D edge;
        TransformWorldToScreenD(&edge, 0.5, 0, -0.5);
        EXPECT_EQ(At(screen, edge.x + 1.5, edge.y), c.outline ? 0x00FF00u : 0u) << c.what;
        EXPECT_EQ(At(screen, edge.x + 12, edge.y), 0u) << c.what << ": the outline is 0.1 wide";
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
}

} // namespace
