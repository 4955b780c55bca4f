// Lights and shadow maps on a running engine: the light table and its
// hand-over to hardware slots, lit polygons compared with the lighting rule
// computed on the CPU, and a shadow map that darkens what an occluder hides
// from the light.
#include "graphics_fixture.h"

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_user.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d11/d3d11_filter.h"
#include "filter/graph_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace light_test {

namespace {

class LightTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        SetLightingEnable(1);
        SetLightEnable(1);
        SetLightDirection(VECTOR{1.0f, -1.0f, 1.0f});
        SetLightDifColor(COLOR_F{1, 1, 1, 1});
        SetLightAmbColor(COLOR_F{0.33f, 0.33f, 0.33f, 0.33f});
    }
    void TearDown() override {
        DeleteLightHandleAll();
        SetLightEnable(1);
        for (int i = 0; i < 3; i++)
            SetUseShadowMap(i, -1);
        SetZBufferEnable3D(0);
        SetWriteZBuffer3D(0);
    }
    // Direct3D 9 has shadow maps, but its standard 3D draws are fixed-function
    // and read none: only Direct3D 11 lights and shadows with shaders.
    static bool HasShaders() { return GetShaderModelVersion() != 0 && GraphicsApiKind != 1; }
};

VERTEX3D Vertex3D(float x, float y, float z, VECTOR normal, int r, int g, int b) {
    VERTEX3D v;
    std::memset(&v, 0, sizeof v);
    v.pos = VECTOR{x, y, z};
    v.norm = normal;
    v.dif = COLOR_U8{(unsigned char)b, (unsigned char)g, (unsigned char)r, 255};
    v.spc = COLOR_U8{0, 0, 0, 0};
    return v;
}

// A square in the plane z = 0 around (cx, cy), facing the default camera.
void FacingSquare(VERTEX3D *out, float cx, float cy, float half, VECTOR normal, int r, int g, int b) {
    out[0] = Vertex3D(cx - half, cy + half, 0, normal, r, g, b);
    out[1] = Vertex3D(cx + half, cy + half, 0, normal, r, g, b);
    out[2] = Vertex3D(cx - half, cy - half, 0, normal, r, g, b);
    out[3] = Vertex3D(cx + half, cy - half, 0, normal, r, g, b);
    out[4] = out[2];
    out[5] = out[1];
}

// A horizontal square at height y spanning [-half, half] in x and z.
void FlatSquare(VERTEX3D *out, float y, float half, int r, int g, int b) {
    const VECTOR up = {0, 1, 0};
    out[0] = Vertex3D(-half, y, half, up, r, g, b);
    out[1] = Vertex3D(half, y, half, up, r, g, b);
    out[2] = Vertex3D(-half, y, -half, up, r, g, b);
    out[3] = Vertex3D(half, y, -half, up, r, g, b);
    out[4] = out[2];
    out[5] = out[1];
}

int Channel(uint32_t pixel, int shift) {
    return (int)((pixel >> shift) & 0xFF);
}

