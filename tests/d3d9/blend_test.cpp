// Blend and texture-stage recipes: each blend mode chosen from the draw
// settings, drawn through the face and read back against the blend it
// stands for; the fast path of a texture change, the disabled stage after a
// recipe, the front end's alpha test, a caller's own description, and the
// mixes of the three blend-graph types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9_fixture.h"

namespace {

struct RGB {
    double r, g, b;
};

// The colour behind every draw, and the texel drawn (alpha 128).
constexpr D3DCOLOR kBack = 0x004080C0;
constexpr D3DCOLOR kTexel = 0x80FF4020;

// Fixture for the blend-recipe tests. Each test puts recipe inputs into D3D9DRAW, calls
// Graphics_D3D9_DeviceState_ApplyBlendRecipe, then either reads device states back through RS/TSS
// or draws one quad and checks a single pixel against the blend it computes by hand.
class D3D9BlendTest : public D3D9DeviceFixture {
protected:
    int ShaderModel() const override { return 1; }
    // Turning off culling, depth and lighting means the pre-transformed quad always draws,
    // whatever its winding. Its colour then comes only from the texture stages and blend states
    // the recipe sets. GRAPHICS.DrawTargetHasAlpha is cleared before the recipe reads it.
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        ResetDrawState();
        GRAPHICS.DrawTargetHasAlpha = 0;
        ASSERT_NO_FATAL_FAILURE(MakeTexture(kTexel, &m_texture));
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->SetRenderState(D3DRS_ZENABLE, FALSE);
        Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    // The texture is unbound before it is released. The device is touched only while
    // D3D9DEV.Device is still set, because CallersDescriptionAndTheFlushingEntry releases the
    // device itself and clears m_texture.
    void TearDown() override {
        if (D3D9DEV.Device) Device->SetTexture(0, nullptr);
        if (m_texture) m_texture->Release();
        D3D9DeviceFixture::TearDown();
    }
    // Clears, draws an 8 by 8 quad in the vertex colour with the state the
    // recipe set, and reads pixel (4, 4).
    D3DCOLOR DrawAndRead(D3DCOLOR diffuse) {
        struct VERTEX {
            float x, y, z, rhw;
            D3DCOLOR color;
            float u, v;
        } q[4] = {{-0.5f, -0.5f, 0, 1, diffuse, 0, 0},
                  {7.5f, -0.5f, 0, 1, diffuse, 1, 0},
                  {-0.5f, 7.5f, 0, 1, diffuse, 0, 1},
                  {7.5f, 7.5f, 0, 1, diffuse, 1, 1}};
        // Every draw starts from kBack, so each expected value uses the same destination d.
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, kBack, 1.0f, 0);
        Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        Device->BeginScene();
        EXPECT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(VERTEX)), D3D_OK);
        Device->EndScene();
        IDirect3DSurface9 *bb = nullptr;
        Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DLOCKED_RECT lr;
        D3DCOLOR pixel = 0;
        if (bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            // Row 4 starts 4 * Pitch bytes in, and element 4 of that row's 32-bit words is column
            // 4. If the lock fails, pixel stays 0.
            pixel = reinterpret_cast<const DWORD *>(static_cast<const uint8_t *>(lr.pBits) + 4 * lr.Pitch)[4];
            bb->UnlockRect();
        }
        bb->Release();
        // The alpha byte is masked off, so only RGB is compared. A pixel left untouched therefore
        // equals kBack, whose alpha byte is zero.
        return pixel & 0xFFFFFF;
    }
    DWORD RS(D3DRENDERSTATETYPE state) const {
        // The sentinel stays in place if the device does not write the state, so a failed Get
        // cannot pass for a real value.
        DWORD v = 0xdeadbeef;
        Device->GetRenderState(state, &v);
        return v;
    }
    DWORD TSS(int stage, D3DTEXTURESTAGESTATETYPE type) const {
        DWORD v = 0xdeadbeef;
        Device->GetTextureStageState(stage, type, &v);
        return v;
    }
    // Setting RecipeDirty makes the next ApplyBlendRecipe rebuild the recipe. With nothing dirty
    // it returns -1, as TextureChangeAloneSendsOnlyTheTexture shows.
    void Settings(int blendMode, int alphaChannel, int useDiffuseAlpha) {
        D3D9DRAW.Texture = m_texture;
        D3D9DRAW.BlendMode = blendMode;
        D3D9DRAW.AlphaChannelFlag = alphaChannel;
        D3D9DRAW.UseDiffuseAlpha = useDiffuseAlpha;
        D3D9DRAW.RecipeDirty = 1;
    }

    IDirect3DTexture9 *m_texture = nullptr;
};

