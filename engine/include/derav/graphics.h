// Graphics: graphs (pictures on the device), loading them, the draw settings,
// the 2D drawing calls, the camera, the screen mode, the flip and the
// displays. Drawing goes to the draw screen: after start-up that is the front
// screen (-4); select the back screen (-2) and call FlipScreen each frame.
// Unless stated otherwise a function returns 0 on success and -1 on failure,
// and every function that takes a graph handle refuses (-1) a value of
// another type, a deleted graph and a graph that is still loading. A null
// pointer where a call writes its answer (a rectangle, a vector, a pixel
// buffer, LoadDivGraph's handle array) or that it reads (a path, a picture
// in memory, a base image, vertices, a quad) is refused (-1) before anything
// changes; the Get* calls that answer several values through pointers skip
// the null ones instead, as each says. A null alpha picture (in memory or a
// base image) is none, and ClearDrawScreen's null rectangle the whole screen.
// A pointer a call only keeps (SetGraphDeletedFlagPointer's) may be null.
#pragma once

#include "derav/core.h"
#include "derav/image.h"
#include "derav/types.h"
#include "derav/window.h"

struct RECT;

// One display mode; {-1, -1, -1, -1} stands for none.
struct DISPLAYMODEDATA {
    int Width;
    int Height;
    int ColorBitDepth;
    int RefreshRate;
};

struct COLOR_F {
    float r, g, b, a;
};

struct COLOR_U8 {
    unsigned char b, g, r, a;
};

// A screen-space vertex of DrawPrimitive2D: position, rhw 1, colour, u, v.
struct VERTEX2D {
    VECTOR pos;
    float rhw;
    COLOR_U8 dif;
    float u, v;
};
static_assert(sizeof(VERTEX2D) == 28, "VERTEX2D is 28 bytes");

// One quad of DrawQuadGraph: corners top-left, top-right, bottom-left,
// bottom-right as {x, y, u, v}, the graph and draw-kind flags to add.
struct GRAPH_QUAD_PARAM {
    float Vertex[4][4];
    int GraphHandle;
    int Flags;
};

// Draw screens.
#define DX_SCREEN_BACK (-2)
#define DX_SCREEN_WORK (-3)
#define DX_SCREEN_FRONT (-4)
#define DX_SCREEN_TEMPFRONT (-5)

// Blend modes.
#define DX_BLENDMODE_NOBLEND 0
#define DX_BLENDMODE_ALPHA 1
#define DX_BLENDMODE_ADD 2
#define DX_BLENDMODE_SUB 3
#define DX_BLENDMODE_MUL 4
#define DX_BLENDMODE_SUB2 5

// Filter modes of SetDrawFilterMode.
#define DX_DRAWMODE_NEAREST 0
#define DX_DRAWMODE_BILINEAR 1
#define DX_DRAWMODE_ANISOTROPIC 2

// ---- Screen mode ----
// Screen size and colour depth (8, 16 or 32; 0 means 16). Before start-up it
// only stores the values; afterwards it restarts the graphics at the new mode
// (graphs are kept) and returns -2 when only the 640 by 480 fallback started.
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
// The colour depth, 16 while none was set.
int GetScreenColorBits(void);
// The raw values set; null pointers are skipped.
int GetScreenSizeAndBits(int *width, int *height, int *colorBits);
// Before start-up: 0 asks for the software renderer; -1 once the engine runs.
int SetHardwareDrawFlag(int flag);
int GetHardwareDrawFlag(void);
// Before start-up: 0 makes flips not wait for the vertical blank.
int SetVSyncWaitFlag(int flag);
int GetVSyncWaitFlag(void);
// Drawing into the window through GDI (menus) is in use.
int SetGDIDrawFlag(int flag);
int GetGDIDrawFlag(void);
// The shader model of the device: 0 without one, 200, 300, 400 or 500.
int GetShaderModelVersion(void);

// ---- Displays ----
int GetDisplayNum(void);
// Display modes of at least 16 bits of a display (0 = the main one).
int GetDisplayModeCount(int display);
DISPLAYMODEDATA GetDisplayModeInfo(int mode, int display);

