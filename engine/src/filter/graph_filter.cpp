/*
 * Checks a filter or blend request, clips its rectangle to the source and destination graphs,
 * reads the type's variable arguments into a FILTER_PARAM, and then runs it. The device shader
 * path is tried first through GraphFilter_Hardware_Run; otherwise one processor routine is chosen
 * by RunRoutine, and the scratch slots are trimmed afterwards. The public Apply functions only
 * fill in whole-graph rectangles or blend points and forward their va_list to GraphFilter_Execute.
 * GraphFilter_WorkGraph keeps a reusable render-target graph, and
 * GraphFilter_ClearSourceForDownScale blanks the source area of an in-place down-scale on its
 * first pass.
 */
#include "filter/graph_filter.h"

#include "core/log.h"
#include "graphics/graphics.h"

#include <cstring>

namespace {

// The size of a loaded graph or shadow map; false for anything else.
bool ImageSize(int handle, int *width, int *height) {
    // The graph table is checked before the shadow map table; on false the outputs are left as the
    // caller set them.
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0)) {
        *width = graph->Width;
        *height = graph->Height;
        return true;
    }
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0)) {
        *width = map->Width;
        *height = map->Height;
        return true;
    }
    return false;
}

// Logs the value and returns -1 so that a caller can write return Refuse(...) directly.
int Refuse(const char16_t *what, int value) {
    Log_PrintfUTF16(u"グラフフィルター: %s が範囲外です (%d)", what, value);
    return -1;
}

// A handle of another type, deleted, or still loading.
int RefuseHandle(const char16_t *what, int handle) {
    Log_PrintfUTF16(u"グラフフィルター: %s %08x は読み込まれたグラフではありません", what, handle);
    return -1;
}

