// The Direct3D 11 path over a device's whole life, each run in a process of
// its own: a textured 3D polygon draws the same right after start-up, after
// the device objects are made again and after a lost device (the
// texture-coordinate transform reaches every new device); the Z buffer
// switched off and on between overlapping polygons sorts them each time, and
// a depth bias left by one draw does not reach the next; and
// after EndLibrary no object of the platform's Direct3D 11 face is alive,
// with or without re-creations before it.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_device_state.h"
#include "gpu/d3d11_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace device_lifetime_test {

namespace {

constexpr int kWidth = 64, kHeight = 48;

uint32_t At(const std::vector<uint32_t> &screen, int x, int y) {
    return screen[(size_t)y * kWidth + x];
}

// A 24-bit BMP file of 2 x 2 pixels: red, green / blue, white.
std::vector<uint8_t> FourColourBmp() {
    const int w = 2, h = 2, row = 8, size = 54 + row * h;
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1, f[28] = 24;
    const uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &f[54 + (h - 1 - y) * row + x * 3];
            const uint32_t c = colours[y][x];
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return f;
}

VERTEX3D Vertex3D(float x, float y, float z, uint32_t rgb, float u = 0, float v = 0) {
    VERTEX3D vertex;
    std::memset(&vertex, 0, sizeof vertex);
    vertex.pos = VECTOR{x, y, z};
    vertex.norm = VECTOR{0, 0, -1};
    vertex.dif =
        COLOR_U8{(unsigned char)(rgb & 0xFF), (unsigned char)(rgb >> 8), (unsigned char)(rgb >> 16), 255};
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// Two triangles of a square about the screen's centre, at depth z, with the
// whole texture across it.
void Square(VERTEX3D *out, float half, float z, uint32_t rgb) {
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    out[0] = Vertex3D(cx - half, cy + half, z, rgb, 0, 0);
    out[1] = Vertex3D(cx + half, cy + half, z, rgb, 1, 0);
    out[2] = Vertex3D(cx - half, cy - half, z, rgb, 0, 1);
    out[3] = Vertex3D(cx + half, cy - half, z, rgb, 1, 1);
    out[4] = out[2];
    out[5] = out[1];
}

// The textured square over a cleared screen: the colours at the centres of
// its four quarters.
std::vector<uint32_t> TexturedQuarters(int texture) {
    EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetLightingEnable(0);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    VERTEX3D square[6];
    Square(square, 16, 0, 0xFFFFFF);
    EXPECT_EQ(DrawPolygon3D(square, 2, texture, FALSE), 0);
    const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
    const int cx = kWidth / 2, cy = kHeight / 2;
    return {At(screen, cx - 8, cy - 8), At(screen, cx + 8, cy - 8), At(screen, cx - 8, cy + 8),
            At(screen, cx + 8, cy + 8)};
}

void ExpectFourTexels(const std::vector<uint32_t> &quarters, const char *when) {
    const std::set<uint32_t> seen(quarters.begin(), quarters.end());
    EXPECT_EQ(seen, (std::set<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}))
        << when << ": each quarter of the square shows a texel of its own";
}

} // namespace

// DERAV_TEST_RECREATE=1 makes the device objects again, and loses the device,
// before the end.
TEST(D3D11LifetimeChild, DISABLED_TexturedPolygonAndShutDown) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    EXPECT_GT(D3D11_LiveObjectCount(), 0);
    const std::vector<uint8_t> file = FourColourBmp();
    // From a file in memory, so that a lost device can read it again.
    const int texture = CreateGraphFromMem(file.data(), (int)file.size(), nullptr, 0, 1, 0);
    ASSERT_GE(texture, 0);
    const std::vector<uint32_t> first = TexturedQuarters(texture);
    ExpectFourTexels(first, "after start-up");
    // A transform that maps the coordinates into the bottom-right texel
    // reaches the draw by itself, and switched off gives the texels back.
    const MATRIX intoLastTexel = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, &intoLastTexel, 1), 0);
    EXPECT_EQ(TexturedQuarters(texture), std::vector<uint32_t>(4, 0xFFFFFF)) << "with the transform";
    ASSERT_EQ(Graphics_SetTextureTransformDirect(0, nullptr, 0), 0);
    EXPECT_EQ(TexturedQuarters(texture), first) << "with the transform off";
    if (const char *again = std::getenv("DERAV_TEST_RECREATE"); again && std::string(again) == "1") {
        ASSERT_EQ(Graphics_Screen_RestoreMode(), 0);
        ASSERT_EQ(GetShaderModelVersion(), 500);
        EXPECT_EQ(TexturedQuarters(texture), first) << "after the device objects were made again";
        D3D11_InjectFault(D3D11_FAULT_DEVICE_REMOVED, 1);
        EXPECT_EQ(FlipScreen(), -1);
        ASSERT_EQ(GetShaderModelVersion(), 500);
        EXPECT_EQ(TexturedQuarters(texture), first) << "after a lost device";
    }
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D11_LiveObjectCount(), 0) << "objects of the Direct3D 11 face outlive EndLibrary";
}

