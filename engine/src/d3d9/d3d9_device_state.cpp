// Redundant device calls cost far more than a compare, and every change of
// state must draw the pending vertices first, so equal values return before
// the flush. Setters that only feed shader constants or run once a frame
// (lights, view matrix, ambient) skip the comparison.
#include "d3d9/d3d9_device_state.h"

#include <cmath>
#include <cstring>

#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_model_shader_keys.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "core/log.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"

// Mirrors Direct3D 9 device state in D3D9STATE so that each setter can compare a new value against
// the cached one, draw pending work through Flush, call the device, store the value and set
// D3D9DRAW.SettingsChanged for the draw code. Fog, material, light and view setters also write the
// same values into vertex and pixel shader constants through D3D9SHADERCONST, so the
// fixed-function and shader paths see one state. While D3D9DRAW.ForceFlag is set, the setters that
// test it send their value even when it matches and skip the flush. RefreshRenderState raises that
// flag, replays the cached values through these setters and uploads every constant. Forget drops
// cached pointers to an object being released.
D3D9_DEVICE_STATE D3D9STATE;

namespace {

// Shader-constant kinds passed to the manager. RefreshRenderState's counts give kind 0 (vertex
// float) 256 registers, kind 2 (vertex bool) 16 and kind 3 (pixel float) 224.
constexpr int kVertexF = 0, kVertexB = 2, kPixelF = 3;

bool NoDevice() {
    return !Direct3DDevice9_IsValid();
}
// Set only by RefreshRenderState in this file. While it is nonzero, the cached-value checks below
// are bypassed and FlushUnlessForced draws nothing.
bool Forced() {
    return D3D9DRAW.ForceFlag != 0;
}
// Queued vertices and a deferred model are drawn with the state they were
// made for before anything changes.
void Flush() {
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
}
void FlushUnlessForced() {
    if (!Forced()) Flush();
}
void Changed() {
    D3D9DRAW.SettingsChanged = 1;
}
// Maps D3D_OK to 0 and every other HRESULT to -1.
int Result(int hr) {
    return hr == D3D_OK ? 0 : -1;
}

void ConstF(int kind, int reg, const float *values, int count) {
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, kind, 0, reg, values, count, 1);
}
void ConstB(int reg, int value) {
    // Any nonzero value becomes TRUE, because a boolean register takes a Win32 BOOL rather than an
    // arbitrary int.
    const BOOL b = value ? TRUE : FALSE;
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, kVertexB, 0, reg, &b, 1, 1);
}

// The common pattern of the cached render states: equal values return,
// different ones flush (unless forced), reach the device and are stored.
int CachedRenderState(int *cache, int value, D3DRENDERSTATETYPE state, DWORD sent, bool flush = true,
                      bool changed = true) {
    // Compares the caller's value, not the translated one that is sent. SetCullMode caches mode 1
    // while the device receives D3DCULL_CCW, so modes 0 and 3 both send none but still count as
    // different values.
    if (*cache == value && !Forced()) return 0;
    if (flush) FlushUnlessForced();
    // The cache is written even if the device call fails, so the same value is not retried until a
    // forced refresh.
    const int hr = Direct3DDevice9_SetRenderState(state, sent);
    *cache = value;
    if (changed) Changed();
    return Result(hr);
}

// Register 10 holds end/range and -1/range, so that x + z*y equals (end - z)/(end - start). With
// start 10 and end 110 these are 1.1 and -0.01, which gives 0.5 at z 60. Equal start and end store
// 0 and 0 rather than dividing by zero. Density and e fill z and w.
void FogConstants() {
    const float start = D3D9STATE.FogStart, end = D3D9STATE.FogEnd;
    const float range = end - start;
    const float v[4] = {range != 0 ? end / range : 0.0f, range != 0 ? -1.0f / range : 0.0f,
                        D3D9STATE.FogDensity, 2.7182817f};
    ConstF(kVertexF, 10, v, 1);
}

