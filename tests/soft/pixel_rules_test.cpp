// The per-pixel rules of software drawing as tables of cases: one pixel drawn
// through a real routine, with the result read back. The cases include the
// roundings kept on purpose (the fast forms, halving at 128, the 64-step mix,
// the packed add and subtract), which are easy to "fix" by accident.
#include <gtest/gtest.h>

#include <string>

#include "soft/soft_pixel.h"
#include "soft_fixture.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace pixel_rules_test {

namespace {

// Which routine DrawOne sends the pixel through: BLIT is the 1:1 MemImg_DrawImage, BOX is
// MemImg_FillBox, SCALED is a mirrored MemImg_DrawImageScaled, TRI is MemImg_DrawImageQuad (its
// rows are labelled quad), and ROT is MemImg_DrawImageRotated.
enum Route { BLIT, BOX, SCALED, TRI, ROT };
// How the source colour is supplied. SOLID gives it as the FillBox colour, DIRECT as a plain
// source pixel, ALPHA with the alpha field packed above the colour, and PALETTE as entry 3 of a
// palette with pixel index 3.
enum Kind { SOLID, DIRECT, ALPHA, PALETTE };

// One table row holds the route and pixel format, the draw settings, the source description, and
// the pixel before and after drawing. The table initialisers list these fields in declaration
// order.
struct Case {
    const char *what;
    Route route;
    int format; // 1: 32-bit, 0: 16-bit
    Kind kind;
    // Blend mode and parameter passed to MemImg_SetBlendMode. The rows cover modes 0 to 4, 10 and
    // 11, plus 7 and -1 as cases that draw nothing.
    int mode, param;
    // Bright colour for MemImg_SetDrawBright. NB means none, and one row shows that the top byte
    // is ignored.
    uint32_t bright;
    int weight; // blend-image byte (the border table is the identity); -1: no blend image
    int alpha;  // ALPHA sources
    // Passed as the trans argument of the image routines; the row descriptions call it the flag.
    int trans;
    // dest is the pixel before drawing and src is the colour (or palette entry). expect is the
    // exact value read back, including the fourth byte.
    uint32_t dest, src, expect;
};

constexpr uint32_t NB = 0xFFFFFF; // no bright colour
// Grey pixel with all three colour channels set to v and the given fourth byte. For example,
// G(255, 9) is Bgra(255, 255, 255, 9).
uint32_t G(int v, int fourth = 0) {
    return Bgra(v, v, v, fourth);
}

// Draws one source pixel (or a 1x1 box) onto a 1x1 destination by the route.
uint32_t DrawOne(const Case &c) {
    // Reset first, then apply the settings, so each row starts from the fixture's defaults rather
    // than the previous row's mode or bright colour.
    SoftReset();
    MemImg_SetBlendMode(c.mode, c.param);
    MemImg_SetDrawBright(c.bright);
    Img dest(1, 1, c.format);
    dest.Set(0, 0, c.dest);
    // A solid row fills a 1x1 box and returns at once, without using a source, a blend image or a
    // route.
    if (c.kind == SOLID) {
        RECT r = {0, 0, 1, 1};
        MemImg_FillBox(&dest.m, &r, c.src);
        return dest.Get(0, 0);
    }
    // The source is 1x1 in the destination's format, with a palette or alpha as kind says.
    Img src(1, 1, c.format, c.kind == PALETTE, c.kind == ALPHA, c.kind == PALETTE ? 7 : 0xDEADBEEF);
    if (c.kind == PALETTE) {
        // Palette entry 3 holds the colour, and the pixel stores index 3.
        src.SetPalette(3, c.src);
        src.Set(0, 0, 3);
    } else if (c.kind == ALPHA) {
        // Alpha sits above the colour. For 32-bit pixels it goes in the top byte, replacing the
        // source's own fourth byte. For 16-bit pixels it goes at bit 16, so alpha 0x80 over the
        // 16-bit colour 0x1234 is stored as 0x801234.
        src.Set(0, 0,
                c.format ? (c.src & 0xFFFFFF) | ((uint32_t)c.alpha << 24)
                         : c.src | ((uint32_t)c.alpha << 16));
    } else {
        src.Set(0, 0, c.src);
    }
    // The blend image (format 2) is built for every row but passed only when weight is 0 or more;
    // its one byte is the weight.
    Img blend(1, 1, 2);
    if (c.weight >= 0) blend.Set(0, 0, (uint32_t)c.weight);
    const MEMIMG *b = c.weight >= 0 ? &blend.m : nullptr;
    // A BOX row whose kind is not SOLID falls to default and leaves the pixel as set.
    switch (c.route) {
    case BLIT:
        MemImg_DrawImage(&dest.m, &src.m, 0, 0, c.trans, b);
        break;
    case SCALED: {
        // Mirrored, so the same-size draw is not handed to the 1:1 blit.
        RECT r = {1, 0, 0, 1};
        MemImg_DrawImageScaled(&dest.m, &src.m, &r, c.trans, b);
        break;
    }
    case TRI:
    case ROT: {
        // Corners in the order top-left, top-right, bottom-left, bottom-right, covering exactly
        // pixel (0, 0). ROT does not use them.
        int corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        if (c.route == ROT) {
            // Angle 0 and scale 1 around (0, 0) with no turn, so the one texel lands on the one
            // pixel.
            MemImg_DrawImageRotated(&dest.m, &src.m, 0, 0, 0.0f, 1.0f, c.trans, 0, b);
        } else {
            MemImg_DrawImageQuad(&dest.m, &src.m, corners, c.trans, b);
        }
        break;
    }
    default:
        break;
    }
    return dest.Get(0, 0);
}

// Uses EXPECT rather than ASSERT, so every row runs and each failing row prints its description
// with the got and expected values in hex.
void RunTable(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const Case &c = cases[i];
        uint32_t got = DrawOne(c);
        EXPECT_EQ(got, c.expect) << c.what << std::hex << ": got 0x" << got << ", expected 0x" << c.expect;
    }
}

} // namespace

