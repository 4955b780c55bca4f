// Strings: one layout walks the codes, advances the pen and breaks lines; it
// either measures, draws each glyph as a rectangle of the font's cache texture
// through the front end, or writes the glyph's pixels into a software image.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/log.h"
#include "derav/graphics.h"
#include "derav/image.h"
#include "filter/mask.h"
#include "font/font.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "soft/soft.h"
#include "text/format.h"
#include "window/window.h"

namespace {

constexpr int kFormatUnits = 2048;

struct LAYOUT_RESULT {
    int Width, Height, Lines;
    RECT Ink; // placing only: the pixels the glyphs would be drawn on
};

// What the layout does with each glyph.
constexpr int kMeasure = 0, kDraw = 1, kPlace = 2;

void AddToInk(RECT *ink, int left, int top, int right, int bottom) {
    if (left >= right || top >= bottom) return;
    if (ink->left >= ink->right) {
        *ink = RECT{left, top, right, bottom};
        return;
    }
    *ink = RECT{std::min<LONG>(ink->left, left), std::min<LONG>(ink->top, top),
                std::max<LONG>(ink->right, right), std::max<LONG>(ink->bottom, bottom)};
}

// The colour a glyph is drawn in: the caller's colour under the current bright.
struct GLYPH_COLORS {
    int R, G, B;    // glyph
    int ER, EG, EB; // edge
};

GLYPH_COLORS ResolveColors(unsigned int color, unsigned int edgeColor) {
    GLYPH_COLORS c{};
    GetScreenColorRGB(color, &c.R, &c.G, &c.B);
    GetScreenColorRGB(edgeColor, &c.ER, &c.EG, &c.EB);
    const uint32_t bright = GRAPHICS.DrawBright & 0xFFFFFF;
    if (bright != 0xFFFFFF) {
        const int br = (bright >> 16) & 255, bg = (bright >> 8) & 255, bb = bright & 255;
        c.R = c.R * br / 255, c.G = c.G * bg / 255, c.B = c.B * bb / 255;
        c.ER = c.ER * br / 255, c.EG = c.EG * bg / 255, c.EB = c.EB * bb / 255;
    }
    return c;
}

// Writes one cached glyph's ink into a software image, clipped to clip. Turned
// glyphs (vertical text) put their row j at column x - 1 - j, going down from y.
void WriteGlyphPixels(const FONT_HANDLE_DATA *font, const FONT_CACHE_SLOT *slot, MEMIMG *dest, int vertical,
                      int x, int y, const RECT &clip, const GLYPH_COLORS &c) {
    if (!dest || !dest->UseImage || !font->SoftCache) return;
    const int bytes = dest->Base->Format == 0 ? 2 : 4;
    const bool alpha = dest->Base->AlphaFlag != 0;
    const int cell = font->Cell;
    const int type = font->FontType;
    auto put = [&](int px, int py, int r, int g, int b, int a) {
        if (px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom) return;
        if (px < 0 || py < 0 || px >= dest->Width || py >= dest->Height) return;
        uint8_t *p =
            dest->UseImage + static_cast<size_t>(py) * dest->Base->Pitch + static_cast<size_t>(px) * bytes;
        if (bytes == 4) {
            uint32_t value =
                static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
            if (alpha) {
                value |= static_cast<uint32_t>(a) << 24;
            } else if (a < 255) {
                uint32_t old;
                std::memcpy(&old, p, 4);
                const int orr = (old >> 16) & 255, og = (old >> 8) & 255, ob = old & 255;
                value = static_cast<uint32_t>(orr + (r - orr) * a / 255) << 16 |
                        static_cast<uint32_t>(og + (g - og) * a / 255) << 8 |
                        static_cast<uint32_t>(ob + (b - ob) * a / 255);
            }
            std::memcpy(p, &value, 4);
        } else {
            const uint16_t value = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            if (a >= 128) std::memcpy(p, &value, 2);
        }
    };
    const uint8_t *base = font->SoftCache + static_cast<size_t>(slot->Row) * cell * font->SoftPitch;
    for (int row = 0; row < slot->Height; ++row) {
        const uint8_t *line = base + static_cast<size_t>(row) * font->SoftPitch;
        for (int column = 0; column < slot->Width; ++column) {
            const int px = vertical ? x - 1 - row : x + column, py = vertical ? y + column : y + row;
            if (font->SoftBits == 1) {
                if (line[column >> 3] & (0x80 >> (column & 7))) put(px, py, c.R, c.G, c.B, 255);
                continue;
            }
            const int v = line[column];
            if (v == 0) continue;
            if (type == 1) {
                if (v == 1)
                    put(px, py, c.R, c.G, c.B, 255);
                else if (v == 2)
                    put(px, py, c.ER, c.EG, c.EB, 255);
            } else if (type == 3 || type == 19 || type == 35) {
                const int g = (v & 15) ? (v & 15) + 1 : 0, e = (v >> 4) ? (v >> 4) + 1 : 0;
                if (g >= 16) {
                    put(px, py, c.R, c.G, c.B, 255);
                } else if (g == 0) {
                    put(px, py, c.ER, c.EG, c.EB, std::min(255, 16 * e));
                } else {
                    const int a = std::min(255, 16 * g + e * (15 - g));
                    auto mix = [&](int edge, int glyph) {
                        return edge + (glyph - edge) * (16 * g) / std::max(a, 1);
                    };
                    put(px, py, mix(c.ER, c.R), mix(c.EG, c.G), mix(c.EB, c.B), a);
                }
            } else {
                put(px, py, c.R, c.G, c.B, std::min(255, 16 * (v + 1)));
            }
        }
    }
}

// Draws the cache texels (sx, sy, w, h) turned clockwise so that texel
// (sx + i, sy + j) lands on the pixel left of R - j, below T + i.
void DrawTurnedCell(const FONT_HANDLE_DATA *font, int sx, int sy, int w, int h, int R, int T, float corner) {
    const float iu = font->InvWidth, iv = font->InvHeight;
    const float right = static_cast<float>(R) + corner, left = static_cast<float>(R - h) + corner;
    const float top = static_cast<float>(T) + corner, bottom = static_cast<float>(T + w) + corner;
    GRAPH_QUAD_PARAM quad{};
    // Corners top-left, top-right, bottom-left, bottom-right of the texels.
    const float corners[4][4] = {{right, top, sx * iu, sy * iv},
                                 {right, bottom, (sx + w) * iu, sy * iv},
                                 {left, top, sx * iu, (sy + h) * iv},
                                 {left, bottom, (sx + w) * iu, (sy + h) * iv}};
    std::memcpy(quad.Vertex, corners, sizeof corners);
    quad.GraphHandle = font->CacheGraph;
    quad.Flags = 1;
    DrawQuadGraph(&quad);
}

// A graph standing for a character, in the glyph colour.
void DrawImageGlyph(const FONT_HANDLE_DATA *font, const FONT_CACHE_SLOT *slot, MEMIMG *dest, int vertical,
                    int x, int y, int R, int T, float corner, const RECT &clip, const GLYPH_COLORS &c) {
    if (font->UsesTexture) {
        SetDrawBright(c.R, c.G, c.B);
        if (!vertical) {
            DrawGraph(x, y, slot->Index, 1);
            return;
        }
        const float w = slot->Width, h = slot->Height, r = R + corner, t = T + corner;
        DrawGraphToQuadF(r, t, r, t + w, r - h, t + w, r - h, t, slot->Index, 1);
        return;
    }
    // The software path writes the graph's own image into the destination,
    // upright, tinted like a glyph.
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(slot->Index, 0);
    if (!dest || !graph || !MemImg_IsInitialized(&graph->SoftImage)) return;
    const RECT saved = MEMIMG_DRAW.DrawArea;
    const uint32_t bright = MEMIMG_DRAW.DrawBright;
    MemImg_SetDrawArea(&clip);
    MEMIMG_DRAW.DrawBright =
        static_cast<uint32_t>(c.R) << 16 | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.B);
    MemImg_DrawImage(dest, &graph->SoftImage, vertical ? R - slot->Width : x, vertical ? T : y, 1, nullptr);
    MEMIMG_DRAW.DrawBright = bright;
    MemImg_SetDrawArea(&saved);
}

