// Around a re-creation of the graphics device: model vertex buffers are
// released before the device objects and made again after, model textures
// are rebuilt from their image files, the built-in textures are made again
// only when next asked for.
#include "model_fixture.h"

#include <cstring>

namespace {

// Adds helpers over ModelTest: colours are read back from the back screen after one graph is
// drawn, and call order is checked through positions in the recorded Calls() log.
class RestoreTest : public ModelTest {
protected:
    // The colour at the middle of a 4 by 4 graph drawn at (x, 0).
    static uint32_t DrawnColor(int graph, int x) {
        SetDrawScreen(DX_SCREEN_BACK);
        SetDrawArea(0, 0, kWidth, kHeight);
        SetBackgroundColor(0, 0, 0);
        // Clearing to black each time means a graph that draws nothing reads back as 0, never as a
        // colour left from an earlier draw.
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawGraph(x, 0, graph, FALSE), 0);
        std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        // Row 2, column x + 2 lies inside the 4 by 4 graph; for x = 8 that is index 2 * kWidth +
        // 10. The mask keeps only the low 24 bits, so the top byte never affects a comparison.
        return pixels[(size_t)2 * kWidth + x + 2] & 0xFFFFFF;
    }
    static std::vector<uint8_t> Solid(uint32_t rgb) {
        return Build_BmpFile(4, 4, [rgb](int, int) { return rgb; });
    }
    static void *Copy(const std::vector<uint8_t> &bytes) {
        // The texture's ColorFileImage is pointed at this DR_ALLOC block, not at a vector the
        // caller owns.
        void *block = DR_ALLOC(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    static int IndexOf(const std::string &name, int handle) {
        // Returns the first match, so when a name and handle repeat, only the earliest call counts
        // in order checks.
        for (size_t i = 0; i < Calls().size(); i++)
            if (Calls()[i].name == name && Calls()[i].handle == handle) return (int)i;
        return -1;
    }
};

TEST_F(RestoreTest, DeviceRecreationKeepsModelTexturesAndRemakesBuffers) {
    ModelDesc desc = Build_CubeDesc(1);
    desc.textures.resize(1);
    desc.textures[0].colorFile = Solid(0x3366CC);
    const int base = Build_ModelBase(desc);
    const int model = Build_Model(base, desc);
    ASSERT_GE(model, 0);
    // The instance's own images replace the base's for its texture 0.
    MODEL_TEXTURE *own = &Data(model)->Textures[0];
    const std::vector<uint8_t> ownFile = Solid(0x22AA44);
    own->ColorFileImage = Copy(ownFile);
    own->ColorFileSize = (int)ownFile.size();
    // The own graph's colour 0x22AA44 differs from the base's 0x3366CC, so the two graphs can be
    // told apart after the reset.
    own->UseOwnGraph = 1;
    BASEIMAGE image{}, alpha{};
    ASSERT_EQ(MDLCreateTextureColorBaseImage(&image, &alpha, own->ColorFileImage, own->ColorFileSize, nullptr,
                                             0, 0, 1, 0),
              0);
    own->OwnGraph = CreateGraphFromBaseImage(&image, nullptr, 1);
    ReleaseBaseImage(&image);
    const int baseGraph = MDL_GetModelBaseData(base)->Textures[0].Graph;
    ASSERT_GT(baseGraph, 0);
    ASSERT_GE(own->OwnGraph, 0);
    // Making the toon ramp and the default textures now gives the reset built-in textures to drop,
    // and the checks after it then find their slots back at -1.
    ASSERT_GE(MDL_GetBuiltinTexture(-1), 0);
    ASSERT_EQ(MDL_CreateDefaultTextures(), 0);
    EXPECT_EQ(DrawnColor(baseGraph, 0), 0x3366CCu);
    EXPECT_EQ(DrawnColor(own->OwnGraph, 8), 0x22AA44u);

    // Emptying the log leaves only the calls made by the reset, so the positions found show
    // release before re-creation.
    Calls().clear();
    ASSERT_EQ(Graphics_Screen_ResetMode(1, kWidth, kHeight, 32, 0), 0);
    const int released = IndexOf("ReleaseModelBaseVertexBuffers", base);
    const int created = IndexOf("CreateVertexBuffers", base);
    EXPECT_GE(released, 0);
    EXPECT_GE(IndexOf("ReleaseModelVertexBuffers", model), 0);
    EXPECT_GT(created, released) << "buffers are made again after the device is back";
    EXPECT_EQ(MODELSYS.ToonRampTexture, -1) << "built-in textures wait until they are next asked for";
    EXPECT_EQ(MODELSYS.DefaultWhiteTexture, -1);
    // The base texture keeps its graph handle across the reset, and both graphs still draw their
    // file colours.
    EXPECT_EQ(MDL_GetModelBaseData(base)->Textures[0].Graph, baseGraph);
    EXPECT_EQ(DrawnColor(baseGraph, 0), 0x3366CCu);
    EXPECT_EQ(DrawnColor(own->OwnGraph, 8), 0x22AA44u);
    EXPECT_GE(MDL_GetBuiltinTexture(-1), 0);
    // Deleted here because the call above made it again.
    DeleteGraph(MODELSYS.ToonRampTexture);
}

TEST_F(RestoreTest, RestoreRebuildsTexturesFromTheirFiles) {
    ModelDesc desc = Build_CubeDesc(1);
    desc.textures.resize(2);
    desc.textures[0].colorFile = Solid(0x804020);
    desc.textures[1].colorFile = std::vector<uint8_t>(40, 0x11); // undecodable: left as it is
    desc.textures[1].makeGraph = 0;
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    const int graph = MDL_GetModelBaseData(base)->Textures[0].Graph;
    // Painting the graph blue changes only its pixels, so 0x804020 can come back only by
    // rebuilding from the texture's file.
    ASSERT_EQ(FillGraph(graph, 0, 0, 255, 255), 0);
    ASSERT_EQ(DrawnColor(graph, 0), 0x0000FFu);
    EXPECT_EQ(MDL_RestoreTextures(), 0);
    EXPECT_EQ(DrawnColor(graph, 0), 0x804020u);
    // The undecodable second texture is logged but does not make the restore fail.
    EXPECT_NE(LogText().find("MDLCreateTextureColorBaseImage : Error 1"), std::string::npos);
}

TEST_F(RestoreTest, BufferPassesVisitEveryBaseAndEverySetUpModel) {
    const ModelDesc desc = Build_CubeDesc();
    const int bases[2] = {Build_ModelBase(desc), Build_ModelBase(desc)};
    const int model = Build_Model(bases[1], desc);
    // A model handle with no data set up; the passes must not treat it as a model.
    const int bare = Handle_Create(DR_HANDLE_TYPE_MODEL, 0, -1); // never set up
    Calls().clear();
    EXPECT_EQ(MDL_ReleaseAllVertexBuffers(), 0);
    EXPECT_EQ(MDL_CreateAllVertexBuffers(0), 0);
    for (int b : bases) {
        EXPECT_GE(IndexOf("ReleaseModelBaseVertexBuffers", b), 0);
        EXPECT_GE(IndexOf("CreateVertexBuffers", b), 0);
    }
    EXPECT_GE(IndexOf("ReleaseModelVertexBuffers", model), 0);
    EXPECT_EQ(IndexOf("ReleaseModelVertexBuffers", bare), -1);
    // One release, for bases[1]'s model only, while bases[0], which has no model, is still visited
    // as a base.
    EXPECT_EQ(CountCalls("ReleaseModelVertexBuffers"), 1);
}

} // namespace
