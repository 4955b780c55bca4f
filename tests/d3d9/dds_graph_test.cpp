// DDS pictures on the Direct3D 9 path, through the whole engine in processes
// of their own: every kind of DDS file that loads on Direct3D 11 loads on
// Direct3D 9 and draws the same pixels, compressed pictures that stay
// compressed and ones expanded on the way alike, and a picture's own mip
// levels are what a smaller draw shows.
#include "engine_child.h"

#include "DeRav.h"
#include "dds_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace dds_graph_test {

namespace {

constexpr int kWidth = 256, kHeight = 96;

// One DDS file of the table: its picture, drawn at (X, 0) opaque and at
// (X, 12) blended over the background.
struct DdsKind {
    const char *Name;
    int X;
    std::vector<uint8_t> (*File)();
};

const uint32_t kArgbMasks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const uint32_t kXrgbMasks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
const uint32_t k565Masks[4] = {0xF800, 0x07E0, 0x001F, 0};
const uint32_t kLuminanceMasks[4] = {0xFF, 0, 0, 0};
const uint32_t kAlphaMasks[4] = {0, 0, 0, 0xFF};

uint32_t Ramp(int x, int y) {
    return (uint32_t)((x * 16) << 16 | (y * 30) << 8 | (255 - x * 12) | ((x + y) % 3 ? 0x80u : 0xFFu) << 24);
}

const DdsKind kKinds[] = {
    {"DXT1", 0, [] { return dds_files::DxtFile(1); }},
    {"DXT2", 20, [] { return dds_files::DxtFile(2); }},
    {"DXT3", 40, [] { return dds_files::DxtFile(3); }},
    {"DXT4", 60, [] { return dds_files::DxtFile(4); }},
    {"DXT5", 80, [] { return dds_files::DxtFile(5); }},
    // Blocks cannot cover a texture of this size: the picture is expanded.
    {"DXT5 of 10 x 6 texels", 100, [] { return dds_files::DxtFile(5, 10, 6); }},
    {"32-bit with alpha", 120, [] { return dds_files::MaskFile(16, 8, 32, kArgbMasks, Ramp); }},
    {"32-bit without alpha", 140, [] { return dds_files::MaskFile(16, 8, 32, kXrgbMasks, Ramp); }},
    {"16-bit R5G6B5", 160,
     [] {
         return dds_files::MaskFile(16, 8, 16, k565Masks,
                                    [](int x, int y) { return (uint32_t)(x * 4099 + y * 77); });
     }},
    {"8-bit luminance", 180,
     [] {
         return dds_files::MaskFile(
             16, 8, 8, kLuminanceMasks, [](int x, int y) { return (uint32_t)(x * 15 + y); }, true);
     }},
    {"8-bit alpha", 200,
     [] {
         return dds_files::MaskFile(16, 8, 8, kAlphaMasks,
                                    [](int x, int y) { return (uint32_t)(x * 16 + y * 2); });
     }},
};

// Pictures whose levels are red, green and blue, drawn at full, half and
// quarter size from (X, 28) with bilinear filtering.
struct LevelsKind {
    const char *Name;
    int X;
    bool Dxt1;
};
const LevelsKind kLevels[] = {{"32-bit levels", 0, false}, {"DXT1 levels", 120, true}};

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

} // namespace