// The colour code is split by GetScreenColorRGB into 0..255 channels, and each channel is scaled
// to 0..1; for example, alpha 128 becomes about 0.502.
FLOATCOLOR SplitColor(unsigned code, int alpha) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(code, &r, &g, &b);
    return MakeFloatColor(r / 255.0f, g / 255.0f, b / 255.0f, alpha / 255.0f);
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Reads the type's variable arguments; -1 (with a log line) for values the
// routines cannot take, so that no path meets them.
int ReadParams(FILTER_REQUEST *request, FILTER_PARAM *param, va_list args, int sourceWidth,
               int sourceHeight) {
    // Among blend types, only the RGBA select mix takes arguments: four selectors in the order
    // red, green, blue, alpha.
    if (request->IsBlend) {
        if (request->Type != BLENDFILTER_RGBA_SELECT_MIX) return 0;
        int *select[4] = {&param->SelectR, &param->SelectG, &param->SelectB, &param->SelectA};
        for (int *s : select) {
            *s = va_arg(args, int);
            // A selector outside 0..7 is refused here, so the mix routine's table lookup never
            // receives it.
            if (*s < 0 || *s > 7) return Refuse(u"チャンネル選択", *s);
        }
        return 0;
    }
    switch (request->Type) {
    case FILTER_MONO:
        // The caller's 0..255 scale becomes the routine's 0..100 scale, so 255 gives 100 and 128
        // gives about 50.2.
        param->MonoCb = va_arg(args, int) * 100.0f / 255.0f;
        param->MonoCr = va_arg(args, int) * 100.0f / 255.0f;
        break;
    case FILTER_GAUSS:
        param->GaussPixelWidth = va_arg(args, int);
        // The width is given in percent, so 150 gives 1.5.
        param->GaussParam = va_arg(args, int) / 100.0f;
        break;
    case FILTER_DOWN_SCALE:
        break; // read with the clipping
    case FILTER_BRIGHT_CLIP: {
        // The arguments are compare, threshold, fill flag, colour and alpha; all five are taken
        // even when the fill flag is zero, in which case the fill colour keeps its memset zero.
        param->ClipCompare = va_arg(args, int);
        param->ClipThreshold = (float)va_arg(args, int);
        param->ClipFillFlag = va_arg(args, int) != 0;
        unsigned color = va_arg(args, unsigned);
        int alpha = va_arg(args, int);
        // Only LESS and GREATER are accepted; any other compare code is refused before the routine
        // sees it.
        if (param->ClipCompare != FILTER_COMPARE_LESS && param->ClipCompare != FILTER_COMPARE_GREATER)
            return Refuse(u"比較の種類", param->ClipCompare);
        if (param->ClipFillFlag) param->ClipFillColor = SplitColor(color, alpha);
        break;
    }
    case FILTER_BRIGHTNESS_SCALE:
        param->ScaleMin = va_arg(args, int);
        param->ScaleMax = va_arg(args, int);
        break;
    case FILTER_HSB:
        // Only hue type 1 sets the hue; every other value turns it.
        param->HsbHueType = va_arg(args, int) == 1;
        param->HsbHue = (float)va_arg(args, int);
        // Saturation is converted the same way as the mono values, from 0..255 to 0..100.
        param->HsbSaturation = va_arg(args, int) * 100.0f / 255.0f;
        // A brightness beyond the full range would take channels out of 0..255.
        param->HsbBright = Clamp(va_arg(args, int), -255, 255) * 100.0f / 255.0f;
        break;
    case FILTER_INVERT:
    case FILTER_PREMULTIPLIED_ALPHA:
    case FILTER_INTERPOLATED_ALPHA:
        break;
    case FILTER_LEVEL:
        param->LevelMin = (float)va_arg(args, int);
        param->LevelMax = (float)va_arg(args, int);
        // Gamma is given in percent, so 100 gives 1.0.
        param->LevelGamma = va_arg(args, int) / 100.0f;
        param->LevelAfterMin = (float)va_arg(args, int);
        param->LevelAfterMax = (float)va_arg(args, int);
        break;
    case FILTER_TWO_COLOR: {
        // The argument order is threshold, low colour, low alpha, high colour, high alpha.
        param->TwoColorThreshold = (float)va_arg(args, int);
        unsigned low = va_arg(args, unsigned);
        int lowAlpha = va_arg(args, int);
        unsigned high = va_arg(args, unsigned);
        int highAlpha = va_arg(args, int);
        param->TwoColorLow = SplitColor(low, lowAlpha);
        param->TwoColorHigh = SplitColor(high, highAlpha);
        break;
    }
    case FILTER_GRADIENT_MAP:
        param->GradientGraph = va_arg(args, int);
        param->GradientReverse = va_arg(args, int);
        // The gradient graph must be a loaded graph now, so the routine never receives an unusable
        // handle.
        if (!Graphics_GetGraphData(param->GradientGraph, 0))
            return RefuseHandle(u"グラデーション用グラフ", param->GradientGraph);
        break;
    case FILTER_Y2UV2_TO_RGB:
        // This type takes no argument, and its UV data is marked with -1.
        param->UVGraph = -1;
        break;
    case FILTER_Y2UV1_TO_RGB: {
        param->UVGraph = va_arg(args, int);
        GRAPH_HANDLE_DATA *uv = Graphics_GetGraphData(param->UVGraph, 0);
        if (!uv) return RefuseHandle(u"UV グラフ", param->UVGraph);
        const int w = sourceWidth, h = sourceHeight;
        // Each axis is checked on its own against the full source size, not the clipped rectangle:
        // a 640 by 480 source accepts UV widths 640, 320 or 160, and integer division makes a
        // 641-wide source accept 641, 320 or 160.
        if ((uv->Width != w && uv->Width != w / 2 && uv->Width != w / 4) ||
            (uv->Height != h && uv->Height != h / 2 && uv->Height != h / 4))
            return Refuse(u"UV グラフの大きさ", uv->Width);
        break;
    }
    }
    return 0;
}