// Splits a D3DCOLOR into doubles and drops alpha. For example, kBack gives r 64, g 128, b 192.
RGB Channels(D3DCOLOR c) {
    return {(double)((c >> 16) & 0xFF), (double)((c >> 8) & 0xFF), (double)(c & 0xFF)};
}
// Saturates to 0..255, as the render target does for the add, subtract and times-four blends.
double Clamp(double v) {
    return std::min(255.0, std::max(0.0, v));
}

TEST_F(D3D9BlendTest, BlendModesDrawAsTheirBlends) {
    // s is (255, 64, 32) and d is (64, 128, 192); a is the texel alpha as a fraction. Worked add
    // case for red: 255 * 128/255 + 64 = 192.
    const RGB s = Channels(kTexel), d = Channels(kBack);
    const double a = 128 / 255.0;
    using F = std::function<double(double, double)>;
    const double va = 128 / 255.0; // a vertex alpha of 128
    struct CASE {
        const char *name;
        int mode, alphaChannel;
        D3DCOLOR diffuse;
        F blend; // per channel, from source and destination
    } cases[] = {
        {"copy, no alpha channel", 0, 0, 0xFFFFFFFF, [](double s, double) { return s; }},
        {"copy of an alpha-channel texture blends by alpha", 0, 1, 0xFFFFFFFF,
         [a](double s, double d) { return s * a + d * (1 - a); }},
        {"alpha", 1, 1, 0xFFFFFFFF, [a](double s, double d) { return s * a + d * (1 - a); }},
        {"alpha with vertex alpha", 1, 1, 0x80FFFFFF,
         [a, va](double s, double d) { return s * a * va + d * (1 - a * va); }},
        {"add", 2, 1, 0xFFFFFFFF, [a](double s, double d) { return Clamp(s * a + d); }},
        {"subtract", 3, 1, 0xFFFFFFFF, [a](double s, double d) { return Clamp(d - s * a); }},
        {"multiply", 4, 1, 0xFFFFFFFF, [](double s, double d) { return s * d / 255; }},
        {"mode 8 leaves the destination", 8, 1, 0xFFFFFFFF, [](double, double d) { return d; }},
        {"inverted colour", 10, 1, 0xFFFFFFFF,
         [a](double s, double d) { return (255 - s) * a + d * (1 - a); }},
        {"colour times four", 12, 1, 0xFFFFFFFF,
         [a](double s, double d) { return Clamp(4 * s) * a + d * (1 - a); }},
        {"premultiplied source", 15, 1, 0xFFFFFFFF,
         [a](double s, double d) { return Clamp(s + d * (1 - a)); }},
        {"colour premultiplied by the vertex alpha", 17, 1, 0x80FFFFFF,
         [a, va](double s, double d) { return Clamp(s * va + d * (1 - a * va)); }},
    };
    for (const CASE &c : cases) {
        // Diffuse alpha is used for every mode except 0. That is why the vertex alpha of 128
        // reaches the formula in the "with vertex alpha" cases.
        Settings(c.mode, c.alphaChannel, c.mode != 0);
        // Returns 0 here because Settings has just marked the recipe dirty.
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0) << c.name;
        const RGB got = Channels(DrawAndRead(c.diffuse));
        const RGB want = {c.blend(s.r, d.r), c.blend(s.g, d.g), c.blend(s.b, d.b)};
        // A tolerance of 2.5 allows for 8-bit rounding in the blend unit against the exact double
        // formula.
        EXPECT_NEAR(got.r, want.r, 2.5) << c.name;
        EXPECT_NEAR(got.g, want.g, 2.5) << c.name;
        EXPECT_NEAR(got.b, want.b, 2.5) << c.name;
    }
}

