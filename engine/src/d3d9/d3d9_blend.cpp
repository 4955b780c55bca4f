// The choice runs only when the recipe is dirty; a texture change alone is
// one SetTexture, and every render state and stage value is compared with
// the device-state cache before it is sent.
#include "d3d9/d3d9_blend.h"

#include <cstring>

#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_batch.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"

// Rows are chosen by the blend mode, with columns in the order the first comment gives; the code
// reads them as DestBlend, SrcBlend, ColorKind, BlendOp, AlphaBlend and AlphaTestBesideBlend. A -1
// in either blend-factor column leaves that device state as cached, because SendState sends
// nothing for -1. The kind column (0 to 6) picks the recipe's colour treatment. Row 0 is promoted
// to 14 or 1 before use, and row 3 becomes 16 on devices that report BlendOp.
const D3D9_BLEND_MODE_ROW D3D9_BLEND_MODE_TABLE[D3D9_BLEND_MODE_ROWS] = {
    // DESTBLEND, SRCBLEND, kind, BLENDOP, blend, test beside blending
    {-1, -1, 0, 1, 0, 1}, {6, 5, 0, 1, 1, 1},  {2, 5, 0, 1, 1, 1},   {1, 10, 0, 1, 1, 1},
    {3, 1, 0, 1, 1, 0},   {2, 5, 0, 1, 1, 1},  {-1, -1, 0, 1, 0, 1}, {-1, -1, 0, 1, 0, 1},
    {2, 1, 0, 1, 1, 0},   {1, 10, 0, 1, 1, 0}, {6, 5, 2, 1, 1, 1},   {3, 1, 1, 1, 1, 1},
    {6, 5, 3, 1, 1, 1},   {2, 5, 3, 1, 1, 1},  {1, 2, 0, 1, 1, 0},   {6, 2, 0, 1, 1, 0},
    {2, 5, 0, 3, 1, 1},   {6, 2, 4, 1, 1, 1},  {2, 2, 4, 1, 1, 1},   {2, 2, 4, 3, 1, 1},
    {6, 2, 5, 1, 1, 1},   {6, 2, 6, 1, 1, 1},  {2, 2, 6, 1, 1, 1},
};