// 32-bit rows through the 1:1 blit. For example, 'mode 1 p 64' moves 100 toward 200 by 100*64/256
// = 25, giving 125, and moves 200 toward 100 down by 25, giving 175. 'mode 2 at 255' adds bytes
// with saturation, so 200 + 100 and 10 + 250 both give 255.
TEST(SoftPixelRules, OneToOneBlit32) {
    const Case cases[] = {
        {"mode 1 at 255 is mode 0, fourth byte copied", BLIT, 1, DIRECT, 1, 255, NB, -1, 0, 0, 0,
         Bgra(0x33, 0x22, 0x11, 0xAA), Bgra(0x33, 0x22, 0x11, 0xAA)},
        {"mode 1 at 0 draws nothing", BLIT, 1, DIRECT, 1, 0, NB, -1, 0, 0, Bgra(1, 2, 3, 4), G(200),
         Bgra(1, 2, 3, 4)},
        {"mode 7 draws nothing", BLIT, 1, DIRECT, 7, 128, NB, -1, 0, 0, Bgra(1, 2, 3, 4), G(200),
         Bgra(1, 2, 3, 4)},
        {"mode -1 draws nothing", BLIT, 1, DIRECT, -1, 128, NB, -1, 0, 0, Bgra(1, 2, 3, 4), G(200),
         Bgra(1, 2, 3, 4)},
        {"mode 0 ignores the parameter", BLIT, 1, DIRECT, 0, 0, NB, -1, 0, 0, 0, Bgra(9, 8, 7, 6),
         Bgra(9, 8, 7, 6)},
        {"mode 3 at 0, direct: nothing", BLIT, 1, DIRECT, 3, 0, NB, -1, 0, 0, Bgra(0x56, 0x34, 0x12, 9),
         G(50), Bgra(0x56, 0x34, 0x12, 9)},
        {"mode 3 at 0, palette: low bits of green and red set", BLIT, 1, PALETTE, 3, 0, NB, -1, 0, 0,
         Bgra(0x56, 0x34, 0x12, 9), G(50), Bgra(0x56, 0x35, 0x13, 0)},
        {"halving at 128: 255 over 0", BLIT, 1, DIRECT, 1, 128, NB, -1, 0, 0, Bgra(0, 0, 0, 0x77),
         Bgra(255, 0, 255, 0), Bgra(127, 0, 127, 0)},
        {"halving at 128: 1 over 1 gives 0", BLIT, 1, DIRECT, 1, 128, NB, -1, 0, 0, G(1, 255), G(1), 0},
        {"mode 1 at 128 with bright colour takes the mix", BLIT, 1, DIRECT, 1, 128, 0x808080, -1, 0, 0,
         G(0, 5), G(255), G(64, 5)},
        {"mode 1 p 64: rising floors", BLIT, 1, DIRECT, 1, 64, NB, -1, 0, 0, G(100), G(200), G(125)},
        {"mode 1 p 64: falling floors", BLIT, 1, DIRECT, 1, 64, NB, -1, 0, 0, G(200), G(100), G(175)},
        {"alpha 255, flag off: translucent", BLIT, 1, ALPHA, 1, 200, NB, -1, 255, 0, G(0, 0x10), G(255),
         G(198, 0x10)},
        {"mode 0, alpha, flag off, nothing else: copied as stored", BLIT, 1, ALPHA, 0, 0, NB, -1, 0x80, 0, 0,
         G(255), G(255, 0x80)},
        {"mode 0, alpha 255, flag on: whole copy", BLIT, 1, ALPHA, 0, 0, NB, -1, 255, 1, 0, G(200),
         G(200, 255)},
        {"mode 0, alpha 128, flag on: mix", BLIT, 1, ALPHA, 0, 0, NB, -1, 128, 1, G(0, 3), G(255), G(127, 3)},
        {"mode 0, alpha 0, flag on: skipped", BLIT, 1, ALPHA, 0, 0, NB, -1, 0, 1, G(9, 3), G(255), G(9, 3)},
        {"mode 0, weight 255: 254", BLIT, 1, DIRECT, 0, 0, NB, 255, 0, 0, G(0, 3), G(255), G(254, 3)},
        {"mode 0, weight 0: unchanged", BLIT, 1, DIRECT, 0, 0, NB, 0, 0, 0, G(9, 3), G(255), G(9, 3)},
        {"mode 0, weight and alpha 255, flag off: 253", BLIT, 1, ALPHA, 0, 0, NB, 255, 255, 0, G(0), G(255),
         G(253)},
        {"mode 0 with bright: channels only", BLIT, 1, DIRECT, 0, 0, 0x808080, -1, 0, 0, Bgra(0, 0, 0, 0x44),
         Bgra(0x33, 0x22, 0x11, 0xAA), Bgra(25, 17, 8, 0x44)},
        {"mode 0, bright 0: black, fourth kept", BLIT, 1, DIRECT, 0, 0, 0x000000, -1, 0, 0, G(9, 0x44),
         G(200, 1), G(0, 0x44)},
        {"bright top byte ignored", BLIT, 1, DIRECT, 0, 0, 0x01FFFFFF, -1, 0, 0, 0, G(200, 1), G(200, 1)},
        {"mode 2 at 255: exact saturating bytes", BLIT, 1, DIRECT, 2, 255, NB, -1, 0, 0, G(200, 10),
         G(100, 250), G(255, 255)},
        {"mode 2 at 200: packed add", BLIT, 1, DIRECT, 2, 200, NB, -1, 0, 0, G(100, 0x55), G(100), G(178, 0)},
        {"mode 2 at 200, alpha 0 flag off: adds 0, fourth cleared", BLIT, 1, ALPHA, 2, 200, NB, -1, 0, 0,
         G(128, 255), G(200), G(128, 0)},
        {"mode 3 at 255: exact saturating bytes", BLIT, 1, DIRECT, 3, 255, NB, -1, 0, 0, G(100, 200),
         Bgra(150, 50, 100, 50), Bgra(0, 50, 0, 150)},
        {"mode 3 at 128: packed subtract", BLIT, 1, DIRECT, 3, 128, NB, -1, 0, 0, G(200, 7), G(200),
         Bgra(100, 101, 101, 0)},
        {"mode 4: white darkens by one", BLIT, 1, DIRECT, 4, 0, NB, -1, 0, 0, G(255, 6), G(255), G(254, 6)},
        {"mode 4, alpha 0 flag on: unchanged", BLIT, 1, ALPHA, 4, 0, NB, -1, 0, 1, G(200, 6), G(255),
         G(200, 6)},
        {"mode 4, alpha 0 flag off: black", BLIT, 1, ALPHA, 4, 0, NB, -1, 0, 0, G(200, 6), G(255), G(0, 6)},
        {"mode 4, weight 255: 253", BLIT, 1, DIRECT, 4, 0, NB, 255, 0, 0, G(255), G(255), G(253)},
        {"mode 10: toward the inverse", BLIT, 1, DIRECT, 10, 128, NB, -1, 0, 0, G(100, 9), G(55), G(150, 9)},
        {"mode 10, bright 0: toward black", BLIT, 1, DIRECT, 10, 255, 0x000000, -1, 0, 0, G(100), G(0), G(0)},
        {"mode 11: toward the product", BLIT, 1, DIRECT, 11, 128, NB, -1, 0, 0, G(200, 9), G(100), G(139, 9)},
        {"mode 11, black, weights 255 all: 2", BLIT, 1, ALPHA, 11, 255, NB, 255, 255, 0, G(255), G(0), G(2)},
    };
    // Row count taken from the array size.
    RunTable(cases, sizeof cases / sizeof cases[0]);
}