TEST_F(D3D9BlendTest, VertexColourAndUntexturedDraws) {
    // The vertex colour modulates the texture when use-diffuse-RGB is set.
    Settings(0, 0, 0);
    D3D9DRAW.UseDiffuseRGB = 1;
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    // The texture is modulated by the diffuse grey 0x80: red 255 * 128/255 = 128, and green 64 *
    // 128/255 is about 32.
    RGB got = Channels(DrawAndRead(0xFF808080));
    EXPECT_NEAR(got.r, 128, 2);
    EXPECT_NEAR(got.g, 32, 2);
    // Untextured: the vertex colour as it stands, or inverted (mode 10).
    struct CASE {
        int mode;
        D3DCOLOR expected;
    } cases[] = {{0, 0x123456}, {10, 0xEDCBA9}};
    for (const CASE &c : cases) {
        Settings(c.mode, 0, 0);
        // The texture is cleared after Settings, so the recipe is chosen for an untextured draw.
        D3D9DRAW.Texture = nullptr;
        D3D9DRAW.AlphaChannelFlag = 0;
        if (c.mode == 10) D3D9DRAW.BlendMode = 10;
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
        const RGB want = Channels(c.mode == 10 ? 0xEDCBA9 : 0x123456);
        got = Channels(DrawAndRead(0xFF123456));
        EXPECT_NEAR(got.r, want.r, 1) << c.mode;
        EXPECT_NEAR(got.g, want.g, 1) << c.mode;
        EXPECT_NEAR(got.b, want.b, 1) << c.mode;
        // Neither untextured recipe leaves an alpha test enabled.
        EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
    }
}

