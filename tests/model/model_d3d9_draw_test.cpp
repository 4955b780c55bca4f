// What the Direct3D 9 model back end computes on the processor: the colour
// function of its software lighting, the skinned positions it leaves in a
// list's work array, and pictures that survive a re-creation of the device.
#include "model_fixture.h"

#include "model/model_d3d9.h"

#include <algorithm>
#include <cstring>

namespace {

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
    for (const Case &c : cases) {
        float r, g, b;
        MDL_D3D9_RGBToMaxBrightness(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        EXPECT_NEAR(r, c.out[0], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(g, c.out[1], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(b, c.out[2], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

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
        Graphics_Camera_RefreshProjectionMatrix();
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
    }
    void TearDown() override {
        ModelTest::TearDown();
        SetDrawScreen(DX_SCREEN_BACK);
    }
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

TEST_F(D3D9ModelTest, SkinnedPositionsInTheWorkArrayFollowTheirWeights) {
    for (int kind : {MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN_CPU}) {
        const ModelDesc desc = TriangleDesc(kind);
        const int base = Build_ModelBase(desc);
        ASSERT_GE(base, 0);
        const int model = Build_Model(base, desc);
        ASSERT_GE(model, 0);
        MODEL_HANDLE_DATA *m = Data(model);
        Build_SetMatrix(m->Frames[0].BoneMatrices[1], Build_Translation(0, 0.6, 0));
        ASSERT_EQ(MDL_DrawInstance(m), 0);
        const MODELBASE_TRIANGLE_LIST &list = m->BaseData->TriangleLists[0];
        ASSERT_NE(list.D3D9WorkVertices, nullptr) << kind;
        const float expected[3][3] = {{-1, 0, 0}, {0, 1.3f, 0}, {1, 0.6f, 0}};
        for (int v = 0; v < 3; v++) {
            float p[6];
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

TEST_F(D3D9ModelTest, ToonWithoutLightsTakesTheAmbientAndItsBaseColour) {
    SetLightEnable(0);
    SetGlobalAmbientLight(COLOR_F{0.25f, 0.5f, 0.75f, 0});
    ModelDesc desc = Build_CubeDesc();
    desc.materials[0].type = 1;
    const float ambient[4] = {1, 1, 1, 1};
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
    std::memcpy(colour, w + 24, 4);
    // No light: the brightness of the ramp is the largest ambient channel,
    // the colour the material's (white for black in the hue function).
    EXPECT_EQ(colour[2], (uint8_t)(0.4f * 255)) << "red";
    EXPECT_EQ(colour[1], (uint8_t)(0.2f * 255)) << "green";
    EXPECT_EQ(colour[0], (uint8_t)(0.1f * 255)) << "blue";
    float set1[2], set2[2];
    std::memcpy(set1, w + 48, 8);
    std::memcpy(set2, w + 64, 8);
    EXPECT_NEAR(set1[0], 0.75f, 1.0f / 255) << "the largest ambient channel, as the device keeps it in bytes";
    EXPECT_NEAR(set2[0], 0.0f, 1e-6) << "no specular";
    SetGlobalAmbientLight(COLOR_F{0, 0, 0, 0});
    SetLightEnable(1);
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
    desc.meshes[0].lists[0].outline = desc.meshes[0].lists[0].indices;
    desc.materials[0].outlineWidth = 0.05f;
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
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    EXPECT_NE(Data(model)->BaseData->TriangleLists[0].D3D9WorkVertices, nullptr)
        << "the work arrays are the base's, in system memory: they outlive the device";
    SetUp();
    SetLightEnable(1);
    SetLightDirection(VECTOR{-0.6f, 0, 0.8f});
    const std::vector<uint32_t> after = draw();
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != 0; }), 1000);
    EXPECT_TRUE(before == after) << "the same picture from the restored textures";
    SetLightDirection(VECTOR{1, -1, 1});
}

} // namespace