// ---- Draw screen and flip ----
// -2 the back screen, -4 the front screen, or a drawable graph. Resets the
// draw area (for a target of another size) and the camera. The software
// renderer draws into no picture with alpha: there a drawable graph made
// with an alpha channel (MakeScreen(w, h, 1)) is refused (-1) and the draw
// screen stays as it was.
int SetDrawScreen(int screen);
int GetDrawScreen(void);
int SetRenderTarget(int index, int target, int surface);
// Shows what was drawn into the back screen; -1 when the engine does not run.
int FlipScreen(void);
// Draws nothing outside the rectangle (right and bottom exclusive).
int SetDrawArea(int x1, int y1, int x2, int y2);
int GetDrawArea(RECT *rect);
// The colour that ClearDrawScreen fills with.
int SetBackgroundColor(int red, int green, int blue);
// Null clears the whole draw screen.
int ClearDrawScreen(const RECT *rect);
// 0xFFRRGGBB of the draw screen's pixel, -1 outside it (the answer is taken
// as unsigned). On the software renderer at a colour depth of 16 it is the
// 5-6-5 pixel value itself (red in bits 11-15, green 5-10, blue 0-4).
int GetPixel(int x, int y);
// Reads a rectangle of the draw screen as 32-bit pixels (bytes blue, green,
// red, alpha), row by row, into dest (pitch in bytes). The screens and graphs
// without an alpha channel read as alpha 255.
int ReadDrawScreenPixels(int x1, int y1, int x2, int y2, void *dest, int pitch);
// The function that rebuilds graphs after the device was lost; null installs
// the default one.
int SetGraphicsRestoreCallback(int (*callback)(void));
// Functions called, with the value given, just before the device is
// released to be made again (a lost device, the program reactivated) and
// just after it was made again and the graphs were restored. Null removes
// one. Each runs once per re-creation, the first always before the second.
int SetGraphicsDeviceLostCallbackFunction(void (*callback)(void *data), void *data);
int SetGraphicsDeviceRestoreCallbackFunction(void (*callback)(void *data), void *data);
// The window of the program's own that FlipScreen shows the picture in
// (scaled by the window's zoom, like the main window); null goes back to
// the main window. -1 for a value that is no window. A window that is gone
// by the next flip sends the picture back to the main window.
int SetScreenFlipTargetWindow(HWND window);

// ---- Draw settings ----
// Blend mode DX_BLENDMODE_* and its parameter 0-255 (clamped). Any number
// is kept (GetDrawBlendMode gives it back), but the devices know modes 0 to
// 22 only: under a mode outside them the 2D drawing calls draw nothing and
// return 0 on every path. The software renderer draws modes 0 to 4, 10 and
// 11; under any other mode (DX_BLENDMODE_SUB2 among them) it draws nothing.
int SetDrawBlendMode(int mode, int param);
// Null pointers are skipped.
int GetDrawBlendMode(int *mode, int *param);
// Colours of later draws are multiplied by (red, green, blue) / 255.
int SetDrawBright(int red, int green, int blue);
// Null pointers are skipped.
int GetDrawBright(int *red, int *green, int *blue);
// Texture filter of later stretched and turned graph draws on the devices
// (DX_DRAWMODE_*). The software renderer always takes the nearest texel.
// Another number is refused (-1) and the filter stays as it was.
int SetDrawFilterMode(int mode);
int SetAlphaTest(int mode, int param);
int SetFogEnable(int flag);
int SetZBufferEnable3D(int flag);
// The colour treated as transparent by later graph creation and loading.
int SetTransparentColor(int red, int green, int blue);
// -1 at a colour depth of 8; null pointers are skipped.
int GetTransparentColor(int *red, int *green, int *blue);
int SetBlendGraphParam(int graph, int type, ...);
int SetBlendGraphWipe(int graph, int borderParam, int borderRange);

// ---- Camera ----
int SetCameraPositionAndTargetAndUpVec(VECTOR position, VECTOR target, VECTOR up);
int SetCameraScreenCenter(float x, float y);
int TransformWorldToScreenD(VECTOR_D *out, double x, double y, double z);
int TransformScreenToWorldD(VECTOR_D *out, double x, double y, double z);

// ---- Graphs ----
// Loads a picture file (BMP, TGA, DDS, JPEG, PNG, TIFF, raw "BGRA"; from a
// plain file or an archive member) into a new graph. With asynchronous
// loading on, the handle comes back at once and stays loading until
// GetPendingLoadCount() reaches 0; a file that cannot be read then leaves an
// invalid handle and a log line.
int LoadGraph(const DR_WCHAR *path, int notUse3DFlag);
// Cuts a picture into allNum cells of sizeX by sizeY, xNum across.
int LoadDivGraph(const DR_WCHAR *path, int allNum, int xNum, int yNum, int sizeX, int sizeY, int *handles,
                 int notUse3DFlag);
int CreateGraphFromMem(const void *image, int imageSize, const void *alphaImage, int alphaImageSize,
                       int textureFlag, int reverseFlag);
