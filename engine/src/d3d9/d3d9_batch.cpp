// The Direct3D 9 vertex batch and what the 2D draws share. The buffers are
// static: a draw writes six vertices and no device call happens until the
// batch must be drawn, so a frame of unchanged graphs costs one draw call.
#include "d3d9/d3d9_batch.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/async_load.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_quad.h"
#include "d3d9/d3d9_shader.h"
#include "d3d9/d3d9_shader_names.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "derav/image.h"
#include "graphics/common/graphics_alpha_cut.h"
#include "graphics/graphics.h"
#include "model/model.h"
#include "system/system_startup.h"

D3D9_VERTEX_BATCH D3D9BATCH;

// Graphics_D3D9_TileTexture reads the record's first field.
static_assert(offsetof(D3D9_GRAPH_TEXTURE, Texture) == 0, "a tile record starts with its texture");

namespace {

constexpr int kBufferBytes = 65536;
// Kinds 0-2 have a buffer each; the two 3D kinds share the fourth. They are
// made at the first draw that needs them: a program on another drawing path
// never pays for them.
std::unique_ptr<uint8_t[]> g_buffers;

void FillFixedFields(uint8_t *buffers) {
    for (int kind = 0; kind < 3; kind++) {
        const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[kind];
        for (int i = 0; i < k.Capacity; i++) {
            uint8_t *v = buffers + (size_t)kind * kBufferBytes + i * k.Stride;
            const float zrhw[2] = {0.0f, 1.0f};
            std::memcpy(v + 8, zrhw, 8);
            if (kind == 2) {
                const uint32_t specular = 0xFFFFFFFF;
                std::memcpy(v + 20, &specular, 4);
            }
        }
    }
}

uint8_t *KindBuffer(int bufferIndex) {
    if (!g_buffers) {
        g_buffers.reset(new uint8_t[4 * kBufferBytes]());
        FillFixedFields(g_buffers.get());
    }
    return g_buffers.get() + (size_t)bufferIndex * kBufferBytes;
}

// The batch is usable before the device's state set-up has run.
struct StartFill {
    StartFill() {
        D3D9BATCH.PrimType = D3DPT_TRIANGLELIST;
        D3D9BATCH.VertexKind = 1;
        D3D9BATCH.DrawColor = 0xFFFFFFFF;
        D3D9BATCH.CircleStartOffset = D3D9BATCH.CircleEndOffset = -0.5f;
    }
} g_startFill;

int FlushMain(ASYNCLOAD_MAINTHREAD_REQUEST *) {
    return Graphics_D3D9_FlushVertexBatch(0);
}

int KindIndex() {
    const int kind = D3D9BATCH.VertexKind < 0 || D3D9BATCH.VertexKind > 2 ? 1 : D3D9BATCH.VertexKind;
    // There is no 3D kind with a blend texture.
    return D3D9BATCH.Is3D ? (kind == 2 ? 4 : 3 + kind) : kind;
}

// A source whose alpha is 0 leaves the target as it is: nothing of its
// colour is added, and the target is kept whole.
bool ZeroAlphaKeepsTarget(const D3D9_DEVICE_STATE &s) {
    auto keeps = [](int f) { return f == D3DBLEND_ONE || f == D3DBLEND_INVSRCALPHA; };
    auto adds = [](int op) { return op == D3DBLENDOP_ADD || op == D3DBLENDOP_REVSUBTRACT; };
    if (s.AlphaBlendEnable != TRUE || !adds(s.BlendOp)) return false;
    if (s.SrcBlend != D3DBLEND_BOTHSRCALPHA &&
        !((s.SrcBlend == D3DBLEND_SRCALPHA || s.SrcBlend == D3DBLEND_ZERO) && keeps(s.DestBlend)))
        return false;
    // -1: never sent since start-up, so the device's default (off).
    return s.SeparateAlphaBlendEnable != 1 ||
           (adds(s.BlendOpAlpha) &&
            (s.SrcBlendAlpha == D3DBLEND_BOTHSRCALPHA ||
             (s.SrcBlendAlpha != D3DBLEND_BOTHINVSRCALPHA && keeps(s.DestBlendAlpha))));
}

// Whether blending a source whose alpha is 255 writes the source as it is,
// alpha included, so that drawing without blending gives the same pixels.
bool FullAlphaCopies(const D3D9_DEVICE_STATE &s) {
    auto src = [](int f) { return f == D3DBLEND_SRCALPHA || f == D3DBLEND_ONE; };
    auto dst = [](int f) { return f == D3DBLEND_INVSRCALPHA || f == D3DBLEND_ZERO; };
    if (s.AlphaBlendEnable != TRUE || s.BlendOp != D3DBLENDOP_ADD) return false;
    if (s.SrcBlend != D3DBLEND_BOTHSRCALPHA && !(src(s.SrcBlend) && dst(s.DestBlend))) return false;
    // -1: never sent since start-up, so the device's default (off).
    return s.SeparateAlphaBlendEnable != 1 ||
           (s.BlendOpAlpha == D3DBLENDOP_ADD &&
            (s.SrcBlendAlpha == D3DBLEND_BOTHSRCALPHA || (src(s.SrcBlendAlpha) && dst(s.DestBlendAlpha))));
}

// The textured 2D batch as texel quads; pre-transformed positions have
// their pixel centres on whole coordinates.
GRAPHICS_TEXEL_QUADS TexelQuads(const D3D9_VERTEX_BATCH &b, float width, float height) {
    return {KindBuffer(1), b.Count, D3D9_VERTEX_KINDS[1].Stride, 20, width, height, 0.5f};
}

// Whether every vertex colour the stages read is opaque white (each
// triangle's first when the shading is flat).
bool WhiteVertices(const D3D9_VERTEX_BATCH &b) {
    const uint8_t *buffer = KindBuffer(1);
    const int stride = D3D9_VERTEX_KINDS[1].Stride;
    const bool flat = D3D9STATE.ShadeMode == D3DSHADE_FLAT;
    for (int i = 0; i < b.Count; i += flat ? 3 : 1) {
        uint32_t colour;
        std::memcpy(&colour, buffer + (size_t)i * stride + 16, sizeof colour);
        if (colour != 0xFFFFFFFFu) return false;
    }
    return true;
}

// Whether the fixed-function stages give stage 0's texel as it is for white
// vertices: one stage that selects the texel or multiplies it by the vertex
// colour, read untransformed with point sampling, nothing added after it.
// `ignoresAlpha` tells a stage that takes alpha from the vertices instead
// (opaque for white ones), which gives the texel only where it is opaque.
bool StagesGiveTexel(const D3D9_DEVICE_STATE &s, bool *ignoresAlpha) {
    auto gives = [](int op, int arg1, int arg2) {
        if (op == D3DTOP_SELECTARG1) return arg1 == D3DTA_TEXTURE;
        if (op == D3DTOP_SELECTARG2) return arg2 == D3DTA_TEXTURE;
        return op == D3DTOP_MODULATE && ((arg1 == D3DTA_TEXTURE && arg2 == D3DTA_DIFFUSE) ||
                                         (arg2 == D3DTA_TEXTURE && arg1 == D3DTA_DIFFUSE));
    };
    const D3D9_STAGE_STATE &t = s.Stage[0];
    *ignoresAlpha = (t.AlphaOp == D3DTOP_SELECTARG1 && t.AlphaArg1 == D3DTA_DIFFUSE) ||
                    (t.AlphaOp == D3DTOP_SELECTARG2 && t.AlphaArg2 == D3DTA_DIFFUSE);
    return !s.PixelShader && !s.VertexShader && t.TexCoordIndex == 0 && t.ResultTemp == 0 &&
           gives(t.ColorOp, t.ColorArg1, t.ColorArg2) &&
           (*ignoresAlpha || gives(t.AlphaOp, t.AlphaArg1, t.AlphaArg2)) &&
           s.Stage[1].ColorOp == D3DTOP_DISABLE && s.TextureTransformUse[0] == 0 && s.FogEnable == 0 &&
           s.SpecularEnable == 0 && s.Sampler[0].MagFilter == D3DTEXF_POINT &&
           s.Sampler[0].MinFilter == D3DTEXF_POINT;
}

struct TEXEL_CHOICE {
    bool Copies;   // every pixel drawn gets its texel as it is
    bool Use;      // draw with the texel-copy shader
    bool DropTest; // and the alpha test off
    // The set-up takes alpha from the vertices, which are opaque: only the
    // texture's opaque texels may be drawn the texel-copy way, which the cut
    // to the alpha map sorts out.
    bool OpaqueOnly;
    bool Shader; // the texel-copy way is the texel-copy shader, else the stage's alpha from the texel
    IDirect3DTexture9 *Texture;
    float Width, Height;
};

// Whether an alpha test lets a source of alpha 255 through.
bool PassesOpaque(const D3D9_DEVICE_STATE &s) {
    if (!s.AlphaTestEnable) return true;
    switch (s.AlphaFunc) {
    case D3DCMP_NEVER:
    case D3DCMP_LESS:
        return false;
    case D3DCMP_EQUAL:
    case D3DCMP_LESSEQUAL:
        return s.AlphaRef >= 255;
    case D3DCMP_GREATER:
    case D3DCMP_NOTEQUAL:
        return s.AlphaRef < 255;
    default:
        return true;
    }
}

// Whether every texel of the format reads as opaque.
bool HasNoAlpha(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

// Whether the batch copies its texture texel for texel and writes each
// texel as it is: every vertex colour the stages read opaque white and,
// on the shader path, the set-up's plain textured shader, which the
// texel-copy shader replaces then. An alpha test that could only drop texels
// of alpha 0, which the blend leaves out anyway, is left off with it (for
// 8-bit texels read at their centres). A set-up that ignores the texel's
// alpha writes alpha 255 everywhere, so a test that passes it is left off.
TEXEL_CHOICE TexelChoice(const D3D9_VERTEX_BATCH &b, int index) {
    const TEXEL_CHOICE no = {false, false, false, false, false, nullptr, 0, 0};
    const D3D9_DEVICE_STATE &s = D3D9STATE;
    if (index != 1 || b.PrimType != D3DPT_TRIANGLELIST || b.Count % 3 != 0 || !s.Stage[0].Texture) return no;
    bool ignoresAlpha = false;
    if (s.PixelShader) {
        // Filtered, the texel-copy shader's plain read would mix in a 256th
        // of the next row, where the device's sub-pixel row step puts the
        // sample; the set-up's shader reads at the pixel's centre.
        if (s.Sampler[0].MagFilter != D3DTEXF_POINT || s.Sampler[0].MinFilter != D3DTEXF_POINT) return no;
        // The one that ignores the texel's alpha is compared only once made.
        ignoresAlpha = s.PixelShader == D3D9SHADER.Blend[D3D9_BlendShaderIndex(0, 0, 0, 1, 0)];
        if (!D3D9SHADER.Texel ||
            (!ignoresAlpha &&
             s.PixelShader != Graphics_D3D9_Shader_Blend(D3D9_BlendShaderIndex(0, 0, 0, 0, 0))))
            return no;
    } else if (!StagesGiveTexel(s, &ignoresAlpha)) {
        return no;
    }
    const bool shader = s.PixelShader != nullptr;
    auto *texture = static_cast<IDirect3DTexture9 *>(s.Stage[0].Texture);
    D3DSURFACE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    if (Direct3DTexture9_GetLevelDesc(texture, 0, &desc) != D3D_OK) return no;
    const float width = (float)desc.Width, height = (float)desc.Height;
    if (!WhiteVertices(b) || !Graphics_CopiesTexels(TexelQuads(b, width, height))) return no;
    if (ignoresAlpha) {
        if (b.CutOff || !PassesOpaque(s)) return no;
        const bool opaque = HasNoAlpha(desc.Format) || Graphics_AlphaMap_IsOpaque(texture);
        const bool dropTest = s.AlphaTestEnable && s.AlphaFunc != D3DCMP_ALWAYS;
        // Every texel opaque: the texel-copy way draws the whole batch.
        return {true, opaque, dropTest, !opaque, shader, texture, width, height};
    }
    // Fixed function reads the texel alone for white vertices as it is.
    if (!shader) return {true, false, false, false, false, texture, width, height};
    if (!s.AlphaTestEnable || s.AlphaFunc == D3DCMP_ALWAYS)
        return {true, true, false, false, true, texture, width, height};
    const bool dropsOnlyZero =
        (s.AlphaFunc == D3DCMP_GREATER || s.AlphaFunc == D3DCMP_NOTEQUAL) && s.AlphaRef == 0;
    const bool exact = (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) &&
                       s.Sampler[0].MagFilter == D3DTEXF_POINT && s.Sampler[0].MinFilter == D3DTEXF_POINT;
    return {true,  true,  dropsOnlyZero && exact && ZeroAlphaKeepsTarget(s), false, true, texture,
            width, height};
}

// The texel-copy way on the device alone, or the set-up's back: the state
// cache keeps the set-up's shader and stages.
void TexelWay(const TEXEL_CHOICE &texel, bool on) {
    const D3D9_DEVICE_STATE &s = D3D9STATE;
    if (texel.Shader) {
        Direct3DDevice9_SetPixelShader(on ? D3D9SHADER.Texel : s.PixelShader);
        return;
    }
    Direct3DDevice9_SetTextureStageState(0, D3DTSS_ALPHAOP,
                                         on ? D3DTOP_SELECTARG1 : (DWORD)s.Stage[0].AlphaOp);
    // An argument never sent is not read by the set-up's operation.
    if (on || s.Stage[0].AlphaArg1 >= 0)
        Direct3DDevice9_SetTextureStageState(0, D3DTSS_ALPHAARG1,
                                             on ? D3DTA_TEXTURE : (DWORD)s.Stage[0].AlphaArg1);
}

// Whether the draw target holds 8 bits a channel: there blending a source
// of alpha 255 and writing it unblended give the same bytes.
bool EightBitTarget(const D3D9_DEVICE_STATE &s) {
    D3DSURFACE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    return s.RenderTarget[0] && Direct3DSurface9_GetDesc(s.RenderTarget[0], &desc) == D3D_OK &&
           (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8);
}

// Draws the batch's texel copies cut to the texture's alpha map, when the
// map and the state allow it; false when the batch is to be drawn as it is.
// Runs of all-opaque quads are drawn with blending off on the device alone:
// the state cache keeps the set-up's blend. A set-up that ignores the
// texel's alpha draws every texel, and its opaque ones only may go the
// texel-copy way.
bool DrawCut(D3D9_VERTEX_BATCH &b, const TEXEL_CHOICE &texel) {
    static GRAPHICS_CUT_BATCH cut;
    const GRAPHICS_ALPHA_MAP_ENTRY *map = b.CutOff ? nullptr : Graphics_AlphaMap_Find(texel.Texture);
    if (!map) return false;
    const D3D9_DEVICE_STATE &s = D3D9STATE;
    // Leaving a pixel out also leaves out its depth write (the engine never
    // turns the stencil test on).
    const bool skipClear =
        !texel.OpaqueOnly && ZeroAlphaKeepsTarget(s) && (s.ZEnable == FALSE || s.ZWriteEnable == FALSE);
    const bool solidCopies = FullAlphaCopies(s) && EightBitTarget(s);
    if ((!skipClear && !solidCopies && !texel.OpaqueOnly) ||
        !Graphics_CutTexelQuads(TexelQuads(b, texel.Width, texel.Height), *map, skipClear,
                                solidCopies || texel.OpaqueOnly, &cut))
        return false;
    const UINT stride = (UINT)D3D9_VERTEX_KINDS[1].Stride;
    bool solidNow = false;
    for (const GRAPHICS_CUT_RUN &run : cut.Runs) {
        if (run.Solid != solidNow) {
            solidNow = run.Solid;
            if (solidCopies) Direct3DDevice9_SetRenderState(D3DRS_ALPHABLENDENABLE, solidNow ? FALSE : TRUE);
            if (texel.OpaqueOnly) TexelWay(texel, solidNow);
        }
        Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)run.Count / 3,
                                        cut.Vertices.data() + (size_t)run.First * stride, stride);
    }
    if (solidNow && solidCopies) Direct3DDevice9_SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    if (solidNow && texel.OpaqueOnly) TexelWay(texel, false);
    b.CutDraws++;
    return true;
}

} // namespace

