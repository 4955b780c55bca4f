// The map's colour holds one 16-bit float channel, its depth 16 bits, as on
// Direct3D 11.
#include "d3d9/d3d9_shadowmap.h"

#include <cstring>

#include "core/log.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

// The record has no storage of its own: it lives in the handle's BackendStorage bytes, read
// through D3D9_ShadowMapRecord.
static_assert(sizeof(D3D9_SHADOWMAP_RECORD) <= GRAPHICS_BACKEND_RECORD_BYTES, "fits the handle's storage");

namespace {

// The drawable one-channel 16-bit float colour format and the 16-bit depth.
constexpr int kColorFormat = 41;
// Slot 0 of D3D9INFO.ZBufferFormat, the format chosen for 16-bit depth requests.
constexpr int kDepthIndex = 0;

SHADOWMAP_HANDLE_DATA *SlotMap(int slot) {
    // A handle of 0 marks an empty slot and gives null.
    const int handle = GRAPHICS.ShadowMapSlot[slot];
    return handle ? Graphics_GetShadowMapData(handle, 0) : nullptr;
}

} // namespace

D3D9_SHADOWMAP_RECORD *D3D9_ShadowMapRecord(SHADOWMAP_HANDLE_DATA *map) {
    return reinterpret_cast<D3D9_SHADOWMAP_RECORD *>(map->BackendStorage);
}

// Each of the three objects is made only while its pointer is null. A call after a partial failure
// therefore makes only what is missing, and what was made stays until Release. The surface is
// fetched last because it comes from the texture's level 0.
int Graphics_D3D9_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *map, int async) {
    (void)async; // maps are made on the main thread only
    D3D9_SHADOWMAP_RECORD *r = D3D9_ShadowMapRecord(map);
    IDirect3DDevice9 *device = D3D9DEV.Device;
    if (!device) return -1;
    const D3DFORMAT format = D3D9INFO.TextureFormat[kColorFormat];
    // Slot value 0 in TextureFormat means the device has no format for the engine's colour format.
    if (format == D3DFMT_UNKNOWN) {
        Log_WriteUTF16(
            u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    if (!r->DepthSurface && FAILED(device->CreateDepthStencilSurface(
                                (UINT)map->Width, (UINT)map->Height, D3D9INFO.ZBufferFormat[kDepthIndex],
                                D3DMULTISAMPLE_NONE, 0, FALSE, &r->DepthSurface, nullptr))) {
        r->DepthSurface = nullptr;
        Log_WriteUTF16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
        return -1;
    }
    if (!r->Texture) {
        if (FAILED(device->CreateTexture((UINT)map->Width, (UINT)map->Height, 1, D3DUSAGE_RENDERTARGET,
                                         format, D3DPOOL_DEFAULT, &r->Texture, nullptr))) {
            r->Texture = nullptr;
            Log_WriteUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (!r->Surface && Direct3DTexture9_GetSurfaceLevel(r->Texture, 0, &r->Surface) != 0) {
        r->Surface = nullptr;
        Log_WriteUTF16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D9_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *map) {
    D3D9_SHADOWMAP_RECORD *r = D3D9_ShadowMapRecord(map);
    // Nothing released may stay bound in the cache.
    for (IDirect3DSurface9 *&target : D3D9STATE.RenderTarget)
        if (target && target == r->Surface) target = nullptr;
    for (D3D9_STAGE_STATE &stage : D3D9STATE.Stage)
        if (stage.Texture && stage.Texture == (IDirect3DBaseTexture9 *)r->Texture) stage.Texture = nullptr;
    if (r->DepthSurface) r->DepthSurface->Release();
    if (r->Surface) r->Surface->Release();
    if (r->Texture) r->Texture->Release();
    r->DepthSurface = nullptr;
    r->Surface = nullptr;
    r->Texture = nullptr;
    return 0;
}

int Graphics_D3D9_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *map) {
    D3D9_SHADOWMAP_RECORD *r = D3D9_ShadowMapRecord(map);
    if (!D3D9DEV.Device || !r->Surface) return -1;
    // Draws still queued are flushed first, so they land in the map before it is filled.
    Graphics_Hardware_FlushVertexBatch(0);
    Direct3DDevice9_ColorFill(r->Surface, nullptr, 0xFFFFFFFF);
    // Clear acts on the depth surface currently bound, so depth is reset to 1.0 only while this
    // map is the render target.
    if (r->DepthSurface && Graphics_D3D9_TargetShadowMap() == map)
        Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    return 0;
}

int Graphics_D3D9_ShadowMap_RefreshPixelShaderParam(void) {
    if (!D3D9DEV.Device) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    float values[16];
    std::memset(values, 0, sizeof values);
    // Each slot takes five floats of a 16-float block, written as four pixel float registers from
    // 18 (18 to 21). Slot 1, for example, takes floats 5 to 9: register 19 .yzw and register 20
    // .xy. An empty slot gets bias 1 and adjustment 0.
    for (int s = 0; s < GRAPHICS_MAX_SHADOWMAP_SLOTS; s++) {
        SHADOWMAP_HANDLE_DATA *map = SlotMap(s);
        float *v = values + s * 5;
        v[0] = map ? map->Bias : 1.0f;
        v[1] = map ? map->AdjustDepth : 0.0f;
        // Every light is shadowed by every map in use: lights have no
        // per-map switch in this engine.
        v[2] = v[3] = v[4] = 1.0f;
    }
    return Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 0, 18, values, 4, 1);
}

int Graphics_D3D9_ShadowMap_RefreshVertexShaderParam(void) {
    if (!D3D9DEV.Device) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    int result = 0;
    for (int s = 0; s < GRAPHICS_MAX_SHADOWMAP_SLOTS; s++) {
        SHADOWMAP_HANDLE_DATA *map = SlotMap(s);
        // rows[i][j] = m[j][i], so each register holds one column of the light matrix. Slot s
        // takes vertex float registers 44 + 4s to 47 + 4s, such as 48 to 51 for slot 1. An empty
        // slot gets (0, 0, 0, -1) in all four registers.
        float rows[4][4];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                rows[i][j] = map ? map->LightViewProjectionMatrix.m[j][i] : (j == 3 ? -1.0f : 0.0f);
        result = Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 0, 44 + 4 * s, rows, 4, 1);
    }
    // Only the last slot's result is returned.
    return result;
}

SHADOWMAP_HANDLE_DATA *Graphics_D3D9_TargetShadowMap(void) {
    // A target of 0 or below is not a shadow map and gives null.
    const int target = GRAPHICS.TargetScreen[0];
    return target > 0 ? Graphics_GetShadowMapData(target, 1) : nullptr;
}
