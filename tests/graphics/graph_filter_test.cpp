// Graph filters and blends through the public calls, on whichever path the
// suite runs: pixels go in through a picture made in code and come back out
// of a drawable graph with an alpha channel, read as the draw screen.
#include "graphics_fixture.h"

#include "filter/filter_shader_plan.h"
#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "filter/graph_filter.h"
#include "gpu/d3d9_hooks.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 0xAARRGGBB pixels, row by row.
using Pixels = std::vector<uint32_t>;

// Pictures of every value, one after the other from one seed (a linear
// congruential sequence): alike from run to run.
void FillWithNoise(std::initializer_list<Pixels *> pictures, uint32_t seed) {
    // Each picture continues the sequence where the previous one stopped, so two pictures filled
    // from one seed differ from each other. Every pixel takes the whole 32-bit state, alpha
    // included.
    for (Pixels *p : pictures)
        for (uint32_t &v : *p) {
            // The arithmetic is unsigned, so the step wraps modulo 2^32 and the same seed always
            // yields the same pixels.
            seed = seed * 1664525u + 1013904223u;
            v = seed;
        }
}

// Builds a picture graph from packed ARGB pixels and returns its handle, or -1 if the base image
// cannot be made. The vector must hold at least width * height pixels.
int GraphOf(int width, int height, const Pixels &pixels) {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
    // Rows are copied one at a time because the base image's Pitch may be wider than width * 4
    // bytes.
    for (int y = 0; y < height; y++)
        std::memcpy((uint8_t *)image.GraphData + (size_t)y * image.Pitch, &pixels[(size_t)y * width],
                    (size_t)width * 4);
    int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    // The base image is released once the graph is made; callers only ever use the returned
    // handle.
    ReleaseBaseImage(&image);
    return graph;
}

// A destination of one value. On the software renderer a graph with alpha
// cannot be drawn into, so destinations are pictures too.
int TargetOf(int width, int height, uint32_t argb) {
    // Builds a width * height vector of the one colour and makes a picture of it.
    return GraphOf(width, height, std::vector<uint32_t>((size_t)width * height, argb));
}

// A drawable graph is read as the draw screen; any other (pictures, and on
// the software renderer graphs with alpha) through the engine's lock.
Pixels Read(int graph) {
    // Width and height start at 0, so if GetGraphSize fails the result is an empty vector rather
    // than garbage.
    int width = 0, height = 0;
    GetGraphSize(graph, &width, &height);
    Pixels out((size_t)width * height);
    // A return of 0 means the graph took the draw target. Its pixels are then read back with a
    // pitch of width * 4, which matches the rows of the vector.
    if (SetDrawScreen(graph) == 0) {
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, width, height, out.data(), width * 4), 0);
        // Restores the back buffer as draw target, so that later draws in a test do not land in
        // the graph just read.
        SetDrawScreen(DX_SCREEN_BACK);
        return out;
    }
    // This is the fallback for graphs that cannot be drawn into. The whole graph is locked, and
    // then blitted into a base image whose GraphData is the output vector, so the blit writes
    // straight into out.
    RECT all{0, 0, width, height};
    BASEIMAGE locked{}, image{};
    // ARGB8 colour data makes the blit convert whatever format the lock hands back into the
    // 0xAARRGGBB layout of Pixels.
    CreateARGB8ColorData(&image.ColorData);
    image.Width = width, image.Height = height, image.Pitch = width * 4, image.GraphData = out.data();
    // The lock must be paired with Graphics_Screen_UnlockDrawScreen below, even when the blit
    // fails.
    EXPECT_EQ(Graphics_Screen_LockDrawScreen(&all, &locked, graph, 0, 1, 0), 0);
    EXPECT_EQ(BltBaseImage(0, 0, width, height, 0, 0, &locked, &image), 0);
    Graphics_Screen_UnlockDrawScreen();
    return out;
}

std::string Hex(uint32_t v) {
    // Sixteen bytes hold the eight digits and the terminator. Comparing these strings makes a
    // failed check print both pixels as readable ARGB.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

uint32_t Argb(int a, int r, int g, int b) {
    // Each part is expected in 0..255. For example, Argb(255, 1, 2, 3) gives 0xFF010203.
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

} // namespace

// The shader passes the device's filter path has drawn, or -1 on a renderer
// without one (the software renderer, Direct3D 9 without shaders).
int ShaderPasses() {
    // Comparing this count before and after a call shows whether that call drew through the shader
    // path. Kind 2 reads the Direct3D 11 counter, and kind 1 reads the Direct3D 9 counter only
    // while the device uses shaders.
    if (GraphicsApiKind == 2) return GraphFilter_D3D11_PassCount();
    if (GraphicsApiKind == 1 && GRAPHICS.UseShaders) return GraphFilter_D3D9_PassCount();
    return -1;
}

// The suite tests the filter shaders wherever the device has them, also on
// an adapter that rasterizes on the processor, where requests otherwise run
// on the processor (FiltersFollowTheAdapter sees to that choice).
class GraphFilterTest : public GraphicsTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and only then is the shader flag forced on, so the
        // fixture's setup cannot overwrite the flag.
        GraphicsTest::SetUp();
        GRAPH_FILTER_DEVICE_SHADERS = 1;
    }
    void TearDown() override {
        // The flag goes back to 0 so the next fixture starts from the adapter's own choice.
        // InitGraph then runs on the graphs this test made.
        GRAPH_FILTER_DEVICE_SHADERS = 0;
        InitGraph();
    }
};

// One pixel through one filter; the expected values are the fixed-point
// results worked out by hand from the filter rules.
TEST_F(GraphFilterTest, PixelRulesOfEveryColourFilter) {
    // Types with fewer parameters leave the rest of args as zeros. All five are passed on every
    // call anyway.
    struct Case {
        const char *name;
        int type;
        std::array<int, 5> args;
        uint32_t in, out;
    };
    // The colours are the values GetColor gives; the two-colour filter takes them through its int
    // arguments.
    const unsigned red = GetColor(255, 0, 0), blue = GetColor(0, 0, 255);
    // Worked cases: invert turns 10, 20, 30 into 245, 235, 225 and keeps alpha 40. Mono of white
    // gives 254, not 255, because the fixed point loses one unit. Grey 128 at two-colour threshold
    // 128 counts as low and becomes red with alpha 10, and threshold 255 makes even white low. A
    // level whose output minimum 100 is above its maximum 50 gives 50 for every input.
    const Case cases[] = {
        {"mono grey of white", FILTER_MONO, {0, 0}, Argb(255, 255, 255, 255), Argb(255, 254, 254, 254)},
        {"mono keeps alpha, red", FILTER_MONO, {0, 0}, Argb(77, 255, 0, 0), Argb(77, 76, 76, 76)},
        {"mono green", FILTER_MONO, {0, 0}, Argb(255, 0, 255, 0), Argb(255, 149, 149, 149)},
        {"mono Cb 255 black", FILTER_MONO, {255, 0}, Argb(255, 0, 0, 0), Argb(255, 0, 43, 225)},
        {"mono Cb 255 white", FILTER_MONO, {255, 0}, Argb(255, 255, 255, 255), Argb(255, 254, 255, 255)},
        {"mono Cr 255 white", FILTER_MONO, {0, 255}, Argb(255, 255, 255, 255), Argb(255, 255, 163, 254)},
        {"mono Cr 999 clamps", FILTER_MONO, {0, 999}, Argb(255, 0, 0, 0), Argb(255, 178, 0, 0)},
        {"invert", FILTER_INVERT, {}, Argb(40, 10, 20, 30), Argb(40, 245, 235, 225)},
        {"level identity 127",
         FILTER_LEVEL,
         {0, 255, 100, 0, 255},
         Argb(9, 127, 128, 255),
         Argb(9, 126, 127, 254)},
        {"level range", FILTER_LEVEL, {50, 200, 100, 0, 255}, Argb(255, 51, 52, 125), Argb(255, 0, 2, 127)},
        {"level range top",
         FILTER_LEVEL,
         {50, 200, 100, 0, 255},
         Argb(255, 199, 200, 255),
         Argb(255, 253, 254, 254)},
        {"level gamma 2",
         FILTER_LEVEL,
         {0, 255, 200, 0, 255},
         Argb(255, 1, 64, 128),
         Argb(255, 14, 126, 179)},
        {"level gamma 0", FILTER_LEVEL, {0, 255, 0, 0, 255}, Argb(255, 253, 254, 255), Argb(255, 0, 4, 254)},
        {"level out min above max",
         FILTER_LEVEL,
         {0, 255, 100, 100, 50},
         Argb(255, 0, 128, 255),
         Argb(255, 50, 50, 50)},
        {"level empty range is a step",
         FILTER_LEVEL,
         {100, 100, 100, 0, 255},
         Argb(255, 99, 100, 101),
         Argb(255, 0, 254, 254)},
        {"two colour grey below 128",
         FILTER_TWO_COLOR,
         {128, (int)red, 10, (int)blue, 300},
         Argb(255, 128, 128, 128),
         Argb(10, 255, 0, 0)},
        {"two colour white above",
         FILTER_TWO_COLOR,
         {128, (int)red, 10, (int)blue, 300},
         Argb(255, 255, 255, 255),
         Argb(255, 0, 0, 255)},
        {"two colour 255 all low",
         FILTER_TWO_COLOR,
         {255, (int)red, 10, (int)blue, 300},
         Argb(255, 255, 255, 255),
         Argb(10, 255, 0, 0)},
        {"hsb near identity", FILTER_HSB, {0, 0, 0, 0}, Argb(33, 200, 100, 50), Argb(33, 198, 99, 49)},
        {"hsb turn 120", FILTER_HSB, {0, 120, 0, 0}, Argb(255, 200, 100, 50), Argb(255, 49, 198, 99)},
        {"hsb turn 200 is 180 red", FILTER_HSB, {0, 200, 0, 0}, Argb(255, 255, 0, 0), Argb(255, 0, 253, 253)},
        {"hsb set 240", FILTER_HSB, {1, 240, 0, 0}, Argb(255, 200, 100, 50), Argb(255, 49, 49, 198)},
        {"hsb set 360 is 0", FILTER_HSB, {1, 360, 0, 0}, Argb(255, 0, 0, 255), Argb(255, 253, 0, 0)},
        {"hsb grey keeps", FILTER_HSB, {0, 120, 0, 0}, Argb(255, 128, 128, 128), Argb(255, 128, 128, 128)},
        {"hsb desaturate", FILTER_HSB, {0, 0, -255, 0}, Argb(255, 200, 100, 50), Argb(255, 125, 125, 125)},
        {"hsb saturate", FILTER_HSB, {0, 0, 255, 0}, Argb(255, 200, 100, 50), Argb(255, 249, 83, 0)},
        {"hsb bright 128", FILTER_HSB, {0, 0, 0, 128}, Argb(255, 255, 0, 0), Argb(255, 253, 126, 126)},
        {"hsb bright 999 is 255", FILTER_HSB, {0, 0, 0, 999}, Argb(255, 0, 0, 0), Argb(255, 254, 254, 254)},
        {"brightness scale identity",
         FILTER_BRIGHTNESS_SCALE,
         {0, 255},
         Argb(7, 255, 0, 0),
         Argb(7, 253, 0, 0)},
        {"brightness scale shared max",
         FILTER_BRIGHTNESS_SCALE,
         {0, 200},
         Argb(255, 202, 202, 0),
         Argb(255, 255, 255, 0)},
        {"brightness scale equal bounds",
         FILTER_BRIGHTNESS_SCALE,
         {100, 100},
         Argb(255, 100, 100, 100),
         Argb(255, 0, 0, 0)},
        {"brightness scale inverted",
         FILTER_BRIGHTNESS_SCALE,
         {300, -5},
         Argb(255, 255, 255, 255),
         Argb(255, 0, 0, 0)},
        {"premultiply opaque",
         FILTER_PREMULTIPLIED_ALPHA,
         {},
         Argb(255, 255, 128, 0),
         Argb(255, 254, 127, 0)},
        {"premultiply half", FILTER_PREMULTIPLIED_ALPHA, {}, Argb(128, 255, 0, 0), Argb(128, 127, 0, 0)},
        {"interpolate alpha 0", FILTER_INTERPOLATED_ALPHA, {}, Argb(0, 200, 100, 50), Argb(0, 0, 0, 0)},
        {"interpolate half", FILTER_INTERPOLATED_ALPHA, {}, Argb(128, 64, 255, 0), Argb(128, 127, 255, 0)},
        {"interpolate alpha 1", FILTER_INTERPOLATED_ALPHA, {}, Argb(1, 1, 0, 3), Argb(1, 255, 0, 255)},
    };
    // Each case gets a fresh 1 by 1 source and destination, so no case reads what an earlier one
    // wrote.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int source = GraphOf(1, 1, {c.in});
        int dest = TargetOf(1, 1, 0);
        // Failing to make a graph ends the whole test here, instead of filtering an invalid
        // handle.
        ASSERT_GE(source, 0);
        ASSERT_GE(dest, 0);
        // The type and all five arguments are passed positionally from the case, and the call must
        // return 0.
        ASSERT_EQ(ApplyGraphFilterToDest(source, dest, c.type, c.args[0], c.args[1], c.args[2], c.args[3],
                                         c.args[4]),
                  0);
        // Only the single destination pixel is read; it must equal the hand-worked value.
        EXPECT_EQ(Hex(Read(dest)[0]), Hex(c.out));
        // Both graphs are deleted each round, so the loop does not pile up graphs.
        DeleteGraph(source);
        DeleteGraph(dest);
    }
}

