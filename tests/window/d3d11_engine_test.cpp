// The engine on the Direct3D 11 path: start-up, a drawn scene read back from
// the draw screen, and shut-down with every device object released. Each run
// is a process of its own, so its log starts empty.
#include "engine_child.h"
#include "second_process.h"

#include "DeRav.h"

#include "common/utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string LogText(const std::string &dir) {
    std::ifstream in(dir + "/Log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    return Utf_ToUtf8(text.c_str());
}

std::string MakeTempDir() {
    char pattern[] = "/tmp/derav-d3d11-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

void RemoveTempDir(const std::string &dir) {
    unlink((dir + "/Log.txt").c_str());
    rmdir(dir.c_str());
}

} // namespace

// A 64 x 48 screen: a background, a filled box in each blend mode, an outline
// and a 4 x 2 picture at an integer position, read back pixel by pixel.
TEST(D3D11EngineChild, DISABLED_Scene) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EngineTest_Setup("Direct3D 11 scene");
    SetScreenMode(64, 48, 32, 60);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    ASSERT_EQ(SetDrawScreen(-2), 0);
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    DrawFillBox(2, 2, 10, 6, GetColor(200, 100, 50));
    SetDrawBlendMode(1, 128);
    DrawFillBox(12, 2, 20, 6, GetColor(200, 100, 50));
    SetDrawBlendMode(2, 128);
    DrawFillBox(22, 2, 30, 6, GetColor(200, 100, 50));
    SetDrawBlendMode(3, 128);
    DrawFillBox(32, 2, 40, 6, GetColor(200, 100, 50));
    SetDrawBlendMode(0, 255);
    DrawLineBox(2, 10, 12, 15, GetColor(255, 255, 255));

    // A picture of 4 x 2 pixels from code.
    uint32_t pixels[8];
    for (int i = 0; i < 8; i++)
        pixels[i] =
            0xFF000000u | (uint32_t)(i * 30) << 16 | (uint32_t)(255 - i * 30) << 8 | (uint32_t)(i * 10);
    BASEIMAGE image = {};
    CreateARGB8ColorData(&image.ColorData);
    image.Width = 4;
    image.Height = 2;
    image.Pitch = 16;
    image.GraphData = pixels;
    int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    ASSERT_GE(graph, 0);
    DrawGraph(40, 20, graph, 0);

    auto at = [](int x, int y) { return GetPixel(x, y) & 0xFFFFFF; };
    auto rgb = [](int r, int g, int b) { return r << 16 | g << 8 | b; };
    EXPECT_EQ(at(0, 0), rgb(10, 20, 30));
    EXPECT_EQ(at(2, 2), rgb(200, 100, 50));
    EXPECT_EQ(at(9, 5), rgb(200, 100, 50));
    EXPECT_EQ(at(10, 5), rgb(10, 20, 30)) << "right and bottom edges are exclusive";
    // Alpha 128: (200 x 128 + 10 x 127) / 255 and so on, within one step.
    auto near = [&](int x, int y, int r, int g, int b) {
        int v = at(x, y);
        return std::abs((v >> 16) - r) <= 1 && std::abs(((v >> 8) & 0xFF) - g) <= 1 &&
               std::abs((v & 0xFF) - b) <= 1;
    };
    EXPECT_TRUE(near(14, 3, 105, 60, 40)) << std::hex << at(14, 3);
    EXPECT_TRUE(near(24, 3, 110, 70, 55)) << std::hex << at(24, 3);
    EXPECT_TRUE(near(34, 3, 0, 0, 5)) << std::hex << at(34, 3);
    // The outline: border pixels only.
    EXPECT_EQ(at(2, 10), rgb(255, 255, 255));
    EXPECT_EQ(at(11, 14), rgb(255, 255, 255));
    EXPECT_EQ(at(5, 12), rgb(10, 20, 30));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(at(40 + i % 4, 20 + i / 4), (int)(pixels[i] & 0xFFFFFF)) << "texel " << i;
    EXPECT_EQ(at(44, 20), rgb(10, 20, 30));
    // Turned a quarter clockwise about the integer centre (50, 30): texel
    // (gx, gy) of the 4 x 2 picture lands on pixel (50 - gy, 28 + gx).
    DrawRotaGraph(50, 30, 1.0, 3.14159265358979323846 / 2, graph, 0, 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(at(50 - i / 4, 28 + i % 4), (int)(pixels[i] & 0xFFFFFF)) << "turned texel " << i;
    EXPECT_EQ(at(51, 28), rgb(10, 20, 30));
    EXPECT_EQ(FlipScreen(), 0);
    DeleteGraph(graph);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Engine, StartsDrawsAndEndsWithNoObjectLeft) {
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(SecondProcess_RunTest("D3D11EngineChild.DISABLED_Scene", {"DERAV_TEST_DIR=" + dir}), 0);
    std::string log = LogText(dir);
    for (const char *line :
         {"d3d11.dll の読み込み.... 成功", "使用する機能レベル:D3D_FEATURE_LEVEL_11_",
          "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です", "シェーダーコード関係の初期化.... 成功",
          "各種シェーダー用定数バッファの作成.... 成功", "各種 ID3D11InputLayout の作成.... 成功",
          "標準描画用の頂点バッファの作成.... 成功", "Direct3D11 のオブジェクト合計数 : 0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    RemoveTempDir(dir);
}
