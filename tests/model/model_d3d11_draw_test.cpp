// Models drawn on Direct3D 11 and read back from the screen: a lit cube's
// faces where and in the colours the lighting rule gives, bones that move
// their vertices (four and eight per vertex, and skinned on the processor,
// which must agree with the shaders), textures (one of them a playing
// movie), two materials, the toon outline, and the per-draw state the draw leaves behind.
#include "model_fixture.h"

#include "d3d9/d3d9_shader_constants.h"

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_user.h"
#include "d3d11/d3d11_model_entry.h"
#include "movie/movie.h"
#include "movie_fixture.h"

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

// Models drawn by the back end of the device the engine runs on (Direct3D
// 11, or Direct3D 9 with or without shaders in the suite's other runs).
class ModelDrawTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (GraphicsApiKind != 1 && GraphicsApiKind != 2) GTEST_SKIP() << "the engine runs without a device";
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

constexpr VECTOR ModelDrawTest::kLight;

// What only the Direct3D 11 back end does (its shaders, layouts and
// constant buffers, view folding in its world constants).
class D3D11DrawTest : public ModelDrawTest {
protected:
    void SetUp() override {
        ModelDrawTest::SetUp();
        if (IsSkipped()) return;
        if (GraphicsApiKind != 2) GTEST_SKIP() << "the engine runs without Direct3D 11";
    }
};

