// The program's own shaders on a running engine: shader files made with
// tools/shaderpack, constant buffers, vertex and index buffers, the draws
// that use them, read back from the back screen; and the refusals of bad
// handles and ranges.
#include "graphics_fixture.h"

#include "d3d11/d3d11_user.h"
#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "filter/graph_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace shader_test {

namespace {

// Joins DERAV_TEST_SHADER_DIR, "/", the name and ".shader", then widens each byte to one char16_t.
// That conversion matches UTF-16 only for ASCII characters.
std::u16string ShaderPath(const char *name) {
    std::string path = std::string(DERAV_TEST_SHADER_DIR) + "/" + name + ".shader";
    return std::u16string(path.begin(), path.end());
}

// Builds a pretransformed 2D vertex with rhw 1 and z 0. The colour bytes go into COLOR_U8 in b, g,
// r order with alpha fixed at 255, so callers pass r, g, b as 0..255 and get opaque colours.
VERTEX2D Vertex(float x, float y, int r, int g, int b, float u = 0, float v = 0) {
    VERTEX2D vertex;
    vertex.pos = VECTOR{x, y, 0.0f};
    vertex.rhw = 1.0f;
    vertex.dif = COLOR_U8{(unsigned char)b, (unsigned char)g, (unsigned char)r, 255};
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// Two triangles covering (x1, y1)-(x2, y2).
void Quad(VERTEX2D *out, float x1, float y1, float x2, float y2, int r, int g, int b) {
    // Corners run top-left, top-right, bottom-left, bottom-right, with u and v going 0 to 1 so a
    // bound texture spans the whole quad. Example: Quad(10, 10, 30, 20) fills pixels x 10..29 and
    // y 10..19, which is why the first test finds (29, 19) coloured and (30, 15) black.
    out[0] = Vertex(x1, y1, r, g, b, 0, 0);
    out[1] = Vertex(x2, y1, r, g, b, 1, 0);
    out[2] = Vertex(x1, y2, r, g, b, 0, 1);
    out[3] = Vertex(x2, y2, r, g, b, 1, 1);
    // The second triangle reuses the shared diagonal in the order bottom-left, top-right, so the
    // six vertices form a plain triangle list: (0,1,2) and (2,1,3).
    out[4] = out[2];
    out[5] = out[1];
}

// Fixture for every test below; it relies on GraphicsTest for the running engine and for the
// Screen, At and SolidGraph helpers.
class UserShaderTest : public GraphicsTest {
protected:
    // The base SetUp runs first because GetShaderModelVersion needs the engine it starts. A
    // version of 0 skips the test body.
    void SetUp() override {
        GraphicsTest::SetUp();
        if (GetShaderModelVersion() == 0) GTEST_SKIP() << "no device with shaders on this path";
    }
    void TearDown() override {
        // The user shader choices and texture slots are reset while the handles they name still
        // exist; the Init calls for shaders, constant buffers, vertex and index buffers come
        // after.
        SetUserVertexShader(0);
        SetUserPixelShader(0);
        for (int i = 0; i < 16; i++)
            SetShaderTexture(i, -1);
        InitShader();
        InitShaderConstantBuffer();
        InitVertexBuffer();
        InitIndexBuffer();
    }
};

TEST_F(UserShaderTest, ConstantBufferColourReachesThePixels) {
    int ps = LoadPixelShader(ShaderPath("constant_ps").c_str());
    ASSERT_GT(ps, 0);
    // 16 bytes hold one float4, the RGBA colour the constant shader writes out.
    int cb = CreateShaderConstantBuffer(16);
    ASSERT_GT(cb, 0);
    // Writes through this pointer change only the buffer's memory copy. The GPU sees them after
    // UpdateShaderConstantBuffer.
    float *color = (float *)GetBufferShaderConstantBuffer(cb);
    ASSERT_NE(color, nullptr);
    const float first[4] = {0.2f, 0.6f, 1.0f, 1.0f};
    std::memcpy(color, first, sizeof first);
    ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
    // Pixel stage, slot 4. Slots 1 and 14 are refused in BadHandlesAndRangesAreRefused.
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    VERTEX2D quad[6];
    // Vertex colours are black, so any colour on screen comes from the constant buffer. Worked
    // value: 0.2, 0.6 and 1.0 times 255 give 0x33, 0x99 and 0xFF, hence 0x3399FF.
    Quad(quad, 10, 10, 30, 20, 0, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    // A second colour written after the first draw must not reach it, and
    // must reach the next one.
    const float second[4] = {1.0f, 0.0f, 0.4f, 1.0f};
    std::memcpy(color, second, sizeof second);
    ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
    // The second quad sits at x 40..59 with a black gap at x 30..39. Its colour (1.0, 0.0, 0.4)
    // reads as 0xFF, 0x00 and 0x66 (102).
    Quad(quad, 40, 10, 60, 20, 0, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);

    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 10, 10), 0x3399FFu);
    EXPECT_EQ(At(screen, 29, 19), 0x3399FFu);
    EXPECT_EQ(At(screen, 45, 15), 0xFF0066u);
    // (30, 15) is the first quad's excluded right edge and (20, 20) its excluded bottom edge, so
    // both stay at the cleared black.
    EXPECT_EQ(At(screen, 30, 15), 0u);
    EXPECT_EQ(At(screen, 20, 20), 0u);
    // The engine's own drawing afterwards is not taken over by the shader.
    DrawFillBox(100, 100, 110, 110, GetColor(0, 255, 0));
    EXPECT_EQ(At(Screen(), 105, 105), 0x00FF00u);
}

TEST_F(UserShaderTest, IndexedTriangleListFromBuffersDrawsItsPixels) {
    int ps = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(ps, 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    // Four corners shared by two triangles through six 16-bit indices.
    int vb = CreateVertexBuffer(4, DX_VERTEX_TYPE_2D);
    int ib = CreateIndexBuffer(6, DX_INDEX_TYPE_16BIT);
    ASSERT_GT(vb, 0);
    ASSERT_GT(ib, 0);
    const VERTEX2D corners[4] = {Vertex(40, 40, 255, 0, 0), Vertex(80, 40, 255, 0, 0),
                                 Vertex(40, 80, 255, 0, 0), Vertex(80, 80, 255, 0, 0)};
    // Upper-left triangle first, lower-right second.
    const unsigned short indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(SetVertexBufferData(0, corners, 4, vb), 0);
    ASSERT_EQ(SetIndexBufferData(0, indices, 6, ib), 0);

    // Start index 3 with 3 indices takes {2, 1, 3}, the lower-right triangle (40,80), (80,40),
    // (80,80). (75, 75) lies inside it since 75 + 75 > 120. (45, 45) lies only in the first
    // triangle.
    ASSERT_EQ(DrawPrimitiveIndexedToShader_UseVertexBuffer(vb, ib, DX_PRIMTYPE_TRIANGLELIST, 3, 3), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 75, 75), 0xFF0000u) << "second triangle drawn";
    EXPECT_EQ(At(screen, 45, 45), 0u) << "first triangle skipped by the start index";

    ASSERT_EQ(DrawPrimitiveIndexedToShader_UseVertexBuffer(vb, ib, DX_PRIMTYPE_TRIANGLELIST, 0, 6), 0);
    screen = Screen();
    // Samples x and y at 40, 53, 66 and 79: sixteen points spread over both triangles, all of
    // which are red once all six indices are drawn.
    for (int y = 40; y < 80; y += 13)
        for (int x = 40; x < 80; x += 13)
            EXPECT_EQ(At(screen, x, y), 0xFF0000u) << x << "," << y;
    // x 80 and y 39 lie just outside the quad's right and top edges.
    EXPECT_EQ(At(screen, 80, 60), 0u);
    EXPECT_EQ(At(screen, 60, 39), 0u);

    // A partial update changes only its range.
    const VERTEX2D blue[2] = {Vertex(40, 80, 0, 0, 255), Vertex(80, 80, 0, 0, 255)};
    // Overwrites vertices 2 and 3, the bottom corners, with blue, while 0 and 1 stay red. As a
    // strip, 0..3 forms the same two triangles as the index list, so colour blends from red at the
    // top to blue at the bottom.
    ASSERT_EQ(SetVertexBufferData(2, blue, 2, vb), 0);
    ASSERT_EQ(DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLESTRIP, 0, 4), 0);
    screen = Screen();
    // Row 79 is almost at the blue corners and row 40 at the red ones, so each end keeps its own
    // channel above 200 after interpolation.
    uint32_t bottom = At(screen, 60, 79), top = At(screen, 60, 40);
    EXPECT_GT(bottom & 0xFF, 200u) << std::hex << bottom;
    EXPECT_GT(top >> 16, 200u) << std::hex << top;
}