uint8_t *Graphics_D3D9_VertexBatch_Buffer(int kindIndex) {
    if (kindIndex < 0 || kindIndex >= D3D9_VERTEX_KIND_COUNT) return nullptr;
    return KindBuffer(kindIndex > 3 ? 3 : kindIndex);
}

void Graphics_D3D9_VertexBatch_Initialize(void) {
    if (g_buffers) FillFixedFields(g_buffers.get());
    D3D9BATCH.Is3D = 0;
    D3D9BATCH.Count = 0;
    D3D9BATCH.PrimType = D3DPT_TRIANGLELIST;
    D3D9BATCH.VertexKind = 1;
    D3D9BATCH.WritePos = 0;
    D3D9BATCH.DoNotDraw = 0;
    D3D9BATCH.DrawColor = 0xFFFFFFFF;
    D3D9BATCH.CircleStartOffset = D3D9BATCH.CircleEndOffset = -0.5f;
}

int Graphics_D3D9_PrimitiveCount(int primType, int n) {
    switch (primType) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n > 1 ? n - 2 : 0;
    default:
        return 0;
    }
}

int Graphics_D3D9_FlushVertexBatch(int asyncThread) {
    if (asyncThread) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = FlushMain;
        return ASyncLoad_CallMainThread(&request);
    }
    if (!Direct3DDevice9_IsValid()) return -1;
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    if (b.Count > 0 && !System_GetEndRequestFlag()) {
        Graphics_D3D9_BeginScene();
        const int count = Graphics_D3D9_PrimitiveCount(b.PrimType, b.Count);
        if (!b.DoNotDraw && count > 0) {
            const int index = KindIndex();
            const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[index];
            // Setting the FVF marks the draw settings as changed, so only a
            // different one is set.
            if (D3D9STATE.FVF != k.FVF || D3D9STATE.VertexDeclaration)
                Graphics_D3D9_DeviceState_SetFVF(k.FVF);
            // The texel-copy shader is the device's for this draw alone: the
            // state cache keeps the set-up's shader and alpha test.
            const TEXEL_CHOICE texel = TexelChoice(b, index);
            if (texel.Use) TexelWay(texel, true), b.TexelCopyDraws++;
            if (texel.DropTest) Direct3DDevice9_SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            if (!texel.Copies || !DrawCut(b, texel))
                Direct3DDevice9_DrawPrimitiveUP((D3DPRIMITIVETYPE)b.PrimType, (UINT)count,
                                                Graphics_D3D9_VertexBatch_Buffer(index), (UINT)k.Stride);
            if (texel.DropTest) Direct3DDevice9_SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            if (texel.Use) TexelWay(texel, false);
        }
    }
    b.Count = 0;
    b.WritePos = 0;
    return 0;
}