TEST_F(ModelDrawTest, LitCubeFacesShowWhereAndInTheColoursTheLightGives) {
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

TEST_F(ModelDrawTest, BonesMoveTheirVerticesAlikeOnTheShadersAndOnTheProcessor) {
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

TEST_F(ModelDrawTest, FarFromTheOriginDoublePrecisionFoldsTheViewIntoTheWorldMatrix) {
    // A frame ten million units out, the camera four units before it: in
    // floats the world and view matrices alone lose the cube's size.
    if (GraphicsApiKind == 1 && !GRAPHICS.UseShaders)
        GTEST_SKIP() << "the fixed-function pipeline takes the matrices in floats";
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
    // The device's view matrix is the front end's again after the draw (on
    // Direct3D 9 as the shaders read it: transposed in c6-c9).
    if (GraphicsApiKind == 2) {
        const MATRIX *view = Graphics_D3D11_GetViewMatrix();
        EXPECT_EQ(std::memcmp(view, &GRAPHICS.ViewMatrixF, sizeof(MATRIX)), 0);
    } else {
        const float *c = (const float *)D3D9SHADERCONST.DeviceCopy[0].Values + 4 * 6;
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(c[4 * r + k], GRAPHICS.ViewMatrixF.m[k][r]) << r << " " << k;
    }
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

TEST_F(ModelDrawTest, EachMaterialDrawsItsMeshAndATextureShows) {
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

uint64_t g_movieNow = 0;
uint64_t MovieNow() {
    return g_movieNow;
}

// A texture that shows a movie graph moves on with the movie when only the
// model draws it: no 2D draw of the graph advances it in between.
TEST_F(ModelDrawTest, AMovieTextureShowsTheMoviesLaterPictures) {
    const std::string path = movie_fixture::Grey();
    ASSERT_FALSE(path.empty()) << "ffmpeg made no movie";
    g_movieNow = 5000000000ull;
    Movie_SetClock(MovieNow);
    struct ClockBack {
        ~ClockBack() { Movie_SetClock(nullptr); }
    } clockBack;
    const std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();

    SetLightingEnable(0);
    ModelDesc desc = Build_CubeDesc(1);
    desc.frames[0].noBoxCulling = 1;
    BuildTexture texture;
    texture.makeGraph = 0;
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    MODEL_TEXTURE &t = Data(model)->Textures[0];
    t.UseUserGraph = 1;
    t.UserGraph = graph;
    t.UserGraphHasAlpha = 0;

    // The grey quarter of the movie (u and v below 0.5) on the near face;
    // the picture number whose grey level it shows, or -1.
    auto shown = [&]() {
        const uint32_t pixel = AtWorld(Screen(), {-0.3, -0.3, -0.5});
        const int red = Channel(pixel, 16);
        if (std::abs(red - Channel(pixel, 0)) > 3) return -1;
        for (int n = 0; n < 30; n++)
            if (std::abs(red - movie_fixture::GreyLevel(n)) <= 3) return n;
        return -1;
    };
    Draw(model);
    EXPECT_EQ(shown(), 0);
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
    for (int picture : {13, 21}) {
        g_movieNow += picture == 13 ? 1300000 : 800000;
        Draw(model);
        EXPECT_EQ(shown(), picture) << "after " << (g_movieNow - 5000000000ull) / 1000 << " ms";
    }
    MDL_DeleteAllModels();
    EXPECT_EQ(DeleteGraph(graph), 0);
}

TEST_F(ModelDrawTest, ToonMaterialsShadeByTheirRampAndShowTheirOutline) {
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

TEST_F(ModelDrawTest, BatchedInstancesDrawCopyCountAtATimeFromTheirMatrices) {
    SetLightDirection(VECTOR{0, 0, 1});
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    desc.useInstanceBatching = 1;
    desc.meshes[0].lists[0].batchCopies = 2;
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    m->BaseData->BatchMatricesPerInstance = 1;
    // Five small cubes in a row, each instance its own matrix.
    MATRIX_3X4 matrices[5];
    const double xs[5] = {-1.6, -0.8, 0, 0.8, 1.6};
    for (int i = 0; i < 5; i++) {
        MATRIX_3X4_D d = Build_Translation(xs[i], 0, 0);
        for (int r = 0; r < 3; r++) {
            d.m[r][r] = 0.5;
            for (int c = 0; c < 4; c++)
                matrices[i].m[r][c] = (float)d.m[r][c];
        }
    }
    m->BatchMatrices = matrices;
    for (int count : {5, 3, 0}) {
        m->BatchInstanceCount = count;
        Draw(model);
        const std::vector<uint32_t> screen = Screen();
        Shot(screen, ("batch " + std::to_string(count)).c_str());
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(AtWorld(screen, {xs[i], 0, -0.25}), i < count ? 0xFFFFFFu : 0u)
                << count << " instances, cube " << i;
        EXPECT_EQ(m->BatchInstanceCount, 0) << "the draw uses the instances up";
    }
}

TEST_F(ModelDrawTest, TheOutlineIsAsWideInTheWorldWhateverTheFrameScale) {
    SetLightDirection(VECTOR{0, 0, 1});
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    desc.meshes[0].lists[0].outline = desc.meshes[0].lists[0].indices;
    desc.materials[0].type = 1;
    desc.materials[0].outlineWidth = 0.1f;
    const float green[4] = {0, 1, 0, 1};
    std::memcpy(desc.materials[0].outlineColor, green, sizeof green);
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    // A cube of half the size: its outline is still 0.1 wide, not 0.05.
    MATRIX_3X4_D half = Build_Translation(0, 0, 0);
    for (int i = 0; i < 3; i++)
        half.m[i][i] = 0.5;
    Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, half);
    Draw(model);
    const std::vector<uint32_t> screen = Screen();
    Shot(screen, "outline of a half cube");
    EXPECT_EQ(AtWorld(screen, {0, 0, -0.25}), 0xFFFFFFu) << "the cube";
    EXPECT_EQ(AtWorld(screen, {0.25 + 0.075, 0, -0.25}), 0x00FF00u) << "0.075 beyond the edge: outline";
    EXPECT_EQ(AtWorld(screen, {0.25 + 0.14, 0, -0.25}), 0u) << "0.14 beyond the edge: past it";
}

TEST_F(ModelDrawTest, TheOutlineOfASkinnedMeshIsAsWideWhateverItsBonesScale) {
    SetLightDirection(VECTOR{0, 0, 1});
    for (int kind : {MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN_CPU}) {
        // The cube with every vertex on bone 0.
        ModelDesc desc = Build_CubeDesc();
        desc.frames[0].noBoxCulling = 1;
        desc.frames[0].boneCount = 1;
        BuildList &list = desc.meshes[0].lists[0];
        list.vertexType = kind;
        list.palette = {0};
        list.maxBoneWeights = 1;
        list.skin.assign(list.vertices.size(), BuildSkin{});
        list.outline = list.indices;
        desc.materials[0].type = 1;
        desc.materials[0].outlineWidth = 0.1f;
        const float green[4] = {0, 1, 0, 1};
        std::memcpy(desc.materials[0].outlineColor, green, sizeof green);
        const int model = Make(desc);
        ASSERT_GE(model, 0) << kind;
        MATRIX_3X4_D half = Build_Translation(0, 0, 0);
        for (int i = 0; i < 3; i++)
            half.m[i][i] = 0.5;
        Build_SetMatrix(Data(model)->Frames[0].BoneMatrices[0], half);
        Draw(model);
        const std::vector<uint32_t> screen = Screen();
        Shot(screen, ("outline of a skinned half cube " + std::to_string(kind)).c_str());
        EXPECT_EQ(AtWorld(screen, {0, 0, -0.25}), 0xFFFFFFu) << kind << ": the cube";
        EXPECT_EQ(AtWorld(screen, {0.25 + 0.075, 0, -0.25}), 0x00FF00u) << kind << ": 0.075 beyond the edge";
        EXPECT_EQ(AtWorld(screen, {0.25 + 0.14, 0, -0.25}), 0u) << kind << ": 0.14 beyond the edge";
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
}

TEST_F(ModelDrawTest, OpacityAndBlendModesReachThePixels) {
    SetLightingEnable(0);
    SetBackgroundColor(0, 0, 200);
    struct Case {
        const char *what;
        int mode, param;
        float opacity;
        float rgb[3];
    } cases[] = {
        {"opaque", 1, 255, 1, {255, 0, 0}},
        {"half by the blend parameter", 1, 128, 1, {128, 0, 100}},
        {"half by the opacity rate", 1, 255, 0.5f, {128, 0, 100}},
        {"added", 2, 255, 1, {255, 0, 200}},
    };
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(desc.materials[0].diffuse, red, sizeof red);
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    MODEL_MESH *mesh = &Data(model)->Meshes[0];
    mesh->BaseData->CullMode = 1; // one layer of faces: the near one
    for (const Case &c : cases) {
        mesh->BlendModeOverride = c.mode;
        mesh->BlendParamOverride = c.param;
        const float opacity = mesh->OpacityRate;
        mesh->OpacityRate = c.opacity;
        Draw(model);
        mesh->OpacityRate = opacity;
        ExpectColor(AtWorld(Screen(), {0, 0, -0.5}), c.rgb, c.what, 2);
    }
    SetBackgroundColor(0, 0, 0);
}

TEST_F(D3D11DrawTest, ModelsDrawIntoAShadowMapAndReceiveItsShadow) {
    const VECTOR down = {0, -1, 0};
    SetLightDirection(down);
    ModelDesc desc = TwoCubesDesc();
    desc.frames[1].noBoxCulling = 1;
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    // A floor 4 across and 0.2 thick under a cube floating 1.5 above it.
    MATRIX_3X4_D floor = Build_Translation(0, -0.1, 0);
    floor.m[0][0] = floor.m[2][2] = 4;
    floor.m[1][1] = 0.2;
    Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, floor);
    Build_SetMatrix(&Data(model)->Frames[1].LocalWorldMatrix, Build_Translation(0, 1.5, 0));

    const int map = MakeShadowMap(256, 256);
    ASSERT_GT(map, 0);
    ASSERT_EQ(SetShadowMapLightDirection(map, down), 0);
    ASSERT_EQ(SetShadowMapDrawArea(map, VECTOR{-2, -1, -2}, VECTOR{2, 3, 2}), 0);
    ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
    ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
    ASSERT_EQ(ShadowMap_DrawEnd(), 0);

    auto view = [&](bool useMap) {
        SetDrawScreen(DX_SCREEN_BACK);
        SetUseShadowMap(0, useMap ? map : -1);
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 4, -4}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
        GRAPHICS.ProjectionNear = 0.5;
        GRAPHICS.ProjectionFar = 100;
        Graphics_Camera_RefreshProjectionMatrix();
        Draw(model);
        return Screen();
    };
    const std::vector<uint32_t> plain = view(false), shadowed = view(true);
    SetUseShadowMap(0, -1);
    Shot(shadowed, "shadow");
    const VECTOR_D under = {0, 0, 0.2}, aside = {1.5, 0, -1.2};
    EXPECT_EQ(AtWorld(plain, under), 0xFFFFFFu) << "the floor under the cube, lit without the map";
    EXPECT_LT(Channel(AtWorld(shadowed, under), 8), 40) << "the floor under the cube, in its shadow";
    EXPECT_EQ(AtWorld(shadowed, aside), 0xFFFFFFu) << "the floor beside the shadow stays lit";
    EXPECT_EQ(AtWorld(shadowed, {0, 2.0, -0.2}), 0xFFFFFFu) << "the cube's own top is lit";
    ASSERT_EQ(DeleteShadowMap(map), 0);
}

TEST_F(D3D11DrawTest, MoreThanThreeLightsAreAllLitPerPixel) {
    // Four directional lights head-on, a quarter each: white together; the
    // per-vertex shaders would take only three of them.
    SetLightDirection(VECTOR{0, 0, 1});
    SetLightDifColor(COLOR_F{0.25f, 0.25f, 0.25f, 1});
    int extra[3];
    for (int &light : extra) {
        light = CreateDirLightHandle(VECTOR{0, 0, 1});
        ASSERT_GE(light, 0);
        SetLightDifColorHandle(light, COLOR_F{0.25f, 0.25f, 0.25f, 1});
    }
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    Draw(model);
    const float white[3] = {255, 255, 255};
    ExpectColor(AtWorld(Screen(), {0, 0, -0.5}), white, "four quarters", 2);
    EXPECT_EQ(GRAPHICS.EnabledLightCount, 4);
    for (int light : extra)
        DeleteLightHandle(light);
    // Three lights of a quarter: per vertex.
    SetLightDifColor(COLOR_F{0.5f, 0.5f, 0.5f, 1});
    Draw(model);
    const float half[3] = {127.5f, 127.5f, 127.5f};
    ExpectColor(AtWorld(Screen(), {0, 0, -0.5}), half, "one light of a half", 2);
}

TEST_F(ModelDrawTest, NormalMapsShadeTheLightTheyTurnAway) {
    if (GraphicsApiKind == 1 && !GRAPHICS.UseShaders)
        GTEST_SKIP() << "the fixed-function pipeline draws no normal map";
    SetLightDirection(VECTOR{0, 0, 1});
    struct Case {
        const char *what;
        uint32_t normal; // the map's colour: x, y, z as red, green, blue
        int kind;
        float grey;
    } cases[] = {
        {"flat map, rigid", 0x8080FF, MODEL_VERTEX_RIGID, 255},
        {"flat map, four bones", 0x8080FF, MODEL_VERTEX_SKIN4, 255},
        {"map leaning 60 degrees", 0xEF80C0, MODEL_VERTEX_RIGID, 127.5f},
        {"map lying flat on the face", 0xFF8080, MODEL_VERTEX_RIGID, 0},
    };
    for (const Case &c : cases) {
        ModelDesc desc = Build_CubeDesc(1);
        desc.frames[0].noBoxCulling = 1;
        desc.frames[0].boneCount = 1;
        desc.meshes[0].lists[0].vertexType = c.kind;
        desc.meshes[0].lists[0].palette = {0};
        desc.materials[0].useNormalMap = 1;
        desc.materials[0].normalMapTexture = 0;
        BuildTexture map;
        map.colorFile = Build_BmpFile(4, 4, [&c](int, int) { return c.normal; });
        desc.textures.push_back(map);
        const int model = Make(desc);
        ASSERT_GE(model, 0) << c.what;
        Draw(model);
        const float grey[3] = {c.grey, c.grey, c.grey};
        ExpectColor(AtWorld(Screen(), {0, 0, -0.5}), grey, c.what, 4);
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
}

TEST_F(D3D11DrawTest, ListsWithoutBuffersAreSkipped) {
    // A base whose buffers were never made (only a device re-creation makes
    // them for bases that exist then): its lists have no buffer record.
    SetLightDirection(VECTOR{0, 0, 1});
    ModelDesc desc = StripDesc(MODEL_VERTEX_SKIN_CPU);
    desc.meshes.push_back(desc.meshes[0]);
    desc.meshes[1].lists[0].vertexType = MODEL_VERTEX_RIGID;
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    ASSERT_EQ(m->BaseData->TriangleLists[0].VertexBuffer, nullptr);
    Draw(model);
    const std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0u), (long)screen.size()) << "nothing drawn";
    EXPECT_EQ(MDL_D3D11_SkinVerticesOnCpu(m->Frames[0].BaseData, &m->BaseData->TriangleLists[0],
                                          &m->Frames[0], &m->TriangleLists[0]),
              -1);
    EXPECT_EQ(m->BaseData->TriangleLists[0].D3D11SkinVertices, nullptr);
    // Made now, the same model draws.
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    Draw(model);
    EXPECT_EQ(AtWorld(Screen(), {-0.5, 0, 0}), 0xFFFFFFu);
}

// ---- the state one mesh draw sets ----

class D3D11MeshStateTest : public D3D11DrawTest {
protected:
    void SetUp() override {
        D3D11DrawTest::SetUp();
        if (IsSkipped()) return;
        ModelDesc desc = Build_CubeDesc(1);
        desc.materials.push_back(BuildMaterial{});
        desc.textures.resize(1);
        desc.textures[0].colorFile = Build_BmpFile(4, 4, Quadrant);
        model = Make(desc);
        ASSERT_GE(model, 0);
        mesh = &Data(model)->Meshes[0];
        material = mesh->Material;
    }

    int Entry(int table, int index) const { return D3D11_ModelTableStart(table) + index; }

    MDL_D3D11_SHADER_CHOICE Choice(int vertexType = MODEL_VERTEX_RIGID, int pass = 0) {
        Graphics_Light_RefreshHardware();
        Graphics_ApplyFogEnable();
        MDL_D3D11_SHADER_CHOICE c;
        MDL_D3D11_ShaderKeys(mesh, vertexType, pass, &c);
        return c;
    }

    static const float *Factor() {
        return ((const D3D11_PIXEL_CONSTANTS *)D3D11_CBUFFERS.Standard[D3D11_CBUFFER_PIXEL]->Data)
            ->FactorColor;
    }

    int model = -1;
    MODEL_MESH *mesh = nullptr;
    MODEL_MATERIAL *material = nullptr;
};

TEST_F(D3D11MeshStateTest, ShaderEntriesFollowTheKeys) {
    MODELBASE_MATERIAL *bm = material->BaseData;
    SetLightingEnable(0);
    MDL_D3D11_SHADER_CHOICE c = Choice();
    EXPECT_EQ(c.VS, Entry(8, 0));
    EXPECT_EQ(c.PS, Entry(15, 0));
    c = Choice(MODEL_VERTEX_SKIN_CPU);
    EXPECT_EQ(c.VS, Entry(8, 0)) << "lists skinned on the processor take the rigid shaders";
    EXPECT_EQ(c.Kind, 0);
    c = Choice(MODEL_VERTEX_SKIN8, 1);
    EXPECT_EQ(c.VS, Entry(6, 2 * 2 * 4)) << "outline of eight-bone vertices";
    EXPECT_EQ(c.PS, Entry(15, 0));
    // Toon materials without lighting: a diffuse ramp multiplied picks among
    // the toon-1 shaders; toon 2 has one per alpha test, whatever its sphere map.
    const struct {
        const char *what;
        int type, rampBlend, sphereBlend, alphaTest;
        int table, index;
    } unlit[] = {
        {"toon 1", 1, 0, 0, 0, 13, 0},
        {"toon 1, ramp multiplied, alpha tested", 1, 2, 0, 1, 13, 3},
        {"toon 2", 2, 0, 0, 0, 14, 0},
        {"toon 2, sphere map added, alpha tested", 2, 0, 1, 1, 14, 1},
        {"toon 2, sphere map multiplied", 2, 0, 2, 0, 14, 0},
    };
    for (const auto &u : unlit) {
        bm->Type = u.type;
        material->ToonDiffuseRampBlend = u.rampBlend;
        material->SphereMapTexture = u.sphereBlend ? 0 : -1;
        material->SphereMapBlend = u.sphereBlend;
        material->AlphaTestEnable = u.alphaTest;
        material->AlphaTestFunc = 7; // greater or equal: the tested shaders
        c = Choice();
        EXPECT_EQ(c.PS, Entry(u.table, u.index)) << u.what;
        EXPECT_EQ(c.VS, Entry(8, 0)) << u.what;
    }
    bm->Type = 0;
    material->ToonDiffuseRampBlend = 0;
    material->SphereMapTexture = -1;
    material->SphereMapBlend = 0;
    material->AlphaTestEnable = 0;

    // Lit by the one directional light (types 3, 0, 0: rank 10 of 20, kinds
    // 2, 0, 0: rank 4 of 10), fog, a normal map.
    SetLightingEnable(1);
    SetFogEnable(1);
    bm->UseNormalMap = 1;
    c = Choice(MODEL_VERTEX_SKIN4);
    const int fog = D3D11_STATE.FogMode;
    ASSERT_TRUE(D3D11_STATE.FogEnable && fog > 0);
    EXPECT_EQ(c.VS, Entry(9, (((0 * 3 + 1) * 2 + 1) * 4 + fog) * 20 + 10));
    EXPECT_EQ(c.PS, Entry(18, ((0 * 2 + 1) * 10 + 4) * 2));
    EXPECT_EQ(c.Bump, 1);
    EXPECT_EQ(c.PerPixelVS, Entry(1, ((0 * 3 + 1) * 2 + 1) * 4 + fog));
    EXPECT_EQ(c.PerPixelPS, Entry(4, ((0 * 2 + 1) * 6 + 0) * 2)) << "one light in use";
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Initialize(), 1);
    EXPECT_NE(D3D11_SHADER_CODE.Model[c.PerPixelPS].Code, nullptr);
    SetFogEnable(0);
    bm->UseNormalMap = 0;

    // A second light, a point light: types 3, 1, 0 (rank 11), kinds 2, 1, 0 (rank 5).
    const int point = CreatePointLightHandle(VECTOR{0, 0, -2}, 100, 1, 0, 0);
    ASSERT_GE(point, 0);
    c = Choice();
    EXPECT_EQ(c.VS, Entry(9, 11));
    EXPECT_EQ(c.PS, Entry(18, 5 * 2));
    DeleteLightHandle(point);

    // Toon 2 without a sphere map reads sphere mode 0; with one blended by
    // 1, mode 2.
    bm->Type = 2;
    c = Choice();
    EXPECT_EQ(c.PS, Entry(17, 4 * 2));
    material->SphereMapTexture = 0;
    material->SphereMapBlend = 1;
    c = Choice();
    EXPECT_EQ(c.PS, Entry(17, (2 * 10 + 4) * 2));
    material->SphereMapTexture = -1;
    bm->Type = 0;

    // Every light off with lighting on: no pair lights per pixel.
    SetLightEnable(0);
    c = Choice();
    EXPECT_EQ(c.VS, Entry(9, 0));
    EXPECT_EQ(c.PerPixelPS, -1);
    SetLightEnable(1);

    // Second diffuse layer blended by type 2 (multiply): layer 3.
    bm->DiffuseTextureCount = 2;
    bm->SecondLayerBlendType = 2;
    c = Choice();
    EXPECT_EQ(c.PS, Entry(18, ((3 * 2 + 0) * 10 + 4) * 2));
    bm->DiffuseTextureCount = 1;
}

TEST_F(D3D11MeshStateTest, AlphaTestKeyAndReference) {
    struct Case {
        const char *what;
        int enable, func, ref;
        int key, sentRef;
    } cases[] = {
        {"off", 0, 7, 100, 0, -1},
        {"greater or equal", 1, 7, 100, 1, 100},
        {"greater: the plain test, reference still sent", 1, 5, 60, 0, 60},
    };
    for (const Case &c : cases) {
        material->AlphaTestEnable = c.enable;
        material->AlphaTestFunc = c.func;
        material->AlphaTestRef = c.ref;
        MDL_D3D11_SHADER_CHOICE choice = Choice();
        EXPECT_EQ(choice.AlphaKey, c.key) << c.what;
        ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh, MODEL_VERTEX_RIGID, 0), 1) << c.what;
        EXPECT_EQ(D3D11_STATE.AlphaTestRef, c.sentRef) << c.what;
        EXPECT_EQ(D3D11_STATE.PixelShader, D3D11_MODEL.PS[choice.PS]) << c.what;
    }
}

