// The Direct3D 9 forms of the front end's 2D draws: graphs unscaled, on a
// rectangle, as a free quad, rotated and on four corners, boxes, circles and
// caller-built vertex lists. Each returns -1 without a device.
#pragma once

#include "derav/graphics.h"
#include "graphics/graph.h"
#include "d3d9/d3d9_entry.h"

int Graphics_D3D9_DrawGraphToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int passed);
int Graphics_D3D9_DrawGraphTileToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, const GRAPH_DRAW_TILE *tile, int singleQuad);
// A grid of rows x columns VERTEX2D (row after row) as indexed triangle
// strips; -1 below 2 columns or rows, 0 without a device.
int Graphics_D3D9_DrawGridStrip(const VERTEX2D *vertices, int columns, int rows);
