// Pixel-format descriptions, base-image creation and single colour values.
#include <gtest/gtest.h>

#include <cstring>

#include "image/baseimage.h"

// Each row gives the masks and the fields CreateColorData must derive from them. In 1-5-5-5 the
// spare top bit becomes NoneMask 0x8000 at bit 15, width 1. In 32-bit XRGB the free top byte
// becomes NoneMask 0xFF000000 at bit 24, width 8.
TEST(ColorData, MaskAnalysisTable) {
    struct Row {
        int depth;
        uint32_t r, g, b, a;
        int rw, gw, bw, aw, rs, gs, bs, as;
        uint32_t none;
        int noneLoc, noneWidth, pixelByte;
    } rows[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, 5, 6, 5, 0, 11, 5, 0, 0, 0, 0, 0, 2},
        {16, 0x7C00, 0x03E0, 0x001F, 0, 5, 5, 5, 0, 10, 5, 0, 0, 0x8000, 15, 1, 2},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, 8, 8, 8, 0, 16, 8, 0, 0, 0xFF000000, 24, 8, 4},
        {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 10, 10, 10, 2, 0, 10, 20, 30, 0, 0, 0, 4},
        // non-contiguous mask: described by its lowest run only
        {16, 0xF00F, 0x0F00, 0x00F0, 0, 4, 4, 4, 0, 0, 8, 4, 0, 0, 0, 0, 2},
    };
    for (const Row &r : rows) {
        COLORDATA cd;
        // Filling with 0xAB first shows that every checked field is written rather than left over.
        std::memset(&cd, 0xAB, sizeof cd);
        ASSERT_EQ(CreateColorData(&cd, r.depth, r.r, r.g, r.b, r.a), 0);
        SCOPED_TRACE(r.r);
        EXPECT_EQ(cd.Kind, 0);
        EXPECT_EQ(cd.RedWidth, r.rw);
        EXPECT_EQ(cd.GreenWidth, r.gw);
        EXPECT_EQ(cd.BlueWidth, r.bw);
        EXPECT_EQ(cd.AlphaWidth, r.aw);
        EXPECT_EQ(cd.RedLoc, r.rs);
        EXPECT_EQ(cd.GreenLoc, r.gs);
        EXPECT_EQ(cd.BlueLoc, r.bs);
        EXPECT_EQ(cd.AlphaLoc, r.as);
        EXPECT_EQ(cd.NoneMask, r.none);
        EXPECT_EQ(cd.NoneLoc, r.noneLoc);
        EXPECT_EQ(cd.NoneWidth, r.noneWidth);
        EXPECT_EQ(cd.PixelByte, r.pixelByte);
        EXPECT_EQ(cd.MaxPaletteNo, 0);
    }
    COLORDATA ch;
    // Four channels at 8 bytes per pixel means 2 bytes per channel, with no packed colour depth
    // and the float flag set.
    CreateColorData(&ch, 0, 0, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(ch.ChannelNum, 4);
    EXPECT_EQ(ch.PixelByte, 8);
    EXPECT_EQ(ch.ColorBitDepth, 0);
    EXPECT_EQ(ch.FloatTypeFlag, 1);
}

