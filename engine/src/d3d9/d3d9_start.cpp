// Direct3D 9 start-up and shut-down, the device's first state, the push of
// the whole state cache after a flip or a re-creation, the sub back buffer,
// and the re-creation of the device for a new screen mode or a lost device.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_common_objects.h"
#include "d3d9/d3d9_declaration.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_model_shader_keys.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_screen.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_user_shader.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "derav/graphics.h"
#include "filter/mask.h"
#include "model/model.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "input/input.h"
#include "window/window.h"

// Holds the screen-level objects (the sub back buffer texture and surface, their sizes, and the
// hooks run around a mode change) that the functions below create and release. Start-up builds the
// device and its first cached state, and ReapplyAll later pushes that whole cache back to a
// device. ChangeScreenMode runs the full cycle: it releases everything, creates a new device,
// resets the state cache while carrying over the program's settings, remakes resources and
// restores kept pixels. The sub back buffer is made on request and becomes the draw target in
// place of the back buffer.
D3D9_SCREEN D3D9SCREEN = {nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, -1, nullptr};

namespace {

// Releases through the deferred release path and always nulls the caller's pointer, so calling it
// twice or on null does nothing more.
template <class T> void Release(T *&object) {
    if (object) Direct3D9_ObjectRelease_ASync(object, 0);
    object = nullptr;
}

// The settings of a state cache that a program's calls made (fog, lights,
// material, ambient colour, texture transforms, the render states) go over
// to a cache made afresh for a new device, so that the re-application sends
// them to it; what names an object of the old device does not.
void KeepSettings(D3D9_DEVICE_STATE &s, const D3D9_DEVICE_STATE &old) {
    s.ZEnable = old.ZEnable, s.ZWriteEnable = old.ZWriteEnable, s.ZFunc = old.ZFunc;
    s.DepthBias = old.DepthBias, s.FillMode = old.FillMode, s.CullMode = old.CullMode;
    s.ShadeMode = old.ShadeMode, s.Lighting = old.Lighting, s.SpecularEnable = old.SpecularEnable;
    s.FogEnable = old.FogEnable, s.FogVertexMode = old.FogVertexMode, s.FogColor = old.FogColor;
    s.FogStart = old.FogStart, s.FogEnd = old.FogEnd, s.FogDensity = old.FogDensity;
    std::memcpy(s.AmbientLight, old.AmbientLight, sizeof s.AmbientLight);
    s.UseVertexDiffuseColor = old.UseVertexDiffuseColor;
    s.UseVertexSpecularColor = old.UseVertexSpecularColor;
    s.Material = old.Material;
    std::memcpy(s.Light, old.Light, sizeof s.Light);
    std::memcpy(s.LightEnable, old.LightEnable, sizeof s.LightEnable);
    s.LightEnableMaxIndex = old.LightEnableMaxIndex;
    std::memcpy(s.TextureTransformUse, old.TextureTransformUse, sizeof s.TextureTransformUse);
    std::memcpy(s.TextureTransform, old.TextureTransform, sizeof s.TextureTransform);
}

// The surface goes before the texture it was taken from; the zeroed sizes mark that no sub back
// buffer texture exists.
void ReleaseScreenObjects(void) {
    D3D9_SCREEN &s = D3D9SCREEN;
    Release(s.SubBackBufferSurface);
    Release(s.SubBackBufferTexture);
    s.SubBackBufferTextureWidth = s.SubBackBufferTextureHeight = 0;
}

// Doubles from 1 until the value is reached, e.g. 600 gives 1024 and 1024 stays 1024; any value of
// 1 or less gives 1.
int SmallestPowerOfTwo(int atLeast) {
    int n = 1;
    while (n < atLeast)
        n *= 2;
    return n;
}

// The sampler filters of a texture-filter mode: point, linear or anisotropic.
void FiltersOf(int mode, DWORD out[3]) {
    // The rows are indexed by mode (0 point, 1 linear, 2 anisotropic) and the columns are
    // magnification, minification and mip filter; anisotropy has no mip filter, so that column
    // stays linear.
    const DWORD table[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                               {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                               {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    // Any other mode, including the 3 that a fresh state cache holds, falls back to the point row.
    const int row = mode >= 0 && mode <= 2 ? mode : 0;
    std::memcpy(out, table[row], sizeof table[row]);
}

} // namespace

// ---- start-up ----

int Graphics_D3D9_Device_Initialize(void) {
    // Stays 0 on every failure path, so the hardware path counts as in use only after every step
    // below succeeds.
    GRAPHICS.HardwareInUse = 0;
    // Undoes start-up in reverse order of creation and returns -1; each release it calls is also
    // reached when that object was never made.
    auto fail = [] {
        Graphics_D3D9_ReleaseCommonObjects();
        Graphics_D3D9_Device_ReleaseSetupObjects();
        Direct3DDevice9_Release();
        D3D9INFO.InScene = 0;
        Direct3D9_Release();
        Direct3D9_FreeDLL();
        Graphics_DirectDraw_Release();
        return -1;
    };
    if (Direct3D9_LoadDLL() != 0 || Graphics_DirectDraw_Create() != 0) return fail();
    // Loops only to retry after a -2 from setup; any other result either ends start-up with a
    // failure or leaves the loop.
    for (;;) {
        if (Direct3D9_Create() != 0) return fail();
        const int result = Graphics_D3D9_Device_Setup();
        if (result == -2) {
            // The extended device cannot be had: the plain interface from now on.
            D3D9DEV.NoExInterface = 1;
            // The interface made by this pass is released so that the next pass creates it anew
            // before setting up again.
            Direct3D9_Release();
            continue;
        }
        if (result != 0) return fail();
        break;
    }
    if (Graphics_D3D9_CreateZBuffer() != 0) return fail();
    // Whether shaders are used is decided here; it never fails the start-up.
    Graphics_D3D9_Shader_Setup();
    // Declarations serve only the programmable path.
    if (GRAPHICS.UseShaders) Graphics_D3D9_VertexDeclaration_CreateAll();
    GRAPHICS.HardwareInUse = 1;
    return 0;
}

// The device must exist before the shader constant sets are reset and switched on.
int Graphics_D3D9_Initialize(void) {
    if (Graphics_D3D9_Device_Initialize() != 0) return -1;
    Graphics_D3D9_ShaderConstant_Initialize(&D3D9SHADERCONST);
    Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1);
    // The reset above forgot the fixed registers the shader set-up wrote.
    Graphics_D3D9_Shader_WriteFixedConstants();
    return 0;
}

int Graphics_D3D9_DeviceState_Initialize(void) {
    D3D9_DEVICE_STATE &s = D3D9STATE;
    // Zeroing first means every field not named below starts at 0, including the light, material
    // and transform arrays that KeepSettings may overwrite afterwards.
    std::memset(&s, 0, sizeof s);
    Graphics_D3D9_RefreshModelShaderKeys(); // no light and no fog
    for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
        // A zero address mode is not a valid Direct3D value, so a sampler the program never set
        // gets clamp addressing.
        if (GRAPHICS.TexAddressU[i] == 0) GRAPHICS.TexAddressU[i] = D3DTADDRESS_CLAMP;
        if (GRAPHICS.TexAddressV[i] == 0) GRAPHICS.TexAddressV[i] = D3DTADDRESS_CLAMP;
        if (GRAPHICS.TexAddressW[i] == 0) GRAPHICS.TexAddressW[i] = D3DTADDRESS_CLAMP;
    }
    s.FilterMode = 3; // none yet: the first set sends every sampler's filters
    if (D3D9DEV.Device) {
        DWORD filters[3];
        // Mode 3 falls back to the point filters, so every sampler starts with point
        // magnification, minification and mip filtering.
        FiltersOf(s.FilterMode, filters);
        for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
            D3D9_SAMPLER_STATE &sampler = s.Sampler[i];
            sampler.AddressU = GRAPHICS.TexAddressU[i];
            sampler.AddressV = GRAPHICS.TexAddressV[i];
            sampler.AddressW = GRAPHICS.TexAddressW[i];
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSU, (DWORD)sampler.AddressU);
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSV, (DWORD)sampler.AddressV);
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSW, (DWORD)sampler.AddressW);
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_MAGFILTER, filters[0]);
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_MINFILTER, filters[1]);
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_MIPFILTER, filters[2]);
            sampler.MagFilter = (int)filters[0];
            sampler.MinFilter = (int)filters[1];
            sampler.MipFilter = (int)filters[2];
            sampler.MaxAnisotropy = 1;
        }
        // These render states go straight to the device; the cache's own copies are set in the
        // block further below.
        const struct {
            D3DRENDERSTATETYPE State;
            DWORD Value;
        } states[] = {{D3DRS_CULLMODE, D3DCULL_NONE},     {D3DRS_LIGHTING, TRUE},
                      {D3DRS_SHADEMODE, D3DSHADE_FLAT},   {D3DRS_DITHERENABLE, FALSE},
                      {D3DRS_SPECULARENABLE, TRUE},       {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
                      {D3DRS_NORMALIZENORMALS, TRUE},     {D3DRS_FOGENABLE, FALSE},
                      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_FOGCOLOR, 0}};
        for (const auto &st : states)
            Direct3DDevice9_SetRenderState(st.State, st.Value);
        const float fogStart = 0.0f, fogEnd = 1.0f;
        DWORD bits;
        // Render states take 32-bit values, so the float's bits are copied into the DWORD instead
        // of converting the number.
        std::memcpy(&bits, &fogStart, 4);
        Direct3DDevice9_SetRenderState(D3DRS_FOGSTART, bits);
        std::memcpy(&bits, &fogEnd, 4);
        Direct3DDevice9_SetRenderState(D3DRS_FOGEND, bits);
        // The cached material is read back from the device rather than built here.
        D3D9DEV.Device->GetMaterial(&s.Material);
    }
    for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
        D3D9_STAGE_STATE &stage = s.Stage[i];
        stage.Texture = nullptr;
        // A value of -1 matches no real setting, so the first set of each stage state differs from
        // the cache and is sent.
        stage.TexCoordIndex = -1;
        stage.ResultTemp = -1;
        stage.AlphaOp = stage.AlphaArg1 = stage.AlphaArg2 = stage.ColorOp = stage.ColorArg1 =
            stage.ColorArg2 = -1;
    }
    s.MaxAnisotropyAll = 1;
    s.Lighting = 1;
    s.ShadeMode = D3DSHADE_FLAT;
    s.ZEnable = 1;
    s.ZWriteEnable = 0;
    s.ZFunc = D3DCMP_LESSEQUAL;
    s.DepthBias = 0;
    s.FillMode = D3DFILL_SOLID;
    s.CullMode = 0;
    s.FogEnable = 0;
    s.FogColor = 0;
    s.FogVertexMode = 0;
    s.FogStart = 0.0f;
    s.FogEnd = 1.0f;
    s.FogDensity = 1.0f;
    s.LightEnableMaxIndex = -1;
    // The alpha test and blend states start as -1 for the same reason: nothing in the cache
    // matches a real value yet.
    s.AlphaTestEnable = s.AlphaRef = s.AlphaFunc = s.AlphaBlendEnable = s.SeparateAlphaBlendEnable = -1;
    s.SrcBlend = s.DestBlend = s.BlendOp = s.SrcBlendAlpha = s.DestBlendAlpha = s.BlendOpAlpha = -1;
    s.Viewport = {0, 0, (DWORD)GRAPHICS.ScreenWidth, (DWORD)GRAPHICS.ScreenHeight, 0.0f, 1.0f};
    s.ScissorRect = {0, 0, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight};
    s.RenderTarget[0] = D3D9INFO.BackBufferSurface;
    D3D9_DRAW_SETTING &d = D3D9DRAW;
    std::memset(&d, 0, sizeof d);
    d.AlphaTestMode = -1;
    d.SettingsChanged = 1;
    d.RecipeDirty = 1;
    d.UseDiffuseRGB = d.UseDiffuseAlpha = 1;
    Graphics_D3D9_VertexBatch_Initialize();
    Graphics_D3D9_RefreshDrawColor();
    // Without a device only the caches are filled; the device calls that follow need one.
    if (!D3D9DEV.Device) return 0;
    Graphics_D3D9_DeviceState_RefreshRenderState();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawSetting_Apply(0);
    return 0;
}

