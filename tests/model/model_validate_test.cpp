// Counts and indices out of range are refused when a base is set up, with a
// log line, so that the draw and buffer code never index past an array.
#include "model_fixture.h"

namespace {

// A frame with two bones, one mesh of four vertices and one list of the
// given kind.
ModelDesc SkinnedDesc(int kind) {
    ModelDesc d;
    BuildFrame frame;
    // Two bones, so palette entries may only be 0 or 1.
    frame.boneCount = 2;
    frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    frame.normals.resize(1);
    d.frames.push_back(frame);
    BuildMesh mesh;
    mesh.uvSets = 2;
    mesh.vertices.resize(4);
    for (int i = 0; i < 4; i++)
        mesh.vertices[i].position = i;
    BuildList list;
    list.vertexType = kind;
    list.vertices = {0, 1, 2, 3};
    // Two triangles over list vertices 0 to 3: six indices, a multiple of three.
    list.indices = {0, 1, 2, 2, 1, 3};
    list.outline = {0, 2, 1};
    // Rigid lists get no palette and no skin weights.
    if (kind != MODEL_VERTEX_RIGID) {
        list.palette = {1, 0};
        list.skin.resize(4);
        // Only vertex 3 weighs two bones, palette slots 1 and 0, at half each; the damage cases
        // edit these slots.
        list.skin[3].bones[0] = 1;
        list.skin[3].bones[1] = 0;
        list.skin[3].weights[0] = 0.5f;
        list.skin[3].weights[1] = 0.5f;
    }
    mesh.lists.push_back(list);
    d.meshes.push_back(mesh);
    d.materials.resize(1);
    // One shape vertex aimed at mesh vertex 3, the last of the four.
    d.shapeMeshes.push_back({0, {{3, {0, 0, 1}, {0, 0, 0}}}});
    return d;
}

struct Corruption {
    const char *name;
    int kind;
    // Turns a valid desc built with 'kind' into one that must be refused.
    std::function<void(ModelDesc &)> damage;
};

class ValidateTest : public ModelTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(ValidateTest, DamagedBaseIsRefusedAndFreed) {
    const Corruption &c = GetParam();
    ModelDesc good = SkinnedDesc(c.kind);
    const int base = Build_ModelBase(good);
    // The same desc undamaged must build, so a refusal below comes from the damage alone.
    EXPECT_GE(base, 0) << "the undamaged base of kind " << c.kind;
    if (base >= 0) Handle_Delete(base);

    ModelDesc bad = SkinnedDesc(c.kind);
    c.damage(bad);
    // The refused build must leave no allocation behind.
    const int allocs = Memory_GetAllocCount();
    EXPECT_EQ(Build_ModelBase(bad), -1) << c.name;
    EXPECT_EQ(Memory_GetAllocCount(), allocs);
    EXPECT_NE(LogText().find("MDL_ValidateModelBase"), std::string::npos);
}

// Worked limits: list index 4 or mesh vertex 4 when there are four vertices (0 to 3); five
// indices, which do not make whole triangles; palette entry 2 when the frame has two bones; 55
// palette entries against 54; skin slot 2 when the palette has two entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTest,
    ::testing::Values(
        Corruption{"NineTextureSets", 0, [](ModelDesc &d) { d.meshes[0].uvSets = 9; }},
        Corruption{"IndexBeyondList", 0, [](ModelDesc &d) { d.meshes[0].lists[0].indices[4] = 4; }},
        Corruption{"IndexCountNotTriangles", 0,
                   [](ModelDesc &d) { d.meshes[0].lists[0].indices.pop_back(); }},
        Corruption{"OutlineIndexBeyondList", 0, [](ModelDesc &d) { d.meshes[0].lists[0].outline[1] = 9; }},
        Corruption{"ListVertexBeyondMesh", 0, [](ModelDesc &d) { d.meshes[0].lists[0].vertices[2] = 4; }},
        Corruption{"ShapeVertexBeyondMesh", 0,
                   [](ModelDesc &d) { d.shapeMeshes[0].vertices[0].TargetVertex = 4; }},
        Corruption{"SecondLayerBlendType", 0, [](ModelDesc &d) { d.materials[0].secondLayerBlendType = 4; }},
        Corruption{"NormalMapBeyondTextures", 0,
                   [](ModelDesc &d) {
                       // The desc has no textures, so texture 0 is out of range once the normal
                       // map is used.
                       d.materials[0].useNormalMap = 1;
                       d.materials[0].normalMapTexture = 0;
                   }},
        Corruption{"PaletteBeyondFrameBones", 1, [](ModelDesc &d) { d.meshes[0].lists[0].palette[0] = 2; }},
        Corruption{"PaletteAbove54", 1, [](ModelDesc &d) { d.meshes[0].lists[0].palette.resize(55, 0); }},
        Corruption{"FourBoneIndexBeyondPalette", 1,
                   [](ModelDesc &d) { d.meshes[0].lists[0].skin[3].bones[1] = 2; }},
        Corruption{"EightBoneIndexBeyondPalette", 2,
                   [](ModelDesc &d) {
                       // The weight is set too, since a bone with zero weight is not checked as a
                       // reference.
                       d.meshes[0].lists[0].skin[2].bones[6] = 5;
                       d.meshes[0].lists[0].skin[2].weights[6] = 0.25f;
                   }},
        Corruption{"CpuSkinBoneBeyondFrame", 3,
                   [](ModelDesc &d) { d.meshes[0].lists[0].skin[3].bones[1] = 2; }},
        Corruption{"BatchedPaletteAbove54", 1,
                   [](ModelDesc &d) {
                       // 28 copies of the two-entry palette make 56 entries, over 54.
                       d.useInstanceBatching = 1;
                       d.meshes[0].lists[0].batchCopies = 28;
                   }},
        Corruption{"BatchedVerticesAbove65536", 0,
                   [](ModelDesc &d) {
                       // 16385 copies of four vertices make 65540, over 65536.
                       d.useInstanceBatching = 1;
                       d.meshes[0].lists[0].batchCopies = 16385;
                   }}),
    [](const ::testing::TestParamInfo<Corruption> &info) { return info.param.name; });

