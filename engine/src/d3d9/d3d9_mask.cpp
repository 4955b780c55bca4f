// The mask screen on Direct3D 9. While the mask is active, render target 0 is
// the mask screen texture: the begin of an area copies the real target's
// pixels of the area into it, the drawing call draws over them, and the end
// draws the area back onto the real target through texture stages that let a
// pixel through where its mask value (or the value graph's channel) allows.
#include "d3d9/d3d9_mask.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "core/matrix.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_screen.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"
#include "system/system_fatal.h"

MASK_D3D9_STATE MASK_D3D9;

namespace {

// Slots of the device set-up's format table: a drawable format and the
// alpha-test format, each for the screen's depth.
constexpr int kColorBufferSlot = 47;
constexpr int kAlphaBufferSlot = 48;

// The merge's vertex: a pre-transformed corner with the mask screen's and the
// mask values' texture coordinates.
struct MASK_VERTEX {
    float X, Y, Z, Rhw;
    DWORD Diffuse, Specular;
    float U0, V0, U1, V1;
};
static_assert(sizeof(MASK_VERTEX) == 40, "the stride the merge draws with");
constexpr DWORD kMaskVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// The value graph's channel as the alpha of the merge: slot 0 is the mask
// screen, slot 1 the value graph, both at the pixel's texel centre.
const char kChannelShader[] = R"(
in vec4 DR_TEXCOORD0;
in vec4 DR_TEXCOORD1;
layout(binding = DR_TEXTURE(0)) uniform sampler2D MaskScreen;
layout(binding = DR_TEXTURE(1)) uniform sampler2D MaskValues;
layout(location = 0) out vec4 Out;
void main() {
    float c = texture(MaskValues, DR_TEXCOORD1.xy)[MASK_CHANNEL];
#if MASK_REVERSE
    Out = vec4(texture(MaskScreen, DR_TEXCOORD0.xy).rgb, c);
#else
    Out = vec4(texture(MaskScreen, DR_TEXCOORD0.xy).rgb, 1.0 - c);
#endif
}
)";

int PowerOfTwoAtLeast(int size) {
    unsigned t = 1;
    while (t < (unsigned)size)
        t <<= 1;
    return (int)t;
}

template <typename T> void ReleaseInto(T **object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

// The surface drawing lands on when the mask is not in the way: a graph's
// multisample surface or its face, else the (sub) back buffer.
IDirect3DSurface9 *RealTargetSurface(void) {
    const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0);
    if (!graph)
        return D3D9SCREEN.SubBackBufferSurface ? D3D9SCREEN.SubBackBufferSurface : D3D9INFO.BackBufferSurface;
    if (graph->DrawTileNum < 1 || !graph->DrawTile[0].Tile) return nullptr;
    auto *r = static_cast<D3D9_GRAPH_TEXTURE *>(graph->DrawTile[0].Tile->Texture.D3D9);
    const int face = GRAPHICS.TargetScreenSurface[0];
    if (!r || face < 0 || face > 5) return nullptr;
    return r->MultiSampleSurface ? r->MultiSampleSurface : r->Surface[face];
}

// A texture about to go leaves every stage of the device and of the cache:
// the device forgets it, and a texture made later at the same address would
// be taken for the one still bound.
void Unbind(IDirect3DTexture9 *texture) {
    for (int stage = 0; texture && stage < D3D9_MAX_SAMPLERS; stage++) {
        if (D3D9STATE.Stage[stage].Texture != (IDirect3DBaseTexture9 *)texture) continue;
        Graphics_Hardware_FlushVertexBatch(0);
        Direct3DDevice9_SetTexture((DWORD)stage, nullptr);
        D3D9STATE.Stage[stage].Texture = nullptr;
    }
}

// The viewport and scissor of the draw area, sent whatever the cache holds.
void ForceDrawArea(void) {
    Graphics_Hardware_FlushVertexBatch(0);
    const int force = D3D9DRAW.ForceFlag;
    D3D9DRAW.ForceFlag = 1;
    Graphics_D3D9_ApplyDrawArea();
    D3D9DRAW.ForceFlag = force;
}

