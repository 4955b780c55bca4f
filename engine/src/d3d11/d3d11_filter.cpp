// Graph filters and blends through pixel shaders on Direct3D 11. Each pass
// draws one quad from the pass source into a work target of the engine's
// own; the result is then copied into the caller's destination. The shaders
// (engine/shaders/filter/, packed into the filter archive) read texels
// exactly and compute in the integer steps of the processor's routines, so
// both give the same bytes. Types without a shader here run on the
// processor.
#include "filter/graph_filter.h"

#include "core/handle.h"
#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "derav/shader.h"
#include "graphics/graphics.h"
#include "text/charcode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int GRAPH_FILTER_SOFTWARE_ONLY = 0;

namespace {

// The shader files and their cache slots.
enum FILTER_SHADER_SLOT {
    SLOT_MONO,
    SLOT_INVERT,
    SLOT_TWO_COLOR,
    SLOT_PREMULTIPLIED,
    SLOT_INTERPOLATED,
    SLOT_GAUSS8,
    SLOT_GAUSS16,
    SLOT_GAUSS32,
    SLOT_DOWN2,
    SLOT_DOWN4,
    SLOT_DOWN8,
    SLOT_MIX_BASE,
    SLOT_LEVEL,
    SLOT_CLIP, // + 1 with a fill, + 2 for "greater"
    SLOT_HSB_BASE = SLOT_CLIP + 4,
    SLOT_HSB_HLOCK,
    SLOT_BRIGHTNESS_SCALE,
    SLOT_GRADIENT,
    SLOT_GRADIENT_REV,
    SLOT_Y2UV2, // the two YUV files side by side, single graph first
    SLOT_Y2UV1,
    SLOT_BLEND, // + blend type
    SLOT_COUNT = SLOT_BLEND + BLENDFILTER_TYPE_NUM
};

const char *const kBlendFiles[BLENDFILTER_TYPE_NUM] = {"BasBF_Normal.pso",
                                                       nullptr,
                                                       "BasBF_Multiple.pso",
                                                       "BasBF_Difference.pso",
                                                       "BasBF_Add.pso",
                                                       "BasBF_Screen.pso",
                                                       "BasBF_Overlay.pso",
                                                       "BasBF_Dodge.pso",
                                                       "BasBF_Burn.pso",
                                                       "BasBF_Darken.pso",
                                                       "BasBF_Lighten.pso",
                                                       "BasBF_SoftLight.pso",
                                                       "BasBF_HardLight.pso",
                                                       "BasBF_Exclusion.pso",
                                                       "BasBF_Normal_AlphaCh.pso",
                                                       "BasBF_Add_AlphaCh.pso",
                                                       "BasBF_Multiple_AOnly.pso",
                                                       "BasBF_PMA_Multiple_AOnly.pso"};

const char *SlotFile(int slot) {
    static const char *const kFiles[SLOT_BLEND] = {"Mono.pso",
                                                   "Invert.pso",
                                                   "TwoColor.pso",
                                                   "PremultipliedAlpha.pso",
                                                   "InterpolatedAlpha.pso",
                                                   "Gauss_08Pixel_PS.pso",
                                                   "Gauss_16Pixel_PS.pso",
                                                   "Gauss_32Pixel_PS.pso",
                                                   "DownScaleX2.pso",
                                                   "DownScaleX4.pso",
                                                   "DownScaleX8.pso",
                                                   "RGBAMix_Base.pso",
                                                   "Level.pso",
                                                   "BrightClipLess.pso",
                                                   "BrightClipFillLess.pso",
                                                   "BrightClipGreater.pso",
                                                   "BrightClipFillGreater.pso",
                                                   "Hsb_HSB_BASE.pso",
                                                   "Hsb_HSB_HLOCK.pso",
                                                   "BrightnessScale.pso",
                                                   "GradientMap.pso",
                                                   "GradientMapRev.pso",
                                                   "Y2uv2ToRgb.pso",
                                                   "Y2uv1ToRgb.pso"};
    static_assert(sizeof kFiles / sizeof kFiles[0] == SLOT_BLEND, "one file a slot");
    return slot < SLOT_BLEND ? kFiles[slot] : kBlendFiles[slot - SLOT_BLEND];
}

struct FILTER_D3D11_STATE {
    int Shader[SLOT_COUNT];
    int Work[3]; // two graphs, and a shadow map for a shadow map's blur
    int Passes;
    bool Ready;
};
FILTER_D3D11_STATE FD3D;

void EnsureState() {
    if (FD3D.Ready) return;
    for (int &s : FD3D.Shader)
        s = -1;
    FD3D.Work[0] = FD3D.Work[1] = FD3D.Work[2] = -1;
    FD3D.Ready = true;
}

// The slot's shader, created from the filter archive on first use; -1 with
// a log line when the file is missing or does not compile (the slot stays
// empty, so a later request tries again).
int FilterShader(int slot) {
    EnsureState();
    int &handle = FD3D.Shader[slot];
    if (handle >= 0 && Graphics_GetShaderData(handle)) return handle;
    handle = -1;
    const char *name = SlotFile(slot);
    D3D11_SHADER_CODE_STATE &code = D3D11_SHADER_CODE;
    uint64_t offset = 0, size = 0;
    void *image = nullptr;
    int made = -1;
    if (name && code.BaseDone.load(std::memory_order_acquire) &&
        DRA_GetMemberPosition(&code.Archive, CHARCODE_ASCII, name, &offset, &size) == 0 &&
        (image = DRA_WaitAndGetMemImage(&code.Archive)) != nullptr)
        made = CreatePixelShaderFromMem((const char *)image + offset, (int)size);
    if (made < 0) {
        char16_t wide[64] = {};
        for (int i = 0; name && name[i] && i < 63; i++)
            wide[i] = (char16_t)(unsigned char)name[i];
        Log_PrintfUTF16(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return -1;
    }
    handle = made;
    Handle_SetDeleteFlagPointer(handle, &handle);
    return handle;
}

// A texture a pass reads or writes: the texture, its views, its size and
// where the graph's pixels start in it.
struct PASS_IMAGE {
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *SRV;
    ID3D11RenderTargetView *RTV;
    int X, Y;
};

bool GraphImage(int handle, PASS_IMAGE *out) {
    std::memset(out, 0, sizeof *out);
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0)) {
        // Graphs cut into several textures are left to the processor.
        if (!Graphics_IsTextureGraph(graph) || graph->DrawTileNum != 1 || !graph->DrawTile[0].Tile)
            return false;
        D3D11_GRAPH_TEXTURE *texture = graph->DrawTile[0].Tile->Texture.D3D11;
        if (!texture || !texture->Texture || !texture->SRV) return false;
        out->Texture = texture->Texture;
        out->SRV = texture->SRV;
        out->RTV = texture->MSTexture ? nullptr : texture->RTV[0];
        out->X = graph->DrawTile[0].TextureX;
        out->Y = graph->DrawTile[0].TextureY;
        return true;
    }
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0)) {
        D3D11_SHADOWMAP_RECORD *record = D3D11_ShadowMapRecord(map);
        if (!record || !record->Texture || !record->SRV) return false;
        out->Texture = record->Texture;
        out->SRV = record->SRV;
        out->RTV = record->RTV;
        return true;
    }
    return false;
}