TEST_F(LightTest, HandlesCarryTypeElevenAndTheirCheckNumberWraps) {
    int first = CreateDirLightHandle(VECTOR{0, 0, 1});
    ASSERT_GE(first, 0);
    EXPECT_EQ((first >> 26) & 31, 11);
    const int check = (first >> 16) & 0x3FF;
    ASSERT_EQ(DeleteLightHandle(first), 0);
    // 1023 check numbers, 0 to 1022, then round again.
    int handle = -1;
    for (int i = 1; i <= 1023; i++) {
        handle = CreateDirLightHandle(VECTOR{0, 0, 1});
        ASSERT_GE(handle, 0);
        EXPECT_EQ((handle >> 16) & 0x3FF, (check + i) % 1023) << i;
        if (i < 1023) {
            ASSERT_EQ(DeleteLightHandle(handle), 0);
        }
    }
    EXPECT_EQ((handle >> 16) & 0x3FF, check);
    // Same slot, same check number as the first, yet a live light: the old
    // handle value is that of the new light. Deleted handles of the others
    // are refused.
    EXPECT_EQ(handle & 0xFFFF, first & 0xFFFF);
    ASSERT_EQ(DeleteLightHandle(handle), 0);
    struct {
        const char *what;
        int result;
    } cases[] = {
        {"deleted light", SetLightEnableHandle(handle, 1)},
        {"deleted light direction", SetLightDirectionHandle(handle, VECTOR{0, 1, 0})},
        {"graph value", SetLightEnableHandle((1 << 26) | 1, 1)},
        {"negative", DeleteLightHandle(-1)},
        {"type 11, no light at index 4000", GetLightEnableHandle((11 << 26) | 4000)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, -1) << c.what;
}

TEST_F(LightTest, DirectionalLightsTakeTheFirstHardwareSlots) {
    SetLightEnable(0);
    int point = CreatePointLightHandle(VECTOR{0, 0, 0}, 100, 0, 0.01f, 0);
    int dir = CreateDirLightHandle(VECTOR{0, -1, 0});
    ASSERT_GE(point, 0);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(Graphics_Light_RefreshHardware(), 0);
    EXPECT_EQ(Graphics_Light_GetData(dir)->HardwareIndex, 0);
    EXPECT_EQ(Graphics_Light_GetData(point)->HardwareIndex, 1);
    EXPECT_EQ(GRAPHICS.Light.MaxHardwareEnableIndex, 1);
    EXPECT_EQ(GetEnableLightHandleNum(), 2);
    // Deleting one leaves a single slot in use; the next refresh switches
    // the other off.
    ASSERT_EQ(DeleteLightHandle(dir), 0);
    ASSERT_EQ(Graphics_Light_RefreshHardware(), 0);
    EXPECT_EQ(Graphics_Light_GetData(point)->HardwareIndex, 0);
    EXPECT_EQ(GRAPHICS.Light.MaxHardwareEnableIndex, 0);
    ASSERT_EQ(DeleteLightHandle(point), 0);
    ASSERT_EQ(Graphics_Light_RefreshHardware(), 0);
    EXPECT_EQ(GRAPHICS.Light.MaxHardwareEnableIndex, -1);
}

TEST_F(LightTest, LitPolygonsFollowTheLightingRule) {
    // Direct3D 9 lights these polygons with the device's own lighting.
    if (!HasShaders() && GraphicsApiKind != 1) GTEST_SKIP() << "no device with shaders on this path";
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    const VECTOR toCamera = {0, 0, -1};
    const int vr = 200, vg = 100, vb = 50;
    // Colour = vertex colour x light diffuse x max(0, N . -direction), per
    // channel, summed over the lights, ambient and emissive 0 (the material's
    // ambient is 0).
    struct Row {
        const char *what;
        VECTOR direction;
        COLOR_F diffuse;
        bool second; // a second directional light (0, 0, 1), white
        bool lighting;
    } rows[] = {
        {"head-on white", {0, 0, 1}, {1, 1, 1, 1}, false, true},
        {"slanted coloured", {0.6f, 0, 0.8f}, {1, 0.5f, 0.25f, 1}, false, true},
        {"from behind", {0, 0, -1}, {1, 1, 1, 1}, false, true},
        {"two lights add", {0.8f, 0, 0.6f}, {0.5f, 0.5f, 0.5f, 1}, true, true},
        {"lighting off", {0, 0, -1}, {1, 1, 1, 1}, false, false},
        {"lighting on again", {0, 0, 1}, {1, 1, 1, 1}, false, true},
    };
    for (const Row &row : rows) {
        ClearDrawScreen(nullptr);
        SetLightingEnable(row.lighting);
        SetLightDirection(row.direction);
        SetLightDifColor(row.diffuse);
        int second = row.second ? CreateDirLightHandle(VECTOR{0, 0, 1}) : -1;
        VERTEX3D square[6];
        FacingSquare(square, cx, cy, 40, toCamera, vr, vg, vb);
        ASSERT_EQ(DrawPolygon3D(square, 2, -1, 0), 0) << row.what;
        const uint32_t pixel = At(Screen(), (int)cx, (int)cy);
        float expected[3] = {(float)vr, (float)vg, (float)vb};
        if (row.lighting) {
            const float nl = std::max(0.0f, -(toCamera.x * row.direction.x + toCamera.y * row.direction.y +
                                              toCamera.z * row.direction.z));
            const float k[3] = {row.diffuse.r * nl + (row.second ? 1.0f : 0.0f),
                                row.diffuse.g * nl + (row.second ? 1.0f : 0.0f),
                                row.diffuse.b * nl + (row.second ? 1.0f : 0.0f)};
            for (int c = 0; c < 3; c++)
                expected[c] = std::min(255.0f, expected[c] * k[c]);
        }
        EXPECT_NEAR(Channel(pixel, 16), expected[0], 2.0) << row.what;
        EXPECT_NEAR(Channel(pixel, 8), expected[1], 2.0) << row.what;
        EXPECT_NEAR(Channel(pixel, 0), expected[2], 2.0) << row.what;
        EXPECT_EQ(At(Screen(), (int)cx + 60, (int)cy), 0u) << row.what << ": outside the square";
        if (second >= 0) DeleteLightHandle(second);
    }
}

TEST_F(LightTest, PointLightsFadeByTheirThreeAttenuationTerms) {
    if (!HasShaders() && GraphicsApiKind != 1) GTEST_SKIP() << "no device with shaders on this path";
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f, distance = 1000.0f;
    const int vr = 200, vg = 160, vb = 120;
    // A white point light straight in front of a small square, far enough
    // that every corner lies at (nearly) the same distance and angle: the
    // colour is the vertex colour x 1 / (a0 + a1 d + a2 d^2). Each row leans
    // on another term, so a term carried into the wrong place shows.
    struct Row {
        float a0, a1, a2;
    } rows[] = {
        {1.0f, 0.0f, 0.0f},    // no fall-off
        {0.0f, 0.002f, 0.0f},  // linear alone: 1/2
        {0.0f, 0.0f, 4e-6f},   // quadratic alone: 1/4
        {0.5f, 0.001f, 1e-6f}, // all three: 1/2.5
        {0.0f, 0.004f, 1e-6f}, // linear and quadratic: 1/5
    };
    SetLightEnable(0);
    for (const Row &row : rows) {
        const float attenuation = 1.0f / (row.a0 + row.a1 * distance + row.a2 * distance * distance);
        ClearDrawScreen(nullptr);
        const int light =
            CreatePointLightHandle(VECTOR{cx, cy, -distance}, 2 * distance, row.a0, row.a1, row.a2);
        ASSERT_GE(light, 0);
        SetLightDifColorHandle(light, COLOR_F{1, 1, 1, 1});
        SetLightSpcColorHandle(light, COLOR_F{0, 0, 0, 0});
        SetLightAmbColorHandle(light, COLOR_F{0, 0, 0, 0});
        VERTEX3D square[6];
        FacingSquare(square, cx, cy, 20, VECTOR{0, 0, -1}, vr, vg, vb);
        ASSERT_EQ(DrawPolygon3D(square, 2, -1, 0), 0);
        const uint32_t pixel = At(Screen(), (int)cx, (int)cy);
        EXPECT_NEAR(Channel(pixel, 16), vr * attenuation, 2.0) << row.a0 << " " << row.a1 << " " << row.a2;
        EXPECT_NEAR(Channel(pixel, 8), vg * attenuation, 2.0) << row.a0 << " " << row.a1 << " " << row.a2;
        EXPECT_NEAR(Channel(pixel, 0), vb * attenuation, 2.0) << row.a0 << " " << row.a1 << " " << row.a2;
        DeleteLightHandle(light);
    }
}

TEST_F(LightTest, ShadowMapDarkensWhatTheOccluderHides) {
    if (!HasShaders()) GTEST_SKIP() << "no device with shaders on this path";
    const VECTOR down = {0, -1, 0};
    SetLightDirection(down);
    SetLightDifColor(COLOR_F{1, 1, 1, 1});
    VERTEX3D ground[6], occluder[6];
    FlatSquare(ground, 0, 100, 200, 200, 200);
    FlatSquare(occluder, 50, 20, 200, 200, 200);

    int map = MakeShadowMap(256, 256);
    ASSERT_GT(map, 0);
    ASSERT_EQ(SetShadowMapLightDirection(map, down), 0);
    ASSERT_EQ(SetShadowMapDrawArea(map, VECTOR{-100, -10, -100}, VECTOR{100, 100, 100}), 0);
    ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
    SetZBufferEnable3D(1);
    SetWriteZBuffer3D(1);
    ASSERT_EQ(DrawPolygon3D(ground, 2, -1, 0), 0);
    ASSERT_EQ(DrawPolygon3D(occluder, 2, -1, 0), 0);
    ASSERT_EQ(ShadowMap_DrawEnd(), 0);
    SetZBufferEnable3D(0);
    SetWriteZBuffer3D(0);
    EXPECT_EQ(GetDrawScreen(), DX_SCREEN_BACK) << "the draw target is back";

    auto drawScene = [&](bool useMap) {
        ClearDrawScreen(nullptr);
        SetUseShadowMap(0, useMap ? map : -1);
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 300, -300}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
        ASSERT_EQ(DrawPolygon3D(ground, 2, -1, 0), 0);
        ASSERT_EQ(DrawPolygon3D(occluder, 2, -1, 0), 0);
    };
    auto screenAt = [&](float x, float y, float z) {
        VECTOR_D p;
        TransformWorldToScreenD(&p, x, y, z);
        return At(Screen(), (int)p.x, (int)p.y);
    };
    drawScene(false);
    const uint32_t litBefore = screenAt(0, 0, -15), litFar = screenAt(0, 0, -60);
    EXPECT_GT(Channel(litBefore, 8), 180) << std::hex << litBefore;
    drawScene(true);
    // Under the occluder the ground keeps only its ambient share, which is 0.
    const uint32_t shadowed = screenAt(0, 0, -15), outside = screenAt(0, 0, -60), top = screenAt(0, 50, 0);
    EXPECT_LT(Channel(shadowed, 8), 20) << std::hex << shadowed;
    EXPECT_EQ(outside, litFar) << "ground outside the shadow stays lit";
    EXPECT_GT(Channel(top, 8), 180) << "the occluder itself is lit";
    ASSERT_EQ(DeleteShadowMap(map), 0);
    EXPECT_EQ(GRAPHICS.ShadowMapSlot[0], 0) << "deleting the map empties its slot";
    EXPECT_EQ(GRAPHICS.ShadowMapSlotCount, 0);
}

