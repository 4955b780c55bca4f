// What the Direct3D 9 model back end computes on the processor: the colour
// function of its software lighting, the skinned positions it leaves in a
// list's work array, and pictures that survive a re-creation of the device.
#include "model_fixture.h"

#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_model_shader_keys.h"
#include "d3d9/d3d9_model_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The colour is divided by its largest channel, so the hue stays at full brightness: 0.2, 0.1, 0
// over 0.2 gives 1, 0.5, 0, and 2, 1, 0.5 over 2 gives 1, 0.5, 0.25.
TEST(D3D9ModelColourTest, MaxBrightnessKeepsTheHueAtFullBrightness) {
    struct Case {
        float in[3], out[3];
    } cases[] = {
        {{0.2f, 0.1f, 0.0f}, {1, 0.5f, 0}},
        {{0.3f, 0.3f, 0.3f}, {1, 1, 1}}, // grey: no hue
        {{0, 0, 0}, {1, 1, 1}},          // black: white, not a division by zero
        {{0.0f, 0.4f, 0.8f}, {0, 0.5f, 1}},
        {{2.0f, 1.0f, 0.5f}, {1, 0.5f, 0.25f}}, // sums above 1 come down
    };
    // The 1e-6 tolerance allows for the rounding of the float division.
    for (const Case &c : cases) {
        float r, g, b;
        MDL_D3D9_RGBToMaxBrightness(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        EXPECT_NEAR(r, c.out[0], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(g, c.out[1], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(b, c.out[2], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// Fixture for Direct3D 9 draws: a camera 4 units in front of the origin looking along +z, near and
// far planes at 0.5 and 100, and a black cleared back buffer, so any pixel not drawn reads 0.
class D3D9ModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (GraphicsApiKind != 1) GTEST_SKIP() << "the engine runs without Direct3D 9";
        MDL_SetHardwareOverride(nullptr);
        ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 0, -4}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
        GRAPHICS.ProjectionNear = 0.5;
        GRAPHICS.ProjectionFar = 100;
        // The projection is rebuilt after the planes change, so the new near and far planes take
        // effect.
        Graphics_Camera_RefreshProjectionMatrix();
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
    }
    // The draw screen is set back after the base teardown, so the next test starts on the back
    // buffer.
    void TearDown() override {
        ModelTest::TearDown();
        SetDrawScreen(DX_SCREEN_BACK);
    }
    // Reads the whole back buffer with a pitch of kWidth * 4 bytes, then clears the top byte, so
    // comparisons see only 0xRRGGBB.
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }
};

// One triangle of three four-bone vertices: the first takes bone 0 by a
// first weight of exactly 1 (a second weight beside it is not read), the
// second bones 0 and 1 by half, the third bone 1 alone.
ModelDesc TriangleDesc(int kind) {
    // Two bones, with the palette {0, 1} mapping the list's bones straight to the frame's, and a
    // normal facing the camera.
    ModelDesc d;
    BuildFrame frame;
    frame.boneCount = 2;
    frame.noBoxCulling = 1;
    MODELBASE_NORMAL n{};
    n.Normal = {0, 0, -1};
    frame.normals = {n};
    frame.positions = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    BuildMesh mesh;
    BuildList list;
    list.vertexType = kind;
    list.palette = {0, 1};
    // Two weights per vertex, so each vertex uses only its first two slots.
    list.maxBoneWeights = 2;
    for (int v = 0; v < 3; v++) {
        BuildVertex bv;
        bv.position = v;
        mesh.vertices.push_back(bv);
        list.vertices.push_back(v);
    }
    BuildSkin first, middle, last;
    first.bones[0] = 0, first.weights[0] = 1, first.bones[1] = 1, first.weights[1] = 0.3f;
    middle.bones[0] = 0, middle.weights[0] = 0.5f, middle.bones[1] = 1, middle.weights[1] = 0.5f;
    last.bones[0] = 1, last.weights[0] = 1;
    list.skin = {first, middle, last};
    list.indices = {0, 1, 2};
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    d.materials.push_back(BuildMaterial{});
    return d;
}

// No vertex buffers are made for these bases, so both kinds leave their skinned positions in the
// list's work array.
TEST_F(D3D9ModelTest, SkinnedPositionsInTheWorkArrayFollowTheirWeights) {
    for (int kind : {MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN_CPU}) {
        const ModelDesc desc = TriangleDesc(kind);
        const int base = Build_ModelBase(desc);
        ASSERT_GE(base, 0);
        const int model = Build_Model(base, desc);
        ASSERT_GE(model, 0);
        MODEL_HANDLE_DATA *m = Data(model);
        // Bone 1 moves up by 0.6 and bone 0 stays at identity. Worked: the middle vertex (0, 1, 0)
        // gets y = 0.5 * 1 + 0.5 * 1.6 = 1.3, the last (1, 0, 0) gets 0.6, and the first stays at
        // 0, since only its first weight of 1 counts.
        Build_SetMatrix(m->Frames[0].BoneMatrices[1], Build_Translation(0, 0.6, 0));
        ASSERT_EQ(MDL_DrawInstance(m), 0);
        const MODELBASE_TRIANGLE_LIST &list = m->BaseData->TriangleLists[0];
        ASSERT_NE(list.D3D9WorkVertices, nullptr) << kind;
        const float expected[3][3] = {{-1, 0, 0}, {0, 1.3f, 0}, {1, 0.6f, 0}};
        for (int v = 0; v < 3; v++) {
            // The first six floats of a work vertex: position x, y, z, then the normal, whose z is
            // p[5].
            float p[6];
            // WorkVertexStride is the list's own stride, so vertex v starts at v * stride.
            std::memcpy(p, (const uint8_t *)list.D3D9WorkVertices + (size_t)v * list.WorkVertexStride,
                        sizeof p);
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(p[c], expected[v][c], 1e-5)
                    << "kind " << kind << " vertex " << v << " axis " << c;
            EXPECT_NEAR(p[5], -1.0f, 1e-5) << "the normal is carried along";
        }
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
}

// A toon material (type 1) with the light off, so only the global ambient lights it.
TEST_F(D3D9ModelTest, ToonWithoutLightsTakesTheAmbientAndItsBaseColour) {
    SetLightEnable(0);
    SetGlobalAmbientLight(COLOR_F{0.25f, 0.5f, 0.75f, 0});
    ModelDesc desc = Build_CubeDesc();
    desc.materials[0].type = 1;
    const float ambient[4] = {1, 1, 1, 1};
    // An ambient reflection of 1 lets the whole global ambient through.
    std::memcpy(desc.materials[0].ambient, ambient, sizeof ambient);
    const float diffuse[4] = {0.4f, 0.2f, 0.1f, 1};
    std::memcpy(desc.materials[0].diffuse, diffuse, sizeof diffuse);
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
    const MODELBASE_TRIANGLE_LIST &list = Data(model)->BaseData->TriangleLists[0];
    ASSERT_NE(list.D3D9WorkVertices, nullptr);
    EXPECT_GE(list.WorkVertexStride, 80) << "room for the two lighting sets beside a mesh without sets";
    const uint8_t *w = (const uint8_t *)list.D3D9WorkVertices;
    uint8_t colour[4];
    // The diffuse colour at byte 24 is stored blue, green, red, alpha, so red is colour[2].
    std::memcpy(colour, w + 24, 4);
    // No light: the brightness of the ramp is the largest ambient channel,
    // the colour the material's (white for black in the hue function).
    EXPECT_EQ(colour[2], (uint8_t)(0.4f * 255)) << "red";
    EXPECT_EQ(colour[1], (uint8_t)(0.2f * 255)) << "green";
    EXPECT_EQ(colour[0], (uint8_t)(0.1f * 255)) << "blue";
    float set1[2], set2[2];
    // Set 1 at byte 48 holds the ramp brightness and set 2 at byte 64 the specular one, each as
    // two floats.
    std::memcpy(set1, w + 48, 8);
    std::memcpy(set2, w + 64, 8);
    // Worked: of the ambient 0.25, 0.5, 0.75, the largest channel is 0.75.
    EXPECT_NEAR(set1[0], 0.75f, 1.0f / 255) << "the largest ambient channel, as the device keeps it in bytes";
    EXPECT_NEAR(set2[0], 0.0f, 1e-6) << "no specular";
    // Puts the ambient back to none and the light back on for the tests that follow.
    SetGlobalAmbientLight(COLOR_F{0, 0, 0, 0});
    SetLightEnable(1);
}

// A white quad whose top edge one shape lifts by 1, in a list of the given
// kind (the bones, where it has them, all the identity).
ModelDesc ShapeQuadDesc(int kind) {
    ModelDesc d;
    BuildFrame frame;
    // One identity bone with the palette {0}, so the skinned kinds draw the quad where the rigid
    // one does.
    frame.boneCount = 1;
    frame.noBoxCulling = 1;
    frame.shapeCount = 1;
    frame.positions = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {-1, 0.5f, 0}, {1, 0.5f, 0}};
    MODELBASE_NORMAL n{};
    n.Normal = {0, 0, -1};
    frame.normals = {n};
    BuildMesh mesh;
    mesh.useShape = 1;
    BuildList list;
    list.vertexType = kind;
    list.palette = {0};
    list.maxBoneWeights = 1;
    for (int v = 0; v < 4; v++) {
        BuildVertex bv;
        bv.position = v;
        mesh.vertices.push_back(bv);
        list.vertices.push_back(v);
    }
    // Four skin entries as built, one for each vertex, whatever the kind.
    list.skin.resize(4);
    list.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}; // both sides
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    d.materials.push_back(BuildMaterial{});
    // The shape moves vertices 2 and 3, the top edge at y 0.5, up by 1 at full rate and leaves
    // their normals.
    d.shapeMeshes.push_back({0, {{2, {0, 1, 0}, {0, 0, 0}}, {3, {0, 1, 0}, {0, 0, 0}}}, 0});
    return d;
}

TEST_F(D3D9ModelTest, ShapesMoveTheDrawnVerticesByTheirRate) {
    // Lighting off, so the white quad draws as 0xFFFFFF, the value the coverage check compares
    // against.
    SetLightingEnable(0);
    const struct {
        int kind;
        const char *what;
    } kinds[] = {{MODEL_VERTEX_RIGID, "rigid"},
                 {MODEL_VERTEX_SKIN4, "four bones"},
                 {MODEL_VERTEX_SKIN_CPU, "skinned on the processor"}};
    for (const auto &k : kinds) {
        const ModelDesc desc = ShapeQuadDesc(k.kind);
        const int base = Build_ModelBase(desc);
        ASSERT_GE(base, 0) << k.what;
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0) << k.what;
        const int model = Build_Model(base, desc);
        ASSERT_GE(model, 0) << k.what;
        // Instance buffers are made after the model, since they belong to the instance and not to
        // the base.
        ASSERT_EQ(MDL_Hardware_CreateInstanceVertexBuffers(model, 0), 0) << k.what;
        MODEL_HANDLE_DATA *m = Data(model);
        // Reads the first pointer stored in the instance list's VertexData as its vertex buffer.
        const bool buffer = *(IDirect3DVertexBuffer9 **)m->TriangleLists[0].VertexData != nullptr;
        // Rigid and four-bone lists get an instance buffer where shaders
        // draw them; without, the instance's own position records are written.
        EXPECT_EQ(buffer, GRAPHICS.UseShaders && k.kind != MODEL_VERTEX_SKIN_CPU) << k.what;
        // The pixel column above the quad's centre, in rows.
        auto covered = [&](double y) {
            VECTOR_D p;
            TransformWorldToScreenD(&p, 0, y, 0);
            const std::vector<uint32_t> screen = Screen();
            return screen[(size_t)(int)p.y * kWidth + (int)p.x] == 0xFFFFFF;
        };
        // The rates end on 0 again, so the last round shows the edge coming back down once the
        // rate drops.
        for (float rate : {0.0f, 1.0f, 0.5f, 0.0f}) {
            m->Frames[0].Shapes[0].Rate = rate;
            // Both the model's and the frame's refresh flags are raised, so the draw recomputes
            // the shape for the new rate.
            m->ShapeRefreshNeeded = 1;
            m->Frames[0].ShapeRefreshNeeded = 1;
            ClearDrawScreen(nullptr);
            ASSERT_EQ(MDL_DrawInstance(m), 0);
            EXPECT_TRUE(covered(0.4)) << k.what << " at rate " << rate;
            // Worked: at rate 0.5 the top edge is at y 1.0, so y 0.9 must be white and y 1.1 must
            // not. The point at 0.4 lies inside the quad at every rate.
            EXPECT_EQ(covered(0.5 + rate - 0.1), true) << k.what << ": the top edge lifted by " << rate;
            EXPECT_FALSE(covered(0.5 + rate + 0.1)) << k.what << ": and no further at rate " << rate;
        }
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
    SetLightingEnable(1);
}

// The model shader keys follow the light, lighting and fog setters as they
// run: a draw only copies them.
TEST_F(D3D9ModelTest, ShaderKeysFollowTheLightsAndTheFogAsTheyChange) {
    // Fog off, lighting on and the light on, so the keys start at lit without fog.
    SetFogEnable(0);
    SetLightingEnable(1);
    SetLightEnable(1);
    // The front end sends its lights to the device when a draw needs them, as
    // a model draw does first: until then the device has none enabled.
    Graphics_Light_RefreshHardware();
    // 2 in both keys means lit, with no fog digit.
    EXPECT_EQ(D3D9MODELKEYS.VertexKey, 2);
    EXPECT_EQ(D3D9MODELKEYS.PixelKey, 2);
    // Each step runs one setter. The keys must then match after the next light refresh.
    const struct {
        const char *what;
        void (*change)();
        int vertexKey, pixelKey;
    } steps[] = {
        {"lighting off", [] { SetLightingEnable(0); }, 0, 0},
        {"lighting on", [] { SetLightingEnable(1); }, 2, 2},
        {"the light off", [] { SetLightEnable(0); }, 0, 0},
        {"the light on", [] { SetLightEnable(1); }, 2, 2},
        {"linear fog",
         [] {
             // After SetFogEnable, Graphics_ApplyFogEnable runs before the check. D3DFOG_LINEAR is
             // 3 in Direct3D 9, so the expected vertex key is 2 + 120 = 122, and the pixel key
             // stays 2.
             SetFogEnable(1);
             Graphics_ApplyFogEnable();
         },
         2 + 40 * D3DFOG_LINEAR, 2},
        {"no fog",
         [] {
             SetFogEnable(0);
             Graphics_ApplyFogEnable();
         },
         2, 2},
    };
    for (const auto &step : steps) {
        step.change();
        // The refresh runs after every change, as a model draw does first, so each step checks the
        // keys the next draw copies.
        Graphics_Light_RefreshHardware();
        EXPECT_EQ(D3D9MODELKEYS.VertexKey, step.vertexKey) << step.what;
        EXPECT_EQ(D3D9MODELKEYS.PixelKey, step.pixelKey) << step.what;
    }
}

// A white quad across the middle of the screen, of one list of the kind.
ModelDesc UserShaderQuadDesc(int kind) {
    // The shape quad without its shape: no shape mesh, no shape count on the frame and shapes off
    // on the mesh.
    ModelDesc d = ShapeQuadDesc(kind);
    d.shapeMeshes.clear();
    d.frames[0].shapeCount = 0;
    d.meshes[0].useShape = 0;
    return d;
}

// In user-shader mode the user's shaders draw the surfaces and outlines of
// models with the user's textures on any of the sixteen stages; a user
// shader that cannot be set gives the fixed-function draw.
TEST_F(D3D9ModelTest, UserShaderModeDrawsWithTheUsersShadersAndTextures) {
    if (!GRAPHICS.UseShaders) GTEST_SKIP() << "user shaders need shaders";
    SetLightingEnable(0);
    // The user's texture on stage 12: a flat orange.
    const std::vector<uint8_t> bmp = Build_BmpFile(4, 4, [](int, int) { return 0xFF8000u; });
    const int user = CreateGraphFromMem(bmp.data(), (int)bmp.size(), nullptr, 0, 1, 0);
    ASSERT_GT(user, 0);
    // Samples stage 12 at its centre, so every pixel the shader draws is flat orange, which tells
    // its draws apart from the model's white.
    static const char kStage12[] = "layout(binding = DR_TEXTURE(12)) uniform sampler2D T;\n"
                                   "layout(location = 0) out vec4 Out0;\n"
                                   "void main() { Out0 = texture(T, vec2(0.5, 0.5)); }\n";
    // The length leaves out the terminating zero.
    const int ps = CreatePixelShaderFromMem(kStage12, (int)sizeof kStage12 - 1);
    ASSERT_GT(ps, 0);
    ASSERT_EQ(SetShaderTexture(12, user), 0);
    GRAPHICS.UserPixelShader = ps;
    // Its destructor runs on every exit, failed assertions included. It turns user mode off,
    // clears both user shaders and stage 12, and turns lighting back on.
    struct Restore {
        ~Restore() {
            MODELSYS.UseUserShader = 0;
            GRAPHICS.UserVertexShader = GRAPHICS.UserPixelShader = 0;
            SetShaderTexture(12, -1);
            SetLightingEnable(1);
        }
    } restore;

    // centre is the colour expected at the middle of the screen, and anyShader says whether any
    // pixel shader is left bound after the draw.
    const struct {
        const char *what;
        int kind, userMode, pixelShader;
        uint32_t centre;
        bool anyShader;
    } cases[] = {
        {"rigid, user mode off", MODEL_VERTEX_RIGID, 0, ps, 0xFFFFFF, true},
        {"rigid", MODEL_VERTEX_RIGID, 1, ps, 0xFF8000, true},
        {"four bones", MODEL_VERTEX_SKIN4, 1, ps, 0xFF8000, true},
        {"eight bones", MODEL_VERTEX_SKIN8, 1, ps, 0xFF8000, true},
        {"no user shader: the model's", MODEL_VERTEX_RIGID, 1, -1, 0xFFFFFF, true},
        {"a graph as the pixel shader", MODEL_VERTEX_RIGID, 1, user, 0xFFFFFF, false},
    };
    IDirect3DPixelShader9 *userShader = nullptr;
    for (const auto &c : cases) {
        const ModelDesc desc = UserShaderQuadDesc(c.kind);
        const int base = Build_ModelBase(desc);
        ASSERT_GE(base, 0) << c.what;
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0) << c.what;
        const int model = Build_Model(base, desc);
        ASSERT_GE(model, 0) << c.what;
        // The mode and the pixel shader are set for each case after the model is built and before
        // it is drawn.
        MODELSYS.UseUserShader = c.userMode;
        GRAPHICS.UserPixelShader = c.pixelShader;
        ClearDrawScreen(nullptr);
        ASSERT_EQ(MDL_DrawInstance(Data(model)), 0) << c.what;
        // The quad spans the centre, so the centre pixel shows which shader drew it: orange for
        // the user's, white otherwise.
        EXPECT_EQ(Screen()[(size_t)(kHeight / 2) * kWidth + kWidth / 2], c.centre) << c.what;
        EXPECT_EQ(D3D9STATE.PixelShader != nullptr, c.anyShader) << c.what;
        // Only the cases the user's shader drew record its pointer and need its texture on stage
        // 12.
        if (c.centre == 0xFF8000) {
            userShader = D3D9STATE.PixelShader;
            EXPECT_NE(D3D9STATE.Stage[12].Texture, nullptr) << c.what << ": the user's texture";
        }
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
    // At least one case drew with the user's shader, so the outline checks below have a pointer to
    // compare.
    ASSERT_NE(userShader, nullptr);

    // The outline of a toon mesh is drawn by the user's pixel shader too:
    // it is the last draw of the mesh.
    ModelDesc toon = UserShaderQuadDesc(MODEL_VERTEX_RIGID);
    // A toon material with an outline width, and the triangle indices reused as outline indices,
    // gives the mesh an outline draw.
    toon.materials[0].type = 1;
    toon.materials[0].outlineWidth = 0.05f;
    toon.meshes[0].lists[0].outline = toon.meshes[0].lists[0].indices;
    const int base = Build_ModelBase(toon);
    ASSERT_GE(base, 0);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    const int model = Build_Model(base, toon);
    ASSERT_GE(model, 0);
    MODELSYS.UseUserShader = 1;
    GRAPHICS.UserPixelShader = ps;
    ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
    // The outline is the mesh's last draw, so the shader left bound is the one that drew it.
    EXPECT_EQ(D3D9STATE.PixelShader, userShader) << "the outline's shader";
    MODELSYS.UseUserShader = 0;
    // The same model drawn without user mode must end on a shader that is neither the user's nor
    // null.
    ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
    EXPECT_NE(D3D9STATE.PixelShader, userShader) << "the model's outline shader without user mode";
    EXPECT_NE(D3D9STATE.PixelShader, nullptr);
}

TEST_F(D3D9ModelTest, SoftwareLightingTakesTheFirstFourLightsOnly) {
    // A toon cube lit from straight ahead by one light at a time among five:
    // the fifth enabled light is not among the lights the lighting counts.
    SetGlobalAmbientLight(COLOR_F{0, 0, 0, 0});
    SetLightDirection(VECTOR{0, 0, 1});
    SetLightDifColor(COLOR_F{0, 0, 0, 1});
    SetLightAmbColor(COLOR_F{0, 0, 0, 0});
    int extra[4];
    // Four more directional lights along +z, all dark. With the default light that makes five
    // enabled lights: extra[2] is the fourth and extra[3] the fifth.
    for (int &light : extra) {
        light = CreateDirLightHandle(VECTOR{0, 0, 1});
        ASSERT_GE(light, 0);
        SetLightDifColorHandle(light, COLOR_F{0, 0, 0, 1});
    }
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    desc.materials[0].type = 1;
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    // Draws the model and returns the largest set-1 value. It returns -1 when there is no work
    // array, which fails the expectations below.
    auto brightness = [&] {
        EXPECT_EQ(MDL_DrawInstance(Data(model)), 0);
        const MODELBASE_TRIANGLE_LIST &list = Data(model)->BaseData->TriangleLists[0];
        float set1 = -1;
        if (!list.D3D9WorkVertices) return set1;
        // The largest set-1 brightness over the vertices: the faces toward the light.
        for (int v = 0; v < list.VertexCount; v++) {
            float u;
            // Set 1's u sits at byte 48 of each work vertex.
            std::memcpy(&u, (const uint8_t *)list.D3D9WorkVertices + (size_t)v * list.WorkVertexStride + 48,
                        4);
            set1 = std::max(set1, u);
        }
        return set1;
    };
    EXPECT_NEAR(brightness(), 0.0f, 1e-6) << "five dark lights";
    SetLightDifColorHandle(extra[2], COLOR_F{0.5f, 0.5f, 0.5f, 1});
    // A diffuse of 0.5 from the fourth light gives 0.5 on the faces toward it.
    EXPECT_NEAR(brightness(), 0.5f, 1e-5) << "the fourth light is lit";
    SetLightDifColorHandle(extra[2], COLOR_F{0, 0, 0, 1});
    SetLightDifColorHandle(extra[3], COLOR_F{0.5f, 0.5f, 0.5f, 1});
    // The fifth light counts as enabled, so the 0 below comes from the lighting's limit of four
    // lights, not from a disabled light.
    EXPECT_EQ(GRAPHICS.EnabledLightCount, 5);
    EXPECT_NEAR(brightness(), 0.0f, 1e-6) << "the fifth light is not";
    // Deletes the extra lights and puts back the default light's colour and direction.
    for (int light : extra)
        DeleteLightHandle(light);
    SetLightDifColor(COLOR_F{1, 1, 1, 1});
    SetLightDirection(VECTOR{1, -1, 1});
}

TEST_F(D3D9ModelTest, ModelsDrawTheSameAfterTheDeviceIsMadeAgain) {
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    ModelDesc desc = Build_CubeDesc(1);
    desc.frames[0].noBoxCulling = 1;
    BuildTexture texture;
    texture.colorFile =
        Build_BmpFile(4, 4, [](int x, int y) { return x < 2 ? (y < 2 ? 0xFF0000u : 0x00FF00u) : 0x0000FFu; });
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    // The first mesh gets an outline too.
    desc.meshes[0].lists[0].outline = desc.meshes[0].lists[0].indices;
    desc.materials[0].outlineWidth = 0.05f;
    // A second frame, copied from the first, carries the toon mesh with material 1.
    desc.frames.push_back(desc.frames[0]);
    BuildMesh toon = desc.meshes[0];
    toon.frame = 1;
    toon.material = 1;
    desc.meshes.push_back(toon);
    BuildMaterial toonMaterial;
    toonMaterial.type = 1;
    toonMaterial.outlineWidth = 0.05f;
    desc.materials.push_back(toonMaterial);
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    // Places the frames left and right of the centre on every call, and marks their cached 4x4
    // matrices invalid so the draw rebuilds them from LocalWorldMatrix.
    auto draw = [&] {
        MODEL_HANDLE_DATA *m = Data(model);
        Build_SetMatrix(&m->Frames[0].LocalWorldMatrix, Build_Translation(-0.8, 0, 0));
        Build_SetMatrix(&m->Frames[1].LocalWorldMatrix, Build_Translation(0.8, 0, 0));
        for (int f = 0; f < 2; f++)
            m->Frames[f].LocalWorldMatrix44Valid = 0;
        ClearDrawScreen(nullptr);
        EXPECT_EQ(MDL_DrawInstance(m), 0);
        return Screen();
    };
    const std::vector<uint32_t> before = draw();
    // Resetting the screen mode makes the device again.
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    EXPECT_NE(Data(model)->BaseData->TriangleLists[0].D3D9WorkVertices, nullptr)
        << "the work arrays are the base's, in system memory: they outlive the device";
    // The fixture's SetUp runs again on the new device for the draw screen, camera, projection and
    // cleared background. The light is set again after it.
    SetUp();
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    const std::vector<uint32_t> after = draw();
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != 0; }), 1000);
    // The two draws must match exactly, pixel for pixel.
    EXPECT_TRUE(before == after) << "the same picture from the restored textures";
    SetLightDirection(VECTOR{1, -1, 1});
}

