// The per-mesh render state of Direct3D 11 model drawing: the material, the
// culling, opacity and blend mode of a mesh and of its outline, and the
// textures and samplers the model shaders read from their fixed slots.
#include <cmath>
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "core/matrix.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_target.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "d3d11/d3d11_model_entry.h"

namespace {

// Size of the view array handed to the pixel stage. The standard bindings use slots 0 to 10, and
// the user-shader loop walks all 16 entries of GRAPHICS.ShaderTexture.
constexpr int kSlots = 16;

// The blend mode sent for an effective model blend mode, or -1 when the
// device keeps its own.
int SentBlendMode(const MODEL_MESH *mesh) {
    // Shadow-map drawing always sends blend mode 0, whatever the mesh or material asks for.
    if (GRAPHICS.ShadowMapDrawFlag) return 0;
    // An override of -1 means none. For example, BlendModeOverride 2 with material mode 1 gives
    // mode 2, and override -1 with material mode 4 gives 4.
    const int mode = mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : mesh->Material->BlendMode;
    const bool premultiplied = mesh->Frame->Model->UsePremultipliedAlpha != 0;
    switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14:
        return mode;
    // Only modes 1 and 2 depend on premultiplied alpha: they become 17 and 18 when the model uses
    // it. Modes 0, 4, 10, 11 and 14 pass through as they are.
    case 1:
        return premultiplied ? 17 : 1;
    case 2:
        return premultiplied ? 18 : 2;
    default:
        return -1;
    }
}

// Sends white RGB with alpha equal to the blend parameter times OpacityRate over 255. For example,
// a parameter of 255 at OpacityRate 0.5 gives a factor alpha of 0.5. Both the material and the
// outline setups call this, so an outline keeps its mesh's opacity and blend mode.
void SendFactorAndBlend(const MODEL_MESH *mesh) {
    const int param = mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : mesh->Material->BlendParam;
    const float factor[4] = {1.0f, 1.0f, 1.0f, (float)param * mesh->OpacityRate / 255.0f};
    Graphics_D3D11_DeviceState_SetFactorColor(factor);
    const int blend = SentBlendMode(mesh);
    // A -1 from SentBlendMode leaves the device's current blend mode untouched.
    if (blend >= 0) Graphics_D3D11_DeviceState_SetBlendMode(blend);
}

// Multiplies each RGBA component by its scale when use is set; otherwise it copies the colour as
// is.
COLOR_F Scaled(const float *color, const float *scale, bool use) {
    return use ? COLOR_F{color[0] * scale[0], color[1] * scale[1], color[2] * scale[2], color[3] * scale[3]}
               : COLOR_F{color[0], color[1], color[2], color[3]};
}

// Raises the material, draw-setting and shader change flags together. Each setup calls this before
// it sends any device state.
void MarkSettingsChanged() {
    GRAPHICS.MaterialChanged = 1;
    D3D11_DrawSettingChanged = 1;
    D3D11_DRAWSET.ShaderChanged = 1;
}

// Filter mode 0 gives point sampling on min, mag and mip; every other mode gives linear.
D3D11_FILTER FilterOf(int mode) {
    // Anisotropic filtering is sampled as linear by the model shaders.
    return mode == 0 ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
}

// The effective graph of a model texture (the sphere map skips placeholders).
int EffectiveGraph(const MODEL_TEXTURE *t, bool skipPlaceholders, bool *placeholder) {
    *placeholder = false;
    // Precedence is the user graph, then the instance's own graph, then the base's alternate
    // graph, then the base graph. With skipPlaceholders, an own graph flagged as a placeholder is
    // passed over, and a placeholder base yields -1 with *placeholder set.
    if (t->UseUserGraph) return t->UserGraph;
    if (t->UseOwnGraph && (!skipPlaceholders || !t->OwnGraphIsPlaceholder)) return t->OwnGraph;
    if (t->BaseData->UseAltGraph) return t->BaseData->AltGraph;
    if (skipPlaceholders && t->BaseData->IsPlaceholder) {
        *placeholder = true;
        return -1;
    }
    return t->BaseData->Graph;
}