int CreateGraphFromBaseImage(const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int textureFlag);
// Every graph made (MakeGraph, MakeScreen, loads and graphs from pictures in
// memory or base images, asynchronous or not) must fit the machine: the memory
// it holds on its path (its textures with their levels, tiles and faces, the
// Direct3D 9 managed pool's memory copy, a depth buffer or multisampled copy,
// or the software image) may take at most half the machine's physical memory
// (half the memory limit of the process's control group where that is
// smaller: cgroup v2's memory.max, v1's memory.limit_in_bytes) and seven
// eighths of the address space the process has left (an address-space limit
// such as ulimit -v counts), as GlobalMemoryStatusEx reports them. A larger graph is refused before anything is allocated: -1 and
// one log line. A graph whose device textures the driver cannot make is
// refused the same way, with nothing of it left behind. Apart from memory,
// the devices refuse a graph that takes more than 32 textures across or down
// (256 in all) of the device's largest texture side, and the software path
// one whose image passes 2 GB.
// A graph of that size without pixels.
int MakeGraph(int width, int height, int notUse3DFlag);
// A drawable graph (a draw screen).
int MakeScreen(int width, int height, int useAlphaChannel);
// A new graph that shows a rectangle of another; it outlives its source.
int DerivationGraph(int x, int y, int width, int height, int srcGraph);
int DeleteGraph(int graph);
int InitGraph(void);
int IsValidGraphHandle(int graph);
// -2 and -4 give the screen size. Null pointers are skipped.
int GetGraphSize(int graph, int *width, int *height);
// The size of the texture behind the graph (the graph's own size where it
// has none). Null pointers are skipped.
int GetGraphTextureSize(int graph, int *width, int *height);
int SetGraphDeletedFlagPointer(int graph, int *flag);
int SetGraphNonRestorableFlag(int graph, int flag);
// Fills the whole graph with the colour and alpha, each 0-255 (clamped). On
// the software renderer a graph without alpha is filled under the current
// blend mode, bright colour and draw area, like a box.
int FillGraph(int graph, int red, int green, int blue, int alpha);
int BltDrawValidGraph(int srcGraph, int x1, int y1, int x2, int y2, int destX, int destY, int destGraph);
int GetDrawScreenGraph(int x1, int y1, int x2, int y2, int graph);

