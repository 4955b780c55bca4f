// Graphs of plain channels (one or two channels of 8 or 16 bits, or floats)
// read back alike on every drawing path, whatever texture or software image
// the path keeps them in: as the pixel conversion turns the channel layout
// into ARGB8 (eight-bit channels: one channel in all four bytes, two as
// c0 c1 c0 c1 in memory; wider channels: each its top byte, a missing one
// full). The processor filters receive them so, and the YUV conversion of
// planes gives the colours of the same values held in colour graphs.
#include "graphics_fixture.h"

#include "filter/graph_filter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace plain_channel_readback_test {

namespace {

using Pixels = std::vector<uint32_t>;

struct Layout {
    const char *Name;
    int Channels, Bits, Float;
};

const Layout kLayouts[] = {
    {"one 8-bit channel", 1, 8, 0},    {"two 8-bit channels", 2, 8, 0}, {"one 16-bit channel", 1, 16, 0},
    {"two 16-bit channels", 2, 16, 0}, {"one half float", 1, 16, 1},    {"one float", 1, 32, 1},
    {"two floats", 2, 32, 1},
};

// Channel value c of pixel i, as a byte: every channel of every pixel its own.
uint8_t Value(int i, int c) {
    return (uint8_t)(17 + i * 29 + c * 101);
}

// A picture of the layout, w by h, holding Value() in each channel (wider
// channels hold the byte repeated, floats the byte / 255).
BASEIMAGE Picture(const Layout &l, int w, int h, std::vector<uint8_t> &bytes) {
    BASEIMAGE image;
    std::memset(&image, 0, sizeof image);
    CreateColorData(&image.ColorData, l.Channels * l.Bits, 0, 0, 0, 0, l.Channels, l.Bits, l.Float);
    const int size = l.Bits / 8, pixel = l.Channels * size;
    bytes.assign((size_t)w * h * pixel, 0);
    for (int i = 0; i < w * h; i++)
        for (int c = 0; c < l.Channels; c++) {
            uint8_t *p = bytes.data() + (size_t)i * pixel + c * size;
            const uint8_t v = Value(i, c);
            if (l.Float && l.Bits == 32) {
                const float f = v / 255.0f;
                std::memcpy(p, &f, 4);
            } else if (l.Float) {
                const uint16_t half = ConvertFloat32ToFloat16(v / 255.0f);
                std::memcpy(p, &half, 2);
            } else if (l.Bits == 16) {
                p[0] = p[1] = v;
            } else {
                p[0] = v;
            }
        }
    image.Width = w, image.Height = h, image.Pitch = w * pixel, image.GraphData = bytes.data();
    return image;
}

// What pixel i reads back as (0xAARRGGBB), from the conversion rules
// written out: eight-bit channels go to ARGB8 by their special pairs, wider
// ones by the per-pixel rule.
uint32_t Expected(const Layout &l, int i) {
    const uint32_t c0 = Value(i, 0), c1 = Value(i, 1);
    if (l.Bits == 8 && !l.Float)
        return l.Channels == 1 ? c0 * 0x01010101u : c1 << 24 | c0 << 16 | c1 << 8 | c0;
    const uint32_t g = l.Channels == 2 ? c1 : 0xFF;
    return 0xFF000000u | c0 << 16 | g << 8 | 0xFF;
}

// The ARGB8 image as pixels, row by row.
Pixels PixelsOf(const BASEIMAGE &image) {
    Pixels out((size_t)image.Width * image.Height);
    for (int y = 0; y < image.Height; y++)
        std::memcpy(&out[(size_t)y * image.Width], (const uint8_t *)image.GraphData + (size_t)y * image.Pitch,
                    (size_t)image.Width * 4);
    return out;
}

// The graph through the engine's lock, converted to ARGB8 as any reader does.
Pixels Locked(int graph, int w, int h) {
    Pixels out((size_t)w * h, 0xDEADBEEF);
    RECT all{0, 0, w, h};
    BASEIMAGE locked{}, image{};
    CreateARGB8ColorData(&image.ColorData);
    image.Width = w, image.Height = h, image.Pitch = w * 4, image.GraphData = out.data();
    EXPECT_EQ(Graphics_Screen_LockDrawScreen(&all, &locked, graph, 0, 1, 0), 0);
    if (locked.GraphData) {
        EXPECT_EQ(BltBaseImage(0, 0, w, h, 0, 0, &locked, &image), 0);
    }
    Graphics_Screen_UnlockDrawScreen();
    return out;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Float channels go through x 255 truncated, so a value v / 255 may read one
// step low in its colour bytes.
bool Matches(const Layout &l, uint32_t want, uint32_t got) {
    if (got == want) return true;
    if (!l.Float) return false;
    for (int b = 0; b < 32; b += 8) {
        const int d = (int)((want >> b) & 0xFF) - (int)((got >> b) & 0xFF);
        if (d != 0 && d != 1) return false;
    }
    return true;
}

void ExpectReadBack(const Layout &l, const Pixels &got, int w, int h, const char *how) {
    int differ = 0;
    for (int i = 0; i < w * h; i++)
        if (!Matches(l, Expected(l, i), got[i]) && differ++ < 3)
            ADD_FAILURE() << l.Name << ", " << how << ": pixel " << i << " reads " << Hex(got[i]) << ", not "
                          << Hex(Expected(l, i));
}

} // namespace

TEST_F(GraphicsTest, GraphsOfPlainChannelsReadBackAlikeOnEveryPath) {
    constexpr int w = 40, h = 24;
    for (const Layout &l : kLayouts) {
        std::vector<uint8_t> bytes;
        const BASEIMAGE picture = Picture(l, w, h, bytes);
        const int whole = CreateGraphFromBaseImage(&picture, nullptr, 0);
        ASSERT_GE(whole, 0) << l.Name;
        // The same picture in textures of 16 by 16 (one image on the
        // software renderer) ...
        const int savedMax = GRAPHICS.CreateMaxTextureSize;
        GRAPHICS.CreateMaxTextureSize = 16;
        const int divided = CreateGraphFromBaseImage(&picture, nullptr, 0);
        GRAPHICS.CreateMaxTextureSize = savedMax;
        ASSERT_GE(divided, 0) << l.Name;
        // ... and a part of it, away from its corner, read as a graph of its own.
        const int part = DerivationGraph(8, 5, 20, 12, whole);
        ASSERT_GE(part, 0) << l.Name;

        ExpectReadBack(l, Locked(whole, w, h), w, h, "through the lock");
        BASEIMAGE read;
        for (int graph : {whole, divided}) {
            ASSERT_EQ(GraphFilter_Soft_ReadGraphRect(graph, &read, nullptr), 0) << l.Name;
            ExpectReadBack(l, PixelsOf(read), w, h,
                           graph == whole ? "as the filters read it" : "as the filters read it in pieces");
            ReleaseBaseImage(&read);
        }
        // The part: pixel (x, y) of it is pixel (8 + x, 5 + y) of the picture.
        ASSERT_EQ(GraphFilter_Soft_ReadGraphRect(part, &read, nullptr), 0) << l.Name;
        const Pixels got = PixelsOf(read);
        ReleaseBaseImage(&read);
        int differ = 0;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 20; x++) {
                const uint32_t want = Expected(l, (5 + y) * w + 8 + x), have = got[(size_t)y * 20 + x];
                if (!Matches(l, want, have) && differ++ < 3)
                    ADD_FAILURE() << l.Name << ", a part of it: (" << x << ", " << y << ") reads "
                                  << Hex(have) << ", not " << Hex(want);
            }
        DeleteGraph(part);
        DeleteGraph(divided);
        DeleteGraph(whole);
    }
}

