// Graph filters, graph blends and the mask screen.
//
// FILTERS AND BLENDS
// Graph filters and graph blends are image operations over a rectangle of a
// graph, written into the same graph or into another one.
//
// FILTERING
// A filter reads a rectangle of a source graph and writes the result, of the
// same size (a quarter, a sixteenth or a sixty-fourth for FILTER_DOWN_SCALE),
// into a destination graph. Source and destination may be the same graph
// (in place); a filter reads the whole rectangle before it writes anything.
// The rectangle is clipped against both graphs: a rectangle that lies
// outside the source, or a destination point outside the destination, does
// nothing and returns 0. Pixels are 8 bits a channel; a graph without an
// alpha channel reads as alpha 255.
//
// Each filter type takes its own arguments after the type, all ints. An
// argument outside its range is not refused: each filter settles it as
// written here, and the request is carried out with the settled value.
//   FILTER_MONO                Cb, Cr: grey of the pixel's luminance, tinted; each is taken
//                              within -255..255 (beyond that the tint stays at its
//                              strongest)
//   FILTER_GAUSS               pixel width (8, 16 or 32; others round up to one of them),
//                              strength in hundredths: the variance of the kernel's weights
//                              over their index (100 = 1.0), where each step of the index
//                              is a pair of pixels, so the blur spreads further than a
//                              Gaussian of that variance in pixels (strength 100 blurs about
//                              as one of variance 2.8 in pixels, 400 as one of 13); 0 or
//                              less copies
//   FILTER_DOWN_SCALE          divisor (2, 4 or 8; 2 or less gives 2, 3-4 gives 4, 5 or more 8);
//                              in place, the whole rectangle is cleared to 0 (alpha too)
//                              before the reduced picture goes into its top-left part
//   FILTER_BRIGHT_CLIP         comparison (FILTER_COMPARE_LESS or _GREATER; any other is
//                              refused), threshold (luminance, taken within 0..255), fill flag,
//                              fill colour (GetColor), fill alpha (taken within 0..255);
//                              pixels on the compared side get the fill, or are left as the
//                              destination had them when the fill flag is 0
//   FILTER_BRIGHTNESS_SCALE    lower, upper lightness: lower becomes 0, upper 255; lower is
//                              taken within 0..254 and upper within 1..255, and when they
//                              then meet upper becomes lower + 1; an upper below the lower
//                              inverts the mapping
//   FILTER_HSB                 hue type (1 sets the hue, any other value turns it), hue in
//                              degrees (a turn is taken within -180..180, a set hue within
//                              0..360), saturation (taken within -255..255), brightness
//                              (taken within -255..255)
//   FILTER_INVERT              none
//   FILTER_LEVEL               input min, input max, gamma in hundredths, output min, output max
//                              (levels taken within 0..255, a min above its max becomes the
//                              max; a gamma of 0 or less is taken as 0.1 hundredth)
//   FILTER_TWO_COLOR           threshold (not bounded), colour below, alpha below, colour above,
//                              alpha above (alphas taken within 0..255)
//   FILTER_GRADIENT_MAP        gradient graph (its top row, looked up by luminance; a handle
//                              that is no graph is refused), reverse flag
//   FILTER_PREMULTIPLIED_ALPHA none: colour multiplied by alpha
//   FILTER_INTERPOLATED_ALPHA  none: colour divided by alpha
//   FILTER_Y2UV2_TO_RGB        none: the source holds Y, U and V in every pixel as an AYUV
//                              picture does (red Y, green U, blue V); its alpha is kept
//   FILTER_Y2UV1_TO_RGB        UV graph: luminance from the source's blue byte, U and V from the
//                              UV graph's blue and green bytes; the UV graph is the source's
//                              size or half or a quarter of it in each direction (any other
//                              size is refused)
//                              (both YUV types read full-range YCbCr, as JPEG keeps it,
//                              and write alpha 255 unless the type says otherwise)
//
// Every drawing path gives the same bytes: on Direct3D 11, and on Direct3D 9
// where the device runs pixel shaders, the filters and blends run as pixel
// shaders that compute in the same integer steps as the processor does on
// the software renderer; on a Direct3D 9 device without pixel shaders the
// processor does the work on the graphs read back from the device. On an
// adapter that rasterizes on the processor (the adapter says so, as Windows'
// software adapter does) graph filters and blends run on the processor on
// both device paths, with the bytes the shaders give: such an adapter would
// run the shaders on the processor too, and slower. Graphs cut into several
// textures and graphs derived from part of another are read at their place.
// Shadow maps take only FILTER_GAUSS, from a map into a map, on Direct3D 11
// and on Direct3D 9 with pixel shaders, where the depths are blurred in floats
// (by the shaders on every adapter); every other request on a shadow map, and
// every one on the software renderer, is refused.
//
// Every function returns 0 when the request was carried out or clipping left
// nothing to do, and -1 when it was refused: a handle that is not a loaded
// graph, an empty rectangle, an unknown type (FILTER_MONO to
// FILTER_Y2UV1_TO_RGB, BLENDFILTER_NORMAL to BLENDFILTER_PMA_MULTIPLE_A_ONLY),
// one of the refusals named with the arguments, a blend graph that does not
// cover the rectangle (each such refusal writes a line to the log), or
// pixels that could not be read or written (the destination then keeps what
// it had).
//
// GRAPH BLEND
// A blend mixes a blend graph into the source, pixel by pixel, and writes the
// result into the destination. The blend graph is read at the same
// coordinates as the source and must cover the rectangle. The ratio (0..255,
// clamped) weighs the blend graph's pixel, together with its alpha, against
// the source's; BLENDFILTER_RGBA_SELECT_MIX ignores it and takes four
// arguments, the channel each output channel (red, green, blue, alpha) copies:
// 0..3 the source's red, green, blue, alpha, 4..7 the blend graph's; any
// other value is refused.
//
// MASK SCREEN: see its section below. Unless stated otherwise a mask
// function returns 0 on success and -1 on failure; a refused call writes the
// reason to the log. A null pointer where a call writes its answer, or to the
// data it reads (SetDataToMask's), is refused (-1) before anything changes,
// unless the call says it is skipped.
#pragma once

