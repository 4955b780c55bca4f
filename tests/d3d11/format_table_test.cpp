// The texture formats of the Direct3D 11 path: the table that start-up
// chooses and logs, its fall to later candidates on a machine without a
// format, DXT pictures that stay compressed and still draw as the software
// renderer draws them, and drawable graphs of every format read back.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_format.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "gpu/d3d11_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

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