TEST_F(UserShaderTest, ABufferDrawAfterADrawFromMemoryReadsItsBufferAgain) {
    int ps = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(ps, 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    int vb = CreateVertexBuffer(4, DX_VERTEX_TYPE_2D);
    ASSERT_GT(vb, 0);
    const VERTEX2D corners[4] = {Vertex(40, 40, 255, 0, 0), Vertex(80, 40, 255, 0, 0),
                                 Vertex(40, 80, 255, 0, 0), Vertex(80, 80, 255, 0, 0)};
    ASSERT_EQ(SetVertexBufferData(0, corners, 4, vb), 0);
    // First a draw from the vertex buffer, then a draw from memory, then, after a clear, the
    // buffer alone again. The last draw has to bind its own buffer rather than whatever the memory
    // draw left behind.
    ASSERT_EQ(DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLESTRIP, 0, 4), 0);
    VERTEX2D quad[6];
    Quad(quad, 100, 10, 120, 30, 0, 255, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLESTRIP, 0, 4), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 60, 60), 0xFF0000u) << "the buffer drawn again";
    // The memory draw's green quad was cleared away, so only the buffer's red square may show.
    EXPECT_EQ(At(screen, 110, 20), 0u);
}

TEST_F(UserShaderTest, UserVertexShaderAndShaderTexture) {
    int vs = LoadVertexShader(ShaderPath("clip_vs").c_str());
    int colorPs = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(vs, 0);
    ASSERT_GT(colorPs, 0);
    ASSERT_EQ(SetUserVertexShader(vs), 0);
    ASSERT_EQ(SetUserPixelShader(colorPs), 0);
    // Clip space: the right half of the screen.
    VERTEX2D quad[6];
    // clip_vs passes positions through as clip space: x 0..1 and y 1..-1 cover the right half of
    // the viewport. (0, 255, 255) is cyan, 0x00FFFF.
    Quad(quad, 0.0f, 1.0f, 1.0f, -1.0f, 0, 255, 255);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, kWidth * 3 / 4, kHeight / 2), 0x00FFFFu);
    EXPECT_EQ(At(screen, kWidth / 4, kHeight / 2), 0u);

    ClearDrawScreen(nullptr);
    // With the user vertex shader unset, the next quad is placed in pixel coordinates again.
    SetUserVertexShader(0);
    int texturePs = LoadPixelShader(ShaderPath("texture_ps").c_str());
    ASSERT_GT(texturePs, 0);
    // 0xFFFF8000 reads as opaque with red FF, green 80 and blue 00, so the sampled texture shows
    // as 0xFF8000.
    int graph = SolidGraph(8, 8, 0xFFFF8000);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetShaderTexture(0, graph), 0);
    ASSERT_EQ(SetUserPixelShader(texturePs), 0);
    Quad(quad, 100, 100, 120, 120, 255, 255, 255);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    EXPECT_EQ(At(Screen(), 110, 110), 0xFF8000u);
    DeleteGraph(graph);
}