// Any index outside the model's texture count, negative ones included, gives null. Callers then
// leave the slot as it was.
const MODEL_TEXTURE *TextureAt(const MODEL_HANDLE_DATA *model, int index) {
    // Validation keeps the material's texture indices within the model's textures.
    if (index < 0 || index >= model->BaseData->TextureCount) return nullptr;
    return &model->Textures[index];
}

// Puts a model texture's view into slot s with its sampler settings.
void BindTexture(ID3D11ShaderResourceView **views, int slot, const MODEL_TEXTURE *t) {
    // A null texture leaves both the view slot and its sampler settings unchanged.
    if (!t) return;
    views[slot] = MDL_D3D11_GetModelTextureView(t);
    // U and V come straight from the texture's stored values cast to the Direct3D enum, while W is
    // always clamp.
    Graphics_D3D11_DeviceState_SetTextureAddressUVW((D3D11_TEXTURE_ADDRESS_MODE)t->AddressU,
                                                    (D3D11_TEXTURE_ADDRESS_MODE)t->AddressV,
                                                    D3D11_TEXTURE_ADDRESS_CLAMP, slot);
    Graphics_D3D11_DeviceState_SetSamplerFilter(FilterOf(t->FilterMode), slot);
}

ID3D11ShaderResourceView *GraphView(int graph) {
    return MDL_D3D11_GetGraphTextureView(graph);
}

} // namespace

// Composes the scaled material colours first, because the diffuse alpha decides whether any state
// is sent at all.
bool MDL_D3D11_SetupMaterialRenderState(MODEL_MESH *mesh) {
    const MODEL_MATERIAL *m = mesh->Material;
    const bool scale = mesh->UseColorScale != 0;
    GRAPHICS_MATERIAL material;
    material.Diffuse = Scaled(m->Diffuse, mesh->DiffuseScale, scale);
    material.Ambient = Scaled(m->Ambient, mesh->AmbientScale, scale);
    material.Specular = Scaled(m->Specular, mesh->SpecularScale, scale);
    material.Emissive = Scaled(m->Emissive, mesh->EmissiveScale, scale);
    material.Power = m->Power;
    // Written so that a diffuse alpha that is not a number is drawn nothing of.
    if (!(material.Diffuse.a > 1e-7f)) return false;
    // The flags are raised only after the alpha check, so a mesh that is skipped leaves every
    // change flag alone.
    MarkSettingsChanged();
    Graphics_D3D11_DeviceState_SetMaterial(&material);
    // Shadow-map passes send cull mode 0 instead of the mesh's own mode.
    Graphics_D3D11_DeviceState_SetCullMode(GRAPHICS.ShadowMapDrawFlag ? 0 : mesh->BaseData->CullMode);
    SendFactorAndBlend(mesh);
    // Specular is on when vertex specular is used or any scaled specular RGB component exceeds
    // 1e-5. For example, (0, 0, 0.00002) turns it on; the specular alpha plays no part.
    const bool specular = mesh->BaseData->UseVertexSpecular != 0 || material.Specular.r > 1e-5f ||
                          material.Specular.g > 1e-5f || material.Specular.b > 1e-5f;
    Graphics_D3D11_DeviceState_SetSpecularEnable(specular ? 1 : 0);
    Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(mesh->BaseData->UseVertexDiffuse);
    Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(mesh->BaseData->UseVertexSpecular);
    return true;
}

// Unlike the material setup, this has no alpha check and always sends its state.
void MDL_D3D11_SetupOutlineRenderState(MODEL_MESH *mesh, float width) {
    const MODEL_MATERIAL *m = mesh->Material;
    MarkSettingsChanged();
    GRAPHICS_MATERIAL material;
    // Zeroing leaves ambient, specular, emissive and power at 0, so only the outline colour
    // reaches the shader.
    std::memset(&material, 0, sizeof material);
    // The outline's alpha is fixed at 1; its opacity comes only from the blend factor that
    // SendFactorAndBlend sends.
    material.Diffuse = COLOR_F{m->OutlineColor[0], m->OutlineColor[1], m->OutlineColor[2], 1.0f};
    Graphics_D3D11_DeviceState_SetMaterial(&material);
    Graphics_D3D11_DeviceState_SetOutlineWidth(width);
    // Cull mode 2 is sent whatever the mesh's own cull mode is.
    Graphics_D3D11_DeviceState_SetCullMode(2);
    SendFactorAndBlend(mesh);
    Graphics_D3D11_DeviceState_SetSpecularEnable(0);
}

