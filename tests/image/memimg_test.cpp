// Software images, their blend tables, the base-image transfer with run
// tables, and YUV conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/baseimage.h"
#include "image/memimg.h"
#include "image/yuv.h"

// Each row gives width, format, palette and alpha flags, and the expected pitch, pitch shift and
// bytes per pixel. Pitches are row bytes rounded up to 16: width 100 at 2 bytes is 200, rounded to
// 208; width 10 at 4 bytes is 40, rounded to 48. The shift is log2 of the pitch when that is a
// power of two and -1 otherwise, so 256 gives 8, 16 gives 4 and 208 gives -1.
TEST(MemImg, CreationTable) {
    struct Row {
        int width, format, palette, alpha, pitch, shift, bpp;
    } rows[] = {
        {100, 0, 0, 0, 208, -1, 2}, {64, 1, 0, 0, 256, 8, 4}, {10, 0, 0, 1, 48, -1, 4},
        {10, 1, 1, 1, 16, 4, 1},    {3, 2, 1, 1, 16, -1, 1},  {8, 3, 0, 0, 16, 4, 2},
    };
    for (const Row &r : rows) {
        MEMIMG im = {};
        ASSERT_EQ(MemImg_Create(&im, r.width, 4, -1, 0, r.format, r.palette, r.alpha, 0, nullptr), 0);
        EXPECT_EQ(im.Base->Pitch, r.pitch) << r.width << " format " << r.format;
        EXPECT_EQ(im.Base->PitchShift, r.shift) << r.width << " format " << r.format;
        EXPECT_EQ(im.Base->ColorData->PixelByte, r.bpp) << r.width << " format " << r.format;
        EXPECT_EQ(MemImg_IsInitialized(&im), 1);
        // Creating on a live record fails and leaves it as it was.
        MEMIMG_BASE *base = im.Base;
        // A second create on a live record returns -1 and leaves its base and width as they were.
        EXPECT_EQ(MemImg_Create(&im, 5, 5, -1, 0, 1, 0, 0, 0, nullptr), -1);
        EXPECT_EQ(im.Base, base);
        EXPECT_EQ(im.Width, r.width);
        MemImg_Release(&im);
        // Release leaves the record uninitialized, so the next row starts from a clean record.
        EXPECT_EQ(MemImg_IsInitialized(&im), 0);
    }
    // Format 4 has no colour data and returns null, while (0, 1, 0) gives a description whose
    // alpha mask is 0xFF0000.
    EXPECT_EQ(MemImg_GetColorData(4, 0, 0), nullptr);
    EXPECT_EQ(MemImg_GetColorData(0, 1, 0)->AlphaMask, 0xFF0000u);
}

TEST(MemImg, ViewsShareTheirBase) {
    MEMIMG parent = {}, view = {}, refused = {};
    ASSERT_EQ(MemImg_Create(&parent, 100, 20, -1, 0, 1, 0, 0, 0, nullptr), 0);
    // A view must lie inside its parent: x 95 plus width 10 passes the parent's width of 100, so
    // the view is refused and stays uninitialized.
    MemImg_DeriveSubImage(&refused, &parent, 95, 0, 10, 10);
    EXPECT_EQ(MemImg_IsInitialized(&refused), 0);
    MemImg_DeriveSubImage(&view, &parent, 5, 2, 10, 10);
    ASSERT_EQ(MemImg_IsInitialized(&view), 1);
    // The view points into the parent's pixels 5 columns of 4 bytes and 2 rows of pitch in, and it
    // raises the shared base's reference count to 2.
    EXPECT_EQ(view.UseImage, parent.UseImage + 5 * 4 + 2 * parent.Base->Pitch);
    EXPECT_EQ(parent.Base->RefCount, 2);
    // Releasing the parent first keeps the pixels alive for the view (ASan
    // sees any use after free below).
    MemImg_Release(&parent);
    // Filling the whole view writes its last pixel, (9,9), in memory that only the view still
    // references.
    MemImg_FillRectValue(&view, nullptr, 0xAABBCCDD);
    uint32_t v;
    std::memcpy(&v, view.UseImage + 9 * 4 + 9 * view.Base->Pitch, 4);
    EXPECT_EQ(v, 0xAABBCCDDu);
    MemImg_Release(&view);
}