void MakeChannelShaders(void) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    // A device without pixel shaders merges every channel as alpha.
    if ((D3D9INFO.Caps.PixelShaderVersion & 0xFFFF) < 0x0101) return;
    for (int reverse = 0; reverse < 2; reverse++)
        for (int channel = 1; channel < 4; channel++) {
            IDirect3DPixelShader9 **slot =
                reverse ? &s.ChannelShaderReverse[channel] : &s.ChannelShader[channel];
            if (*slot) continue;
            // Texture channels in shader order: red, green, blue, alpha.
            const char *defines[4] = {"", "#define MASK_CHANNEL 0\n", "#define MASK_CHANNEL 1\n",
                                      "#define MASK_CHANNEL 2\n"};
            std::string code = std::string(defines[channel]) +
                               (reverse ? "#define MASK_REVERSE 1\n" : "#define MASK_REVERSE 0\n") +
                               kChannelShader;
            if (FAILED(
                    D3D9DEV.Device->CreatePixelShader(reinterpret_cast<const DWORD *>(code.c_str()), slot))) {
                *slot = nullptr;
                Log_PrintfUTF16(u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n",
                                reverse * 4 + channel);
            }
        }
}

// Zero in every texel of the image texture: no pixel held back.
void ClearImageTexture(void) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    const COLORDATA *layout = Graphics_D3D9_GetD3DFormatColorData(D3D9INFO.TextureFormat[kAlphaBufferSlot]);
    D3DLOCKED_RECT locked;
    if (!layout || FAILED(s.ImageTexture->LockRect(0, &locked, nullptr, 0))) return;
    for (int y = 0; y < s.TextureHeight; y++)
        std::memset((uint8_t *)locked.pBits + (size_t)y * locked.Pitch, 0,
                    (size_t)s.TextureWidth * layout->PixelByte);
    s.ImageTexture->UnlockRect(0);
}

} // namespace

int Mask_D3D9_IsRedirected(void) {
    return MASK.ActiveFlag && MASK_D3D9.ScreenSurface ? 1 : 0;
}

int Mask_D3D9_StartResize(void) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    s.OldImageTexture = s.ImageTexture;
    s.OldScreenTexture = s.ScreenTexture;
    s.OldScreenSurface = s.ScreenSurface;
    s.ImageTexture = nullptr;
    s.ScreenTexture = nullptr;
    s.ScreenSurface = nullptr;
    return 0;
}

int Mask_D3D9_CreateScreenSurfaces(int width, int height) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    if (!D3D9DEV.Device) return -1;
    if (D3D9INFO.TextureFormat[kColorBufferSlot] == D3DFMT_UNKNOWN)
        System_FatalErrorUTF16(
            u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (D3D9INFO.TextureFormat[kAlphaBufferSlot] == D3DFMT_UNKNOWN)
        System_FatalErrorUTF16(
            u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    s.TextureWidth = PowerOfTwoAtLeast(width);
    s.TextureHeight = PowerOfTwoAtLeast(height);
    if (!s.ImageTexture) {
        if (Direct3DDevice9_CreateTexture((UINT)s.TextureWidth, (UINT)s.TextureHeight, 1, D3DUSAGE_DYNAMIC,
                                          D3D9INFO.TextureFormat[kAlphaBufferSlot], D3DPOOL_DEFAULT,
                                          &s.ImageTexture, nullptr) != D3D_OK)
            System_FatalErrorUTF16(u"マスク用イメージテクスチャの作成に失敗しました");
        ClearImageTexture();
    }
    if (!s.ScreenTexture) {
        if (Direct3DDevice9_CreateTexture((UINT)s.TextureWidth, (UINT)s.TextureHeight, 1,
                                          D3DUSAGE_RENDERTARGET, D3D9INFO.BackBufferFormat, D3DPOOL_DEFAULT,
                                          &s.ScreenTexture, nullptr) != D3D_OK)
            System_FatalErrorUTF16(u"マスク用スクリーンテクスチャの作成に失敗しました");
    }
    if (s.ScreenTexture && !s.ScreenSurface)
        Direct3DTexture9_GetSurfaceLevel(s.ScreenTexture, 0, &s.ScreenSurface);
    MakeChannelShaders();
    return 0;
}

int Mask_D3D9_FinishResize(int oldWidth, int oldHeight) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    RECT r = {0, 0, oldWidth, oldHeight};
    Mask_D3D9_UpdateMaskImageTexture(&r);
    Unbind(s.OldImageTexture);
    ReleaseInto(&s.OldImageTexture);
    if (s.OldScreenSurface && s.ScreenSurface && r.right > r.left && r.bottom > r.top) {
        Graphics_Hardware_FlushVertexBatch(0);
        Graphics_D3D9_EndScene();
        Direct3DDevice9_StretchRect(s.OldScreenSurface, &r, s.ScreenSurface, &r, D3DTEXF_NONE);
    }
    for (int slot = 0; slot < 8; slot++)
        if (s.OldScreenSurface && D3D9STATE.RenderTarget[slot] == s.OldScreenSurface)
            Graphics_D3D9_DeviceState_SetRenderTarget(s.ScreenSurface, slot);
    ReleaseInto(&s.OldScreenSurface);
    Unbind(s.OldScreenTexture);
    ReleaseInto(&s.OldScreenTexture);
    return 0;
}

