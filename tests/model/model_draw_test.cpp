// The draw driver: which meshes the back end gets, in which order, between
// one begin and one end; the semi-transparency decision; frame culling by
// box; the shared work buffer.
#include "model_fixture.h"

#include <cmath>
#include <limits>

namespace {

// One frame per entry of meshesPerFrame, top-level siblings, each mesh one
// triangle with its own material (material i for mesh i unless given).
ModelDesc MeshesDesc(const std::vector<int> &meshesPerFrame, std::vector<int> materials = {}) {
    ModelDesc d;
    // mesh counts meshes across all frames, so it is both the default material index and the index
    // into a given materials vector, which must then hold one entry per mesh in total.
    int mesh = 0;
    for (size_t f = 0; f < meshesPerFrame.size(); f++) {
        BuildFrame frame;
        // Every frame gets the same three positions; each mesh vertex i points at position i,
        // forming one triangle.
        frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        frame.normals.resize(1);
        d.frames.push_back(frame);
        for (int k = 0; k < meshesPerFrame[f]; k++, mesh++) {
            BuildMesh m;
            m.frame = (int)f;
            m.material = materials.empty() ? mesh : materials[mesh];
            m.vertices.resize(3);
            for (int i = 0; i < 3; i++)
                m.vertices[i].position = i;
            BuildList list;
            list.vertices = {0, 1, 2};
            list.indices = {0, 1, 2};
            m.lists.push_back(list);
            d.meshes.push_back(m);
        }
    }
    // The material count is the highest material index plus one, so unused indices in between
    // still get entries. For materials {2, 0, 1, 0, 2} this gives 3; with no meshes it gives 0.
    int materialCount = 0;
    for (const BuildMesh &m : d.meshes)
        materialCount = std::max(materialCount, m.material + 1);
    d.materials.resize(materialCount);
    return d;
}

class DrawDriverTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The camera sits at z = -100 looking at the origin, so a unit box at the origin is in
        // view and one moved 10000 along x is not.
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 0, -100}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
    }
    void TearDown() override {
        // Draw mode and shadow-map flag are process-wide, so they are reset here to keep them from
        // leaking into later tests.
        MODELSYS.DrawListMode = 0;
        GRAPHICS.ShadowMapDrawFlag = 0;
        ModelTest::TearDown();
    }
    int Make(const ModelDesc &desc) {
        // The ModelBase handle is kept so tests can pass it where a model handle is expected.
        base_ = Build_ModelBase(desc);
        const int model = Build_Model(base_, desc);
        EXPECT_GE(model, 0);
        return model;
    }
    // Clears the call log, draws once, and checks the draw returned 0, was bracketed by exactly
    // one Begin first and one End last, and drew each mesh as a whole (handle -1). It returns the
    // meshes the fixture records as drawn.
    std::vector<int> Draw(int model) {
        Calls().clear();
        EXPECT_EQ(MDL_DrawInstance(Data(model)), 0);
        EXPECT_EQ(Calls().front().name, "BeginModelDraw");
        EXPECT_EQ(Calls().back().name, "EndModelDraw");
        for (const HardwareCall &c : Calls()) {
            if (c.name == "DrawMesh") {
                EXPECT_EQ(c.handle, -1) << "every list of the mesh";
            }
        }
        return DrawnMeshes(Data(model));
    }
    int base_ = -1;
};

// Meshes 0 and 3 opaque, 1 and 4 semi-transparent, 2 semi-transparent and
// drawn last: opaque first, then the first semi-transparent list, then the
// second, each in frame and mesh order.
TEST_F(DrawDriverTest, ListModesChooseAndOrderTheLists) {
    // Frame 0 holds meshes 0 and 1, frame 1 holds meshes 2, 3 and 4, with materials 0 to 4.
    ModelDesc desc = MeshesDesc({2, 3});
    for (int i : {1, 2, 4})
        desc.materials[i].blendParam = 128;
    desc.meshes[2].semiTransDrawLast = 1;
    const int model = Make(desc);
    const struct {
        int mode;
        std::vector<int> drawn;
    } cases[] = {{0, {0, 3, 1, 4, 2}}, {1, {1, 4, 2}}, {2, {0, 3}}};
    for (const auto &c : cases) {
        MODELSYS.DrawListMode = c.mode;
        EXPECT_EQ(Draw(model), c.drawn) << "mode " << c.mode;
    }
}

