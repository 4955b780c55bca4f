// The 2D drawing calls on Direct3D 11: graphs and boxes become quads in the
// vertex batch, after the per-draw device state is brought up to date.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_target.h"
#include "d3d11/d3d11_texture.h"
#include "graphics/common/graphics_far_quad.h"
#include "graphics/common/graphics_line_bands.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

// Starts at -1 and then holds the flags last passed to Graphics_D3D11_DrawSetting_Apply, so
// D3D11_ApplyIfNeeded can tell when a draw's kind differs from the one the device state was set up
// for.
int g_lastDrawKind = -1;

// One corner of a quad: screen position x, y and texture coordinate u, v. D3D11_PutQuad expands it
// into whatever vertex layout the batch currently uses.
struct D3D11_CORNER {
    float x, y, u, v;
};

// Writes a quad in the order TL, TR, BL, BR, BL, TR for the batch's current
// vertex type.
void D3D11_PutQuad(const D3D11_CORNER c[4]) {
    // Two triangles, TL-TR-BL and BR-BL-TR, sharing the TR-BL diagonal; both wind the same way for
    // any parallelogram given as TL, TR, BL, BR.
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    const int type = Graphics_D3D11_VertexBatch_Type();
    const int stride = D3D11_VertexStride[type];
    // Reserve(6) gives room for six vertices of the current type, and the loop steps through them
    // by the type's stride rather than by a fixed struct size.
    uint8_t *v = (uint8_t *)Graphics_D3D11_VertexBatch_Reserve(6);
    for (int i = 0; i < 6; i++, v += stride) {
        const D3D11_CORNER &k = c[order[i]];
        const float pos[4] = {k.x, k.y, GRAPHICS.DrawZ, 1.0f};
        // Bytes 0-15 hold x, y, DrawZ and 1, and bytes 16-19 hold the packed batch colour. For any
        // type other than the two below, only these are written.
        std::memcpy(v, pos, 16);
        std::memcpy(v + 16, &D3D11_BATCH.DrawColor, 4);
        if (type == D3D11_VERTEX_2D) {
            const float uv[2] = {k.u, k.v};
            std::memcpy(v + 20, uv, 8);
        } else if (type == D3D11_VERTEX_BLENDTEX_2D) {
            // Blend texture coordinates come from the screen position, not from the graph: x = 128
            // with InvBlendTextureWidth = 1/256 gives 0.5, so the blend texture stays fixed to the
            // screen.
            const float uv[4] = {k.u, k.v, k.x * D3D11_DRAWSET.InvBlendTextureWidth,
                                 k.y * D3D11_DRAWSET.InvBlendTextureHeight};
            std::memcpy(v + 24, uv, 16);
        }
    }
}

