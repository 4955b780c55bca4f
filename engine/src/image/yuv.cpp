// YUV conversion: full-range BT.601 in 15-bit fixed point, chroma terms
// computed once per chroma sample.
#include "image/yuv.h"

#include "image/yuv_simd.h"

#include <cstring>
#include <vector>

namespace {

struct Chroma {
    int32_t Blue, Green, Red;
};

// The blue and red terms are 1.772 and 1.402 times the centred chroma in 15-bit fixed point (58064
// / 32768 and 45940 / 32768); the green term combines both.
inline Chroma Terms(int u, int v) {
    u -= 128;
    v -= 128;
    return {58064 * u, -11272 * u - 23396 * v, 45940 * v};
}

inline uint8_t Clamp(int32_t s) {
    // 0x7F8000 is 255 << 15, so any sum past the top gives 255 and the rest shift down by 15. For
    // example, luma 128 with neutral chroma gives 128.
    return s < 0 ? 0 : s > 0x7F8000 ? 255 : (uint8_t)(s >> 15);
}

// Writes blue, green, red and an opaque 255, four bytes per pixel; the scale of 32768 weights luma
// by 1.0.
inline void Put(uint8_t *d, int y, const Chroma &c) {
    int32_t base = y * 32768;
    d[0] = Clamp(base + c.Blue);
    d[1] = Clamp(base + c.Green);
    d[2] = Clamp(base + c.Red);
    d[3] = 255;
}

inline uint8_t *Row(BASEIMAGE *dest, int y) {
    return (uint8_t *)dest->GraphData + (size_t)y * dest->Pitch;
}

// Packed layouts: byte offsets of Y0, U, Y1, V in each 4-byte group.
int Packed(const uint8_t *src, int width, int height, BASEIMAGE *dest, int y0, int u, int y1, int v) {
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (size_t)y * width * 2;
        uint8_t *d = Row(dest, y);
        for (int p = 0; p < width / 2; p++, s += 4, d += 8) {
            Chroma c = Terms(s[u], s[v]);
            Put(d, s[y0], c);
            Put(d + 4, s[y1], c);
        }
    }
    return 0;
}

// Splits the packed bytes into a Y plane of width bytes per row and a full-height chroma plane of
// U, V pairs, also width bytes per row.
int PackedPlanes(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane, int y0, int u,
                 int y1, int v) {
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (size_t)y * width * 2;
        uint8_t *yy = yPlane + (size_t)y * width;
        uint8_t *uv = uvPlane + (size_t)y * width;
        for (int p = 0; p < width / 2; p++, s += 4) {
            yy[p * 2] = s[y0];
            yy[p * 2 + 1] = s[y1];
            uv[p * 2] = s[u];
            uv[p * 2 + 1] = s[v];
        }
    }
    return 0;
}

// Half-height chroma, pairs interleaved (NV12) or a row of U and one of V
// (YV12): each chroma row serves two rows of pixels, two pixels a pair.
int HalfHeightRows(const uint8_t *src, int width, int height, BASEIMAGE *dest, const uint8_t *uvPairs,
                   const uint8_t *uPlane, const uint8_t *vPlane) {
    // The three int16 rows of width entries share one buffer. The pair scratch row is allocated
    // only when U and V come from separate planes.
    std::vector<int16_t> offsets((size_t)width * 3);
    std::vector<uint8_t> pairs(uvPairs ? 0 : (size_t)width);
    int16_t *red = offsets.data(), *green = red + width, *blue = green + width;
    const int half = width / 2;
    for (int k = 0; k < height / 2; k++) {
        const uint8_t *row = uvPairs ? uvPairs + (size_t)k * width : pairs.data();
        if (!uvPairs)
            Yuv_InterleaveRow(uPlane + (size_t)k * half, vPlane + (size_t)k * half, pairs.data(), half);
        // Chroma offsets are computed once per chroma row and reused for pixel rows 2k and 2k + 1.
        Yuv_RowOffsets(row, half, 2, 2 * half, red, green, blue);
        for (int r = 2 * k; r < 2 * k + 2; r++)
            Yuv_RowToBGRA(src + (size_t)r * width, red, green, blue, 2 * half, Row(dest, r));
    }
    return 0;
}

} // namespace

// The offsets list the positions of Y0, U, Y1 and V, so UYVY stores its bytes as U, Y0, V, Y1.
int ConvertUYVYToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    return Packed(src, width, height, dest, 1, 0, 3, 2);
}
int ConvertYUY2ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    return Packed(src, width, height, dest, 0, 1, 2, 3);
}
int ConvertYVYUToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    return Packed(src, width, height, dest, 0, 3, 2, 1);
}

int ConvertNV12ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    // The interleaved chroma plane follows the Y plane, starting width * height bytes in.
    return HalfHeightRows(src, width, height, dest, src + (size_t)width * height, nullptr, nullptr);
}

int ConvertYV12ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    const uint8_t *vPlane = src + (size_t)width * height;
    // V comes first: with width 8 and height 4 the Y plane is 32 bytes, V starts at byte 32 and U
    // at byte 40.
    const uint8_t *uPlane = vPlane + (size_t)(width / 2) * (height / 2);
    return HalfHeightRows(src, width, height, dest, nullptr, uPlane, vPlane);
}

int ConvertNV11ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest) {
    // Chroma is full height at quarter width: each row has width / 2 bytes, one U, V pair for
    // every four pixels.
    const uint8_t *uvBase = src + (size_t)width * height;
    for (int y = 0; y < height; y++) {
        const uint8_t *ys = src + (size_t)y * width;
        const uint8_t *uv = uvBase + (size_t)y * (width / 2);
        uint8_t *d = Row(dest, y);
        for (int g = 0; g < width / 4; g++) {
            Chroma c = Terms(uv[2 * g], uv[2 * g + 1]);
            for (int i = 0; i < 4; i++)
                Put(d + (g * 4 + i) * 4, ys[g * 4 + i], c);
        }
    }
    return 0;
}

int ConvertUYVYToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    return PackedPlanes(src, width, height, yPlane, uvPlane, 1, 0, 3, 2);
}
int ConvertYUY2ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    return PackedPlanes(src, width, height, yPlane, uvPlane, 0, 1, 2, 3);
}
int ConvertYVYUToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    return PackedPlanes(src, width, height, yPlane, uvPlane, 0, 3, 2, 1);
}

int ConvertNV12ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    std::memcpy(yPlane, src, (size_t)width * height);
    std::memcpy(uvPlane, src + (size_t)width * height, (size_t)width * (height / 2));
    return 0;
}

int ConvertNV11ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    std::memcpy(yPlane, src, (size_t)width * height);
    // The chroma plane keeps its quarter-width, full-height layout.
    std::memcpy(uvPlane, src + (size_t)width * height, (size_t)(width / 2) * height);
    return 0;
}

int ConvertYV12ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane,
                                uint8_t *uvPlane) {
    std::memcpy(yPlane, src, (size_t)width * height);
    const uint8_t *vPlane = src + (size_t)width * height;
    const uint8_t *uPlane = vPlane + (size_t)(width / 2) * (height / 2);
    // U and V rows are interleaved into pairs, giving the same chroma layout as NV12 with width
    // bytes per row.
    for (int k = 0; k < height / 2; k++)
        Yuv_InterleaveRow(uPlane + (size_t)k * (width / 2), vPlane + (size_t)k * (width / 2),
                          uvPlane + (size_t)k * width, width / 2);
    return 0;
}
