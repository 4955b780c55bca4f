// The texture formats of the Direct3D 11 path: the table that start-up
// chooses and logs, its fall to later candidates on a machine without a
// format, DXT pictures that stay compressed and still draw as the software
// renderer draws them, and drawable graphs of every format read back.
#include "dds_files.h"
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "gpu/d3d11_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Formats the child hides from CheckFormatSupport: DERAV_TEST_HIDE holds
// their numbers separated by commas.
void HideFormatsOfTheEnvironment(void) {
    const char *list = std::getenv("DERAV_TEST_HIDE");
    if (!list) return;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) D3D11_HideFormatSupport((DXGI_FORMAT)std::atoi(item.c_str()), true);
}

std::string HideList(std::initializer_list<DXGI_FORMAT> formats) {
    std::string list = "DERAV_TEST_HIDE=";
    for (DXGI_FORMAT f : formats)
        list += std::to_string((int)f) + ",";
    return list;
}

// The DXGI format of the texture behind a graph's first tile.
DXGI_FORMAT GraphTextureFormat(int graph) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || !g->OrigImage || !g->OrigImage->Tiles) return DXGI_FORMAT_UNKNOWN;
    D3D11_GRAPH_TEXTURE *r = g->OrigImage->Tiles[0].Texture.D3D11;
    if (!r || !r->Texture) return DXGI_FORMAT_UNKNOWN;
    D3D11_TEXTURE2D_DESC d = {};
    D3D11Texture2D_GetDesc(r->Texture, &d);
    return d.Format;
}

// A 4-channel 16-bit picture of 4 x 4 texels (format 22 once in a graph).
BASEIMAGE FourChannelPicture(std::vector<uint16_t> &texels) {
    texels.assign(4 * 4 * 4, 0x8000);
    BASEIMAGE image{};
    CreateColorData(&image.ColorData, 0, 0, 0, 0, 0, 4, 16, 0);
    image.Width = image.Height = 4;
    image.Pitch = 4 * 8;
    image.GraphData = texels.data();
    return image;
}

// The lines of a log that follow its stamp and indentation.
std::vector<std::string> LogLines(const std::string &log) {
    std::vector<std::string> lines;
    std::stringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t at = line.find_first_not_of("0123456789: \t");
        lines.push_back(at == std::string::npos ? std::string() : line.substr(at));
    }
    return lines;
}

// Every expected line in order (other lines may come between): the first
// one missing or out of order, or "".
std::string FirstLineOutOfOrder(const std::vector<std::string> &lines,
                                const std::vector<std::string> &expected) {
    size_t at = 0;
    for (const std::string &want : expected) {
        while (at < lines.size() && lines[at] != want)
            at++;
        if (at == lines.size()) return want;
        at++;
    }
    return "";
}

} // namespace

// Starts and ends the engine with the hidden formats; writes whether it ran
// on Direct3D 11 and whether a graph of 16-bit four-channel texels was made.
TEST(D3D11FormatChild, DISABLED_StartUp) {
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    HideFormatsOfTheEnvironment();
    ASSERT_EQ(InitializeLibrary(), 0);
    std::vector<uint16_t> texels;
    const BASEIMAGE picture = FourChannelPicture(texels);
    const int graph = GraphicsApiKind == 2 ? CreateGraphFromBaseImage(&picture, nullptr, 1) : -1;
    const std::vector<uint32_t> result = {(uint32_t)GraphicsApiKind, graph >= 0 ? 1u : 0u,
                                          graph >= 0 ? (uint32_t)GraphTextureFormat(graph) : 0u};
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
    D3D11_ShowAllFormatSupport();
}

