// The stand-in's GDI objects. Every handle points at a record that starts
// with its kind, so DeleteObject and SelectObject can tell them apart.
#pragma once

#include <cstdint>

#include "win/wingdi.h"

enum GdiObjectKind : uint32_t {
    GDI_KIND_DC = 0x44430001,
    GDI_KIND_BITMAP = 0x424D0002,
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

struct GdiDC {
    GdiObjectHeader Header;
    GdiBitmap *Selected;
};

GdiBitmap *Gdi_AsBitmap(HGDIOBJ object);
GdiDC *Gdi_AsDC(HDC hdc);

// Decodes a whole DIB (any supported layout, RLE bounded by biSizeImage) into
// top-down rows of 32-bit 0xAARRGGBB values. False for layouts it does not know.
bool Gdi_DecodeDib(const BITMAPINFO *info, const void *bits, uint32_t *out, int width, int height);