TEST(MemImg, FillAndBltClip) {
    MEMIMG a = {}, b = {};
    MemImg_Create(&a, 4, 4, -1, 0, 1, 0, 0, 0, nullptr);
    MemImg_Create(&b, 4, 4, -1, 0, 0, 0, 0, 0, nullptr);
    MemImg_FillRectValue(&a, nullptr, 0);
    // The rectangle (-2,1)-(2,9) is clipped to the 4x4 image, so it covers columns 0-1 of rows
    // 1-3; (2,1) stays 0 and (1,3) turns white.
    RECT r = {-2, 1, 2, 9};
    MemImg_FillRectValue(&a, &r, 0xFFFFFFFF);
    // Reads one pixel at its format's size: 4 bytes for a, 2 for b.
    auto at = [](MEMIMG &m, int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, m.UseImage + y * m.Base->Pitch + x * m.Base->ColorData->PixelByte,
                    m.Base->ColorData->PixelByte);
        return v;
    };
    EXPECT_EQ(at(a, 0, 0), 0u);
    EXPECT_EQ(at(a, 1, 3), 0xFFFFFFFFu);
    EXPECT_EQ(at(a, 2, 1), 0u);
    MemImg_FillRectValue(&b, nullptr, 0x1234);
    // The image is blitted at (2,2), so only a's top-left 2x2 lands in b. b(1,1) keeps 0x1234, and
    // white arrives as 0xFFFF while black arrives as 0.
    MemImg_BltRect(&b, &a, nullptr, 2, 2); // 32-bit white into 5-6-5, cut to 2 x 2
    EXPECT_EQ(at(b, 1, 1), 0x1234u);
    EXPECT_EQ(at(b, 2, 3), 0xFFFFu); // from a(0, 1)
    EXPECT_EQ(at(b, 3, 3), 0xFFFFu);
    EXPECT_EQ(at(b, 3, 2), 0x0000u); // from a(1, 0)
    MemImg_Release(&a);
    MemImg_Release(&b);
}

TEST(MemImg, BlendTables) {
    MemImg_SetupBlendTables();
    // Mul255Table[a][b] is a*b/255 without rounding up, so 1*254 gives 0.
    EXPECT_EQ(MemImg_Mul255Table[255][255], 255);
    EXPECT_EQ(MemImg_Mul255Table[128][255], 128);
    EXPECT_EQ(MemImg_Mul255Table[1][254], 0);
    // ParamMulTable's second index is offset by 255, so [p][0] is -p and [p][510] is +p.
    // [100][252] is 100*(-3)/255, about -1.18, truncated toward zero to -1.
    EXPECT_EQ(MemImg_ParamMulTable[255][0], -255);
    EXPECT_EQ(MemImg_ParamMulTable[100][0], -100);
    EXPECT_EQ(MemImg_ParamMulTable[100][255 - 3], -1); // toward zero
    EXPECT_EQ(MemImg_ParamMulTable[255][510], 255);
    for (int r = 0; r < 64; r += 9)
        for (int j = 0; j < 64; j += 7) {
            // Lerp63Table[t][r][j] moves from j at t 0 to r at t 63.
            EXPECT_EQ(MemImg_Lerp63Table[0][r][j], j);
            EXPECT_EQ(MemImg_Lerp63Table[63][r][j], r);
        }
    // A first argument of 0 makes every entry 255. 128 with a second argument of 0 is a hard step:
    // 0 below 128, 128 at 128, and 255 above. (200, 100) must still never fall from one entry to
    // the next.
    MemImg_SetBlendGraphBorderTable(0, 0);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(MemImg_BlendGraphBorderTable[i], 255);
    MemImg_SetBlendGraphBorderTable(128, 0);
    EXPECT_EQ(MemImg_BlendGraphBorderTable[127], 0);
    EXPECT_EQ(MemImg_BlendGraphBorderTable[128], 128);
    EXPECT_EQ(MemImg_BlendGraphBorderTable[129], 255);
    MemImg_SetBlendGraphBorderTable(200, 100);
    for (int i = 1; i < 256; i++)
        ASSERT_GE(MemImg_BlendGraphBorderTable[i], MemImg_BlendGraphBorderTable[i - 1]);
}

