// The 2D drawing calls on Direct3D 11: graphs and boxes become quads in the
// vertex batch, after the per-draw device state is brought up to date.
#include <algorithm>
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "derav/image.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

int g_lastDrawKind = -1;

struct D3D11_CORNER {
    float x, y, u, v;
};

// Writes a quad in the order TL, TR, BL, BR, BL, TR for the batch's current
// vertex type.
void D3D11_PutQuad(const D3D11_CORNER c[4]) {
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    const int type = Graphics_D3D11_VertexBatch_Type();
    const int stride = D3D11_VertexStride[type];
    uint8_t *v = (uint8_t *)Graphics_D3D11_VertexBatch_Reserve(6);
    for (int i = 0; i < 6; i++, v += stride) {
        const D3D11_CORNER &k = c[order[i]];
        const float pos[4] = {k.x, k.y, GRAPHICS.DrawZ, 1.0f};
        std::memcpy(v, pos, 16);
        std::memcpy(v + 16, &D3D11_BATCH.DrawColor, 4);
        if (type == D3D11_VERTEX_2D) {
            const float uv[2] = {k.u, k.v};
            std::memcpy(v + 20, uv, 8);
        } else if (type == D3D11_VERTEX_BLENDTEX_2D) {
            const float uv[4] = {k.u, k.v, k.x * D3D11_DRAWSET.InvBlendTextureWidth,
                                 k.y * D3D11_DRAWSET.InvBlendTextureHeight};
            std::memcpy(v + 24, uv, 16);
        }
    }
}

int D3D11_GraphFlags(const GRAPH_HANDLE_DATA *graph, int transFlag, int extra) {
    int flags = 0x8000 | (transFlag ? 1 : 0) | extra;
    if (graph->OrigImage->FormatDesc.AlphaChFlag) flags |= 0x10000;
    if (graph->OrigImage->FormatDesc.AlphaTestFlag) flags |= 0x20000;
    return flags;
}

void D3D11_ApplyIfNeeded(int flags) {
    if (GRAPHICS.DrawSettingChanged || D3D11_DrawSettingChanged || flags != g_lastDrawKind)
        Graphics_D3D11_DrawSetting_Apply(flags);
}

void D3D11_UsePiece(const GRAPH_DRAW_TILE &piece) {
    D3D11_GRAPH_TEXTURE *r = piece.Tile->Texture.D3D11;
    Graphics_D3D11_DrawSetting_SetTexture(r->Texture, r->SRV);
}

// Clamps a corner into the draw area, moving u/v by the clamped distance.
void D3D11_Clamp(D3D11_CORNER &c, float texW, float texH) {
    const float *a = GRAPHICS.DrawAreaF;
    if (c.x < a[0]) c.u += (a[0] - c.x) / texW, c.x = a[0];
    if (c.x > a[2]) c.u -= (c.x - a[2]) / texW, c.x = a[2];
    if (c.y < a[1]) c.v += (a[1] - c.y) / texH, c.y = a[1];
    if (c.y > a[3]) c.v -= (c.y - a[3]) / texH, c.y = a[3];
}

// Draws every piece of a graph scaled by (gx, gy) with its top-left at (x0, y0).
void D3D11_DrawPieces(GRAPH_HANDLE_DATA *graph, float x0, float y0, float gx, float gy, bool inside) {
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &p = graph->DrawTile[i];
        if (i > 0) {
            D3D11_UsePiece(p);
            if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged)
                Graphics_D3D11_DrawSetting_SetupShader();
        }
        const float l = p.Vertex[0][0] * gx + x0, r = p.Vertex[1][0] * gx + x0;
        const float t = p.Vertex[0][1] * gy + y0, b = p.Vertex[2][1] * gy + y0;
        const float ul = p.Vertex[0][2], ur = p.Vertex[1][2], vt = p.Vertex[0][3], vb = p.Vertex[2][3];
        D3D11_CORNER c[4] = {{l, t, ul, vt}, {r, t, ur, vt}, {l, b, ul, vb}, {r, b, ur, vb}};
        if (!inside) {
            const float texW = (float)p.Tile->TextureWidth * gx, texH = (float)p.Tile->TextureHeight * gy;
            for (D3D11_CORNER &k : c)
                D3D11_Clamp(k, texW, texH);
        }
        D3D11_PutQuad(c);
    }
}

