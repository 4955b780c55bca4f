// The device-state cache: a value reaches the device once, again under the
// force flag and after the refresh; the setters' own rules (address modes for
// all samplers, viewport from the render target, the highest enabled light)
// and the shader constants they feed. Whether a call reached the device is
// seen by changing the device behind the cache's back first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "d3d9_fixture.h"

namespace {

using REG = std::array<float, 4>;

// Each test starts from a zeroed cache and draw setting on the fixture's device. The stage count
// and the temp-register flag come from the device's own caps, and shader constant sets are
// switched on, so the setters write constants that Const can read back.
class D3D9DeviceStateTest : public D3D9DeviceFixture {
protected:
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        // Zeroing both structures means no test inherits values, dirty flags or a force flag from
        // the test before it.
        D3D9STATE = D3D9_DEVICE_STATE();
        D3D9DRAW = D3D9_DRAW_SETTING();
        D3D9INFO.InScene = 0;
        D3DCAPS9 caps;
        ASSERT_EQ(Direct3DDevice9_GetDeviceCaps(&caps), D3D_OK);
        D3D9INFO.MaxTextureBlendStages = (int)caps.MaxTextureBlendStages;
        // The flag is 1 only when the caps report D3DPMISCCAPS_TSSARGTEMP, and 0 otherwise.
        D3D9INFO.TempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
        Graphics_D3D9_ShaderConstant_Initialize(&D3D9SHADERCONST);
        // Constant sets must be usable before any setter runs, or the constant checks in later
        // tests would read registers nothing wrote.
        ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1), 0);
    }
    // Reads the device directly, past the cache. The 0xdeadbeef start stays if the read fails, so
    // a failed read shows as a mismatch rather than as a zero that could pass.
    DWORD RS(D3DRENDERSTATETYPE state) const {
        DWORD v = 0xdeadbeef;
        Device->GetRenderState(state, &v);
        return v;
    }
    // The same direct read for one sampler's state, with the same sentinel.
    DWORD SS(int sampler, D3DSAMPLERSTATETYPE state) const {
        DWORD v = 0xdeadbeef;
        Device->GetSamplerState(sampler, state, &v);
        return v;
    }
    // Reads one four-float register of the given kind; the tests use kinds 0 and 3 for float
    // registers, and kind 3 holds the pixel shader's copy. A failed read is reported and the
    // register comes back as zeros.
    REG Const(int kind, int reg) const {
        REG r{};
        EXPECT_EQ(D3D9_ReadShaderConstants(Device, kind, reg, r.data(), 1), 0);
        return r;
    }
};

