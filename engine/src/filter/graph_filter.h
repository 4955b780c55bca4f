// Graph filters and graph blends: one request record filled by the front
// end, the software work images every routine reads and writes, and the
// routines themselves. A request runs through the device's filter shaders
// where the back end serves its type (Direct3D 11, and Direct3D 9 with
// shaders), else on the processor over ARGB8 copies of the graphs' pixels,
// read back from the device where the graphs are textures; every path gives
// the same bytes.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "derav/filter.h"
#include "derav/image.h"
#include "graphics/graph.h"

constexpr int FILTER_TYPE_NUM = 14;
constexpr int BLENDFILTER_TYPE_NUM = 18;

struct FILTER_REQUEST {
    int IsBlend;
    int Type;
    int SourceHandle;
    int BlendHandle;
    int DestHandle;
    int ClearSourceAfterFirstPass;
    float BlendRatio;
    int Pass;
    int SourceX1, SourceY1, SourceX2, SourceY2;
    int ScaleDiv;
    int BlendX, BlendY;
    int BlendPosEnable;
    int DestX, DestY;
    int PassCount;
    int UseWorkTarget;
    int WorkWidth, WorkHeight;
    BASEIMAGE SourceImage;
    BASEIMAGE BlendImage;
    BASEIMAGE DestImage;
    // 1 where the work image's pixels are not the request's to free: the
    // source graph's own memory read in place, or the kept work memory.
    int SourceBorrowed, BlendBorrowed, DestBorrowed;
    GRAPH_HANDLE_DATA *TargetMultiSampleGraph;
    // The caller's handles, for the in-place clear of a down-scale.
    int CallerSource, CallerDest;
};

struct FILTER_PARAM {
    int GaussPixelWidth;
    float GaussParam;
    int ClipCompare;
    float ClipThreshold;
    int ClipFillFlag;
    FLOATCOLOR ClipFillColor;
    int ScaleMin, ScaleMax;
    int HsbHueType;
    float HsbHue, HsbSaturation, HsbBright;
    float MonoCb, MonoCr;
    float LevelMin, LevelMax, LevelGamma, LevelAfterMin, LevelAfterMax;
    float TwoColorThreshold;
    FLOATCOLOR TwoColorLow, TwoColorHigh;
    int GradientGraph;
    int GradientReverse;
    int UVGraph;
    int SelectR, SelectG, SelectB, SelectA;
};

// ---- Front end ----
int GraphFilter_Execute(int isBlend, int source, int blend, int dest, int ratio, int type, int srcX1,
                        int srcY1, int srcX2, int srcY2, int blendX, int blendY, int blendPosEnable,
                        int destX, int destY, va_list args);
// Clears the source rectangle of an in-place down-scale once, between the
// read of the source and the write of the result.
void GraphFilter_ClearSourceForDownScale(FILTER_REQUEST *request);
// A back end's work target: the drawable 32-bit graph in *handle, made again
// when smaller than width by height or gone, kept across DeleteAll. False
// (and *handle -1) when it cannot be had.
bool GraphFilter_WorkGraph(int *handle, int width, int height);

// ---- Work images ----
// newDest: 0 the destination image starts as the destination's pixels, 1 it
// starts cleared, 2 the routine writes every pixel of it.
int GraphFilter_Soft_BeginWork(FILTER_REQUEST *request, int newDest, int width, int height);
int GraphFilter_Soft_EndWork(FILTER_REQUEST *request);
// Releases the work images without writing anything back (a routine that
// failed half-way leaves its destination as it was).
void GraphFilter_Soft_DropWork(FILTER_REQUEST *request);
// Work memory kept from one request to the next (allocating and touching
// fresh pages for every call costs more than a fast filter itself): at least
// `bytes` of the slot, null when memory runs out. Slots above a few
// megabytes are given back at the end of the request.
enum {
    FILTER_SCRATCH_SOURCE,
    FILTER_SCRATCH_BLEND,
    FILTER_SCRATCH_DEST,
    FILTER_SCRATCH_PASS,
    FILTER_SCRATCH_LINES,
    FILTER_SCRATCH_NUM
};
uint8_t *GraphFilter_Scratch(int slot, size_t bytes);
void GraphFilter_TrimScratch(void);
int GraphFilter_Soft_ReadGraphRect(int graph, BASEIMAGE *image, const RECT *rect);

