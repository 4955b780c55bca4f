// The standard 2D draw set-up: the pixel shader, the alpha test, the factor
// colour and the effective blend mode, chosen from the draw state.
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_table.h"
#include "graphics/graphics_hardware.h"

// A memo of the current draw setting. Each setter below compares against it and flushes only on a
// real change, unless D3D11_STATE.ForceFlag is set.
D3D11_DRAW_SETTING D3D11_DRAWSET;
// When non-zero, SetupShader turns blend mode 0 into 14 unless a textured case overrides it.
int D3D11_DrawTargetHasAlpha;

void Graphics_D3D11_DrawSetting_Reset(void) {
    // After the zeroing, AlphaTestMode -1 means "no explicit test", which SetupShader checks for.
    // ShaderChanged makes the next draw run SetupShader.
    std::memset(&D3D11_DRAWSET, 0, sizeof D3D11_DRAWSET);
    D3D11_DRAWSET.AlphaTestMode = -1;
    D3D11_DRAWSET.BlendGraphType = 0;
    D3D11_DRAWSET.BlendGraphParam[0] = -1;
    D3D11_DRAWSET.ShaderChanged = 1;
    D3D11_DrawSettingChanged = 1;
}

// Every memo setter flushes the batch first: queued vertices were set up
// under the old values.
static void D3D11_DrawSettingChanging(void) {
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_DrawSettingChanged = 1;
    D3D11_DRAWSET.ShaderChanged = 1;
}

int Graphics_D3D11_DrawSetting_SetTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view) {
    // An unchanged texture and view return early. A change always flushes the batch, since queued
    // quads were set up for the old texture.
    if (D3D11_DRAWSET.Texture == texture && D3D11_DRAWSET.TextureSRV == view && !D3D11_STATE.ForceFlag)
        return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    // Between textured and untextured the shader changes; otherwise only the view.
    if ((D3D11_DRAWSET.Texture == nullptr) != (texture == nullptr)) D3D11_DrawSettingChanging();
    D3D11_DRAWSET.Texture = texture;
    D3D11_DRAWSET.TextureSRV = view;
    D3D11_DRAWSET.TextureChanged = 1;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

// Width and height are kept for PutQuad's blend texture coordinates; a size of 0 or less makes the
// inverse 0, so every blend coordinate on that axis is 0.
int Graphics_D3D11_DrawSetting_SetBlendTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view,
                                               int width, int height) {
    if (D3D11_DRAWSET.BlendTexture == texture && D3D11_DRAWSET.BlendTextureSRV == view &&
        !D3D11_STATE.ForceFlag)
        return 0;
    D3D11_DrawSettingChanging();
    D3D11_DRAWSET.BlendTexture = texture;
    D3D11_DRAWSET.BlendTextureSRV = view;
    D3D11_DRAWSET.BlendTextureWidth = width;
    D3D11_DRAWSET.BlendTextureHeight = height;
    D3D11_DRAWSET.InvBlendTextureWidth = width > 0 ? 1.0f / (float)width : 0.0f;
    D3D11_DRAWSET.InvBlendTextureHeight = height > 0 ? 1.0f / (float)height : 0.0f;
    return 0;
}

// Nothing is compared here, so every call flushes. The second parameter is kept only for type 1,
// where SetupShader reads it as w.
int Graphics_D3D11_DrawSetting_SetBlendTextureParam(int type, const int *params) {
    D3D11_DrawSettingChanging();
    D3D11_DRAWSET.BlendGraphType = type;
    D3D11_DRAWSET.BlendGraphParam[0] = params ? params[0] : 0;
    D3D11_DRAWSET.BlendGraphParam[1] = params && type == 1 ? params[1] : 0;
    return 0;
}

int Graphics_D3D11_DrawSetting_SetAlphaTest(int mode, int param) {
    if (D3D11_DRAWSET.AlphaTestMode == mode && D3D11_DRAWSET.AlphaTestParam == param &&
        !D3D11_STATE.ForceFlag)
        return 0;
    D3D11_DrawSettingChanging();
    D3D11_DRAWSET.AlphaTestMode = mode;
    D3D11_DRAWSET.AlphaTestParam = param;
    return 0;
}

int Graphics_D3D11_DrawSetting_SetBlendMode(int mode, int alphaBlendFlag, int alphaTestFlag) {
    if (D3D11_DRAWSET.BlendMode == mode && D3D11_DRAWSET.AlphaBlendFlag == alphaBlendFlag &&
        D3D11_DRAWSET.AlphaTestFlag == alphaTestFlag && !D3D11_STATE.ForceFlag)
        return 0;
    D3D11_DrawSettingChanging();
    D3D11_DRAWSET.BlendMode = mode;
    D3D11_DRAWSET.AlphaBlendFlag = alphaBlendFlag;
    D3D11_DRAWSET.AlphaTestFlag = alphaTestFlag;
    return 0;
}

