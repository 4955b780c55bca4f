// The built-in decoders, each against fixtures made in code.
#include <gtest/gtest.h>

#include <cstring>

#include "decoded.h"
#include "fixtures.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/load.h"

TEST(DdsDecoder, CompressedMipsCubesAndRefusals) {
    struct Row {
        const char *name;
        DdsSpec spec;
        int result, kind, mips, faces;
        size_t needed; // bytes of pixel data the decoder must read
    };
    auto dxt = [](const char *cc, int w, int h) {
        DdsSpec s;
        s.width = w, s.height = h, s.fourCC = FourCC(cc);
        return s;
    };
    DdsSpec mips = dxt("DXT5", 256, 256);
    mips.flags |= 0x20000;
    mips.mipCount = 9;
    mips.caps = 0x401008;
    DdsSpec noCaps = mips;
    noCaps.caps = 0x1000;
    DdsSpec cube = dxt("DXT1", 8, 8);
    cube.caps2 = 0x200 | 0xFC00;
    DdsSpec fiveFaces = cube;
    fiveFaces.caps2 = 0x200 | 0x7C00;
    DdsSpec dx10 = dxt("DX10", 4, 4);
    DdsSpec odd = dxt("DXT1", 6, 6);
    DdsSpec anyMagic = dxt("DXT3", 4, 4);
    anyMagic.magic4 = 'X';
    Row rows[] = {
        {"dxt5 9 mips", mips, 0, 5, 9, 0, 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16},
        {"no mip caps", noCaps, 0, 5, 0, 0, 65536},
        {"cube", cube, 0, 1, 0, 6, 6 * 32},
        {"five faces", fiveFaces, 0, 1, 0, 0, 32},
        {"6x6 keeps partial blocks", odd, 0, 1, 0, 0, 32},
        {"any fourth magic byte", anyMagic, 0, 3, 0, 0, 16},
        {"dx10", dx10, -1, 0, 0, 0, 64},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        DdsSpec s = r.spec;
        s.dataBytes = r.needed;
        Released out;
        ASSERT_EQ(Decode(MakeDds(s), &out.im, LoadDdsImage), r.result);
        if (r.result != 0) continue;
        EXPECT_EQ(out.im.ColorData.Kind, r.kind);
        EXPECT_EQ(out.im.MipMapCount, r.mips);
        EXPECT_EQ(out.im.GraphDataCount, r.faces);
        EXPECT_EQ(out.im.Pitch, 0);
        EXPECT_EQ(((uint8_t *)out.im.GraphData)[r.needed - 1], (uint8_t)((r.needed - 1) * 7 + 1));
        // One byte short fails: the decoder reads exactly what it needs.
        s.dataBytes = r.needed - 1;
        Released shortImage;
        EXPECT_EQ(Decode(MakeDds(s), &shortImage.im, LoadDdsImage), -1);
    }
}

TEST(DdsDecoder, UncompressedFormats) {
    // Flags exactly 0x4 with a format number use the table.
    DdsSpec argb;
    argb.fourCC = 21;
    argb.width = argb.height = 2;
    argb.dataBytes = 16;
    Released a;
    ASSERT_EQ(Decode(MakeDds(argb), &a.im, LoadDdsImage), 0);
    EXPECT_EQ(a.im.ColorData.AlphaMask, 0xFF000000u);
    EXPECT_EQ(a.im.Pitch, 8);
    // Flags 0x41: the masks decide, not the number.
    DdsSpec masked = argb;
    masked.pfFlags = 0x41;
    masked.rgbBits = 16;
    masked.masks[0] = 0xF800, masked.masks[1] = 0x07E0, masked.masks[2] = 0x001F;
    masked.dataBytes = 8;
    Released m;
    ASSERT_EQ(Decode(MakeDds(masked), &m.im, LoadDdsImage), 0);
    EXPECT_EQ(m.im.ColorData.PixelByte, 2);
    EXPECT_EQ(m.im.ColorData.RedMask, 0xF800u);
    // Half floats from the table.
    DdsSpec half = argb;
    half.fourCC = 113;
    half.dataBytes = 32;
    Released h;
    ASSERT_EQ(Decode(MakeDds(half), &h.im, LoadDdsImage), 0);
    EXPECT_EQ(h.im.ColorData.ChannelNum, 4);
    EXPECT_EQ(h.im.ColorData.FloatTypeFlag, 1);
    EXPECT_EQ(h.im.Pitch, 16);
    // A stated pitch shorter than a row is refused.
    DdsSpec badPitch = argb;
    badPitch.flags |= 0x8;
    badPitch.pitch = 4;
    Released bp;
    EXPECT_EQ(Decode(MakeDds(badPitch), &bp.im, LoadDdsImage), -1);
    // Mip levels: a short later level keeps the levels read so far.
    DdsSpec mip = argb;
    mip.width = mip.height = 4;
    mip.flags |= 0x20000;
    mip.mipCount = 3;
    mip.caps = 0x401008;
    mip.dataBytes = 64 + 16 + 2;
    Released mp;
    ASSERT_EQ(Decode(MakeDds(mip), &mp.im, LoadDdsImage), 0);
    EXPECT_EQ(mp.im.MipMapCount, 2);
}

