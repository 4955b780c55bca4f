// The pictures a model texture is made from: its colour and alpha image
// files decoded, a missing colour image made white, a height map turned into
// a normal map, both brought to power-of-two sizes within the device's limit
// and to one size, and optionally turned by 180 degrees.
#include <cstring>

#include "core/log.h"
#include "core/matrix.h"
#include "graphics/graphics.h"
#include "model/model_system.h"

namespace {

// Logs the message for a failure step (the caller uses steps 1 to 8) and returns -1.
int Fail(int step) {
    static const char16_t *const kMessages[] = {
        u"MDLCreateTextureColorBaseImage : Error 1\n", u"MDLCreateTextureColorBaseImage : Error 2\n",
        u"MDLCreateTextureColorBaseImage : Error 3\n", u"MDLCreateTextureColorBaseImage : Error 4\n",
        u"MDLCreateTextureColorBaseImage : Error 5\n", u"MDLCreateTextureColorBaseImage : Error 6\n",
        u"MDLCreateTextureColorBaseImage : Error 7\n", u"MDLCreateTextureColorBaseImage : Error 8\n"};
    Log_PrintfWide(kMessages[step - 1]);
    return -1;
}

// The smallest power of two not below size, capped at 2^30; a size of 1 or less gives 1. For
// example, 300 gives 512.
int PowerOfTwoAtLeast(int size) {
    int p = 1;
    while (p < size && p < (1 << 30))
        p <<= 1;
    return p;
}

// Replaces image with a bilinear copy of width by height in format's format.
bool ScaleInto(BASEIMAGE *image, int width, int height, const COLORDATA *format) {
    // The old picture is released only after the new one exists, so on failure `image` is
    // untouched and stays the caller's to release.
    BASEIMAGE scaled;
    if (CreateBaseImageByColorData(width, height, format, &scaled) != 0) return false;
    ScalingBltBaseImage(0, 0, image->Width, image->Height, image, 0, 0, width, height, &scaled, 1);
    ReleaseBaseImage(image);
    *image = scaled;
    return true;
}

// The power-of-two step: false only when the new picture cannot be made.
bool ToPowerOfTwo(BASEIMAGE *image, int turn) {
    // A picture that is already a power of two each way is kept as it is, even above the limit.
    // Only a resized one is clamped to half of MaxTextureSize. For example, 300 by 200 with a
    // maximum of 1024 becomes 512 by 256.
    int pw = PowerOfTwoAtLeast(image->Width), ph = PowerOfTwoAtLeast(image->Height);
    if (pw != image->Width || ph != image->Height) {
        const int limit = GRAPHICS.MaxTextureSize / 2;
        if (pw > limit) pw = limit;
        if (ph > limit) ph = limit;
        const COLORDATA format = image->ColorData;
        // A maximum texture size below 2 makes the limit 0, which fails here.
        if (pw <= 0 || ph <= 0 || !ScaleInto(image, pw, ph, &format)) return false;
    }
    // The turn is applied whether or not the picture was scaled.
    if (turn) Rotate180BaseImage(image);
    return true;
}

// Treats the red channel as height and compares each pixel with its right and lower neighbours,
// wrapping to column or row 0 at the edges. It builds (-dx·s, -dy·s, s·s), normalises it, and maps
// each component from -1..1 to 0..255. A flat area gives (127, 127, 255).
bool MakeNormalMap(BASEIMAGE *color, float scale) {
    // Keeps the z component positive for zero or negative scales.
    if (scale < 1e-6f) scale = 1e-6f;
    BASEIMAGE normal;
    if (CreateXRGB8BaseImage(color->Width, color->Height, &normal) != 0) return false;
    for (int y = 0; y < color->Height; y++) {
        for (int x = 0; x < color->Width; x++) {
            const int x1 = x + 1 < color->Width ? x + 1 : 0, y1 = y + 1 < color->Height ? y + 1 : 0;
            int h, hx, hy, g, b, a;
            GetPixelBaseImage(color, x, y, &h, &g, &b, &a);
            GetPixelBaseImage(color, x1, y, &hx, &g, &b, &a);
            GetPixelBaseImage(color, x, y1, &hy, &g, &b, &a);
            const float dx = (float)(hx - h) / 255.0f, dy = (float)(hy - h) / 255.0f;
            const VECTOR n = NormalizeVector(-dx * scale, -dy * scale, scale * scale);
            SetPixelBaseImage(&normal, x, y, (int)((n.x + 1.0f) * 127.5f), (int)((n.y + 1.0f) * 127.5f),
                              (int)((n.z + 1.0f) * 127.5f), 0);
        }
    }
    ReleaseBaseImage(color);
    *color = normal;
    return true;
}

} // namespace