int Graphics_D3D11_DrawSetting_SetColorMode(int mode) {
    if (D3D11_DRAWSET.ColorMode == mode && !D3D11_STATE.ForceFlag) return 0;
    D3D11_DrawSettingChanging();
    D3D11_DRAWSET.ColorMode = mode;
    return 0;
}

namespace {

bool D3D11_IsEightBit(const D3D11_TEXTURE2D_DESC &desc) {
    return desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

} // namespace

// Clears the two change marks but sets D3D11_DrawSettingChanged, so the next draw runs Apply
// again.
int Graphics_D3D11_DrawSetting_SetupShader(void) {
    if (!D3D11.Device) return -1;
    D3D11_DRAW_SETTING &d = D3D11_DRAWSET;
    d.TextureChanged = 0;
    d.ShaderChanged = 0;
    D3D11_DrawSettingChanged = 1;
    const int A = d.AlphaBlendFlag, T = d.AlphaTestFlag;
    const bool textured = d.Texture != nullptr, blendTextured = textured && d.BlendTexture != nullptr;
    const int type = d.BlendGraphType;

    // Step 2: the effective blend mode.
    int mode = d.BlendMode;
    // For example, a textured draw without a blend texture and with A = 1 uses mode 1 whatever
    // D3D11_DrawTargetHasAlpha says.
    if (mode == 3) {
        mode = 16;
    } else if (mode == 0) {
        if (D3D11_DrawTargetHasAlpha) mode = 14;
        if (textured) {
            if (blendTextured && (type == 0 || type == 2)) {
                if (T == 1 || A == 1) mode = 1;
            } else if (blendTextured && type == 1) {
                mode = 1;
            } else if (!blendTextured && A == 1) {
                mode = 1;
            }
        }
    }
    // Step 3: texture alpha matters only with blending, a test, or a depth test without a blend texture.
    int ignoreAlpha = (A || T || (D3D11_STATE.DepthStencilDesc2.DepthEnable && !blendTextured)) ? 0 : 1;

    // Step 4: the alpha test, off as reference -1 with "greater".
    int testOn = 0, ref = -1, func = D3D11_COMPARISON_GREATER;
    // Modes outside 0..22 fall back to row 0. This row comes from the mode before type 1 below may
    // set it to 0.
    const D3D11_BLEND_MODE_ROW &row = D3D11_BLEND_MODE_TABLE[mode >= 0 && mode < 23 ? mode : 0];
    float factor[4];
    bool setFactor = false;
    int table = 0; // 0 no blend texture, 1..3 blend types 0..2
    D3D11_BATCH.SkipFlag = 0;
    // VertexKind is 0, 1 or 2 for untextured, textured and blend-textured draws. An explicit
    // AlphaTestMode beats every implied test, and T's implied test uses reference 16.
    if (!textured) {
        D3D11_BATCH.VertexKind = 0;
        if (d.AlphaTestMode != -1) testOn = 1, ref = d.AlphaTestParam, func = d.AlphaTestMode;
    } else if (!blendTextured) {
        D3D11_BATCH.VertexKind = 1;
        if (d.AlphaTestMode != -1)
            testOn = 1, ref = d.AlphaTestParam, func = d.AlphaTestMode;
        else if (T == 1)
            testOn = 1, ref = 16, func = D3D11_COMPARISON_GREATER;
        else if (row.Desc.BlendEnable && row.KeepAlphaTest)
            testOn = 1, ref = 0, func = D3D11_COMPARISON_GREATER;
    } else {
        D3D11_BATCH.VertexKind = 2;
        table = type + 1;
        bool blends = row.Desc.BlendEnable != 0;
        if (d.AlphaTestMode != -1) {
            testOn = 1, ref = d.AlphaTestParam, func = d.AlphaTestMode;
        } else if (type == 0 && (T == 1 || blends || A == 1)) {
            testOn = 1, ref = 0, func = D3D11_COMPARISON_GREATER;
        } else if (type == 2 && blends) {
            testOn = 1, ref = 0, func = D3D11_COMPARISON_GREATER;
        }
        if (type == 0) {
            factor[0] = factor[1] = factor[2] = 1.0f;
            // For example, BlendGraphParam[0] = 128 gives a factor alpha of about 0.502.
            factor[3] = (float)d.BlendGraphParam[0] / 255.0f;
            setFactor = true;
        } else if (type == 1) {
            int p = d.BlendGraphParam[0], w = d.BlendGraphParam[1];
            // p = 255 sets the batch's SkipFlag.
            D3D11_BATCH.SkipFlag = p == 255 ? 1 : 0;
            // A width of 1 or less is a hard cut: texels pass at alpha >= p. A p of 0 with
            // blending or a test uses 1 instead.
            if (w <= 1) {
                mode = 0;
                testOn = 1;
                func = D3D11_COMPARISON_GREATER_EQUAL;
                ref = (p == 0 && (A || T)) ? 1 : p;
                factor[0] = 0, factor[1] = 0, factor[2] = 1, factor[3] = 0;
            } else {
                testOn = 0, ref = -1, func = D3D11_COMPARISON_GREATER;
                int n, h, s;
                // Wider borders use a smaller n, h and s. For example, w = 100 gives n 768, h 512
                // and s 2.
                if (w <= 64)
                    n = 1280, h = 1024, s = 4;
                else if (w <= 128)
                    n = 768, h = 512, s = 2;
                else
                    n = 512, h = 256, s = 1;
                // Continuing the example with p = 128: t = 768 - 385 = 383, which is below h, so k
                // = -(255 - 190) / 255, about -0.255. With p = 0, t = 768 and k = 128 / 255.
                int t = n - p * n / 255;
                float k;
                if (t < h) {
                    k = -(float)(255 - t * 255 / h) / 255.0f;
                } else {
                    int e = h == 1024 ? (t - h) / 4 : h == 512 ? (t - h) / 2 : (t - h) * 255 / 256;
                    k = (float)e / 255.0f;
                }
                factor[0] = 0, factor[1] = 0, factor[2] = (float)s, factor[3] = k;
            }
            setFactor = true;
        }
    }
    // With no test, the reference is -1 with "greater", which passes every texel.
    if (!testOn) ref = -1, func = D3D11_COMPARISON_GREATER;
    // Variant 1 selects the shader form for compare functions other than "greater".
    int variant = testOn && func != D3D11_COMPARISON_GREATER ? 1 : 0;

    ID3D11PixelShader *shader;
    D3D11_BATCH.PlainFor = nullptr;
    D3D11_BATCH.PlainDropsTest = 0;
    D3D11_BATCH.PlainNeedsOpaque = 0;
    D3D11_BATCH.PlainTexture = nullptr;
    // The untextured shader is indexed by the pre-override row; the textured one below re-reads
    // the row for the final mode.
    if (!textured) {
        shader = D3D11_SHADERS.NoTex[row.Group * 2 + variant];
    } else {
        const D3D11_BLEND_MODE_ROW &effective = D3D11_BLEND_MODE_TABLE[mode >= 0 && mode < 23 ? mode : 0];
        // table shifts the index by one whole textured table per blend texture type.
        shader = Graphics_D3D11_Shader_Textured(
            table * D3D11_SHADER_TEX_TABLE_SIZE +
            D3D11_TexturedShaderIndex(effective.Group, d.ColorMode, ignoreAlpha, variant));
        ID3D11ShaderResourceView *views[2] = {d.TextureSRV, d.BlendTextureSRV};
        Graphics_D3D11_DeviceState_SetPSShaderResources(0, blendTextured ? 2 : 1, views);
        // With white, opaque vertices this shader gives the texel as it is,
        // unless a test drops some: a test of "greater than 0" only drops
        // texels whose alpha is exactly 0 when they are 8-bit and read
        // without filtering (the batch checks the rest when it draws). A
        // shader that ignores the texel's alpha gives the vertices' alpha,
        // which such a test never drops, and matches the simple transfer
        // only on opaque texels, which it never drops either.
        D3D11_TEXTURE2D_DESC desc = {};
        D3D11Texture2D_GetDesc(d.Texture, &desc);
        const bool plainTest = !testOn || (func == D3D11_COMPARISON_GREATER && ref == 0 &&
                                           (ignoreAlpha || D3D11_IsEightBit(desc)));
        // The plain fast path is recorded only for a single texture with group 0, colour mode 0
        // and a test that passes; otherwise PlainFor stays null.
        if (!blendTextured && effective.Group == 0 && d.ColorMode == 0 && plainTest) {
            D3D11_BATCH.PlainFor = shader;
            D3D11_BATCH.PlainDropsTest = testOn && !ignoreAlpha;
            D3D11_BATCH.PlainNeedsOpaque = ignoreAlpha;
            D3D11_BATCH.PlainWidth = (float)desc.Width;
            D3D11_BATCH.PlainHeight = (float)desc.Height;
            D3D11_BATCH.PlainTexture = d.Texture;
        }
    }
    // Step 6: every setter has flushed the batch already.
    D3D11_BATCH.Count = 0;
    D3D11_BATCH.WritePos = 0;
    Graphics_D3D11_DeviceState_SetAlphaTestRef(ref);
    Graphics_D3D11_DeviceState_SetAlphaTestFunc(func);
    // The factor colour is written only for blend texture types 0 and 1; any other draw leaves the
    // previous one in place.
    if (setFactor) Graphics_D3D11_DeviceState_SetFactorColor(factor);
    Graphics_D3D11_DeviceState_SetBlendMode(mode);
    Graphics_D3D11_DeviceState_SetPixelShader(shader, 1);
    return 0;
}
