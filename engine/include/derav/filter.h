// Graph filters and graph blends: image operations over a rectangle of a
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
// Each filter type takes its own arguments after the type, all ints:
//   FILTER_MONO                Cb, Cr (-255..255): grey of the pixel's luminance, tinted
//   FILTER_GAUSS               pixel width (8, 16 or 32; others round up to one of them),
//                              strength in hundredths (100 = variance 1.0; 0 or less copies)
//   FILTER_DOWN_SCALE          divisor (2, 4 or 8; 2 or less gives 2, 3-4 gives 4, 5 or more 8)
//   FILTER_BRIGHT_CLIP         comparison (FILTER_COMPARE_LESS or _GREATER), threshold (0..255
//                              luminance), fill flag, fill colour (GetColor), fill alpha; pixels
//                              on the compared side get the fill, or are left as the destination
//                              had them when the fill flag is 0
//   FILTER_BRIGHTNESS_SCALE    lower, upper lightness (0..255): lower becomes 0, upper 255
//   FILTER_HSB                 hue type (0 turn by the hue, 1 set the hue), hue in degrees,
//                              saturation (-255..255), brightness (-255..255)
//   FILTER_INVERT              none
//   FILTER_LEVEL               input min, input max, gamma in hundredths, output min, output max
//   FILTER_TWO_COLOR           threshold, colour below, alpha below, colour above, alpha above
//   FILTER_GRADIENT_MAP        gradient graph (its top row, looked up by luminance), reverse flag
//   FILTER_PREMULTIPLIED_ALPHA none: colour multiplied by alpha
//   FILTER_INTERPOLATED_ALPHA  none: colour divided by alpha
//   FILTER_Y2UV2_TO_RGB        none; refused (-1): it has no form on the processor
//   FILTER_Y2UV1_TO_RGB        UV graph: luminance from the source's blue byte, U and V from the
//                              UV graph's blue and green bytes; the UV graph is the source's
//                              size or half or a quarter of it in each direction
//
// The software renderer and Direct3D 11 give the same bytes: on Direct3D 11
// the filters and blends run as pixel shaders that compute in the same
// integer steps as the processor does on the software renderer. Graphs cut
// into several textures and graphs derived from part of another are read at
// their place. Shadow maps are refused, and so is every request on Direct3D 9
// for now (its graphs cannot yet be read back nor filtered by shaders).
//
// Every function returns 0 when the request was carried out or clipping left
// nothing to do, and -1 when it was refused: a handle that is not a loaded
// graph, an empty rectangle, an unknown type, an argument out of its range
// (each such refusal writes a line to the log), or pixels that could not be
// read or written (the destination then keeps what it had).
//
// GRAPH BLEND
// A blend mixes a blend graph into the source, pixel by pixel, and writes the
// result into the destination. The blend graph is read at the same
// coordinates as the source and must cover the rectangle. The ratio (0..255,
// clamped) weighs the blend graph's pixel, together with its alpha, against
// the source's; BLENDFILTER_RGBA_SELECT_MIX ignores it and takes four
// arguments, the channel each output channel (red, green, blue, alpha) copies:
// 0..3 the source's red, green, blue, alpha, 4..7 the blend graph's.
#pragma once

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