void ColorToFloats(const D3DCOLORVALUE &c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// The view-space position (as a point) and direction (without translation)
// of a stored light, registers (0) and (1) of its block.
void LightViewRegisters(const D3DLIGHT9 &light, float out[2][4]) {
    const MATRIX &m = GRAPHICS.ViewMatrixF;
    const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
    const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
    // Treats each vector as a row multiplied by m, so row 3 of m supplies the translation for the
    // position only.
    for (int c = 0; c < 3; c++) {
        out[0][c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
        out[1][c] = d[0] * m.m[0][c] + d[1] * m.m[1][c] + d[2] * m.m[2][c];
    }
    out[0][3] = 1.0f;
    out[1][3] = 0.0f;
}

// Packs one light into seven registers: view position, view direction, diffuse, specular and
// ambient, then squared range, falloff and three attenuation terms, then cos(Phi/2) and the
// reciprocal of cos(Theta/2) - cos(Phi/2). Lights 0 to 3 also go to vertex registers 14+7i and to
// pixel registers 9+3i, which take only the three colours. Every light sent goes to pixel
// registers 32+7i.
void SendLightBlock(int index) {
    const D3DLIGHT9 &l = D3D9STATE.Light[index];
    float block[7][4] = {};
    LightViewRegisters(l, block);
    ColorToFloats(l.Diffuse, block[2]);
    ColorToFloats(l.Specular, block[3]);
    ColorToFloats(l.Ambient, block[4]);
    block[5][0] = l.Range * l.Range;
    block[5][1] = l.Falloff;
    block[5][2] = l.Attenuation0;
    block[5][3] = l.Attenuation1;
    block[6][0] = l.Attenuation2;
    const float cosPhi = std::cos(l.Phi / 2), cosTheta = std::cos(l.Theta / 2);
    block[6][1] = cosPhi;
    // For Theta pi/3 and Phi pi/2 this is 1/(0.866 - 0.707), about 6.29. Equal cones store 0
    // instead of an infinite value.
    block[6][2] = cosTheta - cosPhi != 0 ? 1.0f / (cosTheta - cosPhi) : 0.0f;
    if (index < 4) {
        ConstF(kVertexF, 14 + 7 * index, block[0], 7);
        ConstF(kPixelF, 9 + 3 * index, block[2], 3);
    }
    ConstF(kPixelF, 32 + 7 * index, block[0], 7);
}

// Vertex register 43 carries 1 or 0 in x and y for the two vertex-colour switches.
void UseVertexColorConstant() {
    const float v[4] = {D3D9STATE.UseVertexDiffuseColor ? 1.0f : 0.0f,
                        D3D9STATE.UseVertexSpecularColor ? 1.0f : 0.0f, 0, 0};
    ConstF(kVertexF, 43, v, 1);
}

// Point and linear filtering choose among a picture's mip levels as start-up
// and the Direct3D 11 path do, so that a smaller draw shows the level the
// picture holds for that size on every path.
const DWORD kFilterStates[3][3] = {
    // MAG, MIN, MIP
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
};

// Any kind other than the magnification and minification filters maps to MipFilter, so callers
// must check the kind first.
int *SamplerFilterField(D3D9_SAMPLER_STATE &s, int kind) {
    return kind == D3DSAMP_MAGFILTER ? &s.MagFilter : kind == D3DSAMP_MINFILTER ? &s.MinFilter : &s.MipFilter;
}

// One axis of the texture address: per sampler cached, or all 16 sent unless
// they all hold the mode already.
int SetAddressAxis(int mode, int sampler, int D3D9_SAMPLER_STATE::*field, D3DSAMPLERSTATETYPE state) {
    if (NoDevice()) return -1;
    // A negative sampler means all samplers. Any sampler above 15 fails.
    if (sampler > 15) return -1;
    if (sampler >= 0) {
        D3D9_SAMPLER_STATE &s = D3D9STATE.Sampler[sampler];
        if (s.*field == mode && !Forced()) return 0;
        FlushUnlessForced();
        Direct3DDevice9_SetSamplerState(sampler, state, mode);
        s.*field = mode;
        Changed();
        return 0;
    }
    // Under force, starting from false skips the scan and resends every sampler. Otherwise the
    // scan stops at the first sampler that differs.
    bool all = !Forced();
    for (int i = 0; i < D3D9_MAX_SAMPLERS && all; i++)
        all = D3D9STATE.Sampler[i].*field == mode;
    if (all) return 0;
    FlushUnlessForced();
    for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
        Direct3DDevice9_SetSamplerState(i, state, mode);
        D3D9STATE.Sampler[i].*field = mode;
    }
    Changed();
    return 0;
}

} // namespace

// ---- render states ----

int Graphics_D3D9_DeviceState_SetZEnable(int flag) {
    if (NoDevice()) return -1;
    // Only flag 1 reaches the device as TRUE. Any other value, 2 included, is sent as FALSE while
    // the cache keeps the caller's value. The device result is dropped and 0 returned.
    CachedRenderState(&D3D9STATE.ZEnable, flag, D3DRS_ZENABLE, flag == 1 ? TRUE : FALSE);
    return 0;
}

int Graphics_D3D9_DeviceState_SetZWriteEnable(int flag) {
    if (NoDevice()) return -1;
    CachedRenderState(&D3D9STATE.ZWriteEnable, flag, D3DRS_ZWRITEENABLE, (DWORD)flag);
    return 0;
}

int Graphics_D3D9_DeviceState_SetZFunc(int func) {
    if (NoDevice()) return -1;
    CachedRenderState(&D3D9STATE.ZFunc, func, D3DRS_ZFUNC, (DWORD)func);
    return 0;
}

int Graphics_D3D9_DeviceState_SetDepthBias(int bias) {
    if (NoDevice()) return -1;
    CachedRenderState(&D3D9STATE.DepthBias, bias, D3DRS_DEPTHBIAS, (DWORD)bias);
    return 0;
}

int Graphics_D3D9_DeviceState_SetFillMode(int mode) {
    if (NoDevice()) return -1;
    CachedRenderState(&D3D9STATE.FillMode, mode, D3DRS_FILLMODE, (DWORD)mode);
    return 0;
}

int Graphics_D3D9_DeviceState_SetCullMode(int mode) {
    // Mode 1 sends counter-clockwise culling, mode 2 clockwise, and anything else none.
    if (NoDevice()) return 0;
    const DWORD cull = mode == 1 ? D3DCULL_CCW : mode == 2 ? D3DCULL_CW : D3DCULL_NONE;
    CachedRenderState(&D3D9STATE.CullMode, mode, D3DRS_CULLMODE, cull);
    return 0;
}

int Graphics_D3D9_DeviceState_SetShadeMode(int mode) {
    if (NoDevice()) return 0;
    return CachedRenderState(&D3D9STATE.ShadeMode, mode, D3DRS_SHADEMODE, (DWORD)mode);
}

int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag) {
    if (NoDevice()) return 0;
    return CachedRenderState(&D3D9STATE.SpecularEnable, flag, D3DRS_SPECULARENABLE, (DWORD)flag);
}