TEST_F(D3D9ModelTest, BufferedModelsDrawTheSameAfterTheDeviceIsMadeAgain) {
    // A textured cube and a skinned, bent strip from the shared buffers: the
    // device's re-creation releases them and makes them again from the lists.
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    ModelDesc desc = Build_CubeDesc(1);
    desc.frames[0].noBoxCulling = 1;
    BuildTexture texture;
    texture.colorFile =
        Build_BmpFile(4, 4, [](int x, int y) { return x < 2 ? (y < 2 ? 0xFF0000u : 0x00FF00u) : 0x0000FFu; });
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    const ModelDesc strip = TriangleDesc(MODEL_VERTEX_SKIN4);
    int bases[2], models[2];
    const ModelDesc *descs[2] = {&desc, &strip};
    for (int i = 0; i < 2; i++) {
        bases[i] = Build_ModelBase(*descs[i]);
        ASSERT_GE(bases[i], 0);
        // Buffers are made before each model, so both models draw from them where the device has
        // shaders.
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(bases[i], 0), 0);
        models[i] = Build_Model(bases[i], *descs[i]);
        ASSERT_GE(models[i], 0);
    }
    // Sets the cube's place and both bone poses before every draw, so both pictures use the same
    // poses.
    auto draw = [&] {
        Build_SetMatrix(&Data(models[0])->Frames[0].LocalWorldMatrix, Build_Translation(-0.8, 0.4, 0));
        Data(models[0])->Frames[0].LocalWorldMatrix44Valid = 0;
        Build_SetMatrix(Data(models[1])->Frames[0].BoneMatrices[0], Build_Translation(0.6, -1, 0));
        Build_SetMatrix(Data(models[1])->Frames[0].BoneMatrices[1], Build_Translation(0.6, -0.4, 0));
        ClearDrawScreen(nullptr);
        for (int model : models)
            EXPECT_EQ(MDL_DrawInstance(Data(model)), 0);
        return Screen();
    };
    const std::vector<uint32_t> before = draw();
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    SetUp();
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    // With shaders, the buffers must be ready again right after the reset, before any draw.
    for (int base : bases)
        EXPECT_EQ(MDL_GetModelBaseData(base)->VertexBuffersReady, GRAPHICS.UseShaders ? 1 : 0)
            << "the buffers are made again with the device";
    const std::vector<uint32_t> after = draw();
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != 0; }), 1000);
    // Counts the differing pixels instead of comparing the vectors, so a failure reports how many
    // differ.
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); i++)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 0u) << "the same picture from the buffers made again";
    // With shaders the work arrays stay null; without them they exist.
    for (int base : bases)
        EXPECT_EQ(MDL_GetModelBaseData(base)->TriangleLists[0].D3D9WorkVertices == nullptr,
                  GRAPHICS.UseShaders != 0)
            << "drawn from the buffers where the device has shaders";
    SetLightDirection(VECTOR{1, -1, 1});
}

