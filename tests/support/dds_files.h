// DDS files made in code for the drawing tests of every path: DXT pictures
// with blocks of every decoding mode, plain pictures by their channel masks,
// and pictures whose mip levels are each one colour.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace dds_files {

inline void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

inline uint32_t FourCC(const char *code) {
    return (uint32_t)code[0] | (uint32_t)code[1] << 8 | (uint32_t)code[2] << 16 | (uint32_t)code[3] << 24;
}

// The magic and the 124-byte header. A four-character code of 0 describes
// the pixels by bit count and masks (alpha-only when only masks[3] is set,
// luminance when fourCC is 0 and luminance is set).
inline std::vector<uint8_t> Header(int width, int height, int levels, uint32_t fourCC, uint32_t bits = 0,
                                   const uint32_t masks[4] = nullptr, bool luminance = false) {
    std::vector<uint8_t> f = {'D', 'D', 'S', ' '};
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    if (levels > 1) flags |= 0x20000;
    uint32_t pfFlags = 0;
    if (fourCC) {
        pfFlags = 0x4;
    } else if (luminance) {
        pfFlags = 0x20000 | (masks[3] ? 0x1 : 0);
    } else if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) {
        pfFlags = 0x2;
    } else {
        pfFlags = 0x40 | (masks[3] ? 0x1 : 0);
    }
    const uint32_t head[31] = {124,
                               flags,
                               (uint32_t)height,
                               (uint32_t)width,
                               0,
                               0,
                               (uint32_t)(levels > 1 ? levels : 0),
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               32,
                               pfFlags,
                               fourCC,
                               bits,
                               masks ? masks[0] : 0,
                               masks ? masks[1] : 0,
                               masks ? masks[2] : 0,
                               masks ? masks[3] : 0,
                               0x1000u | (levels > 1 ? 0x400008u : 0u),
                               0,
                               0,
                               0,
                               0};
    for (uint32_t v : head)
        Put32(f, v);
    return f;
}

// The colour indices of a block: rows that use the end colours only
// (decoders may round the blends between them differently); three-colour
// blocks also use their exact average (2) and the transparent texel (3).
inline uint32_t ColourIndices(bool three, int block) {
    static const uint8_t fourRows[] = {0x44, 0x11, 0x05, 0x50};
    static const uint8_t threeRows[] = {0xE4, 0x1B, 0x4E, 0xB1};
    const uint8_t *rows = three ? threeRows : fourRows;
    uint32_t indices = 0;
    for (int row = 0; row < 4; row++)
        indices |= (uint32_t)rows[(row + block) & 3] << (8 * row);
    return indices;
}

// Whether texel (x, y) of DxtFile(1, width, ...) is a three-colour block's transparent one.
inline bool TransparentTexel(int x, int y, int width) {
    const int block = (y / 4) * ((width + 3) / 4) + x / 4;
    if (!(block & 1)) return false;
    return (ColourIndices(true, block) >> (2 * ((y % 4) * 4 + x % 4)) & 3) == 3;
}

// A DDS file of width x height texels in DXT1 to DXT5, with blocks of every
// decoding mode: DXT1 four-colour blocks and three-colour blocks (whose
// average is a whole number), explicit alphas 0 to 15 (DXT2, DXT3),
// eight-alpha blocks (their two ends) and six-alpha blocks (their ends and
// the fixed 0 and 255) (DXT4, DXT5). shift varies the blocks' contents.
inline std::vector<uint8_t> DxtFile(int kind, int width = 16, int height = 8, int shift = 0) {
    const char *codes[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
    std::vector<uint8_t> f = Header(width, height, 1, FourCC(codes[kind - 1]));
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    // End colours (R5 G6 B5): four-colour pairs (first > second) and
    // three-colour pairs (first <= second) whose channel sums are even. Their
    // channels (5 bits 0 to 3 or 31, 6 bits 0 to 15 or 63) widen to the same
    // bytes whether a decoder scales or repeats the top bits.
    const uint16_t fourColour[][2] = {{0xF800, 0x001F}, {0xFFFF, 0x0000}, {0xF800, 0x07FF}, {0xFFE0, 0x01FF}};
    const uint16_t threeColour[][2] = {{0x0002, 0x1080}, {0x07E0, 0x07E0}, {0x0841, 0x18C3}};
    for (int place = 0; place < blocks; place++) {
        const int b = place + shift;
        if (kind == 2 || kind == 3) {
            for (int i = 0; i < 8; i++)
                f.push_back((uint8_t)(((2 * i + b) & 15) | ((2 * i + 1 + b) & 15) << 4));
        } else if (kind == 4 || kind == 5) {
            const bool six = b & 1;
            f.push_back(six ? 40 : 252);
            f.push_back(six ? 200 : 16);
            static const int eightIndices[] = {0, 1}, sixIndices[] = {0, 1, 6, 7};
            uint64_t indices = 0;
            for (int i = 0; i < 16; i++)
                indices |= (uint64_t)(six ? sixIndices[(i + b) % 4] : eightIndices[(i + b) % 2]) << (3 * i);
            for (int i = 0; i < 6; i++)
                f.push_back((uint8_t)(indices >> (8 * i)));
        }
        const bool three = kind == 1 && (b & 1);
        const uint16_t *ends = three ? threeColour[b / 2 % 3] : fourColour[b / 2 % 4];
        f.push_back((uint8_t)ends[0]);
        f.push_back((uint8_t)(ends[0] >> 8));
        f.push_back((uint8_t)ends[1]);
        f.push_back((uint8_t)(ends[1] >> 8));
        const uint32_t indices = ColourIndices(three, b);
        for (int i = 0; i < 4; i++)
            f.push_back((uint8_t)(indices >> (8 * i)));
    }
    return f;
}

// A DDS file of side x side texels with one level per colour (0xRRGGBB),
// each level one colour: 32-bit pixels with alpha, or DXT1 blocks whose end
// colours are both the colour (which must then be one that R5 G6 B5 holds
// exactly, such as pure red, green or blue).
inline std::vector<uint8_t> LevelsFile(const std::vector<uint32_t> &colours, int side = 64,
                                       bool dxt1 = false) {
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const int levels = (int)colours.size();
    std::vector<uint8_t> f =
        dxt1 ? Header(side, side, levels, FourCC("DXT1")) : Header(side, side, levels, 0, 32, masks);
    for (int level = 0, s = side; level<levels; level++, s = s> 1 ? s / 2 : 1) {
        const uint32_t c = colours[level];
        if (!dxt1) {
            for (int i = 0; i < s * s; i++)
                Put32(f, 0xFF000000u | c);
            continue;
        }
        const uint16_t packed =
            (uint16_t)(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
        for (int i = 0; i < ((s + 3) / 4) * ((s + 3) / 4); i++) {
            Put32(f, (uint32_t)packed | (uint32_t)packed << 16);
            Put32(f, 0);
        }
    }
    return f;
}

// A plain DDS file of width x height texels described by bit count and
// masks, texel i taking the bytes of texel(i) (its low bits / 8 bytes).
template <class TEXEL>
std::vector<uint8_t> MaskFile(int width, int height, uint32_t bits, const uint32_t masks[4], TEXEL texel,
                              bool luminance = false) {
    std::vector<uint8_t> f = Header(width, height, 1, 0, bits, masks, luminance);
    for (int i = 0; i < width * height; i++) {
        const uint32_t v = texel(i % width, i / width);
        for (uint32_t b = 0; b < bits / 8; b++)
            f.push_back((uint8_t)(v >> (8 * b)));
    }
    return f;
}

} // namespace dds_files