namespace {

struct StartUpRun {
    std::string Log;
    std::vector<uint32_t> Result; // API kind, graph made, its texture format
};

StartUpRun RunStartUp(const std::vector<std::string> &environment) {
    StartUpRun run;
    const std::string dir = EngineChild_MakeDir();
    if (dir.empty()) return run;
    std::vector<std::string> env = environment;
    env.push_back("DERAV_TEST_DIR=" + dir);
    EXPECT_EQ(EngineChild_Run("D3D11FormatChild.DISABLED_StartUp", env), 0);
    run.Log = EngineChild_LogText(dir);
    run.Result = EngineChild_ReadFile(dir + "/result");
    EngineChild_RemoveDir(dir);
    for (int total : EngineChild_ObjectTotals(run.Log))
        EXPECT_EQ(total, 0) << "objects left alive";
    return run;
}

} // namespace

TEST(D3D11Formats, StartUpLogsEveryChoiceInTableOrder) {
    const StartUpRun run = RunStartUp({});
    ASSERT_EQ(run.Result.size(), 3u) << run.Log;
    ASSERT_EQ(run.Result[0], 2u) << "started on Direct3D 11";
    // On this device every entry's first candidate is usable.
    const std::vector<std::string> expected = {
        "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
        "カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
        "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です",
        "ＤＸＴ２テクスチャフォーマットは使えません",
        "ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です",
        "ＤＸＴ４テクスチャフォーマットは使えません",
        "ＤＸＴ５テクスチャフォーマットは DXGI_FORMAT_BC3_UNORM です",
        "ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です",
        "ABGR 浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です",
        "ABGR 浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です",
        "１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8_UNORM です",
        "１チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_UNORM です",
        "１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_FLOAT です",
        "１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32_FLOAT です",
        "２チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です",
        "２チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_UNORM です",
        "２チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_FLOAT です",
        "２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です",
        "描画用 16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
        "描画用 32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です",
        "描画用アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
        "描画用 ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です",
        "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です",
        "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8_UNORM です",
        "描画用１チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_UNORM です",
        "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_FLOAT です",
        "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32_FLOAT です",
        "描画用２チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です",
        "描画用２チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_UNORM です",
        "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_FLOAT です",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です",
        "使用する機能レベル:D3D_FEATURE_LEVEL_11_0",
    };
    const std::vector<std::string> lines = LogLines(run.Log);
    EXPECT_EQ(FirstLineOutOfOrder(lines, expected), "") << run.Log;
    // Each entry is logged once.
    EXPECT_EQ(EngineChild_Count(run.Log, "カラーフォーマットは"), 26) << run.Log;
    EXPECT_EQ(run.Result[1], 1u) << "a 16-bit four-channel graph is made";
    EXPECT_EQ(run.Result[2], (uint32_t)DXGI_FORMAT_R16G16B16A16_UNORM);
}