TEST_F(UserShaderTest, BadHandlesAndRangesAreRefused) {
    int vs = LoadVertexShader(ShaderPath("clip_vs").c_str());
    int ps = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    // 20 bytes is accepted as a constant buffer size; only 0 is refused below.
    int cb = CreateShaderConstantBuffer(20);
    // 12 vertices and 6 indices set the limits for the range cases: 10 + 5 = 15 and 10 + 3 = 13
    // pass the vertex end, and 4 + 3 = 7 passes the index end.
    int vb = CreateVertexBuffer(12, DX_VERTEX_TYPE_2D);
    int ib = CreateIndexBuffer(6, DX_INDEX_TYPE_32BIT);
    int graph = SolidGraph(4, 4, 0xFFFFFFFF);
    ASSERT_GT(vs, 0);
    ASSERT_GT(ps, 0);
    ASSERT_GT(cb, 0);
    ASSERT_GT(vb, 0);
    ASSERT_GT(ib, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    ASSERT_EQ(SetUserVertexShader(vs), 0);
    // Zeroed vertices: the cases only look at handles and ranges, never at what is drawn.
    VERTEX2D data[12] = {};
    unsigned short indices[3] = {0, 1, 2};
    // Index 3 refers past the three vertices drawn with it, 0..2.
    const unsigned short outside[3] = {0, 1, 3};

    // Brace-initialised members are evaluated in order, so the calls below run top to bottom. Each
    // one sees the selections that the refusals before it left in place.
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"vertex shader as pixel shader", SetUserPixelShader(vs)},
        {"pixel shader as vertex shader", SetUserVertexShader(ps)},
        {"graph as pixel shader", SetUserPixelShader(graph)},
        {"shader texture slot 16", SetShaderTexture(16, graph)},
        {"shader texture slot -1", SetShaderTexture(-1, graph)},
        {"constant buffer as shader texture", SetShaderTexture(0, cb)},
        {"vertex data past the end", SetVertexBufferData(10, data, 5, vb)},
        {"negative count", SetVertexBufferData(0, data, -1, vb)},
        {"negative start", SetVertexBufferData(-1, data, 2, vb)},
        {"index buffer as vertex buffer", SetVertexBufferData(0, data, 1, ib)},
        {"vertex buffer as index buffer", SetIndexBufferData(0, indices, 1, vb)},
        {"index data past the end", SetIndexBufferData(4, indices, 3, ib)},
        {"vertex type 7", CreateVertexBuffer(4, 7)},
        {"no vertices", CreateVertexBuffer(0, DX_VERTEX_TYPE_2D)},
        {"index type 2", CreateIndexBuffer(4, 2)},
        {"constant buffer of no size", CreateShaderConstantBuffer(0)},
        {"engine constant slot 1", SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 1)},
        {"constant slot 14", SetShaderConstantBuffer(cb, DX_SHADERTYPE_VERTEX, 14)},
        {"stage 2", SetShaderConstantBuffer(cb, 2, 5)},
        {"graph as constant buffer", SetShaderConstantBuffer(graph, DX_SHADERTYPE_PIXEL, 4)},
        {"primitive type 6", DrawPrimitive2DToShader(data, 3, 6)},
        {"index past the vertices",
         DrawPrimitiveIndexed2DToShader(data, 3, outside, 3, DX_PRIMTYPE_TRIANGLELIST)},
        {"vertex-buffer range", DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLELIST, 10, 3)},
        {"index-buffer range",
         DrawPrimitiveIndexedToShader_UseVertexBuffer(vb, ib, DX_PRIMTYPE_TRIANGLELIST, 4, 3)},
        {"shader made of garbage", CreatePixelShaderFromMem("not a shader {", 14)},
        {"shader of no code", CreateVertexShaderFromMem("x", 0)},
        {"missing shader file", LoadPixelShader(u"no_such_shader.shader")},
        {"delete a graph as a shader", DeleteShader(graph)},
        {"delete a shader as a vertex buffer", DeleteVertexBuffer(ps)},
    };
    // Every bad call returns -1 rather than crashing or taking the value.
    for (const Case &c : cases)
        EXPECT_EQ(c.result, -1) << c.what;
    // The buffer getter answers a wrong handle with nullptr, not -1.
    EXPECT_EQ(GetBufferShaderConstantBuffer(graph), nullptr);
    // The garbage text given to CreatePixelShaderFromMem leaves a pixel-shader creation failure
    // message in the engine log.
    EXPECT_NE(LogText().find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);

    // The refused selections kept the earlier ones; a cleared slot is empty.
    EXPECT_EQ(GRAPHICS.UserPixelShader, ps);
    EXPECT_EQ(GRAPHICS.UserVertexShader, vs);
    // A valid graph is taken into slot 3, and -1 then empties it, which GRAPHICS.ShaderTexture
    // shows as 0.
    ASSERT_EQ(SetShaderTexture(3, graph), 0);
    ASSERT_EQ(SetShaderTexture(3, -1), 0);
    EXPECT_EQ(GRAPHICS.ShaderTexture[3], 0);
    // A range at the very end is taken.
    EXPECT_EQ(SetVertexBufferData(10, data, 2, vb), 0);

    // Deleting the chosen pixel shader clears the choice, and its handle is
    // refused afterwards, also once its slot is used again.
    ASSERT_EQ(DeleteShader(ps), 0);
    // Deleting the selected shader also clears GRAPHICS.UserPixelShader.
    EXPECT_EQ(GRAPHICS.UserPixelShader, 0);
    EXPECT_EQ(SetUserPixelShader(ps), -1);
    // Without a pixel shader selected, a draw to shader is refused.
    EXPECT_EQ(DrawPrimitive2DToShader(data, 3, DX_PRIMTYPE_TRIANGLELIST), -1) << "no pixel shader chosen";
    int again = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(again, 0);
    // Checked again after the reload, so a handle freed earlier stays refused even if the new
    // shader takes the freed slot.
    EXPECT_EQ(SetUserPixelShader(ps), -1);
    EXPECT_EQ(DeleteShaderConstantBuffer(cb), 0);
    // Deleted constant and vertex buffer handles are refused just like deleted shaders.
    EXPECT_EQ(UpdateShaderConstantBuffer(cb), -1);
    EXPECT_EQ(DeleteVertexBuffer(vb), 0);
    EXPECT_EQ(SetVertexBufferData(0, data, 1, vb), -1);
    DeleteGraph(graph);
}

