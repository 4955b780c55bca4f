// GDI fonts over FreeType: the font object, the face it was found in, and the
// metrics GDI would report for it. FreeType is not thread-safe per library and
// fonts are made on loading threads too, so every FreeType call runs under the
// module's lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gdi/gdi_objects.h"

struct GdiFont {
    GdiObjectHeader Header;
    LOGFONTW Log;
    FT_Face Face;
    std::string File; // the face file, read through the module's one mapping of it
    int Ppem;         // pixels per em the face is set to
    FT_Pos Embolden;  // outline growth (26.6) standing in for heavier weights
    bool Italic;
    TEXTMETRICW Metrics;
};

// A face file mapped once for every font made from it: fonts of one face at
// several sizes read the same pages instead of each mapping (and faulting in)
// the file again.
struct GDI_FONT_FILE {
    const FT_Byte *Data = nullptr;
    size_t Size = 0;
    int Users = 0;
};

struct GDI_FONT_STATE {
    std::mutex Lock;
    FT_Library Library = nullptr;
    std::map<std::string, GDI_FONT_FILE> Files;
};
extern GDI_FONT_STATE GDI_FONT;

// Loads the glyph of the code (or glyph index) into the face's slot, outlined
// with the font's weight and slant; false when the face has nothing for it.
bool GdiFont_LoadGlyph(GdiFont *font, UINT code, bool isGlyphIndex, bool mono);

// The pen advance of a loaded glyph in whole pixels.
int GdiFont_Advance(const GdiFont *font);

// The font selected into a GDI DC, or null.
GdiFont *GdiFont_FromDC(HDC hdc);