// 0x8000 marks a graph draw and 0x1 a transparent one. Apply lets the image's alpha-channel
// (0x10000) and alpha-test (0x20000) bits choose blending only when both of those are set.
int D3D11_GraphFlags(const GRAPH_HANDLE_DATA *graph, int transFlag, int extra) {
    int flags = 0x8000 | (transFlag ? 1 : 0) | extra;
    if (graph->OrigImage->FormatDesc.AlphaChFlag) flags |= 0x10000;
    if (graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= 0x20000;
    return flags;
}

// With no setting changed and the same flags as the last draw, the device state is left as is. For
// example, two DrawGraph calls on one image in a row apply the settings once.
void D3D11_ApplyIfNeeded(int flags) {
    if (GRAPHICS.DrawSettingChanged || D3D11_DrawSettingChanged || flags != g_lastDrawKind)
        Graphics_D3D11_DrawSetting_Apply(flags);
}

// Only the texture is recorded here; the caller must still run SetupShader when SetTexture marks a
// change.
void D3D11_UsePiece(const GRAPH_DRAW_TILE &piece) {
    D3D11_GRAPH_TEXTURE *r = piece.Tile->Texture.D3D11;
    Graphics_D3D11_DrawSetting_SetTexture(r->Texture, r->SRV);
}

// Clamps a corner into the draw area, moving u/v by the clamped distance.
void D3D11_Clamp(D3D11_CORNER &c, float texW, float texH) {
    // DrawAreaF is left, top, right, bottom. For example, x = -10 with left 0 and texW 256 moves u
    // by 10/256 and sets x to 0.
    const float *a = GRAPHICS.DrawAreaF;
    if (c.x < a[0]) c.u += (a[0] - c.x) / texW, c.x = a[0];
    if (c.x > a[2]) c.u -= (c.x - a[2]) / texW, c.x = a[2];
    if (c.y < a[1]) c.v += (a[1] - c.y) / texH, c.y = a[1];
    if (c.y > a[3]) c.v -= (c.y - a[3]) / texH, c.y = a[3];
}

// Draws every piece of a graph scaled by (gx, gy) with its top-left at (x0, y0).
void D3D11_DrawPieces(GRAPH_HANDLE_DATA *graph, float x0, float y0, float gx, float gy, bool inside) {
    // The caller has already bound piece 0 before applying the settings. Each later piece rebinds
    // its own texture, which flushes the queued quads if the texture differs.
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &p = graph->DrawTile[i];
        if (i > 0) {
            D3D11_UsePiece(p);
            if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged)
                Graphics_D3D11_DrawSetting_SetupShader();
        }
        // Vertex[0], [1] and [2] are the TL, TR and BL corners in graph pixels. For example, a
        // piece spanning 256..512 with gx 0.5 and x0 100 gives l = 228 and r = 356.
        const float l = p.Vertex[0][0] * gx + x0, r = p.Vertex[1][0] * gx + x0;
        const float t = p.Vertex[0][1] * gy + y0, b = p.Vertex[2][1] * gy + y0;
        const float ul = p.Vertex[0][2], ur = p.Vertex[1][2], vt = p.Vertex[0][3], vb = p.Vertex[2][3];
        D3D11_CORNER c[4] = {{l, t, ul, vt}, {r, t, ur, vt}, {l, b, ul, vb}, {r, b, ur, vb}};
        // texW is the piece's texture width in screen pixels, so a cut of d pixels moves u by d /
        // texW. Each corner is clamped on its own, which holds the texture in place because these
        // quads are axis-aligned.
        if (!inside) {
            const float texW = (float)p.Tile->TextureWidth * gx, texH = (float)p.Tile->TextureHeight * gy;
            for (D3D11_CORNER &k : c)
                D3D11_Clamp(k, texW, texH);
        }
        D3D11_PutQuad(c);
    }
}

// Multiplies each channel of the batch's DrawColor by the given colour and keeps DrawColor's
// alpha. For example, 200 in DrawColor times a channel of 128 gives 200 * 128 / 255 = 100.
uint32_t D3D11_BoxColor(unsigned color) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(color, &r, &g, &b);
    uint32_t d = D3D11_BATCH.DrawColor;
    // Which of r and b goes into bits 16-23 follows D3D11_ColorOrderBGRA, so the product lands in
    // the byte order DrawColor uses.
    uint32_t hi = D3D11_ColorOrderBGRA ? (uint32_t)r : (uint32_t)b,
             lo = D3D11_ColorOrderBGRA ? (uint32_t)b : (uint32_t)r;
    uint32_t c2 = ((d >> 16) & 0xFF) * hi / 255, c1 = ((d >> 8) & 0xFF) * (uint32_t)g / 255,
             c0 = (d & 0xFF) * lo / 255;
    return (d & 0xFF000000u) | c2 << 16 | c1 << 8 | c0;
}

void D3D11_PutBox(float x1, float y1, float x2, float y2) {
    // Untextured quad; u and v are zero because the untextured shader does not read them.
    D3D11_CORNER c[4] = {{x1, y1, 0, 0}, {x2, y1, 0, 0}, {x1, y2, 0, 0}, {x2, y2, 0, 0}};
    D3D11_PutQuad(c);
}

} // namespace