TEST_F(DrawDriverTest, SortByMaterialIsStableAndTakesSemiTransparentMeshesAlong) {
    // Sorting is stable by material: material 0 gives meshes 1, 3, material 1 gives mesh 2,
    // material 2 gives meshes 0, 4, hence {1, 3, 2, 0, 4}.
    ModelDesc desc = MeshesDesc({2, 1, 2}, {2, 0, 1, 0, 2});
    desc.sortMeshesByMaterial = 1;
    desc.materials[1].blendParam = 100; // mesh 2, semi-transparent, still in the one list
    const int model = Make(desc);
    EXPECT_EQ(Draw(model), (std::vector<int>{1, 3, 2, 0, 4}));
    // With sorting every mesh lands in the opaque list, so the semi-transparent-only mode draws
    // nothing.
    MODELSYS.DrawListMode = 1;
    EXPECT_EQ(Draw(model), std::vector<int>{}) << "the one list is the opaque list";
}

TEST_F(DrawDriverTest, ModelWithoutMeshesStillBeginsAndEnds) {
    // Two frames and no meshes, which also means zero materials.
    ModelDesc desc = MeshesDesc({0, 0});
    const int model = Make(desc);
    EXPECT_EQ(Draw(model), std::vector<int>{});
    // Only BeginModelDraw and EndModelDraw are logged.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(DrawDriverTest, InvisibleMeshesAndFramesAreSkipped) {
    const int model = Make(MeshesDesc({2, 2}));
    MODEL_HANDLE_DATA *m = Data(model);
    // Mesh 1 is hidden in frame 0, and hiding frame 1 drops its meshes 2 and 3 even though they
    // stay visible, leaving only mesh 0.
    m->Meshes[1].Visible = 0;
    m->Frames[1].Visible = 0;
    EXPECT_EQ(Draw(model), std::vector<int>{0});
}

TEST_F(DrawDriverTest, ShapesAreRefreshedBeforeTheDraw) {
    ModelDesc desc = MeshesDesc({1});
    desc.meshes[0].useShape = 1;
    desc.frames[0].shapeCount = 1;
    desc.shapeMeshes.push_back({0, {{1, {0, 1, 0}, {0, 0, 0}}}});
    const int model = Make(desc);
    Calls().clear();
    MDL_DrawInstance(Data(model));
    // The shape refresh for this model comes first, ahead of BeginModelDraw, then the draw's own
    // three calls follow.
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[0].name, "RefreshShapeVertices");
    EXPECT_EQ(Calls()[0].handle, model);
    EXPECT_EQ(Calls()[1].name, "BeginModelDraw");
}

struct CullCase {
    const char *name;
    float box0[3], box1[3];
    double x; // frame translation
    // Each of these flags, when set, keeps the frame drawn even when its box is out of view.
    int batching, shadowMap, noBoxCulling;
    bool drawn;
};