TEST_F(D3D9BlendTest, TextureChangeAloneSendsOnlyTheTexture) {
    Settings(1, 1, 1);
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 0);
    // Nothing changed: nothing to do.
    EXPECT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), -1);
    // A texture change: SetTexture and nothing else (the stage ops put behind the cache stay).
    IDirect3DTexture9 *other = nullptr;
    ASSERT_EQ(Device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
    // COLOROP is changed behind the recipe's cache. If the texture-change path resent the stage
    // operations, this ADD would be overwritten and the check below would fail.
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    D3D9DRAW.Texture = other;
    D3D9DRAW.TextureChanged = 1;
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
    IDirect3DBaseTexture9 *bound = nullptr;
    Device->GetTexture(0, &bound);
    EXPECT_EQ(bound, other);
    if (bound) bound->Release();
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(D3D9DRAW.TextureChanged, 0);
    // The test expects the texture-only path to clear TextureChanged and set SettingsChanged.
    EXPECT_EQ(D3D9DRAW.SettingsChanged, 1);
    // Under the force flag the whole recipe goes out again.
    D3D9DRAW.ForceFlag = 1;
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    D3D9DRAW.ForceFlag = 0;
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_SELECTARG1);
    EXPECT_EQ(TSS(5, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
    Device->SetTexture(0, nullptr);
    // The cached stage-0 texture is cleared along with the device binding, so the cache does not
    // keep a texture that is about to be released.
    D3D9STATE.Stage[0].Texture = nullptr;
    other->Release();
}

TEST_F(D3D9BlendTest, TwoStageRecipeDisablesTheThirdStage) {
    // Mode 11 (kind 1) blends toward the texture factor on a second stage.
    Settings(11, 1, 1);
    // Stage 2 is set active in advance, so the checks below show that the recipe itself disables
    // the stage after its own two.
    Device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(TSS(1, D3DTSS_COLOROP), (DWORD)D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(TSS(2, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
    EXPECT_EQ(TSS(2, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE);
    // The recipe's stage count is 2: stage 0 for the texture and stage 1 for the blend toward the
    // texture factor.
    EXPECT_EQ(D3D9STATE.StageCount, 2);
    EXPECT_EQ(RS(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
}

TEST_F(D3D9BlendTest, AlphaTestFromTheDrawSettingsAndTheFrontEnd) {
    struct CASE {
        const char *name;
        int mode, alphaChannel, alphaTest, frontMode, frontRef;
        DWORD enable, func, ref;
    } cases[] = {
        {"transparent colour", 0, 0, 1, -1, 0, TRUE, D3DCMP_GREATER, 16},
        {"alpha blending keeps a test beside it", 1, 1, 0, -1, 0, TRUE, D3DCMP_GREATER, 0},
        {"multiply has none", 4, 1, 0, -1, 0, FALSE, 0, 0},
        {"the front end's test replaces the recipe's", 1, 1, 0, D3DCMP_GREATEREQUAL, 200, TRUE,
         D3DCMP_GREATEREQUAL, 200},
    };
    for (const CASE &c : cases) {
        Settings(c.mode, c.alphaChannel, 1);
        D3D9DRAW.AlphaTestFlag = c.alphaTest;
        D3D9DRAW.AlphaTestMode = c.frontMode;
        D3D9DRAW.AlphaTestRef = c.frontRef;
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
        EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), c.enable) << c.name;
        if (c.enable) {
            EXPECT_EQ(RS(D3DRS_ALPHAFUNC), c.func) << c.name;
            EXPECT_EQ(RS(D3DRS_ALPHAREF), c.ref) << c.name;
        }
    }
    // The front end's test at work: texels of alpha 128 fail GREATEREQUAL 200.
    Settings(1, 1, 1);
    D3D9DRAW.AlphaTestMode = D3DCMP_GREATEREQUAL;
    D3D9DRAW.AlphaTestRef = 200;
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    // Texel alpha 128 fails GREATEREQUAL 200, so nothing is written and the pixel is the cleared
    // kBack.
    EXPECT_EQ(DrawAndRead(0xFFFFFFFF), kBack);
}

TEST_F(D3D9BlendTest, CallersDescriptionAndTheFlushingEntry) {
    D3D9_BLEND_INFO info;
    // The memset zeroes every field the test does not set. Fields given -1 are left as the test
    // hands them over.
    std::memset(&info, 0, sizeof info);
    info.AlphaTestEnable = 0;
    info.AlphaFunc = D3DCMP_ALWAYS;
    info.AlphaRef = 0;
    info.AlphaBlendEnable = 1;
    info.SeparateAlphaBlendEnable = -1;
    info.TextureFactor = 0xFFFFFFFF;
    // ONE, ONE with ADD gives an unweighted sum of texture and background.
    info.SrcBlend = D3DBLEND_ONE;
    info.DestBlend = D3DBLEND_ONE;
    info.BlendOp = D3DBLENDOP_ADD;
    info.SrcBlendAlpha = info.DestBlendAlpha = info.BlendOpAlpha = -1;
    info.TextureNum = 2;
    info.Entry[0].Texture = m_texture;
    info.Entry[0].Stage = {0,
                           0,
                           D3DTA_TEXTURE,
                           D3DTA_DIFFUSE,
                           D3DTOP_SELECTARG1,
                           D3DTA_TEXTURE,
                           D3DTA_DIFFUSE,
                           D3DTOP_SELECTARG1};
    info.Entry[1].Stage = {1, 0, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE};
    // Without stage operations only states, textures and coordinate indices go out.
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    // The test expects this call to send render states, textures and coordinate indices but not
    // stage operations. That is why COLOROP is still the ADD set just above.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetBlendInfo(&info, 1, 0, 0), 0);
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(RS(D3DRS_DESTBLEND), (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 1) << "the next ordinary draw chooses its recipe again";
    EXPECT_EQ(D3D9DRAW.TextureChanged, 1);
    // This call sends the whole description, including the stage operations, before the draw
    // below.
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(&info, 0, 0, 0), 0);
    // Texture plus background, unweighted.
    const RGB s = Channels(kTexel), d = Channels(kBack);
    const RGB got = Channels(DrawAndRead(0xFFFFFFFF));
    // Worked sums: red 255 + 64 clamps to 255, green 64 + 128 = 192, blue 32 + 192 = 224.
    EXPECT_NEAR(got.r, Clamp(s.r + d.r), 1);
    EXPECT_NEAR(got.g, Clamp(s.g + d.g), 1);
    EXPECT_NEAR(got.b, Clamp(s.b + d.b), 1);
    // A handle that is no live graph resolves to no texture.
    info.Entry[0].Texture = reinterpret_cast<void *>(static_cast<intptr_t>(0x12345));
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(&info, 0, 1, 0), 0);
    // bound is preset to a non-null value, so the check only passes if GetTexture really reports
    // nothing bound.
    IDirect3DBaseTexture9 *bound = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
    Device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    Device->SetTexture(0, nullptr);
    m_texture->Release();
    // Clearing m_texture stops TearDown from releasing it a second time.
    m_texture = nullptr;
    Direct3DDevice9_Release();
    // With the device released, both the description form and the plain form return -1.
    EXPECT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(&info, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 0, 0), -1);
}

} // namespace

namespace {

// A draw through a blend graph: the blend graph's coordinates are the
// vertex's first set, the drawn texture's the second.
class D3D9BlendGraphTest : public D3D9BlendTest {
protected:
    // Works like DrawAndRead but with two coordinate sets, both spanning 0..1, and a white
    // diffuse.
    D3DCOLOR DrawTwoCoordinatesAndRead() {
        struct VERTEX {
            float x, y, z, rhw;
            D3DCOLOR color;
            float u0, v0, u1, v1;
        } q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0},
                  {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0, 1, 0},
                  {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1},
                  {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1, 1, 1}};
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, kBack, 1.0f, 0);
        Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        Device->BeginScene();
        EXPECT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(VERTEX)), D3D_OK);
        Device->EndScene();
        IDirect3DSurface9 *bb = nullptr;
        Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DLOCKED_RECT lr;
        D3DCOLOR pixel = 0;
        if (bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixel = reinterpret_cast<const DWORD *>(static_cast<const uint8_t *>(lr.pBits) + 4 * lr.Pitch)[4];
            bb->UnlockRect();
        }
        bb->Release();
        return pixel & 0xFFFFFF;
    }
};

