// Each draw pays three comparisons when nothing changed: every setter skips
// equal values, and a change empties the vertex batch first, so vertices
// already queued are drawn with the state they were queued under.
#include "d3d9/d3d9_draw_setting.h"

#include <cstring>

#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_shader_constants.h"
#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"

// This is the one record that every setter here and Apply read and write.
D3D9_DRAW_SETTING D3D9DRAW;

namespace {

// The common start of the setters: true when the value must be stored.
bool Differs(bool equal) {
    // The flush runs here, before the caller writes the new value; a setter that stored first
    // would draw the pending batch with the new state. Deferred model draws are emptied as well.
    if (D3D9DRAW.ForceFlag) return true;
    if (equal) return false;
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    return true;
}

D3DCOLORVALUE Color(const COLOR_F &c) {
    return {c.r, c.g, c.b, c.a};
}

} // namespace

int Graphics_D3D9_DrawSetting_SetTexture(IDirect3DTexture9 *texture) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!Differs(D3D9DRAW.Texture == texture)) return 0;
    // RecipeDirty is set only when the texture appears or disappears; swapping one texture for
    // another sets TextureChanged alone.
    if ((D3D9DRAW.Texture == nullptr) != (texture == nullptr)) D3D9DRAW.RecipeDirty = 1;
    D3D9DRAW.Texture = texture;
    D3D9DRAW.TextureChanged = 1;
    D3D9DRAW.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawSetting_SetBlendTexture(IDirect3DTexture9 *texture, int width, int height) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!Differs(D3D9DRAW.BlendTexture == texture)) return 0;
    if ((D3D9DRAW.BlendTexture == nullptr) != (texture == nullptr)) D3D9DRAW.RecipeDirty = 1;
    D3D9DRAW.BlendTexture = texture;
    // Clearing the texture keeps the last size; a zero side gives an inverse of 0 instead of a
    // division by zero.
    if (texture) {
        D3D9DRAW.BlendTextureWidth = (float)width;
        D3D9DRAW.BlendTextureHeight = (float)height;
        D3D9DRAW.InvBlendTextureWidth = width != 0 ? 1.0f / (float)width : 0.0f;
        D3D9DRAW.InvBlendTextureHeight = height != 0 ? 1.0f / (float)height : 0.0f;
    }
    D3D9DRAW.TextureChanged = 1;
    D3D9DRAW.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawSetting_SetBlendType(int type, const int *params) {
    if (!Direct3DDevice9_IsValid()) return -1;
    D3D9_DRAW_SETTING &d = D3D9DRAW;
    // Type 2 compares no parameter, type 0 one and type 1 two; null params never compare equal for
    // types 0 and 1. Other types are stored without comparing.
    if (type == 0 || type == 1 || type == 2) {
        const bool equal =
            d.BlendGraphType == type && (type == 2 || (params && d.BlendGraphParam[0] == params[0] &&
                                                       (type == 0 || d.BlendGraphParam[1] == params[1])));
        if (!Differs(equal)) return 0;
    }
    d.BlendGraphType = type;
    // Only the parameters the type compares are stored.
    if (params && (type == 0 || type == 1)) d.BlendGraphParam[0] = params[0];
    if (params && type == 1) d.BlendGraphParam[1] = params[1];
    d.RecipeDirty = 1;
    d.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawSetting_SetAlphaTestParam(int mode, int ref) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!Differs(D3D9DRAW.AlphaTestMode == mode && D3D9DRAW.AlphaTestRef == ref)) return 0;
    D3D9DRAW.AlphaTestMode = mode;
    D3D9DRAW.AlphaTestRef = ref;
    D3D9DRAW.SettingsChanged = 1;
    D3D9DRAW.RecipeDirty = 1;
    return 0;
}

int Graphics_D3D9_DrawSetting_SetBlendMode(int blendMode, int alphaTestFlag, int alphaChannelFlag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!Differs(D3D9DRAW.BlendMode == blendMode && D3D9DRAW.AlphaTestFlag == alphaTestFlag &&
                 D3D9DRAW.AlphaChannelFlag == alphaChannelFlag))
        return 0;
    D3D9DRAW.BlendMode = blendMode;
    D3D9DRAW.AlphaTestFlag = alphaTestFlag;
    D3D9DRAW.AlphaChannelFlag = alphaChannelFlag;
    D3D9DRAW.SettingsChanged = 1;
    D3D9DRAW.RecipeDirty = 1;
    return 0;
}

