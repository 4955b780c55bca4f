// The 2D drawing calls. Each checks its arguments and handle, then hands the
// work to one path: the back end through the dispatch for texture-backed
// graphs (for primitives: while a device draws), else the software renderer
// into the draw-target MEMIMG. A drawing call allocates nothing and looks its
// graph up by slot.
#include "core/circle_walk.h"
#include "core/clib.h"
#include "core/memory.h"
#include "core/matrix.h"
#include "system/system_startup.h"
#include "window/window.h"
#include "filter/mask.h"
#include "graphics/common/graphics_line_bands.h"
#include "graphics/graphics.h"
#include "soft/soft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

inline void WaitActive() {
    if (!WINDOW.Active) Window_WaitUntilActive();
}

// A float position or corner the calls take: a number within +-2^31, the
// range of int (INT_MAX itself rounds to 2^31 as a float). NaN, infinities
// and farther values refuse the draw on every path.
inline bool UsableCoordinate(float v) {
    return v >= -2147483648.0f && v <= 2147483648.0f;
}

// A usable coordinate cut toward zero to a whole pixel, 2^31 giving INT_MAX.
inline int Trunc(float v) {
    return v >= 2147483648.0f ? INT32_MAX : CLib_ftoi(v);
}

// A 64-bit sum held within int: the far edge of a picture placed near the
// end of int.
inline int Saturated(int64_t v) {
    return (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
}

// The blend modes some path draws: the devices' 23 blend rows. A number
// outside them draws nothing on any path (the software renderer draws
// nothing in modes 5 to 9 and 12 to 22 either).
constexpr int kBlendModeCount = 23;
inline bool BlendModeDraws() {
    return GRAPHICS.BlendMode >= 0 && GRAPHICS.BlendMode < kBlendModeCount;
}

RECT Clamped(RECT r) {
    ClipRectByRect(&r, &GRAPHICS.DrawArea);
    return r;
}

RECT Ordered(int x1, int y1, int x2, int y2) {
    return RECT{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// The pixel edges at or below v and at or above it, held within what an int
// takes (a NaN gives the lowest, and so an empty rectangle).
inline int EdgeBelow(float v) {
    return v > -1e9f ? (v < 1e9f ? (int)std::floor(v) : 1000000000) : -1000000000;
}
inline int EdgeAbove(float v) {
    return v > -1e9f ? (v < 1e9f ? (int)std::ceil(v) : 1000000000) : -1000000000;
}
// v cut toward zero within the same bounds.
inline int EdgeToward(float v) {
    return v > -1e9f ? (v < 1e9f ? (int)v : 1000000000) : -1000000000;
}

// How large a turned picture may be: scale times the graph's longer side, in
// pixels (2^40; the software renderer's 64-bit fixed point holds its corners).
constexpr double kRotatedReachLimit = 1099511627776.0;

// The pixels a device can light for a shape at float corners: it lights a
// pixel when the shape covers its centre, so the last one lit lies left of
// (above) the ceiling of the far edge, not of its truncation. The corners go
// in as x, y pairs.
RECT Covering(const float *xy, int corners) {
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (int i = 1; i < corners; i++) {
        minX = std::min(minX, xy[2 * i]), maxX = std::max(maxX, xy[2 * i]);
        minY = std::min(minY, xy[2 * i + 1]), maxY = std::max(maxY, xy[2 * i + 1]);
    }
    return Clamped(RECT{EdgeBelow(minX), EdgeBelow(minY), EdgeAbove(maxX), EdgeAbove(maxY)});
}

// The blend graph of drawing, or null; false when it is set but unusable.
bool BlendGraphFor(const GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA **blend) {
    *blend = nullptr;
    if (GRAPHICS.BlendGraph < 1) return true;
    GRAPH_HANDLE_DATA *b = Graphics_GetGraphData(GRAPHICS.BlendGraph, 0);
    if (!b || b->Width < graph->Width || b->Height < graph->Height) return false;
    *blend = b;
    return true;
}

inline bool NeedsSubEmulation(bool hardware) {
    return GRAPHICS.BlendMode == 3 && !GRAPHICS.ValidBlendOp && hardware;
}

// Runs a draw with the mask area and the subtractive-blend emulation around
// it when either is needed; the rectangle is only computed then.
template <typename Draw, typename Rect> int Bracket(bool emulate, Rect rectOf, Draw draw) {
    if (!BlendModeDraws()) return 0;
    if (!MASK.ActiveFlag && !emulate) return draw();
    RECT rect = rectOf();
    if (MASK.ActiveFlag) Mask_BeginDrawArea(rect);
    int result;
    if (emulate) {
        Graphics_SubBlendEmulation_Begin(&rect);
        result = draw();
        Graphics_SubBlendEmulation_End(&rect);
    } else {
        result = draw();
    }
    if (MASK.ActiveFlag) Mask_EndDrawArea(rect);
    return result;
}

// Common checks of the graph draws: -2 means "return 0 without drawing".
GRAPH_HANDLE_DATA *CheckGraphDraw(int graph, GRAPH_HANDLE_DATA **blend, int *result) {
    if (GRAPHICS.NotDrawFlag) {
        *result = 0;
        return nullptr;
    }
    WaitActive();
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data || !data->OrigImage || !BlendGraphFor(data, blend)) {
        *result = -1;
        return nullptr;
    }
    // A movie graph shows the picture of the current time.
    if (data->MovieHandle != -1) Movie_UpdateFrame(data->MovieHandle, 0);
    return data;
}

inline MEMIMG *SoftBlend(GRAPH_HANDLE_DATA *blend) {
    return blend ? &blend->SoftImage : nullptr;
}

void SetBrightForEmulation(uint32_t bright) {
    if (GRAPHICS.DrawBright == bright) return;
    GRAPHICS.DrawBright = bright;
    MemImg_SetDrawBright(bright);
    GRAPHICS.DrawSettingChanged = 1;
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_UpdateDiffuseColor();
}

int g_subBright, g_subParam;

void SubEmulationFill(const RECT *rect, int endMode) {
    if (endMode == 5) {
        g_subBright = (int)GRAPHICS.DrawBright;
        g_subParam = GRAPHICS.BlendParam;
    }
    SetBrightForEmulation(0xFFFFFF);
    if (GRAPHICS.BlendMode != 3 || GRAPHICS.BlendParam != 255) {
        WaitActive();
        GRAPHICS.BlendMode = 3;
        GRAPHICS.BlendParam = 255;
        GRAPHICS.DrawSettingChanged = 1;
        MemImg_SetBlendMode(3, 255);
        if (GRAPHICS.HardwareInUse) Graphics_Hardware_UpdateDiffuseColor();
    }
    Graphics_Hardware_DrawFillBox(rect->left, rect->top, rect->right, rect->bottom, 0xFFFFFFFF);
    SetBrightForEmulation((uint32_t)g_subBright);
    SetDrawBlendMode(endMode, g_subParam);
}

} // namespace

int Graphics_SubBlendEmulation_Begin(const RECT *rect) {
    SubEmulationFill(rect, 5);
    return 0;
}

int Graphics_SubBlendEmulation_End(const RECT *rect) {
    SubEmulationFill(rect, 3);
    return 0;
}

int Graphics_CheckBlendGraphSize(const GRAPH_HANDLE_DATA *graph) {
    GRAPH_HANDLE_DATA *blend;
    return BlendGraphFor(graph, &blend) ? 0 : -1;
}

int Graphics_Software_DrawGraph(int x, int y, GRAPH_HANDLE_DATA *graph, int transFlag) {
    GRAPH_HANDLE_DATA *blend = nullptr;
    if (GRAPHICS.BlendGraph >= 1) blend = Graphics_GetGraphData(GRAPHICS.BlendGraph, 0);
    return MemImg_DrawImage(GRAPHICS.SoftDrawTarget, &graph->SoftImage, x, y, transFlag, SoftBlend(blend));
}

unsigned int GetColor(int red, int green, int blue) {
    return GetScreenColorCode(red, green, blue);
}

int ClearDrawScreen(const RECT *rect) {
    if (MASK.PendingAreaFlag) {
        if (MASK.ActiveFlag) Mask_EndDrawArea(GRAPHICS.DrawArea);
        MASK.PendingAreaFlag = 0;
    }
    if (rect && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (GRAPHICS.HardwareInUse) {
        Graphics_Hardware_ClearDrawScreen(rect);
        return 0;
    }
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 1);
    MEMIMG *target = graph ? &graph->SoftImage : &GRAPHICS.MainScreenImage;
    if (!MemImg_IsInitialized(target)) return 0;
    const uint32_t bg = GRAPHICS.BackgroundColor;
    uint32_t value =
        GetColorCodeByColorData(target->Base->ColorData, (bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF, 0);
    MemImg_FillRectValue(target, rect, value);
    return 0;
}

int DrawFillBox(int x1, int y1, int x2, int y2, unsigned int color) {
    if (GRAPHICS.NotDrawFlag) return 0;
    WaitActive();
    const bool hw = GRAPHICS.HardwareInUse != 0;
    return Bracket(
        NeedsSubEmulation(hw), [&] { return Clamped(Ordered(x1, y1, x2, y2)); },
        [&] {
            if (hw) return Graphics_Hardware_DrawFillBox(x1, y1, x2, y2, color);
            RECT r{x1, y1, x2, y2};
            MemImg_FillBox(GRAPHICS.SoftDrawTarget, &r, color);
            return 0;
        });
}

int DrawLineBox(int x1, int y1, int x2, int y2, unsigned int color) {
    if (GRAPHICS.NotDrawFlag) return 0;
    // A box of no width or height has no outline; one a pixel wide or high
    // is all outline: every path draws it filled, each pixel once.
    if (x1 == x2 || y1 == y2) return 0;
    if ((int64_t)x1 - x2 == 1 || (int64_t)x2 - x1 == 1 || (int64_t)y1 - y2 == 1 || (int64_t)y2 - y1 == 1)
        return DrawFillBox(x1, y1, x2, y2, color);
    WaitActive();
    const bool hw = GRAPHICS.HardwareInUse != 0;
    return Bracket(
        NeedsSubEmulation(hw), [&] { return Clamped(Ordered(x1, y1, x2, y2)); },
        [&] {
            if (hw) return Graphics_Hardware_DrawLineBox(x1, y1, x2, y2, color);
            // Corners given in either order make the same outline, as on the
            // device paths: the lines below assume the first is the top left.
            if (x2 < x1) std::swap(x1, x2);
            if (y2 < y1) std::swap(y1, y2);
            const int p = GRAPHICS.BlendParam, c = (int)color;
            const MEMIMG_LINE lines[4] = {{x1, y1, x2 - 1, y1, c, p},
                                          {x2 - 1, y1, x2 - 1, y2 - 1, c, p},
                                          {x2 - 1, y2 - 1, x1, y2 - 1, c, p},
                                          {x1, y2 - 1, x1, y1, c, p}};
            MemImg_DrawLineList(GRAPHICS.SoftDrawTarget, lines, 4);
            return 0;
        });
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int color, int fillFlag) {
    return fillFlag ? DrawFillBox(x1, y1, x2, y2, color) : DrawLineBox(x1, y1, x2, y2, color);
}

namespace {

// The device paths' line: the software line's own walk, drawn as the few
// bands of graphics_line_bands.h, which hold its pixels' centres well inside
// them and every other centre well outside, so that the device's rules for
// edges and its sub-pixel grid decide nothing.
int DrawLineOnDevice(int x1, int y1, int x2, int y2, unsigned int color) {
    MEMIMG_LINE_WALK w;
    if (!MemImg_SetupLineWalk(&GRAPHICS.DrawArea, x1, y1, x2, y2, &w)) return 0;
    // A band per walked pixel at most, in work buffer 0 (the device paths'
    // vertex batches use none of the work buffers).
    if (Graphics_ReserveWorkBuffer(0, (unsigned)w.Count * sizeof(GRAPHICS_LINE_BAND)) != 0) return -1;
    GRAPHICS_LINE_BAND *bands = (GRAPHICS_LINE_BAND *)GRAPHICS.WorkBuffer[0];
    const int count = Graphics_LineBands(&w, &GRAPHICS.DrawArea, bands);
    if (count == 0) return 0;
    return Bracket(
        NeedsSubEmulation(true), [&] { return GRAPHICS.DrawArea; },
        [&] { return Graphics_Hardware_DrawLineBands(bands, count, color); });
}

} // namespace

int DrawLine(int x1, int y1, int x2, int y2, unsigned int color) {
    if (GRAPHICS.NotDrawFlag) return 0;
    WaitActive();
    if (GRAPHICS.HardwareInUse) return DrawLineOnDevice(x1, y1, x2, y2, color);
    // The walk lights its first pixel and not its last, whichever way it
    // runs: its own bounds hold exactly what it lights.
    return Bracket(
        false,
        [&] {
            MEMIMG_LINE_WALK w;
            if (!MemImg_SetupLineWalk(&GRAPHICS.DrawArea, x1, y1, x2, y2, &w)) return RECT{0, 0, 0, 0};
            return Clamped(MemImg_LineWalkBounds(&w));
        },
        [&] {
            MemImg_DrawLine(GRAPHICS.SoftDrawTarget, x1, y1, x2, y2, color);
            return 0;
        });
}

int DrawPixel(int x, int y, unsigned int color) {
    // The pixel at INT_MAX lies beyond every draw area.
    if (x == INT32_MAX || y == INT32_MAX) return 0;
    return DrawFillBox(x, y, x + 1, y + 1, color);
}

namespace {

// A table entry: the column, held in what the entry takes. Every path cuts
// a span to the draw area, which lies well inside that range, so a column
// held at its end lies off the area on the same side and the span lights
// what it would have: a ring's hole held at one end lies wholly off the area,
// where drawing it filled changes nothing.
int16_t SpanColumn(int64_t x) {
    return (int16_t)std::clamp<int64_t>(x, INT16_MIN, INT16_MAX);
}

} // namespace

int Graphics_Circle_BuildThickSpanTable(int cx, int cy, int radius, int thickness, int16_t *table) {
    const int64_t half = thickness / 2;
    const int64_t outer = (int64_t)radius + half;
    const int64_t inner = thickness % 2 == 0 ? (int64_t)radius - half + 1 : (int64_t)radius - half;
    // Each row of the draw area asks both circles' walks what they put on
    // it, so the table costs the rows whatever the radius.
    for (int y = std::max(0, (int)GRAPHICS.DrawArea.top); y < GRAPHICS.DrawArea.bottom; y++) {
        int16_t *row = table + (size_t)y * 5;
        CIRCLE_WALK_ROW ring;
        CircleWalk_Row(outer, (int64_t)y - cy, &ring);
        if (ring.Covered) {
            row[0] = SpanColumn(cx - ring.Far);
            row[1] = SpanColumn(cx + ring.Far);
            row[4] |= 3;
        }
        CircleWalk_Row(inner, (int64_t)y - cy, &ring);
        if (ring.Covered) {
            row[2] = SpanColumn(cx - ring.Near);
            row[3] = SpanColumn(cx + ring.Near);
            row[4] |= 12;
        }
    }
    return 0;
}

int DrawCircle(int x, int y, int radius, unsigned int color, int fillFlag, int thickness) {
    if (GRAPHICS.NotDrawFlag || radius < 0) return 0;
    // An outline needs a width: the device paths refuse none or less, and so
    // does the software path, rather than read a ring inside out.
    if (!fillFlag && thickness < 1) return -1;
    WaitActive();
    const bool hw = GRAPHICS.HardwareInUse != 0;
    return Bracket(
        NeedsSubEmulation(hw),
        [&] {
            // A thick outline is traced out to half its thickness beyond the
            // radius (Graphics_Circle_BuildThickSpanTable), on every path.
            // Worked in 64 bits and held within an int before the clip, so
            // that a huge radius or a centre near an int's ends keeps the
            // part of the area it reaches.
            const int64_t reach = thickness > 1 && !fillFlag ? (int64_t)radius + thickness / 2 : radius;
            auto edge = [](int64_t v) { return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
            return Clamped(RECT{edge(x - reach), edge(y - reach), edge(x + reach + 1), edge(y + reach + 1)});
        },
        [&] {
            if (thickness == 1 || fillFlag) {
                if (hw) return Graphics_Hardware_DrawCircle(x, y, radius, color, fillFlag);
                MemImg_DrawCircle(GRAPHICS.SoftDrawTarget, x, y, radius, color, fillFlag);
                return 0;
            }
            if (hw) return Graphics_Hardware_DrawCircleThickness(x, y, radius, color, thickness);
            const int rows = GRAPHICS.DrawArea.bottom;
            if (Graphics_ReserveWorkBuffer(1, (unsigned)rows * 10) != 0) return -1;
            int16_t *table = (int16_t *)GRAPHICS.WorkBuffer[1];
            std::memset(table, 0, (size_t)rows * 10);
            Graphics_Circle_BuildThickSpanTable(x, y, radius, thickness, table);
            for (int row = GRAPHICS.DrawArea.top; row < rows; row++) {
                const int16_t *s = table + (size_t)row * 5;
                if (!s[4]) continue;
                if ((s[4] & 12) && s[2] < s[3]) {
                    MemImg_DrawLine(GRAPHICS.SoftDrawTarget, s[0], row, s[2] + 1, row, color);
                    MemImg_DrawLine(GRAPHICS.SoftDrawTarget, s[3], row, s[1] + 1, row, color);
                } else {
                    MemImg_DrawLine(GRAPHICS.SoftDrawTarget, s[0], row, s[1] + 1, row, color);
                }
            }
            return 0;
        });
}

int DrawGraph(int x, int y, int graph, int transFlag) {
    if (!SYSTEM.Initialized) return -1;
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(graph, &blend, &early);
    if (!g) return early;
    const bool tex = Graphics_IsTextureGraph(g);
    return Bracket(
        NeedsSubEmulation(tex),
        [&] {
            return Clamped(RECT{x, y, Saturated((int64_t)x + g->Width), Saturated((int64_t)y + g->Height)});
        },
        [&] {
            if (tex) return Graphics_Hardware_DrawGraph(x, y, (float)x, (float)y, g, blend, transFlag, 1);
            MemImg_DrawImage(GRAPHICS.SoftDrawTarget, &g->SoftImage, x, y, transFlag, SoftBlend(blend));
            return 0;
        });
}

int DrawGraphF(float xf, float yf, int graph, int transFlag) {
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(graph, &blend, &early);
    if (!g) return early;
    if (!UsableCoordinate(xf) || !UsableCoordinate(yf)) return -1;
    const int x = Trunc(xf), y = Trunc(yf);
    const bool tex = Graphics_IsTextureGraph(g);
    return Bracket(
        NeedsSubEmulation(tex),
        [&] {
            // The software renderer draws at the truncated place, a device at
            // the given one.
            if (!tex)
                return Clamped(
                    RECT{x, y, Saturated((int64_t)x + g->Width), Saturated((int64_t)y + g->Height)});
            const float corners[4] = {xf, yf, xf + (float)g->Width, yf + (float)g->Height};
            return Covering(corners, 2);
        },
        [&] {
            if (tex) return Graphics_Hardware_DrawGraph(x, y, xf, yf, g, blend, transFlag, 0);
            MemImg_DrawImage(GRAPHICS.SoftDrawTarget, &g->SoftImage, x, y, transFlag, SoftBlend(blend));
            return 0;
        });
}

namespace {
int DrawToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, int graph,
               int transFlag, int intFlag) {
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(graph, &blend, &early);
    if (!g) return early;
    // A rectangle of no width or height (its corners cut to whole pixels)
    // is refused on every path.
    if (x1 == x2 || y1 == y2) return -1;
    const bool tex = Graphics_IsTextureGraph(g);
    return Bracket(
        NeedsSubEmulation(tex),
        [&] {
            if (!tex) return Clamped(Ordered(x1, y1, x2, y2));
            const float corners[4] = {x1f, y1f, x2f, y2f};
            return Covering(corners, 2);
        },
        [&] {
            if (tex)
                return Graphics_Hardware_DrawGraphToRect(x1, y1, x2, y2, x1f, y1f, x2f, y2f, g, blend,
                                                         transFlag, intFlag);
            RECT r{x1, y1, x2, y2};
            MemImg_DrawImageScaled(GRAPHICS.SoftDrawTarget, &g->SoftImage, &r, transFlag, SoftBlend(blend));
            return 0;
        });
}
} // namespace

int DrawGraphToRect(int x1, int y1, int x2, int y2, int graph, int transFlag) {
    return DrawToRect(x1, y1, x2, y2, (float)x1, (float)y1, (float)x2, (float)y2, graph, transFlag, 1);
}

int DrawExtendGraph(int x1, int y1, int x2, int y2, int graph, int transFlag) {
    return DrawGraphToRect(x1, y1, x2, y2, graph, transFlag);
}

int DrawGraphToRectF(float x1, float y1, float x2, float y2, int graph, int transFlag) {
    if (!UsableCoordinate(x1) || !UsableCoordinate(y1) || !UsableCoordinate(x2) || !UsableCoordinate(y2))
        return GRAPHICS.NotDrawFlag ? 0 : -1;
    return DrawToRect(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1, x2, y2, graph, transFlag, 0);
}

int DrawGraphMirrored(int x, int y, int graph, int transFlag) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g) return -1;
    // A picture reaching past the end of int lies beyond every draw area.
    if ((int64_t)x + g->Width > INT32_MAX || (int64_t)y + g->Height > INT32_MAX) return 0;
    return DrawGraphToRect(x + g->Width, y, x, y + g->Height, graph, transFlag);
}

