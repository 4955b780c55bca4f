// The per-mesh render state of Direct3D 9 model drawing: the device
// material, culling, blending and alpha test of a mesh and of its outline,
// the increments of the model shader keys, and the textures of the model
// shaders or the texture stages that combine them on the fixed-function
// pipeline.
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "derav/shader.h"
#include "graphics/graphics.h"
#include "d3d9/d3d9_model_entry.h"

namespace {

// The Direct3D stage argument constants, as the int16_t the stage fields take.
enum : int16_t {
    kDiffuse = D3DTA_DIFFUSE,
    kCurrent = D3DTA_CURRENT,
    kTexture = D3DTA_TEXTURE,
    kFactor = D3DTA_TFACTOR,
    kSpecular = D3DTA_SPECULAR,
    kTemp = D3DTA_TEMP,
};

// Minification, magnification and mip filters by a texture's filter mode.
const int kFilterTable[3][3] = {
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};

void SetFilters(int sampler, int row) {
    // A filter mode outside 0-2 falls back to row 1 (linear).
    if (row < 0 || row > 2) row = 1;
    // The setter takes the sampler-state numbers themselves.
    Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MINFILTER, kFilterTable[row][0]);
    Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MAGFILTER, kFilterTable[row][1]);
    Graphics_D3D9_DeviceState_SetSamplerFilter(sampler, D3DSAMP_MIPFILTER, kFilterTable[row][2]);
}

int EffectiveBlendMode(const MODEL_MESH *mesh) {
    // An override of -1 means the material's own value is used.
    return mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : mesh->Material->BlendMode;
}
int EffectiveBlendParam(const MODEL_MESH *mesh) {
    return mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : mesh->Material->BlendParam;
}

// Whether lists may take the shader path: the device uses shaders and the
// model shader code is there.
bool ModelShadersInUse() {
    // Every key is -1, so no stage is touched. The call only answers whether the model shaders
    // could be set.
    return GRAPHICS.UseShaders && MDL_D3D9_ShaderSetup(-1, -1, -1, -1) != 0;
}

bool IsToon(const MODEL_MESH *mesh) {
    const int type = mesh->Material->BaseData->Type;
    return type == 1 || type == 2;
}

// The blend factors of a mode; modes without a row of their own draw
// without blending rather than with whatever the device last had.
void WriteBlend(D3D9_BLEND_INFO *info, int mode, bool premultiplied, bool outline) {
    // Starts from enabled source-alpha / inverse-source-alpha blending. Premultiplied models swap
    // in ONE as the source for modes 1 and 2, except on outlines. Modes 4 and 11 multiply the
    // target by the source colour. Mode 14 on an outline returns before writing, leaving info as
    // the mesh pass left it.
    int enable = 1, src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA;
    switch (mode) {
    case 1:
        src = premultiplied && !outline ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
        break;
    case 2:
        src = premultiplied && !outline ? D3DBLEND_ONE : D3DBLEND_SRCALPHA, dest = D3DBLEND_ONE;
        break;
    case 4:
    case 11:
        src = D3DBLEND_ZERO, dest = D3DBLEND_SRCCOLOR;
        break;
    case 10:
        break;
    case 14:
        if (outline) return;
        src = D3DBLEND_ONE, dest = D3DBLEND_ZERO;
        break;
    default:
        // Unlisted modes turn blending off but copy the device's current factors and operation
        // into info.
        enable = 0, src = D3D9STATE.SrcBlend, dest = D3D9STATE.DestBlend;
        info->AlphaBlendEnable = 0, info->SrcBlend = src, info->DestBlend = dest,
        info->BlendOp = D3D9STATE.BlendOp;
        return;
    }
    info->AlphaBlendEnable = enable, info->SrcBlend = src, info->DestBlend = dest,
    info->BlendOp = D3DBLENDOP_ADD;
}

