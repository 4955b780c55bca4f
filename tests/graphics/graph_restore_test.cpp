// Restoring graphs from the sources they keep: one decode per shared source,
// separate decodes for a mirrored load, and a walk that goes on past a
// source that has gone.
#include "graphics_fixture.h"

#include "image/load.h"

#include <cstdio>

namespace {

int g_decodes = 0;

// Counts every decode attempt and lets the real decoders do the work.
int CountingLoader(STREAM_DATA *, BASEIMAGE *) {
    g_decodes++;
    return -1;
}

class GraphRestoreTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // Registered as the only user loader, CountingLoader is asked once per picture decode, so
        // g_decodes counts every decode the engine attempts.
        LOADBASEIMAGE.UserLoaders[0] = CountingLoader;
        LOADBASEIMAGE.UserLoaderCount = 1;
    }
    void TearDown() override {
        LOADBASEIMAGE.UserLoaders[0] = nullptr;
        LOADBASEIMAGE.UserLoaderCount = 0;
    }

    // A 64 by 16 TGA whose left half is red and right half blue.
    static void WriteHalves(const char *name) {
        std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 16, 0, 32, 0x28};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 64; x++) {
                const bool red = x < 32;
                file.insert(file.end(), {(uint8_t)(red ? 0 : 255), 0, (uint8_t)(red ? 255 : 0), 255});
            }
        FILE *f = std::fopen((Dir() + "/" + name).c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }

    // Paints a graph black in place (its source position stays).
    static void Blacken(int graph) {
        int w = 0, h = 0;
        GetGraphSize(graph, &w, &h);
        BASEIMAGE black;
        ASSERT_EQ(CreateARGB8BaseImage(w, h, &black), 0);
        FillBaseImage(&black, 0, 0, 0, 255);
        RECT all{0, 0, w, h};
        // Blitting black over the whole graph replaces its pixels but keeps its source, so any
        // colour seen after a restore must come from a fresh decode.
        EXPECT_EQ(Graphics_Image_BltBaseImageToGraph(&all, 0, 0, graph, &black, nullptr, 0, 0, 0, nullptr),
                  0);
        ReleaseBaseImage(&black);
    }

    static uint32_t DrawnAt(int graph, int x, int y) {
        // The fixture's background is black and the graph sits at the origin, so screen pixel (x,
        // y) shows texel (x, y).
        ClearDrawScreen(nullptr);
        EXPECT_EQ(DrawGraph(0, 0, graph, 0), 0);
        return At(Screen(), x, y);
    }
};

TEST_F(GraphRestoreTest, SharedSourcesDecodeOnceAndMirroredLoadsApart) {
    WriteHalves("halves.tga");
    int cells[8];
    // Eight 8 by 16 cells in one row: cells[0] covers x 0 to 7 (red), cells[7] covers x 56 to 63
    // (blue).
    ASSERT_EQ(LoadDivGraph(u"halves.tga", 8, 8, 1, 8, 16, cells, 0), 0);
    const int plain = Graphics_LoadGraph_FromFile(u"halves.tga", 1, 0, 0);
    const int mirrored = Graphics_LoadGraph_FromFile(u"halves.tga", 1, 1, 0);
    ASSERT_GE(mirrored, 0);
    EXPECT_EQ(DrawnAt(mirrored, 0, 0), 0x0000FFu) << "a mirrored load starts with the blue half";
    const int noSource = SolidGraph(8, 8, 0xFF00FF00);

    // noSource is blackened too: it stays black afterwards only because nothing can restore it.
    for (int g : {cells[0], cells[7], plain, mirrored, noSource})
        Blacken(g);
    ASSERT_EQ(DrawnAt(cells[7], 1, 1), 0u);

    // The loads above also decoded, so the count restarts here and covers only the restore walk.
    g_decodes = 0;
    Graphics_RestoreAllGraphs();
    // Two decodes: one for halves.tga shared by the eight cells and the plain graph, one for the
    // mirrored load.
    EXPECT_EQ(g_decodes, 2)
        << "the cells and the plain graph share one decode; the mirrored one needs its own";
    EXPECT_EQ(DrawnAt(cells[0], 1, 1), 0xFF0000u);
    EXPECT_EQ(DrawnAt(cells[7], 1, 1), 0x0000FFu) << "each cell takes its own rectangle";
    // Column 63 is the blue right half as loaded, and the red left half once mirrored.
    EXPECT_EQ(DrawnAt(plain, 63, 0), 0x0000FFu);
    EXPECT_EQ(DrawnAt(mirrored, 63, 0), 0xFF0000u);
    EXPECT_EQ(DrawnAt(noSource, 1, 1), 0u) << "a graph made from a picture in memory keeps no source";
    for (int g : cells)
        DeleteGraph(g);
    for (int g : {plain, mirrored, noSource})
        DeleteGraph(g);
}

TEST_F(GraphRestoreTest, AMissingSourceIsLoggedAndTheWalkGoesOn) {
    WriteHalves("vanishing.tga");
    WriteHalves("staying.tga");
    const int gone = LoadGraph(u"vanishing.tga", 0);
    const int kept = LoadGraph(u"staying.tga", 0);
    ASSERT_GE(kept, 0);
    // The file goes after loading, so only the restore finds it missing.
    std::remove((Dir() + "/vanishing.tga").c_str());
    Blacken(gone);
    Blacken(kept);
    Graphics_RestoreAllGraphs();
    EXPECT_NE(LogText().find("Image File Load Error : "), std::string::npos);
    EXPECT_NE(LogText().find("vanishing.tga"), std::string::npos);
    // kept restoring red proves the walk went on after the failed source.
    EXPECT_EQ(DrawnAt(kept, 0, 0), 0xFF0000u);
    EXPECT_EQ(DrawnAt(gone, 0, 0), 0u) << "left as it was";
    DeleteGraph(gone);
    DeleteGraph(kept);
}

} // namespace
