// Graphs with mip levels and multisampled draw screens on the Direct3D 11
// path, through the whole engine in processes of their own: a picture's own
// levels are what a smaller draw shows, and what is drawn into a
// multisampled graph is what the graph shows once it stops being drawn into.
#include "dds_files.h"
#include "engine_child.h"

#include "DeRav.h"
#include "core/async_load.h"
#include "d3d11/d3d11_texture.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace graph_levels_samples_test {

namespace {

constexpr int kWidth = 96, kHeight = 72;

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

// The colour a draw of the 64 x 64 graph at each size shows in its middle.
struct LevelRow {
    int Side;
    int Mode;
    uint32_t Expected;
};

} // namespace

TEST(D3D11GraphLevelsChild, DISABLED_SmallerDrawsShowThePicturesLevels) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    const bool hardware = GetShaderModelVersion() == 500;
    const std::vector<uint8_t> dds = dds_files::LevelsFile({0xFF0000, 0x00FF00, 0x0000FF});
    const int graph = CreateGraphFromMem(dds.data(), (int)dds.size(), nullptr, 0, 1, 0);
    ASSERT_GE(graph, 0);
    if (hardware) {
        const GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->OrigImage->MipMapCount, 3);
    }
    // Each size is drawn alone, so that every read sees one draw. The
    // software path has the first level only (the parent checks its
    // colours); a draw at the picture's size shows it on both paths.
    const LevelRow rows[] = {
        {16, DX_DRAWMODE_BILINEAR, 0x0000FFu},
        {16, DX_DRAWMODE_NEAREST, 0x0000FFu},
        {32, DX_DRAWMODE_BILINEAR, 0x00FF00u},
        {64, DX_DRAWMODE_BILINEAR, 0xFF0000u},
    };
    std::vector<uint32_t> results;
    for (const LevelRow &row : rows) {
        SetDrawScreen(DX_SCREEN_BACK);
        ClearDrawScreen(nullptr);
        SetDrawFilterMode(row.Mode);
        ASSERT_EQ(DrawExtendGraph(0, 0, row.Side, row.Side, graph, 0), 0);
        const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
        // The software path's scaled blit may round the colour down by one.
        if (hardware || row.Side == 64) {
            EXPECT_EQ(At(screen, row.Side / 2, row.Side / 2), row.Expected) << "side " << row.Side;
        }
        EXPECT_EQ(At(screen, row.Side + 2, row.Side / 2), 0u) << "nothing beside the draw";
        results.push_back(At(screen, row.Side / 2, row.Side / 2));
    }
    EXPECT_TRUE(EngineChild_WriteFile("levels.bin", results));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11GraphLevels, SmallerDrawsShowThePicturesLevels) {
    // The default path, then the software path for the draw where both
    // paths keep the same picture.
    std::vector<uint32_t> runs[2];
    for (int software = 0; software < 2; software++) {
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> env = {"DERAV_TEST_DIR=" + dir};
        if (software) {
            env.push_back("DERAV_PLATFORM_NO_D3D11=1");
            env.push_back("DERAV_PLATFORM_NO_D3D9=1");
        }
        ASSERT_EQ(EngineChild_Run("D3D11GraphLevelsChild.DISABLED_SmallerDrawsShowThePicturesLevels", env), 0)
            << EngineChild_LogText(dir);
        runs[software] = EngineChild_ReadFile(dir + "/levels.bin");
        EngineChild_RemoveDir(dir);
    }
    ASSERT_EQ(runs[0].size(), 4u);
    ASSERT_EQ(runs[1].size(), 4u);
    EXPECT_EQ(runs[0][0], 0x0000FFu) << "the third level at a quarter of the size";
    EXPECT_EQ(runs[0][2], 0x00FF00u) << "the second level at half the size";
    EXPECT_EQ(runs[0][3], runs[1][3]) << "the first level at the picture's size, on both paths";
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(runs[1][i] >> 16 >= 0xFE && (runs[1][i] & 0xFFFF) == 0)
            << "the software path has the first level only: " << std::hex << runs[1][i];
}