TEST_F(UserShaderTest, BuffersShadersAndConstantsComeBackAfterTheirObjectsAreMadeAgain) {
    // GraphicsApiKind 2 selects the Direct3D 11 path, which is the one that has the release and
    // restore calls used here.
    if (GraphicsApiKind != 2) GTEST_SKIP() << "Direct3D 11 objects";
    int ps = LoadPixelShader(ShaderPath("constant_ps").c_str());
    int colorPs = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    int cb = CreateShaderConstantBuffer(16);
    int vb = CreateVertexBuffer(4, DX_VERTEX_TYPE_2D);
    ASSERT_GT(ps, 0);
    ASSERT_GT(colorPs, 0);
    ASSERT_GT(cb, 0);
    ASSERT_GT(vb, 0);
    const float color[4] = {0.0f, 0.2f, 0.4f, 1.0f};
    std::memcpy(GetBufferShaderConstantBuffer(cb), color, sizeof color);
    // The constants reach the GPU before the release, so the draw after restore shows whether they
    // were uploaded again.
    UpdateShaderConstantBuffer(cb);
    const VERTEX2D corners[4] = {Vertex(10, 10, 0, 255, 0), Vertex(30, 10, 0, 255, 0),
                                 Vertex(10, 30, 0, 255, 0), Vertex(30, 30, 0, 255, 0)};
    ASSERT_EQ(SetVertexBufferData(0, corners, 4, vb), 0);

    // Releasing and then restoring the handle resources drops and remakes the device objects
    // behind every handle made above.
    ASSERT_EQ(Graphics_D3D11_ReleaseHandleResources(), 0);
    ASSERT_EQ(Graphics_D3D11_RestoreHandleResources(), 0);

    ASSERT_EQ(SetUserPixelShader(colorPs), 0);
    ASSERT_EQ(DrawPrimitiveToShader_UseVertexBuffer(vb, DX_PRIMTYPE_TRIANGLESTRIP, 0, 4), 0);
    // The binding is set only after the restore, so the test covers the buffer's contents and not
    // a binding kept across the restore. Worked value: 0.2 and 0.4 times 255 give 0x33 and 0x66,
    // hence 0x003366.
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    VERTEX2D quad[6];
    Quad(quad, 50, 10, 70, 30, 0, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 20, 20), 0x00FF00u) << "vertex data refilled from the memory copy";
    EXPECT_EQ(At(screen, 60, 20), 0x003366u) << "constants uploaded again";
}