// Work target i, at least width by height, made again when too small or
// gone.
bool WorkImage(int i, int width, int height, PASS_IMAGE *out) {
    EnsureState();
    return GraphFilter_WorkGraph(&FD3D.Work[i], width, height) && GraphImage(FD3D.Work[i], out) && out->RTV;
}

// The work target of a shadow map's blur: a map of its own, of the same
// format, made again when too small or gone.
bool ShadowWorkImage(int width, int height, PASS_IMAGE *out) {
    EnsureState();
    int &handle = FD3D.Work[2];
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0);
    if (map && (map->Width < width || map->Height < height)) {
        DeleteShadowMap(handle);
        map = nullptr;
    }
    if (!map) {
        handle = MakeShadowMap(width, height);
        if (handle < 0) return false;
    }
    return GraphImage(handle, out) && out->RTV;
}

void SetConstants(const float *values, int count) {
    D3D11_CONSTANT_BUFFER *buffer = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_FILTER];
    if (!buffer) return;
    std::memcpy(buffer->Data, values, sizeof(float) * (size_t)count);
    buffer->Changed = 1;
    Graphics_D3D11_ConstantBuffer_Update(buffer);
    D3D11DeviceContext_PSSetConstantBuffers(3, 1, &buffer->Buffer);
}

int Pass(int shader, const PASS_IMAGE &source, const RECT &sourceRect, const PASS_IMAGE &target,
         const RECT &targetRect, const PASS_IMAGE *second = nullptr, const RECT *secondRect = nullptr) {
    SHADER_HANDLE_DATA *data = Graphics_GetShaderData(shader);
    if (!data) return -1;
    FD3D.Passes++;
    return Graphics_D3D11_StretchRect(source.Texture, source.SRV, &sourceRect, target.Texture, target.RTV,
                                      &targetRect, 0, 0, nullptr, D3D11_ShaderRecord(data)->PixelShader,
                                      second ? second->Texture : nullptr, second ? second->SRV : nullptr,
                                      secondRect);
}

