/*
 * Turns a filter request into a pixel-shader pass for the device back ends: GraphFilter_ShaderSlot
 * picks the shader slot, GraphFilter_ShaderFile names the compiled shader for that slot, and
 * GraphFilter_ShaderPassSetup fills a FILTER_SHADER_PASS with the source rectangle in texture
 * space, an optional second graph and its rectangle, and a float constant array. The constants are
 * built with the same setup routines the processor filters call (level, bright clip, HSB,
 * brightness scale, Gauss weights), so the shaders receive the same truncated integers. The level
 * curve lives in a 256 by 1 graph that persists across calls and is refilled only when the gamma
 * changes. Every graph a pass reads must be reported by the reader's Origin callback, and a pass
 * fails with -1 when any of them is not.
 */
#include "filter/filter_shader_plan.h"

#include "filter/filter_mix_names.h"

#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Indexed by slot number, so the order must follow the FILTER_SLOT_ numbering;
// GraphFilter_ShaderFile returns these entries as they stand, so the null entry yields a null
// name.
const char *const kFiles[FILTER_SLOT_COUNT] = {"Mono.pso",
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
                                               "Y2uv1ToRgb.pso",
                                               "Y2uv2ToRgb.pso",
                                               "BasBF_Normal.pso",
                                               nullptr, // the channel mix: FILTER_SLOT_MIX_BASE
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
                                               "BasBF_PMA_Multiple_AOnly.pso",
                                               "GatherPieces.pso"};

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// A fill colour as the pixel the processor writes.
void FillPixel(const FLOATCOLOR &c, float *out) {
    // Channels are in red, green, blue, alpha order, with the same truncate-then-clamp as the
    // processor's fill, so 1.2 gives 306 and then 255.
    out[0] = (float)Clamp((int)(c.r * 255.0f), 0, 255);
    out[1] = (float)Clamp((int)(c.g * 255.0f), 0, 255);
    out[2] = (float)Clamp((int)(c.b * 255.0f), 0, 255);
    out[3] = (float)Clamp((int)(c.a * 255.0f), 0, 255);
}

// The level curve as a 256 by 1 graph, refilled when the gamma changes.
struct LEVEL_CURVE_GRAPH {
    // Holds -1 until the graph is first created.
    int Graph = -1;
    float Gamma = -10000000.0f;
} LEVEL_CURVE;

int LevelCurveGraph(const FILTER_LEVEL_SETUP &setup) {
    // When the handle no longer resolves to a graph, a new one is created and the gamma sentinel
    // is reset so the new graph is filled below.
    if (!Graphics_GetGraphData(LEVEL_CURVE.Graph, 0)) {
        GRAPH_CREATE_PARAM param;
        Graphics_InitCreateGraphParam_Texture(&param, 32, 0, 0);
        param.KeepOnDeleteAll = 1;
        LEVEL_CURVE.Graph = CreateBlankGraph_UseParam(&param, 256, 1, 1, 0, 0, 0, nullptr);
        LEVEL_CURVE.Gamma = -10000000.0f;
        // On a creation failure the negative handle is kept, so the next call tries again.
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
        // The gamma is recorded only after a successful blit, so a failed fill is retried on the
        // next call.
        LEVEL_CURVE.Gamma = setup.Gamma;
    }
    return LEVEL_CURVE.Graph;
}

} // namespace

// Pair-mix slots run from FILTER_SLOT_MIX_PAIR to the end of the slot list, one for each pair mix,
// so the names buffer below covers every one of them.
static_assert(FILTER_SLOT_COUNT - FILTER_SLOT_MIX_PAIR == FILTER_MIX_PAIR_COUNT, "a slot for every pair mix");

const char *GraphFilter_ShaderFile(int slot) {
    if (slot >= FILTER_SLOT_MIX_PAIR && slot < FILTER_SLOT_COUNT) {
        // Names are built once, into static buffers of 32 bytes, and the returned pointer stays
        // valid after the call.
        static char names[FILTER_MIX_PAIR_COUNT][32];
        char *name = names[slot - FILTER_SLOT_MIX_PAIR];
        // An empty first byte marks a name not yet built.
        if (!name[0]) FilterMixPairName(slot - FILTER_SLOT_MIX_PAIR, name, sizeof names[0]);
        return name;
    }
    // Any slot outside the list gives null.
    return slot >= 0 && slot < FILTER_SLOT_COUNT ? kFiles[slot] : nullptr;
}

