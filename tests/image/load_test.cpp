// The load core: chain order, post-processing, alpha pictures and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decoded.h"
#include "fixtures.h"
#include "image/baseimage.h"
#include "image/load.h"

namespace {

int g_userCalls = 0;
int64_t g_userSawPosition = -1;
int CountingLoader(STREAM_DATA *s, BASEIMAGE *im) {
    g_userCalls++;
    g_userSawPosition = s->Functions.Tell(s->Data);
    uint8_t skip[3];
    s->Functions.Read(skip, 1, 3, s->Data); // leaves the stream elsewhere
    EXPECT_EQ(im->Width, 0);
    return -1;
}

int LoadMem(const LOADBASEIMAGE_PARAM &p, const Bytes &b, BASEIMAGE *im, int mirror = 0) {
    return LoadBaseImageOrBmp(&p, nullptr, b.data(), (int)b.size(), 1, 0, mirror, im, nullptr, nullptr);
}

} // namespace

TEST(LoadBaseImage, ChainTriesEveryDecoderFromTheStart) {
    // A user loader that moves the stream and fails: the decoders after it
    // still start at offset 0 with a cleared image.
    Bytes file = MakeBgra(1, 1, 0x08080808, {1, 2, 3, 4});
    Bytes bm = file;
    bm[0] = 'B', bm[1] = 'M';
    LOADBASEIMAGE_PARAM p;
    InitLoadBaseImageParam(&p, 0);
    p.UserLoaders[0] = CountingLoader;
    p.UserLoaderCount = 1;
    Released a;
    g_userCalls = 0;
    ASSERT_EQ(LoadMem(p, file, &a.im), 0);
    EXPECT_EQ(g_userCalls, 1);
    EXPECT_EQ(g_userSawPosition, 0);
    EXPECT_EQ(At(a.im, 0, 0), 0x04030201u);
    Released b;
    EXPECT_EQ(LoadMem(p, bm, &b.im), -1); // "BM" that no decoder takes: nothing left allocated
    EXPECT_EQ(b.im.GraphData, nullptr);
    Released none;
    EXPECT_EQ(LoadMem(p, Bytes{1, 2, 3}, &none.im), -1);
    EXPECT_EQ(LoadBaseImageOrBmp(&p, nullptr, nullptr, 0, 1, 0, 0, &none.im, nullptr, nullptr), -1);
}

TEST(LoadBaseImage, MirrorPremultiplyAndKeying) {
    Bytes two = MakeBgra(2, 1, 0x08080808, {1, 1, 1, 255, 2, 2, 2, 255});
    LOADBASEIMAGE_PARAM p;
    InitLoadBaseImageParam(&p, 0);
    for (int flag : {0, 1, 2}) {
        Released m;
        ASSERT_EQ(LoadMem(p, two, &m.im, flag), 0);
        EXPECT_EQ(At(m.im, 0, 0) & 0xFF, flag == 1 ? 2u : 1u) << "mirror flag " << flag;
    }
    // Premultiplied alpha: (200, 100, 50, 128) as blue, green, red, alpha.
    p.PremultipliedAlphaFlag = 1;
    p.UseTransparentColorFlag = 1;
    Released pm;
    ASSERT_EQ(LoadMem(p, MakeBgra(1, 1, 0x08080808, {200, 100, 50, 128}), &pm.im), 0);
    EXPECT_EQ(At(pm.im, 0, 0), 0x80193264u);
    // A 24-bit picture keyed on its transparent colour comes back ARGB8.
    p.TransparentColor = 0xFF00FF;
    Released keyed;
    ASSERT_EQ(LoadMem(p, MakeTga(2, 2, 1, 24, 0x20, {0xFF, 0x00, 0xFF, 1, 2, 3}), &keyed.im), 0);
    ASSERT_TRUE(ColorData_IsARGB8(&keyed.im.ColorData));
    EXPECT_EQ(At(keyed.im, 0, 0), 0u);
    EXPECT_EQ(At(keyed.im, 1, 0), 0xFF030201u);
    // Without keying a picture without alpha is left alone.
    p.UseTransparentColorFlag = 0;
    Released plain;
    ASSERT_EQ(LoadMem(p, MakeTga(2, 2, 1, 24, 0x20, {0xFF, 0x00, 0xFF, 1, 2, 3}), &plain.im), 0);
    EXPECT_EQ(plain.im.ColorData.PixelByte, 3);
}

TEST(LoadBaseImage, AlphaPictureAndItsName) {
    struct Row {
        std::u16string in, out;
    } rows[] = {
        {u"Data\\Graphics\\Parts.dds", u"Data\\Graphics\\Parts_a.dds"},
        {u"Data.old\\Parts", u"Data_a.old\\Parts"},
        {u"Parts", u"Parts_a"},
    };
    for (const Row &r : rows) {
        char16_t buf[64];
        ASSERT_EQ(CreateAlphaImageFileName(r.in.c_str(), buf, sizeof buf), 0);
        EXPECT_TRUE(std::u16string(buf) == r.out);
    }
    // A name that does not fit the destination fails instead of overrunning it.
    char16_t small[8];
    small[7] = u'#';
    EXPECT_EQ(CreateAlphaImageFileName(u"Parts.dds", small, 8 * 2), -1);
    EXPECT_EQ(small[7], u'#');

    LOADBASEIMAGE_PARAM p;
    InitLoadBaseImageParam(&p, 0);
    Bytes color = MakeBgra(1, 1, 0x08080808, {1, 2, 3, 4});
    Bytes alpha = MakeBgra(1, 1, 0x08080808, {0, 0, 99, 0});
    Released c, a;
    EXPECT_EQ(LoadColorAndAlphaBaseImage(&p, nullptr, color.data(), (int)color.size(), 1, alpha.data(),
                                         (int)alpha.size(), 1, &c.im, &a.im, 0),
              0);
    EXPECT_EQ(At(a.im, 0, 0) >> 16 & 0xFF, 99u);
    Released c2, a2;
    Bytes junk = {9, 9, 9, 9};
    EXPECT_EQ(LoadColorAndAlphaBaseImage(&p, nullptr, color.data(), (int)color.size(), 1, junk.data(),
                                         (int)junk.size(), 1, &c2.im, &a2.im, 0),
              1);
    EXPECT_NE(c2.im.GraphData, nullptr);
    Released c3;
    EXPECT_EQ(LoadColorAndAlphaBaseImage(&p, nullptr, junk.data(), (int)junk.size(), 1, nullptr, 0, 1, &c3.im,
                                         nullptr, 0),
              -1);
}
