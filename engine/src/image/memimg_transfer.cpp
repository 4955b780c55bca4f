// Base image to software image transfer, the premultiplied copy and the
// per-row run tables the 1:1 blit uses to skip and copy runs.
#include <cstring>

#include "image/baseimage.h"
#include "image/memimg.h"

namespace {

// The class sits in the top two bits of each run-table byte; class 3 is left for the row
// terminator 0xC0.
enum { RUN_TRANSPARENT = 0, RUN_OPAQUE = 1, RUN_TRANSLUCENT = 2 };

// Palette images compare the index with TransColor. Alpha images are classed by their alpha, which
// is byte 3 for format 1 and byte 2 for the 4-byte format-0 pixel. Otherwise the whole 32-bit or
// 16-bit value is compared with TransColor.
int PixelClass(const MEMIMG_BASE *base, const uint8_t *p) {
    if (base->PaletteFlag) return *p == base->TransColor ? RUN_TRANSPARENT : RUN_OPAQUE;
    if (base->AlphaFlag) {
        uint8_t a = base->Format == 1 ? p[3] : p[2];
        return a == 0 ? RUN_TRANSPARENT : a == 255 ? RUN_OPAQUE : RUN_TRANSLUCENT;
    }
    if (base->Format == 1) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v == base->TransColor ? RUN_TRANSPARENT : RUN_OPAQUE;
    }
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    return v == base->TransColor ? RUN_TRANSPARENT : RUN_OPAQUE;
}

// Each byte is class << 6 | (length - 1), with runs capped at 64. For example, a row of 70 opaque
// pixels then 2 transparent ones gives 0x7F, 0x45, 0x01, then 0xC0.
void BuildRunTable(MEMIMG_BASE *base) {
    int bpp = MemImg_BytesPerPixel(base);
    uint8_t *out = base->RunTable;
    for (int y = 0; y < base->Height; y++) {
        const uint8_t *row = base->Image + (size_t)y * base->Pitch;
        int x = 0;
        while (x < base->Width) {
            int cls = PixelClass(base, row + (size_t)x * bpp);
            int len = 1;
            while (x + len < base->Width && len < 64 &&
                   PixelClass(base, row + (size_t)(x + len) * bpp) == cls)
                len++;
            *out++ = (uint8_t)((cls << 6) | (len - 1));
            x += len;
        }
        *out++ = 0xC0;
    }
}

// Channels are scaled by alpha / 256, so colour 200 at alpha 128 becomes 100. Format 0 scales each
// 5-6-5 field in place and masks it back: red 31 (0xF800) at alpha 128 becomes 0x7800, which is
// red 15.
void BuildPremultiplied(MEMIMG_BASE *base) {
    for (int y = 0; y < base->Height; y++) {
        const uint8_t *s = base->Image + (size_t)y * base->Pitch;
        uint8_t *d = base->PremulImage + (size_t)y * base->Pitch;
        for (int x = 0; x < base->Width; x++, s += 4, d += 4) {
            if (base->Format == 1) {
                unsigned a = s[3];
                d[0] = (uint8_t)(s[0] * a >> 8);
                d[1] = (uint8_t)(s[1] * a >> 8);
                d[2] = (uint8_t)(s[2] * a >> 8);
                d[3] = (uint8_t)a;
            } else {
                uint32_t c = (uint32_t)s[0] | ((uint32_t)s[1] << 8), a = s[2];
                uint32_t v = (((c & 0x001F) * a >> 8) & 0x001F) | (((c & 0x07E0) * a >> 8) & 0x07E0) |
                             (((c & 0xF800) * a >> 8) & 0xF800);
                d[0] = (uint8_t)v;
                d[1] = (uint8_t)(v >> 8);
                d[2] = (uint8_t)a;
                d[3] = 0;
            }
        }
    }
}

} // namespace