// 16-bit rows, where Rgb16 takes red, green and blue of 5, 6 and 5 bits (maxima 31, 63, 31).
// 'green carry into red' records that adding 63 to a green of 62 leaves green at 63 and raises red
// to 1.
TEST(SoftPixelRules, OneToOneBlit16) {
    const Case cases[] = {
        {"64-step mix, p 100", BLIT, 0, DIRECT, 1, 100, NB, -1, 0, 0, 0, Rgb16(31, 63, 0), Rgb16(12, 25, 0)},
        {"64-step mix, p 2: unchanged", BLIT, 0, DIRECT, 1, 2, NB, -1, 0, 0, Rgb16(5, 5, 5),
         Rgb16(31, 63, 31), Rgb16(5, 5, 5)},
        {"halving at 128", BLIT, 0, DIRECT, 1, 128, NB, -1, 0, 0, Rgb16(1, 1, 1), Rgb16(31, 63, 31),
         Rgb16(15, 31, 15)},
        {"alpha form: weighted by alpha times parameter", BLIT, 0, ALPHA, 1, 128, NB, -1, 255, 0, 0,
         Rgb16(31, 63, 31), Rgb16(15, 31, 15)},
        {"mode 3 at 0, palette", BLIT, 0, PALETTE, 3, 0, NB, -1, 0, 0, Rgb16(2, 17, 20), Rgb16(9, 9, 9),
         Rgb16(3, 16, 20)},
        {"mode 0, weight 255: 30", BLIT, 0, DIRECT, 0, 0, NB, 255, 0, 0, 0, Rgb16(31, 63, 31),
         Rgb16(30, 62, 30)},
        {"mode 2 at 255: packed add without OR term", BLIT, 0, DIRECT, 2, 255, NB, -1, 0, 0, Rgb16(0, 63, 0),
         0, Rgb16(0, 62, 0)},
        {"mode 2 at 254: packed add keeps the OR term", BLIT, 0, DIRECT, 2, 254, NB, -1, 0, 0,
         Rgb16(0, 63, 0), 0, Rgb16(0, 63, 0)},
        {"mode 2: green carry into red", BLIT, 0, DIRECT, 2, 254, NB, 255, 0, 0, Rgb16(0, 62, 0),
         Rgb16(0, 63, 0), Rgb16(1, 63, 0)},
        {"mode 3 at 255, white from white", BLIT, 0, DIRECT, 3, 255, NB, -1, 0, 0, Rgb16(31, 63, 31),
         Rgb16(31, 63, 31), Rgb16(1, 0, 0)},
        {"mode 4: white on white", BLIT, 0, DIRECT, 4, 0, NB, -1, 0, 0, Rgb16(31, 63, 31), Rgb16(31, 63, 31),
         Rgb16(30, 62, 30)},
        {"mode 4, weight 255", BLIT, 0, DIRECT, 4, 0, NB, 255, 0, 0, Rgb16(31, 63, 31), Rgb16(31, 63, 31),
         Rgb16(29, 61, 29)},
        {"mode 10, signed table", BLIT, 0, DIRECT, 10, 128, NB, -1, 0, 0, Rgb16(10, 0, 0), Rgb16(5, 63, 31),
         Rgb16(18, 0, 0)},
        {"mode 11, signed table", BLIT, 0, DIRECT, 11, 128, NB, -1, 0, 0, Rgb16(20, 0, 0), Rgb16(10, 0, 0),
         Rgb16(13, 0, 0)},
        {"mode 2 alpha form: alpha before bright", BLIT, 0, ALPHA, 2, 255, 0xC8FFFE, -1, 128, 0, 0,
         Rgb16(31, 0, 0), Rgb16(11, 0, 0)},
        {"bright table keeps red 31 under 255", BLIT, 0, DIRECT, 0, 0, 0xFFFFFE, -1, 0, 0, 0, Rgb16(31, 0, 0),
         Rgb16(31, 0, 0)},
    };
    RunTable(cases, sizeof cases / sizeof cases[0]);
}