// Runs its steps in order: decode both files, turn the colour into a normal map, bring each
// picture to power-of-two sizes, make a missing colour white, and match the two sizes. Each
// failure releases whatever pictures were already made. With neither file it returns -1 without a
// log line.
int MDLCreateTextureColorBaseImage(BASEIMAGE *colorImage, BASEIMAGE *alphaImage, const void *colorFile,
                                   int colorFileSize, const void *alphaFile, int alphaFileSize, int bumpMap,
                                   float bumpScale, int turn) {
    if (!colorFile && !alphaFile) return -1;
    if (colorFile && LoadBaseImage(nullptr, colorFile, colorFileSize, 1, colorImage, 0) != 0) return Fail(1);
    if (alphaFile && LoadBaseImage(nullptr, alphaFile, alphaFileSize, 1, alphaImage, 0) != 0) {
        if (colorFile) ReleaseBaseImage(colorImage);
        return Fail(2);
    }
    // The normal map is made before scaling, so its slopes come from the file's own pixels.
    if (bumpMap && colorFile && !MakeNormalMap(colorImage, bumpScale)) {
        ReleaseBaseImage(colorImage);
        if (alphaFile) ReleaseBaseImage(alphaImage);
        return Fail(4);
    }
    if (colorFile && !ToPowerOfTwo(colorImage, turn)) {
        ReleaseBaseImage(colorImage);
        if (alphaFile) ReleaseBaseImage(alphaImage);
        return Fail(5);
    }
    if (alphaFile && !ToPowerOfTwo(alphaImage, turn)) {
        ReleaseBaseImage(alphaImage);
        if (colorFile) ReleaseBaseImage(colorImage);
        return Fail(6);
    }
    if (!colorFile) {
        // White, of the alpha picture's final size.
        if (CreateXRGB8BaseImage(alphaImage->Width, alphaImage->Height, colorImage) != 0) {
            ReleaseBaseImage(alphaImage);
            return Fail(3);
        }
        for (int y = 0; y < colorImage->Height; y++)
            std::memset((uint8_t *)colorImage->GraphData + (size_t)y * colorImage->Pitch, 0xFF,
                        (size_t)colorImage->Width * 4);
        // A white height map is flat: its normal map is what step 4 makes of it.
        if (bumpMap && !MakeNormalMap(colorImage, bumpScale)) {
            ReleaseBaseImage(colorImage);
            ReleaseBaseImage(alphaImage);
            return Fail(4);
        }
        return 0;
    }
    if (alphaFile) {
        // When the colour fits inside the alpha picture both ways, the colour is scaled up to it.
        // Otherwise the alpha picture is scaled to the colour's size. For example, colour 256×512
        // and alpha 512×256 gives an alpha of 256×512.
        if (colorImage->Width <= alphaImage->Width && colorImage->Height <= alphaImage->Height) {
            const COLORDATA format = colorImage->ColorData;
            if (!ScaleInto(colorImage, alphaImage->Width, alphaImage->Height, &format)) {
                ReleaseBaseImage(colorImage);
                ReleaseBaseImage(alphaImage);
                return Fail(8);
            }
        } else {
            const COLORDATA format = alphaImage->ColorData;
            if (!ScaleInto(alphaImage, colorImage->Width, colorImage->Height, &format)) {
                ReleaseBaseImage(colorImage);
                ReleaseBaseImage(alphaImage);
                return Fail(7);
            }
        }
    }
    return 0;
}