int Graphics_D3D9_DeviceState_Setup(void) {
    Graphics_D3D9_DeviceState_RefreshRenderState();
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    // Starts at -0.5; the probe below may change it to -0.1 and then to 0.0.
    b.CircleStartOffset = b.CircleEndOffset = -0.5f;
    if (!D3D9DEV.Device) return 0;
    // A filled circle of radius 10 at (16, 16) must light x = 6 to 26 of its
    // middle row: the device's rasterisation decides where spans start.
    for (int pass = 0; pass < 2; pass++) {
        // The circle is drawn with the offset being tested, and both probe pixels are read before
        // the box below paints the area back to the background colour.
        DrawCircle(16, 16, 10, GetColor(255, 255, 255), 1, 1);
        const int left = Graphics_D3D9_GetPixel(5, 16) & 0xFFFFFF,
                  right = Graphics_D3D9_GetPixel(26, 16) & 0xFFFFFF;
        DrawBox(5, 5, 28, 28,
                GetColor((GRAPHICS.BackgroundColor >> 16) & 0xFF, (GRAPHICS.BackgroundColor >> 8) & 0xFF,
                         GRAPHICS.BackgroundColor & 0xFF),
                1);
        // Pass 0 tests -0.5 and, when that fails, sets -0.1; pass 1 tests -0.1 and, when that
        // fails, sets 0.0, which is kept without being tested.
        if (left == 0 && right != 0) break;
        b.CircleStartOffset = pass == 0 ? -0.1f : 0.0f;
    }
    return 0;
}