int Graphics_D3D11_DrawSetting_Apply(int flags) {
    // Without a device this returns -1 and leaves both change flags set.
    if (!D3D11.Device) return -1;
    D3D11_DrawSettingChanged = 0;
    GRAPHICS.DrawSettingChanged = 0;
    // Z: the 2D set, or the 3D set with 0x800.
    const bool z3 = (flags & 0x800) != 0;
    if (z3 ? GRAPHICS.EnableZBufferFlag3D : GRAPHICS.EnableZBufferFlag2D) {
        Graphics_D3D11_DeviceState_SetDepthEnable(1);
        Graphics_D3D11_DeviceState_SetDepthWriteEnable(z3 ? GRAPHICS.WriteZBufferFlag3D
                                                          : GRAPHICS.WriteZBufferFlag2D);
        Graphics_D3D11_DeviceState_SetDepthFunc(
            (D3D11_COMPARISON_FUNC)(z3 ? GRAPHICS.ZBufferCmpType3D : GRAPHICS.ZBufferCmpType2D));
        Graphics_D3D11_DeviceState_SetDepthBias(z3 ? GRAPHICS.ZBias3D : GRAPHICS.ZBias2D);
    } else {
        Graphics_D3D11_DeviceState_SetDepthEnable(0);
        Graphics_D3D11_DeviceState_SetDepthWriteEnable(0);
    }
    // Only the values 2 and 3 (the D3D11 wireframe and solid fill modes) are passed on; any other
    // FillMode leaves the device's fill mode unchanged.
    if (GRAPHICS.FillMode == 2 || GRAPHICS.FillMode == 3)
        Graphics_D3D11_DeviceState_SetFillMode((D3D11_FILL_MODE)GRAPHICS.FillMode);
    Graphics_D3D11_DeviceState_SetFogEnable((flags & 0x80) ? GRAPHICS.FogEnable : 0);
    // Setting 0x100 skips the blend, the alpha test and the shader set-up, and leaves them as the
    // previous draw set them.
    if (!(flags & 0x100)) {
        int blend = 0, test = 0;
        // Box and band draws pass 0x20, so they get neither blend nor test. For example, a
        // transparent draw of an image with an alpha channel, BlendMode 0 and DrawMode 0 gives
        // blend 1 and test 0.
        if ((flags & 0x8000) && (flags & 0x1) && (flags & 0x30000)) {
            // A blend mode other than 0 or 8, or DrawMode 1 without the 0x2 (integer) bit, forces
            // blending whatever the image holds.
            if ((GRAPHICS.BlendMode != 0 && GRAPHICS.BlendMode != 8) ||
                (!(flags & 0x2) && GRAPHICS.DrawMode == 1)) {
                blend = 1;
            } else {
                test = (flags & 0x20000) ? 1 : 0;
                blend = (flags & 0x10000) ? 1 : 0;
            }
        }
        Graphics_D3D11_DrawSetting_SetBlendMode(GRAPHICS.BlendMode, blend, test);
        Graphics_D3D11_DrawSetting_SetAlphaTest(GRAPHICS.AlphaTestMode, GRAPHICS.AlphaTestParam);
        if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged || !D3D11_STATE.PixelShaderStandard)
            Graphics_D3D11_DrawSetting_SetupShader();
    }
    // DrawMode 1 maps to filter 1, DrawMode 2 to filter 2, and everything else to 0.
    Graphics_D3D11_DeviceState_SetTextureFilterMode(GRAPHICS.DrawMode == 1   ? 1
                                                    : GRAPHICS.DrawMode == 2 ? 2
                                                                             : 0);
    Graphics_D3D11_DeviceState_SetCullMode((flags & 0x4000) ? GRAPHICS.CullMode : 0);
    // With 0x1000, each of the GRAPHICS_MAX_SAMPLERS samplers takes the user's address modes;
    // without it, only the first four are reset to clamp.
    if (flags & 0x1000) {
        for (int i = 0; i < GRAPHICS_MAX_SAMPLERS; i++) {
            Graphics_D3D11_DeviceState_SetTextureAddressU((D3D11_TEXTURE_ADDRESS_MODE)GRAPHICS.TexAddressU[i],
                                                          i);
            Graphics_D3D11_DeviceState_SetTextureAddressV((D3D11_TEXTURE_ADDRESS_MODE)GRAPHICS.TexAddressV[i],
                                                          i);
        }
    } else {
        for (int i = 0; i < 4; i++) {
            Graphics_D3D11_DeviceState_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_CLAMP, i);
            Graphics_D3D11_DeviceState_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_CLAMP, i);
        }
    }
    // Recorded last, after every state above has been set, so a later draw with the same flags can
    // skip this function.
    g_lastDrawKind = flags;
    D3D11_DrawSettingChanged = 0;
    return 0;
}