// The layout. draw: kMeasure measures; kDraw draws through the texture cache,
// or into dest on the software path; kPlace finds the glyphs as kDraw does and
// gathers the rectangle they would be drawn on into out->Ink.
int LayoutString(int draw, int x, int y, const char16_t *text, unsigned int color, MEMIMG *dest,
                 const RECT &clip, FONT_HANDLE_DATA *font, unsigned int edgeColor, int length, int vertical,
                 LAYOUT_RESULT *out) {
    if (out) *out = LAYOUT_RESULT{0, 0, 1, RECT{0, 0, 0, 0}};
    if (font->UsesTexture && !Graphics_Hardware_IsDeviceValid()) return -1;
    const GLYPH_COLORS c = ResolveColors(color, edgeColor);
    if (!text || !text[0]) return 0;
    int bx = x, by = y;
    if (vertical)
        bx -= font->LeadingComp / 2;
    else
        by -= font->LeadingComp / 2;
    const uint32_t *codes = nullptr;
    int count = 0;
    if (Font_PrepareString(font, text, length, &codes, &count) != 0) return -1;

    int savedR = 255, savedG = 255, savedB = 255;
    if (draw == kDraw && font->UsesTexture) GetDrawBright(&savedR, &savedG, &savedB);
    const float corner = draw && font->UsesTexture && !Graphics_GetNoHalfPixelOffsetFlag() ? -0.5f : 0.0f;
    double pen = 0, lineOffset = 0, widest = 0;
    int lineFeeds = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        if (code == 10) {
            pen = 0;
            lineOffset += font->LineSpacingGiven ? font->LineSpacing : font->LineHeight;
            ++lineFeeds;
            continue;
        }
        // Image glyphs stand in for characters when drawing; measuring only sees the cache.
        const FONT_CACHE_SLOT *slot = draw ? Font_FindImageGlyph(font, code) : nullptr;
        if (!slot) slot = Font_GetGlyph(font, code, 0);
        if (draw && slot && code != 32 && code != FONT.FullWidthSpace && (slot->Width || slot->Height)) {
            const int p = static_cast<int>(pen), o = static_cast<int>(lineOffset);
            // Vertical text turns each glyph 90 degrees clockwise: its top row
            // runs down the column's right edge R, starting at T.
            const int R = bx + font->LineHeight - slot->YOffset - o, T = by + p + slot->XOffset;
            const int gx = bx + p + slot->XOffset, gy = by + o + slot->YOffset;
            const int w = slot->Width, h = slot->Height;
            if (draw == kPlace) {
                // Turned glyphs lie left of R below T; the software path draws
                // image glyphs upright there.
                if (!vertical)
                    AddToInk(&out->Ink, gx, gy, gx + w, gy + h);
                else if (slot->IsImage && !font->UsesTexture)
                    AddToInk(&out->Ink, R - w, T, R, T + h);
                else
                    AddToInk(&out->Ink, R - h, T, R, T + w);
            } else if (slot->IsImage) {
                DrawImageGlyph(font, slot, dest, vertical, gx, gy, R, T, corner, clip, c);
            } else if (font->UsesTexture) {
                const int cell = font->Cell;
                const int sx = slot->Column * cell + 1, sy = slot->Row * cell + 1;
                const bool edge = (font->FontType & kFontTypeEdge) && font->EdgeGraph != -1;
                if (edge) {
                    SetDrawBright(c.ER, c.EG, c.EB);
                    if (vertical)
                        DrawTurnedCell(font, sx + font->TextureCacheWidth, sy, slot->Width, slot->Height, R,
                                       T, corner);
                    else
                        DrawGraphRect(gx, gy, sx, sy, slot->Width, slot->Height, font->EdgeGraph, 1, 0);
                }
                SetDrawBright(c.R, c.G, c.B);
                if (vertical)
                    DrawTurnedCell(font, sx, sy, slot->Width, slot->Height, R, T, corner);
                else
                    DrawGraphRect(gx, gy, sx, sy, slot->Width, slot->Height, font->CacheGraph, 1, 0);
            } else {
                WriteGlyphPixels(font, slot, dest, vertical, vertical ? R : gx, vertical ? T : gy, clip, c);
            }
        }
        pen += (slot ? slot->Advance : 0) + font->CharSpacing;
        if (pen > widest) widest = pen;
    }
    if (draw == kDraw && font->UsesTexture) SetDrawBright(savedR, savedG, savedB);
    const int lineHeight = static_cast<int>(lineOffset + font->LineHeight);
    if (out) {
        out->Width = vertical ? lineHeight : static_cast<int>(widest);
        out->Height = vertical ? static_cast<int>(widest) : lineHeight;
        out->Lines = lineFeeds + 1;
    }
    return static_cast<int>(pen);
}