// ---- 2D drawing ----
// Colours are screen colour values (GetColor). Rules of every call below,
// the same on every path:
// - Any int is a usable coordinate, from INT_MIN to INT_MAX: no sum wraps,
//   and the part of a shape in the draw area is drawn, in time bounded by
//   the draw area. A shape reaching past the end of int lies beyond every
//   draw area and draws nothing (0).
// - A float position or corner must be a number within +-2^31 (the range
//   of int; INT_MAX as a float is 2^31): NaN, an infinity or a farther
//   value draws nothing and returns -1. Floats are cut toward zero where a
//   path takes whole pixels.
// - A graph drawn to a rectangle with no width or no height (its corners
//   cut to whole pixels), a turned graph at a scale of 0 (as a float), of
//   NaN or infinite scale or angle, or whose scale times its longer side
//   exceeds 2^40 pixels, draws nothing and returns -1. Other shapes that
//   cover no pixel (a quad of no area, a box of no size, anything outside
//   the draw area) return 0.
unsigned int GetColor(int red, int green, int blue);
int DrawBox(int x1, int y1, int x2, int y2, unsigned int color, int fillFlag);
// Corners in either order. x2 and y2 lie one past the last pixel.
int DrawFillBox(int x1, int y1, int x2, int y2, unsigned int color);
// The border pixels of DrawFillBox's box: its first and last row and column,
// each pixel drawn once (a translucent outline has one strength all round).
// A box of no width or height has no outline; one a pixel wide or high is
// all border and is drawn filled.
int DrawLineBox(int x1, int y1, int x2, int y2, unsigned int color);
// A one-pixel line from (x1, y1) towards (x2, y2): its first pixel is drawn
// and its end pixel is not, so max(|x2 - x1|, |y2 - y1|) pixels, each once.
// Along its main axis it lights one pixel per column (row), the one nearest
// the line; half-way between two it takes the one towards the end point, so
// the pixels may change when the ends are swapped. A line is clipped to the
// draw area by moving its ends onto the area's edges (cut to whole pixels)
// and then walked, which may light a pixel in the area's corner for a line
// that passes just beside it. Every path lights the same pixels.
int DrawLine(int x1, int y1, int x2, int y2, unsigned int color);
int DrawPixel(int x, int y, unsigned int color);
// A circle about (x, y) by the midpoint rule: a disc when fillFlag is set,
// else an outline thickness pixels wide whose outer edge lies thickness / 2
// beyond the radius. A disc ignores the thickness; an outline of thickness 0
// or less draws nothing and returns -1; a negative radius draws nothing and
// returns 0. Any radius and centre an int holds draws the part that reaches
// the draw area, at a cost set by the area's rows, not by the radius. Every
// path lights the same pixels, each pixel drawn once, outline or disc (a
// translucent outline has one strength all round).
int DrawCircle(int x, int y, int radius, unsigned int color, int fillFlag, int thickness);
int DrawGraph(int x, int y, int graph, int transFlag);
int DrawGraphF(float x, float y, int graph, int transFlag);
int DrawGraphToRect(int x1, int y1, int x2, int y2, int graph, int transFlag);
int DrawGraphToRectF(float x1, float y1, float x2, float y2, int graph, int transFlag);
int DrawExtendGraph(int x1, int y1, int x2, int y2, int graph, int transFlag);
int DrawGraphMirrored(int x, int y, int graph, int transFlag);
int DrawGraphMirroredF(float x, float y, int graph, int transFlag);
// The graph scaled and turned by angle (radians, clockwise) about its centre,
// which lands on (x, y); turnFlag mirrors it left to right first. Where its
// texels fall on each path, for a graph of W by H (halves rounded down):
// - Direct3D 11 puts the middle of the picture on the point (x, y), the
//   corner of pixel (x, y), and turns it about that point; each pixel shows
//   the texel under its centre. At scale 1 with nearest filtering, a side of
//   odd length instead has the top-left corner of its middle texel on that
//   point (half a pixel further right or down), and a graph whose sides are
//   both odd is turned about the centre of pixel (x - 1, y - 1) with its
//   middle texel there. With nearest filtering a position that is not whole
//   puts the middle on the centre of pixel (x, y), x and y cut toward zero;
//   turned, a picture whose edges then run along whole coordinates moves
//   half a pixel left or up across them.
// - Direct3D 9 does the same, except at scale 1 with nearest filtering when
//   a side is odd: it then turns the picture about the centre of pixel
//   (x, y), with texel ((W - 1) / 2, (H - 1) / 2) on that pixel.
// - The software renderer cuts x and y toward zero and turns the picture
//   about the corner (x, y), with the top-left corner of texel (W / 2,
//   H / 2) there, but each pixel shows the texel under its top-left corner:
//   where the texels run from right to left, or from bottom to top, on the
//   screen, each lands one pixel further right, or down, than under the
//   pixel's centre. For even sides at scale 1 that is Direct3D 11's picture
//   at angle 0, moved one column right at a quarter turn, one column right
//   and one row down at a half turn, and one row down at three quarters of
//   a turn.
// - With turnFlag the software renderer takes the corners of the turned
//   picture (its exact middle on the corner (x, y)), cuts them toward zero
//   to whole pixels, and draws the mirrored picture between them as two
//   triangles, each pixel showing the texel under its top-left corner as
//   above, on the rows from the top corner's to the one above the bottom
//   corner's. For even sides at scale 1 that is Direct3D 11's picture moved
//   one column right at angle 0, one column right and one row down at a
//   quarter turn, one row down at a half turn, unmoved at three quarters;
//   at a quarter and a half turn its bottom row falls on the bottom
//   corner's row and is not drawn. The triangles meet on the diagonal from
//   the graph's top-right corner to its bottom-left (top-left to
//   bottom-right on the screen at angle 0), whose pixels are drawn twice: a
//   blend mode, or the graph's alpha, blends them twice.
int DrawRotatedGraphF(float x, float y, double scale, double angle, int graph, int transFlag, int turnFlag);
int DrawRotaGraph(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag);
// Corners top-left, top-right, bottom-right, bottom-left. A quad that is no
// parallelogram bends the picture smoothly across it on every path (a grid
// of 7 by 7 cells). On the software renderer a parallelogram, and any quad
// drawn with a blend graph, is drawn as two triangles from corners cut to
// whole pixels, whose texels are read at pixel corners instead of centres and
// whose right edge may take one more column where the texture reaches it.
int DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     int graph, int transFlag);
// The device paths only: the software renderer draws nothing and returns 0.
int DrawQuadGraph(const GRAPH_QUAD_PARAM *param);
// The device paths only: the software renderer draws nothing and returns 0.
int DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph, int transFlag);
int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                  int turnFlag);
int DrawGraphRectF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                   int turnFlag);
int DrawGraphRectToRectF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                         int graph, int transFlag);
int DrawRectGraph(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                  int turnFlag);
int CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph);