namespace {

// Held as int16_t so they fit the stage fields directly, and OR'd with the modifier bits below,
// for example kTexture | kComplement for one minus the texture.
constexpr int16_t kDiffuse = D3DTA_DIFFUSE, kCurrent = D3DTA_CURRENT, kTexture = D3DTA_TEXTURE,
                  kTFactor = D3DTA_TFACTOR;
constexpr int16_t kComplement = D3DTA_COMPLEMENT, kAlphaReplicate = D3DTA_ALPHAREPLICATE;

// ResultTemp 0 means the stage writes the current register; Send turns it into D3DTA_CURRENT only
// where the device reports a temp register.
D3D9_BLEND_STAGE Stage(int texCoord, int colorOp, int colorArg1, int colorArg2, int alphaOp, int alphaArg1,
                       int alphaArg2) {
    D3D9_BLEND_STAGE s;
    s.TexCoordIndex = texCoord;
    s.ResultTemp = 0;
    s.ColorOp = (int16_t)colorOp, s.ColorArg1 = (int16_t)colorArg1, s.ColorArg2 = (int16_t)colorArg2;
    s.AlphaOp = (int16_t)alphaOp, s.AlphaArg1 = (int16_t)alphaArg1, s.AlphaArg2 = (int16_t)alphaArg2;
    return s;
}

// Every field is -1, which Send skips one by one: no op, argument, coordinate index or result
// register is sent for such a stage. The shader path then sets only TexCoordIndex, and the
// disabled stage after a recipe sets only its two ops.
D3D9_BLEND_STAGE Unset() {
    D3D9_BLEND_STAGE s;
    s.TexCoordIndex = -1;
    s.ResultTemp = -1;
    s.AlphaArg1 = s.AlphaArg2 = s.AlphaOp = s.ColorArg1 = s.ColorArg2 = s.ColorOp = -1;
    return s;
}

// The recipes without a blend graph follow one rule.
D3D9_STAGE_RECIPE BuildRecipe(int kind, int rgb, int alpha, int alphaSource) {
    // Zeroing leaves StageNum 0 and the unused stages all zero until they are filled below.
    D3D9_STAGE_RECIPE r;
    std::memset(&r, 0, sizeof r);
    // Colour: kinds 3 and 6 multiply the texture by the diffuse four times over; kinds 2 and 5 use
    // the texture's complement. With the diffuse colour requested, the texture is modulated by it.
    // Kinds 4 and 5 with only diffuse alpha take the diffuse alpha replicated to all channels. For
    // example, kind 5 with rgb 0 and alpha 1 gives (1 - texture) x diffuse alpha. Otherwise the
    // texture stands alone.
    int colorOp, colorArg1, colorArg2 = kDiffuse;
    if (kind == 3 || kind == 6) {
        colorOp = D3DTOP_MODULATE4X, colorArg1 = kTexture;
    } else {
        colorArg1 = kind == 2 || kind == 5 ? (kTexture | kComplement) : kTexture;
        if (rgb)
            colorOp = D3DTOP_MODULATE;
        else if ((kind == 4 || kind == 5) && alpha)
            colorOp = D3DTOP_MODULATE, colorArg2 = kDiffuse | kAlphaReplicate;
        else
            colorOp = D3DTOP_SELECTARG1;
    }
    // With alpha source 0 the alpha comes from the diffuse colour alone. Otherwise it comes from
    // the texture, multiplied by the diffuse alpha when that is requested.
    int alphaOp;
    if (alphaSource == 0)
        alphaOp = D3DTOP_SELECTARG2;
    else
        alphaOp = alpha ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    r.Stage[0] = Stage(0, colorOp, colorArg1, colorArg2, alphaOp, kTexture, kDiffuse);
    r.StageNum = 1;
    // Kind 1 adds a stage that blends the stage-0 result toward the texture factor by the result's
    // own alpha. Kind 6, and kinds 4 and 5 that already used the diffuse colour, add a stage
    // multiplying the colour by the replicated diffuse alpha.
    if (kind == 1) {
        r.Stage[1] =
            Stage(1, D3DTOP_BLENDCURRENTALPHA, kCurrent, kTFactor, D3DTOP_SELECTARG1, kCurrent, kDiffuse);
        r.StageNum = 2;
    } else if ((kind == 6 && alpha) || ((kind == 4 || kind == 5) && alpha && rgb)) {
        r.Stage[1] = Stage(1, D3DTOP_MODULATE, kCurrent, kDiffuse | kAlphaReplicate, D3DTOP_SELECTARG1,
                           kCurrent, kDiffuse);
        r.StageNum = 2;
    }
    return r;
}

// The recipes with a blend graph (type 0 cross-fade, 1 wipe, 2 alpha from
// the blend graph). The blend graph's coordinates are set 0 of the vertex,
// the draw texture's set 1. Kind 1 blends toward the texture factor, which
// the blend graph takes for itself: it has no stages. The other kinds use
// the stages of kind 0 with their own treatment of the draw texture's colour.
D3D9_STAGE_RECIPE BuildBlendGraphRecipe(int kind, int type, int rgb, int alpha, int alphaSource) {
    D3D9_STAGE_RECIPE r;
    std::memset(&r, 0, sizeof r);
    // Kind 1's recipe keeps StageNum 0; ApplyBlendRecipe then sends only a disabled stage 0 for
    // it.
    if (kind == 1) return r;
    // Kinds 2 and 5 read the draw texture as its complement here too; textureOp is used only by
    // the wipe and by type 2.
    const int16_t texture = kind == 2 || kind == 5 ? (kTexture | kComplement) : kTexture;
    const int textureOp = kind == 3 || kind == 6 ? D3DTOP_MODULATE4X : D3DTOP_SELECTARG1;
    // Any use of the diffuse colour adds a final modulate stage in types 0 and 2.
    const bool diffuse = rgb || alpha;
    switch (type) {
    case 0:
        // Stage 0 passes the blend graph (coordinate set 0) through. Stage 1 mixes it with the
        // draw texture by the texture factor's alpha a, giving current x a + texture x (1 - a) for
        // both colour and alpha.
        r.Stage[0] = Stage(0, D3DTOP_SELECTARG1, kTexture, kDiffuse, D3DTOP_SELECTARG1, kTexture, kDiffuse);
        r.Stage[1] =
            Stage(1, D3DTOP_BLENDFACTORALPHA, kCurrent, texture, D3DTOP_BLENDFACTORALPHA, kCurrent, kTexture);
        r.StageNum = 2;
        if (diffuse) {
            r.Stage[2] = Stage(0, D3DTOP_MODULATE, kCurrent, kDiffuse, D3DTOP_MODULATE, kCurrent, kDiffuse);
            r.StageNum = 3;
        }
        break;
    case 1: {
        // Stage 0 takes the wipe's alpha from the blend graph and the factor;
        // the draw texture follows on the last stage.
        r.Stage[0] = Stage(0, D3DTOP_SELECTARG2, kTexture, kDiffuse, D3DTOP_MODULATE, kTexture, kTFactor);
        // A plain select becomes a modulate by the diffuse colour when the diffuse colour is used;
        // the x4 kinds keep MODULATE4X either way.
        const int colorOp = textureOp == D3DTOP_SELECTARG1 && rgb ? (int)D3DTOP_MODULATE : textureOp;
        // With the texture's alpha channel, stage 1 only carries the wipe alpha (times the diffuse
        // alpha when requested), and stage 2 reads set 1 to multiply in the texture's alpha.
        // ApplyBlendGraph then binds the draw texture to stage 2.
        if (alphaSource == 1) {
            // The draw texture's own alpha joins on a stage of its own.
            r.Stage[1] = Stage(0, D3DTOP_SELECTARG1, kCurrent, kDiffuse,
                               alpha ? D3DTOP_MODULATE : D3DTOP_SELECTARG1, kCurrent, kDiffuse);
            r.Stage[2] = Stage(1, colorOp, texture, kDiffuse, D3DTOP_MODULATE, kCurrent, kTexture);
            r.StageNum = 3;
        } else {
            // Alpha source 0 always multiplies the wipe alpha by the diffuse alpha; source 2 does
            // so only when diffuse alpha is requested.
            r.Stage[1] =
                Stage(1, colorOp, texture, kDiffuse,
                      alpha || alphaSource == 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1, kCurrent, kDiffuse);
            r.StageNum = 2;
        }
        break;
    }
    default:
        // Type 2 puts the draw texture on stage 0 from coordinate set 1. Stage 1 then reads the
        // blend graph from set 0 only to multiply its alpha into the result.
        r.Stage[0] = Stage(1, textureOp, texture, kDiffuse, D3DTOP_SELECTARG1, kTexture, kDiffuse);
        r.Stage[1] = Stage(0, D3DTOP_SELECTARG1, kCurrent, kDiffuse, D3DTOP_MODULATE, kCurrent, kTexture);
        r.StageNum = 2;
        if (diffuse) {
            r.Stage[2] = Stage(0, D3DTOP_MODULATE, kCurrent, kDiffuse, D3DTOP_MODULATE, kCurrent, kDiffuse);
            r.StageNum = 3;
        }
        break;
    }
    return r;
}

struct RECIPE_TABLE {
    // All 7 x 4 x 2 x 2 x 3 = 336 recipes, indexed by kind, blend graph (0 none, else type + 1),
    // diffuse colour, diffuse alpha and alpha source.
    D3D9_STAGE_RECIPE Recipe[7][4][2][2][3];
    RECIPE_TABLE() {
        for (int k = 0; k < 7; k++)
            for (int b = 0; b < 4; b++)
                for (int c = 0; c < 2; c++)
                    for (int a = 0; a < 2; a++)
                        for (int s = 0; s < 3; s++)
                            Recipe[k][b][c][a][s] =
                                b == 0 ? BuildRecipe(k, c, a, s) : BuildBlendGraphRecipe(k, b - 1, c, a, s);
    }
};
// Built once during static initialisation; each entry depends only on its five indices.
const RECIPE_TABLE kRecipes;

// What the applier is about to send.
struct BLEND_TARGET {
    // Render-state fields use -1 for "leave the device as it is", as SendState treats it.
    int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable, SeparateAlphaBlendEnable;
    DWORD TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    IDirect3DBaseTexture9 *Texture[16];
    D3D9_BLEND_STAGE Stage[16];
    // How many entries of Texture and Stage Send walks.
    int Processed;
    // The shader path: the library's pixel shader instead of stage operations,
    // and the vector pixel float 5 gets when not the texture factor.
    IDirect3DPixelShader9 *Shader;
    int ShaderPath, HasShaderVector;
    // A caller's description on the shader path names no shader: the one
    // set (a model's, the user's) stays as it is.
    int KeepShader;
    float ShaderVector[4];
};

// A -1 value sends nothing, except that under force a cached value above 1 is sent again.
// Otherwise the state is sent only when it differs from the cache or force is set, and the cache
// then takes the new value.
void SendState(int *cache, int value, D3DRENDERSTATETYPE state, bool force) {
    if (value == -1) {
        if (force && *cache > 1) Direct3DDevice9_SetRenderState(state, (DWORD)*cache);
        return;
    }
    if (*cache == value && !force) return;
    Direct3DDevice9_SetRenderState(state, (DWORD)value);
    *cache = value;
}

// Unlike SendState, -1 is never sent here, even under force.
void SendStageState(int16_t *cache, int value, int stage, D3DTEXTURESTAGESTATETYPE type, bool force) {
    if (value == -1) return;
    if (*cache == value && !force) return;
    Direct3DDevice9_SetTextureStageState(stage, type, (DWORD)value);
    *cache = (int16_t)value;
}

void Send(const BLEND_TARGET &t, int noStageOps) {
    // ForceFlag makes every comparison with the cache pass, so each value is sent again.
    const bool force = D3D9DRAW.ForceFlag != 0;
    D3D9_DEVICE_STATE &c = D3D9STATE;
    SendState(&c.AlphaFunc, t.AlphaFunc, D3DRS_ALPHAFUNC, force);
    SendState(&c.AlphaRef, t.AlphaRef, D3DRS_ALPHAREF, force);
    SendState(&c.AlphaTestEnable, t.AlphaTestEnable, D3DRS_ALPHATESTENABLE, force);
    SendState(&c.AlphaBlendEnable, t.AlphaBlendEnable, D3DRS_ALPHABLENDENABLE, force);
    // On the shader path the render state is not sent; the factor reaches the shader through float
    // constant 5 below. The cache records the factor on both paths.
    if (c.TextureFactor != t.TextureFactor || force) {
        if (!t.ShaderPath) Direct3DDevice9_SetRenderState(D3DRS_TEXTUREFACTOR, t.TextureFactor);
        c.TextureFactor = t.TextureFactor;
    }
    {
        // The DWORD is ARGB, so the low byte is blue: 0x80FFFFFF becomes {1, 1, 1, 128/255 =
        // 0.502}. The shader vector, when present, replaces it.
        const DWORD f = t.TextureFactor;
        const float factor[4] = {(f & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, ((f >> 16) & 0xFF) / 255.0f,
                                 ((f >> 24) & 0xFF) / 255.0f};
        // The manager sends only what differs from the device's copy.
        Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 0, 5,
                                         t.HasShaderVector ? t.ShaderVector : factor, 1, 1);
    }
    SendState(&c.SrcBlend, t.SrcBlend, D3DRS_SRCBLEND, force);
    SendState(&c.DestBlend, t.DestBlend, D3DRS_DESTBLEND, force);
    SendState(&c.BlendOp, t.BlendOp, D3DRS_BLENDOP, force);
    SendState(&c.SeparateAlphaBlendEnable, t.SeparateAlphaBlendEnable, D3DRS_SEPARATEALPHABLENDENABLE, force);
    SendState(&c.SrcBlendAlpha, t.SrcBlendAlpha, D3DRS_SRCBLENDALPHA, force);
    SendState(&c.DestBlendAlpha, t.DestBlendAlpha, D3DRS_DESTBLENDALPHA, force);
    SendState(&c.BlendOpAlpha, t.BlendOpAlpha, D3DRS_BLENDOPALPHA, force);
    // The three cases: a caller's shader left untouched, the library's shader set, or the
    // fixed-function path clearing any shader.
    if (t.ShaderPath && t.KeepShader) {
        // Whoever set the shader keeps it and its keep flag.
    } else if (t.ShaderPath) {
        // The library's shader stays across the resets of the draw settings.
        if (c.PixelShader != t.Shader || force) Direct3DDevice9_SetPixelShader(t.Shader);
        c.PixelShader = t.Shader;
        // The keep flag is what the texture-only path in ApplyBlendRecipe reads to tell that a
        // library shader, with its own texture layout, is in place.
        c.PixelShaderKeep = 1;
    } else if (c.PixelShader) {
        // A fixed-function recipe draws without a pixel shader.
        Direct3DDevice9_SetPixelShader(nullptr);
        c.PixelShader = nullptr;
        c.PixelShaderKeep = 0;
    }
    // The count of stages visited; every stage from it to 15 is cleared by the second loop.
    int walked = 0;
    for (int i = 0; i < t.Processed && i < 16; i++) {
        // The library's shaders use stages 0 and 1 only, so the shader path stops there unless
        // stage operations are off. With noStageOps, every processed stage gets its texture and
        // coordinates.
        if (t.ShaderPath && i >= 2 && !noStageOps) break;
        D3D9_STAGE_STATE &s = c.Stage[i];
        const D3D9_BLEND_STAGE &want = t.Stage[i];
        if (s.Texture != t.Texture[i] || force) {
            Direct3DDevice9_SetTexture(i, t.Texture[i]);
            s.Texture = t.Texture[i];
        }
        // The library's shaders read each texture with its stage's
        // coordinates, so the shader path sends the indices too.
        if (want.TexCoordIndex != -1 && i < D3D9INFO.MaxTextureBlendStages &&
            (s.TexCoordIndex != want.TexCoordIndex || force)) {
            Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, (DWORD)want.TexCoordIndex);
            s.TexCoordIndex = want.TexCoordIndex;
        }
        // The stage counts as visited even when its operations are not sent.
        walked = i + 1;
        if (noStageOps || t.ShaderPath) continue;
        // The result register goes out only on devices with a temp register; a nonzero ResultTemp
        // selects D3DTA_TEMP.
        if (want.ResultTemp != -1 && D3D9INFO.TempRegister && (s.ResultTemp != want.ResultTemp || force)) {
            Direct3DDevice9_SetTextureStageState(i, D3DTSS_RESULTARG,
                                                 want.ResultTemp ? D3DTA_TEMP : D3DTA_CURRENT);
            s.ResultTemp = want.ResultTemp;
        }
        SendStageState(&s.AlphaOp, want.AlphaOp, i, D3DTSS_ALPHAOP, force);
        SendStageState(&s.AlphaArg1, want.AlphaArg1, i, D3DTSS_ALPHAARG1, force);
        SendStageState(&s.AlphaArg2, want.AlphaArg2, i, D3DTSS_ALPHAARG2, force);
        SendStageState(&s.ColorOp, want.ColorOp, i, D3DTSS_COLOROP, force);
        SendStageState(&s.ColorArg1, want.ColorArg1, i, D3DTSS_COLORARG1, force);
        SendStageState(&s.ColorArg2, want.ColorArg2, i, D3DTSS_COLORARG2, force);
        // The disabled stage ApplyBlendRecipe appends ends the walk; it is still counted in
        // walked, so its texture is not cleared below.
        if (want.AlphaOp == D3DTOP_DISABLE) break;
    }
    // Without force, only stages that still hold a texture are unbound. With force, every
    // remaining stage is unbound, and those at or past Processed are also reset: coordinate 0, the
    // current register and both ops disabled, each sent whatever the cache holds.
    for (int i = walked; i < 16; i++) {
        D3D9_STAGE_STATE &s = c.Stage[i];
        if (force) {
            Direct3DDevice9_SetTexture(i, nullptr);
            s.Texture = nullptr;
            // A stage inside Processed that the walk skipped (after a disabled stage, or past
            // stage 1 on the shader path) keeps its operations and only loses its texture.
            if (i < t.Processed) continue;
            const D3D9_BLEND_STAGE off =
                Stage(0, D3DTOP_DISABLE, kDiffuse, kDiffuse, D3DTOP_DISABLE, kDiffuse, kDiffuse);
            Direct3DDevice9_SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
            s.TexCoordIndex = 0;
            if (D3D9INFO.TempRegister)
                Direct3DDevice9_SetTextureStageState(i, D3DTSS_RESULTARG, D3DTA_CURRENT);
            s.ResultTemp = 0;
            SendStageState(&s.AlphaOp, off.AlphaOp, i, D3DTSS_ALPHAOP, true);
            SendStageState(&s.AlphaArg1, off.AlphaArg1, i, D3DTSS_ALPHAARG1, true);
            SendStageState(&s.AlphaArg2, off.AlphaArg2, i, D3DTSS_ALPHAARG2, true);
            SendStageState(&s.ColorOp, off.ColorOp, i, D3DTSS_COLOROP, true);
            SendStageState(&s.ColorArg1, off.ColorArg1, i, D3DTSS_COLORARG1, true);
            SendStageState(&s.ColorArg2, off.ColorArg2, i, D3DTSS_COLORARG2, true);
        } else if (s.Texture) {
            Direct3DDevice9_SetTexture(i, nullptr);
            s.Texture = nullptr;
        }
    }
}