DWORD TextureFactor(const MODEL_MESH *mesh) {
    // The factor's alpha is blend parameter × opacity rate, with the colour white. For example,
    // 255 × 0.5 gives 127, so 0x7FFFFFFF. Full opacity (255 × 1) gives 0xFFFFFFFF, for which
    // CloseStages adds no opacity stage.
    const int n = (int)((float)EffectiveBlendParam(mesh) * mesh->OpacityRate);
    return ((DWORD)(n & 0xFF) << 24) | 0x00FFFFFF;
}

const MODEL_TEXTURE *TextureAt(const MODEL_HANDLE_DATA *model, int index) {
    // An index out of range gives null, and BindModelTexture returns graph 0 for null.
    if (index < 0 || index >= model->BaseData->TextureCount) return nullptr;
    return &model->Textures[index];
}

// The order of precedence is the user graph, then the texture's own graph, then the base's
// alternate graph, then the base graph.
int GraphOf(const MODEL_TEXTURE *t) {
    if (t->UseUserGraph) return t->UserGraph;
    if (t->UseOwnGraph) return t->OwnGraph;
    if (t->BaseData->UseAltGraph) return t->BaseData->AltGraph;
    return t->BaseData->Graph;
}

// Placeholder textures are skipped here. A placeholder base gives white for multiply (blend 2) and
// black otherwise, and for multiply or add these leave the lit colour unchanged.
int SphereGraphOf(const MODEL_TEXTURE *t, const MODEL_MATERIAL *m) {
    if (t->UseUserGraph) return t->UserGraph;
    if (t->UseOwnGraph && !t->OwnGraphIsPlaceholder) return t->OwnGraph;
    if (t->BaseData->UseAltGraph) return t->BaseData->AltGraph;
    if (t->BaseData->IsPlaceholder)
        return m->SphereMapBlend == 2 ? MODELSYS.DefaultWhiteTexture : MODELSYS.DefaultBlackTexture;
    return t->BaseData->Graph;
}

void EnsureDefaultTextures() {
    // A negative white-texture handle means the default textures have not been made yet.
    if (MODELSYS.DefaultWhiteTexture >= 0) return;
    MDL_CreateDefaultTextures();
    Graphics_D3D9_BeginScene();
}

int Builtin(int index) {
    // Negative ramp indices pick a built-in texture.
    const int graph = MDL_GetBuiltinTexture(index);
    Graphics_D3D9_BeginScene();
    return graph;
}

void *Handle(int graph) {
    // Graph 0 and negative graphs become a null texture.
    return (void *)(intptr_t)(graph > 0 ? graph : 0);
}

// A model texture on sampler s with its own address modes and filters.
int BindModelTexture(const MODEL_TEXTURE *t, int sampler, bool clamp) {
    // Ramps use clamp on every axis. Other textures use their own U and V modes, with W always
    // clamped.
    if (!t) return 0;
    if (clamp)
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                       D3DTADDRESS_CLAMP, sampler);
    else
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(t->AddressU, t->AddressV, D3DTADDRESS_CLAMP, sampler);
    SetFilters(sampler, t->FilterMode);
    return GraphOf(t);
}

void Stage(D3D9_BLEND_TEXTURE_ENTRY &e, int texture, int coord, int16_t c1, int16_t c2, int16_t cop,
           int16_t a1, int16_t a2, int16_t aop) {
    e.Texture = Handle(texture);
    e.Stage.TexCoordIndex = coord;
    e.Stage.ResultTemp = 0;
    e.Stage.ColorArg1 = c1, e.Stage.ColorArg2 = c2, e.Stage.ColorOp = cop;
    e.Stage.AlphaArg1 = a1, e.Stage.AlphaArg2 = a2, e.Stage.AlphaOp = aop;
}

// A stage over the current colour: the texture by op, the alpha kept.
void OverCurrent(D3D9_BLEND_TEXTURE_ENTRY &e, int texture, int coord, int16_t op) {
    Stage(e, texture, coord, kTexture, kCurrent, op, kCurrent, kCurrent, D3DTOP_SELECTARG1);
}