int DrawGraphMirroredF(float x, float y, int graph, int transFlag) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g) return -1;
    return DrawGraphToRectF(x + g->Width, y, x, y + g->Height, graph, transFlag);
}

int DrawRotatedGraphF(float xf, float yf, double scale, double angle, int graph, int transFlag,
                      int turnFlag) {
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(graph, &blend, &early);
    if (!g) return early;
    // A picture of no size, of no defined size or direction, at no usable
    // place, or reaching farther than the renderers' arithmetic holds, is
    // refused on every path.
    if (!UsableCoordinate(xf) || !UsableCoordinate(yf) || !std::isfinite(angle) || !std::isfinite(scale) ||
        (float)scale == 0.0f || std::fabs(scale) * std::max(g->Width, g->Height) > kRotatedReachLimit)
        return -1;
    const int x = Trunc(xf), y = Trunc(yf);
    const bool tex = Graphics_IsTextureGraph(g);
    auto bounds = [&] {
        const int w = g->Width, h = g->Height;
        const float c = (float)std::cos(angle), s = (float)std::sin(angle);
        const float px[4] = {(float)-(w / 2), (float)(w - w / 2), (float)-(w / 2), (float)(w - w / 2)};
        const float py[4] = {(float)-(h / 2), (float)-(h / 2), (float)(h - h / 2), (float)(h - h / 2)};
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (int i = 0; i < 4; i++) {
            float rx = (float)((px[i] * c - py[i] * s) * scale + x);
            float ry = (float)((py[i] * c + px[i] * s) * scale + y);
            minX = rx < minX ? rx : minX;
            maxX = rx > maxX ? rx : maxX;
            minY = ry < minY ? ry : minY;
            maxY = ry > maxY ? ry : maxY;
        }
        return Clamped(
            RECT{EdgeToward(minX - 5), EdgeToward(minY - 5), EdgeToward(maxX + 5), EdgeToward(maxY + 5)});
    };
    return Bracket(NeedsSubEmulation(tex), bounds, [&] {
        if (tex)
            return Graphics_Hardware_DrawRotatedGraph(x, y, xf, yf, scale, angle, g, blend, transFlag,
                                                      turnFlag, 0);
        MemImg_DrawImageRotated(GRAPHICS.SoftDrawTarget, &g->SoftImage, x, y, (float)angle, (float)scale,
                                transFlag, turnFlag, SoftBlend(blend));
        return 0;
    });
}