// FillBox with a solid colour; the weight and trans fields are unused here. 'mode 1 at 1' shows
// that the floors differ by direction. 0 toward 255 moves by 255/256, which floors to 0. 255
// toward 0 moves by -255/256, which floors to -1 and gives 254.
TEST(SoftPixelRules, SolidColourBox) {
    const Case cases[] = {
        {"mode 0 writes the whole colour", BOX, 1, SOLID, 0, 0, NB, -1, 0, 0, G(9, 9), Bgra(1, 2, 3, 4),
         Bgra(1, 2, 3, 4)},
        {"shift rule: 255 under 255 is 254", BOX, 1, SOLID, 0, 0, 0xFFFFFE, -1, 0, 0, 0, G(255, 9),
         Bgra(253, 254, 254, 9)},
        {"shift rule: 255 under 254 is 253", BOX, 1, SOLID, 0, 0, 0xFEFEFE, -1, 0, 0, 0, G(255), G(253)},
        {"16-bit shift rule: red 31 under 255 is 30", BOX, 0, SOLID, 0, 0, 0xFFFFFE, -1, 0, 0, 0,
         Rgb16(31, 0, 0), Rgb16(30, 0, 0)},
        {"mode 1 at 255 writes the fourth byte", BOX, 1, SOLID, 1, 255, NB, -1, 0, 0, G(0, 0x77),
         G(255, 0x11), G(255, 0x11)},
        {"mode 1 at 254 keeps it", BOX, 1, SOLID, 1, 254, NB, -1, 0, 0, G(0, 0x77), G(255, 0x11),
         G(253, 0x77)},
        {"mode 1 at 128: 0 toward 255", BOX, 1, SOLID, 1, 128, NB, -1, 0, 0, G(0), G(255), G(127)},
        {"mode 1 at 1: 0 toward 255 stays", BOX, 1, SOLID, 1, 1, NB, -1, 0, 0, G(0), G(255), G(0)},
        {"mode 1 at 1: 255 toward 0 moves", BOX, 1, SOLID, 1, 1, NB, -1, 0, 0, G(255), G(0), G(254)},
        {"16-bit mode 1 at 128: rising", BOX, 0, SOLID, 1, 128, NB, -1, 0, 0, 0, Rgb16(31, 63, 0),
         Rgb16(15, 31, 0)},
        {"16-bit mode 1 at 128: falling", BOX, 0, SOLID, 1, 128, NB, -1, 0, 0, Rgb16(31, 63, 0), 0,
         Rgb16(16, 32, 0)},
        {"16-bit mode 1 at 254", BOX, 0, SOLID, 1, 254, NB, -1, 0, 0, Rgb16(0, 63, 0), Rgb16(31, 0, 0),
         Rgb16(30, 1, 0)},
        {"mode 2 white on white", BOX, 1, SOLID, 2, 255, NB, -1, 0, 0, G(255), G(255), G(255, 1)},
        {"mode 2 at 1 adds 0 to 254s, fourth cleared", BOX, 1, SOLID, 2, 1, NB, -1, 0, 0, G(77, 9), G(254),
         G(77, 0)},
        {"mode 2 at 0 draws nothing", BOX, 1, SOLID, 2, 0, NB, -1, 0, 0, G(77, 9), G(254), G(77, 9)},
        {"mode 3 white from white", BOX, 1, SOLID, 3, 255, NB, -1, 0, 0, G(255, 255), G(255),
         Bgra(0, 1, 1, 0)},
        {"mode 3 white from 128", BOX, 1, SOLID, 3, 255, NB, -1, 0, 0, G(128, 255), G(255), 0},
        {"16-bit mode 3 white from white", BOX, 0, SOLID, 3, 255, NB, -1, 0, 0, Rgb16(31, 63, 31),
         Rgb16(31, 63, 31), Rgb16(1, 0, 0)},
        {"16-bit mode 3 white from half", BOX, 0, SOLID, 3, 255, NB, -1, 0, 0, Rgb16(16, 32, 16),
         Rgb16(31, 63, 31), 0},
        {"mode 3 at 0 draws nothing", BOX, 1, SOLID, 3, 0, NB, -1, 0, 0, G(77, 9), G(254), G(77, 9)},
        {"mode 4 under bright 128", BOX, 1, SOLID, 4, 0, 0x808080, -1, 0, 0, G(255, 3), G(255), G(126, 3)},
        {"mode 10 black at 255 over black", BOX, 1, SOLID, 10, 255, NB, -1, 0, 0, G(0, 3), G(0), G(254, 3)},
        {"16-bit mode 10 black at 255", BOX, 0, SOLID, 10, 255, NB, -1, 0, 0, 0, 0, 0xFFFF},
        {"mode 10 white at 255", BOX, 1, SOLID, 10, 255, NB, -1, 0, 0, G(200), G(255), G(0)},
        {"mode 11 white at 255", BOX, 1, SOLID, 11, 255, NB, -1, 0, 0, G(255), G(255), G(254)},
        {"mode 11 at 0 leaves the pixel", BOX, 1, SOLID, 11, 0, NB, -1, 0, 0, G(255), G(0), G(255)},
    };
    RunTable(cases, sizeof cases / sizeof cases[0]);
}