int GraphFilter_MixOneGraphIndex(const FILTER_PARAM *param, bool *fromBlend) {
    const int select[4] = {param->SelectR, param->SelectG, param->SelectB, param->SelectA};
    bool source = true, blend = true;
    // Selectors 0..3 take channels from the source graph and 4..7 from the blend graph; a mix
    // drawing on both graphs gives -1.
    for (int s : select)
        source = source && s >= 0 && s <= 3, blend = blend && s >= 4 && s <= 7;
    if (!source && !blend) return -1;
    *fromBlend = blend;
    // Each selector's channel is one base-4 digit: R 2, G 1, B 0, A 3 give 128 + 16 + 0 + 3 = 147,
    // and the blend-graph selectors 6, 5, 4, 7 give the same index with fromBlend set.
    return (select[0] & 3) * 64 + (select[1] & 3) * 16 + (select[2] & 3) * 4 + (select[3] & 3);
}

int GraphFilter_MixPairSlot(const FILTER_PARAM *param, bool *exchange) {
    const int r = param->SelectR, g = param->SelectG, b = param->SelectB, a = param->SelectA;
    bool fromBlend = false;
    // Mixes that a one-graph index can express are never pair mixes.
    if (GraphFilter_MixOneGraphIndex(param, &fromBlend) >= 0) return -1;
    // The colour from one graph (one channel of red, green or blue in all
    // three, or the three as they are), the alpha then from the other.
    const int group = r >> 2, c = r & 3;
    // All three colour selectors must share a graph, and alpha must come from the other one.
    if (g >> 2 != group || b >> 2 != group || a >> 2 == group) return -1;
    *exchange = group == 1;
    // One channel copied into all three colours gives a slot at c × 4 plus the alpha channel: r =
    // g = b = 1 with a = 6 gives FILTER_SLOT_MIX_PAIR + 6. Alpha copied into the colours (c = 3)
    // is not accepted.
    if (r == g && g == b && c != 3) return FILTER_SLOT_MIX_PAIR + c * 4 + (a & 3);
    // Colour taken unchanged, with alpha from the other graph: 4, 5, 6, 3 gives
    // FILTER_SLOT_MIX_PAIR + 15.
    if (c == 0 && (g & 3) == 1 && (b & 3) == 2) return FILTER_SLOT_MIX_PAIR + 12 + (a & 3);
    return -1;
}

int GraphFilter_ShaderSlot(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    // Blend slots are FILTER_SLOT_BLEND plus the blend type, except the channel mix, which has its
    // own base slot.
    if (request->IsBlend)
        return request->Type == BLENDFILTER_RGBA_SELECT_MIX ? FILTER_SLOT_MIX_BASE
                                                            : FILTER_SLOT_BLEND + request->Type;
    switch (request->Type) {
    case FILTER_MONO:
        return FILTER_SLOT_MONO;
    case FILTER_GAUSS: {
        // Uses the processor's width rule: up to 8 pixels gives 8, 9 to 16 gives 16, and above
        // that 32.
        const int width = GraphFilter_GaussKernelWidth(param->GaussPixelWidth);
        return width == 8 ? FILTER_SLOT_GAUSS8 : width == 16 ? FILTER_SLOT_GAUSS16 : FILTER_SLOT_GAUSS32;
    }
    case FILTER_INVERT:
        return FILTER_SLOT_INVERT;
    case FILTER_TWO_COLOR:
        return FILTER_SLOT_TWO_COLOR;
    case FILTER_PREMULTIPLIED_ALPHA:
        return FILTER_SLOT_PREMULTIPLIED;
    case FILTER_INTERPOLATED_ALPHA:
        return FILTER_SLOT_INTERPOLATED;
    case FILTER_DOWN_SCALE:
        // Any divisor other than 2 or 4 takes the x8 shader, just as the processor shifts by 6 for
        // it.
        return request->ScaleDiv == 2   ? FILTER_SLOT_DOWN2
               : request->ScaleDiv == 4 ? FILTER_SLOT_DOWN4
                                        : FILTER_SLOT_DOWN8;
    case FILTER_LEVEL:
        return FILTER_SLOT_LEVEL;
    case FILTER_BRIGHT_CLIP:
        // No fill with less gives the base slot; +1 adds the fill and +2 selects greater, which
        // follows the four clip names' order in kFiles.
        return FILTER_SLOT_CLIP + (param->ClipFillFlag ? 1 : 0) +
               (param->ClipCompare == FILTER_COMPARE_GREATER ? 2 : 0);
    case FILTER_HSB:
        return param->HsbHueType == 1 ? FILTER_SLOT_HSB_HLOCK : FILTER_SLOT_HSB_BASE;
    case FILTER_BRIGHTNESS_SCALE:
        return FILTER_SLOT_BRIGHTNESS_SCALE;
    case FILTER_GRADIENT_MAP:
        return param->GradientReverse ? FILTER_SLOT_GRADIENT_REV : FILTER_SLOT_GRADIENT;
    case FILTER_Y2UV1_TO_RGB:
        return FILTER_SLOT_Y2UV1;
    case FILTER_Y2UV2_TO_RGB:
        return FILTER_SLOT_Y2UV2;
    }
    // A type with no shader gives -1.
    return -1;
}