TEST_F(D3D9BlendGraphTest, EachBlendGraphTypeMixesTheTwoTexturesAsItStandsFor) {
    // The blend graph: a green of alpha 200.
    constexpr D3DCOLOR kBlend = 0xC800FF00;
    IDirect3DTexture9 *blend = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kBlend, &blend));
    const RGB tex = Channels(kTexel), back = Channels(kBack), graph = Channels(kBlend);
    auto mix = [](const RGB &a, const RGB &b, double f) {
        return RGB{a.r * f + b.r * (1 - f), a.g * f + b.g * (1 - f), a.b * f + b.b * (1 - f)};
    };
    const double texAlpha = 128 / 255.0, graphAlpha = 200 / 255.0;
    struct Case {
        const char *name;
        int blendMode, type, param0, param1;
        RGB expected;
    } cases[] = {
        // Cross-fade: the factor's alpha weighs the blend graph against the texture.
        {"cross-fade at 0", 0, 0, 0, 0, tex},
        {"cross-fade at 255", 0, 0, 255, 0, graph},
        {"cross-fade at 102", 0, 0, 102, 0, mix(graph, tex, 102 / 255.0)},
        // A hard wipe shows the texture where the blend graph reaches the position.
        {"hard wipe below the blend graph", 0, 1, 128, 0, tex},
        {"hard wipe above the blend graph", 0, 1, 250, 0, back},
        {"hard wipe at 0", 0, 1, 0, 1, tex},
        // Alpha from the blend graph, times the texture's own, blended.
        {"alpha from the blend graph", 1, 2, 0, 0, mix(tex, back, texAlpha * graphAlpha)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.blendMode, 0, 0);
        // The texture's alpha channel is used only for type 2, the one case that blends by the
        // texture's own alpha.
        D3D9DRAW.AlphaChannelFlag = c.type == 2 ? 1 : 0;
        D3D9DRAW.BlendTexture = blend;
        D3D9DRAW.BlendGraphType = c.type;
        D3D9DRAW.BlendGraphParam[0] = c.param0;
        D3D9DRAW.BlendGraphParam[1] = c.param1;
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
        const RGB got = Channels(DrawTwoCoordinatesAndRead());
        EXPECT_NEAR(got.r, c.expected.r, 3);
        EXPECT_NEAR(got.g, c.expected.g, 3);
        EXPECT_NEAR(got.b, c.expected.b, 3);
    }
    // A texture change alone moves the textures to the stages the type uses.
    ASSERT_EQ(D3D9DRAW.BlendGraphType, 2);
    D3D9DRAW.TextureChanged = 1;
    // Stage 1 is cleared in both the cache and the device, so only the texture-change path can put
    // the blend graph back.
    D3D9STATE.Stage[1].Texture = nullptr;
    Device->SetTexture(1, nullptr);
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
    IDirect3DBaseTexture9 *bound = nullptr;
    Device->GetTexture(1, &bound);
    EXPECT_EQ(bound, blend) << "type 2 keeps the blend graph on stage 1";
    if (bound) bound->Release();
    // Stages 0 to 3 are unbound in both the device and the cache before the blend texture is
    // released.
    for (int i = 0; i < 4; i++) {
        Device->SetTexture(i, nullptr);
        D3D9STATE.Stage[i].Texture = nullptr;
    }
    D3D9DRAW.BlendTexture = nullptr;
    blend->Release();
}

} // namespace
