// Reading device-independent bitmaps of every layout GDI accepts.
#include <cstring>
#include <vector>

#include "gdi/gdi_objects.h"

namespace {

// This is the position of a mask's lowest set bit, or 0 for an empty mask.
int MaskShift(uint32_t mask) {
    int s = 0;
    while (mask && !((mask >> s) & 1))
        s++;
    return s;
}

// This counts the set bits from shift upward. For example, 0xFF00 has shift 8 and width 8.
int MaskWidth(uint32_t mask, int shift) {
    int w = 0;
    while (shift + w < 32 && ((mask >> (shift + w)) & 1))
        w++;
    return w;
}

// A channel of width bits is stretched to 0..255, rounding down. At 5 bits, 31 gives 255 and 16
// gives 4080 / 31 = 131. A zero-width channel gives 0.
uint32_t Scale8(uint32_t v, int width) {
    if (width == 0) return 0;
    return (uint32_t)((uint64_t)v * 255 / ((1ull << width) - 1));
}

uint32_t FromQuad(const RGBQUAD &q) {
    return 0xFF000000u | (q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue;
}

// Run-length data to one index per pixel, rows as stored (bottom-up unless the
// height is negative). Runs are cut at the picture's edges.
bool DecodeRle(const uint8_t *in, size_t size, bool four, int width, int rows, std::vector<uint8_t> &idx) {
    // Pixels that no run reaches keep index 0. Truncated data stops the decode, and what was read
    // so far is kept.
    idx.assign((size_t)width * rows, 0);
    size_t pos = 0;
    int x = 0, y = 0;
    auto put = [&](uint8_t v) {
        if (x < width && y < rows) idx[(size_t)y * width + x] = v;
        x++;
    };
    while (pos + 1 < size && y < rows) {
        uint8_t n = in[pos], v = in[pos + 1];
        pos += 2;
        if (n > 0) {
            for (int i = 0; i < n; i++)
                put(four ? (uint8_t)((i & 1) ? (v & 0xF) : (v >> 4)) : v);
        } else if (v == 0) {
            // Escape 0 0 ends the line and escape 0 1 ends the picture. Escape 0 2 moves right and
            // up by the next two bytes. Any larger second byte starts an absolute run of that many
            // pixels.
            x = 0, y++;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (pos + 1 >= size) return true;
            x += in[pos], y += in[pos + 1];
            pos += 2;
        } else {
            size_t bytes = four ? (v + 1) / 2 : v;
            if (pos + bytes > size) return true;
            for (int i = 0; i < v; i++)
                put(four ? (uint8_t)((i & 1) ? (in[pos + i / 2] & 0xF) : (in[pos + i / 2] >> 4))
                         : in[pos + i]);
            // Absolute runs are padded to an even byte count. For example, 5 pixels at 4 bits take
            // 3 bytes but move past 4.
            pos += (bytes + 1) & ~(size_t)1;
        }
    }
    return true;
}

} // namespace

bool Gdi_DecodeDib(const BITMAPINFO *info, const void *bitsIn, uint32_t *out, int width, int height) {
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const uint8_t *bits = (const uint8_t *)bitsIn;
    bool topDown = h.biHeight < 0;
    int bc = h.biBitCount;
    const RGBQUAD *colors = info->bmiColors;
    const uint32_t *fields = (const uint32_t *)(const void *)((const uint8_t *)info + h.biSize);
    auto rowOf = [&](int y) { return topDown ? y : height - 1 - y; };

    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        if ((h.biCompression == BI_RLE8 && bc != 8) || (h.biCompression == BI_RLE4 && bc != 4)) return false;
        // Without biSizeImage the run data has no known end, so it is refused.
        if (h.biSizeImage == 0) return false; // no bound on the data
        std::vector<uint8_t> idx;
        DecodeRle(bits, h.biSizeImage, h.biCompression == BI_RLE4, width, height, idx);
        for (int r = 0; r < height; r++)
            for (int x = 0; x < width; x++)
                out[(size_t)rowOf(r) * width + x] = FromQuad(colors[idx[(size_t)r * width + x]]);
        return true;
    }
    // Pictures of 8 bits or fewer fill masks too, but the switch below never reads them.
    uint32_t masks[3];
    if (h.biCompression == BI_BITFIELDS) {
        if (bc != 16 && bc != 32) return false;
        std::memcpy(masks, fields, sizeof masks);
    } else if (h.biCompression == BI_RGB) {
        if (bc == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
    } else {
        return false;
    }
    int shift[3], wid[3];
    for (int i = 0; i < 3; i++)
        shift[i] = MaskShift(masks[i]), wid[i] = MaskWidth(masks[i], shift[i]);
    // Source rows are padded to 4 bytes, just as CreateDIBSection lays them out.
    size_t stride = (((size_t)bc * width + 31) / 32) * 4;
    for (int r = 0; r < height; r++) {
        const uint8_t *row = bits + (size_t)r * stride;
        uint32_t *o = out + (size_t)rowOf(r) * width;
        for (int x = 0; x < width; x++) {
            uint32_t v;
            switch (bc) {
            case 1:
                o[x] = FromQuad(colors[(row[x / 8] >> (7 - x % 8)) & 1]);
                continue;
            case 4:
                o[x] = FromQuad(colors[(row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF]);
                continue;
            case 8:
                o[x] = FromQuad(colors[row[x]]);
                continue;
            case 16:
                // Pixel values are read little-endian. The 32-bit case copies the four bytes
                // straight into v.
                v = row[x * 2] | (row[x * 2 + 1] << 8);
                break;
            case 24:
                v = row[x * 3] | (row[x * 3 + 1] << 8) | ((uint32_t)row[x * 3 + 2] << 16);
                break;
            default:
                std::memcpy(&v, row + x * 4, 4);
                break;
            }
            // Each masked channel is scaled to 8 bits and alpha is forced opaque. For example,
            // 16-bit 0x7FFF with the default masks gives 0xFFFFFFFF.
            o[x] = 0xFF000000u | (Scale8((v & masks[0]) >> shift[0], wid[0]) << 16) |
                   (Scale8((v & masks[1]) >> shift[1], wid[1]) << 8) |
                   Scale8((v & masks[2]) >> shift[2], wid[2]);
        }
    }
    return true;
}