TEST_F(D3D11MeshStateTest, BlendModeFactorAndCullingSent) {
    struct Case {
        const char *what;
        int mode, param;
        float opacity;
        int premultiplied, shadowMapDraw;
        int sent; // blend mode in the cache afterwards (-2: the one before)
        int cull; // D3D11_CULL_MODE
        float alpha;
    } cases[] = {
        {"alpha", 1, 128, 0.5f, 0, 0, 1, D3D11_CULL_BACK, 64.0f / 255.0f},
        {"alpha, premultiplied", 1, 255, 1, 1, 0, 17, D3D11_CULL_BACK, 1},
        {"add, premultiplied", 2, 255, 1, 1, 0, 18, D3D11_CULL_BACK, 1},
        {"mode 3 leaves the blend mode", 3, 255, 1, 0, 0, -2, D3D11_CULL_BACK, 1},
        {"mode 10 as it is", 10, 255, 1, 0, 0, 10, D3D11_CULL_BACK, 1},
        {"into a shadow map", 1, 255, 1, 0, 1, 0, D3D11_CULL_NONE, 1},
    };
    mesh->BaseData->CullMode = 1;
    for (const Case &c : cases) {
        Graphics_D3D11_DeviceState_SetBlendMode(4);
        mesh->BlendModeOverride = c.mode;
        mesh->BlendParamOverride = c.param;
        mesh->OpacityRate = c.opacity;
        Data(model)->UsePremultipliedAlpha = (uint8_t)c.premultiplied;
        GRAPHICS.ShadowMapDrawFlag = c.shadowMapDraw;
        const bool drawn = MDL_D3D11_SetupMaterialRenderState(mesh);
        GRAPHICS.ShadowMapDrawFlag = 0;
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(D3D11_STATE.BlendMode, c.sent == -2 ? 4 : c.sent) << c.what;
        EXPECT_EQ(D3D11_STATE.RasterizerDesc.CullMode, c.cull) << c.what;
        EXPECT_FLOAT_EQ(Factor()[3], c.alpha) << c.what;
    }
    // The outline's state: front faces culled, the same blend rule.
    mesh->BlendModeOverride = 1;
    Data(model)->UsePremultipliedAlpha = 1;
    MDL_D3D11_SetupOutlineRenderState(mesh, 0.25f);
    EXPECT_EQ(D3D11_STATE.RasterizerDesc.CullMode, D3D11_CULL_FRONT);
    EXPECT_EQ(D3D11_STATE.BlendMode, 17) << "premultiplied substitute in the outline pass too";
    const auto *base = (const D3D11_BASE_CONSTANTS *)D3D11_CBUFFERS.Standard[D3D11_CBUFFER_BASE]->Data;
    EXPECT_EQ(base->OutlineWidth[0], 0.25f);
    EXPECT_EQ(base->SpecularOn, 0.0f);
}