// Each row is blitted over the whole of a format-1 destination that has a transparent value, and
// the start of the run table built during the transfer is compared byte for byte.
TEST(MemImg, RunTablesAndPremultipliedCopy) {
    struct Row {
        std::vector<uint32_t> pixels; // ARGB8 source row
        int alpha;                    // destination with alpha
        std::vector<uint8_t> runs;
    };
    std::vector<uint32_t> hundred(100, 0xFFFF00FF);
    Row rows[] = {
        {hundred, 0, {0x3F, 0x23, 0xC0}},
        {{0xFF000001, 0xFF000002, 0xFF000003, 0xFFFF00FF, 0xFFFF00FF, 0xFF000004},
         0,
         {0x42, 0x01, 0x40, 0xC0}},
        {{0x00000000, 0x00000000, 0x80FFFFFF, 0xFFFFFFFF, 0xFF000000}, 1, {0x01, 0x80, 0x41, 0xC0}},
    };
    for (const Row &r : rows) {
        int w = (int)r.pixels.size();
        BASEIMAGE src;
        CreateARGB8BaseImage(w, 1, &src);
        std::memcpy(src.GraphData, r.pixels.data(), (size_t)w * 4);
        MEMIMG dst = {};
        // Format 1; the transparent value is a raw pixel (ARGB8 to XRGB8 keeps
        // the top byte), magenta with its top byte set.
        ASSERT_EQ(MemImg_Create(&dst, w, 1, -1, 0xFFFF00FF, 1, 0, r.alpha, 1, nullptr), 0);
        MemImg_BltBaseImage(&src, nullptr, &dst, 0, 0, w, 1, 0, 0, 0);
        // A transfer that covers the whole destination marks the run table valid.
        EXPECT_EQ(dst.Base->RunTableValidFlag, 1);
        EXPECT_EQ(std::vector<uint8_t>(dst.Base->RunTable, dst.Base->RunTable + r.runs.size()), r.runs) << w;
        MemImg_Release(&dst);
        ReleaseBaseImage(&src);
    }
    // Premultiplying (R 200, G 100, B 50, A 128) gives (100, 50, 25, 128).
    BASEIMAGE src;
    CreateARGB8BaseImage(2, 2, &src);
    for (int i = 0; i < 4; i++)
        ((uint32_t *)src.GraphData)[i] = 0x80C86432;
    MEMIMG dst = {};
    ASSERT_EQ(MemImg_Create(&dst, 2, 2, -1, 0, 1, 0, 1, 1, nullptr), 0);
    MemImg_BltBaseImage(&src, nullptr, &dst, 0, 0, 2, 2, 0, 0, 0);
    // A full transfer into this alpha destination fills PremulImage and marks it valid; 0x80C86432
    // premultiplied gives 0x80643219.
    EXPECT_EQ(dst.Base->PremulValidFlag, 1);
    uint32_t v;
    std::memcpy(&v, dst.Base->PremulImage, 4);
    EXPECT_EQ(v, 0x80643219u);
    // A transfer smaller than the image leaves both flags clear.
    MemImg_BltBaseImage(&src, nullptr, &dst, 0, 0, 1, 2, 0, 0, 0);
    // The 1x2 transfer covers only half of the 2x2 destination.
    EXPECT_EQ(dst.Base->PremulValidFlag, 0);
    EXPECT_EQ(dst.Base->RunTableValidFlag, 0);
    // A rectangle outside the source is refused before any write.
    EXPECT_LT(MemImg_BltBaseImage(&src, nullptr, &dst, 1, 0, 2, 2, 0, 0, 0), 0);
    MemImg_Release(&dst);
    ReleaseBaseImage(&src);
}

