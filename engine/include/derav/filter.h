// Graph filters and masks.
//
// Unless stated otherwise a function returns 0 on success and -1 on failure;
// a refused call writes the reason to the log.
#pragma once

#include "derav/graphics.h"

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