int ShaderSlot(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (request->IsBlend)
        return request->Type == BLENDFILTER_RGBA_SELECT_MIX ? SLOT_MIX_BASE : SLOT_BLEND + request->Type;
    switch (request->Type) {
    case FILTER_MONO:
        return SLOT_MONO;
    case FILTER_INVERT:
        return SLOT_INVERT;
    case FILTER_TWO_COLOR:
        return SLOT_TWO_COLOR;
    case FILTER_PREMULTIPLIED_ALPHA:
        return SLOT_PREMULTIPLIED;
    case FILTER_INTERPOLATED_ALPHA:
        return SLOT_INTERPOLATED;
    case FILTER_DOWN_SCALE:
        return request->ScaleDiv == 2 ? SLOT_DOWN2 : request->ScaleDiv == 4 ? SLOT_DOWN4 : SLOT_DOWN8;
    case FILTER_LEVEL:
        return SLOT_LEVEL;
    case FILTER_BRIGHT_CLIP:
        return SLOT_CLIP + (param->ClipFillFlag ? 1 : 0) +
               (param->ClipCompare == FILTER_COMPARE_GREATER ? 2 : 0);
    case FILTER_HSB:
        return param->HsbHueType == 1 ? SLOT_HSB_HLOCK : SLOT_HSB_BASE;
    case FILTER_BRIGHTNESS_SCALE:
        return SLOT_BRIGHTNESS_SCALE;
    case FILTER_GRADIENT_MAP:
        return param->GradientReverse ? SLOT_GRADIENT_REV : SLOT_GRADIENT;
    case FILTER_Y2UV2_TO_RGB:
        return SLOT_Y2UV2;
    case FILTER_Y2UV1_TO_RGB:
        return SLOT_Y2UV1;
    }
    return -1;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

int FillPixel(const FLOATCOLOR &c, float *out) {
    out[0] = (float)Clamp((int)(c.r * 255.0f), 0, 255);
    out[1] = (float)Clamp((int)(c.g * 255.0f), 0, 255);
    out[2] = (float)Clamp((int)(c.b * 255.0f), 0, 255);
    out[3] = (float)Clamp((int)(c.a * 255.0f), 0, 255);
    return 0;
}

// Copies the last pass's output (width by height at the work target's
// corner) into the caller's destination.
int FinalCopy(FILTER_REQUEST *request, int work, const PASS_IMAGE &from, int width, int height) {
    PASS_IMAGE dest;
    const RECT all{0, 0, width, height};
    if (GraphImage(request->CallerDest, &dest) && dest.RTV) {
        const RECT at{request->DestX + dest.X, request->DestY + dest.Y, request->DestX + dest.X + width,
                      request->DestY + dest.Y + height};
        return Graphics_D3D11_StretchRect(from.Texture, from.SRV, &all, dest.Texture, dest.RTV, &at, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // A destination that cannot be drawn into gets the pixels through memory.
    BASEIMAGE locked{}, copy{};
    if (CreateARGB8BaseImage(width, height, &copy) != 0) return -1;
    int result = -1;
    if (Graphics_Screen_LockDrawScreen(&all, &locked, FD3D.Work[work], 0, 1, 0) == 0) {
        result = locked.GraphData && BltBaseImage(0, 0, width, height, 0, 0, &locked, &copy) == 0 ? 0 : -1;
        Graphics_Screen_UnlockDrawScreen();
    }
    if (result == 0)
        result = Graphics_Image_BltBaseImageToGraph(&all, request->DestX, request->DestY, request->CallerDest,
                                                    &copy, nullptr, 0, 0, 0, nullptr) < 0
                     ? -1
                     : 0;
    ReleaseBaseImage(&copy);
    return result;
}

// 1 for a graph of plain channels (one or two 8-bit ones), else 0.
int ChannelGraph(int handle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    return graph && graph->OrigImage && graph->OrigImage->FormatDesc.ChannelNum != 0 ? 1 : 0;
}

// The graph a filter reads beside its source, -1 for none.
int SecondGraph(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (request->IsBlend) return request->BlendHandle;
    switch (request->Type) {
    case FILTER_GRADIENT_MAP:
        return param->GradientGraph;
    case FILTER_Y2UV1_TO_RGB:
        return param->UVGraph;
    case FILTER_BRIGHT_CLIP:
        return param->ClipFillFlag ? -1 : request->DestHandle;
    }
    return -1;
}

// The level curve as a 256 by 1 graph, refilled when the gamma changes.
struct LEVEL_GRAPH {
    int Graph = -1;
    float Gamma = -10000000.0f;
} LEVEL_CURVE;

int LevelCurveGraph(const FILTER_LEVEL_SETUP &setup) {
    if (!Graphics_GetGraphData(LEVEL_CURVE.Graph, 0)) {
        GRAPH_CREATE_PARAM param;
        Graphics_InitCreateGraphParam_Texture(&param, 32, 0, 0);
        param.KeepOnDeleteAll = 1;
        LEVEL_CURVE.Graph = CreateBlankGraph_UseParam(&param, 256, 1, 1, 0, 0, 0, nullptr);
        LEVEL_CURVE.Gamma = -10000000.0f;
        if (LEVEL_CURVE.Graph < 0) return -1;
    }
    if (std::fabs(LEVEL_CURVE.Gamma - setup.Gamma) > 0.0001f) {
        BASEIMAGE image;
        if (CreateXRGB8BaseImage(256, 1, &image) != 0) return -1;
        for (int i = 0; i < 256; i++)
            ((uint32_t *)image.GraphData)[i] = (uint32_t)setup.Table[i] * 0x01010101u;
        const RECT all{0, 0, 256, 1};
        const int result = Graphics_Image_BltBaseImageToGraph(&all, 0, 0, LEVEL_CURVE.Graph, &image, nullptr,
                                                              0, 0, 0, nullptr);
        ReleaseBaseImage(&image);
        if (result < 0) return -1;
        LEVEL_CURVE.Gamma = setup.Gamma;
    }
    return LEVEL_CURVE.Graph;
}

} // namespace

int GraphFilter_D3D11_Serves(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (GRAPH_FILTER_SOFTWARE_ONLY || GraphicsApiKind != 2 || !GRAPHICS.UseShaders ||
        !D3D11_SHADER_CODE.BaseDone.load(std::memory_order_acquire) ||
        !D3D11_CBUFFERS.Standard[D3D11_CBUFFER_FILTER])
        return 0;
    const bool gauss = !request->IsBlend && request->Type == FILTER_GAUSS;
    if (!gauss && ShaderSlot(request, param) < 0) return 0;
    PASS_IMAGE image;
    // Shadow maps hold depths in floats: only the blur takes them, in floats
    // from one map into another (or itself). The processor refuses them.
    const bool sourceMap = Graphics_GetShadowMapData(request->SourceHandle, 0) != nullptr;
    const bool destMap = Graphics_GetShadowMapData(request->DestHandle, 0) != nullptr;
    if (sourceMap || destMap)
        return gauss && sourceMap && destMap && GraphImage(request->SourceHandle, &image) &&
                       GraphImage(request->DestHandle, &image) && image.RTV
                   ? 1
                   : 0;
    if (!Graphics_GetGraphData(request->SourceHandle, 0) || !Graphics_GetGraphData(request->DestHandle, 0))
        return 0;
    if (!GraphImage(request->SourceHandle, &image)) return 0;
    const int second = SecondGraph(request, param);
    return second < 0 || GraphImage(second, &image) ? 1 : 0;
}

int GraphFilter_D3D11_Execute(FILTER_REQUEST *request, const FILTER_PARAM *param) {
    Graphics_FlushPendingDraw();
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    PASS_IMAGE source, work, work2;
    if (!GraphImage(request->SourceHandle, &source)) return -1;
    const RECT sourceRect{request->SourceX1 + source.X, request->SourceY1 + source.Y,
                          request->SourceX2 + source.X, request->SourceY2 + source.Y};
    float c[64] = {};

    if (!request->IsBlend && request->Type == FILTER_GAUSS) {
        const int width = GraphFilter_GaussKernelWidth(param->GaussPixelWidth), half = width / 2;
        const float *weights = GraphFilter_GaussWeights(param->GaussPixelWidth, param->GaussParam);
        for (int k = 0; k < half; k++)
            c[k] = param->GaussParam < 0.0000001f && k > 0 ? 0.0f
                   : param->GaussParam < 0.0000001f        ? 65536.0f
                                                           : (float)(int)(weights[k] * 65536.0f);
        const int shader = FilterShader(width == 8 ? SLOT_GAUSS8 : width == 16 ? SLOT_GAUSS16 : SLOT_GAUSS32);
        if (shader < 0) return -1;
        const RECT all{0, 0, w, h};
        if (Graphics_GetShadowMapData(request->SourceHandle, 0)) {
            // Depths: across into the float work target, then down into the
            // destination map.
            PASS_IMAGE dest;
            if (!ShadowWorkImage(w, h, &work) || !GraphImage(request->DestHandle, &dest)) return -1;
            c[16] = 1, c[17] = 0, c[18] = (float)sourceRect.left, c[19] = (float)sourceRect.top;
            c[20] = (float)sourceRect.right - 1, c[21] = (float)sourceRect.bottom - 1, c[22] = 1;
            c[23] = c[0];
            for (int k = 1; k < half; k++)
                c[23] += 2 * c[k];
            SetConstants(c, 24);
            if (Pass(shader, source, sourceRect, work, all) < 0) return -1;
            c[16] = 0, c[17] = 1, c[18] = 0, c[19] = 0, c[20] = (float)w - 1, c[21] = (float)h - 1;
            SetConstants(c, 24);
            const RECT at{request->DestX, request->DestY, request->DestX + w, request->DestY + h};
            return Pass(shader, work, all, dest, at);
        }
        if (!WorkImage(0, w, h, &work) || !WorkImage(1, w, h, &work2)) return -1;
        // Pass 0 across, within the source rectangle; pass 1 down.
        c[16] = 1, c[17] = 0, c[18] = (float)sourceRect.left, c[19] = (float)sourceRect.top;
        c[20] = (float)sourceRect.right - 1, c[21] = (float)sourceRect.bottom - 1;
        SetConstants(c, 24);
        if (Pass(shader, source, sourceRect, work, all) < 0) return -1;
        c[16] = 0, c[17] = 1, c[18] = 0, c[19] = 0, c[20] = (float)w - 1, c[21] = (float)h - 1;
        SetConstants(c, 24);
        if (Pass(shader, work, all, work2, all) < 0) return -1;
        return FinalCopy(request, 1, work2, w, h);
    }

    const int shader = FilterShader(ShaderSlot(request, param));
    if (shader < 0) return -1;
    int outW = w, outH = h;
    RECT passSource = sourceRect;
    PASS_IMAGE blend;
    RECT blendRect{};
    bool withSecond = request->IsBlend;
    if (request->IsBlend) {
        if (!GraphImage(request->BlendHandle, &blend)) return -1;
        blendRect = {request->BlendX + blend.X, request->BlendY + blend.Y, request->BlendX + blend.X + w,
                     request->BlendY + blend.Y + h};
        c[0] = c[1] = c[2] = c[3] = request->BlendRatio;
        c[4] = (float)(int)(request->BlendRatio * 256.0f);
        if (request->Type == BLENDFILTER_RGBA_SELECT_MIX) {
            c[0] = param->SelectR + 0.5f, c[1] = param->SelectG + 0.5f;
            c[2] = param->SelectB + 0.5f, c[3] = param->SelectA + 0.5f;
        }
    } else {
        switch (request->Type) {
        case FILTER_MONO: {
            const float cb = std::min(std::max(param->MonoCb / 200.0f, -0.5f), 0.5f);
            const float cr = std::min(std::max(param->MonoCr / 200.0f, -0.5f), 0.5f);
            const float table[12] = {0.299f,
                                     0.587f,
                                     0.114f,
                                     0,
                                     cr * 1.402f,
                                     cb * 0.34414f - cr * 0.71414f,
                                     cb * 1.772f,
                                     0,
                                     (float)(int)(cr * 1.402f * 255.0f * 4096.0f),
                                     (float)(int)((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f),
                                     (float)(int)(cb * 1.772f * 255.0f * 4096.0f),
                                     0};
            std::memcpy(c, table, sizeof table);
            break;
        }
        case FILTER_TWO_COLOR: {
            c[0] = 0.299f, c[1] = 0.587f, c[2] = 0.114f, c[3] = param->TwoColorThreshold / 255.0f;
            const FLOATCOLOR &lo = param->TwoColorLow, &hi = param->TwoColorHigh;
            c[4] = lo.r, c[5] = lo.g, c[6] = lo.b, c[7] = lo.a;
            c[8] = hi.r, c[9] = hi.g, c[10] = hi.b, c[11] = hi.a;
            // The exact threshold (kept within what a luminance can reach) and
            // the two pixels as the processor makes them.
            const float t = param->TwoColorThreshold * 4096.0f;
            c[12] = t < -1.0f ? -1.0f : t > 2097152.0f ? 2097152.0f : (float)(int)t;
            FillPixel(lo, &c[16]);
            FillPixel(hi, &c[20]);
            break;
        }
        case FILTER_LEVEL: {
            FILTER_LEVEL_SETUP setup;
            GraphFilter_LevelSetup(param->LevelMin, param->LevelMax, param->LevelGamma, param->LevelAfterMin,
                                   param->LevelAfterMax, &setup);
            const int curve = LevelCurveGraph(setup);
            if (curve < 0 || !GraphImage(curve, &blend)) return -1;
            withSecond = true;
            c[0] = (float)setup.Lo, c[1] = (float)setup.Range, c[2] = (float)setup.OutLo,
            c[3] = (float)setup.OutRange;
            c[4] = (float)blend.X, c[5] = (float)blend.Y;
            break;
        }
        case FILTER_BRIGHT_CLIP:
            c[0] = (float)GraphFilter_BrightClipLimit(param->ClipThreshold);
            if (param->ClipFillFlag) {
                FillPixel(param->ClipFillColor, &c[8]);
            } else {
                if (!GraphImage(request->DestHandle, &blend)) return -1;
                withSecond = true;
                c[4] = (float)sourceRect.left, c[5] = (float)sourceRect.top;
                c[6] = (float)(request->DestX + blend.X), c[7] = (float)(request->DestY + blend.Y);
            }
            break;
        case FILTER_HSB: {
            int e, k, g;
            GraphFilter_HsbSetup(param->HsbHueType, param->HsbHue, param->HsbSaturation, param->HsbBright, &e,
                                 &k, &g);
            c[0] = (float)e, c[1] = (float)k, c[2] = (float)g;
            break;
        }
        case FILTER_BRIGHTNESS_SCALE: {
            int lower = param->ScaleMin, upper = param->ScaleMax;
            const int scale = GraphFilter_BrightnessScaleSetup(&lower, &upper);
            c[0] = (float)lower, c[1] = (float)scale;
            break;
        }
        case FILTER_GRADIENT_MAP: {
            GRAPH_HANDLE_DATA *gradient = Graphics_GetGraphData(param->GradientGraph, 0);
            if (!gradient || !GraphImage(param->GradientGraph, &blend)) return -1;
            withSecond = true;
            c[0] = (float)gradient->Width, c[1] = (float)blend.X, c[2] = (float)blend.Y;
            break;
        }
        case FILTER_Y2UV1_TO_RGB: {
            GRAPH_HANDLE_DATA *uv = Graphics_GetGraphData(param->UVGraph, 0);
            int yw = 0, yh = 0;
            if (!uv || !GraphImage(param->UVGraph, &blend) ||
                GetGraphSize(request->SourceHandle, &yw, &yh) != 0)
                return -1;
            withSecond = true;
            c[0] = (float)sourceRect.left, c[1] = (float)sourceRect.top;
            c[2] = uv->Width == yw ? 1.0f : uv->Width == yw / 2 ? 2.0f : 4.0f;
            c[3] = uv->Height == yh ? 1.0f : uv->Height == yh / 2 ? 2.0f : 4.0f;
            c[4] = (float)blend.X, c[5] = (float)blend.Y, c[6] = (float)uv->Width - 1,
            c[7] = (float)uv->Height - 1;
            // A graph of plain channels (a movie's planes) keeps its first
            // channel in the texture's red, where the processor reads it as
            // blue, as it reads a colour graph's blue.
            c[8] = (float)ChannelGraph(request->SourceHandle), c[9] = (float)ChannelGraph(param->UVGraph);
            break;
        }
        case FILTER_DOWN_SCALE:
            outW = w / request->ScaleDiv, outH = h / request->ScaleDiv;
            if (outW <= 0 || outH <= 0) return 0;
            // Whole blocks only, as on the processor.
            passSource.right = passSource.left + outW * request->ScaleDiv;
            passSource.bottom = passSource.top + outH * request->ScaleDiv;
            c[0] = (float)passSource.left, c[1] = (float)passSource.top, c[2] = (float)request->ScaleDiv;
            break;
        }
    }
    SetConstants(c, 24);
    if (!WorkImage(0, outW, outH, &work)) return -1;
    const RECT out{0, 0, outW, outH};
    if (Pass(shader, source, passSource, work, out, withSecond ? &blend : nullptr,
             withSecond ? &blendRect : nullptr) < 0)
        return -1;
    GraphFilter_ClearSourceForDownScale(request);
    return FinalCopy(request, 0, work, outW, outH);
}

int GraphFilter_D3D11_PassCount(void) {
    return FD3D.Passes;
}