// The opacity stage (below full opacity) and the end entry; c the next
// free entry. Returns the stage count.
int CloseStages(D3D9_BLEND_INFO *info, const MODEL_MESH *mesh, int c) {
    // ResultTemp is cleared at c, since the entry may be closed here even if an earlier stage left
    // it set.
    info->Entry[c].Stage.ResultTemp = 0;
    if (info->TextureFactor != 0xFFFFFFFF) {
        D3D9_BLEND_TEXTURE_ENTRY &e = info->Entry[c];
        if (EffectiveBlendMode(mesh) == 11)
            // A fading multiply goes toward the white of the factor.
            Stage(e, 0, 0, kCurrent, kFactor, D3DTOP_BLENDFACTORALPHA, kCurrent, kDiffuse, D3DTOP_SELECTARG1);
        else
            Stage(e, 0, 0, kCurrent, kDiffuse, D3DTOP_SELECTARG1, kCurrent, kFactor, D3DTOP_MODULATE);
        c++;
    }
    // The closing DISABLE entry counts in the result. An opaque mesh with one stage returns 2.
    Stage(info->Entry[c], 0, 0, kTexture, kDiffuse, D3DTOP_DISABLE, kTexture, kDiffuse, D3DTOP_DISABLE);
    return c + 1;
}

// When scaled, starts from the frame's texture matrix (or the identity) and scales its diagonal,
// forcing the transform on. For example, ScaleU 2 doubles m[0][0]. Stages 0 to 3 all get the same
// matrix.
void TextureTransforms(const MODEL_MESH *mesh, bool scaled, float su, float sv) {
    const MODEL_FRAME *frame = mesh->Frame;
    MATRIX m;
    int use = frame->UseTextureMatrix;
    if (scaled) {
        if (frame->UseTextureMatrix)
            m = frame->TextureMatrix;
        else
            CreateIdentityMatrix(&m);
        m.m[0][0] *= su, m.m[1][1] *= sv;
        use = 1;
    } else {
        m = frame->TextureMatrix;
    }
    for (int stage = 0; stage < 4; stage++)
        Graphics_SetTextureTransformDirect(stage, &m, use);
}

