// The DIB bridge and the GDI DIB stand-in under it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "fixtures.h"
#include "image/baseimage.h"
#include "image/load.h"
#include "win/wingdi.h"

namespace {

struct Info {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
};

Info Header(int w, int h, int bits, DWORD compression) {
    Info info;
    std::memset(&info, 0, sizeof info);
    info.h.biSize = 40;
    info.h.biWidth = w;
    info.h.biHeight = h;
    info.h.biPlanes = 1;
    info.h.biBitCount = (WORD)bits;
    info.h.biCompression = compression;
    return info;
}

} // namespace

TEST(DibBridge, BmpToBaseImage) {
    // Top-down 24-bit, width 3: pitch 12, shares the caller's pixels unless copied.
    std::vector<uint8_t> px(12 * 2, 0);
    px[0] = 1, px[12] = 9;
    Info info = Header(3, -2, 24, BI_RGB);
    BASEIMAGE im;
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&info, px.data(), &im, 0), 0);
    EXPECT_EQ(im.Pitch, 12);
    EXPECT_EQ(im.GraphData, px.data());
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&info, px.data(), &im, 1), 1);
    EXPECT_NE(im.GraphData, px.data());
    EXPECT_EQ(((uint8_t *)im.GraphData)[12], 9);
    ReleaseBaseImage(&im);
    // Bottom-up 24-bit always becomes a new top-down buffer.
    info.h.biHeight = 2;
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&info, px.data(), &im, 0), 1);
    EXPECT_EQ(((uint8_t *)im.GraphData)[0], 9);
    EXPECT_EQ(((uint8_t *)im.GraphData)[12], 1);
    ReleaseBaseImage(&im);
    // Top-down 32-bit BI_RGB is refused; bottom-up becomes 24-bit.
    std::vector<uint8_t> px32(16, 0x40);
    Info info32 = Header(2, -2, 32, BI_RGB);
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&info32, px32.data(), &im, 0), -1);
    info32.h.biHeight = 2;
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&info32, px32.data(), &im, 0), 1);
    EXPECT_EQ(im.ColorData.PixelByte, 3);
    EXPECT_EQ(((uint8_t *)im.GraphData)[0], 0x40);
    ReleaseBaseImage(&im);
    // Top-down 16-bit bit fields keep their masks.
    Info f16 = Header(2, -1, 16, BI_BITFIELDS);
    uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(f16.colors, masks, sizeof masks);
    uint16_t two[2] = {0xF800, 0x001F};
    EXPECT_EQ(ConvertBmpToBaseImage((BITMAPINFO *)&f16, two, &im, 0), 0);
    EXPECT_EQ(im.ColorData.GreenWidth, 6);
    EXPECT_EQ(im.ColorData.NoneMask, 0u);
}

TEST(DibBridge, BaseImageToBmp) {
    COLORDATA pal;
    CreatePaletteColorData(&pal);
    BASEIMAGE im = {};
    im.ColorData = pal;
    im.Width = 6;
    im.Height = 2;
    std::vector<uint8_t> px(12 * 2);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = (uint8_t)i;
    im.GraphData = px.data();
    Info info;
    void *out = nullptr;
    // Pitch 8 = stride: handed out in place.
    im.Pitch = 8;
    EXPECT_EQ(ConvertBaseImageToBmp(&im, (BITMAPINFO *)&info, &out, 0, 0), 0);
    EXPECT_EQ(out, px.data());
    EXPECT_EQ(info.h.biHeight, -2);
    EXPECT_EQ(info.h.biBitCount, 8);
    // Pitch 12: rows copied at stride 8.
    im.Pitch = 12;
    EXPECT_EQ(ConvertBaseImageToBmp(&im, (BITMAPINFO *)&info, &out, 0, 0), 1);
    EXPECT_EQ(((uint8_t *)out)[8], 12);
    DR_FREE(out);
    // ARGB8 goes out as a converted 24-bit copy.
    BASEIMAGE argb;
    CreateARGB8BaseImage(2, 1, &argb);
    ((uint32_t *)argb.GraphData)[0] = 0x80123456;
    ((uint32_t *)argb.GraphData)[1] = 0x80ABCDEF;
    EXPECT_EQ(ConvertBaseImageToBmp(&argb, (BITMAPINFO *)&info, &out, 0, 0), 1);
    EXPECT_EQ(info.h.biBitCount, 24);
    EXPECT_EQ(((uint8_t *)out)[3], 0xEF);
    EXPECT_EQ(((uint8_t *)out)[5], 0xAB);
    DR_FREE(out);
    ReleaseBaseImage(&argb);
}

TEST(DibBridge, DibGraphFromAPictureFile) {
    // A bottom-up 2 x 2 24-bit BMP in memory becomes a top-down section;
    // the mirror flag turns it left to right.
    Bytes bmp = MakeBmp(2, 2, 24, 0, {}, {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0});
    for (int mirror : {0, 1}) {
        HBITMAP section = CreateDIBGraphFromMem(bmp.data(), (int)bmp.size(), mirror, nullptr);
        ASSERT_NE(section, nullptr);
        BITMAP bm;
        ASSERT_EQ(GetObjectW(section, sizeof bm, &bm), (int)sizeof bm);
        EXPECT_EQ(bm.bmWidth, 2);
        EXPECT_EQ(bm.bmBitsPixel, 24);
        EXPECT_EQ(bm.bmWidthBytes, 8);
        const uint8_t *bits = (const uint8_t *)bm.bmBits;
        EXPECT_EQ(bits[0], mirror ? 4 : 3); // top row is the file's last
        EXPECT_EQ(bits[8 + 3], mirror ? 1 : 2);
        DeleteObject(section);
    }
    // A wanted 5-6-5 format gets a bit-field section.
    COLORDATA want;
    CreateColorData(&want, 16, 0xF800, 0x07E0, 0x001F, 0);
    Bytes white = MakeBmp(1, 1, 24, 0, {}, {0xFF, 0xFF, 0xFF, 0});
    HBITMAP section = CreateDIBGraphFromMem(white.data(), (int)white.size(), 0, &want);
    ASSERT_NE(section, nullptr);
    BITMAP bm;
    GetObjectW(section, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 16);
    EXPECT_EQ(*(const uint16_t *)bm.bmBits, 0xFFFF);
    DeleteObject(section);
    EXPECT_EQ(CreateDIBGraphFromMem(bmp.data(), 10, 0, nullptr), nullptr);
}
