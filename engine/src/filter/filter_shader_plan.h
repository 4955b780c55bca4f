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
    // Gathers a graph's texture pieces into one target (and turns a graph of
    // plain channels into the processor's layout) before a pass reads it.
    FILTER_SLOT_GATHER = FILTER_SLOT_BLEND + BLENDFILTER_TYPE_NUM,
    // + the ready-made two-graph channel mix (filter/filter_mix_names.h)
    FILTER_SLOT_MIX_PAIR,
    FILTER_SLOT_COUNT = FILTER_SLOT_MIX_PAIR + 16
};

constexpr int FILTER_SHADER_CONSTANTS = 64; // floats: sixteen registers

// The file of a slot; null for a slot without one.
const char *GraphFilter_ShaderFile(int slot);
// The slot of a one-pass request, or of the Gaussian blur's passes; -1 for
// a request no shader serves.
int GraphFilter_ShaderSlot(const FILTER_REQUEST *request, const FILTER_PARAM *param);

// The channel mixes served by ready-made shaders rather than by
// "RGBAMix_Base.pso", which reads the selectors from its constants. A mix
// of one graph's channels: its index in the back ends' code tables
// (r x 64 + g x 16 + b x 4 + a), and whether that graph is the blend graph,
// which the pass then reads as its source. Else -1.
int GraphFilter_MixOneGraphIndex(const FILTER_PARAM *param, bool *fromBlend);
// A mix of one graph's colour and the other's alpha: its slot
// (FILTER_SLOT_MIX_PAIR + n), and whether the graphs are exchanged for the
// pass (the colour from the blend graph). Else -1, also for a mix of one
// graph.
int GraphFilter_MixPairSlot(const FILTER_PARAM *param, bool *exchange);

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
// How a back end hands the plan the graphs a pass reads.
struct FILTER_SHADER_READER {
    // Where a graph's pixels start in the texture a pass reads it from;
    // false when the back end cannot hand the graph to a shader.
    bool (*Origin)(int graph, int *x, int *y);
    // True when that texture holds a graph of plain channels as they are
    // (channel 0 in red, 1 in green) rather than as the processor reads them
    // (channel 0 as blue, 1 as green); null when the back end never does.
    // Only the YUV conversion reads such a graph; the back end turns it into
    // the processor's layout for every other pass.
    bool (*PlainChannels)(int graph);
};
// -1 when a graph the pass needs cannot be had; the level curve is a graph
// made (and refilled) here.
int GraphFilter_ShaderPassSetup(const FILTER_REQUEST *request, const FILTER_PARAM *param,
                                const FILTER_SHADER_READER &reader, FILTER_SHADER_PASS *pass);
// True for the requests that read graphs of plain channels as they are.
bool GraphFilter_ShaderReadsPlainChannels(const FILTER_REQUEST *request);

// The Gaussian blur: the slot by kernel width and the weights in 1/65536
// (C[0..15]); the caller adds the direction and the bounds of each pass
// (C[16..21]: direction x, y; first texel x, y; last texel x, y).
int GraphFilter_GaussShaderSetup(const FILTER_PARAM *param, float *c);
// The constants of Gaussian pass 0 (across) or 1 (down) beside the weights:
// the direction and the first and last texel the pass reads (bounds, right
// and bottom exclusive). With floats, a picture of floats (a shadow map's
// depths) blurred in floats as offsets from the centre, divided by the
// weights' own sum so that a flat area keeps its depth.
void GraphFilter_GaussPassConstants(int pass, const RECT &bounds, bool floats, float *c);