TEST(D3D11Formats, AMissingFormatFallsToTheNextCandidate) {
    struct Case {
        const char *Name;
        std::vector<DXGI_FORMAT> Hidden;
        std::vector<std::string> Lines; // in this order
        uint32_t FourChannelFormat;     // UNKNOWN: the graph cannot be made
    };
    const std::vector<Case> cases = {
        {"second and third candidates",
         {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT},
         {"１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です",
          "１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です",
          "描画用 16bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です",
          "描画用１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です"},
         DXGI_FORMAT_R16G16B16A16_UNORM},
        {"compressed formats",
         {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC3_UNORM},
         {"ＤＸＴ１テクスチャフォーマットは使えません",
          "ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です",
          "ＤＸＴ５テクスチャフォーマットは使えません"},
         DXGI_FORMAT_R16G16B16A16_UNORM},
        {"no candidate left",
         {DXGI_FORMAT_R16G16B16A16_UNORM},
         {"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした",
          "１チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_UNORM です",
          "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした",
          "指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"},
         DXGI_FORMAT_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string list = "DERAV_TEST_HIDE=";
        for (DXGI_FORMAT f : c.Hidden)
            list += std::to_string((int)f) + ",";
        const StartUpRun run = RunStartUp({list});
        ASSERT_EQ(run.Result.size(), 3u) << run.Log;
        ASSERT_EQ(run.Result[0], 2u) << "started on Direct3D 11";
        EXPECT_EQ(FirstLineOutOfOrder(LogLines(run.Log), c.Lines), "") << run.Log;
        EXPECT_EQ(run.Result[1], c.FourChannelFormat != DXGI_FORMAT_UNKNOWN ? 1u : 0u);
        EXPECT_EQ(run.Result[2], c.FourChannelFormat);
    }
}

TEST(D3D11Formats, WithoutR8G8B8A8TexturesDirect3D11DoesNotStart) {
    const StartUpRun run = RunStartUp({HideList({DXGI_FORMAT_R8G8B8A8_UNORM})});
    ASSERT_EQ(run.Result.size(), 3u) << run.Log;
    EXPECT_NE(run.Result[0], 2u) << "another path took over";
    EXPECT_EQ(EngineChild_Count(run.Log, "使用できるカラーフォーマットが見つかりませんでした"), 1) << run.Log;
    EXPECT_EQ(EngineChild_Count(run.Log, "カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です"), 0)
        << run.Log;
}

namespace {

// The DXT files' size (dds_files::DxtFile's own).
constexpr int kDxtWidth = 16, kDxtHeight = 8;

constexpr int kSceneWidth = 64, kSceneHeight = 48;

} // namespace

// Draws the DXT1, DXT3 and DXT5 graphs opaque and blended over the
// background, and a drawable graph without alpha blended onto the screen, on
// the path chosen by DERAV_TEST_SOFTWARE; writes the screen, then each DXT
// graph's texture format.
TEST(D3D11FormatChild, DISABLED_DrawDxt) {
    ASSERT_TRUE(EngineChild_Prepare(kSceneWidth, kSceneHeight));
    HideFormatsOfTheEnvironment();
    const char *soft = std::getenv("DERAV_TEST_SOFTWARE");
    SetHardwareDrawFlag(soft && std::string(soft) == "1" ? 0 : 1);
    ASSERT_EQ(InitializeLibrary(), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(20, 40, 60);
    ClearDrawScreen(nullptr);
    std::vector<uint32_t> formats;
    const int kinds[] = {1, 3, 5};
    int graphs[3];
    for (int i = 0; i < 3; i++) {
        const std::vector<uint8_t> file = dds_files::DxtFile(kinds[i]);
        graphs[i] = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
        ASSERT_GE(graphs[i], 0) << "DXT" << kinds[i];
    }
    // DERAV_TEST_RESTORE=1: the device is made again and the graphs get their
    // pictures back from the files they were made from.
    if (const char *restore = std::getenv("DERAV_TEST_RESTORE"); restore && std::string(restore) == "1") {
        ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
        SetDrawScreen(DX_SCREEN_BACK);
        ClearDrawScreen(nullptr);
    }
    for (int i = 0; i < 3; i++) {
        const int graph = graphs[i];
        DrawGraph(i * 20, 0, graph, FALSE);
        DrawGraph(i * 20, 10, graph, TRUE);
        formats.push_back(GraphicsApiKind == 2 ? (uint32_t)GraphTextureFormat(graph) : 0u);
    }
    // A drawable graph without alpha: blending it onto the screen shows it
    // opaque, whatever alpha drawing into it left behind.
    const int screen = MakeScreen(16, 8, FALSE);
    ASSERT_GE(screen, 0);
    SetDrawScreen(screen);
    ClearDrawScreen(nullptr);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    DrawFillBox(2, 2, 14, 6, GetColor(250, 200, 10));
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    SetDrawScreen(DX_SCREEN_BACK);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
    DrawGraph(0, 24, screen, TRUE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    // A part of another DXT5 picture, whole blocks, into a DXT5 graph.
    const std::vector<uint8_t> file = dds_files::DxtFile(5),
                               other = dds_files::DxtFile(5, kDxtWidth, kDxtHeight, 3);
    const int patched = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
    ASSERT_GE(patched, 0);
    BASEIMAGE picture{};
    picture.ColorData = *Graphics_GetColorFormatData(16);
    picture.Width = kDxtWidth;
    picture.Height = kDxtHeight;
    picture.GraphData = (void *)(other.data() + 128);
    const RECT part = {4, 0, 12, 4};
    ASSERT_EQ(BltBaseImageRectToGraphPos(&picture, nullptr, &part, 8, 4, patched, FALSE, nullptr), 0);
    DrawGraph(30, 24, patched, FALSE);
    std::vector<uint32_t> result = EngineChild_ReadScreen(kSceneWidth, kSceneHeight);
    result.insert(result.end(), formats.begin(), formats.end());
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
    D3D11_ShowAllFormatSupport();
}

TEST(D3D11Formats, DxtGraphsDrawAsTheSoftwareRendererDrawsThem) {
    auto draw = [](std::vector<std::string> env) {
        const std::string dir = EngineChild_MakeDir();
        env.push_back("DERAV_TEST_DIR=" + dir);
        EXPECT_EQ(EngineChild_Run("D3D11FormatChild.DISABLED_DrawDxt", env), 0);
        std::vector<uint32_t> result = EngineChild_ReadFile(dir + "/result");
        const std::string log = EngineChild_LogText(dir);
        for (int total : EngineChild_ObjectTotals(log))
            EXPECT_EQ(total, 0) << "objects left alive";
        EngineChild_RemoveDir(dir);
        return result;
    };
    const size_t pixels = (size_t)kSceneWidth * kSceneHeight;
    const std::vector<uint32_t> software = draw({"DERAV_TEST_SOFTWARE=1"});
    ASSERT_EQ(software.size(), pixels + 3);
    struct Case {
        const char *Name;
        std::vector<std::string> Env;
        std::vector<DXGI_FORMAT> Formats;
    };
    const std::vector<Case> cases = {
        {"blocks uploaded as they are",
         {},
         {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM}},
        {"blocks sent again to a device made anew",
         {"DERAV_TEST_RESTORE=1"},
         {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM}},
        {"blocks expanded on a device without them",
         {HideList({DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM})},
         {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint32_t> hardware = draw(c.Env);
        ASSERT_EQ(hardware.size(), pixels + 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(hardware[pixels + i], (uint32_t)c.Formats[i]) << "graph " << i;
        // Opaque draws agree to the bit, blended ones within the rounding of
        // each path's blending. A DXT1 three-colour block's transparent texel
        // is black on the device and the average colour on the CPU (whose
        // decoder keeps that colour under alpha 0): drawn opaque they differ.
        int differing = 0;
        for (size_t p = 0; p < pixels; p++) {
            const int x = (int)(p % kSceneWidth), y = (int)(p / kSceneWidth);
            const bool blended = y >= 10 && y < 10 + kDxtHeight;
            uint32_t want = software[p];
            if (c.Formats[0] == DXGI_FORMAT_BC1_UNORM && x < kDxtWidth && y < kDxtHeight &&
                dds_files::TransparentTexel(x, y, kDxtWidth))
                want = 0;
            int diff = 0;
            for (int shift = 0; shift < 24; shift += 8)
                diff = std::max(
                    diff, std::abs((int)((hardware[p] >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)));
            if (diff > (blended ? 2 : 0) && differing++ < 8)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << hardware[p] << " against "
                              << want;
        }
        EXPECT_EQ(differing, 0);
    }
}

namespace {

// A drawable graph of each drawable colour format: the parameters that select
// it and its DXGI format on this device.
struct DrawableCase {
    const char *Name;
    int BitDepth, Alpha, Channels, ChannelBits, Float;
    DXGI_FORMAT Format;
};

const DrawableCase kDrawables[] = {
    {"32-bit with alpha", 32, 1, 0, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM},
    {"16-bit", 16, 0, 0, 0, 0, DXGI_FORMAT_B5G6R5_UNORM},
    {"four 16-bit channels", 32, 1, 4, 16, 0, DXGI_FORMAT_R16G16B16A16_UNORM},
    {"four 16-bit float channels", 32, 1, 4, 16, 1, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {"four 32-bit float channels", 32, 1, 4, 32, 1, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {"one 8-bit channel", 32, 1, 1, 8, 0, DXGI_FORMAT_R8_UNORM},
    {"one 16-bit channel", 32, 1, 1, 16, 0, DXGI_FORMAT_R16_UNORM},
    {"one 16-bit float channel", 32, 1, 1, 16, 1, DXGI_FORMAT_R16_FLOAT},
    {"one 32-bit float channel", 32, 1, 1, 32, 1, DXGI_FORMAT_R32_FLOAT},
    {"two 8-bit channels", 32, 1, 2, 8, 0, DXGI_FORMAT_R8G8_UNORM},
    {"two 16-bit channels", 32, 1, 2, 16, 0, DXGI_FORMAT_R16G16_UNORM},
    {"two 16-bit float channels", 32, 1, 2, 16, 1, DXGI_FORMAT_R16G16_FLOAT},
    {"two 32-bit float channels", 32, 1, 2, 32, 1, DXGI_FORMAT_R32G32_FLOAT},
};

// What one drawable graph gave back: its format, GetPixel at (1, 1) and
// (5, 1), the locked image's layout (channels, bits per channel, float flag,
// bytes per pixel) and the raw bytes of those two texels.
constexpr size_t kReadWords = 3 + 4 + 4 + 4;

// Magenta on the left half, green on the right, read back.
std::vector<uint32_t> DrawAndRead(int graph) {
    SetDrawScreen(graph);
    ClearDrawScreen(nullptr);
    DrawFillBox(0, 0, 4, 8, GetColor(255, 0, 255));
    DrawFillBox(4, 0, 8, 8, GetColor(0, 255, 0));
    std::vector<uint32_t> out = {(uint32_t)GraphTextureFormat(graph), (uint32_t)GetPixel(1, 1) & 0xFFFFFF,
                                 (uint32_t)GetPixel(5, 1) & 0xFFFFFF};
    const RECT rect = {0, 0, 8, 8};
    BASEIMAGE image{};
    uint32_t texels[8] = {};
    if (Graphics_Screen_LockDrawScreen(&rect, &image, graph, 0, 1, 0) == 0) {
        const COLORDATA &c = image.ColorData;
        out.insert(out.end(), {c.ChannelNum, c.ChannelBitDepth, c.FloatTypeFlag, c.PixelByte});
        const uint8_t *row = (const uint8_t *)image.GraphData + image.Pitch;
        if (c.PixelByte <= 16) {
            std::memcpy(texels, row + 1 * c.PixelByte, c.PixelByte);
            std::memcpy(texels + 4, row + 5 * c.PixelByte, c.PixelByte);
        }
        Graphics_Screen_UnlockDrawScreen();
    } else {
        out.insert(out.end(), {0u, 0u, 0u, 0u});
    }
    out.insert(out.end(), texels, texels + 8);
    SetDrawScreen(DX_SCREEN_BACK);
    return out;
}

// The bytes of a texel of n channels holding (red, green, blue, alpha), each
// 0 or 1, in the layout of the case.
std::vector<uint8_t> ChannelTexel(const DrawableCase &c, const int (&value)[4]) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < c.Channels; i++) {
        uint32_t v = 0;
        if (value[i]) v = c.Float ? (c.ChannelBits == 16 ? 0x3C00u : 0x3F800000u) : 0xFFFFFFFFu;
        for (int b = 0; b < c.ChannelBits / 8; b++)
            bytes.push_back((uint8_t)(v >> (8 * b)));
    }
    return bytes;
}

} // namespace

// Draws into a graph of each drawable format and reads it back, the graph
// MakeScreen gives without alpha last; the screen's depth is DERAV_TEST_BITS.
TEST(D3D11FormatChild, DISABLED_Drawables) {
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    const char *bits = std::getenv("DERAV_TEST_BITS");
    SetScreenMode(64, 48, bits ? std::atoi(bits) : 32, 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiKind, 2);
    std::vector<uint32_t> result;
    for (const DrawableCase &c : kDrawables) {
        GRAPH_CREATE_PARAM p;
        Graphics_InitCreateGraphParam_RenderTarget(&p, c.BitDepth, c.Alpha);
        p.DrawValidChannelNum = c.Channels;
        p.ChannelBitDepth = c.ChannelBits;
        p.DrawValidFloatFlag = c.Float;
        const int graph = CreateBlankGraph_UseParam(&p, 8, 8, 1, 0, 0, 0, nullptr);
        EXPECT_GE(graph, 0) << c.Name;
        const std::vector<uint32_t> read = DrawAndRead(graph);
        result.insert(result.end(), read.begin(), read.end());
    }
    const std::vector<uint32_t> read = DrawAndRead(MakeScreen(8, 8, FALSE));
    result.insert(result.end(), read.begin(), read.end());
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Formats, DrawableGraphsOfEveryFormatReadBackWhatWasDrawn) {
    for (const char *bits : {"32", "16"}) {
        SCOPED_TRACE(std::string(bits) + "-bit screen");
        const std::string dir = EngineChild_MakeDir();
        ASSERT_EQ(EngineChild_Run("D3D11FormatChild.DISABLED_Drawables",
                                  {"DERAV_TEST_DIR=" + dir, std::string("DERAV_TEST_BITS=") + bits}),
                  0);
        const std::vector<uint32_t> result = EngineChild_ReadFile(dir + "/result");
        const std::string log = EngineChild_LogText(dir);
        EngineChild_RemoveDir(dir);
        for (int total : EngineChild_ObjectTotals(log))
            EXPECT_EQ(total, 0) << "objects left alive";
        const size_t n = sizeof kDrawables / sizeof kDrawables[0];
        ASSERT_EQ(result.size(), kReadWords * (n + 1));
        // MakeScreen without alpha: the drawable format at the screen's depth.
        const DrawableCase screen = {"MakeScreen without alpha",
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     std::string(bits) == "16" ? DXGI_FORMAT_B5G6R5_UNORM
                                                               : DXGI_FORMAT_B8G8R8X8_UNORM};
        for (size_t i = 0; i <= n; i++) {
            const DrawableCase &c = i < n ? kDrawables[i] : screen;
            SCOPED_TRACE(c.Name);
            const uint32_t *r = &result[kReadWords * i];
            EXPECT_EQ(r[0], (uint32_t)c.Format);
            if (c.Channels == 0) {
                // Packed colours read back whole.
                EXPECT_EQ(r[1], 0xFF00FFu) << std::hex << r[1];
                EXPECT_EQ(r[2], 0x00FF00u) << std::hex << r[2];
                EXPECT_EQ(r[3], 0u);
                EXPECT_EQ(r[6], c.Format == DXGI_FORMAT_B5G6R5_UNORM ? 2u : 4u);
                continue;
            }
            // Channel formats: the image describes the texels as they are
            // stored, and they hold the drawn channels.
            EXPECT_EQ(r[3], (uint32_t)c.Channels);
            EXPECT_EQ(r[4], (uint32_t)c.ChannelBits);
            EXPECT_EQ(r[5], (uint32_t)c.Float);
            EXPECT_EQ(r[6], (uint32_t)(c.Channels * c.ChannelBits / 8));
            const std::vector<uint8_t> left = ChannelTexel(c, {1, 0, 1, 1}),
                                       right = ChannelTexel(c, {0, 1, 0, 1});
            EXPECT_EQ(std::memcmp(&r[7], left.data(), left.size()), 0) << "left texel";
            EXPECT_EQ(std::memcmp(&r[11], right.data(), right.size()), 0) << "right texel";
        }
    }
}

namespace {

// The texels (bytes R, G, B, A) of every level of an 8 x 8 R8G8B8A8 texture
// of four levels, level after level.
std::vector<uint32_t> ReadLevels(ID3D11Texture2D *texture) {
    D3D11_TEXTURE2D_DESC d = {};
    D3D11Texture2D_GetDesc(texture, &d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    std::vector<uint32_t> texels;
    if (D3D11Device_CreateTexture2D(&d, nullptr, &staging) != S_OK) return texels;
    D3D11DeviceContext_CopyResource(staging, texture);
    for (UINT level = 0, size = 8; level < d.MipLevels; level++, size /= 2) {
        D3D11_MAPPED_SUBRESOURCE m = {};
        if (D3D11DeviceContext_Map(staging, level, D3D11_MAP_READ, 0, &m) != S_OK) break;
        for (UINT y = 0; y < size; y++)
            for (UINT x = 0; x < size; x++) {
                uint32_t t;
                std::memcpy(&t, (const uint8_t *)m.pData + y * m.RowPitch + x * 4, 4);
                texels.push_back(t);
            }
        D3D11.ImmediateContext->Unmap(staging, level);
    }
    D3D11Texture2D_Release(staging);
    return texels;
}

} // namespace

// A picture sent to a graph whose texture has mip levels: every level is
// made by halving the one above, over the rectangle that was sent.
TEST(D3D11FormatChild, DISABLED_MipLevels) {
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    ASSERT_EQ(InitializeLibrary(), 0);
    const int graph = MakeGraph(8, 8, FALSE);
    ASSERT_GE(graph, 0);
    // The graph's tile gets a texture of four levels in place of its own.
    D3D11_GRAPH_TEXTURE *r = Graphics_GetGraphData(graph, 0)->OrigImage->Tiles[0].Texture.D3D11;
    ASSERT_EQ(r->Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    D3D11ShaderResourceView_Release(r->SRV);
    D3D11Texture2D_Release(r->Texture);
    r->SRV = nullptr;
    const D3D11_TEXTURE2D_DESC desc = {
        8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0, 0};
    ASSERT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &r->Texture), S_OK);
    // An ARGB8 picture of four quadrants of one colour each; a second one,
    // grey, is sent later to the middle 4 x 4 only.
    const uint32_t quadrant[4] = {0xFF400000, 0xFF008000, 0xFF0000C0, 0xFF404040};
    std::vector<uint32_t> pixels(64), grey(64, 0xFF101010);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            pixels[y * 8 + x] = quadrant[(y / 4) * 2 + x / 4];
    BASEIMAGE picture{};
    CreateARGB8ColorData(&picture.ColorData);
    picture.Width = picture.Height = 8;
    picture.Pitch = 32;
    picture.GraphData = pixels.data();
    const RECT all = {0, 0, 8, 8}, middle = {2, 2, 6, 6};
    ASSERT_EQ(BltBaseImageRectToGraphPos(&picture, nullptr, &all, 0, 0, graph, FALSE, nullptr), 0);
    std::vector<uint32_t> result = ReadLevels(r->Texture);
    picture.GraphData = grey.data();
    ASSERT_EQ(BltBaseImageRectToGraphPos(&picture, nullptr, &middle, 2, 2, graph, FALSE, nullptr), 0);
    const std::vector<uint32_t> after = ReadLevels(r->Texture);
    result.insert(result.end(), after.begin(), after.end());
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Formats, EveryMipLevelIsTheHalvedLevelAbove) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_EQ(EngineChild_Run("D3D11FormatChild.DISABLED_MipLevels", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::vector<uint32_t> result = EngineChild_ReadFile(dir + "/result");
    const std::string log = EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
    for (int total : EngineChild_ObjectTotals(log))
        EXPECT_EQ(total, 0) << "objects left alive";
    const size_t perRead = 64 + 16 + 4 + 1;
    ASSERT_EQ(result.size(), 2 * perRead);
    // Texels as bytes R, G, B, A read in memory order.
    const uint32_t red = 0xFF000040, green = 0xFF008000, blue = 0xFFC00000, grey40 = 0xFF404040;
    const uint32_t quadrants[4] = {red, green, blue, grey40};
    const uint32_t mean =
        0xFF403020; // red (0x40+0+0+0x40)/4, green (0+0x80+0+0x40)/4, blue (0+0+0xC0+0x40)/4
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(result[64 + y * 4 + x], quadrants[(y / 2) * 2 + x / 2])
                << "level 1 at " << x << "," << y;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(result[80 + i], quadrants[i]) << "level 2";
    EXPECT_EQ(result[84], mean) << "level 3";
    // The grey middle reaches level 1's middle 2 x 2 and level 2's first
    // texel (its box halved, never empty); other texels keep their colours.
    const uint32_t *after = &result[perRead];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(after[y * 8 + x], inside ? 0xFF101010u : result[y * 8 + x])
                << "level 0 at " << x << "," << y;
        }
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(after[64 + y * 4 + x], inside ? 0xFF101010u : result[64 + y * 4 + x])
                << "level 1 at " << x << "," << y;
        }
    EXPECT_EQ(after[80], 0xFF101010u) << "level 2";
    EXPECT_EQ(after[81], result[81]);
    EXPECT_EQ(after[84], 0xFF101010u) << "level 3";
}

// A picture with the transparent colour sent with the transparency flag into
// a drawable graph with alpha and one without: the raw texels of each.
TEST(D3D11FormatChild, DISABLED_TransparentColour) {
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    ASSERT_EQ(InitializeLibrary(), 0);
    // Magenta, the drawable graphs' transparent colour, then blue, in a
    // picture without alpha of its own.
    std::vector<uint32_t> pixels = {0x00FF00FF, 0x000000FF};
    BASEIMAGE picture{};
    CreateXRGB8ColorData(&picture.ColorData);
    picture.Width = 2;
    picture.Height = 1;
    picture.Pitch = 8;
    picture.GraphData = pixels.data();
    const RECT all = {0, 0, 2, 1};
    std::vector<uint32_t> result;
    for (int alpha : {1, 0}) {
        const int graph = MakeScreen(2, 1, alpha);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(BltBaseImageRectToGraphPos(&picture, nullptr, &all, 0, 0, graph, TRUE, nullptr), 0);
        BASEIMAGE image{};
        ASSERT_EQ(Graphics_Screen_LockDrawScreen(&all, &image, graph, 0, 1, 0), 0);
        uint32_t texels[2];
        std::memcpy(texels, image.GraphData, 8);
        Graphics_Screen_UnlockDrawScreen();
        result.insert(result.end(), {(uint32_t)GraphTextureFormat(graph), texels[0], texels[1]});
    }
    EXPECT_TRUE(EngineChild_WriteFile("result", result));
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Formats, TheTransparentColourBecomesAlphaOnlyInTexturesWithAlpha) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_EQ(EngineChild_Run("D3D11FormatChild.DISABLED_TransparentColour", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::vector<uint32_t> result = EngineChild_ReadFile(dir + "/result");
    for (int total : EngineChild_ObjectTotals(EngineChild_LogText(dir)))
        EXPECT_EQ(total, 0) << "objects left alive";
    EngineChild_RemoveDir(dir);
    ASSERT_EQ(result.size(), 6u);
    // R8G8B8A8 (bytes R, G, B, A): the transparent texel's alpha is 0, the
    // other keeps 255.
    EXPECT_EQ(result[0], (uint32_t)DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(result[1] >> 24, 0u) << std::hex << result[1];
    EXPECT_EQ(result[2], 0xFFFF0000u) << std::hex << result[2];
    // B8G8R8X8 (bytes B, G, R, X): both colours stay as they were.
    EXPECT_EQ(result[3], (uint32_t)DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_EQ(result[4] & 0xFFFFFF, 0xFF00FFu) << std::hex << result[4];
    EXPECT_EQ(result[5] & 0xFFFFFF, 0x0000FFu) << std::hex << result[5];
}