#include "derav/graphics.h"

// Filter types.
#define FILTER_MONO 0
#define FILTER_GAUSS 1
#define FILTER_DOWN_SCALE 2
#define FILTER_BRIGHT_CLIP 3
#define FILTER_BRIGHTNESS_SCALE 4
#define FILTER_HSB 5
#define FILTER_INVERT 6
#define FILTER_LEVEL 7
#define FILTER_TWO_COLOR 8
#define FILTER_GRADIENT_MAP 9
#define FILTER_PREMULTIPLIED_ALPHA 10
#define FILTER_INTERPOLATED_ALPHA 11
#define FILTER_Y2UV2_TO_RGB 12
#define FILTER_Y2UV1_TO_RGB 13

// Comparisons of FILTER_BRIGHT_CLIP.
#define FILTER_COMPARE_LESS 2
#define FILTER_COMPARE_GREATER 5

// Blend types.
#define BLENDFILTER_NORMAL 0
#define BLENDFILTER_RGBA_SELECT_MIX 1
#define BLENDFILTER_MULTIPLE 2
#define BLENDFILTER_DIFFERENCE 3
#define BLENDFILTER_ADD 4
#define BLENDFILTER_SCREEN 5
#define BLENDFILTER_OVERLAY 6
#define BLENDFILTER_DODGE 7
#define BLENDFILTER_BURN 8
#define BLENDFILTER_DARKEN 9
#define BLENDFILTER_LIGHTEN 10
#define BLENDFILTER_SOFT_LIGHT 11
#define BLENDFILTER_HARD_LIGHT 12
#define BLENDFILTER_EXCLUSION 13
#define BLENDFILTER_NORMAL_ALPHACH 14
#define BLENDFILTER_ADD_ALPHACH 15
#define BLENDFILTER_MULTIPLE_A_ONLY 16
#define BLENDFILTER_PMA_MULTIPLE_A_ONLY 17

// Filters the whole graph in place.
int ApplyGraphFilter(int graph, int type, ...);
// Filters the whole source into dest, its corner at (0, 0) of dest.
int ApplyGraphFilterToDest(int source, int dest, int type, ...);
// Filters the rectangle (x1, y1)-(x2, y2) of source (right and bottom
// exclusive) into dest with its corner at (destX, destY).
int ApplyGraphFilterRect(int source, int x1, int y1, int x2, int y2, int dest, int destX, int destY, int type,
                         ...);

// Blends the whole of blend into the whole of source and writes the result
// into dest at (0, 0).
int ApplyGraphBlend(int source, int blend, int dest, int ratio, int type, ...);
// Blends the rectangle (x1, y1)-(x2, y2) of source with the same rectangle of
// blend and writes the result into dest with its corner at (destX, destY).
int ApplyGraphBlendRect(int source, int x1, int y1, int x2, int y2, int blend, int dest, int destX, int destY,
                        int ratio, int type, ...);