int DrawStringSoftware(int x, int y, const char16_t *text, unsigned int color, FONT_HANDLE_DATA *font,
                       unsigned int edgeColor, int vertical) {
    MEMIMG *target = GRAPHICS.SoftDrawTarget;
    if (!target) return 0;
    const RECT area = GRAPHICS.DrawArea;
    const bool antialias = (font->FontType & kFontTypeAntialias) != 0;
    if (!antialias && (GRAPHICS.BlendMode == 0 || (GRAPHICS.BlendMode == 1 && GRAPHICS.BlendParam == 255))) {
        // Under a mask the target is the mask's work image: only the pixels
        // the glyphs are written on go back through the mask, which costs in
        // proportion to their rectangle.
        LAYOUT_RESULT placed{};
        if (MASK.ActiveFlag) {
            LayoutString(kPlace, x, y, text, color, nullptr, area, font, edgeColor, -1, vertical, &placed);
            Mask_BeginDrawArea(placed.Ink);
        }
        LayoutString(kDraw, x, y, text, color, target, area, font, edgeColor, -1, vertical, nullptr);
        if (MASK.ActiveFlag) Mask_EndDrawArea(placed.Ink);
        return 0;
    }
    // Through a work image, then blended onto the target with the current mode.
    LAYOUT_RESULT size{};
    LayoutString(kMeasure, 0, 0, text, color, nullptr, area, font, edgeColor, -1, vertical, &size);
    MEMIMG *work = antialias ? &GRAPHICS.TextWorkAlphaImage : &GRAPHICS.TextWorkImage;
    if (!work->UseImage) return 0;
    int width = size.Width + (font->Italic ? font->Cell / 2 : 0);
    RECT workRect{0, 0, std::min(width, work->Width), std::min(size.Height, work->Height)};
    if (workRect.right <= 0 || workRect.bottom <= 0) return 0;
    MemImg_FillRectValue(work, &workRect, 0);
    // The layout moves glyphs up (left, for vertical text) by half the leading
    // compensation; the work image starts at the line's top, so the move is
    // made when the image is placed, as the direct path makes it.
    const int lift = font->LeadingComp / 2;
    LayoutString(kDraw, vertical ? lift : 0, vertical ? 0 : lift, text, color, work, workRect, font,
                 edgeColor, -1, vertical, nullptr);
    if (vertical)
        x -= lift;
    else
        y -= lift;
    const RECT saved = MEMIMG_DRAW.DrawArea;
    RECT dest{std::max<LONG>(x, area.left), std::max<LONG>(y, area.top),
              std::min<LONG>(x + workRect.right, area.right),
              std::min<LONG>(y + workRect.bottom, area.bottom)};
    if (dest.right > dest.left && dest.bottom > dest.top) {
        // The work image is placed on dest and changes nothing beyond it.
        if (MASK.ActiveFlag) Mask_BeginDrawArea(dest);
        MemImg_SetDrawArea(&dest);
        const uint32_t bright = MEMIMG_DRAW.DrawBright;
        MEMIMG_DRAW.DrawBright = 0xFFFFFF;
        MEMIMG view;
        MemImg_DeriveSubImage(&view, work, 0, 0, workRect.right, workRect.bottom);
        MemImg_DrawImage(target, &view, x, y, 1, GRAPHICS.SoftBlendImage);
        MEMIMG_DRAW.DrawBright = bright;
        MemImg_SetDrawArea(&saved);
        if (MASK.ActiveFlag) Mask_EndDrawArea(dest);
    }
    return 0;
}

