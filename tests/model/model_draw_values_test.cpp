// Effective draw values: products down the frame tree, recomputed from the
// highest changed ancestor only, and the change bits they clear.
#include "model_fixture.h"

#include <cstring>

namespace {

// Frames with the given parents, each with meshCount meshes of one triangle.
ModelDesc TreeDesc(const std::vector<int> &parents, int meshCount = 1) {
    // Meshes are pushed frame by frame, so mesh f*meshCount+k lies in frame f; with {-1, 0} and
    // one mesh each, mesh 1 sits in frame 1 under frame 0.
    ModelDesc d;
    d.materials.push_back(BuildMaterial{});
    for (size_t f = 0; f < parents.size(); f++) {
        BuildFrame frame;
        frame.parent = parents[f];
        frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        frame.normals.resize(1);
        d.frames.push_back(frame);
        for (int k = 0; k < meshCount; k++) {
            BuildMesh mesh;
            mesh.frame = (int)f;
            mesh.vertices.resize(3);
            for (int i = 0; i < 3; i++)
                mesh.vertices[i].position = i;
            BuildList list;
            list.vertices = {0, 1, 2};
            list.indices = {0, 1, 2};
            mesh.lists.push_back(list);
            d.meshes.push_back(mesh);
        }
    }
    return d;
}

class DrawValuesTest : public ModelTest {
protected:
    // EXPECT rather than ASSERT lets a failed build go on, handing the negative handle to Data.
    MODEL_HANDLE_DATA *Make(const ModelDesc &desc) {
        const int model = Build_Model(Build_ModelBase(desc), desc);
        EXPECT_GE(model, 0);
        return Data(model);
    }
    static bool AllClear(const MODEL_HANDLE_DATA *m) {
        // ChangeFlagsSize is divided by 4, so it is read as a byte count of four-byte words; one
        // nonzero word makes the result false.
        for (int i = 0; i < m->ChangeFlagsSize / 4; i++)
            if (m->ChangeFlags[i] != 0) return false;
        return true;
    }
};

TEST_F(DrawValuesTest, ValuesMultiplyDownTheTree) {
    MODEL_HANDLE_DATA *m = Make(TreeDesc({-1, 0}));
    m->OpacityRate = 0.5f;
    m->ColorScaleSet = 1;
    const float modelScales[16] = {0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::memcpy(m->ColorScales, modelScales, sizeof modelScales);
    m->Frames[0].OpacityRate = 0.5f;
    MODEL_MESH *mesh = &m->Meshes[1]; // in frame 1, under frame 0
    mesh->ColorScaleSet = 1;
    mesh->ColorScales[0] = 2;
    m->Frames[1].OpacityRate = 0.8f;
    // Only the mesh is passed, yet mesh 0 is checked too: the new model's whole-model bit widens
    // this refresh to every frame and mesh.
    MDL_RefreshDrawValues(nullptr, mesh);

    // Mesh 0 gets the model's 0.5 times frame 0's 0.5, which is 0.25; mesh 1 adds frame 1's 0.8,
    // so 0.25 * 0.8 = 0.2.
    EXPECT_FLOAT_EQ(m->Meshes[0].OpacityRate, 0.25f);
    EXPECT_FLOAT_EQ(mesh->OpacityRate, 0.2f);
    EXPECT_TRUE(m->Frames[1].DrawUseColorScale) << "a frame without scales takes its parent's";
    // The model's 0.5 times the mesh's 2 gives 1; the other entries keep the model's 0.5, 0.5 and
    // 1.
    const float expected[4] = {1, 0.5f, 0.5f, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(mesh->DiffuseScale[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(mesh->AmbientScale[0], 1);
    EXPECT_TRUE(AllClear(m)) << "the whole-model bit clears every bit";
}

TEST_F(DrawValuesTest, NoScalesAnywhereLeaveEveryFlagClear) {
    MODEL_HANDLE_DATA *m = Make(TreeDesc({-1, 0, 0}));
    MDL_RefreshDrawValues(&m->Frames[2], nullptr);
    for (int f = 0; f < 3; f++) {
        EXPECT_FALSE(m->Frames[f].DrawUseColorScale);
        EXPECT_FALSE(m->Meshes[f].UseColorScale);
        EXPECT_TRUE(m->Meshes[f].DrawVisible);
    }
}

TEST_F(DrawValuesTest, InvisibleModelHidesEveryFrameAndMesh) {
    // Frames 0 and 3 are separate roots with two meshes each, eight meshes in all; a refresh
    // started at frame 0 must still hide frame 3's branch.
    MODEL_HANDLE_DATA *m = Make(TreeDesc({-1, 0, 1, -1}, 2));
    m->Visible = 0;
    MDL_RefreshDrawValues(&m->Frames[0], nullptr);
    for (int f = 0; f < 4; f++)
        EXPECT_FALSE(m->Frames[f].DrawVisible) << f;
    for (int i = 0; i < 8; i++)
        EXPECT_FALSE(m->Meshes[i].DrawVisible) << i;
}

// Tree: 0 -> {1 -> {2 -> {3}}, 4}; 5 is a top-level sibling of 0.
TEST_F(DrawValuesTest, WalkStartsAtHighestChangedAncestorWithoutItsSiblings) {
    MODEL_HANDLE_DATA *m = Make(TreeDesc({-1, 0, 1, 2, 0, -1}));
    MDL_RefreshDrawValues(&m->Frames[0], nullptr);
    ASSERT_TRUE(AllClear(m));
    // Own values change everywhere, but only 1, 2 and 3 say so.
    for (int f = 0; f < 6; f++) {
        // SemiTransKnown = 1 marks every frame and mesh; a visit resets it, so the marks show
        // which ones the walk reached.
        m->Frames[f].OpacityRate = 0.5f;
        m->Frames[f].SemiTransKnown = 1;
        m->Meshes[f].SemiTransKnown = 1;
    }
    for (int f : {1, 2, 3})
        Build_SetChanged(&m->Frames[f]);
    Build_SetMeshChanged(&m->Meshes[4]); // a mesh outside the walk keeps its bit

    // From mesh 3 the walk climbs to frame 1, the highest flagged ancestor; frame 0 is unflagged,
    // so its draw opacity of 1 is only read.
    MDL_RefreshDrawValues(nullptr, &m->Meshes[3]);
    // Frame 0 kept its opacity 1, so frame 1 is 0.5, 2 is 0.25, 3 is 0.125.
    EXPECT_FLOAT_EQ(m->Frames[1].DrawOpacityRate, 0.5f);
    EXPECT_FLOAT_EQ(m->Frames[2].DrawOpacityRate, 0.25f);
    EXPECT_FLOAT_EQ(m->Frames[3].DrawOpacityRate, 0.125f);
    EXPECT_FLOAT_EQ(m->Meshes[3].OpacityRate, 0.125f);
    // Frame 4 is frame 1's sibling and frame 5 is another root, so the walk visits neither.
    for (int f : {0, 4, 5}) {
        EXPECT_FLOAT_EQ(m->Frames[f].DrawOpacityRate, 1.0f) << "frame " << f << " is not visited";
        EXPECT_EQ(m->Frames[f].SemiTransKnown, 1) << f;
    }
    for (int f : {1, 2, 3}) {
        EXPECT_EQ(m->Frames[f].SemiTransKnown, 0) << f;
        EXPECT_EQ(m->Meshes[f].SemiTransKnown, 0) << f;
        EXPECT_FALSE(MDL_IsChanged(m->Frames[f].ChangeInfo, m->Frames[f].ChangeFlag)) << f;
    }
    // Mesh 4 lies in frame 4, outside frame 1's subtree.
    EXPECT_TRUE(MDL_IsChanged(m->Meshes[4].ChangeInfo, m->Meshes[4].ChangeFlag));
}

TEST_F(DrawValuesTest, MeshUnderUnchangedFrameIsRecomputedAlone) {
    MODEL_HANDLE_DATA *m = Make(TreeDesc({-1}, 3));
    MDL_RefreshDrawValues(&m->Frames[0], nullptr);
    // All three meshes get own opacity 0.5, but only meshes 1 and 2 get a change bit, and only
    // mesh 1 is asked for.
    for (int i = 0; i < 3; i++)
        m->Meshes[i].OwnOpacityRate = 0.5f;
    Build_SetMeshChanged(&m->Meshes[1]);
    Build_SetMeshChanged(&m->Meshes[2]);
    MDL_RefreshDrawValues(nullptr, &m->Meshes[1]);
    // The frame is unchanged, so mesh 1 alone is recomputed to 0.5; mesh 2, flagged but not asked
    // for, keeps 1 and keeps its bit.
    EXPECT_FLOAT_EQ(m->Meshes[0].OpacityRate, 1.0f);
    EXPECT_FLOAT_EQ(m->Meshes[1].OpacityRate, 0.5f);
    EXPECT_FLOAT_EQ(m->Meshes[2].OpacityRate, 1.0f);
    EXPECT_FALSE(MDL_IsChanged(m->Meshes[1].ChangeInfo, m->Meshes[1].ChangeFlag));
    EXPECT_TRUE(MDL_IsChanged(m->Meshes[2].ChangeInfo, m->Meshes[2].ChangeFlag));
}

// Bits of more than one word: a frame's subtree crossing a word boundary is
// cleared whole, and nothing beyond it.
TEST_F(DrawValuesTest, SubtreeClearSpansWords) {
    std::vector<int> parents = {-1};
    // Frames 1 to 29 sit under frame 0 and frames 30 to 39 under frame 29, so frame 29's subtree
    // is frames 29 to 39.
    for (int f = 1; f < 40; f++)
        parents.push_back(f < 30 ? 0 : 29);
    MODEL_HANDLE_DATA *m = Make(TreeDesc(parents));
    MDL_RefreshDrawValues(&m->Frames[0], nullptr);
    // Three or more words, so the subtree's bits can lie in more than one word.
    ASSERT_GE(m->ChangeFlagsSize, 12);
    for (int f = 29; f < 40; f++) {
        Build_SetChanged(&m->Frames[f]);
        Build_SetMeshChanged(&m->Meshes[f]);
    }
    Build_SetChanged(&m->Frames[28]);
    // From frame 35 the highest flagged ancestor is 29, since frame 0 is unflagged; frame 28 is
    // flagged but lies outside 29's subtree, so it keeps its bit.
    MDL_RefreshDrawValues(&m->Frames[35], nullptr);
    for (int f = 29; f < 40; f++) {
        EXPECT_FALSE(MDL_IsChanged(m->Frames[f].ChangeInfo, m->Frames[f].ChangeFlag)) << f;
        EXPECT_FALSE(MDL_IsChanged(m->Meshes[f].ChangeInfo, m->Meshes[f].ChangeFlag)) << f;
    }
    EXPECT_TRUE(MDL_IsChanged(m->Frames[28].ChangeInfo, m->Frames[28].ChangeFlag));
}

} // namespace