int Graphics_D3D9_DeviceState_SetLighting(int flag) {
    if (NoDevice()) return 0;
    // With flush false, vertices already queued are drawn under the new lighting value.
    const int result = CachedRenderState(&D3D9STATE.Lighting, flag, D3DRS_LIGHTING, (DWORD)flag, false);
    // Also when the device had the value: the front end's lighting switch,
    // which the keys follow, may have changed before this call.
    Graphics_D3D9_RefreshModelShaderKeys();
    return result;
}

int Graphics_D3D9_DeviceState_SetFogEnable(int flag) {
    if (NoDevice()) return 0;
    // Repeats the cache check so that the bool constant and the key refresh are also skipped for
    // an unchanged value.
    if (D3D9STATE.FogEnable == flag && !Forced()) return 0;
    const int result = CachedRenderState(&D3D9STATE.FogEnable, flag, D3DRS_FOGENABLE, (DWORD)flag);
    // SetFogVertexMode also writes bool register 3, as mode != none, so whichever of the two runs
    // last decides it.
    ConstB(3, flag != 0);
    Graphics_D3D9_RefreshModelShaderKeys();
    return result;
}

int Graphics_D3D9_DeviceState_SetFogVertexMode(int mode) {
    if (NoDevice()) return 0;
    if (D3D9STATE.FogVertexMode == mode && !Forced()) return 0;
    const int result =
        CachedRenderState(&D3D9STATE.FogVertexMode, mode, D3DRS_FOGVERTEXMODE, (DWORD)mode, true, false);
    if (GRAPHICS.UseShaders) {
        // Registers 0 to 2 are one-hot for linear, exponential and squared-exponential fog. They
        // are written only when shaders are in use.
        ConstB(0, mode == D3DFOG_LINEAR);
        ConstB(1, mode == D3DFOG_EXP);
        ConstB(2, mode == D3DFOG_EXP2);
        ConstB(3, mode != D3DFOG_NONE);
    }
    Graphics_D3D9_RefreshModelShaderKeys();
    return result;
}

int Graphics_D3D9_DeviceState_SetFogColor(DWORD color) {
    if (NoDevice()) return 0;
    if (D3D9STATE.FogColor == color && !Forced()) return 0;
    FlushUnlessForced();
    const int hr = Direct3DDevice9_SetRenderState(D3DRS_FOGCOLOR, color);
    D3D9STATE.FogColor = color;
    // The colour is read as ARGB with alpha replaced by 1: 0xFF8040C0 gives 0.502, 0.251, 0.753, 1
    // in pixel register 8. This setter does not mark SettingsChanged.
    const float v[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                        (color & 0xFF) / 255.0f, 1.0f};
    ConstF(kPixelF, 8, v, 1);
    return Result(hr);
}

int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end) {
    if (NoDevice()) return 0;
    // Flushes unconditionally, before either comparison, so even an unchanged pair draws the
    // queued vertices.
    Flush();
    if (D3D9STATE.FogStart != start || Forced()) {
        DWORD bits;
        // Float render states take the float's bit pattern as a DWORD. memcpy copies it without
        // breaking aliasing rules.
        std::memcpy(&bits, &start, 4);
        Direct3DDevice9_SetRenderState(D3DRS_FOGSTART, bits);
        D3D9STATE.FogStart = start;
        // FogConstants reads both cached values, so it runs after each store. When both values
        // change, the second call sees the final pair.
        FogConstants();
    }
    if (D3D9STATE.FogEnd != end || Forced()) {
        DWORD bits;
        std::memcpy(&bits, &end, 4);
        Direct3DDevice9_SetRenderState(D3DRS_FOGEND, bits);
        D3D9STATE.FogEnd = end;
        FogConstants();
    }
    return 0;
}

int Graphics_D3D9_DeviceState_SetFogDensity(float density) {
    if (NoDevice()) return 0;
    if (D3D9STATE.FogDensity == density && !Forced()) return 0;
    FlushUnlessForced();
    DWORD bits;
    std::memcpy(&bits, &density, 4);
    const int hr = Direct3DDevice9_SetRenderState(D3DRS_FOGDENSITY, bits);
    D3D9STATE.FogDensity = density;
    FogConstants();
    return Result(hr);
}

int Graphics_D3D9_DeviceState_SetAmbientLightColor(DWORD color) {
    if (NoDevice()) return 0;
    // There is no comparison, so every call draws pending work and resends the colour and the
    // constants.
    Flush();
    D3D9STATE.AmbientLight[0] = ((color >> 16) & 0xFF) / 255.0f;
    D3D9STATE.AmbientLight[1] = ((color >> 8) & 0xFF) / 255.0f;
    D3D9STATE.AmbientLight[2] = (color & 0xFF) / 255.0f;
    // Unlike the fog colour, alpha comes from the top byte. The array is kept in r, g, b, a order
    // for the ambient product.
    D3D9STATE.AmbientLight[3] = ((color >> 24) & 0xFF) / 255.0f;
    Graphics_D3D9_DeviceState_RefreshAmbientLightConstants();
    return Result(Direct3DDevice9_SetRenderState(D3DRS_AMBIENT, color));
}