// A device made again (a new screen mode, or a lost device) takes up the
// lights and the fog the program set: the program sets nothing again, and
// its models draw lit and fogged as before, with the same shaders.
TEST_F(D3D9ModelTest, LightsAndFogOutliveTheDeviceBeingMadeAgain) {
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    SetFogEnable(1);
    // Fog and the light direction are put back on every exit, failed assertions included.
    struct Restore {
        ~Restore() {
            SetFogEnable(0);
            SetLightDirection(VECTOR{1, -1, 1});
        }
    } restore;
    ModelDesc desc = Build_CubeDesc();
    desc.frames[0].noBoxCulling = 1;
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    // Draws once and writes the draw's vertex and pixel keys into keys.
    auto draw = [&](int keys[2]) {
        ClearDrawScreen(nullptr);
        EXPECT_EQ(MDL_DrawInstance(Data(model)), 0);
        keys[0] = D3D9MODELKEYS.VertexKey, keys[1] = D3D9MODELKEYS.PixelKey;
        return Screen();
    };
    int keysBefore[2], keysAfter[2];
    const std::vector<uint32_t> before = draw(keysBefore);
    // 2 + 40 * D3DFOG_LINEAR = 122.
    EXPECT_EQ(keysBefore[0], 2 + 40 * D3DFOG_LINEAR) << "lit, with linear fog";
    EXPECT_EQ(keysBefore[1], 2);
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    // After the reset only the fixture's setup runs, and fog and the light direction are not set
    // again. The keys and the picture must come from what the engine kept.
    SetUp();
    const std::vector<uint32_t> after = draw(keysAfter);
    EXPECT_EQ(keysAfter[0], keysBefore[0]) << "the vertex shader key";
    EXPECT_EQ(keysAfter[1], keysBefore[1]) << "the pixel shader key";
    size_t lit = 0, differing = 0;
    for (size_t i = 0; i < before.size(); i++) {
        // A pixel whose low (blue) byte is above 0x40 counts as lit.
        lit += (before[i] & 0xFF) > 0x40;
        differing += before[i] != after[i];
    }
    EXPECT_GT(lit, 500u) << "faces toward the light";
    EXPECT_EQ(differing, 0u) << "the same picture on the device made again";
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
}

} // namespace