int Graphics_D3D9_DeviceState_ReapplyAll(void) {
    if (!D3D9DEV.Device) return -1;
    D3D9_DEVICE_STATE &s = D3D9STATE;
    // Dithering is not held in the cache, so it is sent directly.
    Direct3DDevice9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    // Every setter below is handed the value the cache already holds; ForceFlag stays raised until
    // the end of this method.
    D3D9DRAW.ForceFlag = 1;
    D3D9DRAW.SettingsChanged = 1;
    D3D9DRAW.RecipeDirty = 1;
    Graphics_D3D9_DeviceState_SetCullMode(s.CullMode);
    Graphics_D3D9_DeviceState_SetFilterMode(s.FilterMode);
    Graphics_D3D9_DeviceState_SetShadeMode(s.ShadeMode);
    for (int i = 0; i < 8; i++) {
        const D3D9_SAMPLER_STATE sampler = s.Sampler[i];
        Graphics_D3D9_DeviceState_SetMaxAnisotropy(sampler.MaxAnisotropy, i);
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(sampler.AddressU, sampler.AddressV, sampler.AddressW,
                                                       i);
    }
    for (int i = 0; i < 8; i++) {
        MATRIX m;
        std::memcpy(&m, &s.TextureTransform[i], sizeof m);
        // Only stages 0 to 3 take their kept use flag; stages 4 to 7 get their matrix with a flag
        // of 0.
        Graphics_D3D9_DeviceState_SetTextureTransform(i < 4 ? s.TextureTransformUse[i] : 0, &m, i);
    }
    Graphics_D3D9_DeviceState_SetFogEnable(s.FogEnable);
    Graphics_D3D9_DeviceState_SetFogVertexMode(s.FogVertexMode);
    Graphics_D3D9_DeviceState_SetFogColor(s.FogColor);
    Graphics_D3D9_DeviceState_SetFogStartEnd(s.FogStart, s.FogEnd);
    Graphics_D3D9_DeviceState_SetFogDensity(s.FogDensity);
    Graphics_D3D9_DeviceState_SetZEnable(s.ZEnable);
    Graphics_D3D9_DeviceState_SetZWriteEnable(s.ZWriteEnable);
    Graphics_D3D9_DeviceState_SetZFunc(s.ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(s.DepthBias);
    Graphics_D3D9_DeviceState_SetFillMode(s.FillMode);
    Graphics_D3D9_SetWorldMatrix(&GRAPHICS.WorldMatrixF);
    Graphics_D3D9_DeviceState_SetViewMatrix(&GRAPHICS.ViewMatrixF);
    Graphics_D3D9_ApplyProjectionMatrix();
    const D3DMATERIAL9 material = s.Material;
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    Graphics_D3D9_DeviceState_SetSpecularEnable(s.SpecularEnable);
    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(s.UseVertexDiffuseColor);
    Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(s.UseVertexSpecularColor);
    // The ambient colour goes back as the ARGB value last set.
    const float *a = s.AmbientLight;
    // Clamps each float to 0 through 1 and rounds, e.g. 0.5 becomes lround(127.5) = 128; the cache
    // stores red, green, blue, alpha, so a[3] fills the top byte.
    auto channel = [](float v) { return (DWORD)(v <= 0 ? 0 : v >= 1 ? 255 : std::lround(v * 255.0f)); };
    Graphics_D3D9_DeviceState_SetAmbientLightColor(channel(a[3]) << 24 | channel(a[0]) << 16 |
                                                   channel(a[1]) << 8 | channel(a[2]));
    Graphics_D3D9_DeviceState_SetLighting(s.Lighting);
    // Goes no further than the highest light index ever enabled; an entry of type 0 was never set,
    // since zero is not a Direct3D light type, and is skipped.
    for (int i = 0; i <= s.LightEnableMaxIndex && i < D3D9_MAX_LIGHTS; i++) {
        const D3DLIGHT9 light = s.Light[i];
        if (light.Type == 0) continue;
        Graphics_D3D9_DeviceState_SetLight(i, &light);
        Graphics_D3D9_DeviceState_SetLightEnable(i, s.LightEnable[i]);
    }
    const RECT &area = GRAPHICS.DrawArea;
    // An empty draw area would give a zero-sized viewport, so both rectangles are then left as the
    // initial state set them.
    if (area.right > area.left && area.bottom > area.top) {
        Graphics_D3D9_DeviceState_SetViewportRect(area.left, area.top, area.right, area.bottom);
        Graphics_D3D9_DeviceState_SetScissorRect(&area);
    }
    for (int i = 0; i < D3D9INFO.MaxTextureBlendStages && i < D3D9_MAX_SAMPLERS; i++) {
        // Each stage reads texture coordinate set i, and the cache is told so directly because the
        // device call here bypasses the setters.
        Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, (DWORD)i);
        s.Stage[i].TexCoordIndex = i;
    }
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 1);
    Graphics_D3D9_DeviceState_RefreshRenderState();
    D3D9DRAW.ForceFlag = 0;
    return 0;
}

