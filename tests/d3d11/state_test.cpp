// The state cache, its pipeline objects and the constant buffers, on a real
// device made through the interface layer. Object counts come from the
// layer's live-object counters.
#include <cfloat>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "../core/log_capture.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"

namespace {

// Each test gets a freshly created device, a reset state cache and the standard constant buffers.
// Teardown releases the pipeline objects and the buffers, then requires every live-object counter
// to be zero, so a state object a test leaves behind fails that test.
class D3D11StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(D3D11_LoadDLL(), 0);
        ASSERT_EQ(DXGI_LoadDLL(), 0);
        ASSERT_EQ(DXGIFactory_Create(), 0);
        ASSERT_EQ(D3D11Device_Create(), 0);
        Graphics_D3D11_DeviceState_Reset();
        ASSERT_EQ(Graphics_D3D11_ConstantBuffer_Initialize(), 0);
    }
    void TearDown() override {
        // The pipeline objects and constant buffers are released first, and the counters are read
        // while the device still exists, so a leftover object is reported by its kind index.
        Graphics_D3D11_DeviceState_TerminatePipeline();
        Graphics_D3D11_ConstantBuffer_Terminate();
        for (int i = 0; i < D3D11_OBJECT_KIND_COUNT; i++)
            EXPECT_EQ(D3D11.ObjectCount[i], 0) << "kind " << i << " left alive";
        D3D11_ReleaseDeviceObjects();
        DXGIFactory_Release();
        D3D11_UnloadDLL();
        DXGI_UnloadDLL();
    }
    // Live objects of one kind, as counted by the interface layer.
    int Count(D3D11_OBJECT_KIND kind) { return D3D11.ObjectCount[kind]; }
};

TEST_F(D3D11StateTest, CommonBlendModesMakeOneObjectEach) {
    // Modes 1 and 2 alternate over 1000 applications. Only two blend objects may result, so every
    // application after the first two reuses an object from the cache.
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(1 + i % 2), 0);
        ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyPending(), 0);
    }
    EXPECT_EQ(Count(D3D11_OBJECT_BLENDSTATE), 2);
    // A user description is a one-off: replaced, the old one goes.
    D3D11_BLEND_DESC user = {};
    // Mode 1's table entry with a different source factor, so the description matches no cached
    // mode.
    user.RenderTarget[0] = D3D11_BLEND_MODE_TABLE[1].Desc;
    user.RenderTarget[0].SrcBlend = D3D11_BLEND_DEST_COLOR;
    for (int i = 0; i < 3; i++) {
        // The write mask is 0xF, 0xE and 0xD over the three passes, so each description differs
        // from the last. The count stays at three, the two cached objects plus one user object,
        // because each new one-off replaces the previous one.
        user.RenderTarget[0].RenderTargetWriteMask = (UINT8)(0xF - i);
        Graphics_D3D11_DeviceState_SetBlendDesc(&user);
        Graphics_D3D11_DeviceState_ApplyPending();
        EXPECT_EQ(Count(D3D11_OBJECT_BLENDSTATE), 3);
    }
}

TEST_F(D3D11StateTest, EqualValuesChangeNothingUnlessForced) {
    // Applying first clears whatever the reset left pending, so the zero checks below see only the
    // effect of the next call.
    Graphics_D3D11_DeviceState_ApplyPending();
    ASSERT_EQ(D3D11_STATE.BlendChanged, 0);
    // Cleared by hand so that its later value reflects only the calls below.
    D3D11_DrawSettingChanged = 0;
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(D3D11_STATE.BlendMode), 0);
    EXPECT_EQ(D3D11_STATE.BlendChanged, 0);
    EXPECT_EQ(D3D11_DrawSettingChanged, 0);
    D3D11_STATE.ForceFlag = 1;
    Graphics_D3D11_DeviceState_SetBlendMode(D3D11_STATE.BlendMode);
    // Cleared straight after the one forced call so it cannot turn later setters into changes.
    D3D11_STATE.ForceFlag = 0;
    EXPECT_EQ(D3D11_STATE.BlendChanged, 1);
    EXPECT_EQ(D3D11_DrawSettingChanged, 1);

    // Only the depth range of the viewport changed: not a change.
    Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 64, 32);
    // Same rectangle as the one just set, with only MinDepth 0.25 and MaxDepth 0.5 differing. The
    // stored MinDepth staying 0 shows the call was taken as no change.
    D3D11_VIEWPORT v = {0, 0, 64, 32, 0.25f, 0.5f};
    Graphics_D3D11_DeviceState_SetViewport(&v);
    EXPECT_EQ(D3D11_STATE.Viewport.MinDepth, 0.0f);
}