TEST_F(D3D9DeviceStateTest, RenderStatesReachTheDeviceOnceAndAgainWhenForced) {
    // value is the engine's argument and sent is what the device must then hold. For example, Z
    // enable 2 sends FALSE, cull 1 sends D3DCULL_CCW and cull 2 sends D3DCULL_CW.
    struct CASE {
        const char *name;
        std::function<int(int)> set;
        D3DRENDERSTATETYPE state;
        int value;
        DWORD sent;  // what the device receives for value
        DWORD other; // a device value the cache does not know of
    } cases[] = {
        {"Z enable", Graphics_D3D9_DeviceState_SetZEnable, D3DRS_ZENABLE, 1, TRUE, FALSE},
        {"Z enable other than 1", Graphics_D3D9_DeviceState_SetZEnable, D3DRS_ZENABLE, 2, FALSE, TRUE},
        {"Z write", Graphics_D3D9_DeviceState_SetZWriteEnable, D3DRS_ZWRITEENABLE, 1, TRUE, FALSE},
        {"Z function", Graphics_D3D9_DeviceState_SetZFunc, D3DRS_ZFUNC, D3DCMP_GREATER, D3DCMP_GREATER,
         D3DCMP_NEVER},
        {"fill mode", Graphics_D3D9_DeviceState_SetFillMode, D3DRS_FILLMODE, D3DFILL_WIREFRAME,
         D3DFILL_WIREFRAME, D3DFILL_SOLID},
        {"cull 1", Graphics_D3D9_DeviceState_SetCullMode, D3DRS_CULLMODE, 1, D3DCULL_CCW, D3DCULL_NONE},
        {"cull 2", Graphics_D3D9_DeviceState_SetCullMode, D3DRS_CULLMODE, 2, D3DCULL_CW, D3DCULL_NONE},
        {"shade mode", Graphics_D3D9_DeviceState_SetShadeMode, D3DRS_SHADEMODE, D3DSHADE_FLAT, D3DSHADE_FLAT,
         D3DSHADE_GOURAUD},
        {"specular", Graphics_D3D9_DeviceState_SetSpecularEnable, D3DRS_SPECULARENABLE, 1, TRUE, FALSE},
        {"lighting", Graphics_D3D9_DeviceState_SetLighting, D3DRS_LIGHTING, 1, TRUE, FALSE},
        {"fog", Graphics_D3D9_DeviceState_SetFogEnable, D3DRS_FOGENABLE, 1, TRUE, FALSE},
        {"vertex diffuse", Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor, D3DRS_DIFFUSEMATERIALSOURCE, 1,
         D3DMCS_COLOR1, D3DMCS_MATERIAL},
    };
    for (const CASE &c : cases) {
        // Cleared first so the check below proves that this setter, not an earlier case, raised
        // the flag.
        D3D9DRAW.SettingsChanged = 0;
        ASSERT_EQ(c.set(c.value), 0) << c.name;
        EXPECT_EQ(RS(c.state), c.sent) << c.name;
        EXPECT_EQ(D3D9DRAW.SettingsChanged, 1) << c.name;
        // The same value again makes no call: the device keeps what was put behind the cache.
        Device->SetRenderState(c.state, c.other);
        // If the cache had sent again, the device would hold sent rather than the value written
        // behind its back.
        ASSERT_EQ(c.set(c.value), 0);
        EXPECT_EQ(RS(c.state), c.other) << c.name << ": sent twice";
        // The flag goes back to 0 straight after; left on, every later case's "sent only once"
        // check would fail.
        D3D9DRAW.ForceFlag = 1;
        c.set(c.value);
        D3D9DRAW.ForceFlag = 0;
        EXPECT_EQ(RS(c.state), c.sent) << c.name << ": not sent under the force flag";
    }
}

TEST_F(D3D9DeviceStateTest, RefreshPushesTheWholeCacheAndTheConstantsAgain) {
    // These go through the cache so it holds them. The device is then overwritten directly, and
    // only the refresh can bring the values back.
    Graphics_D3D9_DeviceState_SetZEnable(1);
    Graphics_D3D9_DeviceState_SetZFunc(D3DCMP_GREATEREQUAL);
    Graphics_D3D9_DeviceState_SetCullMode(2);
    Graphics_D3D9_DeviceState_SetFilterMode(1);
    // The refresh must turn this into pixel float register 8 as (1, 128/255, 0, 1). Red 0xFF gives
    // 1, green 0x80 gives 128/255 and blue gives 0. Alpha is 1 even though the top byte is 0.
    Graphics_D3D9_DeviceState_SetFogColor(0x00FF8000);
    // The arguments are left, top, right and bottom, so the viewport must become X 4, Width 36 - 4
    // = 32 and Height 26 - 2 = 24.
    Graphics_D3D9_DeviceState_SetViewportRect(4, 2, 36, 26);
    // Blend mode 1 with a dirty recipe is applied once here. The checks at the end show the
    // refresh sends it again: alpha blending on, with SRCALPHA as the source blend.
    D3D9DRAW.BlendMode = 1;
    D3D9DRAW.AlphaTestMode = -1;
    D3D9DRAW.RecipeDirty = 1;
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0), 0);
    // A reset device starts from its defaults.
    Device->SetRenderState(D3DRS_ZENABLE, FALSE);
    Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // Junk in pixel register 8: only the refresh rewriting the fog colour constant can clear it.
    const REG junk = {9, 9, 9, 9};
    Device->SetPixelShaderConstantF(8, junk.data(), 1);
    D3DVIEWPORT9 full = {0, 0, 64, 48, 0, 1};
    Device->SetViewport(&full);
    ASSERT_EQ(Graphics_D3D9_DeviceState_RefreshRenderState(), 0);
    EXPECT_EQ(RS(D3DRS_ZENABLE), (DWORD)TRUE);
    EXPECT_EQ(RS(D3DRS_ZFUNC), (DWORD)D3DCMP_GREATEREQUAL);
    EXPECT_EQ(RS(D3DRS_CULLMODE), (DWORD)D3DCULL_CW);
    EXPECT_EQ(SS(3, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(Const(3, 8), (REG{1.0f, 128 / 255.0f, 0, 1.0f})) << "fog colour constant";
    D3DVIEWPORT9 v;
    Device->GetViewport(&v);
    EXPECT_EQ(v.X, 4u);
    EXPECT_EQ(v.Width, 32u);
    EXPECT_EQ(v.Height, 24u);
    // The refresh must leave the force flag off; otherwise every later setter would send whatever
    // the cache holds.
    EXPECT_EQ(D3D9DRAW.ForceFlag, 0);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), (DWORD)TRUE) << "the blend recipe went out again";
    EXPECT_EQ(RS(D3DRS_SRCBLEND), (DWORD)D3DBLEND_SRCALPHA);
}