// The packed kernels alone, against the per-channel outcomes.
TEST(SoftPixelRules, PackedKernels) {
    // Kernel under test, then destination, source and the expected packed result; each kernel is
    // called as fn(dest, src).
    struct K {
        uint32_t (*fn)(uint32_t, uint32_t);
        uint32_t d, s, expect;
    } cases[] = {
        {Soft_PackedAdd32, G(128, 255), 0, G(128, 0)},
        {Soft_PackedAdd32, G(255), G(255), G(255, 1)},
        {Soft_PackedAdd32, G(100), G(100), G(200)},
        {Soft_PackedAdd32, G(101), G(101), Bgra(202, 201, 201, 0)},
        {Soft_PackedAdd32, Bgra(200, 0, 0, 0), Bgra(100, 0, 0, 0), Bgra(255, 1, 0, 0)},
        {Soft_PackedAdd32, Bgra(0, 200, 0, 0), Bgra(0, 100, 0, 0), Bgra(0, 255, 1, 0)},
        {Soft_PackedAdd32, Bgra(0, 0, 200, 77), Bgra(0, 0, 100, 0), Bgra(0, 0, 255, 1)},
        {Soft_PackedAdd32, Bgra(0, 0, 127, 0), Bgra(0, 0, 128, 0), Bgra(0, 0, 255, 0)},
        {Soft_PackedAdd16, Rgb16(31, 63, 31), 0, Rgb16(31, 63, 31)},
        {Soft_PackedAdd16, Rgb16(0, 62, 0), Rgb16(0, 2, 0), Rgb16(1, 62, 0)},
        {Soft_PackedAdd16, Rgb16(0, 62, 0), Rgb16(0, 3, 0), Rgb16(1, 63, 0)},
        {Soft_PackedAdd16, Rgb16(0, 40, 0), Rgb16(0, 40, 0), Rgb16(1, 62, 0)},
        {Soft_PackedAdd16, Rgb16(11, 21, 11), Rgb16(11, 21, 11), Rgb16(21, 41, 22)},
        {Soft_PackedAdd16, Rgb16(0, 0, 20), Rgb16(0, 0, 20), Rgb16(0, 1, 31)},
        {Soft_PackedSub32, G(128, 255), 0, Bgra(128, 129, 129, 0)},
        {Soft_PackedSub32, G(255), G(255), Bgra(0, 1, 1, 0)},
        {Soft_PackedSub32, G(254), G(255), Bgra(0, 0, 1, 0)},
        {Soft_PackedSub32, G(200), G(100), Bgra(100, 101, 101, 0)},
        {Soft_PackedSub16, Rgb16(31, 63, 31), 0, Rgb16(31, 62, 31)},
        {Soft_PackedSub16, Rgb16(16, 32, 16), 0, Rgb16(17, 32, 16)},
        {Soft_PackedSub16, Rgb16(20, 40, 20), Rgb16(10, 20, 10), Rgb16(11, 20, 10)},
    };
    // Each kernel is called directly, with no drawing state. Rows fix carries and per-byte
    // differences. For example, G(101) plus G(101) gives 202 in blue but 201 in green and red.
    // Adding 200 and 100 in blue gives 255 there and raises green to 1.
    for (const K &k : cases)
        EXPECT_EQ(k.fn(k.d, k.s), k.expect) << std::hex << k.d << " " << k.s;
}