int Mask_D3D9_BeginDrawArea(const RECT *rect) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    if (!MASK.ActiveFlag || !s.ScreenSurface) return 0;
    s.TargetSurface = RealTargetSurface();
    if (!s.TargetSurface || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
    // A copy cannot run inside a scene, and what is queued belongs before it.
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    // The mask screen holds the area from its (0, 0); a graph derived from a
    // larger one has it at its place in the shared surface (the end's draw
    // back is placed there with the real target bound).
    int x, y;
    Graphics_D3D9_DrawTargetOrigin(&x, &y);
    const RECT from = {rect->left + x, rect->top + y, rect->right + x, rect->bottom + y};
    Direct3DDevice9_StretchRect(s.TargetSurface, &from, s.ScreenSurface, rect, D3DTEXF_NONE);
    return 0;
}

int Mask_D3D9_EndDrawArea(const RECT *rect) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    if (!MASK.ActiveFlag || !s.ScreenSurface || !s.TargetSurface) return 0;
    const GRAPH_ORIG_TILE *valueTile = nullptr;
    IDirect3DTexture9 *valueTexture = nullptr;
    if (MASK.ValueGraphHandle != 0) {
        const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(MASK.ValueGraphHandle, 0);
        if (graph && graph->DrawTileNum > 0) valueTile = graph->DrawTile[0].Tile;
        valueTexture = Graphics_D3D9_TileTexture(valueTile);
        if (!valueTexture || valueTile->TextureWidth <= 0 || valueTile->TextureHeight <= 0) {
            // The value graph is gone: the mask values serve again.
            MASK.ValueGraphHandle = 0;
            valueTile = nullptr;
            valueTexture = nullptr;
        }
    }
    // What the drawing call queued lands in the mask screen before the merge reads it.
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_DeviceState_SetRenderTarget(s.TargetSurface, 0);
    Graphics_D3D9_BeginScene();
    const int zEnable = D3D9STATE.ZEnable;
    Graphics_D3D9_DeviceState_SetZEnable(0);
    Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    ForceDrawArea();

    D3D9_BLEND_INFO info;
    std::memset(&info, 0, sizeof info);
    const bool byGraph = valueTexture != nullptr;
    info.AlphaTestEnable = byGraph ? 0 : 1;
    info.AlphaRef = 0;
    info.AlphaFunc = MASK.ReverseFlag ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
    info.AlphaBlendEnable = byGraph ? 1 : 0;
    info.SeparateAlphaBlendEnable = 0;
    info.TextureFactor = 0xFFFFFFFF;
    info.SrcBlend = byGraph ? (int)D3DBLEND_SRCALPHA : -1;
    info.DestBlend = byGraph ? (int)D3DBLEND_INVSRCALPHA : -1;
    info.BlendOp = byGraph ? (int)D3DBLENDOP_ADD : -1;
    info.SrcBlendAlpha = info.DestBlendAlpha = info.BlendOpAlpha = -1;
    info.TextureNum = 3;
    // Stage 0: the mask screen's colour; stage 1: the alpha that decides.
    info.Entry[0].Texture = s.ScreenTexture;
    info.Entry[0].Stage = {0, 0, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
    info.Entry[1].Texture = byGraph ? valueTexture : s.ImageTexture;
    if (!byGraph)
        info.Entry[1].Stage = {
            1, 0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1};
    else if (MASK.ReverseFlag)
        info.Entry[1].Stage = {
            1, 0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1};
    else
        info.Entry[1].Stage = {
            1, 0, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1};
    info.Entry[2].Texture = nullptr;
    info.Entry[2].Stage = {
        0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    Graphics_D3D9_DeviceState_SetBlendInfo(&info, 0, 0, 0);
    const int channel = MASK.ValueGraphChannel & 3;
    IDirect3DPixelShader9 *shader = nullptr;
    if (byGraph && channel != 0)
        shader = MASK.ReverseFlag ? s.ChannelShaderReverse[channel] : s.ChannelShader[channel];
    if (shader) Graphics_D3D9_DeviceState_SetPixelShader(shader, 0);

    const float valueWidth = byGraph ? (float)valueTile->TextureWidth : (float)s.TextureWidth;
    const float valueHeight = byGraph ? (float)valueTile->TextureHeight : (float)s.TextureHeight;
    MASK_VERTEX v[4];
    const int xs[4] = {rect->left, rect->right, rect->left, rect->right};
    const int ys[4] = {rect->top, rect->top, rect->bottom, rect->bottom};
    for (int i = 0; i < 4; i++) {
        const float x = (float)xs[i], y = (float)ys[i];
        v[i] = {x - 0.5f,
                y - 0.5f,
                0.0f,
                1.0f,
                0xFFFFFFFF,
                0,
                x / (float)s.TextureWidth,
                y / (float)s.TextureHeight,
                x / valueWidth,
                y / valueHeight};
    }
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DeviceState_SetFVF(kMaskVertexFVF);
    Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(MASK_VERTEX));
    Graphics_D3D9_EndScene();
    Graphics_D3D9_BeginScene();
    // Ordinary draws run without a pixel shader on this path.
    if (shader) Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);

    Graphics_D3D9_DeviceState_SetZEnable(zEnable);
    Graphics_D3D9_DeviceState_SetRenderTarget(s.ScreenSurface, 0);
    ForceDrawArea();
    return 0;
}

