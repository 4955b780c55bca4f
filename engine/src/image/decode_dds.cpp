// DirectDraw Surface files: DXT data stays compressed; mip levels and cube
// faces stay in the file's order.
#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

namespace {

// One entry per accepted FourCC number, giving the float flag, the channel count for per-channel
// formats, the bits per pixel and the red, green, blue and alpha masks. The 0xFFFFFFFF entry ends
// the table.
struct DdsFormat {
    uint32_t number;
    int floatFlag, channels, bits;
    uint32_t r, g, b, a;
};

// Direct3D 9 format numbers that a FourCC field may hold.
const DdsFormat kDdsFormats[] = {
    {20, 0, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 0, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
    {24, 0, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {25, 0, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {26, 0, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {27, 0, 0, 8, 0xE0, 0x1C, 0x03, 0},
    {29, 0, 0, 16, 0xE0, 0x1C, 0x03, 0xFF00},
    {30, 0, 0, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {31, 0, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {34, 0, 2, 16, 0, 0, 0, 0},
    {35, 0, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {36, 0, 4, 16, 0, 0, 0, 0},
    {81, 0, 1, 16, 0, 0, 0, 0},
    {111, 1, 1, 16, 0, 0, 0, 0},
    {112, 1, 2, 16, 0, 0, 0, 0},
    {113, 1, 4, 16, 0, 0, 0, 0},
    {114, 1, 1, 32, 0, 0, 0, 0},
    {115, 1, 2, 32, 0, 0, 0, 0},
    {116, 1, 4, 32, 0, 0, 0, 0},
    {0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0},
};

// Bits of the pixel-format flags field tested below.
enum { PF_ALPHA_ONLY = 0x2, PF_FOURCC = 0x4, PF_RGB = 0x40, PF_LUMINANCE = 0x20000 };

// 8-bit formats are widened to ARGB8 through their masks, since one byte per
// pixel would otherwise be taken for a palette index with no palette.
struct Expand8 {
    int mode; // 0 none, 1 colour masks, 2 luminance, 3 alpha only
    COLORDATA cd;
};

// Scales one masked field to 0..255: mask 0xE0, shift 5 and width 3 with value 0xA0 give field 5,
// then 5*255/7 = 182.
uint8_t Channel8(uint32_t v, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    // A file's mask may be 32 bits wide: the shift stays in 64 bits so the divisor is never 0.
    return (uint8_t)((uint64_t)((v & mask) >> shift) * 255 / (((uint64_t)1 << width) - 1));
}

} // namespace

// Sums the block-compressed bytes over all levels, halving each side down to 1: kind 1 at 5x3 with
// 2 levels gives 2*1*8 = 16 plus 1*1*8 = 8, a total of 24. It returns -1 as soon as the running
// total passes the cap.
int64_t BaseImage_DXTFaceBytes(int kind, int width, int height, int levels) {
    int blockBytes = kind == 1 ? 8 : 16;
    int64_t total = 0;
    int64_t w = width, h = height;
    for (int l = 0; l < levels; l++) {
        total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        if (total > kBaseImageMaxBytes) return -1;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

int LoadDdsImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    uint8_t head[128];
    if (!ImageStream_Read(stream, head, 8)) return -1;
    // Only the first three bytes of the tag are compared.
    if (std::memcmp(head, "DDS", 3) != 0) return -1;
    uint32_t headerSize = ImageStream_U32(head + 4);
    // The header record holds 124 bytes; a larger stated size is skipped over.
    if (headerSize < 124 || headerSize > 4096) return -1;
    // The rest of the 124-byte record goes to head+8, so every offset into head counts from the
    // start of the file.
    if (!ImageStream_Read(stream, head + 8, 120)) return -1;
    if (headerSize > 124 && ImageStream_Seek(stream, headerSize - 124, 1) != 0) return -1;

    uint32_t flags = ImageStream_U32(head + 8);
    int64_t height = (int32_t)ImageStream_U32(head + 12);
    int64_t width = (int32_t)ImageStream_U32(head + 16);
    uint32_t pitchField = ImageStream_U32(head + 20);
    uint32_t mipField = ImageStream_U32(head + 28);
    uint32_t pfFlags = ImageStream_U32(head + 80);
    uint32_t fourCC = ImageStream_U32(head + 84);
    uint32_t rgbBits = ImageStream_U32(head + 88);
    uint32_t masks[4] = {ImageStream_U32(head + 92), ImageStream_U32(head + 96), ImageStream_U32(head + 100),
                         ImageStream_U32(head + 104)};
    uint32_t caps = ImageStream_U32(head + 108);
    uint32_t caps2 = ImageStream_U32(head + 112);
    if (!BaseImage_SizeIsSane(width, height)) return -1;

    COLORDATA cd;
    std::memset(&cd, 0, sizeof cd);
    int kind = 0;
    Expand8 expand = {0, {}};
    const DdsFormat *row = nullptr;
    // The table is searched only when the FourCC flag is the only pixel-format flag set; if
    // several entries matched, the last one would win.
    if (pfFlags == PF_FOURCC) {
        for (const DdsFormat *f = kDdsFormats; f->number != 0xFFFFFFFF; f++)
            if (f->number == fourCC) row = f;
    }
    if (row) {
        // Floating-point and 16-bit-per-channel formats are described by channel count and depth,
        // and all other formats by masks.
        if (row->floatFlag || (row->bits == 16 && row->channels != 0))
            CreateColorData(&cd, 0, 0, 0, 0, 0, row->channels, row->bits, row->floatFlag);
        else
            CreateColorData(&cd, row->bits, row->r, row->g, row->b, row->a);
        // The 8-bit mask format is widened to ARGB8 like the other 8-bit layouts.
        if (row->bits == 8 && row->channels == 0) expand.mode = 1;
    } else if ((pfFlags & PF_FOURCC) && std::memcmp(head + 84, "DXT", 3) == 0 && head[87] >= '1' &&
               head[87] <= '5') {
        // DXT1 to DXT5 take their kind from the last FourCC character, 1 to 5.
        kind = head[87] - '0';
    } else if (pfFlags & PF_RGB) {
        if (rgbBits != 8 && rgbBits != 16 && rgbBits != 24 && rgbBits != 32) return -1;
        // Mask bits above the pixel's own bits describe nothing.
        uint32_t keep = rgbBits == 32 ? 0xFFFFFFFFu : (1u << rgbBits) - 1;
        // keep covers the pixel's own bits, so 16 bits gives 0xFFFF; 32 bits is handled apart
        // because shifting 1u by 32 is undefined.
        CreateColorData(&cd, (int)rgbBits, masks[0] & keep, masks[1] & keep, masks[2] & keep,
                        masks[3] & keep);
        if (rgbBits == 8) expand.mode = 1;
    } else if ((pfFlags & (PF_LUMINANCE | PF_ALPHA_ONLY)) && rgbBits == 8) {
        // Luminance takes the first mask and alpha the fourth, both limited to the low byte.
        CreateColorData(&cd, 8, masks[0] & 0xFF, 0, 0, masks[3] & 0xFF);
        expand.mode = (pfFlags & PF_LUMINANCE) ? 2 : 3;
    } else {
        return -1;
    }

    // The mip count is used only when the header flag and both capability bits are set; otherwise
    // levels is 0.
    int levels = ((flags & 0x20000) && (caps & 0x8) && (caps & 0x400000)) ? (int)mipField : 0;
    if (levels < 0 || levels > 32) return -1;
    // There are six faces only when the cube-map bit and all six face bits are set; a partial cube
    // is read as one face.
    int faces = ((caps2 & 0x200) && (caps2 & 0xFC00) == 0xFC00) ? 6 : 1;
    // A file with zero or one level is read as a single level.
    int levelCount = levels >= 2 ? levels : 1;

    std::memset(image, 0, sizeof *image);
    image->Width = (int)width;
    image->Height = (int)height;
    image->MipMapCount = levels;
    // GraphDataCount is 6 for cube maps and 0 otherwise.
    image->GraphDataCount = faces == 6 ? 6 : 0;

    if (kind != 0) {
        CreateARGB8ColorData(&image->ColorData);
        image->ColorData.Kind = (uint8_t)kind;
        // Bits per pixel follow from the block size: 8 bytes per 16 pixels is 4 bits, and 16 bytes
        // is 8 bits.
        image->ColorData.ColorBitDepth = kind == 1 ? 4 : 8;
        image->Pitch = 0;
        if (sizeOnly) return 0;
        // Every level is stored block-rounded, so that pictures whose sides are
        // not multiples of 4 keep their last columns and rows.
        int64_t faceBytes = BaseImage_DXTFaceBytes(kind, (int)width, (int)height, levelCount);
        if (faceBytes < 0 || faceBytes * faces > kBaseImageMaxBytes) return -1;
        void *data = DR_ALLOC((size_t)(faceBytes * faces));
        if (!data) return -1;
        if (!ImageStream_Read(stream, data, (size_t)(faceBytes * faces))) {
            DR_FREE(data);
            return -1;
        }
        image->GraphData = data;
        return 0;
    }

    // Bytes per pixel come from the colour description, and a layout that yields 0 is refused.
    const int bpp = cd.PixelByte;
    if (bpp == 0) return -1;
    int64_t pitch = (int64_t)bpp * width;
    if (flags & 0x8) {
        // A stated pitch shorter than a row would make rows overlap.
        if ((int64_t)pitchField < pitch || pitchField > (uint32_t)kBaseImageMaxBytes) return -1;
        pitch = pitchField;
    }
    image->ColorData = cd;
    if (expand.mode != 0) CreateARGB8ColorData(&image->ColorData);
    if (sizeOnly) {
        image->Pitch = 0;
        return 0;
    }

    uint8_t *data = nullptr;
    int64_t total = 0;
    // A single level is read as one block of faces*height*pitch bytes, row padding included.
    if (levelCount <= 1) {
        total = faces * height * pitch;
        if (total > kBaseImageMaxBytes) return -1;
        data = (uint8_t *)DR_ALLOC((size_t)total);
        if (!data) return -1;
        if (!ImageStream_Read(stream, data, (size_t)total)) {
            DR_FREE(data);
            return -1;
        }
    } else {
        // Mip levels are summed with no row padding: bpp 4 at 4x2 over 3 levels gives 32 + 8 + 4 =
        // 44 bytes per face.
        int64_t sum = 0, w = width, h = height;
        for (int l = 0; l < levelCount; l++) {
            sum += bpp * w * h;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        total = sum * faces;
        if (total > kBaseImageMaxBytes) return -1;
        data = (uint8_t *)DR_ALLOC((size_t)total);
        if (!data) return -1;
        // Levels are read one after the other, each for all faces; a short
        // later level keeps the ones read so far.
        int64_t offset = 0;
        w = width, h = height;
        int got = 0;
        for (int l = 0; l < levelCount; l++) {
            int64_t bytes = bpp * w * h * faces;
            if (!ImageStream_Read(stream, data + offset, (size_t)bytes)) break;
            offset += bytes;
            got++;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        if (got == 0) {
            DR_FREE(data);
            return -1;
        }
        // The reported level count is the number of levels actually read.
        image->MipMapCount = got;
        // Mip data is packed, so the pitch goes back to the unpadded row size.
        pitch = bpp * width;
    }

    if (expand.mode != 0) {
        // Widen every byte (all levels and faces) to ARGB8.
        int64_t pixels = total / 1;
        // Each source byte is one pixel, and any single-level row padding is widened along with
        // it.
        if (pixels * 4 > kBaseImageMaxBytes) {
            DR_FREE(data);
            return -1;
        }
        uint8_t *wide = (uint8_t *)DR_ALLOC((size_t)(pixels * 4));
        if (!wide) {
            DR_FREE(data);
            return -1;
        }
        for (int64_t i = 0; i < pixels; i++) {
            uint8_t v = data[i], r, g, b, a;
            // Luminance puts one scaled value into red, green and blue; alpha is 255 when there is
            // no alpha mask.
            if (expand.mode == 2) {
                r = g = b = Channel8(v, cd.RedMask, cd.RedLoc, cd.RedWidth);
                a = cd.AlphaWidth ? Channel8(v, cd.AlphaMask, cd.AlphaLoc, cd.AlphaWidth) : 255;
            } else if (expand.mode == 3) {
                // Alpha-only pixels become white with the stored alpha.
                r = g = b = 255;
                a = Channel8(v, cd.AlphaMask, cd.AlphaLoc, cd.AlphaWidth);
            } else {
                r = Channel8(v, cd.RedMask, cd.RedLoc, cd.RedWidth);
                g = Channel8(v, cd.GreenMask, cd.GreenLoc, cd.GreenWidth);
                b = Channel8(v, cd.BlueMask, cd.BlueLoc, cd.BlueWidth);
                a = cd.AlphaWidth ? Channel8(v, cd.AlphaMask, cd.AlphaLoc, cd.AlphaWidth) : 255;
            }
            // Each output pixel is written as blue, green, red, alpha.
            wide[i * 4 + 0] = b;
            wide[i * 4 + 1] = g;
            wide[i * 4 + 2] = r;
            wide[i * 4 + 3] = a;
        }
        DR_FREE(data);
        data = wide;
        // Every input byte became four output bytes, so the pitch grows by the same factor.
        pitch *= 4;
    }
    image->Pitch = (int)pitch;
    image->GraphData = data;
    return 0;
}