// The integer x and y are used only for the inside test, while xf and yf place the quads. The
// second graph handle is not used. Returns -1 with no device, a null graph or a graph without
// pieces.
int Graphics_D3D11_DrawGraph(int x, int y, float xf, float yf, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *,
                             int transFlag, int intFlag) {
    if (!D3D11.Device) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    const int flags = D3D11_GraphFlags(graph, transFlag, intFlag ? 0x2 : 0);
    // The first piece's texture must be bound before the settings are applied and the shader set
    // up, so that the shader choice sees a textured draw.
    D3D11_UsePiece(graph->DrawTile[0]);
    D3D11_ApplyIfNeeded(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const RECT &a = GRAPHICS.DrawArea;
    // In 64 bits: a graph placed near the end of int reaches past it.
    const bool inside = x >= a.left && y >= a.top && (int64_t)x + graph->Width <= a.right &&
                        (int64_t)y + graph->Height <= a.bottom;
    // Scale 1: each piece is drawn at its own pixel size.
    D3D11_DrawPieces(graph, xf, yf, 1.0f, 1.0f, inside);
    return 0;
}

int Graphics_D3D11_DrawGraphToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *, int transFlag,
                                   int intFlag) {
    if (!D3D11.Device) return -1;
    // A zero width or height is rejected with -1 before any state changes.
    if (!graph || graph->DrawTileNum < 1 || x1 == x2 || y1 == y2) return -1;
    // The integer bit 0x2 is dropped when DrawMode is 1, so Apply's DrawMode 1 rule forces
    // blending for this call.
    const int flags = D3D11_GraphFlags(graph, transFlag, intFlag && GRAPHICS.DrawMode != 1 ? 0x2 : 0);
    D3D11_UsePiece(graph->DrawTile[0]);
    D3D11_ApplyIfNeeded(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const RECT &a = GRAPHICS.DrawArea;
    // The rectangle is normalised only for the inside test. Drawing uses the floats as given, so
    // x2f < x1f gives a negative scale and mirrors the graph.
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    const bool inside = l >= a.left && t >= a.top && r <= a.right && b <= a.bottom;
    // For example, Width 64 with x1f 0 and x2f 128 gives gx 2.
    D3D11_DrawPieces(graph, x1f, y1f, (x2f - x1f) / (float)graph->Width, (y2f - y1f) / (float)graph->Height,
                     inside);
    return 0;
}

int Graphics_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, unsigned color) {
    if (!D3D11.Device) return -1;
    // For example, corners (50,50) and (10,10) give the box (10,10)-(50,50), which is then cut to
    // DrawArea. A box that ends up empty returns 0 without drawing.
    RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const RECT &a = GRAPHICS.DrawArea;
    r.left = std::max(r.left, a.left), r.top = std::max(r.top, a.top);
    r.right = std::min(r.right, a.right), r.bottom = std::min(r.bottom, a.bottom);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    // Drawing with no texture selects the untextured shader, and flags 0x20 lack 0x8000, so no
    // blend or test comes from an image.
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    D3D11_ApplyIfNeeded(0x20);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    // DrawColor is saved and put back so later graph draws keep the user's colour; only these
    // quads use the box colour.
    const uint32_t keep = D3D11_BATCH.DrawColor;
    D3D11_BATCH.DrawColor = D3D11_BoxColor(color);
    D3D11_PutBox((float)r.left, (float)r.top, (float)r.right, (float)r.bottom);
    D3D11_BATCH.DrawColor = keep;
    return 0;
}