// The bright clip keeps the destination's own pixel where it neither copies
// nor fills.
TEST_F(GraphFilterTest, BrightClipFillsOrKeepsTheDestination) {
    // compare picks less or greater, threshold is the brightness bound, and fill is the flag that
    // chooses filling over keeping.
    struct Case {
        const char *name;
        int compare, threshold, fill;
        uint32_t in, out;
    };
    // kept is the destination's starting colour. An output of kept means the filter left that
    // pixel alone, which is told apart from a copy of the source.
    const uint32_t kept = Argb(255, 1, 2, 3), grey = Argb(200, 128, 128, 128),
                   white = Argb(255, 255, 255, 255);
    // The expected fill is the GetColor(0, 255, 0) and alpha 99 that the call passes as its last
    // two arguments.
    const uint32_t fill = Argb(99, 0, 255, 0);
    // Traced cases: grey 128 under "less" at threshold 128 is filled, so equality falls on the
    // compared side. White under "greater" at 255 is copied, because 255 is not greater than 255.
    // Fill flag 2 fills just as 1 does. With flag 0 the compared pixels keep the destination's own
    // colour, and the others are still copied from the source.
    const Case cases[] = {
        {"less fills grey at 128", FILTER_COMPARE_LESS, 128, 1, grey, fill},
        {"less fills white at 255", FILTER_COMPARE_LESS, 255, 1, white, fill},
        {"greater copies white at 255", FILTER_COMPARE_GREATER, 255, 1, white, white},
        {"greater fills white at 0", FILTER_COMPARE_GREATER, 0, 1, white, fill},
        {"less without fill keeps", FILTER_COMPARE_LESS, 128, 0, grey, kept},
        {"fill flag 2 fills", FILTER_COMPARE_LESS, 128, 2, grey, fill},
        {"greater without fill copies below", FILTER_COMPARE_GREATER, 200, 0, grey, grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int source = GraphOf(1, 1, {c.in});
        int dest = TargetOf(1, 1, kept);
        // The arguments are the comparison, the threshold, the fill flag, and then the fill colour
        // and fill alpha.
        ASSERT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_BRIGHT_CLIP, c.compare, c.threshold, c.fill,
                                         GetColor(0, 255, 0), 99),
                  0);
        EXPECT_EQ(Hex(Read(dest)[0]), Hex(c.out));
        DeleteGraph(source);
        DeleteGraph(dest);
    }
}

// One source pixel and one blend pixel go through each blend type. Ratio 255 applies the blend
// fully, 128 about halfway (0 under 255 gives 127), and 0 returns the source pixel.
TEST_F(GraphFilterTest, BlendRulesOfEveryType) {
    struct Case {
        const char *name;
        int type, ratio;
        uint32_t source, blend, out;
    };
    // Builds a grey of equal red, green and blue with the given alpha.
    auto grey = [](int a, int v) { return Argb(a, v, v, v); };
    // Traced cases: a blend pixel of alpha 0 leaves the source as it is. Difference of 100 and 200
    // clamps to 0. Two alphas of 128 under the alpha-channel mixes combine to 192, and two clear
    // pixels give all zero, colour included. The alpha-only type scales alpha 200 by 128/255 to
    // 100 and keeps the source colour, and its premultiplied form also halves the colour, 100 to
    // 50.
    const Case cases[] = {
        {"normal white over black", BLENDFILTER_NORMAL, 255, grey(255, 0), grey(255, 255), grey(255, 254)},
        {"normal ratio 128", BLENDFILTER_NORMAL, 128, grey(255, 0), grey(255, 255), grey(255, 127)},
        {"normal blend alpha 0", BLENDFILTER_NORMAL, 255, grey(70, 9), grey(0, 255), grey(70, 9)},
        {"normal ratio 0", BLENDFILTER_NORMAL, 0, grey(255, 9), grey(255, 255), grey(255, 9)},
        {"multiple", BLENDFILTER_MULTIPLE, 255, grey(255, 255), grey(255, 255), grey(255, 254)},
        {"difference clamps", BLENDFILTER_DIFFERENCE, 255, grey(255, 100), grey(255, 200), grey(255, 0)},
        {"add", BLENDFILTER_ADD, 255, grey(255, 100), grey(255, 200), grey(255, 254)},
        {"screen black", BLENDFILTER_SCREEN, 255, grey(255, 0), grey(255, 0), grey(255, 0)},
        {"overlay", BLENDFILTER_OVERLAY, 255, grey(255, 64), grey(255, 200), grey(255, 99)},
        {"dodge", BLENDFILTER_DODGE, 255, grey(255, 0), grey(255, 255), grey(255, 254)},
        {"burn 254", BLENDFILTER_BURN, 255, grey(255, 254), grey(255, 254), grey(255, 254)},
        {"burn to 0", BLENDFILTER_BURN, 255, grey(255, 200), grey(255, 0), grey(255, 0)},
        {"darken", BLENDFILTER_DARKEN, 255, Argb(255, 10, 200, 30), Argb(255, 20, 100, 30),
         Argb(255, 10, 100, 30)},
        {"lighten", BLENDFILTER_LIGHTEN, 255, Argb(255, 10, 200, 30), Argb(255, 20, 100, 30),
         Argb(255, 19, 200, 30)},
        {"soft light", BLENDFILTER_SOFT_LIGHT, 255, grey(255, 128), Argb(255, 0, 64, 127),
         Argb(255, 64, 90, 127)},
        {"soft light bright", BLENDFILTER_SOFT_LIGHT, 255, grey(255, 128), Argb(255, 128, 255, 128),
         Argb(255, 128, 179, 128)},
        {"hard light", BLENDFILTER_HARD_LIGHT, 255, grey(255, 64), grey(255, 200), grey(255, 172)},
        {"exclusion", BLENDFILTER_EXCLUSION, 255, grey(255, 255), grey(255, 255), grey(255, 1)},
        {"normal alphach clear under white", BLENDFILTER_NORMAL_ALPHACH, 255, grey(0, 0), grey(255, 255),
         grey(255, 255)},
        {"normal alphach halves", BLENDFILTER_NORMAL_ALPHACH, 255, grey(128, 0), grey(128, 255),
         grey(192, 170)},
        {"normal alphach both clear", BLENDFILTER_NORMAL_ALPHACH, 255, grey(0, 50), grey(0, 60), 0},
        {"add alphach opaque", BLENDFILTER_ADD_ALPHACH, 255, grey(255, 100), grey(255, 200), grey(255, 255)},
        {"add alphach halves", BLENDFILTER_ADD_ALPHACH, 255, grey(128, 100), grey(128, 200), grey(192, 200)},
        {"alpha only", BLENDFILTER_MULTIPLE_A_ONLY, 255, Argb(200, 1, 2, 3), grey(128, 9),
         Argb(100, 1, 2, 3)},
        {"alpha only clear blend", BLENDFILTER_MULTIPLE_A_ONLY, 255, Argb(255, 1, 2, 3), grey(0, 9),
         Argb(0, 1, 2, 3)},
        {"premultiplied alpha only", BLENDFILTER_PMA_MULTIPLE_A_ONLY, 255, grey(200, 100), grey(128, 9),
         grey(100, 50)},
        {"premultiplied ratio 0", BLENDFILTER_PMA_MULTIPLE_A_ONLY, 0, grey(3, 1), grey(128, 9), grey(3, 0)},
    };
    // Each case makes its own source, blend graph and destination, so cases stay independent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int source = GraphOf(1, 1, {c.source}), blend = GraphOf(1, 1, {c.blend});
        int dest = TargetOf(1, 1, 0);
        // The argument order is source, blend graph, destination, ratio, type.
        ASSERT_EQ(ApplyGraphBlend(source, blend, dest, c.ratio, c.type), 0);
        EXPECT_EQ(Hex(Read(dest)[0]), Hex(c.out));
        DeleteGraph(source);
        DeleteGraph(blend);
        DeleteGraph(dest);
    }
}

