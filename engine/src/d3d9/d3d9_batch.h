// The Direct3D 9 vertex batch: 2D quads gathered in static buffers, one per
// vertex kind, and drawn with one DrawPrimitiveUP when the batch fills, its
// kind or primitive type changes, a setting changes or the frame ends. Also
// the pieces every 2D draw of the back end shares: the draw colour, the
// state application "when needed" and a graph tile's texture.
#pragma once

#include <cstdint>

#include "graphics/graph.h"
#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_VERTEX_BATCH {
    int Is3D;           // the pending vertices are 3D
    int Count;          // pending vertices
    int PrimType;       // D3DPRIMITIVETYPE of the pending vertices
    int VertexKind;     // 0 untextured, 1 textured, 2 with a blend texture
    int WritePos;       // next vertex (in vertices) of the current kind's buffer
    int DoNotDraw;      // the blend chosen draws nothing: a flush only empties the batch
    uint32_t DrawColor; // ARGB: the bright colour with the blend parameter as alpha
    // Filled circles: where a span starts and ends relative to its pixels,
    // set by the start-up calibration.
    float CircleStartOffset, CircleEndOffset;
    // Batches drawn with the texel-copy shader in place of the plain
    // textured one since start-up (for tests).
    int TexelCopyDraws;
    // Batches drawn cut to their texture's alpha map since start-up (for
    // tests and profiles); CutOff: every batch is drawn whole, and one that
    // ignores its picture's alpha as set up (for tests that compare the two).
    int CutDraws, CutOff;
};
extern D3D9_VERTEX_BATCH D3D9BATCH;

// The buffers, one per kind index (vertex kind + 3 x the 3D flag); z 0 and
// rhw 1.0 (specular white for kind 2) from the start, kinds 3 and 4 share one.
uint8_t *Graphics_D3D9_VertexBatch_Buffer(int kindIndex);
// Puts the batch to its start: empty, 2D textured triangle list, white draw
// colour, the buffers' fixed fields written, the circle offsets -0.5.
void Graphics_D3D9_VertexBatch_Initialize(void);
// Room for n 2D vertices of the current kind in triangle-list form, after the
// batch was emptied if it is 3D, another type, or would reach its capacity.
// Returns where the n vertices go; they count as pending from then on.
uint8_t *Graphics_D3D9_VertexBatch_Reserve(int n);
// The recipe step's choice of vertex kind; pending vertices of the old kind
// are drawn first.
void Graphics_D3D9_VertexBatch_SetKind(int kind);

// A graph tile's texture: the first field of the tile's back-end record
// (D3D9_GRAPH_TEXTURE), read without that header so the tests can make tiles.
inline IDirect3DTexture9 *Graphics_D3D9_TileTexture(const GRAPH_ORIG_TILE *tile) {
    return tile && tile->Texture.D3D9 ? *static_cast<IDirect3DTexture9 *const *>(tile->Texture.D3D9)
                                      : nullptr;
}
// Applies the draw state for these draw-kind flags unless nothing changed
// since the last application.
void Graphics_D3D9_ApplyDrawSettingIfNeeded(unsigned flags);
// The draw-kind flags of a graph draw: textured, the transparency flag and
// the graph's alpha-channel and alpha-test flags.
unsigned Graphics_D3D9_GraphDrawFlags(const GRAPH_HANDLE_DATA *graph, int transFlag);
// The vertex colour of a box or circle: the draw colour's alpha and its
// channels scaled by the caller's colour code.
uint32_t Graphics_D3D9_PrimitiveColor(unsigned colorCode);
// Primitives of n vertices by type (0 for an unknown type).
int Graphics_D3D9_PrimitiveCount(int primType, int n);
