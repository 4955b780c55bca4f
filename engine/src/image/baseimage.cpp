// Pixel formats, base images and single colour values.
#include "image/baseimage.h"

#include <cstring>

#include "core/memory.h"

// Starts uninitialized, with no hardware screen and a 32-bit software screen, so ScreenColorData
// picks the 32-bit layout until BaseImage_SetScreenInfo says otherwise.
BASEIMAGE_SYSTEM_STATE BASEIMAGE_SYSTEM = {0, 0, 32};

namespace {

// Finds the lowest set bit and the run of set bits above it; 0x07E0 gives shift 5 and width 6.
// Bits beyond a gap are not counted, and a zero mask returns early because the first loop would
// never end.
void AnalyseMask(uint32_t mask, uint8_t *width, uint8_t *shift, uint32_t *outMask) {
    *outMask = mask;
    if (mask == 0) {
        *width = 0;
        *shift = 0;
        return;
    }
    int s = 0;
    while (((mask >> s) & 1) == 0)
        s++;
    int w = 0;
    while (s + w < 32 && ((mask >> (s + w)) & 1) != 0)
        w++;
    *width = (uint8_t)w;
    *shift = (uint8_t)s;
}

// A shift by 32 is undefined for a 32-bit value, so depth 32 or more maps to all ones; depth 16
// gives 0xFFFF.
uint32_t DepthMask(int depth) {
    return depth >= 32 ? 0xFFFFFFFFu : (((uint32_t)1 << depth) - 1);
}

// Sets the 8-bit red, green and blue layout shared by the fixed formats; the None fields and
// palette are left as they were, so callers set NoneMask themselves.
void SetRGB8(COLORDATA *cd, int pixelByte, int depth) {
    cd->Kind = 0;
    cd->ChannelNum = 0;
    cd->ChannelBitDepth = 0;
    cd->FloatTypeFlag = 0;
    cd->PixelByte = (uint8_t)pixelByte;
    cd->ColorBitDepth = (uint8_t)depth;
    cd->RedWidth = cd->GreenWidth = cd->BlueWidth = 8;
    cd->RedLoc = 16;
    cd->GreenLoc = 8;
    cd->BlueLoc = 0;
    cd->RedMask = 0xFF0000;
    cd->GreenMask = 0xFF00;
    cd->BlueMask = 0xFF;
    cd->AlphaWidth = 0;
    cd->AlphaLoc = 0;
    cd->AlphaMask = 0;
}

// Scales a channel of the given width to 0..255 with truncation.
int ScaleTo255(uint32_t v, int width) {
    // 64-bit math keeps v * 255 from overflowing at width 32. With width 5, 31 maps to 255 and 16
    // maps to 4080 / 31 = 131.
    if (width == 0) return 0;
    uint64_t max = ((uint64_t)1 << width) - 1;
    return (int)((uint64_t)v * 255 / max);
}

} // namespace

// Channel formats, where both channelNum and channelBitDepth are non-zero, ignore the masks and
// take PixelByte from channels times bits, so 4 channels of 16 bits give 8. Packed formats analyse
// each mask; 16-bit 0xF800, 0x07E0, 0x001F gives red width 5 at 11, green 6 at 5 and blue 5 at 0.
int CreateColorData(COLORDATA *cd, int colorBitDepth, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                    uint32_t alphaMask, int channelNum, int channelBitDepth, int floatTypeFlag) {
    if (!cd) return -1;
    std::memset(cd, 0, sizeof *cd);
    cd->Kind = 0;
    if (channelNum != 0 && channelBitDepth != 0) {
        cd->ChannelNum = (uint8_t)channelNum;
        cd->ChannelBitDepth = (uint8_t)channelBitDepth;
        cd->FloatTypeFlag = (uint8_t)floatTypeFlag;
        cd->PixelByte = (uint8_t)(channelNum * channelBitDepth / 8);
        return 0;
    }
    cd->ColorBitDepth = (uint8_t)colorBitDepth;
    cd->PixelByte = (uint8_t)(colorBitDepth / 8);
    AnalyseMask(redMask, &cd->RedWidth, &cd->RedLoc, &cd->RedMask);
    AnalyseMask(greenMask, &cd->GreenWidth, &cd->GreenLoc, &cd->GreenMask);
    AnalyseMask(blueMask, &cd->BlueWidth, &cd->BlueLoc, &cd->BlueMask);
    AnalyseMask(alphaMask, &cd->AlphaWidth, &cd->AlphaLoc, &cd->AlphaMask);
    // These are the bits within the depth that no channel uses; 32 bits with only red, green and
    // blue leave 0xFF000000, width 8 at 24.
    uint32_t none = DepthMask(colorBitDepth) & ~(redMask | greenMask | blueMask | alphaMask);
    AnalyseMask(none, &cd->NoneWidth, &cd->NoneLoc, &cd->NoneMask);
    return 0;
}