// The test is switched off while the reference and function are copied from the cache, so
// SendState finds them unchanged and sends neither.
void KeepCachedAlphaTest(BLEND_TARGET &t) {
    t.AlphaTestEnable = 0;
    t.AlphaRef = D3D9STATE.AlphaRef;
    t.AlphaFunc = D3D9STATE.AlphaFunc;
}

// The blend graph's part of a textured draw: its textures, alpha test,
// texture factor and the changes its parameters make to the recipe.
// A soft wipe's texture-factor alpha for its position and border width, with
// the scale its stage (or shader) multiplies the blend graph's value by and
// whether that value is subtracted from the factor or added to it.
struct SOFT_WIPE {
    int Scale;
    bool Subtract;
    int Alpha;
};

// Narrower borders use a larger scale: at most 64 gives 4 (range 1280, threshold 1024), at most
// 128 gives 2 (768, 512), otherwise 1 (512, 256). With border 64 and position 128, q = 1280 -
// 163840/255 = 1280 - 642 = 638, which is below 1024, so the wipe subtracts. The alpha is 255 -
// 638 x 255/1024 = 255 - 158 = 97. Position 0 gives q = 1280 and an added alpha of 64; position
// 255 gives q = 0 and a subtracted 255. Results are clamped to 0..255.
SOFT_WIPE SoftWipe(int position, int border) {
    SOFT_WIPE w;
    w.Scale = border <= 64 ? 4 : border <= 128 ? 2 : 1;
    const int range = w.Scale == 4 ? 1280 : w.Scale == 2 ? 768 : 512;
    const int threshold = w.Scale == 4 ? 1024 : w.Scale == 2 ? 512 : 256;
    const int q = range - position * range / 255;
    w.Subtract = q < threshold;
    int a = w.Subtract     ? 255 - q * 255 / threshold
            : w.Scale == 4 ? (q - 1024) / 4
            : w.Scale == 2 ? (q - 512) / 2
                           : (q - 256) * 255 / 256;
    w.Alpha = a < 0 ? 0 : a > 255 ? 255 : a;
    return w;
}

