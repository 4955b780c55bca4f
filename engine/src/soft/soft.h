// The software renderer as the rest of the engine reaches it: 1:1, scaled,
// rotated and textured draws of one MEMIMG into another, and the primitives,
// all under the software draw settings of image/memimg.h.
#pragma once

#include <cstdint>

#include "image/memimg.h"

// One record of MemImg_DrawLineList.
struct MEMIMG_LINE {
    int32_t X1, Y1, X2, Y2;
    int32_t Color;
    int32_t Param;
};

// The walk of a one-pixel line: the pixels MemImg_DrawLine lights, from its
// start, with the line clipped to a draw area as that routine clips it. The
// device paths' lines walk it too, so that every path lights the same pixels.
struct MEMIMG_LINE_WALK {
    int32_t X, Y;         // the current pixel
    int32_t StepX, StepY; // -1 or 1
    int32_t Major, Minor; // the line's length along its main axis and across it
    int32_t Error;        // the midpoint rule's running error
    int32_t Count;        // pixels in the walk (the end point is not one)
    int32_t XMajor;       // 1: the main axis is x
};

// One corner of a textured triangle: position in the destination, u and v in
// source pixels. Positions may lie far outside the destination (up to
// MEMIMG_FAR_LIMIT pixels away): only the part in the draw area is walked.
struct MEMIMG_TRIANGLE_VERTEX {
    int64_t X, Y;
    int32_t U, V;
};

// How far from the origin the corners of the triangles and of the rotated
// blit may lie, in pixels: 2^40, so that their 14.18 positions and the
// differences of two of them hold in 64 bits. Farther corners draw nothing.
constexpr int64_t MEMIMG_FAR_LIMIT = (int64_t)1 << 40;

// v cut toward zero to a whole number within +-limit (NaN gives 0).
inline int64_t MemImg_Trunc64(double v, int64_t limit) {
    if (!(v == v)) return 0;
    if (v >= (double)limit) return limit;
    if (v <= -(double)limit) return -limit;
    return (int64_t)v;
}

// Settings of the software renderer beyond the draw state: the processor's
// byte-saturating instructions (on every x86-64 host) decide the exact forms of
// the add and subtract fast paths; tests switch it off to see the other form.
struct SOFT_STATE {
    int MmxFlag;
};
extern SOFT_STATE SOFT;

// The copy of a palette source's entries made by the scaled and rotated blits.
extern uint8_t MemImg_PaletteWork[1024];

int MemImg_DrawImage(MEMIMG *dest, const MEMIMG *src, int x, int y, int transFlag, const MEMIMG *blendImage);
int MemImg_FillBox(MEMIMG *dest, const RECT *rect, uint32_t color);
int MemImg_DrawCircle(MEMIMG *dest, int x, int y, int radius, uint32_t color, int fillFlag);
int MemImg_DrawLine(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color);
int MemImg_DrawLineList(MEMIMG *dest, const MEMIMG_LINE *lines, int count);
// Sets up the walk of the line (x1, y1)-(x2, y2) within the draw area (right
// and bottom exclusive); 0 when the line lights nothing. A walked pixel may
// still lie outside the area (the clip pulls the end just outside it), and is
// then not drawn.
int MemImg_SetupLineWalk(const RECT *area, int x1, int y1, int x2, int y2, MEMIMG_LINE_WALK *walk);
// The smallest rectangle (right and bottom exclusive) that holds every pixel
// of the walk, from its current pixel to its last.
RECT MemImg_LineWalkBounds(const MEMIMG_LINE_WALK *walk);
// The midpoint rule of one step of the walk, which always moves one pixel
// along the main axis: true when it also moves one pixel across it.
inline bool MemImg_LineWalkCrosses(int32_t *error, int32_t minor, int32_t major) {
    *error += minor;
    if (*error < major) return false;
    *error -= major;
    return true;
}
// Moves the walk on by one pixel; true when it moved across the main axis too.
inline bool MemImg_StepLineWalk(MEMIMG_LINE_WALK *walk) {
    const bool side = MemImg_LineWalkCrosses(&walk->Error, walk->Minor, walk->Major);
    if (walk->XMajor || side) walk->X += walk->StepX;
    if (!walk->XMajor || side) walk->Y += walk->StepY;
    return side;
}
int MemImg_DrawImageScaled(MEMIMG *dest, const MEMIMG *src, const RECT *destRect, int transFlag,
                           const MEMIMG *blendImage);
int MemImg_DrawTexturedTriangle(MEMIMG *dest, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX vertices[3],
                                int transFlag, const MEMIMG *blendImage, uint32_t color);
// Maps the whole source onto four corners (x, y pairs: the source's top-left,
// top-right, bottom-left and bottom-right) as two textured triangles.
int MemImg_DrawImageQuad(MEMIMG *dest, const MEMIMG *src, const int corners[8], int transFlag,
                         const MEMIMG *blendImage);
// The same with corners anywhere within MEMIMG_FAR_LIMIT.
int MemImg_DrawImageQuad64(MEMIMG *dest, const MEMIMG *src, const int64_t corners[8], int transFlag,
                           const MEMIMG *blendImage);
// Maps the whole source onto four corners (floats, the same order) as the
// device paths map it onto a quadrilateral that is no parallelogram: a grid
// of 7 by 7 cells whose corners divide the edges evenly, each cell two
// triangles filled at pixel centres, so that the picture bends smoothly
// across a trapezoid instead of breaking at one diagonal.
int MemImg_DrawImageQuadGrid(MEMIMG *dest, const MEMIMG *src, const float corners[8], int transFlag,
                             const MEMIMG *blendImage);
int MemImg_DrawImageRotated(MEMIMG *dest, const MEMIMG *src, int x, int y, float angle, float scale,
                            int transFlag, int turnFlag, const MEMIMG *blendImage);
