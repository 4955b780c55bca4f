// Deleting models and bases in every order frees every block they own, the
// base going exactly when its last reference goes; and the release of an
// instance's animation slots and cache blocks.
#include "model_fixture.h"

namespace {

// A base with two frames (the second a child of the first), two meshes, a
// texture made from a real image file, a shape mesh and a skinned list.
ModelDesc TwoFrameDesc(int separate) {
    // Starts from Build_CubeDesc(1) and adds a child of frame 0 with two bones and one shape, plus
    // a shape-using mesh in it whose skinned list maps palette {0, 1}; the third vertex's bone
    // index 1 stays inside that two-entry palette. The texture gives the base one graph handle,
    // and separate sets separateAllocations.
    ModelDesc d = Build_CubeDesc(1);
    d.separateAllocations = separate;
    BuildFrame child;
    child.parent = 0;
    child.boneCount = 2;
    child.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    child.normals.resize(1);
    child.shapeCount = 1;
    d.frames.push_back(child);
    BuildMesh mesh;
    mesh.frame = 1;
    mesh.useShape = 1;
    mesh.vertices.resize(3);
    for (int i = 0; i < 3; i++)
        mesh.vertices[i].position = i;
    BuildList list;
    list.vertexType = MODEL_VERTEX_SKIN4;
    list.vertices = {0, 1, 2};
    list.indices = {0, 1, 2};
    list.palette = {0, 1};
    list.skin.resize(3);
    list.skin[2].bones[0] = 1;
    mesh.lists.push_back(list);
    d.meshes.push_back(mesh);
    d.shapeMeshes.push_back({1, {{2, {0, 0.5f, 0}, {0, 0, 0}}}});
    BuildTexture texture;
    texture.colorFile = Build_BmpFile(2, 2, [](int x, int y) { return 0xFF0000u >> (8 * (x + y)); });
    d.textures.push_back(texture);
    d.materials[0].diffuseLayers.push_back({0, 0});
    return d;
}

struct DeleteOrder {
    // Used as the instantiated test's name suffix.
    const char *name;
    // 0 = the base handle, 1 and 2 = the two models.
    int order[3];
    // Passed to TwoFrameDesc as separateAllocations.
    int separate;
};

class DeleteOrderTest : public ModelTest, public ::testing::WithParamInterface<DeleteOrder> {};

TEST_P(DeleteOrderTest, BaseGoesWithItsLastReferenceAndEverythingIsFreed) {
    const DeleteOrder &p = GetParam();
    // Counts are taken before the base is built, so the final checks cover every block and graph
    // that the base and both models own.
    const int allocsBefore = Memory_GetAllocCount();
    const int graphsBefore = HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num;
    const ModelDesc desc = TwoFrameDesc(p.separate);
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num, graphsBefore + 1) << "the texture's graph";
    const int handles[3] = {base, Build_Model(base, desc), Build_Model(base, desc)};
    ASSERT_GE(handles[1], 0);
    ASSERT_GE(handles[2], 0);
    MODELBASE_HANDLE_DATA *record = MDL_GetModelBaseData(base);
    // Three references, held by the base handle and the two models; ModelCount counts the models
    // alone.
    EXPECT_EQ(record->RefCount, 3);
    EXPECT_EQ(record->ModelCount, 2);

    for (int step = 0; step < 3; step++) {
        const int which = p.order[step];
        ASSERT_EQ(Handle_Delete(handles[which]), 0) << p.name << " step " << step;
        const bool last = step == 2;
        // The base record stays while a reference remains, even after its
        // handle was deleted (the handle stays live until the last reference).
        EXPECT_EQ(MDL_GetModelBaseData(base) != nullptr, !last) << p.name << " step " << step;
        if (!last) {
            // RefCount falls by one per deletion, whichever handle goes, while ModelCount falls
            // only when a model is deleted; for BaseBetween {1, 0, 2}, step 0 leaves 2 and 1, and
            // step 1, deleting the base, leaves 1 and 1.
            int modelsLeft = 2;
            for (int k = 0; k <= step; k++)
                modelsLeft -= p.order[k] != 0;
            EXPECT_EQ(record->RefCount, 2 - step);
            EXPECT_EQ(record->ModelCount, modelsLeft) << p.name;
        }
        // A model's data is gone as soon as its handle is deleted, unlike the base's.
        if (which != 0) {
            EXPECT_EQ(MDL_GetModelData(handles[which]), nullptr);
        }
    }
    // Two models give two instance releases, but the base's buffers and lists are released once,
    // when the last reference goes.
    EXPECT_EQ(CountCalls("ReleaseModelBaseVertexBuffers"), 1) << "released once, with the base";
    EXPECT_EQ(CountCalls("ReleaseModelVertexBuffers"), 2);
    EXPECT_EQ(CountCalls("ReleaseTriangleList"), 2) << "every list of the base";
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num, graphsBefore) << "the texture's graph is deleted";
    EXPECT_EQ(Memory_GetAllocCount(), allocsBefore) << "a block of the records was not freed";
}