// Works on the caller's copy of the recipe, so the shared table is never changed.
void ApplyBlendGraph(BLEND_TARGET &t, D3D9_STAGE_RECIPE &recipe, const D3D9_BLEND_MODE_ROW &mode, int type,
                     int alphaSource) {
    const D3D9_DRAW_SETTING &ds = D3D9DRAW;
    IDirect3DBaseTexture9 *texture = ds.Texture, *blend = ds.BlendTexture;
    const bool variant = ds.BlendGraphVariant != 0;
    switch (type) {
    case 0:
        // Alpha test > 0 when the graph is alpha-tested, the mode blends or the graph has an alpha
        // channel. The factor's alpha is the low byte of parameter 0, so 128 gives 0x80FFFFFF as
        // the cross-fade weight.
        if (ds.AlphaTestFlag == 1 || mode.AlphaBlend || ds.AlphaChannelFlag == 1)
            t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
        else
            KeepCachedAlphaTest(t);
        t.TextureFactor = (DWORD)(ds.BlendGraphParam[0] & 0xFF) << 24 | 0xFFFFFF;
        t.Texture[0] = blend, t.Texture[1] = texture;
        // The variant takes stage 0's colour from the diffuse colour and passes it through the
        // later stages, so neither texture gives colour and only alpha is blended.
        if (variant && recipe.StageNum >= 2) {
            recipe.Stage[0].ColorOp = D3DTOP_SELECTARG1, recipe.Stage[0].ColorArg1 = kDiffuse;
            for (int i = 1; i < recipe.StageNum && i < 3; i++)
                recipe.Stage[i].ColorOp = D3DTOP_SELECTARG1, recipe.Stage[i].ColorArg1 = kCurrent;
        }
        break;
    case 1: {
        const int position = ds.BlendGraphParam[0], border = ds.BlendGraphParam[1];
        if (border <= 1) {
            // A hard edge: the blend graph's value against the position.
            t.AlphaTestEnable = 1, t.AlphaFunc = D3DCMP_GREATEREQUAL, t.AlphaRef = position;
            // A test of >= 0 passes every pixel, so with a texture alpha source the reference
            // becomes 1 and alpha-0 pixels are still dropped.
            if (position == 0 && (alphaSource != 0)) t.AlphaRef = 1;
            t.AlphaBlendEnable = 0;
            // Blending is off and the factor's alpha is 0 on the hard edge.
            t.TextureFactor = 0x00FFFFFF;
            // The factor's alpha of 0 added leaves the blend graph's own.
            if (recipe.StageNum > 0) recipe.Stage[0].AlphaOp = D3DTOP_ADD;
        } else {
            KeepCachedAlphaTest(t);
            t.AlphaBlendEnable = 1;
            const SOFT_WIPE w = SoftWipe(position, border);
            // Stage 1 multiplies the alpha by the wipe's scale (x4, x2 or x1). Stage 0 subtracts
            // or adds the factor alpha to the blend graph's value, according to SoftWipe.
            if (recipe.StageNum > 1)
                recipe.Stage[1].AlphaOp = (int16_t)(w.Scale == 4   ? D3DTOP_MODULATE4X
                                                    : w.Scale == 2 ? D3DTOP_MODULATE2X
                                                                   : D3DTOP_MODULATE);
            if (recipe.StageNum > 0) recipe.Stage[0].AlphaOp = w.Subtract ? D3DTOP_SUBTRACT : D3DTOP_ADD;
            t.TextureFactor = (DWORD)w.Alpha << 24 | 0xFFFFFF;
        }
        // Mirrors the wipe recipe with the texture's alpha channel: the three-stage version takes
        // the draw texture on stage 2.
        const int drawStage = ds.AlphaChannelFlag == 1 && recipe.StageNum > 2 ? 2 : 1;
        t.Texture[0] = blend, t.Texture[drawStage] = texture;
        // The variant keeps the draw stage from reading the texture's colour. A select reads the
        // current value (or its complement) instead, and a modulate becomes a select of the
        // diffuse colour.
        if (variant && drawStage < recipe.StageNum) {
            D3D9_BLEND_STAGE &s = recipe.Stage[drawStage];
            if (s.ColorOp == D3DTOP_SELECTARG1 && s.ColorArg1 == kTexture)
                s.ColorArg1 = kCurrent;
            else if (s.ColorOp == D3DTOP_SELECTARG1 && s.ColorArg1 == (kTexture | kComplement))
                s.ColorArg1 = kCurrent | kComplement;
            else if (s.ColorOp == D3DTOP_MODULATE || s.ColorOp == D3DTOP_MODULATE2X ||
                     s.ColorOp == D3DTOP_MODULATE4X)
                s.ColorOp = D3DTOP_SELECTARG2;
        }
        break;
    }
    default:
        // Type 2 tests alpha > 0 only when the mode blends. The draw texture goes on stage 0 and
        // the blend graph on stage 1, matching its recipe's coordinate sets.
        if (mode.AlphaBlend)
            t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
        else
            KeepCachedAlphaTest(t);
        t.Texture[0] = texture, t.Texture[1] = blend;
        if (variant && recipe.StageNum > 0) recipe.Stage[0].ColorArg1 = kDiffuse;
        break;
    }
}