int DrawRotaGraph(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag) {
    return DrawRotatedGraphF((float)x, (float)y, scale, angle, graph, transFlag, turnFlag);
}

int DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     int graph, int transFlag) {
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(graph, &blend, &early);
    if (!g) return early;
    for (float v : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (!UsableCoordinate(v)) return -1;
    const bool tex = Graphics_IsTextureGraph(g);
    const int ix[4] = {Trunc(x1), Trunc(x2), Trunc(x3), Trunc(x4)},
              iy[4] = {Trunc(y1), Trunc(y2), Trunc(y3), Trunc(y4)};
    // A quadrilateral that is no parallelogram (opposite edges more than a
    // pixel apart) is mapped as the devices map it, through a grid that bends
    // the picture across it; two triangles would break it at their diagonal,
    // each mapping its half alone. With a blend graph the devices, too, map
    // the picture through the two triangles.
    const float qx[4] = {x1, x2, x4, x3}, qy[4] = {y1, y2, y4, y3}; // TL, TR, BL, BR
    const bool parallel = std::fabs((qx[1] - qx[0]) - (qx[3] - qx[2])) < 1 &&
                          std::fabs((qy[1] - qy[0]) - (qy[3] - qy[2])) < 1 &&
                          std::fabs((qx[2] - qx[0]) - (qx[3] - qx[1])) < 1 &&
                          std::fabs((qy[2] - qy[0]) - (qy[3] - qy[1])) < 1;
    const bool grid = !parallel && !blend;
    auto bounds = [&] {
        if (tex || grid) {
            const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
            return Covering(corners, 4);
        }
        // The triangles put their corners on the centres of the truncated
        // corners' pixels, and light those pixels too.
        RECT r{ix[0], iy[0], Saturated((int64_t)ix[0] + 1), Saturated((int64_t)iy[0] + 1)};
        for (int i = 1; i < 4; i++)
            r = RECT{std::min<LONG>(r.left, ix[i]), std::min<LONG>(r.top, iy[i]),
                     std::max<LONG>(r.right, Saturated((int64_t)ix[i] + 1)),
                     std::max<LONG>(r.bottom, Saturated((int64_t)iy[i] + 1))};
        return Clamped(r);
    };
    return Bracket(NeedsSubEmulation(tex), bounds, [&] {
        // The public order is TL, TR, BR, BL; the device wants TL, TR, BL, BR.
        if (tex)
            return Graphics_Hardware_DrawGraphToQuadF(x1, y1, x2, y2, x4, y4, x3, y3, g, blend, transFlag, 0);
        if (grid) {
            const float corners[8] = {qx[0], qy[0], qx[1], qy[1], qx[2], qy[2], qx[3], qy[3]};
            MemImg_DrawImageQuadGrid(GRAPHICS.SoftDrawTarget, &g->SoftImage, corners, transFlag, nullptr);
            return 0;
        }
        const int w = g->Width, h = g->Height;
        const MEMIMG_TRIANGLE_VERTEX a[3] = {
            {ix[0], iy[0], 0, 0}, {ix[1], iy[1], w, 0}, {ix[3], iy[3], 0, h}};
        const MEMIMG_TRIANGLE_VERTEX b[3] = {
            {ix[1], iy[1], w, 0}, {ix[3], iy[3], 0, h}, {ix[2], iy[2], w, h}};
        MemImg_DrawTexturedTriangle(GRAPHICS.SoftDrawTarget, &g->SoftImage, a, transFlag, SoftBlend(blend),
                                    0);
        MemImg_DrawTexturedTriangle(GRAPHICS.SoftDrawTarget, &g->SoftImage, b, transFlag, SoftBlend(blend),
                                    0);
        return 0;
    });
}

int DrawQuadGraph(const GRAPH_QUAD_PARAM *param) {
    if (!SYSTEM.Initialized || !param) return -1;
    GRAPH_HANDLE_DATA *blend;
    int early = 0;
    GRAPH_HANDLE_DATA *g = CheckGraphDraw(param->GraphHandle, &blend, &early);
    if (!g) return early;
    if (!Graphics_IsTextureGraph(g)) return 0;
    auto bounds = [&] {
        const float corners[8] = {param->Vertex[0][0], param->Vertex[0][1], param->Vertex[1][0],
                                  param->Vertex[1][1], param->Vertex[2][0], param->Vertex[2][1],
                                  param->Vertex[3][0], param->Vertex[3][1]};
        return Covering(corners, 4);
    };
    return Bracket(NeedsSubEmulation(true), bounds,
                   [&] { return Graphics_Hardware_DrawQuadGraph(param, g, blend); });
}

int DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph, int transFlag) {
    if (!vertices || count <= 0) return -1;
    WaitActive();
    GRAPH_HANDLE_DATA *g = nullptr;
    if (graph != -5) {
        g = Graphics_GetGraphData(graph, 0);
        if (!g) return -1;
    }
    const bool hw = g ? Graphics_IsTextureGraph(g) : GRAPHICS.HardwareInUse != 0;
    if (!hw) return 0;
    const VERTEX2D *draw = vertices;
    const uint32_t bright = GRAPHICS.DrawBright;
    const bool scaleAlpha = GRAPHICS.BlendMode != 0 && GRAPHICS.BlendParam != 255;
    if (bright != 0xFFFFFF || scaleAlpha) {
        const unsigned need = (unsigned)count * sizeof(VERTEX2D);
        if (GRAPHICS.PrimitiveWorkSize < need) {
            void *grown = DR_REALLOC(GRAPHICS.PrimitiveWork, need);
            if (!grown) return -1;
            GRAPHICS.PrimitiveWork = grown;
            GRAPHICS.PrimitiveWorkSize = need;
        }
        VERTEX2D *copy = (VERTEX2D *)GRAPHICS.PrimitiveWork;
        std::memcpy(copy, vertices, need);
        MemImg_SetupBlendTables();
        const int r = (bright >> 16) & 0xFF, gr = (bright >> 8) & 0xFF, b = bright & 0xFF;
        for (int i = 0; i < count; i++) {
            copy[i].dif.r = (unsigned char)MemImg_Mul255Table[copy[i].dif.r][r];
            copy[i].dif.g = (unsigned char)MemImg_Mul255Table[copy[i].dif.g][gr];
            copy[i].dif.b = (unsigned char)MemImg_Mul255Table[copy[i].dif.b][b];
            if (GRAPHICS.BlendMode != 0)
                copy[i].dif.a = (unsigned char)MemImg_Mul255Table[copy[i].dif.a][GRAPHICS.BlendParam];
        }
        draw = copy;
    }
    return Bracket(
        NeedsSubEmulation(true), [&] { return GRAPHICS.DrawArea; },
        [&] { return Graphics_Hardware_DrawPrimitive2D(draw, count, primType, graph, transFlag, 0, 0, 0); });
}