// 5-6-5 white packs to 0xFFFF and splits back to 255 in every channel, so the 5- and 6-bit fields
// are widened to the full 0-255 range. This format reports alpha 0.
TEST(ColorData, ColourValuesPackAndSplit) {
    COLORDATA xrgb, c565, a1555, pal;
    CreateXRGB8ColorData(&xrgb);
    CreateColorData(&c565, 16, 0xF800, 0x07E0, 0x001F, 0);
    CreateColorData(&a1555, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    // XRGB8 sets the pad byte to 0xFF.
    EXPECT_EQ(GetColorCodeByColorData(&xrgb, 0x12, 0x34, 0x56, 0), 0xFF123456u);
    EXPECT_EQ(GetColorCodeByColorData(&c565, 255, 255, 255, 255), 0xFFFFu);
    int r = -1, g = -1, b = -1, a = -1;
    GetRGBAByColorData(&c565, 0xFFFF, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 0);
    // In 1-5-5-5 the single alpha bit alone gives alpha 255 and red 0.
    GetRGBAByColorData(&a1555, 0x8000, &r, &g, &b, &a);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 0);
    // 8-bit channels are returned unscaled; an absent alpha leaves the output alone.
    a = 77;
    GetRGBAByColorData(&xrgb, 0x00804020, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x80);
    EXPECT_EQ(b, 0x20);
    EXPECT_EQ(a, 77);

    // Nearest palette entry: the first of two equally near ones wins.
    CreatePaletteColorData(&pal);
    // Only entries 3, 5 and 9 are non-zero. (20,20,20) is 10 per channel from both entry 3 and
    // entry 5, and the lower index, 3, wins. (29,29,29) ties entries 5 and 9 and gives 5.
    std::memset(pal.Palette, 0, sizeof pal.Palette);
    pal.Palette[3] = {10, 10, 10, 0};
    pal.Palette[5] = {30, 30, 30, 0};
    pal.Palette[9] = {30, 30, 30, 0};
    EXPECT_EQ(GetColorCodeByColorData(&pal, 20, 20, 20, 0), 3u);
    EXPECT_EQ(GetColorCodeByColorData(&pal, 29, 29, 29, 0), 5u);
    // The alpha argument comes last but lands in the top byte.
    EXPECT_EQ(MakeARGB8ColorCode(0x12, 0x34, 0x56, 0x78), 0x78123456u);
}

TEST(ColorData, HalfFloats) {
    // 1.0 is half 0x3C00 and -2.0 is 0xC000. Negative zero comes out as plain 0, and 1e-10, far
    // below the smallest half, also gives 0.
    EXPECT_EQ(ConvertFloat32ToFloat16(1.0f), 0x3C00);
    EXPECT_EQ(ConvertFloat16ToFloat32(0x3C00), 1.0f);
    EXPECT_EQ(ConvertFloat32ToFloat16(-0.0f), 0);
    EXPECT_EQ(ConvertFloat32ToFloat16(-2.0f), 0xC000);
    EXPECT_EQ(ConvertFloat16ToFloat32(0xC000), -2.0f);
    EXPECT_EQ(ConvertFloat32ToFloat16(1e-10f), 0); // underflow flushes to 0
    // Every normal half code survives the round trip.
    for (uint32_t code = 0x0400; code < 0x7C00; code++) {
        // Codes 0x0400 to 0x7BFF are the normal finite halves; each one, and its negated form with
        // 0x8000, must come back unchanged through float and back.
        ASSERT_EQ(ConvertFloat32ToFloat16(ConvertFloat16ToFloat32((uint16_t)code)), code);
        ASSERT_EQ(ConvertFloat32ToFloat16(ConvertFloat16ToFloat32((uint16_t)(code | 0x8000))), code | 0x8000);
    }
}

