// Standard 3D drawing on Direct3D 11: the matrices and lights in the
// constant buffers, the material, the choice of the standard 3D shaders by
// lighting, fog, shadow maps, blend group and alpha test, and the lit
// polygon draw.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/matrix.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"

namespace {

// Number of light slots; the buffer's light array, the cached lights and the shader-choice tuples
// are all sized by it.
constexpr int kLights = 6;

// One light's block of the common buffer.
struct D3D11_LIGHT_BLOCK {
    // Each three-float field shares its 16-byte row with the scalar after it, and the pads fill
    // the first and last rows, so the block is seven rows of 16 bytes, 112 in all.
    int32_t Type;
    float Pad0[3];
    float Position[3];
    float RangeSq;
    float Direction[3];
    float Falloff;
    float Diffuse[3];
    float CosPhi;
    float Specular[3];
    float InvCosDiff;
    float Ambient[4];
    float Atten[3];
    float Pad1;
};
static_assert(sizeof(D3D11_LIGHT_BLOCK) == 112, "light block layout");

struct D3D11_COMMON_CONSTANTS {
    D3D11_LIGHT_BLOCK Light[kLights];
    float MatDiffuse[4];
    float MatSpecular[4];
    float AmbientEmissive[4];
    float MatPower;
};
// Six light blocks take 6 × 112 = 672 bytes and the three colour rows take 48 more, so MatPower
// starts at byte 720.
static_assert(offsetof(D3D11_COMMON_CONSTANTS, MatPower) == 720, "common constant layout");

// Holds the values last sent to the buffers; the light, enable and material setters compare
// against them and return early on no change unless ForceFlag is set.
struct D3D11_3D_STATE {
    MATRIX View;
    LIGHT_PARAM Light[kLights];
    int LightEnable[kLights];
    // The highest slot that was enabled; it bounds the ambient loop and falls back to 0 when no
    // higher slot is on.
    int MaxLightIndex;
    GRAPHICS_MATERIAL Material;
    COLOR_F GlobalAmbient;
    // Standard 3D shader objects by entry of the standard 3D code.
    ID3D11VertexShader *VS[D3D11_NORMAL3DCODE_COUNT];
    ID3D11PixelShader *PS[D3D11_NORMAL3DCODE_COUNT];
};
D3D11_3D_STATE S3D;

// Returns the CPU copy of the common buffer, or null when that buffer does not exist; every writer
// returns early on null.
D3D11_COMMON_CONSTANTS *Common() {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON];
    return b ? (D3D11_COMMON_CONSTANTS *)b->Data : nullptr;
}

void MarkCommon() {
    if (D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON])
        D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON]->Changed = 1;
}

// Marks the buffer changed before handing it out, since each caller writes a matrix into it.
D3D11_BASE_CONSTANTS *Base() {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_BASE];
    if (!b) return nullptr;
    b->Changed = 1;
    return (D3D11_BASE_CONSTANTS *)b->Data;
}

// Writes the first three columns of m as rows, rows[i][j] = m[j][i], so rows[0] holds m[0][0],
// m[1][0], m[2][0], m[3][0]; m's fourth column is not sent.
void StoreRows3(float (*rows)[4], const MATRIX *m) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            rows[i][j] = m->m[j][i];
}

// The light's position and direction in view space.
void WriteLightVectors(int i) {
    // The position goes through the whole view matrix, translation included, while the direction
    // uses TransformVectorSR. Both depend on the view, so the view setter calls this for every
    // slot.
    D3D11_COMMON_CONSTANTS *c = Common();
    if (!c) return;
    const LIGHT_PARAM &p = S3D.Light[i];
    VECTOR pos, dir;
    TransformVector(&pos, &p.Position, &S3D.View);
    TransformVectorSR(&dir, &p.Direction, &S3D.View);
    D3D11_LIGHT_BLOCK &b = c->Light[i];
    b.Position[0] = pos.x, b.Position[1] = pos.y, b.Position[2] = pos.z;
    b.Direction[0] = dir.x, b.Direction[1] = dir.y, b.Direction[2] = dir.z;
    MarkCommon();
}