void FixedFunctionStages(D3D9_BLEND_INFO *info, MODEL_MESH *mesh) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODEL_HANDLE_DATA *model = mesh->Frame->Model;
    const int type = m->BaseData->Type;
    // Stage 0 is the first diffuse layer, or the default white, times the vertex diffuse. Non-toon
    // types may add a second layer. Toon types add the sphere map (type 2), the diffuse ramp, and
    // then either the specular colour (type 2) or an added specular ramp (type 1).
    const MODEL_TEXTURE *layer0 =
        m->DiffuseTextureCount > 0 ? TextureAt(model, m->DiffuseLayers[0].TextureIndex) : nullptr;
    const bool scaled =
        layer0 && (std::fabs(layer0->ScaleU - 1.0f) > 1e-4f || std::fabs(layer0->ScaleV - 1.0f) > 1e-4f);
    TextureTransforms(mesh, scaled, layer0 ? layer0->ScaleU : 1.0f, layer0 ? layer0->ScaleV : 1.0f);

    const int diffuse0 = layer0 ? BindModelTexture(layer0, 0, false) : MODELSYS.DefaultWhiteTexture;
    Stage(info->Entry[0], diffuse0, 0, kTexture, kDiffuse, D3DTOP_MODULATE, kTexture, kDiffuse,
          D3DTOP_MODULATE);
    int c = 1;
    if (type != 1 && type != 2) {
        if (m->DiffuseTextureCount >= 2) {
            const MODEL_TEXTURE *layer1 = TextureAt(model, m->DiffuseLayers[1].TextureIndex);
            int16_t op;
            // Blend types 1 to 3 give add, modulate and modulate 2x. Any other type blends by the
            // texture's alpha. The layer reads coordinate set 1.
            switch (m->DiffuseLayers[1].BlendType) {
            case 1:
                op = D3DTOP_ADD;
                break;
            case 2:
                op = D3DTOP_MODULATE;
                break;
            case 3:
                op = D3DTOP_MODULATE2X;
                break;
            default:
                op = D3DTOP_BLENDTEXTUREALPHA;
                break;
            }
            OverCurrent(info->Entry[1], BindModelTexture(layer1, 1, false), 1, op);
            c = 2;
        }
        info->TextureNum = CloseStages(info, mesh, c);
        return;
    }
    // Sphere blend 3 gets no stage. The sphere is sampled clamped on sampler 1 through coordinate
    // set 2.
    if (type == 2 && m->SphereMapTexture >= 0 && m->SphereMapBlend != 3) {
        const MODEL_TEXTURE *t = TextureAt(model, m->SphereMapTexture);
        int graph = 0;
        if (t) {
            Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                           D3DTADDRESS_CLAMP, 1);
            SetFilters(1, t->FilterMode);
            graph = SphereGraphOf(t, m);
        }
        // Other blends than add and multiply show the sphere as it is.
        OverCurrent(info->Entry[1], graph, 2,
                    m->SphereMapBlend == 1   ? D3DTOP_ADD
                    : m->SphereMapBlend == 2 ? D3DTOP_MODULATE
                                             : D3DTOP_SELECTARG2);
        c = 2;
    }
    // The diffuse ramp, by the brightness in set 1, multiplies the lit hue
    // of the vertex colour. Blending by the ramp's alpha instead would show
    // the ramp alone wherever it is opaque (the built-in ramps are), the
    // material's colour lost.
    {
        int graph;
        // A negative index takes a built-in ramp. A model ramp is bound clamped to the sampler of
        // its own stage.
        if (m->ToonDiffuseRampTexture < 0)
            graph = Builtin(m->ToonDiffuseRampTexture);
        else
            graph = BindModelTexture(TextureAt(model, m->ToonDiffuseRampTexture), c, true);
        OverCurrent(info->Entry[c], graph, 1, D3DTOP_MODULATE);
        c++;
    }
    if (type == 2) {
        // The vertex specular colour, which the software lighting writes, is added. The stage
        // reads no texture.
        Stage(info->Entry[c], 0, -1, kSpecular, kCurrent, D3DTOP_ADD, kCurrent, kCurrent, D3DTOP_SELECTARG1);
        c++;
    } else if (m->ToonSpecularRampBlend == 1) {
        // The specular ramp, by the specular brightness in set 2, adds the
        // vertex specular colour. Other blends add no specular ramp: blended
        // by an opaque ramp's alpha it would replace the lit colour.
        int graph;
        // Without a temp register, a model ramp is not bound (graph 0), while a built-in one still
        // is.
        if (m->ToonSpecularRampTexture < 0 || !D3D9INFO.TempRegister)
            graph = m->ToonSpecularRampTexture < 0 ? Builtin(m->ToonSpecularRampTexture) : 0;
        else
            graph = BindModelTexture(TextureAt(model, m->ToonSpecularRampTexture), c, true);
        if (!D3D9INFO.TempRegister) {
            OverCurrent(info->Entry[c], graph, 2, D3DTOP_ADD);
            c++;
        } else {
            // With a temp register, the lit colour goes into the temp register. The next stage
            // forms ramp × vertex specular, and the one after adds the two.
            info->Entry[c - 1].Stage.ResultTemp = 1;
            Stage(info->Entry[c], graph, 2, kTexture, kSpecular, D3DTOP_MODULATE, kCurrent, kCurrent,
                  D3DTOP_SELECTARG1);
            Stage(info->Entry[c + 1], 0, 0, kTemp, kCurrent, D3DTOP_ADD, kTemp, kCurrent, D3DTOP_SELECTARG1);
            c += 2;
        }
    }
    info->TextureNum = CloseStages(info, mesh, c);
}