// Selection codes 0 to 3 name the source's red, green, blue and alpha, and 4 to 7 name the blend
// graph's. For example, {7, 3, 4, 0} takes blend alpha 40, source alpha 4, blend red 10 and source
// red 1, which gives Argb(1, 40, 4, 10).
TEST_F(GraphFilterTest, ChannelSelectMixCopiesTheNamedChannels) {
    // Every channel of both pixels holds a different value, so each output byte shows exactly
    // which channel it came from.
    int source = GraphOf(1, 1, {Argb(4, 1, 2, 3)}), blend = GraphOf(1, 1, {Argb(40, 10, 20, 30)});
    int dest = TargetOf(1, 1, 0);
    const struct {
        std::array<int, 4> select;
        uint32_t out;
    } cases[] = {
        {{0, 1, 2, 3}, Argb(4, 1, 2, 3)},
        {{4, 5, 6, 7}, Argb(40, 10, 20, 30)},
        {{2, 1, 0, 3}, Argb(4, 3, 2, 1)},
        {{7, 3, 4, 0}, Argb(1, 40, 4, 10)},
    };
    // One 1 by 1 destination is reused, since each case overwrites its only pixel.
    for (const auto &c : cases) {
        ASSERT_EQ(ApplyGraphBlend(source, blend, dest, 0, BLENDFILTER_RGBA_SELECT_MIX, c.select[0],
                                  c.select[1], c.select[2], c.select[3]),
                  0);
        EXPECT_EQ(Hex(Read(dest)[0]), Hex(c.out));
    }
    // Codes 8 and -1 lie outside 0..7, so the request is refused with -1.
    EXPECT_EQ(ApplyGraphBlend(source, blend, dest, 0, BLENDFILTER_RGBA_SELECT_MIX, 0, 1, 8, 3), -1);
    EXPECT_EQ(ApplyGraphBlend(source, blend, dest, 0, BLENDFILTER_RGBA_SELECT_MIX, -1, 1, 2, 3), -1);
}

// Refused requests return -1 and leave the destination as it was; requests
// that clipping empties return 0 and change nothing.
TEST_F(GraphFilterTest, RefusalsAndEmptyClipsLeaveTheDestination) {
    const uint32_t before = Argb(255, 7, 7, 7);
    // small is 2 by 2, smaller than the 4 by 4 destination; that makes it a blend graph of the
    // wrong size.
    int source = GraphOf(4, 4, Pixels(16, Argb(255, 100, 100, 100)));
    int small = GraphOf(2, 2, Pixels(4, 0));
    int dest = TargetOf(4, 4, before);
    // The handle is made and deleted at once, so it names no live graph.
    int gone = GraphOf(1, 1, {0});
    DeleteGraph(gone);
    const struct {
        const char *name;
        int result;
        // Each case wraps its own call in a std::function because the calls take different
        // argument lists.
        std::function<int()> call;
    } cases[] = {
        {"type 14", -1, [&] { return ApplyGraphFilterToDest(source, dest, 14); }},
        {"type -1", -1, [&] { return ApplyGraphFilterToDest(source, dest, -1); }},
        {"blend type 18", -1, [&] { return ApplyGraphBlend(source, source, dest, 255, 18); }},
        {"deleted source", -1, [&] { return ApplyGraphFilterToDest(gone, dest, FILTER_INVERT); }},
        {"deleted dest", -1, [&] { return ApplyGraphFilter(gone, FILTER_INVERT); }},
        {"deleted blend graph", -1,
         [&] { return ApplyGraphBlend(source, gone, dest, 255, BLENDFILTER_ADD); }},
        {"blend graph too small", -1,
         [&] { return ApplyGraphBlend(source, small, dest, 255, BLENDFILTER_ADD); }},
        {"compare kind 3", -1,
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_BRIGHT_CLIP, 3, 128, 1, 0, 255); }},
        {"deleted gradient", -1,
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_GRADIENT_MAP, gone, 0); }},
        {"empty rectangle", -1,
         [&] { return ApplyGraphFilterRect(source, 2, 0, 2, 4, dest, 0, 0, FILTER_INVERT); }},
        {"rectangle right of the source", 0,
         [&] { return ApplyGraphFilterRect(source, 500, 0, 600, 4, dest, 0, 0, FILTER_INVERT); }},
        {"point outside the destination", 0,
         [&] { return ApplyGraphFilterRect(source, 0, 0, 4, 4, dest, 4, 0, FILTER_INVERT); }},
    };
    // After every call, refused or emptied, all 16 destination pixels must still hold before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(Read(dest), Pixels(16, before));
    }
    // The range refusal's wording must appear somewhere in the log the cases produced.
    EXPECT_NE(LogText().find("範囲外"), std::string::npos);
}

// A type one past the last, or below the first, is refused by its own check
// with a log line naming it, in place as well; no routine's own failure
// stands in for the refusal.
TEST_F(GraphFilterTest, TypesOutsideTheListAreRefusedWithALogLine) {
    const uint32_t before = Argb(255, 9, 8, 7);
    // The one graph serves as source, blend graph and destination at once, so the refusal must
    // come before anything is written in place.
    const int graph = TargetOf(4, 4, before);
    const struct {
        const char *name;
        std::function<int()> call;
        const char *line;
    } cases[] = {
        {"filter 14 in place", [&] { return ApplyGraphFilter(graph, 14); },
         "フィルターの種類 が範囲外です (14)"},
        {"filter -1 in place", [&] { return ApplyGraphFilter(graph, -1); },
         "フィルターの種類 が範囲外です (-1)"},
        {"blend 18", [&] { return ApplyGraphBlend(graph, graph, graph, 255, 18); },
         "ブレンドの種類 が範囲外です (18)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log length is taken before the call, so the search below only looks at text this
        // call added.
        const size_t logged = LogText().size();
        EXPECT_EQ(c.call(), -1);
        // The in-place graph must be untouched after the refusal.
        EXPECT_EQ(Read(graph), Pixels(16, before));
        // The expected line carries the refused value in parentheses, so each case proves its own
        // check fired.
        EXPECT_NE(LogText().find(c.line, logged), std::string::npos);
    }
}

// Every kind of refusal answers -1 and writes one line that names what was
// refused: handles of the wrong type or deleted, in each of their places, an
// empty rectangle, and the arguments each type checks.
TEST_F(GraphFilterTest, EveryRefusalWritesOneLineNamingIt) {
    // Every graph here is made by TargetOf, so each one is a picture of one colour.
    const int source = TargetOf(8, 8, Argb(255, 50, 60, 70)), dest = TargetOf(8, 8, Argb(255, 1, 2, 3));
    // oddUV is 3 wide against an 8-wide source, a size the two-graph YUV conversion refuses.
    const int small = TargetOf(2, 2, 0), oddUV = TargetOf(3, 8, 0);
    const int gone = TargetOf(1, 1, 0);
    // The handle is deleted before any case uses it.
    ASSERT_EQ(DeleteGraph(gone), 0);
    // A mask handle is a handle of another kind; each case below puts it in one argument slot to
    // be refused there.
    const int mask = MakeMask(8, 8);
    ASSERT_GE(mask, 0);
    struct Case {
        const char *name;
        std::function<int()> call;
        const char *line;
    };
    // Each case gives the fragment that must follow the common prefix in the line its refusal
    // writes.
    std::vector<Case> cases = {
        {"deleted source", [&] { return ApplyGraphFilterToDest(gone, dest, FILTER_INVERT); }, "元のグラフ "},
        {"mask as the source", [&] { return ApplyGraphFilterToDest(mask, dest, FILTER_INVERT); },
         "元のグラフ "},
        {"mask in place", [&] { return ApplyGraphFilter(mask, FILTER_INVERT); }, "元のグラフ "},
        {"deleted destination", [&] { return ApplyGraphFilterToDest(source, gone, FILTER_INVERT); },
         "書き込み先のグラフ "},
        {"mask as the destination", [&] { return ApplyGraphBlend(source, source, mask, 9, BLENDFILTER_ADD); },
         "書き込み先のグラフ "},
        {"deleted blend graph", [&] { return ApplyGraphBlend(source, gone, dest, 9, BLENDFILTER_ADD); },
         "ブレンドグラフ "},
        {"mask as the blend graph", [&] { return ApplyGraphBlend(source, mask, dest, 9, BLENDFILTER_ADD); },
         "ブレンドグラフ "},
        {"empty filter rectangle",
         [&] { return ApplyGraphFilterRect(source, 3, 0, 3, 8, dest, 0, 0, FILTER_INVERT); }, "矩形"},
        {"reversed blend rectangle",
         [&] { return ApplyGraphBlendRect(source, 0, 5, 8, 2, source, dest, 0, 0, 9, BLENDFILTER_ADD); },
         "矩形"},
        {"filter type 14", [&] { return ApplyGraphFilterToDest(source, dest, 14); }, "フィルターの種類"},
        {"blend type -1", [&] { return ApplyGraphBlend(source, source, dest, 9, -1); }, "ブレンドの種類"},
        {"comparison 3",
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_BRIGHT_CLIP, 3, 128, 1, 0, 255); },
         "比較の種類"},
        {"channel 8",
         [&] { return ApplyGraphBlend(source, source, dest, 0, BLENDFILTER_RGBA_SELECT_MIX, 0, 1, 8, 3); },
         "チャンネル選択"},
        {"deleted gradient graph",
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_GRADIENT_MAP, gone, 0); },
         "グラデーション用グラフ "},
        {"mask as the UV graph",
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_Y2UV1_TO_RGB, mask); }, "UV グラフ "},
        {"UV graph of another size",
         [&] { return ApplyGraphFilterToDest(source, dest, FILTER_Y2UV1_TO_RGB, oddUV); },
         "UV グラフの大きさ"},
        {"blend graph too small", [&] { return ApplyGraphBlend(source, small, dest, 9, BLENDFILTER_ADD); },
         "ブレンドグラフの大きさ"},
    };
    // Where the path has shadow maps: one as a blend graph, and a request the
    // maps do not take.
    const int map = MakeShadowMap(8, 8);
    // Only a path that makes shadow maps returns a handle of 0 or more, so these two cases are
    // added only there.
    if (map >= 0) {
        cases.push_back({"shadow map as the blend graph",
                         [&] { return ApplyGraphBlend(source, map, dest, 9, BLENDFILTER_ADD); },
                         "ブレンドグラフ "});
        cases.push_back({"shadow map inverted into a graph",
                         [&] { return ApplyGraphFilterToDest(map, dest, FILTER_INVERT); }, "シャドウマップ"});
    }
    // Every case must answer -1 and add exactly one newline to the log. The added text must
    // contain the common prefix followed by the case's fragment.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = LogText().size();
        EXPECT_EQ(c.call(), -1);
        const std::string added = LogText().substr(logged);
        // Counting newlines catches a refusal that writes several lines, or none.
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        EXPECT_NE(added.find(std::string("グラフフィルター: ") + c.line), std::string::npos) << added;
    }
    // The shadow map and the mask are deleted here; TearDown is left to deal with the graphs.
    if (map >= 0) DeleteShadowMap(map);
    DeleteMask(mask);
}