// ---- Filter routines (one pass each on the processor) ----
int GraphFilter_Soft_Mono(FILTER_REQUEST *request, float cb, float cr);
int GraphFilter_Soft_Invert(FILTER_REQUEST *request);
int GraphFilter_Soft_Level(FILTER_REQUEST *request, float min, float max, float gamma, float afterMin,
                           float afterMax);
int GraphFilter_Soft_BrightClip(FILTER_REQUEST *request, int compare, float threshold, int fillFlag,
                                const FLOATCOLOR *fillColor);
int GraphFilter_Soft_TwoColor(FILTER_REQUEST *request, float threshold, const FLOATCOLOR *low,
                              const FLOATCOLOR *high);
int GraphFilter_Soft_Hsb(FILTER_REQUEST *request, int hueType, float hue, float saturation, float bright);
int GraphFilter_Soft_BrightnessScale(FILTER_REQUEST *request, int lower, int upper);
int GraphFilter_Soft_GradientMap(FILTER_REQUEST *request, int gradientGraph, int reverse);
int GraphFilter_Soft_PremultipliedAlpha(FILTER_REQUEST *request);
int GraphFilter_Soft_InterpolatedAlpha(FILTER_REQUEST *request);
int GraphFilter_Soft_DownScale(FILTER_REQUEST *request, int scale);
int GraphFilter_Soft_Y2uvToRgb(FILTER_REQUEST *request, int uvGraph);
int GraphFilter_Soft_Gauss(FILTER_REQUEST *request, int pixelWidth, float param);
int GraphFilter_Soft_Blend(FILTER_REQUEST *request);
int GraphFilter_Soft_RgbaMixBlend(FILTER_REQUEST *request, int selectR, int selectG, int selectB,
                                  int selectA);

// ---- Settled arguments, shared by the processor and the shaders ----
struct FILTER_LEVEL_SETUP {
    int Lo, Range, OutLo, OutRange;
    const int *Table; // the 256-entry curve of Gamma
    float Gamma;
};
void GraphFilter_LevelSetup(float min, float max, float gamma, float afterMin, float afterMax,
                            FILTER_LEVEL_SETUP *setup);
// The bright clip's threshold in 1/4096 of a luminance step.
int GraphFilter_BrightClipLimit(float threshold);
// Hue shift e (1/256 sextant), saturation factor k and brightness g (1/256).
void GraphFilter_HsbSetup(int hueType, float hue, float saturation, float bright, int *e, int *k, int *g);
// Settles the bounds and returns the lightness scale in 1/4096.
int GraphFilter_BrightnessScaleSetup(int *lower, int *upper);

// ---- Pieces kept for the tests ----
// The Gaussian kernel width for a pixel-width argument, and the weight table
// (the first width / 2 entries are this call's) with the number of times it
// has been computed since the process started.
int GraphFilter_GaussKernelWidth(int pixelWidth);
const float *GraphFilter_GaussWeights(int pixelWidth, float param);
int GraphFilter_GaussComputeCount(void);
// The luminance every filter uses: weights 0.299, 0.587, 0.114 in 1/4096.
inline int GraphFilter_Luminance(int r, int g, int b) {
    return 1224 * r + 2404 * g + 466 * b;
}

// ---- The device's filter shaders (filter/filter_hardware.cpp) ----
// Runs the request through the filter shaders of the back end in use where
// it serves the request: 1 when it did (*result 0, or -1 on failure), 0 when
// the request is left to the processor.
int GraphFilter_Hardware_Run(FILTER_REQUEST *request, const FILTER_PARAM *param, int *result);
// The switch that keeps every request on the processor (the tests compare
// the two).
extern int GRAPH_FILTER_SOFTWARE_ONLY;
// The switch that sends requests through the filter shaders also on an
// adapter that rasterizes on the processor, where they otherwise run on the
// processor (the tests of the shaders, the benchmark of both).
extern int GRAPH_FILTER_DEVICE_SHADERS;