ID3D11ShaderResourceView *MDL_D3D11_GetGraphTextureView(int graph) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    // Null when the handle does not resolve, has no draw tiles, or its first tile has no texture.
    // Only tile 0 is ever used.
    if (!g || g->DrawTileNum < 1 || !g->DrawTile[0].Tile) return nullptr;
    D3D11_GRAPH_TEXTURE *r = g->DrawTile[0].Tile->Texture.D3D11;
    return r ? r->SRV : nullptr;
}

ID3D11ShaderResourceView *MDL_D3D11_GetDefaultWhiteTextureView(void) {
    // The default textures are made on first request. The result is null if the white handle is
    // still negative after that.
    if (MODELSYS.DefaultWhiteTexture < 0) MDL_CreateDefaultTextures();
    return MODELSYS.DefaultWhiteTexture < 0 ? nullptr : GraphView(MODELSYS.DefaultWhiteTexture);
}

ID3D11ShaderResourceView *MDL_D3D11_GetModelTextureView(const MODEL_TEXTURE *texture) {
    bool placeholder;
    // Placeholders are not skipped here, so a placeholder graph is returned as its own view.
    return GraphView(EffectiveGraph(texture, false, &placeholder));
}

int MDL_D3D11_SetupMaterialTextures(MODEL_MESH *mesh) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODELBASE_MATERIAL *bm = mesh->BaseData->Material;
    MODEL_FRAME *frame = mesh->Frame;
    const MODEL_HANDLE_DATA *model = frame->Model;
    ID3D11ShaderResourceView *views[kSlots] = {};

    // Texture-coordinate transform.
    const MODEL_TEXTURE *diffuse =
        m->DiffuseTextureCount > 0 ? TextureAt(model, m->DiffuseLayers[0].TextureIndex) : nullptr;
    // Scaling counts only when either UV scale of the first diffuse layer differs from 1 by more
    // than 1e-4. For example, ScaleU 2 with ScaleV 1 counts as scaled.
    const bool scaled =
        diffuse && (std::fabs(diffuse->ScaleU - 1.0f) > 1e-4f || std::fabs(diffuse->ScaleV - 1.0f) > 1e-4f);
    if (!frame->UseTextureMatrix && !scaled) {
        // With no frame matrix and no scaling, the identity is sent with flag 0.
        if (GRAPHICS.TextureTransformEnable) GRAPHICS.TextureTransformApplied = 0;
        MATRIX identity;
        CreateIdentityMatrix(&identity);
        Graphics_D3D11_DeviceState_SetTextureTransform(0, &identity);
    } else {
        GRAPHICS.TextureTransformApplied = 0;
        // The frame's TextureMatrix is the base even when only the diffuse scale triggered this
        // branch. The scales then multiply its diagonal, so ScaleU 2 doubles m[0][0].
        MATRIX t = frame->TextureMatrix;
        if (scaled) {
            t.m[0][0] *= diffuse->ScaleU;
            t.m[1][1] *= diffuse->ScaleV;
        }
        Graphics_D3D11_DeviceState_SetTextureTransform(1, &t);
    }

    // The white view is fetched once and fills slot 0, slot 2, and the fallbacks of slots 3 and 5.
    ID3D11ShaderResourceView *white = MDL_D3D11_GetDefaultWhiteTextureView();
    if (m->DiffuseTextureCount != 0)
        BindTexture(views, 0, TextureAt(model, m->DiffuseLayers[0].TextureIndex));
    else
        views[0] = white;
    // Slot 1 is filled only when the base material uses a normal map; otherwise it stays null.
    if (bm->UseNormalMap) BindTexture(views, 1, TextureAt(model, bm->NormalMapTexture));
    if (m->SpecularTextureCount != 0)
        BindTexture(views, 2, TextureAt(model, m->SpecularLayers[0].TextureIndex));
    else
        views[2] = white;
    // Slots 3 to 6 are bound only for base material types 1 and 2.
    if (bm->Type == 1 || bm->Type == 2) {
        // A negative diffuse ramp index is passed to MDL_GetBuiltinTexture for type 1, while type
        // 2 gets white. A negative specular ramp index always goes to the built-in lookup.
        if (m->ToonDiffuseRampTexture >= 0)
            BindTexture(views, 3, TextureAt(model, m->ToonDiffuseRampTexture));
        else
            views[3] = bm->Type == 1 ? GraphView(MDL_GetBuiltinTexture(m->ToonDiffuseRampTexture)) : white;
        if (m->ToonSpecularRampTexture >= 0)
            BindTexture(views, 4, TextureAt(model, m->ToonSpecularRampTexture));
        else
            views[4] = GraphView(MDL_GetBuiltinTexture(m->ToonSpecularRampTexture));
        if (const MODEL_TEXTURE *sphere =
                m->SphereMapTexture >= 0 ? TextureAt(model, m->SphereMapTexture) : nullptr) {
            // BindTexture sets the slot 5 sampler first; the view it stored is then replaced by
            // the placeholder-aware choice below.
            BindTexture(views, 5, sphere);
            bool placeholder;
            const int graph = EffectiveGraph(sphere, true, &placeholder);
            if (placeholder) {
                if (MODELSYS.DefaultWhiteTexture < 0) MDL_CreateDefaultTextures();
                // A placeholder sphere map becomes white when SphereMapBlend is 2 and the default
                // black texture otherwise.
                views[5] = m->SphereMapBlend == 2 ? white : GraphView(MODELSYS.DefaultBlackTexture);
            } else {
                views[5] = GraphView(graph);
            }
        }
        // Slot 6 always gets the RGB-to-max-brightness view, sampled with clamp addressing and
        // linear filtering.
        views[6] = Graphics_D3D11_RGBToMaxBrightnessView();
        Graphics_D3D11_DeviceState_SetTextureAddressUVW(
            D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 6);
        Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 6);
    }
    // Slot 7 holds the second diffuse layer, bound only when there is more than one layer.
    if (m->DiffuseTextureCount > 1) BindTexture(views, 7, TextureAt(model, m->DiffuseLayers[1].TextureIndex));
    // Slots 8 to 10 follow shadow-map slots 0 to 2, and handles at or below 0 are skipped. A
    // handle that does not resolve still gets its sampler set but a null view.
    for (int i = 0; i < 3; i++) {
        const int handle = GRAPHICS.ShadowMapSlot[i];
        if (handle <= 0) continue;
        SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0);
        views[8 + i] = map ? D3D11_ShadowMapRecord(map)->SRV : nullptr;
        Graphics_D3D11_DeviceState_SetTextureAddressUVW(
            D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 8 + i);
        Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + i);
    }
    // A count of 11 covers slots 0 to 10. A user texture in a higher slot extends it; for example,
    // slot 13 raises the count to 14.
    int count = 11;
    if (MODELSYS.UseUserShader) {
        for (int i = 0; i < kSlots; i++) {
            const int handle = GRAPHICS.ShaderTexture[i];
            ID3D11ShaderResourceView *view = nullptr;
            // Each handle is tried as a graph first, then as a shadow map. If it is neither, the
            // slot keeps its standard view; otherwise the user view overwrites it.
            if (Graphics_GetGraphData(handle, 0))
                view = GraphView(handle);
            else if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0))
                view = D3D11_ShadowMapRecord(map)->SRV;
            else
                continue;
            views[i] = view;
            Graphics_D3D11_DeviceState_SetTextureAddressUVW(
                (D3D11_TEXTURE_ADDRESS_MODE)GRAPHICS.TexAddressU[i],
                (D3D11_TEXTURE_ADDRESS_MODE)GRAPHICS.TexAddressV[i],
                (D3D11_TEXTURE_ADDRESS_MODE)GRAPHICS.TexAddressW[i], i);
            // User textures take their filter from GRAPHICS.DrawMode, not from any per-texture
            // mode.
            Graphics_D3D11_DeviceState_SetSamplerFilter(FilterOf(GRAPHICS.DrawMode), i);
            if (i + 1 > count) count = i + 1;
        }
    }
    // All views from slot 0 up to count are sent at once, and slots never filled go as null.
    return Graphics_D3D11_DeviceState_SetPSShaderResources(0, count, views);
}
