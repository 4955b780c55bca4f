// Picture files made in code for the decoder tests: DDS, TGA, BMP and raw
// files by hand, PNG, JPEG and TIFF by their libraries' own encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline void PutU16(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void PutU32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

struct DdsSpec {
    int width = 4, height = 4;
    uint32_t flags = 0x1007;
    uint32_t mipCount = 0;
    uint32_t pfFlags = 0x4;
    uint32_t fourCC = 0;
    uint32_t rgbBits = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps = 0x1000, caps2 = 0;
    uint32_t pitch = 0;
    size_t dataBytes = 0;
    uint8_t magic4 = ' ';
};
Bytes MakeDds(const DdsSpec &s);
uint32_t FourCC(const char *s);

// TGA: header fields, then the ID, colour map and pixel bytes as given.
Bytes MakeTga(int type, int width, int height, int depth, int descriptor, const Bytes &pixels,
              const Bytes &colorMap = {}, int mapEntryBits = 0, bool footer = false, int mapFirst = 0);

// BMP: a 40-byte header, colour table or masks, and the pixel bytes.
Bytes MakeBmp(int width, int height, int bitCount, uint32_t compression, const std::vector<uint32_t> &table,
              const Bytes &pixels);

Bytes MakeBgra(int width, int height, uint32_t depthWord, const Bytes &pixels);

// PNG through libpng's writer; colorType is the file's colour type (0 grey, 2 RGB,
// 3 palette, 4 grey + alpha, 6 RGBA); `rows` are packed as libpng takes them.
Bytes EncodePng(int width, int height, int bitDepth, int colorType, const std::vector<Bytes> &rows,
                bool interlaced = false, const std::vector<uint32_t> &palette = {}, const Bytes &trans = {});
// JPEG through libjpeg's compressor; `components` is 1 (grey), 3 (RGB) or 4 (CMYK).
Bytes EncodeJpeg(int width, int height, int components, const Bytes &samples, int quality = 100);
// TIFF through libtiff (written to a temporary file and read back);
// rowsPerStrip 0 leaves the tag out.
// alphaKind is the extra sample's kind: 2 straight (unassociated) alpha, 1 premultiplied (associated).
Bytes EncodeTiff(int width, int height, const Bytes &rgba, int rowsPerStrip, int alphaKind = 2);