uint32_t D3D11_BoxColor(unsigned color) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(color, &r, &g, &b);
    uint32_t d = D3D11_BATCH.DrawColor;
    uint32_t hi = D3D11_ColorOrderBGRA ? (uint32_t)r : (uint32_t)b,
             lo = D3D11_ColorOrderBGRA ? (uint32_t)b : (uint32_t)r;
    uint32_t c2 = ((d >> 16) & 0xFF) * hi / 255, c1 = ((d >> 8) & 0xFF) * (uint32_t)g / 255,
             c0 = (d & 0xFF) * lo / 255;
    return (d & 0xFF000000u) | c2 << 16 | c1 << 8 | c0;
}

void D3D11_PutBox(float x1, float y1, float x2, float y2) {
    D3D11_CORNER c[4] = {{x1, y1, 0, 0}, {x2, y1, 0, 0}, {x1, y2, 0, 0}, {x2, y2, 0, 0}};
    D3D11_PutQuad(c);
}

} // namespace

int Graphics_D3D11_DrawSetting_Apply(int flags) {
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
    if (GRAPHICS.FillMode == 2 || GRAPHICS.FillMode == 3)
        Graphics_D3D11_DeviceState_SetFillMode((D3D11_FILL_MODE)GRAPHICS.FillMode);
    if (!(flags & 0x100)) {
        int blend = 0, test = 0;
        if ((flags & 0x8000) && (flags & 0x1) && (flags & 0x30000)) {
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
    Graphics_D3D11_DeviceState_SetTextureFilterMode(GRAPHICS.DrawMode == 1   ? 1
                                                    : GRAPHICS.DrawMode == 2 ? 2
                                                                             : 0);
    Graphics_D3D11_DeviceState_SetCullMode((flags & 0x4000) ? GRAPHICS.CullMode : 0);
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
    g_lastDrawKind = flags;
    D3D11_DrawSettingChanged = 0;
    return 0;
}

int Graphics_D3D11_DrawGraph(int x, int y, float xf, float yf, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *,
                             int transFlag, int intFlag) {
    if (!D3D11.Device) return -1;
    if (!graph || graph->DrawTileNum < 1) return -1;
    const int flags = D3D11_GraphFlags(graph, transFlag, intFlag ? 0x2 : 0);
    D3D11_UsePiece(graph->DrawTile[0]);
    D3D11_ApplyIfNeeded(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const RECT &a = GRAPHICS.DrawArea;
    const bool inside =
        x >= a.left && y >= a.top && x + graph->Width <= a.right && y + graph->Height <= a.bottom;
    D3D11_DrawPieces(graph, xf, yf, 1.0f, 1.0f, inside);
    return 0;
}

int Graphics_D3D11_DrawGraphToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *, int transFlag,
                                   int intFlag) {
    if (!D3D11.Device) return -1;
    if (!graph || graph->DrawTileNum < 1 || x1 == x2 || y1 == y2) return -1;
    const int flags = D3D11_GraphFlags(graph, transFlag, intFlag && GRAPHICS.DrawMode != 1 ? 0x2 : 0);
    D3D11_UsePiece(graph->DrawTile[0]);
    D3D11_ApplyIfNeeded(flags);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const RECT &a = GRAPHICS.DrawArea;
    const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    const bool inside = l >= a.left && t >= a.top && r <= a.right && b <= a.bottom;
    D3D11_DrawPieces(graph, x1f, y1f, (x2f - x1f) / (float)graph->Width, (y2f - y1f) / (float)graph->Height,
                     inside);
    return 0;
}

int Graphics_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, unsigned color) {
    if (!D3D11.Device) return -1;
    RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const RECT &a = GRAPHICS.DrawArea;
    r.left = std::max(r.left, a.left), r.top = std::max(r.top, a.top);
    r.right = std::min(r.right, a.right), r.bottom = std::min(r.bottom, a.bottom);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    D3D11_ApplyIfNeeded(0x20);
    if (D3D11_DRAWSET.ShaderChanged || D3D11_DRAWSET.TextureChanged) Graphics_D3D11_DrawSetting_SetupShader();
    const uint32_t keep = D3D11_BATCH.DrawColor;
    D3D11_BATCH.DrawColor = D3D11_BoxColor(color);
    D3D11_PutBox((float)r.left, (float)r.top, (float)r.right, (float)r.bottom);
    D3D11_BATCH.DrawColor = keep;
    return 0;
}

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
    D3D11_PutBox((float)l, (float)t, (float)r, (float)t + 1);
    D3D11_PutBox((float)r - 1, (float)t + 1, (float)r, (float)b);
    D3D11_PutBox((float)l, (float)t + 1, (float)l + 1, (float)b);
    D3D11_PutBox((float)l + 1, (float)b - 1, (float)r - 1, (float)b);
    D3D11_BATCH.DrawColor = keep;
    return 0;
}