// A map with a gradation blurs its depths at the end of each drawing (two
// filter passes), so the occluder's depth spreads past its edge: ground just
// outside the edge, lit under the sharp map, falls into shadow, while ground
// beyond the kernel's reach stays lit.
TEST_F(LightTest, AShadowMapWithAGradationIsBlurredAtTheEndOfItsDrawing) {
    if (!HasShaders()) GTEST_SKIP() << "no device with shaders on this path";
    const VECTOR down = {0, -1, 0};
    SetLightDirection(down);
    SetLightDifColor(COLOR_F{1, 1, 1, 1});
    VERTEX3D ground[6], occluder[6];
    FlatSquare(ground, 0, 100, 200, 200, 200);
    FlatSquare(occluder, 50, 20, 200, 200, 200);
    int sharp = MakeShadowMap(256, 256), soft = MakeShadowMap(256, 256);
    ASSERT_GT(sharp, 0);
    ASSERT_GT(soft, 0);
    EXPECT_EQ(SetShadowMapGradationParam(-5, 400), -1);
    ASSERT_EQ(SetShadowMapGradationParam(soft, 400), 0);
    auto drawMap = [&](int map) {
        ASSERT_EQ(SetShadowMapLightDirection(map, down), 0);
        ASSERT_EQ(SetShadowMapDrawArea(map, VECTOR{-100, -10, -100}, VECTOR{100, 100, 100}), 0);
        ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
        SetZBufferEnable3D(1);
        SetWriteZBuffer3D(1);
        ASSERT_EQ(DrawPolygon3D(ground, 2, -1, 0), 0);
        ASSERT_EQ(DrawPolygon3D(occluder, 2, -1, 0), 0);
        ASSERT_EQ(ShadowMap_DrawEnd(), 0);
        SetZBufferEnable3D(0);
        SetWriteZBuffer3D(0);
    };
    const int before = GraphFilter_D3D11_PassCount();
    drawMap(sharp);
    EXPECT_EQ(GraphFilter_D3D11_PassCount(), before) << "a map without a gradation is not blurred";
    drawMap(soft);
    EXPECT_EQ(GraphFilter_D3D11_PassCount(), before + 2) << "one blur across and one down";
    EXPECT_EQ(GetDrawScreen(), DX_SCREEN_BACK);

    // The red channel at ground points in front of the occluder's edge
    // (z = -20), seen with each map.
    auto shade = [&](int map, std::initializer_list<float> zs) {
        ClearDrawScreen(nullptr);
        SetUseShadowMap(0, map);
        SetCameraPositionAndTargetAndUpVec(VECTOR{0, 300, -300}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
        DrawPolygon3D(ground, 2, -1, 0);
        DrawPolygon3D(occluder, 2, -1, 0);
        std::vector<uint32_t> screen = Screen();
        std::vector<int> out;
        for (float z : zs) {
            VECTOR_D p;
            TransformWorldToScreenD(&p, 0, 0, z);
            out.push_back(Channel(At(screen, (int)p.x, (int)p.y), 16));
        }
        return out;
    };
    const std::vector<int> withSharp = shade(sharp, {-15, -22, -40}), withSoft = shade(soft, {-15, -22, -40});
    EXPECT_LT(withSharp[0], 20);
    EXPECT_LT(withSoft[0], 20) << "under the occluder the blurred map still shadows";
    EXPECT_GT(withSharp[1], 180) << "just past the edge the sharp map leaves the ground lit";
    EXPECT_LT(withSoft[1], withSharp[1] - 60) << "the blurred map carries the shadow past the edge";
    EXPECT_EQ(withSoft[2], withSharp[2]) << "beyond the kernel's reach nothing changes";
    ASSERT_EQ(DeleteShadowMap(sharp), 0);
    ASSERT_EQ(DeleteShadowMap(soft), 0);
}

TEST_F(LightTest, ShadowMapCallsRefuseBadHandlesAndStates) {
    if (GetShaderModelVersion() == 0) GTEST_SKIP() << "no device with shaders on this path";
    int map = MakeShadowMap(64, 64);
    int graph = SolidGraph(4, 4, 0xFFFFFFFF);
    ASSERT_GT(map, 0);
    struct {
        const char *what;
        int result;
    } cases[] = {
        {"no size", MakeShadowMap(0, 64)},
        {"graph as map", ShadowMap_DrawSetup(graph)},
        {"end without a drawing", ShadowMap_DrawEnd()},
        {"slot 3", SetUseShadowMap(3, map)},
        {"graph in a slot", SetUseShadowMap(0, graph)},
        {"graph light direction", SetShadowMapLightDirection(graph, VECTOR{0, -1, 0})},
        {"graph draw area", SetShadowMapDrawArea(graph, VECTOR{0, 0, 0}, VECTOR{1, 1, 1})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, -1) << c.what;
    // A map in use cannot be drawn into.
    ASSERT_EQ(SetUseShadowMap(1, map), 0);
    EXPECT_EQ(ShadowMap_DrawSetup(map), -1);
    ASSERT_EQ(SetUseShadowMap(1, -1), 0);
    // Deleting the map being drawn into ends that drawing first.
    ASSERT_EQ(ShadowMap_DrawSetup(map), 0);
    EXPECT_EQ(GetDrawScreen(), map);
    ASSERT_EQ(DeleteShadowMap(map), 0);
    EXPECT_EQ(GetDrawScreen(), DX_SCREEN_BACK);
    EXPECT_EQ(GRAPHICS.ShadowMapDrawFlag, 0);
    EXPECT_EQ(DeleteShadowMap(map), -1);
    EXPECT_EQ(SetUseShadowMap(0, map), -1);
    DeleteGraph(graph);
}

TEST_F(LightTest, EmptyShadowSlotsHoldTheirFixedConstants) {
    if (GetShaderModelVersion() == 0) GTEST_SKIP() << "no device with shaders on this path";
    for (int i = 0; i < 3; i++)
        SetUseShadowMap(i, -1);
    ASSERT_EQ(Graphics_Hardware_ShadowMap_RefreshVertexShaderParam(), 0);
    ASSERT_EQ(Graphics_Hardware_ShadowMap_RefreshPixelShaderParam(), 0);
    if (GraphicsApiKind == 1) {
        // Direct3D 9: vertex float registers 44-55 and pixel float registers
        // 18-21 of the engine's constant set, five values a slot.
        const D3D9_SHADER_CONSTANT_SET &vertex = D3D9SHADERCONST.Sets[0][0];
        const D3D9_SHADER_CONSTANT_SET &pixel = D3D9SHADERCONST.Sets[3][0];
        const float *rows = (const float *)(vertex.Values + 44 * 16);
        const float *values = (const float *)(pixel.Values + 18 * 16);
        for (int s = 0; s < 3; s++) {
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(rows[s * 16 + i], i % 4 == 3 ? -1.0f : 0.0f) << "slot " << s << " float " << i;
            const float expected[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
            for (int i = 0; i < 5; i++)
                EXPECT_EQ(values[s * 5 + i], expected[i]) << "slot " << s << " value " << i;
        }
        EXPECT_EQ(values[15], 0.0f);
        // A map in a slot brings its own bias and light matrix.
        const int map = MakeShadowMap(32, 32);
        ASSERT_GT(map, 0);
        ASSERT_EQ(SetShadowMapAdjustDepth(map, 0.25f), 0);
        ASSERT_EQ(SetUseShadowMap(1, map), 0);
        EXPECT_FLOAT_EQ(values[5], 0.002f) << "the map's bias";
        EXPECT_FLOAT_EQ(values[6], 0.25f) << "its depth adjustment";
        EXPECT_NE(rows[16 + 15], -1.0f) << "its light matrix";
        EXPECT_EQ(rows[15], -1.0f) << "slot 0 stays empty";
        ASSERT_EQ(DeleteShadowMap(map), 0);
        EXPECT_FLOAT_EQ(values[5], 1.0f) << "deleting the map empties the slot's constants";
        return;
    }
    const float *vertex = (const float *)D3D11_CBUFFERS.Standard[D3D11_CBUFFER_MATRICES]->Data;
    const D3D11_SHADOWMAP_PIXEL_CONSTANTS *pixel =
        (const D3D11_SHADOWMAP_PIXEL_CONSTANTS *)D3D11_CBUFFERS.Standard[D3D11_CBUFFER_SHADOWMAP]->Data;
    for (int s = 0; s < 3; s++) {
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(vertex[s * 16 + i], i % 4 == 3 ? -1.0f : 0.0f) << "slot " << s << " float " << i;
        EXPECT_EQ(pixel[s].Bias, 1.0f);
        EXPECT_EQ(pixel[s].AdjustDepth, 0.0f);
        for (float e : pixel[s].LightEnable)
            EXPECT_EQ(e, 1.0f);
    }
}

} // namespace

} // namespace light_test