TEST_F(UserShaderTest, VertexColoursKeepTheirChannelsOnBothPaths) {
    // The same red-only vertices through the standard DrawPrimitive2D and
    // through a user pixel shader that shows the vertex colour.
    VERTEX2D quad[6];
    Quad(quad, 10, 10, 20, 20, 255, 0, 0);
    // Red-only vertices on the built-in 2D path. A red/blue swap on either path would read as
    // 0x0000FF instead of 0xFF0000.
    ASSERT_EQ(DrawPrimitive2D(quad, 6, DX_PRIMTYPE_TRIANGLELIST, -5, 0), 0);
    int ps = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(ps, 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    Quad(quad, 30, 10, 40, 20, 255, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 15, 15), 0xFF0000u);
    EXPECT_EQ(At(screen, 35, 15), 0xFF0000u);
}

TEST_F(UserShaderTest, AsynchronousCreationIsRefusedUntilItHasRun) {
    // Pixel shader source that writes opaque (1, 1, 0), which is yellow, 0xFFFF00 on screen.
    static const char kCode[] = "layout(location = 0) out vec4 Out0;\n"
                                "void main() { Out0 = vec4(1.0, 1.0, 0.0, 1.0); }\n";
    // From here on, creation calls return a handle at once and finish the work later.
    SetAsyncLoadByDefault(1);
    // The worker hands the device call to this thread, which does not pump
    // messages before the checks: the shaders stay loading until then.
    const int fromMemory = CreatePixelShaderFromMem(kCode, (int)std::strlen(kCode));
    const int fromFile = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    const int broken = CreatePixelShaderFromMem("no shader here", 14);
    EXPECT_GT(fromMemory, 0);
    EXPECT_GT(fromFile, 0);
    EXPECT_GT(broken, 0) << "the handle comes back before the code is looked at";
    // The handle exists but is still loading, and selecting it is refused.
    EXPECT_EQ(IsHandleLoading(fromMemory), 1);
    EXPECT_EQ(SetUserPixelShader(fromMemory), -1) << "a loading shader is refused";
    // Lets the pending creations finish, including the failed one. The default is set back to 0
    // straight after.
    WaitForLoads();
    SetAsyncLoadByDefault(0);
    EXPECT_EQ(IsHandleLoading(fromMemory), 0);
    EXPECT_EQ(SetUserPixelShader(broken), -1) << "a failed creation deletes its handle";
    // Both finished shaders are accepted. The later selection, fromMemory, is the one the draw
    // uses.
    ASSERT_EQ(SetUserPixelShader(fromFile), 0);
    ASSERT_EQ(SetUserPixelShader(fromMemory), 0);
    VERTEX2D quad[6];
    Quad(quad, 10, 10, 20, 20, 0, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    EXPECT_EQ(At(Screen(), 15, 15), 0xFFFF00u);
}

TEST_F(UserShaderTest, ThreeDimensionalVerticesGoThroughTheCamera) {
    int ps = LoadPixelShader(ShaderPath("vertex_color_ps").c_str());
    ASSERT_GT(ps, 0);
    ASSERT_EQ(SetUserPixelShader(ps), 0);
    // The default camera shows draw-screen pixels at z = 0 with y up: a
    // triangle around the centre lands on the centre pixel.
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    // Zeroed first so fields not set below, such as the normal and texture coordinates, are 0
    // rather than stack values.
    VERTEX3DSHADER v[3];
    std::memset(v, 0, sizeof v);
    // The triangle spans cx-20..cx+20 and cy-20..cy+20 and contains (cx, cy). The probe at cx+30
    // is 10 pixels beyond its widest point.
    const float xs[3] = {cx - 20, cx + 20, cx}, ys[3] = {cy - 20, cy - 20, cy + 20};
    for (int i = 0; i < 3; i++) {
        v[i].pos = VECTOR{xs[i], ys[i], 0};
        // In b, g, r, a order this is blue 0 with green and red 255, so the pixel reads yellow,
        // 0xFFFF00.
        v[i].dif = COLOR_U8{0, 255, 255, 255};
    }
    ASSERT_EQ(DrawPrimitive3DToShader(v, 3, DX_PRIMTYPE_TRIANGLELIST), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, (int)cx, (int)cy), 0xFFFF00u);
    EXPECT_EQ(At(screen, (int)cx + 30, (int)cy), 0u);
}

