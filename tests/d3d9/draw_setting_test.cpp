// The draw-setting record and the draw-state application: the alpha choice
// between test and blending, the recipe inputs that follow the bright colour
// and blend mode, the setters' compare-and-flag rules, and the device states
// an application leaves behind, down to a pixel drawn with them.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9_fixture.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_setting_test {

namespace {

// Applies the draw-setting record to a live Direct3D 9 device and checks what it leaves behind. It
// reads the flags it derives, the texture-stage recipe inputs, the render, sampler and stage
// states through the fixture's getters, and one blended pixel. SetUp resets the record and the
// front-end settings and marks the recipe dirty, so each test's first Apply rebuilds everything.
// It also makes a one-colour texture and pushes a 64 x 48 viewport to the device, so the cache and
// the device start out agreeing. One test releases the device, which is why TearDown checks for it
// before touching it.
constexpr D3DCOLOR kBack = 0x004080C0;
// The texel's alpha 0x80 (128 of 255) is the weight in the blend sums of the last test; kBack
// supplies the background channels 0x40, 0x80 and 0xC0.
constexpr D3DCOLOR kTexel = 0x80FF4020;
// Textured and transparent together form the base flags of a graph draw; cases add the
// alpha-channel, alpha-test and integer-position flags to it.
constexpr unsigned kGraph = D3D9_DRAWFLAG_TEXTURED | D3D9_DRAWFLAG_TRANS;

class D3D9DrawSettingTest : public D3D9DeviceFixture {
protected:
    int ShaderModel() const override { return 1; }
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        ResetDrawState();
        // A dirty recipe makes the first Apply rebuild the stage setup and not trust whatever an
        // earlier test left.
        D3D9DRAW.RecipeDirty = 1;
        ResetFrontEndDrawSettings();
        ASSERT_NO_FATAL_FAILURE(MakeTexture(kTexel, &m_texture));
        Device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // As at start-up: the cache, with the screen's viewport, pushed to the device so the two agree.
        D3D9STATE.Viewport = {0, 0, 64, 48, 0.0f, 1.0f};
        ASSERT_EQ(Graphics_D3D9_DeviceState_RefreshRenderState(), 0);
    }
    void TearDown() override {
        // The texture is unbound from stage 0 before it is released; the device check covers the
        // test that releases the device itself.
        if (D3D9DEV.Device) Device->SetTexture(0, nullptr);
        if (m_texture) m_texture->Release();
        D3D9DeviceFixture::TearDown();
    }
    DWORD RS(D3DRENDERSTATETYPE state) const {
        // The sentinel makes a failed Get show up as 0xdeadbeef rather than as a plausible 0.
        DWORD v = 0xdeadbeef;
        Device->GetRenderState(state, &v);
        return v;
    }
    DWORD TSS(int stage, D3DTEXTURESTAGESTATETYPE type) const {
        DWORD v = 0xdeadbeef;
        Device->GetTextureStageState(stage, type, &v);
        return v;
    }
    DWORD SS(int sampler, D3DSAMPLERSTATETYPE type) const {
        DWORD v = 0xdeadbeef;
        Device->GetSamplerState(sampler, type, &v);
        return v;
    }

    IDirect3DTexture9 *m_texture = nullptr;
};