TEST(DdsDecoder, EightBitFormatsWidenToARGB8) {
    struct Row {
        uint32_t pfFlags, fourCC, r, g, b, a;
        uint8_t value;
        uint32_t expected;
    } rows[] = {
        {0x4, 27, 0, 0, 0, 0, 0xE0, 0xFFFF0000},          // R3G3B2 red
        {0x40, 0, 0xE0, 0x1C, 0x03, 0, 0x1F, 0xFF00FFFF}, // RGB mask: green and blue full
        {0x20000, 0, 0xFF, 0, 0, 0, 0x80, 0xFF808080},    // L8
        {0x2, 0, 0, 0, 0, 0xFF, 0x40, 0x40FFFFFF},        // A8
        // Masks wider than the pixel (once a shift by 32 and a division by 0): only the low 8 bits count.
        {0x20000, 0, 0xFFFFFFFF, 0, 0, 0, 0x80, 0xFF808080},
        {0x20000, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFF00, 0x80, 0xFF808080},
        {0x40, 0, 0xFFFFFFFF, 0, 0, 0, 0x80, 0xFF800000},
        {0x2, 0, 0, 0, 0, 0xFFFFFFFF, 0x40, 0x40FFFFFF},
    };
    for (const Row &r : rows) {
        DdsSpec s;
        s.width = s.height = 1;
        s.pfFlags = r.pfFlags;
        s.fourCC = r.fourCC;
        s.rgbBits = 8;
        s.masks[0] = r.r, s.masks[1] = r.g, s.masks[2] = r.b, s.masks[3] = r.a;
        Bytes file = MakeDds(s);
        file.push_back(r.value);
        Released out;
        ASSERT_EQ(Decode(file, &out.im, LoadDdsImage), 0) << std::hex << r.pfFlags;
        EXPECT_TRUE(ColorData_IsARGB8(&out.im.ColorData));
        EXPECT_EQ(At(out.im, 0, 0), r.expected) << std::hex << r.pfFlags;
    }
}

TEST(TgaDecoder, TypesOrderAndLimits) {
    // 2 x 2, 24-bit, bottom-to-top (descriptor 0): the file's second row comes first.
    Bytes px = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    Released bottomUp;
    ASSERT_EQ(Decode(MakeTga(2, 2, 2, 24, 0x00, px), &bottomUp.im, LoadTgaImage), 0);
    EXPECT_EQ(At(bottomUp.im, 0, 0), 0x030303u);
    EXPECT_EQ(At(bottomUp.im, 1, 1), 0x020202u);
    // Right to left, top to bottom.
    Released rtl;
    ASSERT_EQ(Decode(MakeTga(2, 2, 2, 24, 0x30, px), &rtl.im, LoadTgaImage), 0);
    EXPECT_EQ(At(rtl.im, 0, 0), 0x020202u);
    // 16 bits: attribute bit kept in the pad bit, no alpha.
    Released sixteen;
    ASSERT_EQ(Decode(MakeTga(2, 1, 1, 16, 0x20, {0x1F, 0x80}), &sixteen.im, LoadTgaImage), 0);
    EXPECT_EQ(sixteen.im.ColorData.NoneMask, 0x8000u);
    EXPECT_EQ(sixteen.im.ColorData.AlphaWidth, 0);
    EXPECT_EQ(At(sixteen.im, 0, 0), 0x801Fu);
    // 32 bits keep the file's alpha.
    Released argb;
    ASSERT_EQ(Decode(MakeTga(2, 1, 1, 32, 0x28, {1, 2, 3, 0x40}), &argb.im, LoadTgaImage), 0);
    EXPECT_EQ(At(argb.im, 0, 0), 0x40030201u);
    // Colour-mapped, 24-bit entries, the map starting at entry 1.
    Released mapped;
    ASSERT_EQ(
        Decode(MakeTga(1, 2, 1, 8, 0x20, {1, 2}, {9, 9, 9, 7, 7, 7}, 24, false, 1), &mapped.im, LoadTgaImage),
        0);
    EXPECT_EQ(At(mapped.im, 0, 0), 0x090909u);
    EXPECT_EQ(At(mapped.im, 1, 0), 0x070707u);
    // A colour map in a true-colour file is skipped, not read as pixels.
    Released skipped;
    ASSERT_EQ(
        Decode(MakeTga(2, 1, 1, 24, 0x20, {5, 6, 7}, {9, 9, 9, 8, 8, 8}, 24), &skipped.im, LoadTgaImage), 0);
    EXPECT_EQ(At(skipped.im, 0, 0), 0x070605u);
    // Grey-scale types are refused and the chain moves on.
    Released grey;
    EXPECT_EQ(Decode(MakeTga(3, 1, 1, 8, 0x20, {1}), &grey.im, LoadTgaImage), -1);
    EXPECT_EQ(Decode(MakeTga(11, 1, 1, 8, 0x20, {1}), &grey.im, LoadTgaImage), -1);
    // 8192 wide is accepted, 9000 refused (sizes only).
    Released wide;
    EXPECT_EQ(Decode(MakeTga(2, 8192, 1, 24, 0x20, {}), &wide.im, LoadTgaImage, 1), 0);
    EXPECT_EQ(Decode(MakeTga(2, 9000, 1, 24, 0x20, {}), &wide.im, LoadTgaImage, 1), -1);
    // Truncated pixels fail.
    EXPECT_EQ(Decode(MakeTga(2, 2, 2, 24, 0x20, {1, 2, 3}), &wide.im, LoadTgaImage), -1);
}

