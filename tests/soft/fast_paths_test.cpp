// The four-pixel forms of the 1:1 blit against the one-pixel rule: every
// pixel of a draw compared with the rule worked out here, and with the
// run-table walk, which draws the same pixels through the general loops.
// Sources mix all-clear, all-opaque and translucent groups of four, at widths
// that leave one to three pixels over, drawn whole and clipped at each edge,
// plain, tinted and translucent.
#include <gtest/gtest.h>

#include <string>

#include "soft_fixture.h"

namespace {

enum Pattern { OPAQUE, CLEAR, MIXED, RING };

uint32_t Next(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 7;
}

// Alpha of source pixel (x, y). MIXED picks per group of four: all clear,
// all opaque, or each pixel any of 0, 255 and values between.
int AlphaAt(Pattern p, int x, int y, int w, uint32_t &seed) {
    switch (p) {
    case OPAQUE:
        return 255;
    case CLEAR:
        return 0;
    case RING: {
        int dx = 2 * x + 1 - w, dy = 2 * y + 1 - w, d2 = dx * dx + dy * dy;
        return d2 < w * w / 4 ? 255 : d2 > w * w ? 0 : 64 + (x * 37 + y * 11) % 128;
    }
    default: {
        uint32_t group = (uint32_t)((x / 4) * 7 + y * 3) % 3;
        if (group == 0) return 0;
        if (group == 1) return 255;
        uint32_t r = Next(seed) % 6;
        return r == 0 ? 0 : r == 1 ? 255 : r == 2 ? 1 : r == 3 ? 254 : (int)(Next(seed) % 256);
    }
    }
}

void Fill(Img &img, Pattern p, uint32_t seed) {
    for (int y = 0; y < img.m.Height; y++)
        for (int x = 0; x < img.m.Width; x++) {
            uint32_t rgb = Next(seed) & 0xFFFFFF;
            img.Set(x, y, rgb | (uint32_t)AlphaAt(p, x, y, img.m.Width, seed) << 24);
        }
}

void FillDest(Img &img, uint32_t seed) {
    for (int y = 0; y < img.m.Height; y++)
        for (int x = 0; x < img.m.Width; x++)
            img.Set(x, y, Next(seed) ^ (Next(seed) << 16));
}

// Draw settings: blend mode, parameter and bright colour (0xFFFFFF: none).
struct Settings {
    int mode, param;
    uint32_t bright;
};

// The rule of one pixel. Alpha 0 keeps the destination. Mode 0 without a
// bright colour writes alpha 255 whole and moves each colour channel of other
// alphas by alpha/256, floored, keeping the destination's fourth byte. With a
// bright colour the target is each channel times the bright byte / 255,
// floored, and the fourth byte always stays. Mode 1 (below 255) mixes alpha
// 255 by p/256 and other alphas by alpha*p/65536.
uint32_t Rule(uint32_t d, uint32_t s, const Settings &st) {
    uint32_t a = s >> 24;
    if (a == 0) return d;
    const bool bright = (st.bright & 0xFFFFFF) != 0xFFFFFF, copy = st.mode == 0 || st.param == 255;
    if (copy && !bright && a == 255) return s;
    uint32_t out = d & 0xFF000000;
    for (int k = 0; k < 24; k += 8) {
        uint64_t dc = (d >> k) & 0xFF, x = (s >> k) & 0xFF;
        if (bright) x = x * ((st.bright >> k) & 0xFF) / 255;
        uint64_t v;
        if (copy)
            v = a == 255 ? x : (dc * (256 - a) + x * a) >> 8;
        else if (a == 255)
            v = (dc * (256 - st.param) + x * st.param) >> 8;
        else
            v = (dc * (65536 - a * st.param) + x * a * st.param) >> 16;
        out |= (uint32_t)v << k;
    }
    return out;
}

// A run table for the whole source, as loading a picture would build it.
void WriteRunTable(Img &src) {
    uint8_t *out = src.m.Base->RunTable;
    for (int y = 0; y < src.m.Height; y++) {
        for (int x = 0; x < src.m.Width;) {
            auto kind = [&](int i) {
                uint32_t a = src.Get(i, y) >> 24;
                return a == 0 ? 0 : a == 255 ? 1 : 2;
            };
            int k = kind(x), n = 1;
            while (x + n < src.m.Width && n < 64 && kind(x + n) == k)
                n++;
            *out++ = (uint8_t)((k << 6) | (n - 1));
            x += n;
        }
        *out++ = 0xC0;
    }
    src.m.Base->RunTableValidFlag = 1;
}

struct Case {
    const char *what;
    Pattern pattern;
    int w, h;  // source size
    int x, y;  // where it is drawn
    RECT area; // the draw area
};

} // namespace