namespace {

// A scene of several kinds at once: a textured cube, a toon cube with its
// outline, a red cube at half opacity in front of them (blended over what is
// behind it), a strip bent by four-bone skinning below them and a textured
// one bent by eight-bone skinning above.
std::vector<uint32_t> DrawRichScene() {
    // Sets all the state it relies on by itself, since it runs in a child process on whichever
    // device the parent chose.
    SetDrawScreen(DX_SCREEN_BACK);
    SetCameraPositionAndTargetAndUpVec(VECTOR{0, 0, -5}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
    GRAPHICS.ProjectionNear = 0.5;
    GRAPHICS.ProjectionFar = 100;
    Graphics_Camera_RefreshProjectionMatrix();
    SetLightingEnable(1);
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.5f, -0.3f, 0.8f});
    SetLightDifColor(COLOR_F{1, 1, 1, 1});
    SetLightSpcColor(COLOR_F{0, 0, 0, 0});
    SetLightAmbColor(COLOR_F{0, 0, 0, 0});
    SetGlobalAmbientLight(COLOR_F{0.1f, 0.1f, 0.1f, 0});
    // The background (0, 0, 40) reads as 40 in 0xRRGGBB, the value the comparison treats as
    // uncovered.
    SetBackgroundColor(0, 0, 40);
    ClearDrawScreen(nullptr);