// The clipping moves the source corner with the destination point, and cuts
// what passes the destination's edge.
TEST_F(GraphFilterTest, ClippingPlacesTheRectangle) {
    // Each pixel's red equals its index 0..31, so after inversion a destination pixel's red of 255
    // - i tells which source pixel reached it.
    Pixels ramp(8 * 4);
    for (int i = 0; i < 32; i++)
        ramp[i] = Argb(255, i, 0, 0);
    int source = GraphOf(8, 4, ramp);
    // The from function maps a destination pixel to the source index expected there, or -1 where
    // the destination must keep its blue.
    struct Case {
        const char *name;
        int x1, y1, x2, y2, destX, destY;
        // Destination pixel -> source pixel index, -1 untouched.
        std::function<int(int x, int y)> from;
    } cases[] = {
        {"negative dest x starts at source column 2", 0, 0, 8, 4, -2, 0,
         [](int x, int y) { return x < 6 ? y * 8 + x + 2 : -1; }},
        {"negative source x moves the point", -3, 1, 8, 4, 0, 0,
         [](int x, int y) { return x >= 3 && y < 3 ? (y + 1) * 8 + x - 3 : -1; }},
        {"cut at the destination edge", 0, 0, 8, 4, 5, 2,
         [](int x, int y) { return x >= 5 && y >= 2 ? (y - 2) * 8 + x - 5 : -1; }},
    };
    // Each case starts from a fresh all-blue destination, so untouched pixels stay recognisable.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int dest = TargetOf(8, 4, Argb(255, 0, 0, 200));
        // Traced cases: destination x -2 drops source columns 0 and 1, so destination column 0
        // gets column 2 and columns 6 and 7 are untouched. Source x -3 moves the point 3 right,
        // and row 1 lands on row 0. Point (5, 2) leaves only a 3 by 2 corner inside the
        // destination.
        ASSERT_EQ(ApplyGraphFilterRect(source, c.x1, c.y1, c.x2, c.y2, dest, c.destX, c.destY, FILTER_INVERT),
                  0);
        Pixels out = Read(dest);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                const int from = c.from(x, y);
                // Inverting the ramp gives red 255 - from and green and blue 255, with alpha kept
                // at 255.
                const uint32_t want = from < 0 ? Argb(255, 0, 0, 200) : Argb(255, 255 - from, 255, 255);
                EXPECT_EQ(Hex(out[(size_t)y * 8 + x]), Hex(want)) << x << "," << y;
            }
        DeleteGraph(dest);
    }
}

// A 4 by 4 picture with argument 1 gives a 2 by 2 result. The checks show averages that round
// down: alphas 255, 255, 0, 0 sum to 510, and 510 / 4 = 127.5 comes out as 127.
TEST_F(GraphFilterTest, DownScaleAveragesBlocksAndClearsInPlace) {
    // 4 by 4: the top-left block's blue bytes 1, 2, 2, 2 and alphas 255, 255, 0, 0.
    Pixels in(16, Argb(255, 80, 80, 80));
    in[0] = Argb(255, 0, 0, 1), in[1] = Argb(255, 0, 0, 2), in[4] = Argb(0, 0, 0, 2),
    in[5] = Argb(0, 0, 0, 2);
    // Everything outside the top-left block is grey 80, so the block to its right averages to 80
    // exactly.
    int source = GraphOf(4, 4, in);
    int dest = TargetOf(4, 4, Argb(255, 9, 9, 9));
    ASSERT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_DOWN_SCALE, 1), 0);
    Pixels out = Read(dest);
    EXPECT_EQ(Hex(out[0]), Hex(Argb(127, 0, 0, 1)));
    EXPECT_EQ(Hex(out[1]), Hex(Argb(255, 80, 80, 80)));
    EXPECT_EQ(Hex(out[2]), Hex(Argb(255, 9, 9, 9))); // outside the 2 by 2 result
    DeleteGraph(dest);

    // In place on 64 by 64 by 8: the reduction in the corner, zeros elsewhere.
    Pixels big(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            big[(size_t)y * 64 + x] = x < 32 ? Argb(255, 200, 0, 0) : Argb(255, 0, 0, 40);
    int graph = GraphOf(64, 64, big);
    // In place on a 64 by 64 graph, argument 8 leaves an 8 by 8 reduction in the corner. Columns
    // 0..3 come from the red left half and columns 4..7 from the blue right half.
    ASSERT_EQ(ApplyGraphFilter(graph, FILTER_DOWN_SCALE, 8), 0);
    out = Read(graph);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Everything outside the 8 by 8 corner must be cleared to 0, alpha included.
            const uint32_t want = x >= 8 || y >= 8 ? 0 : x < 4 ? Argb(255, 200, 0, 0) : Argb(255, 0, 0, 40);
            // ASSERT stops at the first bad pixel rather than reporting thousands of them.
            ASSERT_EQ(Hex(out[(size_t)y * 64 + x]), Hex(want)) << x << "," << y;
        }
}

// Pixel widths round up to kernels of 8, 16 or 32: widths up to 8 (0 and negatives included) give
// 8, 9 to 16 give 16, and anything above 16, even 1000, gives 32.
TEST_F(GraphFilterTest, GaussianWeightsAndTheirCache) {
    const struct {
        int pixelWidth, kernel;
    } widths[] = {{0, 8}, {-5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 32}};
    for (const auto &w : widths)
        EXPECT_EQ(GraphFilter_GaussKernelWidth(w.pixelWidth), w.kernel) << w.pixelWidth;

    // These are the first four weights of the width-8 kernel at strength 1.0, checked to within
    // 5e-7.
    const float *weights = GraphFilter_GaussWeights(8, 1.0f);
    const float want[4] = {0.399050f, 0.242036f, 0.054006f, 0.004433f};
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(weights[k], want[k], 5e-7f) << k;

    // Computed again only for another width or a strength 0.0002 away.
    const struct {
        int pixelWidth;
        float param;
        int computes;
    } steps[] = {{8, 1.0f, 0}, {8, 1.01f, 1}, {16, 1.01f, 1}, {32, 1.01f, 1}, {20, 1.01f, 0}, {32, 1.01f, 0}};
    for (const auto &s : steps) {
        // The counter is read around each call, so only that call's computations are counted.
        const int before = GraphFilter_GaussComputeCount();
        GraphFilter_GaussWeights(s.pixelWidth, s.param);
        EXPECT_EQ(GraphFilter_GaussComputeCount() - before, s.computes) << s.pixelWidth << " " << s.param;
    }
}

// A flat magenta picture blurred with width 8 and strength 100 loses two units in every channel,
// alpha included.
TEST_F(GraphFilterTest, GaussianBlurOnPixels) {
    // A uniform area loses two units of 65536 in each direction.
    int flat = GraphOf(16, 16, Pixels(256, Argb(255, 255, 0, 255)));
    int dest = TargetOf(16, 16, 0);
    ASSERT_EQ(ApplyGraphFilterToDest(flat, dest, FILTER_GAUSS, 8, 100), 0);
    EXPECT_EQ(Read(dest), Pixels(256, Argb(253, 253, 0, 253)));

    // Strength 1 and strength 0 give the picture back exactly.
    Pixels noise(256);
    // The multiplication wraps in 32 bits and gives each pixel a different value in all four
    // bytes.
    for (int i = 0; i < 256; i++)
        noise[i] = (uint32_t)(i * 2654435761u);
    int picture = GraphOf(16, 16, noise);
    // Strengths 1, 0 and -7 must each return the picture bit for bit.
    for (int strength : {1, 0, -7}) {
        ASSERT_EQ(ApplyGraphFilterToDest(picture, dest, FILTER_GAUSS, 16, strength), 0);
        EXPECT_EQ(Read(dest), noise) << strength;
    }

    // A bright corner pixel spreads only inside the rectangle: the bright
    // pixel just outside it has no effect.
    Pixels corner(256, Argb(255, 0, 0, 0));
    corner[5 * 16 + 5] = Argb(255, 255, 255, 255); // outside the rectangle (6,6)-(16,16)
    corner[6 * 16 + 6] = Argb(255, 255, 255, 255);
    int cornerGraph = GraphOf(16, 16, corner);
    int out = TargetOf(10, 10, 0);
    // The rectangle (6,6)-(16,16) goes to the 10 by 10 destination at (0,0). The bright pixel at
    // source (6,6) lands in destination (0,0), and the one at (5,5) lies outside the rectangle.
    ASSERT_EQ(ApplyGraphFilterRect(cornerGraph, 6, 6, 16, 16, out, 0, 0, FILTER_GAUSS, 8, 400), 0);
    Pixels blurred = Read(out);
    // Only the blue byte is checked. The spread brings the corner below 255 but not to 0.
    const uint32_t cornerValue = blurred[0] & 0xFF;
    EXPECT_GT(cornerValue, 0u);
    EXPECT_LT(cornerValue, 255u);
    // Symmetric about the diagonal, falling off away from the corner.
    EXPECT_EQ(blurred[1], blurred[10]);
    EXPECT_GT(blurred[1] & 0xFF, blurred[9] & 0xFF);
    EXPECT_EQ(blurred[99] & 0xFFFFFF, 0u);
}