int CreateARGB8ColorData(COLORDATA *cd) {
    if (!cd) return -1;
    SetRGB8(cd, 4, 32);
    cd->AlphaWidth = 8;
    cd->AlphaLoc = 24;
    cd->AlphaMask = 0xFF000000;
    cd->NoneMask = 0;
    return 0;
}

int CreateXRGB8ColorData(COLORDATA *cd) {
    if (!cd) return -1;
    SetRGB8(cd, 4, 32);
    cd->NoneMask = 0xFF000000;
    cd->NoneLoc = 24;
    cd->NoneWidth = 8;
    return 0;
}

int CreateFullColorData(COLORDATA *cd) {
    if (!cd) return -1;
    SetRGB8(cd, 3, 24);
    cd->NoneMask = 0;
    return 0;
}

int CreatePaletteColorData(COLORDATA *cd) {
    if (!cd) return -1;
    SetRGB8(cd, 1, 8);
    cd->NoneMask = 0xFF000000;
    cd->MaxPaletteNo = 255;
    return 0;
}

int CreateGrayColorData(COLORDATA *cd) {
    if (!cd) return -1;
    CreatePaletteColorData(cd);
    // Entry i is the grey (i, i, i) with alpha 0, so a pixel's index is its brightness.
    for (int i = 0; i < 256; i++) {
        cd->Palette[i].Blue = cd->Palette[i].Green = cd->Palette[i].Red = (uint8_t)i;
        cd->Palette[i].Alpha = 0;
    }
    return 0;
}

// Recomputes only NoneMask from the widths and masks; NoneLoc and NoneWidth keep their old values.
int CalcColorDataNoUseMask(COLORDATA *cd) {
    if (!cd) return -1;
    if (cd->RedWidth + cd->GreenWidth + cd->BlueWidth + cd->AlphaWidth == cd->ColorBitDepth) {
        cd->NoneMask = 0;
    } else {
        uint32_t all = cd->ColorBitDepth >= 32 ? 0xFFFFFFFFu : (((uint32_t)1 << cd->ColorBitDepth) - 1);
        cd->NoneMask = all & ~(cd->RedMask | cd->GreenMask | cd->BlueMask | cd->AlphaMask);
    }
    return 0;
}

// Compares masks and pixel size only, not ColorBitDepth; the XRGB test below differs only in
// wanting no alpha mask.
bool ColorData_IsARGB8(const COLORDATA *cd) {
    return cd->Kind == 0 && cd->ChannelNum == 0 && cd->PixelByte == 4 && cd->RedMask == 0xFF0000 &&
           cd->GreenMask == 0xFF00 && cd->BlueMask == 0xFF && cd->AlphaMask == 0xFF000000;
}

bool ColorData_IsXRGB8(const COLORDATA *cd) {
    return cd->Kind == 0 && cd->ChannelNum == 0 && cd->PixelByte == 4 && cd->RedMask == 0xFF0000 &&
           cd->GreenMask == 0xFF00 && cd->BlueMask == 0xFF && cd->AlphaMask == 0;
}

