// Shader files are read whole, however many blocks they span: a pixel shader
// whose every byte counts (each dropped byte either breaks its compilation or
// changes the sum it checks) is written in sizes around the reader's block
// boundaries, loaded with LoadPixelShader and drawn with.
#include "graphics_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBlock = 4096;

// GLSL of exactly `size` bytes (size of at least 200) that paints green
// when its statements add up to the sum written into its last line, red
// otherwise. The body is statements of five and six bytes in which no byte
// can go without a change the shader sees; the file ends with its closing
// brace.
std::string CountingShader(size_t size) {
    const std::string head = "layout(location = 0) out vec4 Out0;\nvoid main() {\nint i = 0;\n";
    auto tail = [](long sum) {
        return "\nOut0 = i == " + std::to_string(sum) +
               " ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}";
    };
    // The tail's length depends on the sum's digits: settle it by trying.
    for (size_t sixes = 0; sixes < 5; sixes++) {
        for (long guess = 1; guess <= 10000000L; guess *= 10) {
            const size_t fixed = head.size() + tail(guess).size() + 6 * sixes;
            if (fixed > size || (size - fixed) % 5 != 0) continue;
            const size_t fives = (size - fixed) / 5;
            const long sum = 3L * (long)fives + 13L * (long)sixes;
            if (tail(sum).size() != tail(guess).size()) continue;
            std::string text = head;
            for (size_t k = 0; k < fives; k++)
                text += "i+=3;";
            for (size_t k = 0; k < sixes; k++)
                text += "i+=13;";
            text += tail(sum);
            return text;
        }
    }
    return std::string();
}

class ShaderFileTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        if (GetShaderModelVersion() == 0) GTEST_SKIP() << "no device with shaders on this path";
    }
    void TearDown() override {
        SetUserPixelShader(0);
        InitShader();
    }
};

TEST_F(ShaderFileTest, FilesAcrossBlockBoundariesLoadWhole) {
    const size_t sizes[] = {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 7};
    for (size_t size : sizes) {
        SCOPED_TRACE("a shader file of " + std::to_string(size) + " bytes");
        const std::string text = CountingShader(size);
        ASSERT_EQ(text.size(), size);
        const std::string path = Dir() + "/counting_" + std::to_string(size) + ".glsl";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);

        const int ps = LoadPixelShader(std::u16string(path.begin(), path.end()).c_str());
        ASSERT_GT(ps, 0) << "the shader did not compile as read";
        ASSERT_EQ(SetUserPixelShader(ps), 0);
        ClearDrawScreen(nullptr);
        VERTEX2D quad[6];
        const float corners[6][2] = {{10, 10}, {50, 10}, {10, 40}, {50, 40}, {10, 40}, {50, 10}};
        for (int i = 0; i < 6; i++) {
            std::memset(&quad[i], 0, sizeof quad[i]);
            quad[i].pos = VECTOR{corners[i][0], corners[i][1], 0.0f};
            quad[i].rhw = 1.0f;
            quad[i].dif = COLOR_U8{255, 255, 255, 255};
        }
        ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
        EXPECT_EQ(At(Screen(), 30, 25), 0x00FF00u) << "the statements read add up to another sum";
        SetUserPixelShader(0);
        DeleteShader(ps);
    }
}

} // namespace
