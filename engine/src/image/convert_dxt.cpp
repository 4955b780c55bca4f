// DXT1 to DXT5 block decompression into plain ARGB8 pixels.
#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"

namespace {

// Scales each field to 0..255 by value times 255 over the field's maximum, truncating: a 5-bit 31
// gives 255, 16 gives 131. The three entries are stored blue, green, red, the byte order of the
// decoded pixel.
void Expand565(uint16_t c, int out[3]) {
    out[0] = (c & 0x1F) * 255 / 31;         // blue
    out[1] = ((c >> 5) & 0x3F) * 255 / 63;  // green
    out[2] = ((c >> 11) & 0x1F) * 255 / 31; // red
}

} // namespace

// Kind 1 is an 8-byte colour-only block. Other kinds put 8 alpha bytes first, so their colour half
// starts at byte 8. The output is 16 pixels of 4 bytes in row-major order, so pixel i lies in row
// i / 4.
void BaseImage_DecodeDXTBlock(int kind, const uint8_t *block, uint8_t out[64]) {
    const uint8_t *colorBlock = kind == 1 ? block : block + 8;
    uint16_t c0 = (uint16_t)(colorBlock[0] | (colorBlock[1] << 8));
    uint16_t c1 = (uint16_t)(colorBlock[2] | (colorBlock[3] << 8));
    int e0[3], e1[3];
    Expand565(c0, e0);
    Expand565(c1, e1);
    uint8_t colors[4][4];
    // Three-colour mode happens only for kind 1 with c0 <= c1. Then entries 2 and 3 both hold the
    // endpoints' average, and entry 3 gets alpha 0.
    bool fourColors = c0 > c1 || kind != 1;
    for (int ch = 0; ch < 3; ch++) {
        colors[0][ch] = (uint8_t)e0[ch];
        colors[1][ch] = (uint8_t)e1[ch];
        if (fourColors) {
            // Two-thirds mixes: endpoints 255 and 0 give 170 and 85.
            colors[2][ch] = (uint8_t)((2 * e0[ch] + e1[ch]) / 3);
            colors[3][ch] = (uint8_t)((e0[ch] + 2 * e1[ch]) / 3);
        } else {
            colors[2][ch] = colors[3][ch] = (uint8_t)((e0[ch] + e1[ch]) / 2);
        }
    }
    colors[0][3] = colors[1][3] = colors[2][3] = 255;
    colors[3][3] = fourColors ? 255 : 0;
    uint32_t indices = (uint32_t)colorBlock[4] | ((uint32_t)colorBlock[5] << 8) |
                       ((uint32_t)colorBlock[6] << 16) | ((uint32_t)colorBlock[7] << 24);
    // Pixel i takes the two bits at 2i: pixel 5 reads bits 10 and 11.
    for (int i = 0; i < 16; i++)
        std::memcpy(out + i * 4, colors[(indices >> (2 * i)) & 3], 4);

    if (kind == 2 || kind == 3) {
        for (int i = 0; i < 16; i++) {
            // Two 4-bit alphas per byte, low nibble for the even pixel. Pixel 3 reads the high
            // nibble of block[1], and 8 widens to 136.
            int a4 = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            out[i * 4 + 3] = (uint8_t)(a4 * 255 / 15);
        }
    } else if (kind == 4 || kind == 5) {
        int a0 = block[0], a1 = block[1];
        int alphas[8] = {a0, a1};
        // With a0 = 200 and a1 = 60, entry 2 is (6*200 + 60) / 7 = 180. Otherwise four mixes are
        // followed by fixed 0 and 255.
        if (a0 > a1) {
            for (int k = 1; k <= 6; k++)
                alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        } else {
            for (int k = 1; k <= 4; k++)
                alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // 48 bits hold sixteen 3-bit indices, with pixel i at bit 3i.
        uint64_t bits = 0;
        for (int i = 0; i < 6; i++)
            bits |= (uint64_t)block[2 + i] << (8 * i);
        for (int i = 0; i < 16; i++)
            out[i * 4 + 3] = (uint8_t)alphas[(bits >> (3 * i)) & 7];
    }
    if (kind == 2 || kind == 4) {
        // Premultiplied colour is divided back. A pixel with alpha 0 carries no
        // colour; a colour above its alpha saturates instead of wrapping.
        for (int i = 0; i < 16; i++) {
            int a = out[i * 4 + 3];
            for (int ch = 0; ch < 3; ch++) {
                // With alpha 128, a stored 100 becomes 100 * 255 / 128 = 199.
                int v = a == 0 ? 0 : out[i * 4 + ch] * 255 / a;
                out[i * 4 + ch] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    }
}

// Returns 0 when the image is already plain (kind 0) or has been converted. Returns -1 on a null
// image, an unknown kind, a non-positive size, an oversized result or a failed allocation. Only
// the top level of each face is kept.
int DecompressDXTBaseImage(BASEIMAGE *image, int freeOldFlag) {
    if (!image) return -1;
    int kind = image->ColorData.Kind;
    if (kind == 0) return 0;
    if (kind < 1 || kind > 5 || image->Width <= 0 || image->Height <= 0) return -1;
    // A nonzero GraphDataCount means six faces, laid out back to back in both buffers.
    int faces = image->GraphDataCount != 0 ? 6 : 1;
    int64_t pitch = (int64_t)image->Width * 4;
    int64_t faceBytes = pitch * image->Height;
    // The size is checked in 64 bits before the narrowing cast to size_t.
    if (faceBytes * faces > kBaseImageMaxBytes) return -1;
    uint8_t *pixels = (uint8_t *)DR_ALLOC((size_t)(faceBytes * faces));
    if (!pixels) return -1;

    // Each face starts after all levels of the faces before it; every level
    // is stored block-rounded, and blocks that reach past the right or bottom
    // edge are cut to the picture.
    int levels = image->MipMapCount >= 2 ? image->MipMapCount : 1;
    int blockBytes = kind == 1 ? 8 : 16;
    int64_t faceStride = BaseImage_DXTFaceBytes(kind, image->Width, image->Height, levels);
    // A negative stride counts as failure, and the new buffer is released.
    if (faceStride < 0) {
        DR_FREE(pixels);
        return -1;
    }
    // Partial blocks round up, so width 10 gives 3 blocks across.
    int blocksX = (image->Width + 3) / 4, blocksY = (image->Height + 3) / 4;
    const uint8_t *src = (const uint8_t *)image->GraphData;
    uint8_t block[64];
    for (int f = 0; f < faces && src; f++) {
        const uint8_t *face = src + (size_t)(faceStride * f);
        uint8_t *dest = pixels + faceBytes * f;
        for (int by = 0; by < blocksY; by++) {
            for (int bx = 0; bx < blocksX; bx++) {
                BaseImage_DecodeDXTBlock(kind, face + ((size_t)by * blocksX + bx) * blockBytes, block);
                // For width 10 at bx = 2, only 2 columns are copied.
                int cols = image->Width - bx * 4 < 4 ? image->Width - bx * 4 : 4;
                int rows = image->Height - by * 4 < 4 ? image->Height - by * 4 : 4;
                // Each block is 4 pixels of 4 bytes, hence the 16 bytes per block column.
                uint8_t *at = dest + (size_t)(by * 4) * pitch + bx * 16;
                if (cols == 4 && rows == 4) {
                    for (int row = 0; row < 4; row++)
                        std::memcpy(at + (size_t)row * pitch, block + row * 16, 16);
                } else {
                    for (int row = 0; row < rows; row++)
                        std::memcpy(at + (size_t)row * pitch, block + row * 16, (size_t)cols * 4);
                }
            }
        }
    }
    // Without freeOldFlag, the caller still owns the old compressed data.
    if (freeOldFlag && image->GraphData) DR_FREE(image->GraphData);
    CreateARGB8ColorData(&image->ColorData);
    // Kind 0 makes a repeated call return 0 at once.
    image->ColorData.Kind = 0;
    image->Pitch = (int)pitch;
    image->GraphData = pixels;
    image->MipMapCount = 0;
    return 0;
}