TEST_F(D3D11MeshStateTest, TooTransparentMeshesSetNothingAndSpecularFollowsTheVertices) {
    mesh->UseColorScale = 1;
    for (float &v : mesh->DiffuseScale)
        v = 1;
    mesh->DiffuseScale[3] = 0;
    Graphics_D3D11_DeviceState_SetBlendMode(4);
    EXPECT_FALSE(MDL_D3D11_SetupMaterialRenderState(mesh)) << "diffuse alpha scaled to 0";
    EXPECT_EQ(D3D11_STATE.BlendMode, 4) << "nothing was set";
    mesh->UseColorScale = 0;
    mesh->BaseData->UseVertexSpecular = 1; // black specular material
    ASSERT_TRUE(MDL_D3D11_SetupMaterialRenderState(mesh));
    EXPECT_EQ(D3D11_STATE.SpecularEnable, 1);
    EXPECT_EQ(D3D11_STATE.UseVertexSpecular, 1);
    mesh->BaseData->UseVertexSpecular = 0;
    ASSERT_TRUE(MDL_D3D11_SetupMaterialRenderState(mesh));
    EXPECT_EQ(D3D11_STATE.SpecularEnable, 0);
}

TEST_F(D3D11MeshStateTest, TextureSlotsFillWithTheMaterialsTexturesOrTheBuiltInOnes) {
    ID3D11ShaderResourceView *white = MDL_D3D11_GetDefaultWhiteTextureView();
    ASSERT_NE(white, nullptr);
    // A plain material without textures.
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[0], white);
    EXPECT_EQ(D3D11_STATE.PSResources[2], white);
    for (int slot : {1, 3, 4, 5, 6, 7, 8, 9, 10})
        EXPECT_EQ(D3D11_STATE.PSResources[slot], nullptr) << "slot " << slot;

    // Its diffuse texture, sampled anisotropically: linear on this path.
    material->DiffuseTextureCount = 1;
    material->DiffuseLayers[0].TextureIndex = 0;
    Data(model)->Textures[0].FilterMode = 2;
    Data(model)->Textures[0].AddressU = 2;
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[0], MDL_D3D11_GetModelTextureView(&Data(model)->Textures[0]));
    EXPECT_NE(D3D11_STATE.PSResources[0], nullptr);
    EXPECT_EQ(D3D11_STATE.SamplerDesc[0].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(D3D11_STATE.SamplerDesc[0].AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(D3D11_STATE.SamplerDesc[0].AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);

    // Toon 1 reads the four-step ramp for -1; toon 2 white.
    material->BaseData->Type = 1;
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[3], MDL_D3D11_GetGraphTextureView(MDL_GetBuiltinTexture(-1)));
    EXPECT_NE(D3D11_STATE.PSResources[3], nullptr);
    EXPECT_NE(D3D11_STATE.PSResources[6], nullptr) << "the brightness volume of toon materials";
    material->BaseData->Type = 2;
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[3], white);

    // A sphere map whose shared texture is a placeholder: white when blended
    // by 2, black otherwise.
    material->SphereMapTexture = 0;
    Data(model)->Textures[0].BaseData->IsPlaceholder = 1;
    material->SphereMapBlend = 2;
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[5], white);
    material->SphereMapBlend = 1;
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[5], MDL_D3D11_GetGraphTextureView(MODELSYS.DefaultBlackTexture));
    Data(model)->Textures[0].BaseData->IsPlaceholder = 0;
    material->BaseData->Type = 0;

    // The user's texture in slot 12, in user-shader mode only.
    const int user = Data(model)->Textures[0].BaseData->Graph;
    ASSERT_EQ(SetShaderTexture(12, user), 0);
    MDL_D3D11_SetupMaterialTextures(mesh);
    EXPECT_EQ(D3D11_STATE.PSResources[12], nullptr) << "without user shaders";
    MODELSYS.UseUserShader = 1;
    MDL_D3D11_SetupMaterialTextures(mesh);
    MODELSYS.UseUserShader = 0;
    EXPECT_EQ(D3D11_STATE.PSResources[12], MDL_D3D11_GetGraphTextureView(user));
    SetShaderTexture(12, -1);
}