TEST_F(UserShaderTest, WhatIsDrawnIntoAShadowMapIsReadThroughATextureSlot) {
    // A 32 by 32 map. The depth written into it comes from the constant shader's first channel.
    const int map = MakeShadowMap(32, 32);
    ASSERT_GT(map, 0);
    int constantPs = LoadPixelShader(ShaderPath("constant_ps").c_str());
    int texturePs = LoadPixelShader(ShaderPath("texture_ps").c_str());
    int cb = CreateShaderConstantBuffer(16);
    ASSERT_GT(constantPs, 0);
    ASSERT_GT(texturePs, 0);
    ASSERT_GT(cb, 0);
    // 0.25 times 255 is 63.75, read back as 64 within 1.
    const float quarter[4] = {0.25f, 0.0f, 0.0f, 1.0f};
    std::memcpy(GetBufferShaderConstantBuffer(cb), quarter, sizeof quarter);
    ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);

    // Drawing into the map starts from a clear of 1.0; the left half then
    // takes a quarter.
    ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
    ASSERT_EQ(SetUserPixelShader(constantPs), 0);
    VERTEX2D quad[6];
    // Covers texels x 0..15, the left half of the 32-wide map.
    Quad(quad, 0, 0, 16, 32, 0, 0, 0);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    ASSERT_EQ(ShadowMap_DrawEnd(), 0);
    // Ending the drawing leaves the back screen as the draw target, so the read that follows lands
    // on screen.
    ASSERT_EQ(GetDrawScreen(), DX_SCREEN_BACK);

    // Its one channel comes back as red; the missing ones read as 0 on
    // Direct3D 11 and as 1 on Direct3D 9, as each platform samples them.
    ASSERT_EQ(SetShaderTexture(0, map), 0);
    ASSERT_EQ(SetUserPixelShader(texturePs), 0);
    // The map is stretched 1:1 over x 100..131. Pixel 104 reads texel 4 in the quarter-depth half,
    // and 127 reads texel 27 in the half still at 1.0.
    Quad(quad, 100, 100, 132, 132, 255, 255, 255);
    ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_NEAR((int)(At(screen, 104, 116) >> 16), 64, 1) << std::hex << At(screen, 104, 116);
    // GraphicsApiKind 1 is the Direct3D 9 path, where green and blue read as 0xFF each. On
    // Direct3D 11 they read as 0.
    const uint32_t missing = GraphicsApiKind == 1 ? 0xFFFFu : 0u;
    EXPECT_EQ(At(screen, 104, 116) & 0xFFFF, missing);
    EXPECT_EQ(At(screen, 127, 116), 0xFF0000u | missing);
    // Emptied before the delete so slot 0 no longer names the map.
    SetShaderTexture(0, -1);
    EXPECT_EQ(DeleteShadowMap(map), 0);
}