// The table shows when the record chooses blending or the alpha test. A graph with an alpha
// channel enables both. A transparent colour uses the test alone when drawn by copy at an integer
// position or with nearest filtering. At a float position with bilinear filtering it is treated as
// an alpha channel and blended. Blend mode 8 keeps the graph's alpha-test flag yet still enables
// blending.
TEST_F(D3D9DrawSettingTest, AlphaTestOrBlendingByTheGraphAndTheDrawSettings) {
    struct CASE {
        const char *name;
        unsigned flags;
        int blendMode, drawMode;
        int alphaChannel, alphaTest;
        DWORD blendEnable, testEnable;
    } cases[] = {
        {"alpha channel, alpha blend mode", kGraph | D3D9_DRAWFLAG_GRAPH_ALPHACH | D3D9_DRAWFLAG_INTPOS, 1, 0,
         1, 0, TRUE, TRUE},
        {"alpha channel, copy at an integer position",
         kGraph | D3D9_DRAWFLAG_GRAPH_ALPHACH | D3D9_DRAWFLAG_INTPOS, 0, 0, 1, 0, TRUE, TRUE},
        {"transparent colour, copy at an integer position",
         kGraph | D3D9_DRAWFLAG_GRAPH_ALPHATEST | D3D9_DRAWFLAG_INTPOS, 0, 0, 0, 1, FALSE, TRUE},
        {"transparent colour at a float position, bilinear", kGraph | D3D9_DRAWFLAG_GRAPH_ALPHATEST, 0, 1, 1,
         0, TRUE, TRUE},
        {"transparent colour at a float position, nearest", kGraph | D3D9_DRAWFLAG_GRAPH_ALPHATEST, 0, 0, 0,
         1, FALSE, TRUE},
        {"no transparency asked", D3D9_DRAWFLAG_TEXTURED | D3D9_DRAWFLAG_GRAPH_ALPHACH, 0, 0, 0, 0, FALSE,
         FALSE},
        {"a graph without alpha", kGraph, 0, 0, 0, 0, FALSE, FALSE},
        {"mode 8 keeps the graph's own flags", kGraph | D3D9_DRAWFLAG_GRAPH_ALPHATEST | D3D9_DRAWFLAG_INTPOS,
         8, 0, 0, 1, TRUE, TRUE},
    };
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), 0);
    // The record is not reset between cases, so each Apply must set both enables from its own
    // flags and not lean on the previous case.
    for (const CASE &c : cases) {
        GRAPHICS.BlendMode = c.blendMode;
        GRAPHICS.DrawMode = c.drawMode;
        ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(c.flags), 0);
        EXPECT_EQ(D3D9DRAW.AlphaChannelFlag, c.alphaChannel) << c.name;
        EXPECT_EQ(D3D9DRAW.AlphaTestFlag, c.alphaTest) << c.name;
        EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), c.blendEnable) << c.name;
        EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), c.testEnable) << c.name;
        // The flags given to Apply are kept unchanged as the last draw flags.
        EXPECT_EQ(D3D9DRAW.LastDrawFlags, c.flags);
    }
}

TEST_F(D3D9DrawSettingTest, BrightColourAndBlendModeFeedTheRecipe) {
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), 0);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(kGraph), 0);
    EXPECT_EQ(D3D9DRAW.UseDiffuseRGB, 0);
    // With white as the bright colour, the stage takes the texture alone (SELECTARG1) and not the
    // vertex colour.
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_SELECTARG1);
    // The first application may leave the changed flag set; the second changes nothing.
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(kGraph), 0);
    EXPECT_EQ(D3D9DRAW.SettingsChanged, 0);
    // A bright colour other than white: the vertex colour modulates the texture.
    GRAPHICS.DrawBright = 0x808080;
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetUseDiffuseRGB(1), 0);
    // Changing the diffuse choice only marks the recipe dirty; the next Apply rebuilds it and
    // clears the mark.
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 1);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(kGraph), 0);
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 0);
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
    // A blend mode other than 0 takes the vertex alpha too.
    GRAPHICS.BlendMode = 1;
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(kGraph), 0);
    EXPECT_EQ(D3D9DRAW.UseDiffuseAlpha, 1);
    EXPECT_EQ(D3D9DRAW.BlendMode, 1);
    // White again, for an untextured draw that carries its own colour.
    GRAPHICS.DrawBright = 0xFFFFFF;
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(nullptr), 0);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(D3D9_DRAWFLAG_DIFFUSE), 0);
    // An untextured diffuse draw uses the vertex colour even with a white bright colour, taking it
    // as colour argument 2.
    EXPECT_EQ(D3D9DRAW.UseDiffuseRGB, 1);
    EXPECT_EQ(TSS(0, D3DTSS_COLORARG2), (DWORD)D3DTA_DIFFUSE);
}