    // Three frames, each a copy of the cube's first, for the textured, toon and glass meshes.
    ModelDesc desc = Build_CubeDesc(1);
    for (int f = 0; f < 2; f++)
        desc.frames.push_back(desc.frames[0]);
    for (BuildFrame &f : desc.frames)
        f.noBoxCulling = 1;
    BuildTexture texture;
    texture.colorFile =
        Build_BmpFile(4, 4, [](int x, int y) { return ((x + y) % 2) ? 0xF0C040u : 0x3070E0u; });
    desc.textures.push_back(texture);
    desc.materials[0].diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    const float ambient[4] = {1, 1, 1, 1};
    std::memcpy(desc.materials[0].ambient, ambient, sizeof ambient);
    BuildMaterial toon;
    toon.type = 1;
    const float green[4] = {0.4f, 1.0f, 0.5f, 1};
    std::memcpy(toon.diffuse, green, sizeof green);
    toon.outlineWidth = 0.06f;
    BuildMaterial glass;
    const float red[4] = {1, 0.2f, 0.2f, 1};
    std::memcpy(glass.diffuse, red, sizeof red);
    std::memcpy(glass.ambient, ambient, sizeof ambient);
    // blendParam 128 gives the half opacity.
    glass.blendParam = 128;
    desc.materials.push_back(toon);
    desc.materials.push_back(glass);
    // The meshes for frames 1 and 2 copy mesh 0 and take material 1 (toon, with the outline) or
    // material 2 (glass).
    for (int f = 1; f < 3; f++) {
        BuildMesh mesh = desc.meshes[0];
        mesh.frame = f;
        mesh.material = f;
        if (f == 1) mesh.lists[0].outline = mesh.lists[0].indices;
        desc.meshes.push_back(mesh);
    }
    const int base = Build_ModelBase(desc);
    // The model is built only when the base and its buffers were made. Otherwise model is -1, and
    // the function returns an empty picture, which the caller's assertion reports.
    const int model =
        base >= 0 && MDL_Hardware_CreateVertexBuffers(base, 0) == 0 ? Build_Model(base, desc) : -1;
    EXPECT_GE(model, 0);
    if (model < 0) return {};
    MODEL_HANDLE_DATA *m = MDL_GetModelData(model);
    // A world matrix placed at (x, y, z), turned by degrees about the y axis and scaled: cos and
    // sin times scale fill the x and z rows, and scale fills the y axis.
    auto turn = [](double degrees, double x, double y, double z, double scale) {
        const double a = degrees * 3.14159265358979 / 180, c = std::cos(a) * scale, s = std::sin(a) * scale;
        MATRIX_3X4_D w = Build_Translation(x, y, z);
        w.m[0][0] = c, w.m[0][2] = s, w.m[2][0] = -s, w.m[2][2] = c, w.m[1][1] = scale;
        return w;
    };
    Build_SetMatrix(&m->Frames[0].LocalWorldMatrix, turn(30, -1.2, 0.5, 0, 1));
    Build_SetMatrix(&m->Frames[1].LocalWorldMatrix, turn(-25, 1.2, 0.5, 0, 1));
    // The glass cube sits at z -1.2, nearer the camera at -5 than the others, at 0.8 of their
    // size.
    Build_SetMatrix(&m->Frames[2].LocalWorldMatrix, turn(0, 0.3, -0.2, -1.2, 0.8));
    EXPECT_EQ(MDL_DrawInstance(m), 0);