uint8_t *Graphics_D3D9_VertexBatch_Reserve(int n) {
    MDL_FlushDeferredModelDraw();
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    const int kind = b.VertexKind < 0 || b.VertexKind > 2 ? 1 : b.VertexKind;
    const D3D9_VERTEX_KIND &k = D3D9_VERTEX_KINDS[kind];
    if (b.Is3D || b.PrimType != D3DPT_TRIANGLELIST || b.Count + n >= k.Capacity) {
        if (b.Count > 0) Graphics_D3D9_FlushVertexBatch(0);
        b.Count = 0;
        b.WritePos = 0;
        b.Is3D = 0;
        b.PrimType = D3DPT_TRIANGLELIST;
    }
    uint8_t *at = KindBuffer(kind) + b.WritePos * k.Stride;
    b.WritePos += n;
    b.Count += n;
    return at;
}

void Graphics_D3D9_VertexBatch_SetKind(int kind) {
    D3D9_VERTEX_BATCH &b = D3D9BATCH;
    if (kind == b.VertexKind) return;
    if (b.Count > 0) Graphics_D3D9_FlushVertexBatch(0);
    b.Count = 0;
    b.VertexKind = kind;
    b.WritePos = 0;
}

void Graphics_D3D9_ApplyDrawSettingIfNeeded(unsigned flags) {
    if (GRAPHICS.DrawSettingChanged || D3D9DRAW.SettingsChanged || flags != D3D9DRAW.LastDrawFlags)
        Graphics_D3D9_DrawSetting_Apply(flags);
    // The kind follows the textures the settings hold.
    Graphics_D3D9_VertexBatch_SetKind(D3D9DRAW.BlendTexture ? 2 : D3D9DRAW.Texture ? 1 : 0);
}