// A map with a gradation is blurred at the end of each drawing with the
// 8-pixel Gaussian in floats, across and then down, as offsets from the
// centre divided by the weights' own sum: a square of depth 0.25 in a map
// cleared to 1.0 comes out as the separable blur worked out here from the
// filter's weights, read back through a texture slot in 8 bits; a map
// without a gradation keeps its sharp edge.
TEST_F(UserShaderTest, AShadowMapWithAGradationIsBlurredInFloatsAtTheEndOfItsDrawing) {
    // A strength of 400 is passed to GraphFilter_GaussWeights below as 4.0 (400 / 100). edge 12
    // makes the depth square cover texels 0..11 both ways.
    const int size = 32, edge = 12, strength = 400;
    const int sharp = MakeShadowMap(size, size), soft = MakeShadowMap(size, size);
    ASSERT_GT(sharp, 0);
    ASSERT_GT(soft, 0);
    ASSERT_EQ(SetShadowMapGradationParam(soft, strength), 0);
    int constantPs = LoadPixelShader(ShaderPath("constant_ps").c_str());
    int texturePs = LoadPixelShader(ShaderPath("texture_ps").c_str());
    int cb = CreateShaderConstantBuffer(16);
    ASSERT_GT(constantPs, 0);
    ASSERT_GT(texturePs, 0);
    ASSERT_GT(cb, 0);
    const float quarter[4] = {0.25f, 0.0f, 0.0f, 1.0f};
    std::memcpy(GetBufferShaderConstantBuffer(cb), quarter, sizeof quarter);
    ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);
    // Each API has its own pass counter, so the count is read from the one in use. Only
    // differences between calls are compared.
    auto passes = [] {
        return GraphicsApiKind == 2 ? GraphFilter_D3D11_PassCount() : GraphFilter_D3D9_PassCount();
    };
    auto drawMap = [&](int map) {
        ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
        ASSERT_EQ(SetUserPixelShader(constantPs), 0);
        VERTEX2D quad[6];
        Quad(quad, 0, 0, edge, edge, 0, 0, 0);
        ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
        ASSERT_EQ(ShadowMap_DrawEnd(), 0);
        ASSERT_EQ(GetDrawScreen(), DX_SCREEN_BACK);
    };
    const int before = passes();
    drawMap(sharp);
    EXPECT_EQ(passes(), before) << "a map without a gradation is not blurred";
    drawMap(soft);
    // Two passes for the soft map: the across blur and the down blur.
    EXPECT_EQ(passes(), before + 2) << "one blur across and one down";

    // The map's one channel comes back as red.
    auto read = [&](int map) {
        // EXPECT rather than ASSERT inside this lambda, because gtest's ASSERT macros return void
        // and the lambda returns a vector.
        ClearDrawScreen(nullptr);
        EXPECT_EQ(SetShaderTexture(0, map), 0);
        EXPECT_EQ(SetUserPixelShader(texturePs), 0);
        VERTEX2D quad[6];
        Quad(quad, 100, 100, 100 + size, 100 + size, 255, 255, 255);
        EXPECT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
        std::vector<uint32_t> screen = Screen();
        std::vector<int> red((size_t)size * size);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                red[(size_t)y * size + x] = (int)(At(screen, 100 + x, 100 + y) >> 16 & 0xFF);
        SetShaderTexture(0, -1);
        return red;
    };
    std::vector<double> depth((size_t)size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            depth[(size_t)y * size + x] = x < edge && y < edge ? 0.25 : 1.0;
    const std::vector<int> sharpRed = read(sharp);
    for (int i = 0; i < size * size; i++)
        ASSERT_NEAR(sharpRed[i], depth[i] * 255, 1) << "sharp map at " << i % size << "," << i / size;

    // The weights as the shaders take them (1/65536, truncated); texels
    // beyond the map repeat its edge.
    const float *weights = GraphFilter_GaussWeights(8, strength / 100.0f);
    double w[4], sum = 0;
    for (int k = 0; k < 4; k++)
        w[k] = (double)(int)(weights[k] * 65536.0f), sum += k == 0 ? w[k] : 2 * w[k];
    // Model of one filter pass along (dx, dy). Texel coordinates are clamped, so reads past the
    // map repeat its edge texel.
    auto blur = [&](const std::vector<double> &in, int dx, int dy) {
        std::vector<double> out(in.size());
        auto at = [&](int x, int y) {
            return in[(size_t)std::clamp(y, 0, size - 1) * size + std::clamp(x, 0, size - 1)];
        };
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                const double centre = at(x, y);
                double total = 0;
                // Weight w[k] covers the texel pair at offsets 2k-1 and 2k on both sides, so
                // offsets 1..6 contribute.
                for (int k = 1; k < 4; k++)
                    total +=
                        (at(x - dx * (2 * k - 1), y - dy * (2 * k - 1)) + at(x - dx * 2 * k, y - dy * 2 * k) +
                         at(x + dx * (2 * k - 1), y + dy * (2 * k - 1)) + at(x + dx * 2 * k, y + dy * 2 * k) -
                         4 * centre) *
                        w[k];
                // Rearranged, the centre keeps w[0]/sum and each texel in a pair gets
                // w[k]/(2*sum). Since w[0] plus twice the other three equals sum, a uniform region
                // comes out unchanged: total is 0 when every sample equals the centre.
                out[(size_t)y * size + x] = centre + total * 0.5 / sum;
            }
        return out;
    };
    // The across pass runs first and the down pass reads its output, as the filter does.
    const std::vector<double> expected = blur(blur(depth, 1, 0), 0, 1);
    const std::vector<int> softRed = read(soft);
    int changed = 0;
    for (int i = 0; i < size * size; i++) {
        // 1.5 allows for the 8-bit readback of the float result.
        ASSERT_NEAR(softRed[i], expected[i] * 255, 1.5) << "blurred map at " << i % size << "," << i / size;
        changed += softRed[i] != sharpRed[i];
    }
    // The blur reaches seven texels each side of the edge, and no further.
    EXPECT_GT(changed, 4 * edge) << "the edge is blurred";
    // Texel (31, 31) lies well beyond six texels from the square, so it stays at 1.0, which is
    // 255.
    EXPECT_EQ(softRed[(size_t)(size - 1) * size + size - 1], 255) << "far from the square the depth stays";
    // At (0, 0) every sample within six texels, clamped ones included, is inside the square, so
    // 0.25 stays 64, as on the sharp map.
    EXPECT_EQ(softRed[0], sharpRed[0]) << "inside the square the depth stays";
    EXPECT_EQ(DeleteShadowMap(sharp), 0);
    EXPECT_EQ(DeleteShadowMap(soft), 0);
}