TEST(D3D11LifetimeChild, DISABLED_ZBufferOffAndOn) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    SetLightingEnable(0);
    SetWriteZBuffer3D(1);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    const int cx = kWidth / 2, cy = kHeight / 2;
    // Each step draws a square about the centre; the Z buffer is on or off
    // for it; near squares lie at z -2, far ones at 2 (close to the plane
    // that the camera shows at one pixel a unit). What the centre and a pixel
    // 10 to the right of it show after each step:
    struct Step {
        const char *What;
        int ZBuffer, ZWrite;
        float Half, Z;
        uint32_t Colour, Centre, Right;
    };
    const Step steps[] = {
        {"near red, Z on", 1, 1, 8, -2, 0xFF0000, 0xFF0000, 0x000000},
        {"far blue, Z off: drawn over the red", 0, 1, 12, 2, 0x0000FF, 0x0000FF, 0x0000FF},
        {"far green, Z on: hidden where the red lies", 1, 1, 16, 2, 0x00FF00, 0x0000FF, 0x00FF00},
        {"far yellow, Z off: drawn over everything", 0, 1, 16, 2, 0xFFFF00, 0xFFFF00, 0xFFFF00},
        {"far white, Z on: hidden where the red lies", 1, 1, 16, 2, 0xFFFFFF, 0xFFFF00, 0xFFFFFF},
        {"nearer cyan, Z on: in front of the red", 1, 1, 4, -3, 0x00FFFF, 0x00FFFF, 0xFFFFFF},
        {"magenta, Z on but not written: hidden by the cyan", 1, 0, 16, 1, 0xFF00FF, 0x00FFFF, 0xFF00FF},
        {"orange behind the magenta, Z on: the magenta left no depth", 1, 1, 16, 1.5f, 0xFF8000, 0x00FFFF,
         0xFF8000},
    };
    for (const Step &step : steps) {
        SetZBufferEnable3D(step.ZBuffer);
        SetWriteZBuffer3D(step.ZWrite);
        VERTEX3D square[6];
        Square(square, step.Half, step.Z, step.Colour);
        EXPECT_EQ(DrawPolygon3D(square, 2, -1, FALSE), 0) << step.What;
        const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
        EXPECT_EQ(At(screen, cx, cy), step.Centre) << step.What << ": the centre";
        EXPECT_EQ(At(screen, cx + 10, cy), step.Right) << step.What << ": right of the centre";
    }
    // A depth bias left in the device state by an earlier draw (a model's
    // material sets one) ends there: the next draw at the orange square's
    // depth passes the less-or-equal test.
    Graphics_D3D11_DeviceState_SetDepthBias(100000);
    VERTEX3D square[6];
    Square(square, 16, 1.5f, 0x8000FF);
    EXPECT_EQ(DrawPolygon3D(square, 2, -1, FALSE), 0);
    const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
    EXPECT_EQ(At(screen, cx + 10, cy), 0x8000FFu) << "a draw after a biased one";
    EXPECT_EQ(At(screen, cx, cy), 0x00FFFFu);
    SetZBufferEnable3D(0);
    SetWriteZBuffer3D(0);
    EXPECT_EQ(EndLibrary(), 0);
}

namespace {

void RunChild(const char *test, std::vector<std::string> env) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    env.push_back("DERAV_TEST_DIR=" + dir);
    EXPECT_EQ(EngineChild_Run(test, env), 0) << test;
    for (int total : EngineChild_ObjectTotals(EngineChild_LogText(dir)))
        EXPECT_EQ(total, 0);
    EngineChild_RemoveDir(dir);
}

} // namespace

TEST(D3D11Lifetime, TexturedPolygonAfterStartAndEveryFaceObjectReleasedAtTheEnd) {
    RunChild("D3D11LifetimeChild.DISABLED_TexturedPolygonAndShutDown", {});
}

TEST(D3D11Lifetime, TexturedPolygonAcrossRecreationsAndEveryFaceObjectReleasedAtTheEnd) {
    RunChild("D3D11LifetimeChild.DISABLED_TexturedPolygonAndShutDown", {"DERAV_TEST_RECREATE=1"});
}

TEST(D3D11Lifetime, ZBufferSwitchedOffAndOnSortsEachTime) {
    RunChild("D3D11LifetimeChild.DISABLED_ZBufferOffAndOn", {});
}

} // namespace device_lifetime_test
