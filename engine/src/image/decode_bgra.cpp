// The engine's own raw format: "BGRA", a channel-depth word, width, height,
// then rows of blue, green, red, alpha at 8 or 16 bits per channel.
#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

int LoadBgraImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    uint8_t h[16];
    // The 16-byte header holds the tag, the depth word, the width and the height, each field four
    // bytes long.
    if (!ImageStream_Read(stream, h, 16)) return -1;
    if (std::memcmp(h, "BGRA", 4) != 0) return -1;
    uint32_t depthWord = ImageStream_U32(h + 4);
    // Only the two depth words the decoder handles get through, and both become ARGB8 output at
    // four bytes per pixel.
    if (depthWord != 0x08080808 && depthWord != 0x10101010) return -1;
    int32_t width = (int32_t)ImageStream_U32(h + 8), height = (int32_t)ImageStream_U32(h + 12);
    if (!BaseImage_SizeIsSane(width, height)) return -1;
    std::memset(image, 0, sizeof *image);
    CreateARGB8ColorData(&image->ColorData);
    image->Width = width;
    image->Height = height;
    image->Pitch = width * 4;
    // A size-only call stops here, before any pixel buffer is allocated.
    if (sizeOnly) return 0;
    size_t bytes = (size_t)width * height * 4;
    uint8_t *pixels = (uint8_t *)DR_ALLOC(bytes);
    if (!pixels) return -1;
    if (depthWord == 0x08080808) {
        if (!ImageStream_Read(stream, pixels, bytes)) {
            DR_FREE(pixels);
            return -1;
        }
    } else {
        // Sixteen-bit rows hold eight bytes per pixel, so they are read one row at a time into a
        // scratch buffer.
        uint8_t *row = (uint8_t *)DR_ALLOC((size_t)width * 8);
        if (!row) {
            DR_FREE(pixels);
            return -1;
        }
        for (int y = 0; y < height; y++) {
            if (!ImageStream_Read(stream, row, (size_t)width * 8)) {
                DR_FREE(row);
                DR_FREE(pixels);
                return -1;
            }
            uint8_t *d = pixels + (size_t)y * width * 4;
            // Each 16-bit channel keeps only its second byte: channel bytes 0x34, 0x12 give 0x12.
            for (int i = 0; i < width * 4; i++)
                d[i] = row[i * 2 + 1];
        }
        DR_FREE(row);
    }
    image->GraphData = pixels;
    return 0;
}