bool GraphFilter_ShaderGraphOrigin(int handle, int *x, int *y) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    // Only a texture graph drawn from a single tile has one origin to report; anything else makes
    // the pass setup fail.
    if (!graph || !Graphics_IsTextureGraph(graph) || graph->DrawTileNum != 1 || !graph->DrawTile[0].Tile)
        return false;
    *x = graph->DrawTile[0].TextureX;
    *y = graph->DrawTile[0].TextureY;
    return true;
}

int GraphFilter_GaussShaderSetup(const FILTER_PARAM *param, float *c) {
    const int width = GraphFilter_GaussKernelWidth(param->GaussPixelWidth), half = width / 2;
    // The weights come from the same cache as the processor blur and are truncated to 16.16 fixed
    // point the same way.
    const float *weights = GraphFilter_GaussWeights(param->GaussPixelWidth, param->GaussParam);
    // A strength of 0 copies: the centre weight whole, the others none.
    const bool copy = param->GaussParam < 0.0000001f;
    for (int k = 0; k < half; k++)
        c[k] = copy ? (k == 0 ? 65536.0f : 0.0f) : (float)(int)(weights[k] * 65536.0f);
    return width == 8 ? FILTER_SLOT_GAUSS8 : width == 16 ? FILTER_SLOT_GAUSS16 : FILTER_SLOT_GAUSS32;
}

void GraphFilter_GaussPassConstants(int pass, const RECT &bounds, bool floats, float *c) {
    // Pass 0 steps across and pass 1 steps down.
    c[16] = pass == 0 ? 1.0f : 0.0f, c[17] = pass == 0 ? 0.0f : 1.0f;
    c[18] = (float)bounds.left, c[19] = (float)bounds.top;
    // The bounds are inclusive: the last column and the last row.
    c[20] = (float)bounds.right - 1, c[21] = (float)bounds.bottom - 1;
    c[22] = floats ? 1.0f : 0.0f;
    c[23] = 0.0f;
    if (floats) {
        // The weights beyond the kernel's half are 0.
        c[23] = c[0];
        for (int k = 1; k < 16; k++)
            c[23] += 2 * c[k];
    }
}

bool GraphFilter_ShaderReadsPlainChannels(const FILTER_REQUEST *request) {
    // Only the two-graph YUV conversion reads plain channels.
    return !request->IsBlend && request->Type == FILTER_Y2UV1_TO_RGB;
}