// The five orders put the base handle first, in the middle and last, with and without separate
// blocks.
INSTANTIATE_TEST_SUITE_P(Orders, DeleteOrderTest,
                         ::testing::Values(DeleteOrder{"BaseFirst", {0, 1, 2}, 0},
                                           DeleteOrder{"BaseBetween", {1, 0, 2}, 0},
                                           DeleteOrder{"BaseLast", {2, 1, 0}, 0},
                                           DeleteOrder{"BaseFirstSeparateBlocks", {0, 2, 1}, 1},
                                           DeleteOrder{"BaseLastSeparateBlocks", {1, 2, 0}, 1}),
                         [](const ::testing::TestParamInfo<DeleteOrder> &info) { return info.param.name; });

// Three instances a, b and c share one base; deleting the middle one, then the last, then the
// first checks that Prev, Next, FirstModel and LastModel are patched in each position.
TEST_F(ModelTest, InstanceListIsRelinkedWhicheverInstanceGoes) {
    const ModelDesc desc = Build_CubeDesc();
    const int base = Build_ModelBase(desc);
    int models[3];
    for (int &m : models)
        m = Build_Model(base, desc);
    MODELBASE_HANDLE_DATA *record = MDL_GetModelBaseData(base);
    MODEL_HANDLE_DATA *a = Data(models[0]), *c = Data(models[2]);
    ASSERT_EQ(Handle_Delete(models[1]), 0);
    EXPECT_EQ(record->FirstModel, a);
    EXPECT_EQ(a->Next, c);
    EXPECT_EQ(c->Prev, a);
    ASSERT_EQ(Handle_Delete(models[2]), 0);
    EXPECT_EQ(record->LastModel, a);
    EXPECT_EQ(a->Next, nullptr);
    ASSERT_EQ(Handle_Delete(models[0]), 0);
    EXPECT_EQ(record->FirstModel, nullptr);
    EXPECT_EQ(record->LastModel, nullptr);
    EXPECT_EQ(record->ModelCount, 0);
    // The base handle still holds the last reference.
    EXPECT_EQ(record->RefCount, 1);
}

TEST_F(ModelTest, DeleteAllModelBasesReleasesABaseHoldingThreeReferences) {
    const int allocsBefore = Memory_GetAllocCount();
    const int base = Build_ModelBase(Build_CubeDesc());
    ASSERT_GE(base, 0);
    // References held by whoever made the base beyond its handle.
    MDL_GetModelBaseData(base)->RefCount = 3;
    EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
    EXPECT_EQ(MDL_GetModelBaseData(base), nullptr);
    EXPECT_EQ(CountCalls("ReleaseModelBaseVertexBuffers"), 1);
    EXPECT_EQ(Memory_GetAllocCount(), allocsBefore);
}