// The two-graph form reads Y from the Y graph's blue byte, and U from the UV graph's blue and V
// from its green. The output alpha is 255 whatever the Y graph's alpha (3 here). All-zero Y, U and
// V gives 0, 135, 0.
TEST_F(GraphFilterTest, YuvConversionAndItsLayouts) {
    const struct {
        int y, u, v;
        uint32_t out;
    } colours[] = {
        {128, 128, 128, Argb(255, 128, 128, 128)},
        {255, 128, 128, Argb(255, 255, 255, 255)},
        {255, 255, 128, Argb(255, 255, 211, 255)},
        {0, 0, 0, Argb(255, 0, 135, 0)},
    };
    for (const auto &c : colours) {
        // The UV pixel's alpha is 0, which does not prevent the conversion.
        int y = GraphOf(1, 1, {Argb(3, 0, 0, c.y)}), uv = GraphOf(1, 1, {Argb(0, 0, c.v, c.u)});
        int dest = TargetOf(1, 1, 0);
        ASSERT_EQ(ApplyGraphFilterToDest(y, dest, FILTER_Y2UV1_TO_RGB, uv), 0);
        EXPECT_EQ(Hex(Read(dest)[0]), Hex(c.out)) << c.y << " " << c.u << " " << c.v;
        // The single-graph form reads the same colour from one AYUV pixel
        // (red Y, green U, blue V) and keeps that pixel's alpha.
        for (int alpha : {255, 77}) {
            int ayuv = GraphOf(1, 1, {Argb(alpha, c.y, c.u, c.v)});
            // The destination starts at 1, 2, 3 so that an unwritten pixel would show.
            int single = TargetOf(1, 1, Argb(255, 1, 2, 3));
            ASSERT_EQ(ApplyGraphFilterToDest(ayuv, single, FILTER_Y2UV2_TO_RGB), 0);
            EXPECT_EQ(Hex(Read(single)[0]), Hex((c.out & 0xFFFFFFu) | (uint32_t)alpha << 24))
                << "single graph " << c.y << " " << c.u << " " << c.v;
        }
    }
    // A rectangle of a single-graph picture lands at the destination point.
    {
        // Pixel i holds Y = 16 * i with U and V at 128, so it converts to grey 16 * i with alpha
        // 200.
        Pixels ayuv(16);
        for (int i = 0; i < 16; i++)
            ayuv[i] = Argb(200, 16 * i, 128, 128);
        int source = GraphOf(4, 4, ayuv), dest = TargetOf(4, 4, Argb(255, 9, 9, 9));
        // The 2 by 2 rectangle at (1,1) lands at destination (2,0). For example, destination (2,0)
        // takes source (1,1), index 5, which is grey 80.
        ASSERT_EQ(ApplyGraphFilterRect(source, 1, 1, 3, 3, dest, 2, 0, FILTER_Y2UV2_TO_RGB), 0);
        Pixels out = Read(dest);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const bool inside = x >= 2 && y < 2;
                // The source pixel for destination (x, y) is (x - 1, y + 1), since the rectangle
                // starts at (1,1) and lands at (2,0).
                const int grey = 16 * ((y + 1) * 4 + (x - 1));
                EXPECT_EQ(Hex(out[(size_t)y * 4 + x]),
                          Hex(inside ? Argb(200, grey, grey, grey) : Argb(255, 9, 9, 9)))
                    << x << "," << y;
            }
    }

    // A 16 by 16 Y graph of grey 100; every UV size the front end accepts
    // gives each pixel the UV pixel of its block.
    int luma = GraphOf(16, 16, Pixels(256, Argb(255, 0, 0, 100)));
    int dest = TargetOf(16, 16, 0);
    // UV sizes that divide 16 are accepted: 16, 8 and 4 wide, 16 and 8 tall. A width of 5 or a
    // height of 3 is refused with -1.
    const struct {
        int w, h;
        int result;
    } sizes[] = {{16, 16, 0}, {8, 8, 0}, {8, 16, 0},  {16, 8, 0},
                 {4, 16, 0},  {4, 8, 0}, {5, 16, -1}, {16, 3, -1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Pixels uvPixels((size_t)s.w * s.h);
        for (int i = 0; i < s.w * s.h; i++)
            uvPixels[i] = Argb(0, 0, 128, 128 + i % 16); // V 128, U varies
        int uv = GraphOf(s.w, s.h, uvPixels);
        ASSERT_EQ(ApplyGraphFilterToDest(luma, dest, FILTER_Y2UV1_TO_RGB, uv), s.result);
        if (s.result == 0) {
            Pixels out = Read(dest);
            // Each UV pixel covers a block of bw by bh luma pixels, and (x / bw, y / bh) picks it.
            const int bw = 16 / s.w, bh = 16 / s.h;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    // Example: at 8 by 8, pixel (5,3) has bw = bh = 2, so UV index 1 * 8 + 2 = 10
                    // and u = 10.
                    const int u = (y / bh * s.w + x / bw) % 16;
                    // The weights are at a scale of 32768. For u = 10, blue is (3276800 + 580640)
                    // >> 15 = 117 and green is (3276800 - 112720) >> 15 = 96.
                    const int blue = std::min((100 * 32768 + 58064 * u) >> 15, 255);
                    const int green = (100 * 32768 - 11272 * u) >> 15;
                    ASSERT_EQ(Hex(out[(size_t)y * 16 + x]), Hex(Argb(255, 100, green, blue)))
                        << x << "," << y;
                }
        }
        DeleteGraph(uv);
    }
}

// A YUV conversion into a drawable graph derived from part of another, at a
// point of it: the device path (which draws the planes straight into a
// drawable destination) puts the processor's bytes at the processor's
// place, and leaves the rest of the parent as it was.
TEST_F(GraphFilterTest, YuvConversionIntoAPartOfADrawableGraphAtAPoint) {
    // With no shader path there is no device result to compare against the processor's.
    if (ShaderPasses() < 0) GTEST_SKIP() << "no shader path on this renderer";
    const int w = 24, h = 20;
    // A 16 by 16 Y graph with an 8 by 8 UV graph, each pixel different, so misplaced bytes would
    // show.
    Pixels lumaPixels(16 * 16), uvPixels(8 * 8);
    for (int i = 0; i < 16 * 16; i++)
        lumaPixels[i] = Argb(255, 0, 0, 30 + (i * 7) % 200);
    for (int i = 0; i < 8 * 8; i++)
        uvPixels[i] = Argb(0, 0, 60 + (i * 13) % 140, 200 - (i * 11) % 150); // V green, U blue
    const int luma = GraphOf(16, 16, lumaPixels), uv = GraphOf(8, 8, uvPixels);
    // The parent is a drawable graph with alpha; the part covers its 14 by 12 region at (5,3).
    const int parent = MakeScreen(w, h, TRUE);
    ASSERT_GE(parent, 0);
    const int part = DerivationGraph(5, 3, 14, 12, parent);
    ASSERT_GE(part, 0);
    const uint32_t marker = Argb(0, 9, 200, 77); // a clear leaves alpha 0
    // Each conversion first clears the whole parent to the marker colour, so both runs start from
    // the same pixels.
    auto convert = [&]() {
        SetDrawScreen(parent);
        SetBackgroundColor(9, 200, 77);
        ClearDrawScreen(nullptr);
        SetBackgroundColor(0, 0, 0);
        SetDrawScreen(DX_SCREEN_BACK);
        // The rectangle (2,4)-(12,12) of the Y graph, put at (3,2) of the part.
        EXPECT_EQ(ApplyGraphFilterRect(luma, 2, 4, 12, 12, part, 3, 2, FILTER_Y2UV1_TO_RGB, uv), 0);
        return Read(parent);
    };
    // The device path runs first, then the processor path is forced for the second run, and the
    // flag is reset before any comparison can stop the test.
    const Pixels device = convert();
    GRAPH_FILTER_SOFTWARE_ONLY = 1;
    const Pixels processor = convert();
    GRAPH_FILTER_SOFTWARE_ONLY = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The converted region is the part's origin (5,3) plus the point (3,2), 10 wide and 8
            // tall, so x 8..17 and y 5..12.
            const bool inside = x >= 5 + 3 && x < 5 + 3 + 10 && y >= 3 + 2 && y < 3 + 2 + 8;
            const size_t i = (size_t)y * w + x;
            // Every pixel must match between the two paths, and every pixel outside the region
            // must still be the marker.
            ASSERT_EQ(Hex(device[i]), Hex(processor[i])) << x << "," << y;
            if (!inside) {
                ASSERT_EQ(Hex(device[i]), Hex(marker)) << x << "," << y;
            }
        }
    // Pixel (8,5) is the first converted one. If it still holds the marker, neither path converted
    // anything.
    EXPECT_NE(Hex(device[(size_t)(3 + 2) * w + 5 + 3]), Hex(marker)) << "nothing was converted";
}

// Each pixel of the gradient row has a distinct colour, and an alpha that differs from its index,
// so a looked-up pixel shows exactly which entry was read.
TEST_F(GraphFilterTest, GradientMapLooksUpTheTopRow) {
    Pixels row(256);
    for (int i = 0; i < 256; i++)
        row[i] = Argb(i ^ 0x5A, i, 255 - i, 7);
    Pixels gradientPixels = row;
    // The second row is plain grey; a lookup that strays into it would show.
    gradientPixels.resize(512, Argb(255, 1, 1, 1)); // a second row that must not be read
    int gradient = GraphOf(256, 2, gradientPixels);
    int twoWide = GraphOf(2, 1, {Argb(10, 1, 1, 1), Argb(20, 2, 2, 2)});
    int source = GraphOf(3, 1, {Argb(255, 0, 0, 0), Argb(0, 255, 255, 255), Argb(255, 128, 128, 128)});
    int dest = TargetOf(3, 1, 0);
    // The lookup follows brightness: black reads entry 0, white 254 and grey 128 entry 127. The
    // white pixel's alpha of 0 does not change its entry.
    ASSERT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_GRADIENT_MAP, gradient, 0), 0);
    EXPECT_EQ(Read(dest), (Pixels{row[0], row[254], row[127]}));
    // Flag 1 reverses the lookup to 255 minus the entry: 255, 1 and 128.
    ASSERT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_GRADIENT_MAP, gradient, 1), 0);
    EXPECT_EQ(Read(dest), (Pixels{row[255], row[1], row[128]}));
    // On a 2-wide gradient, black and grey 128 read the first pixel and white reads the second.
    ASSERT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_GRADIENT_MAP, twoWide, 0), 0);
    EXPECT_EQ(Read(dest), (Pixels{Argb(10, 1, 1, 1), Argb(20, 2, 2, 2), Argb(10, 1, 1, 1)}));
}

// Filters read a graph derived from a part of another at its place, and
// work in place.
TEST_F(GraphFilterTest, DerivedGraphsAndInPlace) {
    // Red holds the low byte of the index, green the row times 8, and blue a fixed 17.
    Pixels ramp(32 * 32);
    for (int i = 0; i < 32 * 32; i++)
        ramp[i] = Argb(255, i & 0xFF, (i >> 5) * 8, 17);
    int parent = GraphOf(32, 32, ramp);
    // The part is the 16 by 16 region of the parent at (8,4).
    int part = DerivationGraph(8, 4, 16, 16, parent);
    ASSERT_GE(part, 0);
    int dest = TargetOf(16, 16, 0);
    ASSERT_EQ(ApplyGraphFilterToDest(part, dest, FILTER_INVERT), 0);
    Pixels out = Read(dest);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The expected pixel is the parent's at (x + 8, y + 4). XOR with 0x00FFFFFF inverts
            // the colour and keeps alpha.
            const uint32_t p = ramp[(size_t)(y + 4) * 32 + x + 8];
            ASSERT_EQ(Hex(out[(size_t)y * 16 + x]), Hex(p ^ 0x00FFFFFF)) << x << "," << y;
        }

    // Inverting a drawable graph twice in place gives it back.
    ASSERT_EQ(ApplyGraphFilter(dest, FILTER_INVERT), 0);
    ASSERT_EQ(ApplyGraphFilter(dest, FILTER_INVERT), 0);
    EXPECT_EQ(Read(dest), out);
    // A bright clip without a fill, in place, copies the kept pixels onto
    // themselves and leaves the others.
    ASSERT_EQ(ApplyGraphFilter(dest, FILTER_BRIGHT_CLIP, FILTER_COMPARE_LESS, 128, 0, 0, 0), 0);
    EXPECT_EQ(Read(dest), out);
}