static int CreateWithColorData(int width, int height, BASEIMAGE *image) {
    image->Width = width;
    image->Height = height;
    // Rows are padded to a multiple of 4 bytes: width 5 at 3 bytes a pixel gives 15, which rounds
    // up to 16.
    image->Pitch = (width * image->ColorData.PixelByte + 3) / 4 * 4;
    // Fields are set before the size checks, so a failed call still leaves GraphData null.
    image->MipMapCount = 0;
    image->GraphDataCount = 0;
    image->GraphData = nullptr;
    if (width <= 0 || height <= 0) return -1;
    int64_t bytes = (int64_t)image->Pitch * height;
    if (bytes > kBaseImageMaxBytes) return -1;
    image->GraphData = DR_ALLOC((size_t)bytes);
    return image->GraphData ? 0 : -1;
}

int CreateARGB8BaseImage(int width, int height, BASEIMAGE *image) {
    if (!image) return -1;
    CreateARGB8ColorData(&image->ColorData);
    return CreateWithColorData(width, height, image);
}

int CreateXRGB8BaseImage(int width, int height, BASEIMAGE *image) {
    if (!image) return -1;
    CreateXRGB8ColorData(&image->ColorData);
    return CreateWithColorData(width, height, image);
}

int CreateBaseImageByColorData(int width, int height, const COLORDATA *colorData, BASEIMAGE *image) {
    if (!colorData || !image) return -1;
    if (&image->ColorData != colorData) image->ColorData = *colorData;
    return CreateWithColorData(width, height, image);
}

int ReleaseBaseImage(BASEIMAGE *image) {
    if (!image) return -1;
    if (image->GraphData) DR_FREE(image->GraphData);
    // The whole record, colour data included, is zeroed after the pixels are freed.
    std::memset(image, 0, sizeof *image);
    return 0;
}

// Kind 0 is pitch times height; kind 1 counts 8 bytes and kinds 2 to 5 count 16 bytes per 4x4
// block, with partial blocks dropped, so a 64x64 image of kind 1 is 16 x 16 x 8 = 2048 bytes.
int GetBaseImageDataSize(const BASEIMAGE *image) {
    if (!image) return -1;
    int64_t size;
    switch (image->ColorData.Kind) {
    case 0:
        size = (int64_t)image->Pitch * image->Height;
        break;
    case 1:
        size = (int64_t)(image->Height / 4) * (image->Width / 4) * 8;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        size = (int64_t)(image->Height / 4) * (image->Width / 4) * 16;
        break;
    default:
        return -1;
    }
    // With two or more mip levels, each level is a quarter of the last but at least 8 bytes: three
    // levels from 2048 give 2048 + 512 + 128 = 2688.
    if (image->MipMapCount >= 2) {
        int64_t level = size, total = 0;
        for (int i = 0; i < image->MipMapCount; i++) {
            total += level;
            level /= 4;
            if (level < 8) level = 8;
        }
        size = total;
    }
    return size > 0x7fffffff ? 0x7fffffff : (int)size;
}

int GetBaseImageUseMaxPaletteNo(const BASEIMAGE *image) {
    if (!image) return -1;
    const COLORDATA *cd = &image->ColorData;
    // Only packed one-byte formats qualify; missing pixel data gives 0.
    if (cd->Kind != 0 || cd->ChannelNum != 0 || cd->PixelByte != 1) return -1;
    int maxNo = 0;
    const uint8_t *p = (const uint8_t *)image->GraphData;
    if (!p) return 0;
    for (int y = 0; y < image->Height; y++, p += image->Pitch) {
        for (int x = 0; x < image->Width; x++) {
            if (p[x] > maxNo) {
                maxNo = p[x];
                if (maxNo == 255) return 255;
            }
        }
    }
    return maxNo;
}

