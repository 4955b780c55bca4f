// What the graph draws of the Direct3D 9 back end share: a quad's four
// corners written into the vertex batch in its vertex kind, and the blend
// graph's tile and texture coordinates that go with a graph tile.
#pragma once

#include "graphics/graph.h"

struct D3D9_CORNER {
    float x, y;   // screen position
    float u, v;   // the graph's texture coordinates
    float bu, bv; // the blend graph's
};

// The front end keeps no blend-graph position of its own: the blend graph's
// origin lies on the graph's.
constexpr int D3D9_BlendPosition[2] = {0, 0};

// Appends the quad TL, TR, BL, BR as the triangles (TL, TR, BL) and (BR, BL,
// TR), z the 2D draw Z, every vertex with the draw colour. Flat shading reads
// only each triangle's first vertex, but a rectangle whose six colours agree
// is drawn by the device as a rectangle (the GL face then takes the
// rasteriser's rectangle path, which a rectangle with other colours on its
// far corners keeps the whole of each 64-pixel tile it touches off).
void D3D9_PutQuad(const D3D9_CORNER c[4]);
// The blend tile that pairs with graph tile index: the same index when both
// have as many tiles, else the first.
const GRAPH_DRAW_TILE &D3D9_BlendTileFor(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend,
                                         int index);
// The blend texture coordinates of the point (gx, gy) of graph tile index.
void D3D9_BlendCoords(const GRAPH_HANDLE_DATA *graph, const GRAPH_HANDLE_DATA *blend, int index, float gx,
                      float gy, float *bu, float *bv);
