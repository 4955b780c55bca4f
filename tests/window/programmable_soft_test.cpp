// The programmable-drawing calls on the software path, which has no shaders
// or device buffers: creations give -1, draws draw nothing and report 0, and
// the lights (front-end state) still work. A process of its own.
#include "engine_child.h"
#include "second_process.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Runs only in a child process started by CreationsFailAndDrawsDoNothing. It works inside the
// directory named by DERAV_TEST_DIR.
TEST(ProgrammableSoftChild, DISABLED_RefusesWhatNeedsADevice) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EngineTest_Setup("software programmable");
    SetScreenMode(64, 48, 32, 60);
    // Hardware drawing is switched off before start-up, so the engine takes the software path; a
    // shader model version of 0 confirms it.
    ASSERT_EQ(SetHardwareDrawFlag(0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 0);
    const char code[] = "void main() {}";
    VERTEX2D v[3] = {};
    VERTEX3D t[3] = {};
    // Every call in the table runs while the array is initialised, in order, before any result is
    // checked.
    struct {
        const char *what;
        int result;
        int expected;
    } cases[] = {
        {"pixel shader", CreatePixelShaderFromMem(code, (int)std::strlen(code)), -1},
        {"vertex shader", CreateVertexShaderFromMem(code, (int)std::strlen(code)), -1},
        {"constant buffer", CreateShaderConstantBuffer(16), -1},
        {"vertex buffer", CreateVertexBuffer(3, DX_VERTEX_TYPE_2D), -1},
        {"index buffer", CreateIndexBuffer(3, DX_INDEX_TYPE_16BIT), -1},
        {"shadow map", MakeShadowMap(32, 32), -1},
        {"shader draw", DrawPrimitive2DToShader(v, 3, DX_PRIMTYPE_TRIANGLELIST), 0},
        {"lit polygon", DrawPolygon3D(t, 1, -1, 0), 0},
        {"user pixel shader 0", SetUserPixelShader(0), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Lights are front-end state only, so handles can still be made, switched and deleted without
    // a device.
    int light = CreateDirLightHandle(VECTOR{0, -1, 0});
    EXPECT_GE(light, 0);
    EXPECT_EQ(SetLightEnableHandle(light, 0), 0);
    EXPECT_EQ(GetLightEnableHandle(light), 0);
    EXPECT_EQ(DeleteLightHandle(light), 0);
    EXPECT_EQ(EndLibrary(), 0);
}

// The child runs in a fresh temporary directory. An exit status of 0 means every check in the
// child passed, and the directory is removed afterwards whatever the result.
TEST(ProgrammableSoft, CreationsFailAndDrawsDoNothing) {
    char pattern[] = "/tmp/derav-softp-XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    std::string dir = made;
    EXPECT_EQ(SecondProcess_RunTest("ProgrammableSoftChild.DISABLED_RefusesWhatNeedsADevice",
                                    {"DERAV_TEST_DIR=" + dir}),
              0);
    std::system(("rm -rf '" + dir + "'").c_str());
}
