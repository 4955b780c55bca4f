// The stand-in's GDI objects. Every handle points at a record that starts
// with its kind, so DeleteObject and SelectObject can tell them apart.
#pragma once

#include <cstdint>

#include "win/wingdi.h"

enum GdiObjectKind : uint32_t {
    GDI_KIND_DC = 0x44430001,
    GDI_KIND_BITMAP = 0x424D0002,
    GDI_KIND_FONT = 0x464E0003,
};

struct GdiObjectHeader {
    uint32_t Kind;
};

// A DIB section: top-down pixel rows in the layout its header describes.
struct GdiBitmap {
    GdiObjectHeader Header;
    int Width;
    int Height; // rows, always positive
    bool TopDown;
    int BitCount;
    DWORD Compression;
    uint32_t Masks[3];
    RGBQUAD Colors[256];
    int Pitch;
    uint8_t *Bits;
};

struct GdiFont;

struct GdiDC {
    GdiObjectHeader Header;
    GdiBitmap *Selected;
    GdiFont *SelectedFont;
    COLORREF TextColor;
    COLORREF BkColor;
    int BkMode;
};

GdiBitmap *Gdi_AsBitmap(HGDIOBJ object);
GdiFont *Gdi_AsFont(HGDIOBJ object);
// Selects a font into a DC, returning the one it replaces (or the font itself
// for a fresh DC, so the result can always be selected back).
HGDIOBJ Gdi_SelectFont(GdiDC *dc, GdiFont *font);
void Gdi_DeleteFont(GdiFont *font);
GdiDC *Gdi_AsDC(HDC hdc);

// Decodes a whole DIB (any supported layout, RLE bounded by biSizeImage) into
// top-down rows of 32-bit 0xAARRGGBB values. False for layouts it does not know.
bool Gdi_DecodeDib(const BITMAPINFO *info, const void *bits, uint32_t *out, int width, int height);