// The user's textures for the user's shaders, over the model's own: any of
// the sixteen stages the program gave a texture, each with the program's
// address modes and the filters of its draw mode.
void UserStages(D3D9_BLEND_INFO *info) {
    // highest tracks the last stage given a user texture.
    int highest = -1;
    for (int i = 0; i < 16; i++) {
        D3D9_BLEND_TEXTURE_ENTRY &e = info->Entry[i];
        const int handle = GRAPHICS.ShaderTexture[i];
        if (handle == 0) {
            // Stages past the model's count are cleared. Empty user stages within the count keep
            // the model's textures.
            if (i >= info->TextureNum) e.Texture = nullptr, e.Stage.TexCoordIndex = 0, e.Stage.ResultTemp = 0;
            continue;
        }
        e.Texture = Handle(handle);
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(GRAPHICS.TexAddressU[i], GRAPHICS.TexAddressV[i],
                                                       GRAPHICS.TexAddressW[i], i);
        SetFilters(i, GRAPHICS.DrawMode);
        highest = i;
    }
    // Raises the count only for a user texture above stage 0. For example, stage 12 with a count
    // of 11 gives 13.
    if (highest > 0 && highest >= info->TextureNum) info->TextureNum = highest + 1;
}

// The textures of the model shaders, one stage each: 0 diffuse, 1 normal
// map, 2 specular map, 3 and 4 the toon ramps, 5 the sphere map, 7 the
// second diffuse layer, 8 to 10 the shadow maps in use; the coordinate
// transform in c88-c89 and the outline colour and width in the pixel
// constants c6-c7.
void ShaderStages(D3D9_BLEND_INFO *info, MODEL_MESH *mesh) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODEL_FRAME *frame = mesh->Frame;
    const MODEL_HANDLE_DATA *model = frame->Model;
    const int type = m->BaseData->Type;
    const MODEL_TEXTURE *layer0 =
        m->DiffuseTextureCount > 0 ? TextureAt(model, m->DiffuseLayers[0].TextureIndex) : nullptr;
    const bool scaled =
        layer0 && (std::fabs(layer0->ScaleU - 1.0f) > 1e-4f || std::fabs(layer0->ScaleV - 1.0f) > 1e-4f);
    // The first two columns of the texture matrix are stored as two rows of four, the identity
    // when unused. Scaling multiplies the diagonal, as on the fixed-function path.
    float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    if (frame->UseTextureMatrix || scaled) {
        const MATRIX &t = frame->TextureMatrix;
        for (int r = 0; r < 2; r++)
            for (int k = 0; k < 4; k++)
                rows[r][k] = t.m[k][r];
        if (scaled) rows[0][0] *= layer0->ScaleU, rows[1][1] *= layer0->ScaleV;
    }
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 2, 88, rows[0], 2, 1);

    // Each of the twelve entries starts with no texture and coordinate set i.
    for (int i = 0; i < 12; i++)
        info->Entry[i].Texture = nullptr, info->Entry[i].Stage.TexCoordIndex = i,
        info->Entry[i].Stage.ResultTemp = 0;
    info->Entry[0].Texture =
        Handle(layer0 ? BindModelTexture(layer0, 0, false) : MODELSYS.DefaultWhiteTexture);
    info->TextureNum = 1;
    if (m->BaseData->UseNormalMap) {
        info->Entry[1].Texture =
            Handle(BindModelTexture(TextureAt(model, m->BaseData->NormalMapTexture), 1, false));
        info->TextureNum = 2;
    }
    const bool toon = type == 1 || type == 2;
    if (m->SpecularTextureCount != 0) {
        info->Entry[2].Texture =
            Handle(BindModelTexture(TextureAt(model, m->SpecularLayers[0].TextureIndex), 2, false));
        info->TextureNum = 3;
    } else if (toon) {
        // Toon shaders without a specular map read the default white on stage 2.
        info->Entry[2].Texture = Handle(MODELSYS.DefaultWhiteTexture);
    }
    if (toon) {
        info->TextureNum = 5;
        int ramp;
        if (m->ToonDiffuseRampTexture >= 0)
            ramp = BindModelTexture(TextureAt(model, m->ToonDiffuseRampTexture), 3, false);
        else
            ramp = type == 1 ? Builtin(m->ToonDiffuseRampTexture) : MODELSYS.DefaultWhiteTexture;
        info->Entry[3].Texture = Handle(ramp);
        info->Entry[4].Texture =
            Handle(m->ToonSpecularRampTexture >= 0
                       ? BindModelTexture(TextureAt(model, m->ToonSpecularRampTexture), 4, false)
                       : Builtin(m->ToonSpecularRampTexture));
        // The built-in ramps are read by their steps, not between them.
        for (int stage = 3; stage <= 4; stage++) {
            // Model ramps keep the address modes and filters that BindModelTexture gave them.
            if ((stage == 3 ? m->ToonDiffuseRampTexture : m->ToonSpecularRampTexture) >= 0) continue;
            Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                           D3DTADDRESS_CLAMP, stage);
            SetFilters(stage, 0);
        }
        if (m->SphereMapTexture >= 0) {
            info->TextureNum = 6;
            const MODEL_TEXTURE *t = TextureAt(model, m->SphereMapTexture);
            if (t) {
                BindModelTexture(t, 5, false);
                info->Entry[5].Texture = Handle(SphereGraphOf(t, m));
            }
        }
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                       D3DTADDRESS_CLAMP, 6);
        SetFilters(6, 1);
        const float outline[2][4] = {
            {m->OutlineColor[0], m->OutlineColor[1], m->OutlineColor[2], m->OutlineColor[3]},
            {1.0f / m->OutlineWidth, 1.0f / m->OutlineWidth, 1.0f / m->OutlineWidth, 1.0f / m->OutlineWidth}};
        Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 2, 6, outline[0], 2, 1);
    }
    // Stage 7 reads coordinate set 0, not set 7.
    info->Entry[7].Stage.TexCoordIndex = 0;
    if (m->DiffuseTextureCount > 1) {
        info->Entry[7].Texture =
            Handle(BindModelTexture(TextureAt(model, m->DiffuseLayers[1].TextureIndex), 7, false));
        info->TextureNum = 8;
    }
    for (int k = 0; k < 3; k++) {
        D3D9_BLEND_TEXTURE_ENTRY &e = info->Entry[8 + k];
        e.Stage.TexCoordIndex = 0;
        const int map = GRAPHICS.ShadowMapSlot[k];
        // Shadow slots of zero or less leave their stage empty.
        e.Texture = Handle(map > 0 ? map : 0);
        if (map > 0) {
            Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                           D3DTADDRESS_CLAMP, 8 + k);
            SetFilters(8 + k, 1);
        }
    }
    // The count is set to 11 to take in shadow stages 8 to 10, replacing the values set above.
    info->TextureNum = 11;
    if (MODELSYS.UseUserShader) UserStages(info);
}

} // namespace