int FormatText(char16_t *buffer, const char16_t *format, va_list args) {
    buffer[0] = 0;
    CharCode_vsnprintf(CHARCODE_UTF16LE, 1, static_cast<CHAR_CODE_FORMAT>(932), CHARCODE_UTF16LE, buffer,
                       kFormatUnits, format, args);
    buffer[kFormatUnits - 1] = 0;
    return 0;
}

} // namespace

int Font_DrawString(int x, int y, const char16_t *text, unsigned int color, int fontHandle,
                    unsigned int edgeColor, int vertical) {
    if (!text || !text[0] || GRAPHICS.NotDrawFlag) return 0;
    FONT_HANDLE_DATA *font = Font_GetData(fontHandle);
    if (!font) {
        Log_PrintfUTF16(u"フォントハンドル値が異常です\n");
        return -1;
    }
    Window_WaitUntilActive();
    if (!font->UsesTexture) return DrawStringSoftware(x, y, text, color, font, edgeColor, vertical);
    if (font->TexturesPending && Font_CreateCacheTextures(font, nullptr) != 0)
        Log_PrintfUTF16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    LayoutString(kDraw, x, y, text, color, nullptr, GRAPHICS.DrawArea, font, edgeColor, -1, vertical,
                 nullptr);
    return 0;
}