int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int flag) {
    if (NoDevice()) return 0;
    if (D3D9STATE.UseVertexDiffuseColor == flag && !Forced()) return 0;
    // D3DMCS_COLOR1 takes diffuse from the vertex diffuse colour, and D3DMCS_MATERIAL takes it
    // from the material.
    const int result = CachedRenderState(&D3D9STATE.UseVertexDiffuseColor, flag, D3DRS_DIFFUSEMATERIALSOURCE,
                                         flag ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    UseVertexColorConstant();
    return result;
}

int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int flag) {
    if (NoDevice()) return 0;
    if (D3D9STATE.UseVertexSpecularColor == flag && !Forced()) return 0;
    const int result =
        CachedRenderState(&D3D9STATE.UseVertexSpecularColor, flag, D3DRS_SPECULARMATERIALSOURCE,
                          flag ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
    UseVertexColorConstant();
    return result;
}

int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9 *material) {
    if (NoDevice()) return 0;
    // Compares raw bytes, so 0.0 and -0.0 count as different.
    if (std::memcmp(&D3D9STATE.Material, material, sizeof *material) == 0 && !Forced()) return 0;
    FlushUnlessForced();
    const int hr = Direct3DDevice9_SetMaterial(material);
    D3D9STATE.Material = *material;
    // Diffuse, specular and power (in x) fill vertex registers 11 to 13 and pixel registers 2 to
    // 4. Ambient and emissive reach the shaders only through the ambient refresh, where they are
    // combined with the lights.
    float v[3][4] = {};
    ColorToFloats(material->Diffuse, v[0]);
    ColorToFloats(material->Specular, v[1]);
    v[2][0] = material->Power;
    ConstF(kVertexF, 11, v[0], 3);
    ConstF(kPixelF, 2, v[0], 3);
    Graphics_D3D9_DeviceState_RefreshAmbientLightConstants();
    return Result(hr);
}

// ---- lights ----