// There is no clipping here: the four strips go to the batch whatever DrawArea holds.
int Graphics_D3D11_DrawLineBox(int x1, int y1, int x2, int y2, unsigned color) {
    if (!D3D11.Device) return -1;
    // Each corner ordered on its own axis, so a box given by any two
    // opposite corners gets the same outline.
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    D3D11_ApplyIfNeeded(0x20);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const uint32_t keep = D3D11_BATCH.DrawColor;
    D3D11_BATCH.DrawColor = D3D11_BoxColor(color);
    // The strips do not overlap. For example, (0,0)-(10,5) gives the top 0..10 x 0..1, the right
    // 9..10 x 1..5, the left 0..1 x 1..5 and the bottom 1..9 x 4..5.
    D3D11_PutBox((float)l, (float)t, (float)r, (float)t + 1);
    D3D11_PutBox((float)r - 1, (float)t + 1, (float)r, (float)b);
    D3D11_PutBox((float)l, (float)t + 1, (float)l + 1, (float)b);
    D3D11_PutBox((float)l + 1, (float)b - 1, (float)r - 1, (float)b);
    D3D11_BATCH.DrawColor = keep;
    return 0;
}

int Graphics_D3D11_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, unsigned color) {
    if (!D3D11.Device) return -1;
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    D3D11_ApplyIfNeeded(0x20);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const uint32_t keep = D3D11_BATCH.DrawColor;
    D3D11_BATCH.DrawColor = D3D11_BoxColor(color);
    // Each band's four points are used as TL, TR, BL and BR. A count of 0 or less draws nothing,
    // but the settings and shader are still brought up to date.
    for (int i = 0; i < count; i++) {
        const GRAPHICS_LINE_BAND &b = bands[i];
        const D3D11_CORNER c[4] = {
            {b.X[0], b.Y[0], 0, 0}, {b.X[1], b.Y[1], 0, 0}, {b.X[2], b.Y[2], 0, 0}, {b.X[3], b.Y[3], 0, 0}};
        D3D11_PutQuad(c);
    }
    D3D11_BATCH.DrawColor = keep;
    return 0;
}