// Loads and draws every file of the tables on the path the environment
// leaves; writes the screen, then one word per file: 1 when it loaded.
TEST(D3D9DdsChild, DISABLED_DrawEveryKind) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(20, 40, 60);
    ClearDrawScreen(nullptr);
    std::vector<uint32_t> loaded;
    for (const DdsKind &kind : kKinds) {
        const std::vector<uint8_t> file = kind.File();
        const int graph = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
        loaded.push_back(graph >= 0);
        if (graph < 0) continue;
        DrawGraph(kind.X, 0, graph, 0);
        DrawGraph(kind.X, 12, graph, 1);
    }
    SetDrawFilterMode(DX_DRAWMODE_BILINEAR);
    for (const LevelsKind &kind : kLevels) {
        const std::vector<uint8_t> file =
            dds_files::LevelsFile({0xFF0000, 0x00FF00, 0x0000FF}, 64, kind.Dxt1);
        const int graph = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
        loaded.push_back(graph >= 0);
        if (graph < 0) continue;
        DrawExtendGraph(kind.X, 28, kind.X + 64, 28 + 64, graph, 0);
        DrawExtendGraph(kind.X + 66, 28, kind.X + 66 + 32, 28 + 32, graph, 0);
        DrawExtendGraph(kind.X + 100, 28, kind.X + 100 + 16, 28 + 16, graph, 0);
    }
    std::vector<uint32_t> result = EngineChild_ReadScreen(kWidth, kHeight);
    result.insert(result.end(), loaded.begin(), loaded.end());
    result.push_back((uint32_t)GetShaderModelVersion());
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D9Dds, EveryKindLoadsAndDrawsAsOnDirect3D11) {
    auto draw = [](std::vector<std::string> env) {
        const std::string dir = EngineChild_MakeDir();
        env.push_back("DERAV_TEST_DIR=" + dir);
        EXPECT_EQ(EngineChild_Run("D3D9DdsChild.DISABLED_DrawEveryKind", env), 0) << EngineChild_LogText(dir);
        std::vector<uint32_t> result = EngineChild_ReadFile(dir + "/result");
        EngineChild_RemoveDir(dir);
        return result;
    };
    const size_t pixels = (size_t)kWidth * kHeight;
    const size_t files = std::size(kKinds) + std::size(kLevels);
    const std::vector<uint32_t> d3d11 = draw({});
    const std::vector<uint32_t> d3d9 = draw({"DERAV_PLATFORM_NO_D3D11=1"});
    ASSERT_EQ(d3d11.size(), pixels + files + 1);
    ASSERT_EQ(d3d9.size(), pixels + files + 1);
    EXPECT_EQ(d3d11.back(), 500u) << "the first run is on Direct3D 11";
    EXPECT_LT(d3d9.back(), 500u) << "the second run is on Direct3D 9";
    for (size_t i = 0; i < files; i++) {
        const char *name = i < std::size(kKinds) ? kKinds[i].Name : kLevels[i - std::size(kKinds)].Name;
        EXPECT_EQ(d3d11[pixels + i], 1u) << name << " loads on Direct3D 11";
        EXPECT_EQ(d3d9[pixels + i], 1u) << name << " loads on Direct3D 9";
    }
    // Each level is what a draw of its size shows, on both paths.
    for (const std::vector<uint32_t> *run : {&d3d11, &d3d9})
        for (const LevelsKind &kind : kLevels) {
            SCOPED_TRACE(std::string(kind.Name) + (run == &d3d9 ? " on Direct3D 9" : " on Direct3D 11"));
            EXPECT_EQ(At(*run, kind.X + 32, 28 + 32), 0xFF0000u) << "the first level at its own size";
            EXPECT_EQ(At(*run, kind.X + 66 + 16, 28 + 16), 0x00FF00u) << "the second level at half the size";
            EXPECT_EQ(At(*run, kind.X + 100 + 8, 28 + 8), 0x0000FFu) << "the third level at a quarter";
        }
    // Both device paths draw every picture to the bit.
    int differing = 0;
    for (size_t p = 0; p < pixels; p++)
        if (d3d9[p] != d3d11[p] && differing++ < 8)
            ADD_FAILURE() << "pixel " << p % kWidth << "," << p / kWidth << ": " << std::hex << d3d9[p]
                          << " on Direct3D 9, " << d3d11[p] << " on Direct3D 11";
    EXPECT_EQ(differing, 0);
}

} // namespace dds_graph_test