// A picture cut into several textures is read piece by piece: a rectangle
// across the seams comes out whole.
TEST_F(GraphFilterTest, RectangleAcrossTextureSeams) {
    // Alpha, red, green and blue all vary with the index, so a piece read from the wrong texture
    // shows.
    Pixels pixels(40 * 20);
    for (int i = 0; i < 40 * 20; i++)
        pixels[i] = Argb(255 - i % 200, i % 40 * 6, i / 40 * 12, (i * 7) & 0xFF);
    // The texture size limit is lowered only while this source is made, then restored, so that
    // only this graph is divided. At 40 by 20 with 16-pixel textures the hardware path gets 3 by 2
    // pieces.
    const int savedMax = GRAPHICS.CreateMaxTextureSize;
    GRAPHICS.CreateMaxTextureSize = 16;
    int source = GraphOf(40, 20, pixels);
    GRAPHICS.CreateMaxTextureSize = savedMax;
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(source, 0);
    ASSERT_NE(data, nullptr);
    // The piece count is checked only while hardware is in use.
    if (GRAPHICS.HardwareInUse) {
        EXPECT_GT(data->DrawTileNum, 4);
    }
    int dest = TargetOf(32, 16, 0);
    // The rectangle (5,3)-(37,19) crosses the seams at x 16 and 32 and at y 16.
    ASSERT_EQ(ApplyGraphFilterRect(source, 5, 3, 37, 19, dest, 0, 0, FILTER_INVERT), 0);
    Pixels out = Read(dest);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            ASSERT_EQ(Hex(out[(size_t)y * 32 + x]), Hex(pixels[(size_t)(y + 3) * 40 + x + 5] ^ 0x00FFFFFF))
                << x << "," << y;
        }
    }
    // A graph derived from the same rectangle spans the same textures, each
    // piece read back at its own place in its own texture.
    const int part = DerivationGraph(5, 3, 32, 16, source);
    ASSERT_GE(part, 0);
    FillGraph(dest, 0, 0, 0, 0);
    GRAPH_FILTER_SOFTWARE_ONLY = 1;
    const int result = ApplyGraphFilterToDest(part, dest, FILTER_INVERT);
    // The flag is reset before the ASSERT, so a failure does not leave later tests on the
    // processor.
    GRAPH_FILTER_SOFTWARE_ONLY = 0;
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Read(dest), out);
}

// Which channel mixes run through a ready-made shader: a selection of one
// graph through the code table (of the blend graph's channels, with that
// graph as the pass source), one graph's colour with the other's alpha
// through the named pair mixes (the graphs exchanged when the colour comes
// from the blend graph), anything else through the base shader.
TEST(GraphFilterMixChoice, SelectionsFindTheirReadyMadeShaders) {
    // The one-graph index packs the four codes in base 4 as R * 64 + G * 16 + B * 4 + A, for
    // example 3 * 64 + 0 + 0 + 1 = 193. Codes 4..7 use the same table with fromBlend set.
    const struct {
        std::array<int, 4> select;
        int table;        // one-graph index, -1 for none
        const char *pair; // pair mix file, null for none
        bool otherGraph;  // read from the blend graph, or exchanged
    } cases[] = {
        {{0, 1, 2, 3}, 27, nullptr, false},
        {{4, 5, 6, 7}, 27, nullptr, true},
        {{3, 0, 0, 1}, 3 * 64 + 1, nullptr, false},
        {{0, 0, 0, 7}, -1, "RGBAMix_SRSRSRBA.pso", false},
        {{4, 4, 4, 0}, -1, "RGBAMix_SRSRSRBR.pso", true},
        {{6, 6, 6, 1}, -1, "RGBAMix_SBSBSBBG.pso", true},
        {{0, 1, 2, 7}, -1, "RGBAMix_SRSGSBBA.pso", false},
        {{4, 5, 6, 3}, -1, "RGBAMix_SRSGSBBA.pso", true},
        {{3, 3, 3, 7}, -1, nullptr, false},
        {{1, 0, 2, 7}, -1, nullptr, false},
        {{0, 0, 4, 7}, -1, nullptr, false},
        {{0, 1, 6, 7}, -1, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.select[0]) + std::to_string(c.select[1]) + std::to_string(c.select[2]) +
                     std::to_string(c.select[3]));
        // The parameter is zeroed before the four selections are set, so no other field changes
        // the choice.
        FILTER_PARAM param{};
        param.SelectR = c.select[0], param.SelectG = c.select[1], param.SelectB = c.select[2],
        param.SelectA = c.select[3];
        bool fromBlend = false, exchange = false;
        // fromBlend is checked only where a table entry exists, and exchange only where a pair
        // exists; otherwise their values are not looked at.
        EXPECT_EQ(GraphFilter_MixOneGraphIndex(&param, &fromBlend), c.table);
        const int slot = GraphFilter_MixPairSlot(&param, &exchange);
        // A negative slot means no pair mix, and that compares as a null file name.
        EXPECT_STREQ(slot < 0 ? nullptr : GraphFilter_ShaderFile(slot), c.pair);
        if (c.table >= 0) {
            EXPECT_EQ(fromBlend, c.otherGraph);
        }
        if (c.pair) {
            EXPECT_EQ(exchange, c.otherGraph);
        }
    }
}