class CullTest : public DrawDriverTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullTest, FrameIsCulledOnlyWhenItsBoxIsOutside) {
    const CullCase &c = GetParam();
    ModelDesc desc = MeshesDesc({1});
    for (int k = 0; k < 3; k++) {
        desc.frames[0].box0[k] = c.box0[k];
        desc.frames[0].box1[k] = c.box1[k];
    }
    desc.frames[0].noBoxCulling = c.noBoxCulling;
    desc.useInstanceBatching = c.batching;
    const int model = Make(desc);
    // The frame is moved along x after the build so culling sees the translated box.
    Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, Build_Translation(c.x, 0, 0));
    GRAPHICS.ShadowMapDrawFlag = c.shadowMap;
    for (int precision : {0, 1}) {
        GRAPHICS.ModelMatrixDoublePrecision = precision;
        // The translation is written again after each precision switch so both passes test culling
        // with the same placement.
        Build_SetMatrix(&Data(model)->Frames[0].LocalWorldMatrix, Build_Translation(c.x, 0, 0));
        EXPECT_EQ(Draw(model).size(), c.drawn ? 1u : 0u) << c.name << " precision " << precision;
    }
    // Precision is global state and goes back to 0 for later tests.
    GRAPHICS.ModelMatrixDoublePrecision = 0;
}

// BoxReachesIntoView: x from -10001 to -9990 shifted by 10000 becomes -1 to 10, which overlaps the
// view, so it is drawn. The swapped-corner cases show corner order does not change the result.
INSTANTIATE_TEST_SUITE_P(
    Boxes, CullTest,
    ::testing::Values(CullCase{"InView", {-1, -1, -1}, {1, 1, 1}, 0, 0, 0, 0, true},
                      CullCase{"MovedOut", {-1, -1, -1}, {1, 1, 1}, 10000, 0, 0, 0, false},
                      CullCase{"MovedOutCornersSwapped", {1, 1, 1}, {-1, -1, -1}, 10000, 0, 0, 0, false},
                      CullCase{"InViewCornersSwapped", {1, 1, 1}, {-1, -1, -1}, 0, 0, 0, 0, true},
                      CullCase{"BoxReachesIntoView", {-10001, -1, -1}, {-9990, 1, 1}, 10000, 0, 0, 0, true},
                      CullCase{"BatchedNeverCulled", {-1, -1, -1}, {1, 1, 1}, 10000, 1, 0, 0, true},
                      CullCase{"ShadowMapNeverCulled", {-1, -1, -1}, {1, 1, 1}, 10000, 0, 1, 0, true},
                      CullCase{"NoBoxCulling", {-1, -1, -1}, {1, 1, 1}, 10000, 0, 0, 1, true}),
    [](const ::testing::TestParamInfo<CullCase> &info) { return info.param.name; });

TEST_F(DrawDriverTest, WorkBufferOnlyGrows) {
    // Drawing the 10-mesh model first sizes the shared buffer to 10 entries.
    const int big = Make(MeshesDesc({10}));
    const int small = Make(MeshesDesc({4}));
    Draw(big);
    MODEL_MESH **buffer = MODELSYS.WorkBuffer;
    EXPECT_EQ(MODELSYS.WorkBufferCapacity, 10);
    EXPECT_EQ(Draw(small).size(), 4u);
    // The smaller draw fits, so the same buffer is reused rather than replaced or shrunk.
    EXPECT_EQ(MODELSYS.WorkBuffer, buffer);
    EXPECT_EQ(MODELSYS.WorkBufferCapacity, 10);
    EXPECT_EQ(Draw(big).size(), 10u);
}

TEST_F(DrawDriverTest, DrawEmptiesTheInstanceQueueAndFlushTakesThePendingModel) {
    const int model = Make(MeshesDesc({1}));
    // A pending model with queued instances: flushing must draw it once and reset both the queue
    // count and the pending pointer.
    Data(model)->BatchInstanceCount = 3;
    MODELSYS.PendingDrawModel = Data(model);
    Calls().clear();
    EXPECT_EQ(MDL_FlushDeferredModelDraw(), 0);
    EXPECT_EQ(MODELSYS.PendingDrawModel, nullptr);
    EXPECT_EQ(CountCalls("DrawMesh"), 1);
    EXPECT_EQ(Data(model)->BatchInstanceCount, 0);
    Calls().clear();
    // A second flush finds nothing pending and makes no backend calls.
    EXPECT_EQ(MDL_FlushDeferredModelDraw(), 0);
    EXPECT_TRUE(Calls().empty()) << "nothing pending";

    // A pending model that is deleted is no longer pending.
    MODELSYS.PendingDrawModel = Data(model);
    // Deleting the handle of the pending model clears the pending pointer.
    ASSERT_EQ(Handle_Delete(model), 0);
    EXPECT_EQ(MODELSYS.PendingDrawModel, nullptr);
}