TEST_F(UserShaderTest, HandlesComeAndGoWithoutLeaving) {
    // The Num counts per handle type are recorded before and compared after, so each create and
    // delete has to undo its own count.
    const int shaders = HandleManageArray[DR_HANDLE_TYPE_SHADER].Num;
    const int buffers = HandleManageArray[DR_HANDLE_TYPE_VERTEX_BUFFER].Num;
    const int constants = HandleManageArray[DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER].Num;
    for (int i = 0; i < 50; i++) {
        int ps = LoadPixelShader(ShaderPath("constant_ps").c_str());
        // 3D vertices and a 64-byte constant buffer, so the type and size differ from the other
        // tests.
        int vb = CreateVertexBuffer(100, DX_VERTEX_TYPE_3D);
        int cb = CreateShaderConstantBuffer(64);
        ASSERT_GT(ps, 0);
        ASSERT_GT(vb, 0);
        ASSERT_GT(cb, 0);
        ASSERT_EQ(DeleteShader(ps), 0);
        ASSERT_EQ(DeleteVertexBuffer(vb), 0);
        ASSERT_EQ(DeleteShaderConstantBuffer(cb), 0);
    }
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_SHADER].Num, shaders);
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_VERTEX_BUFFER].Num, buffers);
    EXPECT_EQ(HandleManageArray[DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER].Num, constants);
}

// A shadow map deleted while it is still bound (as the input of a texture
// slot after a draw, and as the draw target of a drawing left open) takes
// none of its bindings with it into the maps made after it, which get the
// same objects' places back: each later map draws its own depth, on its own
// and beside the draw target's.
TEST_F(UserShaderTest, AShadowMapDeletedWhileBoundLeavesNothingBoundForTheMapsMadeAfterIt) {
    int constantPs = LoadPixelShader(ShaderPath("constant_ps").c_str());
    int texturePs = LoadPixelShader(ShaderPath("texture_ps").c_str());
    int cb = CreateShaderConstantBuffer(16);
    ASSERT_GT(constantPs, 0);
    ASSERT_GT(texturePs, 0);
    ASSERT_GT(cb, 0);
    ASSERT_EQ(SetShaderConstantBuffer(cb, DX_SHADERTYPE_PIXEL, 4), 0);
    // The constant buffer stays bound in slot 4 from the line above. Each call only rewrites and
    // uploads its value before drawing. With end false, the map is left as the draw target.
    auto drawDepth = [&](int map, float depth, bool end) {
        const float value[4] = {depth, 0.0f, 0.0f, 1.0f};
        std::memcpy(GetBufferShaderConstantBuffer(cb), value, sizeof value);
        ASSERT_EQ(UpdateShaderConstantBuffer(cb), 0);
        ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
        ASSERT_EQ(SetUserPixelShader(constantPs), 0);
        VERTEX2D quad[6];
        Quad(quad, 0, 0, 32, 32, 0, 0, 0);
        ASSERT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
        if (end) {
            ASSERT_EQ(ShadowMap_DrawEnd(), 0);
        }
    };
    // The map's red read through texture slot 0 at the centre of a quad at x.
    auto readRed = [&](int map, int x) {
        EXPECT_EQ(SetShaderTexture(0, map), 0);
        EXPECT_EQ(SetUserPixelShader(texturePs), 0);
        VERTEX2D quad[6];
        Quad(quad, (float)x, 100, (float)x + 32, 132, 255, 255, 255);
        EXPECT_EQ(DrawPrimitive2DToShader(quad, 6, DX_PRIMTYPE_TRIANGLELIST), 0);
        return (int)(At(Screen(), x + 16, 116) >> 16 & 0xFF);
    };
    // Even rounds delete a map that is only bound to texture slot 0. Odd rounds also leave it open
    // as the draw target.
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        ClearDrawScreen(nullptr);
        const int old = MakeShadowMap(32, 32);
        ASSERT_GT(old, 0);
        // ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside drawDepth only returns
        // from the lambda, not from the test.
        ASSERT_NO_FATAL_FAILURE(drawDepth(old, 0.25f, true));
        EXPECT_NEAR(readRed(old, 10), 64, 1);
        if (round % 2 == 1) {
            // Left open as the draw target too.
            ASSERT_NO_FATAL_FAILURE(drawDepth(old, 0.25f, false));
        }
        ASSERT_EQ(DeleteShadowMap(old), 0);
        // With the deleted map's drawing left open, the back screen is selected again before the
        // new maps are made.
        if (round % 2 == 1) SetDrawScreen(DX_SCREEN_BACK);
        // Both new maps are made after the delete, so they can take the deleted map's places.
        const int fresh = MakeShadowMap(32, 32), other = MakeShadowMap(32, 32);
        ASSERT_GT(fresh, 0);
        ASSERT_GT(other, 0);
        ASSERT_NO_FATAL_FAILURE(drawDepth(fresh, 0.75f, true));
        ASSERT_NO_FATAL_FAILURE(drawDepth(other, 0.5f, true));
        // 0.75 times 255 is 191.25 and 0.5 times 255 is 127.5, read as 191 and 128 within 1.
        EXPECT_NEAR(readRed(fresh, 60), 191, 1);
        EXPECT_NEAR(readRed(other, 110), 128, 1);
        // Slot 0 went from fresh to other and back, so fresh has to read its own depth again.
        EXPECT_NEAR(readRed(fresh, 160), 191, 1);
        // Slot 0 is emptied before both maps are deleted.
        SetShaderTexture(0, -1);
        EXPECT_EQ(DeleteShadowMap(fresh), 0);
        EXPECT_EQ(DeleteShadowMap(other), 0);
    }
}

} // namespace

} // namespace shader_test