TEST_F(D3D11StateTest, DepthAndRasterizerCachesAndOneOffs) {
    // Enable, disable, enable: two depth-stencil objects, because the third application finds the
    // first object in the cache.
    Graphics_D3D11_DeviceState_SetDepthEnable(1);
    Graphics_D3D11_DeviceState_ApplyPending();
    Graphics_D3D11_DeviceState_SetDepthEnable(0);
    Graphics_D3D11_DeviceState_ApplyPending();
    Graphics_D3D11_DeviceState_SetDepthEnable(1);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(Count(D3D11_OBJECT_DEPTHSTENCILSTATE), 2);
    // Stencil on: an object of its own each time, the previous one released.
    D3D11_STATE.DepthStencilDesc2.StencilEnable = TRUE;
    for (int i = 0; i < 3; i++) {
        // The flag is raised again on each pass because ApplyPending clears it. The count stays at
        // three, the two cached objects plus the current one-off.
        D3D11_STATE.DepthStencilChanged = 1;
        Graphics_D3D11_DeviceState_ApplyPending();
        EXPECT_EQ(Count(D3D11_OBJECT_DEPTHSTENCILSTATE), 3);
    }
    // Cull modes 1 and 0 give cached rasterizer objects, and biases 3 and 4 each give a one-off. A
    // total of three means the bias-3 object went when bias 4 replaced it.
    Graphics_D3D11_DeviceState_SetCullMode(1);
    Graphics_D3D11_DeviceState_ApplyPending();
    Graphics_D3D11_DeviceState_SetCullMode(0);
    Graphics_D3D11_DeviceState_ApplyPending();
    Graphics_D3D11_DeviceState_SetDepthBias(3); // a bias is not cached
    Graphics_D3D11_DeviceState_ApplyPending();
    Graphics_D3D11_DeviceState_SetDepthBias(4);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(Count(D3D11_OBJECT_RASTERIZERSTATE), 3);
}

TEST_F(D3D11StateTest, ADepthStateTheDeviceRefusesFailsItsApplication) {
    // A write mask beyond ALL is refused by the device, on the cached path
    // (stencil off) and on the one-off path (stencil on) alike; a valid state
    // afterwards applies again.
    for (BOOL stencil : {FALSE, TRUE}) {
        // Both passes take the same steps: refused first, then accepted, one pass on each path.
        D3D11_STATE.DepthStencilDesc2.StencilEnable = stencil;
        // Value 2 lies beyond D3D11_DEPTH_WRITE_MASK_ALL, which is 1, so the device refuses to
        // create the state.
        D3D11_STATE.DepthStencilDesc2.DepthWriteMask = (D3D11_DEPTH_WRITE_MASK)2;
        D3D11_STATE.DepthStencilChanged = 1;
        EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyPending(), -1) << "stencil " << stencil;
        // A valid mask applied afterwards must succeed, so a refused description is not left
        // blocking later applications.
        D3D11_STATE.DepthStencilDesc2.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
        D3D11_STATE.DepthStencilChanged = 1;
        EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyPending(), 0) << "stencil " << stencil;
    }
    // The test ends on the cached stencil-off path, so the last one-off is not the current
    // depth-stencil object at teardown.
    D3D11_STATE.DepthStencilDesc2.StencilEnable = FALSE;
    D3D11_STATE.DepthStencilChanged = 1;
    Graphics_D3D11_DeviceState_ApplyPending();
}

TEST_F(D3D11StateTest, SamplerCacheIndexes) {
    // A non-negative index means the description has a slot in the sampler cache; -1 means it
    // needs an object of its own.
    D3D11_SAMPLER_DESC d = D3D11_STATE.SamplerDesc[0];
    EXPECT_GE(Graphics_D3D11_SamplerCacheIndex(&d), 0);
    // Anisotropy 16 is cacheable but 8 is not, so only some anisotropy values belong to the cache
    // key.
    d.MaxAnisotropy = 16;
    int sixteen = Graphics_D3D11_SamplerCacheIndex(&d);
    EXPECT_GE(sixteen, 0);
    d.MaxAnisotropy = 8;
    EXPECT_EQ(Graphics_D3D11_SamplerCacheIndex(&d), -1);
    d.MaxAnisotropy = 1;
    d.Filter = (D3D11_FILTER)0x2; // not one of the known filters: never shares filter 0's object
    EXPECT_EQ(Graphics_D3D11_SamplerCacheIndex(&d), -1);
    d.Filter = D3D11_FILTER_ANISOTROPIC;
    d.AddressU = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    // The index for this combination must fall inside [0, 7776).
    int last = Graphics_D3D11_SamplerCacheIndex(&d);
    EXPECT_TRUE(last >= 0 && last < 7776);

    // Filter mode for all samplers, then one sampler by itself.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(1), 0);
    for (const D3D11_SAMPLER_DESC &s : D3D11_STATE.SamplerDesc)
        EXPECT_EQ(s.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(3), -1);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(Count(D3D11_OBJECT_SAMPLERSTATE), 1) << "16 equal samplers share one object";
    // Setting one sampler's filter directly sets TextureFilterMode to -1, since the samplers no
    // longer share one mode.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, 2), 0);
    EXPECT_EQ(D3D11_STATE.TextureFilterMode, -1);
    // The address setter refuses index 16, while the filter setter on the next line accepts it.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, 16), -1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, 16), 0);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(Count(D3D11_OBJECT_SAMPLERSTATE), 2);
}

