// What a filter or blend pass hands its pixel shader, worked out once for
// any back end that runs the filter shaders of shaders/filter/: the shader
// file, the constants in the shaders' layout (sixteen four-float registers),
// the graph the shader reads beside its source, and the rectangles in
// texture texels. The back end only makes the shader, binds the textures and
// draws the quad.
#pragma once

#include "filter/graph_filter.h"

// The shader files in the order of the back ends' shader tables.
enum FILTER_SHADER_SLOT {
    FILTER_SLOT_MONO,
    FILTER_SLOT_INVERT,
    FILTER_SLOT_TWO_COLOR,
    FILTER_SLOT_PREMULTIPLIED,
    FILTER_SLOT_INTERPOLATED,
    FILTER_SLOT_GAUSS8,
    FILTER_SLOT_GAUSS16,
    FILTER_SLOT_GAUSS32,
    FILTER_SLOT_DOWN2,
    FILTER_SLOT_DOWN4,
    FILTER_SLOT_DOWN8,
    FILTER_SLOT_MIX_BASE,
    FILTER_SLOT_LEVEL,
    FILTER_SLOT_CLIP, // + 1 with a fill, + 2 for "greater"
    FILTER_SLOT_HSB_BASE = FILTER_SLOT_CLIP + 4,
    FILTER_SLOT_HSB_HLOCK,
    FILTER_SLOT_BRIGHTNESS_SCALE,
    FILTER_SLOT_GRADIENT,
    FILTER_SLOT_GRADIENT_REV,
    FILTER_SLOT_Y2UV1,
    FILTER_SLOT_Y2UV2,
    FILTER_SLOT_BLEND, // + blend type (none for the channel mix, which has its own)
    FILTER_SLOT_COUNT = FILTER_SLOT_BLEND + BLENDFILTER_TYPE_NUM
};

constexpr int FILTER_SHADER_CONSTANTS = 64; // floats: sixteen registers

// The file of a slot; null for a slot without one.
const char *GraphFilter_ShaderFile(int slot);
// The slot of a one-pass request, or of the Gaussian blur's passes; -1 for
// a request no shader serves.
int GraphFilter_ShaderSlot(const FILTER_REQUEST *request, const FILTER_PARAM *param);

// A graph's first texture piece: where the graph starts in it. False for a
// graph in several pieces, or not held in a texture.
bool GraphFilter_ShaderGraphOrigin(int graph, int *x, int *y);

// One pass of a one-pass type. Rectangles are in texels of the textures
// that hold the graphs (the graph's origin added).
struct FILTER_SHADER_PASS {
    int Slot;
    float C[FILTER_SHADER_CONSTANTS];
    RECT Source;   // read from the pass source
    int OutWidth;  // written at the work target's corner
    int OutHeight; // (0 for a down-scale too small to give a pixel)
    int Second;    // the graph on stage 1, -1 for none
    RECT SecondRect;
};
// Where a graph's pixels start in the texture a pass reads it from; false
// when the back end cannot hand the graph to a shader.
typedef bool (*FILTER_SHADER_ORIGIN)(int graph, int *x, int *y);
// -1 when a graph the pass needs cannot be had; the level curve is a graph
// made (and refilled) here.
int GraphFilter_ShaderPassSetup(const FILTER_REQUEST *request, const FILTER_PARAM *param,
                                FILTER_SHADER_ORIGIN origin, FILTER_SHADER_PASS *pass);

// The Gaussian blur: the slot by kernel width and the weights in 1/65536
// (C[0..15]); the caller adds the direction and the bounds of each pass
// (C[16..21]: direction x, y; first texel x, y; last texel x, y).
int GraphFilter_GaussShaderSetup(const FILTER_PARAM *param, float *c);