int Mask_D3D9_ReleaseScreenSurfaces(void) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    // The cache must not keep pointing at a surface about to go.
    for (int slot = 0; slot < 8; slot++)
        if (s.ScreenSurface && D3D9STATE.RenderTarget[slot] == s.ScreenSurface)
            D3D9STATE.RenderTarget[slot] = nullptr;
    for (int i = 0; i < 4; i++) {
        if (D3D9STATE.PixelShader && (D3D9STATE.PixelShader == s.ChannelShader[i] ||
                                      D3D9STATE.PixelShader == s.ChannelShaderReverse[i]))
            Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
        ReleaseInto(&s.ChannelShader[i]);
        ReleaseInto(&s.ChannelShaderReverse[i]);
    }
    Unbind(s.ImageTexture);
    Unbind(s.ScreenTexture);
    ReleaseInto(&s.ImageTexture);
    ReleaseInto(&s.ScreenSurface);
    ReleaseInto(&s.ScreenTexture);
    s.TargetSurface = nullptr;
    return 0;
}

int Mask_D3D9_ApplyUseFlag(void) {
    if (!D3D9DEV.Device) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    Graphics_D3D9_EndScene();
    IDirect3DSurface9 *target = Mask_D3D9_IsRedirected() ? MASK_D3D9.ScreenSurface : RealTargetSurface();
    if (target) Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
    Graphics_SetupDepthStencilSurface();
    ForceDrawArea();
    return 0;
}

int Mask_D3D9_UpdateMaskImageTexture(const RECT *rect) {
    MASK_D3D9_STATE &s = MASK_D3D9;
    if (!s.ImageTexture || !MASK.ValueBuffer) return 0;
    // The dispatcher has clipped the rectangle to the mask screen and drawn the
    // pending batch.
    const RECT r = *rect;
    const D3DFORMAT format = D3D9INFO.TextureFormat[kAlphaBufferSlot];
    int pixel, offset;
    if (format == D3DFMT_A8R8G8B8)
        pixel = 4, offset = 3;
    else if (format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4)
        pixel = 2, offset = 1;
    else
        return 0;
    D3DLOCKED_RECT locked;
    if (FAILED(s.ImageTexture->LockRect(0, &locked, &r, 0))) return -1;
    for (int y = r.top; y < r.bottom; y++) {
        const uint8_t *from = MASK.ValueBuffer + (size_t)y * MASK.ValueBufferPitch + r.left;
        uint8_t *to = (uint8_t *)locked.pBits + (size_t)(y - r.top) * locked.Pitch + offset;
        for (int x = r.left; x < r.right; x++, to += pixel)
            *to = *from++;
    }
    s.ImageTexture->UnlockRect(0);
    return 0;
}