// ---- Semi-transparency ----

struct SemiTransCase {
    const char *name;
    int blendMode, blendParam;
    float diffuseAlpha;
    float scaleAlpha; // < 0: no colour scale
    float opacity;
    int useVertexDiffuse, vertexAlphaBelowOne;
    int texture; // -1 none, else which of the alpha sources below says "transparent"
    // Expected result of MDL_IsMeshSemiTransparent: 1 semi-transparent, 0 opaque.
    int semiTrans;
};

// Texture alpha sources, first that applies: 0 user graph, 1 own graph, 2 the
// base's alternative graph, 3 the base texture.
void SetTextureAlpha(MODEL_TEXTURE *t, int source, int hasAlpha) {
    // Only the chosen source gets hasAlpha; every other flag gets its opposite, so consulting the
    // wrong source would flip the answer. Source 3 leaves all three Use flags off, so the base
    // texture applies.
    t->UseUserGraph = source == 0;
    t->UserGraphHasAlpha = source == 0 ? hasAlpha : !hasAlpha;
    t->UseOwnGraph = source == 1;
    t->HasAlpha = source == 1 ? hasAlpha : !hasAlpha;
    t->BaseData->UseAltGraph = source == 2;
    t->BaseData->AltGraphHasAlpha = source == 2 ? hasAlpha : !hasAlpha;
    t->BaseData->HasAlpha = source == 3 ? hasAlpha : !hasAlpha;
}

class SemiTransTest : public DrawDriverTest, public ::testing::WithParamInterface<SemiTransCase> {};

TEST_P(SemiTransTest, MeshIsOpaqueOnlyWhenEverythingSaysSo) {
    const SemiTransCase &c = GetParam();
    ModelDesc desc = MeshesDesc({1});
    desc.textures.resize(1);
    desc.textures[0].makeGraph = 0;
    desc.meshes[0].useVertexDiffuse = c.useVertexDiffuse;
    if (c.vertexAlphaBelowOne) desc.meshes[0].vertices[1].diffuse = 0x80FFFFFF;
    if (c.texture >= 0) desc.materials[0].diffuseLayers.push_back({0, 0});
    const int model = Make(desc);
    MODEL_HANDLE_DATA *m = Data(model);
    MODEL_MESH *mesh = &m->Meshes[0];
    mesh->Material->BlendMode = c.blendMode;
    mesh->Material->BlendParam = c.blendParam;
    mesh->Material->Diffuse[3] = c.diffuseAlpha;
    if (c.scaleAlpha >= 0) {
        m->ColorScaleSet = 1;
        m->ColorScales[3] = c.scaleAlpha;
    }
    m->OpacityRate = c.opacity;
    // Each source answers "transparent" only when it is the one that applies.
    if (c.texture >= 0) SetTextureAlpha(&m->Textures[0], c.texture, 1);
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 0), c.semiTrans) << c.name;
    EXPECT_TRUE(mesh->SemiTransKnown);

    // The answer is kept until the draw values are recomputed.
    mesh->Material->BlendParam = c.semiTrans ? 255 : 0;
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 0), c.semiTrans);
    // Marking the mesh changed drops the cached answer. For opaque cases with blend mode 1 the
    // parameter is now 0, which must read as semi-transparent.
    Build_SetMeshChanged(mesh);
    if (c.blendMode == 1 && c.semiTrans == 0) {
        EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 0), 1);
    }
}