// This is shared by the three flag setters below; any change marks the recipe dirty.
static int SetRecipeFlag(int *field, int flag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!Differs(*field == flag)) return 0;
    *field = flag;
    D3D9DRAW.SettingsChanged = 1;
    D3D9DRAW.RecipeDirty = 1;
    return 0;
}

int Graphics_D3D9_DrawSetting_SetBlendGraphVariant(int flag) {
    return SetRecipeFlag(&D3D9DRAW.BlendGraphVariant, flag);
}
int Graphics_D3D9_DrawSetting_SetUseDiffuseAlpha(int flag) {
    return SetRecipeFlag(&D3D9DRAW.UseDiffuseAlpha, flag);
}
int Graphics_D3D9_DrawSetting_SetUseDiffuseRGB(int flag) {
    return SetRecipeFlag(&D3D9DRAW.UseDiffuseRGB, flag);
}

int Graphics_D3D9_DrawSetting_Apply(unsigned int flags) {
    D3D9_DRAW_SETTING &d = D3D9DRAW;
    D3D9_DEVICE_STATE &c = D3D9STATE;
    const bool device = Direct3DDevice9_IsValid() != 0;
    // Both changed flags clear first, so a setter called below that sets SettingsChanged again
    // makes the next draw apply once more.
    d.SettingsChanged = 0;
    GRAPHICS.DrawSettingChanged = 0;
    const bool useShaders = GRAPHICS.UseShaders != 0;

    // Without a user shader, the library's shaders are reset and the recorded buffer bindings are
    // forgotten.
    if (!(flags & D3D9_DRAWFLAG_USERSHADER)) {
        Graphics_D3D9_DeviceState_ResetVertexShader(1);
        Graphics_D3D9_DeviceState_ResetPixelShader(1);
        // The library's shaders read the library's registers only: a user
        // draw's set would otherwise still own the ones it wrote.
        if (device) Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1u);
        // The next buffer draw sets them again.
        if (device && (c.VertexBuffer || c.VertexStride || c.IndexBuffer || d.ForceFlag)) {
            c.VertexBuffer = nullptr;
            c.VertexStride = 0;
            c.IndexBuffer = nullptr;
        }
    }

    // Lighting runs only when the draw asks for it and the front end has not disabled it; a
    // pending light change refreshes the whole hardware light state, otherwise lighting is only
    // switched on if it is off.
    if ((flags & D3D9_DRAWFLAG_LIGHTING) && !GRAPHICS.Light.LightingDisabled) {
        if (GRAPHICS.Light.ChangeFlag)
            Graphics_Light_RefreshHardware();
        else if (!c.Lighting)
            Graphics_D3D9_DeviceState_SetLighting(1);
        // The material goes to the device only after a change, and its flag clears first.
        if (GRAPHICS.MaterialChanged) {
            GRAPHICS.MaterialChanged = 0;
            D3DMATERIAL9 m;
            m.Diffuse = Color(GRAPHICS.Material.Diffuse);
            m.Ambient = Color(GRAPHICS.Material.Ambient);
            m.Specular = Color(GRAPHICS.Material.Specular);
            m.Emissive = Color(GRAPHICS.Material.Emissive);
            m.Power = GRAPHICS.Material.Power;
            Graphics_D3D9_DeviceState_SetMaterial(&m);
        }
        // Lit draws take their diffuse and specular colours from the vertices.
        if (c.UseVertexDiffuseColor != 1) Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(1);
        if (c.UseVertexSpecularColor != 1) Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(1);
    } else if (c.Lighting) {
        Graphics_D3D9_DeviceState_SetLighting(0);
    }

    const int specular = (flags & D3D9_DRAWFLAG_SPECULAR) ? 1 : 0;
    if (c.SpecularEnable != specular) Graphics_D3D9_DeviceState_SetSpecularEnable(specular);

    const bool is3D = (flags & D3D9_DRAWFLAG_3D) != 0;
    // 2D and 3D draws each have their own Z settings.
    const int zEnable = is3D ? GRAPHICS.EnableZBufferFlag3D : GRAPHICS.EnableZBufferFlag2D;
    // With Z on, all four values are sent each time; with it off, the Z test stops, and Z writing
    // stops for 2D draws only.
    if (zEnable) {
        Graphics_D3D9_DeviceState_SetZEnable(zEnable);
        Graphics_D3D9_DeviceState_SetZWriteEnable(is3D ? GRAPHICS.WriteZBufferFlag3D
                                                       : GRAPHICS.WriteZBufferFlag2D);
        Graphics_D3D9_DeviceState_SetZFunc(is3D ? GRAPHICS.ZBufferCmpType3D : GRAPHICS.ZBufferCmpType2D);
        Graphics_D3D9_DeviceState_SetDepthBias(is3D ? GRAPHICS.ZBias3D : GRAPHICS.ZBias2D);
    } else {
        if (c.ZEnable) Graphics_D3D9_DeviceState_SetZEnable(0);
        if (!is3D && c.ZWriteEnable) Graphics_D3D9_DeviceState_SetZWriteEnable(0);
    }

    // Fill mode and fog go out on every application; fog stays off unless the draw asks for it.
    Graphics_D3D9_DeviceState_SetFillMode(GRAPHICS.FillMode);
    Graphics_D3D9_DeviceState_SetFogEnable((flags & D3D9_DRAWFLAG_FOG) ? GRAPHICS.FogEnable : 0);

    // The library's pixel shaders apply no fog: a fogged 3D draw takes the
    // fixed-function recipe, as a specular one does.
    const bool fixedNeeded = is3D && (specular || ((flags & D3D9_DRAWFLAG_FOG) && GRAPHICS.FogEnable));
    // An OWNBLEND draw skips the blend choice; only the shader-or-fixed choice below is kept in
    // step.
    if (!(flags & D3D9_DRAWFLAG_OWNBLEND)) {
        int alphaChannel = 0, alphaTest = 0;
        // The texture's alpha counts only for textured translucent draws whose graph has an alpha
        // channel or an alpha test.
        if ((flags & D3D9_DRAWFLAG_TEXTURED) && (flags & D3D9_DRAWFLAG_TRANS) &&
            (flags & (D3D9_DRAWFLAG_GRAPH_ALPHACH | D3D9_DRAWFLAG_GRAPH_ALPHATEST))) {
            // Any blend mode but 0 and 8, or a non-integer position at DrawMode 1, blends by the
            // alpha channel with no test: a graph with only the alpha-test flag, drawn at a float
            // position in DrawMode 1, gets alphaChannel 1 and alphaTest 0.
            if ((GRAPHICS.BlendMode != 0 && GRAPHICS.BlendMode != 8) ||
                (!(flags & D3D9_DRAWFLAG_INTPOS) && GRAPHICS.DrawMode == 1)) {
                alphaChannel = 1;
            } else {
                alphaTest = (flags & D3D9_DRAWFLAG_GRAPH_ALPHATEST) ? 1 : 0;
                alphaChannel = (flags & D3D9_DRAWFLAG_GRAPH_ALPHACH) ? 1 : 0;
            }
        }
        // DrawBright with any of its low 24 bits clear needs the vertex colour: 0xFF8080 gives rgb
        // 1, while 0xFFFFFF leaves it to the DIFFUSE flag.
        int rgb = (flags & D3D9_DRAWFLAG_DIFFUSE) || (GRAPHICS.DrawBright & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
        // Any blend mode other than 0 needs vertex alpha as well.
        int alpha = (flags & D3D9_DRAWFLAG_VERTEXALPHA) || GRAPHICS.BlendMode != 0 ? 1 : 0;
        // A draw that needs no vertex colour has white vertices (alpha 255
        // without a blend mode), which a recipe that multiplies by them draws
        // exactly as the plain one. While vertices are pending the recipe in
        // use stays: text whose edge and body differ only in colour would
        // otherwise empty the batch at every glyph.
        if (D3D9BATCH.Count > 0 && !d.ForceFlag) {
            if (!rgb && d.UseDiffuseRGB == 1) rgb = 1;
            if (!alpha && d.UseDiffuseAlpha == 1) alpha = 1;
        }
        // These setters run before the recipe test below, which reads the RecipeDirty they set;
        // each one is called only on a difference.
        if (d.UseDiffuseRGB != rgb) Graphics_D3D9_DrawSetting_SetUseDiffuseRGB(rgb);
        if (d.UseDiffuseAlpha != alpha) Graphics_D3D9_DrawSetting_SetUseDiffuseAlpha(alpha);
        // A draw through here always uses variant 0.
        if (d.BlendGraphVariant != 0) Graphics_D3D9_DrawSetting_SetBlendGraphVariant(0);
        if (d.BlendMode != GRAPHICS.BlendMode || d.AlphaTestFlag != alphaTest ||
            d.AlphaChannelFlag != alphaChannel)
            Graphics_D3D9_DrawSetting_SetBlendMode(GRAPHICS.BlendMode, alphaTest, alphaChannel);
        if (d.AlphaTestMode != GRAPHICS.AlphaTestMode || d.AlphaTestRef != GRAPHICS.AlphaTestParam)
            Graphics_D3D9_DrawSetting_SetAlphaTestParam(GRAPHICS.AlphaTestMode, GRAPHICS.AlphaTestParam);
        // The last argument is 0 when the fixed-function recipe is needed.
        if (d.RecipeDirty || d.TextureChanged)
            Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, fixedNeeded ? 0 : 1);
        else if (useShaders) {
            // With nothing dirty and shaders in use, the recipe is re-applied only when
            // PixelShaderKeep and fixedNeeded are both set or both clear.
            if (!c.PixelShaderKeep && !fixedNeeded)
                Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 1);
            else if (c.PixelShaderKeep && fixedNeeded)
                Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
        }
    } else if (useShaders) {
        // This is the same check as above, for draws that set their own blend.
        if (!c.PixelShaderKeep && !fixedNeeded)
            Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 1);
        else if (c.PixelShaderKeep && fixedNeeded)
            Graphics_D3D9_DeviceState_ApplyBlendRecipe(nullptr, 0, 1, 0);
    }

    const int shade = (flags & D3D9_DRAWFLAG_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
    if (c.ShadeMode != shade) Graphics_D3D9_DeviceState_SetShadeMode(shade);
    // Filter and anisotropy go out on every application.
    Graphics_D3D9_DeviceState_SetFilterMode(GRAPHICS.DrawMode);
    Graphics_D3D9_DeviceState_SetMaxAnisotropy(GRAPHICS.MaxAnisotropy, -1);

    if (flags & D3D9_DRAWFLAG_CULL) {
        Graphics_D3D9_DeviceState_SetCullMode(GRAPHICS.CullMode);
    } else if (c.CullMode != 0 && device) {
        // Culling goes off straight through the render state rather than through a setter, so the
        // batch is emptied by hand first unless forced; SettingsChanged makes the next draw apply
        // again.
        if (!d.ForceFlag) Graphics_Hardware_FlushVertexBatch(0);
        Direct3DDevice9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        c.CullMode = 0;
        d.SettingsChanged = 1;
    }

    // The texture transform is sent once after the front end clears its applied flag, which is
    // then set.
    if (!GRAPHICS.TextureTransformApplied) {
        Graphics_D3D9_DeviceState_SetTextureTransform(GRAPHICS.TextureTransformEnable,
                                                      &GRAPHICS.TextureTransformMatrix, -1);
        GRAPHICS.TextureTransformApplied = 1;
        d.SettingsChanged = 1;
    }

    // With the address flag, all eight samplers follow the front end; without it, the first four
    // go to clamp on U, V and W, and samplers 4 to 7 stay as they were.
    if (flags & D3D9_DRAWFLAG_ADDRESS) {
        for (int i = 0; i < 8; i++) {
            if (c.Sampler[i].AddressU != GRAPHICS.TexAddressU[i])
                Graphics_D3D9_DeviceState_SetTextureAddressU(GRAPHICS.TexAddressU[i], i);
            if (c.Sampler[i].AddressV != GRAPHICS.TexAddressV[i])
                Graphics_D3D9_DeviceState_SetTextureAddressV(GRAPHICS.TexAddressV[i], i);
        }
    } else {
        for (int i = 0; i < 4; i++)
            if (c.Sampler[i].AddressU != D3DTADDRESS_CLAMP || c.Sampler[i].AddressV != D3DTADDRESS_CLAMP)
                Graphics_D3D9_DeviceState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                               D3DTADDRESS_CLAMP, i);
    }

    // The flags are kept so callers can tell a draw with other flags from the last one.
    d.LastDrawFlags = flags;
    return 0;
}