int MemImg_BltBaseImage(BASEIMAGE *colorImage, BASEIMAGE *alphaImage, MEMIMG *dest, int srcX, int srcY,
                        int width, int height, int destX, int destY, int transFlag) {
    // Compressed sources are decompressed first, and every check below returns -1 before the
    // destination is written.
    if (!MemImg_IsInitialized(dest) || !colorImage->GraphData) return -1;
    if (colorImage->ColorData.Kind != 0 && DecompressDXTBaseImage(colorImage, 1) < 0) return -1;
    if (alphaImage && alphaImage->ColorData.Kind != 0 && DecompressDXTBaseImage(alphaImage, 1) < 0) return -1;
    // The converter does not clip: the rectangle must lie inside every picture.
    auto inside = [](int x, int y, int w, int h, int W, int H) {
        // Sums are taken in 64 bits so that a large offset cannot wrap past the bound.
        return x >= 0 && y >= 0 && w > 0 && h > 0 && (int64_t)x + w <= W && (int64_t)y + h <= H;
    };
    if (!inside(srcX, srcY, width, height, colorImage->Width, colorImage->Height) ||
        !inside(destX, destY, width, height, dest->Width, dest->Height))
        return -1;
    if (alphaImage &&
        (!alphaImage->GraphData || !inside(srcX, srcY, width, height, alphaImage->Width, alphaImage->Height)))
        return -1;
    MEMIMG_BASE *base = dest->Base;
    RECT rect = {srcX, srcY, srcX + width, srcY + height};
    int result;
    if (base->Format >= 2) {
        result = ConvertPixelFormatBlt(dest->UseImage, base->Pitch, base->ColorData, colorImage->GraphData,
                                       colorImage->Pitch, &colorImage->ColorData, nullptr, 0, nullptr, destX,
                                       destY, &rect, 0, 0, 0, 0, 1, 1, 0, 0);
    } else if (alphaImage) {
        result = ConvertPixelFormatBlt(dest->UseImage, base->Pitch, base->ColorData, colorImage->GraphData,
                                       colorImage->Pitch, &colorImage->ColorData, alphaImage->GraphData,
                                       alphaImage->Pitch, &alphaImage->ColorData, destX, destY, &rect, 0,
                                       transFlag, base->TransColor, 0, 0, 0, 0, 0);
        if (result < 0) return result;
    } else {
        result = ConvertPixelFormatBlt(dest->UseImage, base->Pitch, base->ColorData, colorImage->GraphData,
                                       colorImage->Pitch, &colorImage->ColorData, nullptr, 0, nullptr, destX,
                                       destY, &rect, 0, transFlag, base->TransColor, 0, 0, 0, 0, 0);
        // Stores one more than the converter's result as the palette count.
        if (base->PaletteFlag) base->UsePaletteNum = result + 1;
    }
    if (result < 0) return result;

    // Format 1 palettes hold 0x00RRGGBB words (1024 bytes) and format 0 palettes hold 5-6-5 words
    // (512 bytes). For example, red 255, green 128, blue 0 gives 0xFC00. The same bytes are then
    // copied to PaletteCopy.
    if (base->PaletteFlag && base->Palette) {
        const COLORDATA &cd = colorImage->ColorData;
        if (base->Format == 1) {
            uint32_t *pal = (uint32_t *)base->Palette;
            for (int i = 0; i < 256; i++)
                pal[i] = ((uint32_t)cd.Palette[i].Red << 16) | ((uint32_t)cd.Palette[i].Green << 8) |
                         cd.Palette[i].Blue;
            std::memcpy(base->PaletteCopy, base->Palette, 1024);
        } else {
            uint16_t *pal = (uint16_t *)base->Palette;
            for (int i = 0; i < 256; i++)
                pal[i] = (uint16_t)(((cd.Palette[i].Red >> 3) << 11) | ((cd.Palette[i].Green >> 2) << 5) |
                                    (cd.Palette[i].Blue >> 3));
            std::memcpy(base->PaletteCopy, base->Palette, 512);
        }
    }
    // Any blit invalidates both caches. They are rebuilt only when the copy was as large as the
    // whole store, the format is 0 or 1 and a run table exists, because they describe every row.
    // The premultiplied copy is rebuilt only for alpha images that have its buffer.
    base->PremulValidFlag = 0;
    base->RunTableValidFlag = 0;
    if (width != base->Width || height != base->Height || base->Format > 1 || !base->RunTable) return result;
    base->RunTableValidFlag = 1;
    if (base->AlphaFlag && base->PremulImage) {
        base->PremulValidFlag = 1;
        BuildPremultiplied(base);
    }
    BuildRunTable(base);
    return result;
}