TEST_F(ModelTest, BonesWithoutWeightAreNotBoneReferences) {
    ModelDesc d = SkinnedDesc(MODEL_VERTEX_SKIN4);
    // Slot 3 of vertex 3 has weight 0, so bone 200, past the palette, is ignored.
    d.meshes[0].lists[0].skin[3].bones[3] = 200; // weight 0
    EXPECT_GE(Build_ModelBase(d), 0);
}

} // namespace

namespace {

// A chain of frames, each the child of the one before, with a mesh at the end.
ModelDesc ChainDesc(int frames) {
    ModelDesc d;
    d.materials.resize(1);
    for (int f = 0; f < frames; f++) {
        BuildFrame frame;
        // Frame 0 gets parent -1, the root; frame f hangs under f - 1, so frame n - 1 is n - 1
        // levels down.
        frame.parent = f - 1;
        d.frames.push_back(frame);
    }
    // Only the deepest frame holds positions, and the mesh sits on it.
    d.frames.back().positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.frames.back().normals.resize(1);
    BuildMesh mesh;
    mesh.frame = frames - 1;
    mesh.vertices.resize(3);
    for (int i = 0; i < 3; i++)
        mesh.vertices[i].position = i;
    mesh.lists.push_back(BuildList{});
    mesh.lists[0].vertices = {0, 1, 2};
    mesh.lists[0].indices = {0, 1, 2};
    d.meshes.push_back(mesh);
    return d;
}

TEST_F(ModelTest, FrameTreeDeeperThan1023LevelsIsRefused) {
    const ModelDesc deepest = ChainDesc(1024); // the last frame 1023 levels down
    const int model = Build_Model(Build_ModelBase(deepest), deepest);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    m->OpacityRate = 0.5f;
    // The mesh's draw values come through its frame chain; getting the model's OpacityRate of 0.5
    // shows that all 1023 levels are walked.
    MDL_RefreshDrawValues(nullptr, &m->Meshes[0]);
    EXPECT_FLOAT_EQ(m->Meshes[0].OpacityRate, 0.5f) << "the walk reaches the deepest frame";

    const ModelDesc tooDeep = ChainDesc(1025);
    const int base = Build_ModelBase(tooDeep);
    // The base itself is accepted; the depth is refused only when an instance is built.
    ASSERT_GE(base, 0);
    const int allocs = Memory_GetAllocCount();
    EXPECT_EQ(Build_Model(base, tooDeep), -1);
    EXPECT_EQ(Memory_GetAllocCount(), allocs);
    EXPECT_EQ(MDL_GetModelBaseData(base)->RefCount, 1) << "the refused instance took no reference";
    EXPECT_NE(LogText().find("frame tree deeper than 1023"), std::string::npos);
}

} // namespace