// The routine of the request's type, once per pass.
int RunRoutine(FILTER_REQUEST *request, FILTER_PARAM *p) {
    // Every blend type except the RGBA select mix goes to GraphFilter_Soft_Blend, which switches
    // on request->Type itself.
    if (request->IsBlend) {
        if (request->Type == BLENDFILTER_RGBA_SELECT_MIX)
            return GraphFilter_Soft_RgbaMixBlend(request, p->SelectR, p->SelectG, p->SelectB, p->SelectA);
        return GraphFilter_Soft_Blend(request);
    }
    switch (request->Type) {
    case FILTER_MONO:
        return GraphFilter_Soft_Mono(request, p->MonoCb, p->MonoCr);
    case FILTER_GAUSS:
        return GraphFilter_Soft_Gauss(request, p->GaussPixelWidth, p->GaussParam);
    case FILTER_DOWN_SCALE:
        // The divisor comes from the request, because GraphFilter_Execute sets it, not from
        // FILTER_PARAM.
        return GraphFilter_Soft_DownScale(request, request->ScaleDiv);
    case FILTER_BRIGHT_CLIP:
        return GraphFilter_Soft_BrightClip(request, p->ClipCompare, p->ClipThreshold, p->ClipFillFlag,
                                           &p->ClipFillColor);
    case FILTER_BRIGHTNESS_SCALE:
        return GraphFilter_Soft_BrightnessScale(request, p->ScaleMin, p->ScaleMax);
    case FILTER_HSB:
        return GraphFilter_Soft_Hsb(request, p->HsbHueType, p->HsbHue, p->HsbSaturation, p->HsbBright);
    case FILTER_INVERT:
        return GraphFilter_Soft_Invert(request);
    case FILTER_LEVEL:
        return GraphFilter_Soft_Level(request, p->LevelMin, p->LevelMax, p->LevelGamma, p->LevelAfterMin,
                                      p->LevelAfterMax);
    case FILTER_TWO_COLOR:
        return GraphFilter_Soft_TwoColor(request, p->TwoColorThreshold, &p->TwoColorLow, &p->TwoColorHigh);
    case FILTER_GRADIENT_MAP:
        return GraphFilter_Soft_GradientMap(request, p->GradientGraph, p->GradientReverse);
    case FILTER_PREMULTIPLIED_ALPHA:
        return GraphFilter_Soft_PremultipliedAlpha(request);
    case FILTER_INTERPOLATED_ALPHA:
        return GraphFilter_Soft_InterpolatedAlpha(request);
    case FILTER_Y2UV2_TO_RGB:
    case FILTER_Y2UV1_TO_RGB:
        return GraphFilter_Soft_Y2uvToRgb(request, p->UVGraph);
    }
    // A type without a case here reaches the -1.
    return -1;
}

} // namespace