// Returns false, touching no device state, when the diffuse alpha is not above 1e-7. Otherwise it
// sets the material, cull mode, blend and alpha test in info, the specular and lighting switches,
// and adds the feature increments to the four shader keys.
bool MDL_D3D9_SetupMaterialRenderState(int *vertexKey, int *pixelKey, int *perPixelVertexKey,
                                       int *perPixelPixelKey, D3D9_BLEND_INFO *info, MODEL_MESH *mesh,
                                       int *useSpecular) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODELBASE_MATERIAL *bm = m->BaseData;
    const bool scale = mesh->UseColorScale != 0;
    auto color = [scale](const float *c, const float *s) {
        return scale ? D3DCOLORVALUE{c[0] * s[0], c[1] * s[1], c[2] * s[2], c[3] * s[3]}
                     : D3DCOLORVALUE{c[0], c[1], c[2], c[3]};
    };
    D3DMATERIAL9 material;
    material.Diffuse = color(m->Diffuse, mesh->DiffuseScale);
    material.Ambient = color(m->Ambient, mesh->AmbientScale);
    material.Specular = color(m->Specular, mesh->SpecularScale);
    material.Emissive = color(m->Emissive, mesh->EmissiveScale);
    material.Power = m->Power;
    // Written so that an alpha that is not a number draws nothing either.
    if (!(material.Diffuse.a > 1e-7f)) return false;
    GRAPHICS.MaterialChanged = 1;
    D3D9DRAW.SettingsChanged = 1;
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    // Shadow-map drawing uses cull mode 0 and blend mode 0, which falls to unblended drawing in
    // WriteBlend.
    Graphics_D3D9_DeviceState_SetCullMode(GRAPHICS.ShadowMapDrawFlag ? 0 : mesh->BaseData->CullMode);

    info->SeparateAlphaBlendEnable = 0;
    // -1 marks the separate alpha blend fields as unused.
    info->SrcBlendAlpha = info->DestBlendAlpha = info->BlendOpAlpha = -1;
    info->AlphaTestEnable = m->AlphaTestEnable;
    info->AlphaFunc = m->AlphaTestFunc;
    info->AlphaRef = m->AlphaTestRef;
    info->TextureFactor = TextureFactor(mesh);
    WriteBlend(info, GRAPHICS.ShadowMapDrawFlag ? 0 : EffectiveBlendMode(mesh),
               mesh->Frame->Model->UsePremultipliedAlpha != 0, false);
    info->TextureNum = m->DiffuseTextureCount;

    const bool toon = IsToon(mesh);
    int specular = mesh->BaseData->UseVertexSpecular || material.Specular.r > 1e-5f ||
                   material.Specular.g > 1e-5f || material.Specular.b > 1e-5f;
    const bool shaders = ModelShadersInUse();
    // On the fixed-function path, toon lighting is done in software into the vertex colours.
    // Device specular is therefore off and both vertex colours are on.
    if (!shaders && toon) specular = 0;
    *useSpecular = specular;
    Graphics_D3D9_DeviceState_SetSpecularEnable(specular);
    if (!shaders && toon) {
        Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(1);
        Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(1);
    } else {
        Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(mesh->BaseData->UseVertexDiffuse);
        Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(mesh->BaseData->UseVertexSpecular);
    }
    // Toon materials always turn device lighting off, whichever path draws them.
    if (toon)
        Graphics_D3D9_DeviceState_SetLighting(0);
    else
        SetLightingEnable(GRAPHICS.Light.LightingDisabled == 0);

    // Each feature adds a fixed step to each key. For example, type 1 with ramp blend 2, a
    // specular ramp of blend 1, and specular on adds 1920 + 160 + 80 + 1 = 2161 to pixelKey.
    if (bm->Type == 1) {
        *pixelKey += 1920, *perPixelPixelKey += 161280;
        if (m->ToonDiffuseRampBlend == 2) *pixelKey += 160, *perPixelPixelKey += 1344;
        if (m->ToonSpecularRampBlend == 1 && specular) *pixelKey += 80, *perPixelPixelKey += 672;
    }
    if (bm->Type == 2) {
        *pixelKey += 2880, *perPixelPixelKey += 169344;
        if (m->SphereMapTexture >= 0 && m->SphereMapBlend == 2) *pixelKey += 320, *perPixelPixelKey += 2688;
        if (m->SphereMapTexture >= 0 && m->SphereMapBlend == 1) *pixelKey += 640, *perPixelPixelKey += 5376;
    }
    // Second layer blend type 1 adds 3840 × 2 = 7680 to pixelKey.
    if (bm->DiffuseTextureCount > 1)
        *pixelKey += 3840 * (bm->SecondLayerBlendType + 1),
            *perPixelPixelKey += 16128 * (bm->SecondLayerBlendType + 1);
    if (bm->UseNormalMap)
        *vertexKey += 160, *pixelKey += 20, *perPixelVertexKey += 4, *perPixelPixelKey += 168;
    if (specular) *vertexKey += 1, *pixelKey += 1, *perPixelPixelKey += 1;
    if (m->SpecularTextureCount != 0) *pixelKey += 40, *perPixelPixelKey += 336;
    return true;
}