TEST(TgaDecoder, RunLengthAndTheBuiltInWhitePicture) {
    // Type 10: a run of 3 and a raw packet of 1.
    Bytes rle = {0x82, 1, 2, 3, 0x00, 4, 5, 6};
    Released r;
    ASSERT_EQ(Decode(MakeTga(10, 4, 1, 24, 0x20, rle), &r.im, LoadTgaImage), 0);
    EXPECT_EQ(At(r.im, 2, 0), 0x030201u);
    EXPECT_EQ(At(r.im, 3, 0), 0x060504u);
    // A run that reaches past the picture is cut; data that ends early fails.
    Released cut;
    EXPECT_EQ(Decode(MakeTga(10, 2, 1, 24, 0x20, {0xFF, 1, 2, 3}), &cut.im, LoadTgaImage), 0);
    Released early;
    EXPECT_EQ(Decode(MakeTga(10, 4, 1, 24, 0x20, {0x82, 1, 2, 3}), &early.im, LoadTgaImage), -1);

    // The 84-byte white texture source: type 10, 8 x 8, 32 bits, footer.
    Bytes white = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 0x28};
    for (int i = 0; i < 8; i++)
        white.insert(white.end(), {0x87, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 8; i++)
        white.push_back(0);
    const char *sig = "TRUEVISION-XFILE";
    white.insert(white.end(), sig, sig + 16);
    white.insert(white.end(), {'.', 0});
    ASSERT_EQ(white.size(), 84u);
    Released w;
    ASSERT_EQ(Decode(white, &w.im), 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(At(w.im, x, y), 0xFFFFFFFFu);
}

TEST(BgraDecoder, DepthsAndRefusals) {
    Released eight;
    ASSERT_EQ(Decode(MakeBgra(1, 1, 0x08080808, {1, 2, 3, 4}), &eight.im, LoadBgraImage), 0);
    EXPECT_EQ(At(eight.im, 0, 0), 0x04030201u);
    Released sixteen;
    ASSERT_EQ(Decode(MakeBgra(1, 1, 0x10101010, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x34, 0x12}),
                     &sixteen.im, LoadBgraImage),
              0);
    EXPECT_EQ(At(sixteen.im, 0, 0), 0x128000FFu);
    Released bad;
    EXPECT_EQ(Decode(MakeBgra(1, 1, 0x10080808, {1, 2, 3, 4}), &bad.im, LoadBgraImage), -1);
    EXPECT_EQ(Decode(MakeBgra(0, 1, 0x08080808, {}), &bad.im, LoadBgraImage), -1);
    EXPECT_EQ(Decode(MakeBgra(-1, 1, 0x08080808, {}), &bad.im, LoadBgraImage), -1);
    EXPECT_EQ(Decode(MakeBgra(65536, 65536, 0x08080808, {}), &bad.im, LoadBgraImage), -1);
    EXPECT_EQ(Decode(MakeBgra(2, 1, 0x08080808, {1, 2, 3, 4}), &bad.im, LoadBgraImage), -1);
}
