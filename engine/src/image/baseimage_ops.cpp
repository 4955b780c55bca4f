// Operations on base images: blits with clipping, scaling, fills, pixel
// access, derived views, mirroring, turning and the 2x2 reduction.
#include <algorithm>
#include <cstring>

#include "core/clib.h"
#include "image/baseimage.h"

namespace {

// Assembles a little-endian value from 1 to 4 bytes, first byte lowest: bytes 0x34, 0x12 with
// bytes = 2 give 0x1234.
uint32_t ReadValue(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// Stores the low bytes of v, lowest first, so WriteValue(p, 2, 0x123456) writes 0x56, 0x34 and
// drops 0x12; for the same byte count it is the inverse of ReadValue.
void WriteValue(uint8_t *p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Flips a row in place by swapping pixels from both ends toward the middle. tmp holds one pixel,
// so bpp must be 1 to 4, which every caller checks first. An odd width leaves the centre pixel
// where it is, and widths 0 and 1 do nothing.
void ReverseRow(uint8_t *row, int width, int bpp) {
    uint8_t tmp[4];
    for (int a = 0, b = width - 1; a < b; a++, b--) {
        std::memcpy(tmp, row + a * bpp, bpp);
        std::memcpy(row + a * bpp, row + b * bpp, bpp);
        std::memcpy(row + b * bpp, tmp, bpp);
    }
}

// Clips the rectangle to the image in place and returns 0, or -1 when nothing is left. On a 5-wide
// image, x = -3 and width = 10 give x0 = 0 and x1 = min(7, 5) = 5, so x becomes 0 and width 5. The
// right and bottom sums are taken in 64 bits so x + width cannot overflow int.
int ClipRect(const BASEIMAGE *image, int *x, int *y, int *width, int *height) {
    // A rectangle wholly left of or above the image is refused like one
    // beyond the right or bottom edge.
    if (*x >= image->Width || *y >= image->Height || *width <= 0 || *height <= 0) return -1;
    if ((int64_t)*x + *width <= 0 || (int64_t)*y + *height <= 0) return -1;
    int64_t x0 = std::max(*x, 0), y0 = std::max(*y, 0);
    int64_t x1 = std::min<int64_t>((int64_t)*x + *width, image->Width);
    int64_t y1 = std::min<int64_t>((int64_t)*y + *height, image->Height);
    *x = (int)x0;
    *y = (int)y0;
    *width = (int)(x1 - x0);
    *height = (int)(y1 - y0);
    return 0;
}

} // namespace

// Copies a rectangle from one image to another through the pixel converter, clipping it against
// both images. Images with a nonzero ColorData.Kind are first passed to DecompressDXTBaseImage,
// and a failure there returns -1. A rectangle clipped to nothing returns 0 without touching either
// image.
int BltBaseImage(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *srcImage,
                 BASEIMAGE *destImage) {
    if (!srcImage || !destImage) return -1;
    if (srcImage->ColorData.Kind != 0 && DecompressDXTBaseImage(srcImage, 1) < 0) return -1;
    if (destImage->ColorData.Kind != 0 && DecompressDXTBaseImage(destImage, 1) < 0) return -1;
    // Widened to 64 bits so the shifts and subtractions below cannot overflow int.
    int64_t sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
    // A negative source origin moves the destination by the same amount and shortens the size:
    // srcX = -2, destX = 10 and width = 8 become sx = 0, dx = 12 and w = 6. The next two lines do
    // the same for a negative destination origin, moving the source instead.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    // The width is also limited by whichever is smaller: the space right of dx in the destination
    // or the space right of sx in the source.
    w = std::min({w, (int64_t)destImage->Width - dx, (int64_t)srcImage->Width - sx});
    h = std::min({h, (int64_t)destImage->Height - dy, (int64_t)srcImage->Height - sy});
    if (w <= 0 || h <= 0) return 0;
    // Checked only after clipping, so a rectangle that misses both images succeeds even when there
    // is no pixel memory.
    if (!srcImage->GraphData || !destImage->GraphData) return -1;
    RECT rect = {(LONG)sx, (LONG)sy, (LONG)(sx + w), (LONG)(sy + h)};
    // No alpha image is passed, and the mirror, transparency, dither, black, red-to-alpha and
    // colour-key options are all off. The last argument makes palette-to-palette copies between
    // different palettes remap through their colours.
    ConvertPixelFormatBlt(destImage->GraphData, destImage->Pitch, &destImage->ColorData, srcImage->GraphData,
                          srcImage->Pitch, &srcImage->ColorData, nullptr, 0, nullptr, (int)dx, (int)dy, &rect,
                          0, 0, 0, 0, 0, 0, 0, 1);
    return 0;
}

int BltBaseImageWhole(int destX, int destY, BASEIMAGE *srcImage, BASEIMAGE *destImage) {
    if (!srcImage || !destImage) return -1;
    // Copies the whole source to destX, destY; BltBaseImage does the clipping.
    return BltBaseImage(0, 0, srcImage->Width, srcImage->Height, destX, destY, srcImage, destImage);
}

// Scales one rectangle into another, using the nearest pixel or, when bilinearFlag is 1, bilinear
// sampling, and steps through the source in 16.16 fixed point. Both rectangles must lie wholly
// inside their images because nothing is clipped. Equal sizes go straight to BltBaseImage. Every
// destination pixel is read with GetPixelBaseImage and written with SetPixelBaseImage, so any
// layout those two handle works here.
int ScalingBltBaseImage(int srcX1, int srcY1, int srcX2, int srcY2, BASEIMAGE *srcImage, int destX1,
                        int destY1, int destX2, int destY2, BASEIMAGE *destImage, int bilinearFlag) {
    if (!srcImage || !destImage) return -1;
    auto bad = [](int x1, int y1, int x2, int y2, const BASEIMAGE *im) {
        return !(0 <= x1 && x1 < x2 && 0 <= y1 && y1 < y2 && x1 < im->Width && x2 <= im->Width &&
                 y1 < im->Height && y2 <= im->Height);
    };
    if (bad(srcX1, srcY1, srcX2, srcY2, srcImage) || bad(destX1, destY1, destX2, destY2, destImage))
        return -1;
    int sw = srcX2 - srcX1, sh = srcY2 - srcY1, dw = destX2 - destX1, dh = destY2 - destY1;
    if (sw == dw && sh == dh) return BltBaseImage(srcX1, srcY1, sw, sh, destX1, destY1, srcImage, destImage);
    // Source pixels per destination pixel in 16.16: sw = 3 and dw = 6 give 0x8000, so each source
    // column is used twice; sw = 6 and dw = 3 give 0x20000, so every other column is skipped.
    uint32_t stepX = (uint32_t)(((int64_t)sw << 16) / dw), stepY = (uint32_t)(((int64_t)sh << 16) / dh);
    uint32_t py = (uint32_t)srcY1 << 16;
    for (int j = 0; j < dh; j++, py += stepY) {
        uint32_t px = (uint32_t)srcX1 << 16;
        for (int i = 0; i < dw; i++, px += stepX) {
            int x = (int)(px >> 16), y = (int)(py >> 16);
            int r, g, b, a;
            if (bilinearFlag == 1) {
                // The fractional parts weight the four neighbours. Each weight is the product of
                // two 16-bit fractions, brought back to 16 bits.
                uint32_t fx = px & 0xFFFF, fy = py & 0xFFFF;
                // The neighbour past the last column or row is the edge pixel itself.
                int x1 = std::min(x + 1, srcImage->Width - 1), y1 = std::min(y + 1, srcImage->Height - 1);
                // Zeroed so that a neighbour GetPixelBaseImage refuses adds nothing.
                int c[4][4] = {};
                GetPixelBaseImage(srcImage, x, y, &c[0][0], &c[0][1], &c[0][2], &c[0][3]);
                GetPixelBaseImage(srcImage, x1, y, &c[1][0], &c[1][1], &c[1][2], &c[1][3]);
                GetPixelBaseImage(srcImage, x, y1, &c[2][0], &c[2][1], &c[2][2], &c[2][3]);
                GetPixelBaseImage(srcImage, x1, y1, &c[3][0], &c[3][1], &c[3][2], &c[3][3]);
                uint64_t wgt[4] = {((uint64_t)(65535 - fx) * (65535 - fy)) >> 16,
                                   ((uint64_t)fx * (65535 - fy)) >> 16, ((uint64_t)(65535 - fx) * fy) >> 16,
                                   ((uint64_t)fx * fy) >> 16};
                int out[4];
                for (int ch = 0; ch < 4; ch++) {
                    uint64_t sum = 0;
                    for (int k = 0; k < 4; k++)
                        sum += wgt[k] * (uint64_t)c[k][ch];
                    // The weights are 16-bit fractions, so shifting the weighted sum right by 16
                    // returns the channel to the source's range.
                    out[ch] = (int)(sum >> 16);
                }
                r = out[0], g = out[1], b = out[2], a = out[3];
            } else {
                // The zero defaults stand when the read fails.
                r = g = b = a = 0;
                GetPixelBaseImage(srcImage, x, y, &r, &g, &b, &a);
            }
            SetPixelBaseImage(destImage, destX1 + i, destY1 + j, r, g, b, a);
        }
    }
    return 0;
}

// Zeroes every byte of the clipped rectangle. Unlike the fill functions, it returns -1 for an
// image with a nonzero ColorData.Kind instead of decompressing it, and also returns -1 for an
// image without pixel memory.
int ClearRectBaseImage(BASEIMAGE *image, int x, int y, int width, int height) {
    if (!image) return -1;
    if (ClipRect(image, &x, &y, &width, &height) < 0) return -1;
    if (!image->GraphData || image->ColorData.Kind != 0) return -1;
    int bpp = image->ColorData.PixelByte;
    for (int j = 0; j < height; j++)
        std::memset((uint8_t *)image->GraphData + (size_t)(y + j) * image->Pitch + (size_t)x * bpp, 0,
                    (size_t)width * bpp);
    return 0;
}

// Writes one pixel value over a rectangle the caller has already clipped. In a 1-byte layout the
// low byte of red is stored directly as a palette index; 2 to 4-byte packed layouts get the colour
// code of the four channels. Channel layouts and other byte counts are left untouched, and no
// error is reported.
static void FillPixels(BASEIMAGE *image, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha) {
    int bpp = image->ColorData.PixelByte;
    if (bpp < 1 || bpp > 4 || image->ColorData.ChannelNum != 0 || !image->GraphData) return;
    uint32_t value = bpp == 1 ? (uint32_t)(red & 0xFF)
                              : GetColorCodeByColorData(&image->ColorData, red, green, blue, alpha);
    for (int j = 0; j < height; j++) {
        uint8_t *p = (uint8_t *)image->GraphData + (size_t)(y + j) * image->Pitch + (size_t)x * bpp;
        for (int i = 0; i < width; i++, p += bpp)
            WriteValue(p, bpp, value);
    }
}

int FillBaseImage(BASEIMAGE *image, int red, int green, int blue, int alpha) {
    if (!image) return -1;
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    // Returns 0 even when FillPixels skipped the layout.
    FillPixels(image, 0, 0, image->Width, image->Height, red, green, blue, alpha);
    return 0;
}

int FillRectBaseImage(BASEIMAGE *image, int x, int y, int width, int height, int red, int green, int blue,
                      int alpha) {
    if (!image) return -1;
    if (ClipRect(image, &x, &y, &width, &height) < 0) return -1;
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    FillPixels(image, x, y, width, height, red, green, blue, alpha);
    return 0;
}

// Returns a packed pixel as 0xAARRGGBB, with each channel brought to 8 bits by keeping its top
// bits. x and y must lie inside the image because nothing here checks them. Unsupported layouts
// and a null image give 0, and a layout without alpha leaves the top byte 0.
uint32_t GetPixelARGB8BaseImage(const BASEIMAGE *image, int x, int y) {
    if (!image) return 0;
    const COLORDATA *cd = &image->ColorData;
    int bpp = cd->PixelByte;
    if (!image->GraphData || cd->Kind != 0 || cd->ChannelNum != 0 || bpp < 2 || bpp > 4) return 0;
    uint32_t v =
        ReadValue((const uint8_t *)image->GraphData + (size_t)y * image->Pitch + (size_t)x * bpp, bpp);
    // A 5-bit channel of 0x1F becomes 0x1F << 3 = 0xF8, while a 10-bit channel is shifted right by
    // 2 instead. A missing channel contributes 0.
    auto top = [&](uint32_t mask, int shift, int width, int at) -> uint32_t {
        if (width == 0) return 0;
        uint32_t c = (v & mask) >> shift;
        if (width > 8)
            c >>= (width - 8);
        else
            c <<= (8 - width);
        return (c & 0xFF) << at;
    };
    uint32_t out = top(cd->RedMask, cd->RedLoc, cd->RedWidth, 16) |
                   top(cd->GreenMask, cd->GreenLoc, cd->GreenWidth, 8) |
                   top(cd->BlueMask, cd->BlueLoc, cd->BlueWidth, 0);
    if (cd->AlphaWidth) out |= top(cd->AlphaMask, cd->AlphaLoc, cd->AlphaWidth, 24);
    return out;
}

int GetPixelBaseImage(BASEIMAGE *image, int x, int y, int *red, int *green, int *blue, int *alpha) {
    if (!image) return -1;
    // The unsigned compare turns negative coordinates into large values, so one test covers both
    // ends of the range.
    if ((unsigned)x >= (unsigned)image->Width || (unsigned)y >= (unsigned)image->Height) return -1;
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    const COLORDATA *cd = &image->ColorData;
    if (!image->GraphData) return -1;
    const uint8_t *p =
        (const uint8_t *)image->GraphData + (size_t)y * image->Pitch + (size_t)x * cd->PixelByte;
    if (cd->ChannelNum != 0) {
        // Only float channel layouts are read here; integer channel layouts return -1.
        if (!cd->FloatTypeFlag || (cd->ChannelBitDepth != 16 && cd->ChannelBitDepth != 32)) return -1;
        int *outs[4] = {red, green, blue, alpha};
        // Outputs for channels beyond ChannelNum are left unwritten, and any output pointer may be
        // null.
        for (int i = 0; i < cd->ChannelNum && i < 4; i++) {
            float f;
            // Half floats are widened first; either way, 1.0 becomes 255 in the output.
            if (cd->ChannelBitDepth == 16)
                f = ConvertFloat16ToFloat32((uint16_t)ReadValue(p + i * 2, 2));
            else
                std::memcpy(&f, p + i * 4, 4);
            // NaN and values too large for an int read as INT32_MIN, like every checked conversion.
            if (outs[i]) *outs[i] = CLib_ftoi(f * 255.0f);
        }
        return 0;
    }
    switch (cd->PixelByte) {
    case 1: {
        // A 1-byte packed pixel is a palette index.
        const auto &e = cd->Palette[*p];
        if (red) *red = e.Red;
        if (green) *green = e.Green;
        if (blue) *blue = e.Blue;
        if (alpha) *alpha = e.Alpha;
        return 0;
    }
    case 2:
    case 3:
    case 4:
        // GetRGBAByColorData's result is returned as it stands.
        return GetRGBAByColorData(cd, ReadValue(p, cd->PixelByte), red, green, blue, alpha);
    default:
        return -1;
    }
}

int SetPixelBaseImage(BASEIMAGE *image, int x, int y, int red, int green, int blue, int alpha) {
    if (!image) return -1;
    if ((unsigned)x >= (unsigned)image->Width || (unsigned)y >= (unsigned)image->Height) return -1;
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    const COLORDATA *cd = &image->ColorData;
    if (!image->GraphData) return -1;
    uint8_t *p = (uint8_t *)image->GraphData + (size_t)y * image->Pitch + (size_t)x * cd->PixelByte;
    if (cd->ChannelNum != 0) {
        if (!cd->FloatTypeFlag || (cd->ChannelBitDepth != 16 && cd->ChannelBitDepth != 32)) return -1;
        int values[4] = {red, green, blue, alpha};
        for (int i = 0; i < cd->ChannelNum && i < 4; i++) {
            // The inverse of the read: 255 stores 1.0.
            float f = (float)values[i] / 255.0f;
            if (cd->ChannelBitDepth == 16)
                WriteValue(p + i * 2, 2, ConvertFloat32ToFloat16(f));
            else
                std::memcpy(p + i * 4, &f, 4);
        }
        return 0;
    }
    if (cd->PixelByte < 1 || cd->PixelByte > 4) return -1;
    // Packed layouts store the colour code of the four channels in 1 to 4 bytes.
    WriteValue(p, cd->PixelByte, GetColorCodeByColorData(cd, red, green, blue, alpha));
    return 0;
}

// Fills view with a sub-rectangle of image that shares its pixel memory. The struct is copied, the
// size shrunk and GraphData moved to the corner, while Pitch stays that of the whole image so each
// row step lands on the next parent row. The view owns nothing: writes through it change the
// parent, and it is usable only while the parent's pixels are. Images with a nonzero Kind, a
// MipMapCount of 2 or more, or a nonzero GraphDataCount are refused.
int DeriveBaseImage(const BASEIMAGE *image, int x1, int y1, int x2, int y2, BASEIMAGE *view) {
    if (!image || !view) return -1;
    if (!(0 <= x1 && x1 < x2 && x2 <= image->Width && 0 <= y1 && y1 < y2 && y2 <= image->Height)) return -1;
    if (image->ColorData.Kind != 0 || image->MipMapCount >= 2 || image->GraphDataCount != 0) return -1;
    *view = *image;
    view->Width = x2 - x1;
    view->Height = y2 - y1;
    view->GraphData =
        (uint8_t *)image->GraphData + (size_t)y1 * image->Pitch + (size_t)x1 * image->ColorData.PixelByte;
    return 0;
}

// Flips the image left to right, row by row. An empty image gives -1, while layouts it cannot
// handle, compressed ones included, return 0 unchanged.
int MirrorBaseImage(BASEIMAGE *image) {
    if (!image) return -1;
    if (image->Width == 0 || image->Height == 0) return -1;
    int bpp = image->ColorData.PixelByte;
    if (image->ColorData.Kind != 0 || bpp < 1 || bpp > 4 || !image->GraphData) return 0;
    for (int y = 0; y < image->Height; y++)
        ReverseRow((uint8_t *)image->GraphData + (size_t)y * image->Pitch, image->Width, bpp);
    return 0;
}

// Turns the image half a turn by swapping row i with row Height - 1 - i and reversing both. With
// Height 3, rows 0 and 2 trade places and are reversed, and the last step only reverses the middle
// row. Compressed images give -1; other unsupported layouts return 0 unchanged.
int Rotate180BaseImage(BASEIMAGE *image) {
    if (!image) return -1;
    if (image->ColorData.Kind != 0) return -1;
    int bpp = image->ColorData.PixelByte;
    if (bpp < 1 || bpp > 4 || !image->GraphData) return 0;
    uint8_t *base = (uint8_t *)image->GraphData;
    size_t rowBytes = (size_t)image->Width * bpp;
    for (int i = 0; i < image->Height / 2; i++) {
        uint8_t *a = base + (size_t)i * image->Pitch,
                *b = base + (size_t)(image->Height - 1 - i) * image->Pitch;
        // Only the pixel bytes of each row are swapped, not the padding up to Pitch.
        for (size_t k = 0; k < rowBytes; k++)
            std::swap(a[k], b[k]);
        ReverseRow(a, image->Width, bpp);
        ReverseRow(b, image->Width, bpp);
    }
    if (image->Height & 1) ReverseRow(base + (size_t)(image->Height / 2) * image->Pitch, image->Width, bpp);
    return 0;
}

// Halves a 16 or 32-bit packed rectangle by averaging each 2x2 block channel by channel, with
// truncation: red values 10, 13, 14 and 15 average to 52 / 4 = 13. A size of 1 along an axis
// averages only along the other axis; any other odd size returns -1. srcWidth and srcHeight are
// the source size, and the destination gets half of each.
int GraphHalfScaleBlt(const COLORDATA *cd, void *destPixels, int destPitch, const void *srcPixels,
                      int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
    if ((srcWidth & 1) && srcWidth != 1) return -1;
    if ((srcHeight & 1) && srcHeight != 1) return -1;
    if (cd->ColorBitDepth != 16 && cd->ColorBitDepth != 32) return -1;
    int bpp = cd->ColorBitDepth / 8;
    const uint32_t masks[4] = {cd->RedMask, cd->GreenMask, cd->BlueMask, cd->AlphaMask};
    const int shifts[4] = {cd->RedLoc, cd->GreenLoc, cd->BlueLoc, cd->AlphaLoc};
    // A size of 1 keeps one output pixel and one sample along that axis.
    int dw = srcWidth == 1 ? 1 : srcWidth / 2, dh = srcHeight == 1 ? 1 : srcHeight / 2;
    int nx = srcWidth == 1 ? 1 : 2, ny = srcHeight == 1 ? 1 : 2;
    const uint8_t *src = (const uint8_t *)srcPixels;
    uint8_t *dest = (uint8_t *)destPixels;
    for (int j = 0; j < dh; j++) {
        for (int i = 0; i < dw; i++) {
            uint32_t sums[4] = {0, 0, 0, 0}, keep = 0;
            for (int b = 0; b < ny; b++) {
                for (int a = 0; a < nx; a++) {
                    uint32_t v = ReadValue(src + (size_t)(srcY + j * ny + b) * srcPitch +
                                               (size_t)(srcX + i * nx + a) * bpp,
                                           bpp);
                    if (a == 0 && b == 0) keep = v;
                    // Each channel is shifted down and summed in its own 32-bit counter, so
                    // samples never carry into a neighbouring channel.
                    for (int k = 0; k < 4; k++)
                        sums[k] += (v & masks[k]) >> shifts[k];
                }
            }
            // Bits outside the four channel masks are taken from the block's top-left pixel.
            uint32_t out = keep & ~(masks[0] | masks[1] | masks[2] | masks[3]);
            int n = nx * ny;
            for (int k = 0; k < 4; k++)
                out |= ((sums[k] / n) << shifts[k]) & masks[k];
            WriteValue(dest + (size_t)(destY + j) * destPitch + (size_t)(destX + i) * bpp, bpp, out);
        }
    }
    return 0;
}
