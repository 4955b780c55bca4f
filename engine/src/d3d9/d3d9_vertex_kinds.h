// What several Parts of the Direct3D 9 back end share: the vertex batch's
// kinds (FVF code, stride, capacity), each Direct3D pixel format as the
// engine's COLORDATA, a locked rectangle as a picture, and the end of a
// scene.
#pragma once

#include "derav/image.h"
#include "win/d3d9.h"

struct D3D9_VERTEX_KIND {
    DWORD FVF;
    int Stride;
    int Capacity; // vertices; Capacity x Stride stays within 64 KB
};
// Index: vertex kind (0 no texture, 1 textured, 2 blend-textured) + 3 x the 3D flag.
constexpr int D3D9_VERTEX_KIND_COUNT = 5;
extern const D3D9_VERTEX_KIND D3D9_VERTEX_KINDS[D3D9_VERTEX_KIND_COUNT];
// The user-shader preparation's 3D vertex (VERTEX3D).
constexpr DWORD D3D9_VERTEX3D_FVF =
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// The shared description of a format, or null for a format the table does
// not list (D3DFMT_A8 among them). Never changed or freed by callers.
const COLORDATA *Graphics_D3D9_GetD3DFormatColorData(D3DFORMAT format);
// The locked rectangle's pixels as a picture that points into the lock and
// owns nothing: width x height texels of layout at the lock's pitch.
void Graphics_D3D9_LockedImage(BASEIMAGE *image, const COLORDATA &layout, int width, int height,
                               const D3DLOCKED_RECT &locked);

// Ends the open scene, if any (the in-scene flag of the device set-up).
int Graphics_D3D9_EndScene(void);