int Font_GetStringWidth(const char16_t *text, int length, int fontHandle, int vertical) {
    FONT_HANDLE_DATA *font = Font_GetData(fontHandle);
    if (!font) return -1;
    int units = 0;
    while (text && text[units])
        ++units;
    if (length < 0 || length > units) length = units;
    return LayoutString(kMeasure, 0, 0, text, 0, nullptr, GRAPHICS.DrawArea, font, 0, length, vertical,
                        nullptr);
}

int DrawStringWithFont(int x, int y, const char16_t *text, unsigned int color, int font,
                       unsigned int edgeColor, int vertical) {
    return Font_DrawString(x, y, text, color, font, edgeColor, vertical);
}

int DrawFormattedStringWithFont(int x, int y, unsigned int color, int font, const char16_t *format, ...) {
    if (!format) return -1;
    char16_t buffer[kFormatUnits];
    va_list args;
    va_start(args, format);
    FormatText(buffer, format, args);
    va_end(args);
    return Font_DrawString(x, y, buffer, color, font, 0, 0);
}

int GetStringWidthWithFont(const char16_t *text, int length, int font, int vertical) {
    return Font_GetStringWidth(text, length, font, vertical);
}

int GetFormattedStringWidthWithFont(int font, const char16_t *format, ...) {
    if (!format) return -1;
    char16_t buffer[kFormatUnits];
    va_list args;
    va_start(args, format);
    FormatText(buffer, format, args);
    va_end(args);
    return Font_GetStringWidth(buffer, -1, font, 0);
}