// ---- Mask screen ----------------------------------------------------------
//
// A mask screen limits where drawing lands. It holds one mask value (0 to
// 255) per pixel of the draw screen. While a mask screen exists and its use
// is on, every 2D drawing call (boxes, lines, circles, pixels, graphs plain,
// stretched, turned and on four corners, primitive lists, strings) shows
// only on the pixels whose mask value is 0; pixels of any other value keep
// what they held, exactly. In reverse mode it is the other way round: values
// 1 to 255 let drawing through and 0 holds it back. Clearing the screen is
// not masked.
//
// The mask screen is made at the size of the draw screen and grows with every
// larger draw screen chosen later (never shrinks); new parts hold 0. Its
// values are kept while the program runs on one device; when the device is
// made again (a change of screen mode, a lost device) the mask screen stays,
// but its values start again at 0 everywhere.
//
// Typical use:
//     CreateMaskScreen();                       // all values 0: no effect yet
//     FillMaskScreen(255);                      // hold everything back...
//     FillMaskScreenRect(100, 100, 200, 150, 0); // ...but this rectangle
//     DrawGraph(0, 0, picture, TRUE);           // shows only inside it
//     DeleteMaskScreen();

// Makes the mask screen at the size of the current draw screen, all values 0,
// and puts it into effect when the use flag is on (it is on after start-up).
// A mask screen that exists already stays as it is.
int CreateMaskScreen(void);
// Deletes the mask screen and its values; drawing is unmasked again. The use
// flag keeps its value for the next mask screen. -1 when there is none.
int DeleteMaskScreen(void);
// Switches the mask screen's effect on (non-zero) or off (0) without deleting
// it. -1 while there is no mask screen; the flag is then not changed.
int SetUseMaskScreenFlag(int useFlag);
// The use flag: 1 after start-up.
int GetUseMaskScreenFlag(void);
// 0: value 0 lets drawing through (the default); 1: reverse mode, values 1 to
// 255 let drawing through. Any other value is refused.
int SetMaskReverseEffectFlag(int reverseFlag);

// Writing mask values. Coordinates are pixels of the mask screen; the parts
// of a rectangle outside it are left out. A value outside 0 to 255 is refused.
int FillMaskScreen(int value);
// The rectangle (x1, y1)-(x2, y2), right and bottom exclusive.
int FillMaskScreenRect(int x1, int y1, int x2, int y2, int value);
// The mask value of one pixel, or -1 outside the mask screen or without one.
int GetMaskScreenValue(int x, int y);

// Masks: rectangles of mask values kept by a handle, to be drawn into the mask
// screen. They live until DeleteMask or the end of the library, and do not
// need a mask screen to exist.
//
// A new mask of width x height values, all 0; -1 for a size below 1 or above
// 8192, or when memory runs out.
int MakeMask(int width, int height);
int DeleteMask(int maskHandle);
// Copies width x height values into the mask, rows of width bytes one after
// another; the size must be the mask's own.
int SetDataToMask(int width, int height, const void *data, int maskHandle);
// Null pointers are skipped.
int GetMaskSize(int *width, int *height, int maskHandle);

// How DrawMask treats the mask's values.
#define DX_MASKTRANS_NONE 0  // every value is written
#define DX_MASKTRANS_BLACK 1 // values of 0 leave the mask screen's value
#define DX_MASKTRANS_WHITE 2 // values other than 0 leave the mask screen's value

// Writes the mask's values into the mask screen with its top-left corner at
// (x, y). -1 without a mask screen, for a bad handle or an unknown mode.
int DrawMask(int x, int y, int maskHandle, int transMode);

// Taking the mask values from a graph instead. While a value graph is set,
// drawing is blended over the old pixels by the chosen channel v of the
// graph's pixel at the same place (0.0 to 1.0): the drawn colour shows with
// weight 1 - v (reverse mode: v); a channel the graph lacks reads 1.0. Make
// the graph at least as large as the part of the screen drawn to: what lies
// beyond it is not the same on every drawing path. 0 goes back to the mask
// values; a graph deleted while set does the same.
#define DX_MASKGRAPH_CH_A 0
#define DX_MASKGRAPH_CH_R 1
#define DX_MASKGRAPH_CH_G 2
#define DX_MASKGRAPH_CH_B 3
int SetMaskScreenGraph(int graphHandle);
int SetMaskScreenGraphUseChannel(int channel);