int Graphics_D3D9_DeviceState_RefreshAmbientLightConstants(void) {
    // Register 4 of each light block (vertex 18+7i, pixel 36+7i) and the third of pixel registers
    // 9+3i receive the light's ambient times the material's ambient. This overwrites the raw
    // ambient that SendLightBlock wrote. Disabled lights are skipped and keep whatever was written
    // last. The loop stops at LightEnableMaxIndex.
    const D3DCOLORVALUE &ma = D3D9STATE.Material.Ambient;
    for (int i = 0; i <= D3D9STATE.LightEnableMaxIndex && i < D3D9_MAX_LIGHTS; i++) {
        if (!D3D9STATE.LightEnable[i]) continue;
        const D3DCOLORVALUE &la = D3D9STATE.Light[i].Ambient;
        const float v[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
        if (i < 4) {
            ConstF(kVertexF, 18 + 7 * i, v, 1);
            ConstF(kPixelF, 11 + 3 * i, v, 1);
        }
        if (i < 6) ConstF(kPixelF, 36 + 7 * i, v, 1);
    }
    const float *a = D3D9STATE.AmbientLight;
    const D3DCOLORVALUE &me = D3D9STATE.Material.Emissive;
    // The global term is ambient light times material ambient, plus emissive. A 0.25 grey ambient
    // on a white ambient material with no emission gives 0.25 per channel, sent to vertex and
    // pixel register 1.
    const float global[4] = {a[0] * ma.r + me.r, a[1] * ma.g + me.g, a[2] * ma.b + me.b, a[3] * ma.a + me.a};
    ConstF(kVertexF, 1, global, 1);
    ConstF(kPixelF, 1, global, 1);
    return 0;
}

int Graphics_D3D9_DeviceState_SetLightEnable(int index, int enable) {
    if (NoDevice()) return 0;
    Flush();
    // Keeps LightEnableMaxIndex at the highest index whose flag is 1. With lights 0 and 3 on,
    // disabling 3 scans 2 and 1 and stops at 0. With no light left it stays 0, and the refresh
    // loop then skips light 0 as disabled. Only the value 1 raises it.
    if (index >= 0 && index < D3D9_MAX_LIGHTS) {
        D3D9STATE.LightEnable[index] = enable;
        if (enable == 1) {
            if (index > D3D9STATE.LightEnableMaxIndex) D3D9STATE.LightEnableMaxIndex = index;
        } else if (index == D3D9STATE.LightEnableMaxIndex) {
            int next = index - 1;
            while (next >= 0 && D3D9STATE.LightEnable[next] != 1)
                next--;
            D3D9STATE.LightEnableMaxIndex = next < 0 ? 0 : next;
        }
    }
    Graphics_D3D9_DeviceState_RefreshAmbientLightConstants();
    // Bool registers 4+3i, 5+3i and 6+3i belong to light i (enabled, point or spot, spot) and
    // follow the four fog registers.
    if (GRAPHICS.UseShaders && index >= 0 && index < 4) ConstB(4 + 3 * index, enable);
    Graphics_D3D9_RefreshModelShaderKeys();
    // The device call is made even for an index outside the cache, and its result is what this
    // returns.
    return Result(Direct3DDevice9_LightEnable((DWORD)index, enable ? TRUE : FALSE));
}

int Graphics_D3D9_DeviceState_SetLight(int index, const D3DLIGHT9 *light) {
    if (NoDevice()) return 0;
    Flush();
    if (index >= 0 && index < D3D9_MAX_LIGHTS) D3D9STATE.Light[index] = *light;
    if (index >= 0 && index < 6) {
        SendLightBlock(index);
        // Runs after SendLightBlock, so register 4 of the block ends up as the ambient product
        // rather than the light's raw ambient.
        Graphics_D3D9_DeviceState_RefreshAmbientLightConstants();
    }
    if (index >= 0 && index < 4) {
        // Point and spot lights both set 5+3i. Directional lights clear both registers.
        ConstB(5 + 3 * index, light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
        ConstB(6 + 3 * index, light->Type == D3DLIGHT_SPOT);
    }
    return Result(Direct3DDevice9_SetLight((DWORD)index, light));
}

int Graphics_D3D9_DeviceState_SetViewMatrix(const MATRIX *matrix) {
    if (NoDevice()) return 0;
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    Direct3DDevice9_SetTransform(D3DTS_VIEW, &m);
    float t[4][4];
    // Transposes so that vertex registers 6 to 9 each hold one column of the row-vector matrix.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            t[r][c] = matrix->m[c][r];
    ConstF(kVertexF, 6, t[0], 4);
    // Light positions and directions are in view space, so the first two registers of all six
    // blocks are recomputed. LightViewRegisters reads GRAPHICS.ViewMatrixF, not the argument, so
    // that field must already hold the new matrix.
    for (int i = 0; i < 6; i++) {
        float regs[2][4];
        LightViewRegisters(D3D9STATE.Light[i], regs);
        if (i < 4) ConstF(kVertexF, 14 + 7 * i, regs[0], 2);
        ConstF(kPixelF, 32 + 7 * i, regs[0], 2);
    }
    return 0;
}

// ---- samplers ----

int Graphics_D3D9_DeviceState_SetFilterMode(int mode) {
    if (NoDevice()) return -1;
    // Only modes 0 to 2 index kFilterStates. Mode 3, which SetSamplerFilter records, is rejected
    // here.
    if (mode < 0 || mode > 2) return -1;
    if (D3D9STATE.FilterMode == mode && !Forced()) return 0;
    FlushUnlessForced();
    const D3DSAMPLERSTATETYPE kinds[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
        for (int k = 0; k < 3; k++) {
            int *cache = SamplerFilterField(D3D9STATE.Sampler[i], kinds[k]);
            const int value = (int)kFilterStates[mode][k];
            // Filter values that already match are skipped, so switching modes sends only the ones
            // that differ.
            if (*cache == value && !Forced()) continue;
            Direct3DDevice9_SetSamplerState(i, kinds[k], value);
            *cache = value;
        }
    }
    D3D9STATE.FilterMode = mode;
    Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, int kind, int value) {
    if (NoDevice()) return 0;
    if (sampler < 0 || sampler >= D3D9_MAX_SAMPLERS ||
        (kind != D3DSAMP_MAGFILTER && kind != D3DSAMP_MINFILTER && kind != D3DSAMP_MIPFILTER))
        return 0;
    // Records mode 3 (per-sampler filters) before the comparison, even when the value is
    // unchanged, so the next SetFilterMode with 0 to 2 runs its loop.
    D3D9STATE.FilterMode = 3;
    Changed();
    int *cache = SamplerFilterField(D3D9STATE.Sampler[sampler], kind);
    // This check has no force bypass, and no flush precedes the device call.
    if (*cache == value) return 0;
    Direct3DDevice9_SetSamplerState(sampler, (D3DSAMPLERSTATETYPE)kind, value);
    *cache = value;
    return 0;
}

int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler) {
    if (NoDevice()) return 0;
    if (sampler < 0) {
        if (D3D9STATE.MaxAnisotropyAll == value && !Forced()) return 0;
        FlushUnlessForced();
        D3D9STATE.MaxAnisotropyAll = value;
        // The raw value is cached, but a value below 1 is sent as 1; for example, 0 sends 1. At
        // least four samplers are covered, more if StageCount is larger.
        const int sent = value < 1 ? 1 : value;
        const int samplers = D3D9STATE.StageCount > 4 ? D3D9STATE.StageCount : 4;
        for (int i = 0; i < samplers && i < D3D9_MAX_SAMPLERS; i++) {
            if (D3D9STATE.Sampler[i].MaxAnisotropy == sent && !Forced()) continue;
            Direct3DDevice9_SetSamplerState(i, D3DSAMP_MAXANISOTROPY, sent);
            D3D9STATE.Sampler[i].MaxAnisotropy = sent;
        }
        Changed();
        return 0;
    }
    if (sampler >= D3D9_MAX_SAMPLERS) return 0;
    if (D3D9STATE.Sampler[sampler].MaxAnisotropy == value && !Forced()) return 0;
    Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, value);
    D3D9STATE.Sampler[sampler].MaxAnisotropy = value;
    // Marks the all-samplers value as unknown so that the next all-samplers call is not skipped. A
    // later all-samplers value of -1 would still match.
    D3D9STATE.MaxAnisotropyAll = -1;
    Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int sampler) {
    if (NoDevice()) return -1;
    if (sampler > 15) return -1;
    if (sampler >= 0) {
        D3D9_SAMPLER_STATE &s = D3D9STATE.Sampler[sampler];
        // Skipped only when all three axes already hold the mode.
        if (s.AddressU == mode && s.AddressV == mode && s.AddressW == mode && !Forced()) return 0;
        FlushUnlessForced();
        Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode);
        Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode);
        Direct3DDevice9_SetSamplerState(sampler, D3DSAMP_ADDRESSW, mode);
        s.AddressU = s.AddressV = s.AddressW = mode;
        Changed();
        return 0;
    }
    bool all = !Forced();
    for (int i = 0; i < D3D9_MAX_SAMPLERS && all; i++) {
        const D3D9_SAMPLER_STATE &s = D3D9STATE.Sampler[i];
        all = s.AddressU == mode && s.AddressV == mode && s.AddressW == mode;
    }
    if (all) return 0;
    FlushUnlessForced();
    for (int i = 0; i < D3D9_MAX_SAMPLERS; i++) {
        D3D9_SAMPLER_STATE &s = D3D9STATE.Sampler[i];
        Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSU, mode);
        Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSV, mode);
        Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSW, mode);
        s.AddressU = s.AddressV = s.AddressW = mode;
    }
    Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler) {
    return SetAddressAxis(mode, sampler, &D3D9_SAMPLER_STATE::AddressU, D3DSAMP_ADDRESSU);
}
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler) {
    return SetAddressAxis(mode, sampler, &D3D9_SAMPLER_STATE::AddressV, D3DSAMP_ADDRESSV);
}
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler) {
    return SetAddressAxis(mode, sampler, &D3D9_SAMPLER_STATE::AddressW, D3DSAMP_ADDRESSW);
}
int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler) {
    // Each axis may flush and mark changes separately. Only the W result is returned.
    Graphics_D3D9_DeviceState_SetTextureAddressU(u, sampler);
    Graphics_D3D9_DeviceState_SetTextureAddressV(v, sampler);
    return Graphics_D3D9_DeviceState_SetTextureAddressW(w, sampler);
}

