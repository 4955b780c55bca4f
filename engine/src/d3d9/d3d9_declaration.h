// Vertex declarations of the Direct3D 9 back end: one for every model vertex
// layout (skinning kind, tangents, texture-coordinate sets) and one for each
// of the engine's vertex types. They exist only while programmable shaders
// are in use; fixed-function draws describe their vertices by FVF.
#pragma once

#include "win/d3d9.h"

constexpr int D3D9_MODEL_DECLARATIONS = 54; // (skin + 3 x tangent) x 9 + texture sets
constexpr int D3D9_TYPE_DECLARATIONS = 11;
// Enough for the longest list: 10 base elements, 8 texture sets and the end.
constexpr int D3D9_DECLARATION_MAX_ELEMENTS = 19;

// The vertex-type slots, in their order.
enum {
    D3D9_DECL_VERTEX2D = 0,
    D3D9_DECL_VERTEX_NOTEX_2D = 1,
    D3D9_DECL_VERTEX_BLENDTEX_2D = 3,
    D3D9_DECL_VERTEX_NOTEX_3D = 5,
    D3D9_DECL_VERTEX_3D = 6,
    D3D9_DECL_VERTEX3D = 7,
    D3D9_DECL_VERTEX3DSHADER = 8,
};

struct D3D9_DECLARATION_STATE {
    IDirect3DVertexDeclaration9 *Model[D3D9_MODEL_DECLARATIONS];
    IDirect3DVertexDeclaration9 *Type[D3D9_TYPE_DECLARATIONS];
};
extern D3D9_DECLARATION_STATE D3D9DECL;

// The element list of model layout (skin kind 0-2, tangent flag, texture
// sets 0-8), end element included; the number of elements written before it.
int Graphics_D3D9_ModelDeclarationElements(int skin, int tangent, int textureSets,
                                           D3DVERTEXELEMENT9 out[D3D9_DECLARATION_MAX_ELEMENTS]);
// The element list of vertex-type slot 0-10; -1 for another slot.
int Graphics_D3D9_TypeDeclarationElements(int slot, D3DVERTEXELEMENT9 out[D3D9_DECLARATION_MAX_ELEMENTS]);

// Releases the old declarations and makes all 54 + 11; one the device
// refuses stays empty. 0.
int Graphics_D3D9_VertexDeclaration_CreateAll(void);
// Drops a set declaration from the device and releases all. 0.
int Graphics_D3D9_VertexDeclaration_ReleaseAll(void);
// Sets the declaration through the device-state cache (the FVF is then 0). -1 without a device.
int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