    // The skinned strip below them, its right half lifted by its second bone.
    ModelDesc strip;
    BuildFrame frame;
    frame.boneCount = 2;
    frame.noBoxCulling = 1;
    MODELBASE_NORMAL n{};
    n.Normal = {0, 0, -1};
    frame.normals = {n};
    BuildMesh mesh;
    BuildList list;
    list.vertexType = MODEL_VERTEX_SKIN4;
    list.palette = {0, 1};
    // Two rows of five vertices: x runs from -1.2 to 1.2 in steps of 0.6, at y -1.6 and -1.1.
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 5; col++) {
            frame.positions.push_back({col * 0.6f - 1.2f, row * 0.5f - 1.6f, 0});
            BuildVertex v;
            v.position = (int)frame.positions.size() - 1;
            mesh.vertices.push_back(v);
            list.vertices.push_back(v.position);
            BuildSkin skin;
            // The weights shift from bone 0 to bone 1 across the columns: column 2 gets 0.5 on
            // each, column 4 only bone 1.
            const float right = col / 4.0f;
            skin.bones[0] = 0, skin.weights[0] = 1 - right, skin.bones[1] = 1, skin.weights[1] = right;
            list.skin.push_back(skin);
        }
    // Each column pair makes a quad from the two rows, which are five vertices apart: column 0
    // gives the triangles 0, 5, 1 and 1, 5, 6.
    for (int col = 0; col < 4; col++) {
        const uint16_t a = (uint16_t)col, b = (uint16_t)(col + 1), c = (uint16_t)(col + 5),
                       d = (uint16_t)(col + 6);
        list.indices.insert(list.indices.end(), {a, c, b, b, c, d});
    }
    mesh.lists.push_back(list);
    strip.frames.push_back(frame);
    strip.meshes.push_back(mesh);
    BuildMaterial orange;
    const float colour[4] = {1, 0.6f, 0.1f, 1};
    std::memcpy(orange.diffuse, colour, sizeof colour);
    strip.materials.push_back(orange);
    const int stripBase = Build_ModelBase(strip);
    const int stripModel = stripBase >= 0 && MDL_Hardware_CreateVertexBuffers(stripBase, 0) == 0
                               ? Build_Model(stripBase, strip)
                               : -1;
    EXPECT_GE(stripModel, 0);
    if (stripModel < 0) return {};
    // Bone 1 moves up by 0.4, lifting the right end by 0.4 and the middle by 0.2.
    Build_SetMatrix(MDL_GetModelData(stripModel)->Frames[0].BoneMatrices[1], Build_Translation(0, 0.4, 0));
    EXPECT_EQ(MDL_DrawInstance(MDL_GetModelData(stripModel)), 0);

    // Above them a textured strip of eight-bone vertices, the first bone's
    // weight in the first group of four and the second bone's in the second,
    // with two texture-coordinate sets and a second diffuse layer: its right
    // half sinks with the second bone.
    ModelDesc eight;
    BuildFrame eightFrame = frame;
    eightFrame.positions.clear();
    BuildMesh eightMesh;
    eightMesh.uvSets = 2;
    BuildList eightList;
    eightList.vertexType = MODEL_VERTEX_SKIN8;
    eightList.palette = {0, 1};
    eightList.indices = list.indices;
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 5; col++) {
            // The same grid at y 1.2 and 1.7. Both coordinate sets take u across the columns and v
            // down the rows.
            eightFrame.positions.push_back({col * 0.6f - 1.2f, row * 0.5f + 1.2f, 0});
            BuildVertex v;
            v.position = (int)eightFrame.positions.size() - 1;
            for (int k = 0; k < 2; k++)
                v.uv[k][0] = col / 4.0f, v.uv[k][1] = (float)row;
            eightMesh.vertices.push_back(v);
            eightList.vertices.push_back(v.position);
            BuildSkin skin;
            const float right = col / 4.0f;
            for (int k = 0; k < 8; k++)
                skin.bones[k] = k / 4, skin.weights[k] = (k < 4 ? 1 - right : right) / 4;
            eightList.skin.push_back(skin);
        }
    eightMesh.lists.push_back(eightList);
    eight.frames.push_back(eightFrame);
    eight.meshes.push_back(eightMesh);
    BuildTexture stripes, shade;
    stripes.colorFile = Build_BmpFile(4, 1, [](int x, int) { return x % 2 ? 0xE0E0E0u : 0x40C0F0u; });
    shade.colorFile = Build_BmpFile(1, 4, [](int, int y) { return y < 2 ? 0xFFFFFFu : 0xFF8080u; });
    eight.textures = {stripes, shade};
    BuildMaterial layered;
    std::memcpy(layered.ambient, ambient, sizeof ambient);
    layered.diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}, MODEL_MATERIAL_LAYER{1, 2}};
    layered.secondLayerBlendType = 2; // multiplied, as the layer says
    eight.materials.push_back(layered);
    const int eightBase = Build_ModelBase(eight);
    const int eightModel = eightBase >= 0 && MDL_Hardware_CreateVertexBuffers(eightBase, 0) == 0
                               ? Build_Model(eightBase, eight)
                               : -1;
    EXPECT_GE(eightModel, 0);
    if (eightModel < 0) return {};
    // Bone 1 moves down by 0.4.
    Build_SetMatrix(MDL_GetModelData(eightModel)->Frames[0].BoneMatrices[1], Build_Translation(0, -0.4, 0));
    EXPECT_EQ(MDL_DrawInstance(MDL_GetModelData(eightModel)), 0);
    // Direct3D 9 with shaders draws the list with them, not on the processor.
    if (GraphicsApiKind == 1 && GRAPHICS.UseShaders) {
        EXPECT_NE(D3D9STATE.VertexShader, nullptr) << "the eight-bone list on the shader path";
    }

    // The same readback as the fixture's Screen, with the top byte cleared.
    std::vector<uint32_t> pixels((size_t)ModelTest::kWidth * ModelTest::kHeight);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, ModelTest::kWidth, ModelTest::kHeight, pixels.data(),
                                   ModelTest::kWidth * 4),
              0);
    for (uint32_t &p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// Fixture for the comparison across devices. Its setup skips on no API, since the child runs on
// whichever device it is given.
class PathAgreementTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        MDL_SetHardwareOverride(nullptr);
    }
};

