// The Direct3D 9 forms of the front end's 2D draws: graphs unscaled, on a
// rectangle, as a free quad, rotated and on four corners, boxes, circles and
// caller-built vertex lists. Each returns -1 without a device.
#pragma once

#include "derav/graphics.h"
#include "graphics/graph.h"

int Graphics_D3D9_DrawGraph(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA *graph,
                            GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag);
// -1 also for an empty rectangle; x2 < x1 or y2 < y1 mirror the graph.
int Graphics_D3D9_DrawGraphToRect(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int intFlag);
// -1 also for a graph of more than one tile; the corners are used unchanged.
int Graphics_D3D9_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                GRAPH_HANDLE_DATA *blendGraph);
// -1 also for scale 0.
int Graphics_D3D9_DrawRotatedGraph(int x, int y, float fx, float fy, double scale, double angle,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                   int turnFlag, int intFlag);

// Corners in the order top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D9_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                   float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                   int transFlag, int passed);
int Graphics_D3D9_DrawGraphToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int passed);
int Graphics_D3D9_DrawGraphTileToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, const GRAPH_DRAW_TILE *tile, int singleQuad);
// A grid of rows x columns VERTEX2D (row after row) as indexed triangle
// strips; -1 below 2 columns or rows, 0 without a device.
int Graphics_D3D9_DrawGridStrip(const VERTEX2D *vertices, int columns, int rows);

int Graphics_D3D9_DrawFillBox(int x1, int y1, int x2, int y2, int color);
int Graphics_D3D9_DrawLineBox(int x1, int y1, int x2, int y2, int color);
int G_D3D_DrawCircle(int cx, int cy, int r, int color, int fillFlag);
// -1 also for a thickness below 2.
int Graphics_D3D9_DrawThickCircle(int cx, int cy, int r, int color, int thickness);
int Graphics_D3D9_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, GRAPH_HANDLE_DATA *graph,
                                  unsigned flags, int use3DSettings, int ignored, int tileIndex);
