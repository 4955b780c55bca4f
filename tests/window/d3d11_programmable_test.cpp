// The programmable-drawing handles on the Direct3D 11 path, left alive at
// shut-down: the engine's end deletes them and leaves no device object.
// Each run is a process of its own, so its log starts empty.
#include "engine_child.h"
#include "second_process.h"

#include "DeRav.h"

#include "common/utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Writes the vertex's diffuse input straight to the first output. It is passed with its length
// from strlen, so the terminator is not counted.
const char kPixelShader[] = "layout(location = 0) in vec4 vDiffuse;\n"
                            "layout(location = 0) out vec4 Out0;\n"
                            "void main() { Out0 = vDiffuse; }\n";

// Reads Log.txt as little-endian 16-bit units after skipping the first two bytes without checking
// them. An odd trailing byte is dropped. The text comes back as UTF-8 so that Japanese lines can
// be found with find.
std::string ReadLog(const std::string &dir) {
    std::ifstream in(dir + "/Log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    return Utf_ToUtf8(text.c_str());
}

} // namespace

// The DISABLED_ prefix keeps this out of an ordinary run; the parent test below starts it in its
// own process with DERAV_TEST_DIR set. It makes one handle of each kind, uses them in draws and
// never deletes them.
TEST(D3D11ProgrammableChild, DISABLED_EndsWithHandlesAlive) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EngineTest_Setup("Direct3D 11 programmable");
    SetScreenMode(64, 48, 32, 60);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    int ps = CreatePixelShaderFromMem(kPixelShader, (int)std::strlen(kPixelShader));
    int cb = CreateShaderConstantBuffer(32);
    int vb = CreateVertexBuffer(3, DX_VERTEX_TYPE_2D);
    int ib = CreateIndexBuffer(3, DX_INDEX_TYPE_16BIT);
    int map = MakeShadowMap(32, 32);
    // Unlike the other handles, a light handle of 0 counts as made, hence ASSERT_GE rather than
    // ASSERT_GT.
    int light = CreatePointLightHandle(VECTOR{0, 0, 0}, 100, 0, 0.01f, 0);
    ASSERT_GT(ps, 0);
    ASSERT_GT(cb, 0);
    ASSERT_GT(vb, 0);
    ASSERT_GT(ib, 0);
    ASSERT_GT(map, 0);
    ASSERT_GE(light, 0);
    VERTEX2D v[3] = {};
    for (int i = 0; i < 3; i++) {
        // The corners are (0, 0), (40, 0) and (0, 40) with rhw 1, so the triangle is drawn from
        // the vertex and index buffers just filled.
        v[i].pos = VECTOR{(float)(i == 1 ? 40 : 0), (float)(i == 2 ? 40 : 0), 0};
        v[i].rhw = 1;
        v[i].dif = COLOR_U8{0, 0, 255, 255};
    }
    const unsigned short indices[3] = {0, 1, 2};
    ASSERT_EQ(SetVertexBufferData(0, v, 3, vb), 0);
    ASSERT_EQ(SetIndexBufferData(0, indices, 3, ib), 0);
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    ASSERT_EQ(DrawPrimitiveIndexedToShader_UseVertexBuffer(vb, ib, DX_PRIMTYPE_TRIANGLELIST, 0, 3), 0);
    // DrawPolygon3D runs once between ShadowMap_DrawSetup and ShadowMap_DrawEnd and once after
    // SetUseShadowMap, so the map is both drawn into and used before shut-down.
    ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
    VERTEX3D t[3] = {};
    for (int i = 0; i < 3; i++) {
        t[i].pos = VECTOR{(float)i * 10, 0, (float)(i == 2 ? 10 : 0)};
        t[i].norm = VECTOR{0, 1, 0};
        t[i].dif = COLOR_U8{255, 255, 255, 255};
    }
    ASSERT_EQ(DrawPolygon3D(t, 1, -1, 0), 0);
    ASSERT_EQ(ShadowMap_DrawEnd(), 0);
    ASSERT_EQ(SetUseShadowMap(0, map), 0);
    ASSERT_EQ(DrawPolygon3D(t, 1, -1, 0), 0);
    EXPECT_EQ(FlipScreen(), 0);
    // Every handle made above is still alive here, so the objects behind them are left for
    // EndLibrary to delete.
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11Programmable, ShutDownDeletesLiveHandlesAndLeavesNoObject) {
    char pattern[] = "/tmp/derav-d3d11p-XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    std::string dir = made;
    ASSERT_EQ(SecondProcess_RunTest("D3D11ProgrammableChild.DISABLED_EndsWithHandlesAlive",
                                    {"DERAV_TEST_DIR=" + dir}),
              0);
    std::string log = ReadLog(dir);
    // A total of zero device objects at the end shows that the live handles were released. None of
    // the three failure fragments may appear.
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;
    for (const char *failure : {"シェーダーの作成に失敗", "シャドウマップ用", "バッファの作成に失敗"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure;
    unlink((dir + "/Log.txt").c_str());
    rmdir(dir.c_str());
}