// On a device with the filter shaders every shader type gives the bytes of
// the processor's routine on the same picture: read from a graph in one
// texture, from one divided into several, from a part of a larger graph,
// written into a picture, into a drawable graph, and in place.
TEST_F(GraphFilterTest, ShaderPathMatchesTheProcessor) {
    if (ShaderPasses() < 0) GTEST_SKIP() << "no shader path on this renderer";
    const int w = 37, h = 23;
    Pixels noise((size_t)w * h), other((size_t)w * h);
    // Both pictures come from one seed; the second continues the sequence, so it differs from the
    // first.
    FillWithNoise({&noise, &other}, 12345);
    // Some fully opaque, clear and grey pixels among them.
    for (int i = 0; i < w * h; i += 7)
        noise[i] |= 0xFF000000u, other[(i * 3) % (w * h)] &= 0x00FFFFFFu,
            noise[(i * 5) % (w * h)] = 0x80808080u;
    int source = GraphOf(w, h, noise), blend = GraphOf(w, h, other);
    // uvHalf is 18 by 11 and uvQuarter is 9 by 23, both cut from the start of other as flat pixel
    // runs.
    int uvHalf = GraphOf(w / 2, h / 2, Pixels(other.begin(), other.begin() + (w / 2) * (h / 2)));
    int uvQuarter = GraphOf(w / 4, h, Pixels(other.begin(), other.begin() + (w / 4) * h));

    // The same pictures cut into textures of 16 by 16 ...
    const int savedMax = GRAPHICS.CreateMaxTextureSize;
    // Lowered only while the divided pair is made; the ASSERT then checks the source did split
    // into more than one texture.
    GRAPHICS.CreateMaxTextureSize = 16;
    const int dividedSource = GraphOf(w, h, noise), dividedBlend = GraphOf(w, h, other);
    GRAPHICS.CreateMaxTextureSize = savedMax;
    ASSERT_GT(Graphics_GetGraphData(dividedSource, 0)->DrawTileNum, 1);
    // ... and as parts of larger ones, away from their textures' corners.
    auto framed = [&](const Pixels &inner) {
        Pixels big((size_t)(w + 11) * (h + 6), 0xFF00FF00u);
        for (int y = 0; y < h; y++)
            std::memcpy(&big[(size_t)(y + 5) * (w + 11) + 7], &inner[(size_t)y * w], (size_t)w * 4);
        return DerivationGraph(7, 5, w, h, GraphOf(w + 11, h + 6, big));
    };
    const int partSource = framed(noise), partBlend = framed(other);
    ASSERT_GE(partSource, 0);
    ASSERT_GE(partBlend, 0);
    // ... and as graphs of plain channels (as a movie's planes are): one
    // channel of the source's bytes, two of the blend graph's; the processor
    // reads channel 0 as blue and channel 1 as green.
    auto channels = [&](const Pixels &from, int n) {
        BASEIMAGE image;
        std::memset(&image, 0, sizeof image);
        CreateColorData(&image.ColorData, n * 8, 0, 0, 0, 0, n, 8, 0);
        std::vector<uint8_t> bytes((size_t)w * h * n);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)(from[i / n] >> (8 * (i % n + 1)));
        image.Width = w, image.Height = h, image.Pitch = w * n, image.GraphData = bytes.data();
        return CreateGraphFromBaseImage(&image, nullptr, 0);
    };
    const int channelSource = channels(noise, 1), channelBlend = channels(other, 2);
    ASSERT_GE(channelSource, 0);
    ASSERT_GE(channelBlend, 0);
    // ... and without alpha, read from pictures of no alpha channel and
    // written into a drawable graph of none.
    auto opaque = [&](const Pixels &pixels) {
        BASEIMAGE image;
        if (CreateXRGB8BaseImage(w, h, &image) != 0) return -1;
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t *)image.GraphData + (size_t)y * image.Pitch, &pixels[(size_t)y * w],
                        (size_t)w * 4);
        const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
        ReleaseBaseImage(&image);
        return graph;
    };
    const int opaqueSource = opaque(noise), opaqueBlend = opaque(other), opaqueDest = MakeScreen(w, h, FALSE);
    ASSERT_GE(opaqueSource, 0);
    ASSERT_GE(opaqueBlend, 0);
    ASSERT_GE(opaqueDest, 0);
    // A drawable graph, for writing into and for filtering in place.
    const int drawable = MakeScreen(w, h, TRUE);
    ASSERT_GE(drawable, 0);
    // The picture is blitted into the drawable graph, so the in-place and drawable layouts start
    // from known pixels.
    auto fill = [&](const Pixels &pixels) {
        BASEIMAGE image;
        ASSERT_EQ(CreateARGB8BaseImage(w, h, &image), 0);
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t *)image.GraphData + (size_t)y * image.Pitch, &pixels[(size_t)y * w],
                        (size_t)w * 4);
        const RECT all{0, 0, w, h};
        EXPECT_GE(Graphics_Image_BltBaseImageToGraph(&all, 0, 0, drawable, &image, nullptr, 0, 0, 0, nullptr),
                  0);
        ReleaseBaseImage(&image);
    };
    fill(noise);
    ASSERT_EQ(Read(drawable), noise) << "the drawable graph does not hold the picture";
    // Two parts of one drawable graph, side by side: a filter from the left
    // one into the right one reads the texture it writes.
    const int pair = MakeScreen(2 * w, h, TRUE);
    ASSERT_GE(pair, 0);
    const int besideSource = DerivationGraph(0, 0, w, h, pair),
              besideDest = DerivationGraph(w, 0, w, h, pair);
    ASSERT_GE(besideSource, 0);
    ASSERT_GE(besideDest, 0);
    // The left half is refilled with noise and the right half with 1, 2, 3 before each run, since
    // the previous run wrote the right half.
    auto fillPair = [&] {
        BASEIMAGE image;
        ASSERT_EQ(CreateARGB8BaseImage(2 * w, h, &image), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < 2 * w; x++)
                ((uint32_t *)((uint8_t *)image.GraphData + (size_t)y * image.Pitch))[x] =
                    x < w ? noise[(size_t)y * w + x] : Argb(255, 1, 2, 3);
        const RECT all{0, 0, 2 * w, h};
        EXPECT_GE(Graphics_Image_BltBaseImageToGraph(&all, 0, 0, pair, &image, nullptr, 0, 0, 0, nullptr), 0);
        ReleaseBaseImage(&image);
    };

    enum Layout { kPicture, kDivided, kPart, kChannels, kNoAlpha, kIntoDrawable, kInPlace, kBeside };
    const char *const layoutNames[] = {"one texture into a picture",
                                       "divided source and blend graph",
                                       "parts of larger graphs",
                                       "graphs of plain channels",
                                       "graphs without alpha",
                                       "into a drawable graph",
                                       "in place",
                                       "beside the source in its texture"};
    const unsigned red = GetColor(255, 0, 0), teal = GetColor(0, 128, 128);
    // The gradient and 4:4:4 cases pass the blend graph as their extra handle; the 4:2:0 and 4:1:1
    // cases pass the smaller UV graphs.
    const struct {
        const char *name;
        int isBlend, type;
        std::array<int, 5> args;
    } cases[] = {
        {"mono", 0, FILTER_MONO, {40, -90}},
        {"invert", 0, FILTER_INVERT, {}},
        {"two colour", 0, FILTER_TWO_COLOR, {100, (int)red, 30, (int)teal, 200}},
        {"premultiply", 0, FILTER_PREMULTIPLIED_ALPHA, {}},
        {"interpolate", 0, FILTER_INTERPOLATED_ALPHA, {}},
        {"down 2", 0, FILTER_DOWN_SCALE, {2}},
        {"down 4", 0, FILTER_DOWN_SCALE, {4}},
        {"down 8", 0, FILTER_DOWN_SCALE, {8}},
        {"gauss 8", 0, FILTER_GAUSS, {8, 150}},
        {"gauss 16", 0, FILTER_GAUSS, {16, 900}},
        {"gauss 32", 0, FILTER_GAUSS, {32, 5000}},
        {"gauss copy", 0, FILTER_GAUSS, {32, 0}},
        {"mix", 1, BLENDFILTER_RGBA_SELECT_MIX, {7, 0, 5, 2}},
        {"mix of the source", 1, BLENDFILTER_RGBA_SELECT_MIX, {3, 0, 0, 1}},
        {"mix of the blend graph", 1, BLENDFILTER_RGBA_SELECT_MIX, {6, 7, 4, 5}},
        {"mix of one channel and alpha", 1, BLENDFILTER_RGBA_SELECT_MIX, {1, 1, 1, 6}},
        {"mix of one channel and alpha, exchanged", 1, BLENDFILTER_RGBA_SELECT_MIX, {6, 6, 6, 3}},
        {"mix of the colour and alpha", 1, BLENDFILTER_RGBA_SELECT_MIX, {0, 1, 2, 7}},
        {"mix of the colour and alpha, exchanged", 1, BLENDFILTER_RGBA_SELECT_MIX, {4, 5, 6, 1}},
        {"mix of alpha as colour", 1, BLENDFILTER_RGBA_SELECT_MIX, {3, 3, 3, 7}},
        {"level", 0, FILTER_LEVEL, {30, 220, 170, 10, 240}},
        {"level gamma low", 0, FILTER_LEVEL, {0, 255, 35, 0, 255}},
        {"level step", 0, FILTER_LEVEL, {90, 80, 100, 0, 255}},
        {"clip less fill", 0, FILTER_BRIGHT_CLIP, {FILTER_COMPARE_LESS, 120, 1, (int)teal, 77}},
        {"clip greater fill", 0, FILTER_BRIGHT_CLIP, {FILTER_COMPARE_GREATER, 90, 1, (int)red, 255}},
        {"clip less keep", 0, FILTER_BRIGHT_CLIP, {FILTER_COMPARE_LESS, 140, 0, 0, 0}},
        {"clip greater keep", 0, FILTER_BRIGHT_CLIP, {FILTER_COMPARE_GREATER, 60, 0, 0, 0}},
        {"hsb turn", 0, FILTER_HSB, {0, -75, 120, -40}},
        {"hsb set", 0, FILTER_HSB, {1, 300, -200, 90}},
        {"hsb other type", 0, FILTER_HSB, {7, 500, 255, 255}},
        {"brightness scale", 0, FILTER_BRIGHTNESS_SCALE, {40, 200}},
        {"brightness scale inverted", 0, FILTER_BRIGHTNESS_SCALE, {230, 20}},
        {"gradient", 0, FILTER_GRADIENT_MAP, {blend, 0}},
        {"gradient reversed", 0, FILTER_GRADIENT_MAP, {blend, 1}},
        {"yuv 4:4:4", 0, FILTER_Y2UV1_TO_RGB, {blend}},
        {"yuv 4:2:0", 0, FILTER_Y2UV1_TO_RGB, {uvHalf}},
        {"yuv 4:1:1", 0, FILTER_Y2UV1_TO_RGB, {uvQuarter}},
        {"yuv single graph", 0, FILTER_Y2UV2_TO_RGB, {}},
    };
    // One run of one request in one layout; it returns the destination's pixels.
    auto run = [&](Layout layout, int isBlend, int type, const std::array<int, 5> &a, int ratio) {
        int from = layout == kDivided ? dividedSource : layout == kPart ? partSource : source;
        int with = layout == kDivided ? dividedBlend : layout == kPart ? partBlend : blend;
        std::array<int, 5> args = a;
        // In the plain-channel layout, any argument holding the blend handle (gradient or UV
        // graph) is swapped for the two-channel graph too.
        if (layout == kChannels) {
            from = channelSource, with = channelBlend;
            // The gradient and the colour differences from a graph of two channels too.
            for (int &arg : args)
                if (arg == blend) arg = channelBlend;
        }
        int dest = -1;
        // The no-alpha destination is cleared before each run so both paths start alike.
        if (layout == kNoAlpha) {
            from = opaqueSource, with = opaqueBlend;
            for (int &arg : args)
                if (arg == blend) arg = opaqueBlend;
            dest = opaqueDest;
            SetDrawScreen(opaqueDest);
            ClearDrawScreen(nullptr);
            SetDrawScreen(DX_SCREEN_BACK);
        } else if (layout == kBeside) {
            fillPair();
            from = besideSource, dest = besideDest;
        } else if (layout == kIntoDrawable || layout == kInPlace) {
            // In place, the drawable graph is refilled with noise and also serves as the source.
            // Into the drawable graph, it starts at 1, 2, 3.
            fill(layout == kInPlace ? noise : Pixels((size_t)w * h, Argb(255, 1, 2, 3)));
            dest = drawable;
            if (layout == kInPlace) from = drawable;
        } else {
            // Every other layout writes into a fresh picture.
            dest = TargetOf(w, h, Argb(255, 1, 2, 3));
        }
        // For blends the first four arguments are the channel selections and ratio goes in its own
        // slot. For filters all five arguments are passed.
        const int result =
            isBlend ? ApplyGraphBlend(from, with, dest, ratio, type, args[0], args[1], args[2], args[3])
                    : ApplyGraphFilterToDest(from, dest, type, args[0], args[1], args[2], args[3], args[4]);
        EXPECT_EQ(result, 0);
        Pixels out = Read(dest);
        // Only the per-run picture is deleted; the shared drawable destinations are used again.
        if (dest != drawable && dest != opaqueDest && dest != besideDest) DeleteGraph(dest);
        return out;
    };
    auto compare = [&](Layout layout, const std::string &name, int isBlend, int type,
                       const std::array<int, 5> &args, int ratio) {
        SCOPED_TRACE(std::string(layoutNames[layout]) + ": " + name);
        const int passes = ShaderPasses();
        Pixels shader = run(layout, isBlend, type, args, ratio);
        // The pass count must rise during the first run, or the comparison would only be the
        // processor against itself.
        EXPECT_GT(ShaderPasses(), passes) << "the shader path did not run";
        GRAPH_FILTER_SOFTWARE_ONLY = 1;
        Pixels soft = run(layout, isBlend, type, args, ratio);
        GRAPH_FILTER_SOFTWARE_ONLY = 0;
        int differ = 0;
        // Mismatches after the third are counted but not reported, so one bad case does not flood
        // the output.
        for (size_t i = 0; i < soft.size(); i++)
            if (shader[i] != soft[i] && differ++ < 3)
                ADD_FAILURE() << "pixel " << i << ": shader " << Hex(shader[i]) << " processor "
                              << Hex(soft[i]);
    };
    for (Layout layout : {kPicture, kDivided, kPart, kChannels, kNoAlpha, kIntoDrawable, kInPlace, kBeside}) {
        for (const auto &c : cases)
            compare(layout, c.name, c.isBlend, c.type, c.args, 0);
        // Every blend type 0..17 except the channel mix runs at ratios 255 and 97 in each layout.
        for (int type = 0; type < 18; type++)
            if (type != BLENDFILTER_RGBA_SELECT_MIX)
                for (int ratio : {255, 97})
                    compare(layout, "blend " + std::to_string(type) + " ratio " + std::to_string(ratio), 1,
                            type, {}, ratio);
    }
    // The draw mode's filter is for drawing: a pass reads its texels whole
    // under any of them.
    SetDrawFilterMode(DX_DRAWMODE_BILINEAR);
    for (const auto &c : cases)
        compare(kPicture, std::string("bilinear draw mode: ") + c.name, c.isBlend, c.type, c.args, 0);
    for (int type = 0; type < 18; type++)
        if (type != BLENDFILTER_RGBA_SELECT_MIX)
            compare(kPicture, "bilinear draw mode: blend " + std::to_string(type), 1, type, {}, 97);
    SetDrawFilterMode(DX_DRAWMODE_NEAREST);
}