TEST_F(D3D9DrawSettingTest, SettersCompareAndFlag) {
    // The texture: the recipe is dirty only when switching between none and some.
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), 0);
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 1);
    // All three marks are cleared so that each following check sees only what the next call sets.
    D3D9DRAW.RecipeDirty = D3D9DRAW.TextureChanged = D3D9DRAW.SettingsChanged = 0;
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), 0);
    EXPECT_EQ(D3D9DRAW.TextureChanged, 0) << "the same texture is no change";
    // A made-up non-null pointer: switching from one texture to another sets TextureChanged but
    // leaves the recipe clean, since the recipe changes only between none and some.
    IDirect3DTexture9 *other = reinterpret_cast<IDirect3DTexture9 *>(0x1000);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(other), 0);
    EXPECT_EQ(D3D9DRAW.TextureChanged, 1);
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 0);
    // The made-up pointer is cleared from the record so nothing later finds it there.
    D3D9DRAW.Texture = nullptr;
    // The blend texture keeps its size and reciprocals.
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendTexture(m_texture, 256, 64), 0);
    // The reciprocal is stored from the height given, here 1 / 64.
    EXPECT_EQ(D3D9DRAW.InvBlendTextureHeight, 1.0f / 64);
    // The blend type compares by type.
    struct STEP {
        int type, p0, p1;
        bool changes;
    } steps[] = {
        {0, 10, 0, true},  {0, 10, 99, false}, {0, 11, 0, true}, {1, 11, 5, true}, {1, 11, 6, true},
        {1, 11, 6, false}, {2, 0, 0, true},    {2, 7, 7, false}, {5, 0, 0, true},  {5, 0, 0, true},
    };
    for (const STEP &s : steps) {
        D3D9DRAW.RecipeDirty = 0;
        const int params[2] = {s.p0, s.p1};
        ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendType(s.type, params), 0);
        EXPECT_EQ(D3D9DRAW.RecipeDirty == 1, s.changes) << s.type << " " << s.p0 << " " << s.p1;
        EXPECT_EQ(D3D9DRAW.BlendGraphType, s.type);
    }
    // The force flag stores and flags an equal value.
    D3D9DRAW.RecipeDirty = 0;
    D3D9DRAW.ForceFlag = 1;
    // The current test mode and reference are stored again unchanged; only the force flag makes
    // this count as a change.
    Graphics_D3D9_DrawSetting_SetAlphaTestParam(D3D9DRAW.AlphaTestMode, D3D9DRAW.AlphaTestRef);
    D3D9DRAW.ForceFlag = 0;
    EXPECT_EQ(D3D9DRAW.RecipeDirty, 1);
    D3D9DRAW.BlendTexture = nullptr;
    // With the device gone, setters return -1 and leave the record untouched: BlendMode stays 0
    // after asking for 3.
    Direct3DDevice9_Release();
    EXPECT_EQ(Graphics_D3D9_DrawSetting_SetBlendMode(3, 0, 0), -1);
    EXPECT_EQ(D3D9DRAW.BlendMode, 0);
    EXPECT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), -1);
}

