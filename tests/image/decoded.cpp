/*
 * Opens the bytes as a memory stream, gives it to one decoder or the whole load chain, then closes
 * it, and reads stored pixels back by pitch and pixel width.
 */
#include "decoded.h"

#include <cstring>

int Decode(const Bytes &b, BASEIMAGE *im, BASEIMAGE_LOADER loader, int sizeOnly) {
    STREAM_DATA s;
    if (MemStream_OpenStream(&s, b.data(), b.size()) != 0) return -2;
    // Zeroed first, so any fields a decoder leaves unset read as zero.
    std::memset(im, 0, sizeof *im);
    int r;
    if (loader) {
        r = loader(&s, im, sizeOnly);
    } else {
        LOADBASEIMAGE_PARAM p;
        InitLoadBaseImageParam(&p, sizeOnly);
        r = LoadBaseImageFromStream(&p, &s, im);
    }
    // Closed whatever the decoder returned.
    s.Functions.Close(s.Data);
    return r;
}

uint32_t At(const BASEIMAGE &im, int x, int y) {
    const uint8_t *p = (const uint8_t *)im.GraphData + y * im.Pitch + x * im.ColorData.PixelByte;
    // Starts at zero so bytes beyond PixelByte stay zero.
    uint32_t v = 0;
    std::memcpy(&v, p, im.ColorData.PixelByte);
    return v;
}