int Graphics_D3D9_DeviceState_RefreshAll(void) {
    if (!D3D9DEV.Device) return -1;
    Graphics_D3D9_DeviceState_RefreshRenderState();
    return 0;
}

// ---- sub back buffer ----

int Graphics_D3D9_SetupSubBackBuffer(void) {
    D3D9_SCREEN &s = D3D9SCREEN;
    // Returns at once when the surface already exists, so repeated calls make it only once.
    if (s.SubBackBufferSurface) return 0;
    if (!D3D9DEV.Device) return -1;
    // Drawing already batched for the current target is flushed and the scene ended before targets
    // are created or copied.
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    const int w = GRAPHICS.ScreenWidth, h = GRAPHICS.ScreenHeight;
    const D3DFORMAT format = D3D9INFO.BackBufferFormat;
    IDirect3DDevice9 *device = D3D9DEV.Device;
    // A texture can serve only without multisampling; with it the render-target surface below is
    // the only kind made.
    if (D3D9DEV.MultiSampleCount == 0 && D3D9DEV.MultiSampleQuality == 0) {
        int tw = w, th = h;
        // On a device that needs power-of-two textures, an 800 by 600 screen gets a 1024 by 1024
        // texture; only the top-left w by h is used.
        if (D3D9INFO.Caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
            tw = SmallestPowerOfTwo(w);
            th = SmallestPowerOfTwo(h);
        }
        if (FAILED(device->CreateTexture((UINT)tw, (UINT)th, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, &s.SubBackBufferTexture, nullptr))) {
            s.SubBackBufferTexture = nullptr;
            // A failed texture is only logged, leaving the surface null so that the plain render
            // target below is tried instead.
            Log_PrintfUTF16(
                u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                (int)format, tw, th);
        } else {
            s.SubBackBufferTextureWidth = tw;
            s.SubBackBufferTextureHeight = th;
            if (FAILED(s.SubBackBufferTexture->GetSurfaceLevel(0, &s.SubBackBufferSurface))) {
                s.SubBackBufferSurface = nullptr;
                return Log_WriteUTF16(
                    u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            }
        }
    }
    // Reached with a null surface either in the multisampled case or after the texture could not
    // be made.
    if (!s.SubBackBufferSurface &&
        FAILED(device->CreateRenderTarget(
            (UINT)w, (UINT)h, format, (D3DMULTISAMPLE_TYPE)D3D9DEV.MultiSampleCount,
            (DWORD)D3D9DEV.MultiSampleQuality, FALSE, &s.SubBackBufferSurface, nullptr))) {
        s.SubBackBufferSurface = nullptr;
        return Log_WriteUTF16(u"サブバックバッファの作成に失敗しました\n");
    }
    const RECT all = {0, 0, w, h};
    // The back buffer's current picture is carried over into the new surface before the back
    // buffer is cleared to black.
    device->StretchRect(D3D9INFO.BackBufferSurface, &all, s.SubBackBufferSurface, &all, D3DTEXF_NONE);
    device->ColorFill(D3D9INFO.BackBufferSurface, nullptr, 0);
    // The screen is drawn into the sub back buffer from now on.
    if (D3D9STATE.RenderTarget[0] == D3D9INFO.BackBufferSurface) {
        D3D9DRAW.ForceFlag = 1;
        // The target is switched only when the back buffer was the current target; a program
        // drawing into its own target keeps it.
        Graphics_D3D9_DeviceState_SetRenderTarget(s.SubBackBufferSurface, 0);
        D3D9DRAW.ForceFlag = 0;
    }
    return 0;
}

int Graphics_D3D9_SetupSubBackBufferFullScreen(void) {
    // In window mode nothing is made, and the result of setup is ignored either way, so this
    // always returns 0.
    if (!Window_GetWindowModeFlag()) Graphics_D3D9_SetupSubBackBuffer();
    return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
    if (!D3D9DEV.Device) return 0;
    // The scene is ended before the device's dialog box mode changes.
    Graphics_D3D9_EndScene();
    D3D9DEV.Device->SetDialogBoxMode(flag ? TRUE : FALSE);
    return 0;
}

// ---- loss, re-creation and shut-down ----

int Graphics_D3D9_CheckAndRestoreDevice(void) {
    if (!D3D9DEV.Device) return 0;
    Graphics_D3D9_EndScene();
    // Any result other than 0 from the cooperative level test leads to a full mode restore, which
    // re-creates the device.
    if (Direct3DDevice9_TestCooperativeLevel() != 0) return Graphics_Screen_RestoreMode();
    return 0;
}

int Graphics_D3D9_ReleaseHandleObjects(void) {
    // Graph textures go first, then resources tied to handles, and then the objects of the
    // system-memory pools, whose entries stay for re-creation.
    Graphics_ReleaseAllGraphTextures();
    Graphics_D3D9_ReleaseHandleResources();
    Graphics_D3D9_ReleaseSysMemObjects();
    return 0;
}

int Graphics_D3D9_ReleaseResources(void) {
    // Model buffers and work arrays go first, while the device still lives.
    MDL_ReleaseAllVertexBuffers();
    Mask_ReleaseScreenSurfaces();
    // The draw setting's texture and blend texture are cleared before the handle objects they may
    // point at are released.
    Graphics_D3D9_DrawSetting_SetTexture(nullptr);
    Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_ReleaseHandleObjects();
    return Graphics_D3D9_ReleaseDeviceObjects();
}

int Graphics_D3D9_ReleaseDeviceObjects(void) {
    Graphics_D3D9_UnlockDrawScreenBuffer();
    Graphics_D3D9_ReleaseLockTarget();
    // Nothing the device holds may stay in the cache past the device.
    for (IDirect3DSurface9 *&target : D3D9STATE.RenderTarget)
        target = nullptr;
    for (D3D9_STAGE_STATE &stage : D3D9STATE.Stage)
        stage.Texture = nullptr;
    D3D9DRAW.Texture = nullptr;
    D3D9DRAW.BlendTexture = nullptr;
    Graphics_D3D9_VertexDeclaration_ReleaseAll();
    Graphics_D3D9_Shader_ReleaseAll();
    Graphics_D3D9_ReleaseCommonObjects();
    ReleaseScreenObjects();
    Graphics_D3D9_Device_ReleaseSetupObjects();
    // The device is released before the Direct3D interface, and the library is freed last, the
    // reverse of start-up.
    Direct3DDevice9_Release();
    D3D9INFO.InScene = 0;
    Direct3D9_Release();
    Graphics_DirectDraw_Release();
    Direct3D9_FreeDLL();
    return 0;
}

int Graphics_D3D9_ChangeScreenMode(int newMode, int width, int height, int colorBits, int refreshRate) {
    D3D9_SCREEN &s = D3D9SCREEN;
    // The hook runs before anything is flushed or released, so it still sees the old device.
    if (s.BeforeModeChange) s.BeforeModeChange(s.BeforeModeChangeArg);
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_RunDeviceLostCallback();
    // Graphs that keep no source can be read back only from a device that works.
    const bool lost = D3D9DEV.Device && Direct3DDevice9_TestCooperativeLevel() != 0;
    if (D3D9DEV.Device && !lost) Graphics_KeepGraphPixels();
    Graphics_D3D9_ReleaseResources();
    // Mode 1 takes the new size, refresh rate and colour depth; any other mode keeps them and
    // restarts input instead.
    if (newMode == 1) {
        Graphics_Screen_SetSizeValues(width, height);
        GRAPHICS.ScreenRefreshRate = refreshRate;
        GRAPHICS.ScreenColorBits = colorBits;
    } else {
        Input_Terminate();
        Input_Initialize();
    }
    // At this point every resource has already been released, so on failure the kept pixels are
    // dropped and no device is left.
    if (Graphics_D3D9_Device_Initialize() != 0) {
        Graphics_DiscardKeptGraphPixels();
        return -1;
    }
    // Some 30 KB (the lights), kept off the stack: re-creation runs on the
    // main thread alone.
    static D3D9_DEVICE_STATE settings;
    // The old cache is copied before the reset so that KeepSettings can bring back the program's
    // settings while the object pointers stay fresh.
    settings = D3D9STATE;
    Graphics_D3D9_DeviceState_Initialize();
    KeepSettings(D3D9STATE, settings);
    // Pools are remade before graph textures and handle resources because pixel transfers to
    // default-pool textures go through them.
    Graphics_D3D9_RecreateSysMemObjects();
    Graphics_CreateAllGraphTextures();
    Graphics_D3D9_RestoreHandleResources();
    Mask_RecreateScreen();
    const int target = GRAPHICS.TargetScreen[0];
    Graphics_D3D9_SetDrawScreen(GRAPHICS.TargetScreenSurface[0], Graphics_GetGraphData(target, 1), nullptr,
                                nullptr);
    // Runs after the draw screen is set, so the kept settings reach the new device together with
    // the current target.
    Graphics_D3D9_DeviceState_ReapplyAll();
    GRAPHICS.DrawSettingChanged = 1;
    Graphics_D3D9_RefreshDrawTargetAlphaFlag();
    Graphics_DeleteNonRestorableGraphs();
    Graphics_RestoreAllResources();
    MDL_CreateAllVertexBuffers(0);
    // Kept pixels are put back only after the graph textures and model buffers exist again.
    Graphics_PutBackGraphPixels();
    Graphics_RunDeviceRestoreCallback();
    if (s.AfterModeChange) s.AfterModeChange(s.AfterModeChangeArg);
    Graphics_D3D9_DeviceState_RefreshRenderState();
    GRAPHICS.Light.ChangeFlag = 1;
    return 0;
}

int Graphics_D3D9_Terminate(void) {
    // The pools are emptied entirely, including entries still handed out, before the device they
    // were made from is released.
    Graphics_D3D9_ReleaseSysMemPools();
    Graphics_D3D9_ReleaseDeviceObjects();
    Graphics_D3D9_ShaderArchive_Release();
    GRAPHICS.HardwareInUse = 0;
    return 0;
}
