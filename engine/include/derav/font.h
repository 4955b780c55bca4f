// Fonts: make a font from a face name, then draw and measure text with it.
// The handle -2 stands for the default font.
//
// A font is deleted with DeleteAnyHandle (derav/core.h), which also frees its
// glyph cache; the engine's end deletes the rest. At most 40 fonts are live at
// once, the default font among them: CreateFontToHandle answers -1 past that,
// so a program that makes fonts as it goes deletes those it no longer uses.
//
// A null format, and a null text to AddFontImageGlyph, is refused with -1
// before anything is drawn or changed; a null text to draw or measure is an
// empty one (nothing drawn, a width of 0), and a null face the default face.
#pragma once

#include "derav/types.h"

// Font types.
constexpr int FONTTYPE_NORMAL = 0;
constexpr int FONTTYPE_EDGE = 1;
constexpr int FONTTYPE_ANTIALIAS = 2;
constexpr int FONTTYPE_ANTIALIAS_EDGE = 3;
constexpr int FONTTYPE_ANTIALIAS_4X4 = 18;
constexpr int FONTTYPE_ANTIALIAS_4X4_EDGE = 19;
constexpr int FONTTYPE_ANTIALIAS_8X8 = 34;
constexpr int FONTTYPE_ANTIALIAS_8X8_EDGE = 35;

// A font handle, or -1. Negative size, thickness, type or edge size take the
// defaults (16, 6, 0, 1); an edge size above 1 adds the edge to the type;
// a character set outside 0 to 6 takes the system's. existingHandle -1 makes a
// new handle.
int CreateFontToHandle(const char16_t *face, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int existingHandle);
int GetDefaultFontHandle(void);
int SetDefaultFontParameters(const char16_t *face, int size, int thickness, int fontType, int charSet,
                             int edgeSize, int italic);
int SetDefaultFontCharSpacing(int spacing);

// Colours are screen colour codes (GetScreenColorCode); vertical is 1 for
// top-to-bottom text.
int DrawStringWithFont(int x, int y, const char16_t *text, unsigned int color, int font,
                       unsigned int edgeColor, int vertical);
int DrawFormattedStringWithFont(int x, int y, unsigned int color, int font, const char16_t *format, ...);
// The width in pixels of the first `length` code units (all of them when
// length is negative or too large); -1 for a bad font.
int GetStringWidthWithFont(const char16_t *text, int length, int font, int vertical);
int GetFormattedStringWidthWithFont(int font, const char16_t *format, ...);

// From then on the first character of text is drawn as the graph, placed at
// (xOffset, yOffset) from the pen and the line's top, advancing the pen by
// advance. A font holds at most 256 such characters; 0, or -1 for a bad font
// or a full list. Measuring does not see them.
int AddFontImageGlyph(int font, const char16_t *text, int graph, int xOffset, int yOffset, int advance);