void MDL_D3D9_SetupMaterialTextureStages(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, int useShaders,
                                         int useSpecular) {
    // The default textures must exist before either path binds them.
    EnsureDefaultTextures();
    const bool toon = IsToon(mesh);
    // As in MDL_D3D9_SetupMaterialRenderState, fixed-function toon drawing keeps device specular
    // off.
    Graphics_D3D9_DeviceState_SetSpecularEnable(!useShaders && toon ? 0 : useSpecular);
    if (useShaders) {
        ShaderStages(info, mesh);
        Graphics_D3D9_DeviceState_SetBlendInfo(info, 1, 1, 1);
        Graphics_D3D9_DeviceState_ResetTextureCoordIndex();
        return;
    }
    FixedFunctionStages(info, mesh);
    // The stage operations are the draw here, even where shaders exist.
    Graphics_D3D9_DeviceState_SetBlendInfo(info, 0, 1, 0);
}

// The material is zero apart from an opaque diffuse in the outline colour. The width goes into
// constant 42, and cull mode 2 is set. Blending follows the mesh's mode, without the premultiplied
// swap. Lighting and specular are turned off.
void MDL_D3D9_SetupOutlineRenderState(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, float outlineWidth) {
    const MODEL_MATERIAL *m = mesh->Material;
    GRAPHICS.MaterialChanged = 1;
    D3D9DRAW.SettingsChanged = 1;
    D3DMATERIAL9 material;
    std::memset(&material, 0, sizeof material);
    material.Diffuse = D3DCOLORVALUE{m->OutlineColor[0], m->OutlineColor[1], m->OutlineColor[2], 1.0f};
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 2, 42, width, 1, 1);
    Graphics_D3D9_DeviceState_SetCullMode(2);
    info->AlphaTestEnable = m->AlphaTestEnable;
    info->AlphaFunc = m->AlphaTestFunc;
    info->AlphaRef = m->AlphaTestRef;
    info->TextureFactor = TextureFactor(mesh);
    WriteBlend(info, EffectiveBlendMode(mesh), false, true);
    info->TextureNum = 1;
    Graphics_D3D9_DeviceState_SetSpecularEnable(0);
    Graphics_D3D9_DeviceState_SetLighting(0);
}

void MDL_D3D9_SetupStageBlendInfo(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, int useShaders) {
    // A plain setup using the default white texture. Shaders get a count of three with white on
    // stage 0, and the fixed-function path gets white × diffuse, closed by CloseStages.
    EnsureDefaultTextures();
    if (useShaders) {
        info->TextureNum = 3;
        info->Entry[0].Texture = Handle(MODELSYS.DefaultWhiteTexture);
        info->Entry[0].Stage.TexCoordIndex = 0;
        Graphics_D3D9_DeviceState_SetBlendInfo(info, 1, 1, 1);
        Graphics_D3D9_DeviceState_ResetTextureCoordIndex();
        return;
    }
    Stage(info->Entry[0], MODELSYS.DefaultWhiteTexture, 0, kTexture, kDiffuse, D3DTOP_MODULATE, kTexture,
          kDiffuse, D3DTOP_MODULATE);
    info->TextureNum = CloseStages(info, mesh, 1);
    Graphics_D3D9_DeviceState_SetBlendInfo(info, 0, 1, 0);
}