// A target whose size differs from slot 0's target is left out of the bound set, while
// ApplyRenderTargets still succeeds with slot 0 bound.
TEST_F(D3D11StateTest, ARenderTargetOfAnotherSizeIsLeftOutOfTheBinding) {
    ID3D11Texture2D *big = nullptr, *small = nullptr;
    ID3D11RenderTargetView *bigView = nullptr, *smallView = nullptr;
    // Two square render-target textures, 512 and 256 texels, each with a view. Each tuple carries
    // pointers so the loop fills big/bigView and small/smallView.
    for (auto [size, tex, view] :
         {std::tuple<UINT, ID3D11Texture2D **, ID3D11RenderTargetView **>{512, &big, &bigView},
          {256, &small, &smallView}}) {
        // One mip level, one array slice, no multisampling (count 1, quality 0), GPU-only usage
        // and no CPU access.
        D3D11_TEXTURE2D_DESC td = {size,
                                   size,
                                   1,
                                   1,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,
                                   {1, 0},
                                   D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_RENDER_TARGET,
                                   0,
                                   0};
        ASSERT_EQ(D3D11Device_CreateTexture2D(&td, nullptr, tex), S_OK);
        ASSERT_EQ(D3D11Device_CreateRenderTargetView(*tex, nullptr, view), S_OK);
    }
    Graphics_D3D11_DeviceState_SetRenderTarget(big, bigView, 0);
    EXPECT_EQ(D3D11_STATE.Viewport.Width, 512.0f) << "slot 0 sets the viewport to the target";
    // Slot 8 is refused, since Direct3D 11 binds at most eight render targets, slots 0 to 7.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(small, smallView, 8), -1);
    // The slot of another size stays empty and slot 0 is bound (that the
    // draws then reach slot 0 is drawn in D3D11DrawTarget).
    Graphics_D3D11_DeviceState_SetRenderTarget(small, smallView, 1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyRenderTargets(), 0);
    // Slot 1 and then slot 0 are emptied and the context cleared, so no binding still refers to
    // the views and textures released below.
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 1);
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 0);
    D3D11.ImmediateContext->ClearState();
    D3D11RenderTargetView_Release(bigView);
    D3D11RenderTargetView_Release(smallView);
    D3D11Texture2D_Release(big);
    D3D11Texture2D_Release(small);
}

TEST_F(D3D11StateTest, ConstantBuffers) {
    LogCapture log;
    // 40 is not a multiple of 16, so creation returns null and logs the message checked next. The
    // buffer count stays at the standard set.
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(40, 0), nullptr);
    EXPECT_NE(log.Text().find(u"定数バッファのサイズは１６の倍数である必要があります"), std::u16string::npos);
    EXPECT_EQ(D3D11_CBUFFERS.Num, D3D11_CBUFFER_COUNT);

    // Writes mark the copy; the upload before a draw clears the mark.
    float red[4] = {1, 0, 0, 1};
    // Both setters write into the pixel buffer's CPU copy and mark it Changed.
    Graphics_D3D11_DeviceState_SetFactorColor(red);
    Graphics_D3D11_DeviceState_SetAlphaTestRef(16);
    D3D11_CONSTANT_BUFFER *pixel = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_PIXEL];
    EXPECT_EQ(pixel->Changed, 1);
    const D3D11_PIXEL_CONSTANTS *pc = (const D3D11_PIXEL_CONSTANTS *)pixel->Data;
    // The reference is stored normalised: 16 becomes 16/255, about 0.0627.
    EXPECT_FLOAT_EQ(pc->AlphaRef, 16.0f / 255.0f);
    EXPECT_EQ(pc->FactorColor[0], 1.0f);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(pixel->Changed, 0);

    // A buffer deleted while bound leaves the slot empty in the cache, so
    // the next bind of any buffer to it reaches the device.
    D3D11_CONSTANT_BUFFER *user = Graphics_D3D11_ConstantBuffer_Create(64, 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(D3D11_CBUFFERS.First, user);
    Graphics_D3D11_DeviceState_SetPSConstantBuffers(4, 1, &user->Buffer);
    EXPECT_EQ(D3D11_STATE.PSConstantBuffers[4], user->Buffer);
    // Deleting the bound buffer empties slot 4 in the cache and brings the count back to the
    // standard set.
    Graphics_D3D11_ConstantBuffer_Delete(user);
    EXPECT_EQ(D3D11_STATE.PSConstantBuffers[4], nullptr);
    EXPECT_EQ(D3D11_CBUFFERS.Num, D3D11_CBUFFER_COUNT);
    // Slots 13 and 14 are asked for, but Direct3D 11 has only slots 0 to 13, so the range is
    // refused.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetPSConstantBuffers(13, 2, &pixel->Buffer), -1);
    D3D11.ImmediateContext->ClearState();
}

} // namespace
