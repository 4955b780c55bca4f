// The choice of the model shaders on Direct3D 11: the keys of a triangle
// list (vertex kind, normal map, fog, lights, shadow maps, toon options,
// second layer, alpha test) pick an entry of the model shader tables, whose
// shader object is made the first time it is needed.
#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"
#include "d3d11/d3d11_model_entry.h"

namespace {

// The shader object of a model entry, made on first use; null (with the log
// line) when it has no code or the device refuses it.
template <typename T> T *ModelShader(T **objects, int entry, bool vertex, const char16_t *message) {
    // An entry outside the code table gives null without a log line.
    if (entry < 0 || entry >= D3D11_MODELCODE_COUNT) return nullptr;
    // Made objects are cached in objects[entry]. A failure stores null, so the next call tries
    // again and logs again.
    if (!objects[entry]) {
        const D3D11_SHADER_CODE_ENTRY &code = D3D11_SHADER_CODE.Model[entry];
        HRESULT hr = E_FAIL;
        if (code.Code)
            hr = vertex ? D3D11Device_CreateVertexShader(code.Code, code.Size, nullptr,
                                                         (ID3D11VertexShader **)&objects[entry])
                        : D3D11Device_CreatePixelShader(code.Code, code.Size, nullptr,
                                                        (ID3D11PixelShader **)&objects[entry]);
        // Any result other than S_OK counts as failure, including the E_FAIL kept when there is no
        // code.
        if (hr != S_OK) {
            objects[entry] = nullptr;
            Log_PrintfUTF16(message);
            return nullptr;
        }
    }
    return objects[entry];
}

} // namespace

int MDL_D3D11_ShaderKeys(const MODEL_MESH *mesh, int vertexType, int pass, MDL_D3D11_SHADER_CHOICE *out) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODELBASE_MATERIAL *bm = m->BaseData;
    // Lists skinned on the processor choose the same entries as vertex type 0.
    const int kind = vertexType == MODEL_VERTEX_SKIN_CPU ? 0 : vertexType;
    const int bump = bm->UseNormalMap > 0 ? 1 : 0;
    // Fog modes and layer types outside the tables draw as none.
    const int fog = D3D11_STATE.FogEnable && D3D11_STATE.FogMode >= 0 && D3D11_STATE.FogMode <= 3
                        ? D3D11_STATE.FogMode
                        : 0;
    // Any shadow-map slot at all selects the shadow variants.
    const int shadow = GRAPHICS.ShadowMapSlotCount > 0 ? 1 : 0;
    const int alpha =
        m->AlphaTestEnable ? Graphics_D3D11_IsAlphaTestNeeded(m->AlphaTestEnable, m->AlphaTestFunc) : 0;
    // Layer 0 covers one diffuse texture or blend types outside 0 to 3. Otherwise the layer is the
    // blend type plus 1, so the five values 0 to 4 match the stride of 5 used below.
    const int layer =
        bm->DiffuseTextureCount <= 1 || bm->SecondLayerBlendType < 0 || bm->SecondLayerBlendType > 3
            ? 0
            : bm->SecondLayerBlendType + 1;
    const int rampMul = m->ToonDiffuseRampBlend == 2 ? 1 : 0;
    const int specAdd = m->ToonSpecularRampBlend == 1 ? 1 : 0;
    // No sphere map gives 0, blend 1 gives 2, blend 2 gives 1, and any other blend gives 0.
    const int sphere = m->SphereMapTexture < 0  ? 0
                       : m->SphereMapBlend == 1 ? 2
                       : m->SphereMapBlend == 2 ? 1
                                                : 0;
    int types[6];
    const int lights = Graphics_D3D11_GetLightSlotTypes(types);
    // The tables count non-increasing tuples, as the light hand-over fills
    // the slots (directional, then spot, then point).
    for (int i = 1; i < 3; i++)
        if (types[i] > types[i - 1]) types[i] = 0;
    int kinds[3];
    // Type 0 maps to 0, type 3 to 2, and every other type to 1.
    for (int i = 0; i < 3; i++)
        kinds[i] = types[i] == 0 ? 0 : types[i] == 3 ? 2 : 1;
    const D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    const int comb20 = s.LightIndex3[types[0]][types[1]][types[2]];
    const int comb10 = s.LightIndex3Of2[kinds[0]][kinds[1]][kinds[2]];
    const int toon = bm->Type == 1 || bm->Type == 2 ? bm->Type : 0;
    // Each entry is its table's start plus an index into that table.
    auto at = [](int table, int index) { return D3D11_ModelTableStart(table) + index; };

    out->AlphaKey = alpha;
    out->Kind = kind;
    out->Bump = bump;
    // Per-pixel entries stay -1 except on the lit path with at least one light.
    out->PerPixelVS = out->PerPixelPS = -1;
    if (pass == 1 && GRAPHICS.ShadowMapDrawFlag) {
        out->VS = at(5, kind * 2 + bump);
        out->PS = at(12, alpha);
    } else if (pass == 1) {
        out->VS = at(6, (kind * 2 + bump) * 4 + fog);
        out->PS = at(15, alpha);
    } else if (GRAPHICS.ShadowMapDrawFlag) {
        out->VS = at(7, kind * 2 + bump);
        out->PS = toon == 1   ? at(10, alpha + 2 * rampMul)
                  : toon == 2 ? at(11, sphere * 4 + alpha)
                              : at(12, alpha);
    } else if (!D3D11_STATE.LightingEnable) {
        out->VS = at(8, (kind * 2 + bump) * 4 + fog);
        out->PS = toon == 1   ? at(13, rampMul * 2 + alpha)
                  : toon == 2 ? at(14, alpha)
                              : at(15, layer * 2 + alpha);
    } else {
        // For example, shadow 1, kind 2, bump 1, fog 3 and comb20 7 give ((5*2+1)*4+3)*20+7 = 947.
        out->VS = at(9, (((shadow * 3 + kind) * 2 + bump) * 4 + fog) * 20 + comb20);
        out->PerPixelVS = at(1, ((shadow * 3 + kind) * 2 + bump) * 4 + fog);
        if (toon == 1)
            out->PS = at(16, ((((shadow * 2 + rampMul) * 2 + specAdd) * 2 + bump) * 10 + comb10) * 2 + alpha);
        else if (toon == 2)
            out->PS = at(17, ((shadow * 3 + sphere) * 10 + comb10) * 2 + alpha);
        else
            out->PS = at(18, (((shadow * 5 + layer) * 2 + bump) * 10 + comb10) * 2 + alpha);
        if (lights > 0) {
            // Per-pixel tables take at most six lights: for example, 8 lights give n = 5 and 1
            // light gives 0.
            const int n = (lights > 6 ? 6 : lights) - 1;
            if (toon == 1)
                out->PerPixelPS =
                    at(2, ((((shadow * 2 + rampMul) * 2 + specAdd) * 2 + bump) * 6 + n) * 2 + alpha);
            else if (toon == 2)
                out->PerPixelPS = at(3, ((shadow * 3 + sphere) * 6 + n) * 2 + alpha);
            else
                out->PerPixelPS = at(4, (((shadow * 5 + layer) * 2 + bump) * 6 + n) * 2 + alpha);
        }
    }
    return 0;
}