namespace {

// The same prologue the graph draws use: bind piece 0, apply the settings if needed, then set up
// the shader if it changed.
void D3D11_BeginGraphDraw(GRAPH_HANDLE_DATA *graph, int flags) {
    D3D11_UsePiece(graph->DrawTile[0]);
    D3D11_ApplyIfNeeded(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
}

// A quad too far away for the rasteriser's precision is cut to the draw area
// first (graphics_far_quad.h).
void D3D11_PutQuadNear(const D3D11_CORNER c[4]) {
    // Quads whose corners are all near enough go straight to the batch; a single far corner sends
    // the whole quad through the cut.
    bool far = false;
    for (int k = 0; k < 4; k++)
        far = far || Graphics_IsFarCorner(c[k].x, c[k].y);
    if (!far) {
        D3D11_PutQuad(c);
        return;
    }
    GRAPHICS_FAR_POINT points[4];
    for (int k = 0; k < 4; k++)
        points[k] = {{c[k].x, c[k].y, c[k].u, c[k].v, 0, 0}};
    auto corner = [](const GRAPHICS_FAR_POINT &p) {
        return D3D11_CORNER{(float)p.A[0], (float)p.A[1], (float)p.A[2], (float)p.A[3]};
    };
    Graphics_CutFarQuad(
        points, GRAPHICS.DrawArea,
        [&](const GRAPHICS_FAR_POINT &p, const GRAPHICS_FAR_POINT &q, const GRAPHICS_FAR_POINT &r) {
            // Each triangle from the cut becomes a quad whose BR repeats BL, so PutQuad writes p,
            // q, r and then a zero-area triangle r, r, q.
            const D3D11_CORNER t[4] = {corner(p), corner(q), corner(r), corner(r)};
            D3D11_PutQuad(t);
        });
}

bool D3D11_WholePixel(float v, bool strict) {
    // With strict set, the fractional part must be below 0.0001; otherwise it may also be above
    // 0.999. For example, 3.9995 passes only when strict is false.
    float f = v - std::floor(v);
    return strict ? f < 0.0001f : (f < 0.001f || f > 0.999f);
}

// Draws one piece onto four corners TL, TR, BL, BR (a parallelogram).
void D3D11_PieceToQuad(const GRAPH_DRAW_TILE &p, const float x[4], const float y[4]) {
    // A 1/16-texel inset on each side keeps sampling inside the piece. For example, TextureWidth
    // 256 gives du of about 0.000244.
    const float du = 0.0625f / (float)p.Tile->TextureWidth, dv = 0.0625f / (float)p.Tile->TextureHeight;
    const float ul = p.Vertex[0][2] + du, ur = p.Vertex[1][2] - du, vt = p.Vertex[0][3] + dv,
                vb = p.Vertex[2][3] - dv;
    D3D11_CORNER c[4] = {
        {x[0], y[0], ul, vt}, {x[1], y[1], ur, vt}, {x[2], y[2], ul, vb}, {x[3], y[3], ur, vb}};
    // These are the signed areas of triangles TL-TR-BL and BR-TR-BL. When both are 0 or less,
    // swapping TR and BL reverses the winding of both triangles.
    const bool mirrored = (y[2] - y[0]) * (x[1] - x[0]) - (y[1] - y[0]) * (x[2] - x[0]) <= 0 &&
                          (x[2] - x[3]) * (y[1] - y[3]) - (x[1] - x[3]) * (y[2] - y[3]) <= 0;
    if (mirrored) std::swap(c[1], c[2]); // TL, BL, TR and BR, TR, BL
    D3D11_PutQuadNear(c);
}

// Any other quad: a grid of 8 x 8 vertices (7 x 7 cells) between the four
// corners, with the texture span pulled in by 0.001 texel per pixel.
void D3D11_PieceToGrid(const GRAPH_DRAW_TILE &p, const float x[4], const float y[4]) {
    const int N = 8;
    auto inset = [](float lo, float hi, float pixels) {
        // Each end moves in by 0.001 of the span per pixel, except an end already at 0 or 1. For
        // example, u from 0 to 0.5 over 128 pixels keeps 0 and lowers 0.5 by about 0.0000039.
        float d = pixels != 0 ? 0.001f * (hi - lo) / pixels : 0.0f;
        return std::pair<float, float>(lo < 0.000001f ? lo : lo + d, hi > 0.99999f ? hi : hi - d);
    };
    // Vertex[3] is taken as the BR corner, so the span runs from TL to BR.
    auto [u0, u1] = inset(p.Vertex[0][2], p.Vertex[3][2], p.Vertex[3][0] - p.Vertex[0][0]);
    auto [v0, v1] = inset(p.Vertex[0][3], p.Vertex[3][3], p.Vertex[3][1] - p.Vertex[0][1]);
    VERTEX2D grid[N * N];
    for (int r = 0; r < N; r++) {
        const float t = (float)r / (N - 1);
        // Row r lies at t = r / 7 along the left (TL to BL) and right (TR to BR) edges, and column
        // c at s = c / 7 between them. u follows s and v follows t, so the texture is spread
        // evenly over the 49 cells.
        const float lx = x[0] + (x[2] - x[0]) * t, ly = y[0] + (y[2] - y[0]) * t;
        const float rx = x[1] + (x[3] - x[1]) * t, ry = y[1] + (y[3] - y[1]) * t;
        for (int c = 0; c < N; c++) {
            const float s = (float)c / (N - 1);
            VERTEX2D &v = grid[r * N + c];
            v.pos = {lx + (rx - lx) * s, ly + (ry - ly) * s, GRAPHICS.DrawZ};
            v.rhw = 1.0f;
            std::memcpy(&v.dif, &D3D11_BATCH.DrawColor, 4);
            v.u = u0 + (u1 - u0) * s;
            v.v = v0 + (v1 - v0) * t;
        }
    }
    Graphics_D3D11_DrawVertexGrid2D(grid, N, N);
}

} // namespace

int Graphics_D3D11_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                 GRAPH_HANDLE_DATA *) {
    if (!D3D11.Device) return -1;
    // Only single-piece graphs are accepted. The corners' x, y, u and v come straight from param,
    // with no far-quad cut and no clamping.
    if (!param || !graph || graph->DrawTileNum != 1) return -1;
    // Unlike GraphFlags, transFlag is not added here; any 0x1 or other bits come from
    // param->Flags.
    int flags = param->Flags | 0x8000;
    if (graph->OrigImage->FormatDesc.AlphaChFlag) flags |= 0x10000;
    if (graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= 0x20000;
    D3D11_BeginGraphDraw(graph, flags);
    D3D11_CORNER c[4];
    for (int i = 0; i < 4; i++)
        c[i] = {param->Vertex[i][0], param->Vertex[i][1], param->Vertex[i][2], param->Vertex[i][3]};
    D3D11_PutQuad(c);
    return 0;
}

int Graphics_D3D11_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *, int transFlag,
                                    int) {
    if (!D3D11.Device) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    // Opposite edges must match within one pixel on both axes. Corners 1 to 4 are TL, TR, BL and
    // BR.
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1 && std::fabs((y2 - y1) - (y4 - y3)) < 1 &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1 && std::fabs((y3 - y1) - (y4 - y2)) < 1;
    D3D11_BeginGraphDraw(graph, D3D11_GraphFlags(graph, transFlag, 0));
    const double W = graph->Width, H = graph->Height;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &p = graph->DrawTile[i];
        if (i > 0) {
            D3D11_UsePiece(p);
            if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged)
                Graphics_D3D11_DrawSetting_SetupShader();
        }
        float x[4], y[4];
        for (int k = 0; k < 4; k++) {
            const double cx = p.Vertex[k][0], cy = p.Vertex[k][1];
            // Each piece corner maps bilinearly: cy / H moves along the left (1 to 3) and right (2
            // to 4) edges, then cx / W moves between them. For example, on a 100x100 graph, corner
            // (50,50) in quad (0,0), (100,0), (0,100), (200,100) lands at (75,50).
            const double lx = x1 + (x3 - x1) * cy / H, ly = y1 + (y3 - y1) * cy / H;
            const double rx = x2 + (x4 - x2) * cy / H, ry = y2 + (y4 - y2) * cy / H;
            x[k] = (float)(lx + (rx - lx) * cx / W);
            y[k] = (float)(ly + (ry - ly) * cx / W);
        }
        // A parallelogram needs one quad per piece; any other shape is approximated by the 8 x 8
        // grid.
        if (parallelogram)
            D3D11_PieceToQuad(p, x, y);
        else
            D3D11_PieceToGrid(p, x, y);
    }
    return 0;
}