// Returns -1, with a log line, for bad handles, types or arguments, and 0 when clipping leaves
// nothing to draw. Otherwise it returns the hardware result, or the processor routine's result
// reduced to -1 or 0.
int GraphFilter_Execute(int isBlend, int source, int blend, int dest, int ratio, int type, int srcX1,
                        int srcY1, int srcX2, int srcY2, int blendX, int blendY, int blendPosEnable,
                        int destX, int destY, va_list args) {
    int sourceWidth = 0, sourceHeight = 0, destWidth = 0, destHeight = 0;
    if (!ImageSize(source, &sourceWidth, &sourceHeight)) return RefuseHandle(u"元のグラフ", source);
    if (!ImageSize(dest, &destWidth, &destHeight)) return RefuseHandle(u"書き込み先のグラフ", dest);

    FILTER_REQUEST request;
    std::memset(&request, 0, sizeof request);
    // The target screen's graph data is recorded only when that screen is a multisample graph;
    // otherwise the field stays null.
    request.TargetMultiSampleGraph = Graphics_IsMultiSampleGraph(GRAPHICS.TargetScreen[0])
                                         ? Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0)
                                         : nullptr;
    // An empty or reversed rectangle as given is an error, but a rectangle that becomes empty
    // through clipping below returns 0.
    if (srcX2 <= srcX1 || srcY2 <= srcY1) {
        Log_PrintfUTF16(u"グラフフィルター: 矩形 (%d, %d)-(%d, %d) が空です", srcX1, srcY1, srcX2, srcY2);
        return -1;
    }
    if (isBlend) {
        if (!Graphics_GetGraphData(blend, 0)) return RefuseHandle(u"ブレンドグラフ", blend);
        if (type < 0 || type >= BLENDFILTER_TYPE_NUM) return Refuse(u"ブレンドの種類", type);
    } else if (type < 0 || type >= FILTER_TYPE_NUM) {
        return Refuse(u"フィルターの種類", type);
    }
    // For example, 300 becomes 255 and -5 becomes 0.
    ratio = Clamp(ratio, 0, 255);

    // Clipping: the blend point moves with the source corner.
    if (srcX1 < 0) destX -= srcX1, blendX -= srcX1, srcX1 = 0;
    if (srcY1 < 0) destY -= srcY1, blendY -= srcY1, srcY1 = 0;
    // A negative destination moves the source start by the same amount: with destX -10 and srcX1
    // 5, srcX1 becomes 15, blendX grows by 10 and destX becomes 0.
    if (destX < 0) srcX1 -= destX, blendX -= destX, destX = 0;
    if (destY < 0) srcY1 -= destY, blendY -= destY, destY = 0;
    // The shifts above may push the start past the end; that case draws nothing and still
    // succeeds.
    if (srcX2 <= srcX1 || srcY2 <= srcY1) return 0;
    // The right and bottom edges are clipped to the source graph's size.
    if (srcX2 > sourceWidth) srcX2 = sourceWidth;
    if (srcY2 > sourceHeight) srcY2 = sourceHeight;
    if (srcX1 >= sourceWidth || srcY1 >= sourceHeight) return 0;
    if (destX >= destWidth || destY >= destHeight) return 0;
    int w = srcX2 - srcX1, h = srcY2 - srcY1;
    if (w <= 0 || h <= 0) return 0;

    FILTER_PARAM param;
    std::memset(&param, 0, sizeof param);
    request.ScaleDiv = 1;
    // A copy is used so the caller's va_list is not advanced. The down-scale divisor is read from
    // this same copy before ReadParams, so every return after va_copy first calls va_end.
    va_list own;
    va_copy(own, args);
    if (!isBlend && type == FILTER_DOWN_SCALE) {
        const int n = va_arg(own, int);
        // The divisor is rounded up to 2, 4 or 8: 1 or less gives 2, 3 gives 4, and 5 or anything
        // above 8 gives 8.
        request.ScaleDiv = n <= 2 ? 2 : n <= 4 ? 4 : 8;
        // The destination is checked against the scaled width: with w 100, divisor 4, destX 90 and
        // destWidth 100, 25 + 90 exceeds 100, so w becomes 10 * 4 = 40.
        if (w / request.ScaleDiv + destX > destWidth)
            w = (destWidth - destX) * request.ScaleDiv, srcX2 = srcX1 + w;
        if (h / request.ScaleDiv + destY > destHeight)
            h = (destHeight - destY) * request.ScaleDiv, srcY2 = srcY1 + h;
        // The flag is set for every down-scale, but the clearing only happens when source and
        // destination are the same handle, as GraphFilter_ClearSourceForDownScale and BeginWork
        // both check.
        request.ClearSourceAfterFirstPass = 1;
    } else {
        // For example, w 200 with destX 50 and destWidth 220 is cut to 170, and the source end
        // follows.
        if (w + destX > destWidth) w = destWidth - destX, srcX2 = srcX1 + w;
        if (h + destY > destHeight) h = destHeight - destY, srcY2 = srcY1 + h;
    }
    if (w <= 0 || h <= 0) {
        va_end(own);
        return 0;
    }

    request.IsBlend = isBlend;
    request.Type = type;
    request.BlendHandle = blend;
    // Stored as 0..1 here; GraphFilter_Soft_Blend turns it back into a weight out of 256, so 255
    // becomes 256.
    request.BlendRatio = ratio / 255.0f;
    request.SourceX1 = srcX1, request.SourceY1 = srcY1, request.SourceX2 = srcX2, request.SourceY2 = srcY2;
    request.BlendX = blendX, request.BlendY = blendY, request.BlendPosEnable = blendPosEnable;
    request.DestX = destX, request.DestY = destY;
    // These handles let later code recognise an in-place request by comparing them.
    request.CallerSource = source, request.CallerDest = dest;
    if (isBlend) {
        // The blend graph must cover the rectangle from the blend point:
        // pixels it lacks would be made up.
        GRAPH_HANDLE_DATA *blendGraph = Graphics_GetGraphData(blend, 0);
        // The handle was already checked at the blend check above, so blendGraph is not null here.
        // For example, a blend graph 100 wide with blendX 50 and w 60 reaches 110 and is refused.
        if (blendX < 0 || blendY < 0 || blendX + w > blendGraph->Width || blendY + h > blendGraph->Height) {
            va_end(own);
            return Refuse(u"ブレンドグラフの大きさ", blendGraph->Width);
        }
    }
    // The full source size is passed in, so the UV graph check compares against the whole graph.
    const int paramResult = ReadParams(&request, &param, own, sourceWidth, sourceHeight);
    va_end(own);
    if (paramResult != 0) return -1;

    // A request runs through the device's filter shaders where the back end
    // has the type's shader, else as one pass on the processor, straight
    // into the caller's destination.
    request.PassCount = 1;
    request.Pass = 0;
    request.SourceHandle = source;
    request.DestHandle = dest;
    int result = 0;
    // When the hardware path takes the request, its result is returned as it stands, without the
    // -1 or 0 reduction below.
    if (GraphFilter_Hardware_Run(&request, &param, &result)) return result;
    // The processor's routines read and write graphs only.
    if (Graphics_GetShadowMapData(source, 0) || Graphics_GetShadowMapData(dest, 0)) {
        Log_PrintfUTF16(u"グラフフィルター: シャドウマップへのこの要求は受け付けられません (種類 %d)", type);
        return -1;
    }
    // The processor runs the request in a single pass. The scratch slots are trimmed after every
    // run so that a large request does not keep its memory.
    result = RunRoutine(&request, &param);
    GraphFilter_TrimScratch();
    return result < 0 ? -1 : 0;
}