int MDL_D3D11_ShaderSetup(const MODEL_MESH *mesh, int vertexType, int pass) {
    // If the model code cannot be initialised, this returns 0 before any state is sent.
    if (!Graphics_D3D11_ShaderCode_Model_Initialize()) return 0;
    const MODEL_MATERIAL *m = mesh->Material;
    MDL_D3D11_SHADER_CHOICE choice;
    MDL_D3D11_ShaderKeys(mesh, vertexType, pass, &choice);
    if (m->AlphaTestEnable) {
        Graphics_D3D11_DeviceState_SetAlphaTestRef(m->AlphaTestRef);
        // The comparison of the tested shaders comes from the pixel buffer.
        Graphics_D3D11_DeviceState_SetAlphaTestFunc(m->AlphaTestFunc);
    } else {
        // A reference of -1 is sent when the alpha test is off.
        Graphics_D3D11_DeviceState_SetAlphaTestRef(-1);
    }

    bool standard = true;
    if (MODELSYS.UseUserShader) {
        bool failed = false;
        if (GRAPHICS.UserVertexShader > 0 &&
            Graphics_D3D11_DeviceState_SetVertexShaderToHandle(GRAPHICS.UserVertexShader) < 0)
            failed = true;
        if (GRAPHICS.UserPixelShader > 0 &&
            Graphics_D3D11_DeviceState_SetPixelShaderToHandle(GRAPHICS.UserPixelShader) < 0)
            failed = true;
        // Model shaders are used only when a user shader that was set fails. With neither user
        // handle above 0, failed stays false and no shaders are bound here.
        standard = failed;
    }
    if (standard) {
        const D3D11_SHADER_CODE_ENTRY *code = D3D11_SHADER_CODE.Model;
        const bool perPixelAvailable = choice.PerPixelVS >= 0 && choice.PerPixelPS >= 0 &&
                                       code[choice.PerPixelVS].Code && code[choice.PerPixelPS].Code;
        // Per-pixel lighting needs both entries to have code, and then more than 3 enabled lights
        // or pixel lighting requested.
        const bool perPixel =
            perPixelAvailable && (GRAPHICS.EnabledLightCount > 3 || D3D11_STATE.UsePixelLighting);
        ID3D11VertexShader *vs =
            ModelShader(D3D11_MODEL.VS, perPixel ? choice.PerPixelVS : choice.VS, true,
                        perPixel ? u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                 : u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
        // Failure returns 0 after the alpha state is already sent. If only the pixel shader fails,
        // the vertex shader stays bound.
        if (!vs) return 0;
        Graphics_D3D11_DeviceState_SetVertexShader(vs, 0);
        ID3D11PixelShader *ps = ModelShader(
            D3D11_MODEL.PS, perPixel ? choice.PerPixelPS : choice.PS, false,
            perPixel ? u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                     : u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
        if (!ps) return 0;
        Graphics_D3D11_DeviceState_SetPixelShader(ps, 0);
    }
    // The input layout is made lazily per bump and kind pair, and it is set even when user shaders
    // are in use.
    if (!D3D11_MODEL.Layout[choice.Bump][choice.Kind])
        Graphics_D3D11_InputLayout_Model_Create(choice.Bump, choice.Kind);
    Graphics_D3D11_DeviceState_SetInputLayout(D3D11_MODEL.Layout[choice.Bump][choice.Kind]);
    return 1;
}
