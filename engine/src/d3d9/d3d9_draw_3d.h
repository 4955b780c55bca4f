// 3D polygons and the front end's lights and texture transform on Direct3D 9.
#pragma once

#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"

// Triangles of VERTEX3D with the graph's first tile. -1 without a device or
// a graph with a tile, else 0.
int Graphics_D3D9_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph, int transFlag);
// The front end's light in hardware slot index (enabled by Graphics_D3D9_SetLightEnable).
int Graphics_D3D9_SetLightParam(int index, const LIGHT_PARAM *light);
// The front end's texture-coordinate transform on every stage (use 1 on, 0 off).
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX *matrix);