// Only the first pass of an in-place down-scale fills the source rectangle with zero ARGB through
// a temporary image. If that image cannot be created, the function returns without clearing.
void GraphFilter_ClearSourceForDownScale(FILTER_REQUEST *request) {
    if (!request->ClearSourceAfterFirstPass || request->Pass != 0 ||
        request->CallerSource != request->CallerDest)
        return;
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    BASEIMAGE clear;
    if (CreateARGB8BaseImage(w, h, &clear) != 0) return;
    FillBaseImage(&clear, 0, 0, 0, 0);
    RECT all{0, 0, w, h};
    Graphics_Image_BltBaseImageToGraph(&all, request->SourceX1, request->SourceY1, request->CallerSource,
                                       &clear, nullptr, 0, 0, 0, nullptr);
    ReleaseBaseImage(&clear);
}

// The graph in *handle is kept when it is at least width by height; a 256 by 256 graph asked for
// 512 by 128 is deleted and recreated at exactly 512 by 128. On false, *handle is -1.
bool GraphFilter_WorkGraph(int *handle, int width, int height) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(*handle, 0);
    if (graph && (graph->Width < width || graph->Height < height)) {
        DeleteGraph(*handle);
        graph = nullptr;
    }
    if (graph) return true;
    *handle = -1;
    // A size above the device's texture limit is refused before anything is created.
    if (width > GRAPHICS.MaxTextureSize || height > GRAPHICS.MaxTextureSize) return false;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 1);
    // The work graph is marked to survive a delete-all.
    param.KeepOnDeleteAll = 1;
    *handle = CreateBlankGraph_UseParam(&param, width, height, 1, 0, 0, 0, nullptr);
    return *handle >= 0;
}

// ---- Public entries ----

int ApplyGraphFilter(int graph, int type, ...) {
    int width = 0, height = 0;
    // If the handle is not an image, the size stays 0 by 0, and GraphFilter_Execute refuses the
    // handle through its own size check first.
    ImageSize(graph, &width, &height);
    va_list args;
    va_start(args, type);
    // The graph is both source and destination, using its whole area at (0, 0).
    int result = GraphFilter_Execute(0, graph, -1, graph, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, args);
    va_end(args);
    return result;
}

int ApplyGraphFilterToDest(int source, int dest, int type, ...) {
    int width = 0, height = 0;
    ImageSize(source, &width, &height);
    va_list args;
    va_start(args, type);
    // The full source rectangle goes to (0, 0) of the destination, and GraphFilter_Execute clips
    // it to the destination's size.
    int result = GraphFilter_Execute(0, source, -1, dest, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, args);
    va_end(args);
    return result;
}

int ApplyGraphFilterRect(int source, int x1, int y1, int x2, int y2, int dest, int destX, int destY, int type,
                         ...) {
    va_list args;
    va_start(args, type);
    // The rectangle and destination point may be negative or oversized; GraphFilter_Execute shifts
    // and clips them.
    int result =
        GraphFilter_Execute(0, source, -1, dest, 0, type, x1, y1, x2, y2, 0, 0, 0, destX, destY, args);
    va_end(args);
    return result;
}

int ApplyGraphBlend(int source, int blend, int dest, int ratio, int type, ...) {
    int width = 0, height = 0;
    ImageSize(source, &width, &height);
    va_list args;
    va_start(args, type);
    // The blend point is (0, 0), so the blend graph must be at least the source's size.
    int result =
        GraphFilter_Execute(1, source, blend, dest, ratio, type, 0, 0, width, height, 0, 0, 1, 0, 0, args);
    va_end(args);
    return result;
}

int ApplyGraphBlendRect(int source, int x1, int y1, int x2, int y2, int blend, int dest, int destX, int destY,
                        int ratio, int type, ...) {
    va_list args;
    va_start(args, type);
    // The blend point is the source corner, so the blend graph is read at the same coordinates as
    // the source.
    int result = GraphFilter_Execute(1, source, blend, dest, ratio, type, x1, y1, x2, y2, x1, y1, 1, destX,
                                     destY, args);
    va_end(args);
    return result;
}
