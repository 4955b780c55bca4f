// Render targets and the screen depth buffer through the whole engine, in a
// process of its own: a pixel shader writing two targets at once, the
// refusal of a target that cannot be drawn into, depth sorting before and
// after the device objects are made again, and a shut-down that leaves no
// Direct3D 11 object alive.
#include "engine_child.h"

#include "DeRav.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_target_child_test {

namespace {

constexpr int kWidth = 64, kHeight = 48;

std::vector<uint32_t> ReadScreen() {
    return EngineChild_ReadScreen(kWidth, kHeight);
}

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

VERTEX2D Corner(float x, float y) {
    VERTEX2D v;
    std::memset(&v, 0, sizeof v);
    v.pos = VECTOR{x, y, 0.0f};
    v.rhw = 1.0f;
    v.dif = COLOR_U8{255, 255, 255, 255};
    return v;
}

VERTEX3D Vertex3D(float x, float y, float z, int r, int g, int b) {
    VERTEX3D v;
    std::memset(&v, 0, sizeof v);
    v.pos = VECTOR{x, y, z};
    v.norm = VECTOR{0, 0, -1};
    v.dif = COLOR_U8{(unsigned char)b, (unsigned char)g, (unsigned char)r, 255};
    return v;
}

void Square(VERTEX3D *out, float half, float z, int r, int g, int b) {
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    out[0] = Vertex3D(cx - half, cy + half, z, r, g, b);
    out[1] = Vertex3D(cx + half, cy + half, z, r, g, b);
    out[2] = Vertex3D(cx - half, cy - half, z, r, g, b);
    out[3] = Vertex3D(cx + half, cy - half, z, r, g, b);
    out[4] = out[2];
    out[5] = out[1];
}

// The near red square first, the far blue one after it: red stays in the
// middle only when the depth buffer sorts them.
uint32_t SortedCentre() {
    SetDrawScreen(DX_SCREEN_BACK);
    SetLightingEnable(0);
    SetZBufferEnable3D(1);
    SetWriteZBuffer3D(1);
    ClearDrawScreen(nullptr);
    VERTEX3D nearSquare[6], farSquare[6];
    Square(nearSquare, 8, -20, 255, 0, 0);
    Square(farSquare, 16, 20, 0, 0, 255);
    EXPECT_EQ(DrawPolygon3D(nearSquare, 2, -1, 0), 0);
    EXPECT_EQ(DrawPolygon3D(farSquare, 2, -1, 0), 0);
    SetZBufferEnable3D(0);
    SetWriteZBuffer3D(0);
    return At(ReadScreen(), kWidth / 2, kHeight / 2);
}

} // namespace

TEST(D3D11DrawTargetChild, DISABLED_TargetsAndDepth) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";

    // Two targets from one pixel shader.
    static const char kTwoTargets[] = "layout(location = 0) out vec4 Out0;\n"
                                      "layout(location = 1) out vec4 Out1;\n"
                                      "void main() { Out0 = vec4(1.0, 0.0, 0.0, 1.0);"
                                      " Out1 = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    const int shader = CreatePixelShaderFromMem(kTwoTargets, (int)std::strlen(kTwoTargets));
    ASSERT_GT(shader, 0);
    const int first = MakeScreen(16, 16, 0), second = MakeScreen(16, 16, 0), plain = MakeGraph(16, 16, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(SetDrawScreen(first), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(SetRenderTarget(1, second, 0), 0);
    EXPECT_EQ(GRAPHICS.TargetScreen[1], second);
    EXPECT_EQ(SetRenderTarget(1, plain, 0), -1) << "a graph that cannot be drawn into";
    EXPECT_EQ(GRAPHICS.TargetScreen[1], second) << "the slot keeps its target";
    ASSERT_EQ(SetUserPixelShader(shader), 0);
    const VERTEX2D quad[6] = {Corner(0, 0),   Corner(16, 0), Corner(0, 16),
                              Corner(16, 16), Corner(0, 16), Corner(16, 0)};
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    SetUserPixelShader(0);
    ASSERT_EQ(SetRenderTarget(1, -1, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, first, 0);
    DrawGraph(20, 0, second, 0);
    std::vector<uint32_t> screen = ReadScreen();
    EXPECT_EQ(At(screen, 8, 8), 0xFF0000u) << "target 0";
    EXPECT_EQ(At(screen, 28, 8), 0x00FF00u) << "target 1";

    // A further target is written at the draw target's texture coordinates:
    // a part of a larger graph lying elsewhere in its texture would take the
    // pixels of its neighbour there, so it is refused.
    const int wide = MakeScreen(32, 16, 0);
    ASSERT_GE(wide, 0);
    const int rightHalf = DerivationGraph(16, 0, 16, 16, wide);
    ASSERT_GE(rightHalf, 0);
    ASSERT_EQ(SetDrawScreen(first), 0);
    EXPECT_EQ(SetRenderTarget(1, rightHalf, 0), -1) << "a part at another place than the draw target";
    EXPECT_EQ(GRAPHICS.TargetScreen[1], -1);

    // A further target of another size than the draw target chosen after it
    // cannot be bound beside it; the draws still reach the new draw target.
    const int big = MakeScreen(32, 32, 0);
    ASSERT_GE(big, 0);
    ASSERT_EQ(SetDrawScreen(big), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(SetDrawScreen(first), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(SetRenderTarget(1, second, 0), 0);
    ASSERT_EQ(SetDrawScreen(big), 0);
    ASSERT_EQ(SetUserPixelShader(shader), 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    SetUserPixelShader(0);
    ASSERT_EQ(SetRenderTarget(1, -1, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    ClearDrawScreen(nullptr);
    DrawGraph(0, 0, big, 0);
    DrawGraph(40, 0, first, 0);
    screen = ReadScreen();
    EXPECT_EQ(At(screen, 8, 8), 0xFF0000u) << "the new draw target";
    EXPECT_EQ(At(screen, 48, 8), 0u) << "the draw target before it";

    // The depth buffer sorts before and after the device objects are made
    // again for the same screen.
    EXPECT_EQ(SortedCentre(), 0xFF0000u) << "at start-up";
    ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
    EXPECT_EQ(GetShaderModelVersion(), 500);
    EXPECT_EQ(SortedCentre(), 0xFF0000u) << "after the re-creation";
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11DrawTarget, TwoTargetsAndTheDepthBufferLeaveNoObject) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11DrawTargetChild.DISABLED_TargetsAndDepth", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_EQ(EngineChild_Count(log, "深度バッファを作成します.... 成功"), 2) << log;
    // The depth formats are chosen at each device set-up, in size order.
    const char *lines[] = {"16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
                           "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です",
                           "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です"};
    size_t previous = 0;
    for (const char *line : lines) {
        EXPECT_EQ(EngineChild_Count(log, line), 2) << line;
        const size_t at = log.find(line);
        EXPECT_TRUE(at != std::string::npos && at >= previous) << line;
        previous = at;
    }
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_GE(totals.size(), 2u) << log;
    for (int total : totals)
        EXPECT_EQ(total, 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace draw_target_child_test
