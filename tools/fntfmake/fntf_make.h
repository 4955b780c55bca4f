// Making FNTF data, the engine's bitmap-font format: from a description of
// the font and its glyph images, or from a face rasterised through GDI (the
// platform's text interface), and the fallback font's built-in block and
// 8 x 16 glyph picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FNTF_MAKE_GLYPH {
    uint32_t Code = 0;
    int XOffset = 0, YOffset = 0, Advance = 0;
    int Width = 0, Height = 0;
    int Pitch = 0;              // bytes per image row
    std::vector<uint8_t> Image; // Pitch x Height bytes; empty for a glyph without image
};

struct FNTF_MAKE_FONT {
    std::u16string Face;
    int Thickness = 0, Size = 16, LineHeight = 18, LeadingComp = 0, Italic = 0, Cell = 24;
    int CharSet = 1, CodeFormat = -1;
    uint32_t Extra = 0;
    int ImageKind = 0; // 0: 1 bit per pixel, 1: 4 bits, 2: 8 bits
    bool Pack = true;  // LZ-pack every image that packing makes smaller
    std::vector<FNTF_MAKE_GLYPH> Glyphs;
};

// The whole FNTF data of the font.
std::vector<uint8_t> FntfMake_Write(const FNTF_MAKE_FONT &font);

// Rasterises the codes of a face at the size through GDI, with the metrics the
// engine derives for a GDI font of the same face, size and thickness (so that
// both draw the same pixels). imageKind 0 takes GDI's 1-bit glyphs, 1 and 2
// its grey levels. False with a message when the face cannot be made.
bool FntfMake_FromFace(const std::u16string &face, int size, int thickness, int imageKind,
                       const std::vector<uint32_t> &codes, FNTF_MAKE_FONT *font, std::string *error);

// The fallback font's built-in FNTF block: the Windows Gothic face's name at
// 16 pixels, line height 18, cell 24, and one glyph, the space of advance 8.
std::vector<uint8_t> FntfMake_FallbackBlock();

// The fallback font's glyph picture as a 24-bit BMP: 128 cells of 8 x 16
// pixels, 16 across and 8 down, for the codes 0 to 127; white ink on magenta
// (255, 0, 255), the printable codes drawn from the face, the control codes
// as small boxes. Without the face every character is a box, and the result
// is false with a message (the picture is still made).
bool FntfMake_FallbackPicture(const std::u16string &face, std::vector<uint8_t> *bmp, std::string *error);