// The same pixel through the scaled blit, the quadrilateral (triangles) and
// the rotated blit, where these routines part from the 1:1 blit and from each other.
TEST(SoftPixelRules, RoutinesThatDiffer) {
    // Rows for the scaled, quad and rotated routes, with BLIT rows for contrast. The same settings
    // give different pixels per route. For example, mode 0 at alpha 255 with the flag off copies
    // 255 in the blit but gives 254 in the other three.
    const Case cases[] = {
        {"blit: alpha 255 flag off copies as stored", BLIT, 1, ALPHA, 0, 0, NB, -1, 255, 0, G(0, 9), G(255),
         G(255, 255)},
        {"scaled: alpha 255 flag off mixes", SCALED, 1, ALPHA, 0, 0, NB, -1, 255, 0, G(0, 9), G(255),
         G(254, 9)},
        {"quad: alpha 255 flag off mixes", TRI, 1, ALPHA, 0, 0, NB, -1, 255, 0, G(0, 9), G(255), G(254, 9)},
        {"rotated: alpha 255 flag off mixes", ROT, 1, ALPHA, 0, 0, NB, -1, 255, 0, G(0, 9), G(255),
         G(254, 9)},
        {"scaled: mode 4 alpha 0 flag on skips", SCALED, 1, ALPHA, 4, 0, NB, -1, 0, 1, G(200, 6), G(255),
         G(200, 6)},
        {"quad: mode 4 alpha 0 flag on writes black", TRI, 1, ALPHA, 4, 0, NB, -1, 0, 1, G(200, 6), G(255),
         G(0, 6)},
        {"rotated: mode 4 alpha 0 flag on writes black", ROT, 1, ALPHA, 4, 0, NB, -1, 0, 1, G(200, 6), G(255),
         G(0, 6)},
        {"quad: mode 10 alpha 0 flag on unchanged", TRI, 1, ALPHA, 10, 255, NB, -1, 0, 1, G(200, 6), G(0),
         G(200, 6)},
        {"scaled: mode 3 at 255 exact bytes", SCALED, 1, DIRECT, 3, 255, NB, -1, 0, 0, G(255, 255), G(255, 0),
         Bgra(0, 0, 0, 255)},
        {"scaled: exact bytes need the processor flag", SCALED, 1, DIRECT, 3, 255, NB, -1, 0, 0, G(255, 255),
         G(255, 0), Bgra(0, 1, 1, 0)},
        {"quad: mode 3 at 255 packed", TRI, 1, DIRECT, 3, 255, NB, -1, 0, 0, G(255, 255), G(255, 0),
         Bgra(0, 1, 1, 0)},
        {"scaled: mode 1 at 128 mixes (no halving)", SCALED, 1, DIRECT, 1, 128, NB, -1, 0, 0, G(1, 255), G(1),
         G(1, 255)},
        {"scaled: 16-bit mode 1 signed table (no 64-step mix)", SCALED, 0, DIRECT, 1, 100, NB, -1, 0, 0, 0,
         Rgb16(31, 63, 0), Rgb16(12, 24, 0)},
        {"scaled: mode 3 at 0 with a palette rewrites", SCALED, 1, PALETTE, 3, 0, NB, -1, 0, 0,
         Bgra(0x56, 0x34, 0x12, 9), G(50), Bgra(0x56, 0x35, 0x13, 0)},
        {"scaled: mode 1 alpha 255 flag on", SCALED, 1, ALPHA, 1, 254, NB, -1, 255, 1, G(0), G(255), G(253)},
        {"scaled: mode 1 alpha 255 flag off", SCALED, 1, ALPHA, 1, 254, NB, -1, 255, 0, G(0), G(255), G(252)},
        {"scaled: 16-bit mode 1 alpha 255 flag on", SCALED, 0, ALPHA, 1, 1, NB, -1, 255, 1, Rgb16(1, 0, 0), 0,
         Rgb16(1, 0, 0)},
        {"scaled: 16-bit mode 1 alpha 255 flag off", SCALED, 0, ALPHA, 1, 1, NB, -1, 255, 0, Rgb16(1, 0, 0),
         0, 0},
        {"scaled: mode 1 weight 255 alpha 254", SCALED, 1, ALPHA, 1, 254, NB, 255, 254, 0, G(0), G(255),
         G(250)},
        {"scaled: mode 10 alpha 255 flag on", SCALED, 1, ALPHA, 10, 255, NB, -1, 255, 1, G(0), G(0), G(254)},
        {"scaled: mode 10 alpha 255 flag off", SCALED, 1, ALPHA, 10, 255, NB, -1, 255, 0, G(0), G(0), G(253)},
        {"scaled: mode 11 alpha 255 flag on", SCALED, 1, ALPHA, 11, 210, NB, -1, 255, 1, G(11), G(0), G(1)},
        {"scaled: mode 11 alpha 255 flag off", SCALED, 1, ALPHA, 11, 210, NB, -1, 255, 0, G(11), G(0), G(2)},
        {"scaled: 16-bit mode 11 keeps finer green", SCALED, 0, ALPHA, 11, 255, NB, -1, 200, 0,
         Rgb16(0, 50, 0), Rgb16(0, 33, 0), Rgb16(0, 31, 0)},
        {"quad: 16-bit mode 11 keeps finer green", TRI, 0, ALPHA, 11, 255, NB, -1, 200, 0, Rgb16(0, 50, 0),
         Rgb16(0, 33, 0), Rgb16(0, 31, 0)},
        {"scaled: finer green only without bright", SCALED, 0, ALPHA, 11, 255, 0xFFFFFE, -1, 200, 0,
         Rgb16(0, 50, 0), Rgb16(0, 33, 0), Rgb16(0, 30, 0)},
        {"blit: no finer green", BLIT, 0, ALPHA, 11, 255, NB, -1, 200, 0, Rgb16(0, 50, 0), Rgb16(0, 33, 0),
         Rgb16(0, 30, 0)},
        {"scaled: 16-bit mode 3 alpha before bright", SCALED, 0, ALPHA, 3, 255, 0xC8FFFE, -1, 128, 0,
         Rgb16(31, 0, 0), Rgb16(31, 0, 0), Rgb16(21, 0, 0)},
        {"scaled: mode 10 image bright after inversion", SCALED, 1, DIRECT, 10, 255, 0x808080, -1, 0, 0, G(0),
         G(0), G(127)},
        {"quad: 16-bit palette, signed table", TRI, 0, PALETTE, 1, 128, NB, -1, 0, 0, 0, Rgb16(31, 63, 0),
         Rgb16(15, 31, 0)},
        {"rotated: palette, mode 2 with weight 255", ROT, 1, PALETTE, 2, 255, NB, 255, 0, 0, G(0, 9), G(255),
         G(253, 0)},
        {"scaled: 16-bit palette, mode 4", SCALED, 0, PALETTE, 4, 0, NB, -1, 0, 0, Rgb16(31, 63, 31),
         Rgb16(31, 63, 31), Rgb16(30, 62, 30)},
        {"rotated: bright 128 then mode 1 at 128", ROT, 1, DIRECT, 1, 128, 0x808080, -1, 0, 0, G(0), G(255),
         G(64)},
    };
    for (const Case &c : cases) {
        // MmxFlag is cleared only for the row whose description mentions the processor flag. With
        // it cleared, the scaled mode 3 draw gives Bgra(0, 1, 1, 0), the packed rule's result,
        // instead of the exact bytes the row before it expects.
        SOFT.MmxFlag = std::string(c.what).find("processor flag") == std::string::npos;
        uint32_t got = DrawOne(c);
        EXPECT_EQ(got, c.expect) << c.what << std::hex << ": got 0x" << got << ", expected 0x" << c.expect;
    }
    // Left at 1 after the loop, the value every other row ran with.
    SOFT.MmxFlag = 1;
}