// The library's pixel shader for the draw settings, with the textures on
// stage 0 (the draw texture, or none) and stage 1 (the blend graph), each
// read with its own coordinate set: the draw texture's is set 1 of the
// two-set vertex when a blend graph is drawn with, else set 0. False when the
// shader was not made (the fixed-function recipe draws instead).
bool ChooseShader(BLEND_TARGET &t, D3D9_STAGE_RECIPE &recipe, const D3D9_BLEND_MODE_ROW &mode, int kind,
                  int row, bool textured, bool blendGraph, int blendType) {
    const D3D9_DRAW_SETTING &ds = D3D9DRAW;
    if (!textured) {
        // Row 3's built-in recipe is the plain colour of kind 0.
        IDirect3DPixelShader9 *shader = Graphics_D3D9_Shader_NoTex((row == 3 ? 0 : kind) * 2);
        if (!shader) return false;
        t.Shader = shader;
        KeepCachedAlphaTest(t);
        recipe.StageNum = 1;
        recipe.Stage[0] = Unset();
        recipe.Stage[0].TexCoordIndex = 0;
        t.ShaderPath = 1;
        return true;
    }
    // Alpha source 1 is the texture's alpha channel, 2 an alpha test or an enabled Z buffer, and 0
    // neither. The same rule is used at the fixed-function fallback.
    const int alphaSource = ds.AlphaChannelFlag ? 1 : (ds.AlphaTestFlag || D3D9STATE.ZEnable == 1) ? 2 : 0;
    const int blend = blendGraph ? blendType + 1 : 0;
    // The index packs the blend graph (0 none, else type + 1), kind, variant and "alpha source 0",
    // then doubles, so it is always even. Type 1, kind 3, no variant and source 0 gives ((17 x 2 +
    // 0) x 2 + 1) x 2 = 138. Sources 1 and 2 share an index.
    IDirect3DPixelShader9 *shader = Graphics_D3D9_Shader_Blend(
        (((blend * 7 + kind) * 2 + (ds.BlendGraphVariant ? 1 : 0)) * 2 + (alphaSource == 0)) * 2);
    if (!shader) return false;
    t.Shader = shader;
    t.ShaderPath = 1;
    recipe.StageNum = blendGraph ? 2 : 1;
    recipe.Stage[0] = Unset();
    recipe.Stage[0].TexCoordIndex = blendGraph ? 1 : 0;
    recipe.Stage[1] = Unset();
    recipe.Stage[1].TexCoordIndex = 0;
    // Unlike the fixed-function blend recipes, the draw texture is always on stage 0 here and the
    // blend graph on stage 1.
    t.Texture[0] = ds.Texture;
    if (!blendGraph) {
        // The same alpha-test choice as the fixed-function path without a blend graph.
        if (ds.AlphaTestFlag == 1)
            t.AlphaTestEnable = 1, t.AlphaRef = 16, t.AlphaFunc = D3DCMP_GREATER;
        else if (mode.AlphaBlend && mode.AlphaTestBesideBlend)
            t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
        else
            KeepCachedAlphaTest(t);
        return true;
    }
    t.Texture[1] = ds.BlendTexture;
    switch (blendType) {
    case 0:
        if (ds.AlphaTestFlag == 1 || mode.AlphaBlend || ds.AlphaChannelFlag == 1)
            t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
        else
            KeepCachedAlphaTest(t);
        t.TextureFactor = (DWORD)(ds.BlendGraphParam[0] & 0xFF) << 24 | 0xFFFFFF;
        break;
    case 1: {
        const int position = ds.BlendGraphParam[0], border = ds.BlendGraphParam[1];
        // The vector replaces the texture factor in constant 5: x and y are 0. A hard edge gives z
        // = 1 and w = 0. A soft wipe gives z as the scale and w as the signed alpha over 255;
        // border 64 at position 128 gives (0, 0, 4, -97/255 = -0.380).
        t.HasShaderVector = 1;
        t.ShaderVector[0] = t.ShaderVector[1] = 0.0f;
        if (border <= 1) {
            t.AlphaTestEnable = 1, t.AlphaFunc = D3DCMP_GREATEREQUAL, t.AlphaRef = position;
            if (position == 0 && alphaSource != 0) t.AlphaRef = 1;
            t.AlphaBlendEnable = 0;
            t.TextureFactor = 0x00FFFFFF;
            t.ShaderVector[2] = 1.0f, t.ShaderVector[3] = 0.0f;
        } else {
            KeepCachedAlphaTest(t);
            t.AlphaBlendEnable = 1;
            const SOFT_WIPE w = SoftWipe(position, border);
            t.TextureFactor = (DWORD)w.Alpha << 24 | 0xFFFFFF;
            t.ShaderVector[2] = (float)w.Scale;
            t.ShaderVector[3] = (w.Subtract ? -(float)w.Alpha : (float)w.Alpha) / 255.0f;
        }
        break;
    }
    default:
        if (mode.AlphaBlend)
            t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
        else
            KeepCachedAlphaTest(t);
        break;
    }
    return true;
}

} // namespace