int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const MATRIX *matrix, int stage) {
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    // A negative stage applies to stages 0 to 3 and caches the matrix for every sampler slot. The
    // matrix reaches the device only when use is 1; any other value disables the transform.
    if (stage < 0) {
        Flush();
        for (int i = 0; i < 4; i++) {
            Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS,
                                                 use == 1 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
            if (use == 1) Direct3DDevice9_SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i), &m);
            D3D9STATE.TextureTransformUse[i] = use;
        }
        for (int i = 0; i < D3D9_MAX_SAMPLERS; i++)
            D3D9STATE.TextureTransform[i] = m;
        return 0;
    }
    if (stage >= D3D9INFO.MaxTextureBlendStages || stage >= 4) return 0;
    const int inUse = D3D9STATE.TextureTransformUse[stage];
    // An idle stage that is not being enabled is left alone without a flush. An enabled stage
    // given use 1 only receives the new matrix.
    if (!inUse && use != 1) return 0;
    Flush();
    if (use == 1) {
        if (!inUse) Direct3DDevice9_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        Direct3DDevice9_SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), &m);
    } else {
        Direct3DDevice9_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    D3D9STATE.TextureTransformUse[stage] = use;
    D3D9STATE.TextureTransform[stage] = m;
    return 0;
}

// ---- vertex input and shaders ----

int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf) {
    if (NoDevice()) return -1;
    // A vertex declaration and an FVF are alternative input layouts, so a bound declaration is
    // cleared first.
    if (D3D9STATE.VertexDeclaration || Forced()) {
        Direct3DDevice9_SetVertexDeclaration(nullptr);
        D3D9STATE.VertexDeclaration = nullptr;
    }
    D3D9STATE.FVF = 0;
    // An FVF of 0 only clears the cache and is not sent. Every call marks settings changed, with
    // no comparison.
    if (fvf != 0) {
        Direct3DDevice9_SetFVF(fvf);
        D3D9STATE.FVF = fvf;
    }
    Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9 *shader, int keep) {
    if (NoDevice()) return -1;
    // The pointer and keep flag are stored even when the device call is skipped. With keep set,
    // SettingsChanged is left alone, and a reset with a keep request leaves the shader bound.
    if (D3D9STATE.VertexShader != shader || Forced()) Direct3DDevice9_SetVertexShader(shader);
    D3D9STATE.VertexShader = shader;
    D3D9STATE.VertexShaderKeep = keep;
    if (!keep) Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9 *shader, int keep) {
    if (NoDevice()) return -1;
    if (D3D9STATE.PixelShader != shader || Forced()) Direct3DDevice9_SetPixelShader(shader);
    D3D9STATE.PixelShader = shader;
    D3D9STATE.PixelShaderKeep = keep;
    if (!keep) Changed();
    return 0;
}

int Graphics_D3D9_DeviceState_ResetVertexShader(int keepRequest) {
    if (NoDevice()) return -1;
    // A keep request returns early only for a kept shader. Any other call clears the keep flag.
    if (keepRequest && D3D9STATE.VertexShaderKeep && !Forced()) return 0;
    D3D9STATE.VertexShaderKeep = 0;
    // Nothing set, nothing changed: every draw resets the shaders, and a
    // changed flag here would make every draw apply its settings again.
    if (D3D9STATE.VertexShader || Forced()) {
        Direct3DDevice9_SetVertexShader(nullptr);
        // The declaration and FVF caches are cleared along with the shader, so the cache matches a
        // device with no input layout bound.
        Direct3DDevice9_SetVertexDeclaration(nullptr);
        D3D9STATE.VertexShader = nullptr;
        D3D9STATE.VertexDeclaration = nullptr;
        D3D9STATE.FVF = 0;
        Changed();
    }
    return 0;
}

int Graphics_D3D9_DeviceState_ResetPixelShader(int keepRequest) {
    if (NoDevice()) return -1;
    if (keepRequest && D3D9STATE.PixelShaderKeep && !Forced()) return 0;
    D3D9STATE.PixelShaderKeep = 0;
    if (D3D9STATE.PixelShader || Forced()) {
        Direct3DDevice9_SetPixelShader(nullptr);
        D3D9STATE.PixelShader = nullptr;
        Changed();
    }
    return 0;
}