unsigned Graphics_D3D9_GraphDrawFlags(const GRAPH_HANDLE_DATA *graph, int transFlag) {
    unsigned flags = (unsigned)transFlag | D3D9_DRAWFLAG_TEXTURED;
    if (graph->OrigImage->FormatDesc.AlphaChFlag) flags |= D3D9_DRAWFLAG_GRAPH_ALPHACH;
    if (graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= D3D9_DRAWFLAG_GRAPH_ALPHATEST;
    return flags;
}

uint32_t Graphics_D3D9_PrimitiveColor(unsigned colorCode) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(colorCode, &r, &g, &b);
    const uint32_t d = D3D9BATCH.DrawColor;
    const uint32_t r2 = ((d >> 16) & 0xFF) * (uint32_t)r / 255, g2 = ((d >> 8) & 0xFF) * (uint32_t)g / 255,
                   b2 = (d & 0xFF) * (uint32_t)b / 255;
    return (d & 0xFF000000u) | r2 << 16 | g2 << 8 | b2;
}

void D3D9_PutQuad(const D3D9_CORNER c[4]) {
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    const int kind = D3D9BATCH.VertexKind < 0 || D3D9BATCH.VertexKind > 2 ? 1 : D3D9BATCH.VertexKind;
    const int stride = D3D9_VERTEX_KINDS[kind].Stride;
    uint8_t *v = Graphics_D3D9_VertexBatch_Reserve(6);
    const float z = GRAPHICS.DrawZ;
    for (int i = 0; i < 6; i++, v += stride) {
        const D3D9_CORNER &k = c[order[i]];
        const float pos[3] = {k.x, k.y, z};
        std::memcpy(v, pos, 12);
        std::memcpy(v + 16, &D3D9BATCH.DrawColor, 4);
        if (kind == 1) {
            const float uv[2] = {k.u, k.v};
            std::memcpy(v + 20, uv, 8);
        } else if (kind == 2) {
            const float uv[4] = {k.bu, k.bv, k.u, k.v};
            std::memcpy(v + 24, uv, 16);
        }
    }
}

const GRAPH_DRAW_TILE &D3D9_BlendTileFor(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend,
                                         int index) {
    return blend->DrawTileNum == graph->DrawTileNum ? blend->DrawTile[index] : blend->DrawTile[0];
}

void D3D9_BlendCoords(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend, int index, float gx,
                      float gy, float *bu, float *bv) {
    const GRAPH_DRAW_TILE &b = D3D9_BlendTileFor(graph, blend, index);
    *bu = (gx - b.Vertex[0][0] + (float)D3D9_BlendPosition[0]) * D3D9DRAW.InvBlendTextureWidth;
    *bv = (gy - b.Vertex[0][1] + (float)D3D9_BlendPosition[1]) * D3D9DRAW.InvBlendTextureHeight;
}
