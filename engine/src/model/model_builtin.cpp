// The four built-in textures that model materials fall back on: white and
// black 8 by 8 textures, a four-step toon ramp and a grey ramp. The first
// three are run-length coded TGA images held in the program; the grey ramp is
// drawn in memory. Each is made on first demand, and its slot goes back to -1
// whenever the graphics front end deletes the graph.
#include <cstring>

#include "core/handle.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "model/model_system.h"

namespace {

constexpr int kRampWidth = 256, kRampHeight = 8;

// A type-10 TGA whose every row is the given runs of one colour each; runs
// never cross a row, and the TGA 2.0 footer closes the file.
struct TgaImage {
    uint8_t bytes[172];
    int size;
};

TgaImage MakeTga(int width, int height, int bitsPerPixel, const uint8_t (*runs)[2], int runCount) {
    TgaImage image{};
    uint8_t *p = image.bytes;
    const uint8_t header[18] = {0,
                                0,
                                10,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                (uint8_t)width,
                                (uint8_t)(width >> 8),
                                (uint8_t)height,
                                (uint8_t)(height >> 8),
                                (uint8_t)bitsPerPixel,
                                (uint8_t)(bitsPerPixel == 32 ? 8 : 0)};
    std::memcpy(p, header, sizeof header);
    p += sizeof header;
    for (int y = 0; y < height; y++) {
        for (int r = 0; r < runCount; r++) {
            *p++ = (uint8_t)(0x80 | (runs[r][0] - 1)); // run length and grey level
            for (int c = 0; c < 3; c++)
                *p++ = runs[r][1];
            if (bitsPerPixel == 32) *p++ = 0xFF;
        }
    }
    static const char kFooter[18] = "TRUEVISION-XFILE.";
    std::memset(p, 0, 8);
    p += 8;
    std::memcpy(p, kFooter, sizeof kFooter);
    p += sizeof kFooter;
    image.size = (int)(p - image.bytes);
    return image;
}

const TgaImage &Builtin(int index) {
    static const uint8_t white[1][2] = {{8, 0xFF}};
    static const uint8_t black[1][2] = {{8, 0x00}};
    static const uint8_t ramp[4][2] = {{64, 0x00}, {64, 0x55}, {64, 0xAA}, {64, 0xFF}};
    static const TgaImage images[3] = {MakeTga(8, 8, 32, white, 1), MakeTga(8, 8, 24, black, 1),
                                       MakeTga(kRampWidth, kRampHeight, 24, ramp, 4)};
    return images[index];
}

void PrepareLoadSettings(GRAPH_LOAD_SETTINGS *settings) {
    Graphics_InitLoadSettings(settings);
    settings->NotUseTransColor = 1;
    Graphics_InitCreateGraphParam_Texture(&settings->CreateParam, 32, 1, 0);
}

// The graph creation's result; imageFailed says that the picture itself
// could not be made.
int MakeGreyRamp(int reCreate, int graph, bool *imageFailed) {
    BASEIMAGE image;
    *imageFailed = CreateXRGB8BaseImage(kRampWidth, kRampHeight, &image) != 0;
    if (*imageFailed) return -1;
    for (int y = 0; y < kRampHeight; y++) {
        uint32_t *row = (uint32_t *)((uint8_t *)image.GraphData + (size_t)y * image.Pitch);
        for (int x = 0; x < kRampWidth; x++)
            row[x] = (uint32_t)x * 0x010101u;
    }
    GRAPH_LOAD_SETTINGS settings;
    PrepareLoadSettings(&settings);
    int result =
        CreateGraphFromBaseImage_UseSettings(&settings, reCreate, graph, &image, nullptr, 1, 0, 0, nullptr);
    ReleaseBaseImage(&image);
    return result;
}

// Keeps a new graph in its slot: the slot becomes the graph's delete-flag
// pointer, and the graph is not restored by the front end.
int Keep(int *slot, int graph) {
    *slot = graph;
    if (graph < 0) return -1;
    Handle_SetDeleteFlagPointer(graph, slot);
    return SetGraphNonRestorableFlag(graph, 1);
}

} // namespace

const uint8_t *MDL_BuiltinImage(int index, int *size) {
    if (index < 0 || index > 2) return nullptr;
    *size = Builtin(index).size;
    return Builtin(index).bytes;
}

int MDL_CreateDefaultTextures(void) {
    GRAPH_LOAD_SETTINGS settings;
    PrepareLoadSettings(&settings);
    settings.NotUseTransColor = 0;
    settings.LeftUpColorIsTransColorFlag = 0;
    settings.CreateParam.TransColor = 0xFF00FF;
    int size;
    const uint8_t *white = MDL_BuiltinImage(0, &size);
    Keep(&MODELSYS.DefaultWhiteTexture,
         CreateGraphFromMemImage_UseSettings(&settings, 0, -1, white, size, nullptr, 0, 1, 0, 0, nullptr));
    const uint8_t *black = MDL_BuiltinImage(1, &size);
    return Keep(
        &MODELSYS.DefaultBlackTexture,
        CreateGraphFromMemImage_UseSettings(&settings, 0, -1, black, size, nullptr, 0, 1, 0, 0, nullptr));
}

int MDL_GetBuiltinTexture(int which) {
    if (which == -1) {
        if (MODELSYS.ToonRampTexture >= 0) return MODELSYS.ToonRampTexture;
        GRAPH_LOAD_SETTINGS settings;
        PrepareLoadSettings(&settings);
        int size;
        const uint8_t *ramp = MDL_BuiltinImage(2, &size);
        Keep(&MODELSYS.ToonRampTexture,
             CreateGraphFromMemImage_UseSettings(&settings, 0, -1, ramp, size, nullptr, 0, 1, 0, 0, nullptr));
        return MODELSYS.ToonRampTexture;
    }
    if (which == -2) {
        if (MODELSYS.GreyRampTexture >= 0) return MODELSYS.GreyRampTexture;
        Keep(&MODELSYS.GreyRampTexture, MDL_CreateGreyRampTexture());
        return MODELSYS.GreyRampTexture;
    }
    return -1;
}

int MDL_CreateGreyRampTexture(void) {
    bool imageFailed;
    return MakeGreyRamp(0, -1, &imageFailed);
}

int MDL_RecreateGreyRampTexture(int graph) {
    bool imageFailed;
    MakeGreyRamp(1, graph, &imageFailed);
    return imageFailed ? -1 : graph;
}