namespace {

// The middle and an edge of a filled circle drawn into a graph made with the
// given sample count, then the graph drawn onto the screen.
struct CircleResult {
    uint32_t Middle, Outside;
    int Between; // pixels neither black nor the full colour
    uint32_t ReadWhileTarget;
};

CircleResult DrawCircleThroughGraph(int samples, UINT *madeSamples, bool *ownDepth) {
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 0);
    param.MSSamples = samples;
    const int graph = CreateBlankGraph_UseParam(&param, 48, 48, 1, 0, 0, 0, nullptr);
    EXPECT_GE(graph, 0);
    const GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    const D3D11_GRAPH_TEXTURE *r = data ? data->OrigImage->Tiles[0].Texture.D3D11 : nullptr;
    *madeSamples = 1;
    if (r && r->MSTexture) {
        D3D11_TEXTURE2D_DESC desc = {};
        r->MSTexture->GetDesc(&desc);
        *madeSamples = desc.SampleDesc.Count;
    }
    *ownDepth = r && r->DSV;
    CircleResult result = {};
    SetDrawScreen(graph);
    ClearDrawScreen(nullptr);
    DrawCircle(24, 24, 18, GetColor(255, 0, 0), 1, 1);
    result.ReadWhileTarget = (uint32_t)GetPixel(24, 24) & 0xFFFFFF;
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, graph, 0);
    const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
    result.Middle = At(screen, 24, 24);
    result.Outside = At(screen, 2, 2);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++) {
            const uint32_t p = At(screen, x, y);
            if (p != 0 && p != 0xFF0000u) result.Between++;
        }
    DeleteGraph(graph);
    return result;
}

} // namespace

TEST(D3D11GraphSamplesChild, DISABLED_MultisampledGraphShowsWhatWasDrawn) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    UINT samples = 0;
    bool ownDepth = false;
    const CircleResult plain = DrawCircleThroughGraph(0, &samples, &ownDepth);
    EXPECT_EQ(samples, 1u);
    EXPECT_FALSE(ownDepth) << "a single-sampled graph borrows the screen's depth buffer";
    const CircleResult multi = DrawCircleThroughGraph(4, &samples, &ownDepth);
    EXPECT_EQ(samples, 4u) << "drawn into through four samples";
    EXPECT_TRUE(ownDepth) << "its sample count differs from the back buffer's";
    // Without the resolve at the switch the graph would show its clear.
    EXPECT_EQ(multi.Middle, 0xFF0000u);
    EXPECT_EQ(multi.Outside, 0u);
    EXPECT_EQ(multi.ReadWhileTarget, 0xFF0000u) << "a read while it is drawn into sees the draw";
    EXPECT_EQ(plain.Middle, multi.Middle);
    EXPECT_EQ(plain.Between, 0) << "one sample: every pixel is in or out";
    EXPECT_GT(multi.Between, 8) << "four samples: the edge has partly covered pixels";

    // A fill of a multisampled graph is what it shows at once.
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 0);
    param.MSSamples = 4;
    const int slotGraph = CreateBlankGraph_UseParam(&param, 16, 16, 1, 0, 0, 0, nullptr);
    ASSERT_GE(slotGraph, 0);
    EXPECT_EQ(FillGraph(slotGraph, 0, 0, 255, 255), 0);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, slotGraph, 0);
    EXPECT_EQ(At(EngineChild_ReadScreen(kWidth, kHeight), 8, 8), 0x0000FFu) << "a fill shows at once";
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11GraphSamples, MultisampledGraphShowsWhatWasDrawn) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11GraphSamplesChild.DISABLED_MultisampledGraphShowsWhatWasDrawn",
                              {"DERAV_TEST_DIR=" + dir}),
              0)
        << EngineChild_LogText(dir);
    const std::vector<int> totals = EngineChild_ObjectTotals(EngineChild_LogText(dir));
    for (int total : totals)
        EXPECT_EQ(total, 0) << "every object released at the end";
    EngineChild_RemoveDir(dir);
}

namespace {

// Draws the 16 x 16 graph onto the cleared screen and reads the screen.
std::vector<uint32_t> ShowGraph(int graph) {
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, graph, 0);
    return EngineChild_ReadScreen(kWidth, kHeight);
}

// Makes the graph a draw target once more and leaves it, drawing one
// green pixel at (15, 15): its samples are resolved into it again.
void DrawIntoAgain(int graph) {
    SetDrawScreen(graph);
    DrawPixel(15, 15, GetColor(0, 255, 0));
    SetDrawScreen(DX_SCREEN_BACK);
}

// A 4 x 4 picture put into a graph at (8, 0) by a loading worker.
struct BLT_JOB {
    int Graph;
    const BASEIMAGE *Image;
    std::atomic<int> Result{-2};
};