TEST(SoftFastPaths, AlphaSpritesMatchTheOnePixelRule) {
    const RECT all = {0, 0, 40, 30};
    const Case cases[] = {
        {"opaque, width 8", OPAQUE, 8, 4, 3, 2, all},
        {"clear, width 8", CLEAR, 8, 4, 3, 2, all},
        {"mixed groups, width 32", MIXED, 32, 9, 1, 1, all},
        {"mixed groups, width 13", MIXED, 13, 7, 5, 3, all},
        {"ring sprite, width 32", RING, 32, 32, 4, -1, all},
        {"width 1", MIXED, 1, 5, 0, 0, all},
        {"width 3", MIXED, 3, 5, 0, 0, all},
        {"width 5", RING, 5, 5, 7, 7, all},
        {"clipped at the left", MIXED, 16, 6, -3, 2, all},
        {"clipped at the right", MIXED, 16, 6, 27, 2, all},
        {"clipped at the top", RING, 16, 16, 2, -5, all},
        {"clipped at the bottom", RING, 16, 16, 2, 19, all},
        {"clipped by the draw area on every side", MIXED, 24, 20, 2, 1, {5, 4, 19, 15}},
    };
    const Settings settings[] = {
        {0, 255, 0xFFFFFF}, // the plain draw
        {0, 0, 0x7F40FF},   // mode 0 with a bright colour
        {1, 255, 0x406080}, // mode 1 at 255 is mode 0
        {1, 200, 0xFFFFFF}, // mode 1 without a bright colour
        {1, 160, 0xC080FF}, // the tinted sprite
        {1, 1, 0x010203},   // the smallest weights
        {1, 254, 0xFEFFFE}, // the largest weights
        {1, 128, 0xFFFFFF}, // no halving form for sources with alpha
    };
    uint32_t seed = 99;
    for (const Settings &st : settings)
        for (const Case &c : cases) {
            SoftReset();
            MemImg_SetBlendMode(st.mode, st.param);
            MemImg_SetDrawBright(st.bright);
            Img src(c.w, c.h, 1, 0, 1, 0, 1);
            Fill(src, c.pattern, seed++);
            Img dest(40, 30, 1);
            FillDest(dest, seed++);
            std::vector<uint32_t> before = dest.Pixels();
            MemImg_SetDrawArea(&c.area);
            MemImg_DrawImage(&dest.m, &src.m, c.x, c.y, 1, nullptr);
            const std::string what = std::string(c.what) + ", mode " + std::to_string(st.mode) + " at " +
                                     std::to_string(st.param) + ", bright " + std::to_string(st.bright);
            for (int y = 0; y < 30; y++)
                for (int x = 0; x < 40; x++) {
                    uint32_t d = before[(size_t)y * 40 + x], expect = d;
                    int sx = x - c.x, sy = y - c.y;
                    bool inArea =
                        x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
                    if (inArea && sx >= 0 && sy >= 0 && sx < c.w && sy < c.h)
                        expect = Rule(d, src.Get(sx, sy), st);
                    ASSERT_EQ(dest.Get(x, y), expect) << what << " at " << x << "," << y;
                }
            // Unclipped, the same draw through the run table walks the general loops.
            bool whole = c.x >= c.area.left && c.y >= c.area.top && c.x + c.w <= c.area.right &&
                         c.y + c.h <= c.area.bottom;
            if (!whole) continue;
            std::vector<uint32_t> fast = dest.Pixels();
            WriteRunTable(src);
            for (int y = 0; y < 30; y++)
                for (int x = 0; x < 40; x++)
                    dest.Set(x, y, before[(size_t)y * 40 + x]);
            MemImg_DrawImage(&dest.m, &src.m, c.x, c.y, 1, nullptr);
            EXPECT_EQ(dest.Pixels(), fast) << what << ": run table";
        }
}

TEST(SoftFastPaths, AlphaCopyOfAnImageOntoItselfGoesPixelByPixel) {
    // Two images over one buffer: drawn one pixel to the right, each pixel
    // reads the source after the pixel before it has been written.
    SoftReset();
    std::vector<uint32_t> buffer(16);
    MEMIMG src = {}, dest = {};
    MemImg_Create(&src, 16, 1, 64, 0, 1, 0, 1, 0, buffer.data());
    MemImg_Create(&dest, 16, 1, 64, 0, 1, 0, 0, 0, buffer.data());
    uint32_t seed = 5;
    for (int x = 0; x < 16; x++)
        buffer[x] = (Next(seed) & 0xFFFFFF) | (uint32_t)(x % 3 == 0 ? 255 : 100 + x) << 24;
    std::vector<uint32_t> expect = buffer;
    for (int x = 0; x < 15; x++)
        expect[x + 1] = Rule(expect[x + 1], expect[x], {0, 255, 0xFFFFFF});
    MemImg_DrawImage(&dest, &src, 1, 0, 1, nullptr);
    EXPECT_EQ(buffer, expect);
    MemImg_Release(&src);
    MemImg_Release(&dest);
}
