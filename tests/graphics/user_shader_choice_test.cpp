// A draw with the user shaders needs a pixel shader to draw with: without
// one the draw is refused with -1 and leaves the screen as it was, whether
// the front end or only the back end sees that there is none.
#include "graphics_fixture.h"

#include "d3d11/d3d11_user.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

const char kRedPS[] = "layout(location = 0) out vec4 Out0;\n"
                      "void main() { Out0 = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char kClipVS[] = "in vec4 POSITION;\nvoid main() { gl_Position = POSITION; }\n";

VERTEX2D Corner(float x, float y) {
    VERTEX2D v;
    std::memset(&v, 0, sizeof v);
    v.pos = VECTOR{x, y, 0.0f};
    v.rhw = 1.0f;
    v.dif = COLOR_U8{255, 255, 255, 255};
    return v;
}

class UserShaderChoiceTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        if (GetShaderModelVersion() == 0) GTEST_SKIP() << "no device with shaders on this path";
    }
    void TearDown() override {
        SetUserVertexShader(0);
        SetUserPixelShader(0);
        InitShader();
        InitVertexBuffer();
    }
};

TEST_F(UserShaderChoiceTest, ADrawWithoutAPixelShaderIsRefused) {
    const int ps = CreatePixelShaderFromMem(kRedPS, (int)std::strlen(kRedPS));
    const int vs = CreateVertexShaderFromMem(kClipVS, (int)std::strlen(kClipVS));
    ASSERT_GT(ps, 0);
    ASSERT_GT(vs, 0);
    const VERTEX2D quad[6] = {Corner(10, 10), Corner(40, 10), Corner(10, 30),
                              Corner(40, 30), Corner(10, 30), Corner(40, 10)};
    const int vb = CreateVertexBuffer(6, DX_VERTEX_TYPE_2D);
    ASSERT_GT(vb, 0);
    ASSERT_EQ(SetVertexBufferData(0, quad, 6, vb), 0);
    D3D11_SHADER_RECORD *record = D3D11_ShaderRecord(Graphics_GetShaderData(ps));
    ID3D11PixelShader *const object = record->PixelShader;
    ASSERT_NE(object, nullptr);

    // The pixel shader chosen works: the refusals below are of the choice alone.
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    ASSERT_EQ(At(Screen(), 20, 20), 0xFF0000u);

    auto list = [&] { return DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST); };
    auto buffer = [&] { return DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLELIST, 0, 6); };
    // Straight to the back end, past the front end's own check.
    auto backList = [&] {
        return Graphics_Hardware_DrawUserPrimitive(DX_VERTEX_TYPE_2D, quad, 6, nullptr, 0,
                                                   DX_PRIMTYPE_TRIANGLELIST);
    };
    auto backBuffer = [&] {
        return Graphics_Hardware_DrawUserBuffer(Graphics_GetVertexBufferData(vb), nullptr,
                                                DX_PRIMTYPE_TRIANGLELIST, 0, 6);
    };
    struct Case {
        const char *What;
        std::function<void()> Choose, Undo;
    };
    const Case cases[] = {
        {"no pixel shader chosen", [] { SetUserPixelShader(0); }, [] {}},
        // Nothing would be drawn: the missing shader is still reported.
        {"no pixel shader chosen, an empty draw area",
         [] {
             SetUserPixelShader(0);
             SetDrawArea(20, 20, 20, 20);
         },
         [] { SetDrawArea(0, 0, kWidth, kHeight); }},
        // SetUserPixelShader refuses a vertex shader; the selection is put
        // there directly, as a stale or mistaken value would be.
        {"a vertex shader in the pixel shader's place", [&] { GRAPHICS.UserPixelShader = vs; },
         [] { GRAPHICS.UserPixelShader = 0; }},
        {"a pixel shader whose device object is gone",
         [&] {
             SetUserPixelShader(ps);
             record->PixelShader = nullptr;
         },
         [&] {
             record->PixelShader = object;
             SetUserPixelShader(0);
         }},
    };
    const std::pair<const char *, std::function<int()>> draws[] = {{"vertex list", list},
                                                                   {"vertex buffer", buffer},
                                                                   {"back end, vertex list", backList},
                                                                   {"back end, vertex buffer", backBuffer}};
    for (const Case &c : cases) {
        for (const auto &[how, draw] : draws) {
            ClearDrawScreen(nullptr);
            c.Choose();
            const int result = draw();
            c.Undo();
            EXPECT_EQ(result, -1) << c.What << ", " << how;
            EXPECT_EQ(At(Screen(), 20, 20), 0u) << c.What << ", " << how << ": drawn all the same";
        }
    }
    DeleteVertexBuffer(vb);
}

} // namespace