TEST_F(D3D11DrawTest, ProcessorSkinningBlendsThePairsOnceAMeshDraw) {
    // One list of four vertices skinned on the processor, three pairs at most.
    ModelDesc desc = StripDesc(MODEL_VERTEX_SKIN_CPU);
    BuildList &list = desc.meshes[0].lists[0];
    list.maxBoneWeights = 3;
    desc.frames[0].boneCount = 3;
    struct Case {
        const char *what;
        BuildSkin skin;
        double expected[3]; // position (1, 2, 3) moved
    } cases[] = {
        // Bones: 0 turns a quarter about y and moves by x + 1, 1 moves by y + 2, 2 by z + 4.
        {"first weight exactly 1 takes that bone alone", {{0, 1}, {1, 0.5f}}, {3 + 1, 2, -1}},
        {"two halves average the matrices", {{1, 2}, {0.5f, 0.5f}}, {1, 2 + 1, 3 + 2}},
        {"a bone of -1 ends the pairs", {{1, -1, 2}, {0.5f, 0.5f, 0.5f}}, {0.5, 1 + 1, 1.5}},
        {"a zero weight, stored by the builder as the end", {{2, 1}, {0.25f, 0}}, {0.25, 0.5, 0.75 + 1}},
    };
    list.skin.clear();
    for (const Case &c : cases)
        list.skin.push_back(c.skin);
    list.skin.resize(6);
    for (int i = 0; i < 6; i++)
        desc.frames[0].positions[i] = {1, 2, 3};
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    MODEL_FRAME &frame = m->Frames[0];
    Build_SetMatrix(frame.BoneMatrices[0], RotateYThenMove(90, 1, 0, 0));
    Build_SetMatrix(frame.BoneMatrices[1], Build_Translation(0, 2, 0));
    Build_SetMatrix(frame.BoneMatrices[2], Build_Translation(0, 0, 4));
    MODELBASE_TRIANGLE_LIST *base = &m->BaseData->TriangleLists[0];
    MODEL_TRIANGLE_LIST *instance = &m->TriangleLists[0];
    base->D3D11SkinDone = 0;
    ASSERT_EQ(MDL_D3D11_SkinVerticesOnCpu(frame.BaseData, base, &frame, instance), 0);
    const int stride = base->VertexBuffer->VertexStride;
    auto vertex = [&](int v) {
        return (const float *)((const uint8_t *)base->D3D11SkinVertices + v * stride);
    };
    for (int v = 0; v < 4; v++) {
        const Case &c = cases[v];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(vertex(v)[k], c.expected[k], 1e-5) << c.what << ", coordinate " << k;
    }
    // The normal (0, 0, -1) turned by bone 0 alone, not renormalised when halved.
    EXPECT_NEAR(vertex(0)[3], -1, 1e-6);
    EXPECT_NEAR(vertex(0)[5], 0, 1e-6);
    EXPECT_NEAR(vertex(2)[5], -0.5, 1e-6) << "half of bone 1's unturned normal";

    // Once a mesh draw: the outline pass finds the list skinned already.
    Build_SetMatrix(frame.BoneMatrices[1], Build_Translation(0, 5, 0));
    ASSERT_EQ(MDL_D3D11_SkinVerticesOnCpu(frame.BaseData, base, &frame, instance), 0);
    EXPECT_NEAR(vertex(1)[1], 3, 1e-5) << "not skinned again";
    base->D3D11SkinDone = 0;
    // An instance with positions of its own is skinned from them.
    VECTOR own[6];
    for (VECTOR &p : own)
        p = {0, 0, 0};
    auto *data = (MDL_D3D11_INSTANCE_LIST *)instance->VertexData;
    data->Positions = own;
    ASSERT_EQ(MDL_D3D11_SkinVerticesOnCpu(frame.BaseData, base, &frame, instance), 0);
    data->Positions = nullptr;
    EXPECT_NEAR(vertex(1)[1], 2.5, 1e-5) << "half of (0, 5, 0) and half of (0, 0, 4) from the origin";
    EXPECT_NEAR(vertex(1)[2], 2, 1e-5);
    // What the buffer holds is what was skinned.
    const UINT bytes = (UINT)(base->VertexBuffer->VertexCount * stride);
    D3D11_BUFFER_DESC staging = {};
    staging.ByteWidth = bytes;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer *copy = nullptr;
    ASSERT_GE(D3D11Device_CreateBuffer(&staging, nullptr, &copy), 0);
    D3D11DeviceContext_CopyResource(copy, base->VertexBuffer->Backend->VertexBuffer11);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_GE(D3D11DeviceContext_Map(copy, 0, D3D11_MAP_READ, 0, &mapped), 0);
    EXPECT_EQ(std::memcmp((const uint8_t *)mapped.pData + base->VertexStart * stride, base->D3D11SkinVertices,
                          (size_t)stride * 6),
              0);
    D3D11Buffer_Release(copy);
}