TEST_F(ModelTest, ModelNeverSetUpFreesOnlyItsBuffer) {
    const int base = Build_ModelBase(Build_CubeDesc());
    // Counted after the base is built, so only the model's blocks are measured.
    const int allocsBefore = Memory_GetAllocCount();
    // A raw model handle that Build_Model never set up, holding only a DataBuffer; deleting it
    // must free that block alone, call no back end and leave the base's count at 1.
    const int model = Handle_Create(DR_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_GE(model, 0);
    Data(model)->DataBuffer = DR_ALLOC(100);
    ASSERT_EQ(Handle_Delete(model), 0);
    EXPECT_EQ(Memory_GetAllocCount(), allocsBefore);
    EXPECT_EQ(MDL_GetModelBaseData(base)->RefCount, 1) << "no base was touched";
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ModelTest, SecondInitialiseChangesNothing) {
    const int base = Build_ModelBase(Build_CubeDesc());
    MODELSYS.ToonRampTexture = 12345;
    // A second start while the module runs returns 0 and keeps the module's state and its existing
    // bases.
    EXPECT_EQ(MDL_InitializeModule(), 0);
    EXPECT_EQ(MODELSYS.ToonRampTexture, 12345);
    EXPECT_NE(MDL_GetModelBaseData(base), nullptr);
    MODELSYS.ToonRampTexture = -1;
}

TEST_F(ModelTest, AnimSlotReleaseClearsTheSlotAndAsksForShapes) {
    ModelDesc desc = TwoFrameDesc(0);
    const int base = Build_ModelBase(desc);
    const int model = Build_Model(base, desc);
    MODEL_HANDLE_DATA *m = Data(model);
    const int frames = m->BaseData->FrameCount;
    // One animation attached in slot 1, driving both frames.
    m->FrameAnimSlots =
        (MODEL_FRAME_ANIM_SLOT *)DR_CALLOC(sizeof(MODEL_FRAME_ANIM_SLOT) * frames * m->AnimSlotCount);
    MODEL_ANIM_FRAME_STATE *state = (MODEL_ANIM_FRAME_STATE *)m; // any non-null address
    for (int f = 0; f < frames; f++) {
        for (int s = 0; s < m->AnimSlotCount; s++)
            m->FrameAnimSlots[f * m->AnimSlotCount + s] = {1, 1.0f, state};
    }
    // Slot 1 is in use with a 64-byte buffer; slot 0 stays free, though its per-frame entries are
    // marked active.
    m->AnimSlots[1] = {1, 0, DR_ALLOC(64)};
    m->AttachedAnimCount = 1;
    // Counted after the buffer, so the release must lower the count by exactly one.
    const int allocs = Memory_GetAllocCount();

    // Releasing a free slot succeeds without touching frame entries or asking for shapes.
    EXPECT_EQ(MDL_ReleaseAnimSlot(model, 0), 0) << "a free slot";
    EXPECT_EQ(m->FrameAnimSlots[0].Active, 1) << "a free slot changes nothing";
    EXPECT_EQ(m->ShapeRefreshNeeded, 0);

    EXPECT_EQ(MDL_ReleaseAnimSlot(model, 1), 0);
    EXPECT_EQ(Memory_GetAllocCount(), allocs - 1);
    EXPECT_EQ(m->AnimSlots[1].Buffer, nullptr);
    EXPECT_EQ(m->AnimSlots[1].InUse, 0);
    EXPECT_EQ(m->AttachedAnimCount, 0);
    for (int f = 0; f < frames; f++) {
        EXPECT_EQ(m->FrameAnimSlots[f * 2 + 1].Active, 0);
        EXPECT_EQ(m->FrameAnimSlots[f * 2 + 1].AnimFrame, nullptr);
        EXPECT_EQ(m->FrameAnimSlots[f * 2 + 0].Active, 1) << "the other slot's entries stay";
    }
    // The model asks for a shape refresh, but only frame 1, the frame with a shape, is marked.
    EXPECT_EQ(m->ShapeRefreshNeeded, 1);
    EXPECT_EQ(m->Frames[0].ShapeRefreshNeeded, 0) << "frame 0 has no shapes";
    EXPECT_EQ(m->Frames[1].ShapeRefreshNeeded, 1);

    for (int bad : {-1, 2})
        EXPECT_EQ(MDL_ReleaseAnimSlot(model, bad), -1);
    EXPECT_EQ(MDL_ReleaseAnimSlot(base, 0), -1) << "a ModelBase handle is no Model";
    // The test allocated this array itself, so it frees it and nulls the pointer before TearDown
    // deletes the model.
    DR_FREE(m->FrameAnimSlots);
    m->FrameAnimSlots = nullptr;
}

TEST_F(ModelTest, FrameCacheReleaseFreesTheChainThenTheBlock) {
    ModelDesc desc = TwoFrameDesc(0);
    const int model = Build_Model(Build_ModelBase(desc), desc);
    MODEL_HANDLE_DATA *m = Data(model);
    // With no block attached, index -1 returns 0; -2 and 2, which fall outside -1 and the two
    // frames, return -1.
    EXPECT_EQ(MDL_ReleaseFrameCache(model, -1), 0) << "no block";
    for (int bad : {-2, 2})
        EXPECT_EQ(MDL_ReleaseFrameCache(model, bad), -1);

    const int allocs = Memory_GetAllocCount();
    // The block and its chain descriptor share one allocation, with the chain just past the block,
    // and two 32-byte blocks hang off it; the release must free both chained blocks and the block,
    // bringing the count back to its value before these three allocations.
    auto *block = (MODEL_CACHE_BLOCK *)DR_CALLOC(sizeof(MODEL_CACHE_BLOCK) + sizeof(MODEL_CACHE_CHAIN));
    auto *chain = (MODEL_CACHE_CHAIN *)(block + 1);
    block->ChainDescriptor = chain;
    chain->FirstExtra = (MODEL_CHAINED_BLOCK *)DR_CALLOC(32);
    chain->FirstExtra->Next = (MODEL_CHAINED_BLOCK *)DR_CALLOC(32);
    m->Frames[1].CacheBlock = block;
    EXPECT_EQ(MDL_ReleaseFrameCache(model, 1), 0);
    EXPECT_EQ(m->Frames[1].CacheBlock, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), allocs);

    // Blocks left on the instance are freed with it.
    m->CacheBlock = (MODEL_CACHE_BLOCK *)DR_CALLOC(sizeof(MODEL_CACHE_BLOCK));
    m->CacheBuffer[2] = DR_ALLOC(16);
    m->Frames[0].CacheBuffer[3] = DR_ALLOC(16);
    ASSERT_EQ(Handle_Delete(model), 0);
}

} // namespace