const D3D9_STAGE_RECIPE *Graphics_D3D9_GetStageRecipe(int kind, int blendGraph, int diffuseRGB,
                                                      int diffuseAlpha, int alphaSource) {
    // Null for any index out of range; the two diffuse flags are folded to 0 or 1, so any nonzero
    // value is accepted.
    if (kind < 0 || kind > 6 || blendGraph < 0 || blendGraph > 3 || alphaSource < 0 || alphaSource > 2)
        return nullptr;
    return &kRecipes.Recipe[kind][blendGraph][diffuseRGB ? 1 : 0][diffuseAlpha ? 1 : 0][alphaSource];
}

// Returns -1 when there is no valid device or nothing has changed, and 0 once state was sent. A
// description is sent as given; without one, the recipe is built from the current draw settings.
int Graphics_D3D9_DeviceState_ApplyBlendRecipe(const D3D9_BLEND_INFO *description, int noStageOps,
                                               int resolveHandles, int shaderFlag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    BLEND_TARGET t;
    // Zeroing leaves every texture null, no stages processed and the shader fields off.
    std::memset(&t, 0, sizeof t);
    if (description) {
        const D3D9_BLEND_INFO &d = *description;
        t.AlphaTestEnable = d.AlphaTestEnable, t.AlphaRef = d.AlphaRef, t.AlphaFunc = d.AlphaFunc;
        t.AlphaBlendEnable = d.AlphaBlendEnable, t.SeparateAlphaBlendEnable = d.SeparateAlphaBlendEnable;
        t.TextureFactor = d.TextureFactor;
        t.SrcBlend = d.SrcBlend, t.DestBlend = d.DestBlend, t.BlendOp = d.BlendOp;
        t.SrcBlendAlpha = d.SrcBlendAlpha, t.DestBlendAlpha = d.DestBlendAlpha,
        t.BlendOpAlpha = d.BlendOpAlpha;
        // The texture count is clamped to 0..16, so 20 entries process 16 and a negative count
        // processes none.
        t.Processed = d.TextureNum < 0 ? 0 : d.TextureNum > 16 ? 16 : d.TextureNum;
        for (int i = 0; i < t.Processed; i++) {
            // A handle resolves to the first texture of a live graph; shadow
            // maps have none on this path, and other handles resolve to none.
            if (resolveHandles) {
                // The entry's pointer field carries a graph handle here, converted through
                // intptr_t.
                const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData((int)(intptr_t)d.Entry[i].Texture, 1);
                t.Texture[i] = graph && graph->DrawTileNum > 0
                                   ? Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile)
                                   : nullptr;
            } else {
                t.Texture[i] = static_cast<IDirect3DBaseTexture9 *>(d.Entry[i].Texture);
            }
            t.Stage[i] = d.Entry[i].Stage;
        }
        // The shader flag chooses the path for a description too: on the
        // shader path the pixel shader already set draws, and the stage
        // operations are not sent.
        t.ShaderPath = shaderFlag == 1 && GRAPHICS.UseShaders;
        // On the shader path nothing is sent for the pixel shader, and only textures and
        // coordinates go to the stages.
        t.KeepShader = t.ShaderPath;
        Send(t, noStageOps);
        return 0;
    }
    D3D9_DRAW_SETTING &ds = D3D9DRAW;
    const bool force = ds.ForceFlag != 0;
    // With the recipe clean and no force, nothing changed returns -1, and a TextureChanged of 1
    // only rebinds textures. Any other value falls through to a full rebuild.
    if (!force && !ds.RecipeDirty) {
        if (!ds.TextureChanged) return -1;
        if (ds.TextureChanged == 1) {
            // Only the textures change, on the stages the blend graph's type uses.
            IDirect3DBaseTexture9 *texture = ds.Texture, *blend = ds.BlendTexture;
            IDirect3DBaseTexture9 *stages[4] = {texture, nullptr, nullptr, nullptr};
            int used = 1;
            // The library's shaders take the draw texture on stage 0 and the
            // blend graph on stage 1, whatever its type.
            const bool shaderPath = D3D9STATE.PixelShader && D3D9STATE.PixelShaderKeep;
            if (blend && shaderPath) {
                stages[1] = blend, used = 2;
            } else if (blend) {
                switch (ds.BlendGraphType) {
                case 0:
                    // The fixed-function layouts match ApplyBlendGraph: cross-fade and wipe put
                    // the blend graph on stage 0, and type 2 on stage 1.
                    stages[0] = blend, stages[1] = texture, used = 2;
                    break;
                case 1:
                    stages[0] = blend, stages[ds.AlphaChannelFlag == 1 ? 2 : 1] = texture, used = 3;
                    break;
                default:
                    stages[1] = blend, used = 2;
                    break;
                }
            }
            // A null slot is skipped, so that stage keeps whatever texture it had.
            for (int i = 0; i < used; i++)
                if (stages[i] && D3D9STATE.Stage[i].Texture != stages[i]) {
                    Direct3DDevice9_SetTexture((DWORD)i, stages[i]);
                    D3D9STATE.Stage[i].Texture = stages[i];
                }
            ds.TextureChanged = 0;
            ds.SettingsChanged = 1;
            return 0;
        }
    }
    // The full rebuild clears the change flags first, so an early return is not possible past this
    // point.
    ds.TextureChanged = 0;
    ds.RecipeDirty = 0;
    ds.SettingsChanged = 1;
    const bool textured = ds.Texture != nullptr;
    // Out-of-range blend modes and blend graph types fall back to 0.
    int row = ds.BlendMode >= 0 && ds.BlendMode < D3D9_BLEND_MODE_ROWS ? ds.BlendMode : 0;
    const bool blendGraph = textured && ds.BlendTexture != nullptr;
    const int blendType = ds.BlendGraphType >= 0 && ds.BlendGraphType <= 2 ? ds.BlendGraphType : 0;
    // Row 0 becomes 14 for a draw target with alpha, and then 1 if the textured draw needs
    // blending. For example, an alpha-channel graph gives 1 even on such a target, and any wipe
    // blend graph always gives 1.
    if (row == 0) {
        if (GRAPHICS.DrawTargetHasAlpha) row = 14;
        if (textured) {
            bool blends;
            if (!blendGraph)
                blends = ds.AlphaChannelFlag == 1;
            else if (blendType == 1)
                blends = true;
            else
                blends = ds.AlphaTestFlag == 1 || ds.AlphaChannelFlag == 1;
            if (blends) row = 1;
        }
    }
    if (row == 3 && D3D9INFO.BlendOp) row = 16;
    const D3D9_BLEND_MODE_ROW &mode = D3D9_BLEND_MODE_TABLE[row];
    t.DestBlend = mode.DestBlend, t.SrcBlend = mode.SrcBlend, t.BlendOp = mode.BlendOp;
    t.AlphaBlendEnable = mode.AlphaBlend;
    // The separate alpha-blend states stay as the device has them.
    t.SeparateAlphaBlendEnable = t.SrcBlendAlpha = t.DestBlendAlpha = t.BlendOpAlpha = -1;
    // Opaque white factor by default; the blend graph and the wipe shader overwrite it.
    t.TextureFactor = 0xFFFFFFFF;
    const int kind = mode.ColorKind;
    D3D9_STAGE_RECIPE recipe;
    std::memset(&recipe, 0, sizeof recipe);
    const bool shaderPath = shaderFlag == 1 && GRAPHICS.UseShaders;
    // The shader path is tried first; if its shader was not made, the fixed-function recipe below
    // draws instead.
    if (shaderPath && ChooseShader(t, recipe, mode, kind, row, textured, blendGraph, blendType)) {
        // The library's shader: its textures, coordinates and alpha test are set.
    } else if (!textured) {
        recipe.StageNum = 1;
        D3D9_BLEND_STAGE &s0 = recipe.Stage[0];
        // Row 3 uses the plain diffuse colour and alpha. Other rows start from the diffuse colour
        // (kind 0 keeps it) and change stage 0's colour per kind.
        if (row == 3) {
            s0 = Stage(0, D3DTOP_SELECTARG1, kDiffuse, kDiffuse, D3DTOP_SELECTARG2, kDiffuse, kDiffuse);
        } else {
            s0 = Stage(0, D3DTOP_SELECTARG2, kDiffuse, kDiffuse, D3DTOP_SELECTARG2, kDiffuse, kDiffuse);
            switch (kind) {
            case 1:
                s0.ColorOp = D3DTOP_BLENDDIFFUSEALPHA, s0.ColorArg1 = kDiffuse, s0.ColorArg2 = kTFactor;
                break;
            case 2:
                s0.ColorOp = D3DTOP_SELECTARG1, s0.ColorArg1 = kDiffuse | kComplement;
                break;
            case 3:
            case 6:
                // Diffuse x 4 through a white texture.
                s0.ColorOp = D3DTOP_MODULATE4X, s0.ColorArg1 = kDiffuse, s0.ColorArg2 = kTexture;
                break;
            case 4:
                s0.ColorOp = D3DTOP_MODULATE, s0.ColorArg2 = kDiffuse | kAlphaReplicate;
                break;
            case 5:
                s0.ColorOp = D3DTOP_MODULATE, s0.ColorArg1 = kDiffuse | kComplement,
                s0.ColorArg2 = kDiffuse | kAlphaReplicate;
                break;
            }
            // Kind 6 adds the stage multiplying the colour by the diffuse alpha.
            if (kind == 6) {
                recipe.Stage[1] = Stage(1, D3DTOP_MODULATE, kCurrent, kDiffuse | kAlphaReplicate,
                                        D3DTOP_SELECTARG1, kCurrent, kDiffuse);
                recipe.StageNum = 2;
            }
        }
        KeepCachedAlphaTest(t);
    } else {
        const int alphaSource = ds.AlphaChannelFlag                            ? 1
                                : (ds.AlphaTestFlag || D3D9STATE.ZEnable == 1) ? 2
                                                                               : 0;
        // The indices are always in range after the clamps above, so the lookup is never null. The
        // recipe is copied, so the edits below stay local.
        recipe = *Graphics_D3D9_GetStageRecipe(kind, blendGraph ? blendType + 1 : 0, ds.UseDiffuseRGB,
                                               ds.UseDiffuseAlpha, alphaSource);
        if (blendGraph) {
            // The blend graph sets its own alpha test and textures.
            ApplyBlendGraph(t, recipe, mode, blendType, alphaSource);
        } else {
            // Without a blend graph, the variant reads the texture factor in place of the
            // texture's colour. The factor is opaque white here, so kind 0 with the diffuse colour
            // draws the diffuse colour alone.
            if (ds.BlendGraphVariant) {
                int16_t &arg = recipe.Stage[0].ColorArg1;
                if (arg == kTexture)
                    arg = kTFactor;
                else if (arg == (kTexture | kComplement))
                    arg = kTFactor | kComplement;
            }
            // An alpha-tested graph passes alpha > 16; a blending mode that also tests passes
            // alpha > 0.
            if (ds.AlphaTestFlag == 1) {
                t.AlphaTestEnable = 1, t.AlphaRef = 16, t.AlphaFunc = D3DCMP_GREATER;
            } else if (mode.AlphaBlend && mode.AlphaTestBesideBlend) {
                t.AlphaTestEnable = 1, t.AlphaRef = 0, t.AlphaFunc = D3DCMP_GREATER;
            } else {
                KeepCachedAlphaTest(t);
            }
            t.Texture[0] = ds.Texture;
        }
    }
    // When the stage count changes, the filter mode and anisotropy are sent again under a
    // temporary force flag, and the caller's flag is restored afterwards. A filter mode outside
    // 0..2 is not sent.
    if (recipe.StageNum != D3D9STATE.StageCount) {
        D3D9STATE.StageCount = recipe.StageNum;
        // The filter mode and anisotropy cover the stages in use.
        const int saved = ds.ForceFlag;
        ds.ForceFlag = 1;
        if (D3D9STATE.FilterMode >= 0 && D3D9STATE.FilterMode <= 2)
            Graphics_D3D9_DeviceState_SetFilterMode(D3D9STATE.FilterMode);
        Graphics_D3D9_DeviceState_SetMaxAnisotropy(D3D9STATE.MaxAnisotropyAll, -1);
        ds.ForceFlag = saved;
    }
    // One more than the recipe, to cover the disabled stage after it: 2 stages give Processed 3,
    // with stage 2 disabled.
    t.Processed = recipe.StageNum + 1 > 16 ? 16 : recipe.StageNum + 1;
    for (int i = 0; i < recipe.StageNum && i < 16; i++)
        t.Stage[i] = recipe.Stage[i];
    if (recipe.StageNum < 16) {
        t.Stage[recipe.StageNum] = Unset();
        // Only the two ops are set, so Send disables the stage without touching its arguments or
        // coordinates.
        t.Stage[recipe.StageNum].ColorOp = D3DTOP_DISABLE;
        t.Stage[recipe.StageNum].AlphaOp = D3DTOP_DISABLE;
    }
    // A set alpha-test mode overrides every path's choice, the shader path included.
    if (ds.AlphaTestMode != -1) {
        t.AlphaTestEnable = 1;
        t.AlphaFunc = ds.AlphaTestMode;
        t.AlphaRef = ds.AlphaTestRef;
    }
    Send(t, noStageOps);
    return 0;
}

int Graphics_D3D9_DeviceState_SetBlendInfo(const D3D9_BLEND_INFO *description, int noStageOps,
                                           int resolveHandles, int shaderFlag) {
    // Pending batched vertices and deferred model draws are drawn first, so they use the state
    // they were queued under.
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    const int result =
        Graphics_D3D9_DeviceState_ApplyBlendRecipe(description, noStageOps, resolveHandles, shaderFlag);
    // Marks the recipe and textures dirty, so the next application from the draw settings rebuilds
    // the whole recipe over whatever this call sent.
    D3D9DRAW.RecipeDirty = 1;
    D3D9DRAW.TextureChanged = 1;
    D3D9DRAW.SettingsChanged = 1;
    return result;
}