TEST_F(D3D11DrawTest, ModelsDrawTheSameAfterTheDeviceIsMadeAgain) {
    ModelDesc desc = TwoCubesDesc();
    BuildTexture texture;
    texture.colorFile = Build_BmpFile(4, 4, Quadrant);
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    desc.materials[1].type = 1; // toon: ramps, the volume texture and its own shaders
    desc.meshes[1].lists[0].outline = desc.meshes[1].lists[0].indices;
    desc.materials[1].outlineWidth = 0.1f;
    const int model = Make(desc);
    ASSERT_GE(model, 0);
    auto place = [&] {
        Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, RotateYThenMove(20, -0.8, 0, 0));
        Build_SetMatrix(&Data(model)->Frames[1].LocalWorldMatrix, RotateYThenMove(-20, 0.8, 0, 0));
    };
    place();
    Draw(model);
    const std::vector<uint32_t> before = Screen();
    auto modelObjects = [] {
        int n = 0;
        for (int i = 0; i < D3D11_MODELCODE_COUNT; i++)
            n += (D3D11_MODEL.VS[i] != nullptr) + (D3D11_MODEL.PS[i] != nullptr);
        for (const auto &row : D3D11_MODEL.Layout)
            for (ID3D11InputLayout *layout : row)
                n += layout != nullptr;
        return n;
    };
    EXPECT_GE(modelObjects(), 5) << "two vertex shaders, three pixel shaders, a layout";
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    EXPECT_EQ(modelObjects(), 0) << "the model shaders and layouts go with the device";
    // The camera and lights as the test set them.
    SetUp();
    Draw(model);
    const std::vector<uint32_t> after = Screen();
    Shot(after, "after re-creation");
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != 0; }), 1000);
    EXPECT_TRUE(before == after) << "the same picture from the re-made buffers, textures and shaders";
}