// Disabled slots, and slots above MaxLightIndex, keep whatever ambient they had. Only enabled
// slots get light ambient × material ambient. With global red 0.2, material ambient red 0.5 and
// emissive red 0.1, AmbientEmissive red is 0.2 × 0.5 + 0.1 = 0.2.
void UpdateAmbientConstants() {
    D3D11_COMMON_CONSTANTS *c = Common();
    if (!c) return;
    const COLOR_F &ma = S3D.Material.Ambient;
    for (int i = 0; i <= S3D.MaxLightIndex && i < kLights; i++) {
        if (!S3D.LightEnable[i]) continue;
        const COLOR_F &a = S3D.Light[i].Ambient;
        const float v[4] = {a.r * ma.r, a.g * ma.g, a.b * ma.b, a.a * ma.a};
        std::memcpy(c->Light[i].Ambient, v, sizeof v);
    }
    const COLOR_F &g = S3D.GlobalAmbient, &e = S3D.Material.Emissive;
    const float ae[4] = {g.r * ma.r + e.r, g.g * ma.g + e.g, g.b * ma.b + e.b, g.a * ma.a + e.a};
    std::memcpy(c->AmbientEmissive, ae, sizeof ae);
    MarkCommon();
}

// The shader object of a standard 3D entry, made from its code the first
// time; null when the entry has no code or the device refuses it.
template <typename T> T *Normal3DShader(T **slots, int entry, bool vertex) {
    // A created shader stays in its slot until Graphics_D3D11_Shader_ReleaseNormal3D, so later
    // calls just return it.
    if (slots[entry]) return slots[entry];
    const D3D11_SHADER_CODE_ENTRY &code = D3D11_SHADER_CODE.Normal3D[entry];
    if (!code.Code) return nullptr;
    HRESULT hr = vertex ? D3D11Device_CreateVertexShader(code.Code, code.Size, nullptr,
                                                         (ID3D11VertexShader **)&slots[entry])
                        : D3D11Device_CreatePixelShader(code.Code, code.Size, nullptr,
                                                        (ID3D11PixelShader **)&slots[entry]);
    if (hr != S_OK) {
        // A failed creation leaves the slot null, so the next request for that entry tries again
        // and logs again.
        slots[entry] = nullptr;
        Log_PrintfUTF16(
            vertex ? u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n"
                   : u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    }
    return slots[entry];
}

} // namespace

// ---- matrices ----