// NaN alpha or opacity must count as semi-transparent, not opaque.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, SemiTransTest,
    ::testing::Values(SemiTransCase{"Opaque", 1, 255, 1, -1, 1, 0, 0, -1, 0},
                      SemiTransCase{"OpacityBelowOne", 1, 255, 1, -1, 0.999f, 0, 0, -1, 1},
                      SemiTransCase{"BlendModeZero", 0, 255, 1, -1, 1, 0, 0, -1, 1},
                      SemiTransCase{"BlendParamBelow255", 1, 254, 1, -1, 1, 0, 0, -1, 1},
                      SemiTransCase{"DiffuseAlphaHalf", 1, 255, 0.5f, -1, 1, 0, 0, -1, 1},
                      SemiTransCase{"DiffuseAlphaNaN", 1, 255, kNaN, -1, 1, 0, 0, -1, 1},
                      SemiTransCase{"OpacityNaN", 1, 255, 1, -1, kNaN, 0, 0, -1, 1},
                      SemiTransCase{"ScaleAlphaHalf", 1, 255, 1, 0.5f, 1, 0, 0, -1, 1},
                      SemiTransCase{"ScaleAlphaOne", 1, 255, 1, 1, 1, 0, 0, -1, 0},
                      SemiTransCase{"VertexAlphaAllOneBeatsMaterial", 1, 255, 0.5f, -1, 1, 1, 0, -1, 0},
                      SemiTransCase{"VertexAlphaBelowOne", 1, 255, 1, -1, 1, 1, 1, -1, 1},
                      SemiTransCase{"VertexAlphaUnusedWithoutVertexDiffuse", 1, 255, 1, -1, 1, 0, 1, -1, 0},
                      SemiTransCase{"UserGraphAlpha", 1, 255, 1, -1, 1, 0, 0, 0, 1},
                      SemiTransCase{"OwnGraphAlpha", 1, 255, 1, -1, 1, 0, 0, 1, 1},
                      SemiTransCase{"AltGraphAlpha", 1, 255, 1, -1, 1, 0, 0, 2, 1},
                      SemiTransCase{"BaseTextureAlpha", 1, 255, 1, -1, 1, 0, 0, 3, 1}),
    [](const ::testing::TestParamInfo<SemiTransCase> &info) { return info.param.name; });

TEST_F(DrawDriverTest, OpaqueTextureChoiceKeepsTheMeshOpaque) {
    ModelDesc desc = MeshesDesc({1});
    desc.textures.resize(1);
    desc.textures[0].makeGraph = 0;
    desc.materials[0].diffuseLayers.push_back({0, 0});
    const int model = Make(desc);
    // Each source in turn says "opaque" while the sources that do not apply say "transparent"; the
    // mesh must stay opaque every time.
    for (int source = 0; source < 4; source++) {
        SetTextureAlpha(&Data(model)->Textures[0], source, 0);
        // Needed because the semi-transparency answer is cached per mesh.
        Build_SetMeshChanged(&Data(model)->Meshes[0]);
        EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 0), 0) << "source " << source;
    }
}

TEST_F(DrawDriverTest, SemiTransparencyRefusesBadArguments) {
    const int model = Make(MeshesDesc({2}));
    // Out-of-range mesh indices (-1, and 2 when only meshes 0 and 1 exist), a ModelBase handle and
    // a model still loading all return -1.
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, -1), -1);
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 2), -1);
    EXPECT_EQ(MDL_IsMeshSemiTransparent(base_, 0), -1) << "a ModelBase handle";
    MODEL_HANDLE_DATA *m = Data(model);
    m->Header.ASyncLoadCount = 1;
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 0), -1) << "still loading";
    m->Header.ASyncLoadCount = 0;
    // Once loading finishes, the last valid mesh index answers normally.
    EXPECT_EQ(MDL_IsMeshSemiTransparent(model, 1), 0);
}

} // namespace