// Without the cull and address flags, Apply ignores the culling and wrapping left in the cache: it
// culls nothing and clamps samplers 0 to 3.
TEST_F(D3D9DrawSettingTest, ApplicationLeavesZCullShadeFilterAndAddressStates) {
    // Left from an earlier draw: culling, wrapping, Gouraud.
    Graphics_D3D9_DeviceState_SetCullMode(2);
    // The -1 reaches sampler 4 as well, as its WRAP read further down shows.
    Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_WRAP, -1);
    GRAPHICS.EnableZBufferFlag2D = 1;
    GRAPHICS.WriteZBufferFlag2D = 1;
    GRAPHICS.ZBufferCmpType2D = D3DCMP_LESS;
    GRAPHICS.DrawMode = 1;
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(D3D9_DRAWFLAG_DIFFUSE), 0);
    EXPECT_EQ(RS(D3DRS_CULLMODE), (DWORD)D3DCULL_NONE) << "2D draws cull nothing";
    EXPECT_EQ(D3D9STATE.CullMode, 0);
    EXPECT_EQ(SS(0, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(SS(3, D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(SS(4, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP) << "only samplers 0-3 are clamped";
    EXPECT_EQ(RS(D3DRS_SHADEMODE), (DWORD)D3DSHADE_FLAT);
    EXPECT_EQ(RS(D3DRS_ZENABLE), (DWORD)TRUE);
    EXPECT_EQ(RS(D3DRS_ZFUNC), (DWORD)D3DCMP_LESS);
    // Draw mode 1 shows up as linear minification on sampler 0.
    EXPECT_EQ(SS(0, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_LINEAR);
    // With the front end's culling and addressing, Gouraud shading and Z off.
    GRAPHICS.CullMode = 1;
    GRAPHICS.TexAddressU[1] = D3DTADDRESS_MIRROR;
    GRAPHICS.TexAddressV[1] = D3DTADDRESS_CLAMP;
    GRAPHICS.EnableZBufferFlag2D = 0;
    ASSERT_EQ(
        Graphics_D3D9_DrawSetting_Apply(D3D9_DRAWFLAG_CULL | D3D9_DRAWFLAG_ADDRESS | D3D9_DRAWFLAG_GOURAUD),
        0);
    EXPECT_EQ(RS(D3DRS_CULLMODE), (DWORD)D3DCULL_CCW);
    EXPECT_EQ(SS(1, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_MIRROR);
    EXPECT_EQ(RS(D3DRS_SHADEMODE), (DWORD)D3DSHADE_GOURAUD);
    EXPECT_EQ(RS(D3DRS_ZENABLE), (DWORD)FALSE);
    // WriteZBufferFlag2D is still 1 here, so Z writing follows the Z test in 2D and not its own
    // flag.
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), (DWORD)FALSE) << "2D switches Z writing off with the test";
}

TEST_F(D3D9DrawSettingTest, AGraphDrawnWithTheAppliedStateBlendsByItsAlpha) {
    ASSERT_EQ(Graphics_D3D9_DrawSetting_SetTexture(m_texture), 0);
    ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(kGraph | D3D9_DRAWFLAG_GRAPH_ALPHACH | D3D9_DRAWFLAG_INTPOS),
              0);
    struct VERTEX {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    } q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
              {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
              {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
              {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, kBack, 1.0f, 0);
    Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(VERTEX)), D3D_OK);
    Device->EndScene();
    // EndScene is called on the device directly, so the record's in-scene flag is cleared by hand
    // to match.
    D3D9INFO.InScene = 0;
    IDirect3DSurface9 *bb = nullptr;
    Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pixel read is row 4, found through the pitch, and column 4 in 32-bit pixels, well inside
    // the 8 x 8 quad.
    const DWORD pixel =
        reinterpret_cast<const DWORD *>(static_cast<const uint8_t *>(lr.pBits) + 4 * lr.Pitch)[4];
    bb->UnlockRect();
    bb->Release();
    // Source-alpha blending with a = 128/255 gives red 255a + 0x40(1 - a) ≈ 160, green ≈ 96 and
    // blue ≈ 112, each allowed within 2.
    const double a = 128 / 255.0;
    EXPECT_NEAR((pixel >> 16) & 0xFF, 255 * a + 0x40 * (1 - a), 2);
    EXPECT_NEAR((pixel >> 8) & 0xFF, 0x40 * a + 0x80 * (1 - a), 2);
    EXPECT_NEAR(pixel & 0xFF, 0x20 * a + 0xC0 * (1 - a), 2);
}

} // namespace

} // namespace draw_setting_test