// Palette into palette copies the indices unchanged and turns the source palette into 5-6-5. Entry
// 3 packs red 0xF8>>3 into bits 11-15, green 0x84>>2 into bits 5-10 and blue 0x08>>3 into bits
// 0-4, giving 0xFC21. The highest index in use is 3, so four entries are counted.
TEST(MemImg, PaletteAndSingleChannelTransfers) {
    BASEIMAGE src;
    COLORDATA pal;
    CreatePaletteColorData(&pal);
    std::memset(pal.Palette, 0, sizeof pal.Palette);
    pal.Palette[3] = {0x08, 0x84, 0xF8, 0}; // blue, green, red
    CreateBaseImageByColorData(4, 1, &pal, &src);
    uint8_t idx[4] = {0, 3, 2, 3};
    std::memcpy(src.GraphData, idx, 4);
    MEMIMG dst = {};
    ASSERT_EQ(MemImg_Create(&dst, 4, 1, -1, 0, 0, 1, 0, 0, nullptr), 0);
    MemImg_BltBaseImage(&src, nullptr, &dst, 0, 0, 4, 1, 0, 0, 0);
    EXPECT_EQ(dst.Base->UsePaletteNum, 4);
    EXPECT_EQ(((uint16_t *)dst.Base->Palette)[3], (0xF8 >> 3) << 11 | (0x84 >> 2) << 5 | (0x08 >> 3));
    EXPECT_EQ(((uint16_t *)dst.Base->PaletteCopy)[3], ((uint16_t *)dst.Base->Palette)[3]);
    EXPECT_EQ(dst.UseImage[1], 3);
    MemImg_Release(&dst);
    ReleaseBaseImage(&src);
    // Single-channel destinations take the source's red.
    CreateARGB8BaseImage(2, 1, &src);
    ((uint32_t *)src.GraphData)[0] = 0x11223344;
    ((uint32_t *)src.GraphData)[1] = 0xFF990000;
    ASSERT_EQ(MemImg_Create(&dst, 2, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    MemImg_BltBaseImage(&src, nullptr, &dst, 0, 0, 2, 1, 0, 0, 0);
    // Format 2 keeps one byte per pixel, taken from bits 16-23: 0x11223344 gives 0x22 and
    // 0xFF990000 gives 0x99.
    EXPECT_EQ(dst.UseImage[0], 0x22);
    EXPECT_EQ(dst.UseImage[1], 0x99);
    MemImg_Release(&dst);
    ReleaseBaseImage(&src);
}

// One frame of every layout, filled with one (Y, U, V), against the expected
// XRGB pixel; and the plane split writes U before V.
TEST(Yuv, AllLayouts) {
    // The first two cases compare whole pixels. The other three are checked on one channel in the
    // branches below. For Y 128 and V 200, red is 128 + 1.402*72, about 228.9, expected as 228.
    // For Y 0 and V 0, red would be about -179 and must clamp to 0. For Y 255 and V 255, red would
    // pass 255 and must saturate.
    struct Case {
        int y, u, v;
        uint32_t expected;
    } cases[] = {
        {255, 128, 128, 0xFFFFFFFF},
        {0, 128, 128, 0xFF000000},
        {255, 128, 255, 0xFFFF0000 | 0x0000 | 0xFFFF},
        {0, 128, 0, 0xFF000000 | 0x00B000 | 0x0000},
        {128, 128, 200, 0},
    };
    const int w = 4, h = 2;
    typedef int (*ToXrgb)(const uint8_t *, int, int, BASEIMAGE *);
    struct Layout {
        const char *name;
        ToXrgb fn;
        size_t bytes;
    } layouts[] = {
        {"UYVY", ConvertUYVYToXRGB, (size_t)w * h * 2}, {"YUY2", ConvertYUY2ToXRGB, (size_t)w * h * 2},
        {"YVYU", ConvertYVYUToXRGB, (size_t)w * h * 2}, {"NV12", ConvertNV12ToXRGB, (size_t)w * h * 3 / 2},
        {"NV11", ConvertNV11ToXRGB, (size_t)w * h * 2}, {"YV12", ConvertYV12ToXRGB, (size_t)w * h * 3 / 2},
    };
    for (const Case &c : cases) {
        for (const Layout &l : layouts) {
            std::vector<uint8_t> frame(l.bytes);
            std::string n = l.name;
            // Packed 4:2:2 layouts put Y on every other byte and alternate U and V in the rest.
            // Planar layouts start with a w*h Y plane. NV12 and NV11 then interleave U,V, while
            // YV12 stores a quarter-size V plane and then U.
            for (size_t i = 0; i < frame.size(); i++) {
                if (n == "UYVY")
                    frame[i] = i % 2 ? c.y : (i % 4 == 0 ? c.u : c.v);
                else if (n == "YUY2")
                    frame[i] = i % 2 == 0 ? c.y : (i % 4 == 1 ? c.u : c.v);
                else if (n == "YVYU")
                    frame[i] = i % 2 == 0 ? c.y : (i % 4 == 1 ? c.v : c.u);
                else if (i < (size_t)w * h)
                    frame[i] = c.y;
                else if (n == "YV12")
                    frame[i] = i < (size_t)w * h + w * h / 4 ? c.v : c.u;
                else
                    frame[i] = (i - w * h) % 2 == 0 ? c.u : c.v;
            }
            BASEIMAGE dst;
            CreateXRGB8BaseImage(w, h, &dst);
            l.fn(frame.data(), w, h, &dst);
            uint32_t px[2];
            // Reads pixels (2,1) and (3,1): row 1 begins at Pitch, and column 2 is 8 bytes into
            // it.
            std::memcpy(px, (uint8_t *)dst.GraphData + dst.Pitch + 8, 8);
            ReleaseBaseImage(&dst);
            if (c.v == 200) {
                EXPECT_EQ((px[0] >> 16) & 0xFF, 228u) << l.name;
            } else if (c.y == 0 && c.v == 0) {
                EXPECT_EQ((px[0] >> 16) & 0xFF, 0u) << l.name; // clamped, no wrap-around
            } else if (c.v == 255) {
                EXPECT_EQ((px[1] >> 16) & 0xFF, 255u) << l.name; // saturated
                EXPECT_EQ(px[1] >> 24, 255u);
            } else {
                EXPECT_EQ(px[0], c.expected) << l.name;
                EXPECT_EQ(px[1], c.expected) << l.name;
            }
        }
    }
    // An odd-width packed frame leaves the last column alone.
    std::vector<uint8_t> odd(3 * 1 * 2 + 2, 128);
    // Packed pixels come in pairs, so a 3-wide frame converts columns 0-1 only; column 2 keeps its
    // 0x5A fill while column 1 is overwritten.
    BASEIMAGE dst;
    CreateXRGB8BaseImage(3, 1, &dst);
    std::memset(dst.GraphData, 0x5A, 12);
    ConvertYUY2ToXRGB(odd.data(), 3, 1, &dst);
    EXPECT_EQ(((uint32_t *)dst.GraphData)[2], 0x5A5A5A5Au);
    EXPECT_NE(((uint32_t *)dst.GraphData)[1], 0x5A5A5A5Au);
    ReleaseBaseImage(&dst);
    // Planes: YVYU and YV12 are reordered to U, V.
    uint8_t yvyu[4] = {10, 20, 11, 30}, yp[2], uvp[2];
    // YVYU bytes run Y0 V Y1 U, so the Y plane gets 10 and 11 and the chroma plane gets U 30, then
    // V 20.
    ConvertYVYUToYPlane_UVPlane(yvyu, 2, 1, yp, uvp);
    EXPECT_EQ(yp[1], 11);
    EXPECT_EQ(uvp[0], 30);
    EXPECT_EQ(uvp[1], 20);
    // A 2x2 YV12 frame is four Y bytes, then V 50, then U 60, so the chroma plane must read 60,
    // then 50.
    uint8_t yv12[4 + 1 + 1] = {1, 2, 3, 4, 50, 60}, y4[4], uv2[2];
    ConvertYV12ToYPlane_UVPlane(yv12, 2, 2, y4, uv2);
    EXPECT_EQ(uv2[0], 60);
    EXPECT_EQ(uv2[1], 50);
}

// U and V different from each other and from 128, every channel checked against BT.601 full range (to
// within the fixed point's last unit), in every layout: a layout that read U from the V plane, or took
// one chroma for both, would change blue or green.
TEST(Yuv, DistinctChromaInEveryLayoutAndChannel) {
    const int w = 4, h = 2;
    typedef int (*ToXrgb)(const uint8_t *, int, int, BASEIMAGE *);
    typedef int (*ToPlanes)(const uint8_t *, int, int, uint8_t *, uint8_t *);
    struct Layout {
        const char *name;
        ToXrgb fn;
        ToPlanes planes;
        size_t bytes;
    } layouts[] = {
        {"UYVY", ConvertUYVYToXRGB, ConvertUYVYToYPlane_UVPlane, (size_t)w * h * 2},
        {"YUY2", ConvertYUY2ToXRGB, ConvertYUY2ToYPlane_UVPlane, (size_t)w * h * 2},
        {"YVYU", ConvertYVYUToXRGB, ConvertYVYUToYPlane_UVPlane, (size_t)w * h * 2},
        {"NV12", ConvertNV12ToXRGB, ConvertNV12ToYPlane_UVPlane, (size_t)w * h * 3 / 2},
        {"NV11", ConvertNV11ToXRGB, ConvertNV11ToYPlane_UVPlane, (size_t)w * h * 2},
        {"YV12", ConvertYV12ToXRGB, ConvertYV12ToYPlane_UVPlane, (size_t)w * h * 3 / 2},
    };
    // Three triples whose U and V differ from 128 and from each other. In the second, red is 60 +
    // 1.402*(60-128), about -35, which exercises clamping to 0.
    const int yuv[][3] = {{120, 90, 170}, {60, 200, 60}, {200, 40, 100}};
    for (const auto &c : yuv) {
        const int Y = c[0], U = c[1], V = c[2];
        // The BT.601 full-range inverse, ordered blue, green, red to match the byte order of an
        // XRGB pixel in memory.
        const double expected[3] = {Y + 1.772 * (U - 128),                           // blue
                                    Y - 0.344136 * (U - 128) - 0.714136 * (V - 128), // green
                                    Y + 1.402 * (V - 128)};                          // red
        for (const Layout &l : layouts) {
            const std::string n = l.name;
            std::vector<uint8_t> frame(l.bytes);
            for (size_t i = 0; i < frame.size(); i++) {
                if (n == "UYVY")
                    frame[i] = (uint8_t)(i % 2 ? Y : (i % 4 == 0 ? U : V));
                else if (n == "YUY2")
                    frame[i] = (uint8_t)(i % 2 == 0 ? Y : (i % 4 == 1 ? U : V));
                else if (n == "YVYU")
                    frame[i] = (uint8_t)(i % 2 == 0 ? Y : (i % 4 == 1 ? V : U));
                else if (i < (size_t)w * h)
                    frame[i] = (uint8_t)Y;
                else if (n == "YV12") // the V plane first, then U
                    frame[i] = (uint8_t)(i < (size_t)w * h + w * h / 4 ? V : U);
                else
                    frame[i] = (uint8_t)((i - w * h) % 2 == 0 ? U : V);
            }
            BASEIMAGE dst;
            CreateXRGB8BaseImage(w, h, &dst);
            l.fn(frame.data(), w, h, &dst);
            for (int p = 0; p < w * h; p++) {
                // Pixel p sits at row p/w and column p%w, 4 bytes each.
                const uint8_t *px =
                    (const uint8_t *)dst.GraphData + (size_t)(p / w) * dst.Pitch + (p % w) * 4;
                for (int ch = 0; ch < 3; ch++) {
                    // The expected value is clamped to 0-255 before the one-unit comparison, as
                    // the conversion saturates.
                    const double want = expected[ch] < 0 ? 0 : expected[ch] > 255 ? 255 : expected[ch];
                    EXPECT_NEAR(px[ch], want, 1.0)
                        << n << " pixel " << p << " channel " << ch << " of " << Y << "," << U << "," << V;
                }
            }
            ReleaseBaseImage(&dst);
            // The plane split: Y as it was, chroma as U then V in every layout.
            std::vector<uint8_t> yPlane((size_t)w * h), uvPlane((size_t)w * h);
            // The split must leave Y unchanged and give chroma as U then V, even for YVYU and
            // YV12, whose source bytes hold V first.
            l.planes(frame.data(), w, h, yPlane.data(), uvPlane.data());
            EXPECT_EQ(yPlane[0], Y) << n;
            EXPECT_EQ(uvPlane[0], U) << n;
            EXPECT_EQ(uvPlane[1], V) << n;
        }
    }
}