void BltOnWorker(ASYNCLOAD_ITEM *item) {
    BLT_JOB *job = *(BLT_JOB **)item->Data;
    const RECT all = {0, 0, 4, 4};
    job->Result =
        Graphics_Image_BltBaseImageToGraph(&all, 8, 0, job->Graph, job->Image, nullptr, 0, 0, 0, item);
}

int RunBltJob(BLT_JOB *job) {
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(sizeof job);
    if (!item) return -1;
    item->ProcessFunction = BltOnWorker;
    std::memcpy(item->Data, &job, sizeof job);
    if (ASyncLoad_AddItem(item) < 0) return -1;
    while (job->Result == -2)
        ProcessWindowMessages();
    return job->Result;
}

} // namespace

TEST(D3D11GraphSamplesChild, DISABLED_PixelsWrittenIntoAMultisampledGraphOutliveItsResolve) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 0);
    param.MSSamples = 4;
    const int graph = CreateBlankGraph_UseParam(&param, 16, 16, 1, 0, 0, 0, nullptr);
    ASSERT_GE(graph, 0);
    const GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    ASSERT_TRUE(data && data->OrigImage->Tiles[0].Texture.D3D11->MSTexture) << "drawn through samples";

    // A fill of a part (a graph derived from it) beside a whole fill: both
    // stay once the graph has been drawn into and resolved again.
    ASSERT_EQ(FillGraph(graph, 255, 0, 0, 255), 0);
    const int part = DerivationGraph(4, 4, 8, 8, graph);
    ASSERT_GE(part, 0);
    ASSERT_EQ(FillGraph(part, 0, 0, 255, 255), 0);
    DrawIntoAgain(graph);
    std::vector<uint32_t> screen = ShowGraph(graph);
    EXPECT_EQ(At(screen, 6, 6), 0x0000FFu) << "the filled part";
    EXPECT_EQ(At(screen, 11, 11), 0x0000FFu) << "the filled part's last pixel";
    EXPECT_EQ(At(screen, 2, 2), 0xFF0000u) << "the rest keeps the whole fill";
    EXPECT_EQ(At(screen, 12, 12), 0xFF0000u);
    EXPECT_EQ(At(screen, 15, 15), 0x00FF00u) << "and what was drawn into it after";

    // Pixels put into it from a picture go the same way.
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(4, 4, &image), 0);
    FillBaseImage(&image, 255, 255, 0, 255);
    const RECT all = {0, 0, 4, 4};
    ASSERT_EQ(Graphics_Image_BltBaseImageToGraph(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
    ReleaseBaseImage(&image);
    DrawIntoAgain(graph);
    screen = ShowGraph(graph);
    EXPECT_EQ(At(screen, 1, 1), 0xFFFF00u) << "the picture put into it";
    EXPECT_EQ(At(screen, 6, 6), 0x0000FFu);

    // And from a loading worker, which hands its draw into the samples to
    // the main thread.
    ASSERT_EQ(CreateARGB8BaseImage(4, 4, &image), 0);
    FillBaseImage(&image, 0, 255, 255, 255);
    BLT_JOB job;
    job.Graph = graph;
    job.Image = &image;
    ASSERT_EQ(RunBltJob(&job), 0);
    ReleaseBaseImage(&image);
    DrawIntoAgain(graph);
    screen = ShowGraph(graph);
    EXPECT_EQ(At(screen, 9, 1), 0x00FFFFu) << "the picture a worker put into it";
    EXPECT_EQ(At(screen, 1, 1), 0xFFFF00u);

    // The graph keeps no source: across a re-creation of the device its
    // pixels are read back and put into the new textures, samples included.
    ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500);
    const std::vector<uint32_t> kept = ShowGraph(graph);
    EXPECT_EQ(At(kept, 1, 1), 0xFFFF00u) << "after the re-creation";
    DrawIntoAgain(graph);
    screen = ShowGraph(graph);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(At(screen, x, y), At(kept, x, y))
                << "drawn into after the re-creation, at " << x << "," << y;
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11GraphSamples, PixelsWrittenIntoAMultisampledGraphOutliveItsResolve) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run(
                  "D3D11GraphSamplesChild.DISABLED_PixelsWrittenIntoAMultisampledGraphOutliveItsResolve",
                  {"DERAV_TEST_DIR=" + dir}),
              0)
        << EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
}

} // namespace graph_levels_samples_test