// Pitch is the row bytes rounded up to a multiple of 4: 640*3 stays 1920, 3*3=9 becomes 12, and
// one 8-bit index becomes 4.
TEST(BaseImage, CreateReleaseAndDataSize) {
    COLORDATA full, pal;
    CreateFullColorData(&full);
    CreatePaletteColorData(&pal);
    struct {
        int width;
        const COLORDATA *cd;
        int pitch;
    } rows[] = {{640, &full, 1920}, {3, &full, 12}, {1, &pal, 4}};
    for (auto &r : rows) {
        BASEIMAGE im;
        ASSERT_EQ(CreateBaseImageByColorData(r.width, 2, r.cd, &im), 0);
        EXPECT_EQ(im.Pitch, r.pitch);
        // For these plain formats the data size is pitch times height.
        EXPECT_EQ(GetBaseImageDataSize(&im), r.pitch * 2);
        ReleaseBaseImage(&im);
        EXPECT_EQ(im.GraphData, nullptr);
        EXPECT_EQ(im.Width, 0);
    }
    // Releasing an image with no pixels still returns 0 and zeroes its fields, replacing the 0x11
    // fill.
    BASEIMAGE empty;
    std::memset(&empty, 0x11, sizeof empty);
    empty.GraphData = nullptr;
    EXPECT_EQ(ReleaseBaseImage(&empty), 0);
    EXPECT_EQ(empty.Pitch, 0);

    // Kind 1 is sized as 4x4 blocks of 8 bytes per mip level. 256x256 gives 64*64*8=32768, a
    // quarter of that per following level, and the 2x2 and 1x1 levels still take one 8-byte block
    // each. Kind 7 is refused with -1.
    BASEIMAGE dxt = {};
    dxt.ColorData.Kind = 1;
    dxt.Width = dxt.Height = 256;
    dxt.MipMapCount = 9;
    EXPECT_EQ(GetBaseImageDataSize(&dxt), 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
    dxt.ColorData.Kind = 7;
    EXPECT_EQ(GetBaseImageDataSize(&dxt), -1);
}

// Width 5 at one byte rounds up to pitch 8, so byte 7 of row 0 lies outside the picture. The
// answer is the 42 in row 1; an ARGB8 image gives -1.
TEST(BaseImage, MaxPaletteIndexInUse) {
    BASEIMAGE im;
    COLORDATA pal;
    CreatePaletteColorData(&pal);
    CreateBaseImageByColorData(5, 2, &pal, &im);
    std::memset(im.GraphData, 0, (size_t)im.Pitch * 2);
    ((uint8_t *)im.GraphData)[im.Pitch + 4] = 42;
    ((uint8_t *)im.GraphData)[7] = 200; // padding byte: not part of the picture
    EXPECT_EQ(GetBaseImageUseMaxPaletteNo(&im), 42);
    ReleaseBaseImage(&im);
    CreateARGB8BaseImage(2, 2, &im);
    EXPECT_EQ(GetBaseImageUseMaxPaletteNo(&im), -1);
    ReleaseBaseImage(&im);
}

// BASEIMAGE_SYSTEM is global state shared by all tests, so it is saved first and restored after
// each part. After SetScreenInfo(1, 32) a code is 0xFF123456 for (0x12,0x34,0x56). After (0, 16)
// codes are 5-6-5, so magenta is 0xF81F.
TEST(ColorData, ScreenColourFollowsTheDrawingPath) {
    BASEIMAGE_SYSTEM_STATE saved = BASEIMAGE_SYSTEM;
    BaseImage_SetScreenInfo(1, 32);
    EXPECT_EQ(GetScreenColorCode(0x12, 0x34, 0x56), 0xFF123456u);
    BaseImage_SetScreenInfo(0, 16);
    EXPECT_EQ(GetScreenColorCode(255, 0, 255), 0xF81Fu);
    int r, g, b;
    GetScreenColorRGB(0x07E0, &r, &g, &b);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(r, 0);
    BaseImage_SetScreenInfo(0, 32);
    EXPECT_EQ(GetScreenColorCode(1, 2, 3), 0xFF010203u); // the pad byte comes out set
    BASEIMAGE_SYSTEM = saved;

    // Initialize and Terminate must pair up: Terminate before Initialize returns -1, and so does a
    // second Initialize.
    BASEIMAGE_SYSTEM.Initialized = 0;
    EXPECT_EQ(BaseImage_Terminate(), -1);
    EXPECT_EQ(BaseImage_Initialize(), 0);
    EXPECT_EQ(BaseImage_Initialize(), -1);
    EXPECT_EQ(BaseImage_Terminate(), 0);
    BASEIMAGE_SYSTEM = saved;
}
