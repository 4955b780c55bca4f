// Fuzz target over the whole decoder chain (BMP, JPEG, PNG, TGA, DDS, TIFF,
// raw), then over what the engine does next with a decoded picture: DXT
// decompression, conversion to ARGB8, pixel reads and the DIB hand-over.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    LOADBASEIMAGE_PARAM param;
    InitLoadBaseImageParam(&param, 1);
    BASEIMAGE image;
    std::memset(&image, 0, sizeof image);
    if (LoadBaseImageOrBmp(&param, nullptr, data, (int)size, 1, 0, 0, &image, nullptr, nullptr) != 0)
        return 0;
    ReleaseBaseImage(&image);
    // Keep each run quick: the decoders accept up to 2^26 pixels.
    if ((int64_t)image.Width * image.Height > (1 << 22)) return 0;

    InitLoadBaseImageParam(&param, 0);
    param.PremultipliedAlphaFlag = size & 1;
    param.UseTransparentColorFlag = 1;
    param.TransparentColor = 0xFF00FF;
    if (LoadBaseImageOrBmp(&param, nullptr, data, (int)size, 1, 0, (size & 2) ? 1 : 0, &image, nullptr,
                           nullptr) != 0)
        return 0;
    BASEIMAGE argb;
    std::memset(&argb, 0, sizeof argb);
    if (image.GraphData && CreateARGB8BaseImage(image.Width, image.Height, &argb) == 0) {
        BltBaseImageWhole(0, 0, &image, &argb);
        int r, g, b, a;
        GetPixelBaseImage(&image, image.Width - 1, image.Height - 1, &r, &g, &b, &a);
        BITMAPINFO *info = (BITMAPINFO *)DR_CALLOC(kBitmapInfoBytes);
        void *bits = nullptr;
        if (info && ConvertBaseImageToBmp(&argb, info, &bits, 1, 0) == 1) DR_FREE(bits);
        DR_FREE(info);
    }
    ReleaseBaseImage(&argb);
    ReleaseBaseImage(&image);
    return 0;
}