// On an adapter that rasterizes on the processor graph filters run on the
// processor, with the bytes the shaders give; on any other the shaders run.
// A shadow map's blur, which the processor does not take, stays on the
// shaders everywhere.
TEST_F(GraphFilterTest, FiltersFollowTheAdapter) {
    if (ShaderPasses() < 0) GTEST_SKIP() << "no shader path on this renderer";
    // The adapter query is chosen by API kind: 2 asks the Direct3D 11 side, any other the Direct3D
    // 9 side.
    const bool software = GraphicsApiKind == 2 ? GraphFilter_D3D11_SoftwareAdapter() != 0
                                               : GraphFilter_D3D9_SoftwareAdapter() != 0;
    const int w = 41, h = 29;
    Pixels noise((size_t)w * h), other((size_t)w * h);
    FillWithNoise({&noise, &other}, 777);
    const int source = GraphOf(w, h, noise), blend = GraphOf(w, h, other), drawable = MakeScreen(w, h, TRUE);
    ASSERT_GE(drawable, 0);
    const struct {
        const char *name;
        std::function<int(int dest)> apply;
    } cases[] = {
        {"gauss", [&](int dest) { return ApplyGraphFilterToDest(source, dest, FILTER_GAUSS, 16, 700); }},
        {"hsb", [&](int dest) { return ApplyGraphFilterToDest(source, dest, FILTER_HSB, 0, 40, 60, 30); }},
        {"mono", [&](int dest) { return ApplyGraphFilterToDest(source, dest, FILTER_MONO, 40, -30); }},
        {"blend", [&](int dest) { return ApplyGraphBlend(source, blend, dest, 97, BLENDFILTER_OVERLAY); }},
        {"in place", [&](int dest) { return ApplyGraphFilter(dest, FILTER_INVERT); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pixels result[2];
        // Each case runs with shaders forced, then with the adapter's choice. result[1] holds the
        // forced run and result[0] the other.
        for (int shaders : {1, 0}) {
            GRAPH_FILTER_DEVICE_SHADERS = shaders;
            SetDrawScreen(drawable);
            ClearDrawScreen(nullptr);
            SetDrawScreen(DX_SCREEN_BACK);
            // The in-place case first fills the cleared graph with the inverted source, so there
            // is content to invert.
            if (std::string(c.name) == "in place") ApplyGraphFilterToDest(source, drawable, FILTER_INVERT);
            const int passes = ShaderPasses();
            EXPECT_EQ(c.apply(drawable), 0);
            // Passes must be drawn when shaders are forced, or whenever the adapter does not
            // rasterize on the processor.
            EXPECT_EQ(ShaderPasses() > passes, shaders || !software)
                << (shaders ? "forced shaders" : "the adapter's choice");
            result[shaders] = Read(drawable);
        }
        // The forced setting is restored after each case, as the fixture set it.
        GRAPH_FILTER_DEVICE_SHADERS = 1;
        EXPECT_EQ(result[0], result[1]) << "the processor and the shaders differ";
    }
    // With the adapter's choice in force, a shadow map's blur must still draw passes.
    GRAPH_FILTER_DEVICE_SHADERS = 0;
    const int map = MakeShadowMap(16, 16), blurred = MakeShadowMap(16, 16);
    ASSERT_GE(map, 0);
    ASSERT_GE(blurred, 0);
    const int passes = ShaderPasses();
    EXPECT_EQ(ApplyGraphFilterToDest(map, blurred, FILTER_GAUSS, 8, 400), 0);
    EXPECT_GT(ShaderPasses(), passes) << "a shadow map's blur left the shaders";
    DeleteShadowMap(map);
    DeleteShadowMap(blurred);
}

// Direct3D 9 filters run on the processor while the device offers no
// shaders, and through the shaders again once a new device does.
TEST_F(GraphFilterTest, Direct3D9ShadersAcrossDeviceChanges) {
    // Runs only on Direct3D 9 while the device uses shaders.
    if (GraphicsApiKind != 1 || !GRAPHICS.UseShaders) GTEST_SKIP() << "Direct3D 9 with shaders only";
    const int w = 19, h = 11;
    Pixels pixels((size_t)w * h), inverted((size_t)w * h);
    for (int i = 0; i < w * h; i++)
        pixels[i] = Argb(255 - i, i * 3, i * 5, i * 7), inverted[i] = pixels[i] ^ 0x00FFFFFFu;
    const int source = GraphOf(w, h, pixels);
    auto invert = [&](bool shaders) {
        // The pass counter is read before the call; whether it rises shows which path ran.
        const int dest = TargetOf(w, h, 0), before = GraphFilter_D3D9_PassCount();
        EXPECT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_INVERT), 0);
        EXPECT_EQ(GraphFilter_D3D9_PassCount() > before, shaders);
        EXPECT_EQ(Read(dest), inverted);
        DeleteGraph(dest);
    };
    {
        SCOPED_TRACE("shader model 2");
        invert(true);
    }
    // A reported shader model of 1 and a new screen mode of another size remake the device.
    // UseShaders must then read 0.
    D3D9_SetReportedShaderModel(1);
    ASSERT_EQ(SetScreenMode(100, 80, 32, 0), 0);
    EXPECT_EQ(GRAPHICS.UseShaders, 0);
    {
        SCOPED_TRACE("fixed function");
        invert(false);
    }
    D3D9_SetReportedShaderModel(0);
    // Back at the fixture's size with the report reset, the device must use shaders again.
    ASSERT_EQ(SetScreenMode(kWidth, kHeight, 32, 0), 0);
    ASSERT_EQ(GRAPHICS.UseShaders, 1);
    {
        SCOPED_TRACE("shader model 2 again");
        invert(true);
    }
}

// A filter between two draws changes nothing of what the second draw does:
// the draw target, the draw area, the blend mode and the textures of the
// draw are the program's again after the filter's passes.
TEST_F(GraphFilterTest, DrawingAfterAFilterIsUnchanged) {
    const int w = 24, h = 16;
    Pixels pixels((size_t)w * h);
    // Alpha runs 128..255 and the colour varies, so the alpha-blended draws show any changed
    // state.
    for (int i = 0; i < w * h; i++)
        pixels[i] = Argb(128 + i % 128, i % 256, (i * 3) % 256, 200);
    const int picture = GraphOf(w, h, pixels), other = GraphOf(w, h, Pixels((size_t)w * h, 0xFF204060u));
    const int filtered = TargetOf(w, h, 0), screen = MakeScreen(64, 48, FALSE);
    ASSERT_GE(screen, 0);
    // The same scene is drawn with and without filters between its draws; the two readbacks must
    // be identical.
    auto scene = [&](bool filters) {
        // Drawn smoothed, so that a pass that left its own filtering behind
        // shows in the stretched picture.
        SetDrawFilterMode(DX_DRAWMODE_BILINEAR);
        SetDrawScreen(screen);
        SetDrawArea(0, 0, 64, 48);
        ClearDrawScreen(nullptr);
        // The draw area and blend mode are set before the filters run, so the draws after them
        // test that both held.
        SetDrawArea(5, 4, 50, 40);
        SetDrawBlendMode(DX_BLENDMODE_ALPHA, 160);
        DrawBox(0, 0, 64, 48, GetColor(30, 200, 90), TRUE);
        if (filters) {
            EXPECT_EQ(ApplyGraphFilterToDest(picture, filtered, FILTER_GAUSS, 16, 300), 0);
            EXPECT_EQ(ApplyGraphBlend(picture, other, filtered, 255, BLENDFILTER_MULTIPLE), 0);
            EXPECT_EQ(ApplyGraphFilterToDest(picture, filtered, FILTER_INVERT), 0);
        }
        DrawGraph(30, 28, picture, TRUE);
        DrawExtendGraph(6, 5, 6 + 3 * w / 2, 5 + 3 * h / 2, picture, TRUE);
        DrawBox(40, 2, 60, 46, GetColor(250, 10, 10), TRUE);
        // Blend mode, filter mode and draw area are put back before the readback, so the readback
        // is not clipped or blended.
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
        SetDrawArea(0, 0, 64, 48);
        Pixels out((size_t)64 * 48);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, 64, 48, out.data(), 64 * 4), 0);
        SetDrawScreen(DX_SCREEN_BACK);
        return out;
    };
    const Pixels plain = scene(false);
    // Taken after the plain scene, so the growth below counts only the filtered scene's passes.
    const int passes = ShaderPasses();
    const Pixels withFilters = scene(true);
    // A negative count means no shader path, so there is nothing to check.
    if (passes >= 0) {
        EXPECT_GT(ShaderPasses(), passes) << "the shader path did not run";
    }
    int differ = 0;
    for (size_t i = 0; i < plain.size(); i++)
        if (plain[i] != withFilters[i] && differ++ < 3)
            ADD_FAILURE() << "pixel " << i % 64 << "," << i / 64 << ": " << Hex(withFilters[i])
                          << " after filters, " << Hex(plain[i]) << " without";
}

// A filter into the graph being drawn into fills its whole place there,
// whatever the draw area, and the draw area holds again for the next draw.
TEST_F(GraphFilterTest, FilterIntoTheDrawTargetFillsItWholly) {
    const int w = 20, h = 12;
    const RECT area{2, 3, 9, 7};
    Pixels pixels((size_t)w * h);
    for (int i = 0; i < w * h; i++)
        pixels[i] = Argb(255 - i % 200, i % 256, (i * 7) % 256, (i * 13) % 256);
    // Without alpha, so that the software renderer draws into it too.
    const int picture = GraphOf(w, h, pixels), screen = MakeScreen(w, h, FALSE);
    ASSERT_GE(screen, 0);
    ASSERT_EQ(SetDrawScreen(screen), 0);
    ClearDrawScreen(nullptr);
    // The draw area (2,3)-(9,7) is set before the filter, which must fill the whole screen
    // regardless.
    SetDrawArea(area.left, area.top, area.right, area.bottom);
    const int passes = ShaderPasses();
    EXPECT_EQ(ApplyGraphFilterToDest(picture, screen, FILTER_INVERT), 0);
    if (passes >= 0) {
        EXPECT_GT(ShaderPasses(), passes) << "the shader path did not run";
    }
    const unsigned box = GetColor(30, 200, 90);
    // The box covers the whole screen, but only the draw area should take it.
    DrawBox(0, 0, w, h, box, TRUE);
    SetDrawArea(0, 0, w, h);
    Pixels out((size_t)w * h);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, w, h, out.data(), w * 4), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            // Inside the area the box colour is expected, elsewhere the inverted picture. The
            // screen has no alpha, so alpha is forced to FF.
            const uint32_t want = 0xFF000000u | (inArea ? box : ~pixels[(size_t)y * w + x]);
            if (out[(size_t)y * w + x] != want && differ++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << Hex(out[(size_t)y * w + x]) << ", not "
                              << Hex(want);
        }
}