int Graphics_D3D9_DeviceState_ResetTextureCoordIndex(void) {
    for (int i = 0; i < D3D9INFO.MaxTextureBlendStages && i < D3D9_MAX_SAMPLERS; i++) {
        // Maps stage i to coordinate set i, for the stages the hardware blends up to the sampler
        // count. ResetBasicState uses a different mapping.
        if (D3D9STATE.Stage[i].TexCoordIndex == i && !Forced()) continue;
        Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
        D3D9STATE.Stage[i].TexCoordIndex = i;
    }
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9 *buffer, int stride) {
    // Compares before the device check, so an unchanged buffer returns 0 even without a device. A
    // null buffer is cached but not sent. Stream 0 is always bound at offset 0.
    if (D3D9STATE.VertexBuffer == buffer && D3D9STATE.VertexStride == stride && !Forced()) return 0;
    if (NoDevice()) return -1;
    if (buffer) Direct3DDevice9_SetStreamSource(0, buffer, 0, stride);
    D3D9STATE.VertexBuffer = buffer;
    D3D9STATE.VertexStride = stride;
    return 0;
}

int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer) {
    if (D3D9STATE.IndexBuffer == buffer && !Forced()) return 0;
    if (NoDevice()) return -1;
    if (buffer) Direct3DDevice9_SetIndices(buffer);
    D3D9STATE.IndexBuffer = buffer;
    return 0;
}

void Graphics_D3D9_DeviceState_Forget(const void *object) {
    // Clears every cached pointer equal to the released object's address, whatever its type. A
    // later object created at the same address is then not mistaken for the bound one and skipped.
    // No device call is made.
    if (!object) return;
    D3D9_DEVICE_STATE &s = D3D9STATE;
    for (IDirect3DSurface9 *&target : s.RenderTarget)
        if (target == object) target = nullptr;
    for (D3D9_STAGE_STATE &stage : s.Stage)
        if (stage.Texture == object) stage.Texture = nullptr;
    if (s.VertexDeclaration == object) s.VertexDeclaration = nullptr;
    if (s.VertexShader == object) s.VertexShader = nullptr;
    if (s.PixelShader == object) s.PixelShader = nullptr;
    if (s.VertexBuffer == object) s.VertexBuffer = nullptr;
    if (s.IndexBuffer == object) s.IndexBuffer = nullptr;
}

// ---- targets, viewport and scene ----

int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9 *surface, int index) {
    // There are eight render-target slots, indices 0 to 7.
    if (NoDevice() || index < 0 || index > 7) return -1;
    if (D3D9STATE.RenderTarget[index] == surface && !Forced()) return 0;
    FlushUnlessForced();
    const int hr = Direct3DDevice9_SetRenderTarget(index, surface);
    D3D9STATE.RenderTarget[index] = surface;
    // Direct3D 9 resets the viewport to the full target when slot 0 changes, so the cached
    // viewport follows: a 1280 by 720 surface gives (0, 0, 1280, 720). The descriptor is zeroed
    // first, so a failed query gives a zero-size rect.
    if (index == 0 && surface) {
        D3DSURFACE_DESC desc;
        std::memset(&desc, 0, sizeof desc);
        Direct3DSurface9_GetDesc(surface, &desc);
        Graphics_D3D9_DeviceState_SetViewportRect(0, 0, (int)desc.Width, (int)desc.Height);
    }
    return Result(hr);
}

int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9 *viewport) {
    if (NoDevice()) return -1;
    const D3DVIEWPORT9 &v = D3D9STATE.Viewport;
    // Only position and size are compared, so a change of MinZ or MaxZ alone returns early.
    if (v.X == viewport->X && v.Y == viewport->Y && v.Width == viewport->Width &&
        v.Height == viewport->Height && !Forced())
        return 0;
    FlushUnlessForced();
    Graphics_D3D9_EndScene();
    const int hr = Direct3DDevice9_SetViewport(viewport);
    // On failure the error code is logged and the cache keeps the old viewport, so the next call
    // tries again.
    if (hr != D3D_OK) {
        Log_PrintfUTF16(u"ビューポートのセットに失敗しました ErrorCode %x\n", (unsigned)hr);
        return -1;
    }
    D3D9STATE.Viewport = *viewport;
    return 0;
}

// Takes two corners, not a size: (10, 20, 110, 70) gives width 100, height 50 and depth 0 to 1. A
// second corner left of or above the first wraps to a huge DWORD.
int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2) {
    D3DVIEWPORT9 v;
    v.X = (DWORD)x1;
    v.Y = (DWORD)y1;
    v.Width = (DWORD)(x2 - x1);
    v.Height = (DWORD)(y2 - y1);
    v.MinZ = 0.0f;
    v.MaxZ = 1.0f;
    return Graphics_D3D9_DeviceState_SetViewport(&v);
}

int Graphics_D3D9_DeviceState_SetScissorRect(const RECT *rect) {
    if (NoDevice()) return -1;
    const RECT &c = D3D9STATE.ScissorRect;
    if (c.left == rect->left && c.top == rect->top && c.right == rect->right && c.bottom == rect->bottom &&
        !Forced())
        return 0;
    FlushUnlessForced();
    Graphics_D3D9_EndScene();
    const int hr = Direct3DDevice9_SetScissorRect(rect);
    D3D9STATE.ScissorRect = *rect;
    return Result(hr);
}