int Graphics_D3D11_SetViewMatrix(const MATRIX *matrix) {
    // Batched vertices are drawn first so that they keep the old view.
    if (!D3D11.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    S3D.View = *matrix;
    if (D3D11_BASE_CONSTANTS *b = Base()) StoreRows3(b->ViewMatrix, matrix);
    for (int i = 0; i < kLights; i++)
        WriteLightVectors(i);
    return 0;
}

int Graphics_D3D11_DeviceState_SetWorldMatrix(const MATRIX *matrix) {
    if (!D3D11.Device) return -1;
    // No flush happens here; Graphics_D3D11_SetWorldMatrix is the form that flushes first.
    if (D3D11_BASE_CONSTANTS *b = Base()) StoreRows3(b->WorldMatrix, matrix);
    return 0;
}

int Graphics_D3D11_SetWorldMatrix(const MATRIX *matrix) {
    if (!D3D11.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    return Graphics_D3D11_DeviceState_SetWorldMatrix(matrix);
}

int Graphics_D3D11_ApplyProjectionMatrix(void) {
    if (!D3D11.Device) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // Projection, then the camera's viewport to draw-target pixels, then the
    // pixels to the clip space of the draw area's viewport.
    MATRIX pv, product;
    // Multiplies ProjectionMatrixF by ViewportMatrixF, then by DrawAreaViewportMatrixInverseF. The
    // product is rebuilt from the current GRAPHICS matrices on every call.
    MultiplyMatrix(&pv, &GRAPHICS.ProjectionMatrixF, &GRAPHICS.ViewportMatrixF);
    MultiplyMatrix(&product, &pv, &GRAPHICS.DrawAreaViewportMatrixInverseF);
    return Graphics_D3D11_DeviceState_SetProjectionMatrix(&product);
}

// ---- lights and material ----

int Graphics_D3D11_DeviceState_SetLighting(int flag) {
    if (!D3D11.Device) return -1;
    // Any nonzero flag becomes 1 so that it compares equal to the stored value.
    flag = flag ? 1 : 0;
    if (D3D11_STATE.LightingEnable == flag && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_STATE.LightingEnable = flag;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetLight(int index, const LIGHT_PARAM *light) {
    if (!D3D11.Device) return -1;
    // A negative index is an error and returns -1; an index of 6 or more is ignored and returns 0.
    if (index < 0 || index >= kLights) return index < 0 ? -1 : 0;
    if (std::memcmp(&S3D.Light[index], light, sizeof *light) == 0 && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    S3D.Light[index] = *light;
    D3D11_COMMON_CONSTANTS *c = Common();
    if (!c) return -1;
    D3D11_LIGHT_BLOCK &b = c->Light[index];
    b.Type = light->Type;
    // The buffer keeps the range squared, so a range of 10 is stored as 100.
    b.RangeSq = light->Range * light->Range;
    b.Falloff = light->Falloff;
    b.Diffuse[0] = light->Diffuse.r, b.Diffuse[1] = light->Diffuse.g, b.Diffuse[2] = light->Diffuse.b;
    b.Specular[0] = light->Specular.r, b.Specular[1] = light->Specular.g, b.Specular[2] = light->Specular.b;
    // Uses half of each cone angle. Phi = π/2 gives cosPhi ≈ 0.707 and Theta = π/3 gives cosTheta
    // ≈ 0.866, so InvCosDiff ≈ 1 / 0.159 ≈ 6.3.
    const float cosPhi = std::cos(light->Phi / 2.0f), cosTheta = std::cos(light->Theta / 2.0f);
    b.CosPhi = cosPhi;
    // Equal cone angles would divide by zero: the cone's edge is then hard.
    b.InvCosDiff = cosTheta - cosPhi > 1e-6f ? 1.0f / (cosTheta - cosPhi) : 1e6f;
    b.Atten[0] = light->Attenuation0, b.Atten[1] = light->Attenuation1, b.Atten[2] = light->Attenuation2;
    WriteLightVectors(index);
    // The block's ambient is the light ambient times the material ambient, so it is recomputed
    // after the light changes.
    UpdateAmbientConstants();
    return 0;
}

int Graphics_D3D11_DeviceState_SetLightEnable(int index, int enable) {
    if (!D3D11.Device) return -1;
    if (index < 0 || index >= kLights) return index < 0 ? -1 : 0;
    enable = enable ? 1 : 0;
    if (S3D.LightEnable[index] == enable && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    S3D.LightEnable[index] = enable;
    if (enable && index > S3D.MaxLightIndex) S3D.MaxLightIndex = index;
    // For example, with slots 0 and 2 on, turning 2 off walks down past the disabled slot 1 to 0.
    // The walk stops at 0, so MaxLightIndex can name a disabled slot 0.
    if (!enable && index == S3D.MaxLightIndex) {
        int i = index;
        while (i > 0 && !S3D.LightEnable[i])
            i--;
        S3D.MaxLightIndex = i;
    }
    UpdateAmbientConstants();
    // Enabled slots feed the shader choice, so the draw settings are redone.
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_SetLight(int index, const LIGHT_PARAM *light) {
    return Graphics_D3D11_DeviceState_SetLight(index, light);
}

int Graphics_D3D11_SetLightEnable(int index, int enable) {
    return Graphics_D3D11_DeviceState_SetLightEnable(index, enable);
}

int Graphics_D3D11_DeviceState_SetMaterial(const GRAPHICS_MATERIAL *material) {
    if (!D3D11.Device) return -1;
    // AmbientEmissive also depends on the global ambient, so a change there alone resends the
    // material.
    const bool same = std::memcmp(&S3D.Material, material, sizeof S3D.Material) == 0 &&
                      std::memcmp(&S3D.GlobalAmbient, &GRAPHICS.GlobalAmbient, sizeof S3D.GlobalAmbient) == 0;
    if (same && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    S3D.Material = *material;
    S3D.GlobalAmbient = GRAPHICS.GlobalAmbient;
    D3D11_COMMON_CONSTANTS *c = Common();
    if (!c) return -1;
    const GRAPHICS_MATERIAL &m = S3D.Material;
    const float dif[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    const float spc[4] = {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a};
    std::memcpy(c->MatDiffuse, dif, sizeof dif);
    std::memcpy(c->MatSpecular, spc, sizeof spc);
    // A power below 1e-11, zero or negative included, is sent as 1e-11.
    c->MatPower = m.Power < 1e-11f ? 1e-11f : m.Power;
    UpdateAmbientConstants();
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_GetLightSlotTypes(int types[6]) {
    int enabled = 0;
    for (int i = 0; i < kLights; i++) {
        // Only the low two bits of Type are kept, and a disabled slot reports 0; the count
        // returned covers every enabled slot, whatever its type.
        types[i] = S3D.LightEnable[i] ? S3D.Light[i].Type & 3 : 0;
        enabled += S3D.LightEnable[i] ? 1 : 0;
    }
    return enabled;
}

const MATRIX *Graphics_D3D11_GetViewMatrix(void) {
    return &S3D.View;
}

void Graphics_D3D11_3D_ResetCache(void) {
    std::memset(S3D.Light, 0, sizeof S3D.Light);
    std::memset(S3D.LightEnable, 0, sizeof S3D.LightEnable);
    S3D.MaxLightIndex = 0;
    std::memset(&S3D.Material, 0, sizeof S3D.Material);
    std::memset(&S3D.GlobalAmbient, 0, sizeof S3D.GlobalAmbient);
    // Zero would compare equal to a zero material: force the next send.
    S3D.Material.Power = -1.0f;
    // Zeroes the first 768 bytes of the common buffer's data and flags it changed, so the next
    // light and material sets reach the device again.
    if (D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON])
        std::memset(D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON]->Data, 0, 768);
    MarkCommon();
}

// Only flags the draw settings; the shader is chosen again on the next setup.
int Graphics_D3D11_RefreshStandardShaderIndex(void) {
    D3D11_DrawSettingChanged = 1;
    return 0;
}

// ---- standard 3D shader choice ----

int Graphics_D3D11_Shader_Normal3DDraw_Setup(void) {
    // Returns 0 without choosing when the standard 3D code cannot be initialised, and 1 once both
    // shaders are set.
    if (!Graphics_D3D11_ShaderCode_Normal3D_Initialize()) return 0;
    // A blend mode outside 0..22 falls back to mode 0, and fog is 0 when it is off or outside
    // 0..3.
    int mode = D3D11_STATE.BlendMode < 0 || D3D11_STATE.BlendMode >= 23 ? 0 : D3D11_STATE.BlendMode;
    const int group = D3D11_BLEND_MODE_TABLE[mode].Group;
    const int fog = D3D11_STATE.FogEnable && D3D11_STATE.FogMode >= 0 && D3D11_STATE.FogMode <= 3
                        ? D3D11_STATE.FogMode
                        : 0;
    const int shadow = GRAPHICS.ShadowMapSlotCount > 0 ? 1 : 0;
    // v selects the alpha-tested variant, the entry after the plain one, when AlphaTestRef is
    // non-negative and AlphaTestFunc is not 5.
    const int v = D3D11_STATE.AlphaTestRef >= 0 && D3D11_STATE.AlphaTestFunc != 5 ? 1 : 0;
    int vsEntry, psEntry;
    if (GRAPHICS.ShadowMapDrawFlag) {
        vsEntry = D3D11_N3D_SHADOWMAP_VS;
        // Drawing into a shadow map uses one fixed vertex entry and ignores lighting, fog and
        // blend group.
        psEntry = D3D11_N3D_SHADOWMAP_PS + v;
    } else if (!D3D11_STATE.LightingEnable) {
        vsEntry = D3D11_Normal3DUnlitVS(fog);
        // Each blend group has two pixel entries, plain and alpha-tested, so group 3 with v = 1
        // adds 7.
        psEntry = D3D11_N3D_UNLIT_PS + group * 2 + v;
    } else {
        int t[kLights] = {0, 0, 0, 0, 0, 0}, inUse = 0;
        for (int i = 0; i < kLights; i++)
            if (S3D.LightEnable[i]) t[i] = S3D.Light[i].Type & 3, inUse++;
        // The tables count non-increasing tuples; the hand-over puts
        // directional lights first, then spot, then point lights, so a light
        // after a weaker type is none.
        for (int i = 1; i < kLights; i++)
            if (t[i] > t[i - 1]) t[i] = 0;
        // The clamp turns {1, 3, 1, 0, 0, 0} into {1, 0, 0, 0, 0, 0}. k then folds each of the
        // first three types into 0 for none, 1 for types 1 and 2, and 2 for type 3, so {3, 1, 1}
        // gives {2, 1, 1}.
        int k[3];
        for (int i = 0; i < 3; i++)
            k[i] = t[i] == 0 ? 0 : t[i] == 3 ? 2 : 1;
        const D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
        // Fog steps by 20 and shadow by 80, so each fog mode spans 20 vertex entries and each
        // shadow setting spans four fog modes; the pixel index steps 14 per light combination and
        // 140 for shadow.
        vsEntry = D3D11_N3D_PERVERTEX_VS + shadow * 80 + fog * 20 + s.LightIndex3[t[0]][t[1]][t[2]];
        psEntry =
            D3D11_N3D_PERVERTEX_PS + shadow * 140 + s.LightIndex3Of2[k[0]][k[1]][k[2]] * 14 + group * 2 + v;
        // More lights than the per-vertex shaders take are lit per pixel.
        if (inUse > 3 || D3D11_STATE.UsePixelLighting) {
            // Per-pixel entries add fog to the vertex entry and index the pixel entry by a
            // six-slot tuple. inUse counts every enabled slot, including lights the clamp set to
            // none.
            const int ppVS = (shadow ? D3D11_N3D_PERPIXEL_SHADOW_VS : D3D11_N3D_PERPIXEL_VS) + fog;
            const int ppPS = D3D11_N3D_PERPIXEL_PS + shadow * 1176 +
                             s.LightIndex6[t[0]][t[1]][t[2]][t[3]][t[4]][t[5]] * 14 + group * 2 + v;
            // Where either per-pixel entry has no code, the per-vertex pair chosen above stays.
            if (s.Normal3D[ppVS].Code && s.Normal3D[ppPS].Code) vsEntry = ppVS, psEntry = ppPS;
        }
    }
    // The vertex shader is made first, and if it fails the call returns 0 before any pixel shader
    // is made or either shader is set.
    ID3D11VertexShader *vs = Normal3DShader(S3D.VS, vsEntry, true);
    if (!vs) return 0;
    ID3D11PixelShader *ps = Normal3DShader(S3D.PS, psEntry, false);
    if (!ps) return 0;
    Graphics_D3D11_DeviceState_SetVertexShader(vs, 1);
    // Only a different pixel shader, or ForceFlag, flags the draw settings.
    if (D3D11_STATE.PixelShader != ps || D3D11_STATE.ForceFlag) {
        Graphics_D3D11_DeviceState_SetPixelShader(ps, 1);
        D3D11_DrawSettingChanged = 1;
    }
    // The next 2D draw must choose its own pixel shader again.
    D3D11_STATE.PixelShaderStandard = 0;
    // Shadow maps go to pixel slots 8 to 10 for an ordinary draw with shadows, but not while
    // drawing into a shadow map.
    if (shadow && !GRAPHICS.ShadowMapDrawFlag) {
        ID3D11ShaderResourceView *maps[3];
        for (int i = 0; i < 3; i++)
            maps[i] = Graphics_D3D11_ShaderTextureView(GRAPHICS.ShadowMapSlot[i]);
        Graphics_D3D11_DeviceState_SetPSShaderResources(8, 3, maps);
    }
    return 1;
}

int Graphics_D3D11_Shader_ReleaseNormal3D(void) {
    for (int i = 0; i < D3D11_NORMAL3DCODE_COUNT; i++) {
        if (S3D.VS[i]) {
            // A shader still bound in the device state is unbound before its release, so the state
            // holds no released object.
            if (D3D11_STATE.VertexShader == S3D.VS[i]) Graphics_D3D11_DeviceState_SetVertexShader(nullptr, 0);
            D3D11VertexShader_Release(S3D.VS[i]);
        }
        if (S3D.PS[i]) {
            if (D3D11_STATE.PixelShader == S3D.PS[i]) Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
            D3D11PixelShader_Release(S3D.PS[i]);
        }
        S3D.VS[i] = nullptr;
        S3D.PS[i] = nullptr;
    }
    return 0;
}

// ---- lit polygons ----

int Graphics_D3D11_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph,
                                 int transFlag) {
    if (!D3D11.Device) return -1;
    // The texture comes from the first draw tile; a missing graph, tile or texture returns -1.
    if (!graph || graph->DrawTileNum < 1 || !graph->DrawTile[0].Tile) return -1;
    D3D11_GRAPH_TEXTURE *r = graph->DrawTile[0].Tile->Texture.D3D11;
    if (!r) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // The projection and the current GRAPHICS material are sent on every draw, after the batch
    // flush.
    Graphics_D3D11_ApplyProjectionMatrix();
    Graphics_D3D11_DeviceState_SetMaterial(&GRAPHICS.Material);
    // The vertex colour is the diffuse material of these polygons, which
    // have no specular part (a model draw may have left both otherwise).
    Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(1);
    Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(0);
    Graphics_D3D11_DeviceState_SetSpecularEnable(0);
    // Lighting adds 0x200 and transFlag adds 1; the image's alpha-channel and alpha-test flags add
    // 0x10000 and 0x20000 below.
    int flags =
        0x8000 | 0x880 | 0x4000 | 0x1000 | (transFlag ? 1 : 0) | (D3D11_STATE.LightingEnable ? 0x200 : 0);
    if (graph->OrigImage && graph->OrigImage->FormatDesc.AlphaChFlag) flags |= 0x10000;
    if (graph->OrigImage && graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= 0x20000;
    Graphics_D3D11_DrawSetting_SetTexture(r->Texture, r->SRV);
    Graphics_D3D11_DrawSetting_Apply(flags);
    // The shader is set up again only when applying the settings changed the shader or the
    // texture.
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const int stride = D3D11_VertexStride[D3D11_VERTEX3D];
    const uint8_t *source = (const uint8_t *)vertices;
    std::vector<uint8_t> copy;
    // When the colour order is not BGRA, the vertices are copied. Bytes 0 and 2 of the 4-byte
    // values at offsets 24 and 28 of each vertex are then swapped, so B, G, R, A arrive as R, G,
    // B, A. The caller's array is left unchanged.
    if (!D3D11_ColorOrderBGRA) {
        copy.assign(source, source + (size_t)vertexNum * stride);
        for (int i = 0; i < vertexNum; i++)
            for (int offset : {24, 28})
                std::swap(copy[(size_t)i * stride + offset], copy[(size_t)i * stride + offset + 2]);
        source = copy.data();
    }
    return Graphics_D3D11_DrawCommonVertexBuffer(D3D11_VERTEX3D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                                 source, vertexNum, 1);
}