uint32_t GetColorCodeByColorData(const COLORDATA *cd, int red, int green, int blue, int alpha) {
    if (!cd) return 0xFFFFFFFFu;
    // One-byte formats pick the palette entry nearest by squared red, green and blue distance,
    // ignoring alpha; the strict comparison keeps the lowest index on ties.
    if (cd->PixelByte == 1) {
        int best = 0;
        int64_t bestDist = INT64_MAX;
        for (int i = 0; i < 256; i++) {
            int64_t db = blue - cd->Palette[i].Blue;
            int64_t dg = green - cd->Palette[i].Green;
            int64_t dr = red - cd->Palette[i].Red;
            int64_t d = db * db + dg * dg + dr * dr;
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        return (uint32_t)best;
    }
    // Keeps the top width bits of the low byte and shifts them into place; red 200 at width 5 and
    // loc 11 gives 25 << 11 = 0xC800. Widths of 0 or above 8 give 0.
    auto place = [](int v, int width, int shift) -> uint32_t {
        if (width == 0 || width > 8) return 0;
        return ((uint32_t)(v & 0xFF) >> (8 - width)) << shift;
    };
    uint32_t value = place(red, cd->RedWidth, cd->RedLoc) + place(green, cd->GreenWidth, cd->GreenLoc) +
                     place(blue, cd->BlueWidth, cd->BlueLoc);
    if (cd->AlphaWidth != 0) value += place(alpha, cd->AlphaWidth, cd->AlphaLoc);
    // Adding NoneMask sets the unused bits to 1, so XRGB codes carry 0xFF in the top byte; the
    // addition works as OR while the fields do not overlap.
    return value + cd->NoneMask;
}

int GetRGBAByColorData(const COLORDATA *cd, uint32_t value, int *red, int *green, int *blue, int *alpha) {
    if (!cd) return -1;
    if (cd->RedWidth == 8 && cd->GreenWidth == 8 && cd->BlueWidth == 8) {
        if (red) *red = (int)((value & cd->RedMask) >> cd->RedLoc);
        if (green) *green = (int)((value & cd->GreenMask) >> cd->GreenLoc);
        if (blue) *blue = (int)((value & cd->BlueMask) >> cd->BlueLoc);
        if (alpha && cd->AlphaWidth != 0) {
            uint32_t a = (value & cd->AlphaMask) >> cd->AlphaLoc;
            *alpha = cd->AlphaWidth == 8 ? (int)a : ScaleTo255(a, cd->AlphaWidth);
        }
        return 0;
    }
    if (red) *red = ScaleTo255((value & cd->RedMask) >> cd->RedLoc, cd->RedWidth);
    if (green) *green = ScaleTo255((value & cd->GreenMask) >> cd->GreenLoc, cd->GreenWidth);
    if (blue) *blue = ScaleTo255((value & cd->BlueMask) >> cd->BlueLoc, cd->BlueWidth);
    // Without an alpha channel, alpha is reported as 0 here.
    if (alpha)
        *alpha = cd->AlphaWidth ? ScaleTo255((value & cd->AlphaMask) >> cd->AlphaLoc, cd->AlphaWidth) : 0;
    return 0;
}

// Both layouts are built once, on the first call; a screen depth of 16 picks the 5-6-5 layout and
// any other depth picks the 32-bit one.
static const COLORDATA *ScreenColorData() {
    static COLORDATA rgb565, xrgb8;
    static bool built = [] {
        CreateColorData(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
        CreateColorData(&xrgb8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        return true;
    }();
    (void)built;
    return BASEIMAGE_SYSTEM.ScreenColorBitDepth == 16 ? &rgb565 : &xrgb8;
}

uint32_t GetScreenColorCode(int red, int green, int blue) {
    // A hardware screen always uses XRGB with alpha 0xFF, so (255, 128, 0) gives 0xFFFF8000; on a
    // 16-bit software screen the same colour gives 0xFC00.
    if (BASEIMAGE_SYSTEM.ScreenHardwareInUse)
        return 0xFF000000u + (uint32_t)(red & 0xFF) * 65536u + (uint32_t)(green & 0xFF) * 256u +
               (uint32_t)(blue & 0xFF);
    return GetColorCodeByColorData(ScreenColorData(), red, green, blue, 0);
}

int GetScreenColorRGB(uint32_t value, int *red, int *green, int *blue) {
    if (BASEIMAGE_SYSTEM.ScreenHardwareInUse) {
        if (red) *red = (int)((value >> 16) & 0xFF);
        if (green) *green = (int)((value >> 8) & 0xFF);
        if (blue) *blue = (int)(value & 0xFF);
        return 0;
    }
    const COLORDATA *cd = ScreenColorData();
    // Conversion does not round-trip exactly: green 128 stored as 32 of 63 in 16 bits comes back
    // as 8160 / 63 = 129.
    if (red) *red = ScaleTo255((value & cd->RedMask) >> cd->RedLoc, cd->RedWidth);
    if (green) *green = ScaleTo255((value & cd->GreenMask) >> cd->GreenLoc, cd->GreenWidth);
    if (blue) *blue = ScaleTo255((value & cd->BlueMask) >> cd->BlueLoc, cd->BlueWidth);
    return 0;
}

uint32_t MakeARGB8ColorCode(int red, int green, int blue, int alpha) {
    return ((uint32_t)(alpha & 0xFF) << 24) | ((uint32_t)(red & 0xFF) << 16) |
           ((uint32_t)(green & 0xFF) << 8) | (uint32_t)(blue & 0xFF);
}

FLOATCOLOR MakeFloatColor(float red, float green, float blue, float alpha) {
    FLOATCOLOR c = {red, green, blue, alpha};
    return c;
}

// Half floats are widened and narrowed as normal numbers only: the engine's
// textures never carry Inf, NaN or subnormals, and the results must match the
// stored data bit for bit.
float ConvertFloat16ToFloat32(uint16_t code) {
    if (code == 0) return 0.0f;
    uint32_t sign = (uint32_t)(code & 0x8000) << 16;
    // The exponent bias moves from 15 to 127, hence + 112: 0x3C00 has exponent 15, which becomes
    // 127 with a zero mantissa and reads as 1.0f.
    uint32_t exponent = ((uint32_t)(code >> 10) & 0x1F) + 112;
    uint32_t mantissa = (uint32_t)(code & 0x3FF) << 13;
    uint32_t bits = sign | (exponent << 23) | mantissa;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t ConvertFloat32ToFloat16(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (bits == 0) return 0;
    // Mantissa bits are truncated, not rounded; exponents below the half range give 0 with the
    // sign dropped, and larger ones are capped at field value 31. 1.0f gives 127 - 112 = 15, which
    // is 0x3C00.
    int exponent = (int)((bits >> 23) & 0xFF) - 112;
    if (exponent < 0) return 0;
    if (exponent > 31) exponent = 31;
    return (uint16_t)(((bits >> 16) & 0x8000) | ((uint32_t)exponent << 10) | ((bits >> 13) & 0x3FF));
}

int BaseImage_Initialize(void) {
    if (BASEIMAGE_SYSTEM.Initialized) return -1;
    BASEIMAGE_SYSTEM.Initialized = 1;
    return 0;
}

int BaseImage_Terminate(void) {
    if (!BASEIMAGE_SYSTEM.Initialized) return -1;
    BASEIMAGE_SYSTEM.Initialized = 0;
    return 0;
}

void BaseImage_SetScreenInfo(int hardwareInUse, int colorBitDepth) {
    BASEIMAGE_SYSTEM.ScreenHardwareInUse = hardwareInUse;
    BASEIMAGE_SYSTEM.ScreenColorBitDepth = colorBitDepth;
}