int Graphics_D3D9_BeginScene(void) {
    // The InScene flag makes a second call a no-op until the scene ends. LastDrawFlags starts
    // empty for each scene.
    if (!Direct3D9_IsValid() || NoDevice() || D3D9INFO.InScene) return 0;
    Direct3DDevice9_BeginScene();
    D3D9INFO.InScene = 1;
    D3D9DRAW.LastDrawFlags = 0;
    return 0;
}

// ---- basic state and the whole refresh ----

int Graphics_D3D9_DeviceState_ResetBasicState(void) {
    if (NoDevice()) return -1;
    // Resends these states straight from the cache or from fixed values, with no comparison.
    FlushUnlessForced();
    for (int i = 0; i < 4; i++) {
        Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSU, D3D9STATE.Sampler[i].AddressU);
        Direct3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSV, D3D9STATE.Sampler[i].AddressV);
    }
    // Stages 1 and 2 read coordinate set 1, and stages 0 and 3 read set 0.
    const int coords[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; i++) {
        Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, coords[i]);
        D3D9STATE.Stage[i].TexCoordIndex = coords[i];
    }
    if (D3D9INFO.TempRegister) {
        for (int i = 0; i < 4; i++) {
            Direct3DDevice9_SetTextureStageState(i, D3DTSS_RESULTARG, D3DTA_CURRENT);
            D3D9STATE.Stage[i].ResultTemp = 0;
        }
    }
    Direct3DDevice9_SetRenderState(D3DRS_SHADEMODE, D3D9STATE.ShadeMode);
    Direct3DDevice9_SetRenderState(D3DRS_LIGHTING, D3D9STATE.Lighting);
    // Culling goes to the device as none while CullMode keeps its value. RefreshRenderState
    // resends the cached mode after this call.
    Direct3DDevice9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Direct3DDevice9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    // Vertex register 0 and pixel register 0 receive fixed vectors.
    const float v0[4] = {0, 1, 0, 0}, p0[4] = {0, 0.5f, 1, 2};
    ConstF(kVertexF, 0, v0, 1);
    ConstF(kPixelF, 0, p0, 1);
    // Passing 0 ignores any keep flag. The pixel shader below is cleared the same way.
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    if (D3D9STATE.PixelShader || Forced()) {
        Direct3DDevice9_SetPixelShader(nullptr);
        D3D9STATE.PixelShader = nullptr;
        D3D9STATE.PixelShaderKeep = 0;
        Changed();
    }
    // The buffer caches are emptied without a device call, so the next SetVertexBuffer or
    // SetIndexBuffer with a non-null buffer is sent.
    D3D9STATE.VertexBuffer = nullptr;
    D3D9STATE.VertexStride = 0;
    D3D9STATE.IndexBuffer = nullptr;
    return 0;
}

int Graphics_D3D9_DeviceState_RefreshRenderState(void) {
    if (NoDevice()) return 0;
    // While forced, each setter below sends its cached value and draws nothing pending. No step
    // returns early, so the flag is always cleared at the end.
    D3D9DRAW.ForceFlag = 1;
    Changed();
    Graphics_D3D9_DeviceState_SetFogEnable(D3D9STATE.FogEnable);
    const D3DVIEWPORT9 viewport = D3D9STATE.Viewport;
    Graphics_D3D9_DeviceState_SetViewport(&viewport);
    const RECT scissor = D3D9STATE.ScissorRect;
    Graphics_D3D9_DeviceState_SetScissorRect(&scissor);
    // The texture recorded for drawing goes out with the next recipe.
    D3D9DRAW.TextureChanged = 1;
    // Runs before the cull and shade setters, so their cached values replace the fixed ones it
    // sends.
    Graphics_D3D9_DeviceState_ResetBasicState();
    // With FilterMode 3 this call is rejected, which leaves the per-sampler filters as cached.
    Graphics_D3D9_DeviceState_SetFilterMode(D3D9STATE.FilterMode);
    // The blend recipe for the fixed-function path and for the shader path.
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 1);
    Graphics_D3D9_DeviceState_SetZEnable(D3D9STATE.ZEnable);
    Graphics_D3D9_DeviceState_SetZWriteEnable(D3D9STATE.ZWriteEnable);
    Graphics_D3D9_DeviceState_SetZFunc(D3D9STATE.ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(D3D9STATE.DepthBias);
    Graphics_D3D9_DeviceState_SetFillMode(D3D9STATE.FillMode);
    Graphics_D3D9_DeviceState_SetCullMode(D3D9STATE.CullMode);
    Graphics_D3D9_DeviceState_SetShadeMode(D3D9STATE.ShadeMode);
    const D3DMATERIAL9 material = D3D9STATE.Material;
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    Graphics_D3D9_DeviceState_SetSpecularEnable(D3D9STATE.SpecularEnable);
    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(D3D9STATE.UseVertexDiffuseColor);
    Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(D3D9STATE.UseVertexSpecularColor);
    // Every shader constant again, from the manager's copy of what was sent.
    const int counts[D3D9_SHADER_CONSTANT_KINDS] = {256, 16, 16, 224, 16, 16};
    for (int kind = 0; kind < D3D9_SHADER_CONSTANT_KINDS; kind++)
        Graphics_D3D9_ShaderConstant_Upload(&D3D9SHADERCONST, kind, 0,
                                            D3D9SHADERCONST.DeviceCopy[kind].Values, counts[kind]);
    D3D9DRAW.ForceFlag = 0;
    return 0;
}