// The YUV conversion on the processor takes Y from a plane of one channel
// and U, V from a plane of two as it takes them from the blue (and green)
// bytes of colour graphs: the same colours, on every path.
TEST_F(GraphicsTest, PlanesOfPlainChannelsConvertAsTheSameValuesInColourGraphs) {
    constexpr int w = 16, h = 8;
    std::vector<uint8_t> yBytes, uvBytes;
    const BASEIMAGE yPicture = Picture(kLayouts[0], w, h, yBytes);
    const BASEIMAGE uvPicture = Picture(kLayouts[1], w / 2, h / 2, uvBytes);
    const int yPlane = CreateGraphFromBaseImage(&yPicture, nullptr, 0);
    const int uvPlane = CreateGraphFromBaseImage(&uvPicture, nullptr, 0);
    // The colour graphs: Y in blue; U in blue, V in green.
    auto colour = [](int width, int height, auto pixel) {
        BASEIMAGE image;
        if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
        for (int i = 0; i < width * height; i++)
            ((uint32_t *)((uint8_t *)image.GraphData + (size_t)(i / width) * image.Pitch))[i % width] =
                pixel(i);
        const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
        ReleaseBaseImage(&image);
        return graph;
    };
    const int yColour = colour(w, h, [](int i) { return 0xFF000000u | Value(i, 0); });
    const int uvColour =
        colour(w / 2, h / 2, [](int i) { return 0xFF000000u | (uint32_t)Value(i, 1) << 8 | Value(i, 0); });
    ASSERT_GE(yPlane, 0);
    ASSERT_GE(uvPlane, 0);
    ASSERT_GE(yColour, 0);
    ASSERT_GE(uvColour, 0);
    GRAPH_FILTER_SOFTWARE_ONLY = 1;
    const int fromPlanes = colour(w, h, [](int) { return 0u; });
    const int fromColour = colour(w, h, [](int) { return 0u; });
    EXPECT_EQ(ApplyGraphFilterToDest(yPlane, fromPlanes, FILTER_Y2UV1_TO_RGB, uvPlane), 0);
    EXPECT_EQ(ApplyGraphFilterToDest(yColour, fromColour, FILTER_Y2UV1_TO_RGB, uvColour), 0);
    GRAPH_FILTER_SOFTWARE_ONLY = 0;
    const Pixels planes = Locked(fromPlanes, w, h), colours = Locked(fromColour, w, h);
    // Not all grey: the colour differences took part.
    int coloured = 0;
    for (uint32_t p : colours)
        coloured += ((p >> 16) & 0xFF) != (p & 0xFF);
    EXPECT_GT(coloured, w * h / 2);
    for (int i = 0; i < w * h; i++)
        ASSERT_EQ(Hex(planes[i]), Hex(colours[i])) << "pixel " << i;
    for (int graph : {yPlane, uvPlane, yColour, uvColour, fromPlanes, fromColour})
        DeleteGraph(graph);
}

} // namespace plain_channel_readback_test