int GraphFilter_ShaderPassSetup(const FILTER_REQUEST *request, const FILTER_PARAM *param,
                                const FILTER_SHADER_READER &reader, FILTER_SHADER_PASS *pass) {
    const auto origin = reader.Origin;
    // Zeroing leaves SecondRect.right at 0, which later marks a second rectangle not yet set.
    std::memset(pass, 0, sizeof *pass);
    pass->Second = -1;
    pass->Slot = GraphFilter_ShaderSlot(request, param);
    int sx = 0, sy = 0;
    // Fails when the request has no shader or its source has no single-tile origin.
    if (pass->Slot < 0 || !origin(request->SourceHandle, &sx, &sy)) return -1;
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    // The source rectangle is moved into texture coordinates by the graph's origin.
    pass->Source = {request->SourceX1 + sx, request->SourceY1 + sy, request->SourceX2 + sx,
                    request->SourceY2 + sy};
    // The output is the source size, except for the down-scale below.
    pass->OutWidth = w, pass->OutHeight = h;
    float *c = pass->C;
    int bx = 0, by = 0;
    if (request->IsBlend) {
        if (!origin(request->BlendHandle, &bx, &by)) return -1;
        pass->Second = request->BlendHandle;
        pass->SecondRect = {request->BlendX + bx, request->BlendY + by, request->BlendX + bx + w,
                            request->BlendY + by + h};
        c[0] = c[1] = c[2] = c[3] = request->BlendRatio;
        // The ratio is also given as 8-bit fixed point: 0.5 gives 128.
        c[4] = (float)(int)(request->BlendRatio * 256.0f);
        if (request->Type == BLENDFILTER_RGBA_SELECT_MIX) {
            // For the channel mix, the four selectors replace the ratios in c[0] to c[3], while
            // c[4] keeps the fixed-point ratio.
            c[0] = param->SelectR + 0.5f, c[1] = param->SelectG + 0.5f;
            c[2] = param->SelectB + 0.5f, c[3] = param->SelectA + 0.5f;
        }
        return 0;
    }
    switch (request->Type) {
    case FILTER_MONO: {
        // Uses the same ±0.5 clamp as the processor Mono filter.
        const float cb = std::min(std::max(param->MonoCb / 200.0f, -0.5f), 0.5f);
        const float cr = std::min(std::max(param->MonoCr / 200.0f, -0.5f), 0.5f);
        // Row 0 holds the luminance weights, row 1 the float chroma offsets, and row 2 the
        // processor's truncated fixed-point offsets, here in red, green, blue order.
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
        // The clamp keeps the limit within a range a float holds exactly: -1 lies below every
        // luminance, so every pixel takes the high colour, and 2097152 lies above the maximum of
        // 255 × 4096, so every pixel takes the low colour.
        c[12] = t < -1.0f ? -1.0f : t > 2097152.0f ? 2097152.0f : (float)(int)t;
        // The two fill colours go to c[16] and c[20] in the processor's byte values.
        FillPixel(lo, &c[16]);
        FillPixel(hi, &c[20]);
        break;
    }
    case FILTER_LEVEL: {
        FILTER_LEVEL_SETUP setup;
        // This setup also rebuilds the processor's shared level table, which LevelCurveGraph then
        // copies into the curve graph when the gamma differs.
        GraphFilter_LevelSetup(param->LevelMin, param->LevelMax, param->LevelGamma, param->LevelAfterMin,
                               param->LevelAfterMax, &setup);
        const int curve = LevelCurveGraph(setup);
        if (curve < 0 || !origin(curve, &bx, &by)) return -1;
        pass->Second = curve;
        c[0] = (float)setup.Lo, c[1] = (float)setup.Range, c[2] = (float)setup.OutLo,
        c[3] = (float)setup.OutRange;
        // The curve graph's origin tells the shader where the 256 entries sit in its texture.
        c[4] = (float)bx, c[5] = (float)by;
        break;
    }
    case FILTER_BRIGHT_CLIP:
        // Uses the same luminance-scale limit as the processor filter.
        c[0] = (float)GraphFilter_BrightClipLimit(param->ClipThreshold);
        if (param->ClipFillFlag) {
            FillPixel(param->ClipFillColor, &c[8]);
        } else {
            // The kept pixels come from the destination as it is.
            if (!origin(request->DestHandle, &bx, &by)) return -1;
            pass->Second = request->DestHandle;
            // c[4] and c[5] hold the source's texture position, and c[6] and c[7] the destination
            // rectangle's texture position, so the shader can map one onto the other.
            c[4] = (float)pass->Source.left, c[5] = (float)pass->Source.top;
            c[6] = (float)(request->DestX + bx), c[7] = (float)(request->DestY + by);
        }
        break;
    case FILTER_HSB: {
        int e, k, g;
        GraphFilter_HsbSetup(param->HsbHueType, param->HsbHue, param->HsbSaturation, param->HsbBright, &e, &k,
                             &g);
        // These are the processor's hue steps, saturation factor and brightness.
        c[0] = (float)e, c[1] = (float)k, c[2] = (float)g;
        break;
    }
    case FILTER_BRIGHTNESS_SCALE: {
        int lower = param->ScaleMin, upper = param->ScaleMax;
        // The bounds are clamped in place, and the shader receives the clamped lower bound
        // together with the scale.
        const int scale = GraphFilter_BrightnessScaleSetup(&lower, &upper);
        c[0] = (float)lower, c[1] = (float)scale;
        break;
    }
    case FILTER_GRADIENT_MAP: {
        GRAPH_HANDLE_DATA *gradient = Graphics_GetGraphData(param->GradientGraph, 0);
        if (!gradient || !origin(param->GradientGraph, &bx, &by)) return -1;
        pass->Second = param->GradientGraph;
        // The shader receives the gradient's width for the same row sampling the processor's table
        // uses.
        c[0] = (float)gradient->Width, c[1] = (float)bx, c[2] = (float)by;
        break;
    }
    case FILTER_Y2UV1_TO_RGB: {
        GRAPH_HANDLE_DATA *uv = Graphics_GetGraphData(param->UVGraph, 0);
        int yw = 0, yh = 0;
        if (!uv || !origin(param->UVGraph, &bx, &by) || GetGraphSize(request->SourceHandle, &yw, &yh) != 0)
            return -1;
        pass->Second = param->UVGraph;
        c[0] = (float)pass->Source.left, c[1] = (float)pass->Source.top;
        // Block sizes follow the processor's rule: the same size as the luma graph gives 1, half
        // gives 2, and anything else 4.
        c[2] = uv->Width == yw ? 1.0f : uv->Width == yw / 2 ? 2.0f : 4.0f;
        c[3] = uv->Height == yh ? 1.0f : uv->Height == yh / 2 ? 2.0f : 4.0f;
        // c[6] and c[7] are the last UV column and row, which partial blocks read.
        c[4] = (float)bx, c[5] = (float)by, c[6] = (float)uv->Width - 1, c[7] = (float)uv->Height - 1;
        // Plain channels are read from red (and green), where the processor
        // reads a colour graph's blue (and green).
        if (reader.PlainChannels) {
            // Set only when the reader supplies a PlainChannels callback; otherwise both flags
            // stay 0.
            c[8] = reader.PlainChannels(request->SourceHandle) ? 1.0f : 0.0f;
            c[9] = reader.PlainChannels(param->UVGraph) ? 1.0f : 0.0f;
        }
        break;
    }
    case FILTER_DOWN_SCALE:
        // A rectangle smaller than the divisor gives a pass of zero size, matching the processor,
        // which does no work in that case.
        pass->OutWidth = w / request->ScaleDiv, pass->OutHeight = h / request->ScaleDiv;
        if (pass->OutWidth <= 0 || pass->OutHeight <= 0) {
            pass->OutWidth = pass->OutHeight = 0;
            break;
        }
        // Whole blocks only, as on the processor.
        pass->Source.right = pass->Source.left + pass->OutWidth * request->ScaleDiv;
        pass->Source.bottom = pass->Source.top + pass->OutHeight * request->ScaleDiv;
        c[0] = (float)pass->Source.left, c[1] = (float)pass->Source.top, c[2] = (float)request->ScaleDiv;
        break;
    }
    // Every case that sets a second graph other than a blend reaches here with SecondRect unset;
    // bx and by still hold that graph's origin from its Origin call.
    if (pass->Second >= 0 && pass->SecondRect.right == 0) {
        // A whole second graph (its own size), where the pass's shader
        // finds it by the constants above.
        GRAPH_HANDLE_DATA *second = Graphics_GetGraphData(pass->Second, 0);
        pass->SecondRect = {bx, by, bx + second->Width, by + second->Height};
    }
    return 0;
}