TEST_F(D3D9DeviceStateTest, TextureAddressForAllSamplers) {
    // Sampler -1 means every sampler, for both the U and W axes.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_WRAP, -1), 0);
    // The engine sends to 16 samplers; the face has 8 of the pixel shader.
    for (int s = 0; s < 8; s++) {
        EXPECT_EQ(SS(s, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP) << s;
        EXPECT_EQ(SS(s, D3DSAMP_ADDRESSW), (DWORD)D3DTADDRESS_WRAP) << s;
    }
    // Already held by all 16: no call.
    Device->SetSamplerState(5, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(SS(5, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_MIRROR);
    // One sampler's one axis differs: all 16 are sent again.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressV(D3DTADDRESS_CLAMP, 2), 0);
    EXPECT_EQ(SS(2, D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(SS(2, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP);
    // Sent to every sampler again, which also overwrites the MIRROR put behind the cache on
    // sampler 5.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(SS(5, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP);
    EXPECT_EQ(SS(2, D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_WRAP);
    // Sampler indices run from 0 to 15, so 16 is refused with -1.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_WRAP, 16), -1);
}

TEST_F(D3D9DeviceStateTest, FilterModesAndPerSamplerFilters) {
    struct CASE {
        int mode;
        DWORD mag, min, mip;
    } cases[] = {
        {2, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        // Both choose among mip levels, as on Direct3D 11.
        {0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    };
    for (const CASE &c : cases) {
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(c.mode), 0);
        for (int s : {0, 7}) {
            EXPECT_EQ(SS(s, D3DSAMP_MAGFILTER), c.mag) << c.mode;
            EXPECT_EQ(SS(s, D3DSAMP_MINFILTER), c.min) << c.mode;
            EXPECT_EQ(SS(s, D3DSAMP_MIPFILTER), c.mip) << c.mode;
        }
    }
    // Only 0, 1 and 2 are accepted from callers, even though 3 is the value the cache itself uses
    // for per-sampler filters.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(3), -1);
    // A per-sampler change makes the mode "per sampler", so mode 1 is sent again.
    Graphics_D3D9_DeviceState_SetSamplerFilter(4, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // With the mode at 3, a later SetFilterMode(1) cannot be taken as already held, so sampler 4
    // is overwritten with LINEAR.
    EXPECT_EQ(D3D9STATE.FilterMode, 3);
    EXPECT_EQ(SS(4, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_POINT);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), 0);
    EXPECT_EQ(SS(4, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_LINEAR);
    // Anisotropy for all samplers is at least 1; one sampler's value forgets the common one.
    Graphics_D3D9_DeviceState_SetMaxAnisotropy(0, -1);
    EXPECT_EQ(SS(3, D3DSAMP_MAXANISOTROPY), 1u);
    // After one sampler gets its own value (8 on sampler 1), the common value is set to -1, so the
    // next all-samplers call is sent.
    Graphics_D3D9_DeviceState_SetMaxAnisotropy(8, 1);
    EXPECT_EQ(SS(1, D3DSAMP_MAXANISOTROPY), 8u);
    EXPECT_EQ(D3D9STATE.MaxAnisotropyAll, -1);
}

TEST_F(D3D9DeviceStateTest, StartUpLeavesTheSamplerCacheHoldingTheFiltersItSet) {
    // Other filters on the device first: only start-up's own values match afterwards.
    for (int s = 0; s < D3D9_MAX_SAMPLERS; s++) {
        Device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        Device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        Device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    ASSERT_EQ(Graphics_D3D9_DeviceState_Initialize(), 0);
    // The samplers of the texture stages (the device answers for these).
    D3DCAPS9 caps;
    ASSERT_EQ(Direct3DDevice9_GetDeviceCaps(&caps), D3D_OK);
    // Only samplers below both D3D9_MAX_SAMPLERS and the device's MaxSimultaneousTextures are
    // checked.
    const int samplers = std::min(D3D9_MAX_SAMPLERS, (int)caps.MaxSimultaneousTextures);
    for (int s = 0; s < samplers; s++) {
        const D3D9_SAMPLER_STATE &cache = D3D9STATE.Sampler[s];
        const std::pair<D3DSAMPLERSTATETYPE, int> filters[] = {{D3DSAMP_MAGFILTER, cache.MagFilter},
                                                               {D3DSAMP_MINFILTER, cache.MinFilter},
                                                               {D3DSAMP_MIPFILTER, cache.MipFilter}};
        for (const auto &[state, cached] : filters) {
            EXPECT_NE(SS(s, state), (DWORD)D3DTEXF_ANISOTROPIC) << "sampler " << s << " state " << state;
            // The cache must equal the device. A mismatch would let a later setter skip a value
            // the device does not hold.
            EXPECT_EQ((DWORD)cached, SS(s, state)) << "sampler " << s << " state " << state;
        }
    }
    // What the cache believes decides what is sent: every filter it does not
    // hold must reach the device.
    for (DWORD filter : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        Graphics_D3D9_DeviceState_SetSamplerFilter(2, D3DSAMP_MAGFILTER, (int)filter);
        EXPECT_EQ(SS(2, D3DSAMP_MAGFILTER), filter);
        Graphics_D3D9_DeviceState_SetSamplerFilter(5, D3DSAMP_MIPFILTER, (int)filter);
        EXPECT_EQ(SS(5, D3DSAMP_MIPFILTER), filter);
    }
}

TEST_F(D3D9DeviceStateTest, RenderTargetSetsTheViewportAndViewportEndsTheScene) {
    IDirect3DTexture9 *texture = nullptr;
    // A 256 x 128 render-target texture: setting its surface must make the viewport cover it
    // exactly.
    ASSERT_EQ(Device->CreateTexture(256, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    // Opens a scene and sets InScene. The check below shows that the viewport change closes the
    // scene again.
    Graphics_D3D9_BeginScene();
    EXPECT_EQ(D3D9INFO.InScene, 1);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0), 0);
    D3DVIEWPORT9 v;
    Device->GetViewport(&v);
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, 0u);
    EXPECT_EQ(v.Width, 256u);
    EXPECT_EQ(v.Height, 128u);
    EXPECT_EQ(v.MinZ, 0.0f);
    EXPECT_EQ(v.MaxZ, 1.0f);
    EXPECT_EQ(D3D9INFO.InScene, 0) << "the viewport change ended the scene";
    // The device accepts BeginScene, which proves no scene is still open on it. The matching
    // EndScene keeps the device balanced.
    EXPECT_EQ(Device->BeginScene(), D3D_OK);
    Device->EndScene();
    // Differing only in depth range: not sent.
    D3DVIEWPORT9 depth = v;
    // Only the depth range differs, so the cache compares just the rectangle and sends nothing;
    // the device keeps MinZ 0.
    depth.MinZ = 0.5f;
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewport(&depth), 0);
    Device->GetViewport(&v);
    EXPECT_EQ(v.MinZ, 0.0f);
    // Render-target index 8 is out of range and refused with -1.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 8), -1);
    IDirect3DSurface9 *backBuffer = nullptr;
    Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(backBuffer, 0), 0);
    Device->GetViewport(&v);
    // Switching back to the back buffer sets the viewport to its 64-pixel width.
    EXPECT_EQ(v.Width, 64u);
    // Each reference obtained by the test is released, the surfaces before the texture that owns
    // one of them.
    backBuffer->Release();
    surface->Release();
    texture->Release();
}

TEST_F(D3D9DeviceStateTest, HighestEnabledLight) {
    struct STEP {
        int index, enable, highest;
    } steps[] = {
        {0, 1, 0}, {2, 1, 2}, {5, 1, 5}, {3, 0, 5}, {5, 0, 2}, {2, 0, 0}, {0, 0, 0},
    };
    // The start value is set by hand, so the first step is measured from -1.
    D3D9STATE.LightEnableMaxIndex = -1;
    for (const STEP &s : steps) {
        Graphics_D3D9_DeviceState_SetLightEnable(s.index, s.enable);
        EXPECT_EQ(D3D9STATE.LightEnableMaxIndex, s.highest) << s.index << " " << s.enable;
        EXPECT_EQ(D3D9STATE.LightEnable[s.index], s.enable);
    }
}

TEST_F(D3D9DeviceStateTest, LightsMaterialAndFogFeedTheShaderConstants) {
    // A view matrix that moves everything by (10, 20, 30).
    MATRIX view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    GRAPHICS.ViewMatrixF = view;
    D3DLIGHT9 light;
    std::memset(&light, 0, sizeof light);
    light.Type = D3DLIGHT_POINT;
    light.Position = {1, 2, 3};
    light.Direction = {0, 0, 1};
    light.Diffuse = {0.5f, 0.25f, 1, 1};
    light.Ambient = {0.5f, 0.5f, 0.5f, 1};
    light.Range = 4;
    // Light 1's vertex registers are read at base + 7: position 21, direction 22, diffuse 23,
    // ambient term 25 and range 26. The pixel copy starts at 32 + 7, and the booleans are read at
    // 4 + 3.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetLight(1, &light), 0);
    EXPECT_EQ(Const(0, 14 + 7), (REG{11, 22, 33, 1})) << "position in view space";
    EXPECT_EQ(Const(0, 15 + 7), (REG{0, 0, 1, 0})) << "direction without the translation";
    EXPECT_EQ(Const(0, 16 + 7), (REG{0.5f, 0.25f, 1, 1})) << "diffuse";
    // The range is stored squared: 4 x 4 = 16.
    EXPECT_EQ(Const(0, 19 + 7)[0], 16.0f) << "range squared";
    EXPECT_EQ(Const(3, 32 + 7), (REG{11, 22, 33, 1})) << "the pixel shader's copy of the block";
    int bools[3] = {};
    D3D9_ReadShaderConstants(Device, 2, 4 + 3, bools, 3);
    EXPECT_EQ(bools[1], 1) << "point light";
    EXPECT_EQ(bools[2], 0) << "not a spot";
    // Enabled, with a material: its ambient term is light ambient x material ambient.
    D3DMATERIAL9 material;
    std::memset(&material, 0, sizeof material);
    material.Ambient = {0.5f, 1, 1, 1};
    material.Emissive = {0, 0, 0.25f, 0};
    // The light is enabled before the material is set, so the material's ambient term is written
    // into this light's block: (0.5, 0.5, 0.5) x (0.5, 1, 1) = (0.25, 0.5, 0.5).
    Graphics_D3D9_DeviceState_SetLightEnable(1, 1);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaterial(&material), 0);
    EXPECT_EQ(Const(0, 18 + 7), (REG{0.25f, 0.5f, 0.5f, 1}));
    // 0xFF808080 gives g = 128/255 per channel. Times the material ambient (0.5, 1, 1), plus the
    // emissive (0, 0, 0.25), this gives (g x 0.5, g, g + 0.25, 1).
    Graphics_D3D9_DeviceState_SetAmbientLightColor(0xFF808080);
    const float g = 128 / 255.0f;
    EXPECT_EQ(Const(0, 1), (REG{g * 0.5f, g, g + 0.25f, 1})) << "ambient x material ambient + emissive";
    // The view matrix moves the light blocks with it.
    view.m[3][0] = 0;
    GRAPHICS.ViewMatrixF = view;
    Graphics_D3D9_DeviceState_SetViewMatrix(&view);
    EXPECT_EQ(Const(0, 14 + 7), (REG{1, 22, 33, 1}));
    EXPECT_EQ(Const(0, 6), (REG{1, 0, 0, 0})) << "the transposed view matrix";
    // Fog: (end / (end - start), -1 / (end - start), density, e).
    Graphics_D3D9_DeviceState_SetFogDensity(0.5f);
    // Start 10 and end 110 give 110 / 100 = 1.1 and -1 / 100 = -0.01; the density of 0.5 and e
    // fill the last two lanes.
    Graphics_D3D9_DeviceState_SetFogStartEnd(10, 110);
    EXPECT_EQ(Const(0, 10), (REG{1.1f, -0.01f, 0.5f, 2.7182817f}));
    DWORD bits = RS(D3DRS_FOGEND);
    float end;
    // The render state holds the float's bits in a DWORD, so they are copied, not converted.
    std::memcpy(&end, &bits, 4);
    EXPECT_EQ(end, 110.0f);
}

TEST_F(D3D9DeviceStateTest, BasicStateResetsShadersStagesAndBuffers) {
    static const char ps[] = "layout(location = 0) out vec4 Out; void main() { Out = vec4(1.0); }";
    IDirect3DPixelShader9 *shader = nullptr;
    // The source text goes in through the pointer where Direct3D 9 takes bytecode, and the face
    // accepts it.
    ASSERT_EQ(Device->CreatePixelShader(reinterpret_cast<const DWORD *>(ps), &shader), D3D_OK);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetPixelShader(shader, 1), 0);
    // A kept shader survives a reset asked with the keep-request flag.
    Graphics_D3D9_DeviceState_ResetPixelShader(1);
    IDirect3DPixelShader9 *held = nullptr;
    Device->GetPixelShader(&held);
    EXPECT_EQ(held, shader);
    if (held) held->Release();
    // A null buffer with stride 32 gives the reset a nonzero stride to clear.
    Graphics_D3D9_DeviceState_SetVertexBuffer(reinterpret_cast<IDirect3DVertexBuffer9 *>(0), 32);
    // Written behind the cache: the reset must send D3DCULL_NONE whatever the cache held.
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(Graphics_D3D9_DeviceState_ResetBasicState(), 0);
    Device->GetPixelShader(&held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(D3D9STATE.PixelShader, nullptr);
    EXPECT_EQ(D3D9STATE.VertexStride, 0);
    EXPECT_EQ(RS(D3DRS_CULLMODE), (DWORD)D3DCULL_NONE);
    // After the reset, stages 0 to 3 use texture coordinate sets 0, 1, 1 and 0.
    const int coords[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; i++) {
        DWORD v = 99;
        Device->GetTextureStageState(i, D3DTSS_TEXCOORDINDEX, &v);
        EXPECT_EQ(v, (DWORD)coords[i]) << i;
    }
    // The reset also writes register 0 of both kinds: (0, 1, 0, 0) for kind 0 and (0, 0.5, 1, 2)
    // for kind 3.
    EXPECT_EQ(Const(0, 0), (REG{0, 1, 0, 0}));
    EXPECT_EQ(Const(3, 0), (REG{0, 0.5f, 1, 2}));
    shader->Release();
}

// The device forgets an object when it is destroyed. An object made next often
// takes the same address: the cache must not take it for the one the device
// held, or a model drawn after another one was deleted draws from no buffer.
TEST_F(D3D9DeviceStateTest, AnObjectMadeWhereAReleasedOneLayStillReachesTheDevice) {
    struct CASE {
        const char *name;
        std::function<IUnknown *()> make;
        std::function<void(IUnknown *)> set;
        // Any reference bound returns is released by the caller after the check.
        std::function<IUnknown *()> bound; // a reference, or null
        std::function<const void *()> cached;
    } cases[] = {
        {"vertex buffer",
         [&] {
             IDirect3DVertexBuffer9 *b = nullptr;
             EXPECT_EQ(Device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b, nullptr),
                       D3D_OK);
             return static_cast<IUnknown *>(b);
         },
         [](IUnknown *o) {
             Graphics_D3D9_DeviceState_SetVertexBuffer(static_cast<IDirect3DVertexBuffer9 *>(o), 24);
         },
         [&] {
             IDirect3DVertexBuffer9 *b = nullptr;
             UINT offset = 0, stride = 0;
             Device->GetStreamSource(0, &b, &offset, &stride);
             return static_cast<IUnknown *>(b);
         },
         [] { return static_cast<const void *>(D3D9STATE.VertexBuffer); }},
        {"index buffer",
         [&] {
             IDirect3DIndexBuffer9 *b = nullptr;
             EXPECT_EQ(Device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &b,
                                                 nullptr),
                       D3D_OK);
             return static_cast<IUnknown *>(b);
         },
         [](IUnknown *o) {
             Graphics_D3D9_DeviceState_SetIndexBuffer(static_cast<IDirect3DIndexBuffer9 *>(o));
         },
         [&] {
             IDirect3DIndexBuffer9 *b = nullptr;
             Device->GetIndices(&b);
             return static_cast<IUnknown *>(b);
         },
         [] { return static_cast<const void *>(D3D9STATE.IndexBuffer); }},
    };
    for (const CASE &c : cases) {
        IUnknown *first = c.make();
        ASSERT_NE(first, nullptr) << c.name;
        c.set(first);
        // Released through the back end, which must also drop the cache's record of the object, as
        // checked next.
        Direct3D9_ObjectRelease_ASync(first, 0);
        // The cache no longer names the address, whatever is made there next.
        EXPECT_NE(c.cached(), first) << c.name;
        // Objects of one size come back at a freed address soon: try a few
        // (an allocator that holds freed memory back, as AddressSanitizer's
        // does, never gives it; the line above covers that case).
        IUnknown *next = nullptr;
        std::vector<IUnknown *> others;
        // Up to 16 new objects are made until one lands at the freed address. The misses are kept
        // and released together afterwards, so none of them frees that address again during the
        // search.
        for (int i = 0; i < 16 && !next; i++) {
            IUnknown *made = c.make();
            ASSERT_NE(made, nullptr) << c.name;
            if (made == first)
                next = made;
            else
                others.push_back(made);
        }
        for (IUnknown *o : others)
            o->Release();
        // If no object came back at that address there is nothing more to test; the check on the
        // cache above still holds.
        if (!next) continue;
        c.set(next);
        IUnknown *held = c.bound();
        // If the cache had still named the old object, the device would hold nothing here and held
        // would be null.
        EXPECT_EQ(held, next) << c.name;
        if (held) held->Release();
        Direct3D9_ObjectRelease_ASync(next, 0);
    }
}

TEST_F(D3D9DeviceStateTest, WithoutADeviceNothingIsTouched) {
    Direct3DDevice9_Release();
    // With no device, the setter fails and the cache keeps 0; it must not record a value the
    // device never got.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetZFunc(D3DCMP_GREATER), -1);
    EXPECT_EQ(D3D9STATE.ZFunc, 0);
    // Cull mode returns 0 without a device, yet it still leaves the cache untouched.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(2), 0);
    EXPECT_EQ(D3D9STATE.CullMode, 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 8, 8), -1);
    EXPECT_EQ(D3D9STATE.Viewport.Width, 0u);
    EXPECT_EQ(Graphics_D3D9_DeviceState_ResetBasicState(), -1);
    // The refresh returns 0 without a device.
    EXPECT_EQ(Graphics_D3D9_DeviceState_RefreshRenderState(), 0);
}

} // namespace