int Graphics_D3D11_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle,
                                    GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *, int transFlag,
                                    int turnFlag, int intFlag) {
    if (!D3D11.Device) return -1;
    // A scale of 0 is rejected with -1, as are a missing device, a null graph and a graph without
    // pieces.
    if (!graph || graph->DrawTileNum < 1 || scale == 0.0) return -1;
    D3D11_BeginGraphDraw(graph, D3D11_GraphFlags(graph, transFlag, intFlag ? 0x2 : 0));
    // An angle of exactly 0 uses 0 and 1 exactly, so an unrotated graph gets no rounding error
    // from sin and cos.
    const float s = (float)scale, sinA = angle == 0.0 ? 0.0f : (float)std::sin(angle),
                cosA = angle == 0.0 ? 1.0f : (float)std::cos(angle);
    const int W = graph->Width, H = graph->Height;
    const bool oddW = (W & 1) != 0, oddH = (H & 1) != 0;
    float hw = (float)W * 0.5f, hh = (float)H * 0.5f, cx, cy;
    bool floatSnap = false;
    // With filtering and no integer flag, the float centre is used as given.
    if (!intFlag && GRAPHICS.DrawMode != 0) {
        cx = xf, cy = yf;
    } else if (std::fabs(xf - (float)x) < 0.00001f && std::fabs(yf - (float)y) < 0.00001f) {
        cx = (float)x, cy = (float)y;
        if (scale == 1.0) {
            // At scale 1 the corners are moved onto whole pixels. For example, W = 5 gives hw =
            // 2.5, and cx - 0.5 puts the left edge at x - 3. With one odd side, only that side's
            // half size drops by 0.5.
            if (oddW && oddH) {
                cx -= 0.5f, cy -= 0.5f;
            } else if (!oddW && !oddH) {
                hw = (float)(W / 2), hh = (float)(H / 2);
            } else {
                if (oddW) hw -= 0.5f;
                if (oddH) hh -= 0.5f;
            }
        }
    } else {
        // A centre given off the whole pixel is taken as the pixel's middle, and the snap below
        // may pull the edges back.
        cx = (float)x + 0.5f, cy = (float)y + 0.5f;
        floatSnap = true;
    }
    // Right-angle snapping: near 0, 90, 180, 270 or 360 degrees, or outside -4..364.
    bool angleSnap = false;
    // Angle snapping applies only to intFlag 1, a non-zero angle, a centre that was not moved by
    // half a pixel, and at least one odd side.
    if (intFlag == 1 && !floatSnap && angle != 0.0 && (oddW || oddH)) {
        const double deg = angle * 180.0 / 3.14159265358979323846;
        angleSnap = deg < -4.0 || deg > 364.0;
        for (double right : {0.0, 90.0, 180.0, 270.0, 360.0})
            angleSnap = angleSnap || (deg > right - 4.0 && deg < right + 4.0);
    }
    // turnFlag 1 mirrors the graph horizontally before it is rotated.
    const float sx = turnFlag == 1 ? -s : s;
    const bool several = graph->DrawTileNum > 1;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &p = graph->DrawTile[i];
        if (i > 0) {
            D3D11_UsePiece(p);
            if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged)
                Graphics_D3D11_DrawSetting_SetupShader();
        }
        D3D11_CORNER c[4];
        for (int k = 0; k < 4; k++) {
            const float X = (p.Vertex[k][0] - hw) * sx, Y = (p.Vertex[k][1] - hh) * s;
            // X and Y are offsets from the centre, scaled, then rotated by the angle.
            c[k] = {X * cosA - Y * sinA + cx, Y * cosA + X * sinA + cy, p.Vertex[k][2], p.Vertex[k][3]};
        }
        if (angle != 0.0 && (floatSnap || angleSnap)) {
            // Vertex 0 is TL, 1 TR, 2 BL in the written order.
            const bool checkWhole = floatSnap || several;
            // An axis is snapped only when an edge from TL runs along it within 0.01 pixel; the
            // whole quad then moves back half a pixel on that axis.
            bool snapX = (!angleSnap || oddW) && (!checkWhole || D3D11_WholePixel(c[0].x, !several)) &&
                         (std::fabs(c[0].x - c[2].x) < 0.01f || std::fabs(c[0].x - c[1].x) < 0.01f);
            bool snapY = (!angleSnap || oddH) && (!checkWhole || D3D11_WholePixel(c[0].y, !several)) &&
                         (std::fabs(c[0].y - c[2].y) < 0.01f || std::fabs(c[0].y - c[1].y) < 0.01f);
            for (D3D11_CORNER &k : c) {
                if (snapX) k.x -= 0.5f;
                if (snapY) k.y -= 0.5f;
            }
        }
        D3D11_PutQuadNear(c);
    }
    return 0;
}