int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                  int turnFlag) {
    if (width < 1 || height < 1) return -1;
    // Where the whole graph goes, in 64 bits: a place beyond int lies beyond
    // every draw area, and only the handle is checked.
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    const int64_t gx = turnFlag && g ? (int64_t)x + srcX + width - g->Width : (int64_t)x - srcX;
    const int64_t gy = (int64_t)y - srcY;
    if (gx != Saturated(gx) || gy != Saturated(gy)) return g ? 0 : -1;
    const RECT saved = GRAPHICS.DrawArea;
    const int savedNotDraw = GRAPHICS.NotDrawFlag;
    RECT area{x, y, Saturated((int64_t)x + width), Saturated((int64_t)y + height)};
    ClipRectByRect(&area, &saved);
    GRAPHICS.DrawArea = area;
    GRAPHICS.NotDrawFlag = area.left >= area.right || area.top >= area.bottom;
    MemImg_SetDrawArea(&area);
    GRAPHICS.DrawAreaF[0] = (float)area.left;
    GRAPHICS.DrawAreaF[1] = (float)area.top;
    GRAPHICS.DrawAreaF[2] = (float)area.right;
    GRAPHICS.DrawAreaF[3] = (float)area.bottom;
    int result;
    if (!turnFlag)
        result = DrawGraph((int)gx, (int)gy, graph, transFlag);
    else
        result = g ? DrawGraphMirrored((int)gx, (int)gy, graph, transFlag) : -1;
    if (MASK.ActiveFlag) {
        GRAPHICS.NotDrawFlag = savedNotDraw;
        SetDrawArea(saved.left, saved.top, saved.right, saved.bottom);
    } else {
        GRAPHICS.DrawArea = saved;
        GRAPHICS.NotDrawFlag = savedNotDraw;
        MemImg_SetDrawArea(&saved);
        GRAPHICS.DrawAreaF[0] = (float)saved.left;
        GRAPHICS.DrawAreaF[1] = (float)saved.top;
        GRAPHICS.DrawAreaF[2] = (float)saved.right;
        GRAPHICS.DrawAreaF[3] = (float)saved.bottom;
    }
    return result;
}