// The two-lane mix used by the 32-bit rules gives the per-channel floor of
// every weight and shift it is used with, on random pixels.
TEST(SoftPixelRules, PackedMixMatchesTheChannelMix) {
    // Fixed seed for the linear congruential generator below, so the 200000 cases are the same on
    // every run.
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const struct {
        int shift;
        uint32_t maxWeight;
    } forms[] = {{8, 255}, {16, 255 * 255}, {24, 255 * 255 * 255}};
    for (int i = 0; i < 200000; i++) {
        // The three forms are used in turn.
        const auto &f = forms[i % 3];
        uint32_t d = next(), x = next(), w = next() % (f.maxWeight + 1);
        // Every seventh case uses the largest weight, which random draws would rarely hit.
        if (i % 7 == 0) w = f.maxWeight;
        // The packed result must match Soft_Mix on each of the three low bytes.
        uint32_t got = Soft_MixPacked32(d, x, w, f.shift);
        for (int k = 0; k < 24; k += 8) {
            int expect = Soft_Mix((d >> k) & 0xFF, (x >> k) & 0xFF, w, f.shift);
            ASSERT_EQ((int)((got >> k) & 0xFF), expect) << std::hex << d << " " << x << " " << w;
        }
        // The fourth byte must come from d unchanged.
        ASSERT_EQ(got >> 24, d >> 24);
    }
}

} // namespace pixel_rules_test