// Run in a child with the device the parent chooses; writes the scene.
TEST_F(PathAgreementTest, DISABLED_DrawRichScene) {
    const char *out = std::getenv("DERAV_MODEL_SCENE_OUT");
    ASSERT_NE(out, nullptr);
    const std::vector<uint32_t> pixels = DrawRichScene();
    ASSERT_FALSE(pixels.empty());
    ASSERT_TRUE(EngineChild_WriteFile(out, pixels));
}

TEST_F(PathAgreementTest, Direct3D9DrawsTheSceneAsDirect3D11DoesWithinATolerance) {
    // Runs only when Direct3D9Run() is empty and the engine is on Direct3D 11.
    if (!Direct3D9Run().empty()) GTEST_SKIP() << "compared once, from the suite's first run";
    if (GraphicsApiKind != 2) GTEST_SKIP() << "the engine runs without Direct3D 11";
    const std::string dir = EngineChild_MakeDir();
    struct Run {
        const char *name, *d3d9;
        std::vector<uint32_t> pixels;
    } runs[] = {{"Direct3D 11", "", {}}, {"Direct3D 9", "1", {}}, {"Direct3D 9 fixed function", "ff", {}}};
    for (Run &r : runs) {
        // The files are scene-11.bin, scene-1.bin and scene-ff.bin in the child directory.
        const std::string file = dir + "/scene-" + (r.d3d9[0] ? r.d3d9 : "11") + ".bin";
        ASSERT_EQ(
            EngineChild_Run("PathAgreementTest.DISABLED_DrawRichScene",
                            {std::string("DERAV_TEST_D3D9=") + r.d3d9, "DERAV_MODEL_SCENE_OUT=" + file}),
            0)
            << r.name;
        r.pixels = EngineChild_ReadFile(file);
        ASSERT_EQ(r.pixels.size(), (size_t)kWidth * kHeight) << r.name;
        // When DERAV_MODEL_SHOTS names a folder, each picture is also written there as a bitmap. A
        // file that cannot be opened is skipped.
        if (const char *shots = std::getenv("DERAV_MODEL_SHOTS")) {
            const std::vector<uint8_t> bmp = Build_BmpFile(
                kWidth, kHeight, [&](int x, int y) { return r.pixels[(size_t)y * kWidth + x]; });
            if (FILE *f = std::fopen((std::string(shots) + "/scene " + r.name + ".bmp").c_str(), "wb")) {
                std::fwrite(bmp.data(), 1, bmp.size(), f);
                std::fclose(f);
            }
        }
    }
    EngineChild_RemoveDir(dir);
    const std::vector<uint32_t> &reference = runs[0].pixels;
    // Pixels other than the background value 40 count as covered, and more than an eighth of the
    // screen must be.
    const size_t covered =
        (size_t)std::count_if(reference.begin(), reference.end(), [](uint32_t p) { return p != 40; });
    EXPECT_GT(covered, (size_t)kWidth * kHeight / 8) << "the scene covers the screen";
    for (int i = 1; i < 3; i++) {
        // Per-vertex lighting is interpolated alike, but Direct3D 9 puts
        // pixel centres on whole coordinates: edges may fall a pixel apart,
        // so a pixel agrees when one of its neighbours in the reference does.
        auto close = [](uint32_t a, uint32_t b) {
            for (int shift : {0, 8, 16})
                if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 24) return false;
            return true;
        };
        size_t far = 0;
        // Each pixel of the Direct3D 9 picture is matched against its 3 by 3 neighbourhood in the
        // reference, clipped at the screen's edges. far counts the pixels with no match.
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; dy++)
                    for (int dx = -1; dx <= 1 && !found; dx++) {
                        const int nx = x + dx, ny = y + dy;
                        found = nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight &&
                                close(runs[i].pixels[(size_t)y * kWidth + x],
                                      reference[(size_t)ny * kWidth + nx]);
                    }
                far += !found;
            }
        // Fewer than one in 25 of the covered count may be far: a scene covering 20000 pixels
        // allows at most 799.
        EXPECT_LT(far, covered / 25) << runs[i].name << ": " << far << " of " << covered
                                     << " pixels differ by more than 24 from every neighbour";
    }
}

} // namespace