TEST_F(D3D11MeshStateTest, UserShaderModeKeepsWhatIsBoundOrFallsBackToTheModelShaders) {
    ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh, MODEL_VERTEX_RIGID, 0), 1);
    ID3D11VertexShader *vs = D3D11_STATE.VertexShader;
    ID3D11PixelShader *ps = D3D11_STATE.PixelShader;
    ASSERT_NE(vs, nullptr);
    // Bind something else, then ask for user shaders without handles: nothing
    // is bound, the alpha reference and the layout still are.
    Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
    Graphics_D3D11_DeviceState_SetInputLayout(nullptr);
    Graphics_D3D11_DeviceState_SetAlphaTestRef(30);
    MODELSYS.UseUserShader = 1;
    GRAPHICS.UserVertexShader = GRAPHICS.UserPixelShader = -1;
    EXPECT_EQ(MDL_D3D11_ShaderSetup(mesh, MODEL_VERTEX_SKIN4, 0), 1);
    EXPECT_EQ(D3D11_STATE.PixelShader, nullptr) << "no user pixel shader: the bound one stays";
    EXPECT_EQ(D3D11_STATE.AlphaTestRef, -1);
    EXPECT_EQ(D3D11_STATE.InputLayout, D3D11_MODEL.Layout[0][1]);
    EXPECT_NE(D3D11_STATE.InputLayout, nullptr);
    // A handle that is no shader fails: the model shaders are bound instead.
    GRAPHICS.UserPixelShader = Data(model)->Textures[0].BaseData->Graph;
    EXPECT_EQ(MDL_D3D11_ShaderSetup(mesh, MODEL_VERTEX_RIGID, 0), 1);
    MODELSYS.UseUserShader = 0;
    GRAPHICS.UserPixelShader = 0;
    EXPECT_EQ(D3D11_STATE.VertexShader, vs);
    EXPECT_EQ(D3D11_STATE.PixelShader, ps);
}