int DrawRectGraph(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                  int turnFlag) {
    return DrawGraphRect(x, y, srcX, srcY, width, height, graph, transFlag, turnFlag);
}

int DrawGraphRectF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                   int turnFlag) {
    if (width < 1 || height < 1) return -1;
    // A bad handle or rectangle is refused like every other graph call.
    int temp = DerivationGraph(srcX, srcY, width, height, graph);
    if (temp < 0) return -1;
    int result = turnFlag ? DrawGraphMirroredF(x, y, temp, transFlag) : DrawGraphF(x, y, temp, transFlag);
    Handle_Delete(temp);
    return result;
}

int DrawGraphRectToRectF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                         int graph, int transFlag) {
    if (width < 1 || height < 1) return -1;
    int temp = DerivationGraph(srcX, srcY, width, height, graph);
    if (temp < 0) return -1;
    int result = DrawGraphToRectF(x1, y1, x2, y2, temp, transFlag);
    Handle_Delete(temp);
    return result;
}

int GetPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= GRAPHICS.DrawSizeX || y >= GRAPHICS.DrawSizeY) return -1;
    if (GRAPHICS.HardwareInUse) return Graphics_Hardware_GetPixel(x, y);
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0);
    if (graph && graph->OrigImage && graph->OrigImage->PlainChannelNum) {
        // Plain channels read as every path reads them.
        uint32_t bgra = 0;
        if (ReadDrawScreenPixels(x, y, x + 1, y + 1, &bgra, 4) != 0) return -1;
        return (int)(0xFF000000u | (bgra & 0xFFFFFF));
    }
    const MEMIMG *image = graph ? &graph->SoftImage : &GRAPHICS.MainScreenImage;
    if (!MemImg_IsInitialized(image)) return -1;
    const uint8_t *p = image->UseImage + (size_t)y * image->Base->Pitch;
    if (GRAPHICS.ScreenColorBits == 16) return ((const uint16_t *)p)[x];
    // The screen's fourth byte holds no alpha (a clear leaves 0, a copy the
    // picture's byte): the answer is opaque, as the device paths give it.
    if (GRAPHICS.ScreenColorBits == 32) return (int)(0xFF000000u | (((const uint32_t *)p)[x] & 0xFFFFFF));
    return -1;
}

int CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) {
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || g->Width != (int64_t)x2 - x1 || g->Height != (int64_t)y2 - y1) return -1;
    return Graphics_CopyDrawScreenRectToGraph(GRAPHICS.TargetScreen[0], GRAPHICS.TargetScreenSurface[0], x1,
                                              y1, x2, y2, 0, 0, graph);
}