TEST_F(D3D11MeshStateTest, ModelSwitchesReachTheBaseBufferOnlyWhenTheyChange) {
    D3D11_CONSTANT_BUFFER *buffer = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_BASE];
    const auto *base = (const D3D11_BASE_CONSTANTS *)buffer->Data;
    struct Case {
        const char *what;
        int (*set)(int);
        const float *field;
    } cases[] = {
        {"specular", Graphics_D3D11_DeviceState_SetSpecularEnable, &base->SpecularOn},
        {"vertex diffuse", Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor, &base->DiffuseFromVertex},
        {"vertex specular", Graphics_D3D11_DeviceState_SetUseVertexSpecularColor, &base->SpecularFromVertex},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.set(0), 0);
        Graphics_D3D11_DeviceState_ApplyPending();
        ASSERT_EQ(c.set(5), 0) << c.what;
        EXPECT_EQ(*c.field, 1.0f) << c.what << ": any non-zero flag is 1";
        EXPECT_EQ(buffer->Changed, 1) << c.what;
        Graphics_D3D11_DeviceState_ApplyPending();
        ASSERT_EQ(c.set(1), 0);
        EXPECT_EQ(buffer->Changed, 0) << c.what << ": the same value again is no change";
        ASSERT_EQ(c.set(0), 0);
        EXPECT_EQ(*c.field, 0.0f) << c.what;
    }
    Graphics_D3D11_DeviceState_ApplyPending();
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetOutlineWidth(0.5f), 0);
    for (float w : base->OutlineWidth)
        EXPECT_EQ(w, 0.5f);
    Graphics_D3D11_DeviceState_ApplyPending();
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetOutlineWidth(0.5f), 0);
    EXPECT_EQ(buffer->Changed, 0);
    // Shader handles: a graph is no shader.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetVertexShaderToHandle(Data(model)->Textures[0].BaseData->Graph),
              -1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetPixelShaderToHandle(-1), -1);
    // Resetting the vertex shader: a model shader goes, with the layout.
    ASSERT_EQ(MDL_D3D11_ShaderSetup(mesh, MODEL_VERTEX_RIGID, 0), 1);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ResetVertexShader(1), 0);
    EXPECT_EQ(D3D11_STATE.VertexShader, nullptr);
    EXPECT_EQ(D3D11_STATE.InputLayout, nullptr);
}

} // namespace
